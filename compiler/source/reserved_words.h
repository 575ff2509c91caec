// Reserved-word table: every word and operator of Spin and PASM with its kind
// and value words, sorted and indexed by the C++ compiler; the operator
// characters and the preprocessor directive names.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct TSymType {
  std::string_view Name;
  uint32_t Value1 = 0;
  uint32_t Value2 = 0;
  uint32_t Kind = 0;
};

struct TBType {
  std::string_view Name;
  uint32_t Code = 0;
};

constexpr int kReservedWordCount = 254;
constexpr int kDirectiveRows = 13;  // twelve directives and the empty row that ends them

// The table sorted by name, and per first character the index of its first
// row (-1 when no name begins with it). Both are constants.
extern const std::array<TSymType, kReservedWordCount> ReservedWords;
extern const std::array<int32_t, 256> ReservedIndex;
extern const TBType DirectiveTable[kDirectiveRows];

// The tables are built when the compiler is compiled; nothing is left to do
// at start-up.
inline void InitReservedWords() {}
// True for the 18 characters that operator tokens are made of.
bool IsOperatorChar(char c);
// Lowest row whose name equals the upper-cased name; -1 when none.
int FindReservedWord(std::string_view name);
// As FindReservedWord, also requiring a kind bit of mask; 0 when there is
// none (row 0 is "!", which no caller asks for: treat 0 as a miss).
int FindReservedWordMasked(std::string_view name, uint32_t mask);
// As FindReservedWordMasked, but -1 when there is none.
int FindReservedWordLowFlags(std::string_view name, uint32_t mask);
// Lowest row of that name whose unary bit $80 is set exactly when unary is.
int FindReservedWordUnary(std::string_view name, bool unary);
