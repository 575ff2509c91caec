// Every program of the reference corpus compiled as its README says, from an
// empty folder, and its .binary compared with the reference image.
#include <gtest/gtest.h>

#include "support/e2e_run.h"
#include "support/corpus_row.h"

namespace {

using namespace tvktest;  // the corpus columns

TEST(Corpus, EveryProgram) {
  std::string corpus = std::string(TVK_SHARED_DIR) + "/corpus";
  if (!e2e::FileExists(corpus + "/programs.tsv")) GTEST_SKIP() << "no corpus at " << corpus;
  std::vector<e2e::Row> rows = e2e::ReadTsv(corpus + "/programs.tsv");
  ASSERT_FALSE(rows.empty());
  std::vector<std::string> names;
  for (auto& r : rows) {
    // Pads each row to ccColumns with empty strings, so a row with fewer columns can still be
    // indexed by ccFloatLiterals and ccExtraLibrary.
    r.resize(ccColumns);
    names.push_back(r[ccSource]);
  }
  // Each row compiles in its own ScratchDir, so parallel runs do not share files; outcomes[i]
  // belongs to rows[i], which the counting below relies on.
  auto outcomes = e2e::RunParallel(rows.size(), [&](size_t i) {
    const e2e::Row& r = rows[i];
    tvktest::ScratchDir dir;
    e2e::Outcome o = e2e::CompileAndCompare(
        dir, {}, CorpusRowArgs(corpus, r[ccExtraLibrary], r[ccSource]), CorpusTopName(r[ccSource]),
        e2e::ReadFile(corpus + "/" + r[ccExpected]), 0);
    // The float-literal column is only quoted on a mismatch, to help tell rounding differences
    // from other faults.
    if (!o.matched && !r[ccFloatLiterals].empty()) o.note += " (float literals: " + r[ccFloatLiterals] + ")";
    return o;
  });
  size_t floatRows = 0, floatMatched = 0;
  for (size_t i = 0; i < rows.size(); ++i)
    if (!rows[i][ccFloatLiterals].empty()) {
      ++floatRows;
      if (outcomes[i].matched) ++floatMatched;
    }
  std::printf("corpus: %zu rows with float literals, %zu of them match whole\n", floatRows,
              floatMatched);
  // names and outcomes share one index order, so each outcome pairs with its source name in the
  // list check.
  e2e::CheckAgainstList("corpus", names, outcomes,
                        std::string(TVK_SOURCE_DIR) + "/tests/expected/corpus_matching.txt");
}

}  // namespace
