// End to end: tvkc -l writes the listing (object tree, addresses, header
// words, constants, disassembled methods) without changing the image, and
// -w2 / -Or report and remove unused symbols. These tests skip themselves
// while the compiler cannot yet build a simple program.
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
#include "support/run_tool.h"

namespace {

using tvktest::ScratchDir;
using tvktest::Tvkc;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream ss(text);
  std::string line;
  while (std::getline(ss, line)) lines.push_back(line);
  return lines;
}

std::string RightTrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& wanted) {
  for (const auto& l : lines)
    if (RightTrim(l) == wanted) return true;
  return false;
}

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

// A program to compile: the files to write, its tvkc arguments (without
// -l) and the name of its image, the name a failure gives it, and its image
// without options when that is known already.
struct Program {
  tvktest::NamedFiles files;
  std::string args, top, name;
  std::string known;
};

// The image of the program without further options: the known one, or the
// one tvkc writes ("" when it writes none).
std::string PlainImage(const Program& p) {
  if (!p.known.empty()) return p.known;
  ScratchDir dir;
  return tvktest::CompileIn(dir, p.files, p.args, p.top).binary;
}

// Every program of the corpus. A row that the corpus suite lists as
// matching gives its reference image (that suite holds it to it), so only
// the other rows need compiling without options.
std::vector<Program> CorpusPrograms() {
  std::vector<Program> programs;
  const std::string corpus = std::string(TVK_SHARED_DIR) + "/corpus";
  std::vector<std::string> list =
      e2e::ReadList(std::string(TVK_SOURCE_DIR) + "/tests/expected/corpus_matching.txt");
  std::set<std::string> matching(list.begin(), list.end());
  for (auto row : tvktest::ReadTsv(corpus + "/programs.tsv")) {
    row.resize(tvktest::ccColumns);
    const std::string& source = row[tvktest::ccSource];
    std::string top = tvktest::CorpusTopName(source);
    programs.push_back(
        {{}, tvktest::CorpusRowArgs(corpus, row[tvktest::ccExtraLibrary], source), top, top,
         matching.count(source) ? tvktest::ReadFile(corpus + "/" + row[tvktest::ccExpected]) : ""});
  }
  return programs;
}

// Every row of both fixture tables.
std::vector<Program> FixturePrograms() {
  std::vector<Program> programs;
  for (const char* table : {"spin.tsv", "pasm.tsv"})
    for (const auto& cols : tvktest::ReadTsv(std::string(TVK_SHARED_DIR) + "/fixtures/" + table))
      if (cols.size() >= 2)
        programs.push_back({{{"t.spin", tvktest::DecodeEscapes(cols[1])}},
                            "-b t.spin",
                            "t",
                            table + (": " + cols[0]),
                            ""});
  return programs;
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

// ---------------------------------------------------------------------------
// Unused symbols and -Or.

std::vector<std::string> NoteLines(const std::vector<std::string>& lines) {
  std::vector<std::string> notes;
  for (const auto& l : lines)
    if (l.find(" Note : ") != std::string::npos) notes.push_back(l);
  return notes;
}

void WriteUnusedProgram(const ScratchDir& dir) {
  dir.write("t.spin", "OBJ s : \"sub\"\nPUB main\n  s.go\n");
  dir.write("sub.spin", "VAR long v\nPUB go\nPRI helper\n");
}

TEST(UnusedSymbols, NotesOnlyAtWarningLevelTwo) {
  ScratchDir dir;
  WriteUnusedProgram(dir);
  auto quiet = Tvkc(dir.path(), "-b t.spin");
  EXPECT_EQ(quiet.out.find("Note"), std::string::npos) << quiet.out;
  auto notes = Lines(Tvkc(dir.path(), "-b -w2 t.spin").out);
  EXPECT_TRUE(HasLine(notes, "sub(3,5) Note : Private method \"helper\" Unused"));
  EXPECT_TRUE(HasLine(notes, "sub(1,10) Note : Global variable \"v\" Unused"));
  // Those two and no other: the top object's own methods are never noted.
  EXPECT_EQ(NoteLines(notes).size(), 2u);
  for (const auto& l : notes) EXPECT_EQ(l.find("t("), std::string::npos) << l;
}

TEST(UnusedSymbols, RemovalDropsTheMethodAndItsNote) {
  ScratchDir dir;
  WriteUnusedProgram(dir);
  Tvkc(dir.path(), "-b t.spin");
  std::string full = dir.read("t.binary");
  auto out = Lines(Tvkc(dir.path(), "-b -Or -w2 t.spin").out);
  std::string reduced = dir.read("t.binary");
  EXPECT_EQ(NoteLines(out),
            std::vector<std::string>{"sub(1,10) Note : Global variable \"v\" Unused"});
  // One method entry (4 bytes) and helper's one-byte return, in a length
  // rounded to longs: 4 bytes less.
  EXPECT_EQ(full.size(), reduced.size() + 4);
}

TEST(UnusedSymbols, RemovalKeepsTopMethodOneAndCallsStillMatch) {
  ScratchDir dir;
  dir.write("t.spin",
            "PUB main\n  b\nPUB unused\n  return 7\nPRI a\n  return 1\nPRI b\n  return 2\n");
  Tvkc(dir.path(), "-b -Or t.spin");
  std::string img = dir.read("t.binary");
  ASSERT_GE(img.size(), 0x20u);
  // main and b stay: the header long's byte 2 is methods + 1.
  EXPECT_EQ(static_cast<uint8_t>(img[16 + 2]), 3);
  // main calls method 2 (b, renumbered from 4): 01 05 02.
  std::string call("\x01\x05\x02", 3);
  EXPECT_NE(img.find(call), std::string::npos);
}

// Two identical objects of three methods under different names, and a top
// object that calls method one of the first and method two of the second.
const char* const kTwin = "PUB one\n  return 1\nPUB two\n  return 2\nPUB three\n  return 3\n";
const char* const kTwinsTop = "OBJ\n  a : \"twina\"\n  b : \"twinb\"\nPUB main\n  a.one\n  b.two\n";

void WriteFoldedTwinsProgram(const ScratchDir& dir) {
  dir.write("twina.spin", kTwin);
  dir.write("twinb.spin", kTwin);
  dir.write("t.spin", kTwinsTop);
}

// Two identical objects under different names fold into one. Each parent's
// call resolves on its own object's symbols, so with -Or the survivor must
// keep what either's callers use, under the same indexes.
TEST(UnusedSymbols, FoldedTwinsKeepTheirCallersMethods) {
  ScratchDir dir;
  WriteFoldedTwinsProgram(dir);
  Tvkc(dir.path(), "-b -Or t.spin");
  std::string img = dir.read("t.binary");
  ASSERT_GE(img.size(), 0x30u);
  auto byte = [&](uint32_t a) { return static_cast<uint32_t>(static_cast<uint8_t>(img[a])); };
  auto word = [&](uint32_t a) { return byte(a) | (byte(a + 1) << 8); };
  // The top object's sub-object entries (longs 2 and 3) both lead to the one
  // copy of the twin left in the image.
  uint32_t first = 16 + word(16 + 8);
  uint32_t second = 16 + word(16 + 12);
  ASSERT_EQ(first, second);
  ASSERT_LT(first + 12, img.size());
  EXPECT_EQ(byte(first + 2), 3u) << "the twin keeps methods one and two";
  // Method 1 pushes 1, method 2 pushes 2.
  uint32_t m1 = first + word(first + 4);
  uint32_t m2 = first + word(first + 8);
  ASSERT_LT(m2 + 1, img.size());
  EXPECT_EQ(byte(m1), 0x36u);
  EXPECT_EQ(byte(m2), 0x37u);
  EXPECT_EQ(byte(m2 + 1), 0x00u);
}

// -Or must give exactly the image of the same program with its unused
// methods deleted from the source: every call that is left then names the
// method it named before, under its new index. A method that only removed
// methods call stays (its use was counted when they were compiled).
struct RemovalCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> full;     // file, source
  std::vector<std::pair<std::string, std::string>> reduced;  // without the unused methods
};

TEST(UnusedSymbols, RemovalGivesTheImageOfTheSourceWithoutThem) {
  const char* twinKept = "PUB one\n  return 1\nPUB two\n  return 2\n";
  const RemovalCase cases[] = {
      {"methods of the top and of a sub-object",
       {{"t.spin",
         "OBJ\n  s : \"sub\"\nPUB main\n  s.b\n  c\nPUB spare\n  return 9\nPRI c\n  return 3\n"},
        {"sub.spin",
         "PUB a\n  return e\nPUB b\n  return d\nPRI c2\n  return string(\"gone\")\n"
         "PRI d\n  return 4\nPRI e\n  return 5\n"}},
       {{"t.spin", "OBJ\n  s : \"sub\"\nPUB main\n  s.b\n  c\nPRI c\n  return 3\n"},
        {"sub.spin", "PUB b\n  return d\nPRI d\n  return 4\nPRI e\n  return 5\n"}}},
      {"calls inside the object after a removed method",
       {{"t.spin",
         "PUB main\n  r1\n  r3\nPUB u1\n  r2\nPRI r1\n  return 1\nPRI r2\n  return 2\n"
         "PRI r3\n  return r1 + 3\n"}},
       {{"t.spin",
         "PUB main\n  r1\n  r3\nPRI r1\n  return 1\nPRI r2\n  return 2\nPRI r3\n"
         "  return r1 + 3\n"}}},
      {"folded twins",
       {{"t.spin", kTwinsTop}, {"twina.spin", kTwin}, {"twinb.spin", kTwin}},
       {{"t.spin", kTwinsTop},
        {"twina.spin", twinKept},
        {"twinb.spin", twinKept}}},
  };
  for (const RemovalCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir full, reduced;
    for (const auto& [file, text] : c.full) full.write(file, text);
    for (const auto& [file, text] : c.reduced) reduced.write(file, text);
    auto a = Tvkc(full.path(), "-b -Or t.spin");
    auto b = Tvkc(reduced.path(), "-b t.spin");
    ASSERT_TRUE(full.exists("t.binary")) << a.out;
    ASSERT_TRUE(reduced.exists("t.binary")) << b.out;
    EXPECT_EQ(a.code, 0) << a.out;
    std::string removedImage = full.read("t.binary");
    std::string reducedImage = reduced.read("t.binary");
    EXPECT_EQ(removedImage.size(), reducedImage.size());
    EXPECT_TRUE(removedImage == reducedImage) << "images differ";
    // Without -Or the full program is larger: something was removed.
    Tvkc(full.path(), "-b t.spin");
    EXPECT_GT(full.read("t.binary").size(), removedImage.size());
  }
}

// Without -Or as well: a method of the copy left in the image that only the
// folded twin's callers use is used, and gets no note.
TEST(UnusedSymbols, FoldedTwinsCallersCountForTheNotes) {
  ScratchDir dir;
  WriteFoldedTwinsProgram(dir);
  auto out = Tvkc(dir.path(), "-b -w2 t.spin").out;
  std::vector<std::string> notes = NoteLines(Lines(out));
  ASSERT_EQ(notes.size(), 1u) << out;
  EXPECT_NE(notes[0].find("(5,5) Note : Public method \"three\" Unused"), std::string::npos)
      << notes[0];
}

TEST(UnusedSymbols, CorpusImagesNeverGrowWithRemoval) {
  if (!std::filesystem::exists(std::string(TVK_SHARED_DIR) + "/corpus/programs.tsv"))
    GTEST_SKIP() << "no corpus at " << TVK_SHARED_DIR;
  std::vector<Program> programs = CorpusPrograms();
  std::vector<std::vector<std::string>> problems(programs.size());
  std::vector<char> compared(programs.size(), 0);
  e2e::ParallelFor(programs.size(), [&](size_t i) {
    const Program& p = programs[i];
    std::string full = PlainImage(p);
    if (full.empty()) return;
    ScratchDir reducedDir;
    tvktest::Compiled reduced = tvktest::CompileIn(reducedDir, p.files, "-Or " + p.args, p.top);
    if (reduced.binary.empty()) {
      problems[i].push_back(p.name + " -Or failed:\n" + reduced.run.out);
      return;
    }
    if (reduced.run.code != 0)
      problems[i].push_back(p.name + ": exit code " + std::to_string(reduced.run.code) + "\n" +
                            reduced.run.out);
    if (reduced.binary.size() > full.size())
      problems[i].push_back(p.name + ": -Or made the image larger");
    // A program that loses no method keeps its image byte for byte.
    if (reduced.binary.size() == full.size() && reduced.binary != full)
      problems[i].push_back(p.name + ": -Or changed an image that lost nothing");
    compared[i] = 1;
  });
  EXPECT_GT(std::count(compared.begin(), compared.end(), 1), 0);
  for (const auto& list : problems)
    for (const auto& p : list) ADD_FAILURE() << p;
}

}  // namespace
