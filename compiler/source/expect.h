// The "Expected ..." check: whether the token at a cursor is of one of the
// kinds a grammar rule allows there, and the message naming them when not.
// An operator word is read as a PASM instruction where one may stand.
#pragma once
#include <cstdint>
#include <string>

#include "tokens.h"

// flags: bit 0 step before the check, bit 1 step after a successful check.
enum : uint32_t { etStepBefore = 1, etStepAfter = 2 };
// The check with its error paths (and the operator word read as an assembly
// instruction); ExpectToken takes the common case inline.
bool ExpectTokenChecked(TToken*& cursor, uint32_t mask, uint32_t flags, TToken* position);
inline bool ExpectToken(TToken*& cursor, uint32_t mask, uint32_t flags, TToken* position) {
  TToken* t = cursor;
  if (t && (flags & etStepBefore)) t = t->Next;
  if (t && (t->Kind & mask) &&
      !((mask & tkAsmInstruction) && !(mask & tkMathOp) && (t->Kind & tkMathOp))) {
    cursor = (flags & etStepAfter) ? t->Next : t;
    return true;
  }
  return ExpectTokenChecked(cursor, mask, flags, position);
}
// Builds the "Expected ..." text for a mask, names in the fixed order.
std::string ExpectedMessageForMask(uint32_t mask);
