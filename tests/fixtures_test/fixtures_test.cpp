// The judge of each fixture table: every construct compiled with `tvkc -b`
// and its bytes from address 16 to VBASE compared with the table's. A row
// with a documented deviation (tests/expected/fixtures_*_deviations.tsv)
// must give the deviation's bytes instead; every other row that matched
// (tests/expected/fixtures_*_matching.txt) must keep matching.
#include <gtest/gtest.h>

#include <algorithm>

#include "linker/e2e_run.h"
#include "support/fixture_rows.h"

namespace {

// The image from address 16 on against the bytes of a row (as hex).
e2e::Outcome Compare(const std::string& image, const std::string& hex) {
  std::string want = e2e::HexToBytes(hex);
  if (image.size() >= 16 && image.compare(16, std::string::npos, want) == 0) return {true, ""};
  return {false, e2e::Difference(image, want, 16)};
}

void JudgeTable(const std::string& table) {
  std::string path = std::string(TVK_SHARED_DIR) + "/fixtures/" + table;
  if (!e2e::FileExists(path)) GTEST_SKIP() << "no fixtures at " << path;
  std::vector<tvktest::FixtureRow> rows = tvktest::LoadFixtureRows(table);
  ASSERT_FALSE(rows.empty());
  std::vector<std::string> names;
  for (const auto& r : rows) names.push_back(r.name);
  std::vector<std::string> images(rows.size());
  auto outcomes = e2e::RunParallel(rows.size(), [&](size_t i) {
    tvktest::ScratchDir dir;
    e2e::Outcome o;
    if (e2e::CompileRow(dir, {{"fixture.spin", rows[i].source}}, "-b fixture.spin", "fixture",
                        images[i], o))
      o = Compare(images[i], rows[i].reference);
    return o;
  });
  size_t deviations = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const tvktest::FixtureRow& r = rows[i];
    if (r.deviation.empty()) continue;
    ++deviations;
    if (outcomes[i].matched) {
      ADD_FAILURE() << table << ": " << r.name
                    << " matches the reference now: drop its documented deviation (" << r.deviation
                    << ")";
      continue;
    }
    e2e::Outcome documented = images[i].empty() ? outcomes[i] : Compare(images[i], r.expected);
    if (!documented.matched)
      ADD_FAILURE() << table << ": " << r.name
                    << " gives neither the reference nor its documented bytes (" << r.deviation
                    << "): " << documented.note;
  }
  std::printf("%s: %zu rows with a documented deviation\n", table.c_str(), deviations);
  for (const e2e::Row& d : e2e::ReadTsv(tvktest::FixtureListPath(table, "deviations.tsv")))
    if (std::none_of(rows.begin(), rows.end(), [&](const auto& r) { return r.name == d[0]; }))
      ADD_FAILURE() << table << ": the documented deviation of " << d[0] << " names no row";
  e2e::CheckAgainstList(table, names, outcomes, tvktest::FixtureListPath(table, "matching.txt"));
}

TEST(Fixtures, SpinConstructs) { JudgeTable("spin.tsv"); }
TEST(Fixtures, PasmConstructs) { JudgeTable("pasm.tsv"); }

}  // namespace
