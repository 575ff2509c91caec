// Test data: whole files read, bytes that do not deflate, and the
// tab-separated tables of the shared fixtures and corpus with the escapes
// their source column uses.
#pragma once
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tvktest {

// The whole file as bytes; false (and out empty) when it cannot be opened.
inline bool ReadFile(const std::string& path, std::string& out) {
  out.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

// The whole file as bytes, or "" when it cannot be opened.
inline std::string ReadFile(const std::string& path) {
  std::string bytes;
  ReadFile(path, bytes);
  return bytes;
}

// Bytes that do not deflate, the same on every run: an archive of them is as
// large as they are.
inline std::string NoiseBytes(size_t size) {
  std::string bytes(size, '\0');
  uint32_t x = 12345;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 23);
  }
  return bytes;
}

inline bool FileExists(const std::string& path) { return std::ifstream(path).good(); }

using TsvRow = std::vector<std::string>;

// One line cut at its tabs; empty fields are kept.
inline TsvRow SplitTabs(const std::string& line) {
  TsvRow r;
  size_t at = 0;
  for (size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
    r.push_back(line.substr(at, tab - at));
  r.push_back(line.substr(at));
  return r;
}

// Rows of a tab-separated file: the header line dropped, a CR before the
// line feed dropped, empty lines left out.
inline std::vector<TsvRow> ReadTsv(const std::string& path) {
  std::vector<TsvRow> rows;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  bool header = true;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (header) {
      header = false;
      continue;
    }
    if (line.empty()) continue;
    rows.push_back(SplitTabs(line));
  }
  return rows;
}

// The fixture tables write a source on one line: \n, \t, \r and \\ stand
// for a line feed, a tab, a carriage return and a backslash.
inline std::string DecodeEscapes(const std::string& s) {
  std::string r;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char c = s[i + 1];
      if (c == 'n') { r += '\n'; ++i; continue; }
      if (c == 't') { r += '\t'; ++i; continue; }
      if (c == 'r') { r += '\r'; ++i; continue; }
      if (c == '\\') { r += '\\'; ++i; continue; }
    }
    r += s[i];
  }
  return r;
}

}  // namespace tvktest
