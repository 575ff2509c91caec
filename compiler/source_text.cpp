/*
 * Decodes a source file's bytes into the text the tokeniser reads, plus a per-line copy kept for
 * messages and the listing. A leading two-byte mark selects 16-bit units; otherwise a byte of 0x80
 * or more starts a UTF-8 sequence when its continuations are valid. Values above 255 become one
 * byte through a table built on first use, tabs become eight blanks, and CR or LF ends a line. The
 * text always ends with an LF and a NUL.
 */
#include "source_text.h"

namespace {

struct FontRow {
  uint16_t Code;
  uint8_t Char;
};

std::vector<FontRow> BuildFontMap() {
  std::vector<FontRow> m;
  auto range = [&](uint8_t first, uint8_t last, uint16_t code) {
    for (int c = first; c <= last; ++c) m.push_back({static_cast<uint16_t>(code + (c - first)),
                                                     static_cast<uint8_t>(c)});
  };
  range(0x00, 0x01, 0xF000);
  m.push_back({0x2190, 0x02});
  m.push_back({0x2192, 0x03});
  m.push_back({0x2191, 0x04});
  m.push_back({0x2193, 0x05});
  m.push_back({0x25C0, 0x06});
  m.push_back({0x25B6, 0x07});
  range(0x08, 0x0D, 0xF008);
  m.push_back({0x2023, 0x0E});
  m.push_back({0x2022, 0x0F});
  m.push_back({0x0394, 0x10});
  m.push_back({0x03C0, 0x11});
  m.push_back({0x03A3, 0x12});
  m.push_back({0x03A9, 0x13});
  m.push_back({0x2248, 0x14});
  m.push_back({0x221A, 0x15});
  range(0x16, 0x1F, 0xF016);
  range(0x7F, 0x8F, 0xF07F);
  const uint16_t box[16] = {0x2500, 0x2502, 0x253C, 0x254B, 0x2524, 0x251C, 0x2534, 0x252C,
                            0x252B, 0x2523, 0x253B, 0x2533, 0x2518, 0x2514, 0x2510, 0x250C};
  for (int i = 0; i < 16; ++i) m.push_back({box[i], static_cast<uint8_t>(0x90 + i)});
  m.push_back({0xF0A0, 0xA0});
  m.push_back({0xF0A2, 0xA2});
  m.push_back({0x20AC, 0xA4});
  range(0xA6, 0xAF, 0xF0A6);
  m.push_back({0xF0B4, 0xB4});
  range(0xB6, 0xB8, 0xF0B6);
  range(0xBA, 0xBE, 0xF0BA);
  m.push_back({0x221E, 0xFF});
  return m;
}

// Built by the first caller and shared from then on; every lookup walks it in order.
const std::vector<FontRow>& FontMap() {
  static const std::vector<FontRow> map = BuildFontMap();
  return map;
}

bool IsCont(uint8_t b) { return b >= 0x80 && b <= 0xBF; }

constexpr size_t kLineRoom = 8192;

}  // namespace

// An incomplete or malformed sequence yields its lead byte alone with length 1, so 0xC3 followed
// by 'A' gives 0xC3 and the 'A' is read next.
Utf8Char DecodeUtf8Char(const uint8_t* b, size_t avail) {
  uint8_t b0 = b[0];
  if (b0 >= 0xC0 && b0 <= 0xDF && avail >= 2 && IsCont(b[1]))
    return {static_cast<uint32_t>(((b0 & 0x1F) << 6) | (b[1] & 0x3F)), 2};
  if (b0 >= 0xE0 && b0 <= 0xEF && avail >= 3 && IsCont(b[1]) && IsCont(b[2]))
    return {static_cast<uint32_t>(((b0 & 0x0F) << 12) | ((b[1] & 0x3F) << 6) | (b[2] & 0x3F)), 3};
  if (b0 >= 0xF0 && b0 <= 0xF7 && avail >= 4 && IsCont(b[1]) && IsCont(b[2]) && IsCont(b[3]))
    return {static_cast<uint32_t>(((b0 & 0x07) << 18) | ((b[1] & 0x3F) << 12) |
                                  ((b[2] & 0x3F) << 6) | (b[3] & 0x3F)),
            4};
  return {b0, 1};
}

// A code point with no row becomes '?'; the first matching row wins.
uint8_t UnicodeToFontChar(uint16_t code) {
  for (const auto& r : FontMap())
    if (r.Code == code) return r.Char;
  return '?';
}

// A byte with no row maps to itself.
uint16_t FontCharToUnicode(uint8_t ch) {
  for (const auto& r : FontMap())
    if (r.Char == ch) return r.Code;
  return ch;
}

std::string LoadSourceText(const uint8_t* data, uint32_t& position, StringList& lines,
                           uint32_t size, bool wide) {
  std::string text;
  text.reserve(size + 16);
  std::string line;
  // A line longer than its room keeps the whole text for the tokeniser; only
  // the copy kept for messages and the listing is cut.
  auto endLine = [&]() {
    text.push_back('\n');
    if (line.size() > kLineRoom) line.resize(kLineRoom);
    lines.push_back(line);
    line.clear();
  };
  // CR then LF ends one line: the CR ends it and sets this to 13, so the following LF is dropped.
  // A second CR ends another line, because it equals this value.
  uint8_t lastLineEnd = 0;
  while (position < size) {
    uint32_t value;
    if (!wide) {
      if (data[position] >= 0x80) {
        Utf8Char u = DecodeUtf8Char(data + position, size - position);
        value = u.Value;
        position += u.Length;
      } else {
        value = data[position++];
      }
    } else {
      // Each unit is read low byte first; an odd last byte stands alone.
      value = data[position++];
      if (position < size) value |= static_cast<uint32_t>(data[position++]) << 8;
    }
    // Only the low 16 bits of a value are kept.
    value &= 0xFFFF;
    uint8_t ch = value > 255 ? UnicodeToFontChar(static_cast<uint16_t>(value))
                             : static_cast<uint8_t>(value);
    if (ch == 13 || ch == 10) {
      if (lastLineEnd == 0 || lastLineEnd == ch) {
        endLine();
        lastLineEnd = ch;
      }
    } else if (ch == 9) {
      text.append(8, ' ');
      line.append(8, ' ');
    } else {
      text.push_back(static_cast<char>(ch));
      line.push_back(static_cast<char>(ch));
      lastLineEnd = 0;
    }
  }
  // The last line is pushed even when empty, so lines holds one entry more than there were line
  // ends.
  text.push_back('\n');
  text.push_back('\0');
  if (line.size() > kLineRoom) line.resize(kLineRoom);
  lines.push_back(line);
  return text;
}

std::string DecodeSourceFile(const uint8_t* data, uint32_t size, StringList& lines) {
  // Either byte order of the two-byte mark selects 16-bit reading.
  bool wide = size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF));
  // A UTF-8 byte-order mark opening an 8-bit file is no text of the program.
  bool utf8Mark = !wide && size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF;
  uint32_t position = wide ? 2 : utf8Mark ? 3 : 0;
  return LoadSourceText(data, position, lines, size, wide);
}
