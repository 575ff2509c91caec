// Decoded texts, byte columns, operand readers and data-mode tracking of the
// bytecode disassembler.
#include "disassembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A zero-filled 32768-byte hub; put writes each value as one byte from `at` upward.
struct Image {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(32768, 0);
  void put(uint32_t at, std::initializer_list<int> values) {
    for (int v : values) bytes[at++] = static_cast<uint8_t>(v);
  }
};

// One instruction: code goes in at `at`, base is handed to DisassembleAt and is added into jump
// targets, and line is the full expected text.
struct DecodeCase {
  std::vector<int> code;
  uint32_t at;
  uint32_t base;
  const char* line;
};

class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, LineAndLength) {
  DisassemblerState d;
  const DecodeCase& c = GetParam();
  Image img;
  uint32_t at = c.at;
  for (int v : c.code) img.bytes[at++] = static_cast<uint8_t>(v);
  // Code end at the instruction itself and data mode off, so it is decoded as code; pc must then
  // sit just past its last byte and no text may remain pending in DisasmLine.
  SetDisasmCodeEnd(d, static_cast<uint16_t>(c.at));
  ClearDisasmDataMode(d);
  uint32_t pc = c.at;
  EXPECT_EQ(DisassembleAt(d, img.bytes.data(), pc, c.base), c.line);
  EXPECT_EQ(pc, c.at + c.code.size());
  EXPECT_TRUE(d.DisasmLine.empty());
}

// Byte column: right-aligned in 15 characters for up to 5 bytes, then " : ".
const DecodeCase kCases[] = {
    {{0x00}, 0, 0, "            00  : Drop Anchor Push "},
    {{0x01}, 0, 0, "            01  : Drop Anchor "},
    {{0x02}, 0, 0, "            02  : Drop Anchor Push Try"},
    {{0x03}, 0, 0, "            03  : Drop Anchor Try"},
    {{0x04, 0x7E}, 0x20, 0x10, "         04 7E  : Jmp 0030 -2"},
    {{0x04, 0x02}, 0x20, 0x10, "         04 02  : Jmp 0034 2"},
    {{0x05, 0x03}, 0, 0, "         05 03  : Call Sub 3"},
    {{0x06, 0x04, 0x02}, 0, 0, "      06 04 02  : Call Obj.Sub 4 2"},
    {{0x07, 0x04, 0x81, 0x00}, 0, 0, "   07 04 81 00  : Call Obj.Sub[ ]4 256"},
    {{0x08, 0x05}, 0x20, 0x10, "         08 05  : tjz Address = 0037 5"},
    {{0x09, 0x7B}, 0x20, 0x10, "         09 7B  : djnz Address = 002D -5"},
    {{0x0A, 0x80, 0x40}, 0x20, 0, "      0A 80 40  : jz Address = 0063 64"},
    {{0x0B, 0xFF, 0xBF}, 0x100, 0, "      0B FF BF  : jnz Address = 00C2 -65"},
    {{0x0C}, 0, 0, "            0C  : Casedone "},
    {{0x0D, 0x03}, 0x20, 0, "         0D 03  : Value Case Address = 0025 3"},
    {{0x0E, 0x03}, 0x20, 0, "         0E 03  : Range Case Address = 0025 3"},
    {{0x0F}, 0, 0, "            0F  : Lookdone"},
    {{0x10}, 0, 0, "            10  : Value LookUp"},
    {{0x13}, 0, 0, "            13  : Range LookDown"},
    {{0x14}, 0, 0, "            14  : Pop"},
    {{0x17}, 0, 0, "            17  : StrComp(String, String)"},
    {{0x1B}, 0, 0, "            1B  : WaitPEQ(Data, Mask, Port)"},
    {{0x1F}, 0, 0, "            1F  : WaitPNE(Data, Mask, Port)"},
    {{0x23}, 0, 0, "            23  : WaitCnt(count)"},
    {{0x24}, 0, 0, "            24  : SPR[nybble] Read"},
    {{0x25}, 0, 0, "            25  : SPR[nybble] Write"},
    {{0x26, 0x26}, 0, 0, "         26 26  : SPR[nybble] Assign ++VAR pre-inc Long"},
    {{0x27}, 0, 0, "            27  : WaitVID(Colours, Pixels)"},
    {{0x28}, 0, 0, "            28  : CogInit(Id, Addr, Ptr) Push"},
    {{0x29}, 0, 0, "            29  : LockNew Push"},
    {{0x2C}, 0, 0, "            2C  : CogInit(Id, Addr, Ptr)"},
    {{0x2F}, 0, 0, "            2F  : LockClr(Id)"},
    {{0x30}, 0, 0, "            30  : Abort"},
    {{0x31}, 0, 0, "            31  : Abort value"},
    {{0x32}, 0, 0, "            32  : Return"},
    {{0x33}, 0x1A, 0, "            33  : Return value"},
    {{0x34}, 0, 0, "            34  : Constant 0 $FFFFFFFF"},
    {{0x35}, 0, 0, "            35  : Constant 1 $00000000"},
    {{0x36}, 0, 0, "            36  : Constant 2 $00000001"},
    {{0x37, 0x00}, 0, 0, "         37 00  : Constant Mask Y=0 00000002"},
    {{0x37, 0x21}, 0x18, 0, "         37 21  : Constant Mask Y=33 Decrement 00000003"},
    {{0x37, 0x60}, 0, 0, "         37 60  : Constant Mask Y=96 Decrement Invert FFFFFFFE"},
    {{0x37, 0x1F}, 0, 0, "         37 1F  : Constant Mask Y=31 00000001"},
    {{0x37, 0x40}, 0, 0, "         37 40  : Constant Mask Y=64 Invert FFFFFFFD"},
    {{0x37, 0x9E}, 0, 0, "         37 9E  : Constant Mask Y=158 80000000"},
    {{0x38, 0xFF}, 0, 0, "         38 FF  : Constant 1 Bytes - FF "},
    {{0x39, 0x03, 0xE8}, 0, 0, "      39 03 E8  : Constant 2 Bytes - 03 E8 "},
    {{0x3B, 0x12, 0x34, 0x56, 0x78}, 0, 0, "3B 12 34 56 78  : Constant 4 Bytes - 12 34 56 78 "},
    {{0x3C}, 0, 0, "            3C  : Unused"},
    {{0x3F, 0x91}, 0, 0, "         3F 91  : Register op CNT Read"},
    {{0x3F, 0x89}, 0, 0, "         3F 89  : Register op $1E9 Read"},
    {{0x3F, 0xB4}, 0, 0, "         3F B4  : Register op OUTA Write"},
    {{0x3F, 0xF6}, 0, 0, "         3F F6  : Register op DIRA Address"},
    {{0x3D, 0xD6, 0x4C}, 0, 0, "      3D D6 4C  : Register [Bit] op DIRA Mathop +"},
    {{0x3E, 0x94}, 0, 0, "         3E 94  : Register [Bit..Bit] op OUTA Read"},
    {{0x40}, 0, 0, "            40  : Variable Operation Global Offset - 0 Read"},
    {{0x45}, 0, 0, "            45  : Variable Operation Global Offset - 1 Write"},
    {{0x64}, 0, 0, "            64  : Variable Operation Local Offset - 1 Read"},
    {{0x7F}, 0, 0, "            7F  : Variable Operation Local Offset - 7 Address"},
    {{0x66, 0x2E}, 0, 0, "         66 2E  : Variable Operation Local Offset - 1 Assign VAR++ post inc Long"},
    {{0x42, 0xCC}, 0, 0, "         42 CC  : Variable Operation Global Offset - 0 Assign Mathop + Push"},
    {{0x87, 0x80, 0x05}, 0, 0, "      87 80 05  : Memory Op Byte PBASE + ADDRESS Address = 0005"},
    {{0x80}, 0, 0, "            80  : Memory Op Byte POP Address READ "},
    {{0x91}, 0, 0, "            91  : Memory Op Byte POP Address POP Index WRITE "},
    {{0xA4, 0x10}, 0, 0, "         A4 10  : Memory Op Word PBASE + READ Address = 0010"},
    {{0xC9, 0x08}, 0, 0, "         C9 08  : Memory Op Long VBASE + WRITE Address = 0008"},
    {{0xDE, 0x04, 0x4C}, 0, 0, "      DE 04 4C  : Memory Op Long DBASE + POP Index ASSIGN Address = 0004 Mathop +"},
    {{0x82, 0x18}, 0, 0, "         82 18  : Memory Op Byte POP Address ASSIGN VAR~ Post-clear"},
    {{0xE0}, 0, 0, "            E0  : Math Op ->"},
    {{0xE1}, 0, 0, "            E1  : Math Op -<"},
    {{0xE6}, 0, 0, "            E6  : Math Op -"},
    {{0xE9}, 0, 0, "            E9  : Math Op ||"},
    {{0xEC}, 0, 0, "            EC  : Math Op +"},
    {{0xFF}, 0, 0, "            FF  : Math Op NOT"},
    // Six bytes: a memory assign with a repeat-var loop sub-operation.
    {{0xC6, 0x81, 0x00, 0x02, 0x80, 0x10}, 0x40, 0x10,
     "C6 81 00 02 80 10  : Memory Op Long PBASE + ASSIGN Address = 0100 Repeat-Var loop Address= 0066 16"},
};

// Targets are the address after the instruction plus the signed offset plus base: 04 7E at 0x20
// with base 0x10 gives 0x22 - 2 + 0x10 = 0x30, 0B FF BF at 0x100 gives 0x103 - 65 = 0xC2, and the
// six-byte row gives 0x46 + 16 + 0x10 = 0x66, its byte column overrunning the 15 characters.
INSTANTIATE_TEST_SUITE_P(Opcodes, DecodeTable, ::testing::ValuesIn(kCases));

// s is the sub-operation byte that follows the $42 opcode; text is what the line shows after the
// fixed prefix.
struct SubOpCase {
  int s;
  const char* text;
};

class SubOpTable : public ::testing::TestWithParam<SubOpCase> {};

// Sub-operation texts, through the variable assign opcode $42.
TEST_P(SubOpTable, Text) {
  DisassemblerState d;
  Image img;
  // The 7E after the sub-op is read only by the repeat-var forms, as offset -2: 0x23 - 2 + 0x10 =
  // 0x31 is the "0031" in their texts.
  img.put(0x20, {0x42, GetParam().s, 0x7E});
  SetDisasmCodeEnd(d, 0x20);
  uint32_t pc = 0x20;
  std::string line = DisassembleAt(d, img.bytes.data(), pc, 0x10);
  std::string prefix = "Variable Operation Global Offset - 0 Assign ";
  size_t at = line.find(prefix);
  ASSERT_NE(at, std::string::npos) << line;
  EXPECT_EQ(line.substr(at + prefix.size()), GetParam().text);
}

// Bit 0x80 adds " Push", as the 00/80, 04/84 and 4C/CC pairs show, and 0x06 differs from 0x02 only
// by the popped step.
const SubOpCase kSubOps[] = {
    {0x00, "Write"},
    {0x80, "Write Push"},
    {0x02, "Repeat-Var loop Address= 0031 -2"},
    {0x06, "Repeat-Var loop (pop step) Address= 0031 -2"},
    {0x08, "?VAR Random Forward (long)"},
    {0x0C, "VAR? Random Reverse (long)"},
    {0x10, "~VAR Sign extend Byte"},
    {0x94, "~~VAR Sign extend Word Push"},
    {0x18, "VAR~ Post-clear"},
    {0x1C, "VAR~~ Post-set"},
    {0x20, "++VAR pre-inc Bit"},
    {0x22, "++VAR pre-inc Byte"},
    {0x26, "++VAR pre-inc Long"},
    {0x2C, "VAR++ post inc Word"},
    {0x2E, "VAR++ post inc Long"},
    {0x36, "--VAR pre-dec Long"},
    {0xBE, "VAR-- post-dec Long Push"},
    {0x4C, "Mathop +"},
    {0xCC, "Mathop + Push"},
    {0x6F, "Mathop !><"},
    {0x5F, "Mathop NOT"},
    {0x04, ""},
    {0x84, " Push"},
};

INSTANTIATE_TEST_SUITE_P(SubOperations, SubOpTable, ::testing::ValuesIn(kSubOps));

// Bytes at the reader's position, the value it must give and how many bytes it must consume.
struct ReaderCase {
  std::vector<int> bytes;
  int32_t value;
  uint16_t length;
};

TEST(OperandReaders, Offset) {
  DisassemblerState d;
  // A first byte below 0x80 is one 7-bit signed offset (0x40 is -64, 0x7F is -1); otherwise it and
  // the next byte form a 15-bit signed offset, high byte first: 81 2C is 0x012C = 300, FF BF is
  // 0x7FBF - 0x8000 = -65.
  const ReaderCase cases[] = {
      {{0x3F}, 63, 1},         {{0x40}, -64, 1},        {{0x00}, 0, 1},
      {{0x7F}, -1, 1},         {{0xFF, 0xFF}, -1, 2},   {{0xBF, 0xFF}, 16383, 2},
      {{0xFF, 0xBF}, -65, 2},  {{0x80, 0x3F}, 63, 2},   {{0xC0, 0x00}, -16384, 2},
      {{0x81, 0x2C}, 300, 2},
  };
  for (const auto& c : cases) {
    Image img;
    for (size_t i = 0; i < c.bytes.size(); ++i) img.bytes[100 + i] = static_cast<uint8_t>(c.bytes[i]);
    d.DisasmCode = img.bytes.data();
    d.DisasmPC = 100;
    // std::hex prints the first byte of a failing case.
    EXPECT_EQ(ReadCodeOffset(d), c.value) << std::hex << c.bytes[0];
    EXPECT_EQ(d.DisasmPC, 100 + c.length);
  }
}

TEST(OperandReaders, IndexWordByte) {
  DisassemblerState d;
  Image img;
  // Indexes: 7F is one byte, 127; 80 05 drops the top bit to give 5; FF FF gives 0x7FFF = 32767.
  // The word 34 12 is read low byte first as 0x1234, then AB as a byte: 1 + 2 + 2 + 2 + 1 = 8
  // bytes.
  img.put(0, {0x7F, 0x80, 0x05, 0xFF, 0xFF, 0x34, 0x12, 0xAB});
  d.DisasmCode = img.bytes.data();
  d.DisasmPC = 0;
  EXPECT_EQ(ReadCodeIndex(d), 0x7F);
  EXPECT_EQ(ReadCodeIndex(d), 5);
  EXPECT_EQ(ReadCodeIndex(d), 32767);
  EXPECT_EQ(ReadCodeWord(d), 0x1234);
  EXPECT_EQ(ReadCodeByte(d), 0xAB);
  EXPECT_EQ(d.DisasmPC, 8);
}

// An instruction whose operands would lie past the image reads them as 0 and
// never outside the buffer (the sanitizer build checks the "never").
TEST(OperandReaders, NeverReadsPastTheImage) {
  DisassemblerState d;
  // The buffer is exactly one hub long, so every operand byte of an opcode at 32767 lies beyond
  // it.
  std::vector<uint8_t> exact(32768, 0);
  exact[32767] = 0xC6;  // needs index, sub-op and offset bytes
  uint32_t pc = 32767;
  std::string line = DisassembleAt(d, exact.data(), pc, 0);
  // With zeros read past the end the index is one byte and sub-op 00 is a plain write that takes
  // no offset, so only three bytes are consumed.
  EXPECT_EQ(pc, 32767u + 3);
  EXPECT_EQ(line.substr(0, 21), "      C6 00 00  : Mem");
  // A four-byte constant whose operand bytes all lie past the end shows them as zeros.
  exact[32767] = 0x3B;
  pc = 32767;
  line = DisassembleAt(d, exact.data(), pc, 0);
  EXPECT_EQ(line, "3B 00 00 00 00  : Constant 4 Bytes - 00 00 00 00 ");
  // A pc beyond the buffer as well.
  pc = 40000;
  // The opcode itself also reads as 0, a one-byte instruction, so pc moves on by one.
  line = DisassembleAt(d, exact.data(), pc, 0);
  EXPECT_EQ(line, "            00  : Drop Anchor Push ");
  EXPECT_EQ(pc, 40001u);
}

// Walks a method as the method writer does: instruction by instruction
// until data mode, and gives the address where data mode began (or 0).
uint32_t DataModeStart(DisassemblerState& d, Image& img, uint32_t start, uint32_t end) {
  ClearDisasmDataMode(d);
  // Starting with code end at the method's first byte leaves only jumps met in this walk to push
  // the end forward.
  SetDisasmCodeEnd(d, static_cast<uint16_t>(start));
  uint32_t pc = start;
  while (pc < end) {
    DisassembleAt(d, img.bytes.data(), pc, 0x10);
    // pc already points past the instruction that turned data mode on, so this is where the data
    // begins.
    if (DisasmInData(d)) return pc;
  }
  return 0;
}

TEST(DataMode, ReturnAtEndOfMethod) {
  DisassemblerState d;
  Image img;
  // push 1, return value, then string data "Hi"
  img.put(0x18, {0x36, 0x33, 'H', 'i', 0});
  // Data starts right after the return at 0x19, at 0x1A.
  EXPECT_EQ(DataModeStart(d, img, 0x18, 0x1D), 0x1Au);
}

TEST(DataMode, ReturnInsideIfIsNotTheEnd) {
  DisassemblerState d;
  Image img;
  // if x: return; (jz over the return) ; then return at the end.
  //   18: 40        read global 0
  //   19: 0A 01     jz 001C
  //   1B: 32        return   <- the jump target lies beyond it
  //   1C: 32        return   <- data mode here
  img.put(0x18, {0x40, 0x0A, 0x01, 0x32, 0x32, 0xAA});
  // The jz target 0x1B + 1 = 0x1C lies past the first return, so code goes on; the return at 0x1C
  // reaches the end and data starts at 0x1D.
  EXPECT_EQ(DataModeStart(d, img, 0x18, 0x1E), 0x1Du);
}

TEST(DataMode, BackwardJumpsDoNotMoveTheEnd) {
  DisassemblerState d;
  Image img;
  //   18: 32        return  (nothing jumped beyond it)
  img.put(0x18, {0x32, 0x04, 0x7D});
  // Data mode begins at 0x19, before the backward jmp is ever read.
  EXPECT_EQ(DataModeStart(d, img, 0x18, 0x1B), 0x19u);
  // A repeat-var loop offset is not a jump for the code end.
  Image img2;
  //   18: 42 02 05   assign repeat-var (forward offset 5: not counted)
  //   1B: 32         return -> data mode
  img2.put(0x18, {0x42, 0x02, 0x05, 0x32});
  // Had the repeat-var offset counted, 0x1B + 5 = 0x20 would lie past the return and keep it from
  // ending the code.
  EXPECT_EQ(DataModeStart(d, img2, 0x18, 0x1C), 0x1Cu);
}

TEST(DataMode, StaysOnUntilCleared) {
  DisassemblerState d;
  Image img;
  img.put(0x18, {0x32, 0x32});
  EXPECT_EQ(DataModeStart(d, img, 0x18, 0x1A), 0x19u);
  uint32_t pc = 0x19;
  // Decoding another return once data mode is on keeps it on; only ClearDisasmDataMode turns it
  // off.
  DisassembleAt(d, img.bytes.data(), pc, 0);
  EXPECT_TRUE(DisasmInData(d));
  ClearDisasmDataMode(d);
  EXPECT_FALSE(DisasmInData(d));
}

}  // namespace
