// Spin statements: method bodies into code chains, by indentation; flow
// statements through labels and label references.
#include "statements.h"

#include <unordered_map>

#include "bytecode.h"
#include "const_eval.h"
#include "emit.h"
#include "expect.h"
#include "expressions.h"
#include "language_codes.h"
#include "messages.h"
#include "method_state.h"
#include "token_roles.h"
#include "tokens.h"
#include "variables.h"

namespace {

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
  return t && (t->Kind & tkFlow) && FlowCode(t) == code;
}

// Compiles one expression; an expression that yields nothing without having
// said why is reported here, so no statement vanishes silently.
TToken* RequiredExpression(TMethodState& m, TToken*& cursor, uint32_t terminators) {
  const int32_t errorsBefore = Messages.ErrorCount;
  TToken* at = cursor;
  TToken* code = CompileExpression(m, cursor, terminators, true);
  if (!code && Messages.ErrorCount == errorsBefore) {
    const TToken* pos = cursor ? cursor : at;
    if (pos) AddErrorAt(pos->Line, pos->MsgColumn, "Expected a valid expression");
    else AddGeneralError("Expected a valid expression");
  }
  return code;
}

// A copy of a code chain whose labels are new ones, with its references
// following them, so the copy jumps within itself.
TToken* CopyWithOwnLabels(TMethodState& m, TToken* code) {
  TToken* first = CopyWholeChain(code);
  std::unordered_map<uint32_t, uint32_t> renamed;
  for (TToken* t = first; t; t = t->Next) {
    if (IsLabel(t)) {
      uint32_t old = LabelNumber(t);
      renamed[old] = RenumberLabel(m.LabelTable, t);
    }
  }
  for (TToken* t = first; t; t = t->Next) {
    if (!IsReference(t)) continue;
    const uint32_t type = ReferenceType(t);
    auto it = renamed.find(ReferenceLabel(t));
    if (it == renamed.end()) continue;
    SetReference(t, static_cast<int32_t>(type), it->second);
    if (type != static_cast<uint32_t>(rtRepeatVar))
      SetReferenceText(t, static_cast<int32_t>(type), it->second);
  }
  return first;
}

// Skips the rest of the line and its End of Line.
void SkipLine(TToken*& cursor) {
  SkipToLineEnd(cursor);
  NextToken(cursor);
}

// ---------------------------------------------------------------- REPEAT stack

// Returns false when the stack is full (nothing is pushed then).
bool PushRepeat(TMethodState& m, uint32_t nextLabel, uint32_t quitLabel, uint32_t kind) {
  TRepStack& r = m.RepeatStack;
  if (r.Count >= kRepeatStackSize) return false;
  int32_t i = ++r.Count;
  r.NextLabel[i] = nextLabel;
  r.QuitLabel[i] = quitLabel;
  r.Kind[i] = kind;
  r.StackBytes[i] = static_cast<uint32_t>(m.CaseStackBytes);
  return true;
}

void PopRepeat(TMethodState& m) {
  if (m.RepeatStack.Count > 0) --m.RepeatStack.Count;
}

bool RepeatStackEmpty(const TMethodState& m) { return m.RepeatStack.Count <= 0; }
// The top entry's fields (0 when no loop is open).
uint32_t RepeatNextLabel(const TMethodState& m) {
  return RepeatStackEmpty(m) ? 0 : m.RepeatStack.NextLabel[m.RepeatStack.Count];
}
uint32_t RepeatQuitLabel(const TMethodState& m) {
  return RepeatStackEmpty(m) ? 0 : m.RepeatStack.QuitLabel[m.RepeatStack.Count];
}
uint32_t RepeatKind(const TMethodState& m) {
  return RepeatStackEmpty(m) ? 0 : m.RepeatStack.Kind[m.RepeatStack.Count];
}
uint32_t RepeatStackBytes(const TMethodState& m) {
  return RepeatStackEmpty(m) ? 0 : m.RepeatStack.StackBytes[m.RepeatStack.Count];
}

// ---------------------------------------------------------------- statements

// Each returns a code chain (first token, no blank head) or nullptr.
TToken* CompileStatement(TMethodState& m, TToken*& cursor);
TToken* CompileIf(TMethodState& m, TToken*& cursor);
TToken* CompileCase(TMethodState& m, TToken*& cursor);
TToken* CompileRepeat(TMethodState& m, TToken*& cursor);
TToken* CompileNextQuit(TMethodState& m, TToken*& cursor);

// Numbers the tokens of a line from start + 1 up to its End of Line.
void NumberLineTokens(TToken* first, int32_t start) {
  int32_t n = start;
  for (TToken* t = first; t; t = t->Next) {
    t->LineIndex = ++n;
    if (t->Kind & tkEndOfLine) break;
  }
}

// The statements while the cursor's column lies right of column.
TToken* CollectIndentedBlock(TMethodState& m, TToken*& cursor, int32_t column) {
  TChainBuilder code;
  while (cursor && cursor->Column > column) {
    TToken* before = cursor;
    code.Add(CompileStatement(m, cursor));
    if (cursor == before) SkipLine(cursor);  // never stand still
  }
  return code.Take();
}

TToken* CompileExpressionStatement(TMethodState& m, TToken*& cursor) {
  TToken* code = CompileExpression(m, cursor, tkEndOfLine, false);
  SkipLine(cursor);
  return code;
}

TToken* CompileFlowStatement(TMethodState& m, TToken*& cursor) {
  switch (FlowCode(cursor)) {
    case fkRepeat: return CompileRepeat(m, cursor);
    case fkIf:
    case fkIfNot: return CompileIf(m, cursor);
    case fkCase: return CompileCase(m, cursor);
    case fkNext:
    case fkQuit: return CompileNextQuit(m, cursor);
    default:
      AddError(cursor, "Expected Variable or Instruction");
      SkipToLineEnd(cursor);
      return nullptr;
  }
}

TToken* CompileStatement(TMethodState& m, TToken*& cursor) {
  if (!cursor) return nullptr;
  if (cursor->Kind & tkEndOfLine) {
    NextToken(cursor);
    return NewToken();
  }
  NumberLineTokens(cursor, 0);
  if (cursor->Kind & tkFlow) return CompileFlowStatement(m, cursor);
  return CompileExpressionStatement(m, cursor);
}

// if ::= (IF | IFNOT) expr EOL block {(ELSEIF | ELSEIFNOT) expr EOL block} [ELSE EOL block]
// Layout: condition JZ next1 (the NOT forms: JNZ) block JMP end next1:
// condition JZ next2 block ... nextN: end: (ELSE has no condition).
TToken* CompileIf(TMethodState& m, TToken*& cursor) {
  const int32_t column = cursor->Column;
  TChainBuilder out;
  uint32_t next = NewLabel(m.LabelTable, out);
  const uint32_t end = NewLabel(m.LabelTable, out);
  int clauses = 0;
  bool first = true;
  while (cursor && (cursor->Kind & tkFlow) && cursor->Column == column) {
    const int32_t word = FlowCode(cursor);
    if (!first && word != fkElseIf && word != fkElseIfNot && word != fkElse) break;
    if (++clauses > 64) {
      AddError(cursor, "Exceeded limit of 64 ELSEIF statements");
      return nullptr;
    }
    if (!first) {
      InsertBeforeLabel(m.LabelTable, LabelReference(rtJmp, end), next);
      next = NewLabelBefore(m.LabelTable, end);
    }
    first = false;
    if (word == fkElse) {
      if (!ExpectKind(cursor, tkEndOfLine, etStepBefore)) return nullptr;
    } else {
      NextToken(cursor);
      TToken* condition = CompileExpression(m, cursor, tkEndOfLine, true);
      if (!condition) {
        AddGeneralError("Expected condition for \"IF\"");
        return nullptr;
      }
      const bool inverted = word == fkIfNot || word == fkElseIfNot;
      InsertBeforeLabel(m.LabelTable, condition, next);
      InsertBeforeLabel(m.LabelTable, LabelReference(inverted ? rtJnz : rtJz, next), next);
    }
    SkipLine(cursor);
    InsertBeforeLabel(m.LabelTable, CollectIndentedBlock(m, cursor, column), next);
    if (word == fkElse) break;
  }
  return out.Take();
}

// case_value ::= expr [".." expr]
// Its comparison goes to compares: the value (or range) and its reference
// to the item's label.
bool ReadCaseValue(TMethodState& m, TToken*& cursor, uint32_t item, TChainBuilder& compares) {
  if (!compares.Add(RequiredExpression(m, cursor, tkColon | tkComma | tkDotDot))) return false;
  int32_t type = rtCaseValue;
  if (cursor && (cursor->Kind & tkDotDot)) {
    NextToken(cursor);
    if (!compares.Add(RequiredExpression(m, cursor, tkColon | tkComma))) return false;
    type = rtCaseRange;
  }
  compares.Add(LabelReference(type, item));
  return true;
}

// case_item ::= case_value {"," case_value} ":" block
// Layout: its comparisons in compares; behind its own label (made in front
// of end) the block, then CASEDONE.
bool ReadCaseItem(TMethodState& m, TToken*& cursor, int32_t itemColumn, uint32_t end,
                  TChainBuilder& compares) {
  const uint32_t item = NewLabelBefore(m.LabelTable, end);
  while (cursor && !(cursor->Kind & tkColon)) {
    if (!ReadCaseValue(m, cursor, item, compares)) return false;
    if (cursor && (cursor->Kind & tkComma)) NextToken(cursor);
  }
  if (!cursor) {
    AddErrorAt(-1, 1, "Early EOL!");
    return false;
  }
  NextToken(cursor);
  NumberLineTokens(cursor, 0);
  // An item whose line holds nothing after its ":" still has a block
  // (the empty statement of its line end), so it leaves the CASE too.
  TChainBuilder block;
  if (block.Add(CollectIndentedBlock(m, cursor, itemColumn))) {
    block.Add(LabelReference(rtCaseDone, item));
    InsertAfterLabel(m.LabelTable, block.Take(), item);
  }
  return true;
}

// case_items ::= {case_item} [OTHER ":" block]
// The OTHER block goes behind the comparisons.
bool ReadCaseItems(TMethodState& m, TToken*& cursor, int32_t column, uint32_t end,
                   TChainBuilder& compares) {
  int32_t itemColumn = -1;
  while (cursor && cursor->Column > column) {
    if (IsFlow(cursor, fkOther)) {
      if (itemColumn < 0) itemColumn = cursor->Column;
      if (!ExpectKind(cursor, tkColon, etStepBefore)) return false;
      NextToken(cursor);
      NumberLineTokens(cursor, 0);
      compares.Add(CollectIndentedBlock(m, cursor, itemColumn));
      return true;
    }
    itemColumn = cursor->Column;
    if (!ReadCaseItem(m, cursor, itemColumn, end, compares)) return false;
  }
  return true;
}

// case ::= CASE expr EOL case_items
// Layout: ADDRESS end, selector, comparisons, [OTHER block], CASEDONE end,
// then each item's label, block and CASEDONE, then end:.
TToken* CompileCase(TMethodState& m, TToken*& cursor) {
  const int32_t column = cursor->Column;
  TChainBuilder out;
  const uint32_t end = NewLabel(m.LabelTable, out);
  NextToken(cursor);
  TToken* selector = RequiredExpression(m, cursor, tkEndOfLine);
  if (!selector) return nullptr;
  SkipLine(cursor);
  TToken* selectorEnd = LastToken(selector);
  InsertBeforeLabel(m.LabelTable, LabelReference(rtConstantAddress, end), end);
  InsertBeforeLabel(m.LabelTable, selector, end);
  // Comparisons go before the first item label, item blocks behind it.
  TChainBuilder compares;
  m.CaseStackBytes += 8;
  const bool read = ReadCaseItems(m, cursor, column, end, compares);
  m.CaseStackBytes -= 8;
  if (!read) return nullptr;
  compares.Add(LabelReference(rtCaseDone, end));
  out.InsertAfter(selectorEnd, compares.Take());
  return out.Take();
}

// next_quit ::= (NEXT | QUIT) EOL
// Layout: [pop of the CASE stack bytes held inside the loop], then JMP next,
// or for QUIT: JMP quit (JNZ quit in a count loop, which takes the count off).
TToken* CompileNextQuit(TMethodState& m, TToken*& cursor) {
  const bool isNext = FlowCode(cursor) == fkNext;
  const int32_t line = cursor->Line;
  if (RepeatStackEmpty(m)) {
    AddError(cursor, "NEXT/QUIT must be used in a REPEAT block");
    NextToken(cursor);
    return nullptr;
  }
  TChainBuilder out;
  const uint32_t held = static_cast<uint32_t>(m.CaseStackBytes);
  if (held > RepeatStackBytes(m)) {
    out.Add(ConstantPushItem(0, held - RepeatStackBytes(m)));
    out.Add(CodeToken(0, CodeBytes({opPop})));
  }
  if (isNext) out.Add(LabelReference(rtJmp, RepeatNextLabel(m)));
  else out.Add(LabelReference(RepeatKind(m) == lkCount ? rtJnz : rtJmp, RepeatQuitLabel(m)));
  out.First()->Line = line;
  ExpectKind(cursor, tkEndOfLine, etStepBefore | etStepAfter);
  return out.Take();
}

// Where the REPEAT header reader stands: what its next keyword or operand
// is read as.
enum class THeaderAt { Start, From, To, Step, Condition };

// A REPEAT header as read: the loop kind and the code of its parts.
struct TRepeatHeader {
  uint32_t Kind = lkForever;                       // lk*: which loop the header makes
  TChainBuilder Count, From, To, Step, Condition;  // each part's code; empty when absent
  // Two copies of the header line from the loop variable on: one compiles
  // to the store of the FROM value, the other to the step at the loop end.
  TChainBuilder StoreLine, StepLine;
  THeaderAt At = THeaderAt::Start;         // what the next word or operand is read as
  uint32_t Expected = kRepeatHeaderStart;  // kinds the next token may be
};

// The loop's labels, in chain order: top, next (behind the block; NEXT goes
// there unless it is the top) and quit.
struct TRepeatLabels {
  uint32_t Top = 0, Next = 0, Quit = 0;  // label numbers
};

// Reads one header expression into its slot.
bool ReadRepeatValue(TMethodState& m, TToken*& cursor, TChainBuilder& slot, uint32_t terminators) {
  slot.Clear();
  return slot.Add(RequiredExpression(m, cursor, terminators)) != nullptr;
}

// repeat_keyword ::= WHILE | UNTIL (first) | FROM | TO | STEP (each in its place)
// A wrong TO or STEP is reported, and the value behind it is still read.
bool ReadRepeatKeyword(TToken*& cursor, TRepeatHeader& h) {
  const int32_t word = FlowCode(cursor);
  switch (h.At) {
    case THeaderAt::Start:
      if (word == fkWhile) h.Kind = lkWhileFirst;
      else if (word == fkUntil) h.Kind = lkUntilFirst;
      else {
        AddError(cursor, "Expected Expression, WHILE or UNTIL");
        return false;
      }
      h.At = THeaderAt::Condition;
      break;
    case THeaderAt::From:
      if (word != fkFrom) {
        AddError(cursor, "Expected FROM");
        return false;
      }
      h.Kind = lkFromTo;
      break;
    case THeaderAt::To:
      if (word != fkTo) AddError(cursor, "Expected TO");
      break;
    case THeaderAt::Step:
      if (word != fkStep) AddError(cursor, "Expected STEP");
      break;
    case THeaderAt::Condition:
      break;
  }
  h.Expected = kRepeatOperand;
  NextToken(cursor);
  return true;
}

// repeat_count ::= expr | var
// A variable with a keyword behind it is the loop variable of repeat_from;
// a count led by a variable may still be followed by WHILE or UNTIL.
bool ReadRepeatCount(TMethodState& m, TToken*& cursor, TRepeatHeader& h) {
  h.Kind = lkCount;
  if (!(cursor->Kind & (tkUniqueName | tkSize | tkRegister))) {
    if (!ReadRepeatValue(m, cursor, h.Count, tkFlow | tkEndOfLine)) return false;
    h.Expected = tkEndOfLine;
    return true;
  }
  TToken* past = cursor->Next;
  while (past && (past->Kind & (tkOpenSquare | tkDot | tkSize))) past = past->Next;
  if (past && (past->Kind & tkFlow)) {
    h.StoreLine.Clear();
    h.StoreLine.Add(CopyLineChain(cursor));
    h.StepLine.Clear();
    h.StepLine.Add(CopyLineChain(cursor));
    h.Expected = tkFlow | tkEndOfLine;
    h.At = THeaderAt::From;
    cursor = past;
    return true;
  }
  if (!ReadRepeatValue(m, cursor, h.Count, tkFlow | tkEndOfLine)) return false;
  if (past && (past->Kind & tkEndOfLine)) h.Expected = tkEndOfLine;
  return true;
}

// repeat_operand ::= repeat_count | expr (the FROM, TO or STEP value or the
// condition, by where the header stands)
bool ReadRepeatOperand(TMethodState& m, TToken*& cursor, TRepeatHeader& h) {
  switch (h.At) {
    case THeaderAt::Start:
      return ReadRepeatCount(m, cursor, h);
    case THeaderAt::From:
      h.At = THeaderAt::To;
      h.Expected = tkFlow;
      return ReadRepeatValue(m, cursor, h.From, tkFlow | tkEndOfLine);
    case THeaderAt::To:
      h.At = THeaderAt::Step;
      h.Expected = tkFlow | tkEndOfLine;
      return ReadRepeatValue(m, cursor, h.To, tkFlow | tkEndOfLine);
    case THeaderAt::Step:
      h.At = THeaderAt::Condition;
      h.Kind = lkFromToStep;
      h.Expected = tkEndOfLine;
      return ReadRepeatValue(m, cursor, h.Step, tkEndOfLine);
    case THeaderAt::Condition:
      h.Expected = tkEndOfLine;
      return ReadRepeatValue(m, cursor, h.Condition, tkFlow | tkEndOfLine);
  }
  return false;
}

// repeat_header ::= REPEAT [repeat_count | var FROM expr TO expr [STEP expr]
//                   | (WHILE | UNTIL) expr] EOL
bool ReadRepeatHeader(TMethodState& m, TToken*& cursor, TRepeatHeader& h) {
  NextToken(cursor);
  // A count may start with a unary operator, as after IF or RETURN; the
  // tokeniser reads "-" after a keyword as the binary operator.
  MakeLeadingOperatorUnary(cursor, true);
  while (cursor && !(cursor->Kind & tkEndOfLine)) {
    if (!ExpectKind(cursor, h.Expected)) return false;
    const bool read = (cursor->Kind & tkFlow) ? ReadRepeatKeyword(cursor, h)
                                              : ReadRepeatOperand(m, cursor, h);
    if (!read) return false;
  }
  if (!ExpectKind(cursor, h.Expected)) return false;
  NextToken(cursor);
  return true;
}

// repeat_post ::= REPEAT EOL block (WHILE | UNTIL) expr EOL
// A plain header is told from it by the line that ends the block: the
// first line-start token at the REPEAT's column or left of it (the token
// CollectIndentedBlock stops at).
uint32_t PlainOrPostKind(TToken* cursor, int32_t column) {
  TToken* t = cursor;
  while (t && (t->Column > column || (t != cursor && !(t->Prev->Kind & tkEndOfLine))))
    t = t->Next;
  if (t && t->Column == column && IsFlow(t, fkWhile)) return lkWhileAfter;
  if (t && t->Column == column && IsFlow(t, fkUntil)) return lkUntilAfter;
  return lkForever;
}

// The (WHILE | UNTIL) expr EOL line behind the block of repeat_post.
bool ReadRepeatPostCondition(TMethodState& m, TToken*& cursor, TRepeatHeader& h) {
  if (h.Kind != lkUntilAfter && h.Kind != lkWhileAfter) return true;
  if (!ExpectKind(cursor, kRepeatOperand, etStepBefore) ||
      !ReadRepeatValue(m, cursor, h.Condition, tkEndOfLine))
    return false;
  SkipLine(cursor);
  return true;
}

// top: block next: JMP top quit:
void EmitPlainRepeat(TMethodState& m, const TRepeatLabels& l) {
  InsertAfterLabel(m.LabelTable, LabelReference(rtJmp, l.Top), l.Next);
}

// count TJZ quit top: block next: DJNZ top quit:
void EmitCountRepeat(TMethodState& m, TRepeatHeader& h, const TRepeatLabels& l) {
  h.Count.Add(LabelReference(rtTjz, l.Quit));
  InsertBeforeLabel(m.LabelTable, h.Count.Take(), l.Top);
  InsertAfterLabel(m.LabelTable, LabelReference(rtDjnz, l.Top), l.Next);
}

// from' store-var top: block next: [step] from to REPEAT-var(top) quit:
// (from' is a copy of the FROM code with labels of its own)
bool EmitFromRepeat(TMethodState& m, TRepeatHeader& h, const TRepeatLabels& l) {
  bool complete = false, pending = false;
  TChainBuilder store, loop;
  TToken* line1 = h.StoreLine.First();
  store.Add(CompileVariable(m, line1, true, complete, pending, 0, true));
  TToken* line2 = h.StepLine.First();
  loop.Add(CompileVariable(m, line2, false, complete, pending,
                           h.Kind == lkFromToStep ? kRepeatStepLoop : kRepeatLoop, true));
  if (store.Empty() || loop.Empty()) return false;
  TToken* var = loop.Last();
  var->PrefixLen = static_cast<uint32_t>(var->Code.size());
  MakeReference(var, rtRepeatVar, l.Top);
  const TToken* name = h.StepLine.First();
  var->Text = "Repeat " + (name ? name->Text : std::string()) + " Step " + LabelName(l.Top);
  TChainBuilder start;
  start.Add(CopyWithOwnLabels(m, h.From.First()));
  start.Add(store.Take());
  InsertBeforeLabel(m.LabelTable, start.Take(), l.Top);
  TChainBuilder step;
  step.Add(h.Step.Take());
  step.Add(h.From.Take());
  step.Add(h.To.Take());
  step.Add(loop.Take());
  InsertAfterLabel(m.LabelTable, step.Take(), l.Next);
  return true;
}

// top: condition JZ quit (UNTIL: JNZ quit) block next: JMP top quit:
void EmitPreConditionRepeat(TMethodState& m, TRepeatHeader& h, const TRepeatLabels& l) {
  h.Condition.Add(LabelReference(h.Kind == lkUntilFirst ? rtJnz : rtJz, l.Quit));
  InsertAfterLabel(m.LabelTable, h.Condition.Take(), l.Top);
  InsertAfterLabel(m.LabelTable, LabelReference(rtJmp, l.Top), l.Next);
}

// top: block next: condition JNZ top (UNTIL: JZ top) quit:
void EmitPostConditionRepeat(TMethodState& m, TRepeatHeader& h, const TRepeatLabels& l) {
  h.Condition.Add(LabelReference(h.Kind == lkUntilAfter ? rtJz : rtJnz, l.Top));
  InsertAfterLabel(m.LabelTable, h.Condition.Take(), l.Next);
}

bool EmitRepeat(TMethodState& m, TRepeatHeader& h, const TRepeatLabels& l) {
  switch (h.Kind) {
    case lkForever: EmitPlainRepeat(m, l); return true;
    case lkCount: EmitCountRepeat(m, h, l); return true;
    case lkFromTo:
    case lkFromToStep: return EmitFromRepeat(m, h, l);
    case lkUntilFirst:
    case lkWhileFirst: EmitPreConditionRepeat(m, h, l); return true;
    default: EmitPostConditionRepeat(m, h, l); return true;
  }
}

// repeat ::= repeat_header block | repeat_post
TToken* CompileRepeat(TMethodState& m, TToken*& cursor) {
  const int32_t column = cursor->Column;
  TToken* keyword = cursor;
  TRepeatHeader h;
  if (!ReadRepeatHeader(m, cursor, h)) return nullptr;
  TChainBuilder out;
  TRepeatLabels l;
  l.Top = NewLabel(m.LabelTable, out);
  l.Next = NewLabel(m.LabelTable, out);
  l.Quit = NewLabel(m.LabelTable, out);
  if (h.Kind == lkForever) h.Kind = PlainOrPostKind(cursor, column);
  const bool topIsNext = h.Kind == lkForever || h.Kind == lkUntilFirst || h.Kind == lkWhileFirst;
  if (!PushRepeat(m, topIsNext ? l.Top : l.Next, l.Quit, h.Kind)) {
    AddError(keyword, "Exceeded limit of 100 nested REPEAT loops");
    return nullptr;
  }
  InsertBeforeLabel(m.LabelTable, CollectIndentedBlock(m, cursor, column), l.Next);
  const bool laid = ReadRepeatPostCondition(m, cursor, h) && EmitRepeat(m, h, l);
  PopRepeat(m);
  return laid ? out.Take() : nullptr;
}

}  // namespace

void CompileMethodBody(TMethodState& m, TToken*& cursor) {
  TChainBuilder out;
  int32_t firstLine = 0;
  if (cursor) {
    m.LabelTable.Counter = static_cast<uint32_t>(cursor->Column);
    firstLine = cursor->Line;
    while (cursor && !HaveErrors()) {
      TToken* before = cursor;
      out.Add(CompileStatement(m, cursor));
      if (cursor == before) SkipLine(cursor);
    }
  }
  out.Add(CodeToken(0, CodeBytes({opReturn})));
  out.First()->Line = firstLine;
  AssembleMethod(m.Obj, out.Take());
}
