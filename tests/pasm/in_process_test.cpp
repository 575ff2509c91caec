// The DAT stage run inside the test process: listing lines, the label
// symbols it defines, repeated runs as the linker makes them, and the list
// of included files.
#include <gtest/gtest.h>

#include "messages.h"
#include "object_loader.h"
#include "pasm.h"
#include "pasm_support.h"
#include "reserved_words.h"
#include "session.h"
#include "settings.h"
#include "support/in_process.h"
#include "symbols.h"
#include "token_roles.h"

namespace {

// Loads and compiles t.spin (no link) with the given source.
class Loaded {
 public:
  // The extra file is written before the session starts so that a FILE line in the source can find
  // it in the scratch folder.
  Loaded(const std::string& source, bool listing, const std::string& extraName = "",
         const std::string& extraBytes = "") {
    if (!extraName.empty()) dir_.write(extraName, extraBytes);
    tvktest::StartCompileSession(dir_, {{"t", source}});
    Settings.MakeListing = listing;
    // Rerun compiles the DAT chain again, as a second layout pass would.
    Session.KeepChains = true;
    LoadObject("t");
    // obj stays null when the object list holds nothing after its head entry; every test asserts
    // obj before using it.
    if (Session.ObjectList->Next) obj = LoadedObject(Session.ObjectList->Next);
  }
  // Settings and messages are program-wide, so they are reset here and the next Loaded starts from
  // defaults.
  ~Loaded() {
    FreeCompileSession();
    Settings = RunSettings();
    ResetMessages();
  }
  const std::string& dir() const { return dir_.path(); }

  // The DAT part of the object's listing lines.
  std::vector<std::string> DatListing() const {
    std::vector<std::string> out;
    bool in = false;
    for (const auto& l : obj->ListingLines) {
      if (l == "Object DAT Blocks") in = true;
      if (in) out.push_back(l);
      // The header is out[0] and the first separator is out[1], so the size check keeps that
      // separator from ending the scan; the closing separator stops it.
      if (in && out.size() > 2 && l.rfind("|====", 0) == 0) break;
    }
    return out;
  }

  // Runs the stage again as a layout pass does: DAT labels and variables
  // removed, write position behind the tables, image cleared.
  std::string Rerun(int32_t tables) {
    // Only tkMemory symbols, the DAT labels and variables, are removed. Next is read before the
    // removal so that the walk can go on after s leaves the list.
    for (TToken* s = obj->Symbols->Next; s;) {
      TToken* next = s->Next;
      if (s->Kind == tkMemory) RemoveSymbol(obj, s);
      s = next;
    }
    obj->WritePos = tables;
    // Zeroing the image keeps bytes left from the previous run from matching by chance.
    std::fill(std::begin(obj->ObjectImage), std::end(obj->ObjectImage), 0);
    CompileDatBlocks(obj);
    return std::string(reinterpret_cast<const char*>(obj->ObjectImage) + tables,
                       obj->WritePos - tables);
  }

  TPObject* obj = nullptr;

 private:
  tvktest::ScratchDir dir_;
};

// kSeparator is a bar, 75 '=' and a bar; kNoBytes is as wide as four "XX " byte columns and marks
// lines that emit nothing.
const std::string kSeparator = "|" + std::string(75, '=') + "|";
const std::string kNoBytes(12, ' ');

TEST(DatListing, LinesForInstructionsDataLabelsAndDirectives) {
  Loaded t(
      "PUB main\n"
      "DAT\n"
      "        org 0\n"
      "start   mov x, #5\n"
      "x       long 0\n"
      "        word $1234, 7\n"
      "loose\n"
      "        fit 10\n",
      true);
  ASSERT_TRUE(t.obj);
  ASSERT_EQ(Messages.ErrorCount, 0);
  auto line = [](const std::string& prefix, const std::string& bytes, const std::string& text) {
    return prefix + bytes + "| " + text;
  };
  // 0018 is hub address 24, which is image offset 16 plus the 8 table bytes. The word line takes
  // two listing lines, and the second item's line has empty text. FIT 10 with three longs used
  // leaves 7.
  std::vector<std::string> expected = {
      "Object DAT Blocks",
      kSeparator,
      line("0018(0000) ", kNoBytes, "        org 0"),
      line("0018(0000) ", "05 02 FC A0 ", "start   mov x, #5"),
      line("001C(0001) ", "00 00 00 00 ", "x       long 0"),
      line("0020(0002) ", "34 12       ", "        word $1234, 7"),
      line("0022(0002) ", "07 00       ", ""),
      line("0024(0003) ", kNoBytes, "loose"),
      line("0024(0003) ", kNoBytes, "        fit 10"),
      line("0024(0003) ", kNoBytes, "There are 7 ($007) Longs left in the cog"),
      kSeparator,
  };
  EXPECT_EQ(t.DatListing(), expected);
}

TEST(DatListing, NothingWithoutListingOrWithoutDat) {
  {
    Loaded a("PUB main\nDAT\n x long 1\n", false);
    ASSERT_TRUE(a.obj);
    EXPECT_TRUE(a.DatListing().empty());
  }
  // One compilation at a time: the session is program-wide.
  Loaded b("PUB main\n", true);
  ASSERT_TRUE(b.obj);
  EXPECT_TRUE(b.DatListing().empty());
}

TEST(DatStage, NoDatLeavesWritePosAlone) {
  Loaded t("PUB main\nPUB other\n", false);
  ASSERT_TRUE(t.obj);
  t.obj->WritePos = 12;
  CompileDatBlocks(t.obj);
  EXPECT_EQ(t.obj->WritePos, 12);
}

// Cog addresses are in bytes here: x is long 2, so it reads 8. The local ":l" is stored as
// "start-Local-l" with kind 0x50000. "loose", alone on its line, shares b's addresses, but its
// size is 2, taken from the word line above it.
TEST(DatLabels, SymbolsCarryCogHubSizeAndKind) {
  Loaded t(
      "PUB main\n"
      "DAT\n"
      "        org 0\n"
      "start   mov x, #5\n"
      ":l      jmp #:l\n"
      "x       long 0\n"
      "        word 1\n"
      "loose\n"
      "b       byte 2\n",
      false);
  ASSERT_TRUE(t.obj);
  ASSERT_EQ(Messages.ErrorCount, 0);
  struct Want {
    const char* name;
    int32_t cog, hub;
    uint32_t size, subKind;
  } wants[] = {
      {"start", 0, 8, 4, 0x10000},        {"start-Local-l", 4, 12, 4, 0x50000},
      {"x", 8, 16, 4, 0x10000},           {"loose", 14, 22, 2, 0x10000},
      {"b", 14, 22, 1, 0x10000},
  };
  for (const Want& w : wants) {
    TToken* s = FindSymbol(t.obj, w.name);
    ASSERT_TRUE(s) << w.name;
    EXPECT_EQ(s->Kind, tkMemory) << w.name;
    EXPECT_EQ(DatCogAddress(s), w.cog) << w.name;
    EXPECT_EQ(DatHubAddress(s), w.hub) << w.name;
    EXPECT_EQ(ElementSize(s), w.size) << w.name;
    EXPECT_EQ(MemoryKind(s), w.subKind) << w.name;
    EXPECT_EQ(s->BlockType, btDAT) << w.name;
  }
}

TEST(DatStage, RepeatedRunsGiveTheSameBytes) {
  Loaded t(
      "PUB main\n"
      "DAT\n"
      "        org 0\n"
      "g1      call #:sub\n"
      ":sub    jmp #:sub\n"
      ":sub_ret ret\n"
      "        byte 1\n"
      "f       file \"blob.bin\"\n"
      "lab     fit\n"
      "        word @f, $\n"
      "        res 2\n"
      "        long @lab, lab\n",
      false, "blob.bin", "xyz");
  ASSERT_TRUE(t.obj);
  ASSERT_EQ(Messages.ErrorCount, 0);
  std::string first = t.Rerun(8);
  std::string second = t.Rerun(8);
  EXPECT_EQ(pasmtest::Hex(first), pasmtest::Hex(second));
  // @f is $15: f follows twelve code bytes and "byte 1" at hub 13, plus 8. "$" gives cog 4. lab
  // sits at hub 16 after "xyz", so @lab reads $18 and lab reads 4.
  EXPECT_EQ(pasmtest::Hex(first),
            "01 04 FC 5C 01 00 7C 5C 00 00 7C 5C 01 78 79 7A "
            "15 00 04 00 18 00 00 00 04 00 00 00");
  EXPECT_EQ(Messages.ErrorCount, 0);
  // The included file is listed once however often the stage runs.
  ASSERT_EQ(Session.IncludedFiles.size(), 1u);
  EXPECT_EQ(Session.IncludedFiles[0], t.dir() + "/blob.bin");
}

TEST(DatText, IdentifierCharacters) {
  EXPECT_TRUE(IsIdentifierText(""));
  EXPECT_TRUE(IsIdentifierText("loop_2A"));
  // Letters, digits and underscores pass, while a hyphen, quotes or a space make the text fail.
  EXPECT_FALSE(IsIdentifierText("a-b"));
  EXPECT_FALSE(IsIdentifierText("\"a\""));
  EXPECT_FALSE(IsIdentifierText("a b"));
}

}  // namespace
