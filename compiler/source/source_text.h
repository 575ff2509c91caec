// Source decoding: raw file bytes (8-bit with UTF-8 sequences, or 16-bit
// little-endian after a byte-order mark) become one LF-terminated text in the
// chip's font, kept with where each of its source lines starts.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "settings.h"

uint8_t UnicodeToFontChar(uint16_t code);
// The reverse of UnicodeToFontChar; no command reaches it, it completes the
// pair (and tests check the round trip).
uint16_t FontCharToUnicode(uint8_t ch);

// An object's decoded text and the start of each of its lines. A line is a
// view into the text, so the lines of a large source cost one offset each
// instead of a copy of their characters.
class SourceText {
 public:
  // Messages and the listing show at most this much of a line; the
  // tokeniser reads the whole text.
  static constexpr size_t kLineRoom = 8192;

  SourceText() = default;
  // A text made of whole lines, as decoding them would give it.
  SourceText(std::initializer_list<std::string_view> lines);
  explicit SourceText(const StringList& lines);

  // Every line behind an LF, and a NUL behind the last LF.
  const std::string& Text() const { return text_; }
  size_t size() const { return starts_.empty() ? 0 : starts_.size() - 1; }
  bool empty() const { return size() == 0; }
  // Line i (below size()) without its LF, cut to kLineRoom characters.
  std::string_view Line(size_t i) const {
    size_t length = starts_[i + 1] - 1 - starts_[i];
    return std::string_view(text_.data() + starts_[i], length < kLineRoom ? length : kLineRoom);
  }

 private:
  friend const std::string& LoadSourceText(const uint8_t*, uint32_t&, SourceText&, uint32_t,
                                           bool);
  template <typename Lines>
  void AssignLines(const Lines& lines);
  std::string text_;
  // The start of every line, and one more behind the last line's LF.
  std::vector<uint32_t> starts_;
};

// Decodes data from position to size into source (its text and lines are
// replaced) and returns the text.
const std::string& LoadSourceText(const uint8_t* data, uint32_t& position, SourceText& source,
                                  uint32_t size, bool wide);
// A whole source file: 16-bit when it starts with a byte-order mark (either
// order), which is skipped; else 8-bit, from behind a UTF-8 byte-order mark
// when it starts with one.
const std::string& DecodeSourceFile(const uint8_t* data, uint32_t size, SourceText& source);
