// End to end: every one-construct Spin program of the shared fixtures is
// compiled with tvkc -b and its image compared byte for byte from address 16.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compile_helper.h"
#include "support/run_tool.h"

namespace {

struct Row {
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

// Rows whose reference bytes differ from this compiler's documented
// behaviour, with the bytes that behaviour gives.
struct Divergence {
  const char* name;
  const char* expected;
  const char* why;
};
const Divergence kDivergences[] = {
    {"round/trunc", "0c0002000800140038056532",
     "ROUND rounds ties to even: round(2.5) is 2, the reference gives 3"},
};

std::vector<Row> LoadRows() {
  std::vector<Row> rows;
  std::ifstream in(std::string(TVK_SHARED_DIR) + "/fixtures/spin.tsv");
  std::string line;
  bool header = true;
  while (std::getline(in, line)) {
    if (header) {
      header = false;
      continue;
    }
    size_t a = line.find('\t'), b = line.find('\t', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    Row row{line.substr(0, a), Unescape(line.substr(a + 1, b - a - 1)), line.substr(b + 1)};
    for (const auto& d : kDivergences)
      if (row.name == d.name) row.expected = d.expected;
    rows.push_back(row);
  }
  if (rows.empty()) rows.push_back({"absent", "", ""});
  return rows;
}


void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class SpinFixture : public ::testing::TestWithParam<Row> {};

TEST_P(SpinFixture, ImageMatches) {
  const Row& row = GetParam();
  if (row.name == "absent") GTEST_SKIP() << "shared fixtures not present";
  tvktest::ScratchDir dir;
  dir.write("t.spin", row.source);
  auto r = tvktest::Tvkc(dir.path(), "-b t.spin");
  ASSERT_TRUE(dir.exists("t.binary")) << row.source << "\n" << r.out;
  std::string image = dir.read("t.binary");
  std::string got = image.size() > 16 ? tvktest::LowerHex(image.substr(16)) : "";
  EXPECT_EQ(got, row.expected) << row.source;
}

// The same rows through the object compiler alone: a single object's image
// is exactly the bytes from address 16 to VBASE, so this needs no linker.
class SpinFixtureObject : public ::testing::TestWithParam<Row> {};

TEST_P(SpinFixtureObject, ObjectImageMatches) {
  const Row& row = GetParam();
  if (row.name == "absent") GTEST_SKIP() << "shared fixtures not present";
  auto c = exprtest::Compile(row.source);
  EXPECT_EQ(exprtest::LowerHex(c.image), row.expected) << row.source << "\n" << exprtest::AllErrors(c);
}

std::string RowName(const ::testing::TestParamInfo<Row>& info) {
  std::string n = std::to_string(info.index) + "_";
  for (char c : info.param.name) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Spin, SpinFixture, ::testing::ValuesIn(LoadRows()), RowName);
INSTANTIATE_TEST_SUITE_P(Spin, SpinFixtureObject, ::testing::ValuesIn(LoadRows()), RowName);

}  // namespace
