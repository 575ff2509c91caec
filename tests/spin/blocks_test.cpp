// CON, VAR and OBJ blocks: constant values through both passes,
// enumerations, the variable layout and the blocks' messages.
#include <gtest/gtest.h>

#include "blocks.h"
#include "emit.h"
#include "support/in_process.h"
#include "support/refused.h"
#include "symbols.h"
#include "token_roles.h"
#include "tokeniser.h"

using tvktest::unlinked::AllErrors;
using tvktest::unlinked::CodeHex;
using tvktest::unlinked::Compile;
using tvktest::unlinked::CompileFiles;
using tvktest::unlinked::HasError;

namespace {

// The push that `result := <name>` compiles for a constant of this value.
std::string ResultOf(uint32_t value) {
  return tvktest::LowerHex(EncodeConstant(value, false)) + "6132";
}

// Loads t.spin of `dir` as a lone object, as far as loading takes it (the
// first CON pass and the OBJ block), so that the later stages can be run by
// hand. Free it with FreeObject and FreeCompileSession.
TPObject* LoadAlone(const tvktest::ScratchDir& dir) {
  tvktest::unlinked::Compile("PUB main\n");  // sets up the tables once
  ResetMessages();
  Session = CompileSession();
  Session.ObjectList = NewToken();
  Messages.CurrentObjectName = "t";
  return LoadObjectFile(dir.file("t.spin"), Session.ObjectList);
}

struct ValueCase {
  const char* con;   // CON block body
  const char* name;  // the constant read back
  uint32_t value;
};

}  // namespace

TEST(ConBlock, Values) {
  const ValueCase cases[] = {
      {"  A = 1, B = A + 1\n", "B", 2},
      {"  A = B + 1\n  B = 2\n", "A", 3},
      {"  #5, X, Y[3], Z\n", "X", 5},
      {"  #5, X, Y[3], Z\n", "Y", 6},
      {"  #5, X, Y[3], Z\n", "Z", 9},
      {"  #5, X, Y[3], Z\n  #0, W\n", "W", 0},
      {"  P, Q, R\n", "R", 2},
      // The value after "#" may start with a unary operator.
      {"  #-1, A, B\n", "A", 0xFFFFFFFF},
      {"  #-1, A, B\n", "B", 0},
      {"  # - 2, A[3], B\n", "B", 1},
      {"  K = 3\n  #-K, A\n", "A", uint32_t(-3)},
      {"  #!0, A\n", "A", 0xFFFFFFFF},
      {"  X = 2 + 3 * 4\n", "X", 14},
      {"  X = (2 + 3) * 4\n", "X", 20},
      {"  X = 10 - 4 - 3\n", "X", 3},
      {"  X = -7 // 2\n", "X", 0xFFFFFFFF},
      {"  X = -7 / 2\n", "X", uint32_t(-3)},
      {"  X = 1 << 4 | 1\n", "X", 17},
      {"  X = NOT 0\n", "X", 0xFFFFFFFF},
      {"  X = 2 AND 4\n", "X", 0xFFFFFFFF},
      {"  X = -1 < 0\n", "X", 0xFFFFFFFF},
      {"  X = -$80000000\n", "X", 0x80000000},
      {"  X = -(+5)\n", "X", uint32_t(-5)},
      {"  X = ^^17\n", "X", 4},
      {"  X = |<5\n", "X", 32},
      {"  X = 1.5\n", "X", 0x3FC00000},
      {"  X = 1.5 + 2.0\n", "X", 0x40600000},
      {"  X = -1.5\n", "X", 0xBFC00000},
      {"  X = 2.0 < 3.0\n", "X", 0x3F800000},
      {"  X = ROUND(2.5)\n", "X", 2},
      {"  X = ROUND(3.5)\n", "X", 4},
      {"  X = ROUND(-2.5)\n", "X", uint32_t(-2)},
      {"  X = ROUND(-0.4)\n", "X", 0},
      {"  X = ROUND(4194305.5)\n", "X", 4194306},
      {"  X = TRUNC(-2.7)\n", "X", uint32_t(-2)},
      {"  X = FLOAT(3)\n", "X", 0x40400000},
      {"  X = FLOAT(-1)\n", "X", 0xBF800000},
      {"  X = 1 + CONSTANT(6 * 7)\n", "X", 43},
      {"  X = TRUE\n", "X", 0xFFFFFFFF},
      {"  X = PLL16X + XTAL1\n", "X", 0x408},
      {"  X = \"A\"\n", "X", 65},
  };
  for (const auto& c : cases) {
    std::string src = std::string("CON\n") + c.con + "PUB main\n  result := " + c.name + "\n";
    auto r = Compile(src);
    EXPECT_TRUE(r.errors.empty()) << src << AllErrors(r);
    EXPECT_EQ(CodeHex(r).substr(0, ResultOf(c.value).size()), ResultOf(c.value)) << src;
  }
}

TEST(ConBlock, ConstantOfSubObject) {
  auto r = CompileFiles({{"t", "CON\n  X = s#K + 1\nOBJ\n  s : \"sub\"\nPUB main\n  result := X\n"},
                         {"sub", "CON\n  K = 41\nPUB go\n"}});
  EXPECT_TRUE(r.errors.empty()) << AllErrors(r);
  // header, one method, one sub-object entry, then the code.
  EXPECT_EQ(CodeHex(r, 3).substr(0, 8), "382a6132");
}

struct MessageCase {
  const char* source;
  const char* message;  // full text of the first error
};

TEST(ConBlock, Messages) {
  const MessageCase cases[] = {
      {"CON\n  A = B\nPUB main\n", "t(2,3) Error : Unresolved Symbol - A"},
      {"CON\n  #B\nPUB main\n", "t(2,4) Error : Unresolved Symbol - B"},
      {"CON\n  X = 1.5 >> 2\nPUB main\n", "t(2,11) Error : Operator invalid in Float expression"},
      {"CON\n  A = PAR\nPUB main\n", "t(2,7) Error : Register not allowed here"},
      {"CON\n  RESULT = 1\nPUB main\n", "t - Error at (2,3) Symbol RESULT is reserved word"},
      {"CON\n  A = 1\n  A = 2\nPUB main\n", "t(3,3) Error : Symbol A is already defined!"},
      {"CON\n  X = STRSIZE(5)\nPUB main\n", "t(2,7) Error : STRSIZE Not allowed in Constant Expression"},
      {"CON\n  X = 1 + 2.0\nPUB main\n", "t(2,11) Error : Can not use Float in Integer Expression"},
      {"CON\n  X = 2.0 + 1\nPUB main\n", "t(2,13) Error : Can not use Integer in Float Expression"},
      {"CON\n  X = 5 * * 2\nPUB main\n", "t - Error at (2,11) Expected"},
      {"CON\n  A = 1 5\nPUB main\n", "t - Error at (2,9) Expected"},
      {"CON\n  = 5\nPUB main\n", "t(2,3) Error : Expected unique symbol name or #"},
      {"CON\n  # = 5\nPUB main\n",
       "t - Error at (2,5) Expected Unique Name, Constant, Unary operator or \"(\""},
      {"CON\n  X = @@5\nPUB main\n", "t(2,7) Error : @@ Only allowed in SPIN blocks"},
      {"CON\n  X = ROUND(5)\nPUB main\n", "t(2,13) Error : Float Expression Expected"},
      {"CON\n  X = FLOAT(1.5)\nPUB main\n", "t(2,13) Error : Integer Expression Expected"},
      {"CON\n  X = 1 + FLOAT(2)\nPUB main\n", "t(2,11) Error : FLOAT not allowed in Integer Expression"},
      {"CON\n  X = 1.0 + TRUNC(2.0)\nPUB main\n", "t(2,13) Error : TRUNC not allowed in Integer Expression"},
      {"VAR\n  long a[1.5]\nPUB main\n", "t(2,13) Error : Float not allowed in Integer Expression"},
      // An operand missing at the end is reported instead of evaluated.
      {"CON\n  X = 5 -\nPUB main\n", "t - Error at (2,10) Expected"},
      {"CON\n  X =\nPUB main\n", "t - Error at (2,6) Expected"},
  };
  for (const auto& c : cases) {
    auto r = Compile(c.source);
    ASSERT_FALSE(r.errors.empty()) << c.source;
    EXPECT_EQ(r.errors[0].substr(0, std::string(c.message).size()), c.message)
        << c.source << AllErrors(r);
  }
}

TEST(ConBlock, DuplicateEndsThePass) {
  // Nothing after the duplicate is defined, so B is unresolved in main.
  auto r = Compile("CON\n  A = 1\n  A = 2\n  B = 3\nPUB main\n  result := B\n");
  EXPECT_TRUE(HasError(r, "Symbol A is already defined!")) << AllErrors(r);
}

TEST(ConBlock, IndentedKeyword) {
  auto r = Compile("  CON\n  A = 1\nPUB main\n");
  EXPECT_TRUE(HasError(r, "Block must start in column 0")) << AllErrors(r);
}

TEST(VarBlock, LayoutLongsWordsBytes) {
  // b at $E, l at 0, w at $C, m at 4: read back through their access codes.
  auto r = Compile(
      "VAR\n  byte b\n  long l\n  word w\n  long m[2]\nPUB main\n  result := b\n  result := l\n"
      "  result := w\n  result := m\n");
  EXPECT_TRUE(r.errors.empty()) << AllErrors(r);
  EXPECT_EQ(r.varSize, 16);
  // byte VBASE+$0E read: $88 $0E; long at 0 compact: $40; word at $C: $A8 $0C; m at 4: $44.
  EXPECT_EQ(CodeHex(r).substr(0, 22), "880e614061a80c61446132");
}

TEST(VarBlock, SizesAndMessages) {
  EXPECT_EQ(Compile("VAR\n  byte a[3]\nPUB main\n").varSize, 4);
  EXPECT_EQ(Compile("VAR\n  long a b\nPUB main\n  a := b\n").errors.size(), 0u);
  auto r = Compile("VAR\n  long a,\nPUB main\n");
  ASSERT_FALSE(r.errors.empty());
  EXPECT_EQ(r.errors[0], "t - Error at (2,10) Expected Unique Name");
  r = Compile("VAR\n  quad x\nPUB main\n");
  EXPECT_TRUE(HasError(r, "t - Error at (2,3) Expected Long, Word or Byte")) << AllErrors(r);
  // Negative and oversized counts are refused instead of wrapping around;
  // a count of 0 takes no space, as real sources expect.
  auto zero = Compile("VAR\n  long a[0]\n  long b\nPUB main\n  result := b\n");
  EXPECT_TRUE(zero.errors.empty()) << AllErrors(zero);
  EXPECT_EQ(zero.varSize, 4);
  EXPECT_EQ(CodeHex(zero).substr(0, 6), "406132");
  EXPECT_TRUE(HasError(Compile("VAR\n  long a[-1]\nPUB main\n"), "Invalid array size"));
  EXPECT_TRUE(HasError(Compile("VAR\n  long a[10000]\nPUB main\n"), "Invalid array size"));
}

TEST(ObjBlock, DeclarationsAndMessages) {
  auto r = Compile("OBJ\n  s : Serial\nPUB main\n");
  ASSERT_FALSE(r.errors.empty());
  EXPECT_EQ(r.errors[0], "t(2,7) Error : Expected object name in quotes(\")");
  r = CompileFiles({{"t", "OBJ\n  s[4] : \"sub\"\nPUB main\n"}, {"sub", "PUB go\n"}});
  EXPECT_TRUE(r.errors.empty()) << AllErrors(r);
  // Header long: 4 instances in the top byte, first sub-object entry at long 2.
  ASSERT_GE(r.image.size(), 4u);
  EXPECT_EQ(static_cast<unsigned char>(r.image[3]), 4);
  EXPECT_EQ(static_cast<unsigned char>(r.image[2]), 2);
  EXPECT_TRUE(HasError(CompileFiles({{"t", "OBJ\n  s[-1] : \"sub\"\nPUB main\n"}, {"sub", "PUB go\n"}}),
                  "Invalid object count"));
  r = Compile("OBJ\n  t : \"t\"\nPUB main\n");
  EXPECT_TRUE(HasError(r, "t(2,7) Error : Circular reference t -> t")) << AllErrors(r);
}

TEST(ConBlock, PrintedWithSourceLine) {
  tvktest::ScratchDir dir;
  dir.write("t.spin", "CON\n  A = B\nPUB main\n");
  auto r = tvktest::Tvkc(dir.path(), "-b t.spin");
  EXPECT_NE(r.out.find("t(2,3) Error : Unresolved Symbol - A\n  A = B\n__^\n"), std::string::npos)
      << r.out;
  EXPECT_FALSE(dir.exists("t.binary"));
}

TEST(ObjBlock, SelfReferenceLoadsOnce) {
  tvktest::ScratchDir dir;
  dir.write("main.spin", "OBJ\n  m : \"main\"\nPUB go\n");
  auto r = tvktest::Tvkc(dir.path(), "-b main.spin");
  size_t first = r.out.find("Loading Object main\n");
  ASSERT_NE(first, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Loading Object main\n", first + 1), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("main(2,7) Error : Circular reference main -> main"), std::string::npos)
      << r.out;
}

TEST(VarBlock, RunsAfterAConError) {
  // The CON and VAR stages both report: the VAR stage still runs when the
  // second CON pass has recorded an error.
  tvktest::ScratchDir dir;
  dir.write("t.spin", "CON\n  A = B\nVAR\n  quad x\nPUB main\n");
  TPObject* obj = LoadAlone(dir);
  ASSERT_NE(obj, nullptr);
  CompileConBlock(obj, false);
  CompileVarBlock(obj);
  std::vector<std::string> errors;
  for (int i = 0; i < Messages.ErrorCount; ++i) errors.push_back(Messages.ErrorTable[i].Message);
  FreeObject(obj);
  FreeCompileSession();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "t(2,3) Error : Unresolved Symbol - A");
  EXPECT_EQ(errors[1], "t - Error at (4,3) Expected Long, Word or Byte");
}

// The declaration errors as tvkc prints them: message, source line, caret,
// exit code 1 and no image.
TEST(Declarations, MessagesPrintExactly) {
  const std::string operand =
      "Expected Operator, Spin Instruction, Unique Name, Floating point Constant, Constant, "
      "Unary operator or \"(\"";
  const tvktest::RefusedSource cases[] = {
      {"CON\n  A = B\nPUB main\n", "t(2,3) Error : Unresolved Symbol - A\n  A = B\n__^\n", 3},
      {"CON\n  X = 1.5 >> 2\n",
       "t(2,11) Error : Operator invalid in Float expression\n  X = 1.5 >> 2\n__________^\n", 2},
      {"CON\n  A = PAR\n", "t(2,7) Error : Register not allowed here\n  A = PAR\n______^\n", 2},
      {"OBJ\n  s : Serial\n",
       "t(2,7) Error : Expected object name in quotes(\")\n  s : Serial\n______^\n", 2},
      // An operator left without its operand is reported, not evaluated.
      {"CON\n  X = 5 -\nPUB main\n",
       "t - Error at (2,10) " + operand + "\n  X = 5 -\n_________^\n", 3},
      {"CON\n  X =\nPUB main\n", "t - Error at (2,6) " + operand + "\n  X =\n_____^\n", 3},
      // Counts that would wrap the layout or run past the object table.
      {"VAR\n  long a[-1]\nPUB main\n", "t(2,9) Error : Invalid array size\n  long a[-1]\n________^\n",
       3},
      {"VAR\n  word a[16385]\nPUB main\n",
       "t(2,9) Error : Invalid array size\n  word a[16385]\n________^\n", 3},
      {"OBJ\n  s[-1] : \"t\"\nPUB main\n",
       "t(2,4) Error : Invalid object count\n  s[-1] : \"t\"\n___^\n", 3},
      {"OBJ\n  s[256] : \"t\"\nPUB main\n",
       "t(2,4) Error : Invalid object count\n  s[256] : \"t\"\n___^\n", 3},
  };
  for (const auto& c : cases) tvktest::ExpectRefused(c);
}

TEST(ObjBlock, SelfReferencePrintsExactly) {
  tvktest::ScratchDir dir;
  dir.write("main.spin", "OBJ\n  m : \"main\"\nPUB go\n");
  auto r = tvktest::Tvkc(dir.path(), "main.spin");
  EXPECT_EQ(tvktest::CompilerBody(r.out),
            "Loading Object main\n\n"
            "main(2,7) Error : Circular reference main -> main\n  m : \"main\"\n______^\n"
            "\nCompiled 3 Lines of Code in <s> Seconds\n");
  EXPECT_EQ(r.code, 1);
}

// An expression deeper than the 100 entries of a constant stack is refused
// where it overflows, in CON and DAT, in integer and float mode.
TEST(ConstStacks, DeepExpressionsAreRefusedWhereTheyOverflow) {
  std::string deepInt, deepFloat;
  for (int i = 0; i < 12; ++i) deepInt += "1 OR 1 AND 1 == 1 #> 1 + 1 * 1 | 1 & 1 << (";
  deepInt += "1" + std::string(12, ')');
  for (int i = 0; i < 17; ++i) deepFloat += "1.0 OR 1.0 AND 1.0 == 1.0 #> 1.0 + 1.0 * (";
  deepFloat += "1.0" + std::string(17, ')');
  const std::string sources[] = {
      "CON\n  X = " + deepInt + "\nPUB main\n",
      "CON\n  X = " + deepFloat + "\nPUB main\n",
      "PUB main\nDAT\n  long " + deepInt + "\n",
  };
  for (const auto& src : sources) {
    tvktest::ScratchDir dir;
    dir.write("t.spin", src);
    auto r = tvktest::Tvkc(dir.path(), "-b t.spin");
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find(") Error : Constant expression too complex\n"), std::string::npos) << r.out;
    EXPECT_FALSE(dir.exists("t.binary"));
  }
  // Just below the limit the same shape evaluates.
  std::string fits;
  for (int i = 0; i < 11; ++i) fits += "1 OR 1 AND 1 == 1 #> 1 + 1 * 1 | 1 & 1 << (";
  fits += "1" + std::string(11, ')');
  auto c = Compile("CON\n  X = " + fits + "\nPUB main\n  result := X\n");
  EXPECT_TRUE(c.errors.empty()) << AllErrors(c);
}

// Enumeration items that wait for the second pass take that pass's counter
// at their place, which starts again from 0.
TEST(ConBlock, PendingEnumerationTakesTheSecondPassCounter) {
  const ValueCase cases[] = {
      {"  A, B[Q], C\n  Q = 2\n", "A", 0},
      {"  A, B[Q], C\n  Q = 2\n", "B", 0},
      {"  A, B[Q], C\n  Q = 2\n", "C", 1},
      {"  X, Y = Q, Z\n  Q = 5\n", "Y", 5},
      {"  X, Y = Q, Z\n  Q = 5\n", "Z", 1},
      {"  #Q, R\n  Q = 7\n", "R", 0},
  };
  for (const auto& c : cases) {
    std::string src = std::string("CON\n") + c.con + "PUB main\n  result := " + c.name + "\n";
    auto r = Compile(src);
    EXPECT_TRUE(r.errors.empty()) << src << AllErrors(r);
    EXPECT_EQ(CodeHex(r).substr(0, ResultOf(c.value).size()), ResultOf(c.value)) << src;
  }
}

// After a duplicate name no later item of the pass is looked at: B waits in
// the chain and is defined by the next pass. A failed VAR line lays out
// nothing.
TEST(ConBlock, DuplicateLeavesLaterItemsUndefined) {
  tvktest::ScratchDir dir;
  dir.write("t.spin", "CON\n  A = 1\n  A = 2\n  B = 3\nVAR\n  long v\n  long w,\nPUB main\n");
  TPObject* obj = LoadAlone(dir);
  ASSERT_NE(obj, nullptr);
  EXPECT_NE(FindSymbol(obj, "A"), nullptr);
  EXPECT_EQ(FindSymbol(obj, "B"), nullptr);  // the first pass ended at A = 2
  CompileConBlock(obj, false);
  ASSERT_NE(FindSymbol(obj, "B"), nullptr);
  EXPECT_EQ(ConstantValue(FindSymbol(obj, "B")), 3);
  EXPECT_EQ(ConstantValue(FindSymbol(obj, "A")), 1);
  obj->VarSize = 99;  // left from an earlier run: every run starts again
  CompileVarBlock(obj);
  EXPECT_EQ(obj->VarSize, 0);
  std::vector<std::string> errors;
  for (int i = 0; i < Messages.ErrorCount; ++i) errors.push_back(Messages.ErrorTable[i].Message);
  FreeObject(obj);
  FreeCompileSession();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "t(3,3) Error : Symbol A is already defined!");
  EXPECT_EQ(errors[1], "t - Error at (7,10) Expected Unique Name");
}

// The first CON pass, run while an object is loaded, already refuses a
// register: the next sibling object is then never loaded.
TEST(ConBlock, RegisterRefusedWhileLoading) {
  tvktest::ScratchDir dir;
  dir.write("t.spin", "OBJ\n  a : \"A\"\n  b : \"B\"\nPUB main\n");
  dir.write("A.spin", "CON\n  X = PAR\nPUB go\n");
  dir.write("B.spin", "PUB go\n");
  auto r = tvktest::Tvkc(dir.path(), "t.spin");
  EXPECT_NE(r.out.find("Loading Object A\n\nA(2,7) Error : Register not allowed here\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("Loading Object B"), std::string::npos) << r.out;
  EXPECT_EQ(r.code, 1);
}

// Arrays that each fit but together pass 2^32 bytes must not wrap the VAR
// size round to a small value (131072 arrays of 32768 bytes are exactly
// 2^32); the size stays too large for the linker to accept.
TEST(VarBlock, TotalBeyondThirtyTwoBitsStaysTooLarge) {
  std::string src = "VAR\n";
  for (int i = 0; i < 131072; ++i) src += "  byte v" + std::to_string(i) + "[32768]\n";
  src += "  long x\nPUB main\n";
  tvktest::ScratchDir dir;
  dir.write("t.spin", src);
  TPObject* obj = LoadAlone(dir);
  ASSERT_NE(obj, nullptr);
  CompileConBlock(obj, false);
  CompileVarBlock(obj);
  EXPECT_FALSE(HaveErrors());
  EXPECT_GT(obj->VarSize, 32768);
  EXPECT_EQ(obj->VarSize % 4, 0);
  TToken* x = FindSymbol(obj, "x");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(MemoryOffset(x), 0);  // longs first
  FreeObject(obj);
  FreeCompileSession();
}

// The first CON pass reads each CON line as the tokeniser ends it. Its
// messages still come behind every message of the tokeniser, and the line
// count and the chains are what a pass after the tokeniser would leave:
// shown with messages on later lines, block words inside brackets (the
// tokens of a line then land in another block's chain) and comment lines
// behind the lines it took.
TEST(ConBlock, FirstPassAlongsideTheTokeniser) {
  const tvktest::RefusedSource cases[] = {
      {"CON\n  A = 1\n  A = 2\n  B = `\nPUB main\n",
       "t - Error at (4,7) Tokeniser Error - Unrecognised Value (`)\n  B = `\n______^\n"
       "t(3,3) Error : Symbol A is already defined!\n  A = 2\n__^\n",
       5},
      {"VAR\n  long la[CON\n  a = b + 1\n  b = 3\n4]\nPUB main\n",
       "t - Error at (2,14) Missing Bracket\n  long la[CON\n_____________^\n"
       "t - Error at (5,2) Parentheses count mismatch\n4]\n_^\n",
       5},
      {"CON\n  X = (1 + DAT\n  long 5\nCON\n  Y = 2)\n  Z = 1\nPUB main\n  result := Z\n",
       "t - Error at (2,15) Missing Bracket\n  X = (1 + DAT\n______________^\n"
       "t - Error at (5,8) Parentheses count mismatch\n  Y = 2)\n_______^\n"
       "t - Error at (3,3) Expected Spin Instruction, Unique Name, Floating point Constant, "
       "Constant, Unary operator, Math Operator, \"(\" or \"#\"\n  long 5\n__^\n",
       7},
      {"CON\n  #1, P, Q\n  R = P +* Q\n  }\nPUB main\n",
       "t - Error at (4,3) \"}\" must be preceeded by \"{\"\n  }\n__^\n"
       "t - Error at (3,10) Expected Operator, Spin Instruction, End of Line, Unique Name, "
       "Floating point Constant, Constant, Unary operator or \"(\"\n  R = P +* Q\n_________^\n",
       4},
  };
  for (const auto& c : cases) tvktest::ExpectRefused(c);

  // Lines of comments only behind a line the pass took count for nothing.
  tvktest::Compiled c = tvktest::CompileSource(" x = 1\n' c\n\n y = 2\nPUB main\n  result := y\n");
  EXPECT_EQ(c.run.code, 0) << c.run.out;
  EXPECT_NE(c.run.out.find("Compiled 4 Lines of Code"), std::string::npos) << c.run.out;
}

// A long CON block is never held as tokens all at once: beside its symbols,
// the first pass keeps only a few lines' tokens alive.
TEST(ConBlock, LongBlockIsReadLineByLine) {
  constexpr int kLines = 4000;
  std::string source = "CON\n  K_0 = 7\n";
  for (int i = 1; i < kLines; ++i) {
    source += "  K_" + std::to_string(i) + " = K_" + std::to_string(i - 1) + " + 3";
    source += i % 2 ? "   ' derived\n" : "\n  { a comment }\n";
  }
  source += "PUB main\n  result := K_" + std::to_string(kLines - 1) + "\n";
  Compile("PUB main\n");  // the tables are set up before the count starts
  ResetPeakTokenCount();
  const size_t before = LiveTokenCount();
  auto r = Compile(source);
  const size_t peak = PeakTokenCount() - before;
  EXPECT_TRUE(r.errors.empty()) << AllErrors(r);
  const std::string last = ResultOf(7 + 3 * (kLines - 1));
  EXPECT_EQ(CodeHex(r).substr(0, last.size()), last);
  // Each line is four tokens; the symbols alone are kLines.
  EXPECT_LT(peak, static_cast<size_t>(kLines) + 100) << peak;
}

namespace {

// ConLongLineTokens set for one scope.
struct LongLineTokens {
  explicit LongLineTokens(int n) : saved(ConLongLineTokens) { ConLongLineTokens = n; }
  ~LongLineTokens() { ConLongLineTokens = saved; }
  int saved;
};

}  // namespace

// A CON line read on as its expression is evaluated compiles exactly as one
// tokenised whole: the same values, the same messages in the same order.
// Lowering the length from which a line counts as long takes every line
// that way (or, where its item cannot be, the whole way).
TEST(ConBlock, LongLinesCompileAsWholeOnes) {
  const char* const sources[] = {
      "CON\n  A = 5\n  X = 1 + 2 * A - (A << 2) / 3\nPUB main\n  result := X\n",
      "CON\n  X = 1 + 2 + B\n  B = 3\nPUB main\n  result := X\n",
      "CON\n  A = 1.5\n  X = A * 2.0 + 1.0\nPUB main\n  result := X\n",
      "CON\n  X = -A + constant(4) + trunc(2.5) + \"A\" + $FF + %101\n  A = 2\n"
      "PUB main\n  result := X\n",
      "CON\n  A = 2\n  X = -A + constant(4) + trunc(2.5) + \"A\" + $FF\nPUB main\n  result := X\n",
      "CON\n  X = 1, Y = X + 2, Z = Y * 3 { in between } ' and behind\nPUB main\n  result := Z\n",
      "CON\n  #2, P, Q, R = Q + 10\nPUB main\n  result := R\n",
      "CON\n  X = 1 + 2 +\nPUB main\n",
      "CON\n  X = 1 + 2 3\n  Y = 4 5\nPUB main\n",
      "CON\n  X = 1 + PAR\nPUB main\n",
      "CON\n  X = 1 + 2\n  X = 3 + 4 + 5\n  Z = 1\nPUB main\n  result := Z\n",
      "CON\n  RESULT = 1 + 2 + 3\nPUB main\n",
      "CON\n  X = 1 + STRSIZE(5) + 2\nPUB main\n",
      "CON\n  X = 1 + 2.0 + 3\nPUB main\n",
      "CON\n  X = 1 + 2 + `\n  Y = 2 + 3 + 4\nPUB main\n  result := Y\n",
      "CON\n  X = 1 + (2 +\n  3) + 4\nPUB main\n  result := X\n",
      "CON\n  X = 1 + 2 { open\n  } + 3\nPUB main\n  result := X\n",
      "CON\n  X = 1 + 2 + DAT\n  long 5\nPUB main\n",
      "PUB main\n  result := X\nCON\n  X = 1 + 2 + 3",
  };
  for (const char* source : sources) {
    auto whole = Compile(source);
    for (int n : {1, 2, 3}) {
      LongLineTokens longFrom(n);
      auto read = Compile(source);
      EXPECT_EQ(read.errors, whole.errors) << n << ": " << source;
      EXPECT_EQ(read.warnings, whole.warnings) << n << ": " << source;
      EXPECT_EQ(tvktest::LowerHex(read.image), tvktest::LowerHex(whole.image)) << n << ": " << source;
    }
  }
}

// A CON line of 100,000 terms is never all tokens at once; read on as it is
// evaluated, its value and its messages are those of the whole line.
TEST(ConBlock, LongLineIsReadAsItIsEvaluated) {
  std::string terms = "1";
  for (int i = 1; i < 100000; ++i) terms += "+1";
  Compile("PUB main\n");
  ResetPeakTokenCount();
  const size_t before = LiveTokenCount();
  auto r = Compile("CON\n  X = " + terms + "\nPUB main\n  result := X\n");
  EXPECT_LT(PeakTokenCount() - before, 5000u);
  EXPECT_TRUE(r.errors.empty()) << AllErrors(r);
  EXPECT_EQ(CodeHex(r).substr(0, ResultOf(100000).size()), ResultOf(100000));
  // A name defined later leaves the line to the second pass, whole.
  r = Compile("CON\n  X = " + terms + " + B\n  B = 5\nPUB main\n  result := X\n");
  EXPECT_TRUE(r.errors.empty()) << AllErrors(r);
  EXPECT_EQ(CodeHex(r).substr(0, ResultOf(100005).size()), ResultOf(100005));
  // A fault near the end is reported where it stands.
  r = Compile("CON\n  X = " + terms + " 1\n  Y = 1 +\nPUB main\n");
  ASSERT_EQ(r.errors.size(), 2u) << AllErrors(r);
  EXPECT_EQ(r.errors[0], "t - Error at (2,200007) Expected End of Line or Math Operator");
  EXPECT_EQ(r.errors[1].substr(0, 25), "t - Error at (3,10) Expec");
}
