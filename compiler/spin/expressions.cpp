// Expression parser: a shunting-yard over the token chain of one expression.
// Each call owns its output chain and operator stack; "(" sub-chains are
// parsed recursively. Built-ins and variable accesses are handed to the
// instruction and variable compilers.
#include "expressions.h"

#include "bytecode.h"
#include "const_eval.h"
#include "emit.h"
#include "expect.h"
#include "instructions.h"
#include "messages.h"
#include "method_state.h"
#include "symbols.h"
#include "token_roles.h"
#include "tokens.h"
#include "variables.h"

TokenString CodeBytes(std::initializer_list<int> bytes) {
  TokenString s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

TToken* CodeToken(int32_t line, std::string_view code) {
  TToken* t = NewToken();
  t->Line = line;
  t->Code = code;
  return t;
}

namespace {

// The call frame that opens a call: the result kept or dropped, an abort
// trapped or not.
std::string CallFrame(bool abortTrap, bool valueWanted) {
  return std::string(1, static_cast<char>(opDropAnchorPush | (abortTrap ? kAnchorTry : 0) |
                                          (valueWanted ? 0 : kAnchorDropResult)));
}

bool InMethodOrDat(const TToken* t) {
  return t && (t->BlockType == btPUB || t->BlockType == btPRI || t->BlockType == btDAT);
}

// A copy of t's values and position; its text and code too unless the copy
// only goes to constant evaluation, which reads neither.
TToken* CopyOperand(TToken* t, bool withText) {
  TToken* c = NewToken();
  if (!t) return c;
  c->BlockType = t->BlockType;
  c->Value1 = t->Value1;
  if (withText) c->Code = t->Code;
  CopyKind(c, t);
  c->Value2 = t->Value2;
  SetConstantFloat(c, ConstantFloat(t));
  c->Line = t->Line;
  c->Column = t->Column;
  c->MsgColumn = t->MsgColumn;
  if (withText) c->Text = t->Text;
  if (t->Kind == tkUnary && OperatorCode(t) == onObjectAddress && t->BlockType != btPUB &&
      t->BlockType != btPRI)
    AddError(t, "@@ Only allowed in SPIN blocks");
  return c;
}

// The push of a constant copy's value, unless the copy only goes to
// constant evaluation.
void SetConstantCode(TToken* c, uint32_t value, bool withCode) {
  if (withCode) c->Code = EncodeConstant(value, false);
}

}  // namespace

TToken* CloneToken(TToken* t) { return CopyOperand(t, true); }

namespace {

TToken* ParseExpressionTokens(TMethodState& m, TToken*& cursor, uint32_t terminators,
                              bool valueWanted, bool constMode, uint8_t& resultType,
                              TConstRpn* pieces = nullptr);
void CompileObjectReference(TMethodState& m, TToken*& cursor, TToken* symbol, TChainBuilder& out,
                            bool valueWanted, uint8_t& resultType, bool abortTrap);
void CompileResolvedCall(TMethodState& m, TToken*& cursor, TToken* symbol, int32_t line,
                         TChainBuilder& out, bool valueWanted, uint8_t& resultType,
                         bool abortTrap);

// Appends t (popped from the operator stack) to out.
void EmitOperator(TToken* t, TChainBuilder& out) {
  if (!t) return;
  const uint32_t op = static_cast<uint32_t>(OperatorCode(t));
  const bool math = (t->Kind & ~tkBar) == tkMathOp || t->Kind == tkUnary;
  if (t->Kind == tkUnary && op == onObjectAddress) {
    // The object's base added to the operand: the address of PBASE + 0,
    // indexed by the value on the stack.
    t->Code = std::string{static_cast<char>(kPushPbaseIndexedAddress), 0};
  } else if (math && op < kMathOpCount) {
    t->Code = static_cast<char>(MathOpCode(static_cast<int32_t>(op)));
  }
  out.Add(t);
}

// Constant pushes; without withCode the copy carries neither text nor code
// (constant evaluation reads only its values and position).
void EmitConstantToken(TToken* t, TChainBuilder& out, bool withCode) {
  TToken* c = CopyOperand(t, withCode);
  // A "$" stands for its address, an integer constant.
  if (c->Kind == tkHere) MakeIntegerConstant(c, ConstantBits(c));
  SetConstantCode(c, ConstantBits(c), withCode);
  out.Add(c);
}

void EmitObjectConstant(TToken* useToken, TToken* symbol, TChainBuilder& out, bool withCode) {
  TToken* c = CopyOperand(symbol, withCode);
  if (useToken) {
    c->Line = useToken->Line;
    c->Column = useToken->Column;
    c->MsgColumn = useToken->MsgColumn;
  }
  if (c->Kind == tkHere) MakeIntegerConstant(c, ConstantBits(c));
  SetConstantCode(c, ConstantBits(symbol), withCode);
  out.Add(c);
}

void EmitIntegerConstant(TToken* t, int32_t value, TChainBuilder& out, bool withCode) {
  TToken* c = CopyOperand(t, withCode);
  MakeIntegerConstant(c, static_cast<uint32_t>(value));
  SetConstantCode(c, static_cast<uint32_t>(value), withCode);
  out.Add(c);
}

void EmitNegatedConstant(TToken* t, TChainBuilder& out, bool withCode) {
  TToken* c = CopyOperand(t, withCode);
  uint32_t v = ConstantBits(c);
  constexpr uint32_t kFloatSignBit = 0x80000000u;
  v = (c->Kind == tkFloat) ? (v ^ kFloatSignBit) : (0u - v);
  SetConstantBits(c, v);
  SetConstantFloat(c, 0.0 - ConstantFloat(c));
  SetConstantCode(c, v, withCode);
  out.Add(c);
}

// Count (>= 1) comma-separated arguments from first on, appended to out.
void CompileArguments(TMethodState& m, TToken* first, int32_t count, TChainBuilder& out) {
  TToken* cursor = first;
  for (int32_t i = 1; i <= count; ++i) {
    const uint32_t term = i < count ? tkComma : tkEndOfLine;
    out.Add(CompileExpression(m, cursor, term, true));
    if (!ExpectKind(cursor, term, etStepAfter)) return;
  }
}

}  // namespace

// An empty pair is reported at the bracket rather than at no position at all.
void CompileBracketArguments(TMethodState& m, TToken* paren, int32_t count, TChainBuilder& out) {
  if (!paren->Child) {
    AddError(paren, ExpectedMessageForMask(kSpinOperandMask));
    return;
  }
  CompileArguments(m, paren->Child, count, out);
}

namespace {

void CompileMethodCall(TMethodState& m, TToken*& cursor, TChainBuilder& out, bool valueWanted,
                       uint8_t& resultType) {
  if (!cursor) return;
  const int32_t line = cursor->Line;
  bool abortTrap = false;
  if (cursor->Kind & tkBackslash) {
    abortTrap = true;
    NextToken(cursor);
  }
  if (!ExpectKind(cursor, tkUniqueName)) return;
  TToken* symbol = ResolveSymbol(m, cursor, false);
  if (!symbol) return;
  CompileResolvedCall(m, cursor, symbol, line, out, valueWanted, resultType, abortTrap);
}

// The call once the name under the cursor has been resolved to symbol; line
// is the call's.
void CompileResolvedCall(TMethodState& m, TToken*& cursor, TToken* symbol, int32_t line,
                         TChainBuilder& out, bool valueWanted, uint8_t& resultType,
                         bool abortTrap) {
  if (symbol->Kind == tkObject) {
    CompileObjectReference(m, cursor, symbol, out, valueWanted, resultType, abortTrap);
    return;
  }
  TToken* check = symbol;
  if (!ExpectKind(check, tkSpinMethod)) return;
  const int32_t params = MethodParamCount(symbol);
  const int32_t index = MethodIndex(symbol);
  out.Add(CodeToken(line, CallFrame(abortTrap, valueWanted)));
  if (params > 0) {
    if (!ExpectKind(cursor, tkOpenParen, etStepBefore)) return;
    CompileBracketArguments(m, cursor, params, out);
  }
  TToken* call = CloneToken(symbol);
  call->Line = line;
  call->Code = std::string{static_cast<char>(opCallSub), static_cast<char>(index & 0xFF)};
  out.Add(call);
}

// symbol: the object symbol the name under the cursor resolved to.
void CompileObjectReference(TMethodState& m, TToken*& cursor, TToken* symbol, TChainBuilder& out,
                            bool valueWanted, uint8_t& resultType, bool abortTrap) {
  if (!cursor || !symbol) return;
  const TToken* objectName = cursor;
  const int32_t entry = FirstObjectEntry(symbol);
  const std::string fileName = ObjectFileName(symbol);
  NextToken(cursor);
  TChainBuilder index;
  bool indexed = false;
  if (cursor && (cursor->Kind & tkOpenSquare)) {
    indexed = true;
    if (!cursor->Child) {
      AddError(cursor, ExpectedMessageForMask(kSpinOperandMask));
    } else {
      uint8_t indexType = rtInteger;
      TToken* inner = cursor->Child;
      index.Add(ParseExpressionTokens(m, inner, tkEndOfLine, true, false, indexType));
    }
    if (!ExpectKind(cursor, tkDot, etStepBefore)) return;
  }
  if (!ExpectKind(cursor, tkDot | tkHash)) return;
  const bool isCall = (cursor->Kind & tkDot) != 0;
  NextToken(cursor);
  if (!cursor) return;
  TToken* memberName = cursor;
  TToken* member = FindObjectMember(m.Obj, memberName, fileName, memberName->Text, false);
  if (!member) return;
  if (!isCall) {
    TToken* check = member;
    if (!ExpectToken(check, tkConstant | tkFloat, 0, memberName)) return;
    CheckConstantType(member, resultType, false);
    EmitObjectConstant(memberName, member, out, true);
    return;
  }
  if (member->BlockType != btPUB) {
    AddError(memberName,
             memberName->Text + " is not a public symbol inside object " + objectName->Text);
    return;
  }
  out.Add(CodeToken(memberName->Line, CallFrame(abortTrap, valueWanted)));
  TChainBuilder call;
  call.Add(CloneToken(memberName));
  const int32_t params = MethodParamCount(member);
  const int32_t method = MethodIndex(member);
  if (params > 0) {
    if (!ExpectKind(cursor, tkOpenParen, etStepBefore)) return;
    CompileBracketArguments(m, cursor, params, out);
  }
  out.Add(index.Take());
  call.First()->Code =
      std::string{static_cast<char>(indexed ? opCallObjSubIndexed : opCallObjSub),
                  static_cast<char>(entry & 0xFF), static_cast<char>(method & 0xFF)};
  out.Add(call.Take());
}

// The operators waiting for their operands, linked downwards through Prev
// (Next stays empty); it owns what it holds, so a parse that gives up frees
// them. An expression makes one, so it holds no head token of its own.
class TOperatorStack {
 public:
  TOperatorStack() = default;
  TOperatorStack(const TOperatorStack&) = delete;
  TOperatorStack& operator=(const TOperatorStack&) = delete;
  ~TOperatorStack() {
    while (!Empty()) {
      TToken* t = Pop();
      FreeTokenChain(t);
    }
  }
  bool Empty() const { return Top == nullptr; }
  TToken* Last() const { return Top; }
  // t must be a single token, in no chain.
  void Push(TToken* t) {
    t->Prev = Top;
    t->Next = nullptr;
    Top = t;
  }
  TToken* Pop() {
    TToken* t = Top;
    Top = t->Prev;
    t->Prev = nullptr;
    return t;
  }

 private:
  TToken* Top = nullptr;  // the latest operator pushed (null: empty)
};

// One expression under way: what ends it, its mode, the code so far, the
// operator stack and what may come next.
struct TExpression {
  TExpression(TMethodState& m, uint32_t terminators, bool valueWanted, bool constMode,
              uint8_t& resultType, uint32_t operandMask)
      : M(m), Terminators(terminators), ValueWanted(valueWanted), ConstMode(constMode),
        ResultType(resultType), OperandMask(operandMask),
        Expected(valueWanted ? operandMask : kStatementStartMask) {}
  TMethodState& M;  // the method (or the code outside one) being compiled
  uint32_t Terminators;  // kinds that end the expression (left under the cursor)
  // A value is left on the stack; false for a statement until its first
  // operand is read.
  bool ValueWanted;
  bool ConstMode;        // RPN for constant evaluation, not code
  uint8_t& ResultType;   // the caller's rtNone/rtInteger/rtFloat, set by the operands
  uint32_t OperandMask;  // kinds an operand may start with
  uint32_t Expected;     // kinds the next item may be
  TChainBuilder Out;     // the code (or RPN) so far
  TOperatorStack Stack;  // the operators waiting for their operands

  // The operator on top goes out: with its code, unless it only goes to
  // constant evaluation.
  void PopOperator() {
    TToken* t = Stack.Pop();
    if (ConstMode) Out.Add(t);
    else EmitOperator(t, Out);
  }
  TToken* Copy(TToken* t) const { return CopyOperand(t, !ConstMode); }
};

// What an operand reader made of the token under the cursor.
enum class TRead { Done, NotMine, Failed };

// binary_op ::= math_op
// Operators on the stack that bind at least as tightly go out first.
bool ReadBinaryOperator(TToken*& cursor, TExpression& e) {
  const uint32_t op = static_cast<uint32_t>(OperatorCode(cursor));
  if (e.ResultType == rtFloat && !(op < kMathOpCount && (kFloatMathOps & MathOpBit(op)))) {
    AddError(cursor, "Operator invalid in Float expression");
    return false;
  }
  while (!e.Stack.Empty() && OperatorPrecedence(e.Stack.Last()) <= OperatorPrecedence(cursor))
    e.PopOperator();
  e.Stack.Push(e.Copy(cursor));
  e.Expected = e.OperandMask;
  NextToken(cursor);
  return true;
}

// literal ::= constant | float | "$"
bool ReadLiteral(TToken*& cursor, TExpression& e) {
  if (!CheckConstantType(cursor, e.ResultType, e.ConstMode)) return false;
  if (cursor->Kind == tkHere && cursor->BlockType != btDAT) {
    AddError(cursor, "$ Not valid outside DAT Block");
    return false;
  }
  EmitConstantToken(cursor, e.Out, !e.ConstMode);
  e.Expected = e.Terminators | tkMathOp;
  NextToken(cursor);
  e.ValueWanted = true;
  return true;
}

// parenthesised ::= "(" expr ")"
void ReadParenthesised(TToken*& cursor, TExpression& e) {
  if (cursor->Child) {
    TToken* inner = cursor->Child;
    e.Out.Add(
        ParseExpressionTokens(e.M, inner, tkEndOfLine, e.ValueWanted, e.ConstMode, e.ResultType));
  } else if (!e.ConstMode) {
    // An empty pair of brackets would otherwise compile to nothing at all.
    AddError(cursor, ExpectedMessageForMask(e.OperandMask));
  }
  e.Expected = e.Terminators | tkMathOp;
  NextToken(cursor);
  e.ValueWanted = true;
}

// named_operand ::= method_call | object_reference | constant_name
// symbol is left with what the name resolved to, for the readers after.
TRead ReadNamedOperand(TToken*& cursor, TExpression& e, TToken*& symbol) {
  symbol = ResolveSymbol(e.M, cursor, false);
  if (!symbol) return TRead::Failed;
  if (symbol->Kind == tkSpinMethod || symbol->Kind == tkObject) {
    CompileResolvedCall(e.M, cursor, symbol, cursor->Line, e.Out, e.ValueWanted, e.ResultType,
                        false);
    NextToken(cursor);
    return TRead::Done;
  }
  if (symbol->Kind != tkConstant && symbol->Kind != tkFloat) return TRead::NotMine;
  if (!CheckConstantType(symbol, e.ResultType, e.ConstMode)) return TRead::Failed;
  EmitObjectConstant(cursor, symbol, e.Out, !e.ConstMode);
  NextToken(cursor);
  return TRead::Done;
}

// const_address ::= name | "@" name
// Constant mode: a name is its long address, "@" takes a DAT label's.
TRead ReadConstantAddress(TToken*& cursor, TExpression& e, uint32_t k, TToken* named) {
  e.ResultType = rtInteger;
  if (k == tkUniqueName) {
    TToken* symbol = named;
    if (!symbol) return TRead::Failed;
    if (DatCogAddress(symbol) & 3) AddError(cursor, "Not a Long Address");
    EmitIntegerConstant(cursor, DatCogAddress(symbol) / 4, e.Out, !e.ConstMode);
    NextToken(cursor);
    return TRead::Done;
  }
  const TToken* at = cursor;
  const int32_t opNumber = AddressForm(cursor);
  const int32_t base = AbsoluteAddressBase(cursor);
  NextToken(cursor);
  if (!cursor) {
    // A NUL cut the line behind the "@": there is no name to take.
    AddErrorAt(at->Line, at->MsgColumn, ExpectedMessageForMask(tkUniqueName));
    return TRead::Failed;
  }
  TToken* symbol = ResolveSymbol(e.M, cursor, false);
  if (!symbol) {
    AddError(cursor, "Can't take address of " + cursor->Text);
    NextToken(cursor);
    return TRead::Failed;
  }
  if ((symbol->Kind & tkMemory) && MemoryKind(symbol) == skDatLabel)
    EmitIntegerConstant(cursor,
                        opNumber == atAbsoluteAddress ? DatHubAddress(symbol) + base
                                                      : DatHubAddress(symbol),
                        e.Out, !e.ConstMode);
  else
    AddError(cursor, "Expected DAT Symbol");
  NextToken(cursor);
  return TRead::Done;
}

// negated_constant ::= "-" (constant | float | constant_name)
TRead ReadNegatedConstant(TToken*& cursor, TExpression& e, TToken*& named) {
  TToken* next = cursor->Next;
  if (next->Kind & tkUniqueName) {
    TToken* symbol = named = ResolveSymbol(e.M, next, false);
    if (!symbol) return TRead::Failed;
    if (symbol->Kind != tkConstant && symbol->Kind != tkFloat) return TRead::NotMine;
    if (!CheckConstantType(symbol, e.ResultType, e.ConstMode)) return TRead::Failed;
    EmitNegatedConstant(symbol, e.Out, !e.ConstMode);
    // The copy speaks for the use, not for the definition.
    e.Out.Last()->Line = next->Line;
    NextToken(cursor);
    NextToken(cursor);
    return TRead::Done;
  }
  NextToken(cursor);
  if (!CheckConstantType(cursor, e.ResultType, e.ConstMode)) return TRead::Failed;
  EmitNegatedConstant(cursor, e.Out, !e.ConstMode);
  NextToken(cursor);
  return TRead::Done;
}

// prefix_or_variable ::= unary_op | variable_access
// A unary operator waits on the stack for its operand; so does a variable
// whose assignment is still waiting for its value.
void ReadPrefixOrVariable(TToken*& cursor, TExpression& e, const TToken* name,
                          TToken* symbol) {
  const bool unary = (cursor->Kind & tkUnary) != 0;
  const TToken* next = cursor->Next;
  const bool nextIsVariable = next && (next->Kind & (tkUniqueName | tkSize | tkRegister));
  if (e.ConstMode || (unary && !nextIsVariable) || (unary && e.ValueWanted)) {
    e.Stack.Push(e.Copy(cursor));
    e.Expected = e.OperandMask;
    NextToken(cursor);
    return;
  }
  bool complete = false, pending = false;
  TToken* chain =
      CompileVariable(e.M, cursor, e.ValueWanted, complete, pending, 0, false, name, symbol);
  if (!pending) {
    e.Out.Add(chain);
    if (!e.ValueWanted) e.Expected = tkOperator;
    return;
  }
  for (TToken* t = LastToken(chain); t;) {
    TToken* p = t->Prev;
    t->Prev = t->Next = nullptr;
    e.Stack.Push(t);
    t = p;
  }
  e.Expected = complete ? tkEndOfLine : e.OperandMask;
}

// operand ::= register_constant | named_operand | const_address
//           | negated_constant | prefix_or_variable
bool ReadOperand(TToken*& cursor, TExpression& e, uint32_t k) {
  e.Expected = e.Terminators | tkMathOp | tkUnary;
  TRead read = TRead::NotMine;
  if (e.ConstMode && k == tkRegister) {
    e.ResultType = rtInteger;
    EmitIntegerConstant(cursor, RegisterAddress(cursor), e.Out, !e.ConstMode);
    NextToken(cursor);
    read = TRead::Done;
  }
  // A name is resolved once, by the first reader that meets it.
  const TToken* name = nullptr;
  TToken* symbol = nullptr;
  if (read == TRead::NotMine && k == tkUniqueName) {
    name = cursor;
    read = ReadNamedOperand(cursor, e, symbol);
  }
  if (read == TRead::NotMine && e.ConstMode && (k == tkUniqueName || k == tkAt))
    read = ReadConstantAddress(cursor, e, k, symbol);
  if (read == TRead::NotMine && cursor->Kind == tkUnary && OperatorCode(cursor) == moNeg &&
      cursor->Next && (cursor->Next->Kind & (tkUniqueName | tkConstant | tkFloat))) {
    name = cursor->Next;
    read = ReadNegatedConstant(cursor, e, symbol);
  }
  if (read == TRead::Failed) return false;
  if (read == TRead::NotMine) ReadPrefixOrVariable(cursor, e, name, symbol);
  e.ValueWanted = true;
  return true;
}

// item ::= binary_op | literal | parenthesised | "\" method_call
//        | instruction | operand
// Every item of every expression passes here: inlined into the parse loop.
[[gnu::always_inline]] inline bool ReadExpressionItem(TToken*& cursor, TExpression& e) {
  const uint32_t k = cursor->Kind & e.Expected;
  switch (k) {
    case tkMathOp:
      return ReadBinaryOperator(cursor, e);
    case tkConstant:
    case tkFloat:
    case tkHere:
      return ReadLiteral(cursor, e);
    case tkOpenParen:
      ReadParenthesised(cursor, e);
      return true;
    case tkBackslash:
      CompileMethodCall(e.M, cursor, e.Out, e.ValueWanted, e.ResultType);
      e.Expected = e.Terminators | tkMathOp;
      NextToken(cursor);
      return true;
    case tkSpinInstruction:
      CompileInstruction(e.M, cursor, e.Out, e.ValueWanted, e.ResultType);
      e.Expected = e.Terminators | tkMathOp;
      return true;
    case tkUniqueName:
    case tkOperator:
    case tkUnary:
    case tkSize:
    case tkRegister:
    case tkAt:
      return ReadOperand(cursor, e, k);
    default:
      NextToken(cursor);
      return false;
  }
}

// The token that ended the expression must be one it may end at. An
// expression that the end of its chain cut short (a NUL cut its line) is
// checked at its last token, as its End of Line would have been.
bool ReadExpressionEnd(TToken*& cursor, const TExpression& e, bool consumed, TToken* start) {
  // A trailing operator would leave the evaluation without its operand.
  const bool operandDue = e.ConstMode && e.Expected == e.OperandMask;
  if (cursor) {
    if (!operandDue || !consumed) return ExpectKind(cursor, e.Expected);
    TToken* at = cursor;
    return ExpectKind(at, e.OperandMask & ~tkEndOfLine);
  }
  if (!consumed) return true;
  const uint32_t wanted = operandDue ? e.OperandMask & ~tkEndOfLine : e.Expected;
  if (wanted & tkEndOfLine) return true;
  const TToken* last = LastToken(start);
  AddErrorAt(last->Line, last->MsgColumn, ExpectedMessageForMask(wanted));
  return false;
}

// expr ::= item {item}, read as a shunting-yard: operands go out as they
// come, operators wait on the stack until one that binds less tightly
// comes or the expression ends. With pieces (the outermost constant
// expression; a bracketed part is parsed whole, as its own chain) the output
// goes there instead as it is produced.
// Returns the first token of the code chain (no head), or nullptr when the
// expression is empty or an error stopped it; the chain goes to pieces
// instead when they are given.
TToken* ParseExpressionTokens(TMethodState& m, TToken*& cursor, uint32_t terminators,
                              bool valueWanted, bool constMode, uint8_t& resultType,
                              TConstRpn* pieces) {
  TTokenFeed* const feed = pieces ? pieces->Feed() : nullptr;
  if (!cursor) return nullptr;
  TToken* start = cursor;
  MakeLeadingOperatorUnary(cursor, valueWanted);
  uint32_t operandMask = kSpinOperandMask;
  if (constMode) operandMask = kConstOperandMask | (InMethodOrDat(cursor) ? uint32_t(tkAt) : 0u);
  TExpression e(m, terminators, valueWanted, constMode, resultType, operandMask);
  bool consumed = false;
  TToken* lastCursor = nullptr;
  int stuck = 0;
  constexpr int kItemsPerPiece = 64;
  int itemsHeld = 0;
  for (;;) {
    if (feed) feed->Ahead(cursor);
    if (!cursor || (cursor->Kind & terminators)) break;
    // Every item moves the cursor or fails; this guards the rare paths
    // where a refused operand leaves it in place.
    if (cursor == lastCursor) {
      if (++stuck > 2) return nullptr;
    } else {
      lastCursor = cursor;
      stuck = 0;
    }
    if (!ExpectKind(cursor, e.Expected)) return nullptr;
    consumed = true;
    if (!ReadExpressionItem(cursor, e)) return nullptr;
    // A long constant expression goes to the evaluation in pieces.
    if (pieces && ++itemsHeld == kItemsPerPiece) {
      pieces->Take(e.Out.Take(), e.ResultType);
      itemsHeld = 0;
      // The tokens read so far are done with.
      if (feed && cursor) {
        feed->Done(cursor);
        start = cursor;
        lastCursor = nullptr;
      }
    }
  }
  if (!ReadExpressionEnd(cursor, e, consumed, start)) return nullptr;
  while (!e.Stack.Empty()) e.PopOperator();
  if (!pieces) return e.Out.Take();
  pieces->Complete(e.Out.Take());
  return nullptr;
}

}  // namespace

void ParseConstExpressionPieces(TMethodState& m, TToken*& cursor, uint32_t terminators,
                                uint8_t& resultType, TConstRpn& pieces) {
  ParseExpressionTokens(m, cursor, terminators, true, true, resultType, &pieces);
}

TToken* CompileExpression(TMethodState& m, TToken*& cursor, uint32_t terminators,
                          bool valueWanted) {
  uint8_t resultType = rtNone;
  return ParseExpressionTokens(m, cursor, terminators, valueWanted, false, resultType);
}
