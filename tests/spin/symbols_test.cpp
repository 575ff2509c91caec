// Symbol tables: buckets, definition, lookup with reserved constants,
// removal by pointer, resolving names with method locals, sub-object members.
#include <gtest/gtest.h>

#include <map>


#include "messages.h"
#include "object_loader.h"
#include "reserved_words.h"
#include "symbols.h"
#include "token_roles.h"
#include "tokens.h"

namespace {

class SymbolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitReservedWords();
    ResetMessages();
    Messages.CurrentObjectName = "t";
    obj = NewObject();
  }
  void TearDown() override {
    FreeObject(obj);
    for (TToken* t : scratch) FreeTokenChain(t);
    ResetMessages();
  }
  // A token as the tokeniser would make it, freed at the end.
  TToken* Tok(const std::string& text, int32_t line, int32_t column, int32_t block = btCON) {
    TToken* t = NewToken();
    t->Text = text;
    t->Kind = tkUniqueName;
    t->Line = line;
    t->Column = t->MsgColumn = column;
    t->BlockType = block;
    scratch.push_back(t);
    return t;
  }
  static std::string Errors() {
    std::string s;
    for (int i = 0; i < Messages.ErrorCount; ++i) s += Messages.ErrorTable[i].Message + "\n";
    return s;
  }
  std::string ChainTexts() const {
    std::string s;
    for (TToken* t = obj->Symbols->Next; t; t = t->Next) s += t->Text + " ";
    return s;
  }
  TSymTab* Bucket(char c) const { return obj->Buckets[static_cast<unsigned char>(c)]; }

  TPObject* obj = nullptr;
  std::vector<TToken*> scratch;
};

TEST_F(SymbolsTest, NamesDifferingInCaseAreOneSymbol) {
  TToken* s = nullptr;
  ASSERT_TRUE(DefineSymbol(s, Tok("SPEED", 1, 2), obj, tkConstant, "SPEED"));
  EXPECT_EQ(s->Text, "SPEED");
  EXPECT_EQ(SymbolKey(s), "SPEED");
  EXPECT_EQ(s->Kind, tkConstant);
  EXPECT_EQ(ConstantValue(s), 0);
  TToken* again = reinterpret_cast<TToken*>(1);
  EXPECT_FALSE(DefineSymbol(again, Tok("Speed", 2, 2), obj, tkConstant, "Speed"));
  EXPECT_EQ(again, nullptr);
  EXPECT_EQ(Errors(), "t(3,3) Error : Symbol Speed is already defined!\n");
  EXPECT_EQ(FindSymbol(obj, "speed"), s);
  EXPECT_EQ(ChainTexts(), "SPEED ");
}

TEST_F(SymbolsTest, ReservedConstantsJoinOnFirstUse) {
  TToken* s = nullptr;
  EXPECT_FALSE(DefineSymbol(s, Tok("True", 0, 0), obj, tkConstant, "True"));
  EXPECT_EQ(Errors(), "t(1,1) Error : Symbol True is already defined!\n");
  TToken* t = FindSymbol(obj, "true");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Text, "TRUE");
  EXPECT_EQ(t->Kind, tkConstant);
  EXPECT_EQ(ConstantValue(t), -1);
  EXPECT_EQ(FindSymbol(obj, "TRUE"), t);  // added once
  EXPECT_FALSE(DefineSymbol(s, Tok("PLL16X", 3, 0), obj, tkConstant, "PLL16X"));
  EXPECT_EQ(ConstantValue(FindSymbol(obj, "pll16x")), 0x400);
  EXPECT_EQ(ChainTexts(), "TRUE PLL16X ");
  // PI is a float row, not a reserved constant.
  EXPECT_TRUE(DefineSymbol(s, Tok("PI", 5, 0), obj, tkConstant, "PI"));
  EXPECT_EQ(FindReservedConstant("PI"), -1);
  EXPECT_EQ(FindReservedConstant(""), -1);
  EXPECT_EQ(FindReservedConstant("MOV"), -1);
  EXPECT_EQ(FindReservedConstant("true"), -1);  // the key is upper case
  EXPECT_EQ(ReservedWords[FindReservedConstant("NEGX")].Value2, 0x80000000u);
  EXPECT_EQ(FindSymbol(obj, "NOSUCH"), nullptr);
}

TEST_F(SymbolsTest, BucketsComeAndGo) {
  EXPECT_EQ(Bucket('A'), nullptr);
  TToken* a = AddSymbol(obj, "alpha", tkConstant);
  ASSERT_NE(Bucket('A'), nullptr);
  EXPECT_EQ(Bucket('A')->Count, 1u);
  EXPECT_EQ(Bucket('A')->Items.size(), kBucketFirstSize);
  EXPECT_EQ(Bucket('A')->Items[1], a);
  RemoveSymbol(obj, a);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(Bucket('A'), nullptr);
  EXPECT_EQ(obj->Symbols->Next, nullptr);
  TToken* b = AddSymbol(obj, "Another", tkMemory);
  EXPECT_EQ(FindSymbol(obj, "ANOTHER"), b);
  EXPECT_EQ(Bucket('A')->Count, 1u);
}

TEST_F(SymbolsTest, ManySymbolsOfOneInitial) {
  std::vector<TToken*> made;
  for (int i = 0; i < 1001; ++i) made.push_back(AddSymbol(obj, "s" + std::to_string(i), tkConstant));
  EXPECT_EQ(Bucket('S')->Count, 1001u);
  EXPECT_EQ(Bucket('S')->Items.size(), 1024u);  // doubled from 16 up to room for slot 1001
  for (int i = 0; i < 1001; ++i) EXPECT_EQ(FindSymbol(obj, "S" + std::to_string(i)), made[i]) << i;
}

// Removals in a large bucket, with the index places moved up behind each
// removed key and a compaction once most slots are empty: every symbol left
// is still found, no removed one is.
TEST_F(SymbolsTest, RemovalsInALargeBucket) {
  std::vector<TToken*> made;
  for (int i = 0; i < 300; ++i) made.push_back(AddSymbol(obj, "s" + std::to_string(i), tkConstant));
  for (int i = 299; i >= 0; --i)
    if (i % 3) RemoveSymbol(obj, made[i]);
  EXPECT_EQ(Bucket('S')->Count, 100u);
  EXPECT_LT(Bucket('S')->Used, 300u);  // compacted
  for (int i = 0; i < 300; ++i)
    EXPECT_EQ(FindSymbol(obj, "S" + std::to_string(i)), i % 3 ? nullptr : made[i]) << i;
  TToken* again = AddSymbol(obj, "s1", tkConstant);
  EXPECT_EQ(FindSymbol(obj, "s1"), again);
}

TEST_F(SymbolsTest, LatestDefinitionWinsAndRemovalIsByPointer) {
  TToken* older = AddSymbol(obj, "dup", tkConstant);
  TToken* newer = AddSymbol(obj, "DUP", tkMemory);
  EXPECT_EQ(FindSymbol(obj, "dup"), newer);
  TToken* gone = older;
  RemoveSymbol(obj, gone);  // the older one leaves, not the newest of its key
  EXPECT_EQ(FindSymbol(obj, "dup"), newer);
  EXPECT_EQ(ChainTexts(), "DUP ");
  EXPECT_EQ(newer->Prev, obj->Symbols);
  AddSymbol(obj, "tail", tkConstant);
  EXPECT_EQ(ChainTexts(), "DUP tail ");

  // A symbol that no bucket holds is reported and still freed.
  TToken* stray = NewToken();
  stray->Text = "Stray";
  SetSymbolKey(stray, "STRAY");
  testing::internal::CaptureStdout();
  RemoveSymbol(obj, stray);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "We have a problem, can't find symbol in Index!! STRAY\n");
  EXPECT_EQ(stray, nullptr);
  EXPECT_EQ(FindSymbol(obj, "dup"), newer);
}

// A key is held as a view of a live symbol's own key: removing the symbol it
// came from must leave the others of that key found, newest and oldest, even
// once the freed token's room holds another name.
TEST_F(SymbolsTest, KeysOutliveTheSymbolTheyCameFrom) {
  struct Step {
    const char* remove;  // which of the three "Dup" symbols goes
    const char* newest;  // then found by FindSymbol
    const char* oldest;  // and by FindObjectMember
  };
  for (const Step& step : {Step{"first", "third", "second"}, Step{"second", "third", "first"},
                           Step{"third", "second", "first"}}) {
    SCOPED_TRACE(step.remove);
    FreeObject(obj);
    obj = NewObject();
    std::map<std::string, TToken*> made;
    for (const char* name : {"first", "second", "third"}) {
      made[name] = AddSymbol(obj, name[0] == 's' ? "DUP" : "Dup", tkConstant);
      SetConstantValue(made[name], name[0]);
    }
    TToken* gone = made[step.remove];
    RemoveSymbol(obj, gone);
    // The freed room is taken by other names of the same initial.
    for (int i = 0; i < 40; ++i) AddSymbol(obj, "D" + std::to_string(i) + "xxxxxxxxxxxxxxxxxxxx", 0);
    EXPECT_EQ(FindSymbol(obj, "dup"), made[step.newest]);
    Session.ObjectList = NewToken();
    TToken* node = NewToken();
    node->Text = "child";
    SetLoadedObject(node, obj);
    Session.ObjectList->Next = node;
    EXPECT_EQ(FindObjectMember(obj, nullptr, "child", "dUp", true), made[step.oldest]);
    SetLoadedObject(node, nullptr);
    FreeTokenChain(Session.ObjectList);
  }
}

TEST_F(SymbolsTest, RemovingTheLastSymbolKeepsAppendingRight) {
  AddSymbol(obj, "a", tkConstant);
  TToken* b = AddSymbol(obj, "b", tkConstant);
  RemoveSymbol(obj, b);
  AddSymbol(obj, "c", tkConstant);
  EXPECT_EQ(ChainTexts(), "a c ");
  // A caller may take a symbol out of the chain itself before removing it.
  TToken* c = obj->Symbols->Next->Next;
  TToken* cursor = c;
  UnlinkToken(c, cursor);
  RemoveSymbol(obj, c);
  AddSymbol(obj, "d", tkConstant);
  EXPECT_EQ(ChainTexts(), "a d ");
  EXPECT_EQ(FindSymbol(obj, "c"), nullptr);
}

TEST_F(SymbolsTest, ResolveNamesWithMethodLocals) {
  TToken* locals = NewToken();  // head of the method's locals
  TToken* loop = NewToken();
  loop->Text = "Loop";
  SetSymbolKey(loop, "LOOP");
  loop->Kind = tkMemory;
  locals->Next = loop;
  loop->Prev = locals;
  scratch.push_back(locals);

  EXPECT_EQ(ResolveSymbol(obj, Tok("loop", 4, 2, btPUB), false, locals), loop);
  EXPECT_EQ(SymbolUses(loop), 1u);
  EXPECT_EQ(ResolveSymbol(obj, Tok("LOOP", 5, 2, btPRI), true, locals), loop);
  EXPECT_EQ(SymbolUses(loop), 2u);
  // Locals are searched only for PUB/PRI code, and only those handed in.
  EXPECT_EQ(ResolveSymbol(obj, Tok("loop", 6, 4, btDAT), false, locals), nullptr);
  EXPECT_EQ(Errors(), "t(7,5) Error : Unresolved Symbol - loop\n");
  EXPECT_EQ(ResolveSymbol(obj, Tok("loop", 8, 2, btPUB), true), nullptr);
  EXPECT_EQ(SymbolUses(loop), 2u);

  // Object symbols come before locals; a resolved non-method takes the
  // reference's line, a method keeps its own.
  TToken* global = AddSymbol(obj, "LOOP", tkMemory);
  EXPECT_EQ(ResolveSymbol(obj, Tok("loop", 9, 2, btPUB), false, locals), global);
  EXPECT_EQ(global->Line, 9);
  TToken* method = AddSymbol(obj, "go", tkSpinMethod);
  method->Line = 1;
  EXPECT_EQ(ResolveSymbol(obj, Tok("GO", 12, 2, btPUB), false, locals), method);
  EXPECT_EQ(method->Line, 1);
  EXPECT_EQ(SymbolUses(method), 1u);
}

TEST_F(SymbolsTest, UnresolvedNames) {
  EXPECT_EQ(ResolveSymbol(obj, Tok("nothing", 1, 0), true), nullptr);
  EXPECT_EQ(Messages.ErrorCount, 0);
  EXPECT_EQ(ResolveSymbol(obj, Tok("", 1, 0), false), nullptr);
  EXPECT_EQ(Messages.ErrorCount, 0);
  // Reserved constants are not added by a resolve.
  EXPECT_EQ(ResolveSymbol(obj, Tok("TRUE", 1, 0), true), nullptr);
  EXPECT_EQ(ResolveSymbol(obj, Tok("Start-Local-next", 2, 8, btDAT), false), nullptr);
  EXPECT_EQ(Errors(), "t(3,9) Error : Unresolved Symbol - :next\n");
}

TEST_F(SymbolsTest, MembersOfSubObjects) {
  Session.ObjectList = NewToken();
  TPObject* sub = NewObject();
  TToken* node = NewToken();
  node->Kind = tkObject;
  node->Text = "Serial";
  SetLoadedObject(node, sub);
  TToken* chain = node;
  AppendChain(Session.ObjectList, chain);
  obj->Objects = Session.ObjectList;

  TToken* baud = AddSymbol(sub, "Baud", tkConstant);
  TToken* start = AddSymbol(sub, "Start", tkSpinMethod);
  AddSymbol(sub, "START", tkMemory);  // a later twin: the first definition answers
  TToken* at = Tok("x", 3, 4, btPUB);
  // The object by its node's exact name (a twin's spelling is another
  // object), the member in any case.
  EXPECT_EQ(FindObjectMember(obj, at, "Serial", "BAUD", false), baud);
  EXPECT_EQ(FindObjectMember(obj, at, "Serial", "start", false), start);
  EXPECT_EQ(SymbolUses(baud), 1u);
  EXPECT_EQ(SymbolUses(start), 1u);
  EXPECT_EQ(FindObjectMember(obj, at, "Serial", "stop", true), nullptr);
  EXPECT_EQ(FindObjectMember(obj, at, "other", "Baud", true), nullptr);
  EXPECT_EQ(FindObjectMember(obj, at, "serial", "Baud", true), nullptr);
  EXPECT_EQ(Messages.ErrorCount, 0);
  EXPECT_EQ(FindObjectMember(obj, at, "other", "Baud", false), nullptr);
  EXPECT_EQ(FindObjectMember(obj, Tok("y", 5, 0), "Serial", "stop", false), nullptr);
  EXPECT_EQ(Errors(),
            "t(4,5) Error : Unable to locate object referenced! other Baud\n"
            "t(6,1) Error : Unable to locate method/constant in Object\n");

  EXPECT_EQ(LookupObjectByName(Session.ObjectList->Next, "Serial"), sub);
  EXPECT_EQ(LookupObjectByName(Session.ObjectList->Next, "SERIAL"), nullptr);
  EXPECT_EQ(LookupObjectByName(Session.ObjectList->Next, "none"), nullptr);
  FreeObject(sub);
  FreeTokenChain(Session.ObjectList);
}

TEST_F(SymbolsTest, LargeTablesAddFindAndRemove) {
  // Twenty thousand symbols of one initial: added, found, then removed in
  // definition order (as the layout passes remove variables and labels).
  const int n = 20000;
  std::vector<TToken*> made;
  for (int i = 0; i < n; ++i) made.push_back(AddSymbol(obj, "L" + std::to_string(i), tkMemory));
  for (int i = 0; i < n; ++i) ASSERT_EQ(FindSymbol(obj, "l" + std::to_string(i)), made[i]);
  for (int i = 0; i < n; i += 2) RemoveSymbol(obj, made[i]);
  for (int i = 1; i < n; i += 2) ASSERT_EQ(FindSymbol(obj, "L" + std::to_string(i)), made[i]);
  for (int i = 1; i < n; i += 2) RemoveSymbol(obj, made[i]);
  EXPECT_EQ(Bucket('L'), nullptr);
  EXPECT_EQ(obj->Symbols->Next, nullptr);
}

}  // namespace
