// Every one-construct Spin program of the shared fixtures compiled in the
// test process, its object image compared byte for byte with the table's
// (or its documented deviation's).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compile_helper.h"
#include "support/fixture_rows.h"

namespace {

using tvktest::FixtureRow;

// The rows through the object compiler alone: a single object's image is
// exactly the bytes from address 16 to VBASE, so this needs no linker. (The
// judge of the table, which runs tvkc, is in fixtures_test.)
class SpinFixtureObject : public ::testing::TestWithParam<FixtureRow> {};

TEST_P(SpinFixtureObject, ObjectImageMatches) {
  const FixtureRow& row = GetParam();
  if (row.name.empty()) GTEST_SKIP() << "shared fixtures not present";
  auto c = exprtest::Compile(row.source);
  EXPECT_EQ(exprtest::LowerHex(c.image), row.expected)
      << row.source << "\n" << exprtest::AllErrors(c);
}

INSTANTIATE_TEST_SUITE_P(Spin, SpinFixtureObject,
                         ::testing::ValuesIn(tvktest::LoadFixtureRows("spin.tsv")),
                         tvktest::FixtureRowName);

}  // namespace
