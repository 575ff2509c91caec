// End to end: tvkc -l writes the listing (object tree, addresses, header
// words, constants, disassembled methods) without changing the image.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e_rows.h"
#include "support/compile.h"
#include "support/corpus_row.h"
#include "support/files.h"
#include "support/programs.h"
#include "support/run_tool.h"
#include "support/text.h"

namespace {

using tvktest::FixturePrograms;
using tvktest::CorpusPrograms;
using tvktest::HasLine;
using tvktest::Lines;
using tvktest::PlainImage;
using tvktest::Program;
using tvktest::RightTrim;
using tvktest::ScratchDir;
using tvktest::Tvkc;

std::string SeparatorLine() { return "|" + std::string(75, '=') + "|"; }

TEST(ListingFile, HeadOfOneObjectProgram) {
  ScratchDir dir;
  dir.write("t.spin", "CON\n  X = -1\n  F = 1.5\nPUB main\n");
  Tvkc(dir.path(), "-b -l t.spin");
  ASSERT_TRUE(dir.exists("t.list"));
  auto lines = Lines(dir.read("t.list"));
  const std::vector<std::string> head{SeparatorLine(),
                                      "Objects : -",
                                      "t",
                                      "",
                                      "Object Address : 0010 : Object Name : t",
                                      "",
                                      "Binary Image Information :",
                                      "PBASE : 0010",
                                      "VBASE : 001C",
                                      "DBASE : 0024",
                                      "PCURR : 0018",
                                      "DCURR : 0028",
                                      SeparatorLine()};
  ASSERT_GE(lines.size(), head.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + head.size()), head);
  const std::vector<std::string> section{SeparatorLine(), "Object t", "Object Base is 0010",
                                         SeparatorLine(), "Object Constants", SeparatorLine(),
                                         "Constant X = FFFFFFFF (4294967295)",
                                         "Float    F Has Value 3FC00000 (1.5)", SeparatorLine()};
  ASSERT_GE(lines.size(), head.size() + section.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin() + head.size(),
                                     lines.begin() + head.size() + section.size()),
            section);
}

// Seven integer digits and a sign are too long for the fixed form.
TEST(ListingFile, FloatConstantsInTheListingFormat) {
  ScratchDir dir;
  dir.write("t.spin",
            "CON\n  A = -1234567.0\n  B = -1000000.0\n  C = 1234567.5\n  D = -2.5\nPUB main\n");
  Tvkc(dir.path(), "-b -l t.spin");
  auto lines = Lines(dir.read("t.list"));
  for (const char* wanted : {"Float    A Has Value C996B438 (-1.234567E0006)",
                             "Float    B Has Value C9742400 (-1E0006)",
                             "Float    C Has Value 4996B43C (1234567.5)",
                             "Float    D Has Value C0200000 (-2.5)"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), wanted), lines.end())
        << wanted << "\n" << dir.read("t.list");
}

TEST(ListingFile, MethodRowsAreDisassembled) {
  ScratchDir dir;
  dir.write("t.spin", "PUB main\n  return 3\n");
  Tvkc(dir.path(), "-b -l t.spin");
  auto lines = Lines(dir.read("t.list"));
  // Exactly, trailing blanks included: instruction rows are padded to 45
  // characters, and a longer text is not cut.
  auto exact = [&](const std::string& wanted) {
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
  };
  EXPECT_TRUE(exact("Addr : 0018:          37 21  : Constant Mask Y=33 Decrement 00000003"))
      << dir.read("t.list");
  EXPECT_TRUE(exact("Addr : 001A:             33  : Return value  ")) << dir.read("t.list");
}

TEST(ListingFile, StringDataIsListedAsData) {
  ScratchDir dir;
  dir.write("t.spin", "PUB main\n  return string(\"Hi\")\n");
  Tvkc(dir.path(), "-b -l t.spin");
  auto lines = Lines(dir.read("t.list"));
  bool data = false;
  for (const auto& l : lines)
    if (l.find(": Data : 48 69 00 ") != std::string::npos && RightTrim(l).size() > 45 &&
        RightTrim(l).substr(45) == "Hi.")
      data = true;
  EXPECT_TRUE(data) << dir.read("t.list");
}

TEST(ListingFile, NoListingAfterAnError) {
  ScratchDir dir;
  dir.write("t.spin", "PUB main\n  x := 1\n");
  Tvkc(dir.path(), "-b -l t.spin");
  EXPECT_FALSE(dir.exists("t.list"));
  EXPECT_FALSE(dir.exists("t.binary"));
  // An error of the link itself, after the layout passes built the listing.
  dir.write("t.spin", "CON\n  _xinfreq = 5_000_000\nPUB main\n");
  auto r = Tvkc(dir.path(), "-b -l t.spin");
  EXPECT_NE(r.out.find("_xinfreq specified with no _clkmode"), std::string::npos) << r.out;
  EXPECT_FALSE(dir.exists("t.list"));
}

TEST(ListingFile, SubObjectTreeAndAddresses) {
  ScratchDir dir;
  dir.write("demo.spin", "OBJ\n  s : \"ser\"\nPUB main\n  s.go\n");
  dir.write("ser.spin", "PUB go\n");
  Tvkc(dir.path(), "-b -l demo.spin");
  auto lines = Lines(dir.read("demo.list"));
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[2], "demo");
  EXPECT_EQ(lines[3], "  |");
  EXPECT_EQ(lines[4], "  +-ser");
  EXPECT_EQ(lines[5], "");
  EXPECT_EQ(lines[6], "Object Address : 0010 : Object Name : demo");
  // ser follows demo's object: its base is demo's length above 16.
  std::string bin = dir.read("demo.binary");
  ASSERT_GE(bin.size(), 0x14u);
  uint32_t demoLength = static_cast<uint8_t>(bin[16]) | (static_cast<uint8_t>(bin[17]) << 8);
  char expected[64];
  std::snprintf(expected, sizeof expected, "Object Address : %04X : Object Name : ser",
                16 + demoLength);
  EXPECT_EQ(lines[7], expected);
  EXPECT_TRUE(HasLine(lines, "Object ser"));
  // The layout passes each rebuild the listing: only the last one shows.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(expected)), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("Object ser")), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("Objects : -")), 1);
}

TEST(ListingFile, SourceLinesWithS) {
  ScratchDir dir;
  dir.write("t.spin", "CON\n  X = 1\nPUB main\n  return 3\n");
  Tvkc(dir.path(), "-b -l -s t.spin");
  auto lines = Lines(dir.read("t.list"));
  EXPECT_TRUE(HasLine(lines, "4" + std::string(22, ' ') + "  return 3")) << dir.read("t.list");
  Tvkc(dir.path(), "-b -l t.spin");
  EXPECT_FALSE(HasLine(Lines(dir.read("t.list")), "4" + std::string(22, ' ') + "  return 3"));
}

// The source lines of a listing (a method's head, the -s lines, a DAT line)
// are the file's own: UTF-8 stays UTF-8, a 16-bit file is shown in UTF-8.
// The bytes beside them are the image's, as before.
TEST(ListingFile, SourceLinesAsTheFileSpellsThem) {
  const std::string utf8 =
      "PUB main ' \xE2\x86\x90 x\n  return 3 ' \xC3\xA9t\xC3\xA9\nDAT\n  byte \"\xC2\xB0\"\n";
  struct Case {
    const char* what;
    std::string source;
  } cases[] = {
      {"UTF-8", utf8},
      {"UTF-16", tvktest::Utf16le(u"PUB main ' \u2190 x\r\n  return 3 ' \u00E9t\u00E9\r\nDAT\r\n"
                                  u"  byte \"\u00B0\"\r\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.write("t.spin", c.source);
    auto r = Tvkc(dir.path(), "-b -l -s t.spin");
    ASSERT_EQ(r.code, 0) << r.out;
    const std::string list = dir.read("t.list");
    auto lines = Lines(list);
    EXPECT_TRUE(HasLine(lines, "PUB main ' \xE2\x86\x90 x")) << list;
    EXPECT_TRUE(HasLine(lines, "2" + std::string(22, ' ') + "  return 3 ' \xC3\xA9t\xC3\xA9"));
    // The image's byte beside the line that spells it.
    EXPECT_NE(list.find(" B0          |   byte \"\xC2\xB0\"\n"), std::string::npos) << list;
  }
}

// The object tree is drawn by characters: names spelled in UTF-8 take the
// columns an ASCII name of as many letters takes.
TEST(ListingFile, ObjectTreeCountsCharacters) {
  auto tree = [](const std::string& e) {
    ScratchDir dir;
    dir.write("top.spin", "OBJ\n  a : \"r" + e + e + "\"\n  b : \"z\"\nPUB main\n  a.go\n  b.go\n");
    dir.write("r" + e + e + ".spin", "OBJ\n  c : \"x\"\nPUB go\n  c.go\n");
    dir.write("x.spin", "PUB go\n");
    dir.write("z.spin", "PUB go\n");
    Tvkc(dir.path(), "-l top.spin");
    std::string list = dir.read("top.list");
    std::string drawn = list.substr(0, list.find("Object Address"));
    for (size_t at = 0; (at = drawn.find(e, at)) != std::string::npos; ++at)
      drawn.replace(at, e.size(), "e");
    return drawn;
  };
  const std::string ascii = tree("e");
  EXPECT_NE(ascii.find("\n |  +-x\n"), std::string::npos) << ascii;
  EXPECT_EQ(tree("\xC3\xA9"), ascii);
}

// ---------------------------------------------------------------------------
// Every method row of a listing shows the bytes the image holds there.

struct RowCheck {
  int rows = 0;
  std::vector<std::string> mismatches;
};

uint32_t HexValue(const std::string& s) { return static_cast<uint32_t>(std::stoul(s, nullptr, 16)); }

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// Reads "XX XX ... " from `at`; gives the bytes and moves `at` past them.
std::vector<uint32_t> ReadHexPairs(const std::string& s, size_t& at) {
  std::vector<uint32_t> bytes;
  while (at + 3 <= s.size() && IsHex(s[at]) && IsHex(s[at + 1]) && s[at + 2] == ' ') {
    bytes.push_back(HexValue(s.substr(at, 2)));
    at += 3;
  }
  return bytes;
}

// A method row: "Addr : XXXX: " then an instruction's byte column and
// " : ", or "Data : " and data bytes. Pseudo-token rows have no bytes.
bool ParseRow(const std::string& line, uint32_t& address, std::vector<uint32_t>& bytes) {
  if (line.compare(0, 7, "Addr : ") != 0 || line.size() < 13 || line[11] != ':' ||
      line[12] != ' ')
    return false;
  for (size_t i = 7; i < 11; ++i)
    if (!IsHex(line[i])) return false;
  address = HexValue(line.substr(7, 4));
  size_t at = 13;
  if (line.compare(at, 7, "Data : ") == 0) {
    at += 7;
    bytes = ReadHexPairs(line, at);
    return !bytes.empty();
  }
  while (at < line.size() && line[at] == ' ') ++at;
  bytes = ReadHexPairs(line, at);
  return !bytes.empty() && line.compare(at, 3, " : ") == 0;
}

void CheckRows(const std::string& listing, const std::string& image, RowCheck& check,
               const std::string& name) {
  for (const auto& line : Lines(listing)) {
    uint32_t at = 0;
    std::vector<uint32_t> bytes;
    if (!ParseRow(line, at, bytes)) continue;
    ++check.rows;
    for (uint32_t b : bytes) {
      if (at >= image.size() || static_cast<uint8_t>(image[at]) != b) {
        if (check.mismatches.size() < 20) check.mismatches.push_back(name + ": " + line);
        break;
      }
      ++at;
    }
  }
}

// The listing's header words are those of the image.
void CheckImageInformation(const std::string& listing, const std::string& image,
                           std::vector<std::string>& problems, const std::string& name) {
  const char* words[] = {"PBASE : ", "VBASE : ", "DBASE : ", "PCURR : ", "DCURR : "};
  auto lines = Lines(listing);
  for (int i = 0; i < 5; ++i) {
    if (image.size() < 16) return;
    uint32_t word = static_cast<uint8_t>(image[6 + 2 * i]) |
                    (static_cast<uint8_t>(image[7 + 2 * i]) << 8);
    char want[32];
    std::snprintf(want, sizeof want, "%s%04X", words[i], word);
    if (!HasLine(lines, want) && problems.size() < 20) problems.push_back(name + ": no " + want);
  }
}

// One program compiled without and with -l: the image must stay the same,
// and the listing must show that image's bytes in every method row and its
// header words. A program that does not compile is left to the suites that
// judge images.
struct ListingResult {
  bool listed = false;
  RowCheck rows;
  std::vector<std::string> problems;
};

ListingResult CheckListing(const Program& p) {
  ListingResult r;
  std::string plain = PlainImage(p);
  if (plain.empty()) return r;
  ScratchDir listedDir;
  tvktest::Compiled listed = tvktest::CompileIn(listedDir, p.files, "-l " + p.args, p.top);
  if (listed.run.code != 0)
    r.problems.push_back(p.name + ": exit code " + std::to_string(listed.run.code) + " with -l");
  if (!listedDir.exists(p.top + ".list")) {
    r.problems.push_back(p.name + ": no listing");
    return r;
  }
  r.listed = true;
  if (listed.binary != plain) r.problems.push_back(p.name + ": -l changed the image");
  std::string listing = listedDir.read(p.top + ".list");
  CheckRows(listing, plain, r.rows, p.name);
  CheckImageInformation(listing, plain, r.problems, p.name);
  return r;
}

// Checks the programs in parallel and reports at most 20 problems and 20
// rows whose bytes differ.
void CheckListings(const std::vector<Program>& programs) {
  std::vector<ListingResult> results(programs.size());
  e2e::ParallelFor(programs.size(), [&](size_t i) { results[i] = CheckListing(programs[i]); });
  int listed = 0, rows = 0;
  std::vector<std::string> problems, mismatches;
  for (const ListingResult& r : results) {
    listed += r.listed;
    rows += r.rows.rows;
    problems.insert(problems.end(), r.problems.begin(), r.problems.end());
    mismatches.insert(mismatches.end(), r.rows.mismatches.begin(), r.rows.mismatches.end());
  }
  EXPECT_GT(listed, 0);
  EXPECT_GT(rows, 0);
  problems.resize(std::min<size_t>(problems.size(), 20));
  mismatches.resize(std::min<size_t>(mismatches.size(), 20));
  for (const auto& p : problems) ADD_FAILURE() << p;
  for (const auto& m : mismatches) ADD_FAILURE() << "row bytes differ from image: " << m;
}

// Every program of the corpus, "@@@" and all: -l must not change the image.
TEST(ListingCorpus, EveryProgramListsItsOwnBytes) {
  if (!std::filesystem::exists(std::string(TVK_SHARED_DIR) + "/corpus/programs.tsv"))
    GTEST_SKIP() << "no corpus at " << TVK_SHARED_DIR;
  CheckListings(CorpusPrograms());
}

// The one-construct fixtures of both tables, the same way.
TEST(ListingCorpus, FixtureRowsListTheirOwnBytes) {
  if (!std::filesystem::exists(std::string(TVK_SHARED_DIR) + "/fixtures/spin.tsv"))
    GTEST_SKIP() << "no fixtures at " << TVK_SHARED_DIR;
  CheckListings(FixturePrograms());
}

}  // namespace
