// Compiling with tvkc in a scratch folder and reading back the image it
// wrote: the one way the suites get an image out of tvkc.
#pragma once
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/hex.h"
#include "support/run_tool.h"

namespace tvktest {

// Files by name (extension included) and their bytes.
using NamedFiles = std::vector<std::pair<std::string, std::string>>;

struct Compiled {
  RunResult run;
  std::string binary;  // <top>.binary as tvkc wrote it; "" when it wrote none
  // The image from address 16 on: the top object and what follows it.
  std::string Object() const { return binary.size() > 16 ? binary.substr(16) : ""; }
};

// Writes `files` into `dir`, runs tvkc there with `args` (which name the top
// file) for at most `seconds` (0: no limit) and reads <top>.binary.
inline Compiled CompileIn(const ScratchDir& dir, const NamedFiles& files, const std::string& args,
                          const std::string& top, unsigned seconds = 0) {
  for (const auto& [name, bytes] : files) dir.write(name, bytes);
  Compiled c;
  c.run = Tvkc(dir.path(), args, seconds);
  c.binary = dir.read(top + ".binary");
  return c;
}

// t.spin holding `source`, beside the `more` files, compiled with
// "<options> t.spin" in a folder of its own.
inline Compiled CompileSource(const std::string& source, const std::string& options = "-b",
                              const NamedFiles& more = {}) {
  ScratchDir dir;
  NamedFiles files{{"t.spin", source}};
  files.insert(files.end(), more.begin(), more.end());
  return CompileIn(dir, files, options + " t.spin", "t");
}

// The top object of a one-object program, as the construct suites compare
// it: what tvkc printed and the image from address 16 on.
struct ObjectBuild {
  std::string out;
  std::string image;  // "" when no image was written
  // The code of the first method as spaced hex: behind the header long and
  // `tables` longs of method and object entries.
  std::string Code(int tables) const {
    size_t at = 4 * static_cast<size_t>(tables + 1);
    return at <= image.size() ? Hex(image.substr(at)) : "";
  }
};

// t.spin holding `source` compiled with "-b <options>" beside the `more` files.
inline ObjectBuild CompileObject(const std::string& source, const std::string& options = "",
                                 const NamedFiles& more = {}) {
  Compiled c = CompileSource(source, "-b " + options, more);
  return {c.run.out, c.Object()};
}

// A program whose object bytes from `from` on are `code`.
struct CodeCase {
  const char* name;
  const char* source;
  size_t from;       // first byte compared, from the object's start
  const char* code;  // the bytes from there, hex with blanks
};

inline void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.name; }

// Compiles the case with -w1 beside the `more` files: no error, no
// warning, and its bytes.
inline void ExpectCode(const CodeCase& c, const NamedFiles& more = {}) {
  ObjectBuild b = CompileObject(c.source, "-w1", more);
  ASSERT_FALSE(b.image.empty()) << b.out;
  size_t n = (std::string(c.code).size() + 1) / 3;
  EXPECT_EQ(c.from + n <= b.image.size() ? Hex(b.image.substr(c.from, n)) : "", c.code) << b.out;
  EXPECT_EQ(b.out.find("Error"), std::string::npos) << b.out;
  EXPECT_EQ(b.out.find("Warning"), std::string::npos) << b.out;
}

}  // namespace tvktest
