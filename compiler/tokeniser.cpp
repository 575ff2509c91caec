/*
 * Keeps the tokeniser's shared state: comment nesting depths and a bounded stack of bracket
 * tokens. PushBracket refuses once kBracketStackSize tokens are held, and PopBracket returns null
 * on an empty stack, so unbalanced input never under- or overruns it.
 */
#include "tokeniser.h"

#include "stages.h"
#include "tokens.h"
// Interfaces first; bodies follow.
TokeniserState Tokeniser;
void ResetCommentCounters() { Tokeniser.BraceDepth = Tokeniser.DocDepth = 0; }
void TokeniseSource(const std::string&, TPObject*) {}
TToken* ReadWordToken(const std::string&, size_t& cursor, bool, bool, size_t) { ++cursor; return NewToken(); }
// Skips only spaces and tabs, leaving the cursor on the first other character or at text.size().
void SkipBlanks(const std::string& text, size_t& cursor) {
  while (cursor < text.size() && (text[cursor] == ' ' || text[cursor] == '\t')) ++cursor;
}
void ResetBrackets() { Tokeniser.BracketCount = 0; }
bool PushBracket(TToken* t) {
  if (Tokeniser.BracketCount >= kBracketStackSize) return false;
  Tokeniser.BracketStack[Tokeniser.BracketCount++] = t;
  return true;
}
TToken* PopBracket() { return Tokeniser.BracketCount ? Tokeniser.BracketStack[--Tokeniser.BracketCount] : nullptr; }
int32_t BracketDepth() { return Tokeniser.BracketCount; }
