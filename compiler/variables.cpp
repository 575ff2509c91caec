// Variable accesses: memory, compact, register and SPR operations with their
// read, write, assign and address forms.
#include "variables.h"

#include "expressions.h"
#include "messages.h"
#include "symbols.h"
#include "tokens.h"

namespace {

// The prefix and in-place operators a variable may take where a value is
// wanted: - ! || >| |< ^^ NOT and -- ++ ~ ~~ ?.
bool IsVariableOperator(int32_t n) {
  switch (n) {
    case 6: case 7: case 9: case 17: case 19: case 24: case 31:
    case 64: case 65: case 66: case 67: case 68:
      return true;
    default:
      return false;
  }
}

// A null token is never an operator, so callers may pass a cursor that ran off the chain.
bool IsOperatorToken(const TToken* t) {
  return t && (t->Kind == tkOperator || t->Kind == tkUnary);
}

// Compiles the inside of a bracket token as one expression; an empty pair
// is reported at the bracket.
TToken* CompileBracket(TToken* bracket, uint32_t terminators, TToken*& inner) {
  // inner starts at the bracket's first child and is passed to CompileExpression by reference; the
  // register form later tests it for a .. terminator.
  inner = bracket->Child;
  if (!inner) {
    AddError(bracket, ExpectedMessageForMask(kSpinOperandMask));
    return nullptr;
  }
  return CompileExpression(inner, terminators, true);
}

// Offsets 0..0x7F take one byte; others take two, the first with bit 7 set holding bits 8..14,
// then the low byte: 300 (0x12C) gives 0x81, 0x2C.
void AppendOffset(std::string& code, int32_t offset) {
  if (offset >= 0 && offset <= 0x7F) {
    code += static_cast<char>(offset);
  } else {
    code += static_cast<char>(0x80 | ((offset >> 8) & 0x7F));
    code += static_cast<char>(offset & 0xFF);
  }
}

}  // namespace

uint8_t AssignOpCode(uint32_t op, uint32_t size, bool push) {
  // Byte, word and long give 2, 4 and 6; any other size (0 for a register bit range) adds nothing
  // to the sized cases.
  uint32_t sizeCode = 0;
  if (size == 1) sizeCode = 2;
  else if (size == 2) sizeCode = 4;
  else if (size == 4) sizeCode = 6;
  uint32_t b;
  // Only the low byte of op selects the case, so callers' +0x80 and +0x100 tags drop out: 0xC1 at
  // size 2 gives 0x24, and with push 0xA4.
  switch (op & 0xFF) {
    case 0x45: b = 0x00; break;
    case 0x50: b = 0x06; break;
    case 0x51: b = 0x02; break;
    case 0xC4: b = 0x08; break;
    case 0x44: b = 0x0C; break;
    case 0xC2: b = 0x10; break;
    case 0xC3: b = 0x14; break;
    case 0x42: b = 0x18; break;
    case 0x43: b = 0x1C; break;
    case 0xC1: b = 0x20 + sizeCode; break;
    case 0x41: b = 0x28 + sizeCode; break;
    case 0xC0: b = 0x30 + sizeCode; break;
    case 0x40: b = 0x38 + sizeCode; break;
    // Any other operator keeps its low five bits: low byte 0x0C gives 0x4C.
    default: b = 0x40 + (op & 0x1F); break;
  }
  if (push) b |= 0x80;
  return static_cast<uint8_t>(b);
}

TToken* CompileVariable(TToken*& cursor, bool valueWanted, bool& complete, bool& pending,
                        uint32_t opCode, bool store) {
  // Both flags are cleared first so every early return leaves them false.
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
  // An operator that cannot apply to a variable where a value is wanted means this is no variable;
  // null is returned with no code built.
  if (IsOperatorToken(cursor) && valueWanted && !IsVariableOperator(cursor->Value2))
    return nullptr;
  // Here the opCode is tagged +0x80; in a statement the result is complete with nothing left to
  // push.
  if (cursor->Kind == tkOperator && (cursor->Value1 == 0 || valueWanted)) {
    assign = true;
    opCode = static_cast<uint32_t>(cursor->Value2) + 0x80;
    NextToken(cursor);
    complete = pending = !valueWanted;
  }
  // A prefix operator in a statement is tagged +0x100 and completes the statement.
  if (cursor && IsOperatorToken(cursor) && !valueWanted && IsVariableOperator(cursor->Value2)) {
    assign = true;
    opCode = static_cast<uint32_t>(cursor->Value2) + 0x100;
    NextToken(cursor);
    complete = pending = true;
  }
  // An opCode passed in by the caller also forces the assign form.
  if (opCode != 0) assign = true;

  // 2. The variable itself.
  if (!ExpectToken(cursor, tkUniqueName | tkSize | tkRegister, 0, nullptr)) return nullptr;
  enum { kMemory, kRegister, kSpr } form = kMemory;
  uint32_t size = 4;
  int32_t offset = 0;
  int32_t base = 0;  // 0 absolute, 1 PBASE, 2 VBASE, 3 DBASE
  int32_t registerNumber = 0;
  TToken* head = NewToken();
  TToken* out = head;
  bool indexed = false;
  int indexCount = 0;

  if (cursor->Kind & tkUniqueName) {
    TToken* symbol = ResolveSymbol(cursor, false);
    if (!symbol) {
      FreeTokenChain(head);
      return nullptr;
    }
    // Bits 16..17 of SubKind become the base: 0x20000 gives 2 (VBASE). After the error the symbol
    // is still used, so compilation carries on.
    const uint32_t sub = symbol->SubKind;
    if (sub != 0x10000 && sub != 0x20000 && sub != 0x30000)
      AddErrorAt(cursor->Line, cursor->Column, "Invalid Variable in SPIN " + cursor->Text);
    size = symbol->Size;
    offset = symbol->Value2;
    base = static_cast<int32_t>((sub >> 16) & 3);
    // A dot and a size token after the name override the symbol's own size.
    if (cursor->Next && (cursor->Next->Kind & tkDot)) {
      NextToken(cursor);
      if (!ExpectToken(cursor, tkSize, etStepBefore, nullptr)) {
        FreeTokenChain(head);
        return nullptr;
      }
      size = static_cast<uint32_t>(cursor->Value2);
    }
  } else if (cursor->Kind & tkSize) {
    // An explicit size with a bracket is an absolute address: base 0, with the address
    // expression's code placed before the operation.
    size = static_cast<uint32_t>(cursor->Value2);
    base = 0;
    if (!ExpectToken(cursor, tkOpenSquare, etStepBefore, nullptr)) {
      FreeTokenChain(head);
      return nullptr;
    }
    TToken* inner;
    AppendCode(out, CompileBracket(cursor, tkEndOfLine, inner));
  } else if (cursor->Value2 == 0x0E) {
    form = kSpr;
    size = 4;
    // The bracket is only checked through a copy, so the index step below still finds it and
    // compiles it as the SPR's index.
    TToken* peek = cursor;
    if (!ExpectToken(peek, tkOpenSquare, etStepBefore, nullptr)) {
      FreeTokenChain(head);
      return nullptr;
    }
  } else {
    form = kRegister;
    size = 4;
    // Example: Value2 0x1F5 gives register 5.
    registerNumber = (cursor->Value2 - 0x1F0) & 0x0F;
  }

  // 3. Index.
  NextToken(cursor);
  if (cursor && (cursor->Kind & tkOpenSquare)) {
    TToken* inner;
    if (form == kRegister) {
      AppendCode(out, CompileBracket(cursor, tkEndOfLine | tkDotDot, inner));
      indexCount = 1;
      // A bit range a..b compiles both ends; size 0 keeps AssignOpCode from adding a size code.
      if (inner && (inner->Kind & tkDotDot)) {
        NextToken(inner);
        AppendCode(out, CompileExpression(inner, tkEndOfLine, true));
        indexCount = 2;
        size = 0;
      }
    } else {
      AppendCode(out, CompileBracket(cursor, tkEndOfLine, inner));
      indexed = true;
    }
    NextToken(cursor);
  }

  // 5. Assignment operator.
  TToken* marker = nullptr;
  bool operatorStore = false;
  int32_t precedence = 0;
  if (cursor && cursor->Kind == tkOperator) {
    store = true;
    operatorStore = true;
    precedence = cursor->Value1;
    const int32_t n = cursor->Value2;
    // A plain 0x45 in a statement needs no operator byte, so the operation is a bare store (op 1).
    if (!valueWanted && n == 0x45) {
      pending = true;
    } else {
      assign = true;
      opCode = static_cast<uint32_t>(n) + 0x100;
      // Operators 64..68 complete a statement; the others leave it pending.
      if (n >= 64 && n <= 68) complete = pending = !valueWanted;
      else pending = true;
    }
    // The marker carries the operator with empty code and is put at the front of the returned
    // chain.
    marker = CloneToken(cursor);
    marker->Code.clear();
    NextToken(cursor);
  }

  // 6. The operation.
  const uint32_t op = (addressForm == 1 && form == kMemory) ? 3 : assign ? 2 : store ? 1 : 0;
  std::string code;
  if (form == kMemory) {
    // Example: a long at DBASE offset 8, read: 0x40 + 8 + 0x20 = 0x68, one byte in all.
    const bool compact = size == 4 && offset >= 0 && offset <= 28 && (offset & 3) == 0 &&
                         (base == 2 || base == 3) && !indexed;
    if (compact) {
      code += static_cast<char>(0x40 + (offset / 4) * 4 + (base == 3 ? 0x20 : 0) + op);
    } else {
      const uint32_t sizeIndex = size == 1 ? 0 : size == 2 ? 1 : 2;
      // Example: a word at VBASE offset 12, stored: 0x80 + 0x20 + 8 + 1 = 0xA9, then 0x0C; base 0
      // takes no offset byte, as its address came from the bracket.
      code += static_cast<char>(0x80 + sizeIndex * 0x20 + (indexed ? 0x10 : 0) + base * 4 + op);
      if (base != 0) AppendOffset(code, offset);
    }
  } else if (form == kRegister) {
    // 0x3F unindexed, 0x3D one index, 0x3E a range; then for register 5 with a store: 0x80 + 0x20
    // + 0x10 + 5 = 0xB5.
    code += static_cast<char>(indexCount == 0 ? 0x3F : indexCount == 1 ? 0x3D : 0x3E);
    code += static_cast<char>(0x80 + 0x20 * op + 0x10 + registerNumber);
  } else {
    code += static_cast<char>(0x24 + op);
  }
  if (assign)
    code += static_cast<char>(AssignOpCode(opCode, size, valueWanted));

  TToken* variable = NewToken();
  // A trailing operator makes the token an operator carrying its precedence; PrefixLen records how
  // many bytes the variable's code holds.
  variable->Kind = operatorStore ? tkOperator : tkMemory;
  variable->Value1 = operatorStore ? precedence : 0;
  variable->Value2 = 0;
  variable->Line = line;
  variable->Code = code;
  variable->PrefixLen = static_cast<uint32_t>(code.size());
  InsertChainAndAdvance(out, variable);

  // head is only a placeholder: it is unlinked before FreeTokenChain so that freeing it leaves the
  // compiled tokens alive.
  TToken* first = head->Next;
  head->Next = nullptr;
  if (first) first->Prev = nullptr;
  FreeTokenChain(head);
  if (marker) {
    marker->Next = first;
    if (first) first->Prev = marker;
    first = marker;
  }
  return first;
}
