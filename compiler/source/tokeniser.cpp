#include "tokeniser.h"

#include <bit>
#include <cstring>

#include "bytecode.h"
#include "literals.h"
#include "messages.h"
#include "objects.h"
#include "preprocessor.h"
#include "reserved_words.h"
#include "settings.h"
#include "stages.h"
#include "token_roles.h"
#include "tokens.h"

TokeniserState Tokeniser;
int ConLongLineTokens = 4096;

namespace {

// What a character of active text starts.
enum CharClass : uint8_t {
  ccOther,
  ccBlank,
  ccOpen,
  ccClose,
  ccNumber,
  ccWord,
  ccOperator,
  ccQuote,
  ccString,
  ccComma,
};

struct CharClasses {
  CharClass of[256] = {};
  bool word[256] = {};  // letters, digits and "_"
  constexpr CharClasses() {
    for (int c = 0; c < 256; ++c) {
      bool digit = c >= '0' && c <= '9';
      bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
      word[c] = digit || letter;
      if (letter) of[c] = ccWord;
      if (digit) of[c] = ccNumber;
    }
    for (const char* p = "!#&*+-./:<=>?@\\^|~"; *p; ++p)
      of[static_cast<unsigned char>(*p)] = ccOperator;
    of[' '] = of['\t'] = ccBlank;
    of['('] = of['['] = ccOpen;
    of[')'] = of[']'] = ccClose;
    of['$'] = of['%'] = ccNumber;
    of['\''] = ccQuote;
    of['"'] = ccString;
    of[','] = ccComma;
  }
};
constexpr CharClasses kChars;

CharClass ClassOf(char c) { return kChars.of[static_cast<unsigned char>(c)]; }
bool IsWordChar(char c) { return kChars.word[static_cast<unsigned char>(c)]; }

// The scans below read a text eight characters at a time (on little-endian
// hosts) while eight are left before its end; its own NUL ends every scan.
constexpr bool kBlocks = std::endian::native == std::endian::little;
constexpr uint64_t kOnes = 0x0101010101010101ull;

uint64_t Block(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Top bit set in each byte of v that equals c; exact up to the lowest such
// byte, which is all the scans use.
uint64_t BytesOf(uint64_t v, char c) {
  uint64_t x = v ^ (kOnes * static_cast<unsigned char>(c));
  return (x - kOnes) & ~x & (kOnes << 7);
}

// The lowest byte flagged in mask (not 0).
size_t FirstByte(uint64_t mask) { return static_cast<size_t>(std::countr_zero(mask)) / 8; }

// State of the pass that only this module needs.
struct Pass {
  const std::string* text = nullptr;
  TPObject* obj = nullptr;
  size_t cursor = 0;
  // Per block type, a top-level token of its chain at or before the chain's
  // end, so a block switch walks only what was added since the last switch.
  TToken* blockTail[7] = {};
  // Told of each CON line the moment it ends; see TConLineSink.
  TConLineSink* sink = nullptr;
  // The block chain the tail is in (-1 inside a bracket's child), and for
  // each open bracket the one it stands in: a line's End of Line can land
  // in another chain than its block's after a block word inside brackets.
  int32_t tailChain = btCON;
  int32_t bracketChain[kBracketStackSize] = {};
  // The last token linked was an End of Line (the sink may have taken it
  // from the chain since).
  bool atLineEnd = false;
  // Inside a comment or inactive text; it changes only at a brace or a
  // directive.
  bool quiet = false;
  // The sink is reading a long line on: no call to it meanwhile.
  bool pulling = false;
  // ScanRest is reading aside: a block word fails the scan.
  bool scanning = false;
  bool scanFailed = false;
  // Top-level tokens linked since the last End of Line or block word, and
  // the count at which the line is offered to the sink next.
  int32_t lineTokens = 0;
  int32_t offerAt = 0;
};

void OfferLongLine(Pass& pass);

bool IsQuiet() {
  return Tokeniser.BraceDepth > 0 || Tokeniser.DocDepth > 0 || !Preprocessor.Active;
}

int32_t ColumnAt(size_t position) { return static_cast<int32_t>(position - Tokeniser.LineStart); }

TToken* NewEndOfLine(int32_t line, int32_t column, int32_t block) {
  TToken* t = NewToken();
  t->Kind = tkEndOfLine;
  t->Text = "EOL";
  t->Line = line;
  t->Column = t->MsgColumn = column;
  t->BlockType = block;
  return t;
}

// Links a new chain (first has no Prev, last no Next) in behind the tail,
// which it ends from then on. Every token of a source passes here: a plain
// link, without the general chain splice's walks.
void LinkBehindTail(Pass& pass, TToken* first, TToken* last) {
  TPObject* obj = pass.obj;
  pass.atLineEnd = last->Kind == tkEndOfLine;
  TToken* tail = obj->CurrentTail;
  if (!tail) {
    obj->CurrentTail = first;  // nothing to link to
    return;
  }
  TToken* next = tail->Next;
  tail->Next = first;
  first->Prev = tail;
  last->Next = next;
  if (next) next->Prev = last;
  obj->CurrentTail = last;
}

void AppendBehindTail(Pass& pass, TToken* t) { LinkBehindTail(pass, t, t); }

TToken* BlockHead(TPObject* obj, int32_t block) {
  switch (block) {
    case btCON: return obj->ConChain;
    case btVAR: return obj->VarChain;
    case btPUB:
    case btPRI: return obj->MethodChain;
    case btDAT: return obj->DatChain;
    case btOBJ: return obj->ObjChain;
    default: return nullptr;
  }
}

// Closes the innermost open bracket at column: drops its child's blank head,
// ends a non-empty child with an End of Line token, and makes the bracket
// the tail again.
void CloseBracket(Pass& pass, int32_t column) {
  TPObject* obj = pass.obj;
  TToken* b = PopBracket();
  if (!b) {
    AddErrorAt(Tokeniser.Line, column, "Parentheses count mismatch");
    return;
  }
  TToken* child = b->Child;
  DeleteToken(child);
  b->Child = child;
  obj->CurrentTail = b;
  pass.tailChain = pass.bracketChain[BracketDepth()];
  pass.atLineEnd = false;
  if (b->Child) {
    TToken* last = LastToken(b->Child);
    TToken* eol = NewEndOfLine(Tokeniser.Line, column, obj->CurrentBlock);
    InsertChainAfter(last, eol);
  }
}

[[gnu::always_inline]] inline void OpenBracket(Pass& pass, char c) {
  TPObject* obj = pass.obj;
  int32_t column = ColumnAt(pass.cursor);
  if (BracketDepth() >= kBracketStackSize) {
    AddErrorAt(Tokeniser.Line, column, "Brackets nested too deeply");
    ++pass.cursor;
    return;
  }
  TToken* b = NewToken();
  b->Kind = c == '(' ? tkOpenParen : tkOpenSquare;
  b->Line = Tokeniser.Line;
  b->Column = b->MsgColumn = column;
  b->BlockType = obj->CurrentBlock;
  b->Child = NewToken();
  PushBracket(b);
  AppendBehindTail(pass, b);
  pass.bracketChain[BracketDepth() - 1] = pass.tailChain;
  pass.tailChain = -1;
  obj->CurrentTail = b->Child;
  ++pass.cursor;
}

void SwitchBlock(Pass& pass, TToken* keyword) {
  TPObject* obj = pass.obj;
  int32_t block = keyword->BlockType;
  TToken* head = BlockHead(obj, block);
  if (!head) {
    keyword->Line = Tokeniser.Line;
    AddError(keyword, "Unknown Block Descriptor!");
    return;
  }
  int slot = block == btPRI ? btPUB : block;
  TToken* from = pass.blockTail[slot] ? pass.blockTail[slot] : head;
  TToken* tail = LastToken(from);
  pass.blockTail[slot] = tail;
  obj->CurrentTail = tail;
  obj->CurrentBlock = block;
  pass.tailChain = slot;
  pass.lineTokens = 0;
  pass.offerAt = ConLongLineTokens;
}

void UpdateUnaryContext(const TToken* t) {
  // Each kind below is one bit alone, but for "|".
  uint32_t k = t->Kind;
  // Not std::has_single_bit: without a popcount instruction in the target it
  // becomes a library call for every token.
  bool oneBit = k != 0 && (k & (k - 1)) == 0;
  if (oneBit && (k & (tkUnary | tkSize | tkComma | tkHash | tkColon))) {
    Tokeniser.UnaryContext = true;
  } else if ((oneBit && (k & (tkMathOp | tkOperator | tkEquals))) || k == (tkMathOp | tkBar)) {
    // -- ++ ~ ~~ ? may stand behind their operand.
    Tokeniser.UnaryContext = !(OperatorCode(t) >= onDecrement && OperatorCode(t) <= onRandom);
  } else {
    Tokeniser.UnaryContext = false;
  }
}

// Completes a new token (or the first of a string's chain) and appends the
// whole chain behind the tail.
[[gnu::always_inline]] inline void Complete(Pass& pass, TToken* chain) {
  TPObject* obj = pass.obj;
  if (chain->Kind & tkSpinMethod) {
    if (pass.scanning) pass.scanFailed = true;
    else SwitchBlock(pass, chain);
  }
  if (chain->Kind == tkAt && AddressForm(chain) == atAbsoluteAddress)
    Counters.UsedAbsoluteAddress = true;
  UpdateUnaryContext(chain);
  // The further tokens of a string already carry the line and the quote's
  // column; they get the block as well.
  TToken* last = chain;
  for (TToken* t = chain; t; t = t->Next) {
    t->Line = Tokeniser.Line;
    t->BlockType = obj->CurrentBlock;
    last = t;
  }
  LinkBehindTail(pass, chain, last);
  if (BracketDepth() > 0) return;
  // A long CON line at the chain's end is offered to the sink as it grows.
  if (++pass.lineTokens == pass.offerAt) {
    pass.offerAt += ConLongLineTokens;
    if (pass.sink && !pass.pulling && pass.tailChain == btCON && !last->Next) OfferLongLine(pass);
  }
}

// The text's own NUL behind its last character ends every scan below.
void SkipToLineEnd(Pass& pass) {
  if (pass.cursor >= pass.text->size()) return;
  const char* p = pass.text->c_str() + pass.cursor;
  const char* end = pass.text->c_str() + pass.text->size();
  const char* from = p;
  if constexpr (kBlocks) {
    for (; end - p >= 8; p += 8) {
      uint64_t v = Block(p);
      if (uint64_t m = BytesOf(v, '\n') | BytesOf(v, '\0')) {
        p += FirstByte(m);
        pass.cursor += static_cast<size_t>(p - from);
        return;
      }
    }
  }
  while (*p != '\n' && *p != '\0') ++p;
  pass.cursor += static_cast<size_t>(p - from);
}

// Characters that mean something inside a comment or inactive text.
struct CommentStops {
  bool in[256] = {};
  constexpr CommentStops() {
    for (char c : {'{', '}', '\n', '\0', '#'}) in[static_cast<unsigned char>(c)] = true;
  }
};
constexpr CommentStops kCommentStops;

// Past the characters of a comment (or of inactive text) that no branch of
// the loop would act on.
[[gnu::always_inline]] inline void SkipQuietText(const std::string& text, size_t& cursor) {
  const char* p = text.c_str() + cursor;
  const char* end = text.c_str() + text.size();
  const char* from = p;
  if constexpr (kBlocks) {
    for (; end - p >= 8; p += 8) {
      uint64_t v = Block(p);
      uint64_t m = BytesOf(v, '{') | BytesOf(v, '}') | BytesOf(v, '\n') | BytesOf(v, '\0') |
                   BytesOf(v, '#');
      if (m) {
        cursor += static_cast<size_t>(p + FirstByte(m) - from);
        return;
      }
    }
  }
  while (!kCommentStops.in[static_cast<unsigned char>(*p)]) ++p;
  cursor += static_cast<size_t>(p - from);
}

// One character or token of active text outside comments. Most of the
// pass's time is spent here: inlined into the reading loop.
[[gnu::always_inline]] inline void ReadActive(Pass& pass, char c) {
  const std::string& text = *pass.text;
  TokeniserState& T = Tokeniser;
  size_t start = pass.cursor;
  TToken* made = nullptr;
  switch (ClassOf(c)) {
    case ccBlank:
      SkipBlanks(text, pass.cursor);
      break;
    case ccOpen:
      OpenBracket(pass, c);
      break;
    case ccClose:
      CloseBracket(pass, ColumnAt(pass.cursor));
      ++pass.cursor;
      break;
    case ccNumber: {
      TToken* t = ReadNumberToken(text, pass.cursor, T.LineStart);
      if (t->Kind == 0) {
        AddErrorAt(T.Line, ColumnAt(pass.cursor), "Invalid numeric representation");
        FreeTokenChain(t);
      } else if (t->Text == "OVR") {
        AddErrorAt(T.Line, ColumnAt(start), "Constant exceeds 32 bits");
        FreeTokenChain(t);
      } else {
        made = t;
      }
      break;
    }
    case ccWord:
      made = ReadWordToken(text, pass.cursor, T.UnaryContext, false, T.LineStart);
      break;
    case ccOperator:
      made = ReadWordToken(text, pass.cursor, T.UnaryContext, true, T.LineStart);
      break;
    case ccQuote:
      SkipToLineEnd(pass);
      break;
    case ccString:
      made = ReadStringTokens(text, pass.cursor, pass.obj, T.Line, T.LineStart);
      break;
    case ccComma:
      made = NewToken();
      made->Kind = tkComma;
      made->Text = ",";
      SetWordValues(made, 0, 0);
      made->Column = made->MsgColumn = ColumnAt(pass.cursor);
      ++pass.cursor;
      break;
    case ccOther:
      AddErrorAt(T.Line, ColumnAt(pass.cursor),
                 std::string("Tokeniser Error - Unrecognised Value (") + c + ")");
      SkipToLineEnd(pass);
      break;
  }
  if (pass.cursor == start) ++pass.cursor;  // every step consumes something
  if (made) Complete(pass, made);
}

void LineEnd(Pass& pass) {
  TokeniserState& T = Tokeniser;
  TPObject* obj = pass.obj;
  if (T.BraceDepth == 0 && T.DocDepth == 0 && Preprocessor.Active &&
      !pass.atLineEnd) {
    int32_t column = ColumnAt(pass.cursor);
    if (BracketDepth() > 0) {
      // The line's tokens run on into the next line's for the later stages.
      AddErrorAt(T.Line, column, "Missing Bracket");
      ++T.Line;
      CloseBracket(pass, column);
      ++pass.cursor;
      T.LineStart = pass.cursor;
      return;
    }
    ++Counters.LineCount;
    TToken* eol = NewEndOfLine(T.Line, column, obj->CurrentBlock);
    AppendBehindTail(pass, eol);
    pass.lineTokens = 0;
    pass.offerAt = ConLongLineTokens;
    // A CON line that ends its chain may be taken from it there and then.
    if (pass.sink && !pass.pulling && pass.tailChain == btCON && !eol->Next)
      pass.blockTail[btCON] = obj->CurrentTail = pass.sink->ConLineEnded();
  }
  ++pass.cursor;
  ++T.Line;
  T.LineStart = pass.cursor;
}

// Reads the text from the cursor on, a brace, a line end, a directive, a
// run of quiet text or one piece of active text at a time, until the text
// ends (false) or stop() says so before a step (true).
template <class Stop>
bool ReadText(Pass& pass, Stop stop) {
  TokeniserState& T = Tokeniser;
  const std::string& text = *pass.text;
  const char* s = text.c_str();
  size_t& cur = pass.cursor;
  for (;;) {
    if (stop()) return true;
    char c = s[cur];
    // Most characters are none of the few the loop itself acts on.
    if (kCommentStops.in[static_cast<unsigned char>(c)]) switch (c) {
      case '{':
        if (s[cur + 1] == '{') {
          ++T.DocDepth;
          cur += 2;
        } else {
          if (T.DocDepth == 0) ++T.BraceDepth;
          ++cur;
        }
        pass.quiet = IsQuiet();
        continue;
      case '}':
        if (T.DocDepth == 0 && T.BraceDepth == 0) {
          AddErrorAt(T.Line, ColumnAt(cur), "\"}\" must be preceeded by \"{\"");
          ++cur;
        } else if (T.BraceDepth > 0 && T.DocDepth == 0) {
          --T.BraceDepth;
          ++cur;
        } else if (s[cur + 1] == '}') {
          T.DocDepth = 0;  // "}}" closes every open "{{"
          cur += 2;
        } else {
          ++cur;
        }
        pass.quiet = IsQuiet();
        continue;
      case '\n':
        LineEnd(pass);
        continue;
      case '\0':
        // A NUL ends the text, but one that opens it ends its first line.
        if (cur == 0 && !text.empty()) {
          LineEnd(pass);
          continue;
        }
        return false;
      case '#':
        if (IsDirectiveCandidate(text, cur, T.LineStart, T.BraceDepth, T.DocDepth) &&
            HandleDirective(text, cur, T.LineStart, T.Line)) {
          pass.quiet = IsQuiet();
          continue;  // the directive acted; reading goes on behind it
        }
        break;
      default:
        break;
    }
    if (pass.quiet) {
      ++cur;
      SkipQuietText(text, cur);
    } else {
      ReadActive(pass, c);
    }
  }
}

// The rest of a long CON line, for the sink: read on step by step, or read
// aside and put back.
class LineReader final : public TLineReader {
 public:
  explicit LineReader(Pass& pass) : pass_(pass) {}

  void More(int tokens) override {
    if (ended_) return;
    const int32_t wanted = pass_.lineTokens + tokens;
    ended_ = !ReadText(pass_, [&] {
      return pass_.atLineEnd || (pass_.lineTokens >= wanted && BracketDepth() == 0);
    });
    ended_ = ended_ || pass_.atLineEnd;
  }

  bool Ended() const override { return ended_; }

  bool ScanRest(TTokenCheck& check) override {
    TPObject* obj = pass_.obj;
    const Pass saved = pass_;
    const TokeniserState savedState = Tokeniser;
    TToken* const savedTail = obj->CurrentTail;
    const int32_t savedBlock = obj->CurrentBlock;
    TToken aside;  // a blank head for the tokens read aside
    obj->CurrentTail = &aside;
    pass_.tailChain = -1;
    pass_.scanning = true;
    pass_.scanFailed = false;
    const char* s = pass_.text->c_str();
    bool ok = true;
    // Each top-level token goes to check as soon as it is complete.
    ReadText(pass_, [&] {
      ok = ok && !pass_.scanFailed;
      if (BracketDepth() == 0) {
        for (TToken* t = aside.Next; t;) {
          TToken* next = t->Next;
          t->Prev = t->Next = nullptr;
          if (ok && (!check.Take(t) || (t->Kind & (tkComma | tkEndOfLine)))) ok = false;
          FreeTokenChain(t);
          t = next;
        }
        aside.Next = nullptr;
        obj->CurrentTail = &aside;
      }
      return !ok || s[pass_.cursor] == '\n' || s[pass_.cursor] == '\0';
    });
    ok = ok && s[pass_.cursor] == '\n' && BracketDepth() == 0 && Tokeniser.BraceDepth == 0 &&
         Tokeniser.DocDepth == 0;
    // Brackets left open hold their tokens still.
    FreeTokenChain(aside.Next);
    pass_ = saved;
    Tokeniser = savedState;
    obj->CurrentTail = savedTail;
    obj->CurrentBlock = savedBlock;
    return ok;
  }

 private:
  Pass& pass_;
  bool ended_ = false;
};

void OfferLongLine(Pass& pass) {
  TPObject* obj = pass.obj;
  LineReader line(pass);
  pass.pulling = true;
  pass.blockTail[btCON] = obj->CurrentTail = pass.sink->ConLineLong(line);
  pass.pulling = false;
}

}  // namespace

void ResetCommentCounters() { Tokeniser.BraceDepth = Tokeniser.DocDepth = 0; }

void TokeniseSource(const std::string& text, TPObject* obj, TConLineSink* sink) {
  TokeniserState& T = Tokeniser;
  ResetBrackets();
  ResetPreprocessor();
  Pass pass;
  pass.text = &text;
  pass.obj = obj;
  pass.sink = sink;
  T.LineStart = 0;
  T.BraceDepth = T.DocDepth = 0;
  T.Line = 0;
  T.UnaryContext = true;
  obj->CurrentBlock = btCON;
  obj->CurrentTail = LastToken(obj->ConChain);
  pass.blockTail[btCON] = obj->CurrentTail;

  pass.quiet = IsQuiet();
  pass.atLineEnd = obj->CurrentTail->Kind == tkEndOfLine;
  pass.offerAt = ConLongLineTokens;
  ReadText(pass, [] { return false; });

  // A bracket still open (the text ended inside a line or a comment) is
  // closed here as at a line end, so no chain keeps a blank head.
  while (BracketDepth() > 0) {
    int32_t column = ColumnAt(pass.cursor);
    AddErrorAt(T.Line, column, "Missing Bracket");
    CloseBracket(pass, column);
  }
  if (!Preprocessor.IfStack.empty()) AddGeneralError("We are short an #endif");
  if (T.BraceDepth > 0 && T.DocDepth == 0) AddGeneralError("Mismatched Braces");
  Preprocessor.IfStack.clear();
  ResetBrackets();
}

TToken* ReadWordToken(const std::string& text, size_t& cursor, bool unary, bool op,
                      size_t lineStart) {
  const char* s = text.c_str();
  const size_t start = cursor;
  size_t end = start;
  int r = -1;  // the reserved row of the word read, or -1
  if (!op) {
    while (IsWordChar(s[end])) ++end;
    r = FindReservedWord(std::string_view(s + start, end - start));
  } else {
    // Longest match: stop at the first character that turns a reserved
    // operator into something unknown.
    bool matched = false;
    while (IsOperatorChar(s[end])) {
      int found = FindReservedWord(std::string_view(s + start, end + 1 - start));
      if (found >= 0 && !matched) {
        matched = true;
      } else if (found < 0 && matched) {
        break;
      }
      r = found;
      ++end;
    }
  }
  cursor = end;
  TToken* t = NewToken();
  t->Text.assign(s + start, end - start);
  t->Kind = tkUniqueName;
  t->Column = t->MsgColumn = static_cast<int32_t>(start - lineStart);
  if (r < 0) return t;
  const TSymType* row = &ReservedWords[r];
  if (row->Kind & tkSpinMethod) {
    t->Kind = tkSpinMethod;
    t->BlockType = static_cast<int32_t>(row->Value2);
    return t;
  }
  if (row->Kind & (tkMathOp | tkUnary)) {
    // Rows of one name lie together from r: the first whose unary bit
    // matches the context.
    for (int u = r; u < kReservedWordCount && ReservedWords[u].Name == row->Name; ++u) {
      if (((ReservedWords[u].Kind & tkUnary) != 0) == unary) {
        row = &ReservedWords[u];
        break;
      }
    }
  }
  t->Kind = row->Kind;
  SetWordValues(t, row->Value1, row->Value2);
  if (t->Kind & tkFloat) SetConstantFloat(t, SingleToDouble(row->Value2));
  return t;
}

void SkipBlanks(const std::string& text, size_t& cursor) {
  if (cursor >= text.size()) return;
  const char* s = text.c_str();
  const char* p = s + cursor;
  const char* end = s + text.size();
  // Indentation runs long: eight blanks at a time up to the first other
  // character.
  if constexpr (kBlocks) {
    for (; end - p >= 8; p += 8) {
      if (uint64_t other = Block(p) ^ (kOnes * ' ')) {
        p += static_cast<size_t>(std::countr_zero(other)) / 8;
        break;
      }
    }
  }
  while (*p == ' ' || *p == '\t') ++p;
  cursor = static_cast<size_t>(p - s);
}

void ResetBrackets() { Tokeniser.BracketCount = 0; }

bool PushBracket(TToken* t) {
  if (Tokeniser.BracketCount >= kBracketStackSize) return false;
  Tokeniser.BracketStack[Tokeniser.BracketCount++] = t;
  return true;
}

TToken* PopBracket() {
  if (Tokeniser.BracketCount == 0) return nullptr;
  return Tokeniser.BracketStack[--Tokeniser.BracketCount];
}

int32_t BracketDepth() { return Tokeniser.BracketCount; }
