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

extern TSymType ReservedWords[kReservedWordCount];
extern int32_t ReservedIndex[256];
extern const TBType DirectiveTable[13];

void InitReservedWords();
bool IsOperatorChar(char c);
int FindReservedWord(const std::string& name);
// 0 when there is none (row 0 is "!", which no caller asks for).
int FindReservedWordMasked(const std::string& name, uint32_t mask);
int FindReservedWordLowFlags(const std::string& name, uint32_t mask);
int FindReservedWordUnary(const std::string& name, bool unary);
