// Spin bytecode disassembler: one instruction of an object's image to one
// listing text, plus the data-mode tracking that tells the method writer
// when the rest of a method is string data. Also a whole-image dump for
// debugging.
#include "disassembler.h"

#include <cstdio>
#include <set>
#include <vector>

// Shared by every reader below: DisassembleAt sets the image, PC and base before each instruction,
// the ReadCode functions advance DisasmPC, AppendDisasmText grows DisasmLine, and DisasmCodeEnd
// and DisasmDataMode carry over from one instruction of a method to the next.
DisassemblerState Disasm;

// Indexed by the low four bits of a register operand whose low five bits are 16 to 31, the
// registers shown from $1F0 up.
const char* const SprNames[16] = {"PAR",  "CNT",  "INA",  "INB",  "OUTA", "OUTB", "DIRA", "DIRB",
                                  "CTRA", "CTRB", "FRQA", "FRQB", "PHSA", "PHSB", "VCFG", "VSCL"};

// Indexed by the low five bits of a math opcode (0xE0 to 0xFF) or of a math sub-operation byte.
const char* const MathOpSymbols[32] = {"->",  "-<", ">>", "<<", "#>", "<#", "-",  "!",
                                       "&",   "||", "|",  "^",  "+",  "-",  "~>", "><",
                                       "AND", ">|", "OR", "|<", "*",  "**", "/",  "//",
                                       "^^",  "<",  ">",  "<>", "==", "=<", "=>", "NOT"};

namespace {

constexpr uint32_t kCodeSize = 32768;

// Operands may run past the end of the image after an overflow; such bytes
// read as 0 rather than outside the buffer.
uint8_t CodeAt(uint32_t index) {
  // With no image set, every byte also reads as 0.
  if (!Disasm.DisasmCode || index >= kCodeSize) return 0;
  return Disasm.DisasmCode[index];
}

std::string Hex(uint32_t value, int digits) {
  char buf[16];
  // The width is a minimum only, so callers mask values that must fit a fixed width.
  std::snprintf(buf, sizeof buf, "%0*X", digits, value);
  return buf;
}

std::string Dec(int64_t value) { return std::to_string(value); }

// Reads a jump offset and gives "<target> <offset>"; raises the code end
// when the jump reaches further forward than any before.
std::string TargetAndOffset(bool isJump) {
  // DisasmPC is already past the offset bytes, so the target is relative to the next instruction:
  // a jump at 0x0010 with offset byte 0x05 leaves PC at 0x0012 and reaches 0x0017.
  int32_t offset = ReadCodeOffset();
  int32_t dest = static_cast<int32_t>(Disasm.DisasmPC) + offset;
  if (isJump && dest > static_cast<int32_t>(Disasm.DisasmCodeEnd))
    Disasm.DisasmCodeEnd = static_cast<uint16_t>(dest);
  // The base only moves the shown target; the code-end check above uses image-relative addresses.
  uint32_t target = static_cast<uint32_t>(dest) + Disasm.DisasmBase;
  return Hex(target & 0xFFFF, 4) + " " + Dec(offset);
}

void RegisterOperation(const char* lead) {
  uint8_t r = ReadCodeByte();
  AppendDisasmText(lead);
  // r = 0x35 has low five bits 0x15, so it shows SprNames[5], "OUTB"; r = 0x05 shows "$1E5".
  if ((r & 0x1F) > 15)
    AppendDisasmText(SprNames[r & 0xF]);
  else
    AppendDisasmText("$" + Hex((r & 0x1F) + 0x1E0, 3));
  AppendDisasmText(" ");
  // Bits 5 and 6 choose the action; value 2 is followed by a sub-operation byte.
  switch ((r >> 5) & 3) {
    case 0: AppendDisasmText("Read"); break;
    case 1: AppendDisasmText("Write"); break;
    case 2: DecodeVarSubOp(); break;
    default: AppendDisasmText("Address"); break;
  }
}

// Opcodes 0x40 to 0x7F: bit 5 picks local or global, bits 2 to 4 the offset, bits 0 and 1 the
// action; 0x64 reads as Local, Offset 1, Read.
void VariableOperation(uint8_t op) {
  AppendDisasmText("Variable Operation ");
  AppendDisasmText((op & 0x20) ? "Local " : "Global ");
  AppendDisasmText("Offset - " + Dec((op & 0x1C) >> 2) + " ");
  switch (op & 3) {
    case 0: AppendDisasmText("Read"); break;
    case 1: AppendDisasmText("Write"); break;
    case 2: AppendDisasmText("Assign "); DecodeVarSubOp(); break;
    default: AppendDisasmText("Address"); break;
  }
}

// Opcodes 0x80 to 0xDF: bits 5 and 6 give the size, bit 4 a popped index, bits 2 and 3 the base,
// bits 0 and 1 the action; 0x89 is a byte write at VBASE plus an index read after it.
void MemoryOperation(uint8_t op) {
  static const char* const sizes[4] = {"Byte ", "Word ", "Long ", ""};
  static const char* const bases[4] = {"POP Address ", "PBASE + ", "VBASE + ", "DBASE + "};
  static const char* const actions[4] = {"READ ", "WRITE ", "ASSIGN ", "ADDRESS "};
  int base = (op >> 2) & 3;
  int action = op & 3;
  AppendDisasmText("Memory Op ");
  AppendDisasmText(sizes[(op >> 5) & 3]);
  AppendDisasmText(bases[base]);
  if (op & 0x10) AppendDisasmText("POP Index ");
  AppendDisasmText(actions[action]);
  // Base 0 takes its address from the stack, so no index follows in the code.
  if (base != 0) {
    uint16_t index = ReadCodeIndex();
    AppendDisasmText("Address = " + Hex(index, 4));
    if (action == 2) AppendDisasmText(" ");
  }
  if (action == 2) DecodeVarSubOp();
}

// Rotates 2 left by the low five bits, then optionally subtracts 1 and inverts: m = 0x24 gives
// 0x20, then 0x1F; m = 0x1F wraps round to 1. Skipping the rotate for shift 0 avoids a 32-bit
// shift.
uint32_t MaskConstant(uint8_t m) {
  uint32_t shift = m & 31;
  uint32_t v = 2;
  if (shift) v = (v << shift) | (v >> (32 - shift));
  if (m & 0x20) v -= 1;
  if (m & 0x40) v = ~v;
  return v;
}

}  // namespace

uint8_t ReadCodeByte() {
  uint8_t b = CodeAt(Disasm.DisasmPC);
  // The PC wraps at 16 bits.
  Disasm.DisasmPC = static_cast<uint16_t>(Disasm.DisasmPC + 1);
  return b;
}

uint16_t ReadCodeWord() {
  uint16_t lo = ReadCodeByte();
  uint16_t hi = ReadCodeByte();
  // Low byte first.
  return static_cast<uint16_t>(lo | (hi << 8));
}

uint16_t ReadCodeIndex() {
  uint8_t b = ReadCodeByte();
  // One byte for 0 to 127; with bit 7 set, its low seven bits are the high byte of a 15-bit value,
  // e.g. 0x81 0x23 gives 0x0123.
  if (!(b & 0x80)) return b & 0x7F;
  return static_cast<uint16_t>(((b & 0x7F) << 8) | ReadCodeByte());
}

int32_t ReadCodeOffset() {
  uint8_t b = ReadCodeByte();
  // The low seven bits are a signed value; with bit 7 set, a second byte supplies the low eight
  // bits. 0x7F gives -1, and 0xFF 0xFE gives -1 * 256 + 254 = -2.
  int32_t v = b & 0x7F;
  if (v & 0x40) v -= 0x80;
  if (b & 0x80) v = v * 256 + ReadCodeByte();
  return v;
}

void AppendDisasmText(const std::string& text) { Disasm.DisasmLine += text; }

// Bit 7 adds " Push" and bit 0 is ignored by the selection. 0xA6 falls to the default case as a
// pre-increment of size Long, then Push. Codes not matched by any case, such as 0x04, add nothing
// but the Push.
void DecodeVarSubOp() {
  uint8_t s = ReadCodeByte();
  switch (s & 0x7E) {
    case 0x00: AppendDisasmText("Write"); break;
    // Repeat-variable targets pass false, so they never raise the code end.
    case 0x02: AppendDisasmText("Repeat-Var loop Address= " + TargetAndOffset(false)); break;
    case 0x06:
      AppendDisasmText("Repeat-Var loop (pop step) Address= " + TargetAndOffset(false));
      break;
    case 0x08: AppendDisasmText("?VAR Random Forward (long)"); break;
    case 0x0C: AppendDisasmText("VAR? Random Reverse (long)"); break;
    case 0x10: AppendDisasmText("~VAR Sign extend Byte"); break;
    case 0x14: AppendDisasmText("~~VAR Sign extend Word"); break;
    case 0x18: AppendDisasmText("VAR~ Post-clear"); break;
    case 0x1C: AppendDisasmText("VAR~~ Post-set"); break;
    default: {
      static const char* const sizes[4] = {"Bit", "Byte", "Word", "Long"};
      const char* step = nullptr;
      switch (s & 0x78) {
        case 0x20: step = "++VAR pre-inc "; break;
        case 0x28: step = "VAR++ post inc "; break;
        case 0x30: step = "--VAR pre-dec "; break;
        case 0x38: step = "VAR-- post-dec "; break;
      }
      if (step) {
        AppendDisasmText(step);
        AppendDisasmText(sizes[(s & 6) >> 1]);
      } else if (s & 0x40) {
        AppendDisasmText("Mathop ");
        if (s & 0x20) AppendDisasmText("!");
        AppendDisasmText(MathOpSymbols[s & 0x1F]);
      }
      break;
    }
  }
  if (s & 0x80) AppendDisasmText(" Push");
}

void DisasmInstruction() {
  static const char* const jumps[4] = {"tjz ", "djnz ", "jz ", "jnz "};
  // Indexed by op - 0x10 for 0x10 to 0x27; the null entry belongs to 0x26, which has its own
  // branch.
  static const char* const plainOps[32] = {
      "Value LookUp",
      "Value LookDown",
      "Range LookUp",
      "Range LookDown",
      "Pop",
      "Run",
      "StrSize(String)",
      "StrComp(String, String)",
      "ByteFill(Start, Value, Count)",
      "WordFill(Start, Value, Count)",
      "LongFill(Start, Value, Count)",
      "WaitPEQ(Data, Mask, Port)",
      "ByteMove(To, From, Count)",
      "WordMove(To, From, Count)",
      "LongMove(To, From, Count)",
      "WaitPNE(Data, Mask, Port)",
      "ClkSet(Mode, Freq)",
      "CogStop(id)",
      "LockRet(id)",
      "WaitCnt(count)",
      "SPR[nybble] Read",
      "SPR[nybble] Write",
      nullptr,
      "WaitVID(Colours, Pixels)",
  };
  // Used for 0x28 to 0x2F by the low two bits; a clear bit 2 means the result is pushed.
  static const char* const cogLock[4] = {"CogInit(Id, Addr, Ptr)", "LockNew", "LockSet(Id)",
                                         "LockClr(Id)"};
  static const char* const returns[4] = {"Abort", "Abort value", "Return", "Return value"};
  static const char* const smallConst[3] = {"$FFFFFFFF", "$00000000", "$00000001"};

  // Kept to list the instruction's bytes once its operands have been read.
  uint16_t start = Disasm.DisasmPC;
  uint8_t op = ReadCodeByte();
  Disasm.DisasmOpcode = op;
  Disasm.DisasmLine.clear();

  if (op <= 0x03) {
    AppendDisasmText("Drop Anchor ");
    if (!(op & 1)) AppendDisasmText("Push ");
    if (op & 2) AppendDisasmText("Try");
  } else if (op == 0x04) {
    AppendDisasmText("Jmp " + TargetAndOffset(true));
  } else if (op == 0x05) {
    AppendDisasmText("Call Sub " + Dec(ReadCodeByte()));
  } else if (op == 0x06 || op == 0x07) {
    uint8_t b = ReadCodeByte();
    uint16_t i = ReadCodeIndex();
    AppendDisasmText((op == 0x06 ? "Call Obj.Sub " : "Call Obj.Sub[ ]") + Dec(b) + " " + Dec(i));
  } else if (op <= 0x0B) {
    AppendDisasmText(std::string(jumps[op - 0x08]) + "Address = " + TargetAndOffset(true));
  } else if (op == 0x0C) {
    AppendDisasmText("Casedone ");
  } else if (op == 0x0D || op == 0x0E) {
    AppendDisasmText(std::string(op == 0x0D ? "Value Case " : "Range Case ") + "Address = " +
                     TargetAndOffset(true));
  } else if (op == 0x0F) {
    AppendDisasmText("Lookdone");
  } else if (op <= 0x27 && op != 0x26) {
    AppendDisasmText(plainOps[op - 0x10]);
  } else if (op == 0x26) {
    AppendDisasmText("SPR[nybble] Assign ");
    DecodeVarSubOp();
  } else if (op <= 0x2F) {
    AppendDisasmText(cogLock[op & 3]);
    if (!(op & 4)) AppendDisasmText(" Push");
  } else if (op <= 0x33) {
    AppendDisasmText(returns[op & 3]);
    // A return that lies past every jump target seen so far cannot be jumped over, so the rest of
    // the method is taken as data and callers stop decoding there.
    if (Disasm.DisasmPC > Disasm.DisasmCodeEnd) Disasm.DisasmDataMode = true;
  } else if (op <= 0x36) {
    AppendDisasmText("Constant " + Dec(op & 3) + " " + smallConst[op - 0x34]);
  } else if (op == 0x37) {
    uint8_t m = ReadCodeByte();
    AppendDisasmText("Constant Mask Y=" + Dec(m) + " ");
    if (m & 0x20) AppendDisasmText("Decrement ");
    if (m & 0x40) AppendDisasmText("Invert ");
    AppendDisasmText(Hex(MaskConstant(m), 8));
  } else if (op <= 0x3B) {
    // 0x38 to 0x3B carry 1 to 4 constant bytes, listed in code order.
    int count = (op & 3) + 1;
    AppendDisasmText("Constant " + Dec(count) + " Bytes - ");
    for (int i = 0; i < count; ++i) AppendDisasmText(Hex(ReadCodeByte(), 2) + " ");
  } else if (op == 0x3C) {
    AppendDisasmText("Unused");
  } else if (op == 0x3D) {
    RegisterOperation("Register [Bit] op ");
  } else if (op == 0x3E) {
    RegisterOperation("Register [Bit..Bit] op ");
  } else if (op == 0x3F) {
    RegisterOperation("Register op ");
  } else if (op <= 0x7F) {
    VariableOperation(op);
  } else if (op <= 0xDF) {
    MemoryOperation(op);
  } else {
    AppendDisasmText(std::string("Math Op ") + MathOpSymbols[op - 0xE0]);
  }

  // n counts the operand bytes. Up to four bytes in all are padded to 15 characters so the text
  // column lines up: a 2-byte jump gets 9 spaces, then "04 05 ".
  uint16_t n = static_cast<uint16_t>(Disasm.DisasmPC - start - 1);
  std::string column;
  if (n <= 3) column.assign(3 * (4 - n), ' ');
  for (uint32_t i = 0; i <= n; ++i) column += Hex(CodeAt(static_cast<uint16_t>(start + i)), 2) + " ";
  Disasm.DisasmLine = column + " : " + Disasm.DisasmLine;
}

// pc is read and written back past the instruction; the swap leaves DisasmLine empty for the next
// call.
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

// Callers set this to the method's start so that the first return not followed by a known jump
// target ends the code.
void SetDisasmCodeEnd(uint16_t address) { Disasm.DisasmCodeEnd = address; }
bool DisasmInData() { return Disasm.DisasmDataMode; }
void ClearDisasmDataMode() { Disasm.DisasmDataMode = false; }

// ---------------------------------------------------------------------------
// Whole-image dump (debug aid).

namespace {

uint32_t ImageWord(const uint8_t* image, uint32_t a) {
  if (a + 1 >= kCodeSize) return 0;
  // Little-endian; a word that would run past the image reads as 0.
  return image[a] | (image[a + 1] << 8);
}

uint32_t ImageLong(const uint8_t* image, uint32_t a) {
  return ImageWord(image, a) | (ImageWord(image, a + 2) << 16);
}

void DumpDataRows(const uint8_t* image, uint32_t from, uint32_t to) {
  if (to > kCodeSize) to = kCodeSize;
  // Rows of eight bytes, with the hex padded to 24 characters so the text column lines up; bytes
  // outside 32 to 126 show as '.'.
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
  // seen stops an object reached through more than one parent from being dumped twice, and stops
  // the recursion on a cycle.
  if (address + 4 > kCodeSize || !seen.insert(address).second) return;
  uint32_t length = ImageWord(image, address);
  uint32_t counts = ImageWord(image, address + 2);
  // The low byte holds the method count plus one; a 0 byte is read as no methods rather than
  // wrapping.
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
      // A method ends where the next entry's code starts, and the last one ends at the object's
      // length.
      uint32_t next = (i < methodCount) ? ImageWord(image, address + 4 * (i + 1)) : length;
      uint32_t offset = entry & 0xFFFF;
      // The DAT rows run from the end of the table up to the lowest method start.
      if (address + offset < codeStart) codeStart = address + offset;
      std::printf("Entry %u Address %s Length %u Stack required %u\n", i,
                  Hex(address + offset, 4).c_str(), next > offset ? next - offset : 0,
                  entry >> 16);
    } else {
      // Child offsets are relative to this object's address and wrap at 16 bits.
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
      // Base 0, because image addresses are already absolute.
      std::string line = DisassembleAt(image, pc, 0);
      std::printf("%d:%u : %s : %s\n", number, i, Hex(at, 4).c_str(), line.c_str());
    }
    // Whatever follows the point where data mode began is shown as raw rows.
    if (pc < to) DumpDataRows(image, pc, to);
  }
  for (size_t k = 0; k < children.size(); ++k)
    DumpObject(image, children[k], number + 1 + static_cast<int>(k), seen);
}

}  // namespace

void DumpImage(const uint8_t* image) {
  static const char* const names[5] = {"pbase ", "vbase ", "dbase ", "pcurr ", "dcurr "};
  // The five words from offset 6 on are printed in turn; the first, pbase, is also where the top
  // object's dump starts.
  for (int i = 0; i < 5; ++i)
    std::printf("%s%s\n", names[i], Hex(ImageWord(image, 6 + 2 * i), 4).c_str());
  std::set<uint32_t> seen;
  DumpObject(image, ImageWord(image, 6), 0, seen);
}
