// Method headers and the object's tables: the method entries, parameters,
// locals and their frame, the sub-object entries and the limits of both,
// compiled by tvkc -b (and the entries before relocation in the test
// process), and the messages of refused headers.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/compile.h"
#include "support/hex.h"
#include "support/in_process.h"
#include "support/run_tool.h"

using tvktest::CompileObject;
using tvktest::Hex;
using tvktest::LowerHex;
using tvktest::ObjectBuild;
using tvktest::ScratchDir;
using tvktest::Tvkc;
using tvktest::WithoutPadding;
using tvktest::unlinked::AllErrors;
using tvktest::unlinked::CodeHex;
using tvktest::unlinked::CompileFiles;

TEST(MethodTables, EmptyMethodIsOneReturn) {
  ObjectBuild b = CompileObject("PUB main\n");
  // The whole .binary: 16 header bytes and these 12.
  EXPECT_EQ(Hex(b.image), "0C 00 02 00 08 00 00 00 32 00 00 00") << b.out;
}

TEST(MethodTables, LocalsAndArrayLocals) {
  ObjectBuild b = CompileObject("PUB main | buf[10], n\n  n := 1\n");
  EXPECT_EQ(Hex(b.image.substr(4, 4)), "08 00 2C 00") << b.out;
  // Array sizes are constant expressions, evaluated once the CON block is.
  ObjectBuild named = CompileObject("CON\n  HALF = 5\nPUB main | buf[HALF * 2], n\n  n := 1\n");
  EXPECT_EQ(Hex(named.image.substr(4, 4)), "08 00 2C 00") << named.out;
  EXPECT_EQ(WithoutPadding(b.Code(1)), "36 CD 2C 32");
  // An empty array takes no long; the frame may fill the hub but no more.
  ObjectBuild empty = CompileObject("PUB main | buf[0], n\n  n := 1\n");
  EXPECT_EQ(Hex(empty.image.substr(4, 4)), "08 00 04 00") << empty.out;
  ObjectBuild full = CompileObject("PUB main\nPRI f | a[4000], b[4000], c[191]\n");
  EXPECT_EQ(full.out.find("Error"), std::string::npos) << full.out;
  EXPECT_EQ(Hex(full.image.substr(10, 2)), "FC 7F") << full.out;
}

TEST(MethodTables, EmptyBracketsDeclareNoParameters) {
  ObjectBuild b = CompileObject("PUB main()\n  result := 1\n");
  EXPECT_EQ(b.out.find("Error"), std::string::npos) << b.out;
  EXPECT_EQ(Hex(b.image.substr(0, 8)), "0C 00 02 00 08 00 00 00");
  // Such a method is called like any other without parameters.
  ObjectBuild call = CompileObject("PUB main\n  f\n  result := f\nPUB f()\n  result := 1\n");
  EXPECT_EQ(WithoutPadding(call.Code(2)), "01 05 02 00 05 02 61 32 36 61 32") << call.out;
}

TEST(MethodTables, SubObjectEntriesAndHeader) {
  ObjectBuild b = CompileObject("OBJ\n  a[2] : \"c\"\n  b : \"c\"\nPUB main\n", "",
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

TEST(MethodTables, MethodAndObjectNumbersFitOneByte) {
  auto methods = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "PUB m" + std::to_string(i) + "\n";
    return s;
  };
  ObjectBuild ok = CompileObject(methods(254));
  EXPECT_EQ(ok.out.find("Error"), std::string::npos) << ok.out.substr(0, 400);
  ObjectBuild over = CompileObject(methods(255));
  EXPECT_NE(over.out.find("t - Object exceeds the limit of 254 methods and sub-objects"),
            std::string::npos)
      << over.out.substr(0, 400);
  EXPECT_TRUE(over.image.empty());
  // Sub-object instances take numbers from the same byte: 250 methods and
  // four instances fit (M + N + 1 = 255), a fifth instance does not.
  const std::vector<std::pair<std::string, std::string>> c = {{"c.spin", "PUB go\n"}};
  ObjectBuild four = CompileObject("OBJ\n  a[4] : \"c\"\n" + methods(250), "", c);
  EXPECT_EQ(four.out.find("Error"), std::string::npos) << four.out.substr(0, 400);
  EXPECT_EQ(Hex(four.image.substr(2, 2)), "FB 04");
  ObjectBuild five = CompileObject("OBJ\n  a[5] : \"c\"\n" + methods(250), "", c);
  EXPECT_NE(five.out.find("t - Object exceeds the limit of 254 methods and sub-objects"),
            std::string::npos)
      << five.out.substr(0, 400);
  EXPECT_TRUE(five.image.empty());
}

TEST(MethodTables, SubObjectEntriesBeforeRelocation) {
  // Each instance's entry: the offset of its variables in the parent's, the
  // marker $55 and the child's object index; the parent's variables grow by
  // every instance. Sub-object numbers follow the methods.
  auto r = CompileFiles({{"t", "VAR\n  long v\nOBJ\n  a[2] : \"c\"\n  b : \"d\"\nPUB main\n"
                               "  a[1].go\n  b.go\nPRI two\n"},
                         {"c", "VAR\n  long x\nPUB go\n"},
                         {"d", "VAR\n  long y, z\nPUB go\n"}});
  ASSERT_TRUE(r.errors.empty()) << AllErrors(r);
  ASSERT_GE(r.image.size(), 24u);
  EXPECT_EQ(LowerHex(r.image.substr(0, 4)).substr(4), "0303");  // two methods + 1, three instances
  EXPECT_EQ(LowerHex(r.image.substr(12, 12)), "01550400" "01550800" "02550c00");
  EXPECT_EQ(r.varSize, 4 + 4 + 4 + 8);
  // Calls name the instance by its number: a is 3 (and 4), b is 5.
  EXPECT_EQ(CodeHex(r, 6).substr(0, 20), "01" "36" "070301" "01" "060501" "32") << CodeHex(r, 6);
}

namespace {

class MethodCode : public testing::TestWithParam<tvktest::CodeCase> {};

TEST_P(MethodCode, Bytes) { tvktest::ExpectCode(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Programs, MethodCode,
    testing::Values(
        // PUB methods are numbered before PRI ones; the call frame drops the
        // result of a call made as a statement.
        tvktest::CodeCase{"pri_before_pub", "PRI f(x, y)\nPUB main\n  f(1, 2)\n", 0,
                          "14 00 03 00 0C 00 00 00 13 00 00 00 01 36 37 00 05 02 32 32"},
        // Method locals: the eighth long still compact, then the memory form
        // with one and with two offset bytes.
        tvktest::CodeCase{"local_offsets",
                          "PUB main | l0, l1, l2, l3, l4, l5, l6, big[41], z\n  l6 := 1\n  big := 2\n"
                          "  z := 3\n",
                          8, "36 7D 37 00 CD 20 37 21 CD 80 C4 32"}),
    [](const testing::TestParamInfo<tvktest::CodeCase>& i) { return std::string(i.param.name); });

struct MessageCase {
  const char* name;
  const char* source;
  const char* message;  // as printed; no image is written
};

class HeaderMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(HeaderMessages, Reported) {
  const MessageCase& c = GetParam();
  ObjectBuild b = CompileObject(c.source);
  EXPECT_NE(b.out.find(c.message), std::string::npos) << b.out;
  EXPECT_TRUE(b.image.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Headers, HeaderMessages,
    ::testing::Values(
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
                    "t(1,31) Error : Invalid array size"}),
    [](const ::testing::TestParamInfo<MessageCase>& i) { return std::string(i.param.name); });

}  // namespace
