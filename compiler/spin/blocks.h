// CON, VAR and OBJ blocks: constants (with items left pending for a later
// pass; the first pass runs alongside the tokeniser), variables laid out by
// size, sub-object symbols.
#pragma once
#include "tokeniser.h"
#include "tokens.h"

class TLongLineFeed;

// The stage entry points.
void CompileConBlock(TPObject* obj, bool silent);
void CompileVarBlock(TPObject* obj);
void CompileObjBlock(TPObject* obj);

// One pass over the CON chain: the enumeration counter, the items that wait
// for the next pass, and whether a symbol that could not be defined ended it.
struct TConPass {
  explicit TConPass(TPObject* o) : obj(o) {}
  TPObject* obj;          // whose CON chain and symbols the pass works on
  int32_t counter = 0;    // the value the next enumerated name takes ("#" sets it)
  TChainBuilder pending;  // items naming symbols not yet defined, for the next pass
  bool ended = false;     // a symbol could not be defined: the pass stops there
  // The long line whose item is read on as its expression needs, or null.
  TLongLineFeed* reading = nullptr;
};

// The first CON pass run alongside the tokeniser: each CON line is compiled
// as soon as it is made, so a long CON block never stands as tokens all at
// once. Its messages are held until Finish, behind the tokeniser's, where
// they stood when the pass ran after the tokeniser.
class TFirstConPass final : public TConLineSink {
 public:
  explicit TFirstConPass(TPObject* obj);
  TToken* ConLineEnded() override;
  TToken* ConLineLong(TLineReader& line) override;
  // After the tokeniser: the held messages, the rest of the chain (a last
  // line without a line end) and the pending items.
  void Finish();

 private:
  // The lines from `from` on, their messages held; kept_ moves to the end.
  void CompileHeld(TToken* from);
  // The complete items of the line so far; the item under way stays.
  void CompileCompleteItems();
  bool Streamable(TToken* item, TLineReader& line);

  TConPass pass_;  // the one pass that every line goes through
  TToken* kept_;  // the last token the lines read so far left in the chain
  // The long line under way: the last token split into items so far, and
  // its last item once it was found not to be read on as it goes.
  TToken* split_ = nullptr;
  TToken* declined_ = nullptr;
};
