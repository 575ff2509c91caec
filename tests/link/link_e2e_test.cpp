// The linker end to end: small programs compiled by tvkc, their images read
// back. Skipped while the compiler cannot yet compile an empty method.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "image.h"
#include "support/compile.h"
#include "support/files.h"
#include "support/text.h"

using tvktest::RunResult;
using tvktest::ScratchDir;

namespace {

using Files = std::map<std::string, std::string>;

// The image read as the header words, object tables and entries it holds.
struct Compiled : tvktest::Compiled {
  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(binary.data()); }
  uint32_t Long(size_t at) const {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(at + i < binary.size() ? binary[at + i] : 0);
    return v;
  }
  uint32_t Word(size_t at) const { return Long(at) & 0xFFFF; }
  uint8_t Byte(size_t at) const { return at < binary.size() ? static_cast<uint8_t>(binary[at]) : 0; }
  // Object starts, walking the length words from PBASE to VBASE.
  std::vector<uint32_t> Objects() const {
    std::vector<uint32_t> r;
    for (uint32_t at = 16; at < Word(8) && r.size() < 300;) {
      r.push_back(at);
      uint32_t len = Word(at);
      if (len == 0) break;
      at += len;
    }
    return r;
  }
  // First byte behind an object's tables: its DAT data.
  uint8_t FirstDatByte(uint32_t start) const {
    return Byte(start + 4 * (Byte(start + 2) + Byte(start + 3)));
  }
  // Absolute address of the child named by sub-object entry e (from 0).
  uint32_t Child(uint32_t start, int e) const {
    return start + Word(start + 4 * (Byte(start + 2) + e));
  }
};

Compiled Build(const ScratchDir& dir, const Files& files, const std::string& args,
               const std::string& out = "top") {
  return {tvktest::CompileIn(dir, tvktest::NamedFiles(files.begin(), files.end()), args, out)};
}

class LinkEndToEnd : public ::testing::Test {
 protected:
  ScratchDir dir;
};

struct ClockCase {
  const char* con;
  uint8_t mode;
  uint32_t frequency;
};

TEST_F(LinkEndToEnd, ClockModeAndFrequency) {
  const ClockCase cases[] = {
      {"", 0x00, 12000000},
      {"_clkmode = rcfast", 0x00, 12000000},
      {"_clkmode = rcslow", 0x01, 20000},
      {"_clkmode = rcslow\n  _xinfreq = 5_000_000", 0x01, 20000},
      {"_clkmode = xinput", 0x62, 12000000},
      {"_clkmode = xtal1", 0x2A, 12000000},
      {"_clkmode = xtal2", 0x32, 12000000},
      {"_clkmode = xtal3", 0x3A, 12000000},
      {"_clkmode = xtal1 + pll1x", 0x6B, 12000000},
      {"_clkmode = xtal1 + pll16x", 0x6F, 16 * 12000000u},
      {"_clkmode = xtal2 + pll8x", 0x76, 8 * 12000000},
      {"_clkmode = xtal3 + pll4x", 0x7D, 4 * 12000000},
      {"_clkmode = xtal1 + pll2x", 0x6C, 2 * 12000000},
      {"_clkmode = xinput + pll16x", 0x22, 12000000},
      {"_clkmode = xtal1 + pll16x\n  _xinfreq = 5_000_000", 0x6F, 80000000},
      {"_clkmode = xtal1 + pll16x\n  _clkfreq = 80_000_000", 0x6F, 80000000},
      {"_clkmode = $7FF", 0x22, 12000000},
  };
  for (const ClockCase& c : cases) {
    ScratchDir d;
    Compiled r = Build(d, {{"top.spin", std::string("CON\n  ") + c.con + "\nPUB main\n"}},
                       "-b top.spin");
    ASSERT_GE(r.binary.size(), 16u) << c.con << "\n" << r.run.out;
    EXPECT_EQ(r.Byte(4), c.mode) << c.con;
    EXPECT_EQ(r.Long(0), c.frequency) << c.con;
  }
}

TEST_F(LinkEndToEnd, ClockDeclarationErrorsNameTheTopObject) {
  // Both messages stand at the _xinfreq definition.
  struct {
    const char* con;
    const char* message;
  } cases[] = {
      {"_clkmode = xtal1 + pll16x\n  _xinfreq = 5_000_000\n  _clkfreq = 80_000_000",
       "top(3,3) Error : Must only declare _clkfreq OR _xinfreq"},
      {"_xinfreq = 5_000_000", "top(2,3) Error : _xinfreq specified with no _clkmode"},
  };
  for (const auto& c : cases) {
    ScratchDir d;
    Compiled r = Build(d,
                       {{"top.spin", std::string("CON\n  ") + c.con +
                                         "\nOBJ\n  s : \"sub\"\nPUB main\n  s.f\n"},
                        {"sub.spin", "PUB f\n"}},
                       "-b top.spin");
    EXPECT_EQ(r.run.code, 1) << r.run.out;
    EXPECT_TRUE(r.binary.empty());
    EXPECT_NE(r.run.out.find(c.message), std::string::npos)
        << r.run.out;
    EXPECT_EQ(r.run.out.find("Program size"), std::string::npos);
  }
}

// The image's size for `longs` longs of DAT data, with the given CON lines.
Compiled Sized(const ScratchDir& d, const std::string& con, int longs) {
  return Build(d,
               {{"top.spin", "CON\n" + con + "PUB main\nDAT\n  long 0[" + std::to_string(longs) +
                                 "]\n"}},
               "-b top.spin");
}

TEST_F(LinkEndToEnd, StackAndFreeRequestsBoundTheImage) {
  Compiled base = Sized(dir, "", 1);
  ASSERT_GT(base.binary.size(), 16u) << base.run.out;
  int32_t fixed = static_cast<int32_t>(base.Word(8)) - 4;  // VBASE without the DAT long
  auto longsFor = [&](int32_t vbase) { return (vbase - fixed) / 4; };

  // Default 64 bytes of stack: 12 bytes too many.
  {
    ScratchDir d;
    Compiled r = Sized(d, "", longsFor(32768 - 64 + 12));
    EXPECT_NE(r.run.out.find("Binary too large for RAM by 3 Longs"), std::string::npos) << r.run.out;
    EXPECT_TRUE(r.binary.empty());
  }
  {
    ScratchDir d;
    Compiled r = Sized(d, "", longsFor(32768 - 64));
    EXPECT_EQ(r.run.code, 0) << r.run.out;
    EXPECT_EQ(r.Word(8), 32768 - 64);
  }
  // _stack and _free count in longs.
  {
    ScratchDir d;
    Compiled r = Sized(d, "  _stack = 100\n  _free = 28\n", longsFor(32768 - 512 + 4));
    EXPECT_NE(r.run.out.find("Binary too large for RAM by 1 Longs"), std::string::npos) << r.run.out;
  }
  // With nothing kept back, the stack markers and the first frame must still
  // fit below $8000: an image whose DCURR would wrap is refused.
  {
    ScratchDir d;
    Compiled r = Sized(d, "  _stack = 0\n  _free = 0\n", longsFor(32768 - 16));
    ASSERT_EQ(r.run.code, 0) << r.run.out;
    EXPECT_EQ(r.Word(10), 32768 - 8);
    EXPECT_EQ(r.Word(14), 32768 - 4);
    std::vector<uint8_t> full(kHubSize, 0);
    std::copy(r.binary.begin(), r.binary.end(), full.begin());
    SetImageLong(full.data(), r.Word(10) - 8, StackMarker);
    SetImageLong(full.data(), r.Word(10) - 4, StackMarker);
    EXPECT_TRUE(ImageChecksumValid(full.data(), r.Word(10)));
  }
  {
    ScratchDir d;
    Compiled r = Sized(d, "  _stack = 0\n  _free = 0\n", longsFor(32768 - 12));
    EXPECT_NE(r.run.out.find("Binary too large for RAM by 1 Longs"), std::string::npos) << r.run.out;
    EXPECT_TRUE(r.binary.empty());
  }
}

TEST_F(LinkEndToEnd, EachObjectFollowsEveryObjectThatUsesIt) {
  Compiled r = Build(dir,
                     {{"top.spin", "OBJ\n  a : \"a\"\n  b : \"b\"\nPUB main\n  a.f\n  b.f\nDAT\n  byte $70\n"},
                      {"a.spin", "OBJ\n  c : \"c\"\nPUB f\n  c.f\nDAT\n  byte $A1\n"},
                      {"b.spin", "OBJ\n  c : \"c\"\nPUB f\n  c.f\nDAT\n  byte $B1\n"},
                      {"c.spin", "PUB f\nDAT\n  byte $C1\n"}},
                     "-b top.spin");
  ASSERT_EQ(r.run.code, 0) << r.run.out;
  std::vector<uint32_t> objs = r.Objects();
  ASSERT_EQ(objs.size(), 4u);
  std::vector<uint8_t> order;
  for (uint32_t o : objs) order.push_back(r.FirstDatByte(o));
  EXPECT_EQ(order, (std::vector<uint8_t>{0x70, 0xA1, 0xB1, 0xC1}));
  EXPECT_EQ(r.Child(objs[0], 0), objs[1]);
  EXPECT_EQ(r.Child(objs[0], 1), objs[2]);
  EXPECT_EQ(r.Child(objs[1], 0), objs[3]);
  EXPECT_EQ(r.Child(objs[2], 0), objs[3]);
  EXPECT_NE(r.run.out.find("Program size is " + std::to_string((r.Word(8) - 16) / 4) + " longs\n"),
            std::string::npos);
}

TEST_F(LinkEndToEnd, IdenticalObjectsOfDifferentNamesAreStoredOnce) {
  Compiled r = Build(dir,
                     {{"top.spin", "OBJ\n  x : \"x1\"\n  y : \"x2\"\nPUB main\n  x.f\n  y.f\n"},
                      {"x1.spin", "PUB f\nDAT\n  byte $33\n"},
                      {"x2.spin", "PUB f\nDAT\n  byte $33\n"}},
                     "-b top.spin");
  ASSERT_EQ(r.run.code, 0) << r.run.out;
  std::vector<uint32_t> objs = r.Objects();
  ASSERT_EQ(objs.size(), 2u);
  EXPECT_EQ(r.Child(objs[0], 0), objs[1]);
  EXPECT_EQ(r.Child(objs[0], 1), objs[1]);
}

TEST_F(LinkEndToEnd, SameCodeWithDifferentChildrenIsNotFolded) {
  Compiled r = Build(dir,
                     {{"top.spin", "OBJ\n  p : \"p1\"\n  q : \"p2\"\nPUB main\n  p.f\n  q.f\n"},
                      {"p1.spin", "OBJ\n  c : \"k1\"\nPUB f\n  c.f\n"},
                      {"p2.spin", "OBJ\n  c : \"k2\"\nPUB f\n  c.f\n"},
                      {"k1.spin", "PUB f\nDAT\n  byte 1\n"},
                      {"k2.spin", "PUB f\nDAT\n  byte 2\n"}},
                     "-b top.spin");
  ASSERT_EQ(r.run.code, 0) << r.run.out;
  std::vector<uint32_t> objs = r.Objects();
  ASSERT_EQ(objs.size(), 5u);
  uint32_t p1 = r.Child(objs[0], 0), p2 = r.Child(objs[0], 1);
  EXPECT_NE(p1, p2);
  EXPECT_EQ(r.FirstDatByte(r.Child(p1, 0)), 1);
  EXPECT_EQ(r.FirstDatByte(r.Child(p2, 0)), 2);
}

// "@@@" gives the absolute hub address, which only the layout passes know.
TEST_F(LinkEndToEnd, AbsoluteAddressesUseTheFinalPlacement) {
  Compiled r = Build(dir,
                     {{"top.spin", "OBJ\n  s : \"sub\"\nPUB main\n  s.f\nDAT\n  long 1, 2, 3\n"},
                      {"sub.spin", "PUB f\nDAT\ntbl  long @@@tbl, @@@nxt\nnxt  long 0\n"}},
                     "-b top.spin");
  ASSERT_EQ(r.run.code, 0) << r.run.out;
  std::vector<uint32_t> objs = r.Objects();
  ASSERT_EQ(objs.size(), 2u);
  uint32_t dat = objs[1] + 4 * (r.Byte(objs[1] + 2) + r.Byte(objs[1] + 3));
  EXPECT_EQ(r.Long(dat), dat);
  EXPECT_EQ(r.Long(dat + 4), dat + 8);
}

TEST_F(LinkEndToEnd, RemovalOptionDropsUnusedMethodsOfSubObjects) {
  Files files{{"top.spin", "OBJ\n  a : \"a\"\nPUB main\n  a.g\n"},
              {"a.spin", "PUB f\n  result := 1\nPUB g\n  result := 2\nPRI h\n  result := 3\n"}};
  Compiled plain = Build(dir, files, "-b top.spin");
  ASSERT_EQ(plain.run.code, 0) << plain.run.out;
  ScratchDir d2;
  Compiled removed = Build(d2, files, "-b -Or top.spin");
  ASSERT_EQ(removed.run.code, 0) << removed.run.out;
  std::vector<uint32_t> a = plain.Objects(), b = removed.Objects();
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(plain.Byte(a[1] + 2), 4);    // three methods + 1
  EXPECT_EQ(removed.Byte(b[1] + 2), 2);  // only g is left
  EXPECT_LT(removed.Word(8), plain.Word(8));
}

// With -Or, a folded twin's callers still call through the object that
// stands for it: what either one's callers use must stay in both.
TEST_F(LinkEndToEnd, RemovalOptionKeepsWhatAFoldedTwinsCallersUse) {
  std::string twin = "PUB f\n  result := 1\nPUB g\n  result := 2\nPUB h\n  result := 3\n";
  Compiled r = Build(dir,
                     {{"top.spin", "OBJ\n  x : \"x1\"\n  y : \"x2\"\nPUB main\n  x.g\n  y.f\n"},
                      {"x1.spin", twin},
                      {"x2.spin", twin}},
                     "-b -Or top.spin");
  ASSERT_EQ(r.run.code, 0) << r.run.out;
  std::vector<uint32_t> objs = r.Objects();
  ASSERT_EQ(objs.size(), 2u);
  EXPECT_EQ(r.Byte(objs[1] + 2), 3) << "f and g stay, h goes";
  EXPECT_EQ(r.Child(objs[0], 0), objs[1]);
  EXPECT_EQ(r.Child(objs[0], 1), objs[1]);
}

TEST_F(LinkEndToEnd, OutputFilesOfOneCompilation) {
  Compiled r = Build(dir, {{"top.spin", "VAR\n  long v[2]\nPUB main\n  v := 1\nDAT\n  long $11223344, 5\n"}},
                     "-b -e -c top.spin");
  ASSERT_EQ(r.run.code, 0) << r.run.out;
  std::string eeprom = dir.read("top.eeprom");
  ASSERT_EQ(eeprom.size(), 32768u);
  ASSERT_EQ(r.binary.size(), r.Word(8));
  EXPECT_EQ(eeprom.substr(0, r.binary.size()), r.binary);
  uint16_t dbase = r.Word(10);
  EXPECT_EQ(dbase, r.Word(8) + 8 + 8);
  EXPECT_EQ(eeprom.substr(dbase - 8, 8), std::string("\xFF\xFF\xF9\xFF\xFF\xFF\xF9\xFF", 8));
  EXPECT_TRUE(ImageChecksumValid(reinterpret_cast<const uint8_t*>(eeprom.data()), dbase));
  EXPECT_EQ(dir.read("top.dat"), std::string("\x44\x33\x22\x11\x05\x00\x00\x00", 8));
}

TEST_F(LinkEndToEnd, DatFileOfTopWithoutDatIsEmpty) {
  Compiled r = Build(dir, {{"top.spin", "PUB main\n"}}, "-c top.spin");
  ASSERT_EQ(r.run.code, 0) << r.run.out;
  ASSERT_TRUE(dir.exists("top.dat"));
  EXPECT_EQ(dir.read("top.dat"), "");
  EXPECT_FALSE(dir.exists("top.binary"));
}

TEST_F(LinkEndToEnd, OutputThatCannotBeCreatedEndsTheRunWith217) {
  Compiled r = Build(dir, {{"top.spin", "PUB main\n"}}, "-b -e -o no/such/dir/out top.spin");
  EXPECT_EQ(r.run.code, 217) << r.run.out;
}

// A top object whose sub-object is found only through the -L path list
// `list`, which names the folder lib; `more` files besides.
Files Listed(const std::string& list, Files more = {}) {
  more["top.spin"] = "OBJ\n  s : \"ser\"\nPUB main\n  s.f\n";
  more["lib/ser.spin"] = "PUB f\n";
  more[list] = "lib\n";
  return more;
}

// An output path that names, on disk, a file the compilation read (a source,
// a FILE include or a -L path list) is refused before anything is written, however it is
// spelled or linked; the input keeps its bytes.
TEST_F(LinkEndToEnd, OutputThatIsAnInputIsNotWritten) {
  const std::string data(64, '\x5A');
  struct Case {
    const char* what;
    Files files;
    const char* symlink;   // made to point at `target` ("" for none)
    const char* hardlink;  // made as a second name of `target` ("" for none)
    const char* target;    // the input that must stay as it was
    std::string args;
    const char* notWritten;  // an earlier output of the run, left unwritten too
    std::string report;
  } cases[] = {
      {"-c over the FILE include", {{"logo.spin", "PUB main\nDAT\npic file \"logo.dat\"\n"}, {"logo.dat", data}},
       "", "", "logo.dat", "-b -c logo.spin", "logo.binary",
       "Unhandled failure: Unable to write file logo.dat: it is an input of this compilation "
       "(read as ./logo.dat)"},
      {"-o naming the FILE include", {{"y.spin", "PUB main\nDAT\nx file \"x.binary\"\n"}, {"x.binary", data}},
       "", "", "x.binary", "-b -o x y.spin", "",
       "Unhandled failure: Unable to write file x.binary: it is an input of this compilation "
       "(read as ./x.binary)"},
      {"the same file spelled ./", {{"y.spin", "PUB main\nDAT\nx file \"x.binary\"\n"}, {"x.binary", data}},
       "", "", "x.binary", "-b -o ./x y.spin", "",
       "Unhandled failure: Unable to write file ./x.binary: it is an input of this compilation"},
      {"a symbolic link to the top source", {{"t.spin", "PUB main\n"}},
       "t.eeprom", "", "t.spin", "-b -e t.spin", "t.binary",
       "Unhandled failure: Unable to write file t.eeprom: it is an input of this compilation "
       "(read as ./t.spin)"},
      {"a hard link to a library object's source",
       {{"top.spin", "OBJ\n  s : \"ser\"\nPUB main\n  s.f\n"}, {"lib/ser.spin", "PUB f\n"}},
       "", "top.list", "lib/ser.spin", "-b -l -L lib top.spin", "top.binary",
       "Unhandled failure: Unable to write file top.list: it is an input of this compilation "
       "(read as lib/ser.spin)"},
      // A -L path-list file is read as well: overwritten, the next build
      // would no longer find the library.
      {"-l over the -L path list", Listed("top.list"), "", "", "top.list",
       "-b -l -L top.list top.spin", "top.binary",
       "Unhandled failure: Unable to write file top.list: it is an input of this compilation"},
      {"-b over the -L path list spelled ./", Listed("x.binary"), "", "", "x.binary",
       "-b -o x -L ./x.binary top.spin", "",
       "Unhandled failure: Unable to write file x.binary: it is an input of this compilation "
       "(read as ./x.binary)"},
      {"-e over the -L path list", Listed("top.eeprom"), "", "", "top.eeprom",
       "-b -e -L top.eeprom top.spin", "top.binary",
       "Unhandled failure: Unable to write file top.eeprom: it is an input of this compilation"},
      {"-c over the -L path list", Listed("top.dat"), "", "", "top.dat", "-c -L top.dat top.spin", "",
       "Unhandled failure: Unable to write file top.dat: it is an input of this compilation"},
      {"a symbolic link to the -L path list", Listed("paths.txt"), "top.list", "", "paths.txt",
       "-l -L paths.txt top.spin", "",
       "Unhandled failure: Unable to write file top.list: it is an input of this compilation "
       "(read as paths.txt)"},
      {"a hard link to the -L path list", Listed("paths.txt"), "", "top.eeprom", "paths.txt",
       "-b -e -L paths.txt top.spin", "top.binary",
       "Unhandled failure: Unable to write file top.eeprom: it is an input of this compilation "
       "(read as paths.txt)"},
      {"the -L path list read through a symbolic link", Listed("top.list"), "paths", "", "top.list",
       "-l -L paths top.spin", "",
       "Unhandled failure: Unable to write file top.list: it is an input of this compilation "
       "(read as paths)"},
      {"the second of two -L path lists", Listed("top.list", {{"first.txt", "nowhere\n"}}), "", "",
       "top.list", "-b -l -L first.txt -L top.list top.spin", "top.binary",
       "Unhandled failure: Unable to write file top.list: it is an input of this compilation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir d;
    for (const auto& [name, bytes] : c.files) d.write(name, bytes);
    if (*c.symlink) {
      ASSERT_EQ(symlink(c.target, d.file(c.symlink).c_str()), 0);
    }
    if (*c.hardlink) {
      ASSERT_EQ(link(d.file(c.target).c_str(), d.file(c.hardlink).c_str()), 0);
    }
    const std::string before = d.read(c.target);
    RunResult r = tvktest::Tvkc(d.path(), c.args);
    EXPECT_EQ(r.code, 217) << r.out;
    std::vector<std::string> lines = tvktest::Lines(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.report) << r.out;
    EXPECT_EQ(d.read(c.target), before);
    if (*c.notWritten) {
      EXPECT_FALSE(d.exists(c.notWritten));
    }
  }
}

// The archive over a -L path list. Its name carries the second the run
// makes it, so the list is linked under every name a run starting within
// the next half minute can take.
TEST_F(LinkEndToEnd, ArchiveOverTheLibraryPathListIsNotWritten) {
  for (const auto& [name, bytes] : Listed("paths.txt")) dir.write(name, bytes);
  const std::time_t now = std::time(nullptr);
  for (std::time_t t = now - 1; t <= now + 30; ++t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char name[64];
    std::strftime(name, sizeof name, "top-tvkc-archive-%y%m%d-%H%M%S.zip", &tm);
    ASSERT_EQ(link(dir.file("paths.txt").c_str(), dir.file(name).c_str()), 0) << name;
  }
  RunResult r = tvktest::Tvkc(dir.path(), "-a -L paths.txt top.spin");
  EXPECT_EQ(r.code, 217) << r.out;
  std::vector<std::string> lines = tvktest::Lines(r.out);
  ASSERT_FALSE(lines.empty());
  const std::string start = "Unhandled failure: Unable to write file top-tvkc-archive-";
  const std::string end = ".zip: it is an input of this compilation (read as paths.txt)";
  EXPECT_EQ(lines.back().rfind(start, 0), 0u) << r.out;
  ASSERT_GE(lines.back().size(), end.size());
  EXPECT_EQ(lines.back().substr(lines.back().size() - end.size()), end) << r.out;
  EXPECT_EQ(dir.read("paths.txt"), "lib\n");
}

// The report of an output that cannot be created or written ends with the
// system's reason, for every kind of output.
TEST_F(LinkEndToEnd, FailedOutputReportsTheSystemsReason) {
  struct Case {
    const char* what;
    const char* folder;   // made in the way ("" for none)
    const char* fullLink;  // a link to /dev/full ("" for none)
    std::string args;
    std::string report;  // the whole last line, or its start for the archive's time-stamped name
  } cases[] = {
      {"missing folder", "", "", "-b -o \"no dir/x\" t.spin",
       "Unhandled failure: Unable to create file no dir/x.binary: No such file or directory"},
      {"folder in the way", "x.eeprom", "", "-e -o x t.spin",
       "Unhandled failure: Unable to create file x.eeprom: Is a directory"},
      {"full device", "", "x.binary", "-b -o x t.spin",
       "Unhandled failure: Unable to write file x.binary: No space left on device"},
      {".dat on a full device", "", "t.dat", "-c t.spin",
       "Unhandled failure: Unable to write file t.dat: No space left on device"},
      {"listing, folder in the way", "t.list", "", "-l t.spin",
       "Unhandled failure: Unable to create file t.list: Is a directory"},
      {"listing on a full device", "", "t.list", "-l t.spin",
       "Unhandled failure: Unable to write file t.list: No space left on device"},
      {"archive, missing folder", "", "", "-a -o gone/x t.spin",
       "Unhandled failure: Unable to create archive gone/x-tvkc-archive-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir d;
    d.write("t.spin", "PUB main\nDAT\n  long 1\n");  // DAT data: the .dat file is not empty
    if (*c.folder) std::filesystem::create_directory(d.file(c.folder));
    if (*c.fullLink) {
      ASSERT_EQ(symlink("/dev/full", d.file(c.fullLink).c_str()), 0);
    }
    RunResult r = tvktest::Tvkc(d.path(), c.args);
    EXPECT_EQ(r.code, 217) << r.out;
    std::vector<std::string> lines = tvktest::Lines(r.out);
    ASSERT_FALSE(lines.empty());
    if (c.report.back() == '-') {
      EXPECT_EQ(lines.back().rfind(c.report, 0), 0u) << r.out;
      EXPECT_NE(lines.back().find(".zip: No such file or directory"), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(lines.back(), c.report) << r.out;
    }
  }
}

// The files of a run that writes outputs: t.spin, whose listing is some 8 KB
// and its image under 1 KB, and n.spin, which takes 20 KB that do not
// deflate into its image and its archive.
Files OutputSources() {
  std::string longs;
  for (int i = 0; i < 200; ++i) longs += "  long " + std::to_string(i) + "\n";
  return {{"t.spin", "PUB main\nDAT\n" + longs},
          {"n.spin", "PUB main\nDAT\n  b file \"noise.bin\"\n"},
          {"noise.bin", tvktest::NoiseBytes(20000)}};
}

// Every entry of the folder, hidden ones too.
std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.insert(e.path().filename().string());
  return names;
}

// The one .zip of the folder, or "".
std::string ArchiveIn(const std::string& folder) {
  std::string zip;
  for (const std::string& name : Entries(folder))
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".zip") == 0) zip = name;
  return zip;
}

// The listing tvkc writes for args, from a run of its own.
std::string ListingOf(const std::string& args) {
  ScratchDir d;
  for (const auto& [name, bytes] : OutputSources()) d.write(name, bytes);
  tvktest::Tvkc(d.path(), args);
  return d.read("t.list");
}

// A write that fails part way (files limited to 4 KB, SIGXFSZ ignored, so
// the write fails with EFBIG) ends the run with 217 and the system's reason,
// leaves the earlier output whole, or none, and no other file; the outputs
// finished before it stay written.
TEST_F(LinkEndToEnd, FailedWriteLeavesTheEarlierOutputWhole) {
  struct Case {
    const char* what;
    std::string args;
    const char* earlier;   // an output there before the run ("" for none)
    const char* finished;  // an output written whole before the failure ("" for none)
    std::string report;    // the last line, or its start and end around the archive's name
    std::string reportEnd;
  } cases[] = {
      {"listing", "-b -l t.spin", "t.list", "t.binary",
       "Unhandled failure: Unable to write file t.list: File too large", ""},
      {"eeprom", "-e t.spin", "t.eeprom", "",
       "Unhandled failure: Unable to write file t.eeprom: File too large", ""},
      {"archive", "-a n.spin", "", "",
       "Unhandled failure: Unable to add noise.bin to archive n-tvkc-archive-",
       ".zip: File too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir d;
    std::set<std::string> entries;
    for (const auto& [name, bytes] : OutputSources()) {
      d.write(name, bytes);
      entries.insert(name);
    }
    if (*c.earlier) {
      d.write(c.earlier, "earlier\n");
      entries.insert(c.earlier);
    }
    if (*c.finished) entries.insert(c.finished);
    RunResult r = tvktest::RunIn(
        d.path(), "ulimit -f 8; trap '' XFSZ; exec " + tvktest::Quote(TVKC_PATH) + " " + c.args);
    EXPECT_EQ(r.code, 217) << r.out;
    std::vector<std::string> lines = tvktest::Lines(r.out);
    ASSERT_FALSE(lines.empty());
    if (c.reportEnd.empty()) {
      EXPECT_EQ(lines.back(), c.report) << r.out;
    } else {
      EXPECT_EQ(lines.back().rfind(c.report, 0), 0u) << r.out;
      EXPECT_EQ(lines.back().substr(lines.back().size() - c.reportEnd.size()), c.reportEnd);
    }
    EXPECT_EQ(Entries(d.path()), entries);
    if (*c.earlier) {
      EXPECT_EQ(d.read(c.earlier), "earlier\n");
    }
    if (*c.finished) {
      EXPECT_GT(d.read(c.finished).size(), 16u);
    }
  }
}

// What a run needs in its environment to get a signal from the test shim
// (see signal_shim.cpp) at a point of writing a file whose name holds
// `watched`: after its `fwrite`th fwrite, or as it is renamed ("" for that).
std::vector<std::string> SignalAt(int sig, const std::string& watched, const std::string& fwrite) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {std::string("LD_PRELOAD=") + TVK_SIGNAL_SHIM,
          "TVK_SHIM_SIGNAL=" + std::to_string(sig),
          "TVK_SHIM_NAME=" + watched,
          fwrite.empty() ? "TVK_SHIM_RENAME=1" : "TVK_SHIM_FWRITE=" + fwrite,
          // The sanitizers' runtime otherwise insists on being loaded first.
          std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
              "verify_asan_link_order=0"};
}

// SIGINT, SIGTERM or SIGHUP while the listing or the archive is written:
// the run dies by the signal (a shell sees 128 + its number), the earlier
// listing stays whole, no archive is left, nor any other file. A signal as
// the finished file is put in place waits for it: the new output is there
// whole.
TEST_F(LinkEndToEnd, SignalWhileWritingLeavesTheEarlierOutputWhole) {
  const std::string listing = ListingOf("-l t.spin");
  ASSERT_GT(listing.size(), 4096u);
  struct Case {
    const char* what;
    bool archive;        // the archive is written, else the listing
    const char* fwrite;  // the fwrite the signal follows; "" for the rename
  } cases[] = {
      {"listing written", false, "3"},
      {"archive written", true, "2"},
      {"listing put in place", false, ""},
      {"archive put in place", true, ""},
  };
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", " + strsignal(sig));
      ScratchDir d;
      std::set<std::string> entries{"t.list"};
      for (const auto& [name, bytes] : OutputSources()) {
        d.write(name, bytes);
        entries.insert(name);
      }
      d.write("t.list", "earlier\n");
      const bool replaced = !*c.fwrite;
      RunResult r = tvktest::RunInWith(
          d.path(), tvktest::Quote(TVKC_PATH) + (c.archive ? " -a n.spin" : " -l t.spin"),
          SignalAt(sig, c.archive ? ".zip" : ".list", c.fwrite));
      EXPECT_EQ(r.signal, sig) << r.out;
      EXPECT_EQ(r.code, 128 + sig);
      const std::string zip = ArchiveIn(d.path());
      if (c.archive && replaced) {
        ASSERT_FALSE(zip.empty());
        entries.insert(zip);
        auto test = tvktest::RunIn(d.path(), "unzip -t " + tvktest::Quote(zip));
        EXPECT_EQ(test.code, 0) << test.out;
      }
      EXPECT_EQ(Entries(d.path()), entries);
      EXPECT_EQ(d.read("t.list"), !c.archive && replaced ? listing : "earlier\n");
    }
  }
}

// A signal ignored when tvkc starts (under nohup, or as a background job)
// stays ignored while outputs are written: the run goes on and writes them.
TEST_F(LinkEndToEnd, SignalIgnoredAtStartStaysIgnored) {
  const std::string listing = ListingOf("-l t.spin");
  for (const char* sig : {"INT", "TERM", "HUP"}) {
    SCOPED_TRACE(sig);
    ScratchDir d;
    for (const auto& [name, bytes] : OutputSources()) d.write(name, bytes);
    d.write("t.list", "earlier\n");
    const int number = std::string(sig) == "INT"    ? SIGINT
                       : std::string(sig) == "TERM" ? SIGTERM
                                                    : SIGHUP;
    RunResult r = tvktest::RunInWith(
        d.path(),
        std::string("trap '' ") + sig + "; exec " + tvktest::Quote(TVKC_PATH) + " -l t.spin",
        SignalAt(number, ".list", "3"));
    EXPECT_EQ(r.signal, 0) << r.out;
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(d.read("t.list"), listing);
  }
}

// tvkc's command line run in the folder as the user nobody, for a test of
// what a folder's or a file's mode forbids: root may do anything. Empty
// when the tests run as root and setpriv cannot start tvkc as nobody here.
std::string AsUserWhomModesStop(const ScratchDir& d, const std::string& args) {
  const std::string tvkc = tvktest::Quote(TVKC_PATH) + " ";
  if (geteuid() != 0) return tvkc + args;
  chmod(d.path().c_str(), 0755);  // nobody must reach the scratch folder
  const std::string nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups " + tvkc;
  if (tvktest::RunIn(d.path(), nobody + "-vn").out != "0.15.3\n") return "";
  return nobody + args;
}

// A writable output in a folder that takes no new file, or that lets only
// the owner replace it (a sticky folder), is written in place, as it always
// was; with no output there, or one this user may not write, the report is
// the open's, as it always was, and the earlier file stays.
TEST_F(LinkEndToEnd, OutputWhereNoNewFileCanBeMade) {
  const std::string listing = ListingOf("-l t.spin");
  struct Case {
    const char* what;
    mode_t folderMode;
    int fileMode;  // of the earlier out/t.list; -1 for none
    int code;
    std::string content;  // out/t.list afterwards
    std::string report;   // the last line when the run fails
  } cases[] = {
      {"writable file, folder takes no new file", 0555, 0666, 0, listing, ""},
      {"no file, folder takes no new file", 0555, -1, 217, "",
       "Unhandled failure: Unable to create file out/t.list: Permission denied"},
      {"read-only file, writable folder", 0777, 0444, 217, "earlier\n",
       "Unhandled failure: Unable to create file out/t.list: Permission denied"},
      {"another user's writable file in a sticky folder", 01777, 0666, 0, listing, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir d;
    for (const auto& [name, bytes] : OutputSources()) d.write(name, bytes);
    std::filesystem::create_directory(d.file("out"));
    if (c.fileMode >= 0) {
      d.write("out/t.list", "earlier\n");
      chmod(d.file("out/t.list").c_str(), static_cast<mode_t>(c.fileMode));
    }
    chmod(d.file("out").c_str(), c.folderMode);
    const std::string command = AsUserWhomModesStop(d, "-l -o out/t t.spin");
    if (command.empty()) GTEST_SKIP() << "running with rights to write any folder";
    RunResult r = tvktest::RunIn(d.path(), command);
    chmod(d.file("out").c_str(), 0755);  // so that the scratch folder can go
    EXPECT_EQ(r.code, c.code) << r.out;
    if (!c.report.empty()) {
      std::vector<std::string> lines = tvktest::Lines(r.out);
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back(), c.report);
    }
    EXPECT_EQ(Entries(d.file("out")),
              c.content.empty() ? std::set<std::string>{} : std::set<std::string>{"t.list"});
    EXPECT_EQ(d.read("out/t.list"), c.content);
  }
}

TEST_F(LinkEndToEnd, ArchiveHoldsSourcesIncludedFileAndReadme) {
  Compiled r = Build(dir,
                     {{"demo.spin", "OBJ\n  s : \"ser\"\nPUB main\n  s.f\nDAT\nblob file \"data.bin\"\n"},
                      {"ser.spin", "PUB f\n"},
                      {"data.bin", std::string("\x01\x02\x03\x04", 4)}},
                     "-a demo.spin", "demo");
  ASSERT_EQ(r.run.code, 0) << r.run.out;
  std::string zip;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    if (e.path().extension() == ".zip") zip = e.path().filename().string();
  ASSERT_EQ(zip.rfind("demo-tvkc-archive-", 0), 0u) << zip;
  EXPECT_EQ(tvktest::RunIn(dir.path(), "unzip -t " + tvktest::Quote(zip)).code, 0);
  EXPECT_EQ(tvktest::RunIn(dir.path(), "unzip -Z1 " + tvktest::Quote(zip)).out,
            "demo.spin\nser.spin\ndata.bin\n_readme_.txt\n");
  std::string readme = tvktest::RunIn(dir.path(), "unzip -p " + tvktest::Quote(zip) + " _readme_.txt").out;
  EXPECT_EQ(readme.rfind("TVKC Propeller Archive\r\nCreated by Tevrik Compiler v0.15.3", 0), 0u) << readme;
  EXPECT_NE(readme.find("\r\nIncluded Objects : \r\ndemo\r\n  |\r\n  +-ser\r\n\r\nIncluded Files : \r\ndata.bin\r\n,\r\n - demo.spin\r\n - ser.spin\r\n,\r\n"),
            std::string::npos)
      << readme;
}

// Object indexes travel as 8 bits: 255 objects besides the top one still
// link, each entry reaching its own object; one more is refused. (15 groups
// of 16 leaves, since one object holds at most 254 methods and entries.)
TEST_F(LinkEndToEnd, ObjectIndexesUpTo255) {
  for (int extra : {0, 1}) {
    ScratchDir d;
    Files files;
    std::string top = "OBJ\n";
    for (int g = 1; g <= 15; ++g) {
      std::string gn = "group" + std::to_string(g);
      top += "  " + gn + " : \"" + gn + "\"\n";
      std::string group = "OBJ\n";
      int leaves = 16 + (g == 15 ? extra : 0);
      for (int l = 1; l <= leaves; ++l) {
        std::string ln = "leaf" + std::to_string(g) + "_" + std::to_string(l);
        group += "  l" + std::to_string(l) + " : \"" + ln + "\"\n";
        files[ln + ".spin"] = "PUB f\nDAT\n  long " + std::to_string(g * 100 + l) + "\n";
      }
      files[gn + ".spin"] = group + "PUB f\n  l1.f\nDAT\n  long " + std::to_string(g) + "\n";
    }
    files["top.spin"] = top + "PUB main\n  group1.f\n";
    Compiled r = Build(d, files, "-b top.spin");
    if (extra == 0) {
      ASSERT_EQ(r.run.code, 0) << r.run.out;
      ASSERT_EQ(r.Objects().size(), 256u);
      uint32_t topStart = 16;
      for (int g = 1; g <= 15; ++g) {
        uint32_t group = r.Child(topStart, g - 1);
        ASSERT_EQ(r.FirstDatByte(group), g);
        for (int l = 1; l <= 16; ++l)
          ASSERT_EQ(r.Long(r.Child(group, l - 1) + 8), static_cast<uint32_t>(g * 100 + l))
              << g << " " << l;
      }
    } else {
      EXPECT_EQ(r.run.code, 1) << r.run.out;
      EXPECT_TRUE(r.binary.empty());
      EXPECT_NE(r.run.out.find("Too many objects"), std::string::npos) << r.run.out;
    }
  }
}

}  // namespace
