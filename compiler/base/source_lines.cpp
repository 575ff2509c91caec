// Building an object's source record from whole lines, and its lines as the
// file spells them.
#include "source_lines.h"

#include <algorithm>

#include "font_chars.h"

template <typename Lines>
void SourceText::AssignLines(const Lines& lines) {
  for (const auto& line : lines) {
    starts_.push_back(static_cast<uint32_t>(text_.size()));
    text_.append(line);
    text_.push_back('\n');
  }
  if (starts_.empty()) return;
  starts_.push_back(static_cast<uint32_t>(text_.size()));
  text_.push_back('\0');
}

SourceText::SourceText(std::initializer_list<std::string_view> lines) { AssignLines(lines); }

SourceText::SourceText(const StringList& lines) { AssignLines(lines); }

namespace {

bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

// Walks the file as the decoder does, character by character, so that the
// shown lines break where the decoded ones do and hold as many characters:
// the same mapping decides which characters end a line or are a tab. Every
// other character is written as the file spells it: its own bytes in an
// 8-bit file, UTF-8 of its 16-bit unit in a 16-bit one.
void SourceText::SpellLines() const {
  Spelling& s = *spelling_;
  const auto* data = reinterpret_cast<const uint8_t*>(s.file.data());
  const size_t size = s.file.size();
  std::string& out = s.text;
  out.reserve(size + size / 4 + 1);
  s.starts.reserve(starts_.size());
  s.starts.push_back(0);
  uint8_t lastLineEnd = 0;
  bool pairTaken = false;  // a 16-bit low surrogate already written with its high one
  for (size_t at = 0; at < size;) {
    const size_t begin = at;
    uint32_t value;
    if (!s.wide) {
      Utf8Char u = data[at] < 0x80 ? Utf8Char{data[at], 1} : DecodeUtf8Char(data + at, size - at);
      value = u.Value;
      at += static_cast<size_t>(u.Length);
    } else {
      value = data[at++];
      if (at < size) value |= static_cast<uint32_t>(data[at++]) << 8;
    }
    const uint16_t unit = static_cast<uint16_t>(value & 0xFFFF);
    const uint8_t ch = unit > 255 ? UnicodeToFontChar(unit) : static_cast<uint8_t>(unit);
    if (ch == 13 || ch == 10) {
      if (lastLineEnd == 0 || lastLineEnd == ch) {
        out += '\n';
        s.starts.push_back(static_cast<uint32_t>(out.size()));
        lastLineEnd = ch;
      }
      continue;
    }
    if (ch == 9) {
      out.append(8, ' ');
      continue;
    }
    lastLineEnd = 0;
    if (!s.wide) {
      out.append(s.file, begin, at - begin);
    } else if (pairTaken) {
      pairTaken = false;
    } else if (IsHighSurrogate(unit) && at + 1 < size &&
               IsLowSurrogate(data[at] | (static_cast<uint32_t>(data[at + 1]) << 8))) {
      // One character of two units: it stands for both columns.
      uint32_t low = data[at] | (static_cast<uint32_t>(data[at + 1]) << 8);
      AppendUtf8(out, 0x10000 + ((unit - 0xD800u) << 10) + (low - 0xDC00u));
      pairTaken = true;
    } else {
      AppendUtf8(out, IsHighSurrogate(unit) || IsLowSurrogate(unit) ? 0xFFFD : unit);
    }
  }
  out += '\n';
  s.starts.push_back(static_cast<uint32_t>(out.size()));
  s.spelled = true;
  std::string().swap(s.file);
}

int SourceText::ShownColumns(std::string_view line, size_t at, size_t& bytes) const {
  Utf8Char u = static_cast<uint8_t>(line[at]) < 0x80 ? Utf8Char{0, 1} : DecodeUtf8Char(line, at);
  bytes = static_cast<size_t>(u.Length);
  // Four bytes in a 16-bit file are a surrogate pair: two units, two columns.
  return spelling_->wide && u.Length == 4 ? 2 : 1;
}

std::string_view SourceText::ShownLine(size_t i) const {
  if (!spelling_) return Line(i);
  if (!spelling_->spelled) SpellLines();
  const Spelling& s = *spelling_;
  if (i + 1 >= s.starts.size()) return Line(i);
  std::string_view line(s.text.data() + s.starts[i], s.starts[i + 1] - 1 - s.starts[i]);
  // Cut where Line(i) is cut: after as many characters.
  if (starts_[i + 1] - 1 - starts_[i] <= kLineRoom) return line;
  size_t at = 0, columns = 0;
  while (at < line.size()) {
    size_t bytes;
    size_t next = columns + static_cast<size_t>(ShownColumns(line, at, bytes));
    if (next > kLineRoom) break;
    columns = next;
    at += bytes;
  }
  return line.substr(0, at);
}

std::optional<std::string_view> SourceText::ShownChar(size_t i, size_t column,
                                                     ShownWalk& walk) const {
  if (i >= size()) return std::nullopt;
  std::string_view line = ShownLine(i);
  if (walk.line != i || walk.column > column) walk = {i, 0, 0};
  if (!spelling_) {
    if (column >= line.size()) return std::nullopt;
    walk = {i, column, column};
    return line.substr(column, 1);
  }
  while (walk.at < line.size()) {
    size_t bytes;
    size_t next = walk.column + static_cast<size_t>(ShownColumns(line, walk.at, bytes));
    if (column < next) return column == walk.column ? line.substr(walk.at, bytes) : "";
    walk.column = next;
    walk.at += bytes;
  }
  return std::nullopt;
}

std::string SourceText::ShownChars(size_t i, size_t column, size_t count) const {
  std::string spelled;
  ShownWalk walk;
  for (size_t c = column; c < column + count; ++c) {
    std::optional<std::string_view> one = ShownChar(i, c, walk);
    if (!one) break;
    spelled += *one;
  }
  return spelled;
}
