// Spin statements: method bodies into code chains, by indentation; flow
// statements through labels and label references.
#include "statements.h"

#include <unordered_map>

#include "bytecode.h"
#include "const_eval.h"
#include "emit.h"
#include "expressions.h"
#include "messages.h"
#include "tokens.h"
#include "variables.h"

TRepStack RepeatStack;
int32_t CaseStackBytes = 0;

namespace {

// Flow keyword codes (Value2 of Flow control operator tokens).
enum : int32_t {
  fkRepeat = 8, fkIf = 9, fkFrom = 15, fkTo = 16, fkWhile = 17, fkUntil = 18, fkStep = 19,
  fkIfNot = 20, fkElseIf = 21, fkElseIfNot = 22, fkElse = 23, fkCase = 24, fkOther = 25,
  fkNext = 26, fkQuit = 27,
};

// Loop kinds of the REPEAT stack.
enum : uint32_t {
  lkForever = 1, lkCount = 2, lkFromTo = 3, lkFromToStep = 4, lkUntilFirst = 5,
  lkWhileFirst = 6, lkUntilAfter = 7, lkWhileAfter = 8,
};

// What may start a REPEAT header, and what may start an operand in it.
constexpr uint32_t kRepeatHeaderStart = tkUniqueName | tkConstant | tkOpenParen | tkOperator |
                                        tkUnary | tkSize | tkRegister | tkSpinInstruction |
                                        tkFlow | tkEndOfLine | tkFloat;
static_assert(kRepeatHeaderStart == 0x00811ECE);
constexpr uint32_t kRepeatOperand = tkMathOp | tkUniqueName | tkConstant | tkOpenParen |
                                    tkBackslash | tkOperator | tkUnary | tkSize | tkRegister |
                                    tkSpinInstruction | tkFloat | tkAt;
static_assert(kRepeatOperand == 0x10800EDF);

bool IsFlow(const TToken* t, int32_t code) {
  return t && (t->Kind & tkFlow) && t->Value2 == code;
}

// A chain under construction: a blank head and its last token.
struct Chain {
  TToken* Head = NewToken();
  TToken* Tail = Head;
  void Append(TToken* code) {
    if (!code) return;
    InsertChainAfter(Tail, code);
    Tail = code;
  }
  // Hands the tokens behind the head on (nullptr when there are none).
  TToken* Take() {
    TToken* first = Head->Next;
    if (first) first->Prev = nullptr;
    delete Head;
    Head = Tail = nullptr;
    return first;
  }
  void Free() {
    FreeTokenChain(Head);
    Tail = nullptr;
  }
};

TToken* CodeToken(std::string_view code, int32_t line = 0) {
  TToken* t = NewToken();
  t->Code = code;
  t->Line = line;
  return t;
}

TToken* Reference(int32_t type, uint32_t label) {
  TToken* t = nullptr;
  EmitLabelReference(t, type, static_cast<int32_t>(label));
  return t;
}

// Joins b behind a (either may be empty).
TToken* Join(TToken* a, TToken* b) {
  if (!a) return b;
  if (b) AppendChain(a, b);
  return a;
}

// Compiles one expression; an expression that yields nothing without having
// said why is reported here, so no statement vanishes silently.
TToken* RequiredExpression(TToken*& cursor, uint32_t terminators) {
  const int32_t errorsBefore = Messages.ErrorCount;
  TToken* at = cursor;
  TToken* code = CompileExpression(cursor, terminators, true);
  if (!code && Messages.ErrorCount == errorsBefore) {
    const TToken* pos = cursor ? cursor : at;
    if (pos) AddErrorAt(pos->Line, pos->MsgColumn, "Expected a valid expression");
    else AddGeneralError("Expected a valid expression");
  }
  return code;
}

// A copy of a code chain whose labels are new ones, with its references
// following them, so the copy jumps within itself.
TToken* CopyWithOwnLabels(TToken* code) {
  TToken* first = CopyWholeChain(code);
  std::unordered_map<uint32_t, uint32_t> renamed;
  for (TToken* t = first; t; t = t->Next) {
    if ((t->Kind == ckLabel || t->Kind == ckStringLabel) &&
        static_cast<uint32_t>(t->Value2) <= kLabelNumberMask) {
      uint32_t old = static_cast<uint32_t>(t->Value2) & kLabelNumberMask;
      renamed[old] = RenumberLabel(t, LabelCounter);
    }
  }
  for (TToken* t = first; t; t = t->Next) {
    if (t->Kind != ckLabel || static_cast<uint32_t>(t->Value2) <= kLabelNumberMask) continue;
    const uint32_t type = static_cast<uint32_t>(t->Value2) >> kReferenceTypeShift;
    auto it = renamed.find(static_cast<uint32_t>(t->Value2) & kLabelNumberMask);
    if (it == renamed.end()) continue;
    t->Value2 = ReferenceValue(static_cast<int32_t>(type), it->second);
    if (type != static_cast<uint32_t>(rtRepeatVar))
      t->Text = ReferenceTypeText(static_cast<int32_t>(type)) + LabelName(it->second);
  }
  return first;
}

// Skips the rest of the line and its End of Line.
void SkipLine(TToken*& cursor) {
  SkipToLineEnd(cursor);
  NextToken(cursor);
}

}  // namespace

// ---------------------------------------------------------------- REPEAT stack

bool PushRepeat(uint32_t nextLabel, uint32_t quitLabel, uint32_t kind) {
  if (RepeatStack.Count >= kRepeatStackSize) return false;
  int32_t i = ++RepeatStack.Count;
  RepeatStack.NextLabel[i] = nextLabel;
  RepeatStack.QuitLabel[i] = quitLabel;
  RepeatStack.Kind[i] = kind;
  RepeatStack.StackBytes[i] = static_cast<uint32_t>(CaseStackBytes);
  return true;
}

void PopRepeat(uint32_t& nextLabel, uint32_t& quitLabel) {
  nextLabel = quitLabel = 0;
  if (RepeatStack.Count <= 0) return;
  int32_t i = RepeatStack.Count--;
  nextLabel = RepeatStack.NextLabel[i];
  quitLabel = RepeatStack.QuitLabel[i];
}

void ClearRepeatStack() { RepeatStack.Count = 0; }
bool RepeatStackEmpty() { return RepeatStack.Count <= 0; }
uint32_t RepeatNextLabel() { return RepeatStackEmpty() ? 0 : RepeatStack.NextLabel[RepeatStack.Count]; }
uint32_t RepeatQuitLabel() { return RepeatStackEmpty() ? 0 : RepeatStack.QuitLabel[RepeatStack.Count]; }
uint32_t RepeatKind() { return RepeatStackEmpty() ? 0 : RepeatStack.Kind[RepeatStack.Count]; }
uint32_t RepeatStackBytes() { return RepeatStackEmpty() ? 0 : RepeatStack.StackBytes[RepeatStack.Count]; }

// ---------------------------------------------------------------- statements

void NumberLineTokens(TToken* first, int32_t start) {
  int32_t n = start;
  for (TToken* t = first; t; t = t->Next) {
    t->LineIndex = ++n;
    if (t->Kind & tkEndOfLine) break;
  }
}

TToken* CollectIndentedBlock(TToken*& cursor, int32_t column) {
  Chain code;
  while (cursor && cursor->Column > column) {
    TToken* before = cursor;
    code.Append(CompileStatement(cursor));
    if (cursor == before) SkipLine(cursor);  // never stand still
  }
  return code.Take();
}

TToken* CompileExpressionStatement(TToken*& cursor) {
  TToken* code = CompileExpression(cursor, tkEndOfLine, false);
  SkipLine(cursor);
  return code;
}

TToken* CompileStatement(TToken*& cursor) {
  if (!cursor) return nullptr;
  if (cursor->Kind & tkEndOfLine) {
    NextToken(cursor);
    return NewToken();
  }
  NumberLineTokens(cursor, 0);
  if (cursor->Kind & tkFlow) return CompileFlowStatement(cursor);
  return CompileExpressionStatement(cursor);
}

TToken* CompileFlowStatement(TToken*& cursor) {
  switch (cursor->Value2) {
    case fkRepeat: return CompileRepeat(cursor);
    case fkIf:
    case fkIfNot: return CompileIf(cursor);
    case fkCase: return CompileCase(cursor);
    case fkNext:
    case fkQuit: return CompileNextQuit(cursor);
    default:
      AddError(cursor, "Expected Variable or Instruction");
      SkipToLineEnd(cursor);
      return nullptr;
  }
}

TToken* CompileIf(TToken*& cursor) {
  const int32_t column = cursor->Column;
  Chain out;
  TToken* at = out.Head;
  uint32_t next = NewLabel(at, LabelCounter);
  const uint32_t end = NewLabel(at, LabelCounter);
  int clauses = 0;
  bool first = true;
  while (cursor && (cursor->Kind & tkFlow) && cursor->Column == column) {
    const int32_t word = cursor->Value2;
    if (!first && word != fkElseIf && word != fkElseIfNot && word != fkElse) break;
    if (++clauses > 64) {
      AddError(cursor, "Exceeded limit of 64 ELSEIF statements");
      out.Free();
      return nullptr;
    }
    if (!first) {
      InsertBeforeLabel(Reference(rtJmp, end), next);
      TToken* beforeEnd = GetLabelToken(end)->Prev;
      next = NewLabel(beforeEnd, LabelCounter);
    }
    first = false;
    if (word == fkElse) {
      if (!ExpectToken(cursor, tkEndOfLine, etStepBefore, nullptr)) {
        out.Free();
        return nullptr;
      }
    } else {
      NextToken(cursor);
      TToken* condition = CompileExpression(cursor, tkEndOfLine, true);
      if (!condition) {
        AddGeneralError("Expected condition for \"IF\"");
        out.Free();
        return nullptr;
      }
      const bool inverted = word == fkIfNot || word == fkElseIfNot;
      Join(condition, Reference(inverted ? rtJnz : rtJz, next));
      InsertBeforeLabel(condition, next);
    }
    SkipLine(cursor);
    InsertBeforeLabel(CollectIndentedBlock(cursor, column), next);
    if (word == fkElse) break;
  }
  return out.Take();
}

TToken* CompileCase(TToken*& cursor) {
  const int32_t column = cursor->Column;
  Chain out;
  TToken* at = out.Head;
  const uint32_t end = NewLabel(at, LabelCounter);
  NextToken(cursor);
  TToken* selector = RequiredExpression(cursor, tkEndOfLine);
  if (!selector) {
    out.Free();
    return nullptr;
  }
  SkipLine(cursor);
  TToken* selectorEnd = LastToken(selector);
  TToken* head = Reference(rtConstantAddress, end);
  AppendChain(head, selector);
  InsertBeforeLabel(head, end);
  CaseStackBytes += 8;

  // Comparisons go before the first item label, item blocks behind it.
  Chain compares;
  TToken* otherBlock = nullptr;
  bool other = false;
  int32_t itemColumn = -1;
  bool failed = false;
  while (!failed && cursor && cursor->Column > column && !other) {
    if (IsFlow(cursor, fkOther)) {
      other = true;
      if (itemColumn < 0) itemColumn = cursor->Column;
      if (!ExpectToken(cursor, tkColon, etStepBefore, nullptr)) {
        failed = true;
        break;
      }
      NextToken(cursor);
      NumberLineTokens(cursor, 0);
      otherBlock = CollectIndentedBlock(cursor, itemColumn);
      break;
    }
    TToken* beforeEnd = GetLabelToken(end)->Prev;
    const uint32_t item = NewLabel(beforeEnd, LabelCounter);
    itemColumn = cursor->Column;
    while (cursor && !(cursor->Kind & tkColon)) {
      TToken* value = RequiredExpression(cursor, tkColon | tkComma | tkDotDot);
      if (!value) {
        failed = true;
        break;
      }
      int32_t type = rtCaseValue;
      if (cursor && (cursor->Kind & tkDotDot)) {
        NextToken(cursor);
        TToken* high = RequiredExpression(cursor, tkColon | tkComma);
        if (!high) {
          FreeTokenChain(value);
          failed = true;
          break;
        }
        AppendChain(value, high);
        type = rtCaseRange;
      }
      Join(value, Reference(type, item));
      compares.Append(value);
      if (cursor && (cursor->Kind & tkComma)) NextToken(cursor);
    }
    if (failed) break;
    if (!cursor) {
      AddErrorAt(-1, 1, "Early EOL!");
      failed = true;
      break;
    }
    NextToken(cursor);
    NumberLineTokens(cursor, 0);
    TToken* block = CollectIndentedBlock(cursor, itemColumn);
    // An item whose line holds nothing after its ":" still has a block
    // (the empty statement of its line end), so it leaves the CASE too.
    if (block) {
      Join(block, Reference(rtCaseDone, item));
      InsertAfterLabel(block, item);
    }
  }
  CaseStackBytes -= 8;
  if (failed) {
    FreeTokenChain(otherBlock);
    compares.Free();
    out.Free();
    return nullptr;
  }
  // Behind the selector: comparisons, the OTHER block, the final CaseDone.
  TToken* tail = compares.Take();
  tail = Join(tail, otherBlock);
  tail = Join(tail, Reference(rtCaseDone, end));
  InsertChainAfter(selectorEnd, tail);
  return out.Take();
}

TToken* CompileNextQuit(TToken*& cursor) {
  const bool isNext = cursor->Value2 == fkNext;
  const int32_t line = cursor->Line;
  if (RepeatStackEmpty()) {
    AddError(cursor, "NEXT/QUIT must be used in a REPEAT block");
    NextToken(cursor);
    return nullptr;
  }
  Chain out;
  const uint32_t held = static_cast<uint32_t>(CaseStackBytes);
  if (held > RepeatStackBytes()) {
    TToken* push = CodeToken(EncodeConstant(held - RepeatStackBytes(), false));
    push->Kind = tkConstant;
    push->Value2 = static_cast<int32_t>(held - RepeatStackBytes());
    out.Append(push);
    out.Append(CodeToken(std::string(1, static_cast<char>(opPop))));
  }
  if (isNext) out.Append(Reference(rtJmp, RepeatNextLabel()));
  else out.Append(Reference(RepeatKind() == lkCount ? rtJnz : rtJmp, RepeatQuitLabel()));
  out.Head->Next->Line = line;
  ExpectToken(cursor, tkEndOfLine, etStepBefore | etStepAfter, nullptr);
  return out.Take();
}

TToken* CompileRepeat(TToken*& cursor) {
  const int32_t column = cursor->Column;
  TToken* keyword = cursor;
  NextToken(cursor);
  // A count may start with a unary operator, as after IF or RETURN; the
  // tokeniser reads "-" after a keyword as the binary operator.
  MakeLeadingOperatorUnary(cursor, true);

  uint32_t expected = kRepeatHeaderStart;
  int state = 0;
  uint32_t kind = lkForever;
  TToken* count = nullptr;
  TToken* from = nullptr;
  TToken* to = nullptr;
  TToken* step = nullptr;
  TToken* condition = nullptr;
  TToken* varLine1 = nullptr;  // the header line from the loop variable on
  TToken* varLine2 = nullptr;
  auto fail = [&]() -> TToken* {
    FreeTokenChain(count);
    FreeTokenChain(from);
    FreeTokenChain(to);
    FreeTokenChain(step);
    FreeTokenChain(condition);
    FreeTokenChain(varLine1);
    FreeTokenChain(varLine2);
    return nullptr;
  };
  auto value = [&](TToken*& slot, uint32_t terminators) -> bool {
    FreeTokenChain(slot);
    slot = RequiredExpression(cursor, terminators);
    return slot != nullptr;
  };

  while (cursor && !(cursor->Kind & tkEndOfLine)) {
    if (!ExpectToken(cursor, expected, 0, nullptr)) return fail();
    if (cursor->Kind & tkFlow) {
      const int32_t word = cursor->Value2;
      if (state == 0) {
        if (word == fkWhile) kind = lkWhileFirst;
        else if (word == fkUntil) kind = lkUntilFirst;
        else {
          AddError(cursor, "Expected Expression, WHILE or UNTIL");
          return fail();
        }
        state = 4;
      } else if (state == 1) {
        if (word != fkFrom) {
          AddError(cursor, "Expected FROM");
          return fail();
        }
        kind = lkFromTo;
      } else if (state == 2) {
        if (word != fkTo) AddError(cursor, "Expected TO");
      } else if (state == 3) {
        if (word != fkStep) AddError(cursor, "Expected STEP");
      }
      expected = kRepeatOperand;
      NextToken(cursor);
      continue;
    }
    switch (state) {
      case 0: {
        kind = lkCount;
        if (cursor->Kind & (tkUniqueName | tkSize | tkRegister)) {
          TToken* past = cursor->Next;
          while (past && (past->Kind & (tkOpenSquare | tkDot | tkSize))) past = past->Next;
          if (past && (past->Kind & tkFlow)) {
            FreeTokenChain(varLine1);
            FreeTokenChain(varLine2);
            varLine1 = CopyLineChain(cursor);
            varLine2 = CopyLineChain(cursor);
            expected = tkFlow | tkEndOfLine;
            state = 1;
            cursor = past;
            break;
          }
          if (!value(count, tkFlow | tkEndOfLine)) return fail();
          if (past && (past->Kind & tkEndOfLine)) expected = tkEndOfLine;
          break;
        }
        if (!value(count, tkFlow | tkEndOfLine)) return fail();
        expected = tkEndOfLine;
        break;
      }
      case 1:
        if (!value(from, tkFlow | tkEndOfLine)) return fail();
        state = 2;
        expected = tkFlow;
        break;
      case 2:
        if (!value(to, tkFlow | tkEndOfLine)) return fail();
        state = 3;
        expected = tkFlow | tkEndOfLine;
        break;
      case 3:
        if (!value(step, tkEndOfLine)) return fail();
        state = 4;
        kind = lkFromToStep;
        expected = tkEndOfLine;
        break;
      default:
        if (!value(condition, tkFlow | tkEndOfLine)) return fail();
        expected = tkEndOfLine;
        break;
    }
  }
  if (!ExpectToken(cursor, expected, 0, nullptr)) return fail();
  NextToken(cursor);
  // A count, FROM or condition that a later keyword made moot is dropped.
  if (kind != lkCount) {
    FreeTokenChain(count);
  }

  Chain out;
  TToken* at = out.Head;
  const uint32_t top = NewLabel(at, LabelCounter);
  const uint32_t nextLabel = NewLabel(at, LabelCounter);
  const uint32_t quit = NewLabel(at, LabelCounter);
  if (kind == lkForever) {
    // The first line-start token at the REPEAT's column or left of it ends
    // the block (the same token CollectIndentedBlock stops at).
    TToken* t = cursor;
    while (t && (t->Column > column || (t != cursor && !(t->Prev->Kind & tkEndOfLine))))
      t = t->Next;
    if (t && t->Column == column && IsFlow(t, fkWhile)) kind = lkWhileAfter;
    else if (t && t->Column == column && IsFlow(t, fkUntil)) kind = lkUntilAfter;
  }
  const bool topIsNext = kind == lkForever || kind == lkUntilFirst || kind == lkWhileFirst;
  if (!PushRepeat(topIsNext ? top : nextLabel, quit, kind)) {
    AddError(keyword, "Exceeded limit of 100 nested REPEAT loops");
    out.Free();
    return fail();
  }
  InsertBeforeLabel(CollectIndentedBlock(cursor, column), nextLabel);

  if (kind == lkUntilAfter || kind == lkWhileAfter) {
    if (!ExpectToken(cursor, kRepeatOperand, etStepBefore, nullptr) ||
        !value(condition, tkEndOfLine)) {
      uint32_t n, q;
      PopRepeat(n, q);
      out.Free();
      return fail();
    }
    SkipLine(cursor);
  }

  switch (kind) {
    case lkForever:
      InsertAfterLabel(Reference(rtJmp, top), nextLabel);
      break;
    case lkCount:
      InsertBeforeLabel(Join(count, Reference(rtTjz, quit)), top);
      count = nullptr;
      InsertAfterLabel(Reference(rtDjnz, top), nextLabel);
      break;
    case lkFromTo:
    case lkFromToStep: {
      bool complete = false, pending = false;
      TToken* line1 = varLine1;
      TToken* store = CompileVariable(line1, true, complete, pending, 0, true);
      TToken* line2 = varLine2;
      TToken* loop = CompileVariable(line2, false, complete, pending,
                                     kind == lkFromToStep ? kRepeatStepLoop : kRepeatLoop, true);
      if (!store || !loop) {
        FreeTokenChain(store);
        FreeTokenChain(loop);
        uint32_t n, q;
        PopRepeat(n, q);
        out.Free();
        return fail();
      }
      TToken* var = LastToken(loop);
      var->PrefixLen = static_cast<uint32_t>(var->Code.size());
      var->Kind = ckLabel;
      var->Value2 = ReferenceValue(rtRepeatVar, top);
      var->Text = "Repeat " + (varLine2 ? varLine2->Text : std::string()) + " Step " + LabelName(top);
      InsertBeforeLabel(Join(CopyWithOwnLabels(from), store), top);
      TToken* tail = step;
      step = nullptr;
      tail = Join(tail, from);
      from = nullptr;
      tail = Join(tail, to);
      to = nullptr;
      tail = Join(tail, loop);
      InsertAfterLabel(tail, nextLabel);
      break;
    }
    case lkUntilFirst:
    case lkWhileFirst:
      InsertAfterLabel(Join(condition, Reference(kind == lkUntilFirst ? rtJnz : rtJz, quit)), top);
      condition = nullptr;
      InsertAfterLabel(Reference(rtJmp, top), nextLabel);
      break;
    case lkUntilAfter:
    case lkWhileAfter:
      InsertAfterLabel(Join(condition, Reference(kind == lkUntilAfter ? rtJz : rtJnz, top)), nextLabel);
      condition = nullptr;
      break;
  }
  uint32_t n, q;
  PopRepeat(n, q);
  fail();  // frees whatever the layout did not take
  return out.Take();
}

void CompileMethodBody(TPObject* obj, TToken*& cursor) {
  Chain out;
  int32_t firstLine = 0;
  if (cursor) {
    LabelCounter = static_cast<uint32_t>(cursor->Column);
    CaseStackBytes = 0;
    firstLine = cursor->Line;
    while (cursor && !HaveErrors()) {
      TToken* before = cursor;
      out.Append(CompileStatement(cursor));
      if (cursor == before) SkipLine(cursor);
    }
  }
  out.Append(CodeToken(std::string(1, static_cast<char>(opReturn))));
  out.Head->Next->Line = firstLine;
  AssembleMethod(obj, out.Take());
}
