// PASM assembler: the DAT stage. Two passes over the object's DAT chain: the
// first defines every label with its hub and cog position, the second
// encodes instructions and data into the object's image and writes the DAT
// listing lines. Also owns local-label renaming, "$" and CALL.
#include "pasm.h"

#include "chip_arith.h"
#include "const_eval.h"
#include "dat_data.h"
#include "expect.h"
#include "hex_text.h"
#include "listing.h"
#include "messages.h"
#include "objects.h"
#include "reserved_words.h"
#include "settings.h"
#include "symbols.h"
#include "token_roles.h"
#include "tokens.h"

namespace {

constexpr uint32_t kLineStartKinds =
    tkUniqueName | tkSpinMethod | tkSize | tkAsmInstruction | tkAsmCondition;
constexpr uint32_t kOperandEnd = tkEndOfLine | tkComma | tkAsmEffect;

// Instruction rows that the assembler treats apart.
constexpr int32_t kDescCall = asmAlwaysImm | asmHasS | kInstrJmpret;
constexpr int32_t kDescJmp = asmNoResult | asmHasS | kInstrJmpret;
constexpr int32_t kDescDjnz = asmHasS | asmHasD | kInstrDjnz;
static_assert(kDescCall == 0x00220017 && kDescJmp == 0x00060017 && kDescDjnz == 0x00030039);

constexpr int32_t kEffectWC = 1;
constexpr int32_t kEffectWZ = 2;
constexpr int32_t kEffectNR = 3;
constexpr int32_t kEffectWR = 4;

const char* const kLocalMarker = "-Local-";

// Places a finished instruction word: both positions on a long, the word
// written little-endian at Hub, its listing line, and Cog past it.
void PlaceInstruction(TPObject* obj, AsmState& state, uint32_t word, int32_t line) {
  AlignBoth(4, state);
  state.DatElementSize = 4;
  std::string text = DatListing(state) ? AsmListingPrefix(obj, state) : std::string();
  int32_t at = state.Hub;
  EmitBytes(obj, 4, word, state.Hub);
  if (DatListing(state)) {
    for (int i = 0; i < 4; ++i) text += HexText(obj->ObjectImage[(at + i) & 0x7FFF], 2) + " ";
    text += "| " + DatSourceLine(obj, line);
    obj->ListingLines.push_back(text);
  }
  state.Cog += 4;
}

}  // namespace

std::string AsmListingPrefix(const TPObject* obj, const AsmState& state) {
  return HexText(static_cast<uint32_t>(obj->Base + state.Hub), 4) + "(" +
         HexText(static_cast<uint32_t>(state.Cog / 4), 4) + ") ";
}

std::string DatSourceLine(const TPObject* obj, int32_t line) {
  if (line < 0 || static_cast<size_t>(line) >= obj->SourceLines.size()) return "";
  return std::string(obj->SourceLines.ShownLine(line));
}

namespace {

// The listing row of a label alone on its line (pass 2 with a listing
// only): the row, and the shown source line in it, is built only then.
void ListDatLabel(TPObject* obj, const AsmState& state, int32_t line) {
  if (!DatListing(state)) return;
  obj->ListingLines.push_back(AsmListingPrefix(obj, state) + std::string(12, ' ') + "| " +
                              DatSourceLine(obj, line));
}

}  // namespace

void SkipTokensUntil(TToken*& cursor, uint32_t kinds) {
  while (cursor && !(cursor->Kind & kinds)) cursor = cursor->Next;
}

bool IsIdentifierText(const std::string& text) {
  for (char c : text) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
              c == '_';
    if (!ok) return false;
  }
  return true;
}

namespace {

// Numbers each token by its place in its line, from 1 (block words and End
// of Line tokens 0): a label is the first token of its line.
void NumberDatTokens(TToken* chain) {
  int32_t counter = 1;
  for (TToken* t = chain; t; t = t->Next) {
    if (t->Kind == tkEndOfLine || t->Kind == tkSpinMethod) counter = 0;
    t->LineIndex = counter++;
  }
}

// Gives a Unique Name token the row of the PASM instruction of that name.
void MatchAsmInstruction(TToken* t) {
  if (!t) return;
  int i = FindReservedWordLowFlags(t->Text, tkAsmInstruction);
  if (i < 0) return;
  SetWordKind(t, ReservedWords[i].Kind);
  SetWordValues(t, ReservedWords[i].Value1, ReservedWords[i].Value2);
}

void MarkAsmInstructions(TToken* chain) {
  for (TToken* t = chain; t; t = t->Next)
    if (t->Kind == tkUniqueName) MatchAsmInstruction(t);
}

// The value one operand token has in a constant expression: a number, "$",
// a register's address, a constant's value, a float's single-precision bits
// (with floatAllowed), or the cog long address of any other name. False
// where the evaluator has more to say (a float in an integer expression, a
// name not found or not a value, a label off a long), so it reads it again.
// The kinds are compared whole, as the evaluator compares them.
bool PlainTokenValue(TPObject* obj, TToken* t, bool floatAllowed, uint32_t& value, bool& isFloat) {
  isFloat = false;
  switch (t->Kind) {
    case tkConstant:
      value = ConstantBits(t);
      return true;
    case tkHere:
      if (t->BlockType != btDAT) return false;
      value = ConstantBits(t);
      return true;
    case tkRegister:
      value = static_cast<uint32_t>(RegisterAddress(t));
      return true;
    case tkFloat:
      if (!floatAllowed) return false;
      value = DoubleToSingle(ConstantFloat(t));
      isFloat = true;
      return true;
    case tkUniqueName: {
      // Looked up silently: what is not found is reported by the evaluator.
      TToken* symbol = ResolveSymbol(obj, t, true);
      if (!symbol || symbol->Kind == tkSpinMethod || symbol->Kind == tkObject) return false;
      if (symbol->Kind == tkConstant) {
        value = ConstantBits(symbol);
      } else if (symbol->Kind == tkFloat) {
        if (!floatAllowed) return false;
        value = DoubleToSingle(ConstantFloat(symbol));
        isFloat = true;
      } else {
        if (DatCogAddress(symbol) & 3) return false;
        value = static_cast<uint32_t>(DatCogAddress(symbol) / 4);
      }
      return true;
    }
    default:
      return false;
  }
}

// Well below the evaluator's stack of 100, which it reports when full.
constexpr int kPlainOperands = 32;

}  // namespace

// Most operands are one number, register or name, or a few of them joined
// by binary operators; the evaluator would copy each into an expression
// chain and run it on two value stacks. Operators go by precedence as the
// evaluator orders them: one waiting goes first when it binds at least as
// tightly as the next.
bool ReadPlainOperand(TPObject* obj, TToken*& cursor, uint32_t ends, bool floatAllowed, uint32_t& value,
                      bool& isFloat) {
  TToken* t = cursor;
  if (!t || !PlainTokenValue(obj, t, floatAllowed, value, isFloat) || !(t = t->Next)) return false;
  if (!(t->Kind & ends)) {
    if (isFloat) return false;
    uint32_t values[kPlainOperands];
    const TToken* ops[kPlainOperands];
    int nValues = 0, nOps = 0;
    values[nValues++] = value;
    auto reduce = [&] {
      uint32_t b = values[--nValues], a = values[--nValues];
      values[nValues++] = CalcIntOp(OperatorCode(ops[--nOps]), a, b);
    };
    do {
      TToken* op = t;
      TToken* operand = op->Next;
      bool operandFloat = false;
      if (op->Kind != tkMathOp || !operand || nValues == kPlainOperands ||
          !PlainTokenValue(obj, operand, false, value, operandFloat))
        return false;
      while (nOps > 0 && OperatorPrecedence(ops[nOps - 1]) <= OperatorPrecedence(op)) reduce();
      ops[nOps++] = op;
      values[nValues++] = value;
      if (!(t = operand->Next)) return false;
    } while (!(t->Kind & ends));
    while (nOps > 0) reduce();
    value = values[0];
  }
  cursor = t;
  return true;
}

int32_t EvalDatInt(TPObject* obj, TToken*& cursor, uint32_t ends) {
  uint32_t value = 0;
  bool isFloat = false;
  if (ReadPlainOperand(obj, cursor, ends, false, value, isFloat)) return static_cast<int32_t>(value);
  return EvalIntConstantRef(obj, cursor, ends);
}

namespace {

// The name behind a ":" must be a word: an End of Line or a bracket (whose
// texts would pass the character test) would otherwise swallow a line.
bool IsLocalNameToken(const TToken* t) {
  if (!t || t->Text.empty() || !IsIdentifierText(t->Text)) return false;
  return !(t->Kind & (tkEndOfLine | tkOpenParen | tkOpenSquare));
}

// The global label a local one belongs to is held as a view of its token's
// text, so that only the local names themselves build a string.
void MangleLocalLabels(TToken*& chain, std::string_view globalName) {
  TToken* t = chain;
  while (t) {
    if (t->Kind == tkOpenParen) {
      MangleLocalLabels(t->Child, globalName);
    } else if (t->LineIndex == 1 && t->Kind == tkUniqueName) {
      globalName = t->Text.view();
    } else if (t->Kind == tkColon) {
      TToken* name = t->Next;
      if (IsLocalNameToken(name)) {
        bool wasFirst = (t == chain);
        TToken* c = t;
        DeleteToken(c);
        if (wasFirst) chain = c;
        SetWordKind(name, tkUniqueName);
        std::string mangled(globalName);
        mangled += kLocalMarker;
        mangled += name->Text.view();
        name->Text = mangled;
        t = name;
      } else {
        const TToken* at = name ? name : t;
        AddErrorAt(at->Line, at->MsgColumn, "Expected valid local symbol name");
      }
    }
    t = t->Next;
  }
}

}  // namespace

void ResolveHerePC(TToken* first, uint32_t stopKinds, AsmState& state) {
  for (TToken* t = first; t && !(t->Kind & stopKinds); t = t->Next) {
    if (t->Kind == tkOpenParen) {
      ResolveHerePC(t->Child, stopKinds, state);
    } else if (t->Kind == tkHere) {
      AlignBoth(state.DatElementSize, state);
      SetHereAddress(t, state.Hub, state.Cog / 4);
    }
  }
}

namespace {

void AssembleInstruction(TPObject* obj, TToken*& cursor, AsmState& state);
void AssembleCall(TPObject* obj, TToken*& cursor, AsmState& state, int32_t condition);

void DefineDatLabel(TPObject* obj, TToken*& cursor, AsmState& state) {
  TToken* nameTok = cursor;
  if (state.Pass == 2) {
    NextToken(cursor);
    if (!cursor) return;
    if (cursor->Kind & tkEndOfLine) {
      ListDatLabel(obj, state, nameTok->Line);
      NextToken(cursor);
    } else if ((cursor->Kind & tkAsmInstruction) && (AsmDirective(cursor) & dirFlag) &&
               AsmDirective(cursor) != -1) {
      // Repeat what this label did to the position in pass 1, so that the
      // directive (FIT moves nothing, "$" is aligned by the element size)
      // sees the same state in both passes and nothing behind it drifts.
      if (AsmDirective(cursor) == dirFILE) {
        state.DatElementSize = 1;
      } else {
        AlignBoth(4, state);
        state.DatElementSize = 4;
      }
    }
    return;
  }

  if (FindSymbol(obj, nameTok->Text)) {
    AddError(nameTok, "Symbol already allocated here " + nameTok->Text);
    NextToken(cursor);
    return;
  }
  // Not found just now, so it is added without looking it up again.
  TToken* label = AddSymbol(obj, nameTok->Text, tkMemory);
  SetElementSize(label, static_cast<uint32_t>(state.DatElementSize));
  label->BlockType = btDAT;
  const bool local = nameTok->Text.find(kLocalMarker) != std::string::npos;
  SetMemoryKind(label, local ? skLocalDatLabel : skDatLabel);

  if (!ExpectToken(cursor, tkSize | tkAsmInstruction | tkEndOfLine | tkAsmCondition, etStepBefore,
                   nullptr))
    return;

  if (cursor->Kind & tkEndOfLine) {
    SetDatCogAddress(label, state.Cog);
    SetDatHubAddress(label, state.Hub);
    NextToken(cursor);
    return;
  }
  bool data = (cursor->Kind & tkSize) != 0;
  if (data) {
    int size = static_cast<int>(SizeBytes(cursor));
    AlignBoth(size, state);
    state.DatElementSize = size;
  } else if ((cursor->Kind & tkAsmInstruction) && AsmDirective(cursor) == dirFILE) {
    state.DatElementSize = 1;
  } else {
    AlignBoth(4, state);
    state.DatElementSize = 4;
  }
  SetElementSize(label, static_cast<uint32_t>(state.DatElementSize));
  SetDatCogAddress(label, state.Cog);
  SetDatHubAddress(label, state.Hub);

  if (data) AssembleData(obj, cursor, state);
  else AssembleInstruction(obj, cursor, state);
  if (cursor && (cursor->Kind & tkEndOfLine)) NextToken(cursor);
}

// operand_d ::= expr (a register, up to $1FF); false after an error.
bool ReadDestination(TPObject* obj, TToken*& cursor, AsmState& state, uint32_t& d) {
  TToken* first = cursor;
  ResolveHerePC(cursor, kOperandEnd, state);
  d = static_cast<uint32_t>(EvalDatInt(obj, cursor, kOperandEnd));
  if (d > kIwRegisterMax) {
    AddError(first, "Parameter exceeds $1FF");
    return false;
  }
  if (!ExpectToken(cursor, kOperandEnd, 0, nullptr)) return false;
  d &= kIwRegisterMax;
  return true;
}

// operand_s ::= ['#'] expr (a register or an immediate, up to $1FF); false
// after an error.
bool ReadSource(TPObject* obj, TToken*& cursor, TToken* instr, uint32_t desc, AsmState& state,
                uint32_t& s, bool& immediate) {
  if (cursor && cursor->Kind == tkHash) {
    immediate = true;
    NextToken(cursor);
  }
  TToken* first = cursor;
  ResolveHerePC(cursor, tkEndOfLine | tkAsmEffect, state);
  s = static_cast<uint32_t>(EvalDatInt(obj, cursor, tkEndOfLine | tkAsmEffect));
  if (s > kIwRegisterMax) {
    AddError(first, "Parameter exceeds $1FF");
    return false;
  }
  s &= kIwRegisterMax;
  // A line cut short (a NUL behind the instruction) has no operand token:
  // the warning then goes to the last token there is.
  if ((static_cast<int32_t>(desc) == kDescJmp || static_cast<int32_t>(desc) == kDescDjnz) &&
      !immediate)
    AddWarning(first ? first : LastToken(instr), "JMP/DJNZ without #");
  return true;
}

// effects ::= { effect [','] } with effect ::= WC | WZ | NR | WR; sets their
// bits in word. False after an error.
bool ReadEffects(TToken*& cursor, uint32_t desc, uint32_t& word) {
  while (cursor && !(cursor->Kind & tkEndOfLine)) {
    if (!ExpectToken(cursor, tkAsmEffect, 0, nullptr)) return false;
    int32_t effect = AsmEffect(cursor);
    if ((desc & asmHubMemory) && (effect == kEffectNR || effect == kEffectWR)) {
      AddErrorAt(cursor->Line, cursor->MsgColumn, "NR/WR not allowed with Memory operations");
      SkipToLineEnd(cursor);
      return false;
    }
    switch (effect) {
      case kEffectWC: word |= iwC; break;
      case kEffectWZ: word |= iwZ; break;
      case kEffectNR: word &= ~iwR; break;
      case kEffectWR: word |= iwR; break;
      default: break;
    }
    if (!ExpectToken(cursor, tkEndOfLine | tkComma, etStepBefore, nullptr)) return false;
    if (cursor->Kind & tkComma) NextToken(cursor);
  }
  return true;
}

// instruction ::= [condition] mnemonic [operand_d] [','] [operand_s] effects EOL
void AssembleInstruction(TPObject* obj, TToken*& cursor, AsmState& state) {
  if (!cursor) return;
  if ((cursor->Kind & tkAsmInstruction) && (AsmDirective(cursor) & dirFlag) &&
      AsmDirective(cursor) != -1) {
    AssembleDirective(obj, cursor, state);
    return;
  }
  int32_t condition = kCondAlways;
  uint32_t d = 0, s = 0;
  if (!ExpectToken(cursor, tkAsmInstruction | tkAsmCondition, 0, nullptr)) return;
  if (cursor->Kind & tkAsmCondition) {
    condition = AsmCondition(cursor) & kIwCondMask;
    if (!ExpectToken(cursor, tkAsmInstruction, etStepBefore, nullptr)) return;
    if (AsmEncoding(cursor) == 0) {
      AddErrorAt(cursor->Line, cursor->MsgColumn, "Expected Assembly Instruction");
      return;
    }
  }
  TToken* instr = cursor;
  const uint32_t desc = AsmEncoding(instr);

  if (state.Pass == 1) {
    state.Hub += 4;
    state.Cog += 4;
    AlignBoth(4, state);
    state.DatElementSize = 4;
    SkipTokensUntil(cursor, tkEndOfLine);
    NextToken(cursor);
    return;
  }

  if (static_cast<int32_t>(desc) == kDescCall) {
    AssembleCall(obj, cursor, state, condition);
    return;
  }

  NextToken(cursor);
  if ((desc & asmHasD) && !ReadDestination(obj, cursor, state, d)) return;
  if ((desc & asmHasD) && (desc & asmHasS)) {
    if (!ExpectToken(cursor, tkComma, etStepAfter, nullptr)) return;
  }
  bool immediate = false;
  if ((desc & asmHasS) && !ReadSource(obj, cursor, instr, desc, state, s, immediate)) return;
  uint32_t word = (desc & kIwInstrMask) << kIwInstrShift |
                  static_cast<uint32_t>(condition) << kIwCondShift | d << kIwDestShift | s;
  if (!ExpectToken(cursor, tkEndOfLine | tkAsmEffect, 0, nullptr)) return;
  if (!(desc & asmNoResult)) word |= iwR;
  // A hub operation's number (in the descriptor's top byte) is its source.
  if (desc & asmHubOp) word |= (desc >> 24) & 0xF;
  if (!ReadEffects(cursor, desc, word)) return;
  if (immediate || (desc & asmAlwaysImm)) word |= iwI;
  if (desc == 0) word = 0;
  PlaceInstruction(obj, state, word, instr->Line);
  NextToken(cursor);
}

// The cog long address of the label `label` that CALL names; false once
// `missing` (no such label) or that it is no long address is reported at
// the name after the "#".
bool CallLabelLong(TPObject* obj, const TToken* name, const std::string& label, const char* missing,
                   uint32_t& longAddress) {
  TToken* symbol = FindSymbol(obj, label);
  if (!symbol) {
    AddErrorAt(name->Line, name->MsgColumn, missing);
    return false;
  }
  if (DatCogAddress(symbol) % 4 != 0) {
    AddErrorAt(name->Line, name->MsgColumn, "Not a LONG address!");
    return false;
  }
  longAddress = static_cast<uint32_t>(DatCogAddress(symbol) / 4);
  return true;
}

void AssembleCall(TPObject* obj, TToken*& cursor, AsmState& state, int32_t condition) {
  TToken* callTok = cursor;
  if (!ExpectToken(cursor, tkHash, etStepBefore | etStepAfter, nullptr)) return;
  // A line cut short behind the "#" (a NUL) names no label; its last token
  // then takes the message.
  const TToken* name = cursor ? cursor : LastToken(callTok);
  const std::string label = cursor ? cursor->Text : std::string();
  uint32_t targetLong = 0, retLong = 0;
  if (!CallLabelLong(obj, name, label, "Symbol not defined!", targetLong)) return;
  if (!CallLabelLong(obj, name, label + "_ret", "_ret Symbol not defined!", retLong)) return;
  uint32_t word = kInstrJmpret << kIwInstrShift | static_cast<uint32_t>(condition) << kIwCondShift |
                  (retLong & kIwRegisterMax) << kIwDestShift | (targetLong & kIwRegisterMax) | iwR |
                  iwI;
  if (!ExpectToken(cursor, tkEndOfLine, etStepBefore | etStepAfter, nullptr)) return;
  PlaceInstruction(obj, state, word, callTok->Line);
}

}  // namespace

void CompileDatBlocks(TPObject* obj) {
  obj->CurrentBlock = btDAT;
  if (!obj->DatChain || !obj->DatChain->Next) return;

  NumberDatTokens(obj->DatChain);
  MarkAsmInstructions(obj->DatChain->Next);
  MangleLocalLabels(obj->DatChain->Next, "DatStart-Illegal-Symbol");
  if (Settings.MakeListing) {
    obj->ListingLines.push_back("Object DAT Blocks");
    obj->ListingLines.push_back(ListSeparator());
  }

  AsmState state;
  for (state.Pass = 1; state.Pass <= 2; ++state.Pass) {
    state.AfterRes = false;
    state.Hub = obj->WritePos;
    state.Cog = 0;
    TToken* cursor = obj->DatChain->Next;
    while (cursor) {
      if (!ExpectToken(cursor, kLineStartKinds, 0, nullptr)) return;
      TToken* before = cursor;
      uint32_t kind = cursor->Kind & ~(tkUnary | tkSpinInstruction | tkFloat);
      if (kind & tkUniqueName) {
        DefineDatLabel(obj, cursor, state);
      } else if (kind & tkSize) {
        AssembleData(obj, cursor, state);
      } else if (kind & (tkAsmInstruction | tkAsmCondition)) {
        AssembleInstruction(obj, cursor, state);
      } else if (kind & tkSpinMethod) {
        if (cursor->Column > 0) {
          AddError(cursor, "Block must start in column 0");
          SkipToLineEnd(cursor);
        } else {
          NextToken(cursor);
          if (cursor && (cursor->Kind & tkEndOfLine)) NextToken(cursor);
        }
      }
      // Every handler moves on; a cursor left in place would never end.
      if (cursor == before) return;
    }
    if (HaveErrors()) return;
  }
  obj->WritePos = state.Hub;
  if (Settings.MakeListing) obj->ListingLines.push_back(ListSeparator());
}
