// Built-in instructions: the descriptor-driven bytecodes, the value and
// statement variants, compile-time FLOAT/ROUND/TRUNC/CONSTANT/BYTECODE,
// COGNEW/COGINIT, and the LOOKUP family and STRING with their labels.
#include "instructions.h"

#include <cmath>

#include "bytecode.h"
#include "const_eval.h"
#include "emit.h"
#include "expect.h"
#include "expressions.h"
#include "image.h"
#include "messages.h"
#include "method_state.h"
#include "symbols.h"
#include "token_roles.h"
#include "tokens.h"

namespace {

// Fixed code of the built-ins that take no arguments.
// COGID reads the interpreter's register that holds the cog's id.
const std::string kCogIdCode = CodeBytes({opRegister, RegisterOperand(vaRead, kCogIdRegister)});
// CLKMODE and CLKFREQ read the image header in hub memory: the mode byte
// (a byte push, never a mask form) and the frequency long at address 0.
const std::string kClkModeCode =
    CodeBytes({opPushByte, hoClockMode, MemoryOp(msByte, false, mbPop, vaRead)});
static_assert(hoClockFrequency == 0);
const std::string kClkFreqCode = CodeBytes({opPushZero, MemoryOp(msLong, false, mbPop, vaRead)});
// CHIPVER reads the byte at address -1.
const std::string kChipVerCode = CodeBytes({opPushMinusOne, MemoryOp(msByte, false, mbPop, vaRead)});
// REBOOT is CLKSET($80, 0): the clock mode's reset bit.
constexpr uint8_t kResetModeMask = 0x06;
static_assert(MaskValue(kResetModeMask) == 0x80);
const std::string kRebootCode = CodeBytes({opPushMask, kResetModeMask, opPushZero, opClkSet});
// After COGINIT has started a Spin method: the cog id is written as a long
// through the interpreter's register $1EF, index -4.
constexpr uint8_t kMinusFourMask = 0x61;
static_assert(MaskValue(kMinusFourMask) == 0xFFFFFFFCu);
const std::string kCogInitTail =
    CodeBytes({opRegister, RegisterOperand(vaRead, kCogInitRegister), opPushMask, kMinusFourMask,
           MemoryOp(msLong, true, mbPop, vaWrite)});
// The nearest integer, halves to even, as std::nearbyint gives it in the
// default rounding mode, without calling into the maths library: adding and
// taking away 2^52 leaves no fraction bits.
double RoundHalfEven(double v) {
  constexpr double kTwo52 = 4503599627370496.0;
  if (!(std::fabs(v) < kTwo52)) return v;  // already whole, infinite or NaN
  return std::copysign((std::fabs(v) + kTwo52) - kTwo52, v);
}

// The low 32 bits of a float converted to an integer; values beyond what a
// 64-bit integer holds (and NaN) give 0 rather than an undefined conversion.
uint32_t FloatToLow32(double v) {
  if (std::isnan(v) || v >= 9.2e18 || v <= -9.2e18) return 0;
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(v)));
}

// One item of a STRING or BYTECODE list up to its "," or End of Line,
// where the item cursor is left. A plain number (each character of a
// string literal is one) is taken as it stands; anything else is evaluated.
int32_t ListItemValue(TMethodState& m, TToken*& item) {
  constexpr uint32_t kItemEnd = tkComma | tkEndOfLine;
  if (item->Kind == tkConstant && item->Next && (item->Next->Kind & kItemEnd)) {
    const int32_t v = ConstantValue(item);
    item = item->Next;
    return v;
  }
  return EvalIntConstantRef(m, item, kItemEnd);
}

// list ::= item { "," item }, inside the brackets of STRING or BYTECODE:
// the low byte of each item.
std::string ListItemBytes(TMethodState& m, TToken* item) {
  std::string bytes;
  while (item && !(item->Kind & tkEndOfLine)) {
    bytes += static_cast<char>(ListItemValue(m, item) & 0xFF);
    if (!ExpectKind(item, tkComma | tkEndOfLine)) break;
    if (item->Kind & tkComma) NextToken(item);
  }
  return bytes;
}

void CompileCompileTime(TMethodState& m, TToken*& cursor, TToken* result, uint32_t id,
                        uint8_t& resultType) {
  TToken* instruction = cursor;
  if (!ExpectKind(cursor, tkOpenParen, etStepBefore)) return;
  TToken* inner = cursor->Child;
  TToken* firstInner = inner ? inner : cursor;
  int32_t intValue = 0;
  double floatValue = 0;
  bool isFloat = false;
  if (inner) EvalConstExpression(m, inner, intValue, floatValue, tkEndOfLine, isFloat);
  switch (id) {
    case siFloat: {
      if (resultType == rtInteger) AddError(instruction, "FLOAT not allowed in Integer Expression");
      if (isFloat) AddError(firstInner, "Integer Expression Expected");
      const double value = static_cast<double>(intValue);
      const uint32_t bits = DoubleToSingle(value);
      MakeFloatConstant(result, bits, value);
      result->Code = EncodeConstant(bits, false);
      if (resultType == rtNone) resultType = rtFloat;
      break;
    }
    case siRound:
    case siTrunc: {
      if (resultType == rtFloat)
        AddError(instruction, id == siRound ? "ROUND not allowed in Integer Expression"
                                            : "TRUNC not allowed in Integer Expression");
      if (!isFloat) AddError(firstInner, "Float Expression Expected");
      double v = isFloat ? floatValue : 0.0;
      SetConstantPush(result, FloatToLow32(id == siRound ? RoundHalfEven(v) : std::trunc(v)));
      if (resultType == rtNone) resultType = rtInteger;
      break;
    }
    default: {  // CONSTANT
      if (isFloat) {
        const uint32_t bits = DoubleToSingle(floatValue);
        MakeFloatConstant(result, bits, floatValue);
        result->Code = EncodeConstant(bits, false);
      } else {
        SetConstantPush(result, static_cast<uint32_t>(intValue));
      }
      break;
    }
  }
  NextToken(cursor);
}

void CompileBytecode(TMethodState& m, TToken*& cursor, TToken* result) {
  if (!ExpectKind(cursor, tkOpenParen, etStepBefore)) return;
  result->Code += ListItemBytes(m, cursor->Child);
  // Raw bytes: the constant folds must never treat them as a push.
  MakeRawBytes(result);
  NextToken(cursor);
}

bool CheckCogMethod(TMethodState& m, TToken* firstArgument, uint32_t id);

void CompileCog(TMethodState& m, TToken*& cursor, TChainBuilder& out, TToken* result, uint32_t id,
                bool valueWanted) {
  const bool coginit = id == siCoginit;
  if (!ExpectKind(cursor, tkOpenParen, etStepBefore)) return;
  TToken* paren = cursor;
  TToken* first = paren->Child;
  const bool spin = CheckCogMethod(m, first, id);
  const uint8_t final =
      static_cast<uint8_t>(opCogInitPush | ((coginit || !valueWanted) ? kNoPushBit : 0));
  if (!spin) {
    if (!coginit) {
      // The cog id -1: the next free cog.
      out.Add(ConstantPushItem(cursor->Line, 0xFFFFFFFFu));
      CompileBracketArguments(m, paren, 2, out);
    } else {
      CompileBracketArguments(m, paren, 3, out);
    }
  } else {
    TToken* c = first;
    TChainBuilder cogId;
    if (coginit) {
      cogId.Add(CompileExpression(m, c, tkComma, true));
      if (c && (c->Kind & tkComma)) NextToken(c);
    }
    TToken* symbol = c ? ResolveSymbol(m, c, false) : nullptr;
    TToken* check = symbol;
    if (!symbol || !ExpectKind(check, tkSpinMethod)) {
      NextToken(cursor);
      return;
    }
    const int32_t params = MethodParamCount(symbol);
    const int32_t index = MethodIndex(symbol);
    if (params > 0) {
      if (!ExpectKind(c, tkOpenParen, etStepBefore)) {
        NextToken(cursor);
        return;
      }
      CompileBracketArguments(m, c, params, out);
    }
    if (!ExpectKind(c, tkComma, etStepBefore | etStepAfter)) {
      NextToken(cursor);
      return;
    }
    TToken* stack = CompileExpression(m, c, tkEndOfLine, true);
    const uint32_t frame = static_cast<uint32_t>(params) * 256 + static_cast<uint32_t>(index);
    out.Add(ConstantPushItem(result->Line, frame));
    out.Add(stack);
    out.Add(CodeToken(result->Line, CodeBytes({opRun})));
    if (coginit) {
      out.Add(cogId.Take());
      out.Add(CodeToken(result->Line, kCogInitTail));
    }
  }
  result->Code = CodeBytes({final});
  NextToken(cursor);
}

// True when a COGNEW/COGINIT argument list starts a Spin method of this object.
bool CheckCogMethod(TMethodState& m, TToken* firstArgument, uint32_t id) {
  if (!firstArgument) return false;
  if (id == siCognew) {
    TToken* symbol = ResolveSymbol(m, firstArgument, true);
    if (!symbol) return false;
    if (symbol->Kind == tkObject)
      AddWarning(firstArgument, "Can't coginit/cognew a method in another object!");
    return symbol->Kind == tkSpinMethod;
  }
  TToken* t = firstArgument;
  while (t && !(t->Kind & (tkComma | tkEndOfLine))) t = t->Next;
  if (!t || !(t->Kind & tkComma) || !t->Next) return false;
  t = t->Next;
  if (!(t->Kind & tkUniqueName)) return false;
  TToken* symbol = ResolveSymbol(m, t, true);
  return symbol && symbol->Kind == tkSpinMethod;
}

void CompileLookupOrString(TMethodState& m, TToken*& cursor, TChainBuilder& out);

// abort_or_return ::= (ABORT | RETURN) [expr]
void CompileAbortOrReturn(TMethodState& m, TToken*& cursor, TChainBuilder& out, TToken* result,
                          uint32_t id) {
  TToken* next = cursor->Next;
  if (!next || (next->Kind & tkEndOfLine)) {
    result->Code = CodeBytes({id == siAbort ? opAbort : opReturn});
    NextToken(cursor);
  } else {
    NextToken(cursor);
    out.Add(CompileExpression(m, cursor, tkEndOfLine, true));
    result->Code = CodeBytes({id == siAbort ? opAbortValue : opReturnValue});
  }
}

// The built-ins without a bytecode of their own in the table: their code
// goes into result, their arguments' code onto out.
void CompileSpecialInstruction(TMethodState& m, TToken*& cursor, TChainBuilder& out, TToken* result,
                               uint32_t id, bool valueWanted, uint8_t& resultType) {
  switch (id) {
    case siAbort:
    case siReturn: CompileAbortOrReturn(m, cursor, out, result, id); break;
    case siCogid: result->Code = kCogIdCode; NextToken(cursor); break;
    case siClkmode: result->Code = kClkModeCode; NextToken(cursor); break;
    case siClkfreq: result->Code = kClkFreqCode; NextToken(cursor); break;
    case siChipver: result->Code = kChipVerCode; NextToken(cursor); break;
    case siReboot: result->Code = kRebootCode; NextToken(cursor); break;
    case siLocknew:
      result->Code = CodeBytes({valueWanted ? opLockNewPush : opLockNew});
      NextToken(cursor);
      break;
    case siLockset:
      result->Code = CodeBytes({valueWanted ? opLockSetPush : opLockSet});
      NextToken(cursor);
      break;
    case siLockclr:
      result->Code = CodeBytes({valueWanted ? opLockClrPush : opLockClr});
      NextToken(cursor);
      break;
    case siFloat:
    case siRound:
    case siTrunc:
    case siConstant:
      CompileCompileTime(m, cursor, result, id, resultType);
      break;
    case siBytecode: CompileBytecode(m, cursor, result); break;
    case siLookup:
    case siLookupz:
    case siLookdown:
    case siLookdownz:
    case siString:
      CompileLookupOrString(m, cursor, out);
      NextToken(cursor);
      break;
    case siCognew:
    case siCoginit:
      CompileCog(m, cursor, out, result, id, valueWanted);
      break;
    default:
      NextToken(cursor);
      break;
  }
}

}  // namespace

// instruction ::= name ['(' arguments ')']
void CompileInstruction(TMethodState& m, TToken*& cursor, TChainBuilder& out,
                        bool valueWanted, uint8_t& resultType) {
  if (!cursor) return;
  TToken* instruction = cursor;
  const uint32_t descriptor = InstructionDescriptor(instruction);
  const uint32_t id = descriptor & 0xFF;
  const uint32_t bytecode = (descriptor >> 8) & 0xFF;
  const int32_t args = static_cast<int32_t>((descriptor >> 24) & 7);
  const int32_t line = instruction->Line;

  if (valueWanted &&
      (id == siAbort || id == siReturn || id == siReboot || id == siCoginit)) {
    AddError(instruction, "Expected Instruction, Method, Unary Operator or Variable");
    NextToken(cursor);
    return;
  }
  if (!valueWanted &&
      (id == siCogid || id == siClkmode || id == siClkfreq || id == siChipver)) {
    AddError(instruction, "Expected Variable, Constant or Register");
    NextToken(cursor);
    return;
  }
  if (args > 0) {
    if (!ExpectKind(cursor, tkOpenParen, etStepBefore)) return;
    CompileBracketArguments(m, cursor, args, out);
  }
  if (bytecode != 0) {
    out.Add(CodeToken(line, CodeBytes({static_cast<int>(bytecode)})));
    NextToken(cursor);
    return;
  }
  // The instruction's own code token, once its arguments are out.
  TChainBuilder own;
  TToken* result = own.Add(CodeToken(line, ""));
  CompileSpecialInstruction(m, cursor, out, result, id, valueWanted, resultType);
  if (!result->Code.empty() || result->Kind != 0) out.Add(own.Take());
}

namespace {

// lookup ::= (LOOKUP | LOOKUPZ | LOOKDOWN | LOOKDOWNZ) '(' expr ':' item {',' item} ')'
// string ::= STRING '(' list ')'
void CompileLookupOrString(TMethodState& m, TToken*& cursor, TChainBuilder& out) {
  TToken* instruction = cursor;
  const uint32_t id = InstructionDescriptor(instruction) & 0xFF;
  if (id == siString) {
    if (!ExpectKind(cursor, tkOpenParen, etStepBefore)) return;
    std::string bytes = ListItemBytes(m, cursor->Child);
    bytes += '\0';
    uint32_t label = NewLabel(m.LabelTable, out);
    out.Last()->Code = bytes;
    MakeStringLabel(out.Last());
    out.Add(LabelReference(rtPbaseAddress, label));
    return;
  }

  const bool zeroBased = id == siLookupz || id == siLookdownz;
  const bool down = id == siLookdown || id == siLookdownz;
  const uint32_t endLabel = NewLabel(m.LabelTable, out);
  // Everything below goes in front of the end label; it is built apart and
  // spliced in once.
  TChainBuilder table;
  table.Add(ConstantPushItem(instruction->Line, zeroBased ? 0 : 1));
  table.Add(LabelReference(rtConstantAddress, endLabel));
  if (ExpectKind(cursor, tkOpenParen, etStepBefore)) {
    TToken* c = cursor->Child;
    TToken* index = c ? CompileExpression(m, c, tkColon, true) : nullptr;
    if (!index) AddError(c ? c : cursor, "Expected a valid expression");
    table.Add(index);
    if (c && ExpectKind(c, tkColon, etStepAfter)) {
      while (c && !(c->Kind & tkEndOfLine)) {
        TToken* itemStart = c;
        table.Add(CompileExpression(m, c, tkEndOfLine | tkComma | tkDotDot, true));
        bool range = false;
        if (c && (c->Kind & tkDotDot)) {
          NextToken(c);
          table.Add(CompileExpression(m, c, tkEndOfLine | tkComma, true));
          range = true;
        }
        if (c && (c->Kind & tkComma)) NextToken(c);
        table.Add(CodeToken(instruction->Line,
                            CodeBytes({opValueLookUp | (down ? kLookDownBit : 0) |
                                   (range ? kLookRangeBit : 0)})));
        // A refused item leaves the cursor in place; its error is recorded.
        if (c == itemStart) break;
      }
      table.Add(CodeToken(instruction->Line, CodeBytes({opLookDone})));
    }
  }
  InsertBeforeLabel(m.LabelTable, table.Take(), endLabel);
}

}  // namespace
