// Spin bytecode disassembler: one instruction of an object's image to one
// listing text, plus the data-mode tracking that tells the method writer
// when the rest of a method is string data. Also a whole-image dump for
// debugging.
#include "disassembler.h"

#include <cstdio>
#include <iterator>
#include <set>
#include <vector>

#include "hex_text.h"

namespace {

// A decoded text and the opcode (or operator number) it stands for. Every
// table of them holds consecutive codes from its first entry on, which the
// disassembler checks at compile time, so no text can sit under a code that
// its name does not give.
struct OpText {
  uint8_t Op;        // the opcode or operator number
  const char* Text;  // how the listing writes it
};

// True when the entry at index i has the first entry's Op plus i. For example, a table starting at
// 5 with three entries must hold 5, 6 and 7. It is constexpr so that the static_asserts below run
// it at compile time.
template <size_t N>
constexpr bool Consecutive(const OpText (&table)[N]) {
  for (size_t i = 0; i < N; ++i)
    if (table[i].Op != table[0].Op + i) return false;
  return true;
}

}  // namespace

// Names of the special registers in register order. RegisterOperation indexes this by the register
// number minus kSpecialRegisterBase.
const char* const SprNames[16] = {"PAR",  "CNT",  "INA",  "INB",  "OUTA", "OUTB", "DIRA", "DIRB",
                                  "CTRA", "CTRB", "FRQA", "FRQB", "PHSA", "PHSB", "VCFG", "VSCL"};

// Indexed by operator number, both by DecodeVarSubOp (s & kSoMathOpMask) and by the math-op
// opcodes (op - opMathOp). The assert below pins entry i to operator i. moNeg and moSub both print
// as "-".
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
// Starting at 0 is what lets callers index this table directly by operator number, with no
// subtraction of the first Op as TextOf does for the other tables.
static_assert(Consecutive(MathOpSymbols) && MathOpSymbols[0].Op == 0);

namespace {

// Size of the image buffer. CodeAt, ImageWord and DumpDataRows bound their reads by it.
constexpr uint32_t kCodeSize = 32768;

// Declared ahead because the operation decoders below call them before their definitions.
// DecodeVarSubOp in turn reaches TargetAndOffset.
void AppendDisasmText(DisassemblerState& d, const std::string& text);
void DecodeVarSubOp(DisassemblerState& d);

// Operands may run past the end of the image after an overflow; such bytes
// read as 0 rather than outside the buffer.
uint8_t CodeAt(const DisassemblerState& d, uint32_t index) {
  // A null image reads as zeros as well, so decoding goes on without a buffer.
  if (!d.DisasmCode || index >= kCodeSize) return 0;
  return d.DisasmCode[index];
}

std::string Dec(int64_t value) { return std::to_string(value); }

// Reads a jump offset and gives "<target> <offset>"; raises the code end
// when the jump reaches further forward than any before.
std::string TargetAndOffset(DisassemblerState& d, bool isJump) {
  // The offset counts from DisasmPC after the operand has been read. For example, a jump opcode at
  // 0x100 with the single offset byte 5 leaves PC at 0x102, so dest is 0x107.
  int32_t offset = ReadCodeOffset(d);
  int32_t dest = static_cast<int32_t>(d.DisasmPC) + offset;
  // Only callers passing isJump true move the code end. The repeat-loop targets from
  // DecodeVarSubOp pass false. The code end decides in DisasmInstruction whether a return closes
  // the method's code.
  if (isJump && dest > static_cast<int32_t>(d.DisasmCodeEnd))
    d.DisasmCodeEnd = static_cast<uint16_t>(dest);
  // DisasmBase shifts only the printed target, not the code end. The 0xFFFF mask keeps a wrapped
  // or negative sum to four hex digits.
  uint32_t target = static_cast<uint32_t>(dest) + d.DisasmBase;
  return HexText(target & 0xFFFF, 4) + " " + Dec(offset);
}

void RegisterOperation(DisassemblerState& d, const char* lead) {
  // The low 5 bits of the operand byte select the register and bits 5–6 the access kind. For
  // example, 0x45 gives register kRegisterFileBase + 5 with kind 2.
  uint8_t r = ReadCodeByte(d);
  AppendDisasmText(d, lead);
  const uint32_t reg = kRegisterFileBase + (r & 0x1F);
  // Registers from kSpecialRegisterBase up print by name. Lower ones print as "$" and three hex
  // digits.
  if (reg >= kSpecialRegisterBase) {
    AppendDisasmText(d, SprNames[reg - kSpecialRegisterBase]);
  } else {
    AppendDisasmText(d, "$");
    AppendDisasmText(d, HexText(reg, 3));
  }
  AppendDisasmText(d, " ");
  switch ((r >> 5) & 3) {
    case vaRead: AppendDisasmText(d, "Read"); break;
    case vaWrite: AppendDisasmText(d, "Write"); break;
    // An assignment reads one more byte, its sub-operation, and prints that in place of an access
    // word.
    case vaAssign: DecodeVarSubOp(d); break;
    default: AppendDisasmText(d, "Address"); break;
  }
}

void VariableOperation(DisassemblerState& d, uint8_t op) {
  // The variable's index is bits 2–4 of op - opVariable, and kVarLocal picks local or global. For
  // example, op - opVariable = 0x0C gives offset 3. Only an assignment reads any further byte.
  AppendDisasmText(d, "Variable Operation ");
  AppendDisasmText(d, (op & kVarLocal) ? "Local " : "Global ");
  AppendDisasmText(d, "Offset - " + Dec(((op - opVariable) & 0x1C) >> 2) + " ");
  switch (op & 3) {
    case vaRead: AppendDisasmText(d, "Read"); break;
    case vaWrite: AppendDisasmText(d, "Write"); break;
    case vaAssign: AppendDisasmText(d, "Assign "); DecodeVarSubOp(d); break;
    default: AppendDisasmText(d, "Address"); break;
  }
}

void MemoryOperation(DisassemblerState& d, uint8_t op) {
  // The opcode's fields are: bits 5–6 of op - opMemory for the size, bits 2–3 for the base, bits
  // 0–1 for the action, and kMemIndexed for an index popped from the stack.
  static const char* const sizes[4] = {"Byte ", "Word ", "Long ", ""};
  static const char* const bases[4] = {"POP Address ", "PBASE + ", "VBASE + ", "DBASE + "};
  static const char* const actions[4] = {"READ ", "WRITE ", "ASSIGN ", "ADDRESS "};
  // The three text tables are indexed by the raw field values, so the enums must start and end
  // where the tables do.
  static_assert(msByte == 0 && msLong == 2 && mbPop == 0 && mbDbase == 3 && vaRead == 0 &&
                vaAddress == 3);
  const uint8_t base = (op >> 2) & 3;
  const uint8_t action = op & 3;
  AppendDisasmText(d, "Memory Op ");
  AppendDisasmText(d, sizes[((op - opMemory) >> 5) & 3]);
  AppendDisasmText(d, bases[base]);
  if (op & kMemIndexed) AppendDisasmText(d, "POP Index ");
  AppendDisasmText(d, actions[action]);
  // With mbPop the address comes off the stack, so there is no index operand. Every other base
  // reads one through ReadCodeIndex.
  if (base != mbPop) {
    uint16_t index = ReadCodeIndex(d);
    AppendDisasmText(d, "Address = " + HexText(index, 4));
    if (action == vaAssign) AppendDisasmText(d, " ");
  }
  // The sub-operation byte follows the address operand, so it must be read after it.
  if (action == vaAssign) DecodeVarSubOp(d);
}

// The texts of the opcodes that take no operand and say nothing more, and of
// the small families decoded by a table; each table is consecutive.
constexpr OpText kJumps[] = {
    {opTjz, "tjz "}, {opDjnz, "djnz "}, {opJz, "jz "}, {opJnz, "jnz "}};
// Covers every opcode from opValueLookUp to opWaitVid. DisasmInstruction tests opSprAssign before
// it reaches this table, so that entry's null text is never read.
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
// Each return opcode also triggers the data-mode check in DisasmInstruction.
constexpr OpText kReturns[] = {{opAbort, "Abort"},
                               {opAbortValue, "Abort value"},
                               {opReturn, "Return"},
                               {opReturnValue, "Return value"}};
// Texts of the 32-bit values pushed by the three one-byte constant opcodes.
constexpr OpText kSmallConstants[] = {
    {opPushMinusOne, "$FFFFFFFF"}, {opPushZero, "$00000000"}, {opPushOne, "$00000001"}};
static_assert(Consecutive(kJumps) && Consecutive(kPlainOps) && Consecutive(kCogLock) &&
              Consecutive(kReturns) && Consecutive(kSmallConstants));
// Pins the table's end to opWaitVid, so the branch taken for op <= opWaitVid indexes within the
// table.
static_assert(kPlainOps[std::size(kPlainOps) - 1].Op == opWaitVid);

// Subtracts the table's first code. The caller must have already placed op inside the table's
// range, as the order of DisasmInstruction's branches does.
template <size_t N>
const char* TextOf(const OpText (&table)[N], uint8_t op) {
  return table[op - table[0].Op].Text;
}

}  // namespace

uint8_t ReadCodeByte(DisassemblerState& d) {
  // DisasmPC is 16 bits, so it wraps to 0 after 0xFFFF. Any address at or past 32768 reads as 0
  // through CodeAt.
  uint8_t b = CodeAt(d, d.DisasmPC);
  d.DisasmPC = static_cast<uint16_t>(d.DisasmPC + 1);
  return b;
}

uint16_t ReadCodeWord(DisassemblerState& d) {
  // The word is little-endian: bytes 0x34 then 0x12 give 0x1234.
  uint16_t lo = ReadCodeByte(d);
  uint16_t hi = ReadCodeByte(d);
  return static_cast<uint16_t>(lo | (hi << 8));
}

uint16_t ReadCodeIndex(DisassemblerState& d) {
  uint8_t b = ReadCodeByte(d);
  // Without kTwoByteOperand the index is the low 7 bits (0–127). With it, those 7 bits become the
  // high byte of a 15-bit index: low bits 0x01 followed by 0x23 give 0x123.
  if (!(b & kTwoByteOperand)) return b & 0x7F;
  return static_cast<uint16_t>(((b & 0x7F) << 8) | ReadCodeByte(d));
}

int32_t ReadCodeOffset(DisassemblerState& d) {
  uint8_t b = ReadCodeByte(d);
  // The low 7 bits are signed, with bit 6 as the sign: 0x7F reads as -1. With kTwoByteOperand that
  // signed value becomes the high byte, so low bits 0x7F then 0x10 give -1 * 256 + 16 = -240.
  int32_t v = b & 0x7F;
  if (v & 0x40) v -= 0x80;
  if (b & kTwoByteOperand) v = v * 256 + ReadCodeByte(d);
  return v;
}

namespace {

void AppendDisasmText(DisassemblerState& d, const std::string& text) { d.DisasmLine += text; }

// The sub-operation byte of an assignment.
void DecodeVarSubOp(DisassemblerState& d) {
  // The byte is first matched, under kSoSimpleMask, against the fixed sub-operations. Anything
  // else is either a step (pre/post increment or decrement, sized by kSoSizeMask) or, with
  // soMathOp set, an operator numbered s & kSoMathOpMask.
  uint8_t s = ReadCodeByte(d);
  switch (s & kSoSimpleMask) {
    case soWrite: AppendDisasmText(d, "Write"); break;
    // A repeat loop's target is printed but passes false, so it never extends the method's code
    // end.
    case soRepeatVar: AppendDisasmText(d, "Repeat-Var loop Address= " + TargetAndOffset(d, false)); break;
    case soRepeatVarPopStep:
      AppendDisasmText(d, "Repeat-Var loop (pop step) Address= " + TargetAndOffset(d, false));
      break;
    case soRandomForward: AppendDisasmText(d, "?VAR Random Forward (long)"); break;
    case soRandomReverse: AppendDisasmText(d, "VAR? Random Reverse (long)"); break;
    case soSignExtendByte: AppendDisasmText(d, "~VAR Sign extend Byte"); break;
    case soSignExtendWord: AppendDisasmText(d, "~~VAR Sign extend Word"); break;
    case soPostClear: AppendDisasmText(d, "VAR~ Post-clear"); break;
    case soPostSet: AppendDisasmText(d, "VAR~~ Post-set"); break;
    default: {
      static const char* const sizes[4] = {"Bit", "Byte", "Word", "Long"};
      // The size codes are 0, 2, 4 and 6, so shifting right by one maps them onto indices 0–3. For
      // example, scWord (4) gives index 2, "Word".
      static_assert(scBit == 0 && scByte == 2 && scWord == 4 && scLong == 6);
      const char* step = nullptr;
      switch (s & kSoStepMask) {
        case soPreIncrement: step = "++VAR pre-inc "; break;
        case soPostIncrement: step = "VAR++ post inc "; break;
        case soPreDecrement: step = "--VAR pre-dec "; break;
        case soPostDecrement: step = "VAR-- post-dec "; break;
      }
      // When the byte is neither a step nor has soMathOp set, nothing is printed for the operation
      // itself. Only the push flag below can still add text.
      if (step) {
        AppendDisasmText(d, step);
        AppendDisasmText(d, sizes[(s & kSoSizeMask) >> 1]);
      } else if (s & soMathOp) {
        AppendDisasmText(d, "Mathop ");
        if (s & kSoSwapped) AppendDisasmText(d, "!");
        AppendDisasmText(d, MathOpSymbols[s & kSoMathOpMask].Text);
      }
      break;
    }
  }
  // soPush is tested for every sub-operation, simple or not.
  if (s & soPush) AppendDisasmText(d, " Push");
}

// Decodes one instruction at DisasmPC into DisasmLine.
void DisasmInstruction(DisassemblerState& d) {
  // The branches below depend on the order of the opcode values. Each test of the form op <= X
  // takes the codes from just past the previous branch up to X, so moving a branch changes which
  // codes every later branch catches.
  uint16_t start = d.DisasmPC;
  uint8_t op = ReadCodeByte(d);
  d.DisasmOpcode = op;
  d.DisasmLine.clear();

  if (op <= opDropAnchorTry) {
    AppendDisasmText(d, "Drop Anchor ");
    if (!(op & kAnchorDropResult)) AppendDisasmText(d, "Push ");
    if (op & kAnchorTry) AppendDisasmText(d, "Try");
  } else if (op == opJmp) {
    // Jmp, the conditional jumps and the case jumps pass true, so their targets can push the
    // method's code end forward.
    AppendDisasmText(d, "Jmp " + TargetAndOffset(d, true));
  } else if (op == opCallSub) {
    AppendDisasmText(d, "Call Sub " + Dec(ReadCodeByte(d)));
  } else if (op == opCallObjSub || op == opCallObjSubIndexed) {
    uint8_t b = ReadCodeByte(d);
    uint16_t i = ReadCodeIndex(d);
    AppendDisasmText(d, (op == opCallObjSub ? "Call Obj.Sub " : "Call Obj.Sub[ ]") + Dec(b) + " " +
                     Dec(i));
  } else if (op <= opJnz) {
    AppendDisasmText(d, std::string(TextOf(kJumps, op)) + "Address = " + TargetAndOffset(d, true));
  } else if (op == opCaseDone) {
    AppendDisasmText(d, "Casedone ");
  } else if (op == opValueCase || op == opRangeCase) {
    AppendDisasmText(d, std::string(op == opValueCase ? "Value Case " : "Range Case ") +
                     "Address = " + TargetAndOffset(d, true));
  } else if (op == opLookDone) {
    AppendDisasmText(d, "Lookdone");
  } else if (op == opSprAssign) {
    AppendDisasmText(d, "SPR[nybble] Assign ");
    DecodeVarSubOp(d);
  } else if (op <= opWaitVid) {
    AppendDisasmText(d, TextOf(kPlainOps, op));
  } else if (op <= opLockClr) {
    // The no-push forms share their push form's text. Clearing kNoPushBit maps them onto the
    // table, and " Push" is added only for the push forms.
    AppendDisasmText(d, TextOf(kCogLock, op & ~kNoPushBit));
    if (!(op & kNoPushBit)) AppendDisasmText(d, " Push");
  } else if (op <= opReturnValue) {
    AppendDisasmText(d, TextOf(kReturns, op));
    // A return is the end of the method's code only when the next byte lies beyond every forward
    // jump seen so far. For example, a jz to 0x30 keeps a return at 0x28 as code, while a return
    // at 0x35 turns on data mode and callers list the remaining bytes as data.
    if (d.DisasmPC > d.DisasmCodeEnd) d.DisasmDataMode = true;
  } else if (op <= opPushOne) {
    AppendDisasmText(d, "Constant " + Dec(op & 3) + " " + TextOf(kSmallConstants, op));
  } else if (op == opPushMask) {
    // The mask byte is printed in decimal, followed by its flags and the 32-bit value MaskValue
    // derives from it.
    uint8_t m = ReadCodeByte(d);
    AppendDisasmText(d, "Constant Mask Y=" + Dec(m) + " ");
    if (m & kMaskDecrement) AppendDisasmText(d, "Decrement ");
    if (m & kMaskInvert) AppendDisasmText(d, "Invert ");
    AppendDisasmText(d, HexText(MaskValue(m), 8));
  } else if (op <= opPushLong) {
    // opPushByte through opPushLong carry 1 to 4 following bytes, counted as op - opPushByte + 1
    // and printed in stream order.
    int count = op - opPushByte + 1;
    AppendDisasmText(d, "Constant " + Dec(count) + " Bytes - ");
    for (int i = 0; i < count; ++i) AppendDisasmText(d, HexText(ReadCodeByte(d), 2) + " ");
  } else if (op == opUnused) {
    AppendDisasmText(d, "Unused");
  } else if (op == opRegisterBit) {
    RegisterOperation(d, "Register [Bit] op ");
  } else if (op == opRegisterRange) {
    RegisterOperation(d, "Register [Bit..Bit] op ");
  } else if (op == opRegister) {
    RegisterOperation(d, "Register op ");
  } else if (op < opMemory) {
    // Opcodes between the register ops and opMemory are variable ops. Those from opMemory below
    // opMathOp are memory ops. Every code from opMathOp up is an operator, indexed from 0.
    VariableOperation(d, op);
  } else if (op < opMathOp) {
    MemoryOperation(d, op);
  } else {
    AppendDisasmText(d, std::string("Math Op ") + MathOpSymbols[op - opMathOp].Text);
  }

  // n counts the bytes after the opcode. Up to four bytes are right-aligned in a 12-character
  // field of three characters per byte: a two-byte instruction (n = 1) gets 9 spaces before "XX XX
  // ". Longer instructions get no padding.
  uint16_t n = static_cast<uint16_t>(d.DisasmPC - start - 1);
  std::string column;
  if (n <= 3) column.assign(3 * (4 - n), ' ');
  // The bytes are re-read by address from the image, so the column also shows the zeros read past
  // its end.
  for (uint32_t i = 0; i <= n; ++i) column += HexText(CodeAt(d, static_cast<uint16_t>(start + i)), 2) + " ";
  d.DisasmLine = column + " : " + d.DisasmLine;
}

}  // namespace

// Code, PC and base are rebound on every call, but DisasmCodeEnd and DisasmDataMode carry over.
// That way successive calls on one state see the jumps of earlier instructions. pc is cut to 16
// bits.
std::string DisassembleAt(DisassemblerState& d, const uint8_t* code, uint32_t& pc, uint32_t base) {
  d.DisasmCode = code;
  d.DisasmPC = static_cast<uint16_t>(pc);
  d.DisasmBase = base;
  DisasmInstruction(d);
  pc = d.DisasmPC;
  std::string line;
  // The swap hands the text out and leaves DisasmLine empty for the next call.
  line.swap(d.DisasmLine);
  return line;
}

// Callers set this to the method's start address, so until a forward jump is seen the first return
// ends the code.
void SetDisasmCodeEnd(DisassemblerState& d, uint16_t address) { d.DisasmCodeEnd = address; }
bool DisasmInData(const DisassemblerState& d) { return d.DisasmDataMode; }
void ClearDisasmDataMode(DisassemblerState& d) { d.DisasmDataMode = false; }

// ---------------------------------------------------------------------------
// Whole-image dump (debug aid).

namespace {

uint32_t ImageWord(const uint8_t* image, uint32_t a) {
  // The word is little-endian. If its second byte would lie at or past 32768, the whole word reads
  // as 0.
  if (a + 1 >= kCodeSize) return 0;
  return image[a] | (image[a + 1] << 8);
}

uint32_t ImageLong(const uint8_t* image, uint32_t a) {
  return ImageWord(image, a) | (ImageWord(image, a + 2) << 16);
}

void DumpDataRows(const uint8_t* image, uint32_t from, uint32_t to) {
  // Rows are 8 bytes: the hex is padded to 24 characters so the text column lines up, even on a
  // short last row. Bytes 32–126 show as themselves and all others as '.'.
  if (to > kCodeSize) to = kCodeSize;
  for (uint32_t a = from; a < to; a += 8) {
    std::string hex, text;
    for (uint32_t i = a; i < a + 8 && i < to; ++i) {
      hex += HexText(image[i], 2) + " ";
      text += (image[i] < 32 || image[i] > 126) ? '.' : static_cast<char>(image[i]);
    }
    hex.resize(24, ' ');
    std::printf("%s : %s %s\n", HexText(a, 4).c_str(), hex.c_str(), text.c_str());
  }
}

void DumpObject(const uint8_t* image, uint32_t address, int number, std::set<uint32_t>& seen) {
  // The seen set stops a second visit to any address, so a cycle of object pointers ends.
  if (address + 4 > kCodeSize || !seen.insert(address).second) return;
  uint32_t length = ImageWord(image, address);
  uint32_t counts = ImageWord(image, address + 2);
  // The header's low count byte is the method count plus one, and zero is read as no methods. For
  // example, counts 0x0203 gives 2 methods and 2 objects.
  uint32_t methodCount = (counts & 0xFF) ? (counts & 0xFF) - 1 : 0;
  uint32_t objectCount = counts >> 8;
  std::printf("Dumping Object %d At Address %s\n", number, HexText(address, 4).c_str());
  std::printf("Method Table %s %s\n", HexText(length, 4).c_str(), HexText(counts, 4).c_str());
  std::printf("%u Methods %u Objects\n", methodCount, objectCount);
  // The tables take one long for the header and one per method and per object. With 2 and 2 that
  // is 5 longs, so the DAT area begins at address + 20.
  uint32_t datStart = address + 4 * (1 + methodCount + objectCount);
  // The code start begins at the object's length and is lowered to the lowest method offset, so
  // the DAT dump covers only the bytes between the tables and the first method.
  uint32_t codeStart = address + length;
  std::vector<uint32_t> children;
  for (uint32_t i = 1; i <= methodCount + objectCount; ++i) {
    uint32_t entry = ImageLong(image, address + 4 * i);
    if (i <= methodCount) {
      // A method's length runs up to the next entry's offset word. The last method runs to the
      // object's length.
      uint32_t next = (i < methodCount) ? ImageWord(image, address + 4 * (i + 1)) : length;
      uint32_t offset = entry & 0xFFFF;
      if (address + offset < codeStart) codeStart = address + offset;
      std::printf("Entry %u Address %s Length %u Stack required %u\n", i,
                  HexText(address + offset, 4).c_str(), next > offset ? next - offset : 0,
                  entry >> 16);
    } else {
      // A child's entry is relative to this object, and the sum wraps to 16 bits.
      uint32_t child = (address + (entry & 0xFFFF)) & 0xFFFF;
      std::printf("Entry %u External Object Address %s\n", i, HexText(child, 4).c_str());
      children.push_back(child);
    }
  }
  std::printf("DAT Area Data\n");
  DumpDataRows(image, datStart, codeStart);
  for (uint32_t i = 1; i <= methodCount; ++i) {
    uint32_t entry = ImageLong(image, address + 4 * i);
    uint32_t offset = entry & 0xFFFF;
    uint32_t next = (i < methodCount) ? ImageWord(image, address + 4 * (i + 1)) : length;
    // The end never falls below the start, so a bad table gives a zero-length method instead of a
    // wrapped one.
    uint32_t from = address + offset, to = address + (next > offset ? next : offset);
    std::printf("Method %u Length %u\n", i, to - from);
    std::printf("Address %s\n", HexText(from, 4).c_str());
    std::printf("Stack %u\n", entry >> 16);
    DisassemblerState d;
    // As in the listing, the code end starts at the method's own address, so data mode begins at
    // the first return that lies past every forward jump.
    SetDisasmCodeEnd(d, static_cast<uint16_t>(from));
    uint32_t pc = from;
    while (pc < to && pc < kCodeSize && !DisasmInData(d)) {
      uint32_t at = pc;
      std::string line = DisassembleAt(d, image, pc, 0);
      std::printf("%d:%u : %s : %s\n", number, i, HexText(at, 4).c_str(), line.c_str());
    }
    // Whatever follows data mode up to the method's end is printed as data rows.
    if (pc < to) DumpDataRows(image, pc, to);
  }
  // Child k is numbered this object's number + 1 + k and is dumped after every method of its
  // parent.
  for (size_t k = 0; k < children.size(); ++k)
    DumpObject(image, children[k], number + 1 + static_cast<int>(k), seen);
}

}  // namespace

void DumpImage(const uint8_t* image) {
  // Prints the words at 6, 8, 10, 12 and 14 under these names. The object walk then starts at the
  // address held at 6 (pbase).
  static const char* const names[5] = {"pbase ", "vbase ", "dbase ", "pcurr ", "dcurr "};
  for (int i = 0; i < 5; ++i)
    std::printf("%s%s\n", names[i], HexText(ImageWord(image, 6 + 2 * i), 4).c_str());
  std::set<uint32_t> seen;
  DumpObject(image, ImageWord(image, 6), 0, seen);
}
