// The linker end to end: small programs compiled by tvkc, their images read
// back. Skipped while the compiler cannot yet compile an empty method.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "image.h"
#include "support/compile.h"
#include "support/files.h"
#include "support/resource_limit.h"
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
// Every name the archive of output `stem` can take in a run that starts
// within the next half minute: it carries the second the run makes it.
std::vector<std::string> ArchiveNamesSoon(const std::string& stem) {
  std::vector<std::string> names;
  const std::time_t now = std::time(nullptr);
  for (std::time_t t = now - 1; t <= now + 30; ++t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char name[64];
    std::strftime(name, sizeof name, "-tvkc-archive-%y%m%d-%H%M%S.zip", &tm);
    names.push_back(stem + name);
  }
  return names;
}

TEST_F(LinkEndToEnd, ArchiveOverTheLibraryPathListIsNotWritten) {
  for (const auto& [name, bytes] : Listed("paths.txt")) dir.write(name, bytes);
  for (const std::string& name : ArchiveNamesSoon("top"))
    ASSERT_EQ(link(dir.file("paths.txt").c_str(), dir.file(name).c_str()), 0) << name;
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

// Writes OutputSources into d; their names, the entries the folder starts
// with.
std::set<std::string> WriteOutputSources(ScratchDir& d) {
  std::set<std::string> names;
  for (const auto& [name, bytes] : OutputSources()) {
    d.write(name, bytes);
    names.insert(name);
  }
  return names;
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

// A write that fails part way (files limited to 4 KB, SIGXFSZ at its
// default action, as in a shell after `ulimit -f 8`) ends the run with 217
// and the system's reason, as any failed write does, leaves the earlier
// output whole, or none, and no other file; the outputs finished before it
// stay written. Standard output past the limit ends the run the same way,
// before any output is written.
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
      {"standard output", "-b t.spin >> log.txt", "", "",
       "Unhandled failure: Unable to write to standard output: File too large", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir d;
    std::set<std::string> entries = WriteOutputSources(d);
    if (*c.earlier) {
      d.write(c.earlier, "earlier\n");
      entries.insert(c.earlier);
    }
    if (*c.finished) entries.insert(c.finished);
    // Standard output goes to a file already at the limit.
    const std::string log(4096, 'l');
    if (c.args.find("log.txt") != std::string::npos) {
      d.write("log.txt", log);
      entries.insert("log.txt");
    }
    RunResult r = tvktest::RunInWith(
        d.path(), "ulimit -f 8; exec " + tvktest::Quote(TVKC_PATH) + " " + c.args, {});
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
    if (entries.count("log.txt")) {
      EXPECT_EQ(d.read("log.txt"), log);
    }
  }
}

// What a run needs in its environment to load the test shim (see
// signal_shim.cpp) with the given settings ("TVK_SHIM_...=value").
std::vector<std::string> Shim(std::vector<std::string> settings) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  settings.push_back(std::string("LD_PRELOAD=") + TVK_SIGNAL_SHIM);
  // The sanitizers' runtime otherwise insists on being loaded first.
  settings.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                     "verify_asan_link_order=0");
  return settings;
}

// The shim's settings for a signal at a point of writing a file whose name
// holds `watched`: after its `fwrite`th fwrite, or as it is renamed ("" for
// that).
std::vector<std::string> SignalAt(int sig, const std::string& watched, const std::string& fwrite) {
  return Shim({"TVK_SHIM_SIGNAL=" + std::to_string(sig), "TVK_SHIM_NAME=" + watched,
               fwrite.empty() ? "TVK_SHIM_RENAME=1" : "TVK_SHIM_FWRITE=" + fwrite});
}

// A signal that ends a run from outside (SIGINT, SIGTERM, SIGHUP, SIGQUIT,
// SIGPIPE, the timers', the limits', the users', the real-time ones) while
// the listing or the archive is written: the run dies by the signal (a
// shell sees 128 + its number), the earlier listing stays whole, no archive
// is left, nor any other file. A signal as the finished file is put in
// place waits for it: the new output is there whole.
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
  // No core file from a run that SIGQUIT or SIGXCPU ends: it would land
  // among the files a test counts.
  tvktest::ResourceLimit noCore(RLIMIT_CORE, 0);
  for (int sig : tvktest::EndingSignals()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", " + strsignal(sig));
      ScratchDir d;
      std::set<std::string> entries = WriteOutputSources(d);
      entries.insert("t.list");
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
  for (int sig : tvktest::EndingSignals()) {
    SCOPED_TRACE(strsignal(sig));
    ScratchDir d;
    for (const auto& [name, bytes] : OutputSources()) d.write(name, bytes);
    d.write("t.list", "earlier\n");
    RunResult r = tvktest::RunInWith(d.path(),
                                     "trap '' " + std::to_string(sig) + "; exec " +
                                         tvktest::Quote(TVKC_PATH) + " -l t.spin",
                                     SignalAt(sig, ".list", "3"));
    EXPECT_EQ(r.signal, 0) << r.out;
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(d.read("t.list"), listing);
  }
}

// A signal that something caught before tvkc's own code ran (a profiler's
// SIGPROF, a library loaded first) keeps that handler while outputs are
// written: the handler sees the signal and the run goes on and writes them.
TEST_F(LinkEndToEnd, SignalCaughtAtStartKeepsItsHandler) {
  const std::string listing = ListingOf("-l t.spin");
  for (int sig : {SIGTERM, SIGPROF, SIGRTMIN + 3}) {
    SCOPED_TRACE(strsignal(sig));
    ScratchDir d;
    for (const auto& [name, bytes] : OutputSources()) d.write(name, bytes);
    d.write("t.list", "earlier\n");
    std::vector<std::string> shim = SignalAt(sig, ".list", "3");
    shim.push_back("TVK_SHIM_CATCH=" + std::to_string(sig));
    RunResult r = tvktest::RunInWith(d.path(), tvktest::Quote(TVKC_PATH) + " -l t.spin", shim);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("caught " + std::to_string(sig) + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(d.read("t.list"), listing);
  }
}

// Standard output a pipe whose reader is gone: the run ends by SIGPIPE (141
// in a shell) as it always did, whether it had printed before any output
// or writes an output meanwhile, and leaves the earlier output whole and no
// hidden file. Where SIGPIPE was ignored at the start, the failed printout
// ends the run with 217, after the outputs.
TEST_F(LinkEndToEnd, ClosedPipeOnStandardOutputEndsTheRunBySigpipe) {
  const std::string listing = ListingOf("-l t.spin");
  struct Case {
    const char* what;
    std::string command;
    const char* fwrite;  // the fwrite into t.list from which the pipe is closed; "" from the start
    int code;
  } cases[] = {
      {"closed from the start, no output", "t.spin", "", 141},
      {"closed from the start, a listing asked for", "-l t.spin", "", 141},
      {"closed while the listing is written", "-l t.spin", "3", 141},
      {"closed while the listing is written, SIGPIPE ignored", "-l t.spin", "3", 217},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir d;
    std::set<std::string> entries = WriteOutputSources(d);
    d.write("t.list", "earlier\n");
    entries.insert("t.list");
    std::vector<std::string> shim = Shim({"TVK_SHIM_CLOSED_PIPE=1", "TVK_SHIM_NAME=.list"});
    if (*c.fwrite) shim.push_back(std::string("TVK_SHIM_FWRITE=") + c.fwrite);
    const std::string tvkc = tvktest::Quote(TVKC_PATH) + " " + c.command;
    RunResult r = tvktest::RunInWith(
        d.path(), c.code == 141 ? tvkc : "trap '' PIPE; exec " + tvkc, shim);
    EXPECT_EQ(r.code, c.code) << r.out;
    EXPECT_EQ(Entries(d.path()), entries);
    if (c.code == 141) {
      EXPECT_EQ(r.signal, SIGPIPE);
      EXPECT_EQ(d.read("t.list"), "earlier\n");
    } else {
      EXPECT_EQ(tvktest::Lines(r.out).back(),
                "Unhandled failure: Unable to write to standard output: Broken pipe");
      EXPECT_EQ(d.read("t.list"), listing);
    }
  }
}

// The inode of a file, to tell a file replaced by name from one written in
// place; 0 when there is none.
ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// tvkc's command line run in the folder as the user nobody, for a test of
// what a folder's or a file's mode forbids: root may do anything. With
// `groups` (setpriv's list, "1234"), nobody is also a member of those
// groups. Empty when the tests run as root and setpriv cannot start tvkc as
// nobody here.
std::string AsUserWhomModesStop(const ScratchDir& d, const std::string& args,
                                const std::string& groups = "") {
  const std::string tvkc = tvktest::Quote(TVKC_PATH) + " ";
  if (geteuid() != 0) return tvkc + args;
  chmod(d.path().c_str(), 0755);  // nobody must reach the scratch folder
  const std::string nobody = "setpriv --reuid=65534 --regid=65534 " +
                             (groups.empty() ? "--clear-groups" : "--groups=" + groups) + " " +
                             tvkc;
  if (tvktest::RunIn(d.path(), nobody + "-vn").out != "0.15.3\n") return "";
  return nobody + args;
}

// A writable output in a folder that takes no new file, or that lets only
// the owner replace it (a sticky folder), is written in place, as it always
// was (its inode stays); with no output there, or one this user may not
// write, the report is the open's, as it always was, and the earlier file
// stays. One's own output in a sticky folder is still replaced by a new
// file.
TEST_F(LinkEndToEnd, OutputWhereNoNewFileCanBeMade) {
  const std::string listing = ListingOf("-l t.spin");
  struct Case {
    const char* what;
    mode_t folderMode;
    int fileMode;  // of the earlier out/t.list; -1 for none
    bool own;      // it is the rebuilding user's (nobody's, for root), else its maker's
    int code;
    std::string content;  // out/t.list afterwards
    bool newFile;         // out/t.list is another file afterwards (another inode)
    std::string report;   // the last line when the run fails
  } cases[] = {
      {"writable file, folder takes no new file", 0555, 0666, false, 0, listing, false, ""},
      {"no file, folder takes no new file", 0555, -1, false, 217, "", false,
       "Unhandled failure: Unable to create file out/t.list: Permission denied"},
      {"read-only file, writable folder", 0777, 0444, false, 217, "earlier\n", false,
       "Unhandled failure: Unable to create file out/t.list: Permission denied"},
      {"another user's writable file in a sticky folder", 01777, 0666, false, 0, listing, false,
       ""},
      {"own file in a sticky folder", 01777, 0644, true, 0, listing, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only root makes a file of another user for the run to find.
    if (!c.own && (c.folderMode & S_ISVTX) && geteuid() != 0) continue;
    ScratchDir d;
    for (const auto& [name, bytes] : OutputSources()) d.write(name, bytes);
    std::filesystem::create_directory(d.file("out"));
    if (c.fileMode >= 0) {
      d.write("out/t.list", "earlier\n");
      chmod(d.file("out/t.list").c_str(), static_cast<mode_t>(c.fileMode));
      if (c.own && geteuid() == 0) {
        ASSERT_EQ(chown(d.file("out/t.list").c_str(), 65534, 65534), 0);
      }
    }
    const ino_t inode = InodeOf(d.file("out/t.list"));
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
    if (c.fileMode >= 0) {
      EXPECT_EQ(InodeOf(d.file("out/t.list")) != inode, c.newFile) << "inode " << inode;
    }
  }
}

// The command that runs what follows it in a mount namespace of its own
// where a tmpfs may be mounted: as root, a mount namespace alone; else, or
// where that is refused, a user namespace too (unshare -rm). Empty where
// neither may mount one.
std::string MountNamespace() {
  ScratchDir probe;
  std::filesystem::create_directory(probe.file("m"));
  std::vector<std::string> prefixes = {"unshare -rm"};
  if (geteuid() == 0) prefixes.insert(prefixes.begin(), "unshare -m");
  for (const std::string& prefix : prefixes)
    if (tvktest::RunIn(probe.path(), prefix + " mount -t tmpfs tvk m").code == 0) return prefix;
  return "";
}

// An output over an earlier one on a full file system (no block and no
// inode left, so no new file beside it) is not written in place, where the
// one page its truncation frees would cut the new output off: the run ends
// with 217 and the system's reason, and the earlier output stays as it was,
// for a listing and for the archive alike. The file system is a small tmpfs
// on out/, mounted in a namespace of the run's own; what it holds is copied
// out before the namespace goes.
TEST_F(LinkEndToEnd, OutputOnAFullFileSystemKeepsTheEarlierOne) {
  const std::string ns = MountNamespace();
  if (ns.empty()) GTEST_SKIP() << "no tmpfs may be mounted here, as root or with unshare -rm";
  struct Case {
    const char* what;
    std::string args;
    std::vector<std::string> earlier;  // the earlier outputs, in out/
    const char* named;                 // what the report names
  } cases[] = {
      {"listing", "-l -o out/t t.spin", {"t.list"}, "out/t.list"},
      {"archive", "-a -o out/n n.spin", ArchiveNamesSoon("n"), "out/n-tvkc-archive-"},
  };
  // Each new output is larger than a page: the listing is, and the archive
  // holds 20 KB that do not deflate.
  ASSERT_GT(ListingOf("-l t.spin").size(), 4096u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir d;
    WriteOutputSources(d);
    std::filesystem::create_directory(d.file("out"));
    std::filesystem::create_directory(d.file("kept"));
    std::string names;
    for (const std::string& name : c.earlier) names += " " + name;
    // The earlier outputs, then a file of every free block and empty files
    // for every free inode; after the run, the folder's entries and the
    // earlier outputs go to the scratch folder.
    const std::string script =
        "mount -t tmpfs -o size=256k,nr_inodes=64,mode=0755 tvk out || exit 125; "
        "for n in" + names + "; do printf \"earlier\\n\" > out/$n || exit 125; done; "
        "head -c 1M /dev/zero 2> /dev/null > out/fill; "
        "i=0; while true 2> /dev/null > out/fill$i; do i=$((i+1)); done; " +
        tvktest::Quote(TVKC_PATH) + " " + c.args + "; code=$?; "
        "ls -A out > entries.txt; for n in" + names + "; do cp out/$n kept/; done; exit $code";
    RunResult r = tvktest::RunIn(d.path(), ns + " sh -c " + tvktest::Quote(script));
    ASSERT_NE(r.code, 125) << r.out;
    EXPECT_EQ(r.code, 217) << r.out;
    const std::vector<std::string> lines = tvktest::Lines(r.out);
    ASSERT_FALSE(lines.empty());
    const std::string end = ": No space left on device";
    EXPECT_EQ(lines.back().rfind("Unhandled failure: Unable to ", 0), 0u) << lines.back();
    EXPECT_NE(lines.back().find(c.named), std::string::npos) << lines.back();
    EXPECT_EQ(lines.back().substr(lines.back().size() - std::min(lines.back().size(), end.size())),
              end);
    std::set<std::string> entries;
    for (const std::string& name : tvktest::Lines(d.read("entries.txt")))
      if (name.rfind("fill", 0) != 0) entries.insert(name);
    EXPECT_EQ(entries, std::set<std::string>(c.earlier.begin(), c.earlier.end()));
    for (const std::string& name : c.earlier) {
      const std::string kept = d.read("kept/" + name);
      EXPECT_TRUE(kept == "earlier\n") << name << ": " << kept.size() << " bytes";
    }
  }
}

// The folder part of a path, without its slash.
std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// An output whose hidden name beside it would be too long for the file
// system (a name of 250 to 255 bytes), whose path with that name would pass
// PATH_MAX, or whose hidden names are all taken, still goes to a new file
// beside it: a signal or a write past the file-size limit leaves the
// earlier output whole and nothing else, and a run that finishes puts the
// new output in place. tvkc runs in / and is given the paths below it, so
// that the path it works with is the whole path.
TEST_F(LinkEndToEnd, LongOutputNamesAreStillReplacedWhole) {
  const std::string listing = ListingOf("-l t.spin");
  struct Case {
    const char* what;
    std::function<std::string(const ScratchDir&)> output;  // the listing's path, its folders made
    bool taken;  // the run's own hidden names for it are made before it starts
  } cases[] = {
      {"name of 250 bytes",
       [](const ScratchDir& d) { return d.file(std::string(245, 'k') + ".list"); }, false},
      {"name of 255 bytes",
       [](const ScratchDir& d) { return d.file(std::string(250, 'k') + ".list"); }, false},
      {"path near PATH_MAX",
       [](const ScratchDir& d) {
         std::string folder = d.path();
         while (folder.size() + 1 + 255 < PATH_MAX - 6) folder += "/" + std::string(200, 'f');
         std::filesystem::create_directories(folder);
         return folder + "/" + std::string(PATH_MAX - 6 - folder.size() - 1 - 5, 'k') + ".list";
       },
       false},
      {"every hidden name taken", [](const ScratchDir& d) { return d.file("t.list"); }, true},
  };
  enum Shape { kSignal, kSizeLimit, kWhole };
  for (const Case& c : cases) {
    for (Shape shape : {kSignal, kSizeLimit, kWhole}) {
      SCOPED_TRACE(std::string(c.what) + ", shape " + std::to_string(shape));
      ScratchDir d;
      for (const auto& [name, bytes] : OutputSources()) d.write(name, bytes);
      const std::string out = c.output(d);
      d.write(out.substr(d.path().size() + 1), "earlier\n");
      std::set<std::string> entries = Entries(FolderOf(out));
      const std::string base = out.substr(1, out.size() - 1 - 5);  // below /, without ".list"
      std::string command;
      if (c.taken) {
        // Every name of the form .t.list.PID[-N].tmp that tvkc tries, with
        // the shell's pid, which tvkc keeps.
        command = "echo $$; n=0; while [ $n -lt 100 ]; do s=-$n; [ $n = 0 ] && s=; : > " +
                  tvktest::Quote(FolderOf(out) + "/.t.list.") + "$$$s.tmp; n=$((n+1)); done; ";
      }
      if (shape == kSizeLimit) command += "ulimit -f 8; ";
      command += (command.empty() ? "" : "exec ") + tvktest::Quote(TVKC_PATH) + " -l -o " +
                 tvktest::Quote(base) + " " + tvktest::Quote(d.path().substr(1) + "/t.spin");
      RunResult r = tvktest::RunInWith(
          "/", command,
          shape == kSignal ? SignalAt(SIGINT, ".tmp", "3") : std::vector<std::string>{});
      if (c.taken) {
        const std::string pid = tvktest::Lines(r.out).at(0);
        for (int n = 0; n < 100; ++n)
          entries.insert(".t.list." + pid + (n ? "-" + std::to_string(n) : "") + ".tmp");
      }
      if (shape == kSignal) {
        EXPECT_EQ(r.signal, SIGINT) << r.out;
      } else if (shape == kSizeLimit) {
        EXPECT_EQ(r.code, 217) << r.out;
        const std::string end = ".list: File too large";
        ASSERT_FALSE(tvktest::Lines(r.out).empty());
        const std::string last = tvktest::Lines(r.out).back();
        EXPECT_EQ(last.rfind("Unhandled failure: Unable to write file ", 0), 0u) << last;
        EXPECT_EQ(last.substr(last.size() - std::min(last.size(), end.size())), end);
      } else {
        EXPECT_EQ(r.code, 0) << r.out;
      }
      EXPECT_TRUE(tvktest::ReadFile(out) == (shape == kWhole ? listing : "earlier\n"))
          << tvktest::ReadFile(out).size() << " bytes";
      EXPECT_EQ(Entries(FolderOf(out)), entries);
    }
  }
}

// A writable output that cannot be replaced by name, a file mounted on its
// own (as a container's `-v $PWD/t.binary:...`) or a file in an
// append-only folder, is written in place as it was before outputs went to
// a new file beside them, and no file is left beside it. Where the system
// does not say so (no file attributes), the refused rename is followed by
// the finished bytes written in place. The bind mount lives in a mount
// namespace of the run's own (unshare); both need a system that allows them.
TEST_F(LinkEndToEnd, OutputThatCannotBeReplacedByNameIsWrittenInPlace) {
  const std::string binary = Build(dir, {{"t.spin", "PUB main\n"}}, "-b t.spin", "t").binary;
  ASSERT_FALSE(binary.empty());
  const std::string tvkc = tvktest::Quote(TVKC_PATH);
  ScratchDir probe;
  probe.write("a", "");
  probe.write("b", "");
  const bool canMount = tvktest::RunIn(probe.path(), "unshare -rm mount --bind a b").code == 0;
  const bool canAppendOnly = tvktest::RunIn(probe.path(), "chattr +a a").code == 0;
  tvktest::RunIn(probe.path(), "chattr -a a");
  if (!canMount && !canAppendOnly) GTEST_SKIP() << "neither bind mounts nor chattr +a here";
  struct Case {
    const char* what;
    bool mount;       // t.binary is real.binary mounted on an empty file; else out/ is append-only
    bool earlier;     // the output holds earlier content
    bool attributes;  // the system tells the file's and the folder's attributes
  } cases[] = {
      {"file mounted on its own", true, true, true},
      {"file mounted on its own, no attributes told", true, true, false},
      {"file in an append-only folder", false, true, true},
      {"no file yet in an append-only folder", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.mount ? !canMount : !canAppendOnly) continue;
    ScratchDir d;
    d.write("t.spin", "PUB main\n");
    const std::vector<std::string> env =
        c.attributes ? std::vector<std::string>{} : Shim({"TVK_SHIM_NO_ATTRIBUTES=1"});
    RunResult r;
    std::set<std::string> entries;
    std::string holder;  // the file that gets the bytes
    if (c.mount) {
      d.write("real.binary", "earlier\n");
      d.write("t.binary", "");
      r = tvktest::RunInWith(
          d.path(),
          "unshare -rm sh -c 'mount --bind real.binary t.binary && exec " + tvkc + " -b t.spin'",
          env);
      entries = {"real.binary", "t.binary", "t.spin"};
      holder = "real.binary";
      EXPECT_EQ(d.read("t.binary"), "") << "the mount point itself is untouched";
    } else {
      std::filesystem::create_directory(d.file("out"));
      if (c.earlier) d.write("out/t.binary", "earlier\n");
      ASSERT_EQ(tvktest::RunIn(d.path(), "chattr +a out").code, 0);
      r = tvktest::RunInWith(d.path(), tvkc + " -b -o out/t t.spin", env);
      std::set<std::string> inFolder = Entries(d.file("out"));
      tvktest::RunIn(d.path(), "chattr -a out");  // so that the scratch folder can go
      EXPECT_EQ(inFolder, std::set<std::string>{"t.binary"});
      entries = {"out", "t.spin"};
      holder = "out/t.binary";
    }
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(d.read(holder), binary);
    EXPECT_EQ(Entries(d.path()), entries);
  }
}

// The file beside an output that replaces a file is this user's alone
// while it is written (mode 0600 at most at every write into it, as the
// shim sees it) and gets the replaced file's mode as it is put in place. A
// new output's file is made with its mode, 0666 less the umask, and keeps
// it. A mode that cannot be given is a failed write: 217, and the earlier
// output stays.
TEST_F(LinkEndToEnd, NewFileIsNeverWiderThanTheOutput) {
  ScratchDir logs;
  struct Case {
    const char* what;
    bool archive;     // the archive is written, else the listing
    int earlierMode;  // of an earlier t.list; -1 for none
    const char* umask;
    mode_t mode;  // the output's afterwards
  } cases[] = {
      {"listing over a 0600 file", false, 0600, "022", 0600},
      {"listing over a 0640 file, umask 077", false, 0640, "077", 0640},
      {"listing over a 0755 file", false, 0755, "022", 0755},
      {"new listing, umask 022", false, -1, "022", 0644},
      {"new listing, umask 027", false, -1, "027", 0640},
      {"new archive, umask 022", true, -1, "022", 0644},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir d;
    for (const auto& [name, bytes] : OutputSources()) d.write(name, bytes);
    if (c.earlierMode >= 0) {
      d.write("t.list", "earlier\n");
      chmod(d.file("t.list").c_str(), static_cast<mode_t>(c.earlierMode));
    }
    const std::string log = logs.file(std::to_string(++n));
    RunResult r = tvktest::RunInWith(
        d.path(),
        std::string("umask ") + c.umask + "; exec " + tvktest::Quote(TVKC_PATH) +
            (c.archive ? " -a n.spin" : " -l t.spin"),
        Shim({std::string("TVK_SHIM_NAME=") + (c.archive ? ".zip" : ".list"),
              "TVK_SHIM_MODES=" + log}));
    EXPECT_EQ(r.code, 0) << r.out;
    const std::vector<std::string> modes = tvktest::Lines(tvktest::ReadFile(log));
    EXPECT_FALSE(modes.empty());
    for (const std::string& m : modes) {
      if (c.earlierMode >= 0) {
        EXPECT_EQ(std::stoul(m, nullptr, 8) & ~0600ul, 0u) << m;
      } else {
        EXPECT_EQ(std::stoul(m, nullptr, 8), c.mode) << m;
      }
    }
    const std::string output = c.archive ? ArchiveIn(d.path()) : "t.list";
    struct stat st {};
    ASSERT_EQ(stat(d.file(output).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(Entries(d.path()).size(), OutputSources().size() + 1);
  }
  const std::pair<const char*, std::string> failures[] = {
      {"-l t.spin", "Unhandled failure: Unable to write file t.list: Input/output error"},
      {"-a n.spin", "Unhandled failure: Unable to write archive n-tvkc-archive-"}};
  for (const auto& [args, report] : failures) {
    SCOPED_TRACE(std::string("fchmod failing, ") + args);
    ScratchDir d;
    std::set<std::string> entries = WriteOutputSources(d);
    // Earlier outputs under every name the archive can take: only a
    // replaced file's new one has its mode given.
    std::vector<std::string> earlier = ArchiveNamesSoon("n");
    earlier.push_back("t.list");
    for (const std::string& name : earlier) {
      d.write(name, "earlier\n");
      entries.insert(name);
    }
    RunResult r = tvktest::RunInWith(
        d.path(), tvktest::Quote(TVKC_PATH) + " " + args,
        Shim({"TVK_SHIM_NAME=.tmp", "TVK_SHIM_FAIL=fchmod"}));
    EXPECT_EQ(r.code, 217) << r.out;
    ASSERT_FALSE(tvktest::Lines(r.out).empty());
    const std::string last = tvktest::Lines(r.out).back();
    EXPECT_EQ(last.rfind(report, 0), 0u) << last;
    EXPECT_NE(last.find(": Input/output error"), std::string::npos) << last;
    for (const std::string& name : earlier) EXPECT_EQ(d.read(name), "earlier\n") << name;
    EXPECT_EQ(Entries(d.path()), entries);
  }
}

// A set-id file rebuilt by its owner, who is not root, keeps its set-id
// bits: the mode is given after the last write, which would clear them.
TEST_F(LinkEndToEnd, SetIdBitsSurviveARebuildByTheOwner) {
  const std::string listing = ListingOf("-l t.spin");
  for (mode_t mode : {04755, 02755, 06750}) {
    SCOPED_TRACE(mode);
    ScratchDir d;
    for (const auto& [name, bytes] : OutputSources()) d.write(name, bytes);
    std::filesystem::create_directory(d.file("out"));
    d.write("out/t.list", "earlier\n");
    if (geteuid() == 0) {
      ASSERT_EQ(chown(d.file("out").c_str(), 65534, 65534), 0);
      ASSERT_EQ(chown(d.file("out/t.list").c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(chmod(d.file("out/t.list").c_str(), mode), 0);
    const std::string command = AsUserWhomModesStop(d, "-l -o out/t t.spin");
    if (command.empty()) GTEST_SKIP() << "no user but root to run tvkc as";
    RunResult r = tvktest::RunIn(d.path(), command);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(d.read("out/t.list"), listing);
    struct stat st {};
    ASSERT_EQ(stat(d.file("out/t.list").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(Entries(d.file("out")), std::set<std::string>{"t.list"});
  }
}

// What getfacl shows of a file: its name, owner, group and ACL (its mode's
// three entries where it has none).
std::string AclOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return tvktest::RunIn(path.substr(0, slash), "getfacl " + tvktest::Quote(path.substr(slash + 1)))
      .out;
}

// The value of the user attribute the tests give outputs, or "(none)".
std::string OriginOf(const std::string& path) {
  char value[256];
  ssize_t n = getxattr(path.c_str(), "user.tvk.origin", value, sizeof value);
  return n < 0 ? "(none)" : std::string(value, static_cast<size_t>(n));
}

// An earlier output at path: its content "earlier\n", mode 0640, then the
// ACL entries `acl` (setfacl -m; "" for none) and, with `origin`, the user
// attribute the tests look at.
void MakeEarlierOutput(const std::string& path, const std::string& acl, bool origin) {
  std::ofstream(path, std::ios::binary) << "earlier\n";
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  if (!acl.empty()) {
    ASSERT_EQ(tvktest::RunIn("/", "setfacl -m " + acl + " " + tvktest::Quote(path)).code, 0);
  }
  if (origin) {
    ASSERT_EQ(setxattr(path.c_str(), "user.tvk.origin", "bench 3", 7, 0), 0);
  }
}

// Whether the scratch folders' file system takes ACLs, a folder's default
// ACL and user attributes.
bool ScratchTakesAclsAndAttributes() {
  ScratchDir probe;
  probe.write("a", "");
  std::filesystem::create_directory(probe.file("b"));
  return tvktest::RunIn(probe.path(), "setfacl -m u:daemon:rw a && setfacl -d -m u:daemon:rwx b")
                 .code == 0 &&
         setxattr(probe.file("a").c_str(), "user.tvk.origin", "1", 1, 0) == 0;
}

// The default ACL of the tests' folders: new files for the owner and
// daemon, none for the group or others.
const std::string kDefaultAcl = "u::rwx,u:daemon:rwx,g::-,m::rwx,o::-";

// The earlier outputs that a run with `option` and output stem `stem`
// replaces: the archive's under every name it can take.
std::vector<std::string> OutputNames(const std::string& option, const std::string& stem) {
  if (option == "-a") return ArchiveNamesSoon(stem);
  return {stem + (option == "-b" ? ".binary" : ".list")};
}

// A scratch folder holding k.spin and out/, with the earlier output there
// that `option -o out/k k.spin` rebuilds, made by MakeEarlierOutput; its
// path.
std::string EarlierOutputIn(const ScratchDir& d, const char* option, const std::string& acl,
                            bool origin) {
  d.write("k.spin", "PUB main\n");
  std::filesystem::create_directory(d.file("out"));
  const std::string output = d.file(OutputNames(option, "out/k")[0]);
  MakeEarlierOutput(output, acl, origin);
  return output;
}

// A replaced output keeps its ACL (a mask narrower than the group's entry
// too), or its lack of one in a folder whose default ACL it predates, and
// its user attribute, with its owner and group, whether root or its owner
// rebuilds it: getfacl shows the same before and after. It is still
// replaced by name (another inode), also where the folder's path is too
// long to be used whole. tvkc runs in / and is given paths below it.
TEST_F(LinkEndToEnd, ReplacedOutputKeepsItsAclAndAttributes) {
  if (!ScratchTakesAclsAndAttributes()) GTEST_SKIP() << "no ACLs or user attributes here";
  struct Setup {
    const char* what;
    const char* acl;     // setfacl -m for the earlier outputs ("" for none)
    bool folderDefault;  // their folder gets a default ACL after they are made
  } setups[] = {
      {"ACL", "u:daemon:rw,g::-,m::rw,o::-", false},
      {"ACL with a mask narrower than its group", "u:daemon:rw,g::rw,m::r,o::-", false},
      {"no ACL, folder with a default ACL", "", true},
  };
  for (bool longPath : {false, true}) {
    for (const Setup& s : setups) {
      for (const char* option : {"-b", "-l", "-a"}) {
        for (bool byRoot : {true, false}) {
          SCOPED_TRACE(std::string(s.what) + ", " + option + (byRoot ? ", root" : ", owner") +
                       (longPath ? ", long path" : ""));
          if (byRoot && geteuid() != 0) continue;
          ScratchDir d;
          d.write("k.spin", "PUB main\n");
          std::string folder = d.file("out");
          if (longPath) {
            // Its path with a new file's name would pass PATH_MAX; the
            // archive's own name still fits.
            folder = d.path();
            while (folder.size() + 1 + 200 + 11 < PATH_MAX - 41)
              folder += "/" + std::string(200, 'f');
            folder += "/" + std::string(PATH_MAX - 41 - folder.size() - 1, 'g');
          }
          std::filesystem::create_directories(folder);
          const std::vector<std::string> names = OutputNames(option, folder + "/k");
          std::set<std::string> entries;
          for (const std::string& name : names) {
            MakeEarlierOutput(name, s.acl, true);
            if (geteuid() == 0) {
              ASSERT_EQ(chown(name.c_str(), 65534, 65534), 0);
            }
            entries.insert(name.substr(folder.size() + 1));
          }
          if (geteuid() == 0) {
            ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
          }
          if (s.folderDefault) {
            ASSERT_EQ(tvktest::RunIn(folder, "setfacl -d -m " + kDefaultAcl + " .").code, 0);
          }
          std::map<std::string, std::string> acls;
          std::map<std::string, ino_t> inodes;
          for (const std::string& name : names) {
            acls[name] = AclOf(name);
            inodes[name] = InodeOf(name);
          }
          const std::string args = std::string(option) + " -o " +
                                   tvktest::Quote(folder.substr(1) + "/k") + " " +
                                   tvktest::Quote(d.file("k.spin").substr(1));
          const std::string command =
              byRoot ? tvktest::Quote(TVKC_PATH) + " " + args : AsUserWhomModesStop(d, args);
          if (command.empty()) GTEST_SKIP() << "no user but root to run tvkc as";
          RunResult r = tvktest::RunIn("/", command);
          EXPECT_EQ(r.code, 0) << r.out;
          int rebuilt = 0;
          for (const std::string& name : names) {
            if (tvktest::ReadFile(name) == "earlier\n") continue;
            ++rebuilt;
            EXPECT_NE(InodeOf(name), inodes[name]) << "written in place";
            EXPECT_EQ(AclOf(name), acls[name]);
            EXPECT_EQ(OriginOf(name), "bench 3");
          }
          EXPECT_EQ(rebuilt, 1);
          EXPECT_EQ(Entries(folder), entries);
        }
      }
    }
  }
}

// A set-id bit stays only where the rebuilt file keeps both its owner and
// its group: root's 4777 file of another user's group, rebuilt by that
// user, becomes theirs without the bit, as a write in place would have made
// it. A file of a group the rebuilder is not in is written in place, which
// clears the bits as any write does, and keeps its owner and group. Root's
// rebuild, and the owner's in the owner's group, keep the bits. A member of
// a file's group who is not its owner (a shared project folder) keeps that
// group and the mode: the group keeps its access, and the member's own
// group gains none; the file is replaced by a new one.
TEST_F(LinkEndToEnd, SetIdBitsStayOnlyWithTheOwnerAndTheGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "only root makes files of other users";
  struct Case {
    const char* what;
    uid_t uid;  // the earlier output's owner and group, and mode
    gid_t gid;
    mode_t mode;
    bool byRoot;         // rebuilt by root, else by nobody
    const char* groups;  // nobody's other groups (setpriv --groups), "" for none
    uid_t uidAfter;
    gid_t gidAfter;
    mode_t modeAfter;
    bool inPlace;  // written in place (its inode stays), else replaced by a new file
  } cases[] = {
      {"root's 4777 file of the rebuilder's group", 0, 65534, 04777, false, "", 65534, 65534,
       0777, false},
      {"root's 4777 file of another group", 0, 0, 04777, false, "", 0, 0, 0777, true},
      {"2775 file of another group rebuilt by its owner", 65534, 0, 02775, false, "", 65534, 0,
       0775, true},
      {"6755 file rebuilt by its owner", 65534, 65534, 06755, false, "", 65534, 65534, 06755,
       false},
      {"another user's 6755 file rebuilt by root", 65534, 65534, 06755, true, "", 65534, 65534,
       06755, false},
      {"another user's 0660 file rebuilt by a member of its group", 1000, 1234, 0660, false,
       "1234", 65534, 1234, 0660, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir d;
    d.write("k.spin", "PUB main\n");
    std::filesystem::create_directory(d.file("out"));
    ASSERT_EQ(chmod(d.file("out").c_str(), 0777), 0);
    d.write("out/k.binary", "earlier\n");
    ASSERT_EQ(chown(d.file("out/k.binary").c_str(), c.uid, c.gid), 0);
    ASSERT_EQ(chmod(d.file("out/k.binary").c_str(), c.mode), 0);
    const ino_t inode = InodeOf(d.file("out/k.binary"));
    const std::string args = "-b -o out/k k.spin";
    const std::string command = c.byRoot ? tvktest::Quote(TVKC_PATH) + " " + args
                                         : AsUserWhomModesStop(d, args, c.groups);
    if (command.empty()) GTEST_SKIP() << "setpriv cannot run tvkc as nobody here";
    RunResult r = tvktest::RunIn(d.path(), command);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(d.read("out/k.binary"), "earlier\n");
    EXPECT_EQ(InodeOf(d.file("out/k.binary")) == inode, c.inPlace);
    struct stat st {};
    ASSERT_EQ(stat(d.file("out/k.binary").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.uidAfter);
    EXPECT_EQ(st.st_gid, c.gidAfter);
    EXPECT_EQ(st.st_mode & 07777, c.modeAfter);
    EXPECT_EQ(Entries(d.file("out")), std::set<std::string>{"k.binary"});
  }
}

// A file whose ACL lets another user write it, rebuilt by that user, is
// written in place: a new file would be that user's, and the ACL's owner
// and group entries would then name them, shutting the owner out. Owner,
// group, ACL and inode stay; only the content is new. A file of this
// user's group without an ACL is still replaced by name, as that user's.
TEST_F(LinkEndToEnd, AclOfAnotherOwnerIsKeptByWritingInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "only root makes files of other users";
  if (!ScratchTakesAclsAndAttributes()) GTEST_SKIP() << "no ACLs here";
  struct Case {
    const char* what;
    uid_t uid;  // the earlier output's owner and group
    gid_t gid;
    const char* acl;  // setfacl -m ("" for none)
    bool inPlace;
  } cases[] = {
      {"another owner", 1234, 1234, "u:65534:rw,g::-,m::rw,o::-", true},
      {"this user's, another group", 65534, 1234, "u:1235:rw,g::r,m::rw,o::-", true},
      {"another owner of this user's group, no ACL", 1234, 65534, "", false},
  };
  for (const Case& c : cases) {
    for (const char* option : {"-b", "-l"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + option);
      ScratchDir d;
      const std::string name = EarlierOutputIn(d, option, c.acl, false);
      ASSERT_EQ(chmod(d.file("out").c_str(), 0777), 0);
      if (!*c.acl) {
        ASSERT_EQ(chmod(name.c_str(), 0666), 0);
      }
      ASSERT_EQ(chown(name.c_str(), c.uid, c.gid), 0);
      const std::string acl = AclOf(name);
      const ino_t inode = InodeOf(name);
      const std::string command =
          AsUserWhomModesStop(d, std::string(option) + " -o out/k k.spin");
      if (command.empty()) GTEST_SKIP() << "setpriv cannot run tvkc as nobody here";
      RunResult r = tvktest::RunIn(d.path(), command);
      EXPECT_EQ(r.code, 0) << r.out;
      EXPECT_NE(tvktest::ReadFile(name), "earlier\n");
      EXPECT_EQ(InodeOf(name) == inode, c.inPlace);
      if (c.inPlace) {
        EXPECT_EQ(AclOf(name), acl);
      }
      struct stat st {};
      ASSERT_EQ(stat(name.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, c.inPlace ? c.uid : 65534u);
      EXPECT_EQ(Entries(d.file("out")).size(), 1u);
    }
  }
}

// A new output gets what any new file made with mode 0666 gets in its
// folder (touch's): under a default ACL, that ACL and no umask, so no
// other user may read it; else 0666 less the umask.
TEST_F(LinkEndToEnd, NewOutputFollowsItsFoldersDefaultAcl) {
  if (!ScratchTakesAclsAndAttributes()) GTEST_SKIP() << "no ACLs here";
  for (bool folderDefault : {true, false}) {
    for (const char* umask : {"022", "077"}) {
      for (const char* option : {"-b", "-l", "-a"}) {
        SCOPED_TRACE(std::string(folderDefault ? "default ACL" : "no default ACL") + ", umask " +
                     umask + ", " + option);
        ScratchDir d;
        d.write("k.spin", "PUB main\n");
        std::filesystem::create_directory(d.file("out"));
        if (folderDefault) {
          ASSERT_EQ(tvktest::RunIn(d.path(), "setfacl -d -m " + kDefaultAcl + " out").code, 0);
        }
        RunResult r = tvktest::RunIn(
            d.path(), std::string("umask ") + umask + "; touch out/touched; exec " +
                          tvktest::Quote(TVKC_PATH) + " " + option + " -o out/k k.spin");
        EXPECT_EQ(r.code, 0) << r.out;
        const std::string name =
            option == std::string("-a") ? ArchiveIn(d.file("out")) : OutputNames(option, "k")[0];
        ASSERT_FALSE(name.empty());
        // getfacl's first line names the file.
        auto withoutName = [](const std::string& acl) { return acl.substr(acl.find('\n') + 1); };
        EXPECT_EQ(withoutName(AclOf(d.file("out/" + name))),
                  withoutName(AclOf(d.file("out/touched"))));
        struct stat st {};
        ASSERT_EQ(stat(d.file("out/" + name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777,
                  folderDefault ? 0660u : 0666u & ~std::stoul(umask, nullptr, 8));
      }
    }
  }
}

// What a refusal to read or give an attribute leads to. Where the new file
// cannot carry the replaced file's ACL, user attribute or lack of an ACL
// (not supported, not permitted, not valid), the output is written in
// place, which keeps them; a user attribute that is not this user's to set
// (not permitted) is passed over instead. Want of room, a quota or an I/O
// error is a failed output: 217 with the system's reason, and the earlier
// file keeps its content, inode, ACL and attribute, with no file left
// beside it. The shim makes the call fail, on the new file only.
TEST_F(LinkEndToEnd, RefusedAttributeWritesInPlaceOrFailsTheOutput) {
  if (!ScratchTakesAclsAndAttributes()) GTEST_SKIP() << "no ACLs or user attributes here";
  // What each option writes from k.spin, to compare a rebuilt output with.
  std::map<std::string, std::string> built;
  for (const char* option : {"-b", "-l"}) {
    ScratchDir plain;
    plain.write("k.spin", "PUB main\n");
    ASSERT_EQ(tvktest::Tvkc(plain.path(), std::string(option) + " k.spin").code, 0);
    built[option] = plain.read(OutputNames(option, "k")[0]);
  }
  enum Outcome { kInPlace, kReplaced, kFailed };
  const char* const acl = "u:daemon:rw,g::-,m::rw,o::-";
  struct Case {
    const char* what;
    const char* acl;        // setfacl -m for the earlier output ("" for none)
    bool folderDefault;     // its folder gets a default ACL after it is made
    const char* fail;       // the call that fails
    const char* attribute;  // with fsetxattr: the attribute whose setting fails
    const char* err;        // the failure
    Outcome outcome;
    const char* reason;  // the report's end, for a failed output
  } cases[] = {
      {"ACL not supported", acl, false, "fsetxattr", "system.posix_acl_access", "ENOTSUP",
       kInPlace, ""},
      {"ACL not permitted", acl, false, "fsetxattr", "system.posix_acl_access", "EPERM", kInPlace,
       ""},
      {"ACL not valid", acl, false, "fsetxattr", "system.posix_acl_access", "EINVAL", kInPlace, ""},
      {"ACL without room", acl, false, "fsetxattr", "system.posix_acl_access", "ENOSPC", kFailed,
       "No space left on device"},
      {"ACL over quota", acl, false, "fsetxattr", "system.posix_acl_access", "EDQUOT", kFailed,
       "Disk quota exceeded"},
      {"ACL by an I/O error", acl, false, "fsetxattr", "system.posix_acl_access", "EIO", kFailed,
       "Input/output error"},
      {"inherited ACL, removal not permitted", "", true, "fremovexattr", "", "EPERM", kInPlace, ""},
      {"inherited ACL, removal without room", "", true, "fremovexattr", "", "ENOSPC", kFailed,
       "No space left on device"},
      {"inherited ACL, removal by an I/O error", "", true, "fremovexattr", "", "EIO", kFailed,
       "Input/output error"},
      {"user attribute not this user's to set", "", false, "fsetxattr", "user.tvk.origin", "EPERM",
       kReplaced, ""},
      {"user attribute not supported", "", false, "fsetxattr", "user.tvk.origin", "ENOTSUP",
       kInPlace, ""},
      {"user attribute without room", "", false, "fsetxattr", "user.tvk.origin", "ENOSPC", kFailed,
       "No space left on device"},
      {"user attribute over quota", acl, false, "fsetxattr", "user.tvk.origin", "EDQUOT", kFailed,
       "Disk quota exceeded"},
      {"user attribute by an I/O error", "", false, "fsetxattr", "user.tvk.origin", "EIO", kFailed,
       "Input/output error"},
      {"attributes that cannot be listed", acl, false, "llistxattr", "", "EIO", kFailed,
       "Input/output error"},
      {"file system without extended attributes", "", false, "llistxattr", "", "ENOTSUP",
       kReplaced, ""},
  };
  for (const Case& c : cases) {
    for (const char* option : {"-b", "-l"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + option);
      ScratchDir d;
      const std::string output = EarlierOutputIn(d, option, c.acl, true);
      const std::string name = output.substr(d.path().size() + 1);
      if (c.folderDefault) {
        ASSERT_EQ(tvktest::RunIn(d.path(), "setfacl -d -m " + kDefaultAcl + " out").code, 0);
      }
      const std::string before = AclOf(output);
      const ino_t inode = InodeOf(output);
      std::vector<std::string> settings = {"TVK_SHIM_NAME=.tmp",
                                           std::string("TVK_SHIM_FAIL=") + c.fail,
                                           std::string("TVK_SHIM_ERRNO=") + c.err};
      if (*c.attribute) settings.push_back(std::string("TVK_SHIM_FAIL_ATTRIBUTE=") + c.attribute);
      RunResult r = tvktest::RunInWith(
          d.path(), tvktest::Quote(TVKC_PATH) + " " + option + " -o out/k k.spin", Shim(settings));
      EXPECT_EQ(r.code, c.outcome == kFailed ? 217 : 0) << r.out;
      if (c.outcome == kFailed) {
        ASSERT_FALSE(tvktest::Lines(r.out).empty());
        EXPECT_EQ(tvktest::Lines(r.out).back(),
                  "Unhandled failure: Unable to create file " + name + ": " + c.reason);
      }
      EXPECT_EQ(tvktest::ReadFile(output), c.outcome == kFailed ? "earlier\n" : built[option]);
      EXPECT_EQ(InodeOf(output) == inode, c.outcome != kReplaced);
      EXPECT_EQ(AclOf(output), before);
      EXPECT_EQ(OriginOf(output), c.outcome == kReplaced ? "(none)" : "bench 3");
      EXPECT_EQ(Entries(d.file("out")), std::set<std::string>{name.substr(4)});
    }
  }
}

// Scratch space of a real file system that a test fills up: a small ext4
// image mounted on a folder (root only), whose inodes are too small to hold
// attributes, so that each one needs a block of its own. Unmounted when it
// goes.
class SmallExt4 {
 public:
  explicit SmallExt4(const ScratchDir& d) : mount_(d.file("fs")) {
    std::filesystem::create_directory(mount_);
    mounted_ = geteuid() == 0 &&
               tvktest::RunIn(d.path(),
                              "truncate -s 2M fs.img && mkfs.ext4 -q -F -I 128 -b 1024 -N 64 "
                              "fs.img 2>/dev/null && mount -o loop,nombcache fs.img fs")
                       .code == 0;
  }
  ~SmallExt4() {
    if (mounted_) tvktest::RunIn("/", "umount " + tvktest::Quote(mount_));
  }
  SmallExt4(const SmallExt4&) = delete;
  SmallExt4& operator=(const SmallExt4&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& path() const { return mount_; }
  // Takes every free block, as a full disk has none.
  void Fill() const {
    tvktest::RunIn(mount_, "dd if=/dev/zero of=fill bs=1k 2>/dev/null; sync");
  }

 private:
  std::string mount_;     // the folder it is mounted on
  bool mounted_ = false;  // the mount was made
};

// On a full file system where the new file can be made but not given the
// replaced file's attributes, the run fails with the system's reason, and
// the earlier output keeps its content, inode, ACL and attribute: a write in
// place would have cut it off. A listing with an ACL of many entries and a
// long user attribute, and one with only the attribute.
TEST_F(LinkEndToEnd, NoRoomForAttributesKeepsTheEarlierOutput) {
  for (bool withAcl : {true, false}) {
    SCOPED_TRACE(withAcl ? "ACL and user attribute" : "user attribute only");
    ScratchDir d;
    SmallExt4 fs(d);
    if (!fs.mounted()) GTEST_SKIP() << "no loop mount of a small ext4 here (root only)";
    const std::string folder = fs.path();
    std::ofstream(folder + "/k.spin") << "PUB main\n";
    ASSERT_EQ(tvktest::RunIn(folder, tvktest::Quote(TVKC_PATH) + " -l k.spin").code, 0);
    const std::string output = folder + "/k.list";
    std::string entries;
    for (int user = 1; user <= 12; ++user)
      entries += (user > 1 ? "," : "") + ("u:" + std::to_string(user)) + ":rw";
    if (withAcl) {
      ASSERT_EQ(tvktest::RunIn(folder, "setfacl -m " + entries + " k.list").code, 0);
    }
    const std::string origin(200, 'o');
    ASSERT_EQ(setxattr(output.c_str(), "user.tvk.origin", origin.data(), origin.size(), 0), 0);
    std::ofstream(folder + "/k.spin") << "PUB main | a, b\n  a := b + 1\n";
    const std::string earlier = tvktest::ReadFile(output);
    const std::string acl = AclOf(output);
    const ino_t inode = InodeOf(output);
    fs.Fill();
    RunResult r = tvktest::RunIn(folder, tvktest::Quote(TVKC_PATH) + " -l k.spin");
    EXPECT_EQ(r.code, 217) << r.out;
    ASSERT_FALSE(tvktest::Lines(r.out).empty());
    EXPECT_EQ(tvktest::Lines(r.out).back(),
              "Unhandled failure: Unable to create file k.list: No space left on device");
    EXPECT_EQ(tvktest::ReadFile(output), earlier);
    EXPECT_EQ(InodeOf(output), inode);
    EXPECT_EQ(AclOf(output), acl);
    EXPECT_EQ(getxattr(output.c_str(), "user.tvk.origin", nullptr, 0),
              static_cast<ssize_t>(origin.size()));
    EXPECT_EQ(Entries(folder), (std::set<std::string>{"fill", "k.list", "k.spin", "lost+found"}));
  }
}

// The owner's own output keeps its user attribute where a new file would be
// made without the owner's right to write it: under umask 0222, or in a
// folder whose default ACL (which the output predates) gives only reading.
// An attribute not this user's to set (security.*, root's) is passed over.
TEST_F(LinkEndToEnd, OwnersAttributesAreKeptWhateverTheUmaskOrDefaultAcl) {
  if (!ScratchTakesAclsAndAttributes()) GTEST_SKIP() << "no ACLs or user attributes here";
  const std::string binary = Build(dir, {{"k.spin", "PUB main\n"}}, "-b k.spin", "k").binary;
  ASSERT_FALSE(binary.empty());
  struct Case {
    const char* what;
    const char* umask;
    bool readOnlyDefault;  // the folder gets the default ACL u::r,g::r,o::r
    bool security;         // the output also has a security.* attribute (set by root)
  } cases[] = {
      {"umask 0222", "0222", false, false},
      {"folder whose default ACL gives only reading", "022", true, false},
      {"security attribute beside it", "022", false, true},
  };
  for (const Case& c : cases) {
    for (const char* option : {"-b", "-l"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + option);
      if (c.security && geteuid() != 0) continue;
      ScratchDir d;
      const std::string output = EarlierOutputIn(d, option, "", true);
      if (c.security) {
        ASSERT_EQ(setxattr(output.c_str(), "security.tvk", "1", 1, 0), 0);
      }
      if (geteuid() == 0) {
        ASSERT_EQ(chown(d.file("out").c_str(), 65534, 65534), 0);
        ASSERT_EQ(chown(output.c_str(), 65534, 65534), 0);
      }
      if (c.readOnlyDefault) {
        ASSERT_EQ(tvktest::RunIn(d.path(), "setfacl -d -m u::r,g::r,o::r out").code, 0);
      }
      const ino_t inode = InodeOf(output);
      const std::string command = AsUserWhomModesStop(d, std::string(option) + " -o out/k k.spin");
      if (command.empty()) GTEST_SKIP() << "no user but root to run tvkc as";
      RunResult r = tvktest::RunIn(d.path(), std::string("umask ") + c.umask + "; " + command);
      EXPECT_EQ(r.code, 0) << r.out;
      EXPECT_NE(tvktest::ReadFile(output), "earlier\n");
      EXPECT_NE(InodeOf(output), inode) << "written in place";
      EXPECT_EQ(OriginOf(output), "bench 3");
      EXPECT_EQ(getxattr(output.c_str(), "security.tvk", nullptr, 0), -1);
      struct stat st {};
      ASSERT_EQ(stat(output.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0640u);
      EXPECT_EQ(Entries(d.file("out")).size(), 1u);
    }
  }
}

// A replaced file whose group the new file cannot be given (its owner is
// not in it) is written in place, so that the mode's group bits keep
// applying to the group they were given for: not to the folder's group
// (a set-group-ID folder) nor to the rebuilder's. Its owner, group, mode
// and inode stay. One of a group the rebuilder is in is still replaced.
TEST_F(LinkEndToEnd, GroupTheNewFileCannotKeepIsKeptByWritingInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "only root makes files of other groups";
  struct Case {
    const char* what;
    gid_t folderGid;  // the folder is nobody's, of this group, with this mode
    mode_t folderMode;
    gid_t gid;  // the output is nobody's, of this group, mode 0640
    bool inPlace;
  } cases[] = {
      {"set-group-ID folder of another group", 100, 02775, 4, true},
      {"folder of the rebuilder's group", 65534, 0755, 4, true},
      {"output of the rebuilder's group in a set-group-ID folder", 100, 02775, 65534, false},
  };
  for (const Case& c : cases) {
    for (const char* option : {"-b", "-l"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + option);
      ScratchDir d;
      const std::string output = EarlierOutputIn(d, option, "", false);
      ASSERT_EQ(chown(output.c_str(), 65534, c.gid), 0);
      ASSERT_EQ(chown(d.file("out").c_str(), 65534, c.folderGid), 0);
      ASSERT_EQ(chmod(d.file("out").c_str(), c.folderMode), 0);
      const ino_t inode = InodeOf(output);
      const std::string command = AsUserWhomModesStop(d, std::string(option) + " -o out/k k.spin");
      if (command.empty()) GTEST_SKIP() << "setpriv cannot run tvkc as nobody here";
      RunResult r = tvktest::RunIn(d.path(), command);
      EXPECT_EQ(r.code, 0) << r.out;
      EXPECT_NE(tvktest::ReadFile(output), "earlier\n");
      EXPECT_EQ(InodeOf(output) == inode, c.inPlace);
      struct stat st {};
      ASSERT_EQ(stat(output.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, 65534u);
      EXPECT_EQ(st.st_gid, c.gid);
      EXPECT_EQ(st.st_mode & 07777, 0640u);
      EXPECT_EQ(Entries(d.file("out")).size(), 1u);
    }
  }
}

// A failed archive removes only the new file this run made beside its
// name. What stood at the name and was written directly stays: a symbolic
// link to a full device, or (for root) another user's file in a sticky
// folder, whose close is made to fail. Each is made under every name the
// archive can take.
TEST_F(LinkEndToEnd, FailedArchiveRemovesOnlyItsNewFile) {
  struct Case {
    const char* what;
    bool sticky;  // another user's writable file in a sticky folder; else a link to /dev/full
  } cases[] = {
      {"link to a full device", false},
      {"another user's file in a sticky folder", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.sticky && geteuid() != 0) continue;  // only root gives a file to another user
    ScratchDir d;
    for (const auto& [name, bytes] : OutputSources()) d.write(name, bytes);
    std::filesystem::create_directory(d.file("out"));
    chmod(d.file("out").c_str(), 01777);
    for (const std::string& name : ArchiveNamesSoon("out/n")) {
      if (c.sticky) {
        d.write(name, "earlier\n");
        ASSERT_EQ(chown(d.file(name).c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod(d.file(name).c_str(), 0666), 0);
      } else {
        ASSERT_EQ(symlink("/dev/full", d.file(name).c_str()), 0);
      }
    }
    const std::set<std::string> entries = Entries(d.file("out"));
    RunResult r = tvktest::RunInWith(
        d.path(), tvktest::Quote(TVKC_PATH) + " -a -o out/n n.spin",
        c.sticky ? Shim({"TVK_SHIM_NAME=.zip", "TVK_SHIM_FAIL=fclose"})
                 : std::vector<std::string>{});
    EXPECT_EQ(r.code, 217) << r.out;
    EXPECT_EQ(Entries(d.file("out")), entries);
    for (const std::string& name : entries) {
      struct stat st {};
      if (lstat(d.file("out/" + name).c_str(), &st) != 0) {
        ADD_FAILURE() << name << " is gone";
        continue;
      }
      EXPECT_EQ(S_ISLNK(st.st_mode), !c.sticky) << name;
      if (c.sticky) {
        EXPECT_EQ(st.st_uid, 65534u) << name;
      }
    }
  }
}

// The archive goes through the descriptor its new file was made with, and
// nothing opens that file again by name: a symbolic link put in the new
// file's place meanwhile leads no byte elsewhere. A failed seek, tell or
// close on it ends the run with 217 and the system's reason, and leaves no
// archive nor any other file.
TEST_F(LinkEndToEnd, ArchiveIsWrittenThroughItsOneDescriptor) {
  {
    SCOPED_TRACE("the new file's name turned into a link");
    ScratchDir d, elsewhere;
    for (const auto& [name, bytes] : OutputSources()) d.write(name, bytes);
    elsewhere.write("decoy", "decoy\n");
    RunResult r = tvktest::RunInWith(
        d.path(), tvktest::Quote(TVKC_PATH) + " -a n.spin",
        Shim({"TVK_SHIM_NAME=.zip", "TVK_SHIM_SWAP=" + elsewhere.file("decoy")}));
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(elsewhere.read("decoy"), "decoy\n");
  }
  struct Case {
    const char* call;
    std::string report;  // the last line's start; it ends with the archive's name and the reason
  } cases[] = {
      {"fseeko", "Unhandled failure: Unable to add n.spin to archive n-tvkc-archive-"},
      {"ftello", "Unhandled failure: Unable to add n.spin to archive n-tvkc-archive-"},
      {"fclose", "Unhandled failure: Unable to write archive n-tvkc-archive-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    ScratchDir d;
    std::set<std::string> entries = WriteOutputSources(d);
    RunResult r = tvktest::RunInWith(
        d.path(), tvktest::Quote(TVKC_PATH) + " -a n.spin",
        Shim({"TVK_SHIM_NAME=.zip", std::string("TVK_SHIM_FAIL=") + c.call}));
    EXPECT_EQ(r.code, 217) << r.out;
    ASSERT_FALSE(tvktest::Lines(r.out).empty());
    const std::string last = tvktest::Lines(r.out).back();
    const std::string end = ".zip: Input/output error";
    EXPECT_EQ(last.rfind(c.report, 0), 0u) << last;
    EXPECT_EQ(last.substr(last.size() - std::min(last.size(), end.size())), end) << last;
    EXPECT_EQ(Entries(d.path()), entries);
  }
}

// An output name that leads through a magic link of /proc (/proc/self/fd/N
// stands for whatever the process has open as N, which its text names only
// by chance) is written directly, as fopen would: the file behind it is
// not replaced by name. Standard output sent to log.txt through such a
// link keeps the rest of the log.
TEST_F(LinkEndToEnd, OutputThroughAMagicLinkIsWrittenDirectly) {
  const std::string binary = Build(dir, {{"k.spin", "PUB main\n"}}, "-b k.spin", "k").binary;
  ASSERT_FALSE(binary.empty());
  const std::string tvkc = tvktest::Quote(TVKC_PATH);
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> links;  // name, target
    std::string command;
    bool log;  // log.txt holds the run's printout after the image
  } cases[] = {
      {"standard output's link", {{"k.binary", "/proc/self/fd/1"}},
       "exec " + tvkc + " -b k.spin > log.txt", true},
      {"a descriptor's link", {{"k.binary", "/proc/self/fd/3"}},
       "exec " + tvkc + " -b k.spin 3> log.txt", false},
      {"a link to a descriptor's link", {{"k.binary", "fd3"}, {"fd3", "/proc/self/fd/3"}},
       "exec " + tvkc + " -b k.spin 3> log.txt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir d;
    d.write("k.spin", "PUB main\n");
    d.write("log.txt", "");
    std::set<std::string> entries{"k.spin", "log.txt"};
    for (const auto& [name, target] : c.links) {
      ASSERT_EQ(symlink(target, d.file(name).c_str()), 0);
      entries.insert(name);
    }
    struct stat before {}, after {};
    ASSERT_EQ(stat(d.file("log.txt").c_str(), &before), 0);
    RunResult r = tvktest::RunIn(d.path(), c.command);
    EXPECT_EQ(r.code, 0) << r.out;
    ASSERT_EQ(stat(d.file("log.txt").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "log.txt was replaced";
    const std::string log = d.read("log.txt");
    EXPECT_EQ(log.substr(0, binary.size()), binary);
    if (c.log) {
      EXPECT_NE(log.find(" Lines of Code in "), std::string::npos) << log;
    } else {
      EXPECT_EQ(log, binary);
    }
    EXPECT_EQ(Entries(d.path()), entries);
  }
}

// Where openat2 is refused (a sandbox's system-call filter answers it with
// EPERM, as older container runtimes do; a kernel before it, with ENOSYS),
// a link is judged without it: an output through a link to a regular file
// is still replaced whole, a new file at the link's end while the link
// stays, and one through standard output's magic link is still written
// directly, log.txt keeping its inode and the rest of the run's printout.
TEST_F(LinkEndToEnd, OutputThroughALinkIsJudgedWhereOpenat2IsRefused) {
  const std::string filtered = tvktest::Quote(TVK_OPENAT2_REFUSED) + " ";
  RunResult probe = tvktest::RunIn(dir.path(), filtered + "EPERM true");
  if (probe.code == 125) GTEST_SKIP() << probe.out;
  ASSERT_EQ(probe.code, 0) << probe.out;
  const std::string binary = Build(dir, {{"k.spin", "PUB main\n"}}, "-b k.spin", "k").binary;
  ASSERT_FALSE(binary.empty());
  for (const char* err : {"EPERM", "ENOSYS"}) {
    for (bool magic : {false, true}) {
      SCOPED_TRACE(std::string(err) + (magic ? ", standard output's link" : ", link to a file"));
      ScratchDir d;
      d.write("k.spin", "PUB main\n");
      d.write("log.txt", "earlier\n");
      const char* target = magic ? "/proc/self/fd/1" : "log.txt";
      ASSERT_EQ(symlink(target, d.file("k.binary").c_str()), 0);
      struct stat before {}, after {};
      ASSERT_EQ(stat(d.file("log.txt").c_str(), &before), 0);
      const std::string command = filtered + err + " " + tvktest::Quote(TVKC_PATH) + " -b k.spin";
      RunResult r = tvktest::RunIn(d.path(), magic ? "exec " + command + " > log.txt" : command);
      EXPECT_EQ(r.code, 0) << r.out;
      ASSERT_EQ(stat(d.file("log.txt").c_str(), &after), 0);
      EXPECT_EQ(after.st_ino == before.st_ino, magic) << "log.txt replaced, or not";
      EXPECT_TRUE(std::filesystem::is_symlink(d.file("k.binary")));
      const std::string log = d.read("log.txt");
      if (magic) {
        EXPECT_EQ(log.substr(0, binary.size()), binary);
        EXPECT_NE(log.find(" Lines of Code in "), std::string::npos) << log;
      } else {
        EXPECT_EQ(log, binary);
      }
      EXPECT_EQ(Entries(d.path()), (std::set<std::string>{"k.binary", "k.spin", "log.txt"}));
    }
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

// Names that find one file through a link load it once, and the archive
// stores the file under each file name the names found, after its object's
// own member, so the unpacked sources compile to the same image; two names
// that find the file under one name add nothing. The readme lists the
// objects' own files. A member is named by its path behind the last "/": a
// "\" is a character of a file name, which FILE finds "sub\x.dat" by, so
// "sub\x.dat" and "x.dat" are two members, and "q\.." is no "..".
TEST_F(LinkEndToEnd, ArchiveHoldsEveryFileNameTheNamesFound) {
  const std::string child = "VAR\n  long v\nPUB go\n  v++\n  return v\nDAT\n  byte \"=x=\"\n";
  auto top = [](const std::string& a, const std::string& b) {
    return "OBJ\n  a : \"" + a + "\"\n  b : \"" + b + "\"\nPUB go\n  return a.go + b.go\n";
  };
  struct Link {
    const char* name;
    const char* target;
    bool hard;  // a second name of target, else a symbolic link to it
  };
  struct Case {
    const char* what;
    Files files;
    std::vector<Link> links;
    int objects;          // the "Loading Object" lines
    std::string members;  // as unzip lists them
    std::string sources;  // the readme's list of sources
    std::string included{};  // the readme's list of included files ("" for none)
  } cases[] = {
      {"a symbolic link", {{"top.spin", top("foo", "bar")}, {"foo.spin", child}},
       {{"bar.spin", "foo.spin", false}}, 2, "top.spin\nfoo.spin\nbar.spin\n_readme_.txt\n",
       " - top.spin\r\n - foo.spin\r\n"},
      {"a hard link", {{"top.spin", top("foo", "bar")}, {"foo.spin", child}},
       {{"bar.spin", "foo.spin", true}}, 2, "top.spin\nfoo.spin\nbar.spin\n_readme_.txt\n",
       " - top.spin\r\n - foo.spin\r\n"},
      // The link met last is stored under the object loaded first; mid's
      // "@@@", met after foo gave up its chains, compiles the program again,
      // which stores the same.
      {"two links, one met in a later object, compiled again for @@@",
       {{"top.spin", "OBJ\n  a : \"foo\"\n  b : \"bar\"\n  m : \"mid\"\n"
                     "PUB go\n  return a.go + b.go + m.go\n"},
        {"mid.spin", "OBJ\n  c : \"baz\"\nPUB go\n  return c.go + @@@d\nDAT\nd byte 1\n"},
        {"foo.spin", child}},
       {{"bar.spin", "foo.spin", false}, {"baz.spin", "bar.spin", true}}, 3,
       "top.spin\nfoo.spin\nmid.spin\nbar.spin\nbaz.spin\n_readme_.txt\n",
       " - top.spin\r\n - foo.spin\r\n - mid.spin\r\n"},
      {"case", {{"top.spin", top("Serial", "SERIAL")}, {"Serial.spin", child}}, {}, 2,
       "top.spin\nSerial.spin\n_readme_.txt\n", " - top.spin\r\n - Serial.spin\r\n"},
      // "+foo" reads foo.spin by a path of its own, under the same name.
      {"\"+\"", {{"top.spin", top("foo", "+foo")}, {"foo.spin", child}}, {}, 2,
       "top.spin\nfoo.spin\n_readme_.txt\n", " - top.spin\r\n - foo.spin\r\n"},
      {"FILE names holding \"\\\"",
       {{"top.spin", "PUB go\nDAT\n  file \"q\\..\"\n  file \"sub\\x.dat\"\n  file \"x.dat\"\n"},
        {"q\\..", "DATA1"},
        {"sub\\x.dat", "SUB"},
        {"x.dat", "PLAIN"}},
       {}, 1, "top.spin\nq\\..\nsub\\x.dat\nx.dat\n_readme_.txt\n", " - top.spin\r\n",
       "q\\..\r\nsub\\x.dat\r\nx.dat\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir d;
    for (const auto& [name, bytes] : c.files) d.write(name, bytes);
    for (const Link& l : c.links) {
      if (l.hard) {
        ASSERT_EQ(link(d.file(l.target).c_str(), d.file(l.name).c_str()), 0) << l.name;
      } else {
        ASSERT_EQ(symlink(l.target, d.file(l.name).c_str()), 0) << l.name;
      }
    }
    RunResult r = tvktest::Tvkc(d.path(), "-a -b top.spin");
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(tvktest::CountOf(r.out, "Loading Object "), c.objects) << r.out;
    const std::string zip = d.file(ArchiveIn(d.path()));
    EXPECT_EQ(tvktest::RunIn(d.path(), "unzip -Z1 " + tvktest::Quote(zip)).out, c.members);
    for (const Link& l : c.links)
      EXPECT_EQ(tvktest::RunIn(d.path(), "unzip -p " + tvktest::Quote(zip) + " " + l.name).out,
                child)
          << l.name;
    std::string readme =
        tvktest::RunIn(d.path(), "unzip -p " + tvktest::Quote(zip) + " _readme_.txt").out;
    EXPECT_NE(readme.find("\r\n,\r\n" + c.sources + ",\r\n"), std::string::npos) << readme;
    if (!c.included.empty()) {
      EXPECT_NE(readme.find("\r\nIncluded Files : \r\n" + c.included + ",\r\n"),
                std::string::npos)
          << readme;
    }

    ScratchDir unpacked;
    ASSERT_EQ(tvktest::RunIn(unpacked.path(), "unzip -q " + tvktest::Quote(zip)).code, 0);
    RunResult again = tvktest::Tvkc(unpacked.path(), "-b top.spin");
    ASSERT_EQ(again.code, 0) << again.out;
    EXPECT_EQ(unpacked.read("top.binary"), d.read("top.binary"));
  }
}

// A name met early may find an object's file by another path that ends in
// a later object's file name: run from C, "+x" finds C/x.spin, a link to
// T/a.spin, before "x" finds T/x.spin. The member x.spin is object x's own
// file, as the readme lists, and the sources unpacked beside the same link
// compile to the same image.
TEST_F(LinkEndToEnd, ArchiveStoresEachObjectsOwnFileUnderItsName) {
  ScratchDir d;
  const std::string a = "PUB go\n  return 111\n";
  const std::string x = "PUB go\n  return 222\n";
  const std::string top =
      "OBJ\n  a : \"a\"\n  p : \"+x\"\n  x : \"x\"\nPUB go\n  return a.go + p.go + x.go\n";
  d.write("T/a.spin", a);
  d.write("T/x.spin", x);
  d.write("T/top.spin", top);
  std::filesystem::create_directories(d.file("C"));
  ASSERT_EQ(symlink("../T/a.spin", d.file("C/x.spin").c_str()), 0);
  RunResult r = tvktest::Tvkc(d.file("C"), "-a -b ../T/top.spin");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(tvktest::CountOf(r.out, "Loading Object "), 3) << r.out;
  const std::string zip = tvktest::Quote(d.file("C/" + ArchiveIn(d.file("C"))));
  EXPECT_EQ(tvktest::RunIn(d.path(), "unzip -Z1 " + zip).out,
            "top.spin\na.spin\nx.spin\n_readme_.txt\n");
  EXPECT_EQ(tvktest::RunIn(d.path(), "unzip -p " + zip + " a.spin").out, a);
  EXPECT_EQ(tvktest::RunIn(d.path(), "unzip -p " + zip + " x.spin").out, x);
  EXPECT_EQ(tvktest::RunIn(d.path(), "unzip -p " + zip + " top.spin").out, top);
  std::string readme = tvktest::RunIn(d.path(), "unzip -p " + zip + " _readme_.txt").out;
  EXPECT_NE(readme.find("\r\n,\r\n - top.spin\r\n - a.spin\r\n - x.spin\r\n,\r\n"),
            std::string::npos)
      << readme;

  std::filesystem::create_directories(d.file("U"));
  ASSERT_EQ(tvktest::RunIn(d.file("U"), "unzip -q " + zip).code, 0);
  std::filesystem::create_directories(d.file("C2"));
  ASSERT_EQ(symlink("../U/a.spin", d.file("C2/x.spin").c_str()), 0);
  RunResult again = tvktest::Tvkc(d.file("C2"), "-b ../U/top.spin");
  ASSERT_EQ(again.code, 0) << again.out;
  EXPECT_EQ(d.read("C2/top.binary"), d.read("C/top.binary"));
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
