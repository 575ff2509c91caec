// Unused-symbol notes, -Or method removal and the folded-twin merge, on
// hand-built objects.
#include "unused.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messages.h"
#include "objects.h"
#include "symbols.h"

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
    for (TPObject* o : objects) FreeObject(o);
    Settings = savedSettings;
    Session.ReportedUnusedKeys.clear();
    Session.ReportedUnusedIndex.clear();
    Session.CurrentObject = nullptr;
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
    s->Value2 = index;
    s->UseCount = uses;
    s->Line = line;
    s->Column = column;
    s->Child = NewToken();
    s->Locals = NewToken();
    if (block == btPUB) ++o->PubCount;
    else ++o->PriCount;
    return s;
  }
  static TToken* Var(TPObject* o, const std::string& name, int32_t offset, uint32_t uses,
                     int32_t line, int32_t column) {
    TToken* s = AddSymbol(o, name, tkMemory);
    s->SubKind = 0x20000;
    s->Size = 1;
    s->Value1 = 1;
    s->Value2 = offset;
    s->UseCount = uses;
    s->Line = line;
    s->Column = column;
    return s;
  }
  static std::vector<std::string> Notes() {
    std::vector<std::string> r;
    for (int i = 0; i < Messages.NoteCount; ++i) r.push_back(Messages.NoteTable[i].Message);
    return r;
  }
  static std::vector<std::pair<std::string, int32_t>> MethodIndexes(TPObject* o) {
    std::vector<std::pair<std::string, int32_t>> r;
    for (TToken* s = o->Symbols->Next; s; s = s->Next)
      if (s->Kind == tkSpinMethod) r.emplace_back(s->Text, s->Value2);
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
  ReportUnusedSymbols(sub->Symbols);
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
  ReportUnusedSymbols(sub->Symbols);
  // Moved to another position (a later pass made it anew): still no note.
  v->Line = 7;
  ReportUnusedSymbols(sub->Symbols);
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
  ReportUnusedSymbols(top->Symbols);
  EXPECT_EQ(Notes(), (std::vector<std::string>{"t(2,8) Note : Global variable \"a\" Unused",
                                               "t(2,11) Note : Global variable \"b\" Unused"}));
}

TEST_F(UnusedNotes, SameNameInTwoObjects) {
  TPObject* a = NewObj();
  TPObject* b = NewObj();
  Var(a, "count", 0, 0, 1, 7);
  Var(b, "count", 0, 0, 2, 7);
  Messages.CurrentObjectName = "a";
  ReportUnusedSymbols(a->Symbols);
  Messages.CurrentObjectName = "b";
  ReportUnusedSymbols(b->Symbols);
  EXPECT_EQ(Notes(), (std::vector<std::string>{"a(2,8) Note : Global variable \"count\" Unused",
                                               "b(3,8) Note : Global variable \"count\" Unused"}));
}

TEST_F(UnusedNotes, RemovalOptionNotesNoMethods) {
  Settings.OptimiseFlags = optRemoveUnused;
  TPObject* sub = NewObj();
  Method(sub, "helper", btPRI, 1, 0, 2, 4);
  Var(sub, "v", 0, 0, 0, 9);
  Messages.CurrentObjectName = "sub";
  ReportUnusedSymbols(sub->Symbols);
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
  Session.CurrentObject = top;
  RemoveUnusedMethods(top->Symbols, 0);
  EXPECT_EQ(MethodIndexes(top), (std::vector<std::pair<std::string, int32_t>>{
                                    {"main", 1}, {"a", 2}, {"c", 3}, {"e", 4}}));
  EXPECT_EQ(top->PubCount, 3);
  EXPECT_EQ(top->PriCount, 1);
  EXPECT_EQ(FindSymbol(top, "b"), nullptr);
  EXPECT_EQ(FindSymbol(top, "d"), nullptr);
  EXPECT_NE(FindSymbol(top, "x"), nullptr);  // only methods go
  // A second run finds nothing new.
  RemoveUnusedMethods(top->Symbols, 0);
  EXPECT_EQ(MethodIndexes(top).size(), 4u);
}

TEST_F(MethodRemoval, SubObjectLosesEvenItsFirstMethod) {
  TPObject* sub = NewObj();
  Method(sub, "first", btPUB, 1, 0);
  Method(sub, "go", btPUB, 2, 3);
  Method(sub, "helper", btPRI, 3, 0);
  Session.CurrentObject = sub;
  RemoveUnusedMethods(sub->Symbols, 2);
  EXPECT_EQ(MethodIndexes(sub), (std::vector<std::pair<std::string, int32_t>>{{"go", 1}}));
  EXPECT_EQ(sub->PubCount, 1);
  EXPECT_EQ(sub->PriCount, 0);
}

TEST_F(MethodRemoval, EveryMethodUnused) {
  TPObject* sub = NewObj();
  for (int i = 1; i <= 5; ++i) Method(sub, "m" + std::to_string(i), btPUB, i, 0);
  Session.CurrentObject = sub;
  RemoveUnusedMethods(sub->Symbols, 1);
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
  FindSymbol(a, "one")->UseCount = 1;
  FindSymbol(b, "two")->UseCount = 2;
  FindSymbol(c, "four")->UseCount = 1;  // a second twin of a
  // ObjectList nodes carry the object indexes.
  TToken* list = NewToken();
  TPObject* byIndex[] = {top, a, b, c};
  TToken* last = list;
  for (int i = 0; i < 4; ++i) {
    TToken* n = NewToken();
    n->Value2 = i;
    n->Obj = byIndex[i];
    n->Text = "o" + std::to_string(i);
    last->Next = n;
    n->Prev = last;
    last = n;
  }
  TToken* savedList = Session.ObjectList;
  Session.ObjectList = list;
  uint8_t foldMap[256];
  for (int i = 0; i < 256; ++i) foldMap[i] = static_cast<uint8_t>(i);
  foldMap[2] = 1;
  foldMap[3] = 1;

  MergeFoldedTwins(foldMap);
  Session.CurrentObject = a;
  RemoveUnusedMethods(a->Symbols, 1);
  RemoveUnusedMethodsOfTwins(foldMap);
  EXPECT_EQ(Session.CurrentObject, a);

  const std::vector<std::pair<std::string, int32_t>> kept{{"one", 1}, {"two", 2}, {"four", 3}};
  EXPECT_EQ(MethodIndexes(a), kept);
  EXPECT_EQ(MethodIndexes(b), kept);
  EXPECT_EQ(MethodIndexes(c), kept);

  Session.ObjectList = savedList;
  for (TToken* n = list; n; n = n->Next) n->Obj = nullptr;
  FreeTokenChain(list);
}

TEST_F(FoldedTwins, PairwiseMergeGivesBothTheSum) {
  TPObject* a = NewObj();
  TPObject* b = NewObj();
  TToken* a1 = Method(a, "x", btPUB, 1, 2);
  TToken* a2 = Method(a, "y", btPRI, 2, 0);
  TToken* b1 = Method(b, "x", btPUB, 1, 0);
  TToken* b2 = Method(b, "y", btPRI, 2, 5);
  MergeFoldedUseCounts(a, b);
  EXPECT_EQ(a1->UseCount, 2u);
  EXPECT_EQ(b1->UseCount, 2u);
  EXPECT_EQ(a2->UseCount, 5u);
  EXPECT_EQ(b2->UseCount, 5u);
}

}  // namespace
