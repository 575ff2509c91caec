// Builds small but complete Propeller images for the loader tests: header,
// object bytes, stack markers and checksum, as the compiler lays them out.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace testimage {

struct Layout {
  uint32_t codeBytes = 24;  // object code from address 16, a multiple of 4
  uint32_t varBytes = 8;
  uint32_t frameLongs = 3;  // result, parameters and locals of the first method
  uint32_t seed = 1;        // varies the object bytes
};

inline void PutWord(std::vector<uint8_t>& m, size_t at, uint32_t v) {
  m[at] = static_cast<uint8_t>(v);
  m[at + 1] = static_cast<uint8_t>(v >> 8);
}

// The whole 32768 bytes of hub memory.
inline std::vector<uint8_t> Make(const Layout& l = Layout()) {
  std::vector<uint8_t> m(32768, 0);
  uint32_t vbase = 16 + l.codeBytes;
  uint32_t dbase = vbase + l.varBytes + 8;
  uint32_t dcurr = dbase + 4 * l.frameLongs;
  uint32_t clk = 80000000;
  for (int i = 0; i < 4; ++i) m[i] = static_cast<uint8_t>(clk >> (8 * i));
  m[4] = 0x6F;
  PutWord(m, 6, 16);
  PutWord(m, 8, vbase);
  PutWord(m, 10, dbase);
  PutWord(m, 12, 16 + 8);
  PutWord(m, 14, dcurr);
  uint32_t x = l.seed * 2654435761u + 12345;
  for (uint32_t a = 16; a < vbase; ++a) {
    x = x * 1103515245u + 12345;
    m[a] = static_cast<uint8_t>(x >> 16);
  }
  PutWord(m, 16, l.codeBytes);  // the top object's length word
  for (uint32_t a = dbase - 8; a < dbase; a += 4) {
    m[a] = 0xFF;
    m[a + 1] = 0xFF;
    m[a + 2] = 0xF9;
    m[a + 3] = 0xFF;
  }
  unsigned sum = 0;
  for (uint32_t a = 0; a <= dcurr; ++a) sum += m[a];
  m[5] = static_cast<uint8_t>((256 - sum % 256) % 256);
  return m;
}

// The .binary form: the bytes below VBASE.
inline std::string Binary(const std::vector<uint8_t>& m) {
  uint32_t vbase = m[8] | m[9] << 8;
  return std::string(m.begin(), m.begin() + vbase);
}

inline std::string Eeprom(const std::vector<uint8_t>& m) { return std::string(m.begin(), m.end()); }

inline std::vector<uint32_t> Longs(const std::string& bytes) {
  std::vector<uint32_t> v((bytes.size() + 3) / 4, 0);
  for (size_t k = 0; k < bytes.size(); ++k)
    v[k / 4] |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[k])) << (8 * (k % 4));
  return v;
}

}  // namespace testimage
