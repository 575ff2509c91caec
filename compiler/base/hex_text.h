// Hexadecimal text as the listing, the messages and the label names write
// it: upper-case digits, padded to a least width.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// Upper-case hexadecimal with at least `digits` digits (more when the value
// needs them), as "%0*X" gives it: into out (room for 16), returning the
// length, or as a string.
inline size_t HexInto(uint32_t value, int digits, char* out) {
  char buf[16];
  int n = 0;
  do {
    buf[15 - n++] = "0123456789ABCDEF"[value & 15];
    value >>= 4;
  } while (value != 0);
  while (n < digits && n < 16) buf[15 - n++] = '0';
  std::memcpy(out, buf + 16 - n, static_cast<size_t>(n));
  return static_cast<size_t>(n);
}

std::string HexText(uint32_t value, int digits);
inline std::string Hex4(uint32_t value) { return HexText(value, 4); }
inline std::string Hex8(uint32_t value) { return HexText(value, 8); }
