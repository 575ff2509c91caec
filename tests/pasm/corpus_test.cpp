// Over the reference corpus: the DAT stage must give the same bytes when the
// linker runs it again in its layout passes, so tvkc -b and tvkc -b -l write
// identical images for every program that does not use "@@@" (which moves
// addresses on purpose).
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "pasm_support.h"
#include "support/corpus_row.h"

using namespace pasmtest;
namespace fs = std::filesystem;

namespace {

struct CorpusRow {
  std::string source, library;
};

// Folders that hold a source using "@@@"; their programs are left out.
const std::set<std::string>& AbsoluteAddressFolders() {
  static std::set<std::string> folders = [] {
    std::set<std::string> r;
    std::error_code ec;
    fs::path src = fs::path(SharedDir()) / "corpus" / "src";
    for (auto it = fs::recursive_directory_iterator(src, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      if (!it->is_regular_file()) continue;
      std::string text;
      if (ReadFile(it->path().string(), text) && text.find("@@@") != std::string::npos)
        r.insert(it->path().parent_path().string());
    }
    return r;
  }();
  return folders;
}

void PrintTo(const CorpusRow& r, std::ostream* os) { *os << r.source; }

std::vector<CorpusRow> LoadRows() {
  std::vector<CorpusRow> rows;
  for (auto& cols : ReadTsv(SharedDir() + "/corpus/programs.tsv"))
    if (cols.size() >= 2) rows.push_back({cols[0], cols[1]});
  if (rows.empty()) rows.push_back({"", ""});
  return rows;
}

std::string TestName(const testing::TestParamInfo<CorpusRow>& info) {
  std::string base = fs::path(info.param.source).stem().string();
  std::string n = std::to_string(info.index) + "_";
  for (char c : base) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return n;
}

class CorpusRelink : public testing::TestWithParam<CorpusRow> {};

TEST_P(CorpusRelink, ListingDoesNotChangeTheImage) {
  const CorpusRow& row = GetParam();
  if (row.source.empty()) GTEST_SKIP() << "no corpus in " << SharedDir();
  fs::path corpus = fs::path(SharedDir()) / "corpus";
  fs::path source = corpus / row.source;
  const auto& skip = AbsoluteAddressFolders();
  if (skip.count(source.parent_path().string()) ||
      (!row.library.empty() && skip.count((corpus / row.library).string())))
    GTEST_SKIP() << "uses @@@";

  std::string args = tvktest::CorpusRowArgs(corpus.string(), row.library, row.source);
  std::string name = source.stem().string() + ".binary";

  tvktest::ScratchDir plain, listed;
  tvktest::RunResult a = tvktest::Tvkc(plain.path(), args);
  tvktest::RunResult b = tvktest::Tvkc(listed.path(), "-l " + args);
  bool haveA = plain.exists(name), haveB = listed.exists(name);
  if (!haveA && !haveB) GTEST_SKIP() << "does not compile yet:\n" << a.out;
  ASSERT_TRUE(haveA && haveB) << a.out << "\n----\n" << b.out;
  EXPECT_TRUE(plain.read(name) == listed.read(name)) << row.source;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusRelink, testing::ValuesIn(LoadRows()), TestName);

}  // namespace
