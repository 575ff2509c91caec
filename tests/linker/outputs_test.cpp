// Output files of a linked image, the archive readme and the archive itself;
// the image helpers' checksum rule.
#include <gtest/gtest.h>

#include <stdexcept>

#include "link_harness.h"
#include "outputs.h"
#include "support/run_tool.h"

using linktest::Bytes;
using linktest::LinkHarness;
using linktest::ObjSpec;
using tvktest::RunIn;
using tvktest::ScratchDir;

namespace {

// Links through LinkHarness into a fresh scratch directory; Request must run before Link so that
// the binary, eeprom and dat files are asked for and written as prog.binary, prog.eeprom and
// prog.dat there.
class OutputFiles : public LinkHarness {
 protected:
  ScratchDir dir;
  void Request() {
    Settings.MakeBinary = Settings.MakeEeprom = Settings.MakeDat = true;
    Settings.OutputName = dir.file("prog");
  }
};

// One object of 16 code bytes and 8 variable bytes: the image ends at vbase 0x28, the variables
// fill 0x28 to 0x2F, and dbase is 0x38, as StackBaseFor(0x28, 8) gives in the checksum test below.
TEST_F(OutputFiles, BinaryIsTheImageBelowVbaseAndEepromIsAllOfIt) {
  Request();
  ObjSpec spec{"T", 1, {}, Bytes(16, '\x61')};
  spec.varSize = 8;
  Add(spec);
  Session.LinkOrder = {"T"};
  bool ok = false;
  Link(&ok);
  ASSERT_TRUE(ok);
  std::string binary = dir.read("prog.binary");
  std::string eeprom = dir.read("prog.eeprom");
  // The .binary stops at vbase, while the .eeprom is the whole 32768-byte hub and begins with
  // those same bytes.
  ASSERT_EQ(binary.size(), 0x28u);
  ASSERT_EQ(eeprom.size(), 32768u);
  EXPECT_EQ(eeprom.substr(0, binary.size()), binary);
  // The eight bytes just below dbase hold the stack marker twice, the same longs the checksum test
  // writes at dbase - 8 and dbase - 4.
  EXPECT_EQ(eeprom.substr(0x30, 8), std::string("\xFF\xFF\xF9\xFF\xFF\xFF\xF9\xFF", 8));
  EXPECT_TRUE(ImageChecksumValid(reinterpret_cast<const uint8_t*>(eeprom.data()), 0x38));
  EXPECT_EQ(dir.read("prog.dat"), "") << "no DAT data: empty .dat";
}

// Method 1's code at offset 16 of an object placed at 16 makes pcurr 32; the .dat file gets only
// the 8 bytes between the 8-byte tables and that code.
TEST_F(OutputFiles, DatFileHoldsTheTopObjectsDatSection) {
  Request();
  // Tables of 8 bytes, 8 DAT bytes, then method 1's code at offset 16.
  ObjSpec spec{"T", 1, {}, std::string("DATDATDA") + "\x32\x32\x32\x32"};
  spec.codeOffset = 16;
  Add(spec);
  Session.LinkOrder = {"T"};
  bool ok = false;
  Link(&ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ImageWord(Top()->ObjectImage, hoPCurr), 32);
  EXPECT_EQ(dir.read("prog.dat"), "DATDATDA");
}

// No Link runs here, so ImageLength is set by hand; with OutputName inside directories that do not
// exist, each writer throws std::runtime_error.
TEST_F(OutputFiles, FileThatCannotBeCreatedThrows) {
  Add({"T", 1, {}, "x"});
  Session.LinkOrder = {"T"};
  Settings.OutputName = dir.file("missing/dir/prog");
  Top()->ImageLength = 16;
  EXPECT_THROW(WriteBinaryFile(Top()), std::runtime_error);
  EXPECT_THROW(WriteEepromFile(Top()), std::runtime_error);
  EXPECT_THROW(WriteDatFile(Top(), 24), std::runtime_error);
}

class Archive : public LinkHarness {
 protected:
  ScratchDir dir;
  // tm_year counts from 1900 and tm_mon from 0; the readme line and archive name below show these
  // fields after that conversion.
  static std::tm Moment() {
    std::tm t{};
    t.tm_year = 109;
    t.tm_mon = 10;
    t.tm_mday = 3;
    t.tm_hour = 14;
    t.tm_min = 5;
    t.tm_sec = 9;
    return t;
  }
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> r;
    size_t at = 0;
    // Text after the last CR LF is not returned, and the expectation below flags it.
    for (size_t e; (e = text.find("\r\n", at)) != std::string::npos; at = e + 2)
      r.push_back(text.substr(at, e - at));
    EXPECT_EQ(at, text.size()) << "every line ends with CR LF";
    return r;
  }
};

TEST_F(Archive, ReadmeLines) {
  // Each object's path is shown by file name alone, ObjectTree lines are copied as they stand, and
  // the source list sits between two "," lines.
  Add({"demo", 1, {{1, 0}}, "d"})->FilePath = "/some/where/demo.spin";
  Add({"ser", 1, {}, "s"})->FilePath = "lib/ser.spin";
  Settings.OutputName = "demo";
  Session.ObjectTree = {"demo", "  |", "  +-ser"};
  std::vector<std::string> lines = Lines(BuildArchiveReadme(Moment()));
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[0], "TVKC Propeller Archive");
  EXPECT_EQ(lines[1].rfind("Created by Tevrik Compiler v0.15.3", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind("Compiled for ", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "Archive Created at 14:05:09 On 03-11-09");
  EXPECT_EQ(lines[5], "Included Objects : ");
  EXPECT_EQ(lines[6], "demo");
  EXPECT_EQ(lines[7], "  |");
  EXPECT_EQ(lines[8], "  +-ser");
  EXPECT_EQ(lines[9], "");
  EXPECT_EQ(lines[10], ",");
  EXPECT_EQ(lines[11], " - demo.spin");
  EXPECT_EQ(lines[12], " - ser.spin");
  EXPECT_EQ(lines[13], ",");
  EXPECT_EQ(ArchiveFileName(Moment()), "demo-tvkc-archive-091103-140509.zip");
}

// Index 7 is the first line after the one-line tree; included files get their own heading and are
// named without directories, before the source list.
TEST_F(Archive, ReadmeListsIncludedFilesWithoutTheirDirectories) {
  Add({"demo", 1, {}, "d"})->FilePath = "demo.spin";
  Session.ObjectTree = {"demo"};
  Session.IncludedFiles = {"data/font.bin", "logo.raw"};
  std::vector<std::string> lines = Lines(BuildArchiveReadme(Moment()));
  std::vector<std::string> tail(lines.begin() + 7, lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"", "Included Files : ", "font.bin", "logo.raw", ",",
                                            " - demo.spin", ","}));
}

// Two objects share the name ser.spin and two included files share font.bin: the zip keeps the
// first of each, sources in object order, then included files, then _readme_.txt, while the readme
// still lists ser.spin twice.
TEST_F(Archive, MembersInOrderWithRepeatedNamesKeptOnce) {
  dir.write("demo.spin", "PUB main\r\n");
  dir.write("lib/ser.spin", "PUB tx\r\n");
  dir.write("other/ser.spin", "PUB other\r\n");
  dir.write("data/font.bin", std::string("\x00\x01\x02\xFF", 4));
  dir.write("more/font.bin", "second");
  Add({"demo", 1, {{1, 0}, {2, 0}}, "d"})->FilePath = dir.file("demo.spin");
  Add({"ser", 1, {}, "s"})->FilePath = dir.file("lib/ser.spin");
  Add({"ser2", 1, {}, "t"})->FilePath = dir.file("other/ser.spin");
  Session.ObjectTree = {"demo", "  |", "  +-ser", "  |", "  +-ser2"};
  Session.IncludedFiles = {dir.file("data/font.bin"), dir.file("more/font.bin")};
  Settings.OutputName = dir.file("out/demo");
  // The archive is written beside OutputName, so its out/ directory must exist first.
  std::filesystem::create_directories(dir.file("out"));
  CreateSourceArchive();

  std::vector<std::string> zips;
  for (const auto& e : std::filesystem::directory_iterator(dir.file("out")))
    zips.push_back(e.path().filename().string());
  ASSERT_EQ(zips.size(), 1u);
  const std::string& name = zips[0];
  // CreateSourceArchive is given no Moment, so only the name's length and prefix are checked.
  ASSERT_EQ(name.size(), std::string("demo-tvkc-archive-091103-140509.zip").size()) << name;
  EXPECT_EQ(name.rfind("demo-tvkc-archive-", 0), 0u);
  std::string zip = tvktest::Quote("out/" + name);

  // unzip runs from the scratch directory, hence the relative out/ path: -t tests every member,
  // -Z1 lists names one per line, -p prints one member.
  auto test = RunIn(dir.path(), "unzip -t " + zip);
  EXPECT_EQ(test.code, 0) << test.out;
  auto list = RunIn(dir.path(), "unzip -Z1 " + zip);
  EXPECT_EQ(list.out, "demo.spin\nser.spin\nfont.bin\n_readme_.txt\n");
  EXPECT_EQ(RunIn(dir.path(), "unzip -p " + zip + " ser.spin").out, "PUB tx\r\n");
  EXPECT_EQ(RunIn(dir.path(), "unzip -p " + zip + " font.bin").out,
            std::string("\x00\x01\x02\xFF", 4));
  std::string readme = RunIn(dir.path(), "unzip -p " + zip + " _readme_.txt").out;
  EXPECT_NE(readme.find(" - demo.spin\r\n - ser.spin\r\n - ser.spin\r\n,\r\n"), std::string::npos)
      << readme;
}

TEST_F(Archive, SourceThatCannotBeReadThrows) {
  Add({"demo", 1, {}, "d"})->FilePath = dir.file("gone.spin");
  Settings.OutputName = dir.file("demo");
  EXPECT_THROW(CreateSourceArchive(), std::runtime_error);
}

TEST(ImageChecksum, EveryByteBelowDbaseCountsAndNoneAbove) {
  uint8_t image[kHubSize] = {};
  // Bytes 16 to 0x27 get a varied pattern so that the sum depends on more than the header.
  for (int a = 16; a < 0x28; ++a) image[a] = static_cast<uint8_t>(a * 7);
  int32_t dbase = StackBaseFor(0x28, 8);
  ASSERT_EQ(dbase, 0x38);
  SetImageLong(image, dbase - 8, StackMarker);
  SetImageLong(image, dbase - 4, StackMarker);
  int32_t dcurr = StackPointerFor(dbase, 12);
  EXPECT_EQ(dcurr, 0x44);
  image[hoChecksum] = 0x5A;  // a stale value does not count
  // ChecksumFor picks the byte that brings the sum of the bytes from 0 up to dcurr to 0 modulo
  // 256; bytes 0x38 to 0x43 are zero, so the sum below dbase is the same.
  image[hoChecksum] = ChecksumFor(image, dcurr);
  EXPECT_EQ(ImageByteSum(image, 0, dcurr) & 0xFF, 0u);
  ASSERT_TRUE(ImageChecksumValid(image, dbase));
  // A one-bit change to any byte below dbase must make the image invalid.
  for (int a = 0; a < dbase; ++a) {
    image[a] ^= 0x01;
    EXPECT_FALSE(ImageChecksumValid(image, dbase)) << a;
    image[a] ^= 0x01;
  }
  // Bytes at and above dbase lie outside the sum, so these writes leave it valid.
  image[dbase] = 0x77;
  image[kHubSize - 1] = 0x11;
  EXPECT_TRUE(ImageChecksumValid(image, dbase));
}

TEST(ImageChecksum, DerivedWordsRoundAndWrap) {
  // StackBaseFor adds 8 to vbase plus the variable size rounded up to a long: 0x28 + 0 + 8 = 0x30,
  // 0x28 + 8 + 8 = 0x38 for 5 bytes, and 0x7FF8 + 8 + 8 = 0x8008 wraps to 8 in the 32768-byte hub;
  // StackPointerFor wraps 0x7FFC + 8 to 4.
  EXPECT_EQ(StackBaseFor(0x28, 0), 0x30);
  EXPECT_EQ(StackBaseFor(0x28, 5), 0x38);
  EXPECT_EQ(StackBaseFor(0x7FF8, 8), 8);
  EXPECT_EQ(StackPointerFor(0x7FFC, 8), 4);
  uint8_t image[kHubSize] = {};
  // Words are stored low byte first: 0xEF at the last byte, 0xBE at byte 0.
  SetImageWord(image, kHubSize - 1, 0xBEEF);  // wraps instead of running off the end
  EXPECT_EQ(image[kHubSize - 1], 0xEF);
  EXPECT_EQ(image[0], 0xBE);
  EXPECT_EQ(ImageWord(image, kHubSize - 1), 0xBEEF);
}

}  // namespace
