// Source decoding: raw file bytes (8-bit with UTF-8 sequences, or 16-bit
// little-endian after a byte-order mark) become one LF-terminated text in the
// chip's font and the object's list of source lines.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "settings.h"

struct Utf8Char {
  uint32_t Value;
  int Length;
};

// bytes points at a lead byte, avail is how many bytes may be read from it.
Utf8Char DecodeUtf8Char(const uint8_t* bytes, size_t avail);
uint8_t UnicodeToFontChar(uint16_t code);
uint16_t FontCharToUnicode(uint8_t ch);
std::string LoadSourceText(const uint8_t* data, uint32_t& position, StringList& lines,
                           uint32_t size, bool wide);
// A whole source file: 16-bit when it starts with a byte-order mark (either
// order), which is skipped; else 8-bit, from behind a UTF-8 byte-order mark
// when it starts with one.
std::string DecodeSourceFile(const uint8_t* data, uint32_t size, StringList& lines);
