// Every row of the PASM fixture table: the program compiled with tvkc -b must
// give the expected image bytes from address 16 up to VBASE, and the same
// image with -l.
#include <gtest/gtest.h>

#include "pasm_support.h"
#include "support/fixture_rows.h"

using namespace pasmtest;

namespace {

using tvktest::FixtureRow;

// Rows where the reference image and this compiler's documented behaviour
// part; the documented bytes are checked instead.
const tvktest::FixtureDeviation kDeviations[] = {
    // The reference keeps a size override for the rest of the line (3 becomes
    // a long); here every item without its own override has the line's size.
    {"data override", "180002001600000001000200000003000100785634123200",
     "an item size override applies to its own item only"},
};

class PasmFixture : public testing::TestWithParam<FixtureRow> {};

TEST_P(PasmFixture, ImageMatches) {
  const FixtureRow& row = GetParam();
  if (row.name.empty()) GTEST_SKIP() << "no fixtures in " << SharedDir();
  Build b = Compile(row.source);
  ASSERT_FALSE(b.image.empty()) << b.run.out;
  EXPECT_EQ(LowerHex(b.image.substr(16)), row.expected) << row.source << "\n" << b.run.out;
  // The listing's layout pass assembles the DAT blocks again: same image.
  Build listed = Compile(row.source, "-b -l");
  EXPECT_TRUE(listed.image == b.image) << row.source << "\n" << listed.run.out;
}

INSTANTIATE_TEST_SUITE_P(Rows, PasmFixture, testing::ValuesIn(tvktest::LoadFixtureRows("pasm.tsv", kDeviations)),
                         tvktest::FixtureRowName);

}  // namespace
