// End to end: every one-construct Spin program of the shared fixtures is
// compiled with tvkc -b and its image compared byte for byte from address 16.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compile_helper.h"
#include "support/fixture_rows.h"
#include "support/hex.h"
#include "support/run_tool.h"

namespace {

using tvktest::FixtureRow;

// Rows whose reference bytes differ from this compiler's documented
// behaviour, with the bytes that behaviour gives.
const tvktest::FixtureDeviation kDivergences[] = {
    {"round/trunc", "0c0002000800140038056532",
     "ROUND rounds ties to even: round(2.5) is 2, the reference gives 3"},
};

std::vector<FixtureRow> LoadRows() { return tvktest::LoadFixtureRows("spin.tsv", kDivergences); }

class SpinFixture : public ::testing::TestWithParam<FixtureRow> {};

TEST_P(SpinFixture, ImageMatches) {
  const FixtureRow& row = GetParam();
  if (row.name.empty()) GTEST_SKIP() << "shared fixtures not present";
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
class SpinFixtureObject : public ::testing::TestWithParam<FixtureRow> {};

TEST_P(SpinFixtureObject, ObjectImageMatches) {
  const FixtureRow& row = GetParam();
  if (row.name.empty()) GTEST_SKIP() << "shared fixtures not present";
  auto c = exprtest::Compile(row.source);
  EXPECT_EQ(exprtest::LowerHex(c.image), row.expected) << row.source << "\n" << exprtest::AllErrors(c);
}

INSTANTIATE_TEST_SUITE_P(Spin, SpinFixture, ::testing::ValuesIn(LoadRows()), tvktest::FixtureRowName);
INSTANTIATE_TEST_SUITE_P(Spin, SpinFixtureObject, ::testing::ValuesIn(LoadRows()),
                         tvktest::FixtureRowName);

}  // namespace
