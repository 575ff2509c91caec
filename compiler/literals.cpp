/*
 * Gives every literal routine a fixed result without looking at its input: the two token readers
 * step the cursor by one character, the integer and float parsers set their result to zero and
 * report failure, the single-precision helpers return zero, and TextToFloat returns -1.
 */
#include "literals.h"

#include "tokens.h"
// Interfaces first; bodies follow.
const uint32_t PowersOfTen[kPowersOfTen] = {};
TToken* ReadNumberToken(const std::string&, size_t& cursor, size_t) { ++cursor; return NewToken(); }
TToken* ReadStringTokens(const std::string&, size_t& cursor, TPObject*, int32_t, size_t) { ++cursor; return nullptr; }
bool HexToInt(const std::string&, uint64_t& v) { v = 0; return false; }
bool BinaryToInt(const std::string&, uint64_t& v) { v = 0; return false; }
bool QuaternaryToInt(const std::string&, uint64_t& v) { v = 0; return false; }
bool DecimalToInt64(const std::string&, uint64_t& v, std::string*) { v = 0; return false; }
double ParseFloatLiteral(const std::string&, bool* ok) { if (ok) *ok = false; return 0; }
TUnpackedSingle UnpackSingle(uint32_t) { return {}; }
uint32_t PackSingle(uint32_t, uint32_t, int32_t, bool*) { return 0; }
uint32_t MulSingle(uint32_t, uint32_t, bool*) { return 0; }
double TextToFloat(const std::string&) { return -1.0; }
void DumpPowerTable() {}
