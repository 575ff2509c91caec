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
#include "token_roles.h"
#include "tokens.h"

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
  CharClass of[256] = {};  // what each byte starts in active text (ccOther for the rest)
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

void OfferLongLine(TSourceRead& read);

bool IsQuiet(const TSourceRead& read) {
  return read.BraceDepth > 0 || read.DocDepth > 0 || !read.Preprocessor.Active;
}

int32_t ColumnAt(const TSourceRead& read, size_t position) {
  return static_cast<int32_t>(position - read.LineStart);
}

// The character c under the cursor as the file spells it, for a message
// that quotes it (a UTF-8 "é" as its two bytes, not the decoded one).
std::string ShownCharAt(const TSourceRead& read, char c) {
  if (!read.Obj) return std::string(1, c);
  SourceText::ShownWalk walk;
  return read.Obj->SourceLines.SpellingOf(read.Line, ColumnAt(read, read.Cursor), c, walk);
}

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
void LinkBehindTail(TSourceRead& read, TToken* first, TToken* last) {
  TPObject* obj = read.Obj;
  read.AtLineEnd = last->Kind == tkEndOfLine;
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

void AppendBehindTail(TSourceRead& read, TToken* t) { LinkBehindTail(read, t, t); }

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
void CloseBracket(TSourceRead& read, int32_t column) {
  TPObject* obj = read.Obj;
  TToken* b = PopBracket(read);
  if (!b) {
    AddErrorAt(read.Line, column, "Parentheses count mismatch");
    return;
  }
  TToken* child = b->Child;
  DeleteToken(child);
  b->Child = child;
  obj->CurrentTail = b;
  read.TailChain = read.BracketChain[BracketDepth(read)];
  read.AtLineEnd = false;
  if (b->Child) {
    TToken* last = LastToken(b->Child);
    TToken* eol = NewEndOfLine(read.Line, column, obj->CurrentBlock);
    InsertChainAfter(last, eol);
  }
}

[[gnu::always_inline]] inline void OpenBracket(TSourceRead& read, char c) {
  TPObject* obj = read.Obj;
  int32_t column = ColumnAt(read, read.Cursor);
  if (BracketDepth(read) >= kBracketStackSize) {
    AddErrorAt(read.Line, column, "Brackets nested too deeply");
    ++read.Cursor;
    return;
  }
  TToken* b = NewToken();
  b->Kind = c == '(' ? tkOpenParen : tkOpenSquare;
  b->Line = read.Line;
  b->Column = b->MsgColumn = column;
  b->BlockType = obj->CurrentBlock;
  b->Child = NewToken();
  PushBracket(read, b);
  AppendBehindTail(read, b);
  read.BracketChain[BracketDepth(read) - 1] = read.TailChain;
  read.TailChain = -1;
  obj->CurrentTail = b->Child;
  ++read.Cursor;
}

void SwitchBlock(TSourceRead& read, TToken* keyword) {
  TPObject* obj = read.Obj;
  int32_t block = keyword->BlockType;
  TToken* head = BlockHead(obj, block);
  if (!head) {
    keyword->Line = read.Line;
    AddError(keyword, "Unknown Block Descriptor!");
    return;
  }
  int slot = block == btPRI ? btPUB : block;
  TToken* from = read.BlockTail[slot] ? read.BlockTail[slot] : head;
  TToken* tail = LastToken(from);
  read.BlockTail[slot] = tail;
  obj->CurrentTail = tail;
  obj->CurrentBlock = block;
  read.TailChain = slot;
  read.LineTokens = 0;
  read.OfferAt = ConLongLineTokens;
}

void UpdateUnaryContext(TSourceRead& read, const TToken* t) {
  // Each kind below is one bit alone, but for "|".
  uint32_t k = t->Kind;
  // Not std::has_single_bit: without a popcount instruction in the target it
  // becomes a library call for every token.
  bool oneBit = k != 0 && (k & (k - 1)) == 0;
  if (oneBit && (k & (tkUnary | tkSize | tkComma | tkHash | tkColon))) {
    read.UnaryContext = true;
  } else if ((oneBit && (k & (tkMathOp | tkOperator | tkEquals))) || k == (tkMathOp | tkBar)) {
    // -- ++ ~ ~~ ? may stand behind their operand.
    read.UnaryContext = !(OperatorCode(t) >= onDecrement && OperatorCode(t) <= onRandom);
  } else {
    read.UnaryContext = false;
  }
}

// Completes a new token (or the first of a string's chain) and appends the
// whole chain behind the tail.
[[gnu::always_inline]] inline void Complete(TSourceRead& read, TToken* chain) {
  TPObject* obj = read.Obj;
  if (chain->Kind & tkSpinMethod) {
    if (read.Scanning) read.ScanFailed = true;
    else SwitchBlock(read, chain);
  }
  if (chain->Kind == tkAt && AddressForm(chain) == atAbsoluteAddress)
    Counters.UsedAbsoluteAddress = true;
  UpdateUnaryContext(read, chain);
  // The further tokens of a string already carry the line and the quote's
  // column; they get the block as well.
  TToken* last = chain;
  for (TToken* t = chain; t; t = t->Next) {
    t->Line = read.Line;
    t->BlockType = obj->CurrentBlock;
    last = t;
  }
  LinkBehindTail(read, chain, last);
  if (BracketDepth(read) > 0) return;
  // A long CON line at the chain's end is offered to the sink as it grows.
  if (++read.LineTokens == read.OfferAt) {
    read.OfferAt += ConLongLineTokens;
    if (read.Sink && !read.Pulling && read.TailChain == btCON && !last->Next) OfferLongLine(read);
  }
}

// The text's own NUL behind its last character ends every scan below.
void SkipToLineEnd(TSourceRead& read) {
  if (read.Cursor >= read.Text->size()) return;
  const char* p = read.Text->c_str() + read.Cursor;
  const char* end = read.Text->c_str() + read.Text->size();
  const char* from = p;
  if constexpr (kBlocks) {
    for (; end - p >= 8; p += 8) {
      uint64_t v = Block(p);
      if (uint64_t m = BytesOf(v, '\n') | BytesOf(v, '\0')) {
        p += FirstByte(m);
        read.Cursor += static_cast<size_t>(p - from);
        return;
      }
    }
  }
  while (*p != '\n' && *p != '\0') ++p;
  read.Cursor += static_cast<size_t>(p - from);
}

// Characters that mean something inside a comment or inactive text.
struct CommentStops {
  bool in[256] = {};  // true for the bytes the skip must stop at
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

// Reads one word (letters, digits, "_") or, with op, the longest run of
// operator characters that is a reserved word; the cursor ends behind it.
// A plain call (noipa): the optimiser's split of its arguments costs its two
// call sites in the reading loop more than it saves.
[[gnu::noipa]] TToken* ReadWordToken(const std::string& text, size_t& cursor, bool unary,
                                     bool op, size_t lineStart) {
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

// Moves the cursor over blanks and tabs (never over a NUL or an LF).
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

// One character or token of active text outside comments. Most of the
// pass's time is spent here: inlined into the reading loop.
[[gnu::always_inline]] inline void ReadActive(TSourceRead& read, char c) {
  const std::string& text = *read.Text;
  size_t start = read.Cursor;
  TToken* made = nullptr;
  switch (ClassOf(c)) {
    case ccBlank:
      SkipBlanks(text, read.Cursor);
      break;
    case ccOpen:
      OpenBracket(read, c);
      break;
    case ccClose:
      CloseBracket(read, ColumnAt(read, read.Cursor));
      ++read.Cursor;
      break;
    case ccNumber: {
      TToken* t = ReadNumberToken(read);
      if (t->Kind == 0) {
        AddErrorAt(read.Line, ColumnAt(read, read.Cursor), "Invalid numeric representation");
        FreeTokenChain(t);
      } else if (t->Text == "OVR") {
        AddErrorAt(read.Line, ColumnAt(read, start), "Constant exceeds 32 bits");
        FreeTokenChain(t);
      } else {
        made = t;
      }
      break;
    }
    case ccWord:
      made = ReadWordToken(text, read.Cursor, read.UnaryContext, false, read.LineStart);
      break;
    case ccOperator:
      made = ReadWordToken(text, read.Cursor, read.UnaryContext, true, read.LineStart);
      break;
    case ccQuote:
      SkipToLineEnd(read);
      break;
    case ccString:
      made = ReadStringTokens(read);
      break;
    case ccComma:
      made = NewToken();
      made->Kind = tkComma;
      made->Text = ",";
      SetWordValues(made, 0, 0);
      made->Column = made->MsgColumn = ColumnAt(read, read.Cursor);
      ++read.Cursor;
      break;
    case ccOther:
      AddErrorAt(read.Line, ColumnAt(read, read.Cursor),
                 "Tokeniser Error - Unrecognised Value (" + ShownCharAt(read, c) + ")");
      SkipToLineEnd(read);
      break;
  }
  if (read.Cursor == start) ++read.Cursor;  // every step consumes something
  if (made) Complete(read, made);
}

void LineEnd(TSourceRead& read) {
  TPObject* obj = read.Obj;
  if (read.BraceDepth == 0 && read.DocDepth == 0 && read.Preprocessor.Active && !read.AtLineEnd) {
    int32_t column = ColumnAt(read, read.Cursor);
    if (BracketDepth(read) > 0) {
      // The line's tokens run on into the next line's for the later stages.
      AddErrorAt(read.Line, column, "Missing Bracket");
      ++read.Line;
      CloseBracket(read, column);
      ++read.Cursor;
      read.LineStart = read.Cursor;
      return;
    }
    ++Counters.LineCount;
    TToken* eol = NewEndOfLine(read.Line, column, obj->CurrentBlock);
    AppendBehindTail(read, eol);
    read.LineTokens = 0;
    read.OfferAt = ConLongLineTokens;
    // A CON line that ends its chain may be taken from it there and then.
    if (read.Sink && !read.Pulling && read.TailChain == btCON && !eol->Next)
      read.BlockTail[btCON] = obj->CurrentTail = read.Sink->ConLineEnded();
  }
  ++read.Cursor;
  ++read.Line;
  read.LineStart = read.Cursor;
}

// Reads the text from the cursor on, a brace, a line end, a directive, a
// run of quiet text or one piece of active text at a time, until the text
// ends (false) or stop() says so before a step (true).
template <class Stop>
bool ReadText(TSourceRead& read, Stop stop) {
  const std::string& text = *read.Text;
  const char* s = text.c_str();
  size_t& cur = read.Cursor;
  for (;;) {
    if (stop()) return true;
    char c = s[cur];
    // Most characters are none of the few the loop itself acts on.
    if (kCommentStops.in[static_cast<unsigned char>(c)]) switch (c) {
      case '{':
        if (s[cur + 1] == '{') {
          ++read.DocDepth;
          cur += 2;
        } else {
          if (read.DocDepth == 0) ++read.BraceDepth;
          ++cur;
        }
        read.Quiet = IsQuiet(read);
        continue;
      case '}':
        if (read.DocDepth == 0 && read.BraceDepth == 0) {
          AddErrorAt(read.Line, ColumnAt(read, cur), "\"}\" must be preceeded by \"{\"");
          ++cur;
        } else if (read.BraceDepth > 0 && read.DocDepth == 0) {
          --read.BraceDepth;
          ++cur;
        } else if (s[cur + 1] == '}') {
          read.DocDepth = 0;  // "}}" closes every open "{{"
          cur += 2;
        } else {
          ++cur;
        }
        read.Quiet = IsQuiet(read);
        continue;
      case '\n':
        LineEnd(read);
        continue;
      case '\0':
        // A NUL ends the text, but one that opens it ends its first line.
        if (cur == 0 && !text.empty()) {
          LineEnd(read);
          continue;
        }
        return false;
      case '#':
        if (IsDirectiveCandidate(read) && HandleDirective(read)) {
          read.Quiet = IsQuiet(read);
          continue;  // the directive acted; reading goes on behind it
        }
        break;
      default:
        break;
    }
    if (read.Quiet) {
      ++cur;
      SkipQuietText(text, cur);
    } else {
      ReadActive(read, c);
    }
  }
}

// The rest of a long CON line, for the sink: read on step by step, or read
// aside and put back.
class LineReader final : public TLineReader {
 public:
  explicit LineReader(TSourceRead& read) : read_(read) {}

  void More(int tokens) override {
    if (ended_) return;
    TSourceRead& read = read_;
    const int32_t wanted = read.LineTokens + tokens;
    ended_ = !ReadText(read, [&] {
      return read.AtLineEnd || (read.LineTokens >= wanted && BracketDepth(read) == 0);
    });
    ended_ = ended_ || read.AtLineEnd;
  }

  bool Ended() const override { return ended_; }

  bool ScanRest(TTokenCheck& check) override {
    TSourceRead& read = read_;
    TPObject* obj = read.Obj;
    // The rest of a line holds no directive (they stand at a line's start),
    // so the preprocessor's state comes back as it was too.
    const TSourceRead saved = read;
    TToken* const savedTail = obj->CurrentTail;
    const int32_t savedBlock = obj->CurrentBlock;
    TToken aside;  // a blank head for the tokens read aside
    obj->CurrentTail = &aside;
    read.TailChain = -1;
    read.Scanning = true;
    read.ScanFailed = false;
    const char* s = read.Text->c_str();
    bool ok = true;
    // Each top-level token goes to check as soon as it is complete.
    ReadText(read, [&] {
      ok = ok && !read.ScanFailed;
      if (BracketDepth(read) == 0) {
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
      return !ok || s[read.Cursor] == '\n' || s[read.Cursor] == '\0';
    });
    ok = ok && s[read.Cursor] == '\n' && BracketDepth(read) == 0 && read.BraceDepth == 0 &&
         read.DocDepth == 0;
    // Brackets left open hold their tokens still.
    FreeTokenChain(aside.Next);
    read = saved;
    obj->CurrentTail = savedTail;
    obj->CurrentBlock = savedBlock;
    return ok;
  }

 private:
  TSourceRead& read_;   // the read whose line is offered
  bool ended_ = false;  // the line's End of Line is made: More reads no further
};

void OfferLongLine(TSourceRead& read) {
  TPObject* obj = read.Obj;
  LineReader line(read);
  read.Pulling = true;
  read.BlockTail[btCON] = obj->CurrentTail = read.Sink->ConLineLong(line);
  read.Pulling = false;
}

}  // namespace

void TokeniseSource(TSourceRead& read, const std::string& text, TPObject* obj,
                    TConLineSink* sink) {
  // Every field of the pass starts anew, whatever the record held.
  read = TSourceRead();
  read.Text = &text;
  read.Obj = obj;
  read.Sink = sink;
  obj->CurrentBlock = btCON;
  obj->CurrentTail = LastToken(obj->ConChain);
  read.BlockTail[btCON] = obj->CurrentTail;

  read.AtLineEnd = obj->CurrentTail->Kind == tkEndOfLine;
  read.OfferAt = ConLongLineTokens;
  ReadText(read, [] { return false; });

  // A bracket still open where the text ends (at its NUL, inside a line or a
  // comment) is closed quietly, so no chain keeps a blank head: the NUL ends
  // the pass and is no line end to report a bracket at.
  while (BracketDepth(read) > 0) CloseBracket(read, ColumnAt(read, read.Cursor));
  if (!read.Preprocessor.IfStack.empty()) AddGeneralError("We are short an #endif");
  if (read.BraceDepth > 0 && read.DocDepth == 0) AddGeneralError("Mismatched Braces");
  read.Preprocessor.IfStack.clear();
}

void ResetBrackets(TSourceRead& read) { read.BracketCount = 0; }

bool PushBracket(TSourceRead& read, TToken* t) {
  if (read.BracketCount >= kBracketStackSize) return false;
  read.BracketStack[read.BracketCount++] = t;
  return true;
}

TToken* PopBracket(TSourceRead& read) {
  if (read.BracketCount == 0) return nullptr;
  return read.BracketStack[--read.BracketCount];
}
