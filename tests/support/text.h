// Small text helpers of the tests: counting a text's occurrences and writing
// ASCII as UTF-16 source.
#pragma once
#include <string>

namespace tvktest {

// How often `what` stands in `text` (overlapping occurrences count).
inline int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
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

}  // namespace tvktest
