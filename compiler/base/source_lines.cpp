// Building an object's source record from whole lines, and its lines as the
// file spells them.
#include "source_lines.h"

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

// The decoded lines with each character the file spells otherwise written
// as UTF-8 of its code (a pair of 16-bit units as one character): the same
// lines, each character in its column.
void SourceText::SpellLines() const {
  Spelling& s = *spelling_;
  std::string& out = s.text;
  out.reserve(text_.size() + 3 * s.chars.size());
  s.starts.reserve(starts_.size());
  size_t k = 0;
  const size_t n = s.chars.size();
  for (size_t i = 0; i + 1 < starts_.size(); ++i) {
    s.starts.push_back(static_cast<uint32_t>(out.size()));
    size_t at = starts_[i];
    const size_t end = starts_[i + 1] - 1;  // the line's LF
    for (; k < n && s.chars[k].At < end; ++k) {
      const Spelling::Char& c = s.chars[k];
      out.append(text_, at, c.At - at);
      at = c.At + 1;
      if (s.wide && IsHighSurrogate(c.Code) && k + 1 < n && s.chars[k + 1].At == at &&
          IsLowSurrogate(s.chars[k + 1].Code)) {
        AppendUtf8(out, 0x10000 + ((c.Code - 0xD800u) << 10) + (s.chars[k + 1].Code - 0xDC00u));
        ++at;
        ++k;
      } else {
        AppendUtf8(out, IsHighSurrogate(c.Code) || IsLowSurrogate(c.Code) ? 0xFFFD : c.Code);
      }
    }
    out.append(text_, at, end - at);
    out += '\n';
  }
  s.starts.push_back(static_cast<uint32_t>(out.size()));
  s.spelled = true;
  std::vector<Spelling::Char>().swap(s.chars);
}

int SourceText::ShownColumns(std::string_view line, size_t at, size_t& bytes) const {
  Utf8Char u = DecodeUtf8Char(line, at);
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

std::string SourceText::SpellingOf(int32_t i, int32_t column, char ch, ShownWalk& walk) const {
  if (i >= 0 && column >= 0 && static_cast<size_t>(i) < size()) {
    const size_t line = static_cast<size_t>(i), at = static_cast<size_t>(column);
    if (at < Line(line).size() && Line(line)[at] == ch)
      if (std::optional<std::string_view> shown = ShownChar(line, at, walk)) return std::string(*shown);
  }
  return std::string(1, ch);
}

std::string SourceText::ShownSpan(int32_t i, int32_t column, std::string_view decoded) const {
  if (!spelling_ || i < 0 || column < 0 || static_cast<size_t>(i) >= size())
    return std::string(decoded);
  const size_t line = static_cast<size_t>(i), first = static_cast<size_t>(column);
  const std::string_view held = Line(line);
  if (first > held.size() || held.substr(first, decoded.size()) != decoded)
    return std::string(decoded);
  // Each column's character as ShownChar spells it, in one walk along the
  // line: the second column of a 16-bit pair adds nothing.
  std::string shown;
  ShownWalk walk;
  for (size_t c = first; c < first + decoded.size(); ++c)
    if (std::optional<std::string_view> ch = ShownChar(line, c, walk)) shown += *ch;
  return shown;
}
