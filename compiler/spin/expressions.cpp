// Expression parser: a shunting-yard over the token chain of one expression.
// Each call owns its output chain and operator stack; "(" sub-chains are
// parsed recursively. Built-ins and variable accesses are handed to the
// instruction and variable compilers.
#include "expressions.h"

#include "bytecode.h"
#include "const_eval.h"
#include "emit.h"
#include "instructions.h"
#include "messages.h"
#include "symbols.h"
#include "tokens.h"
#include "variables.h"

void AppendOne(TToken*& out, TToken* t) {
  t->Prev = out;
  t->Next = nullptr;
  out->Next = t;
  out = t;
}

void AppendCode(TToken*& out, TToken* chain) {
  if (chain) InsertChainAndAdvance(out, chain);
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

// The operator stack: a chain behind a blank head whose last token is the top.
struct OperatorStack {
  TToken* Head;
  TToken* Top;
  OperatorStack() : Head(NewToken()), Top(nullptr) {
    Head->Value1 = 0;
    Top = Head;
  }
  bool Empty() const { return Top == Head; }
  void Push(TToken* t) { AppendOne(Top, t); }
  TToken* Pop() {
    if (Empty()) return nullptr;
    TToken* t = Top;
    Top = t->Prev;
    Top->Next = nullptr;
    t->Prev = nullptr;
    return t;
  }
  void Free() {
    FreeTokenChain(Head);
    Top = nullptr;
  }
};

}  // namespace

TToken* CloneToken(TToken* t) {
  TToken* c = NewToken();
  if (!t) return c;
  c->BlockType = t->BlockType;
  c->Value1 = t->Value1;
  c->Code = t->Code;
  c->Kind = t->Kind;
  c->Value2 = t->Value2;
  c->FloatValue = t->FloatValue;
  c->Line = t->Line;
  c->Column = t->Column;
  c->MsgColumn = t->MsgColumn;
  c->Text = t->Text;
  if (t->Kind == tkUnary && t->Value2 == onObjectAddress && t->BlockType != btPUB &&
      t->BlockType != btPRI)
    AddError(t, "@@ Only allowed in SPIN blocks");
  return c;
}

void EmitOperator(TToken* t, TToken*& out) {
  if (!t) return;
  const uint32_t op = static_cast<uint32_t>(t->Value2);
  const bool math = (t->Kind & ~tkBar) == tkMathOp || t->Kind == tkUnary;
  if (t->Kind == tkUnary && op == onObjectAddress) {
    // The object's base added to the operand: the address of PBASE + 0,
    // indexed by the value on the stack.
    t->Code = std::string{static_cast<char>(kPushPbaseIndexedAddress), 0};
  } else if (math && op < kMathOpCount) {
    t->Code = std::string(1, static_cast<char>(MathOpCode(static_cast<int32_t>(op))));
  }
  AppendOne(out, t);
}

void EmitConstantToken(TToken* t, TToken*& out) {
  TToken* c = CloneToken(t);
  if (c->Kind == tkHere) c->Kind = tkConstant;
  c->Code = EncodeConstant(static_cast<uint32_t>(c->Value2), false);
  AppendOne(out, c);
}

void EmitObjectConstant(TToken* useToken, TToken* symbol, TToken*& out) {
  TToken* c = CloneToken(symbol);
  if (useToken) {
    c->Line = useToken->Line;
    c->Column = useToken->Column;
    c->MsgColumn = useToken->MsgColumn;
  }
  if (c->Kind == tkHere) c->Kind = tkConstant;
  c->Code = EncodeConstant(static_cast<uint32_t>(symbol->Value2), false);
  AppendOne(out, c);
}

void EmitIntegerConstant(TToken* t, int32_t value, TToken*& out) {
  TToken* c = CloneToken(t);
  c->Kind = tkConstant;
  c->Value2 = value;
  c->Code = EncodeConstant(static_cast<uint32_t>(value), false);
  AppendOne(out, c);
}

void EmitNegatedConstant(TToken* t, TToken*& out) {
  TToken* c = CloneToken(t);
  uint32_t v = static_cast<uint32_t>(c->Value2);
  constexpr uint32_t kFloatSignBit = 0x80000000u;
  v = (c->Kind == tkFloat) ? (v ^ kFloatSignBit) : (0u - v);
  c->Value2 = static_cast<int32_t>(v);
  c->FloatValue = 0.0 - c->FloatValue;
  c->Code = EncodeConstant(v, false);
  AppendOne(out, c);
}

// Arguments inside the brackets of paren; an empty pair is reported at the
// bracket rather than at no position at all.
void CompileBracketArguments(TToken* paren, int32_t count, TToken*& out) {
  if (!paren->Child) {
    AddError(paren, ExpectedMessageForMask(kSpinOperandMask));
    return;
  }
  CompileArguments(paren->Child, count, out);
}

void CompileArguments(TToken* first, int32_t count, TToken*& out) {
  TToken* cursor = first;
  for (int32_t i = 1; i <= count; ++i) {
    const uint32_t term = i < count ? tkComma : tkEndOfLine;
    AppendCode(out, CompileExpression(cursor, term, true));
    if (!ExpectToken(cursor, term, etStepAfter, nullptr)) return;
  }
}

void CompileMethodCall(TToken*& cursor, TToken*& out, bool valueWanted, uint8_t& resultType) {
  if (!cursor) return;
  const int32_t line = cursor->Line;
  bool abortTrap = false;
  if (cursor->Kind & tkBackslash) {
    abortTrap = true;
    NextToken(cursor);
  }
  if (!ExpectToken(cursor, tkUniqueName, 0, nullptr)) return;
  TToken* symbol = ResolveSymbol(cursor, false);
  if (!symbol) return;
  if (symbol->Kind == tkObject) {
    CompileObjectReference(cursor, out, valueWanted, resultType, abortTrap);
    return;
  }
  TToken* check = symbol;
  if (!ExpectToken(check, tkSpinMethod, 0, nullptr)) return;
  const int32_t params = symbol->Value1;
  const int32_t index = symbol->Value2;
  AppendOne(out, CodeToken(line, CallFrame(abortTrap, valueWanted)));
  if (params > 0) {
    if (!ExpectToken(cursor, tkOpenParen, etStepBefore, nullptr)) return;
    CompileBracketArguments(cursor, params, out);
  }
  TToken* call = CloneToken(symbol);
  call->Line = line;
  call->Code = std::string{static_cast<char>(opCallSub), static_cast<char>(index & 0xFF)};
  AppendOne(out, call);
}

void CompileObjectReference(TToken*& cursor, TToken*& out, bool valueWanted,
                            uint8_t& resultType, bool abortTrap) {
  if (!cursor) return;
  TToken* symbol = ResolveSymbol(cursor, false);
  if (!symbol) return;
  const std::string objectText = cursor->Text;
  const int32_t entry = symbol->Value2;
  const std::string fileName = symbol->Code;
  NextToken(cursor);
  TToken* indexChain = nullptr;
  bool indexed = false;
  if (cursor && (cursor->Kind & tkOpenSquare)) {
    indexed = true;
    if (!cursor->Child) {
      AddError(cursor, ExpectedMessageForMask(kSpinOperandMask));
    } else {
      uint8_t indexType = rtInteger;
      TToken* inner = cursor->Child;
      indexChain = ParseExpressionTokens(inner, tkEndOfLine, true, false, indexType);
    }
    if (!ExpectToken(cursor, tkDot, etStepBefore, nullptr)) {
      FreeTokenChain(indexChain);
      return;
    }
  }
  if (!ExpectToken(cursor, tkDot | tkHash, 0, nullptr)) {
    FreeTokenChain(indexChain);
    return;
  }
  const bool isCall = (cursor->Kind & tkDot) != 0;
  NextToken(cursor);
  if (!cursor) {
    FreeTokenChain(indexChain);
    return;
  }
  TToken* memberName = cursor;
  TToken* member = FindObjectMember(memberName, fileName, memberName->Text, false);
  if (!member) {
    FreeTokenChain(indexChain);
    return;
  }
  if (!isCall) {
    FreeTokenChain(indexChain);
    TToken* check = member;
    if (!ExpectToken(check, tkConstant | tkFloat, 0, memberName)) return;
    CheckConstantType(member, resultType, false);
    EmitObjectConstant(memberName, member, out);
    return;
  }
  if (member->BlockType != btPUB) {
    AddError(memberName, memberName->Text + " is not a public symbol inside object " + objectText);
    FreeTokenChain(indexChain);
    return;
  }
  AppendOne(out, CodeToken(memberName->Line, CallFrame(abortTrap, valueWanted)));
  TToken* call = CloneToken(memberName);
  const int32_t params = member->Value1;
  const int32_t method = member->Value2;
  if (params > 0) {
    if (!ExpectToken(cursor, tkOpenParen, etStepBefore, nullptr)) {
      FreeTokenChain(indexChain);
      FreeTokenChain(call);
      return;
    }
    CompileBracketArguments(cursor, params, out);
  }
  AppendCode(out, indexChain);
  call->Code = std::string{static_cast<char>(indexed ? opCallObjSubIndexed : opCallObjSub),
                           static_cast<char>(entry & 0xFF), static_cast<char>(method & 0xFF)};
  AppendOne(out, call);
}

TToken* ParseExpressionTokens(TToken*& cursor, uint32_t terminators, bool valueWanted,
                              bool constMode, uint8_t& resultType) {
  if (!cursor) return nullptr;
  TToken* const start = cursor;
  MakeLeadingOperatorUnary(cursor, valueWanted);
  uint32_t operandMask = kSpinOperandMask;
  if (constMode) operandMask = kConstOperandMask | (InMethodOrDat(cursor) ? uint32_t(tkAt) : 0u);

  TToken* outHead = NewToken();
  TToken* out = outHead;
  OperatorStack stack;
  uint32_t expected = valueWanted ? operandMask : kStatementStartMask;
  bool failed = false;
  bool consumed = false;
  TToken* lastCursor = nullptr;
  int stuck = 0;

  while (cursor && !(cursor->Kind & terminators)) {
    // Every branch moves the cursor or fails; this guards the rare paths
    // where a refused operand leaves it in place.
    if (cursor == lastCursor) {
      if (++stuck > 2) {
        failed = true;
        break;
      }
    } else {
      lastCursor = cursor;
      stuck = 0;
    }
    if (!ExpectToken(cursor, expected, 0, nullptr)) {
      failed = true;
      break;
    }
    consumed = true;
    const uint32_t k = cursor->Kind & expected;
    if (k == tkMathOp) {
      const uint32_t op = static_cast<uint32_t>(cursor->Value2);
      if (resultType == rtFloat && !(op < kMathOpCount && (kFloatMathOps & MathOpBit(op)))) {
        AddError(cursor, "Operator invalid in Float expression");
        failed = true;
        break;
      }
      while (!stack.Empty() && stack.Top->Value1 <= cursor->Value1)
        EmitOperator(stack.Pop(), out);
      stack.Push(CloneToken(cursor));
      expected = operandMask;
      NextToken(cursor);
    } else if (k == tkConstant || k == tkFloat || k == tkHere) {
      if (!CheckConstantType(cursor, resultType, constMode)) {
        failed = true;
        break;
      }
      if (cursor->Kind == tkHere && cursor->BlockType != btDAT) {
        AddError(cursor, "$ Not valid outside DAT Block");
        failed = true;
        break;
      }
      EmitConstantToken(cursor, out);
      expected = terminators | tkMathOp;
      NextToken(cursor);
      valueWanted = true;
    } else if (k == tkOpenParen) {
      if (cursor->Child) {
        TToken* inner = cursor->Child;
        AppendCode(out, ParseExpressionTokens(inner, tkEndOfLine, valueWanted, constMode,
                                              resultType));
      } else if (!constMode) {
        // An empty pair of brackets would otherwise compile to nothing at all.
        AddError(cursor, ExpectedMessageForMask(operandMask));
      }
      expected = terminators | tkMathOp;
      NextToken(cursor);
      valueWanted = true;
    } else if (k == tkBackslash) {
      CompileMethodCall(cursor, out, valueWanted, resultType);
      expected = terminators | tkMathOp;
      NextToken(cursor);
    } else if (k == tkSpinInstruction) {
      CompileInstruction(cursor, out, valueWanted, resultType);
      expected = terminators | tkMathOp;
    } else if (k == tkUniqueName || k == tkOperator || k == tkUnary || k == tkSize ||
               k == tkRegister || k == tkAt) {
      expected = terminators | tkMathOp | tkUnary;
      bool done = false;
      if (constMode && k == tkRegister) {
        resultType = rtInteger;
        EmitIntegerConstant(cursor, cursor->Value2, out);
        NextToken(cursor);
        done = true;
      }
      if (!done && k == tkUniqueName) {
        TToken* symbol = ResolveSymbol(cursor, false);
        if (!symbol) {
          failed = true;
          break;
        }
        if (symbol->Kind == tkSpinMethod || symbol->Kind == tkObject) {
          CompileMethodCall(cursor, out, valueWanted, resultType);
          NextToken(cursor);
          done = true;
        } else if (symbol->Kind == tkConstant || symbol->Kind == tkFloat) {
          if (!CheckConstantType(symbol, resultType, constMode)) {
            failed = true;
            break;
          }
          EmitObjectConstant(cursor, symbol, out);
          NextToken(cursor);
          done = true;
        }
      }
      if (!done && constMode && (k == tkUniqueName || k == tkAt)) {
        resultType = rtInteger;
        if (k == tkUniqueName) {
          TToken* symbol = ResolveSymbol(cursor, false);
          if (!symbol) {
            failed = true;
            break;
          }
          if (symbol->Value1 & 3) AddError(cursor, "Not a Long Address");
          EmitIntegerConstant(cursor, symbol->Value1 / 4, out);
          NextToken(cursor);
        } else {
          const TToken* at = cursor;
          const int32_t opNumber = cursor->Value2;
          const int32_t base = static_cast<int32_t>(cursor->SubKind);
          NextToken(cursor);
          if (!cursor) {
            // A NUL cut the line behind the "@": there is no name to take.
            AddErrorAt(at->Line, at->MsgColumn, ExpectedMessageForMask(tkUniqueName));
            failed = true;
            break;
          }
          TToken* symbol = ResolveSymbol(cursor, false);
          if (!symbol) {
            AddError(cursor, "Can't take address of " + cursor->Text);
            NextToken(cursor);
            failed = true;
            break;
          }
          if ((symbol->Kind & tkMemory) && symbol->SubKind == skDatLabel)
            EmitIntegerConstant(
                cursor, opNumber == atAbsoluteAddress ? symbol->Value2 + base : symbol->Value2, out);
          else
            AddError(cursor, "Expected DAT Symbol");
          NextToken(cursor);
        }
        done = true;
      }
      if (!done && cursor->Kind == tkUnary && cursor->Value2 == moNeg && cursor->Next &&
          (cursor->Next->Kind & (tkUniqueName | tkConstant | tkFloat))) {
        TToken* next = cursor->Next;
        if (next->Kind & tkUniqueName) {
          TToken* symbol = ResolveSymbol(next, false);
          if (!symbol) {
            failed = true;
            break;
          }
          if (symbol->Kind == tkConstant || symbol->Kind == tkFloat) {
            if (!CheckConstantType(symbol, resultType, constMode)) {
              failed = true;
              break;
            }
            EmitNegatedConstant(symbol, out);
            // The copy speaks for the use, not for the definition.
            out->Line = next->Line;
            NextToken(cursor);
            NextToken(cursor);
            done = true;
          }
        } else {
          NextToken(cursor);
          if (!CheckConstantType(cursor, resultType, constMode)) {
            failed = true;
            break;
          }
          EmitNegatedConstant(cursor, out);
          NextToken(cursor);
          done = true;
        }
      }
      if (!done) {
        const bool unary = (cursor->Kind & tkUnary) != 0;
        const TToken* next = cursor->Next;
        const bool nextIsVariable =
            next && (next->Kind & (tkUniqueName | tkSize | tkRegister));
        if (constMode || (unary && !nextIsVariable) || (unary && valueWanted)) {
          stack.Push(CloneToken(cursor));
          expected = operandMask;
          NextToken(cursor);
        } else {
          bool complete = false, pending = false;
          TToken* chain = CompileVariable(cursor, valueWanted, complete, pending, 0, false);
          if (pending) {
            for (TToken* t = LastToken(chain); t;) {
              TToken* p = t->Prev;
              t->Prev = t->Next = nullptr;
              stack.Push(t);
              t = p;
            }
            expected = complete ? tkEndOfLine : operandMask;
          } else {
            AppendCode(out, chain);
            if (!valueWanted) expected = tkOperator;
          }
        }
      }
      valueWanted = true;
    } else {
      NextToken(cursor);
      failed = true;
      break;
    }
  }

  if (!failed && cursor) {
    if (constMode && consumed && expected == operandMask) {
      // A trailing operator would leave the evaluation without its operand.
      TToken* at = cursor;
      if (!ExpectToken(at, operandMask & ~tkEndOfLine, 0, nullptr)) failed = true;
    } else if (!ExpectToken(cursor, expected, 0, nullptr)) {
      failed = true;
    }
  } else if (!failed && consumed) {
    // The chain ended inside the expression (a NUL cut its line short): the
    // check that its End of Line would have met is made at the last token.
    const uint32_t wanted =
        constMode && expected == operandMask ? operandMask & ~tkEndOfLine : expected;
    if (!(wanted & tkEndOfLine)) {
      const TToken* last = LastToken(start);
      AddErrorAt(last->Line, last->MsgColumn, ExpectedMessageForMask(wanted));
      failed = true;
    }
  }
  if (failed) {
    FreeTokenChain(outHead);
    stack.Free();
    return nullptr;
  }
  while (!stack.Empty()) EmitOperator(stack.Pop(), out);
  stack.Free();
  TToken* first = outHead->Next;
  if (first) first->Prev = nullptr;
  outHead->Next = nullptr;
  FreeTokenChain(outHead);
  return first;
}

TToken* CompileExpression(TToken*& cursor, uint32_t terminators, bool valueWanted) {
  uint8_t resultType = rtNone;
  return ParseExpressionTokens(cursor, terminators, valueWanted, false, resultType);
}
