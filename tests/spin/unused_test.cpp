// Unused-symbol notes, -Or method removal and the folded-twin merge, on
// hand-built objects and, end to end, as tvkc -w2 / -Or report and remove
// them.
#include "unused.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "messages.h"
#include "object_loader.h"
#include "support/e2e_rows.h"
#include "support/programs.h"
#include "support/run_tool.h"
#include "support/text.h"
#include "symbols.h"
#include "token_roles.h"

namespace {

struct UnusedFixture : ::testing::Test {
  std::vector<TPObject*> objects;
  RunSettings savedSettings = Settings;

  void SetUp() override {
    ResetMessages();
    Session.ReportedUnusedKeys.clear();
    Session.ReportedUnusedIndex.clear();
    Settings.TopObjectName = "t";
    Settings.OptimiseFlags = 0;
  }
  void TearDown() override {
    if (list) {
      Session.ObjectList = savedList;
      for (TToken* n = list; n; n = n->Next) SetLoadedObject(n, nullptr);
      FreeTokenChain(list);
    }
    for (TPObject* o : objects) FreeObject(o);
    Settings = savedSettings;
    Session.ReportedUnusedKeys.clear();
    Session.ReportedUnusedIndex.clear();
    ResetMessages();
  }
  TPObject* NewObj() {
    TPObject* o = NewObject();
    if (!o->Symbols) o->Symbols = NewToken();
    objects.push_back(o);
    return o;
  }
  static TToken* Method(TPObject* o, const std::string& name, int32_t block, int32_t index,
                        uint32_t uses, int32_t line = 0, int32_t column = 4) {
    TToken* s = AddSymbol(o, name, tkSpinMethod);
    s->BlockType = block;
    SetMethodIndex(s, index);
    SetSymbolUses(s, uses);
    s->Line = line;
    s->Column = column;
    SetMethodBody(s, NewToken());
    SetMethodLocals(s, NewToken());
    if (block == btPUB) ++o->PubCount;
    else ++o->PriCount;
    return s;
  }
  static TToken* Var(TPObject* o, const std::string& name, int32_t offset, uint32_t uses,
                     int32_t line, int32_t column) {
    TToken* s = AddSymbol(o, name, tkMemory);
    SetMemoryKind(s, 0x20000);
    SetElementSize(s, 1);
    SetElementCount(s, 1);
    SetMemoryOffset(s, offset);
    SetSymbolUses(s, uses);
    s->Line = line;
    s->Column = column;
    return s;
  }
  static std::vector<std::string> Notes() {
    std::vector<std::string> r;
    for (int i = 0; i < Messages.NoteCount; ++i) r.push_back(Messages.NoteTable[i].Message);
    return r;
  }
  // Session.ObjectList with one node per object, its position the object
  // index (the nodes carry the indexes); undone in TearDown.
  void ListObjects(std::initializer_list<TPObject*> byIndex) {
    savedList = Session.ObjectList;
    list = NewToken();
    TToken* last = list;
    int32_t index = 0;
    for (TPObject* o : byIndex) {
      TToken* n = NewToken();
      SetObjectIndex(n, index);
      SetLoadedObject(n, o);
      n->Text = "o" + std::to_string(index++);
      last->Next = n;
      n->Prev = last;
      last = n;
    }
    Session.ObjectList = list;
  }
  TToken* list = nullptr;
  TToken* savedList = nullptr;
  // Each twin index folded into the survivor's.
  static std::array<uint8_t, 256> FoldInto(int32_t survivor, std::initializer_list<int32_t> twins) {
    std::array<uint8_t, 256> map{};
    for (int i = 0; i < 256; ++i) map[i] = static_cast<uint8_t>(i);
    for (int32_t t : twins) map[t] = static_cast<uint8_t>(survivor);
    return map;
  }
  static std::vector<std::pair<std::string, int32_t>> MethodIndexes(TPObject* o) {
    std::vector<std::pair<std::string, int32_t>> r;
    for (TToken* s = o->Symbols->Next; s; s = s->Next)
      if (s->Kind == tkSpinMethod) r.emplace_back(s->Text, MethodIndex(s));
    return r;
  }
};

using UnusedNotes = UnusedFixture;
using MethodRemoval = UnusedFixture;
using FoldedTwins = UnusedFixture;

TEST_F(UnusedNotes, SubObjectVariablesAndMethods) {
  TPObject* sub = NewObj();
  Method(sub, "go", btPUB, 1, 1, 1, 4);
  Method(sub, "helper", btPRI, 2, 0, 2, 4);
  Method(sub, "spare", btPUB, 3, 0, 3, 4);
  Var(sub, "v", 0, 0, 0, 9);
  Var(sub, "w", 4, 2, 0, 12);  // used
  TToken* label = AddSymbol(sub, "lbl", tkMemory);  // a DAT label is never noted
  label->Line = 5;
  Messages.CurrentObjectName = "sub";
  ReportUnusedSymbols(sub);
  EXPECT_EQ(Notes(), (std::vector<std::string>{"sub(3,5) Note : Private method \"helper\" Unused",
                                               "sub(4,5) Note : Public method \"spare\" Unused",
                                               "sub(1,10) Note : Global variable \"v\" Unused"}));
  EXPECT_TRUE(StringListContains(Session.ReportedUnusedKeys, "sub#=helper"));
  EXPECT_TRUE(StringListContains(Session.ReportedUnusedKeys, "sub#=v"));
  EXPECT_FALSE(StringListContains(Session.ReportedUnusedKeys, "sub#=w"));
  EXPECT_FALSE(StringListContains(Session.ReportedUnusedKeys, "SUB#=v"));  // exact compare
}

TEST_F(UnusedNotes, EachSymbolIsHandledOnce) {
  TPObject* sub = NewObj();
  TToken* v = Var(sub, "v", 0, 0, 0, 9);
  Messages.CurrentObjectName = "sub";
  ReportUnusedSymbols(sub);
  // Moved to another position (a later pass made it anew): still no note.
  v->Line = 7;
  ReportUnusedSymbols(sub);
  EXPECT_EQ(Messages.NoteCount, 1);
  EXPECT_EQ(Session.ReportedUnusedKeys.size(), 1u);
}

TEST_F(UnusedNotes, TopObjectReportsVariablesButNoMethods) {
  TPObject* top = NewObj();
  Method(top, "main", btPUB, 1, 0, 0, 4);
  Method(top, "other", btPRI, 2, 0, 3, 4);
  Var(top, "a", 0, 0, 1, 7);
  Var(top, "b", 1, 0, 1, 10);
  Messages.CurrentObjectName = "t";
  ReportUnusedSymbols(top);
  EXPECT_EQ(Notes(), (std::vector<std::string>{"t(2,8) Note : Global variable \"a\" Unused",
                                               "t(2,11) Note : Global variable \"b\" Unused"}));
}

TEST_F(UnusedNotes, SameNameInTwoObjects) {
  TPObject* a = NewObj();
  TPObject* b = NewObj();
  Var(a, "count", 0, 0, 1, 7);
  Var(b, "count", 0, 0, 2, 7);
  Messages.CurrentObjectName = "a";
  ReportUnusedSymbols(a);
  Messages.CurrentObjectName = "b";
  ReportUnusedSymbols(b);
  EXPECT_EQ(Notes(), (std::vector<std::string>{"a(2,8) Note : Global variable \"count\" Unused",
                                               "b(3,8) Note : Global variable \"count\" Unused"}));
}

TEST_F(UnusedNotes, RemovalOptionNotesNoMethods) {
  Settings.OptimiseFlags = optRemoveUnused;
  TPObject* sub = NewObj();
  Method(sub, "helper", btPRI, 1, 0, 2, 4);
  Var(sub, "v", 0, 0, 0, 9);
  Messages.CurrentObjectName = "sub";
  ReportUnusedSymbols(sub);
  EXPECT_EQ(Notes(), (std::vector<std::string>{"sub(1,10) Note : Global variable \"v\" Unused"}));
}

TEST_F(MethodRemoval, TopKeepsMethodOneAndRenumbers) {
  TPObject* top = NewObj();
  Method(top, "main", btPUB, 1, 0);
  Method(top, "a", btPUB, 2, 1);
  Method(top, "b", btPUB, 3, 0);
  Method(top, "c", btPUB, 4, 2);
  Method(top, "d", btPRI, 6, 0);
  Method(top, "e", btPRI, 5, 1);  // chain order need not be index order
  Var(top, "x", 0, 0, 0, 0);
  RemoveUnusedMethods(top, 0);
  EXPECT_EQ(MethodIndexes(top), (std::vector<std::pair<std::string, int32_t>>{
                                    {"main", 1}, {"a", 2}, {"c", 3}, {"e", 4}}));
  EXPECT_EQ(top->PubCount, 3);
  EXPECT_EQ(top->PriCount, 1);
  EXPECT_EQ(FindSymbol(top, "b"), nullptr);
  EXPECT_EQ(FindSymbol(top, "d"), nullptr);
  EXPECT_NE(FindSymbol(top, "x"), nullptr);  // only methods go
  // A second run finds nothing new.
  RemoveUnusedMethods(top, 0);
  EXPECT_EQ(MethodIndexes(top).size(), 4u);
}

TEST_F(MethodRemoval, SubObjectLosesEvenItsFirstMethod) {
  TPObject* sub = NewObj();
  Method(sub, "first", btPUB, 1, 0);
  Method(sub, "go", btPUB, 2, 3);
  Method(sub, "helper", btPRI, 3, 0);
  RemoveUnusedMethods(sub, 2);
  EXPECT_EQ(MethodIndexes(sub), (std::vector<std::pair<std::string, int32_t>>{{"go", 1}}));
  EXPECT_EQ(sub->PubCount, 1);
  EXPECT_EQ(sub->PriCount, 0);
}

TEST_F(MethodRemoval, EveryMethodUnused) {
  TPObject* sub = NewObj();
  for (int i = 1; i <= 5; ++i) Method(sub, "m" + std::to_string(i), btPUB, i, 0);
  RemoveUnusedMethods(sub, 1);
  EXPECT_TRUE(MethodIndexes(sub).empty());
  EXPECT_EQ(sub->PubCount, 0);
  EXPECT_EQ(sub->Symbols->Next, nullptr);
}

// Twin b was folded into survivor a. b's callers use b's method 2 only; a's
// callers use a's method 1. Both must keep methods 1 and 2 and drop 3, so
// that b's callers' index 2 still names the same method in a.
TEST_F(FoldedTwins, SurvivorKeepsWhatTheTwinsCallersUse) {
  TPObject* top = NewObj();
  TPObject* a = NewObj();
  TPObject* b = NewObj();
  TPObject* c = NewObj();
  for (TPObject* o : {a, b, c}) {
    Method(o, "one", btPUB, 1, 0);
    Method(o, "two", btPUB, 2, 0);
    Method(o, "three", btPUB, 3, 0);
    Method(o, "four", btPUB, 4, 0);
  }
  SetSymbolUses(FindSymbol(a, "one"), 1);
  SetSymbolUses(FindSymbol(b, "two"), 2);
  SetSymbolUses(FindSymbol(c, "four"), 1);  // a second twin of a
  ListObjects({top, a, b, c});
  const std::array<uint8_t, 256> foldMap = FoldInto(1, {2, 3});

  MergeFoldedTwins(foldMap.data());
  RemoveUnusedMethods(a, 1);
  RemoveUnusedMethodsOfTwins(foldMap.data());

  const std::vector<std::pair<std::string, int32_t>> kept{{"one", 1}, {"two", 2}, {"four", 3}};
  EXPECT_EQ(MethodIndexes(a), kept);
  EXPECT_EQ(MethodIndexes(b), kept);
  EXPECT_EQ(MethodIndexes(c), kept);
}

// One twin: it and its survivor both end with the sum of their counts, index
// by index.
TEST_F(FoldedTwins, OneTwinAndItsSurvivorBothGetTheSum) {
  TPObject* top = NewObj();
  TPObject* a = NewObj();
  TPObject* b = NewObj();
  TToken* a1 = Method(a, "x", btPUB, 1, 2);
  TToken* a2 = Method(a, "y", btPRI, 2, 0);
  TToken* b1 = Method(b, "x", btPUB, 1, 0);
  TToken* b2 = Method(b, "y", btPRI, 2, 5);
  ListObjects({top, a, b});
  MergeFoldedTwins(FoldInto(1, {2}).data());
  EXPECT_EQ(SymbolUses(a1), 2u);
  EXPECT_EQ(SymbolUses(b1), 2u);
  EXPECT_EQ(SymbolUses(a2), 5u);
  EXPECT_EQ(SymbolUses(b2), 5u);
}

// ---------------------------------------------------------------------------
// End to end through tvkc.

using tvktest::CorpusPrograms;
using tvktest::HasLine;
using tvktest::Lines;
using tvktest::PlainImage;
using tvktest::Program;
using tvktest::ScratchDir;
using tvktest::Tvkc;

std::vector<std::string> NoteLines(const std::vector<std::string>& lines) {
  std::vector<std::string> notes;
  for (const auto& l : lines)
    if (l.find(" Note : ") != std::string::npos) notes.push_back(l);
  return notes;
}

void WriteUnusedProgram(const ScratchDir& dir) {
  dir.write("t.spin", "OBJ s : \"sub\"\nPUB main\n  s.go\n");
  dir.write("sub.spin", "VAR long v\nPUB go\nPRI helper\n");
}

TEST(UnusedSymbols, NotesOnlyAtWarningLevelTwo) {
  ScratchDir dir;
  WriteUnusedProgram(dir);
  auto quiet = Tvkc(dir.path(), "-b t.spin");
  EXPECT_EQ(quiet.out.find("Note"), std::string::npos) << quiet.out;
  auto notes = Lines(Tvkc(dir.path(), "-b -w2 t.spin").out);
  EXPECT_TRUE(HasLine(notes, "sub(3,5) Note : Private method \"helper\" Unused"));
  EXPECT_TRUE(HasLine(notes, "sub(1,10) Note : Global variable \"v\" Unused"));
  // Those two and no other: the top object's own methods are never noted.
  EXPECT_EQ(NoteLines(notes).size(), 2u);
  for (const auto& l : notes) EXPECT_EQ(l.find("t("), std::string::npos) << l;
}

TEST(UnusedSymbols, RemovalDropsTheMethodAndItsNote) {
  ScratchDir dir;
  WriteUnusedProgram(dir);
  Tvkc(dir.path(), "-b t.spin");
  std::string full = dir.read("t.binary");
  auto out = Lines(Tvkc(dir.path(), "-b -Or -w2 t.spin").out);
  std::string reduced = dir.read("t.binary");
  EXPECT_EQ(NoteLines(out),
            std::vector<std::string>{"sub(1,10) Note : Global variable \"v\" Unused"});
  // One method entry (4 bytes) and helper's one-byte return, in a length
  // rounded to longs: 4 bytes less.
  EXPECT_EQ(full.size(), reduced.size() + 4);
}

TEST(UnusedSymbols, RemovalKeepsTopMethodOneAndCallsStillMatch) {
  ScratchDir dir;
  dir.write("t.spin",
            "PUB main\n  b\nPUB unused\n  return 7\nPRI a\n  return 1\nPRI b\n  return 2\n");
  Tvkc(dir.path(), "-b -Or t.spin");
  std::string img = dir.read("t.binary");
  ASSERT_GE(img.size(), 0x20u);
  // main and b stay: the header long's byte 2 is methods + 1.
  EXPECT_EQ(static_cast<uint8_t>(img[16 + 2]), 3);
  // main calls method 2 (b, renumbered from 4): 01 05 02.
  std::string call("\x01\x05\x02", 3);
  EXPECT_NE(img.find(call), std::string::npos);
}

// Two identical objects of three methods under different names, and a top
// object that calls method one of the first and method two of the second.
const char* const kTwin = "PUB one\n  return 1\nPUB two\n  return 2\nPUB three\n  return 3\n";
const char* const kTwinsTop = "OBJ\n  a : \"twina\"\n  b : \"twinb\"\nPUB main\n  a.one\n  b.two\n";

void WriteFoldedTwinsProgram(const ScratchDir& dir) {
  dir.write("twina.spin", kTwin);
  dir.write("twinb.spin", kTwin);
  dir.write("t.spin", kTwinsTop);
}

// Two identical objects under different names fold into one. Each parent's
// call resolves on its own object's symbols, so with -Or the survivor must
// keep what either's callers use, under the same indexes.
TEST(UnusedSymbols, FoldedTwinsKeepTheirCallersMethods) {
  ScratchDir dir;
  WriteFoldedTwinsProgram(dir);
  Tvkc(dir.path(), "-b -Or t.spin");
  std::string img = dir.read("t.binary");
  ASSERT_GE(img.size(), 0x30u);
  auto byte = [&](uint32_t a) { return static_cast<uint32_t>(static_cast<uint8_t>(img[a])); };
  auto word = [&](uint32_t a) { return byte(a) | (byte(a + 1) << 8); };
  // The top object's sub-object entries (longs 2 and 3) both lead to the one
  // copy of the twin left in the image.
  uint32_t first = 16 + word(16 + 8);
  uint32_t second = 16 + word(16 + 12);
  ASSERT_EQ(first, second);
  ASSERT_LT(first + 12, img.size());
  EXPECT_EQ(byte(first + 2), 3u) << "the twin keeps methods one and two";
  // Method 1 pushes 1, method 2 pushes 2.
  uint32_t m1 = first + word(first + 4);
  uint32_t m2 = first + word(first + 8);
  ASSERT_LT(m2 + 1, img.size());
  EXPECT_EQ(byte(m1), 0x36u);
  EXPECT_EQ(byte(m2), 0x37u);
  EXPECT_EQ(byte(m2 + 1), 0x00u);
}

// -Or must give exactly the image of the same program with its unused
// methods deleted from the source: every call that is left then names the
// method it named before, under its new index. A method that only removed
// methods call stays (its use was counted when they were compiled).
struct RemovalCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> full;     // file, source
  std::vector<std::pair<std::string, std::string>> reduced;  // without the unused methods
};

TEST(UnusedSymbols, RemovalGivesTheImageOfTheSourceWithoutThem) {
  const char* twinKept = "PUB one\n  return 1\nPUB two\n  return 2\n";
  const RemovalCase cases[] = {
      {"methods of the top and of a sub-object",
       {{"t.spin",
         "OBJ\n  s : \"sub\"\nPUB main\n  s.b\n  c\nPUB spare\n  return 9\nPRI c\n  return 3\n"},
        {"sub.spin",
         "PUB a\n  return e\nPUB b\n  return d\nPRI c2\n  return string(\"gone\")\n"
         "PRI d\n  return 4\nPRI e\n  return 5\n"}},
       {{"t.spin", "OBJ\n  s : \"sub\"\nPUB main\n  s.b\n  c\nPRI c\n  return 3\n"},
        {"sub.spin", "PUB b\n  return d\nPRI d\n  return 4\nPRI e\n  return 5\n"}}},
      {"calls inside the object after a removed method",
       {{"t.spin",
         "PUB main\n  r1\n  r3\nPUB u1\n  r2\nPRI r1\n  return 1\nPRI r2\n  return 2\n"
         "PRI r3\n  return r1 + 3\n"}},
       {{"t.spin",
         "PUB main\n  r1\n  r3\nPRI r1\n  return 1\nPRI r2\n  return 2\nPRI r3\n"
         "  return r1 + 3\n"}}},
      {"folded twins",
       {{"t.spin", kTwinsTop}, {"twina.spin", kTwin}, {"twinb.spin", kTwin}},
       {{"t.spin", kTwinsTop},
        {"twina.spin", twinKept},
        {"twinb.spin", twinKept}}},
  };
  for (const RemovalCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir full, reduced;
    for (const auto& [file, text] : c.full) full.write(file, text);
    for (const auto& [file, text] : c.reduced) reduced.write(file, text);
    auto a = Tvkc(full.path(), "-b -Or t.spin");
    auto b = Tvkc(reduced.path(), "-b t.spin");
    ASSERT_TRUE(full.exists("t.binary")) << a.out;
    ASSERT_TRUE(reduced.exists("t.binary")) << b.out;
    EXPECT_EQ(a.code, 0) << a.out;
    std::string removedImage = full.read("t.binary");
    std::string reducedImage = reduced.read("t.binary");
    EXPECT_EQ(removedImage.size(), reducedImage.size());
    EXPECT_TRUE(removedImage == reducedImage) << "images differ";
    // Without -Or the full program is larger: something was removed.
    Tvkc(full.path(), "-b t.spin");
    EXPECT_GT(full.read("t.binary").size(), removedImage.size());
  }
}

// Without -Or as well: a method of the copy left in the image that only the
// folded twin's callers use is used, and gets no note.
TEST(UnusedSymbols, FoldedTwinsCallersCountForTheNotes) {
  ScratchDir dir;
  WriteFoldedTwinsProgram(dir);
  auto out = Tvkc(dir.path(), "-b -w2 t.spin").out;
  std::vector<std::string> notes = NoteLines(Lines(out));
  ASSERT_EQ(notes.size(), 1u) << out;
  EXPECT_NE(notes[0].find("(5,5) Note : Public method \"three\" Unused"), std::string::npos)
      << notes[0];
}

TEST(UnusedSymbols, CorpusImagesNeverGrowWithRemoval) {
  if (!std::filesystem::exists(std::string(TVK_SHARED_DIR) + "/corpus/programs.tsv"))
    GTEST_SKIP() << "no corpus at " << TVK_SHARED_DIR;
  std::vector<Program> programs = CorpusPrograms();
  std::vector<std::vector<std::string>> problems(programs.size());
  std::vector<char> compared(programs.size(), 0);
  e2e::ParallelFor(programs.size(), [&](size_t i) {
    const Program& p = programs[i];
    std::string full = PlainImage(p);
    if (full.empty()) return;
    ScratchDir reducedDir;
    tvktest::Compiled reduced = tvktest::CompileIn(reducedDir, p.files, "-Or " + p.args, p.top);
    if (reduced.binary.empty()) {
      problems[i].push_back(p.name + " -Or failed:\n" + reduced.run.out);
      return;
    }
    if (reduced.run.code != 0)
      problems[i].push_back(p.name + ": exit code " + std::to_string(reduced.run.code) + "\n" +
                            reduced.run.out);
    if (reduced.binary.size() > full.size())
      problems[i].push_back(p.name + ": -Or made the image larger");
    // A program that loses no method keeps its image byte for byte.
    if (reduced.binary.size() == full.size() && reduced.binary != full)
      problems[i].push_back(p.name + ": -Or changed an image that lost nothing");
    compared[i] = 1;
  });
  EXPECT_GT(std::count(compared.begin(), compared.end(), 1), 0);
  for (const auto& list : problems)
    for (const auto& p : list) ADD_FAILURE() << p;
}

}  // namespace
