// Every construct of the fixture tables compiled with `tvkc -b` and its bytes
// from address 16 to VBASE compared with the expected ones.
#include <gtest/gtest.h>

#include "linker/e2e_run.h"

namespace {

void RunTable(const std::string& table, const std::string& list) {
  std::string path = std::string(TVK_SHARED_DIR) + "/fixtures/" + table;
  if (!e2e::FileExists(path)) GTEST_SKIP() << "no fixtures at " << path;
  std::vector<e2e::Row> rows = e2e::ReadTsv(path);
  ASSERT_FALSE(rows.empty());
  std::vector<std::string> names;
  for (const auto& r : rows) {
    ASSERT_EQ(r.size(), 3u) << "row " << (r.empty() ? "" : r[0]);
    names.push_back(r[0]);
  }
  auto outcomes = e2e::RunParallel(rows.size(), [&](size_t i) {
    tvktest::ScratchDir dir;
    dir.write("fixture.spin", e2e::DecodeEscapes(rows[i][1]));
    return e2e::CompileAndCompare(dir.path(), "-b fixture.spin", "fixture.binary",
                                  e2e::HexToBytes(rows[i][2]), 16);
  });
  e2e::CheckAgainstList(table, names, outcomes,
                        std::string(TVK_SOURCE_DIR) + "/tests/expected/" + list);
}

TEST(Fixtures, SpinConstructs) { RunTable("spin.tsv", "fixtures_spin_matching.txt"); }
TEST(Fixtures, PasmConstructs) { RunTable("pasm.tsv", "fixtures_pasm_matching.txt"); }

}  // namespace
