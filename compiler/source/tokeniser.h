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

struct TPObject;

constexpr int kBracketStackSize = 30;

// Takes the top-level tokens of a line one by one; false refuses one.
class TTokenCheck {
 public:
  virtual bool Take(TToken* t) = 0;

 protected:
  ~TTokenCheck() = default;
};

// The rest of a long line, as the tokeniser offers it to its CON line sink.
class TLineReader {
 public:
  // Reads on until `tokens` more top-level tokens stand behind the tail, or
  // the line has ended (its End of Line made).
  virtual void More(int tokens) = 0;
  virtual bool Ended() const = 0;
  // Tokenises the rest of the text line aside, handing each top-level token
  // to check and freeing it, then puts the reading back where it was. True
  // when check took every token and the line ends at a line end outside
  // brackets and comments, with no block word and no comma on the way.
  virtual bool ScanRest(TTokenCheck& check) = 0;

 protected:
  ~TLineReader() = default;
};

// Told by the tokeniser each time it has ended a line of a CON block outside
// brackets, so the line can be compiled while the rest is still text, and
// each time such a line grows by another ConLongLineTokens tokens, so that a
// long line can be read on only as fast as it is compiled. Each returns the
// CON chain's last token once it is done with the chain; the long line
// ended when the reader says so.
class TConLineSink {
 public:
  virtual TToken* ConLineEnded() = 0;
  virtual TToken* ConLineLong(TLineReader& line) = 0;

 protected:
  ~TConLineSink() = default;
};

// Top-level tokens of a CON line between two calls of ConLineLong. A tuning
// setting of the whole run, not state of one read: tests lower it around a
// whole compile (whose reads the object loader makes) to take short lines
// that way too.
extern int ConLongLineTokens;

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

// Reads text into obj's block chains, with read as the state of the pass
// (started afresh here); each CON line is told to sink as it ends.
void TokeniseSource(TSourceRead& read, const std::string& text, TPObject* obj,
                    TConLineSink* sink = nullptr);

// The bracket stack of a read.
void ResetBrackets(TSourceRead& read);
// False (nothing pushed) when the stack is full.
bool PushBracket(TSourceRead& read, TToken* t);
TToken* PopBracket(TSourceRead& read);
inline int32_t BracketDepth(const TSourceRead& read) { return read.BracketCount; }
