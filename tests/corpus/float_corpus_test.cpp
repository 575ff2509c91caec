// The corpus rows whose programs hold float literals that this compiler's
// own conversion rounds differently from the corpus's reference images
// (which hold the correctly rounded values): each must match its reference
// image but for float constants a few units in the last place apart and
// integers folded from them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "support/e2e_run.h"
#include "support/corpus_row.h"
#include "support/float_rounding.h"

namespace {

// Folded float expressions and TRUNC/ROUND of them may move a little further
// than the one unit of a literal.
constexpr uint32_t kMaxUlps = 4;

struct RowResult {
  e2e::Outcome outcome;
  tvktest::RoundingReport report;
};

RowResult CheckRow(const std::string& corpus, const e2e::Row& row) {
  RowResult result;
  tvktest::ScratchDir dir;
  std::string args =
      tvktest::CorpusRowArgs(corpus, row[tvktest::ccExtraLibrary], row[tvktest::ccSource]);
  std::string image;
  if (!e2e::CompileRow(dir, {}, args, tvktest::CorpusTopName(row[tvktest::ccSource]), image,
                       result.outcome))
    return result;
  result.report = tvktest::CompareButFloatRounding(
      image, e2e::ReadFile(corpus + "/" + row[tvktest::ccExpected]), kMaxUlps);
  result.outcome.matched = result.report.explained;
  result.outcome.note = result.report.note;
  return result;
}

TEST(FloatCorpus, RowsMatchButForFloatRounding) {
  std::string corpus = std::string(TVK_SHARED_DIR) + "/corpus";
  if (!e2e::FileExists(corpus + "/programs.tsv")) GTEST_SKIP() << "no corpus at " << corpus;
  std::vector<e2e::Row> rows;
  for (auto& r : e2e::ReadTsv(corpus + "/programs.tsv")) {
    r.resize(tvktest::ccColumns);
    if (!r[tvktest::ccFloatLiterals].empty()) rows.push_back(std::move(r));
  }
  ASSERT_FALSE(rows.empty());
  std::vector<RowResult> results(rows.size());
  std::vector<e2e::Outcome> outcomes = e2e::RunParallel(rows.size(), [&](size_t i) {
    results[i] = CheckRow(corpus, rows[i]);
    return results[i].outcome;
  });
  std::vector<std::string> names;
  size_t identical = 0, rounded = 0, floats = 0, integers = 0;
  uint32_t worst = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    names.push_back(rows[i][tvktest::ccSource]);
    const tvktest::RoundingReport& rep = results[i].report;
    if (std::getenv("TVK_SHOW_ROUNDING") && !rep.identical)
      std::printf("  %s: %zu floats, %zu integers apart%s%s\n", names.back().c_str(), rep.floats,
                  rep.integers, rep.explained ? "" : "; ", results[i].outcome.note.c_str());
    if (!rep.explained) continue;
    if (rep.identical) ++identical;
    else ++rounded;
    floats += rep.floats;
    integers += rep.integers;
    worst = std::max(worst, rep.worstUlps);
  }
  std::printf(
      "floats: %zu of %zu rows with float literals match but for float rounding "
      "(%zu whole, %zu with %zu float constants and %zu integers folded from floats apart; "
      "at most %u units)\n",
      identical + rounded, rows.size(), identical, rounded, floats, integers, worst);
  e2e::CheckAgainstList("floats", names, outcomes,
                        std::string(TVK_SOURCE_DIR) + "/tests/expected/floats_matching.txt");
}

}  // namespace
