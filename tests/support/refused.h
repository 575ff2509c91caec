// Programs that tvkc must refuse, checked by their whole output: the exact
// text below the banner, exit code 1 and no image written.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/compile.h"

namespace tvktest {

using SourceFiles = std::vector<std::pair<std::string, std::string>>;

// Compiles the files (name without .spin, text; the first is the top
// object) with -b and any further `options`; `what` names the case in a
// failure.
inline void ExpectRefused(const SourceFiles& files, const std::string& expected,
                          const std::string& what, const std::string& options = "") {
  ScratchDir dir;
  NamedFiles named;
  for (const auto& f : files) named.push_back({f.first + ".spin", f.second});
  const std::string& top = files.front().first;
  Compiled c = CompileIn(dir, named, "-b " + (options.empty() ? "" : options + " ") + top + ".spin", top);
  EXPECT_EQ(CompilerBody(c.run.out), expected) << what;
  EXPECT_EQ(c.run.code, 1) << what;
  EXPECT_FALSE(dir.exists(top + ".binary")) << what;
}

// What a refused one-object program t prints: its loading line, the
// messages and the closing line for its `lines` lines.
inline std::string RefusedOutput(const std::string& messages, int lines) {
  return "Loading Object t\n\n" + messages + "\nCompiled " + std::to_string(lines) +
         " Lines of Code in <s> Seconds\n";
}

// A one-object program t that is refused with these messages.
struct RefusedSource {
  std::string source;
  std::string messages;  // between the two empty lines
  int lines;             // the line count of the closing line
};

inline void ExpectRefused(const RefusedSource& c) {
  ExpectRefused({{"t", c.source}}, RefusedOutput(c.messages, c.lines), c.source);
}

}  // namespace tvktest
