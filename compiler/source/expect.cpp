// The "Expected ..." check and its message.
#include "expect.h"

#include "messages.h"
#include "reserved_words.h"
#include "token_roles.h"

namespace {
struct NamedBit {
  uint32_t bit;      // a kind bit of the mask
  const char* name;  // how the message names it
};
// The message names the matched bits from last to first in this order, so later rows are named
// first.
constexpr NamedBit kExpectOrder[] = {
    {tkComma, "\",\""},          {tkHash, "\"#\""},
    {tkOpenSquare, "\"[\""},     {tkBar, "\"|\""},
    {tkColon, "\":\""},          {tkOpenParen, "\"(\""},
    {tkMathOp, "Math Operator"}, {tkUnary, "Unary operator"},
    {tkAsmInstruction, "Assembly Instruction"},
    {tkSize, "BYTE, WORD, LONG"},
    {tkAsmCondition, "Assembly Conditional"},
    {tkFlow, "Flow control operator"},
    {tkConstant, "Constant"},
    {tkFloat, "Floating point Constant"},
    {tkUniqueName, "Unique Name"},
    {tkEndOfLine, "End of Line"},
    {tkSpinMethod, "Spin Method"},
    {tkSpinInstruction, "Spin Instruction"},
    {tkOperator, "Operator"},
    {tkAsmEffect, "PASM Effect"},
};

// An operator word where an assembly instruction is expected is read as the
// instruction of that name (AND, OR, ...); false, reported, when none is.
bool ExpectAsmInstruction(TToken* t) {
  if (!t) return false;
  int i = FindReservedWordLowFlags(t->Text, tkAsmInstruction);
  if (i >= 0) {
    // The kind and values are rewritten in place, so the caller's kind test then sees an assembly
    // instruction.
    SetWordKind(t, ReservedWords[i].Kind);
    SetWordValues(t, ReservedWords[i].Value1, ReservedWords[i].Value2);
    return true;
  }
  AddErrorAt(t->Line, t->MsgColumn, "Expected an Assembly Operator");
  return false;
}

}  // namespace

std::string ExpectedMessageForMask(uint32_t mask) {
  // At most eleven names are kept; matching bits past the eleventh are left out of the message.
  const char* names[11];
  int n = 0;
  for (const auto& nb : kExpectOrder)
    if ((mask & nb.bit) && n < 11) names[n++] = nb.name;
  std::string text = "Expected ";
  // Joins backwards with ", " and a final " or ": a mask of tkComma and tkEndOfLine gives Expected
  // End of Line or ",".
  for (int i = n - 1; i >= 0; --i) {
    text += names[i];
    if (i == 1) text += " or ";
    else if (i > 1) text += ", ";
  }
  return text;
}

bool ExpectTokenChecked(TToken*& cursor, uint32_t mask, uint32_t flags, TToken* position) {
  // A null cursor, or one that runs off the chain when stepping first, is reported as Early EOL at
  // line -1.
  if (!cursor) {
    AddErrorAt(-1, 1, "Early EOL!");
    return false;
  }
  if (flags & etStepBefore) {
    cursor = cursor->Next;
    if (!cursor) {
      AddErrorAt(-1, 1, "Early EOL!");
      return false;
    }
  }
  if ((mask & tkAsmInstruction) && !(mask & tkMathOp) && (cursor->Kind & tkMathOp))
    ExpectAsmInstruction(cursor);
  // position moves only where the error is reported; the kind is still checked at the cursor.
  const TToken* pos = position ? position : cursor;
  if (cursor->Kind & mask) {
    // The cursor steps past only on a match; on a miss it stays on the token that failed.
    if (flags & etStepAfter) cursor = cursor->Next;
    return true;
  }
  AddErrorAt(pos->Line, pos->MsgColumn, ExpectedMessageForMask(mask));
  return false;
}
