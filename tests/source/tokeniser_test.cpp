// Tokeniser: block chains, End of Line tokens, comments, brackets, operator
// matching, unary context, word classification, its errors, and its speed.
#include <gtest/gtest.h>


#include "tokenised.h"
#include "token_roles.h"
#include "tokeniser.h"
#include "tokens.h"

using lextest::Tokenised;

namespace {

TEST(Tokeniser, BlocksFillTheirOwnChains) {
  Tokenised a("x = 1\ny = 2\n");
  EXPECT_EQ(a.Con(), "x = 1 ; y = 2 ;");
  EXPECT_EQ(a.Methods(), "");

  Tokenised b(
      "CON a = 1\n"
      "PUB main\n"
      "  r := 1\n"
      "VAR long v\n"
      "CON b = 2\n"
      "PRI p\n"
      "DAT d long 0\n"
      "OBJ s : \"S\"\n");
  EXPECT_EQ(b.Con(), "CON a = 1 ; CON b = 2 ;");
  EXPECT_EQ(b.Methods(), "PUB main ; r := 1 ; PRI p ;");
  EXPECT_EQ(b.Var(), "VAR long v ;");
  EXPECT_EQ(b.Dat(), "DAT d long 0 ;");
  EXPECT_EQ(b.Obj(), "OBJ s : \"S\" ;");
  EXPECT_EQ(b.obj->MethodChain->Next->BlockType, btPUB);
  TToken* pri = b.obj->MethodChain->Next;
  while (pri->Text != "PRI") pri = pri->Next;
  EXPECT_EQ(pri->BlockType, btPRI);
  EXPECT_EQ(pri->Next->BlockType, btPRI);
  EXPECT_EQ(pri->Kind, tkSpinMethod);
  EXPECT_EQ(Counters.LineCount, 8);
  EXPECT_EQ(Tokenised::Errors(), "");
}

TEST(Tokeniser, EndOfLineTokens) {
  Tokenised a("PUB main\n  a := 1\n\n\n\n  b := 2 ' note\n' only a comment\n   \n  c\n");
  EXPECT_EQ(a.Methods(), "PUB main ; a := 1 ; b := 2 ; c ;");
  EXPECT_EQ(Counters.LineCount, 4);
  // An End of Line token has the line end's column and the current block.
  TToken* eol = a.obj->MethodChain->Next->Next->Next;
  EXPECT_EQ(eol->Kind, tkEndOfLine);
  EXPECT_EQ(eol->Text, "EOL");
  EXPECT_EQ(eol->Line, 0);
  EXPECT_EQ(eol->Column, 8);
  EXPECT_EQ(eol->MsgColumn, 8);
  EXPECT_EQ(eol->BlockType, btPUB);

  // A chain that holds only its head gets one at the first line end.
  Tokenised b("\n\nPUB main\n");
  EXPECT_EQ(b.Con(), ";");
  EXPECT_EQ(Counters.LineCount, 2);
  // Line numbers count every line end, also inside comments.
  Tokenised c("{\n\n}\nPUB main\n");
  EXPECT_EQ(c.obj->MethodChain->Next->Line, 3);
}

TEST(Tokeniser, ChainDumpOfAFixture) {
  Tokenised a(
      "CON\n"
      "  _clk = PI\n"
      "PUB go(n) | i\n"
      "  i := -n[2] + \"ab\"\n"
      "DAT\n"
      "        mov   x, #1 wc\n");
  EXPECT_EQ(a.Dump(),
            "CON:\n"
            "  $00000100 v1=0 v2=-1 L0 C0 B1 \"CON\"\n"
            "  $00010000 v1=0 v2=-1 L0 C3 B1 \"EOL\"\n"
            "  $00000002 v1=0 v2=-1 L1 C2 B1 \"_clk\"\n"
            "  $00002000 v1=12 v2=70 L1 C7 B1 \"=\"\n"
            "  $00800000 v1=0 v2=1078530011 L1 C9 B1 f=3.14159274 \"PI\"\n"
            "  $00010000 v1=0 v2=-1 L1 C11 B1 \"EOL\"\n"
            "VAR:\n"
            "PUB/PRI:\n"
            "  $00000100 v1=0 v2=-1 L2 C0 B3 \"PUB\"\n"
            "  $00000002 v1=0 v2=-1 L2 C4 B3 \"go\"\n"
            "  $00000008 v1=0 v2=-1 L2 C6 B3 \"\"\n"
            "    $00000002 v1=0 v2=-1 L2 C7 B3 \"n\"\n"
            "    $00010000 v1=0 v2=-1 L2 C8 B3 \"EOL\"\n"
            "  $00200001 v1=4 v2=10 L2 C10 B3 \"|\"\n"
            "  $00000002 v1=0 v2=-1 L2 C12 B3 \"i\"\n"
            "  $00010000 v1=0 v2=-1 L2 C13 B3 \"EOL\"\n"
            "  $00000002 v1=0 v2=-1 L3 C2 B3 \"i\"\n"
            "  $00000040 v1=13 v2=69 L3 C4 B3 \":=\"\n"
            "  $00000080 v1=1 v2=6 L3 C7 B3 \"-\"\n"
            "  $00000002 v1=0 v2=-1 L3 C8 B3 \"n\"\n"
            "  $00100000 v1=0 v2=-1 L3 C9 B3 \"\"\n"
            "    $00000004 v1=0 v2=2 L3 C10 B3 \"2\"\n"
            "    $00010000 v1=0 v2=-1 L3 C11 B3 \"EOL\"\n"
            "  $00000001 v1=6 v2=12 L3 C13 B3 \"+\"\n"
            "  $00000004 v1=0 v2=97 L3 C15 B3 \"\"a\"\"\n"
            "  $00020000 v1=0 v2=-1 L3 C17 B3 \",\"\n"
            "  $00000004 v1=0 v2=98 L3 C15 B3 \"\"b\"\"\n"
            "  $00010000 v1=0 v2=-1 L3 C19 B3 \"EOL\"\n"
            "DAT:\n"
            "  $00000100 v1=0 v2=-1 L4 C0 B5 \"DAT\"\n"
            "  $00010000 v1=0 v2=-1 L4 C3 B5 \"EOL\"\n"
            "  $00004000 v1=196648 v2=0 L5 C8 B5 \"mov\"\n"
            "  $00000002 v1=0 v2=-1 L5 C14 B5 \"x\"\n"
            "  $00020000 v1=0 v2=0 L5 C15 B5 \",\"\n"
            "  $00040000 v1=0 v2=0 L5 C17 B5 \"#\"\n"
            "  $00000004 v1=0 v2=1 L5 C18 B5 \"1\"\n"
            "  $04000000 v1=0 v2=1 L5 C20 B5 \"wc\"\n"
            "  $00010000 v1=0 v2=-1 L5 C22 B5 \"EOL\"\n"
            "OBJ:\n");
  EXPECT_EQ(Counters.LineCount, 6);
}

TEST(Tokeniser, ChainDumpOfObjAndVarBlocks) {
  Tokenised a(
      "OBJ\n"
      "  s[2] : \"ser\"\n"
      "VAR\n"
      "  byte b[4], w\n");
  EXPECT_EQ(a.Dump(),
            "CON:\n"
            "VAR:\n"
            "  $00000100 v1=0 v2=-1 L2 C0 B2 \"VAR\"\n"
            "  $00010000 v1=0 v2=-1 L2 C3 B2 \"EOL\"\n"
            "  $00000200 v1=0 v2=1 L3 C2 B2 \"byte\"\n"
            "  $00000002 v1=0 v2=-1 L3 C7 B2 \"b\"\n"
            "  $00100000 v1=0 v2=-1 L3 C8 B2 \"\"\n"
            "    $00000004 v1=0 v2=4 L3 C9 B2 \"4\"\n"
            "    $00010000 v1=0 v2=-1 L3 C10 B2 \"EOL\"\n"
            "  $00020000 v1=0 v2=0 L3 C11 B2 \",\"\n"
            "  $00000002 v1=0 v2=-1 L3 C13 B2 \"w\"\n"
            "  $00010000 v1=0 v2=-1 L3 C14 B2 \"EOL\"\n"
            "PUB/PRI:\n"
            "DAT:\n"
            "OBJ:\n"
            "  $00000100 v1=0 v2=-1 L0 C0 B6 \"OBJ\"\n"
            "  $00010000 v1=0 v2=-1 L0 C3 B6 \"EOL\"\n"
            "  $00000002 v1=0 v2=-1 L1 C2 B6 \"s\"\n"
            "  $00100000 v1=0 v2=-1 L1 C3 B6 \"\"\n"
            "    $00000004 v1=0 v2=2 L1 C4 B6 \"2\"\n"
            "    $00010000 v1=0 v2=-1 L1 C5 B6 \"EOL\"\n"
            "  $00400000 v1=0 v2=0 L1 C7 B6 \":\"\n"
            "  $00000004 v1=0 v2=115 L1 C9 B6 \"\"s\"\"\n"
            "  $00020000 v1=0 v2=-1 L1 C11 B6 \",\"\n"
            "  $00000004 v1=0 v2=101 L1 C9 B6 \"\"e\"\"\n"
            "  $00020000 v1=0 v2=-1 L1 C11 B6 \",\"\n"
            "  $00000004 v1=0 v2=114 L1 C9 B6 \"\"r\"\"\n"
            "  $00010000 v1=0 v2=-1 L1 C14 B6 \"EOL\"\n");
  EXPECT_EQ(Counters.LineCount, 4);
}

TEST(Tokeniser, Comments) {
  Tokenised a("a { b { c } d } e\nf {{ g { h }} i\n");
  EXPECT_EQ(a.Con(), "a e ; f i ;");
  EXPECT_EQ(Tokenised::Errors(), "");

  // "}}" closes every open "{{"; inside "{" a "{{" still counts.
  Tokenised b("a {{ {{ b }} c\nd { {{ e }} f } g\n");
  EXPECT_EQ(b.Con(), "a c ; d g ;");
  EXPECT_EQ(Tokenised::Errors(), "");

  Tokenised c("a } b }\n  }\n");
  EXPECT_EQ(c.Con(), "a b ;");
  EXPECT_EQ(Tokenised::Errors(), "t - Error at (1,3) \"}\" must be preceeded by \"{\"\n"
                                 "t - Error at (2,3) \"}\" must be preceeded by \"{\"\n");

  // A "{" behind "'" is part of the comment.
  Tokenised d("a ' {\nb\n");
  EXPECT_EQ(d.Con(), "a ; b ;");
  EXPECT_EQ(Tokenised::Errors(), "");

  Tokenised e("a\n{ open\n");
  EXPECT_EQ(Tokenised::Errors(), "t - Mismatched Braces\n");
  Tokenised f("a\n{{ open\n");
  EXPECT_EQ(Tokenised::Errors(), "");
  // A line that ends inside a comment gives no End of Line token.
  Tokenised g("a {\n} b\n");
  EXPECT_EQ(g.Con(), "a b ;");
}

TEST(Tokeniser, BracketChildChains) {
  Tokenised a("f(a, (b))\ng()\nh(1]\n");
  EXPECT_EQ(a.Con(), "f ( a , ( b ; ) ; ) ; g ( ) ; h ( 1 ; ) ;");
  TToken* open = a.obj->ConChain->Next->Next;
  ASSERT_EQ(open->Kind, tkOpenParen);
  EXPECT_EQ(open->Child->Prev, nullptr);  // the blank head is gone
  EXPECT_EQ(open->Child->Text, "a");
  TToken* g = open->Next->Next;
  ASSERT_EQ(g->Text, "g");
  EXPECT_EQ(g->Next->Child, nullptr);  // an empty pair has no child
  EXPECT_EQ(Tokenised::Errors(), "");
  // The End of Line that ends a child stands at the closing bracket.
  TToken* inner = LastToken(open->Child);
  EXPECT_EQ(inner->Kind, tkEndOfLine);
  EXPECT_EQ(inner->Column, 8);
}

TEST(Tokeniser, BracketErrors) {
  Tokenised a("PUB main\n  x := (1\n  y\n");
  EXPECT_EQ(Tokenised::Errors(), "t - Error at (2,10) Missing Bracket\n");
  // The line's tokens run on into the next line's; its closing End of Line
  // carries the next line's number.
  EXPECT_EQ(a.Methods(), "PUB main ; x := ( 1 ; ) y ;");
  TToken* open = a.obj->MethodChain->Next->Next->Next->Next->Next->Next;
  ASSERT_EQ(open->Kind, tkOpenParen);
  EXPECT_EQ(open->Child->Next->Line, 2);
  EXPECT_EQ(Counters.LineCount, 2);

  Tokenised b("x := 1)\n");
  EXPECT_EQ(Tokenised::Errors(), "t - Error at (1,7) Parentheses count mismatch\n");
  EXPECT_EQ(b.Con(), "x := 1 ;");

  // Thirty brackets nest; a thirty-first is refused instead of overflowing.
  std::string deep = "x := " + std::string(30, '(') + "1" + std::string(30, ')') + "\n";
  Tokenised c(deep);
  EXPECT_EQ(Tokenised::Errors(), "");
  Tokenised d("x := " + std::string(31, '(') + "1" + std::string(31, ')') + "\n");
  EXPECT_EQ(Tokenised::Errors(), "t - Error at (1,36) Brackets nested too deeply\n");

}

// The NUL that ends the text (its last character, or one inside it) ends the
// pass: brackets still open there are closed without a message of their own,
// only the line ends before it report them.
TEST(Tokeniser, BracketsOpenAtTheEndOfTheText) {
  struct Case {
    std::string src;
    const char* errors;
    const char* con;  // the CON chain, where the case has one
  } cases[] = {
      {"PUB main | a\n  a := (((1\n",
       "t - Error at (2,12) Missing Bracket\nt - Error at (3,1) Missing Bracket\n", nullptr},
      {"PUB main | a\n  a := (((1", "t - Error at (2,12) Missing Bracket\n", nullptr},
      {std::string("x := ((1", 8) + std::string(1, '\0') + "\n", "", "x := ( ( 1 ; ) ; )"},
      {std::string("x := (1", 7) + std::string(1, '\0') + " )\ny = 2\n", "", "x := ( 1 ; )"},
      {"x := (1 {\n", "t - Mismatched Braces\n", "x := ( 1 ; )"},
      {"x := (1 {{\n", "", "x := ( 1 ; )"},
  };
  for (const auto& c : cases) {
    Tokenised t(c.src);
    EXPECT_EQ(Tokenised::Errors(), c.errors) << c.src;
    if (c.con) {
      EXPECT_EQ(t.Con(), c.con) << c.src;
    }
  }
}

TEST(Tokeniser, OperatorsByLongestMatch) {
  struct Case {
    const char* src;
    const char* texts;
  } cases[] = {
      {"a <<= b", "a << = b ;"},
      {"a !! b", "a ! ! b ;"},
      {"@@@x", "@@@ x ;"},
      {"a->b<-c", "a -> b <- c ;"},
      {"0..3", "0 .. 3 ;"},
      {"a..b", "a .. b ;"},
      {"a|<b", "a |< b ;"},
      {"x:=y==z", "x := y == z ;"},
      {"a =< b => c", "a =< b => c ;"},
      {"a--b", "a -- b ;"},
      {"#>", "#> ;"},
  };
  for (const auto& c : cases) {
    Tokenised t(c.src);
    EXPECT_EQ(t.Con(), c.texts) << c.src;
  }
  Tokenised at("x := @@@y\n");
  EXPECT_TRUE(Counters.UsedAbsoluteAddress);
  Tokenised noAt("x := @@y\n");
  EXPECT_FALSE(Counters.UsedAbsoluteAddress);
}

// Precedence and operator code of each "-" (or +) token of a line, as "p/c".
void CollectSigns(const TToken* k, std::string& s) {
  for (; k; k = k->Next) {
    if (k->Text == "-" || k->Text == "+")
      s += (s.empty() ? "" : " ") + std::to_string(OperatorPrecedence(k)) + "/" +
           std::to_string(OperatorCode(k));
    CollectSigns(k->Child, s);
  }
}

std::string Minus(const std::string& src) {
  Tokenised t(src);
  std::string s;
  CollectSigns(t.obj->ConChain->Next, s);
  return s;
}

TEST(Tokeniser, UnaryContext) {
  EXPECT_EQ(Minus("x := -1\n"), "1/6");
  EXPECT_EQ(Minus("x - 1\n"), "6/13");
  EXPECT_EQ(Minus("x++ - 1\n"), "6/13");
  EXPECT_EQ(Minus("x~ - 1\n"), "6/13");
  EXPECT_EQ(Minus("x + -1\n"), "6/12 1/6");
  EXPECT_EQ(Minus("-1\n"), "1/6");
  EXPECT_EQ(Minus("a, -b\n"), "1/6");
  EXPECT_EQ(Minus("long -1\n"), "1/6");
  EXPECT_EQ(Minus("#-1\n"), "1/6");
  EXPECT_EQ(Minus("x: -1\n"), "1/6");
  EXPECT_EQ(Minus("x = -1\n"), "1/6");
  EXPECT_EQ(Minus("x | -1\n"), "1/6");
  // Brackets and line ends leave the context as it was.
  EXPECT_EQ(Minus("f(-1)\n"), "6/13");
  EXPECT_EQ(Minus("x := (-1)\n"), "1/6");
  EXPECT_EQ(Minus("x :=\n-1\n"), "1/6");
  EXPECT_EQ(Minus("x\n-1\n"), "6/13");
  EXPECT_EQ(Minus("\"a\" - 1\n"), "6/13");
  EXPECT_EQ(Minus("not -1\n"), "1/6");
}

TEST(Tokeniser, WordsTakeTheirReservedRows) {
  Tokenised t("Mov and Or not result Pi PUB_x _x1 NEGX\n");
  TToken* k = t.obj->ConChain->Next;
  EXPECT_EQ(k->Kind, tkAsmInstruction);
  EXPECT_EQ(AsmEncoding(k), 0x00030028u);
  EXPECT_EQ(k->Text, "Mov");
  k = k->Next;
  EXPECT_EQ(k->Kind, tkMathOp);  // AND reads as the operator
  EXPECT_EQ(OperatorPrecedence(k), 10);
  k = k->Next;
  EXPECT_EQ(k->Kind, tkMathOp);
  EXPECT_EQ(OperatorCode(k), 0x12);
  k = k->Next;
  EXPECT_EQ(k->Kind, tkUnary);  // NOT is unary even behind an operand
  EXPECT_EQ(OperatorPrecedence(k), 9);
  k = k->Next;
  EXPECT_EQ(k->Kind, tkUniqueName);
  EXPECT_EQ(SymbolValue(k), 0);
  k = k->Next;
  EXPECT_EQ(k->Kind, tkFloat);
  EXPECT_EQ(ConstantBits(k), 0x40490FDBu);
  EXPECT_FLOAT_EQ(static_cast<float>(ConstantFloat(k)), 3.14159265f);
  k = k->Next;
  EXPECT_EQ(k->Kind, tkUniqueName);
  EXPECT_EQ(k->Text, "PUB_x");
  k = k->Next;
  EXPECT_EQ(k->Text, "_x1");
  k = k->Next;
  EXPECT_EQ(k->Kind, tkConstant);
  EXPECT_EQ(ConstantBits(k), 0x80000000u);
}

TEST(Tokeniser, LiteralErrors) {
  Tokenised a("PUB main\n  x := 12AB + 1\n");
  EXPECT_EQ(Tokenised::Errors(), "t - Error at (2,12) Invalid numeric representation\n");
  EXPECT_EQ(a.Methods(), "PUB main ; x := + 1 ;");
  Tokenised b("PUB main\n  x := $1_0000_0000\n");
  EXPECT_EQ(Tokenised::Errors(), "t - Error at (2,8) Constant exceeds 32 bits\n");
  Tokenised c("PUB main\n  x := 4294967296\n");
  EXPECT_EQ(Tokenised::Errors(), "t - Error at (2,8) Constant exceeds 32 bits\n");
  Tokenised d("PUB main\n  x := \"\"\n");
  EXPECT_EQ(Tokenised::Errors(), "t - Error at (2,8) Nil char/string length!\n");
  Tokenised e("PUB main\n  x := \"abc\n  y\n");
  EXPECT_EQ(Tokenised::Errors(), "t - Error at (2,8) String missing '\"'\n");
  EXPECT_EQ(e.Methods(), "PUB main ; x := ; y ;");
  // The characters of a string carry the quote's column and the block.
  Tokenised f("PUB main\n  s(\"ab\")\n");
  TToken* ch = f.obj->MethodChain->Next->Next->Next->Next->Next->Child;
  ASSERT_EQ(ch->Text, "\"a\"");
  EXPECT_EQ(ch->Column, 4);
  EXPECT_EQ(ch->Next->Next->Column, 4);
  EXPECT_EQ(ch->Next->Next->BlockType, btPUB);
  EXPECT_EQ(ch->Next->Next->Line, 1);
}

TEST(Tokeniser, UnrecognisedCharacters) {
  Tokenised a("PUB main\n  x := ` y z\n  w\n");
  EXPECT_EQ(Tokenised::Errors(), "t - Error at (2,8) Tokeniser Error - Unrecognised Value (`)\n");
  EXPECT_EQ(a.Methods(), "PUB main ; x := ; w ;");
  Tokenised b("a \xE9 b\nc\n");
  EXPECT_EQ(Tokenised::Errors(), "t - Error at (1,3) Tokeniser Error - Unrecognised Value (\xE9)\n");
  EXPECT_EQ(b.Con(), "a ; c ;");
}

TEST(Tokeniser, NulCharacters) {
  // A NUL inside the text ends the pass; the end checks still run.
  Tokenised a(std::string("a\nb { c", 7) + std::string(1, '\0') + "} d\n");
  EXPECT_EQ(a.Con(), "a ; b");
  EXPECT_EQ(Tokenised::Errors(), "t - Mismatched Braces\n");
  // A NUL as the very first character is a line end.
  Tokenised b(std::string(1, '\0') + "a\n");
  EXPECT_EQ(b.Con(), "; a ;");
  EXPECT_EQ(b.obj->ConChain->Next->Next->Line, 1);
  EXPECT_EQ(Counters.LineCount, 2);
}

TEST(Tokeniser, LargeSourcesTokeniseCleanly) {
  // 20,000 lines alternating between blocks, with brackets, strings,
  // comments and long names, tokenised in one pass. (Speed is measured by
  // the benchmark, not here.)
  std::string src;
  for (int i = 0; i < 10000; ++i) {
    src += "PUB method_" + std::to_string(i) + "(a, b) | c\n";
    src += "  c := (a + b) * $FF + \"xy\" ' note {x}\n";
    if (i % 3 == 0) src += "DAT\nlabel" + std::to_string(i) + " long 1.5, %1010\n";
  }
  Tokenised t(src);
  EXPECT_EQ(Tokenised::Errors(), "");
  EXPECT_EQ(Counters.LineCount, 20000 + 2 * 3334);

  // One very long line of tokens.
  std::string line = "x :=";
  for (int i = 0; i < 200000; ++i) line += " a +";
  line += " 1\n";
  Tokenised u(line);
  EXPECT_EQ(Tokenised::Errors(), "");
}

// Each pass starts its read afresh: what a record holds from another source
// (comments and brackets open, an #if, a position, the unary context) does
// not reach the text it reads next.
TEST(Tokeniser, EachPassStartsItsReadAfresh) {
  const std::string src = "-1 + (2)\nPUB m\n";
  Tokenised fresh(src);
  const std::string expected = fresh.Dump();
  TSourceRead read;
  read.Cursor = read.LineStart = 3;
  read.Line = 40;
  read.BraceDepth = 2;
  read.DocDepth = 1;
  read.UnaryContext = false;
  TToken open;
  PushBracket(read, &open);
  read.Preprocessor.Active = false;
  read.Preprocessor.IfStack = {2};
  TPObject* obj = NewObject();
  uint32_t pos = 0;
  std::string text = LoadSourceText(reinterpret_cast<const uint8_t*>(src.data()), pos,
                                    obj->SourceLines, static_cast<uint32_t>(src.size()), false);
  TokeniseSource(read, text, obj);
  EXPECT_EQ(DumpObjectChains(obj), expected);
  EXPECT_EQ(Tokenised::Errors(), "");
  EXPECT_EQ(BracketDepth(read), 0);
  EXPECT_TRUE(read.Preprocessor.IfStack.empty());
  FreeObject(obj);
}

TEST(Tokeniser, BracketStack) {
  TSourceRead read;
  EXPECT_EQ(PopBracket(read), nullptr);
  TToken a, b;
  EXPECT_TRUE(PushBracket(read, &a));
  EXPECT_TRUE(PushBracket(read, &b));
  EXPECT_EQ(BracketDepth(read), 2);
  EXPECT_EQ(PopBracket(read), &b);
  EXPECT_EQ(PopBracket(read), &a);
  for (int i = 0; i < kBracketStackSize; ++i) EXPECT_TRUE(PushBracket(read, &a));
  EXPECT_FALSE(PushBracket(read, &a));
  EXPECT_EQ(BracketDepth(read), kBracketStackSize);
  ResetBrackets(read);
  EXPECT_EQ(BracketDepth(read), 0);
}

}  // namespace
