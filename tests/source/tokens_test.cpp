// Token chains, the expectation check and the image writer.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "expect.h"
#include "messages.h"
#include "object_loader.h"
#include "reserved_words.h"
#include "token_roles.h"
#include "tokens.h"

namespace {

TToken* Named(const char* text, uint32_t kind = 0) {
  TToken* t = NewToken();
  t->Text = text;
  t->Kind = kind;
  return t;
}

// A chain behind a blank head.
TToken* Chain(std::initializer_list<std::pair<const char*, uint32_t>> items) {
  TChainBuilder b;
  b.Add(NewToken());
  for (auto& [text, kind] : items) b.Add(Named(text, kind));
  return b.Take();
}

std::string Texts(TToken* t) {
  std::string s;
  for (; t; t = t->Next) s += (t->Text.empty() ? "_" : t->Text) + " ";
  return s;
}

}  // namespace

TEST(Tokens, NewTokenDefaults) {
  TToken* t = NewToken();
  EXPECT_EQ(t->LineIndex, -1);
  EXPECT_EQ(t->Value2, -1);
  EXPECT_EQ(t->BlockType, -1);
  EXPECT_EQ(SymbolKey(t), "=Empty=?");
  EXPECT_EQ(t->Value1, 0);
  FreeTokenChain(t);
  EXPECT_EQ(t, nullptr);
}

TEST(Tokens, ExpectedMessages) {
  EXPECT_EQ(ExpectedMessageForMask(tkConstant | tkUniqueName), "Expected Unique Name or Constant");
  EXPECT_EQ(ExpectedMessageForMask(tkComma | tkEndOfLine), "Expected End of Line or \",\"");
  EXPECT_EQ(ExpectedMessageForMask(tkComma | tkHash | tkConstant),
            "Expected Constant, \"#\" or \",\"");
  EXPECT_EQ(ExpectedMessageForMask(tkConstant), "Expected Constant");
  EXPECT_EQ(ExpectedMessageForMask(0), "Expected ");
}

TEST(Tokens, ExpectTokenRecordsAtPosition) {
  ResetMessages();
  Messages.CurrentObjectName = "t";
  TToken* c = Chain({{"x", tkOperator}});
  TToken* cur = c->Next;
  cur->Line = 2;
  cur->MsgColumn = 6;
  EXPECT_FALSE(ExpectToken(cur, tkConstant | tkUniqueName, 0, nullptr));
  EXPECT_EQ(Messages.ErrorTable[0].Message, "t - Error at (3,7) Expected Unique Name or Constant");
  EXPECT_EQ(cur, c->Next);
  ResetMessages();
  EXPECT_FALSE(ExpectToken(cur, tkConstant, etStepBefore, nullptr));
  EXPECT_NE(Messages.ErrorTable[0].Message.find("Early EOL!"), std::string::npos);
  cur = c->Next;
  EXPECT_TRUE(ExpectToken(cur, tkOperator, etStepAfter, nullptr));
  EXPECT_EQ(cur, nullptr);
  FreeTokenChain(c);
  ResetMessages();
}

TEST(Tokens, UnlinkSplitInsert) {
  TToken* c = Chain({{"a", 1}, {"b", 2}, {"c", 4}, {"d", 8}});
  TToken* b = c->Next->Next;
  TToken* cur = b->Next;  // c
  TToken* run = UnlinkToken(b, cur);
  EXPECT_EQ(Texts(run), "b c ");
  EXPECT_EQ(Texts(c), "_ a d ");
  EXPECT_EQ(cur->Text, "d");
  TToken* a = c->Next;
  InsertChainAfter(a, run);
  EXPECT_EQ(Texts(c), "_ a b c d ");
  EXPECT_EQ(run->Text, "c");
  TToken* from = c->Next;
  TToken* piece = SplitChainAt(from, 4);
  EXPECT_EQ(Texts(piece), "a b c ");
  EXPECT_EQ(from->Text, "d");
  AppendChain(c, piece);
  EXPECT_EQ(Texts(c), "_ d a b c ");
  TToken* d = c->Next;
  DeleteToken(d);
  EXPECT_EQ(Texts(c), "_ a b c ");
  EXPECT_EQ(c->Next->Prev, c);
  FreeTokenChain(c);
}

TEST(Tokens, CopyLine) {
  TToken* c = Chain({{"x", 2}, {":=", 0x40}, {"(", 8}, {"", tkEndOfLine}, {"y", 2}});
  TToken* paren = c->Next->Next->Next;
  paren->Child = Chain({{"a", 2}, {"+", 1}, {"b", 2}, {"", tkEndOfLine}});
  TToken* copy = CopyLineChain(c->Next);
  EXPECT_EQ(Texts(copy), "x := ( _ ");
  EXPECT_EQ(Texts(copy->Next->Next->Child), "_ a + b _ ");
  EXPECT_NE(copy->Next->Next->Child, paren->Child);
  FreeTokenChain(copy);
  FreeTokenChain(c);
}

TEST(ChainBuilder, AddsTokensAndChainsAndHandsThemOn) {
  TChainBuilder b;
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(b.Add(nullptr), nullptr);
  EXPECT_EQ(b.Last(), nullptr);
  EXPECT_EQ(b.Take(), nullptr);
  TToken* a = b.Add(Named("a"));
  TToken* bc = Chain({{"b", 0}, {"c", 0}});
  TToken* head = bc;
  bc = bc->Next;
  DeleteToken(head);
  // A chain is added from its first token whichever of its tokens is given.
  EXPECT_EQ(b.Add(LastToken(bc))->Text, "b");
  EXPECT_EQ(b.First(), a);
  EXPECT_EQ(b.Last()->Text, "c");
  TToken* chain = b.Take();
  EXPECT_EQ(chain, a);
  EXPECT_EQ(chain->Prev, nullptr);
  EXPECT_EQ(Texts(chain), "a b c ");
  EXPECT_TRUE(b.Empty());
  b.Add(Named("d"));  // usable again
  EXPECT_EQ(Texts(b.First()), "d ");
  FreeTokenChain(chain);
}

TEST(ChainBuilder, AppendsBehindCodeSplicedInBehindItsEnd) {
  // Code that goes behind a label that is the last token so far.
  TChainBuilder b;
  TToken* label = b.Add(Named("L"));
  TToken* spliced = Chain({{"x", 0}, {"y", 0}});
  TToken* first = spliced->Next;
  DeleteToken(spliced);
  InsertChainAfter(label, first);
  b.Add(Named("z"));
  b.InsertAfter(label, Named("w"));
  EXPECT_EQ(b.Last()->Text, "z");
  EXPECT_EQ(Texts(b.First()), "L w x y z ");
}

TEST(ChainBuilder, TakeLastPopsInReverse) {
  TChainBuilder b;
  b.Add(Chain({{"a", 0}, {"b", 0}}));  // head "_" too
  std::string popped;
  while (TToken* t = b.TakeLast()) {
    EXPECT_EQ(t->Prev, nullptr);
    EXPECT_EQ(t->Next, nullptr);
    popped += (t->Text.empty() ? "_" : t->Text);
    FreeTokenChain(t);
  }
  EXPECT_EQ(popped, "ba_");
  EXPECT_TRUE(b.Empty());
  b.Add(Named("c"));
  EXPECT_EQ(Texts(b.First()), "c ");
}

TEST(ChainBuilder, FreesWhatItStillHolds) {
  // Checked by the sanitizer build: nothing held at the end of a scope, nor
  // dropped by Clear, child chains included, is leaked.
  {
    TChainBuilder b;
    TToken* t = b.Add(Named("a"));
    t->Child = Chain({{"x", 0}});
    b.Add(Chain({{"b", 0}}));
    b.Clear();
    EXPECT_TRUE(b.Empty());
    SetMethodLocals(b.Add(Chain({{"c", 0}})), Chain({{"y", 0}}));
  }
  SUCCEED();
}

TEST(Tokens, EmitBytesAndAlign) {
  ResetMessages();
  auto* obj = new TPObject();
  int32_t pos = 16;
  EmitBytes(obj, 4, 0x12345678, pos);
  EXPECT_EQ(pos, 20);
  EXPECT_EQ(obj->ObjectImage[16], 0x78);
  EXPECT_EQ(obj->ObjectImage[19], 0x12);
  pos = 0x7FFE;
  EmitBytes(obj, 2, 0xBBAA, pos);
  EXPECT_EQ(pos, 0x7FFF);
  EXPECT_EQ(obj->ObjectImage[0x7FFE], 0xAA);
  EXPECT_EQ(obj->ObjectImage[0x7FFF], 0xBB);
  EXPECT_EQ(Messages.ErrorCount, 1);
  EmitBytes(obj, 4, 0xFFFFFFFF, pos);  // never past the image
  EXPECT_EQ(pos, 0x7FFF);
  delete obj;
  struct {
    int size, from, to;
  } cases[] = {{4, 17, 20}, {4, 20, 20}, {2, 17, 18}, {1, 17, 17}, {3, 17, 17}};
  for (auto c : cases) {
    int32_t p = c.from;
    AlignPosition(c.size, p);
    EXPECT_EQ(p, c.to);
  }
}

TEST(Tokens, FloatWidening) {
  EXPECT_EQ(SingleToDouble(0x3FC00000), 1.5);
  EXPECT_EQ(DoubleToSingle(1.5), 0x3FC00000u);
  EXPECT_EQ(DoubleToSingle(0.1), 0x3DCCCCCDu);
}

// On a PASM line the word AND, read as an operator, passes an Assembly
// Instruction check once turned into the instruction; "+" does not.
TEST(Tokens, ExpectTokenTurnsOperatorWordsIntoInstructions) {
  InitReservedWords();
  ResetMessages();
  Messages.CurrentObjectName = "t";
  TToken* c = Chain({{"and", tkMathOp}, {"+", tkMathOp}});
  TToken* cur = c->Next;
  cur->Line = 4;
  cur->MsgColumn = 8;
  EXPECT_TRUE(ExpectToken(cur, tkAsmInstruction, etStepAfter, nullptr));
  TToken* andToken = c->Next;
  EXPECT_EQ(andToken->Kind, tkAsmInstruction);
  EXPECT_EQ(andToken->Value1, 0x00030018);
  cur->Line = 5;
  cur->MsgColumn = 2;
  EXPECT_FALSE(ExpectToken(cur, tkAsmInstruction, 0, nullptr));
  // The conversion's error; the check's own "Expected ..." on the same line
  // is dropped by the one-error-per-line rule.
  ASSERT_EQ(Messages.ErrorCount, 1);
  EXPECT_EQ(Messages.ErrorTable[0].Message, "t - Error at (6,3) Expected an Assembly Operator");
  // With the Math Operator bit in the mask nothing is converted.
  TToken* plus = cur;
  EXPECT_TRUE(ExpectToken(cur, tkAsmInstruction | tkMathOp, 0, nullptr));
  EXPECT_EQ(plus->Kind, tkMathOp);
  FreeTokenChain(c);
  ResetMessages();
}

TEST(Tokens, DeleteTheLastTokenOfAChain) {
  TToken* c = Chain({{"a", 1}, {"b", 2}});
  TToken* last = c->Next->Next;
  DeleteToken(last);
  EXPECT_EQ(last, nullptr);
  EXPECT_EQ(Texts(c), "_ a ");
  EXPECT_EQ(c->Next->Next, nullptr);
  FreeTokenChain(c);
}

// Token strings keep up to 15 bytes inside and longer ones on the heap: the
// cases cross that bound both ways, and code bytes carry NULs.
TEST(TokenStrings, BehaveLikeStdString) {
  const std::string shortText = "DIRA";
  const std::string bound(15, 'x');
  const std::string longText = "a name well past fifteen bytes";
  for (const std::string& s : {std::string(), shortText, bound, bound + "y", longText}) {
    TokenString t(s);
    EXPECT_EQ(t.size(), s.size());
    EXPECT_EQ(t, s);
    EXPECT_EQ(std::string(t.c_str()), s);  // NUL-terminated
    TokenString copy = t;
    EXPECT_EQ(copy, s);
    TokenString moved = std::move(copy);
    EXPECT_EQ(moved, s);
    EXPECT_TRUE(copy.empty());
    // Appending across the bound, one byte at a time and a piece at once.
    TokenString grown = t;
    std::string expected = s;
    for (char c : std::string("0123456789abcdefghij")) {
      grown.push_back(c);
      expected += c;
      ASSERT_EQ(grown, expected);
    }
    grown += longText;
    expected += longText;
    EXPECT_EQ(grown, expected);
    EXPECT_EQ(t + "!", s + "!");
    EXPECT_EQ("<" + t, "<" + s);
    size_t from = std::min<size_t>(1, s.size());
    EXPECT_EQ(t.substr(from, 3), s.substr(from, 3));
    EXPECT_EQ(t.find('x'), s.find('x'));
    // Assigning a shorter string to a long one and back.
    grown = shortText;
    EXPECT_EQ(grown, shortText);
    grown = longText;
    EXPECT_EQ(grown, longText);
  }
  // Appending a string to itself, short and long.
  TokenString self("abcdefghij");
  self += self;
  EXPECT_EQ(self, "abcdefghijabcdefghij");
  self += self;
  EXPECT_EQ(self, "abcdefghijabcdefghijabcdefghijabcdefghij");
  // Code bytes: NULs count as bytes through copies and comparisons.
  TokenString code;
  for (int b : {0x38, 0x00, 0x00, 0x35}) code.push_back(static_cast<char>(b));
  TokenString codeCopy = code;
  EXPECT_EQ(codeCopy.size(), 4u);
  EXPECT_EQ(codeCopy, std::string("\x38\x00\x00\x35", 4));
  EXPECT_NE(codeCopy, std::string("\x38", 1));
}

// Tokens come from a pool: freed slots are handed out again, the live count
// follows every new and delete, and whole blocks of tokens come and go.
TEST(Tokens, PoolReusesAndCountsTokens) {
  size_t before = LiveTokenCount();
  TToken* keep = NewToken();  // the pool stays in use while the others go
  TToken* a = NewToken();
  a->Text = "a text long enough for the heap";
  delete a;
  TToken* b = NewToken();
  EXPECT_EQ(b->Text, "");
  EXPECT_EQ(SymbolKey(b), "=Empty=?");
  EXPECT_EQ(b->Value2, -1);
  EXPECT_EQ(LiveTokenCount(), before + 2);
  delete b;
  std::vector<TToken*> many;
  for (int i = 0; i < 5000; ++i) {
    many.push_back(NewToken());
    many.back()->Value1 = i;
  }
  EXPECT_EQ(LiveTokenCount(), before + 5001);
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(many[i]->Value1, i);
  for (TToken* t : many) delete t;
  delete keep;
  EXPECT_EQ(LiveTokenCount(), before);
}

// The rarely used fields live in a side record: a token gets one only when
// such a field is written with something other than its default, a copy gets
// a side record of its own (its chains copied by the chain copy), and freeing
// a token frees its side record with its local chains.
TEST(TokenSide, MadeOnDemandCopiedAndFreedWithTheToken) {
  const size_t tokens = LiveTokenCount();
  const size_t sides = LiveTokenSideCount();
  TToken* plain = NewToken();
  SetConstantFloat(plain, 0.0);
  SetSymbolUses(plain, 0);
  SetLoadedObject(plain, nullptr);
  SetMethodLocals(plain, nullptr);
  EXPECT_EQ(plain->Side(), nullptr);
  EXPECT_EQ(ConstantFloat(plain), 0.0);
  SetConstantFloat(plain, -0.0);  // the sign of a negated zero is kept
  EXPECT_TRUE(std::signbit(ConstantFloat(plain)));
  EXPECT_EQ(LiveTokenSideCount(), sides + 1);
  delete plain;
  EXPECT_EQ(LiveTokenSideCount(), sides);

  TToken* method = Named("go", tkSpinMethod);
  SetSymbolKey(method, "GO");
  CountSymbolUse(method);
  CountSymbolUse(method);
  SetMethodCodeSize(method, 70000);
  SetMethodFrameLongs(method, 3);
  SetConstantFloat(method, 2.5);
  SetMethodLocals(method, Chain({{"result", 0}, {"i", 0}}));
  SetMethodLocalDecls(method, Chain({{"|", 0}, {"i", 0}, {"", tkEndOfLine}}));
  method->Child = Chain({{"body", 0}});
  TToken* copy = CopyWholeChain(method);
  ASSERT_NE(copy->Side(), nullptr);
  EXPECT_NE(copy->Side(), method->Side());
  EXPECT_EQ(SymbolKey(copy), "GO");
  EXPECT_EQ(SymbolUses(copy), 2u);
  EXPECT_EQ(MethodCodeSize(copy), 70000u);
  EXPECT_EQ(MethodFrameLongs(copy), 3u);
  EXPECT_EQ(ConstantFloat(copy), 2.5);
  EXPECT_NE(MethodLocals(copy), MethodLocals(method));
  EXPECT_EQ(Texts(MethodLocals(copy)), "_ result i ");
  EXPECT_EQ(Texts(MethodLocalDecls(copy)), "_ | i _ ");
  CountSymbolUse(copy);
  EXPECT_EQ(SymbolUses(method), 2u);
  FreeTokenChain(copy);
  EXPECT_EQ(Texts(MethodLocals(method)), "_ result i ");

  // A plain copy of the record (the whole-token copy) shares the chains, as
  // the chain copy expects, but not the side record.
  TToken shallow = *method;
  EXPECT_NE(shallow.Side(), method->Side());
  EXPECT_EQ(MethodLocals(&shallow), MethodLocals(method));
  shallow = TToken();
  EXPECT_EQ(shallow.Side(), nullptr);
  FreeTokenChain(method);
  EXPECT_EQ(LiveTokenCount(), tokens);
  EXPECT_EQ(LiveTokenSideCount(), sides);
}

// Only ASCII letters change, at any place in a key of any length: the bytes
// next to 'a' and 'z', and bytes with the high bit set whose low seven bits
// spell a letter, stay as they are.
TEST(Tokens, UpperKeyChangesAsciiLettersOnly) {
  const std::string all = "`az{@AZ[\xE1\xFA\x80\xFF" "09_";
  const std::string want = "`AZ{@AZ[\xE1\xFA\x80\xFF" "09_";
  for (size_t len = 0; len <= all.size(); ++len)
    for (size_t at = 0; at + len <= all.size(); ++at)
      ASSERT_EQ(UpperKey(all.substr(at, len)), want.substr(at, len)) << at << "+" << len;
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"longvariablename_with_digits_0123", "LONGVARIABLENAME_WITH_DIGITS_0123"},
      {"MiXeD.sPiN", "MIXED.SPIN"},
      {"abcdefgh", "ABCDEFGH"},
      {"abcdefghi", "ABCDEFGHI"},
  };
  for (const auto& c : cases) EXPECT_EQ(UpperKey(c.in), c.out) << c.in;
}
