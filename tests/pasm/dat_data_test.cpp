// DAT data lines and the ORG, FIT, RES and FILE directives, end to end.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "pasm_support.h"

using namespace pasmtest;

namespace {

// Each case is a list of DAT lines in the form DatProgram takes, the expected DAT section as
// spaced upper-case hex, and a warning text that must appear exactly once; an empty warning skips
// that check, so it does not prove that no warning was printed.
struct DataCase {
  const char* what;
  std::vector<std::string> lines;
  const char* dat;
  const char* warning;  // a warning that must be printed exactly once, or ""
};

// Makes gtest name a failing case by its label instead of dumping the struct's bytes.
void PrintTo(const DataCase& c, std::ostream* os) { *os << c.what; }

class Data : public testing::TestWithParam<DataCase> {};

TEST_P(Data, Bytes) {
  const DataCase& c = GetParam();
  // With -w1 the warnings appear in the output, where the warning count below looks for them.
  Compiled b = CompileSource(DatProgram(c.lines), "-b -w1");
  // Without an image DatSection would give "" and the byte comparison would only add a misleading
  // failure, so the test stops here.
  ASSERT_FALSE(b.binary.empty()) << b.run.out;
  EXPECT_EQ(Hex(DatSection(b.binary)), c.dat) << b.run.out;
  if (*c.warning) {
    EXPECT_EQ(CountOf(b.run.out, c.warning), 1) << b.run.out;
  }
}

// In the first case the word pads offset 3 and lands at 4, the long pads 6–7 and lands at 8, and
// the last long pads 17–19 and lands at 20. In the cases with "@", the value is the item's DAT
// offset plus 8, so "@later" at offset 4 reads $0C. In one_token_items "$" reads 8: x is at cog 4
// and four items precede it. In operator_chains "$ + k" is 6 + 3 = 9, the sixth item counting from
// org 1.
INSTANTIATE_TEST_SUITE_P(
    Lines, Data,
    testing::Values(
        DataCase{"sizes_counts_floats",
                 {"byte 1, 2, 3", "word 1", "long 1", "byte 7[4]", "byte -1", "long 1.0"},
                 "01 02 03 00 01 00 00 00 01 00 00 00 07 07 07 07 FF 00 00 00 00 00 80 3F",
                 "Value exceeds variable size (will be truncated)"},
        // An override widens the item but aligns only to the line's size.
        DataCase{"override_not_aligned", {"byte 1, long 2"}, "01 02 00 00 00", ""},
        DataCase{"long_minus_one", {"long -1"}, "FF FF FF FF", ""},
        DataCase{"byte_float", {"byte 1.0"}, "00",
                 "Value exceeds variable size (will be truncated)"},
        DataCase{"word_truncated", {"word $12345"}, "45 23",
                 "Value exceeds variable size (will be truncated)"},
        // A lone LONG aligns; a label on that line takes the aligned offset,
        // a label alone on the line above the unaligned one.
        DataCase{"lone_long", {"byte 1", "|a", "|b long", "long @a, @b"},
                 "01 00 00 00 09 00 00 00 0C 00 00 00", ""},
        DataCase{"count_zero", {"byte 5[0]", "byte 6"}, "06", ""},
        DataCase{"count_expression", {"word 3[1 + 1]"}, "03 00 03 00", ""},
        DataCase{"forward_address", {"long @later", "|later long 0"}, "0C 00 00 00 00 00 00 00",
                 ""},
        DataCase{"cog_address_value", {"org $10", "res 3", "|x nop", "long x"},
                 "00 00 00 00 13 00 00 00", "Data after RES"},
        DataCase{"here_in_data", {"org 2", "long 0", "long $"}, "00 00 00 00 03 00 00 00", ""},
        DataCase{"res_then_data", {"org 0", "nop", "res 2", "long 5", "long 6", "fit 8"},
                 "00 00 00 00 05 00 00 00 06 00 00 00", "Data after RES"},
        DataCase{"org_aligns_hub_only", {"byte 1", "org 3", "|x long x"},
                 "01 00 00 00 03 00 00 00", ""},
        // Items and counts of one token: constant and float names, a
        // register, a label, "$" and a float literal.
        DataCase{"one_token_items",
                 {"org 4", "|x long k, f, dira, x, $, 2.5", "byte 1[k]", "|CON", "|  k = 3",
                  "|  f = 1.5"},
                 "03 00 00 00 00 00 C0 3F F6 01 00 00 04 00 00 00 08 00 00 00 00 00 20 40 01 01 01",
                 ""},
        // Operators keep their precedence and group from the left.
        DataCase{"operator_chains",
                 {"org 1", "|x long 2 + 3 * 4, 10 - 2 - 3, 1 + 2 * 3 + 4, x + 1, dira - 1, $ + k",
                  "long 1 << 4 | 2", "|CON", "|  k = 3"},
                 "0E 00 00 00 05 00 00 00 0B 00 00 00 02 00 00 00 F5 01 00 00 09 00 00 00 12 00 00 00",
                 ""}),
    [](const testing::TestParamInfo<DataCase>& i) { return std::string(i.param.what); });

// The first program has two RES lines that are each followed by data, and it gives two warnings,
// not one per data line. In the second, an ORG follows the first RES and a FIT follows the second,
// and no warning is printed.
TEST(DataAfterRes, OncePerResAndNotAfterOrg) {
  Compiled b = CompileSource(
      DatProgram({"org 0", "res 1", "long 5", "long 6", "res 1", "long 7"}), "-b -w1");
  EXPECT_EQ(CountOf(b.run.out, "Data after RES"), 2) << b.run.out;
  b = CompileSource(DatProgram({"org 0", "res 1", "org 5", "long 5", "res 1", "fit", "long 6"}),
                    "-b -w1");
  EXPECT_EQ(CountOf(b.run.out, "Data after RES"), 0) << b.run.out;
  EXPECT_FALSE(b.binary.empty());
}

class DataMessages : public testing::TestWithParam<MessageCase> {};

// ExpectMessage looks for the whole message line with its newline, so a longer message with the
// same prefix does not match.
TEST_P(DataMessages, Reported) { ExpectMessage(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Lines, DataMessages,
    testing::Values(
        MessageCase{"trailing_comma", {"byte 1,"}, "t(3,16) Error : Expected Statement", true},
        MessageCase{"override_smaller", {"long 1, byte 2"},
                    "t - Error at (3,17) Size override must be larger", true},
        MessageCase{"beyond_32k", {"long 0[9000]"}, "t(3,16) Error : Object exceeds 32k", true},
        MessageCase{"beyond_32k_single", {"long 0[8189]", "long 1, 2"},
                    "t(4,14) Error : Object exceeds 32k", true},
        MessageCase{"fit_exceeded", {"org 0", "nop", "res 2", "long 5", "long 6", "fit 4"},
                    "t - Error at (8,14) PC exceeds cog memory by 1 longs", true},
        MessageCase{"fit_17_longs", {"org 0", "long 0[17]", "fit $10"},
                    "t - Error at (5,16) PC exceeds cog memory by 1 longs", true},
        MessageCase{"org_default", {"org", "nop"},
                    "t(3,9) Warning : ORG without value (Default 0)", false},
        MessageCase{"res_default", {"org 0", "res"},
                    "t(4,9) Warning : RES without value (Default 1)", false},
        MessageCase{"fit_default", {"org 0", "fit"},
                    "t(4,9) Warning : FIT without value (Default $1F0)", false},
        MessageCase{"item_unresolved", {"long nowhere"},
                    "t(3,14) Error : Unresolved Symbol - nowhere", true},
        MessageCase{"item_not_long", {"byte 1", "|b byte 2", "long b"},
                    "t(5,14) Error : Not a Long Address", true},
        MessageCase{"float_name_truncated", {"byte f", "|CON", "|  f = 1.5"},
                    "t(3,14) Warning : Value exceeds variable size (will be truncated)", false},
        MessageCase{"float_name_count", {"byte 1[f]", "|CON", "|  f = 1.5"},
                    "t(3,17) Error : Float not allowed in Integer Expression", true},
        MessageCase{"float_name_org", {"org f", "|CON", "|  f = 1.5"},
                    "t(3,14) Error : Float not allowed in Integer Expression", true},
        MessageCase{"float_in_chain", {"long 1 + 1.5"},
                    "t(3,18) Error : Can not use Float in Integer Expression", true},
        MessageCase{"unresolved_in_chain", {"long 1 + nowhere"},
                    "t(3,18) Error : Unresolved Symbol - nowhere", true},
        MessageCase{"not_long_in_chain", {"byte 1", "|b byte 2", "long 1 + b"},
                    "t(5,18) Error : Not a Long Address", true}),
    MessageCaseName);

// A count naming a label further down is evaluated in pass 1 already.
TEST(DataCounts, ForwardLabelInCountIsRefused) {
  // Only the presence of some error and the missing image are checked, not the exact text.
  Compiled b = CompileSource(DatProgram({"byte 0[n]", "|n long 0"}));
  EXPECT_TRUE(b.binary.empty()) << b.run.out;
  EXPECT_NE(b.run.out.find("Error"), std::string::npos) << b.run.out;
}

// Each test gets a new scratch folder that holds blob.bin, whose five bytes are "ABCDE"; Run
// compiles t.spin in that folder.
class FileDirective : public testing::Test {
 protected:
  tvktest::ScratchDir dir;
  void SetUp() override { dir.write("blob.bin", "ABCDE"); }
  Compiled Run(const std::vector<std::string>& lines) {
    return CompileIn(dir, {{"t.spin", DatProgram(lines)}}, "-b -w1 t.spin", "t");
  }
};

TEST_F(FileDirective, CopiesTheFileWithoutMovingCog) {
  Compiled b = Run({"file \"blob.bin\"", "long 0"});
  // The five file bytes fill offsets 0–4, and the long pads 5–7 and lands at 8.
  EXPECT_EQ(Hex(DatSection(b.binary)), "41 42 43 44 45 00 00 00 00 00 00 00") << b.run.out;
  // The name matches whatever its case; a label before FILE is not aligned.
  b = Run({"org 0", "byte 1", "|f file \"BLOB.BIN\"", "|c long @f, c"});
  // @f is 9, which is hub offset 1 right after the byte plus 8, so the label stays unaligned; c
  // gives cog address 1.
  EXPECT_EQ(Hex(DatSection(b.binary)), "01 41 42 43 44 45 00 00 09 00 00 00 01 00 00 00") << b.run.out;
}

// "$" in a directive aligns by the element size of the item before; both
// passes must do it alike or everything behind the line drifts.
TEST_F(FileDirective, HereAfterFileKeepsBothPassesInStep) {
  Compiled b = Run({"long 0", "file \"blob.bin\"", "fit $", "|z byte 1", "long @z"});
  // Here "fit $" pads the hub position from 9 to 12, so z lands at 12 and @z reads $14 (20).
  EXPECT_EQ(Hex(DatSection(b.binary)), "00 00 00 00 41 42 43 44 45 00 00 00 01 00 00 00 14 00 00 00")
      << b.run.out;
  b = Run({"long 0", "|f file \"blob.bin\"", "fit $", "|z byte 1", "long @z"});
  // With a label on the FILE line nothing is padded: z sits at 9 and @z reads $11 (17).
  EXPECT_EQ(Hex(DatSection(b.binary)), "00 00 00 00 41 42 43 44 45 01 00 00 11 00 00 00") << b.run.out;
  b = Run({"org 0", "byte 1", "|lab res $", "|after long 7", "long lab, after, @after"});
  // lab has cog address 1, so "res 1" moves after to cog 2; after's long is padded to hub 4, and
  // @after is 4 + 8 = 12.
  EXPECT_EQ(Hex(DatSection(b.binary)), "01 00 00 00 07 00 00 00 01 00 00 00 02 00 00 00 0C 00 00 00")
      << b.run.out;
}

TEST_F(FileDirective, MissingFileDirectoryOrPathIsNotFound) {
  std::filesystem::create_directories(dir.file("folder.bin"));
  dir.write("sub/inner.bin", "xyz");
  // sub/inner.bin and ../blob.bin both exist, yet they are refused like the missing name, the
  // folder, "." and "..". Each one gives the same error at column 14 and no image.
  for (const char* name : {"nope.bin", "folder.bin", ".", "..", "sub/inner.bin", "../blob.bin"}) {
    Compiled b = Run({std::string("file \"") + name + "\""});
    EXPECT_NE(b.run.out.find("t(3,14) Error : DAT file not found\n"), std::string::npos)
        << name << "\n" << b.run.out;
    EXPECT_TRUE(b.binary.empty()) << name;
  }
}

TEST_F(FileDirective, NameMustBeAString) {
  Compiled b = Run({"file \"blob.bin\", x"});
  // Column 26 is the "x" after the comma: anything that follows the string is rejected.
  EXPECT_NE(b.run.out.find("t(3,26) Error : Expected filename in a \"\" String\n"),
            std::string::npos)
      << b.run.out;
  b = Run({"file blob"});
  // A bare name instead of a quoted string is read as an expression, which gives a different
  // message and format.
  EXPECT_NE(b.run.out.find("t - Error at (3,14) Expected Constant\n"), std::string::npos)
      << b.run.out;
}

TEST_F(FileDirective, UnreadableFileIsReportedWithItsPath) {
  dir.write("locked.bin", "xyz");
  std::filesystem::permissions(dir.file("locked.bin"), std::filesystem::perms::none);
  // If the file still opens, for example for a user who ignores permission bits, the read error
  // cannot be produced, so the test is skipped.
  if (FILE* f = std::fopen(dir.file("locked.bin").c_str(), "rb")) {
    std::fclose(f);
    GTEST_SKIP() << "this user reads files without permission";
  }
  Compiled b = Run({"file \"locked.bin\"", "long 0"});
  // The path is the one the library search gave: the top file's folder is ".".
  EXPECT_NE(b.run.out.find("t - Unable to read file ./locked.bin\n"),
            std::string::npos)
      << b.run.out;
  // The line is sound otherwise: no second error at its end.
  EXPECT_EQ(CountOf(b.run.out, "Error"), 0) << b.run.out;
  // The failed read is reported exactly once and counts as no "Error" message, yet no image is
  // written.
  EXPECT_EQ(CountOf(b.run.out, "Unable"), 1) << b.run.out;
  EXPECT_TRUE(b.binary.empty());
}

TEST_F(FileDirective, TooLargeForTheObject) {
  dir.write("big.bin", std::string(40000, 'x'));
  Compiled b = Run({"file \"big.bin\""});
  // A 40000-byte file that is 7241 bytes over means 32759 bytes were available at that point.
  EXPECT_NE(b.run.out.find(
                "t(3,14) Error : DAT file exceeds available individual object space by 7241 bytes\n"),
            std::string::npos)
      << b.run.out;
  EXPECT_TRUE(b.binary.empty());
}

}  // namespace
