// Small text helpers of the tests: counting a text's occurrences, a text's
// lines, and writing ASCII as UTF-16 source.
#pragma once
#include <sstream>
#include <string>
#include <vector>

namespace tvktest {

// How often `what` stands in `text` (overlapping occurrences count).
inline int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The text cut at its line feeds.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream ss(text);
  std::string line;
  while (std::getline(ss, line)) lines.push_back(line);
  return lines;
}

inline std::string RightTrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// True when one of the lines, trailing blanks dropped, is `wanted`.
inline bool HasLine(const std::vector<std::string>& lines, const std::string& wanted) {
  for (const auto& l : lines)
    if (RightTrim(l) == wanted) return true;
  return false;
}

// ASCII text as little-endian UTF-16 with its byte order mark.
inline std::string Utf16le(const std::string& ascii) {
  std::string r = "\xFF\xFE";
  for (char c : ascii) {
    r += c;
    r += '\0';
  }
  return r;
}

// Any 16-bit text as little-endian UTF-16 with its byte order mark.
inline std::string Utf16le(const std::u16string& text) {
  std::string r = "\xFF\xFE";
  for (char16_t c : text) {
    r += static_cast<char>(c & 0xFF);
    r += static_cast<char>(c >> 8);
  }
  return r;
}

}  // namespace tvktest
