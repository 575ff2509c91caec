// Tokeniser: one left-to-right pass over an object's decoded text that fills
// the object's five block chains, skips comments, builds bracket child
// chains, marks line ends and classifies words and operators. Each CON line
// is handed to the CON line sink as it ends (and a long one as it grows),
// so the first CON pass can take it from the chain at once. The state of
// the pass is the read of one source, `TSourceRead`, which the object loader
// makes for each file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "preprocessor.h"
#include "tokens.h"

class TConLineSink;
struct TPObject;

constexpr int kBracketStackSize = 30;

// The read of one object's source: where it stands in the text, the comments
// and brackets open there, the preprocessor's state and the tokeniser's own
// bookkeeping. The object loader makes one per file and hands it to
// TokeniseSource, which starts it afresh and hands it on to the literal
// readers and the preprocessor; nothing of it outlives the file.
struct TSourceRead {
  // The decoded text: LF-ended lines with a NUL behind the last.
  const std::string* Text = nullptr;
  TPObject* Obj = nullptr;   // the object whose chains receive the tokens
  size_t Cursor = 0;         // position of the next character to read
  size_t LineStart = 0;      // position of the current line's first character
  int32_t Line = 0;          // 0-based number of the current line
  int32_t BraceDepth = 0;    // open "{" comments
  int32_t DocDepth = 0;      // open "{{" comments
  // An operator read here takes its unary reading: nothing before it could
  // be its left operand.
  bool UnaryContext = true;
  TToken* BracketStack[kBracketStackSize] = {};  // open "(" and "[", innermost last
  int32_t BracketCount = 0;  // how many of BracketStack are open
  PreprocessorState Preprocessor;  // the #IFDEF nesting of this source

  // The tokeniser's own from here on.
  // Per block type, a top-level token of its chain at or before the chain's
  // end, so a block switch walks only what was added since the last switch.
  TToken* BlockTail[7] = {};
  // Told of each CON line the moment it ends; see TConLineSink. May be null.
  TConLineSink* Sink = nullptr;
  // The block chain the tail is in (-1 inside a bracket's child), and for
  // each open bracket the one it stands in: a line's End of Line can land
  // in another chain than its block's after a block word inside brackets.
  int32_t TailChain = btCON;
  int32_t BracketChain[kBracketStackSize] = {};
  // The last token linked was an End of Line (the sink may have taken it
  // from the chain since).
  bool AtLineEnd = false;
  // Inside a comment or inactive text; it changes only at a brace or a
  // directive.
  bool Quiet = false;
  // The sink is reading a long line on: no call to it meanwhile.
  bool Pulling = false;
  // ScanRest is reading aside: a block word fails the scan, which ScanFailed
  // then tells.
  bool Scanning = false;
  bool ScanFailed = false;
  // Top-level tokens linked since the last End of Line or block word, and
  // the count at which the line is offered to the sink next.
  int32_t LineTokens = 0;
  int32_t OfferAt = 0;
};

// TokeniseSource is declared in stages.h.

// The bracket stack of a read.
void ResetBrackets(TSourceRead& read);
// False (nothing pushed) when the stack is full.
bool PushBracket(TSourceRead& read, TToken* t);
TToken* PopBracket(TSourceRead& read);
inline int32_t BracketDepth(const TSourceRead& read) { return read.BracketCount; }
