// The chip's character set: the font's characters that stand for Unicode
// code points above $FF, and the UTF-8 sequences an 8-bit source spells
// characters with. Read by the source decoder, by the lines shown to a
// person in the source's own spelling, and by the library search.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The font's character for a code point; '?' where the font has none,
// which takes in every code past U+FFFF.
uint8_t UnicodeToFontChar(uint32_t code);
// The reverse of UnicodeToFontChar; no command reaches it, it completes the
// pair (and tests check the round trip).
uint16_t FontCharToUnicode(uint8_t ch);

// One character of an 8-bit text.
struct Utf8Char {
  uint32_t Value;  // the code point
  int Length;      // bytes of the sequence, 1 to 4
};

inline bool IsUtf8Continuation(uint8_t b) { return b >= 0x80 && b <= 0xBF; }

// b points at a lead byte, avail (at least 1) is how many bytes may be read
// from it; a byte that starts no whole sequence is a character of its own,
// its value the byte's. Nor does one whose sequence is over-long (C0 and C1,
// E0 before 80-9F, F0 before 80-8F): no encoder writes those, and read as
// sequences they would hide a quote, a line end or a NUL behind bytes that
// spell none. A surrogate or a code past U+10FFFF is a sequence (the font
// has no character for it).
inline Utf8Char DecodeUtf8Char(const uint8_t* b, size_t avail) {
  uint8_t b0 = b[0];
  if (b0 >= 0xC2 && b0 <= 0xDF && avail >= 2 && IsUtf8Continuation(b[1]))
    return {static_cast<uint32_t>(((b0 & 0x1F) << 6) | (b[1] & 0x3F)), 2};
  if (b0 >= 0xE0 && b0 <= 0xEF && avail >= 3 && IsUtf8Continuation(b[1]) &&
      IsUtf8Continuation(b[2]) && (b0 != 0xE0 || b[1] >= 0xA0))
    return {static_cast<uint32_t>(((b0 & 0x0F) << 12) | ((b[1] & 0x3F) << 6) | (b[2] & 0x3F)), 3};
  if (b0 >= 0xF0 && b0 <= 0xF7 && avail >= 4 && IsUtf8Continuation(b[1]) &&
      IsUtf8Continuation(b[2]) && IsUtf8Continuation(b[3]) && (b0 != 0xF0 || b[1] >= 0x90))
    return {static_cast<uint32_t>(((b0 & 0x07) << 18) | ((b[1] & 0x3F) << 12) |
                                  ((b[2] & 0x3F) << 6) | (b[3] & 0x3F)),
            4};
  return {b0, 1};
}

// The same for the character at `at` of a text held as a view; ASCII, the
// common case, without a look at the bytes behind it.
inline Utf8Char DecodeUtf8Char(std::string_view text, size_t at) {
  const auto* b = reinterpret_cast<const uint8_t*>(text.data()) + at;
  return *b < 0x80 ? Utf8Char{*b, 1} : DecodeUtf8Char(b, text.size() - at);
}

// How many characters an 8-bit text holds, read as a source is.
inline size_t Utf8CharCount(std::string_view text) {
  size_t count = 0;
  for (size_t at = 0; at < text.size(); ++count)
    at += static_cast<size_t>(DecodeUtf8Char(text, at).Length);
  return count;
}

// Appends the UTF-8 spelling of a code point (up to $1FFFFF).
void AppendUtf8(std::string& out, uint32_t code);
