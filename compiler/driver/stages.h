// The compile stages that the object loader and the linker run, each owned
// by the module named beside it.
#pragma once
#include <string>

struct TPObject;
struct TSourceRead;
struct TToken;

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

// tokeniser: reads text into obj's chains, with read as the state of the pass
void TokeniseSource(TSourceRead& read, const std::string& text, TPObject* obj,
                    TConLineSink* sink = nullptr);
// blocks (CON, VAR, OBJ)
void CompileConBlock(TPObject* obj, bool silent);
void CompileVarBlock(TPObject* obj);
void CompileObjBlock(TPObject* obj);
// methods
void CompilePubPriBlocks(TPObject* obj);
void CompileMethods(TPObject* obj);
// pasm
void CompileDatBlocks(TPObject* obj);
// linker
bool LinkImage(TPObject* top);
