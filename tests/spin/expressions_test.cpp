// Spin expressions, calls, built-ins and variable accesses: the code bytes
// of small methods and the messages of refused forms, in the test process
// and as tvkc prints them.
#include <gtest/gtest.h>

#include "support/compile.h"
#include "support/in_process.h"

using tvktest::unlinked::AllErrors;
using tvktest::unlinked::CodeHex;
using tvktest::unlinked::Compile;
using tvktest::unlinked::CompileFiles;
using tvktest::unlinked::HasError;
using tvktest::LowerHex;

namespace {

// Returns true only when s begins with prefix. If s is shorter than prefix, compare sees fewer
// characters and returns nonzero. For example, StartsWith("686c37", "686c") is true and
// StartsWith("68", "686c") is false.
bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// Expected code is matched as a prefix only, so a case lists the bytes it cares about and anything
// after them in the image is ignored.
struct CodeCase {
  const char* body;  // method body lines (each indented), under PUB main | a, b, c
  const char* code;  // expected code from the method's first byte (hex prefix)
};

}  // namespace

// Each body is compiled as the only method under "PUB main | a, b, c", so a, b and c are that
// method's locals. Every expected string runs up to the method's closing 32 byte, or past it
// through string data placed after it.
TEST(Expressions, CodeOfMainMethod) {
  const CodeCase cases[] = {
      {"  a := b - c * 2\n", "686c3700f4ed6532"},
      {"  a := b - c - 2\n", "686ced3700ed6532"},
      {"  a := NOT b == c\n", "686cfcff6532"},
      {"  a := -b\n", "68e66532"},
      {"  a := -5\n", "37416532"},
      {"  a := -1.5\n", "3bbfc000006532"},
      {"  a := @@b\n", "6897006532"},
      {"  a := (b + 1) * c\n", "6836ec6cf46532"},
      {"  a := b := 3\n", "37216a806532"},
      {"  a += 3\n", "3721664c32"},
      {"  a := b++\n", "6aae6532"},
      {"  a := ++b\n", "6aa66532"},
      {"  a++\n", "662e32"},
      {"  -a\n", "664632"},
      {"  !a\n", "664732"},
      {"  a~~\n", "661c32"},
      {"  OUTA[3..0] := 5\n  !OUTA[2]\n", "38053721353eb437003dd44732"},
      {"  a := OUTA\n", "3f946532"},
      {"  a := SPR[3]\n", "3721246532"},
      {"  a := BYTE[b][c]\n", "686c906532"},
      {"  a := b.WORD[1]\n", "36bc086532"},
      {"  a := @b\n", "6b6532"},
      {"  result := strsize(string(\"ab\"))\n", "87800e166132616200"},
      // Items that only start with a character are evaluated.
      {"  result := string(\"a\", 1 + 2, \"b\" + 1)\n", "87800d6132" "61036300"},
      {"  result := lookupz(1: 10, 20)\n", "3538133638" "0a103814100f6132"},
      {"  result := lookdown(b: 5..7, 9)\n", "363815683805372213380911" "0f6132"},
      {"  result := BYTECODE($35, 256 + 1)\n", "35016132"},
      {"  result := constant(3 * 4)\n", "380c6132"},
      {"  result := CLKFREQ\n", "35c06132"},
      {"  result := COGID\n", "3f896132"},
      {"  result := LOCKNEW\n", "296132"},
      {"  LOCKNEW\n", "2d32"},
      {"  a := CHIPVER\n", "34806532"},
      {"  waitcnt(b + 100)\n", "683864ec2332"},
      {"  abort\n", "3032"},
      {"  return a\n", "643332"},
      {"  bytemove(a, b, 4)\n", "6468"  "37011c32"},
  };
  for (const auto& c : cases) {
    // The body carries its own indentation and trailing newline, so plain concatenation yields a
    // complete source.
    std::string src = std::string("PUB main | a, b, c\n") + c.body;
    auto r = Compile(src);
    // EXPECT rather than ASSERT, so the code comparison below still runs and a failing case prints
    // both its errors and the code it got, each with the source.
    EXPECT_TRUE(r.errors.empty()) << src << AllErrors(r);
    EXPECT_TRUE(StartsWith(CodeHex(r), c.code)) << src << "got " << CodeHex(r);
  }
}

// The first program declares the PRI method before the PUB one. The whole image is compared, not
// just the code, so the order of the method entries in the table is checked too.
TEST(Expressions, MethodCalls) {
  auto r = Compile("PRI f(x, y)\nPUB main\n  f(1, 2)\n");
  EXPECT_TRUE(r.errors.empty()) << AllErrors(r);
  // The first 40 hex digits are 20 bytes: the header and table longs, then the start of main's
  // code.
  EXPECT_EQ(LowerHex(r.image).substr(0, 40), "14000300" "0c000000" "13000000" "0136370005023232");
  // r is reused. This program calls f both as a value assigned to result and with a leading
  // backslash, and both call sequences are checked in order.
  r = Compile("PUB main\n  result := f(1)\n  \\f(2)\nPRI f(x)\n");
  EXPECT_TRUE(r.errors.empty()) << AllErrors(r);
  EXPECT_TRUE(StartsWith(CodeHex(r, 3), "00360502" "61" "033700050232")) << CodeHex(r, 3);
  // cognew is given a Spin method of the same object together with a stack value, and both
  // arguments appear in the code ahead of the 2c byte.
  r = Compile("PUB main\n  cognew(run(1, 2), 100)\nPRI run(a, b)\n");
  EXPECT_TRUE(r.errors.empty()) << AllErrors(r);
  EXPECT_TRUE(StartsWith(CodeHex(r, 3), "363700390202386415" "2c32")) << CodeHex(r, 3);
}

// sub has a public constant, a public method taking one parameter and a PRI method. The PRI method
// lets the second compile test refusal of non-public members.
TEST(Expressions, ObjectReferences) {
  const char* sub = "CON\n  K = 7\nPUB go(x)\n  result := x\nPRI hidden\n";
  // Two instances of sub are indexed by the local i, so the call has to push the index before
  // naming the instance.
  auto r = CompileFiles({{"t", "OBJ\n  s[2] : \"sub\"\nPUB main | i\n  result := s[i].go(5) + s#K\n"},
                         {"sub", sub}});
  EXPECT_TRUE(r.errors.empty()) << AllErrors(r);
  // header, main, two sub-object entries; frame, [5], [i], $07 entry 2 method 1, push 7, add.
  EXPECT_TRUE(StartsWith(CodeHex(r, 4), "00" "3805" "64" "070201" "3722" "ec" "61" "32"))
      << CodeHex(r, 4);
  // hidden exists in sub but is PRI. The message names it by the parent's instance name s, not by
  // the file name.
  r = CompileFiles({{"t", "OBJ\n  s : \"sub\"\nPUB main\n  s.hidden\n"}, {"sub", sub}});
  EXPECT_TRUE(HasError(r, "hidden is not a public symbol inside object s")) << AllErrors(r);
}

// Each case pairs a source with the expected start of its first error. A null message means the
// source must compile without error, and that case is checked after the loop.
TEST(Expressions, RefusedForms) {
  const struct {
    const char* source;
    const char* message;
  } cases[] = {
      {"PUB main\n  CLKFREQ\n", "t(2,3) Error : Expected Variable, Constant or Register"},
      {"PUB main\n  result := abort\n",
       "t(2,13) Error : Expected Instruction, Method, Unary Operator or Variable"},
      // Empty brackets compile to nothing; they are reported instead.
      {"PUB main\n  result := ()\n", "t(2,13) Error : Expected"},
      {"PUB main\n  result := f()\nPRI f\n", "t - Error at (2,14) Expected End of Line, Unary operator or Math Operator"},
      {"PUB main\n  f()\nPRI f(x)\n", "t(2,4) Error : Expected"},
      {"PUB main\n  f(1, 2)\nPRI f(x)\n", "t - Error at (2,6) Expected End of Line or Math Operator"},
      {"PUB main\n  f(1)\nPRI f(x, y)\n", "t - Error at (2,6) Expected Math Operator or \",\""},
      {"PUB main\n  result := $\n", "t(2,13) Error : $ Not valid outside DAT Block"},
      {"PUB main\n  result := 5 +\n", "t - Error at (2,16) Expected"},
      {"PUB main\n  result\n", "t - Error at (2,9) Expected Operator"},
      {"PUB main\n  result := nothing\n", "t(2,13) Error : Unresolved Symbol - nothing"},
      {"PUB main\n  result := 1 + 2.0\n", nullptr},
  };
  for (const auto& c : cases) {
    auto r = Compile(c.source);
    // Cases without a message are compiled but not judged here.
    if (!c.message) continue;
    // ASSERT stops the test before errors[0] would be read from an empty vector.
    ASSERT_FALSE(r.errors.empty()) << c.source;
    // Only the first error is compared, and only by prefix. So "Expected" also matches the longer
    // lists of expected items the compiler appends.
    EXPECT_TRUE(StartsWith(r.errors[0], c.message)) << c.source << AllErrors(r);
  }
  // Recompiled because the loop's r is out of scope. This source must produce a warning and no
  // error.
  auto r = Compile("PUB main\n  result := 1 + 2.0\n");
  EXPECT_TRUE(r.errors.empty()) << AllErrors(r);
  ASSERT_FALSE(r.warnings.empty());
  // The warning text is searched for anywhere within the first warning, so its position prefix is
  // not fixed here.
  EXPECT_NE(r.warnings[0].find("SPIN expression contains raw Float"), std::string::npos);
}

// Each body goes under a bare "PUB main" with no locals, so names like a or i are unresolved
// there. The test passes only if Compile returns with at least one error.
TEST(Expressions, NoSourceMakesTheParserLoop) {
  // Malformed operands of every kind must end with an error, not hang.
  const char* bodies[] = {
      "  result := lookup(1: :)\n", "  result := lookup(1: 2 3)\n", "  result := string(,)\n",
      "  := 5\n", "  result := += 1\n", "  result := -@\n", "  @@result\n",
      "  result := long[]\n", "  result := spr\n", "  cognew(\n", "  result := 1 .. 2\n",
  };
  for (const char* b : bodies) {
    auto r = Compile(std::string("PUB main\n") + b);
    EXPECT_FALSE(r.errors.empty()) << b;
  }
}

// The same VAR layout is read twice as a long. The first read takes the two-byte c8 form with
// offset 06, and the second read, of l at offset 0, takes the one-byte 40 form. 61 follows each
// assignment to result, as in the cases above.
TEST(Expressions, CompactFormOnlyForWholeLongs) {
  // w2 lies at VAR offset 6: read as a long it needs the memory form, since
  // the one-byte form can only name offsets 0, 4, .. 28.
  auto r = Compile("VAR\n  long l\n  word w1, w2\nPUB main\n  result := w2.long\n  result := l.long\n");
  EXPECT_TRUE(r.errors.empty()) << AllErrors(r);
  EXPECT_TRUE(StartsWith(CodeHex(r), "c806" "61" "40" "61" "32")) << CodeHex(r);
}

// With two instances of s, the empty index is reported at column 4, where the "[" stands.
TEST(Expressions, EmptyObjectIndexIsReported) {
  auto r = CompileFiles({{"t", "OBJ\n  s[2] : \"sub\"\nPUB main\n  s[].go\n"}, {"sub", "PUB go\n"}});
  EXPECT_TRUE(HasError(r, "t(4,4) Error : Expected")) << AllErrors(r);
}

namespace {

// The sub-object that the programs below may name as "c".
const char* const kChild = "CON\n  K = 3\nPUB go\nPRI hidden\n";

// Each value carries a test name, a source, a number passed to ExpectCode and the expected code as
// spaced hex.
class ExpressionCode : public testing::TestWithParam<tvktest::CodeCase> {};

// Every program is compiled with c.spin set to kChild, whether or not it declares the object.
TEST_P(ExpressionCode, Bytes) { tvktest::ExpectCode(GetParam(), {{"c.spin", kChild}}); }

INSTANTIATE_TEST_SUITE_P(
    Programs, ExpressionCode,
    testing::Values(
        tvktest::CodeCase{"precedence", "PUB main | a, b, c\n  a := b - c * 2\n", 8,
                          "68 6C 37 00 F4 ED 65 32"},
        tvktest::CodeCase{"register_range_and_bit", "PUB main\n  OUTA[3..0] := 5\n  !OUTA[2]\n", 8,
                          "38 05 37 21 35 3E B4 37 00 3D D4 47 32"},
        tvktest::CodeCase{"string_data_behind_return", "PUB main\n  result := strsize(string(\"ab\"))\n",
                          8, "87 80 0E 16 61 32 61 62 00"},
        tvktest::CodeCase{"cognew_spin_method", "PUB main\n  cognew(run(1, 2), 100)\nPRI run(a, b)\n", 12,
                          "36 37 00 39 02 02 38 64 15 2C 32"},
        // The DAT long lies between the tables and the code.
        tvktest::CodeCase{"coginit_spin_and_pasm",
                          "PUB main\n  coginit(1, run(1, 2), 100)\n  coginit(2, @x, 0)\n"
                          "PRI run(a, b)\nDAT\nx long 0\n",
                          16, "36 37 00 39 02 02 38 64 15 36 3F 8F 37 61 D1 2C 37 00 C7 0C 35 2C 32"},
        tvktest::CodeCase{"cognew_pasm_value", "PUB main\n  result := cognew(@x, 5)\nDAT\nx long 0\n", 12,
                          "34 C7 08 38 05 28 61 32"},
        // A minus before a named constant folds into one push, integer or float.
        tvktest::CodeCase{"negated_named_constants",
                          "CON\n  K = 5\n  F = 1.5\nPUB main\n  result := -K\n  result := -F\n", 8,
                          "37 41 61 3B BF C0 00 00 61 32"},
        tvktest::CodeCase{"lookupz", "PUB main\n  result := lookupz(1: 10, 20)\n", 8,
                          "35 38 13 36 38 0A 10 38 14 10 0F 61 32"},
        tvktest::CodeCase{"locks", "PUB main\n  result := lockset(3)\n  lockclr(3)\n  lockret(2)\n", 8,
                          "37 21 2A 61 37 21 2F 37 00 22 32"},
        tvktest::CodeCase{"compile_time_builtins",
                          "PUB main\n  result := float(3)\n  result := round(2.4)\n"
                          "  result := trunc(-2.7)\n",
                          8, "3B 40 40 00 00 61 37 00 61 37 60 61 32"},
        tvktest::CodeCase{"spr_read_write", "PUB main\n  SPR[3] := SPR[4]\n", 8, "37 01 24 37 21 25 32"},
        tvktest::CodeCase{"object_calls_and_constant",
                          "OBJ\n  a[2] : \"c\"\n  b : \"c\"\nPUB main\n  a[1].go\n  b.go\n"
                          "  result := b#K\nPUB m2\nPRI m3\n",
                          28, "01 36 07 04 01 01 06 06 01 37 21 61 32"}),
    [](const testing::TestParamInfo<tvktest::CodeCase>& i) { return std::string(i.param.name); });

// Each case names a program and the text tvkc must print for it. It also records whether an error
// must leave no binary or a warning must still leave one.
struct MessageCase {
  const char* name;
  const char* source;
  const char* printed;  // the message with its source line and caret, as printed
  bool error;           // an error: no .binary is written
};

// Makes gtest show a failing parameter by its case name rather than by the raw bytes of the
// struct.
void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class ExpressionMessages : public testing::TestWithParam<MessageCase> {};

// The printed text may appear anywhere in the tool's output, and the caret line is part of it. So
// a column off by one changes the underscores and fails the match.
TEST_P(ExpressionMessages, Printed) {
  const MessageCase& c = GetParam();
  // Every source is built with the "-w1" option and with c.spin available as kChild.
  tvktest::ObjectBuild b = tvktest::CompileObject(c.source, "-w1", {{"c.spin", kChild}});
  EXPECT_NE(b.out.find(c.printed), std::string::npos) << b.out;
  // An error case must leave an empty image and a warning case a non-empty one. A mismatch prints
  // the whole output.
  EXPECT_EQ(b.image.empty(), c.error) << b.out;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ExpressionMessages,
    testing::Values(
        MessageCase{"empty_brackets_operand", "PUB main\n  result := ()\n",
                    "\nt(2,13) Error : Expected Operator, Spin Instruction, Unique Name, "
                    "Floating point Constant, Constant, BYTE, WORD, LONG, Unary operator or "
                    "\"(\"\n  result := ()\n____________^\n",
                    true},
        MessageCase{"round_in_float_expression", "PUB main\n  result := 1.0 + round(2.5)\n",
                    "\nt(2,19) Error : ROUND not allowed in Integer Expression\n", true},
        MessageCase{"cognew_of_another_object", "OBJ\n  k : \"c\"\nPUB main\n  cognew(k.go, 100)\n",
                    "\nt(4,10) Warning : Can't coginit/cognew a method in another object!\n"
                    "  cognew(k.go, 100)\n_________^\n",
                    false},
        MessageCase{"address_of_constant", "CON\n  K = 3\nDAT\n  long @K\nPUB main\n",
                    "\nt(4,9) Error : Expected DAT Symbol\n", true},
        MessageCase{"private_member", "OBJ\n  k : \"c\"\nPUB main\n  k.hidden\n",
                    "\nt(4,5) Error : hidden is not a public symbol inside object k\n", true},
        MessageCase{"raw_float", "PUB main\n  result := round(2.5) + 1.0\n",
                    "\nt(2,26) Warning : SPIN expression contains raw Float\n", false},
        MessageCase{"value_of_abort", "PUB main\n  result := abort\n",
                    "\nt(2,13) Error : Expected Instruction, Method, Unary Operator or Variable\n",
                    true},
        MessageCase{"cogid_as_statement", "PUB main\n  cogid\n",
                    "\nt(2,3) Error : Expected Variable, Constant or Register\n", true}),
    [](const testing::TestParamInfo<MessageCase>& i) { return std::string(i.param.name); });

}  // namespace
