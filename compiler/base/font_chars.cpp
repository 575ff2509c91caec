// The chip font's characters for code points above $FF, and UTF-8 spelling.
#include "font_chars.h"

#include <algorithm>

namespace {

struct FontRow {
  uint16_t Code;  // the Unicode code point that stands for the character
  uint8_t Char;   // the chip font's character, a byte
};

// The chip font's characters that are not their own Unicode code, built when
// the compiler is compiled.
struct FontMapTable {
  FontRow rows[128] = {};  // one per character, in the order added
  int count = 0;           // rows used
  constexpr void Add(uint16_t code, uint8_t ch) { rows[count++] = {code, ch}; }
  constexpr void Range(uint8_t first, uint8_t last, uint16_t code) {
    for (int c = first; c <= last; ++c)
      Add(static_cast<uint16_t>(code + (c - first)), static_cast<uint8_t>(c));
  }
  constexpr FontMapTable() {
    Range(0x00, 0x01, 0xF000);
    Add(0x2190, 0x02);
    Add(0x2192, 0x03);
    Add(0x2191, 0x04);
    Add(0x2193, 0x05);
    Add(0x25C0, 0x06);
    Add(0x25B6, 0x07);
    Range(0x08, 0x0D, 0xF008);
    Add(0x2023, 0x0E);
    Add(0x2022, 0x0F);
    Add(0x0394, 0x10);
    Add(0x03C0, 0x11);
    Add(0x03A3, 0x12);
    Add(0x03A9, 0x13);
    Add(0x2248, 0x14);
    Add(0x221A, 0x15);
    Range(0x16, 0x1F, 0xF016);
    Range(0x7F, 0x8F, 0xF07F);
    const uint16_t box[16] = {0x2500, 0x2502, 0x253C, 0x254B, 0x2524, 0x251C, 0x2534, 0x252C,
                              0x252B, 0x2523, 0x253B, 0x2533, 0x2518, 0x2514, 0x2510, 0x250C};
    for (int i = 0; i < 16; ++i) Add(box[i], static_cast<uint8_t>(0x90 + i));
    Add(0xF0A0, 0xA0);
    Add(0xF0A2, 0xA2);
    Add(0x20AC, 0xA4);
    Range(0xA6, 0xAF, 0xF0A6);
    Add(0xF0B4, 0xB4);
    Range(0xB6, 0xB8, 0xF0B6);
    Range(0xBA, 0xBE, 0xF0BA);
    Add(0x221E, 0xFF);
  }
  constexpr const FontRow* begin() const { return rows; }
  constexpr const FontRow* end() const { return rows + count; }
};
constexpr FontMapTable kFontMap;

// The font map by code, for a binary search: a text drawn with box
// characters looks one up for every one of them.
struct FontMapByCode {
  FontRow rows[128] = {};  // kFontMap's rows sorted by Code
  int count = 0;           // rows used
  constexpr FontMapByCode() {
    // Insertion sort: stable, and usable at compile time.
    for (const FontRow& r : kFontMap) {
      int at = count++;
      for (; at > 0 && rows[at - 1].Code > r.Code; --at) rows[at] = rows[at - 1];
      rows[at] = r;
    }
  }
};
constexpr FontMapByCode kFontByCode;

}  // namespace

uint8_t UnicodeToFontChar(uint32_t code) {
  const FontRow* end = kFontByCode.rows + kFontByCode.count;
  const FontRow* r = std::lower_bound(kFontByCode.rows, end, code,
                                      [](const FontRow& row, uint32_t c) { return row.Code < c; });
  return r != end && r->Code == code ? r->Char : '?';
}

uint16_t FontCharToUnicode(uint8_t ch) {
  for (const auto& r : kFontMap)
    if (r.Char == ch) return r.Code;
  return ch;
}

void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | ((code >> 18) & 0x07));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}
