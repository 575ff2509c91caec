// The one-construct programs of the shared fixture tables (spin.tsv,
// pasm.tsv) as test parameters: name, decoded source, expected bytes from
// address 16 to VBASE as lower-case hex.
#pragma once
#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"

namespace tvktest {

struct FixtureRow {
  std::string name, source, expected;
};

inline void PrintTo(const FixtureRow& row, std::ostream* os) { *os << row.name; }

// The rows of <shared>/fixtures/<table>. When the table is absent the list
// holds one row with an empty name, so that a parameterised suite still
// exists and can skip.
inline std::vector<FixtureRow> LoadFixtureRows(const std::string& table) {
  std::vector<FixtureRow> rows;
  for (const TsvRow& cols : ReadTsv(std::string(TVK_SHARED_DIR) + "/fixtures/" + table))
    if (cols.size() >= 3) rows.push_back({cols[0], DecodeEscapes(cols[1]), cols[2]});
  if (rows.empty()) rows.push_back({"", "", ""});
  return rows;
}

// A row whose reference bytes part from this compiler's documented
// behaviour: the bytes that behaviour gives are checked instead.
struct FixtureDeviation {
  const char* name;
  const char* expected;
  const char* why;
};

// The rows of the table with each deviation's bytes in place of the
// reference bytes of the row of its name.
template <size_t N>
std::vector<FixtureRow> LoadFixtureRows(const std::string& table,
                                        const FixtureDeviation (&deviations)[N]) {
  std::vector<FixtureRow> rows = LoadFixtureRows(table);
  for (FixtureRow& row : rows)
    for (const FixtureDeviation& d : deviations)
      if (row.name == d.name) row.expected = d.expected;
  return rows;
}

// "<index>_<name>" with every character that is no letter or digit as "_".
inline std::string FixtureRowName(const ::testing::TestParamInfo<FixtureRow>& info) {
  std::string n = std::to_string(info.index) + "_";
  for (char c : info.param.name) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return n;
}

}  // namespace tvktest
