// Constant evaluation: the RPN walk over two value stacks and the float
// rules of the 32 Spin math operators (the integer rules are chip_arith's).
#include "const_eval.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <type_traits>

#include "bytecode.h"
#include "chip_arith.h"
#include "expect.h"
#include "expressions.h"
#include "hex_text.h"
#include "instructions.h"
#include "messages.h"
#include "method_state.h"
#include "reserved_words.h"
#include "token_roles.h"
#include "tokens.h"

namespace {

// Rounds a double to the nearest float32 (ties to even) and widens it back;
// values beyond the float32 range become infinities instead of undefined
// conversions.
double ToSingle(double v) {
  if (std::isnan(v) || std::isinf(v)) return v;
  // Anything at or beyond FLT_MAX plus half an ulp rounds to infinity.
  const double limit = static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103);
  if (v >= limit) return std::numeric_limits<double>::infinity();
  if (v <= -limit) return -std::numeric_limits<double>::infinity();
  return static_cast<double>(static_cast<float>(v));
}

// The kinds the evaluation tells apart in the parser's RPN.
constexpr uint32_t kRpnKinds = tkMathOp | tkConstant | tkOperator | tkUnary | tkFloat;
static_assert(kRpnKinds == 0x8000C5u);
// The kinds a constant expression may hold ("@" is added inside PUB, PRI and DAT).
constexpr uint32_t kConstExpressionKinds = tkMathOp | tkUniqueName | tkConstant | tkOpenParen |
                                           tkUnary | tkRegister | tkSpinInstruction | tkHash |
                                           tkFloat | tkHere;
static_assert(kConstExpressionKinds == 0x08840C8Fu);

// Both constant stacks: a push onto a full stack is refused (false), a pop
// from an empty one gives zero.
template <class Stack, class Value>
bool PushItem(Stack& stack, Value value) {
  if (stack.Top >= kConstStackSize) return false;
  stack.Items[++stack.Top] = value;
  return true;
}

template <class Stack>
auto PopItem(Stack& stack) {
  using Value = std::remove_reference_t<decltype(stack.Items[0])>;
  if (stack.Top == 0) return Value{};
  return stack.Items[stack.Top--];
}

}  // namespace

// ---------------------------------------------------------------- stacks

bool PushInt(TMStack& stack, uint32_t value) { return PushItem(stack, value); }
uint32_t PopInt(TMStack& stack) { return PopItem(stack); }
bool PushFloat(TMFloatStack& stack, double value) { return PushItem(stack, value); }
double PopFloat(TMFloatStack& stack) { return PopItem(stack); }

double CalcFloatOp(int32_t op, double a, double b) {
  a = ToSingle(a);
  b = ToSingle(b);
  switch (op) {
    case onUnaryPlus: return a;
    case moLimitMin: return a > b ? a : b;
    case moLimitMax: return a < b ? a : b;
    case moNeg: return ToSingle(0.0 - a);
    case moAbs: return std::fabs(a);
    case moAdd: return ToSingle(a + b);
    case moSub: return ToSingle(a - b);
    case moLogicAnd: return (a != 0.0 && b != 0.0) ? 1.0 : 0.0;
    case moLogicOr: return (a != 0.0 || b != 0.0) ? 1.0 : 0.0;
    case moMultiply: return ToSingle(a * b);
    case moDivide:
      if (b == 0.0) {
        if (a == 0.0 || std::isnan(a)) return std::numeric_limits<double>::quiet_NaN();
        return (std::signbit(a) != std::signbit(b)) ? -std::numeric_limits<double>::infinity()
                                                    : std::numeric_limits<double>::infinity();
      }
      return ToSingle(a / b);
    case moSqrt:
      if (a < 0.0) return std::numeric_limits<double>::quiet_NaN();
      return ToSingle(std::sqrt(a));
    case moLess: return a < b ? 1.0 : 0.0;
    case moGreater: return a > b ? 1.0 : 0.0;
    case moNotEqual: return a != b ? 1.0 : 0.0;
    case moEqual: return a == b ? 1.0 : 0.0;
    case moLessEqual: return a <= b ? 1.0 : 0.0;
    case moGreaterEqual: return a >= b ? 1.0 : 0.0;
    case moLogicNot: return a == 0.0 ? 1.0 : 0.0;
    default: return 0.0;
  }
}

// ------------------------------------------------------ parser support

bool CheckConstantType(TToken* operand, uint8_t& resultType, bool strict) {
  if (!operand) return true;
  uint8_t t = rtNone;
  if (operand->Kind == tkFloat) t = rtFloat;
  else if (operand->Kind == tkConstant || operand->Kind == tkHere) t = rtInteger;
  if (resultType == rtNone) {
    resultType = t;
    return true;
  }
  bool floatInInt = resultType == rtInteger && t == rtFloat;
  bool intInFloat = resultType == rtFloat && t == rtInteger;
  if (!floatInInt && !intInFloat) return true;
  if (strict) {
    AddError(operand, floatInInt ? "Can not use Float in Integer Expression"
                                 : "Can not use Integer in Float Expression");
    return false;
  }
  AddWarning(operand, "SPIN expression contains raw Float");
  return true;
}

void MakeLeadingOperatorUnary(TToken* first, bool unary) {
  if (!first || !(first->Kind & tkMathOp)) return;
  int i = FindReservedWordUnary(first->Text, true);
  if (i < 0) return;
  SetWordValues(first, ReservedWords[i].Value1, ReservedWords[i].Value2);
  SetOperatorKind(first, unary ? tkUnary : tkOperator);
}

// ---------------------------------------------------------- evaluation

namespace {

// An integer operator applied on the stack; false for any other token. (A
// push behind a pop always has room.)
bool IntOperatorStep(TMStack& ints, const TToken* t) {
  const uint32_t k = t->Kind & kRpnKinds;
  if (k == tkMathOp) {
    uint32_t b = PopInt(ints), a = PopInt(ints);
    PushInt(ints, CalcIntOp(OperatorCode(t), a, b));
    return true;
  }
  if (k == tkOperator || k == tkUnary) {
    PushInt(ints, CalcIntOp(OperatorCode(t), PopInt(ints), 0));
    return true;
  }
  return false;
}

}  // namespace

// An integer-mode step that reports nothing: an operator, or a constant the
// stack has room for, as the evaluation behind the parse would take it.
bool TConstRpn::EvaluateNow(const TToken* t) {
  if (IntOperatorStep(ints_, t)) return true;
  if ((t->Kind & kRpnKinds) != tkConstant || ints_.Top >= kConstStackSize) return false;
  PushInt(ints_, ConstantBits(t));
  return true;
}

// Behind what waits already, in order.
void TConstRpn::Keep(TToken* chain) {
  if (!chain) return;
  while (chain->Prev) chain = chain->Prev;
  if (last_) {
    last_->Next = chain;
    chain->Prev = last_;
  } else {
    first_ = chain;
  }
  last_ = LastToken(chain);
  waiting_ = true;
}

void TConstRpn::Take(TToken* chain, uint8_t resultType) {
  if (waiting_ || resultType != rtInteger) {
    Keep(chain);
    return;
  }
  while (chain && EvaluateNow(chain)) {
    TToken* t = chain;
    chain = t->Next;
    if (chain) chain->Prev = nullptr;
    t->Next = nullptr;
    FreeTokenChain(t);
  }
  Keep(chain);
}

void TConstRpn::Complete(TToken* rest) {
  Keep(rest);
  complete_ = true;
}

TToken* TConstRpn::TakePending() {
  TToken* first = first_;
  first_ = last_ = nullptr;
  return first;
}

namespace {

// Parses into RPN (constant mode) and evaluates on the two stacks.
bool Calc_Tree_Const(TMethodState& m, TToken*& cursor, uint32_t terminators, bool& isFloat,
                     int32_t& intResult, double& floatResult, TTokenFeed* feed) {
  uint8_t resultType = rtNone;
  TMStack intStack;
  TMFloatStack floatStack;
  TConstRpn pieces(intStack, feed);
  ParseConstExpressionPieces(m, cursor, terminators, resultType, pieces);
  TToken* rpn = nullptr;
  if (pieces.IsComplete()) {
    rpn = pieces.TakePending();
  } else {
    // A parse that fails evaluates nothing: what the pieces evaluated
    // during the parse is dropped.
    intStack.Top = 0;
  }
  const bool floatMode = resultType == rtFloat;
  // The evaluation stops at the first token it cannot take: a push that
  // finds its stack full is reported at that token, where the expression
  // grew too deep.
  bool ok = true;
  auto pushed = [&ok](bool done, const TToken* t) {
    if (done) return;
    AddError(t, "Constant expression too complex");
    ok = false;
  };
  while (rpn) {
    TToken* t = rpn;
    rpn = t->Next;
    if (rpn) rpn->Prev = nullptr;
    t->Next = nullptr;
    if (ok) {
      uint32_t k = t->Kind & kRpnKinds;
      if (!floatMode && IntOperatorStep(intStack, t)) {
      } else if (k == tkMathOp) {
        double b = PopFloat(floatStack), a = PopFloat(floatStack);
        pushed(PushFloat(floatStack, CalcFloatOp(OperatorCode(t), a, b)), t);
      } else if (k == tkOperator || k == tkUnary) {
        pushed(PushFloat(floatStack, CalcFloatOp(OperatorCode(t), PopFloat(floatStack), 0.0)), t);
      } else if (k == tkConstant) {
        pushed(PushInt(intStack, ConstantBits(t)), t);
        if (resultType != rtInteger) AddError(t, "Integer expression expected");
      } else if (k == tkFloat) {
        if (floatMode) {
          pushed(PushFloat(floatStack, ConstantFloat(t)), t);
        } else {
          AddError(t, "Float expression expected");
          pushed(PushFloat(floatStack, 1.0), t);
        }
      } else {
        AddErrorAt(t->Line, t->MsgColumn,
                   "Invalid token in Calc_Tree_Const " + Hex8(t->Kind) + " " + t->Text);
        ok = false;
      }
    }
    FreeTokenChain(t);
  }
  if (!ok) return false;
  if (resultType == rtInteger) {
    intResult = static_cast<int32_t>(PopInt(intStack));
    isFloat = false;
    return true;
  }
  if (resultType == rtFloat) {
    floatResult = PopFloat(floatStack);
    isFloat = true;
    return true;
  }
  return false;
}

uint32_t AllowedConstKinds(const TToken* start) {
  uint32_t allowed = kConstExpressionKinds;
  if (start->BlockType == btPUB || start->BlockType == btPRI || start->BlockType == btDAT)
    allowed |= tkAt;
  return allowed;
}

// Only the compile-time built-ins FLOAT, ROUND, TRUNC and CONSTANT.
bool CompileTimeInstruction(const TToken* t) {
  uint32_t id = InstructionDescriptor(t) & 0xFF;
  return id >= siFloat && id <= siConstant;
}

// ConstTokenAllowed with the expression's allowed kinds at hand.
bool TokenAllowed(uint32_t allowed, const TToken* t) {
  if (!(t->Kind & allowed)) return false;
  return !(t->Kind & tkSpinInstruction) || CompileTimeInstruction(t);
}

}  // namespace

bool ConstTokenAllowed(const TToken* start, const TToken* t) {
  return TokenAllowed(AllowedConstKinds(start), t);
}

bool EvalConstExpression(TMethodState& m, TToken*& cursor, int32_t& intResult,
                         double& floatResult, uint32_t terminators, bool& isFloat,
                         TTokenFeed* feed) {
  TToken* start = cursor;
  if (!start) return false;
  // A fed expression's tokens were checked as they were read.
  const uint32_t allowed = AllowedConstKinds(start);
  for (TToken* t = feed ? nullptr : start; t && !(t->Kind & terminators); t = t->Next) {
    if (TokenAllowed(allowed, t)) continue;
    if ((t->Kind & tkSpinInstruction) && !CompileTimeInstruction(t)) {
      AddError(t, t->Text + " Not allowed in Constant Expression");
      return false;
    }
    TToken* c = t;
    if (!ExpectToken(c, allowed, 0, nullptr)) return false;
  }
  cursor = start;
  return Calc_Tree_Const(m, cursor, terminators, isFloat, intResult, floatResult, feed);
}

bool EvalConstExpression(TPObject* obj, TToken*& cursor, int32_t& intResult, double& floatResult,
                         uint32_t terminators, bool& isFloat, TTokenFeed* feed) {
  TMethodState outside(obj);
  return EvalConstExpression(outside, cursor, intResult, floatResult, terminators, isFloat, feed);
}

int32_t EvalIntConstantRef(TMethodState& m, TToken*& cursor, uint32_t terminators) {
  TToken* first = cursor;
  int32_t value = 0;
  double f = 0;
  bool isFloat = false;
  EvalConstExpression(m, cursor, value, f, terminators, isFloat);
  if (isFloat) {
    TToken* at = cursor ? cursor : first;
    if (at) AddError(at, "Float not allowed in Integer Expression");
  }
  return value;
}

int32_t EvalIntConstantRef(TPObject* obj, TToken*& cursor, uint32_t terminators) {
  TMethodState outside(obj);
  return EvalIntConstantRef(outside, cursor, terminators);
}

int32_t EvalIntConstant(TMethodState& m, TToken* first, uint32_t terminators) {
  TToken* cursor = first;
  return EvalIntConstantRef(m, cursor, terminators);
}

int32_t EvalIntConstant(TPObject* obj, TToken* first, uint32_t terminators) {
  TToken* cursor = first;
  return EvalIntConstantRef(obj, cursor, terminators);
}

double EvalFloatConstant(TMethodState& m, TToken* first, uint32_t terminators) {
  TToken* cursor = first;
  int32_t value = 0;
  double f = 0;
  bool isFloat = false;
  bool stored = EvalConstExpression(m, cursor, value, f, terminators, isFloat);
  if (stored && !isFloat) {
    TToken* at = cursor ? cursor : first;
    if (at) AddError(at, "Integer not allowed in Float Expression");
  }
  return f;
}
