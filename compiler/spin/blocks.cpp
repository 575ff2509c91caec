// CON, VAR and OBJ blocks: constants in two passes (items naming symbols not
// yet defined wait for the next pass), variables laid out longs first, and
// sub-object symbols naming the files to load.
#include "blocks.h"

#include <vector>

#include <cstdio>

#include "bytecode.h"
#include "const_eval.h"
#include "expect.h"
#include "expressions.h"
#include "hex_text.h"
#include "listing.h"
#include "literals.h"
#include "messages.h"
#include "objects.h"
#include "reserved_words.h"
#include "settings.h"
#include "symbols.h"
#include "token_roles.h"
#include "tokens.h"

namespace {

// The kinds a CON line and a VAR line are dispatched on.
constexpr uint32_t kConLineKinds =
    tkMathOp | tkUniqueName | tkSpinMethod | tkSpinInstruction | tkEndOfLine | tkHash;
static_assert(kConLineKinds == 0x50903u);
constexpr uint32_t kVarLineKinds = tkSpinMethod | tkSize | tkEndOfLine;
static_assert(kVarLineKinds == 0x10300u);

// Cuts the item that starts at cursor, up to and including the End of Line
// that closes it; the cursor moves to the token after it.
TToken* CutItem(TToken*& cursor) { return SplitChainAt(cursor, tkEndOfLine); }

bool BlockKeywordOk(TToken* t, int32_t blockType, const char* expected) {
  if (t->BlockType != blockType) {
    AddErrorAt(t->Line, t->MsgColumn, expected);
    return false;
  }
  if (t->Column != 0) {
    AddErrorAt(t->Line, t->MsgColumn, "Block must start in column 0");
    return false;
  }
  return true;
}

}  // namespace

// The tokens of a long CON line's last item, read on from the tokeniser as
// the expression parser needs them and freed once it is done with them.
class TLongLineFeed final : public TTokenFeed {
 public:
  // keep: the token behind which the done tokens are freed (the "=").
  TLongLineFeed(TLineReader& line, TToken* keep) : line_(line), keep_(keep) {}
  void Ahead(TToken* cursor) override;
  void Done(TToken* cursor) override;
  // Reads the rest of the line, freeing what it reads.
  void Drain();

 private:
  void Read();
  TLineReader& line_;  // the rest of the line, read on from the tokeniser
  TToken* keep_;       // the token behind which the done tokens are freed (the "=")
};

namespace {

// Cuts the CON lines from first on into items: each "," becomes an End of
// Line, and each token is numbered by its place in its item from 1.
void SplitConItems(TToken* first) {
  int32_t index = 1;
  for (TToken* t = first; t; t = t->Next) {
    if (t->Kind == tkComma) MakeLineEnd(t);
    if ((t->Kind & tkEndOfLine) || t->Kind == tkSpinMethod) {
      t->LineIndex = 0;
      index = 1;
    } else {
      t->LineIndex = index++;
    }
  }
}

// Whether every name of the constant expression at first is defined; a
// reporting check also reports a register and a sub-object's name without
// "#" and a member, which a quiet one only refuses.
bool ConstantsResolvable(TPObject* obj, TToken* first, bool report = true) {
  for (TToken* t = first; t && !(t->Kind & tkEndOfLine); t = t->Next) {
    if (t->Kind == tkOpenParen) {
      if (!ConstantsResolvable(obj, t->Child, report)) return false;
    } else if (t->Kind == tkUniqueName) {
      TToken* symbol = ResolveSymbol(obj, t, true);
      if (!symbol) return false;
      if (symbol->Kind == tkObject) {
        if (!report) return false;
        TToken* c = t;
        if (!ExpectToken(c, tkHash, etStepBefore, nullptr)) return false;
        if (!ExpectToken(c, tkUniqueName, etStepBefore, nullptr)) return false;
        t = c;  // the member is looked up when the item is evaluated
      }
    } else if (t->Kind == tkRegister) {
      if (report) AddError(t, "Register not allowed here");
      return false;
    }
  }
  return true;
}

// Tokens read on at a time for a long line's expression.
constexpr int kFeedTokens = 1024;

// What CompileConAssignment and the evaluation check of an expression's
// tokens before they evaluate it, one top-level token at a time and without a
// message: a token it refuses leaves the item to be compiled whole, where the
// checks report.
class TConstItemCheck final : public TTokenCheck {
 public:
  TConstItemCheck(TPObject* obj, const TToken* start) : obj_(obj), start_(start) {}
  // t stands alone: the check reads nothing behind it.
  bool Take(TToken* t) override {
    return ConstTokenAllowed(start_, t) && ConstantsResolvable(obj_, t, false);
  }

 private:
  TPObject* obj_;        // whose symbols name the constants
  const TToken* start_;  // the expression's first token
};

}  // namespace

void TLongLineFeed::Read() {
  // The tokeniser's messages are recorded as they come, ahead of the pass's.
  const bool held = Messages.Holding;
  HoldMessages(false);
  line_.More(kFeedTokens);
  HoldMessages(held);
}

void TLongLineFeed::Ahead(TToken* cursor) {
  // An item reads a few tokens at most.
  int ahead = 0;
  for (const TToken* t = cursor; t && ahead < 8; t = t->Next, ++ahead)
    if (t->Kind & tkEndOfLine) return;
  if (ahead < 8 && !line_.Ended()) Read();
}

void TLongLineFeed::Done(TToken* cursor) {
  TToken* done = keep_->Next;
  if (done == cursor) return;
  if (cursor) {
    cursor->Prev->Next = nullptr;
    cursor->Prev = keep_;
  }
  keep_->Next = cursor;
  done->Prev = nullptr;
  FreeTokenChain(done);
}

void TLongLineFeed::Drain() {
  while (!line_.Ended()) {
    // The last token stays: reading links on behind it.
    Done(LastToken(keep_));
    Read();
  }
}

namespace {

// Frees an item; one whose line is still being read is read to its end
// first, so the tokeniser links on behind a token that is still there.
void DropItem(TConPass& pass, TToken* item) {
  if (pass.reading) pass.reading->Drain();
  FreeTokenChain(item);
}

// Keeps an item whose expression names a symbol not yet defined.
void DeferConItem(TConPass& pass, TToken* item) { pass.pending.Add(item); }

// con_assign ::= name '=' expr
// next is the "=".
void CompileConAssignment(TConPass& pass, TToken* item, TToken* symbol, TToken* next) {
  TToken* expression = next->Next;
  if (!expression || (expression->Kind & tkEndOfLine)) {
    // "NAME =" with nothing behind it has no value to take; a line cut
    // short behind the "=" (a NUL) has it reported at the "=".
    const TToken* at = expression ? expression : next;
    AddErrorAt(at->Line, at->MsgColumn, ExpectedMessageForMask(kConstOperandMask & ~tkEndOfLine));
    DropItem(pass, item);
    return;
  }
  // A line still being read had its names checked as it was read.
  if (!pass.reading && !ConstantsResolvable(pass.obj, expression)) {
    RemoveSymbol(pass.obj, symbol);
    DeferConItem(pass, item);
    return;
  }
  int32_t intValue = 0;
  double floatValue = 0;
  bool isFloat = false;
  if (EvalConstExpression(pass.obj, expression, intValue, floatValue, tkEndOfLine, isFloat,
                          pass.reading)) {
    if (isFloat) {
      SetSymbolKind(symbol, tkFloat);
      SetConstantBits(symbol, DoubleToSingle(floatValue));
      SetConstantFloat(symbol, floatValue);
    } else {
      SetConstantValue(symbol, intValue);
    }
  }
  DropItem(pass, item);
}

// con_enum_item ::= name ['[' expr ']']
// The name takes the counter, which then steps by the bracket's value or 1;
// next is the "[" or the End of Line.
void CompileConEnumItem(TConPass& pass, TToken* item, TToken* symbol, TToken* next) {
  SetConstantValue(symbol, pass.counter);
  if (next->Kind & tkOpenSquare) {
    if (!ConstantsResolvable(pass.obj, next->Child)) {
      RemoveSymbol(pass.obj, symbol);
      DeferConItem(pass, item);
      return;
    }
    int32_t step = next->Child ? EvalIntConstant(pass.obj, next->Child, tkEndOfLine) : 0;
    TToken* after = next->Next;
    ExpectToken(after, tkEndOfLine, 0, nullptr);
    pass.counter =
        static_cast<int32_t>(static_cast<uint32_t>(pass.counter) + static_cast<uint32_t>(step));
  } else {
    pass.counter = static_cast<int32_t>(static_cast<uint32_t>(pass.counter) + 1u);
  }
  DropItem(pass, item);
}

// con_symbol ::= con_assign | con_enum_item
// Cuts the item at t; false when its symbol cannot be defined, which ends
// the block.
bool CompileConSymbol(TConPass& pass, TToken*& t) {
  TToken* item = CutItem(t);
  if (FindReservedWord(item->Text) >= 0) {
    AddErrorAt(item->Line, item->MsgColumn, "Symbol " + item->Text + " is reserved word");
    DropItem(pass, item);
    return true;
  }
  TToken* symbol = nullptr;
  if (!DefineSymbol(symbol, item, pass.obj, tkConstant, item->Text)) {
    DropItem(pass, item);
    return false;
  }
  SetConstantValue(symbol, 0);
  symbol->Line = item->Line;
  symbol->Column = item->Column;
  symbol->MsgColumn = item->MsgColumn;
  TToken* next = item->Next;
  if (!ExpectToken(next, tkEquals | tkOpenSquare | tkEndOfLine, 0, nullptr)) {
    DropItem(pass, item);
    return true;
  }
  if (next->Kind & tkEquals) CompileConAssignment(pass, item, symbol, next);
  else CompileConEnumItem(pass, item, symbol, next);
  return true;
}

// con_enum ::= '#' expr { ',' con_enum_item }
// The "#" item sets the counter that the names behind it take.
void CompileConEnumStart(TConPass& pass, TToken*& t) {
  TToken* item = CutItem(t);
  TToken* next = item->Next;
  // The value is a constant expression, which may start with a unary operator.
  if (!ExpectToken(next, tkUniqueName | tkConstant | tkOpenParen | tkUnary, 0, nullptr)) {
    FreeTokenChain(item);
    return;
  }
  if (!ConstantsResolvable(pass.obj, next)) {
    DeferConItem(pass, item);
    return;
  }
  pass.counter = EvalIntConstant(pass.obj, next, tkEndOfLine);
  FreeTokenChain(item);
}

// Puts the deferred items back at the end of the CON chain for the next
// pass; a loud pass reports the names that are still unknown.
void KeepPendingConItems(TPObject* obj, TChainBuilder& pending, bool silent) {
  if (!pending.Empty()) {
    if (!silent) {
      for (TToken* p = pending.First(); p; p = p->Next)
        if (p->Kind == tkUniqueName) ResolveSymbol(obj, p, false);
    }
    TToken* items = pending.Take();
    AppendChain(obj->ConChain, items);
  }
}

// con_line ::= con_item { ',' con_item } EOL
// con_item ::= '#' expr | con_symbol
// The lines from t to the end of the chain, split into items already; a
// symbol that cannot be defined ends the pass.
void CompileConLines(TConPass& pass, TToken* t) {
  while (t && !pass.ended) {
    const uint32_t k = t->Kind & kConLineKinds;
    if (k == tkSpinMethod) {
      if (BlockKeywordOk(t, btCON, "Expected CON Block")) DeleteToken(t);
      else SkipToLineEnd(t);
    } else if (k == tkEndOfLine) {
      NextToken(t);
    } else if (k == tkUniqueName) {
      pass.ended = !CompileConSymbol(pass, t);
    } else if (k == tkHash) {
      CompileConEnumStart(pass, t);
    } else {
      AddError(t, "Expected unique symbol name or #");
      SkipToLineEnd(t);
    }
  }
}

void EndConPass(TConPass& pass, bool silent) {
  // A pass that ended early drops what it kept back.
  if (pass.ended) pass.pending.Clear();
  else KeepPendingConItems(pass.obj, pass.pending, silent);
}

}  // namespace

// con_block ::= CON { con_line }
void CompileConBlock(TPObject* obj, bool silent) {
  obj->CurrentBlock = btCON;
  TToken* head = obj->ConChain;
  if (!head || !head->Next) return;
  SplitConItems(head->Next);
  TConPass pass(obj);
  CompileConLines(pass, head->Next);
  EndConPass(pass, silent);
}

TFirstConPass::TFirstConPass(TPObject* obj) : pass_(obj), kept_(obj->ConChain) {}

void TFirstConPass::CompileHeld(TToken* from) {
  HoldMessages(true);
  CompileConLines(pass_, from);
  HoldMessages(false);
  kept_ = LastToken(kept_);  // what the lines left in the chain: mostly nothing
}

TToken* TFirstConPass::ConLineEnded() {
  TToken* start = kept_->Next;
  SplitConItems(start);
  CompileHeld(start);
  split_ = declined_ = nullptr;
  return kept_;
}

void TFirstConPass::CompileCompleteItems() {
  TToken* from = split_ ? split_->Next : kept_->Next;
  if (!from) return;
  SplitConItems(from);
  TToken* lastEnd = nullptr;
  for (TToken* t = from; t; t = t->Next) {
    if (t->Kind & tkEndOfLine) lastEnd = t;
    split_ = t;
  }
  if (!lastEnd) return;
  declined_ = nullptr;  // the item under way is a new one
  // The item under way waits aside while those before it are compiled.
  TToken* under = lastEnd->Next;
  lastEnd->Next = nullptr;
  if (under) under->Prev = nullptr;
  CompileHeld(kept_->Next);
  if (!under) {
    split_ = nullptr;
    return;
  }
  kept_->Next = under;
  under->Prev = kept_;
}

// con_assign whose expression's names are all defined and whose line ends
// plainly: then the item is compiled as the line is read.
bool TFirstConPass::Streamable(TToken* item, TLineReader& line) {
  if ((item->Kind & kConLineKinds) != tkUniqueName || FindReservedWord(item->Text) >= 0)
    return false;
  TToken* equals = item->Next;
  if (!equals || !(equals->Kind & tkEquals) || !equals->Next) return false;
  TToken* expression = equals->Next;
  for (TToken* t = expression; t; t = t->Next)
    if (!ConstTokenAllowed(expression, t)) return false;
  if (!ConstantsResolvable(pass_.obj, expression, false)) return false;
  TConstItemCheck check(pass_.obj, expression);
  return line.ScanRest(check);
}

TToken* TFirstConPass::ConLineLong(TLineReader& line) {
  TPObject* obj = pass_.obj;
  if (pass_.ended) return obj->CurrentTail;
  CompileCompleteItems();
  TToken* item = kept_->Next;  // the item under way, to the chain's end
  if (!item) return kept_;
  if (item == declined_ || pass_.ended || !Streamable(item, line)) {
    declined_ = item;
    return obj->CurrentTail;
  }
  TLongLineFeed feed(line, item->Next);
  pass_.reading = &feed;
  HoldMessages(true);
  TToken* t = item;
  pass_.ended = !CompileConSymbol(pass_, t);
  HoldMessages(false);
  pass_.reading = nullptr;
  split_ = declined_ = nullptr;
  return kept_;
}

void TFirstConPass::Finish() {
  ReleaseHeldMessages();
  pass_.obj->CurrentBlock = btCON;
  TToken* start = kept_->Next;
  SplitConItems(start);
  CompileConLines(pass_, start);
  EndConPass(pass_, true);
}

void CompileVarBlock(TPObject* obj) {
  obj->VarSize = 0;
  TToken* head = obj->VarChain;
  TToken* t = head ? head->Next : nullptr;
  while (t) {
    const uint32_t k = t->Kind & kVarLineKinds;
    if (k == tkSpinMethod) {
      if (BlockKeywordOk(t, btVAR, "Expected VAR Block")) NextToken(t);
      else SkipToLineEnd(t);
    } else if (k == tkEndOfLine) {
      NextToken(t);
    } else if (k == tkSize) {
      const uint32_t elementSize = SizeBytes(t);
      if (!ExpectToken(t, tkUniqueName, etStepBefore, nullptr)) return;
      while (t && !(t->Kind & tkEndOfLine)) {
        if (!ExpectToken(t, tkUniqueName, 0, nullptr)) return;
        TToken* symbol = nullptr;
        if (!DefineSymbol(symbol, t, obj, tkMemory, t->Text)) return;
        SetElementSize(symbol, elementSize);
        SetElementCount(symbol, 1);
        SetMemoryKind(symbol, skVariable);
        symbol->Line = t->Line;
        symbol->Column = t->Column;
        NextToken(t);
        if (t && (t->Kind & tkOpenSquare)) {
          int32_t count = t->Child ? EvalIntConstant(obj, t->Child, tkEndOfLine) : 0;
          // A negative count, or one whose bytes exceed hub memory, would wrap
          // the layout around; refuse it. Zero is kept: it takes no space.
          if (count < 0 || static_cast<int64_t>(count) * elementSize > kImageSize) {
            AddError(t, "Invalid array size");
            count = 0;
          }
          SetElementCount(symbol, count);
          NextToken(t);
        }
        if (t && (t->Kind & tkComma)) {
          if (!ExpectToken(t, tkUniqueName, etStepBefore, nullptr)) return;
        }
      }
    } else {
      AddErrorAt(t->Line, t->MsgColumn, "Expected Long, Word or Byte");
      SkipToLineEnd(t);
    }
  }

  const bool listing = Settings.MakeListing;
  if (listing) {
    obj->ListingLines.push_back(ListSeparator());
    obj->ListingLines.push_back("VBASE Global Variables");
    obj->ListingLines.push_back(ListSeparator());
  }
  // The symbol chain holds every CON item too; walk it once.
  std::vector<TToken*> variables;
  for (TToken* s = obj->Symbols ? obj->Symbols->Next : nullptr; s; s = s->Next)
    if (s->Kind == tkMemory && MemoryKind(s) == skVariable) variables.push_back(s);
  // Each array fits in hub memory, but enough of them would carry a 32-bit
  // total round to a small size; the total is kept whole and capped so the
  // linker still sees it too large.
  uint64_t offset = 0;
  for (uint32_t size : {4u, 2u, 1u}) {
    for (TToken* s : variables) {
      if (ElementSize(s) != size) continue;
      SetMemoryOffset(s, static_cast<int32_t>(static_cast<uint32_t>(offset)));
      const uint32_t bytes = static_cast<uint32_t>(ElementCount(s)) * size;
      if (listing) {
        const char* sizeName = size == 4 ? " LONG Size " : size == 2 ? " WORD Size " : " BYTE Size ";
        obj->ListingLines.push_back("VBASE : " + Hex4(static_cast<uint32_t>(offset)) + sizeName +
                                    Hex4(bytes) +
                                    " Variable " + s->Text);
      }
      offset += bytes;
    }
  }
  if (listing) obj->ListingLines.push_back(ListSeparator());
  constexpr uint64_t kLargestVarSize = 0x7FFFFFFC;
  offset = (offset + 3) & ~uint64_t{3};
  obj->VarSize = static_cast<int32_t>(offset < kLargestVarSize ? offset : kLargestVarSize);
}

void CompileObjBlock(TPObject* obj) {
  TToken* head = obj->ObjChain;
  TToken* t = head ? head->Next : nullptr;
  while (t) {
    if (t->Kind == tkSpinMethod) {
      if (BlockKeywordOk(t, btOBJ, "Expected OBJ Block")) {
        DeleteToken(t);
        if (t && t->Kind == tkEndOfLine) NextToken(t);
      } else {
        SkipToLineEnd(t);
        NextToken(t);
      }
    } else if (t->Kind == tkUniqueName) {
      TToken* name = t;
      int32_t count = 1;
      TToken* c = t->Next;
      if (c && (c->Kind & tkOpenSquare)) {
        count = c->Child ? EvalIntConstant(obj, c->Child, tkEndOfLine) : 0;
        if (count < 0 || count > 255) {
          // Each instance takes an entry of the object's table, which a
          // negative or huge count would run past.
          AddError(c, "Invalid object count");
          count = 0;
        }
        c = c->Next;
      }
      if (!ExpectToken(c, tkColon, 0, nullptr)) return;
      NextToken(c);
      if (!c || !(c->Kind & tkConstant)) {
        AddError(c ? c : name, "Expected object name in quotes(\")");
        return;
      }
      TToken* fileToken = c;
      TSpelledName fileName;
      while (c && !(c->Kind & tkEndOfLine)) {
        if (!ExpectToken(c, tkConstant, 0, nullptr)) return;
        AddNameConstant(obj->SourceLines, c, fileName);
        NextToken(c);
        if (!ExpectToken(c, tkComma | tkEndOfLine, 0, nullptr)) return;
        if (c->Kind & tkComma) NextToken(c);
      }
      obj->ObjCount += count;
      TToken* symbol = nullptr;
      if (DefineSymbol(symbol, name, obj, tkObject, name->Text)) {
        SetInstanceCount(symbol, count);
        SetFirstObjectEntry(symbol, 1);
        SetObjectFileName(symbol, fileName.Text);
        symbol->Line = fileToken->Line;
        symbol->Column = fileToken->Column;
        symbol->MsgColumn = fileToken->MsgColumn;
      }
      t = c;
      NextToken(t);
    } else {
      AddErrorAt(t->Line, t->MsgColumn, "Expected Object definition");
      NextToken(t);
    }
  }
}
