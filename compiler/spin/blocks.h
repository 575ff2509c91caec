// CON, VAR and OBJ blocks: constants (with items left pending for a later
// pass), variables laid out by size, sub-object symbols. The stage entry
// points are in stages.h.
#pragma once
#include "stages.h"
#include "tokens.h"

void SplitConItems(TToken* first);
bool ConstantsResolvable(TToken* first);

// One pass over the CON chain: the enumeration counter, the items that wait
// for the next pass, and whether a symbol that could not be defined ended it.
struct TConPass {
  explicit TConPass(TPObject* o) : obj(o) {}
  TPObject* obj;
  int32_t counter = 0;
  TChainBuilder pending;
  bool ended = false;
};

// The items from t to the end of the chain (SplitConItems has cut them).
void CompileConLines(TConPass& pass, TToken* t);
// Puts the pending items back behind the chain for the next pass.
void EndConPass(TConPass& pass, bool silent);

// The first CON pass run alongside the tokeniser: each CON line is compiled
// as soon as it is made, so a long CON block never stands as tokens all at
// once. Its messages are held until Finish, behind the tokeniser's, where
// they stood when the pass ran after the tokeniser.
class TFirstConPass final : public TConLineSink {
 public:
  explicit TFirstConPass(TPObject* obj);
  TToken* ConLineEnded() override;
  // After the tokeniser: the held messages, the rest of the chain (a last
  // line without a line end) and the pending items.
  void Finish();

 private:
  TConPass pass_;
  TToken* kept_;  // the last token the lines read so far left in the chain
};
