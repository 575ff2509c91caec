// Spin bytecode disassembler: one instruction of an object's image to one
// listing text, plus the data-mode tracking that tells the method writer
// when the rest of a method is string data. Also a whole-image dump for
// debugging.
#include "disassembler.h"

#include <cstdio>
#include <iterator>
#include <set>
#include <vector>

DisassemblerState Disasm;

const char* const SprNames[16] = {"PAR",  "CNT",  "INA",  "INB",  "OUTA", "OUTB", "DIRA", "DIRB",
                                  "CTRA", "CTRB", "FRQA", "FRQB", "PHSA", "PHSB", "VCFG", "VSCL"};

constexpr OpText MathOpSymbols[kMathOpCount] = {
    {moRor, "->"},       {moRol, "-<"},         {moShr, ">>"},       {moShl, "<<"},
    {moLimitMin, "#>"},  {moLimitMax, "<#"},    {moNeg, "-"},        {moBitNot, "!"},
    {moBitAnd, "&"},     {moAbs, "||"},         {moBitOr, "|"},      {moBitXor, "^"},
    {moAdd, "+"},        {moSub, "-"},          {moSar, "~>"},       {moRev, "><"},
    {moLogicAnd, "AND"}, {moEncode, ">|"},      {moLogicOr, "OR"},   {moDecode, "|<"},
    {moMultiply, "*"},   {moMultiplyHigh, "**"}, {moDivide, "/"},    {moModulo, "//"},
    {moSqrt, "^^"},      {moLess, "<"},         {moGreater, ">"},    {moNotEqual, "<>"},
    {moEqual, "=="},     {moLessEqual, "=<"},   {moGreaterEqual, "=>"}, {moLogicNot, "NOT"},
};
static_assert(Consecutive(MathOpSymbols) && MathOpSymbols[0].Op == 0);

namespace {

constexpr uint32_t kCodeSize = 32768;

// Operands may run past the end of the image after an overflow; such bytes
// read as 0 rather than outside the buffer.
uint8_t CodeAt(uint32_t index) {
  if (!Disasm.DisasmCode || index >= kCodeSize) return 0;
  return Disasm.DisasmCode[index];
}

std::string Hex(uint32_t value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", digits, value);
  return buf;
}

std::string Dec(int64_t value) { return std::to_string(value); }

// Reads a jump offset and gives "<target> <offset>"; raises the code end
// when the jump reaches further forward than any before.
std::string TargetAndOffset(bool isJump) {
  int32_t offset = ReadCodeOffset();
  int32_t dest = static_cast<int32_t>(Disasm.DisasmPC) + offset;
  if (isJump && dest > static_cast<int32_t>(Disasm.DisasmCodeEnd))
    Disasm.DisasmCodeEnd = static_cast<uint16_t>(dest);
  uint32_t target = static_cast<uint32_t>(dest) + Disasm.DisasmBase;
  return Hex(target & 0xFFFF, 4) + " " + Dec(offset);
}

void RegisterOperation(const char* lead) {
  uint8_t r = ReadCodeByte();
  AppendDisasmText(lead);
  const uint32_t reg = kRegisterFileBase + (r & 0x1F);
  if (reg >= kSpecialRegisterBase) {
    AppendDisasmText(SprNames[reg - kSpecialRegisterBase]);
  } else {
    AppendDisasmText("$");
    AppendDisasmText(Hex(reg, 3));
  }
  AppendDisasmText(" ");
  switch ((r >> 5) & 3) {
    case vaRead: AppendDisasmText("Read"); break;
    case vaWrite: AppendDisasmText("Write"); break;
    case vaAssign: DecodeVarSubOp(); break;
    default: AppendDisasmText("Address"); break;
  }
}

void VariableOperation(uint8_t op) {
  AppendDisasmText("Variable Operation ");
  AppendDisasmText((op & kVarLocal) ? "Local " : "Global ");
  AppendDisasmText("Offset - " + Dec(((op - opVariable) & 0x1C) >> 2) + " ");
  switch (op & 3) {
    case vaRead: AppendDisasmText("Read"); break;
    case vaWrite: AppendDisasmText("Write"); break;
    case vaAssign: AppendDisasmText("Assign "); DecodeVarSubOp(); break;
    default: AppendDisasmText("Address"); break;
  }
}

void MemoryOperation(uint8_t op) {
  static const char* const sizes[4] = {"Byte ", "Word ", "Long ", ""};
  static const char* const bases[4] = {"POP Address ", "PBASE + ", "VBASE + ", "DBASE + "};
  static const char* const actions[4] = {"READ ", "WRITE ", "ASSIGN ", "ADDRESS "};
  static_assert(msByte == 0 && msLong == 2 && mbPop == 0 && mbDbase == 3 && vaRead == 0 &&
                vaAddress == 3);
  const uint8_t base = (op >> 2) & 3;
  const uint8_t action = op & 3;
  AppendDisasmText("Memory Op ");
  AppendDisasmText(sizes[((op - opMemory) >> 5) & 3]);
  AppendDisasmText(bases[base]);
  if (op & kMemIndexed) AppendDisasmText("POP Index ");
  AppendDisasmText(actions[action]);
  if (base != mbPop) {
    uint16_t index = ReadCodeIndex();
    AppendDisasmText("Address = " + Hex(index, 4));
    if (action == vaAssign) AppendDisasmText(" ");
  }
  if (action == vaAssign) DecodeVarSubOp();
}

// The texts of the opcodes that take no operand and say nothing more, and of
// the small families decoded by a table; each table is consecutive.
constexpr OpText kJumps[] = {
    {opTjz, "tjz "}, {opDjnz, "djnz "}, {opJz, "jz "}, {opJnz, "jnz "}};
constexpr OpText kPlainOps[] = {
    {opValueLookUp, "Value LookUp"},
    {opValueLookDown, "Value LookDown"},
    {opRangeLookUp, "Range LookUp"},
    {opRangeLookDown, "Range LookDown"},
    {opPop, "Pop"},
    {opRun, "Run"},
    {opStrSize, "StrSize(String)"},
    {opStrComp, "StrComp(String, String)"},
    {opByteFill, "ByteFill(Start, Value, Count)"},
    {opWordFill, "WordFill(Start, Value, Count)"},
    {opLongFill, "LongFill(Start, Value, Count)"},
    {opWaitPeq, "WaitPEQ(Data, Mask, Port)"},
    {opByteMove, "ByteMove(To, From, Count)"},
    {opWordMove, "WordMove(To, From, Count)"},
    {opLongMove, "LongMove(To, From, Count)"},
    {opWaitPne, "WaitPNE(Data, Mask, Port)"},
    {opClkSet, "ClkSet(Mode, Freq)"},
    {opCogStop, "CogStop(id)"},
    {opLockRet, "LockRet(id)"},
    {opWaitCnt, "WaitCnt(count)"},
    {opSprRead, "SPR[nybble] Read"},
    {opSprWrite, "SPR[nybble] Write"},
    {opSprAssign, nullptr},  // decoded with its sub-operation
    {opWaitVid, "WaitVID(Colours, Pixels)"},
};
// By the push form; the forms with kNoPushBit share the text.
constexpr OpText kCogLock[] = {{opCogInitPush, "CogInit(Id, Addr, Ptr)"},
                               {opLockNewPush, "LockNew"},
                               {opLockSetPush, "LockSet(Id)"},
                               {opLockClrPush, "LockClr(Id)"}};
constexpr OpText kReturns[] = {{opAbort, "Abort"},
                               {opAbortValue, "Abort value"},
                               {opReturn, "Return"},
                               {opReturnValue, "Return value"}};
constexpr OpText kSmallConstants[] = {
    {opPushMinusOne, "$FFFFFFFF"}, {opPushZero, "$00000000"}, {opPushOne, "$00000001"}};
static_assert(Consecutive(kJumps) && Consecutive(kPlainOps) && Consecutive(kCogLock) &&
              Consecutive(kReturns) && Consecutive(kSmallConstants));
static_assert(kPlainOps[std::size(kPlainOps) - 1].Op == opWaitVid);

template <size_t N>
const char* TextOf(const OpText (&table)[N], uint8_t op) {
  return table[op - table[0].Op].Text;
}

}  // namespace

uint8_t ReadCodeByte() {
  uint8_t b = CodeAt(Disasm.DisasmPC);
  Disasm.DisasmPC = static_cast<uint16_t>(Disasm.DisasmPC + 1);
  return b;
}

uint16_t ReadCodeWord() {
  uint16_t lo = ReadCodeByte();
  uint16_t hi = ReadCodeByte();
  return static_cast<uint16_t>(lo | (hi << 8));
}

uint16_t ReadCodeIndex() {
  uint8_t b = ReadCodeByte();
  if (!(b & kTwoByteOperand)) return b & 0x7F;
  return static_cast<uint16_t>(((b & 0x7F) << 8) | ReadCodeByte());
}

int32_t ReadCodeOffset() {
  uint8_t b = ReadCodeByte();
  int32_t v = b & 0x7F;
  if (v & 0x40) v -= 0x80;
  if (b & kTwoByteOperand) v = v * 256 + ReadCodeByte();
  return v;
}

void AppendDisasmText(const std::string& text) { Disasm.DisasmLine += text; }

void DecodeVarSubOp() {
  uint8_t s = ReadCodeByte();
  switch (s & kSoSimpleMask) {
    case soWrite: AppendDisasmText("Write"); break;
    case soRepeatVar: AppendDisasmText("Repeat-Var loop Address= " + TargetAndOffset(false)); break;
    case soRepeatVarPopStep:
      AppendDisasmText("Repeat-Var loop (pop step) Address= " + TargetAndOffset(false));
      break;
    case soRandomForward: AppendDisasmText("?VAR Random Forward (long)"); break;
    case soRandomReverse: AppendDisasmText("VAR? Random Reverse (long)"); break;
    case soSignExtendByte: AppendDisasmText("~VAR Sign extend Byte"); break;
    case soSignExtendWord: AppendDisasmText("~~VAR Sign extend Word"); break;
    case soPostClear: AppendDisasmText("VAR~ Post-clear"); break;
    case soPostSet: AppendDisasmText("VAR~~ Post-set"); break;
    default: {
      static const char* const sizes[4] = {"Bit", "Byte", "Word", "Long"};
      static_assert(scBit == 0 && scByte == 2 && scWord == 4 && scLong == 6);
      const char* step = nullptr;
      switch (s & kSoStepMask) {
        case soPreIncrement: step = "++VAR pre-inc "; break;
        case soPostIncrement: step = "VAR++ post inc "; break;
        case soPreDecrement: step = "--VAR pre-dec "; break;
        case soPostDecrement: step = "VAR-- post-dec "; break;
      }
      if (step) {
        AppendDisasmText(step);
        AppendDisasmText(sizes[(s & kSoSizeMask) >> 1]);
      } else if (s & soMathOp) {
        AppendDisasmText("Mathop ");
        if (s & kSoSwapped) AppendDisasmText("!");
        AppendDisasmText(MathOpSymbols[s & kSoMathOpMask].Text);
      }
      break;
    }
  }
  if (s & soPush) AppendDisasmText(" Push");
}

void DisasmInstruction() {
  uint16_t start = Disasm.DisasmPC;
  uint8_t op = ReadCodeByte();
  Disasm.DisasmOpcode = op;
  Disasm.DisasmLine.clear();

  if (op <= opDropAnchorTry) {
    AppendDisasmText("Drop Anchor ");
    if (!(op & kAnchorDropResult)) AppendDisasmText("Push ");
    if (op & kAnchorTry) AppendDisasmText("Try");
  } else if (op == opJmp) {
    AppendDisasmText("Jmp " + TargetAndOffset(true));
  } else if (op == opCallSub) {
    AppendDisasmText("Call Sub " + Dec(ReadCodeByte()));
  } else if (op == opCallObjSub || op == opCallObjSubIndexed) {
    uint8_t b = ReadCodeByte();
    uint16_t i = ReadCodeIndex();
    AppendDisasmText((op == opCallObjSub ? "Call Obj.Sub " : "Call Obj.Sub[ ]") + Dec(b) + " " +
                     Dec(i));
  } else if (op <= opJnz) {
    AppendDisasmText(std::string(TextOf(kJumps, op)) + "Address = " + TargetAndOffset(true));
  } else if (op == opCaseDone) {
    AppendDisasmText("Casedone ");
  } else if (op == opValueCase || op == opRangeCase) {
    AppendDisasmText(std::string(op == opValueCase ? "Value Case " : "Range Case ") +
                     "Address = " + TargetAndOffset(true));
  } else if (op == opLookDone) {
    AppendDisasmText("Lookdone");
  } else if (op == opSprAssign) {
    AppendDisasmText("SPR[nybble] Assign ");
    DecodeVarSubOp();
  } else if (op <= opWaitVid) {
    AppendDisasmText(TextOf(kPlainOps, op));
  } else if (op <= opLockClr) {
    AppendDisasmText(TextOf(kCogLock, op & ~kNoPushBit));
    if (!(op & kNoPushBit)) AppendDisasmText(" Push");
  } else if (op <= opReturnValue) {
    AppendDisasmText(TextOf(kReturns, op));
    if (Disasm.DisasmPC > Disasm.DisasmCodeEnd) Disasm.DisasmDataMode = true;
  } else if (op <= opPushOne) {
    AppendDisasmText("Constant " + Dec(op & 3) + " " + TextOf(kSmallConstants, op));
  } else if (op == opPushMask) {
    uint8_t m = ReadCodeByte();
    AppendDisasmText("Constant Mask Y=" + Dec(m) + " ");
    if (m & kMaskDecrement) AppendDisasmText("Decrement ");
    if (m & kMaskInvert) AppendDisasmText("Invert ");
    AppendDisasmText(Hex(MaskValue(m), 8));
  } else if (op <= opPushLong) {
    int count = op - opPushByte + 1;
    AppendDisasmText("Constant " + Dec(count) + " Bytes - ");
    for (int i = 0; i < count; ++i) AppendDisasmText(Hex(ReadCodeByte(), 2) + " ");
  } else if (op == opUnused) {
    AppendDisasmText("Unused");
  } else if (op == opRegisterBit) {
    RegisterOperation("Register [Bit] op ");
  } else if (op == opRegisterRange) {
    RegisterOperation("Register [Bit..Bit] op ");
  } else if (op == opRegister) {
    RegisterOperation("Register op ");
  } else if (op < opMemory) {
    VariableOperation(op);
  } else if (op < opMathOp) {
    MemoryOperation(op);
  } else {
    AppendDisasmText(std::string("Math Op ") + MathOpSymbols[op - opMathOp].Text);
  }

  uint16_t n = static_cast<uint16_t>(Disasm.DisasmPC - start - 1);
  std::string column;
  if (n <= 3) column.assign(3 * (4 - n), ' ');
  for (uint32_t i = 0; i <= n; ++i) column += Hex(CodeAt(static_cast<uint16_t>(start + i)), 2) + " ";
  Disasm.DisasmLine = column + " : " + Disasm.DisasmLine;
}

std::string DisassembleAt(const uint8_t* code, uint32_t& pc, uint32_t base) {
  Disasm.DisasmCode = code;
  Disasm.DisasmPC = static_cast<uint16_t>(pc);
  Disasm.DisasmBase = base;
  DisasmInstruction();
  pc = Disasm.DisasmPC;
  std::string line;
  line.swap(Disasm.DisasmLine);
  return line;
}

void SetDisasmCodeEnd(uint16_t address) { Disasm.DisasmCodeEnd = address; }
bool DisasmInData() { return Disasm.DisasmDataMode; }
void ClearDisasmDataMode() { Disasm.DisasmDataMode = false; }

// ---------------------------------------------------------------------------
// Whole-image dump (debug aid).

namespace {

uint32_t ImageWord(const uint8_t* image, uint32_t a) {
  if (a + 1 >= kCodeSize) return 0;
  return image[a] | (image[a + 1] << 8);
}

uint32_t ImageLong(const uint8_t* image, uint32_t a) {
  return ImageWord(image, a) | (ImageWord(image, a + 2) << 16);
}

void DumpDataRows(const uint8_t* image, uint32_t from, uint32_t to) {
  if (to > kCodeSize) to = kCodeSize;
  for (uint32_t a = from; a < to; a += 8) {
    std::string hex, text;
    for (uint32_t i = a; i < a + 8 && i < to; ++i) {
      hex += Hex(image[i], 2) + " ";
      text += (image[i] < 32 || image[i] > 126) ? '.' : static_cast<char>(image[i]);
    }
    hex.resize(24, ' ');
    std::printf("%s : %s %s\n", Hex(a, 4).c_str(), hex.c_str(), text.c_str());
  }
}

void DumpObject(const uint8_t* image, uint32_t address, int number, std::set<uint32_t>& seen) {
  if (address + 4 > kCodeSize || !seen.insert(address).second) return;
  uint32_t length = ImageWord(image, address);
  uint32_t counts = ImageWord(image, address + 2);
  uint32_t methodCount = (counts & 0xFF) ? (counts & 0xFF) - 1 : 0;
  uint32_t objectCount = counts >> 8;
  std::printf("Dumping Object %d At Address %s\n", number, Hex(address, 4).c_str());
  std::printf("Method Table %s %s\n", Hex(length, 4).c_str(), Hex(counts, 4).c_str());
  std::printf("%u Methods %u Objects\n", methodCount, objectCount);
  uint32_t datStart = address + 4 * (1 + methodCount + objectCount);
  uint32_t codeStart = address + length;
  std::vector<uint32_t> children;
  for (uint32_t i = 1; i <= methodCount + objectCount; ++i) {
    uint32_t entry = ImageLong(image, address + 4 * i);
    if (i <= methodCount) {
      uint32_t next = (i < methodCount) ? ImageWord(image, address + 4 * (i + 1)) : length;
      uint32_t offset = entry & 0xFFFF;
      if (address + offset < codeStart) codeStart = address + offset;
      std::printf("Entry %u Address %s Length %u Stack required %u\n", i,
                  Hex(address + offset, 4).c_str(), next > offset ? next - offset : 0,
                  entry >> 16);
    } else {
      uint32_t child = (address + (entry & 0xFFFF)) & 0xFFFF;
      std::printf("Entry %u External Object Address %s\n", i, Hex(child, 4).c_str());
      children.push_back(child);
    }
  }
  std::printf("DAT Area Data\n");
  DumpDataRows(image, datStart, codeStart);
  for (uint32_t i = 1; i <= methodCount; ++i) {
    uint32_t entry = ImageLong(image, address + 4 * i);
    uint32_t offset = entry & 0xFFFF;
    uint32_t next = (i < methodCount) ? ImageWord(image, address + 4 * (i + 1)) : length;
    uint32_t from = address + offset, to = address + (next > offset ? next : offset);
    std::printf("Method %u Length %u\n", i, to - from);
    std::printf("Address %s\n", Hex(from, 4).c_str());
    std::printf("Stack %u\n", entry >> 16);
    ClearDisasmDataMode();
    SetDisasmCodeEnd(static_cast<uint16_t>(from));
    uint32_t pc = from;
    while (pc < to && pc < kCodeSize && !DisasmInData()) {
      uint32_t at = pc;
      std::string line = DisassembleAt(image, pc, 0);
      std::printf("%d:%u : %s : %s\n", number, i, Hex(at, 4).c_str(), line.c_str());
    }
    if (pc < to) DumpDataRows(image, pc, to);
  }
  for (size_t k = 0; k < children.size(); ++k)
    DumpObject(image, children[k], number + 1 + static_cast<int>(k), seen);
}

}  // namespace

void DumpImage(const uint8_t* image) {
  static const char* const names[5] = {"pbase ", "vbase ", "dbase ", "pcurr ", "dcurr "};
  for (int i = 0; i < 5; ++i)
    std::printf("%s%s\n", names[i], Hex(ImageWord(image, 6 + 2 * i), 4).c_str());
  std::set<uint32_t> seen;
  DumpObject(image, ImageWord(image, 6), 0, seen);
}
