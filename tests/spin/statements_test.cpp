// Statements compiled by tvkc -b: the layouts of IF, CASE and REPEAT blocks
// byte for byte, their listing labels, their limits, and the messages of
// refused statements.
#include <gtest/gtest.h>

#include <string>

#include "support/compile.h"
#include "support/hex.h"
#include "support/run_tool.h"

using tvktest::CompileObject;
using tvktest::ObjectBuild;
using tvktest::ScratchDir;
using tvktest::Tvkc;
using tvktest::WithoutPadding;

TEST(Statements, Layouts) {
  const std::string vars = "PUB main | a, b, c, i, p\n";
  struct Case {
    const char* name;
    const char* body;
    const char* code;
  } cases[] = {
      // (Every plain statement form is in the shared fixture table; these
      // are the layouts it does not show.)
      {"case item without statements leaves the case", "  case a\n    1:\n    2: b := 1\n",
       "38 17 64 36 0D 05 37 00 0D 02 0C 0C 36 69 0C 32"},
      {"blocks by indentation", "  if a\n      b := 1\n    c := 2\n  i := 3\n",
       "64 0A 05 36 69 37 00 6D 37 21 71 32"},
      {"assignment operators by adjacency", "  a | = 1\n  a<=b\n  a === b\n",
       "36 66 4A 68 66 59 68 66 5C 32"},
      {"other first", "  case a\n    other: b := 1\n", "38 0E 64 36 69 0C 32"},
      // QUIT in a count loop leaves through JNZ, which takes the count off.
      {"quit in a count loop", "  repeat 3\n    quit\n", "37 21 08 04 0B 02 09 7C 32"},
      {"repeat while after post block", "  repeat\n    a++\n  while a < 3\n  b := 1\n",
       "66 2E 64 37 21 F9 0B 78 36 69 32"},
  };
  for (const Case& c : cases) {
    ObjectBuild b = CompileObject(vars + c.body);
    EXPECT_EQ(WithoutPadding(b.Code(1)), c.code) << c.name << "\n" << b.out;
  }
}

TEST(Statements, ListingNamesLabelsAndTheLoopVariable) {
  // Labels count from the body's first column (2 here); the loop variable's
  // reference is listed under its own name.
  ScratchDir d;
  d.write("t.spin", "PUB main | i\n  repeat i from 0 to 9\n");
  Tvkc(d.path(), "-l t.spin");
  std::string list = d.read("t.list");
  for (const char* line : {"\nAddr : 001A: Label0002\n", "\nAddr : 001A: Label0003\n",
                           "\nAddr : 001D: Repeat i Step Label0002\n",
                           "\nAddr : 0020: Label0004\n"})
    EXPECT_NE(list.find(line), std::string::npos) << line << list;
}

TEST(Statements, LabelsStartFarRight) {
  // The label counter starts at the body's first column.
  // At 65534 the quit label's number passes $FFFF.
  for (size_t column : {3000u, 65534u}) {
    std::string pad(column, ' ');
    ObjectBuild b = CompileObject("PUB main | a\n" + pad + "repeat 2\n" + pad + "  a++\n");
    EXPECT_EQ(WithoutPadding(b.Code(1)), "37 00 08 04 66 2E 09 7C 32") << column << b.out.substr(0, 300);
  }
}

TEST(Statements, SixtyFourIfClausesAtMost) {
  std::string ok = "PUB main | a\n  if a\n    a := 1\n";
  for (int i = 0; i < 63; ++i) ok += "  elseif a\n    a := 1\n";
  EXPECT_EQ(CompileObject(ok).out.find("Error"), std::string::npos);
  std::string over = ok + "  elseif a\n    a := 1\n";
  EXPECT_NE(CompileObject(over).out.find("Error : Exceeded limit of 64 ELSEIF statements"),
            std::string::npos);
}

TEST(Statements, NestedRepeatLimit) {
  auto nested = [](int depth) {
    std::string s = "PUB main | a\n";
    for (int i = 0; i < depth; ++i) s += std::string(2 + i, ' ') + "repeat\n";
    s += std::string(2 + depth, ' ') + "a++\n";
    return s;
  };
  ObjectBuild ok = CompileObject(nested(100));
  EXPECT_EQ(ok.out.find("Error"), std::string::npos) << ok.out;
  EXPECT_FALSE(ok.image.empty());
  ObjectBuild over = CompileObject(nested(101));
  EXPECT_NE(over.out.find("Error : Exceeded limit of 100 nested REPEAT loops"), std::string::npos)
      << over.out;
}

TEST(Statements, FromCopyJumpsWithinItself) {
  // Both pushes of the FROM value hold a LOOKUPZ; each must push the end
  // address of its own table.
  ObjectBuild b = CompileObject("PUB main | a, i\n  repeat i from lookupz(a: 4, 5) to 9\n    a++\n");
  std::string code = WithoutPadding(b.Code(1));
  // [from] = 35 38 <end> 64 37 01 10 38 05 10 0F, the first at 8, the second
  // behind the block.
  ASSERT_GE(code.size(), 3u * 11) << b.out;
  EXPECT_EQ(code.substr(0, 3 * 11 - 1), "35 38 13 64 37 01 10 38 05 10 0F");
  size_t second = code.find("35 38", 3 * 11);
  ASSERT_NE(second, std::string::npos) << code;
  // 8 + 11 (copy) + 1 (store) + 2 (a++) = 22 = $16; its table ends at $16 + 11.
  EXPECT_EQ(code.substr(second, 8), "35 38 21") << code;
}

// A count led by a variable may still be followed by WHILE or UNTIL: the
// loop is then the conditional one, and the count is dropped.
TEST(Statements, CountFollowedByConditionIsTheConditionalLoop) {
  for (const std::string word : {"while", "until"}) {
    const std::string header = word + " a < 3\n    a++\n";
    ObjectBuild counted = CompileObject("PUB main | a\n  repeat a + 1 " + header);
    ObjectBuild plain = CompileObject("PUB main | a\n  repeat " + header);
    ASSERT_FALSE(plain.image.empty()) << plain.out;
    EXPECT_EQ(tvktest::Hex(counted.image), tvktest::Hex(plain.image)) << word << "\n"
                                                                      << counted.out;
  }
}

namespace {

class StatementCode : public testing::TestWithParam<tvktest::CodeCase> {};

TEST_P(StatementCode, Bytes) { tvktest::ExpectCode(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Programs, StatementCode,
    testing::Values(
        // IF/ELSE: [c] JZ N1 [block 1] JMP End N1: [block 2] End:
        tvktest::CodeCase{"if_else", "PUB main | a\n  if a\n    a := 1\n  else\n    a := 2\n", 8,
                          "64 0A 04 36 65 04 03 37 00 65 32"},
        // QUIT in a count loop takes the count off with JNZ.
        tvktest::CodeCase{"repeat_count_quit", "PUB main\n  repeat 3\n    quit\n", 8,
                          "37 21 08 04 0B 02 09 7C 32"},
        // A count may start with a unary operator, as the expressions after
        // IF or RETURN may: the same bytes as the bracketed count.
        tvktest::CodeCase{"repeat_count_negated", "PUB main | a\n  repeat -a\n    a++\n", 8,
                          "64 E6 08 04 66 2E 09 7C 32"},
        tvktest::CodeCase{"repeat_count_minus_and_blank", "PUB main | a\n  repeat - a\n    a++\n", 8,
                          "64 E6 08 04 66 2E 09 7C 32"},
        tvktest::CodeCase{"repeat_count_negative_literal", "PUB main | a\n  repeat -1\n    a++\n", 8,
                          "34 08 04 66 2E 09 7C 32"},
        tvktest::CodeCase{"repeat_count_unary_plus", "PUB main | a\n  repeat +a\n    a++\n", 8,
                          "64 08 04 66 2E 09 7C 32"},
        // [from] [store], A: B: [from] [to] [variable: repeat-var loop] A
        tvktest::CodeCase{"repeat_from_to", "PUB main | i\n  repeat i from 0 to 9\n", 8,
                          "35 65 35 38 09 66 02 7A 32"},
        // NEXT inside a CASE pops the CASE's 8 bytes before it jumps.
        tvktest::CodeCase{"next_inside_case",
                          "PUB main | a, i\n  repeat i from 0 to 3\n    case a\n      1: next\n", 8,
                          "35 69 38 17 64 36 0D 01 0C 37 02 14 04 01 0C 35 37 21 6A 02 6D 32"}),
    [](const testing::TestParamInfo<tvktest::CodeCase>& i) { return std::string(i.param.name); });

struct MessageCase {
  const char* name;
  const char* source;
  const char* message;  // as printed; no image is written
};

class StatementMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(StatementMessages, Reported) {
  const MessageCase& c = GetParam();
  ObjectBuild b = CompileObject(c.source, "-w1");
  EXPECT_NE(b.out.find(c.message), std::string::npos) << b.out;
  EXPECT_TRUE(b.image.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Statements, StatementMessages,
    ::testing::Values(
        MessageCase{"next_outside_loop", "PUB main\n  next\n",
                    "\nt(2,3) Error : NEXT/QUIT must be used in a REPEAT block\n  next\n__^\n"},
        MessageCase{"else_twice", "PUB f | a\n  if a\n    a := 1\n  else\n    a := 2\n  else\n",
                    "t(6,3) Error : Expected Variable or Instruction"},
        MessageCase{"while_after_count", "PUB f | a\n  repeat 3\n    a++\n  while a\n",
                    "t(4,3) Error : Expected Variable or Instruction"},
        MessageCase{"repeat_keyword", "PUB f | a\n  repeat from 1\n",
                    "Error : Expected Expression, WHILE or UNTIL"},
        MessageCase{"repeat_no_from", "PUB f | a\n  repeat a to 3\n", "Error : Expected FROM"},
        MessageCase{"if_no_condition", "PUB f\n  if\n", "t - Expected condition for \"IF\""},
        MessageCase{"text_after_else", "PUB f | a\n  if a\n    a := 1\n  else a\n",
                    "t - Error at (4,8) Expected End of Line"},
        // A binary operator without a unary form still cannot start a count.
        MessageCase{"repeat_count_binary_operator", "PUB main | a\n  repeat * a\n",
                    "\nt - Error at (2,10) Expected Operator, Spin Instruction, End of Line, "
                    "Unique Name, Floating point Constant, Constant, Flow control operator, "
                    "BYTE, WORD, LONG, Unary operator or \"(\"\n  repeat * a\n_________^\n"},
        // Only a count led by a variable may have a condition behind it, and
        // only WHILE or UNTIL.
        MessageCase{"repeat_literal_count_then_while", "PUB main | a\n  repeat 3 while a\n",
                    "\nt - Error at (2,12) Expected End of Line\n  repeat 3 while a\n"
                    "___________^\n"},
        MessageCase{"repeat_count_then_from", "PUB main | a\n  repeat a+1 from 1\n",
                    "\nt(2,14) Error : Expected Expression, WHILE or UNTIL\n"},
        MessageCase{"expected_to", "PUB main | i\n  repeat i from 1 while 3\n",
                    "\nt(2,19) Error : Expected TO\n"},
        MessageCase{"expected_step", "PUB main | i\n  repeat i from 1 to 3 while 2\n",
                    "\nt(2,24) Error : Expected STEP\n"},
        // A STRING in a constant expression makes a label that the
        // evaluation refuses, by its name: labels are numbered on from the
        // last method body, or from its column inside one.
        MessageCase{"string_label_in_dat", "PUB main\nDAT\n  long (string(\"a\"))\n",
                    "Invalid token in Calc_Tree_Const 800B0000 Label0000\n"},
        MessageCase{"string_label_in_constant",
                    "PUB main | x\n  x := constant((string(\"a\")))\n",
                    "Invalid token in Calc_Tree_Const 800B0000 Label0002\n"},
        MessageCase{"string_label_in_local_size_after_a_body",
                    "PUB a\n  if 1\n    a\nPUB b | x[(string(\"q\"))]\n  x := 1\n",
                    "Invalid token in Calc_Tree_Const 800B0000 Label0004\n"}),
    [](const ::testing::TestParamInfo<MessageCase>& i) { return std::string(i.param.name); });

}  // namespace
