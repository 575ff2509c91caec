// Every row of the PASM fixture table: the program compiled with tvkc -b must
// give the expected image bytes from address 16 up to VBASE.
#include <gtest/gtest.h>

#include "pasm_support.h"

using namespace pasmtest;

namespace {

struct FixtureRow {
  std::string name, source, expected;
};

std::string Unescape(const std::string& s) {
  std::string r;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char n = s[++i];
      r += n == 'n' ? '\n' : n == 't' ? '\t' : n;
    } else {
      r += s[i];
    }
  }
  return r;
}

std::vector<FixtureRow> LoadRows() {
  std::vector<FixtureRow> rows;
  for (auto& cols : ReadTsv(SharedDir() + "/fixtures/pasm.tsv"))
    if (cols.size() >= 3) rows.push_back({cols[0], Unescape(cols[1]), cols[2]});
  if (rows.empty()) rows.push_back({"", "", ""});  // keeps the suite alive to skip
  return rows;
}

std::string TestName(const testing::TestParamInfo<FixtureRow>& info) {
  std::string n = std::to_string(info.index) + "_";
  for (char c : info.param.name) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return n;
}

class PasmFixture : public testing::TestWithParam<FixtureRow> {};

TEST_P(PasmFixture, ImageMatches) {
  const FixtureRow& row = GetParam();
  if (row.name.empty()) GTEST_SKIP() << "no fixtures in " << SharedDir();
  Build b = Compile(row.source);
  ASSERT_FALSE(b.image.empty()) << b.run.out;
  EXPECT_EQ(LowerHex(b.image.substr(16)), row.expected) << row.source << "\n" << b.run.out;
}

INSTANTIATE_TEST_SUITE_P(Rows, PasmFixture, testing::ValuesIn(LoadRows()), TestName);

}  // namespace
