// Bytes written as hex digits and read back, the way the tests show and
// compare images: "0A FF" (upper case, spaced) or "0aff" (as the fixture
// tables write them); and bytes given as a list of numbers.
#pragma once
#include <initializer_list>
#include <string>

namespace tvktest {

// Upper-case digit pairs with `sep` between them.
inline std::string Hex(const std::string& bytes, const char* sep = " ") {
  static const char* digits = "0123456789ABCDEF";
  std::string r;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) r += sep;
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    r += digits[c >> 4];
    r += digits[c & 15];
  }
  return r;
}

// Lower-case digit pairs, nothing between them.
inline std::string LowerHex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string r;
  for (unsigned char c : bytes) {
    r += digits[c >> 4];
    r += digits[c & 15];
  }
  return r;
}

// Spaced hex without the trailing " 00" pairs: a method's code up to its
// final return, without the alignment padding behind it.
inline std::string WithoutPadding(std::string hex) {
  while (hex.size() >= 3 && hex.compare(hex.size() - 3, 3, " 00") == 0) hex.resize(hex.size() - 3);
  return hex;
}

// Digit pairs back to bytes; a lone last digit is dropped.
inline std::string HexToBytes(const std::string& hex) {
  std::string r;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    r += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return r;
}

// The bytes of a list of numbers, each taken modulo 256.
inline std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

}  // namespace tvktest
