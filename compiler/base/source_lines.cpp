// Building an object's source record from whole lines.
#include "source_lines.h"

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
