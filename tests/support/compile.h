// Compiling with tvkc in a scratch folder and reading back the image it
// wrote: the one way the suites get an image out of tvkc.
#pragma once
#include <string>
#include <utility>
#include <vector>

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

}  // namespace tvktest
