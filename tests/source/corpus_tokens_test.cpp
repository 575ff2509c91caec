// Every source of the corpus tokenises without a message: each program has
// a reference image that its users build and rely on, so any tokeniser
// error on them is a fault here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "tokenised.h"
#include "literals.h"
#include "support/files.h"

namespace {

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
    std::string data = tvktest::ReadFile(e.path().string());
    ResetMessages();
    Messages.CurrentObjectName = e.path().filename().string();
    Settings = RunSettings();
    TPObject* obj = NewObject();
    std::string text = DecodeSourceFile(reinterpret_cast<const uint8_t*>(data.data()),
                                        static_cast<uint32_t>(data.size()), obj->SourceLines);
    TSourceRead read;
    TokeniseSource(read, text, obj);
    for (int i = 0; i < Messages.ErrorCount; ++i)
      failures += e.path().string() + ": " + Messages.ErrorTable[i].Message + "\n";
    FreeObject(obj);
    ++files;
  }
  ResetMessages();
  EXPECT_GT(files, 400);
  EXPECT_EQ(failures, "");
}

}  // namespace

namespace {

void CollectFloats(const TToken* t, std::set<std::string>& out) {
  for (; t; t = t->Next) {
    if (t->Kind == tkFloat && t->Text != "PI") out.insert(t->Text);
    CollectFloats(t->Child, out);
  }
}


// The corpus lists, per program folder, float literals on which this
// compiler's truncating conversion and a correctly rounded one disagree.
// Each listed one must disagree, and every disagreement anywhere must be the
// conversion's: one unit in the last place from the rounded value.
TEST(LexicalCorpus, ListedFloatLiteralsDisagreeByOneUnit) {
  std::filesystem::path corpus = std::filesystem::path(TVK_SHARED_DIR) / "corpus";
  if (!std::filesystem::exists(corpus / "programs.tsv")) GTEST_SKIP() << "no corpus";
  InitReservedWords();
  std::map<std::string, std::set<std::string>> listed;  // folder -> literals
  for (const auto& f : tvktest::ReadTsv((corpus / "programs.tsv").string())) {
    if (f.size() < 6) continue;
    std::string folder = std::filesystem::path(f[0]).parent_path().string();
    auto& set = listed[folder];
    std::istringstream lits(f[5]);
    for (std::string lit; lits >> lit;) set.insert(lit);
  }
  int checked = 0, disagreeing = 0;
  std::string failures;
  for (const auto& [folder, lits] : listed) {
    std::set<std::string> floats;
    for (const auto& e : std::filesystem::directory_iterator(corpus / folder)) {
      if (!e.is_regular_file() || UpperKey(e.path().extension().string()) != ".SPIN") continue;
      std::string data = tvktest::ReadFile(e.path().string());
      if (data.size() >= 2 && static_cast<uint8_t>(data[0]) >= 0xFE) continue;  // 16-bit text
      lextest::Tokenised t(data);
      for (const TToken* head : {t.obj->ConChain, t.obj->VarChain, t.obj->MethodChain,
                                 t.obj->DatChain, t.obj->ObjChain})
        CollectFloats(head->Next, floats);
    }
    for (const auto& text : floats) {
      float rounded = std::strtof(text.c_str(), nullptr);
      uint32_t want;
      std::memcpy(&want, &rounded, 4);
      uint32_t got = DoubleToSingle(ParseFloatLiteral(text));
      bool isListed = lits.count(text) > 0;
      ++checked;
      if (isListed) ++disagreeing;
      if (isListed && got == want) failures += folder + ": " + text + " listed but agrees\n";
      if (got != want && got + 1 != want && got != want + 1)
        failures += folder + ": " + text + " is more than one unit off\n";
    }
  }
  EXPECT_GT(checked, 100);
  EXPECT_GT(disagreeing, 10);
  EXPECT_EQ(failures, "");
}

}  // namespace
