// Reserved-word table: the rows in their defining order, sorted, indexed and
// hashed when the compiler is compiled, the directive table, and the lookups.
#include "reserved_words.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "bytecode.h"
#include "language_codes.h"
#include "pasm_codes.h"
#include "tokens.h"

// Searched in row order; the empty row ends it.
constexpr TBType DirectiveTable[kDirectiveRows] = {
    {"#DEFINE", dirDefine},
    {"#IFDEF", dirIfdef},
    {"#IFNDEF", dirIfndef},
    {"#ELSEIFDEF", dirElseifdef},
    {"#ELSEIFNDEF", dirElseifndef},
    {"#ELSE", dirElse},
    {"#ENDIF", dirEndif},
    {"#UNDEF", dirUndef},
    {"#WARN", dirWarn},
    {"#INFO", dirInfo},
    {"#ERROR", dirError},
    {"#CRASHME", dirCrashme},
    {"", 0},
};

namespace {

// A built-in Spin instruction's descriptor: identifier, bytecode, parameter
// count, and bit 27 for the built-ins that yield a value without a call.
constexpr uint32_t Builtin(uint32_t id, uint32_t bytecode, uint32_t params, bool value = false) {
  return id | (bytecode << 8) | (params << 24) | (value ? 0x08000000u : 0u);
}
// A PASM instruction's encoding word: flags in bits 16..23, the instruction
// field in bits 0..5, a hub operation's number in bits 24..27.
constexpr uint32_t Asm(uint32_t flags, uint32_t field, uint32_t hubop = 0) {
  return (hubop << 24) | (flags << 16) | field;
}

constexpr uint32_t kSpinAsm = tkSpinInstruction | tkAsmInstruction;

// The table in its defining order. Among rows of equal name this order is
// kept by the sort and decides which one a lookup answers.
constexpr TSymType kTable[kReservedWordCount] = {
    // Separators and markers.
    {"\\", 0, 0, tkBackslash},
    {"#", 0, 0, tkHash},
    {".", 0, 0, tkDot},
    {"..", 0, 0, tkDotDot},
    {":", 0, 0, tkColon},
    {",", 0, 0, tkComma},
    {"@", 0, atAddress, tkAt},
    {"@@@", 0, atAbsoluteAddress, tkAt},
    // Assignment and step operators.
    {"--", 0, onDecrement, tkOperator},
    {"++", 0, onIncrement, tkOperator},
    {"~", 0, onTilde, tkOperator},
    {"~~", 0, onDoubleTilde, tkOperator},
    {"?", 0, onRandom, tkOperator},
    {":=", 13, onAssign, tkOperator},
    {"=", 12, onEquals, tkEquals},
    // Unary operators.
    {"@@", 0, onObjectAddress, tkUnary},
    {">|", 1, moEncode, tkUnary},
    {"|<", 1, moDecode, tkUnary},
    {"|>", 1, moLimitMin, tkUnary},
    {"<|", 1, moLimitMax, tkUnary},
    {"!", 1, moBitNot, tkUnary},
    {"||", 1, moAbs, tkUnary},
    {"-", 1, moNeg, tkUnary},
    {"+", 1, static_cast<uint32_t>(onUnaryPlus), tkUnary},
    {"^^", 1, moSqrt, tkUnary},
    {"NOT", 9, moLogicNot, tkUnary},
    // Binary operators: precedence and operator code.
    {"->", 2, moRor, tkMathOp},
    {"<-", 2, moRol, tkMathOp},
    {">>", 2, moShr, tkMathOp},
    {"<<", 2, moShl, tkMathOp},
    {"~>", 2, moSar, tkMathOp},
    {"><", 2, moRev, tkMathOp},
    {"&", 3, moBitAnd, tkMathOp},
    {"|", 4, moBitOr, tkMathOp | tkBar},
    {"^", 4, moBitXor, tkMathOp},
    {"*", 5, moMultiply, tkMathOp},
    {"**", 5, moMultiplyHigh, tkMathOp},
    {"/", 5, moDivide, tkMathOp},
    {"//", 5, moModulo, tkMathOp},
    {"+", 6, moAdd, tkMathOp},
    {"-", 6, moSub, tkMathOp},
    {"#>", 7, moLimitMin, tkMathOp},
    {"<#", 7, moLimitMax, tkMathOp},
    {"<", 8, moLess, tkMathOp},
    {">", 8, moGreater, tkMathOp},
    {"<>", 8, moNotEqual, tkMathOp},
    {"==", 8, moEqual, tkMathOp},
    {"=<", 8, moLessEqual, tkMathOp},
    {"=>", 8, moGreaterEqual, tkMathOp},
    {"AND", 10, moLogicAnd, tkMathOp},
    {"OR", 11, moLogicOr, tkMathOp},
    // Block keywords: the block type.
    {"CON", 0, btCON, tkSpinMethod},
    {"VAR", 0, btVAR, tkSpinMethod},
    {"PUB", 0, btPUB, tkSpinMethod},
    {"PRI", 0, btPRI, tkSpinMethod},
    {"DAT", 0, btDAT, tkSpinMethod},
    {"OBJ", 0, btOBJ, tkSpinMethod},
    // Sizes in bytes.
    {"BYTE", 0, 1, tkSize},
    {"WORD", 0, 2, tkSize},
    {"LONG", 0, 4, tkSize},
    // Registers: the cog register address.
    {"PAR", 0, kSpecialRegisterBase + 0, tkRegister},
    {"CNT", 0, kSpecialRegisterBase + 1, tkRegister},
    {"INA", 0, kSpecialRegisterBase + 2, tkRegister},
    {"INB", 0, kSpecialRegisterBase + 3, tkRegister},
    {"OUTA", 0, kSpecialRegisterBase + 4, tkRegister},
    {"OUTB", 0, kSpecialRegisterBase + 5, tkRegister},
    {"DIRA", 0, kSpecialRegisterBase + 6, tkRegister},
    {"DIRB", 0, kSpecialRegisterBase + 7, tkRegister},
    {"CTRA", 0, kSpecialRegisterBase + 8, tkRegister},
    {"CTRB", 0, kSpecialRegisterBase + 9, tkRegister},
    {"FRQA", 0, kSpecialRegisterBase + 10, tkRegister},
    {"FRQB", 0, kSpecialRegisterBase + 11, tkRegister},
    {"PHSA", 0, kSpecialRegisterBase + 12, tkRegister},
    {"PHSB", 0, kSpecialRegisterBase + 13, tkRegister},
    {"VCFG", 0, kSpecialRegisterBase + 14, tkRegister},
    {"VSCL", 0, kSpecialRegisterBase + 15, tkRegister},
    {"SPR", 0, kSprRegister, tkRegister},
    // Constants.
    {"TRUE", 0, 0xFFFFFFFF, tkConstant},
    {"FALSE", 0, 0, tkConstant},
    {"POSX", 0, 0x7FFFFFFF, tkConstant},
    {"NEGX", 0, 0x80000000, tkConstant},
    {"RCFAST", 0, cmRCFAST, tkConstant},
    {"RCSLOW", 0, cmRCSLOW, tkConstant},
    {"XINPUT", 0, cmXINPUT, tkConstant},
    {"XTAL1", 0, cmXTAL1, tkConstant},
    {"XTAL2", 0, cmXTAL2, tkConstant},
    {"XTAL3", 0, cmXTAL3, tkConstant},
    {"PLL1X", 0, cmPLL1X, tkConstant},
    {"PLL2X", 0, cmPLL2X, tkConstant},
    {"PLL4X", 0, cmPLL4X, tkConstant},
    {"PLL8X", 0, cmPLL8X, tkConstant},
    {"PLL16X", 0, cmPLL16X, tkConstant},
    {"PI", 0, 0x40490FDB, tkFloat},
    {"RESULT", 0, 0, tkUniqueName},
    // Built-in Spin instructions (those that are PASM instructions too carry
    // their encoding in Value1).
    {"ABORT", 0, Builtin(siAbort, 0, 0), tkSpinInstruction},
    {"RETURN", 0, Builtin(siReturn, 0, 0), tkSpinInstruction},
    {"WAITCNT", Asm(0x3, 0x3E), Builtin(siWaitcnt, opWaitCnt, 1), kSpinAsm},
    {"FLOAT", 0, Builtin(siFloat, 0, 0), tkSpinInstruction},
    {"ROUND", 0, Builtin(siRound, 0, 0), tkSpinInstruction},
    {"TRUNC", 0, Builtin(siTrunc, 0, 0), tkSpinInstruction},
    {"CONSTANT", 0, Builtin(siConstant, 0, 0), tkSpinInstruction},
    {"CLKSET", Asm(0x65, 0x03, 0), Builtin(siClkset, opClkSet, 2), kSpinAsm},
    {"COGID", Asm(0x61, 0x03, 1), Builtin(siCogid, 0, 0, true), kSpinAsm},
    {"CLKMODE", 0, Builtin(siClkmode, 0, 0, true), tkSpinInstruction},
    {"CLKFREQ", 0, Builtin(siClkfreq, 0, 0, true), tkSpinInstruction},
    {"STRSIZE", 0, Builtin(siStrsize, opStrSize, 1, true), tkSpinInstruction},
    {"STRCOMP", 0, Builtin(siStrcomp, opStrComp, 2, true), tkSpinInstruction},
    {"BYTEFILL", 0, Builtin(siBytefill, opByteFill, 3), tkSpinInstruction},
    {"WORDFILL", 0, Builtin(siWordfill, opWordFill, 3), tkSpinInstruction},
    {"LONGFILL", 0, Builtin(siLongfill, opLongFill, 3), tkSpinInstruction},
    {"WAITPEQ", Asm(0x7, 0x3C), Builtin(siWaitpeq, opWaitPeq, 3), kSpinAsm},
    {"BYTEMOVE", 0, Builtin(siBytemove, opByteMove, 3), tkSpinInstruction},
    {"WORDMOVE", 0, Builtin(siWordmove, opWordMove, 3), tkSpinInstruction},
    {"LONGMOVE", 0, Builtin(siLongmove, opLongMove, 3), tkSpinInstruction},
    {"WAITPNE", Asm(0x7, 0x3D), Builtin(siWaitpne, opWaitPne, 3), kSpinAsm},
    {"COGSTOP", Asm(0x65, 0x03, 3), Builtin(siCogstop, opCogStop, 1), kSpinAsm},
    {"LOCKRET", Asm(0x65, 0x03, 5), Builtin(siLockret, opLockRet, 1), kSpinAsm},
    {"WAITVID", Asm(0x7, 0x3F), Builtin(siWaitvid, opWaitVid, 2), kSpinAsm},
    {"CHIPVER", 0, Builtin(siChipver, 0, 0, true), tkSpinInstruction},
    {"REBOOT", 0, Builtin(siReboot, 0, 0), tkSpinInstruction},
    {"LOOKUP", 0, Builtin(siLookup, 0, 0), tkSpinInstruction},
    {"LOOKUPZ", 0, Builtin(siLookupz, 0, 0), tkSpinInstruction},
    {"LOOKDOWN", 0, Builtin(siLookdown, 0, 0), tkSpinInstruction},
    {"LOOKDOWNZ", 0, Builtin(siLookdownz, 0, 0), tkSpinInstruction},
    {"LOCKCLR", Asm(0x65, 0x03, 7), Builtin(siLockclr, 0, 1), kSpinAsm},
    {"LOCKNEW", Asm(0x61, 0x03, 4), Builtin(siLocknew, 0, 0), kSpinAsm},
    {"LOCKSET", Asm(0x65, 0x03, 6), Builtin(siLockset, 0, 1), kSpinAsm},
    {"STRING", 0, Builtin(siString, 0, 0), tkSpinInstruction},
    {"COGNEW", 0, Builtin(siCognew, 0, 0), tkSpinInstruction},
    {"COGINIT", Asm(0x65, 0x03, 2), Builtin(siCoginit, 0, 0), kSpinAsm},
    {"BYTECODE", 0, Builtin(siBytecode, 0, 0), tkSpinInstruction},
    // Flow keywords.
    {"REPEAT", 0, fkRepeat, tkFlow},
    {"IF", 0, fkIf, tkFlow},
    {"FROM", 0, fkFrom, tkFlow},
    {"TO", 0, fkTo, tkFlow},
    {"WHILE", 0, fkWhile, tkFlow},
    {"UNTIL", 0, fkUntil, tkFlow},
    {"STEP", 0, fkStep, tkFlow},
    {"IFNOT", 0, fkIfNot, tkFlow},
    {"ELSEIF", 0, fkElseIf, tkFlow},
    {"ELSEIFNOT", 0, fkElseIfNot, tkFlow},
    {"ELSE", 0, fkElse, tkFlow},
    {"CASE", 0, fkCase, tkFlow},
    {"OTHER", 0, fkOther, tkFlow},
    {"NEXT", 0, fkNext, tkFlow},
    {"QUIT", 0, fkQuit, tkFlow},
    // PASM conditions: the 4-bit condition field.
    {"IF_NEVER", 0, 0, tkAsmCondition},
    {"IF_NC_AND_NZ", 0, 1, tkAsmCondition},
    {"IF_NZ_AND_NC", 0, 1, tkAsmCondition},
    {"IF_A", 0, 1, tkAsmCondition},
    {"IF_NC_AND_Z", 0, 2, tkAsmCondition},
    {"IF_Z_AND_NC", 0, 2, tkAsmCondition},
    {"IF_NC", 0, 3, tkAsmCondition},
    {"IF_AE", 0, 3, tkAsmCondition},
    {"IF_C_AND_NZ", 0, 4, tkAsmCondition},
    {"IF_NZ_AND_C", 0, 4, tkAsmCondition},
    {"IF_NZ", 0, 5, tkAsmCondition},
    {"IF_NE", 0, 5, tkAsmCondition},
    {"IF_C_NE_Z", 0, 6, tkAsmCondition},
    {"IF_Z_NE_C", 0, 6, tkAsmCondition},
    {"IF_NC_OR_NZ", 0, 7, tkAsmCondition},
    {"IF_NZ_OR_NC", 0, 7, tkAsmCondition},
    {"IF_C_AND_Z", 0, 8, tkAsmCondition},
    {"IF_Z_AND_C", 0, 8, tkAsmCondition},
    {"IF_C_EQ_Z", 0, 9, tkAsmCondition},
    {"IF_Z_EQ_C", 0, 9, tkAsmCondition},
    {"IF_Z", 0, 10, tkAsmCondition},
    {"IF_E", 0, 10, tkAsmCondition},
    {"IF_NC_OR_Z", 0, 11, tkAsmCondition},
    {"IF_Z_OR_NC", 0, 11, tkAsmCondition},
    {"IF_C", 0, 12, tkAsmCondition},
    {"IF_B", 0, 12, tkAsmCondition},
    {"IF_C_OR_NZ", 0, 13, tkAsmCondition},
    {"IF_NZ_OR_C", 0, 13, tkAsmCondition},
    {"IF_C_OR_Z", 0, 14, tkAsmCondition},
    {"IF_Z_OR_C", 0, 14, tkAsmCondition},
    {"IF_BE", 0, 14, tkAsmCondition},
    {"IF_ALWAYS", 0, 15, tkAsmCondition},
    // PASM effects.
    {"WC", 0, 1, tkAsmEffect},
    {"WZ", 0, 2, tkAsmEffect},
    {"NR", 0, 3, tkAsmEffect},
    {"WR", 0, 4, tkAsmEffect},
    // PASM instructions (the twelve that are Spin built-ins too stand above).
    {"ABS", Asm(0x3, 0x2A), 0, tkAsmInstruction},
    {"ABSNEG", Asm(0x3, 0x2B), 0, tkAsmInstruction},
    {"ADD", Asm(0x3, 0x20), 0, tkAsmInstruction},
    {"ADDABS", Asm(0x3, 0x22), 0, tkAsmInstruction},
    {"ADDS", Asm(0x3, 0x34), 0, tkAsmInstruction},
    {"ADDSX", Asm(0x3, 0x36), 0, tkAsmInstruction},
    {"ADDX", Asm(0x3, 0x32), 0, tkAsmInstruction},
    {"AND", Asm(0x3, 0x18), 0, tkAsmInstruction},
    {"ANDN", Asm(0x3, 0x19), 0, tkAsmInstruction},
    {"ANDN", Asm(0x3, 0x19), 0, tkAsmInstruction},
    {"CMPSUB", Asm(0x3, 0x38), 0, tkAsmInstruction},
    {"DJNZ", Asm(0x3, 0x39), 0, tkAsmInstruction},
    {"JMPRET", Asm(0x3, 0x17), 0, tkAsmInstruction},
    {"MAX", Asm(0x3, 0x13), 0, tkAsmInstruction},
    {"MAXS", Asm(0x3, 0x11), 0, tkAsmInstruction},
    {"MIN", Asm(0x3, 0x12), 0, tkAsmInstruction},
    {"MINS", Asm(0x3, 0x10), 0, tkAsmInstruction},
    {"MOV", Asm(0x3, 0x28), 0, tkAsmInstruction},
    {"MOVD", Asm(0x3, 0x15), 0, tkAsmInstruction},
    {"MOVI", Asm(0x3, 0x16), 0, tkAsmInstruction},
    {"MOVS", Asm(0x3, 0x14), 0, tkAsmInstruction},
    {"MUXC", Asm(0x3, 0x1C), 0, tkAsmInstruction},
    {"MUXNC", Asm(0x3, 0x1D), 0, tkAsmInstruction},
    {"MUXNZ", Asm(0x3, 0x1F), 0, tkAsmInstruction},
    {"MUXZ", Asm(0x3, 0x1E), 0, tkAsmInstruction},
    {"NEG", Asm(0x3, 0x29), 0, tkAsmInstruction},
    {"NEGC", Asm(0x3, 0x2C), 0, tkAsmInstruction},
    {"NEGNC", Asm(0x3, 0x2D), 0, tkAsmInstruction},
    {"NEGNZ", Asm(0x3, 0x2F), 0, tkAsmInstruction},
    {"NEGZ", Asm(0x3, 0x2E), 0, tkAsmInstruction},
    {"OR", Asm(0x3, 0x1A), 0, tkAsmInstruction},
    {"RCL", Asm(0x3, 0x0D), 0, tkAsmInstruction},
    {"RCR", Asm(0x3, 0x0C), 0, tkAsmInstruction},
    {"REV", Asm(0x3, 0x0F), 0, tkAsmInstruction},
    {"ROL", Asm(0x3, 0x09), 0, tkAsmInstruction},
    {"ROR", Asm(0x3, 0x08), 0, tkAsmInstruction},
    {"SAR", Asm(0x3, 0x0E), 0, tkAsmInstruction},
    {"SHL", Asm(0x3, 0x0B), 0, tkAsmInstruction},
    {"SHR", Asm(0x3, 0x0A), 0, tkAsmInstruction},
    {"SUB", Asm(0x3, 0x21), 0, tkAsmInstruction},
    {"SUBABS", Asm(0x3, 0x23), 0, tkAsmInstruction},
    {"SUBS", Asm(0x3, 0x35), 0, tkAsmInstruction},
    {"SUBSX", Asm(0x3, 0x37), 0, tkAsmInstruction},
    {"SUBX", Asm(0x3, 0x33), 0, tkAsmInstruction},
    {"SUMC", Asm(0x3, 0x24), 0, tkAsmInstruction},
    {"SUMNC", Asm(0x3, 0x25), 0, tkAsmInstruction},
    {"SUMNZ", Asm(0x3, 0x27), 0, tkAsmInstruction},
    {"SUMZ", Asm(0x3, 0x26), 0, tkAsmInstruction},
    {"XOR", Asm(0x3, 0x1B), 0, tkAsmInstruction},
    {"CMP", Asm(0x7, 0x21), 0, tkAsmInstruction},
    {"CMPS", Asm(0x7, 0x30), 0, tkAsmInstruction},
    {"CMPSX", Asm(0x7, 0x31), 0, tkAsmInstruction},
    {"CMPX", Asm(0x7, 0x33), 0, tkAsmInstruction},
    {"HUBOP", Asm(0x7, 0x03), 0, tkAsmInstruction},
    {"TEST", Asm(0x7, 0x18), 0, tkAsmInstruction},
    {"TESTN", Asm(0x7, 0x19), 0, tkAsmInstruction},
    {"TJNZ", Asm(0x7, 0x3A), 0, tkAsmInstruction},
    {"TJZ", Asm(0x7, 0x3B), 0, tkAsmInstruction},
    {"JMP", Asm(0x6, 0x17), 0, tkAsmInstruction},
    {"CALL", Asm(0x22, 0x17), 0, tkAsmInstruction},
    {"RET", Asm(0x24, 0x17), 0, tkAsmInstruction},
    {"RDBYTE", Asm(0xB, 0x00), 0, tkAsmInstruction},
    {"RDWORD", Asm(0xB, 0x01), 0, tkAsmInstruction},
    {"RDLONG", Asm(0xB, 0x02), 0, tkAsmInstruction},
    {"WRBYTE", Asm(0xF, 0x00), 0, tkAsmInstruction},
    {"WRWORD", Asm(0xF, 0x01), 0, tkAsmInstruction},
    {"WRLONG", Asm(0xF, 0x02), 0, tkAsmInstruction},
    {"NOP", 0, 0, tkAsmInstruction},
    // PASM directives.
    {"ORG", 0, dirORG, tkAsmInstruction},
    {"FIT", 0, dirFIT, tkAsmInstruction},
    {"RES", 0, dirRES, tkAsmInstruction},
    {"FILE", 0, dirFILE, tkAsmInstruction},
};

// Names compare byte by byte as unsigned codes (as std::string_view does); a
// prefix sorts before the longer name.
constexpr bool NameGreater(std::string_view a, std::string_view b) { return a.compare(b) > 0; }

// The table's row numbers in sorted order. Insertion sort: a row moves only
// past greater names, so rows of equal name keep their table order.
constexpr std::array<int, kReservedWordCount> SortedOrder() {
  std::array<int, kReservedWordCount> order{};
  for (int i = 0; i < kReservedWordCount; ++i) {
    int j = i;
    for (; j > 0 && NameGreater(kTable[order[j - 1]].Name, kTable[i].Name); --j)
      order[j] = order[j - 1];
    order[j] = i;
  }
  return order;
}
constexpr std::array<int, kReservedWordCount> kOrder = SortedOrder();

constexpr bool SortedStably() {
  for (int i = 0; i + 1 < kReservedWordCount; ++i) {
    std::string_view a = kTable[kOrder[i]].Name, b = kTable[kOrder[i + 1]].Name;
    if (NameGreater(a, b) || (a == b && kOrder[i] > kOrder[i + 1])) return false;
  }
  return true;
}
static_assert(SortedStably(), "reserved words sorted by name, equal names in table order");

constexpr std::array<TSymType, kReservedWordCount> SortedRows() {
  std::array<TSymType, kReservedWordCount> rows{};
  for (int i = 0; i < kReservedWordCount; ++i) rows[i] = kTable[kOrder[i]];
  return rows;
}

}  // namespace

constexpr std::array<TSymType, kReservedWordCount> ReservedWords = SortedRows();

namespace {

constexpr std::array<int32_t, 256> FirstRows() {
  std::array<int32_t, 256> index{};
  for (auto& e : index) e = -1;
  for (int i = kReservedWordCount - 1; i >= 0; --i)
    index[static_cast<unsigned char>(ReservedWords[i].Name[0])] = i;
  return index;
}

}  // namespace

constexpr std::array<int32_t, 256> ReservedIndex = FirstRows();

namespace {

constexpr size_t LongestName() {
  size_t n = 0;
  for (const TSymType& r : kTable) n = std::max(n, r.Name.size());
  return n;
}
constexpr size_t kLongestName = LongestName();

struct OperatorCharSet {
  bool in[256] = {};  // true for the operator characters
  constexpr OperatorCharSet() {
    for (const char* p = "!#&*+-./:<=>?@\\^|~"; *p; ++p) in[static_cast<unsigned char>(*p)] = true;
  }
};
constexpr OperatorCharSet kOperatorChars;

// Every distinct name in an open-addressed hash table, built when the
// compiler is compiled. Every word of a source is looked up, so a slot holds
// its name packed into two words (upper-case, zero-padded, with its length):
// a probe compares three integers instead of two strings. Rows of one name
// lie together; the slot holds the first and how many.
// A quarter full: most words of a source are no reserved word, and a miss
// then ends at the first or second slot.
constexpr uint32_t kHashBits = 10;
constexpr uint32_t kHashSlots = 1u << kHashBits;
static_assert(kHashSlots >= 4 * kReservedWordCount, "the hash table stays at most a quarter full");
static_assert(kLongestName <= 16, "a name packs into two 64-bit words");

struct PackedName {
  uint64_t Low = 0, High = 0;  // characters 0..7 and 8..15, the first lowest
  uint32_t Length = 0;         // characters of the name (0..16)
};

// The upper-cased name (ASCII letters only) packed; its length is at most
// kLongestName.
constexpr PackedName Pack(std::string_view name) {
  PackedName p;
  p.Length = static_cast<uint32_t>(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    uint64_t c = static_cast<unsigned char>(UpperChar(name[i]));
    if (i < 8)
      p.Low |= c << (8 * i);
    else
      p.High |= c << (8 * (i - 8));
  }
  return p;
}

uint64_t Load(const char* p, int bytes) {
  uint64_t v = 0;
  std::memcpy(&v, p, static_cast<size_t>(bytes));
  return v;
}

// The first n (1..8) characters from p as one block, reading no byte past
// them: two loads that overlap, whose common bytes agree.
uint64_t LoadUpTo8(const char* p, size_t n) {
  if (n >= 4) {
    int shift = static_cast<int>(8 * (n - 4));
    return n == 8 ? Load(p, 8) : Load(p, 4) | (Load(p + n - 4, 4) << shift);
  }
  uint64_t first = static_cast<unsigned char>(p[0]);
  uint64_t middle = static_cast<unsigned char>(p[n / 2]);
  uint64_t last = static_cast<unsigned char>(p[n - 1]);
  return first | (middle << (8 * (n / 2))) | (last << (8 * (n - 1)));
}

// As Pack, reading the name as blocks where the byte order allows.
PackedName PackName(std::string_view name) {
  if constexpr (std::endian::native == std::endian::little) {
    const size_t n = name.size();
    PackedName p;
    p.Length = static_cast<uint32_t>(n);
    if (n <= 8) {
      p.Low = UpperBlock(LoadUpTo8(name.data(), n));
    } else {
      p.Low = UpperBlock(Load(name.data(), 8));
      p.High = UpperBlock(LoadUpTo8(name.data() + 8, n - 8));
    }
    return p;
  }
  return Pack(name);
}

constexpr uint32_t SlotOf(const PackedName& p) {
  uint64_t h = (p.Low * 0x9E3779B97F4A7C15ull) ^ (p.High * 0xC2B2AE3D27D4EB4Full) ^ p.Length;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  return static_cast<uint32_t>(h >> (64 - kHashBits));
}

struct HashSlot {
  PackedName Name;   // the name of the rows it stands for
  int16_t Row = -1;  // the first of those rows; -1: empty
  int16_t Rows = 0;  // how many rows of that name, from Row on
};

constexpr std::array<HashSlot, kHashSlots> HashSlots() {
  std::array<HashSlot, kHashSlots> slots{};
  for (int i = 0; i < kReservedWordCount; ++i) {
    if (i > 0 && ReservedWords[i].Name == ReservedWords[i - 1].Name) continue;
    HashSlot slot;
    slot.Name = Pack(ReservedWords[i].Name);
    slot.Row = static_cast<int16_t>(i);
    while (i + slot.Rows < kReservedWordCount && ReservedWords[i + slot.Rows].Name == ReservedWords[i].Name)
      ++slot.Rows;
    uint32_t at = SlotOf(slot.Name);
    while (slots[at].Row >= 0) at = (at + 1) % kHashSlots;
    slots[at] = slot;
  }
  return slots;
}
constexpr std::array<HashSlot, kHashSlots> kHashSlotsTable = HashSlots();

// The lowest row of the upper-cased name (ASCII letters only) that accept
// takes, or -1; an empty name, or one longer than every reserved word, has
// none.
template <typename Accept>
int Scan(std::string_view name, Accept accept) {
  if (name.empty() || name.size() > kLongestName) return -1;
  const PackedName key = PackName(name);
  for (uint32_t at = SlotOf(key);; at = (at + 1) % kHashSlots) {
    const HashSlot& slot = kHashSlotsTable[at];
    if (slot.Row < 0) return -1;
    if (slot.Name.Low != key.Low || slot.Name.High != key.High || slot.Name.Length != key.Length)
      continue;
    for (int row = slot.Row; row < slot.Row + slot.Rows; ++row)
      if (accept(ReservedWords[row])) return row;
    return -1;
  }
}

}  // namespace

bool IsOperatorChar(char c) { return kOperatorChars.in[static_cast<unsigned char>(c)]; }

int FindReservedWord(std::string_view name) {
  return Scan(name, [](const TSymType&) { return true; });
}

int FindReservedWordMasked(std::string_view name, uint32_t mask) {
  int i = FindReservedWordLowFlags(name, mask);
  return i < 0 ? 0 : i;
}

int FindReservedWordLowFlags(std::string_view name, uint32_t mask) {
  return Scan(name, [mask](const TSymType& r) { return (r.Kind & mask) != 0; });
}

int FindReservedWordUnary(std::string_view name, bool unary) {
  return Scan(name, [unary](const TSymType& r) { return ((r.Kind & tkUnary) != 0) == unary; });
}
