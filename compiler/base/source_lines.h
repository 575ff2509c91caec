// The record of an object's decoded source: one text and where each of its
// lines starts, read by the tokeniser, the messages and the listing. The
// decoding that fills it is source_text's.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "settings.h"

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
  std::string text_;  // every line behind an LF, a NUL behind the last
  // The start of every line, and one more behind the last line's LF.
  std::vector<uint32_t> starts_;
};
