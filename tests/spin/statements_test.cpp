// Small programs compiled by tvkc -b: method tables, constant pushes, jump
// relaxation and every statement form, compared byte for byte, and the
// messages of the header and statement compilers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/compile.h"
#include "support/hex.h"
#include "support/run_tool.h"

using tvktest::ScratchDir;
using tvktest::Tvkc;

namespace {

using tvktest::Hex;

struct Build {
  std::string out;    // what tvkc printed
  std::string image;  // t.binary from address 16 on ("" when none was written)
  // The code of the first method: behind the header long and `tables` longs.
  std::string Code(int tables) const {
    size_t at = 4 * static_cast<size_t>(tables + 1);
    return at <= image.size() ? Hex(image.substr(at)) : "";
  }
};

Build Compile(const std::string& source, const std::string& options = "",
              const tvktest::NamedFiles& more = {}) {
  tvktest::Compiled c = tvktest::CompileSource(source, "-b " + options, more);
  return {c.run.out, c.Object()};
}

// The code bytes up to and including the method's final return, trimmed of
// the alignment padding.
std::string Trim(std::string hex) {
  while (hex.size() >= 3 && hex.compare(hex.size() - 3, 3, " 00") == 0) hex.resize(hex.size() - 3);
  return hex;
}

std::string Lines(const std::string& body, int n, const std::string& line) {
  std::string s = body;
  for (int i = 0; i < n; ++i) s += line;
  return s;
}

}  // namespace

TEST(MethodTables, EmptyMethodIsOneReturn) {
  Build b = Compile("PUB main\n");
  // The whole .binary: 16 header bytes and these 12.
  EXPECT_EQ(Hex(b.image), "0C 00 02 00 08 00 00 00 32 00 00 00") << b.out;
}

TEST(MethodTables, PubMethodsNumberBeforePri) {
  Build b = Compile("PRI f(x, y)\nPUB main\n  f(1, 2)\n");
  EXPECT_EQ(Hex(b.image.substr(0, 20)),
            "14 00 03 00 0C 00 00 00 13 00 00 00 01 36 37 00 05 02 32 32")
      << b.out;
}

TEST(MethodTables, LocalsAndArrayLocals) {
  Build b = Compile("PUB main | buf[10], n\n  n := 1\n");
  EXPECT_EQ(Hex(b.image.substr(4, 4)), "08 00 2C 00") << b.out;
  // Array sizes are constant expressions, evaluated once the CON block is.
  Build named = Compile("CON\n  HALF = 5\nPUB main | buf[HALF * 2], n\n  n := 1\n");
  EXPECT_EQ(Hex(named.image.substr(4, 4)), "08 00 2C 00") << named.out;
  EXPECT_EQ(Trim(b.Code(1)), "36 CD 2C 32");
  // An empty array takes no long; the frame may fill the hub but no more.
  Build empty = Compile("PUB main | buf[0], n\n  n := 1\n");
  EXPECT_EQ(Hex(empty.image.substr(4, 4)), "08 00 04 00") << empty.out;
  Build full = Compile("PUB main\nPRI f | a[4000], b[4000], c[191]\n");
  EXPECT_EQ(full.out.find("Error"), std::string::npos) << full.out;
  EXPECT_EQ(Hex(full.image.substr(10, 2)), "FC 7F") << full.out;
}

TEST(MethodTables, EmptyBracketsDeclareNoParameters) {
  Build b = Compile("PUB main()\n  result := 1\n");
  EXPECT_EQ(b.out.find("Error"), std::string::npos) << b.out;
  EXPECT_EQ(Hex(b.image.substr(0, 8)), "0C 00 02 00 08 00 00 00");
  // Such a method is called like any other without parameters.
  Build call = Compile("PUB main\n  f\n  result := f\nPUB f()\n  result := 1\n");
  EXPECT_EQ(Trim(call.Code(2)), "01 05 02 00 05 02 61 32 36 61 32") << call.out;
}

TEST(MethodTables, SubObjectEntriesAndHeader) {
  Build b = Compile("OBJ\n  a[2] : \"c\"\n  b : \"c\"\nPUB main\n", "",
                    {{"c.spin", "VAR\n  long x\nPUB go\n"}});
  EXPECT_EQ(Hex(b.image.substr(0, 4)), "18 00 02 03") << b.out;
  size_t first = b.out.find("Loading Object c");
  ASSERT_NE(first, std::string::npos) << b.out;
  EXPECT_EQ(b.out.find("Loading Object c", first + 1), std::string::npos);
}

TEST(MethodTables, ListingHeadOfEachMethod) {
  // Each method's block: its counts, its source line, then one line per long
  // up to the first long that no local starts on (so an array hides what
  // follows it); long 0 is listed as "Result" whatever second name it has.
  ScratchDir d;
  d.write("t.spin", "PUB go(a) | t\n  t := a\nPRI f | buf[10], n\n  n := 1\nPUB s(x) : r\n");
  Tvkc(d.path(), "-l t.spin");
  std::string list = d.read("t.list");
  const std::string sep = "|" + std::string(75, '=') + "|\n";
  const char* blocks[] = {
      "Spin Block go with 1 Parameters and 1 Extra Stack Longs. Method 1\nPUB go(a) | t\n\n"
      "Local Parameter DBASE:0000 - Result\nLocal Parameter DBASE:0004 - a\n"
      "Local Variable  DBASE:0008 - t\n",
      "Spin Block s with 1 Parameters and 0 Extra Stack Longs. Method 2\nPUB s(x) : r\n\n"
      "Local Parameter DBASE:0000 - Result\nLocal Parameter DBASE:0004 - x\n",
      "Spin Block f with 0 Parameters and 11 Extra Stack Longs. Method 3\nPRI f | buf[10], n\n\n"
      "Local Parameter DBASE:0000 - Result\nLocal Variable  DBASE:0004 - buf\n"};
  size_t at = 0;
  for (const char* block : blocks) {
    size_t found = list.find(sep + block + sep, at);
    EXPECT_NE(found, std::string::npos) << block << "\n" << list;
    if (found != std::string::npos) at = found;
  }
}

TEST(ConstantPushes, FormsAndOptions) {
  const std::string src =
      "PUB main\n  result := 256\n  result := -100\n  result := 3\n  result := $7FFFFFFF\n";
  EXPECT_EQ(Trim(Compile(src).Code(1)), "37 07 61 38 63 E7 61 37 21 61 37 3E 61 32");
  EXPECT_EQ(Trim(Compile(src, "-Ob").Code(1)),
            "37 07 61 3B FF FF FF 9C 61 37 21 61 37 3E 61 32");
  EXPECT_EQ(Trim(Compile(src, "-Og").Code(1)), "37 07 61 38 63 E7 61 38 03 61 37 3E 61 32");
}

TEST(ConstantPushes, FoldConstantsIsCounted) {
  const std::string src = "PUB main\n  result := 2 * 3\n";
  Build plain = Compile(src);
  EXPECT_EQ(Trim(plain.Code(1)), "37 00 37 21 F4 61 32");
  EXPECT_EQ(plain.out.find("Constants folded"), std::string::npos);
  Build folded = Compile(src, "-Oc");
  EXPECT_EQ(Trim(folded.Code(1)), "38 06 61 32");
  EXPECT_NE(folded.out.find("\n1 Constants folded\nCompiled "), std::string::npos) << folded.out;
  // Layout passes compile the method again; the count is of one pass.
  Build relinked = Compile(src, "-Oc -l");
  EXPECT_EQ(Trim(relinked.Code(1)), "38 06 61 32");
  EXPECT_NE(relinked.out.find("\n1 Constants folded\nCompiled "), std::string::npos)
      << relinked.out;
}

// What -Oc folds in method code is what the chip computes unfolded: the
// same push as the chip's value written out; a division by zero stays.
TEST(ConstantPushes, FoldConstantsGivesTheChipsValue) {
  struct Case {
    const char* expression;
    const char* value;  // the chip's result, or "" when nothing may fold
  } cases[] = {
      {"-8 ~> 33", "$FFFF_FFFC"},        {"$4000_0000 ~> 32", "$4000_0000"},
      {"7 >< 0", "$E000_0000"},          {"7 >< 40", "$E0"},
      {"7 >< 33", "1"},                  {"$8000_0000 / -1", "$8000_0000"},
      {"$8000_0000 // -1", "0"},         {"5 / 0", ""},
      {"5 // 0", ""},
  };
  for (const Case& c : cases) {
    const std::string line = std::string("PUB main\n  result := ") + c.expression + "\n";
    Build folded = Compile(line, "-Oc");
    std::string want = *c.value ? Compile(std::string("PUB main\n  result := ") + c.value + "\n")
                                      .Code(1)
                                : Compile(line).Code(1);
    ASSERT_FALSE(want.empty()) << c.expression;
    EXPECT_EQ(folded.Code(1), want) << c.expression << "\n" << folded.out;
  }
}

TEST(ConstantPushes, RawBytecodeSurvivesTheFolds) {
  // The raw bytes are neither an operand of -Oc nor a push that -Ou negates,
  // and a raw $E6 is no negate either.
  const std::string src =
      "PUB main\n  result := bytecode($38, 5) + 3\n  result := -bytecode($36)\n"
      "  result := 5 + bytecode($E6)\n";
  Build b = Compile(src, "-Ocu");
  EXPECT_EQ(Trim(b.Code(1)), "38 05 37 21 EC 61 36 E6 61 38 05 E6 EC 61 32") << b.out;
  EXPECT_EQ(b.out.find("Constants folded"), std::string::npos) << b.out;
}

TEST(Relaxation, IfJumpGrowsAtOffset63) {
  const std::string head = "PUB main\n  if result\n";
  Build short31 = Compile(Lines(head, 31, "    result := 1\n"));
  EXPECT_EQ(short31.Code(1).substr(0, 8), "60 0A 3E") << short31.out;
  Build long63 = Compile(Lines(head, 30, "    result := 1\n") + "    result := 100\n");
  EXPECT_EQ(long63.Code(1).substr(0, 11), "60 0A 80 3F") << long63.out;
}

TEST(Relaxation, JumpBeyondTheTwoByteFormIsAnError) {
  // Each body line is four bytes; 4090 of them keep the JZ within 16383.
  const std::string head = "PUB main | a\n  if a\n";
  Build fits = Compile(Lines(head, 4090, "    a := 1000\n"));
  EXPECT_EQ(fits.Code(1).substr(0, 11), "64 0A BF E8") << fits.out.substr(0, 300);
  Build over = Compile(Lines(head, 4200, "    a := 1000\n"));
  EXPECT_NE(over.out.find("\nt - Jump offset out of range in method code\n"), std::string::npos)
      << over.out.substr(0, 300);
  EXPECT_TRUE(over.image.empty());
}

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
    Build b = Compile(vars + c.body);
    EXPECT_EQ(Trim(b.Code(1)), c.code) << c.name << "\n" << b.out;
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
    Build b = Compile("PUB main | a\n" + pad + "repeat 2\n" + pad + "  a++\n");
    EXPECT_EQ(Trim(b.Code(1)), "37 00 08 04 66 2E 09 7C 32") << column << b.out.substr(0, 300);
  }
}

TEST(Statements, SixtyFourIfClausesAtMost) {
  std::string ok = "PUB main | a\n  if a\n    a := 1\n";
  for (int i = 0; i < 63; ++i) ok += "  elseif a\n    a := 1\n";
  EXPECT_EQ(Compile(ok).out.find("Error"), std::string::npos);
  std::string over = ok + "  elseif a\n    a := 1\n";
  EXPECT_NE(Compile(over).out.find("Error : Exceeded limit of 64 ELSEIF statements"),
            std::string::npos);
}

TEST(Statements, NestedRepeatLimit) {
  auto nested = [](int depth) {
    std::string s = "PUB main | a\n";
    for (int i = 0; i < depth; ++i) s += std::string(2 + i, ' ') + "repeat\n";
    s += std::string(2 + depth, ' ') + "a++\n";
    return s;
  };
  Build ok = Compile(nested(100));
  EXPECT_EQ(ok.out.find("Error"), std::string::npos) << ok.out;
  EXPECT_FALSE(ok.image.empty());
  Build over = Compile(nested(101));
  EXPECT_NE(over.out.find("Error : Exceeded limit of 100 nested REPEAT loops"), std::string::npos)
      << over.out;
}

TEST(Statements, FromCopyJumpsWithinItself) {
  // Both pushes of the FROM value hold a LOOKUPZ; each must push the end
  // address of its own table.
  Build b = Compile("PUB main | a, i\n  repeat i from lookupz(a: 4, 5) to 9\n    a++\n");
  std::string code = Trim(b.Code(1));
  // [from] = 35 38 <end> 64 37 01 10 38 05 10 0F, the first at 8, the second
  // behind the block.
  ASSERT_GE(code.size(), 3u * 11) << b.out;
  EXPECT_EQ(code.substr(0, 3 * 11 - 1), "35 38 13 64 37 01 10 38 05 10 0F");
  size_t second = code.find("35 38", 3 * 11);
  ASSERT_NE(second, std::string::npos) << code;
  // 8 + 11 (copy) + 1 (store) + 2 (a++) = 22 = $16; its table ends at $16 + 11.
  EXPECT_EQ(code.substr(second, 8), "35 38 21") << code;
}

struct MessageCase {
  const char* name;
  const char* source;
  const char* message;
};

class Messages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(Messages, Reported) {
  const MessageCase& c = GetParam();
  Build b = Compile(c.source);
  EXPECT_NE(b.out.find(c.message), std::string::npos) << b.out;
  EXPECT_TRUE(b.image.empty());
}

INSTANTIATE_TEST_SUITE_P(
    HeadersAndStatements, Messages,
    ::testing::Values(
        MessageCase{"next_outside_loop", "PUB main\n  next\n",
                    "t(2,3) Error : NEXT/QUIT must be used in a REPEAT block"},
        MessageCase{"no_pub", "PRI f\n", "t - Object requires at least one PUB block"},
        MessageCase{"column0", "PUB main\n PUB f\n", "t(2,2) Error : Block must start in Column 0"},
        MessageCase{"param_twice", "PUB f(a, a)\n", "t(1,10) Error : Symbol a is already defined!"},
        MessageCase{"param_result", "PUB f(result)\n",
                    "t(1,7) Error : Symbol result is already defined!"},
        MessageCase{"method_twice", "PUB f\nPUB f\n", "t - Error at (2,5) Symbol f is already defined!"},
        MessageCase{"local_like_dat_label", "PUB f | x\nDAT\nx long 0\n",
                    "t(1,9) Error : Symbol x is already defined!"},
        // A frame the method entry and the DBASE offsets cannot carry.
        MessageCase{"local_array_negative", "PUB main | buf[-3], n\n  n := 1\n",
                    "t(1,15) Error : Invalid array size"},
        MessageCase{"local_frame_beyond_hub", "PUB main\nPRI f | buf[20000], n\n  n := 1\n",
                    "t(2,12) Error : Invalid array size"},
        MessageCase{"local_arrays_beyond_hub", "PUB main | a[4000], b[4000], c[200]\n",
                    "t(1,31) Error : Invalid array size"},
        MessageCase{"else_twice", "PUB f | a\n  if a\n    a := 1\n  else\n    a := 2\n  else\n",
                    "t(6,3) Error : Expected Variable or Instruction"},
        MessageCase{"while_after_count", "PUB f | a\n  repeat 3\n    a++\n  while a\n",
                    "t(4,3) Error : Expected Variable or Instruction"},
        MessageCase{"repeat_keyword", "PUB f | a\n  repeat from 1\n",
                    "Error : Expected Expression, WHILE or UNTIL"},
        MessageCase{"repeat_no_from", "PUB f | a\n  repeat a to 3\n", "Error : Expected FROM"},
        MessageCase{"if_no_condition", "PUB f\n  if\n", "t - Expected condition for \"IF\""},
        MessageCase{"text_after_else", "PUB f | a\n  if a\n    a := 1\n  else a\n",
                    "t - Error at (4,8) Expected End of Line"}),
    [](const ::testing::TestParamInfo<MessageCase>& i) { return std::string(i.param.name); });

TEST(MethodTables, MethodAndObjectNumbersFitOneByte) {
  auto methods = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "PUB m" + std::to_string(i) + "\n";
    return s;
  };
  Build ok = Compile(methods(254));
  EXPECT_EQ(ok.out.find("Error"), std::string::npos) << ok.out.substr(0, 400);
  Build over = Compile(methods(255));
  EXPECT_NE(over.out.find("t - Object exceeds the limit of 254 methods and sub-objects"),
            std::string::npos)
      << over.out.substr(0, 400);
  EXPECT_TRUE(over.image.empty());
  // Sub-object instances take numbers from the same byte: 250 methods and
  // four instances fit (M + N + 1 = 255), a fifth instance does not.
  const std::vector<std::pair<std::string, std::string>> c = {{"c.spin", "PUB go\n"}};
  Build four = Compile("OBJ\n  a[4] : \"c\"\n" + methods(250), "", c);
  EXPECT_EQ(four.out.find("Error"), std::string::npos) << four.out.substr(0, 400);
  EXPECT_EQ(Hex(four.image.substr(2, 2)), "FB 04");
  Build five = Compile("OBJ\n  a[5] : \"c\"\n" + methods(250), "", c);
  EXPECT_NE(five.out.find("t - Object exceeds the limit of 254 methods and sub-objects"),
            std::string::npos)
      << five.out.substr(0, 400);
  EXPECT_TRUE(five.image.empty());
}
