// Method bodies compiled end to end by tvkc -b: the code bytes of t.binary
// for calls, operators, built-ins, variables and statements, and the exact
// messages (with source line and caret) of refused forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/compile.h"
#include "support/hex.h"
#include "support/run_tool.h"

namespace {

using tvktest::Hex;

struct Built {
  tvktest::RunResult run;
  std::string image;  // t.binary from address 16 on; empty when none was written
};

Built Compile(const std::string& source, const std::string& options = "",
              const tvktest::NamedFiles& more = {}) {
  tvktest::Compiled c = tvktest::CompileSource(source, "-b " + options, more);
  return {c.run, c.Object()};
}

// Bytes `from` .. `from + n` of the object, or "" when the image is shorter.
std::string Slice(const Built& b, size_t from, size_t n) {
  return from + n <= b.image.size() ? Hex(b.image.substr(from, n)) : "";
}

// The sub-object that the programs below may name as "c".
const char* const kChild = "CON\n  K = 3\nPUB go\nPRI hidden\n";

struct CodeCase {
  const char* name;
  const char* source;
  size_t from;       // first byte compared, from the object's start
  const char* code;  // the bytes from there, hex with blanks
};

void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.name; }

class SpinCode : public testing::TestWithParam<CodeCase> {};

TEST_P(SpinCode, Bytes) {
  const CodeCase& c = GetParam();
  Built b = Compile(c.source, "-w1", {{"c.spin", kChild}});
  ASSERT_FALSE(b.image.empty()) << b.run.out;
  size_t n = (std::string(c.code).size() + 1) / 3;
  EXPECT_EQ(Slice(b, c.from, n), c.code) << b.run.out;
  EXPECT_EQ(b.run.out.find("Error"), std::string::npos) << b.run.out;
  EXPECT_EQ(b.run.out.find("Warning"), std::string::npos) << b.run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, SpinCode,
    testing::Values(
        // PUB methods are numbered before PRI ones; the call frame drops the
        // result of a call made as a statement.
        CodeCase{"pri_before_pub", "PRI f(x, y)\nPUB main\n  f(1, 2)\n", 0,
                 "14 00 03 00 0C 00 00 00 13 00 00 00 01 36 37 00 05 02 32 32"},
        CodeCase{"precedence", "PUB main | a, b, c\n  a := b - c * 2\n", 8,
                 "68 6C 37 00 F4 ED 65 32"},
        CodeCase{"register_range_and_bit", "PUB main\n  OUTA[3..0] := 5\n  !OUTA[2]\n", 8,
                 "38 05 37 21 35 3E B4 37 00 3D D4 47 32"},
        CodeCase{"string_data_behind_return", "PUB main\n  result := strsize(string(\"ab\"))\n",
                 8, "87 80 0E 16 61 32 61 62 00"},
        CodeCase{"cognew_spin_method", "PUB main\n  cognew(run(1, 2), 100)\nPRI run(a, b)\n", 12,
                 "36 37 00 39 02 02 38 64 15 2C 32"},
        // The DAT long lies between the tables and the code.
        CodeCase{"coginit_spin_and_pasm",
                 "PUB main\n  coginit(1, run(1, 2), 100)\n  coginit(2, @x, 0)\n"
                 "PRI run(a, b)\nDAT\nx long 0\n",
                 16, "36 37 00 39 02 02 38 64 15 36 3F 8F 37 61 D1 2C 37 00 C7 0C 35 2C 32"},
        CodeCase{"cognew_pasm_value", "PUB main\n  result := cognew(@x, 5)\nDAT\nx long 0\n", 12,
                 "34 C7 08 38 05 28 61 32"},
        // A minus before a named constant folds into one push, integer or float.
        CodeCase{"negated_named_constants",
                 "CON\n  K = 5\n  F = 1.5\nPUB main\n  result := -K\n  result := -F\n", 8,
                 "37 41 61 3B BF C0 00 00 61 32"},
        CodeCase{"lookupz", "PUB main\n  result := lookupz(1: 10, 20)\n", 8,
                 "35 38 13 36 38 0A 10 38 14 10 0F 61 32"},
        CodeCase{"locks", "PUB main\n  result := lockset(3)\n  lockclr(3)\n  lockret(2)\n", 8,
                 "37 21 2A 61 37 21 2F 37 00 22 32"},
        CodeCase{"compile_time_builtins",
                 "PUB main\n  result := float(3)\n  result := round(2.4)\n"
                 "  result := trunc(-2.7)\n",
                 8, "3B 40 40 00 00 61 37 00 61 37 60 61 32"},
        CodeCase{"spr_read_write", "PUB main\n  SPR[3] := SPR[4]\n", 8, "37 01 24 37 21 25 32"},
        CodeCase{"object_calls_and_constant",
                 "OBJ\n  a[2] : \"c\"\n  b : \"c\"\nPUB main\n  a[1].go\n  b.go\n"
                 "  result := b#K\nPUB m2\nPRI m3\n",
                 28, "01 36 07 04 01 01 06 06 01 37 21 61 32"},
        // IF/ELSE: [c] JZ N1 [block 1] JMP End N1: [block 2] End:
        CodeCase{"if_else", "PUB main | a\n  if a\n    a := 1\n  else\n    a := 2\n", 8,
                 "64 0A 04 36 65 04 03 37 00 65 32"},
        // QUIT in a count loop takes the count off with JNZ.
        CodeCase{"repeat_count_quit", "PUB main\n  repeat 3\n    quit\n", 8,
                 "37 21 08 04 0B 02 09 7C 32"},
        // A count may start with a unary operator, as the expressions after
        // IF or RETURN may: the same bytes as the bracketed count.
        CodeCase{"repeat_count_negated", "PUB main | a\n  repeat -a\n    a++\n", 8,
                 "64 E6 08 04 66 2E 09 7C 32"},
        CodeCase{"repeat_count_minus_and_blank", "PUB main | a\n  repeat - a\n    a++\n", 8,
                 "64 E6 08 04 66 2E 09 7C 32"},
        CodeCase{"repeat_count_negative_literal", "PUB main | a\n  repeat -1\n    a++\n", 8,
                 "34 08 04 66 2E 09 7C 32"},
        CodeCase{"repeat_count_unary_plus", "PUB main | a\n  repeat +a\n    a++\n", 8,
                 "64 08 04 66 2E 09 7C 32"},
        // [from] [store], A: B: [from] [to] [variable: repeat-var loop] A
        CodeCase{"repeat_from_to", "PUB main | i\n  repeat i from 0 to 9\n", 8,
                 "35 65 35 38 09 66 02 7A 32"},
        // NEXT inside a CASE pops the CASE's 8 bytes before it jumps.
        CodeCase{"next_inside_case",
                 "PUB main | a, i\n  repeat i from 0 to 3\n    case a\n      1: next\n", 8,
                 "35 69 38 17 64 36 0D 01 0C 37 02 14 04 01 0C 35 37 21 6A 02 6D 32"},
        // Method locals: the eighth long still compact, then the memory form
        // with one and with two offset bytes.
        CodeCase{"local_offsets",
                 "PUB main | l0, l1, l2, l3, l4, l5, l6, big[41], z\n  l6 := 1\n  big := 2\n"
                 "  z := 3\n",
                 8, "36 7D 37 00 CD 20 37 21 CD 80 C4 32"}),
    [](const testing::TestParamInfo<CodeCase>& i) { return std::string(i.param.name); });

struct MessageCase {
  const char* name;
  const char* source;
  const char* printed;  // the message with its source line and caret, as printed
  bool error;           // an error: no .binary is written
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class SpinMessages : public testing::TestWithParam<MessageCase> {};

TEST_P(SpinMessages, Printed) {
  const MessageCase& c = GetParam();
  Built b = Compile(c.source, "-w1", {{"c.spin", kChild}});
  EXPECT_NE(b.run.out.find(c.printed), std::string::npos) << b.run.out;
  EXPECT_EQ(b.image.empty(), c.error) << b.run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, SpinMessages,
    testing::Values(
        MessageCase{"next_outside_loop", "PUB main\n  next\n",
                    "\nt(2,3) Error : NEXT/QUIT must be used in a REPEAT block\n  next\n__^\n",
                    true},
        MessageCase{"empty_brackets_operand", "PUB main\n  result := ()\n",
                    "\nt(2,13) Error : Expected Operator, Spin Instruction, Unique Name, "
                    "Floating point Constant, Constant, BYTE, WORD, LONG, Unary operator or "
                    "\"(\"\n  result := ()\n____________^\n",
                    true},
        // A binary operator without a unary form still cannot start a count.
        MessageCase{"repeat_count_binary_operator", "PUB main | a\n  repeat * a\n",
                    "\nt - Error at (2,10) Expected Operator, Spin Instruction, End of Line, "
                    "Unique Name, Floating point Constant, Constant, Flow control operator, "
                    "BYTE, WORD, LONG, Unary operator or \"(\"\n  repeat * a\n_________^\n",
                    true},
        MessageCase{"expected_to", "PUB main | i\n  repeat i from 1 while 3\n",
                    "\nt(2,19) Error : Expected TO\n", true},
        MessageCase{"expected_step", "PUB main | i\n  repeat i from 1 to 3 while 2\n",
                    "\nt(2,24) Error : Expected STEP\n", true},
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
