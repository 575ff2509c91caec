// The one-construct programs of the shared fixture tables (spin.tsv,
// pasm.tsv) as test parameters: name, decoded source, and the bytes from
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
  std::string name, source;
  std::string reference;  // the table's bytes
  std::string expected;   // the bytes this compiler gives: the reference, or its deviation's
  std::string deviation;  // why this compiler parts from the reference; "" when it does not
};

inline void PrintTo(const FixtureRow& row, std::ostream* os) { *os << row.name; }

// tests/expected/fixtures_<table without .tsv>_<what>: the lists that go
// with a fixture table.
inline std::string FixtureListPath(const std::string& table, const std::string& what) {
  return std::string(TVK_SOURCE_DIR) + "/tests/expected/fixtures_" +
         table.substr(0, table.rfind('.')) + "_" + what;
}

// The rows of <shared>/fixtures/<table>, each with the documented deviation
// of its name (tests/expected/fixtures_<table>_deviations.tsv: name, bytes,
// why) applied. When the table is absent the list holds one row with an
// empty name, so that a parameterised suite still exists and can skip.
inline std::vector<FixtureRow> LoadFixtureRows(const std::string& table) {
  std::vector<TsvRow> deviations = ReadTsv(FixtureListPath(table, "deviations.tsv"));
  std::vector<FixtureRow> rows;
  for (const TsvRow& cols : ReadTsv(std::string(TVK_SHARED_DIR) + "/fixtures/" + table)) {
    if (cols.size() < 3) continue;
    FixtureRow row{cols[0], DecodeEscapes(cols[1]), cols[2], cols[2], ""};
    for (const TsvRow& d : deviations)
      if (d.size() >= 3 && d[0] == row.name) {
        row.expected = d[1];
        row.deviation = d[2];
      }
    rows.push_back(std::move(row));
  }
  if (rows.empty()) rows.push_back({});
  return rows;
}

// "<index>_<name>" with every character that is no letter or digit as "_".
inline std::string FixtureRowName(const ::testing::TestParamInfo<FixtureRow>& info) {
  std::string n = std::to_string(info.index) + "_";
  for (char c : info.param.name) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return n;
}

}  // namespace tvktest
