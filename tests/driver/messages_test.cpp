// Recording and printing of errors, warnings and notes.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "messages.h"
#include "object_loader.h"
#include "settings.h"
#include "token_roles.h"
#include "tokens.h"

namespace {

TToken At(int line, int column) {
  TToken t;
  t.Line = line;
  t.Column = column;
  return t;
}

std::string CapturePrint(TToken* objects) {
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  PrintMessages(objects);
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// An object list that holds one loaded object, "Main", with these source
// lines, for the printer to show a message's line and caret.
struct MainObjectList {
  explicit MainObjectList(const StringList& lines) : obj(std::make_unique<TPObject>()) {
    node.Text = "Main";
    obj->SourceLines = SourceText(lines);
    SetLoadedObject(&node, obj.get());
    head.Next = &node;
  }
  TToken head;
  TToken node;
  std::unique_ptr<TPObject> obj;
};

class MessagesTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetMessages();
    Messages.CurrentObjectName = "Main";
    Settings.WarningLevel = 0;
  }
};

}  // namespace

TEST_F(MessagesTest, RecordingForms) {
  TToken t = At(11, 4);
  AddError(&t, "bad");
  TToken u = At(12, 0);
  AddWarning(&u, "hmm");
  AddNote(&u, "fyi");
  AddErrorAt(13, 2, "here");
  AddGeneralError("general");
  EXPECT_EQ(Messages.ErrorTable[0].Message, "Main(12,5) Error : bad");
  EXPECT_EQ(Messages.ErrorTable[1].Message, "Main - Error at (14,3) here");
  EXPECT_EQ(Messages.ErrorTable[2].Message, "Main - general");
  EXPECT_EQ(Messages.ErrorTable[2].Line, -1);
  EXPECT_EQ(Messages.WarningTable[0].Message, "Main(13,1) Warning : hmm");
  EXPECT_EQ(Messages.NoteTable[0].Message, "Main(13,1) Note : fyi");
  AddWarningAt(20, 6, "at a position");
  AddNoteAt(21, 0, "noted there");
  EXPECT_EQ(Messages.WarningTable[1].Message, "Main(21,7) Warning : at a position");
  EXPECT_EQ(Messages.WarningTable[1].Column, 6);
  EXPECT_EQ(Messages.NoteTable[1].Message, "Main(22,1) Note : noted there");
  EXPECT_EQ(Messages.ErrorTable[1].Line, 13);
  EXPECT_EQ(Messages.ErrorTable[1].Column, 2);
  EXPECT_TRUE(HaveErrors());
}

// A caller left without a token (its chain cut short) still gets its message
// recorded, without a position, and it prints as a text line alone.
TEST_F(MessagesTest, TokenFormsWithoutTokenRecordWithoutPosition) {
  AddError(nullptr, "lost");
  AddError(nullptr, "lost");
  AddWarning(nullptr, "hmm");
  AddNote(nullptr, "fyi");
  ASSERT_EQ(Messages.ErrorCount, 2);  // no position, so no duplicate either
  EXPECT_EQ(Messages.ErrorTable[0].Message, "Main - lost");
  EXPECT_EQ(Messages.ErrorTable[0].Line, -1);
  ASSERT_EQ(Messages.WarningCount, 1);
  EXPECT_EQ(Messages.WarningTable[0].Message, "Main - hmm");
  EXPECT_EQ(Messages.WarningTable[0].Line, -1);
  ASSERT_EQ(Messages.NoteCount, 1);
  EXPECT_EQ(Messages.NoteTable[0].Line, -1);
  Settings.WarningLevel = 2;
  MainObjectList list({"line one"});
  EXPECT_EQ(CapturePrint(&list.head), "\nMain - fyi\nMain - hmm\nMain - lost\nMain - lost\n\n");
}

TEST_F(MessagesTest, DuplicateRules) {
  TToken a = At(6, 1);
  AddError(&a, "first");
  Messages.CurrentObjectName = "Other";
  TToken b = At(6, 9);
  AddError(&b, "same line, other object");
  AddErrorAt(6, 3, "same line again");
  EXPECT_EQ(Messages.ErrorCount, 1);
  AddWarning(&a, "w");
  EXPECT_EQ(Messages.WarningCount, 1);  // an error does not hide a warning
  TToken c = At(2, 4), d = At(2, 5);
  AddWarning(&c, "x");
  AddWarning(&d, "y");
  AddWarning(&c, "z");
  EXPECT_EQ(Messages.WarningCount, 3);
  AddGeneralError("twice");
  AddGeneralError("twice");
  EXPECT_EQ(Messages.ErrorCount, 3);
}

TEST_F(MessagesTest, OverflowSlot) {
  for (int i = 0; i < 60; ++i) {
    TToken t = At(i, 0);
    AddError(&t, "e" + std::to_string(i));
  }
  EXPECT_EQ(Messages.ErrorCount, 50);
  EXPECT_EQ(Messages.ErrorTable[50].Message, "Main(60,1) Error : e59");
  std::string out = CapturePrint(nullptr);
  EXPECT_NE(out.find("e49\n"), std::string::npos);
  EXPECT_EQ(out.find("e50\n"), std::string::npos);
  EXPECT_EQ(out.find("e0\n"), out.find("Main(1,1) Error : e0") + 18);
}

TEST_F(MessagesTest, PrintFilterAndCaret) {
  MainObjectList list({"PUB main", "    x := `"});
  TToken e = At(1, 9);
  AddError(&e, "oops");
  TToken w = At(0, 0);
  AddWarning(&w, "warn");
  TToken n = At(0, 1);
  AddNote(&n, "note");
  TToken far = At(40, 2);
  AddErrorAt(40, 2, "beyond the source");
  Settings.WarningLevel = 1;
  std::string out = CapturePrint(&list.head);
  EXPECT_EQ(out,
            "\nMain(1,1) Warning : warn\nPUB main\n^\n"
            "Main(2,10) Error : oops\n    x := `\n_________^\n"
            "Main - Error at (41,3) beyond the source\n\n");
  EXPECT_EQ(Messages.NoteCount, 0);
}

TEST_F(MessagesTest, NothingLeftPrintsNothing) {
  TToken w = At(0, 0);
  AddWarning(&w, "warn");
  AddNote(&w, "note");
  Settings.WarningLevel = 0;
  EXPECT_EQ(CapturePrint(nullptr), "");
}

// With -w2 the notes come first, then the warnings, then the errors, each in
// recording order; a message of an object that is not loaded, or without a
// line, prints its text alone.
TEST_F(MessagesTest, KindsInOrderAndUnknownObjects) {
  MainObjectList list({"abcdef", "\tx"});
  TToken e = At(0, 4);
  AddError(&e, "e1");
  TToken w = At(1, 0);
  AddWarning(&w, "w1");
  AddNote(&e, "n1");
  TToken n2 = At(1, 3);
  AddNote(&n2, "n2");
  Messages.CurrentObjectName = "absent";
  TToken e2 = At(1, 2);
  AddError(&e2, "e2");
  AddGeneralError("e3");
  Settings.WarningLevel = 2;
  std::string out = CapturePrint(&list.head);
  EXPECT_EQ(out,
            "\n"
            "Main(1,5) Note : n1\nabcdef\n____^\n"
            "Main(2,4) Note : n2\n\tx\n___^\n"
            "Main(2,1) Warning : w1\n\tx\n^\n"
            "Main(1,5) Error : e1\nabcdef\n____^\n"
            "absent(2,3) Error : e2\n"
            "absent - e3\n"
            "\n");
  EXPECT_EQ(Messages.NoteCount, 2);
  EXPECT_TRUE(HaveErrors());
}

// Held messages are recorded on release as if they came then: behind what
// was recorded meanwhile, under the duplicate rules and the limit of then.
TEST_F(MessagesTest, HeldMessagesAreRecordedOnRelease) {
  TToken a = At(3, 2), b = At(5, 0);
  HoldMessages(true);
  AddError(&a, "held on line 4");
  AddErrorAt(5, 1, "held on line 6");
  AddWarning(&b, "held warning");
  AddNote(nullptr, "held note");
  AddGeneralError("held general");
  HoldMessages(false);
  EXPECT_FALSE(HaveErrors());
  EXPECT_EQ(Messages.WarningCount + Messages.NoteCount, 0);
  AddErrorAt(5, 7, "meanwhile on line 6");
  ReleaseHeldMessages();
  ASSERT_EQ(Messages.ErrorCount, 3);
  EXPECT_EQ(Messages.ErrorTable[0].Message, "Main - Error at (6,8) meanwhile on line 6");
  EXPECT_EQ(Messages.ErrorTable[1].Message, "Main(4,3) Error : held on line 4");
  EXPECT_EQ(Messages.ErrorTable[2].Message, "Main - held general");
  ASSERT_EQ(Messages.WarningCount, 1);
  EXPECT_EQ(Messages.WarningTable[0].Message, "Main(6,1) Warning : held warning");
  ASSERT_EQ(Messages.NoteCount, 1);
  EXPECT_EQ(Messages.NoteTable[0].Line, -1);
  // Released once: nothing is left to record again.
  ReleaseHeldMessages();
  EXPECT_EQ(Messages.ErrorCount, 3);
}
