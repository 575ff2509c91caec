// The record of an object's decoded source: one text and where each of its
// lines starts, read by the tokeniser, the messages and the listing, and the
// same lines as the file spells them, which is what a person is shown. The
// decoding that fills it is source_text's.
#pragma once
#include <cstdint>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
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
  // Line i (below size()) as the source file spells it, to be shown to a
  // person: a UTF-8 sequence of an 8-bit source as UTF-8, a byte that starts
  // none as itself, a 16-bit source in UTF-8.
  // It holds the characters of Line(i), each in its column (a tab as 8
  // blanks), so a caret under a column stands under its character on a
  // UTF-8 terminal.
  std::string_view ShownLine(size_t i) const;
  // Where a walk along a shown line stands, so that the characters of one
  // line are taken in one pass: before the character of `column`, which
  // starts at byte `at` of line `line`.
  struct ShownWalk {
    size_t line = SIZE_MAX;  // the line walked; none yet
    size_t column = 0;       // the column reached
    size_t at = 0;           // its first byte in the shown line
  };
  // The spelling of the character in `column` of line i, walked to from
  // `walk` when that stands before it on the same line; "" for the second
  // column of a 16-bit pair (its first column spells both), nullopt past
  // the line's end.
  std::optional<std::string_view> ShownChar(size_t i, size_t column, ShownWalk& walk) const;
  // The spelling of `ch`, a character read from `column` of the decoded
  // line i (by ShownChar); ch itself where the line holds no such character
  // there (a token made by the preprocessor, say).
  std::string SpellingOf(int32_t i, int32_t column, char ch, ShownWalk& walk) const;
  // The spelling of `decoded`, the text that stands from `column` of the
  // decoded line i: its characters as ShownChar gives them (a 16-bit pair
  // whole, from its first column); decoded itself where line i holds no
  // such text there (a text read apart from its source, a long line past
  // its cut).
  std::string ShownSpan(int32_t i, int32_t column, std::string_view decoded) const;

 private:
  friend const std::string& LoadSourceText(const uint8_t*, uint32_t&, SourceText&, uint32_t,
                                           bool);
  template <typename Lines>
  void AssignLines(const Lines& lines);
  // Builds the shown lines from the decoded ones, once, when one is first
  // asked for.
  void SpellLines() const;
  // How many columns the shown character at `at` of a shown line stands
  // for, and its bytes.
  int ShownColumns(std::string_view line, size_t at, size_t& bytes) const;

  std::string text_;  // every line behind an LF, a NUL behind the last
  // The start of every line, and one more behind the last line's LF.
  std::vector<uint32_t> starts_;
  // A source whose file spells some character otherwise than its decoded
  // text (a UTF-8 sequence, or any character from $80 up of a 16-bit file);
  // null for every other source, whose lines are shown as decoded.
  struct Spelling {
    // A character of the text spelled otherwise in the file.
    struct Char {
      uint32_t At;    // its place in text_
      uint32_t Code;  // the code the file spells (a UTF-8 sequence's, or a 16-bit unit)
    };
    std::vector<Char> chars;       // in the order of the text
    bool wide = false;             // the file is 16-bit text: a pair of units is one character
    bool spelled = false;          // text and starts are built
    std::string text;              // every shown line behind an LF
    std::vector<uint32_t> starts;  // where each shown line starts, and one more
  };
  mutable std::unique_ptr<Spelling> spelling_;
};
