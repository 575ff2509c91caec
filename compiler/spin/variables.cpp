// Variable accesses: memory, compact, register and SPR operations with their
// read, write, assign and address forms.
#include "variables.h"

#include "bytecode.h"
#include "expect.h"
#include "expressions.h"
#include "messages.h"
#include "method_state.h"
#include "symbols.h"
#include "token_roles.h"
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
TToken* CompileBracket(TMethodState& m, TToken* bracket, uint32_t terminators, TToken*& inner) {
  inner = bracket->Child;
  if (!inner) {
    AddError(bracket, ExpectedMessageForMask(kSpinOperandMask));
    return nullptr;
  }
  return CompileExpression(m, inner, terminators, true);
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

namespace {

// What one access has read from the source, handed from step to step.
struct VariableAccess {
  enum Form { kMemory, kRegister, kSpr };
  int32_t addressForm = 0;  // atAddress for "@name"
  bool assign = false;  // an operator works on it in place: an assignment byte follows
  bool store = false;   // it is written: the caller's store, or an operator behind it
  uint32_t opCode = 0;  // AssignOpCode's operator number and form flags
  Form form = kMemory;  // hub memory, a cog register or SPR[...]
  uint32_t size = 4;  // 0 for a register's bit range
  int32_t offset = 0;          // bytes from base: in VAR, the frame or the object
  uint8_t base = mbPop;        // what offset counts from (mbPop: the address is pushed)
  int32_t registerNumber = 0;  // the register's number from $1F0, 0..15
  bool indexed = false;        // a memory access with an index in brackets
  int indexCount = 0;        // a register's bit indexes
  TToken* marker = nullptr;  // the assignment operator, ahead of the chain (owned)
  // An operator stands behind the access: it waits on the operator stack,
  // at that operator's precedence, for the value to assign.
  bool operatorStore = false;
  int32_t precedence = 0;

  VariableAccess() = default;
  VariableAccess(const VariableAccess&) = delete;
  VariableAccess& operator=(const VariableAccess&) = delete;
  ~VariableAccess() { FreeTokenChain(marker); }
};

// access_prefix ::= ['@'] [prefix_op]
// prefix_op ::= '--' | '++' | '~' | '~~' | '?' | '-' | '!' | '||' | '>|' | '|<' | '^^' | NOT
// False when what follows is no variable access.
bool ParseAccessPrefix(TToken*& cursor, bool valueWanted, VariableAccess& a, bool& complete,
                       bool& pending) {
  if (cursor->Kind == tkAt) {
    a.addressForm = AddressForm(cursor);
    NextToken(cursor);
    if (!cursor) return false;
  }
  if (IsOperatorToken(cursor) && valueWanted && !IsVariableOperator(OperatorCode(cursor)))
    return false;
  if (cursor->Kind == tkOperator && (OperatorPrecedence(cursor) == 0 || valueWanted)) {
    a.assign = true;
    a.opCode = static_cast<uint32_t>(OperatorCode(cursor)) + kPrefixForm;
    NextToken(cursor);
    complete = pending = !valueWanted;
  }
  if (cursor && IsOperatorToken(cursor) && !valueWanted && IsVariableOperator(OperatorCode(cursor))) {
    a.assign = true;
    a.opCode = static_cast<uint32_t>(OperatorCode(cursor)) + kInPlaceForm;
    NextToken(cursor);
    complete = pending = true;
  }
  if (a.opCode != 0) a.assign = true;
  return true;
}

// access_base ::= name ['.' size] | size '[' expr ']' | SPR | register
// The address of a size access is compiled onto out; false after an error.
bool ParseAccessBase(TMethodState& m, TToken*& cursor, VariableAccess& a, TChainBuilder& out,
                     const TToken* knownName, TToken* knownSymbol) {
  if (cursor->Kind & tkUniqueName) {
    TToken* symbol = cursor == knownName ? knownSymbol : ResolveSymbol(m, cursor, false);
    if (!symbol) return false;
    const uint32_t sub = MemoryKind(symbol);
    if (sub != skDatLabel && sub != skVariable && sub != skLocal)
      AddErrorAt(cursor->Line, cursor->Column, "Invalid Variable in SPIN " + cursor->Text);
    a.size = ElementSize(symbol);
    a.offset = MemoryOffset(symbol);
    a.base = MemoryBaseOf(sub);
    if (cursor->Next && (cursor->Next->Kind & tkDot)) {
      NextToken(cursor);
      if (!ExpectKind(cursor, tkSize, etStepBefore)) return false;
      a.size = SizeBytes(cursor);
    }
  } else if (cursor->Kind & tkSize) {
    a.size = SizeBytes(cursor);
    a.base = mbPop;
    if (!ExpectKind(cursor, tkOpenSquare, etStepBefore)) return false;
    TToken* inner;
    out.Add(CompileBracket(m, cursor, tkEndOfLine, inner));
  } else if (RegisterAddress(cursor) == kSprRegister) {
    a.form = VariableAccess::kSpr;
    a.size = 4;
    TToken* peek = cursor;
    if (!ExpectKind(peek, tkOpenSquare, etStepBefore)) return false;
  } else {
    a.form = VariableAccess::kRegister;
    a.size = 4;
    a.registerNumber = (RegisterAddress(cursor) - static_cast<int32_t>(kSpecialRegisterBase)) & 0x0F;
  }
  return true;
}

// access_index ::= '[' expr ']' | '[' expr '..' expr ']' (registers only)
// Steps past the base; the index code goes onto out.
void ParseAccessIndex(TMethodState& m, TToken*& cursor, VariableAccess& a, TChainBuilder& out) {
  NextToken(cursor);
  if (!cursor || !(cursor->Kind & tkOpenSquare)) return;
  TToken* inner;
  if (a.form == VariableAccess::kRegister) {
    out.Add(CompileBracket(m, cursor, tkEndOfLine | tkDotDot, inner));
    a.indexCount = 1;
    if (inner && (inner->Kind & tkDotDot)) {
      NextToken(inner);
      out.Add(CompileExpression(m, inner, tkEndOfLine, true));
      a.indexCount = 2;
      a.size = 0;
    }
  } else {
    out.Add(CompileBracket(m, cursor, tkEndOfLine, inner));
    a.indexed = true;
  }
  NextToken(cursor);
}

// access_suffix ::= [':=' | postfix_op | math_op '=']
// The operator token is kept as a marker that leads the access's chain.
void ParseAccessSuffix(TToken*& cursor, bool valueWanted, VariableAccess& a, bool& complete,
                       bool& pending) {
  if (!cursor || cursor->Kind != tkOperator) return;
  a.store = true;
  a.operatorStore = true;
  a.precedence = OperatorPrecedence(cursor);
  const int32_t n = OperatorCode(cursor);
  if (!valueWanted && n == onAssign) {
    pending = true;
  } else {
    a.assign = true;
    a.opCode = static_cast<uint32_t>(n) + kInPlaceForm;
    if (n >= onDecrement && n <= onRandom) complete = pending = !valueWanted;
    else pending = true;
  }
  FreeTokenChain(a.marker);
  a.marker = CloneToken(cursor);
  a.marker->Code.clear();
  NextToken(cursor);
}

// The access's bytes: the memory, compact, register or SPR opcode with its
// operand, then the assignment's sub-operation byte.
std::string AccessCode(const VariableAccess& a, bool valueWanted) {
  const uint8_t op = (a.addressForm == atAddress && a.form == VariableAccess::kMemory) ? vaAddress
                     : a.assign                                                       ? vaAssign
                     : a.store                                                        ? vaWrite
                                                                                      : vaRead;
  std::string code;
  if (a.form == VariableAccess::kMemory) {
    const bool compact = a.size == 4 && a.offset >= 0 && a.offset < kCompactLongs * 4 &&
                         (a.offset & 3) == 0 && (a.base == mbVbase || a.base == mbDbase) &&
                         !a.indexed;
    if (compact) {
      code += static_cast<char>(CompactVariableOp(a.offset / 4, a.base == mbDbase, op));
    } else {
      const uint8_t sizeIndex = a.size == 1 ? msByte : a.size == 2 ? msWord : msLong;
      code += static_cast<char>(MemoryOp(sizeIndex, a.indexed, a.base, op));
      if (a.base != mbPop) AppendOffset(code, a.offset);
    }
  } else if (a.form == VariableAccess::kRegister) {
    code += static_cast<char>(a.indexCount == 0   ? opRegister
                              : a.indexCount == 1 ? opRegisterBit
                                                  : opRegisterRange);
    code += static_cast<char>(
        RegisterOperand(op, kSpecialRegisterBase + static_cast<uint32_t>(a.registerNumber)));
  } else {
    code += static_cast<char>(opSprRead + op);
  }
  if (a.assign) code += static_cast<char>(AssignOpCode(a.opCode, a.size, valueWanted));
  return code;
}

// The access token behind the index code, and the assignment marker put in
// front.
TToken* FinishAccessChain(TChainBuilder& out, VariableAccess& a, int32_t line,
                          const std::string& code) {
  TToken* variable = NewToken();
  MakeVariableAccess(variable, a.operatorStore, a.precedence);
  variable->Line = line;
  variable->Code = code;
  variable->PrefixLen = static_cast<uint32_t>(code.size());
  out.Add(variable);
  TToken* chain = out.Take();
  if (!a.marker) return chain;
  TToken* first = a.marker;
  a.marker = nullptr;
  first->Next = chain;
  chain->Prev = first;
  return first;
}

}  // namespace

// variable_access ::= access_prefix access_base [access_index] access_suffix
TToken* CompileVariable(TMethodState& m, TToken*& cursor, bool valueWanted, bool& complete,
                        bool& pending, uint32_t opCode, bool store, const TToken* name,
                        TToken* symbol) {
  complete = false;
  pending = false;
  if (!cursor) return nullptr;
  const int32_t line = cursor->Line;
  VariableAccess a;
  a.opCode = opCode;
  a.store = store;
  if (!ParseAccessPrefix(cursor, valueWanted, a, complete, pending)) return nullptr;

  if (!ExpectKind(cursor, tkUniqueName | tkSize | tkRegister)) return nullptr;
  TChainBuilder out;
  if (!ParseAccessBase(m, cursor, a, out, symbol ? name : nullptr, symbol)) return nullptr;
  ParseAccessIndex(m, cursor, a, out);
  ParseAccessSuffix(cursor, valueWanted, a, complete, pending);
  return FinishAccessChain(out, a, line, AccessCode(a, valueWanted));
}
