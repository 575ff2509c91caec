// Spin bytecode: the interpreter's opcodes and the fields of their operand
// bytes, the Spin operator numbers, the memory-symbol sub-kinds that select
// an access's base, and the few fixed values of an
// object's image. The emitters, the peephole folds, the relaxation and the
// disassembler all spell their bytes with these names, so what is written
// and what is decoded cannot drift apart.
#pragma once
#include <cstdint>

// ---------------------------------------------------------------- opcodes

enum : uint8_t {
  // Call frame: bit 0 drops the result, bit 1 traps an abort.
  opDropAnchorPush = 0x00,
  opDropAnchor = 0x01,
  opDropAnchorPushTry = 0x02,
  opDropAnchorTry = 0x03,
  opJmp = 0x04,            // + jump offset
  opCallSub = 0x05,        // + method index
  opCallObjSub = 0x06,     // + sub-object entry, method index
  opCallObjSubIndexed = 0x07,  // the same, instance index on the stack
  opTjz = 0x08,            // + jump offset (test and jump if zero)
  opDjnz = 0x09,           // + jump offset (decrement, jump if not zero)
  opJz = 0x0A,             // + jump offset
  opJnz = 0x0B,            // + jump offset
  opCaseDone = 0x0C,
  opValueCase = 0x0D,      // + jump offset
  opRangeCase = 0x0E,      // + jump offset
  opLookDone = 0x0F,
  opValueLookUp = 0x10,
  opValueLookDown = 0x11,
  opRangeLookUp = 0x12,
  opRangeLookDown = 0x13,
  opPop = 0x14,            // drops as many bytes as the value on the stack
  opRun = 0x15,            // starts a Spin method in a new cog
  opStrSize = 0x16,
  opStrComp = 0x17,
  opByteFill = 0x18,
  opWordFill = 0x19,
  opLongFill = 0x1A,
  opWaitPeq = 0x1B,
  opByteMove = 0x1C,
  opWordMove = 0x1D,
  opLongMove = 0x1E,
  opWaitPne = 0x1F,
  opClkSet = 0x20,
  opCogStop = 0x21,
  opLockRet = 0x22,
  opWaitCnt = 0x23,
  opSprRead = 0x24,        // + access operation: read, write, assign
  opSprWrite = 0x25,
  opSprAssign = 0x26,      // + sub-operation
  opWaitVid = 0x27,
  // COGINIT and the locks, first the forms that push their result.
  opCogInitPush = 0x28,
  opLockNewPush = 0x29,
  opLockSetPush = 0x2A,
  opLockClrPush = 0x2B,
  opCogInit = 0x2C,
  opLockNew = 0x2D,
  opLockSet = 0x2E,
  opLockClr = 0x2F,
  opAbort = 0x30,
  opAbortValue = 0x31,
  opReturn = 0x32,
  opReturnValue = 0x33,
  opPushMinusOne = 0x34,
  opPushZero = 0x35,
  opPushOne = 0x36,
  opPushMask = 0x37,       // + mask byte (MaskValue)
  opPushByte = 0x38,       // + 1 byte; $39..$3B take 2..4 bytes, high first
  opPushWord = 0x39,
  opPush3Bytes = 0x3A,
  opPushLong = 0x3B,
  opUnused = 0x3C,
  opRegisterBit = 0x3D,    // + register operand; bit index on the stack
  opRegisterRange = 0x3E,  // + register operand; two bit indexes on the stack
  opRegister = 0x3F,       // + register operand
  opVariable = 0x40,       // $40..$7F: compact variable access (CompactVariableOp)
  opMemory = 0x80,         // $80..$DF: memory access (MemoryOp)
  opMathOp = 0xE0,         // $E0..$FF: math operator, opMathOp + its number
};

// Call frame bits.
constexpr uint8_t kAnchorDropResult = 0x01;
constexpr uint8_t kAnchorTry = 0x02;
static_assert((opDropAnchorPush | kAnchorDropResult | kAnchorTry) == opDropAnchorTry);

// $28..$2F: the forms without this bit push their result.
constexpr uint8_t kNoPushBit = 0x04;
static_assert((opCogInitPush | kNoPushBit) == opCogInit && (opLockClrPush | kNoPushBit) == opLockClr);

// Value and range items of the LOOKUP family.
constexpr uint8_t kLookDownBit = 0x01;
constexpr uint8_t kLookRangeBit = 0x02;
static_assert((opValueLookUp | kLookDownBit | kLookRangeBit) == opRangeLookDown);

// Plain constant push of 1..4 bytes.
constexpr uint8_t PushBytesOp(int bytes) { return static_cast<uint8_t>(opPushByte + bytes - 1); }
static_assert(PushBytesOp(4) == opPushLong);

// Mask byte of opPushMask: the value is 2 rotated left by the byte, minus 1
// when kMaskDecrement is set, then inverted when kMaskInvert is set.
constexpr uint8_t kMaskDecrement = 0x20;
constexpr uint8_t kMaskInvert = 0x40;
constexpr uint32_t MaskValue(uint8_t m) {
  uint32_t shift = m & 31u;
  uint32_t v = 2;
  if (shift) v = (v << shift) | (v >> (32 - shift));
  if (m & kMaskDecrement) v -= 1;
  if (m & kMaskInvert) v = ~v;
  return v;
}

// A one-byte jump offset, address or index has bit 7 clear; the two-byte
// form sets it in its first byte.
constexpr uint8_t kTwoByteOperand = 0x80;

// ------------------------------------------------------- access operations

// Low two bits of a variable, memory, register or SPR access.
enum : uint8_t { vaRead = 0, vaWrite = 1, vaAssign = 2, vaAddress = 3 };

// Memory bases: 0 takes the address from the stack.
enum : uint8_t { mbPop = 0, mbPbase = 1, mbVbase = 2, mbDbase = 3 };
// Memory sizes.
enum : uint8_t { msByte = 0, msWord = 1, msLong = 2 };
constexpr uint8_t kMemIndexed = 0x10;  // an index on the stack, scaled by the size

// $80 + size * $20 + indexed + base * 4 + operation; a base other than mbPop
// is followed by the offset (one byte up to $7F, else two).
constexpr uint8_t MemoryOp(uint8_t size, bool indexed, uint8_t base, uint8_t action) {
  return static_cast<uint8_t>(opMemory + size * 0x20 + (indexed ? kMemIndexed : 0) + base * 4 +
                              action);
}

// Compact form for the first eight longs of VAR (VBASE) or the frame (DBASE).
constexpr int32_t kCompactLongs = 8;
constexpr uint8_t kVarLocal = 0x20;
constexpr uint8_t CompactVariableOp(int32_t longIndex, bool local, uint8_t action) {
  return static_cast<uint8_t>(opVariable + longIndex * 4 + (local ? kVarLocal : 0) + action);
}
static_assert(CompactVariableOp(kCompactLongs - 1, true, vaAddress) == 0x7F);

// Registers: the operand byte of opRegister/opRegisterBit/opRegisterRange
// names a cog register $1E0 + (low 5 bits); the special registers PAR..VSCL
// are $1F0..$1FF.
constexpr uint32_t kRegisterFileBase = 0x1E0;
constexpr uint32_t kSpecialRegisterBase = 0x1F0;
constexpr uint8_t kRegisterOperand = 0x80;
constexpr uint8_t RegisterOperand(uint8_t action, uint32_t reg) {
  return static_cast<uint8_t>(kRegisterOperand + 0x20 * action + ((reg - kRegisterFileBase) & 0x1F));
}
static_assert(RegisterOperand(vaRead, kSpecialRegisterBase) == 0x90);
// The reserved word SPR carries this instead of a register address.
constexpr int32_t kSprRegister = 0x0E;
// Interpreter registers read by COGID and by COGINIT of a Spin method.
constexpr uint32_t kCogIdRegister = 0x1E9;
constexpr uint32_t kCogInitRegister = 0x1EF;

// Pushes the address of hub byte PBASE + index (STRING data, "@@").
constexpr uint8_t kPushPbaseAddress = MemoryOp(msByte, false, mbPbase, vaAddress);
constexpr uint8_t kPushPbaseIndexedAddress = MemoryOp(msByte, true, mbPbase, vaAddress);
static_assert(kPushPbaseAddress == 0x87 && kPushPbaseIndexedAddress == 0x97);

// ----------------------------------------------------------- sub-operations

// The byte after an assign access.
enum : uint8_t {
  soWrite = 0x00,
  soRepeatVar = 0x02,         // + jump offset
  soRepeatVarPopStep = 0x06,  // + jump offset
  soRandomForward = 0x08,     // ?x
  soRandomReverse = 0x0C,     // x?
  soSignExtendByte = 0x10,    // ~x
  soSignExtendWord = 0x14,    // ~~x
  soPostClear = 0x18,         // x~
  soPostSet = 0x1C,           // x~~
  soPreIncrement = 0x20,      // + size code
  soPostIncrement = 0x28,
  soPreDecrement = 0x30,
  soPostDecrement = 0x38,
  soMathOp = 0x40,            // + math operator number
  soPush = 0x80,              // the result stays on the stack
};
// With soMathOp: the operands swapped.
constexpr uint8_t kSoSwapped = 0x20;
// Which of the fields above a sub-operation byte holds.
constexpr uint8_t kSoSimpleMask = 0x7E;
constexpr uint8_t kSoStepMask = 0x78;
constexpr uint8_t kSoSizeMask = 0x06;
constexpr uint8_t kSoMathOpMask = 0x1F;
// Size codes of the increment and decrement forms.
enum : uint8_t { scBit = 0, scByte = 2, scWord = 4, scLong = 6 };

// ---------------------------------------------------------- operator numbers

// Math operators (OperatorCode of operator tokens): opMathOp + number is the
// operator's bytecode, soMathOp + number its in-place form.
enum : int32_t {
  moRor = 0,            // ->
  moRol = 1,            // <-
  moShr = 2,            // >>
  moShl = 3,            // <<
  moLimitMin = 4,       // #>
  moLimitMax = 5,       // <#
  moNeg = 6,            // unary -
  moBitNot = 7,         // !
  moBitAnd = 8,         // &
  moAbs = 9,            // ||
  moBitOr = 10,         // |
  moBitXor = 11,        // ^
  moAdd = 12,           // +
  moSub = 13,           // -
  moSar = 14,           // ~>
  moRev = 15,           // ><
  moLogicAnd = 16,      // AND
  moEncode = 17,        // >|
  moLogicOr = 18,       // OR
  moDecode = 19,        // |<
  moMultiply = 20,      // *
  moMultiplyHigh = 21,  // **
  moDivide = 22,        // /
  moModulo = 23,        // //
  moSqrt = 24,          // ^^
  moLess = 25,          // <
  moGreater = 26,       // >
  moNotEqual = 27,      // <>
  moEqual = 28,         // ==
  moLessEqual = 29,     // =<
  moGreaterEqual = 30,  // =>
  moLogicNot = 31,      // NOT
  kMathOpCount = 32,
};

// The other operator numbers.
enum : int32_t {
  onUnaryPlus = -1,  // emits nothing
  onDecrement = 0x40,     // --
  onIncrement = 0x41,     // ++
  onTilde = 0x42,         // ~ (sign-extend byte before, clear after)
  onDoubleTilde = 0x43,   // ~~ (sign-extend word before, set after)
  onRandom = 0x44,        // ?
  onAssign = 0x45,        // :=
  onEquals = 0x46,        // =
  onObjectAddress = 0x47, // @@
};

// AddressForm of an "@" token: "@" or "@@@".
enum : int32_t { atAddress = 1, atAbsoluteAddress = 3 };

// Flags added to an operator number for AssignOpCode: the prefix forms of
// -- ++ ~ ~~ ?, and every other in-place use.
constexpr uint32_t kPrefixForm = 0x80;
constexpr uint32_t kInPlaceForm = 0x100;
// The REPEAT compiler's loop steps, in AssignOpCode's operator space.
constexpr uint32_t kRepeatStepLoop = 0x50;
constexpr uint32_t kRepeatLoop = 0x51;

constexpr uint32_t MathOpBit(int32_t op) { return 1u << op; }

// Operators a float expression may use.
constexpr uint32_t kFloatMathOps =
    MathOpBit(moLimitMin) | MathOpBit(moLimitMax) | MathOpBit(moNeg) | MathOpBit(moAbs) |
    MathOpBit(moAdd) | MathOpBit(moSub) | MathOpBit(moLogicAnd) | MathOpBit(moLogicOr) |
    MathOpBit(moMultiply) | MathOpBit(moDivide) | MathOpBit(moSqrt) | MathOpBit(moLess) |
    MathOpBit(moGreater) | MathOpBit(moNotEqual) | MathOpBit(moEqual) | MathOpBit(moLessEqual) |
    MathOpBit(moGreaterEqual) | MathOpBit(moLogicNot);
static_assert(kFloatMathOps == 0xFF553270u);

// Binary operators that fold with a following "=" into an assignment form.
constexpr uint32_t kAssignableMathOps =
    MathOpBit(moRor) | MathOpBit(moRol) | MathOpBit(moShr) | MathOpBit(moShl) |
    MathOpBit(moLimitMin) | MathOpBit(moLimitMax) | MathOpBit(moBitAnd) | MathOpBit(moBitOr) |
    MathOpBit(moBitXor) | MathOpBit(moAdd) | MathOpBit(moSub) | MathOpBit(moSar) |
    MathOpBit(moRev) | MathOpBit(moLogicAnd) | MathOpBit(moLogicOr) | MathOpBit(moMultiply) |
    MathOpBit(moMultiplyHigh) | MathOpBit(moDivide) | MathOpBit(moModulo) | MathOpBit(moLess) |
    MathOpBit(moGreater) | MathOpBit(moNotEqual) | MathOpBit(moEqual) | MathOpBit(moLessEqual) |
    MathOpBit(moGreaterEqual);
static_assert(kAssignableMathOps == 0x7EF5FD3Fu);

constexpr uint8_t MathOpCode(int32_t op) { return static_cast<uint8_t>(opMathOp + op); }
constexpr uint8_t kNegateOp = MathOpCode(moNeg);
constexpr uint8_t kBitNotOp = MathOpCode(moBitNot);
static_assert(kNegateOp == 0xE6 && kBitNotOp == 0xE7);

// ------------------------------------------------------------- sub-kinds

// MemoryKind of a memory symbol; bits 16-17 are the memory base of its accesses.
enum : uint32_t {
  skDatLabel = 0x10000,
  skVariable = 0x20000,
  skLocal = 0x30000,
  skLocalDatLabel = 0x50000,  // a ":name" label, renamed to be unique
};
constexpr uint8_t MemoryBaseOf(uint32_t subKind) { return static_cast<uint8_t>((subKind >> 16) & 3); }
static_assert(MemoryBaseOf(skDatLabel) == mbPbase && MemoryBaseOf(skLocalDatLabel) == mbPbase &&
              MemoryBaseOf(skVariable) == mbVbase && MemoryBaseOf(skLocal) == mbDbase);

// -------------------------------------------------------- object image

// Bits 8-15 of a sub-object entry until the linker relocates it.
constexpr uint32_t kSubObjectMarker = 0x55;
