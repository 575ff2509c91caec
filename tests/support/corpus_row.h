// How one row of the reference corpus's programs.tsv is compiled: its
// columns, the tvkc arguments, and the name of the image it writes.
#pragma once
#include <string>

#include "support/run_tool.h"

namespace tvktest {

enum CorpusColumn { ccSource, ccExtraLibrary, ccExpected, ccSha1, ccBytes, ccFloatLiterals, ccColumns };

// The top file's name without folder and extension: the image is <name>.binary.
inline std::string CorpusTopName(const std::string& source) {
  size_t slash = source.find_last_of('/');
  std::string base = slash == std::string::npos ? source : source.substr(slash + 1);
  size_t dot = base.rfind('.');
  return dot == std::string::npos ? base : base.substr(0, dot);
}

// "-b [-L <corpus>/<extra library>] <corpus>/<source>", quoted for the shell.
inline std::string CorpusRowArgs(const std::string& corpus, const std::string& extraLibrary,
                                 const std::string& source) {
  std::string args = "-b ";
  if (!extraLibrary.empty()) args += "-L " + Quote(corpus + "/" + extraLibrary) + " ";
  return args + Quote(corpus + "/" + source);
}

}  // namespace tvktest
