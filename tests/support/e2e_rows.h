// End-to-end row runs shared by the fixture and corpus suites: the rows of
// the tab-separated tables, running many compilations in parallel threads, and the
// committed lists of rows known to match. TVK_UPDATE_MATCHING=1 rewrites a
// list with the rows that match now, TVK_SHOW_MATCHING=1 names the rows that
// match but are not listed, TVK_SHOW_FAILURES=1 says why each other row differs.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/hex.h"

namespace e2e {

using Row = tvktest::TsvRow;

using tvktest::DecodeEscapes;
using tvktest::FileExists;
using tvktest::HexToBytes;
using tvktest::ReadFile;
using tvktest::ReadTsv;

// A sanitizer build reports faults on the program's output.
inline bool HasSanitizerReport(const std::string& out) {
  return out.find("AddressSanitizer") != std::string::npos ||
         out.find("LeakSanitizer") != std::string::npos ||
         out.find("runtime error:") != std::string::npos;
}

struct Outcome {
  bool matched = false;
  std::string note;  // why it did not match, for the report
};

// Runs work(i) for every index from 0 to count - 1 on all processors.
inline void ParallelFor(size_t count, const std::function<void(size_t)>& work) {
  std::atomic<size_t> next{0};
  unsigned threads = std::max(2u, std::thread::hardware_concurrency());
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (size_t i; (i = next.fetch_add(1)) < count;) work(i);
    });
  for (auto& th : pool) th.join();
}

// Runs check(i) for every row index on all processors.
inline std::vector<Outcome> RunParallel(size_t count, const std::function<Outcome(size_t)>& check) {
  std::vector<Outcome> results(count);
  ParallelFor(count, [&](size_t i) { results[i] = check(i); });
  return results;
}

inline std::vector<std::string> ReadList(const std::string& path) {
  std::vector<std::string> names;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) names.push_back(line);
  }
  return names;
}

// Compares the outcomes with the committed list of matching rows: prints
// "matched M of N", fails for every listed row that no longer matches, and
// with TVK_UPDATE_MATCHING=1 rewrites the list with the rows that match now.
inline void CheckAgainstList(const std::string& title, const std::vector<std::string>& names,
                             const std::vector<Outcome>& outcomes, const std::string& listPath) {
  std::vector<std::string> listed = ReadList(listPath);
  std::set<std::string> listedSet(listed.begin(), listed.end());
  size_t matched = 0;
  std::vector<std::string> regressions, newMatches;
  for (size_t i = 0; i < names.size(); ++i) {
    bool was = listedSet.count(names[i]) > 0;
    if (outcomes[i].matched) {
      ++matched;
      if (!was) newMatches.push_back(names[i]);
    } else if (was) {
      regressions.push_back(names[i] + (outcomes[i].note.empty() ? "" : ": " + outcomes[i].note));
    }
  }
  std::printf("%s: matched %zu of %zu\n", title.c_str(), matched, names.size());
  if (!newMatches.empty()) {
    std::printf("%s: %zu rows match that the list does not hold yet%s\n", title.c_str(),
                newMatches.size(),
                std::getenv("TVK_UPDATE_MATCHING") ? "" : " (TVK_UPDATE_MATCHING=1 adds them)");
    if (std::getenv("TVK_SHOW_MATCHING"))
      for (const auto& n : newMatches) std::printf("  now matches: %s\n", n.c_str());
  }
  if (std::getenv("TVK_SHOW_FAILURES"))
    for (size_t i = 0; i < names.size(); ++i)
      if (!outcomes[i].matched)
        std::printf("  differs: %s: %s\n", names[i].c_str(), outcomes[i].note.c_str());
  const char* update = std::getenv("TVK_UPDATE_MATCHING");
  if (update && std::string(update) == "1") {
    std::ofstream out(listPath, std::ios::binary | std::ios::trunc);
    for (size_t i = 0; i < names.size(); ++i)
      if (outcomes[i].matched) out << names[i] << "\n";
    std::printf("%s: wrote %s\n", title.c_str(), listPath.c_str());
    return;
  }
  for (const auto& r : regressions) ADD_FAILURE() << title << ": listed row no longer matches: " << r;
}

}  // namespace e2e
