// One end-to-end compilation of a row: runs tvkc in a scratch folder and
// compares the image it writes with the expected bytes.
#pragma once
#include <algorithm>
#include <cstdio>
#include <string>

#include "e2e_rows.h"
#include "support/compile.h"

namespace e2e {

// The first line of the output that reads like a message, for the report.
inline std::string FirstMessage(const std::string& out) {
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(at, end - at);
    if (line.find("Error") != std::string::npos || line.find("Sanitizer") != std::string::npos ||
        line.find("runtime error") != std::string::npos || line.find("Unhandled") != std::string::npos)
      return line;
    at = end + 1;
  }
  return "";
}

// Writes `files` into `dir`, runs tvkc there with `args` (for two minutes at
// most) and reads the image <top>.binary it wrote. False, with the reason in
// o.note, when there is nothing to compare: a sanitizer report, a time-out or
// no image.
inline bool CompileRow(const tvktest::ScratchDir& dir, const tvktest::NamedFiles& files,
                       const std::string& args, const std::string& top, std::string& image,
                       Outcome& o) {
  tvktest::Compiled c = tvktest::CompileIn(dir, files, args, top, 120);
  if (HasSanitizerReport(c.run.out)) {
    o.note = "sanitizer: " + FirstMessage(c.run.out);
    return false;
  }
  image = std::move(c.binary);
  if (image.empty()) {
    o.note = c.run.timedOut ? "timed out"
                            : "no image (exit " + std::to_string(c.run.code) + ") " +
                                  FirstMessage(c.run.out);
    return false;
  }
  return true;
}

// Why an image differs from the expected bytes, both from byte `from` on.
inline std::string Difference(const std::string& image, const std::string& expected, size_t from) {
  if (image.size() < from) return "image of " + std::to_string(image.size()) + " bytes";
  std::string got = image.substr(from);
  // The checksum byte differs whenever anything does; name the first other
  // difference and how many bytes differ.
  size_t first = std::string::npos, count = 0;
  for (size_t i = 0; i < got.size() && i < expected.size(); ++i) {
    if (got[i] == expected[i]) continue;
    ++count;
    if (first == std::string::npos && i + from != 5) first = i;
  }
  if (first == std::string::npos) first = std::min(got.size(), expected.size());
  char buf[128];
  std::snprintf(buf, sizeof buf, "differs at $%04zX, %zu bytes differ (%zu bytes, expected %zu)",
                first + from, count, image.size(), expected.size() + from);
  return buf;
}

// Compiles as CompileRow does and compares the image, from byte `from` on,
// with `expected`.
inline Outcome CompileAndCompare(const tvktest::ScratchDir& dir, const tvktest::NamedFiles& files,
                                 const std::string& args, const std::string& top,
                                 const std::string& expected, size_t from) {
  Outcome o;
  std::string image;
  if (!CompileRow(dir, files, args, top, image, o)) return o;
  o.matched = image.size() >= from && image.compare(from, std::string::npos, expected) == 0;
  if (!o.matched) o.note = Difference(image, expected, from);
  return o;
}

}  // namespace e2e
