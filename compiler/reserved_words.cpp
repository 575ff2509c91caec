#include "reserved_words.h"
// Placeholder until the reserved-word table lands.
TSymType ReservedWords[kReservedWordCount];
int32_t ReservedIndex[256];
const TBType DirectiveTable[13] = {};
void InitReservedWords() {}
bool IsOperatorChar(char) { return false; }
int FindReservedWord(const std::string&) { return -1; }
int FindReservedWordMasked(const std::string&, uint32_t) { return 0; }
int FindReservedWordLowFlags(const std::string&, uint32_t) { return -1; }
int FindReservedWordUnary(const std::string&, bool) { return -1; }
