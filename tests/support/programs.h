// The programs of the shared corpus and fixture tables as compilations that
// a suite can repeat with further options.
#pragma once
#include <set>
#include <string>
#include <vector>

#include "support/compile.h"
#include "support/corpus_row.h"
#include "support/e2e_rows.h"
#include "support/files.h"

namespace tvktest {

// A program to compile: the files to write, its tvkc arguments (without
// -l) and the name of its image, the name a failure gives it, and its image
// without options when that is known already.
struct Program {
  NamedFiles files;
  std::string args, top, name;
  std::string known;
};

// The image of the program without further options: the known one, or the
// one tvkc writes ("" when it writes none).
inline std::string PlainImage(const Program& p) {
  if (!p.known.empty()) return p.known;
  ScratchDir dir;
  return CompileIn(dir, p.files, p.args, p.top).binary;
}

// Every program of the corpus. A row that the corpus suite lists as
// matching gives its reference image (that suite holds it to it), so only
// the other rows need compiling without options.
inline std::vector<Program> CorpusPrograms() {
  std::vector<Program> programs;
  const std::string corpus = std::string(TVK_SHARED_DIR) + "/corpus";
  std::vector<std::string> list =
      e2e::ReadList(std::string(TVK_SOURCE_DIR) + "/tests/expected/corpus_matching.txt");
  std::set<std::string> matching(list.begin(), list.end());
  for (auto row : ReadTsv(corpus + "/programs.tsv")) {
    row.resize(ccColumns);
    const std::string& source = row[ccSource];
    std::string top = CorpusTopName(source);
    programs.push_back(
        {{}, CorpusRowArgs(corpus, row[ccExtraLibrary], source), top, top,
         matching.count(source) ? ReadFile(corpus + "/" + row[ccExpected]) : ""});
  }
  return programs;
}

// Every row of both fixture tables.
inline std::vector<Program> FixturePrograms() {
  std::vector<Program> programs;
  for (const char* table : {"spin.tsv", "pasm.tsv"})
    for (const auto& cols : ReadTsv(std::string(TVK_SHARED_DIR) + "/fixtures/" + table))
      if (cols.size() >= 2)
        programs.push_back({{{"t.spin", DecodeEscapes(cols[1])}},
                            "-b t.spin",
                            "t",
                            table + (": " + cols[0]),
                            ""});
  return programs;
}

}  // namespace tvktest
