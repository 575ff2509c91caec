// Instruction encoding, labels, local labels, CALL and the assembler's
// messages, checked end to end: a small program through tvkc -b and the top
// object's DAT section cut out of the image.
#include <gtest/gtest.h>

#include "pasm_support.h"

using namespace pasmtest;

namespace {

struct EncodeCase {
  const char* what;
  std::vector<std::string> lines;
  const char* dat;  // hex bytes, blank separated
};

void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.what; }

class Encoding : public testing::TestWithParam<EncodeCase> {};

TEST_P(Encoding, DatBytes) {
  const EncodeCase& c = GetParam();
  Compiled b = CompileSource(DatProgram(c.lines), "-b -w2");
  ASSERT_FALSE(b.binary.empty()) << b.run.out;
  EXPECT_EQ(Hex(DatSection(b.binary)), c.dat) << b.run.out;
  EXPECT_EQ(CountOf(b.run.out, "Error"), 0) << b.run.out;
  EXPECT_EQ(CountOf(b.run.out, "Warning"), 0) << b.run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Instructions, Encoding,
    testing::Values(
        // mov x, #5 with x at long 5; effects set Z and C, NR clears R.
        EncodeCase{"mov_effects",
                   {"org 0", "mov x, #5", "mov x, #5 wz, wc", "mov x, #5 nr", "jmp #0", "nop",
                    "|x long 0"},
                   "05 0A FC A0 05 0A FC A3 05 0A 7C A0 00 00 7C 5C 00 00 00 00 00 00 00 00"},
        // Effects apply in the order written: NR then WR leaves R set.
        EncodeCase{"nr_then_wr", {"org 0", "|x add x, #1 nr, wr"}, "01 00 FC 80"},
        EncodeCase{"wr_then_nr", {"org 0", "|x add x, #1 wr, nr"}, "01 00 7C 80"},
        // NOP is the all-zero word whatever its effects.
        EncodeCase{"nop_effects", {"org 0", "nop wz, wc"}, "00 00 00 00"},
        EncodeCase{"ret", {"org 0", "ret"}, "00 00 7C 5C"},
        // Hub operations put their number into S and are always immediate.
        EncodeCase{"cogid", {"org 0", "cogid x", "|x long 0"}, "01 02 FC 0C 00 00 00 00"},
        EncodeCase{"lockset_wc", {"org 0", "lockset x wc", "|x long 0"},
                   "06 02 7C 0D 00 00 00 00"},
        EncodeCase{"clkset", {"org 0", "clkset x", "|x long 0"}, "00 02 7C 0C 00 00 00 00"},
        // A condition takes the condition field.
        EncodeCase{"condition", {"org 0", "|x if_c_or_z mov x, x wc"}, "00 00 B8 A1"},
        // AND and OR are read as instructions at the start of a line.
        EncodeCase{"and_or", {"org 0", "|x and x, #1", "or x, #2"}, "01 00 FC 60 02 00 FC 68"},
        // CALL #sub is JMPRET sub_ret, #sub.
        EncodeCase{"call",
                   {"org 0", "call #fn", "nop", "|fn nop", "nop", "|fn_ret ret"},
                   "02 08 FC 5C 00 00 00 00 00 00 00 00 00 00 00 00 00 00 7C 5C"},
        EncodeCase{"call_with_condition", {"org 0", "if_nc call #fn", "|fn nop", "|fn_ret ret"},
                   "01 04 CC 5C 00 00 00 00 00 00 7C 5C"},
        // Local labels are private to the global label above them, CALL too.
        EncodeCase{"local_labels",
                   {"org 0", "call #work", "|g1 nop", "|:loop jmp #:loop", "|work nop",
                    "|:loop jmp #:loop", "|work_ret ret"},
                   "03 0A FC 5C 00 00 00 00 02 00 7C 5C 00 00 00 00 04 00 7C 5C 00 00 7C 5C"},
        EncodeCase{"local_call",
                   {"org 0", "|g call #:sub", "|:sub nop", "|:sub_ret ret"},
                   "01 04 FC 5C 00 00 00 00 00 00 7C 5C"},
        // Local labels before the first global label work like any other.
        EncodeCase{"local_before_global", {"org 0", "|:a jmp #:a"}, "00 00 7C 5C"},
        // A label takes the cog long address in operands, "$" the current one.
        EncodeCase{"here", {"org 4", "jmp #$", "jmp #$ + 2"}, "04 00 7C 5C 07 00 7C 5C"},
        EncodeCase{"here_in_brackets", {"org 1", "mov $, #($ + 1) * 2"}, "04 02 FC A0"},
        // An instruction behind unaligned data takes the next whole long.
        EncodeCase{"after_bytes", {"org 0", "byte 1", "|x mov x, #x"},
                   "01 00 00 00 01 02 FC A0"},
        // A label alone on a line keeps the position of the data before it.
        EncodeCase{"label_alone", {"byte 1", "|a", "|b byte 2", "long @a, @b"},
                   "01 02 00 00 09 00 00 00 09 00 00 00"},
        // A label on a FIT line aligns in both passes alike.
        EncodeCase{"label_on_fit", {"byte 1", "|lab fit $1F0", "byte 2", "|lab2 byte 3", "long @lab2"},
                   "01 00 00 00 02 03 00 00 0D 00 00 00"},
        // An operand of one token takes the value of its kind: a register
        // its address, a constant its value, a label its long, "$" the PC.
        EncodeCase{"one_token_operands",
                   {"org 2", "|x mov dira, #1", "mov outa, ina", "mov x, #k", "jmp #$", "|CON",
                    "|  k = 7"},
                   "01 EC FF A0 F2 E9 BF A0 07 04 FC A0 05 00 7C 5C"},
        EncodeCase{"operand_expressions",
                   {"org 2", "|x mov x, #k + 1", "mov x, x + 2 * x wc", "|CON", "|  k = 7"},
                   "08 04 FC A0 06 04 BC A1"}),
    [](const testing::TestParamInfo<EncodeCase>& i) { return std::string(i.param.what); });

TEST(AssemblerMessages, ParameterAboveLimitIsRefusedAtTheOperand) {
  Compiled b = CompileSource(DatProgram({"org 0", "mov x, #$200", "|x long 0"}));
  EXPECT_TRUE(b.binary.empty());
  std::string out = tvktest::WithoutBanner(b.run.out);
  EXPECT_NE(out.find("t(4,17) Error : Parameter exceeds $1FF\n        mov x, #$200\n"
                     "________________^\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(CountOf(out, "Error"), 1) << out;
}

class Messages : public testing::TestWithParam<MessageCase> {};

TEST_P(Messages, Reported) { ExpectMessage(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Assembler, Messages,
    testing::Values(
        MessageCase{"negative_immediate", {"org 0", "|x mov x, #-1"},
                    "t(4,11) Error : Parameter exceeds $1FF", true},
        MessageCase{"destination_too_big", {"org 0", "mov $200, #1"},
                    "t(4,13) Error : Parameter exceeds $1FF", true},
        MessageCase{"jmp_without_hash", {"org 0", "|x jmp x"},
                    "t(4,7) Warning : JMP/DJNZ without #", false},
        MessageCase{"djnz_without_hash", {"org 0", "|x djnz x, x"},
                    "t(4,11) Warning : JMP/DJNZ without #", false},
        MessageCase{"hub_memory_nr", {"org 0", "|x rdlong x, x nr"},
                    "t - Error at (4,15) NR/WR not allowed with Memory operations", true},
        MessageCase{"hub_memory_wr", {"org 0", "|x wrlong x, x wr"},
                    "t - Error at (4,15) NR/WR not allowed with Memory operations", true},
        MessageCase{"condition_then_nop", {"org 0", "if_z nop"},
                    "t - Error at (4,14) Expected Assembly Instruction", true},
        MessageCase{"condition_then_directive", {"if_z org 0"},
                    "t - Error at (3,14) Expected Assembly Instruction", true},
        MessageCase{"label_twice", {"|x long 0", "|X long 1"},
                    "t(4,1) Error : Symbol already allocated here X", true},
        MessageCase{"call_unknown", {"org 0", "call #nowhere"},
                    "t - Error at (4,15) Symbol not defined!", true},
        MessageCase{"call_without_ret", {"org 0", "call #fn", "|fn nop"},
                    "t - Error at (4,15) _ret Symbol not defined!", true},
        MessageCase{"call_not_long", {"org 0", "call #fn", "byte 0", "|fn byte 0", "|fn_ret ret"},
                    "t - Error at (4,15) Not a LONG address!", true},
        MessageCase{"call_ret_not_long",
                    {"org 0", "call #fn", "|fn nop", "byte 0", "|fn_ret byte 0"},
                    "t - Error at (4,15) Not a LONG address!", true},
        MessageCase{"call_with_effect", {"org 0", "call #fn wc", "|fn nop", "|fn_ret ret"},
                    "t - Error at (4,18) Expected End of Line", true},
        MessageCase{"colon_at_line_end", {"org 0", "jmp #:", "nop"},
                    "t - Error at (4,15) Expected valid local symbol name", true},
        MessageCase{"colon_before_bracket", {"org 0", "|x mov x, #:(1)"},
                    "t - Error at (4,12) Expected valid local symbol name", true},
        MessageCase{"bad_line_start", {"org 0", "5"}, "t - Error at (4,9) Expected Spin Method, Unique Name, "
                    "Assembly Conditional, BYTE, WORD, LONG or Assembly Instruction",
                    true},
        MessageCase{"effects_without_comma", {"org 0", "|x mov x, #1 wz wc"},
                    "t - Error at (4,16) Expected End of Line or \",\"", true},
        MessageCase{"dat_not_in_column_0", {"nop", "|  DAT", "nop"},
                    "t(4,3) Error : Block must start in column 0", true},
        // One-token operands that are not plain values keep their messages.
        MessageCase{"operand_unresolved", {"org 0", "|x mov x, #nowhere"},
                    "t(4,11) Error : Unresolved Symbol - nowhere", true},
        MessageCase{"operand_not_long", {"org 0", "byte 1", "|b byte 2", "mov b, #1"},
                    "t(6,13) Error : Not a Long Address", true},
        MessageCase{"operand_float_name", {"org 0", "|x mov x, #f", "|CON", "|  f = 1.5"},
                    "t(4,12) Error : Float not allowed in Integer Expression", true},
        MessageCase{"operand_float_literal", {"org 0", "|x mov x, #1.5"},
                    "t(4,14) Error : Float not allowed in Integer Expression", true},
        MessageCase{"operand_method_name", {"org 0", "|x mov x, #main"},
                    "t - Error at (4,1) Invalid token in Calc_Tree_Const 00000000 ", true}),
    MessageCaseName);

// A label whose name is defined twice stops the stage after pass 1: nothing
// is assembled and no image is written.
TEST(AssemblerMessages, PassOneErrorStopsBeforePassTwo) {
  Compiled b = CompileSource(DatProgram({"org 0", "|x mov x, #$200", "|x long 0"}));
  EXPECT_NE(b.run.out.find("Symbol already allocated here x"), std::string::npos) << b.run.out;
  EXPECT_EQ(b.run.out.find("Parameter exceeds"), std::string::npos) << b.run.out;
}

}  // namespace

namespace {

struct DatFileCase {
  const char* what;
  std::vector<std::string> lines;
  const char* dat;
};

void PrintTo(const DatFileCase& c, std::ostream* os) { *os << c.what; }

class DatFile : public testing::TestWithParam<DatFileCase> {};

// tvkc -c writes the top object's DAT section as t.dat.
TEST_P(DatFile, Written) {
  const DatFileCase& c = GetParam();
  tvktest::ScratchDir dir;
  dir.write("blob.bin", "ABCDE");
  Compiled b = CompileIn(dir, {{"t.spin", DatProgram(c.lines)}}, "-c t.spin", "t");
  ASSERT_TRUE(dir.exists("t.dat")) << b.run.out;
  EXPECT_EQ(Hex(dir.read("t.dat")), c.dat) << b.run.out;
  EXPECT_EQ(b.run.out.find("Error"), std::string::npos) << b.run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Checks, DatFile,
    testing::Values(
        DatFileCase{"instructions",
                    {"org 0", "mov x, #5", "mov x, #5 wz, wc", "mov x, #5 nr", "jmp #0", "nop",
                     "|x long 0"},
                    "05 0A FC A0 05 0A FC A3 05 0A 7C A0 00 00 7C 5C 00 00 00 00 00 00 00 00"},
        DatFileCase{"call_and_locals",
                    {"org 0", "call #work", "|g1 nop", "|:loop jmp #:loop", "|work nop",
                     "|:loop jmp #:loop", "|work_ret ret"},
                    "03 0A FC 5C 00 00 00 00 02 00 7C 5C 00 00 00 00 04 00 7C 5C 00 00 7C 5C"},
        DatFileCase{"data",
                    {"byte 1, 2, 3", "word 1", "long 1", "byte 7[4]", "byte -1", "long 1.0"},
                    "01 02 03 00 01 00 00 00 01 00 00 00 07 07 07 07 FF 00 00 00 00 00 80 3F"},
        DatFileCase{"res_fit", {"org 0", "nop", "res 2", "long 5", "long 6", "fit 8"},
                    "00 00 00 00 05 00 00 00 06 00 00 00"},
        DatFileCase{"file", {"file \"blob.bin\"", "long 0"},
                    "41 42 43 44 45 00 00 00 00 00 00 00"}),
    [](const testing::TestParamInfo<DatFileCase>& i) { return std::string(i.param.what); });

}  // namespace
