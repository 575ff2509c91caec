// Variable accesses: memory, compact, register and SPR operations with their
// read, write, assign and address forms.
#include "variables.h"

#include "bytecode.h"
#include "expressions.h"
#include "messages.h"
#include "symbols.h"
#include "tokens.h"

namespace {

// The prefix and in-place operators a variable may take where a value is
// wanted: - ! || >| |< ^^ NOT and -- ++ ~ ~~ ?.
bool IsVariableOperator(int32_t n) {
  switch (n) {
    case moNeg: case moBitNot: case moAbs: case moEncode: case moDecode: case moSqrt:
    case moLogicNot:
    case onDecrement: case onIncrement: case onTilde: case onDoubleTilde: case onRandom:
      return true;
    default:
      return false;
  }
}

bool IsOperatorToken(const TToken* t) {
  return t && (t->Kind == tkOperator || t->Kind == tkUnary);
}

// Compiles the inside of a bracket token as one expression; an empty pair
// is reported at the bracket.
TToken* CompileBracket(TToken* bracket, uint32_t terminators, TToken*& inner) {
  inner = bracket->Child;
  if (!inner) {
    AddError(bracket, ExpectedMessageForMask(kSpinOperandMask));
    return nullptr;
  }
  return CompileExpression(inner, terminators, true);
}

void AppendOffset(std::string& code, int32_t offset) {
  if (offset >= 0 && offset < kTwoByteOperand) {
    code += static_cast<char>(offset);
  } else {
    code += static_cast<char>(kTwoByteOperand | ((offset >> 8) & 0x7F));
    code += static_cast<char>(offset & 0xFF);
  }
}

}  // namespace

uint8_t AssignOpCode(uint32_t op, uint32_t size, bool push) {
  uint32_t sizeCode = scBit;
  if (size == 1) sizeCode = scByte;
  else if (size == 2) sizeCode = scWord;
  else if (size == 4) sizeCode = scLong;
  uint32_t b;
  // Only the low byte selects: the in-place flag falls away, the prefix
  // flag stays.
  switch (op & 0xFF) {
    case onAssign: b = soWrite; break;
    case kRepeatStepLoop: b = soRepeatVarPopStep; break;
    case kRepeatLoop: b = soRepeatVar; break;
    case kPrefixForm | onRandom: b = soRandomForward; break;
    case onRandom: b = soRandomReverse; break;
    case kPrefixForm | onTilde: b = soSignExtendByte; break;
    case kPrefixForm | onDoubleTilde: b = soSignExtendWord; break;
    case onTilde: b = soPostClear; break;
    case onDoubleTilde: b = soPostSet; break;
    case kPrefixForm | onIncrement: b = soPreIncrement + sizeCode; break;
    case onIncrement: b = soPostIncrement + sizeCode; break;
    case kPrefixForm | onDecrement: b = soPreDecrement + sizeCode; break;
    case onDecrement: b = soPostDecrement + sizeCode; break;
    default: b = soMathOp + (op & kSoMathOpMask); break;
  }
  if (push) b |= soPush;
  return static_cast<uint8_t>(b);
}

TToken* CompileVariable(TToken*& cursor, bool valueWanted, bool& complete, bool& pending,
                        uint32_t opCode, bool store) {
  complete = false;
  pending = false;
  if (!cursor) return nullptr;
  const int32_t line = cursor->Line;
  int32_t addressForm = 0;
  bool assign = false;

  // 1. Prefixes.
  if (cursor->Kind == tkAt) {
    addressForm = cursor->Value2;
    NextToken(cursor);
    if (!cursor) return nullptr;
  }
  if (IsOperatorToken(cursor) && valueWanted && !IsVariableOperator(cursor->Value2))
    return nullptr;
  if (cursor->Kind == tkOperator && (cursor->Value1 == 0 || valueWanted)) {
    assign = true;
    opCode = static_cast<uint32_t>(cursor->Value2) + kPrefixForm;
    NextToken(cursor);
    complete = pending = !valueWanted;
  }
  if (cursor && IsOperatorToken(cursor) && !valueWanted && IsVariableOperator(cursor->Value2)) {
    assign = true;
    opCode = static_cast<uint32_t>(cursor->Value2) + kInPlaceForm;
    NextToken(cursor);
    complete = pending = true;
  }
  if (opCode != 0) assign = true;

  // 2. The variable itself.
  if (!ExpectToken(cursor, tkUniqueName | tkSize | tkRegister, 0, nullptr)) return nullptr;
  enum { kMemory, kRegister, kSpr } form = kMemory;
  uint32_t size = 4;
  int32_t offset = 0;
  uint8_t base = mbPop;
  int32_t registerNumber = 0;
  TChainBuilder out;
  bool indexed = false;
  int indexCount = 0;

  if (cursor->Kind & tkUniqueName) {
    TToken* symbol = ResolveSymbol(cursor, false);
    if (!symbol) return nullptr;
    const uint32_t sub = symbol->SubKind;
    if (sub != skDatLabel && sub != skVariable && sub != skLocal)
      AddErrorAt(cursor->Line, cursor->Column, "Invalid Variable in SPIN " + cursor->Text);
    size = symbol->Size;
    offset = symbol->Value2;
    base = MemoryBaseOf(sub);
    if (cursor->Next && (cursor->Next->Kind & tkDot)) {
      NextToken(cursor);
      if (!ExpectToken(cursor, tkSize, etStepBefore, nullptr)) return nullptr;
      size = static_cast<uint32_t>(cursor->Value2);
    }
  } else if (cursor->Kind & tkSize) {
    size = static_cast<uint32_t>(cursor->Value2);
    base = mbPop;
    if (!ExpectToken(cursor, tkOpenSquare, etStepBefore, nullptr)) return nullptr;
    TToken* inner;
    out.Add(CompileBracket(cursor, tkEndOfLine, inner));
  } else if (cursor->Value2 == kSprRegister) {
    form = kSpr;
    size = 4;
    TToken* peek = cursor;
    if (!ExpectToken(peek, tkOpenSquare, etStepBefore, nullptr)) return nullptr;
  } else {
    form = kRegister;
    size = 4;
    registerNumber = (cursor->Value2 - static_cast<int32_t>(kSpecialRegisterBase)) & 0x0F;
  }

  // 3. Index.
  NextToken(cursor);
  if (cursor && (cursor->Kind & tkOpenSquare)) {
    TToken* inner;
    if (form == kRegister) {
      out.Add(CompileBracket(cursor, tkEndOfLine | tkDotDot, inner));
      indexCount = 1;
      if (inner && (inner->Kind & tkDotDot)) {
        NextToken(inner);
        out.Add(CompileExpression(inner, tkEndOfLine, true));
        indexCount = 2;
        size = 0;
      }
    } else {
      out.Add(CompileBracket(cursor, tkEndOfLine, inner));
      indexed = true;
    }
    NextToken(cursor);
  }

  // 5. Assignment operator.
  // An assignment operator's marker goes in front of the access.
  TChainBuilder marked;
  bool operatorStore = false;
  int32_t precedence = 0;
  if (cursor && cursor->Kind == tkOperator) {
    store = true;
    operatorStore = true;
    precedence = cursor->Value1;
    const int32_t n = cursor->Value2;
    if (!valueWanted && n == onAssign) {
      pending = true;
    } else {
      assign = true;
      opCode = static_cast<uint32_t>(n) + kInPlaceForm;
      if (n >= onDecrement && n <= onRandom) complete = pending = !valueWanted;
      else pending = true;
    }
    marked.Add(CloneToken(cursor))->Code.clear();
    NextToken(cursor);
  }

  // 6. The operation.
  const uint8_t op = (addressForm == atAddress && form == kMemory) ? vaAddress
                     : assign                                     ? vaAssign
                     : store                                      ? vaWrite
                                                                  : vaRead;
  std::string code;
  if (form == kMemory) {
    const bool compact = size == 4 && offset >= 0 && offset < kCompactLongs * 4 &&
                         (offset & 3) == 0 && (base == mbVbase || base == mbDbase) && !indexed;
    if (compact) {
      code += static_cast<char>(CompactVariableOp(offset / 4, base == mbDbase, op));
    } else {
      const uint8_t sizeIndex = size == 1 ? msByte : size == 2 ? msWord : msLong;
      code += static_cast<char>(MemoryOp(sizeIndex, indexed, base, op));
      if (base != mbPop) AppendOffset(code, offset);
    }
  } else if (form == kRegister) {
    code += static_cast<char>(indexCount == 0   ? opRegister
                              : indexCount == 1 ? opRegisterBit
                                                : opRegisterRange);
    code += static_cast<char>(
        RegisterOperand(op, kSpecialRegisterBase + static_cast<uint32_t>(registerNumber)));
  } else {
    code += static_cast<char>(opSprRead + op);
  }
  if (assign)
    code += static_cast<char>(AssignOpCode(opCode, size, valueWanted));

  TToken* variable = NewToken();
  variable->Kind = operatorStore ? tkOperator : tkMemory;
  variable->Value1 = operatorStore ? precedence : 0;
  variable->Value2 = 0;
  variable->Line = line;
  variable->Code = code;
  variable->PrefixLen = static_cast<uint32_t>(code.size());
  out.Add(variable);
  marked.Add(out.Take());
  return marked.Take();
}
