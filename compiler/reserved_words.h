// Reserved-word table: every word and operator of Spin and PASM with its kind
// and value words, sorted and indexed at start-up; the operator characters and
// the preprocessor directive names.
#pragma once
#include <cstdint>
#include <string>

struct TSymType {
  std::string Name;
  uint32_t Value1 = 0;
  uint32_t Value2 = 0;
  uint32_t Kind = 0;
};

struct TBType {
  std::string Name;
  uint32_t Code = 0;
};

constexpr int kReservedWordCount = 254;
constexpr int kDirectiveRows = 13;  // twelve directives and the empty row that ends them

// Sorted working copy of the table, and per first character the index of its
// first row (-1 when no name begins with it). Built by InitReservedWords.
extern TSymType ReservedWords[kReservedWordCount];
extern int32_t ReservedIndex[256];
extern const TBType DirectiveTable[kDirectiveRows];

void InitReservedWords();
void SwapReservedWords(int i, int j);
// True for the 18 characters that operator tokens are made of.
bool IsOperatorChar(char c);
// Lowest row whose name equals the upper-cased name; -1 when none.
int FindReservedWord(const std::string& name);
// As FindReservedWord, also requiring a kind bit of mask; 0 when there is
// none (row 0 is "!", which no caller asks for: treat 0 as a miss).
int FindReservedWordMasked(const std::string& name, uint32_t mask);
// As FindReservedWordMasked, but -1 when there is none.
int FindReservedWordLowFlags(const std::string& name, uint32_t mask);
// Lowest row of that name whose unary bit $80 is set exactly when unary is.
int FindReservedWordUnary(const std::string& name, bool unary);
