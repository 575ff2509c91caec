// One end-to-end compilation of a row: runs tvkc in a scratch folder and
// compares the image it writes with the expected bytes.
#pragma once
#include <algorithm>
#include <cstdio>
#include <string>

#include "e2e_rows.h"
#include "support/run_tool.h"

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

// Runs tvkc with `args` in `dir` (for two minutes at most) and reads the
// image <dir>/<binary> it wrote. False, with the reason in o.note, when there
// is nothing to compare: a sanitizer report, a time-out or no image.
inline bool CompileRow(const std::string& dir, const std::string& args, const std::string& binary,
                       std::string& image, Outcome& o) {
  tvktest::RunResult r = tvktest::RunIn(dir, "timeout 120 " + tvktest::Quote(TVKC_PATH) + " " + args);
  if (HasSanitizerReport(r.out)) {
    o.note = "sanitizer: " + FirstMessage(r.out);
    return false;
  }
  image = ReadFile(dir + "/" + binary);
  if (image.empty()) {
    o.note = r.code == 124 ? "timed out" : "no image (exit " + std::to_string(r.code) + ") " + FirstMessage(r.out);
    return false;
  }
  return true;
}

// Runs `args` in `dir` and compares <dir>/<binary>, from byte `from` on, with
// `expected`.
inline Outcome CompileAndCompare(const std::string& dir, const std::string& args,
                                 const std::string& binary, const std::string& expected,
                                 size_t from) {
  Outcome o;
  std::string image;
  if (!CompileRow(dir, args, binary, image, o)) return o;
  if (image.size() < from) {
    o.note = "image of " + std::to_string(image.size()) + " bytes";
    return o;
  }
  std::string got = image.substr(from);
  if (got == expected) {
    o.matched = true;
    return o;
  }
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
  o.note = buf;
  return o;
}

}  // namespace e2e
