/*
 * Holds the reserved-word rows, a 256-entry index by first character and the directive table as
 * globals; ReservedWordRows hands callers the row array itself, not a copy.
 */
#include "reserved_words.h"
// Interfaces first; the table follows.
TSymType ReservedWords[kReservedWordCount];
int32_t ReservedIndex[256];
const TBType DirectiveTable[kDirectiveRows] = {};
const TSymType* ReservedWordRows() { return ReservedWords; }
void InitReservedWords() {}
void SwapReservedWords(int, int) {}
bool IsOperatorChar(char) { return false; }
int FindReservedWord(const std::string&) { return -1; }
int FindReservedWordMasked(const std::string&, uint32_t) { return 0; }
int FindReservedWordLowFlags(const std::string&, uint32_t) { return -1; }
int FindReservedWordUnary(const std::string&, bool) { return -1; }
