// Every program of the reference corpus compiled as its README says, from an
// empty folder, and its .binary compared with the reference image.
#include <gtest/gtest.h>

#include "linker/e2e_run.h"

namespace {

// Column order of programs.tsv; cFloatLiterals is last, so cFloatLiterals + 1 is the column count.
enum Column { cSource, cExtraLibrary, cExpected, cSha1, cBytes, cFloatLiterals };

// Drops the directory and the last extension only: "lib/x.y.spin" gives "x.y", "plain" stays
// "plain".
std::string TopName(const std::string& source) {
  size_t slash = source.find_last_of('/');
  std::string base = slash == std::string::npos ? source : source.substr(slash + 1);
  size_t dot = base.rfind('.');
  return dot == std::string::npos ? base : base.substr(0, dot);
}

TEST(Corpus, EveryProgram) {
  std::string corpus = std::string(TVK_SHARED_DIR) + "/corpus";
  if (!e2e::FileExists(corpus + "/programs.tsv")) GTEST_SKIP() << "no corpus at " << corpus;
  std::vector<e2e::Row> rows = e2e::ReadTsv(corpus + "/programs.tsv");
  ASSERT_FALSE(rows.empty());
  std::vector<std::string> names;
  for (auto& r : rows) {
    // Pads short rows with empty strings so every Column index is valid.
    r.resize(cFloatLiterals + 1);
    names.push_back(r[cSource]);
  }
  auto outcomes = e2e::RunParallel(rows.size(), [&](size_t i) {
    const e2e::Row& r = rows[i];
    tvktest::ScratchDir dir;
    // Command line: "-b" for a .binary, "-L <quoted library>" only when the row names one, then
    // the quoted source.
    std::string args = "-b ";
    if (!r[cExtraLibrary].empty()) args += "-L " + tvktest::Quote(corpus + "/" + r[cExtraLibrary]) + " ";
    args += tvktest::Quote(corpus + "/" + r[cSource]);
    // The output is looked for as TopName + ".binary" in the scratch folder, e.g. "demo.binary"
    // for "lib/demo.spin".
    e2e::Outcome o = e2e::CompileAndCompare(dir.path(), args, TopName(r[cSource]) + ".binary",
                                            e2e::ReadFile(corpus + "/" + r[cExpected]), 0);
    if (!o.matched && !r[cFloatLiterals].empty()) o.note += " (float literals: " + r[cFloatLiterals] + ")";
    return o;
  });
  // Counts rows with float literals and how many of them match, for the printed summary only; it
  // does not decide pass or fail.
  size_t floatRows = 0, floatMatched = 0;
  for (size_t i = 0; i < rows.size(); ++i)
    if (!rows[i][cFloatLiterals].empty()) {
      ++floatRows;
      if (outcomes[i].matched) ++floatMatched;
    }
  std::printf("corpus: %zu rows with float literals, %zu of them match whole\n", floatRows,
              floatMatched);
  e2e::CheckAgainstList("corpus", names, outcomes,
                        std::string(TVK_SOURCE_DIR) + "/tests/expected/corpus_matching.txt");
}

}  // namespace
