// Every row of the PASM fixture table: the program compiled with tvkc -b must
// give the expected image bytes from address 16 up to VBASE, and the same
// image with -l.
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

void PrintTo(const FixtureRow& r, std::ostream* os) { *os << r.name; }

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

// Rows where the reference image and this compiler's documented behaviour
// part; the documented bytes are checked instead.
struct Deviation {
  const char* name;
  const char* bytes;
  const char* why;
};
const Deviation kDeviations[] = {
    // The reference keeps a size override for the rest of the line (3 becomes
    // a long); here every item without its own override has the line's size.
    {"data override", "180002001600000001000200000003000100785634123200",
     "an item size override applies to its own item only"},
};

class PasmFixture : public testing::TestWithParam<FixtureRow> {};

TEST_P(PasmFixture, ImageMatches) {
  const FixtureRow& row = GetParam();
  if (row.name.empty()) GTEST_SKIP() << "no fixtures in " << SharedDir();
  std::string expected = row.expected;
  for (const Deviation& d : kDeviations)
    if (row.name == d.name) expected = d.bytes;
  Build b = Compile(row.source);
  ASSERT_FALSE(b.image.empty()) << b.run.out;
  EXPECT_EQ(LowerHex(b.image.substr(16)), expected) << row.source << "\n" << b.run.out;
  // The listing's layout pass assembles the DAT blocks again: same image.
  Build listed = Compile(row.source, "-b -l");
  EXPECT_TRUE(listed.image == b.image) << row.source << "\n" << listed.run.out;
}

INSTANTIATE_TEST_SUITE_P(Rows, PasmFixture, testing::ValuesIn(LoadRows()), TestName);

}  // namespace
