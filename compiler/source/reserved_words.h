// Reserved-word table: every word and operator of Spin and PASM with its kind
// and value words, sorted and indexed by the C++ compiler; the operator
// characters and the preprocessor directive names.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// One reserved word or operator; a token read as it takes its Kind, Value1
// and Value2.
struct TSymType {
  std::string_view Name;  // upper case for words
  // By kind: an operator's precedence, a PASM instruction's encoding word.
  uint32_t Value1 = 0;
  // By kind: the operator, address-form, block, flow (fk*), condition or
  // effect code, a size in bytes, a register address, a constant's value
  // (cm* for the clock constants), a built-in's descriptor, a PASM directive.
  uint32_t Value2 = 0;
  uint32_t Kind = 0;  // token kind bits (tk*)
};

// One preprocessor directive.
struct TBType {
  std::string_view Name;  // "#" and the upper-case name; empty in the last row
  uint32_t Code = 0;      // its dir* code; 0 in the last row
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
// none (row 0 is "!", which no caller asks for: treat 0 as a miss). No
// command reaches it: the assembler asks FindReservedWordLowFlags.
int FindReservedWordMasked(std::string_view name, uint32_t mask);
// As FindReservedWordMasked, but -1 when there is none.
int FindReservedWordLowFlags(std::string_view name, uint32_t mask);
// Lowest row of that name whose unary bit $80 is set exactly when unary is.
int FindReservedWordUnary(std::string_view name, bool unary);
