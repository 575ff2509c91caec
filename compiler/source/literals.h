// Literal readers: numeric literals ($hex, %binary, %%base-4, decimal, float)
// and string literals become tokens; floats go through the compiler's own
// float32 conversion (9-digit mantissa, power table, truncating multiply) so
// every host gives the same bits.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "source_lines.h"

struct TSourceRead;
struct TToken;

// Entry i is the float32 nearest to 10^(i-37).
constexpr int kPowersOfTen = 76;
extern const uint32_t PowersOfTen[kPowersOfTen];

struct TUnpackedSingle {
  uint32_t Sign = 0;      // the sign bit, 0 or 1
  uint32_t Mantissa = 0;  // leading one at bit 29, fraction in bits 28..6
  int32_t Exponent = 0;   // biased as stored (127 for 1.0)
};

// Reads one numeric literal; the read's cursor stands on "$", "%" or a digit
// of its text and ends on the first character after the literal. Never null:
// Kind 0 is a malformed literal, Text "OVR" one of 2^32 or more. MsgColumn
// and Column are the literal's column (its position minus LineStart).
TToken* ReadNumberToken(TSourceRead& read);
// Reads one string literal from its opening quote: the first of a chain of
// character tokens with "," tokens between them, or null after an error
// (recorded at the read's Line and the quote's column). Columns as for
// numbers.
TToken* ReadStringTokens(TSourceRead& read);

// A file name given as constants (an OBJ line's object, a FILE name), as
// the source spells it: a string's character in the file's own spelling (a
// UTF-8 "é" stays its two bytes), any other constant as its byte. The name
// is looked for and shown in this form.
struct TSpelledName {
  std::string Text;                     // the name so far
  const TToken* LastString = nullptr;   // the previous constant, when a string's character
  int32_t Place = 0;                    // that character's place in its string
  SourceText::ShownWalk Walk;           // how far along its line the spelling was read
};
// Appends the next constant of the name; source holds the line it stands in.
void AddNameConstant(const SourceText& source, const TToken* constant, TSpelledName& name);

// Integer conversions of a literal's text (with its prefix). They accumulate
// in 64 bits; a value that overflows 64 bits comes back as UINT64_MAX. They
// return false on a character that is no digit of the conversion.
bool HexToInt(const std::string& text, uint64_t& value);
bool BinaryToInt(const std::string& text, uint64_t& value);
bool QuaternaryToInt(const std::string& text, uint64_t& value);
// failure, when given, receives "Integer conversion error" on a failure.
bool DecimalToInt64(const std::string& digits, uint64_t& value, std::string* failure = nullptr);

// Converts the text of a decimal float literal; the float32 result widened to
// a double. ok (when given) is false when the literal's decimal scale or its
// result does not fit a float32.
double ParseFloatLiteral(const std::string& text, bool* ok = nullptr);

TUnpackedSingle UnpackSingle(uint32_t bits);
// overflow (when given) is set when the exponent reaches 255 or more.
uint32_t PackSingle(uint32_t sign, uint32_t mantissa, int32_t exponent, bool* overflow = nullptr);
uint32_t MulSingle(uint32_t a, uint32_t b, bool* overflow = nullptr);

// Platform conversion; prints a line and yields -1.0 when the text is no
// number. No command reaches it: the literals go through ParseFloatLiteral.
double TextToFloat(const std::string& text);
// Prints PowersOfTen, one entry a line; no command reaches it, it is there
// for checking the table.
void DumpPowerTable();
