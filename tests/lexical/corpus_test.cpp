// Every source of the reference corpus tokenises without a message: these
// programs compile with the chip maker's compiler, so any tokeniser error on
// them is a fault here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "lexical_support.h"

namespace {

// Reads the file in binary mode, so a byte-order mark and line ends reach the source loader
// unchanged.
std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(LexicalCorpus, EverySourceTokenisesCleanly) {
  std::filesystem::path root = std::filesystem::path(TVK_SHARED_DIR) / "corpus" / "src";
  if (!std::filesystem::is_directory(root)) GTEST_SKIP() << "no corpus at " << root;
  InitReservedWords();
  int files = 0;
  std::string failures;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::string ext = e.path().extension().string();
    if (UpperKey(ext) != ".SPIN") continue;
    std::string data = ReadFile(e.path());
    // Messages and settings are reset for each file, so the error count read below belongs to this
    // file alone.
    ResetMessages();
    Messages.CurrentObjectName = e.path().filename().string();
    Settings = RunSettings();
    TPObject* obj = NewObject();
    // A leading FF FE or FE FF pair marks wide text; pos then starts at 2, just past those two
    // bytes.
    bool wide = data.size() >= 2 && ((static_cast<uint8_t>(data[0]) == 0xFF && static_cast<uint8_t>(data[1]) == 0xFE) ||
                                     (static_cast<uint8_t>(data[0]) == 0xFE && static_cast<uint8_t>(data[1]) == 0xFF));
    uint32_t pos = wide ? 2 : 0;
    std::string text = LoadSourceText(reinterpret_cast<const uint8_t*>(data.data()), pos,
                                      obj->SourceLines, static_cast<uint32_t>(data.size()), wide);
    ResetCommentCounters();
    TokeniseSource(text, obj);
    // Every error is collected with its path, so one failing file does not hide the others.
    for (int i = 0; i < Messages.ErrorCount; ++i)
      failures += e.path().string() + ": " + Messages.ErrorTable[i].Message + "\n";
    FreeObject(obj);
    ++files;
  }
  // Leaves no message of the last file behind.
  ResetMessages();
  // A corpus folder with few sources would pass the empty-failures check trivially, so the count
  // is checked too.
  EXPECT_GT(files, 400);
  EXPECT_EQ(failures, "");
}

}  // namespace
