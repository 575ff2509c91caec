// The compile stages that the object loader and the linker run, each owned
// by the module named beside it.
#pragma once
#include <string>

struct TPObject;
struct TToken;

// Told by the tokeniser each time it has ended a line of a CON block outside
// brackets, so the line can be compiled while the rest is still text. It
// returns the CON chain's last token once it is done with the chain.
class TConLineSink {
 public:
  virtual TToken* ConLineEnded() = 0;

 protected:
  ~TConLineSink() = default;
};

// tokeniser
void ResetCommentCounters();
void TokeniseSource(const std::string& text, TPObject* obj, TConLineSink* sink = nullptr);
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
