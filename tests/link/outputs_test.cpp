// Output files of a linked image, the archive readme and the archive itself;
// the image helpers' checksum rule.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <vector>

#include "link_harness.h"
#include "outputs.h"
#include "support/resource_limit.h"
#include "support/files.h"
#include "support/run_tool.h"

using linktest::Bytes;
using linktest::LinkHarness;
using linktest::ObjSpec;
using tvktest::RunIn;
using tvktest::ScratchDir;

namespace {

// Fixture for the linker's output files. Each test gets its own scratch directory, so the .binary,
// .eeprom and .dat files of one test are never read by another.
class OutputFiles : public LinkHarness {
 protected:
  ScratchDir dir;
  // Must run before Link: it asks for all three output files, each named from "prog" in the
  // scratch directory plus its own extension.
  void Request() {
    Settings.MakeBinary = Settings.MakeEeprom = Settings.MakeDat = true;
    Settings.OutputName = dir.file("prog");
  }
};

TEST_F(OutputFiles, BinaryIsTheImageBelowVbaseAndEepromIsAllOfIt) {
  Request();
  // Sixteen bytes of object image. With varSize 8, the stack base comes out as StackBaseFor(0x28,
  // 8) = 0x38, the same numbers the checksum test below uses.
  ObjSpec spec{"T", 1, {}, Bytes(16, '\x61')};
  spec.varSize = 8;
  Add(spec);
  Session.LinkOrder = {"T"};
  bool ok = false;
  Link(&ok);
  ASSERT_TRUE(ok);
  std::string binary = dir.read("prog.binary");
  std::string eeprom = dir.read("prog.eeprom");
  // The binary stops at the end of the linked image, 0x28 bytes here. The EEPROM file is always
  // the full 32768 bytes, with the binary as its start.
  ASSERT_EQ(binary.size(), 0x28u);
  ASSERT_EQ(eeprom.size(), 32768u);
  EXPECT_EQ(eeprom.substr(0, binary.size()), binary);
  // The eight bytes just below dbase 0x38 (0x30 to 0x37) hold the two stack marker longs, which
  // the checksum covers.
  EXPECT_EQ(eeprom.substr(0x30, 8), std::string("\xFF\xFF\xF9\xFF\xFF\xFF\xF9\xFF", 8));
  EXPECT_TRUE(ImageChecksumValid(reinterpret_cast<const uint8_t*>(eeprom.data()), 0x38));
  // A top object with no DAT bytes still gets a .dat file, which is empty rather than missing.
  EXPECT_EQ(dir.read("prog.dat"), "") << "no DAT data: empty .dat";
}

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
  // The object sits at 16 in the image and its code starts 16 bytes in, so the current-PC word
  // reads 16 + 16 = 32.
  EXPECT_EQ(ImageWord(Top()->ObjectImage, hoPCurr), 32);
  EXPECT_EQ(dir.read("prog.dat"), "DATDATDA");
}

TEST_F(OutputFiles, FileThatCannotBeCreatedThrows) {
  Add({"T", 1, {}, "x"});
  Session.LinkOrder = {"T"};
  Settings.OutputName = dir.file("missing/dir/prog");
  // No link runs here, so the image length is set by hand to give the writers something to write.
  // Each writer must throw because the directory is missing, not because the image is empty.
  Top()->ImageLength = 16;
  EXPECT_THROW(WriteBinaryFile(Top()), std::runtime_error);
  EXPECT_THROW(WriteEepromFile(Top()), std::runtime_error);
  EXPECT_THROW(WriteDatFile(Top(), 24), std::runtime_error);
}

// Fixture for the source archive. It uses a fixed moment so that the readme timestamp and the
// archive name can be compared exactly.
class Archive : public LinkHarness {
 protected:
  ScratchDir dir;
  // tm_year counts from 1900 and tm_mon from 0. Those offsets explain why the readme and the
  // archive name below show these fields as they do.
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
  // Splits text at each CR LF. Text after the last CR LF is not returned; the EXPECT catches it.
  // Empty text gives no lines.
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> r;
    size_t at = 0;
    for (size_t e; (e = text.find("\r\n", at)) != std::string::npos; at = e + 2)
      r.push_back(text.substr(at, e - at));
    EXPECT_EQ(at, text.size()) << "every line ends with CR LF";
    return r;
  }
};

TEST_F(Archive, ReadmeLines) {
  Add({"demo", 1, {{1, 0}}, "d"})->FilePath = "/some/where/demo.spin";
  Add({"ser", 1, {}, "s"})->FilePath = "lib/ser.spin";
  Settings.OutputName = "demo";
  // The object tree lines are copied into the readme verbatim, between "Included Objects" and the
  // blank line.
  Session.ObjectTree = {"demo", "  |", "  +-ser"};
  std::vector<std::string> lines = Lines(BuildArchiveReadme(Moment()));
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[0], "TVKC Propeller Archive");
  // rfind(prefix, 0) == 0 is a starts-with test, so the text that follows the prefix is left
  // unchecked.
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
  // The archive name is the output name followed by the moment as yymmdd-hhmmss.
  EXPECT_EQ(ArchiveFileName(Moment()), "demo-tvkc-archive-091103-140509.zip");
}

TEST_F(Archive, ReadmeListsIncludedFilesWithoutTheirDirectories) {
  Add({"demo", 1, {}, "d"})->FilePath = "demo.spin";
  Session.ObjectTree = {"demo"};
  Session.IncludedFiles = {"data/font.bin", "logo.raw"};
  std::vector<std::string> lines = Lines(BuildArchiveReadme(Moment()));
  std::vector<std::string> tail(lines.begin() + 7, lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"", "Included Files : ", "font.bin", "logo.raw", ",",
                                            " - demo.spin", ","}));
}

// There are two ser.spin and two font.bin files in different directories. Each member name is
// stored once, and the first file given wins: ser.spin holds "PUB tx", not "PUB other".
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
  std::filesystem::create_directories(dir.file("out"));
  // The name comes from the current time, so only its prefix and length can be checked at 235 to
  // 236.
  CreateSourceArchive(ArchiveFileNameNow());

  std::vector<std::string> zips;
  for (const auto& e : std::filesystem::directory_iterator(dir.file("out")))
    zips.push_back(e.path().filename().string());
  ASSERT_EQ(zips.size(), 1u);
  const std::string& name = zips[0];
  ASSERT_EQ(name.size(), std::string("demo-tvkc-archive-091103-140509.zip").size()) << name;
  EXPECT_EQ(name.rfind("demo-tvkc-archive-", 0), 0u);
  // Quoted because the name goes into shell command lines: unzip -t tests every member, -Z1 lists
  // the names one per line, and -p prints a member.
  std::string zip = tvktest::Quote("out/" + name);

  auto test = RunIn(dir.path(), "unzip -t " + zip);
  EXPECT_EQ(test.code, 0) << test.out;
  auto list = RunIn(dir.path(), "unzip -Z1 " + zip);
  // Members come in order: sources in object order, then included files, then the readme last.
  EXPECT_EQ(list.out, "demo.spin\nser.spin\nfont.bin\n_readme_.txt\n");
  EXPECT_EQ(RunIn(dir.path(), "unzip -p " + zip + " ser.spin").out, "PUB tx\r\n");
  EXPECT_EQ(RunIn(dir.path(), "unzip -p " + zip + " font.bin").out,
            std::string("\x00\x01\x02\xFF", 4));
  std::string readme = RunIn(dir.path(), "unzip -p " + zip + " _readme_.txt").out;
  // The readme lists every source object, so ser.spin appears twice even though the archive holds
  // it once.
  EXPECT_NE(readme.find(" - demo.spin\r\n - ser.spin\r\n - ser.spin\r\n,\r\n"), std::string::npos)
      << readme;
}

// One member as the archive's central directory and its local header record
// it.
struct ZipEntry {
  // Fields read from the central directory. The local* fields further down are the same facts read
  // from the local header, so the two can be compared.
  uint16_t madeBy, needed, flags, method, time, date, internal;
  uint32_t crc, packed, size, external;
  std::string name, extra;
  uint16_t localFlags, localMethod;
  uint32_t localCrc, localPacked;
  std::string localName, localExtra;
};

// Reads n bytes little-endian, from the highest byte down. For example, bytes 50 4B 05 06 give
// 0x06054B50. b.at throws std::out_of_range on short data.
uint32_t Le(const std::string& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b.at(at + i));
  return v;
}

// The entries of an archive without a comment.
std::vector<ZipEntry> ReadZipEntries(const std::string& zip) {
  std::vector<ZipEntry> r;
  // With no archive comment, the end record is exactly the last 22 bytes. Its field at offset 10
  // gives the entry count and the field at offset 16 gives where the central directory starts.
  size_t end = zip.size() - 22;
  EXPECT_EQ(Le(zip, end, 4), 0x06054B50u) << "end record last";
  size_t at = Le(zip, end + 16, 4);
  for (uint32_t n = Le(zip, end + 10, 2); n > 0; --n) {
    EXPECT_EQ(Le(zip, at, 4), 0x02014B50u);
    ZipEntry e{};
    e.madeBy = Le(zip, at + 4, 2);
    e.needed = Le(zip, at + 6, 2);
    e.flags = Le(zip, at + 8, 2);
    e.method = Le(zip, at + 10, 2);
    e.time = Le(zip, at + 12, 2);
    e.date = Le(zip, at + 14, 2);
    e.crc = Le(zip, at + 16, 4);
    e.packed = Le(zip, at + 20, 4);
    e.size = Le(zip, at + 24, 4);
    size_t nameLen = Le(zip, at + 28, 2), extraLen = Le(zip, at + 30, 2);
    e.internal = Le(zip, at + 36, 2);
    e.external = Le(zip, at + 38, 4);
    size_t local = Le(zip, at + 42, 4);
    e.name = zip.substr(at + 46, nameLen);
    e.extra = zip.substr(at + 46 + nameLen, extraLen);
    // Moves past the 46-byte fixed part, the name, the extra field and the entry comment, whose
    // length is at offset 32.
    at += 46 + nameLen + extraLen + Le(zip, at + 32, 2);
    // Each local header is found through the offset stored at 42 in its central entry, not by
    // walking the file.
    EXPECT_EQ(Le(zip, local, 4), 0x04034B50u);
    e.localFlags = Le(zip, local + 6, 2);
    e.localMethod = Le(zip, local + 8, 2);
    e.localCrc = Le(zip, local + 14, 4);
    e.localPacked = Le(zip, local + 18, 4);
    size_t localNameLen = Le(zip, local + 26, 2);
    e.localName = zip.substr(local + 30, localNameLen);
    e.localExtra = zip.substr(local + 30 + localNameLen, Le(zip, local + 28, 2));
    r.push_back(e);
  }
  return r;
}

// The DOS date and time words of a moment.
uint32_t DosStamp(const std::tm& t) {
  // Packs the date word into the top 16 bits (years since 1980, month 1 to 12, day) and the time
  // word below it (hours, minutes, seconds halved). Stamps then compare in time order as plain
  // numbers. For example, 14:05:09 gives 14<<11 | 5<<5 | 4 = 28836.
  return static_cast<uint32_t>((t.tm_year - 80) << 9 | (t.tm_mon + 1) << 5 | t.tm_mday) << 16 |
         static_cast<uint32_t>(t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec / 2);
}

// localtime_r fills a caller's struct rather than a shared one.
std::tm LocalTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

// Every member deflated at the best compression, stamped with the local time
// of writing, made on Unix with mode rw-rw-rw-, binary, without extra fields,
// its name flagged as UTF-8 exactly when it is UTF-8 beyond ASCII.
TEST_F(Archive, MemberDetails) {
  const std::string utf8 = "\xC3\xBC" "ber.spin", latin1 = "\xE4.spin";
  dir.write("demo.spin", std::string(3000, 'x') + "PUB main\r\n");
  dir.write(utf8, "PUB a\r\n");
  dir.write(latin1, "PUB b\r\n");
  dir.write("empty.bin", "");
  Add({"demo", 1, {{1, 0}, {2, 0}}, "d"})->FilePath = dir.file("demo.spin");
  Add({"u", 1, {}, "s"})->FilePath = dir.file(utf8);
  Add({"l", 1, {}, "t"})->FilePath = dir.file(latin1);
  Session.ObjectTree = {"demo"};
  Session.IncludedFiles = {dir.file("empty.bin")};
  Settings.OutputName = dir.file("out/demo");
  std::filesystem::create_directories(dir.file("out"));
  // The stamps read before and after the archive is written bracket each member's stamp. Halving
  // the seconds rounds both ends down the same way.
  uint32_t before = DosStamp(LocalTime(std::time(nullptr)));
  CreateSourceArchive(ArchiveFileNameNow());
  uint32_t after = DosStamp(LocalTime(std::time(nullptr)));

  std::string path;
  for (const auto& e : std::filesystem::directory_iterator(dir.file("out"))) path = e.path();
  std::string zip = tvktest::ReadFile(path);
  ASSERT_GT(zip.size(), 22u);
  std::vector<ZipEntry> entries = ReadZipEntries(zip);
  ASSERT_EQ(entries.size(), 5u);
  const char* names[] = {"demo.spin", utf8.c_str(), latin1.c_str(), "empty.bin", "_readme_.txt"};
  // 3000 bytes plus "PUB main\r\n" gives 3010. The readme's size is not checked because it holds
  // the time of writing.
  const uint32_t sizes[] = {3010, 7, 7, 0};
  for (size_t i = 0; i < entries.size(); ++i) {
    const ZipEntry& e = entries[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.name, names[i]);
    EXPECT_EQ(e.madeBy, 0x033F);
    EXPECT_EQ(e.needed, 20);
    // Bit 0x0800 marks a UTF-8 name and is set only on entry 1. Bit 0x0002, used with deflate,
    // marks maximum compression.
    EXPECT_EQ(e.flags, i == 1 ? 0x0802 : 0x0002);
    EXPECT_EQ(e.method, 8) << "deflated";
    uint32_t stamp = static_cast<uint32_t>(e.date) << 16 | e.time;
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    EXPECT_EQ(e.internal, 0) << "binary";
    // The upper 16 bits hold the Unix mode: a regular file with rw-rw-rw-.
    EXPECT_EQ(e.external, 0100666u << 16);
    EXPECT_EQ(e.extra, "");
    if (i < 4) {
      EXPECT_EQ(e.size, sizes[i]);
    }
    EXPECT_EQ(e.localName, e.name);
    EXPECT_EQ(e.localFlags, e.flags);
    EXPECT_EQ(e.localMethod, e.method);
    EXPECT_EQ(e.localCrc, e.crc);
    EXPECT_EQ(e.localPacked, e.packed);
    EXPECT_EQ(e.localExtra, "");
  }
  EXPECT_LT(entries[0].packed, 100u) << "3000 repeated bytes pack small";
  // Deflating no data still yields a 2-byte stream, and the CRC-32 of no data is 0.
  EXPECT_EQ(entries[3].packed, 2u) << "an empty member is the empty deflate stream";
  EXPECT_EQ(entries[3].crc, 0u);
}

// A member's name is flagged as UTF-8 only where it is well-formed UTF-8:
// an over-long form (C1 81), a surrogate (ED A0 80), a character past
// U+10FFFF (F4 90 80 80) or a lone Latin-1 byte (E9) is stored as its
// bytes without the flag, so that a reader that trusts the flag (Python's
// zipfile) still reads the archive; "é" is flagged. The top source of a run
// of tvkc has the name.
TEST(ArchiveEndToEnd, NameFlaggedAsUtf8OnlyWhenWellFormed) {
  // The zipfile check at 411 runs only where python3 starts.
  const bool python = RunIn(".", "python3 -c pass").code == 0;
  const struct {
    const char* what;
    std::string name;
    bool flagged;
  } cases[] = {
      {"over-long form", "\xC1\x81", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false},
      {"lone Latin-1 byte", "\xE9", false},
      {"UTF-8", "\xC3\xA9", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir d;
    const std::string source = c.name + ".spin";
    d.write(source, "PUB main\n");
    auto run = tvktest::Tvkc(d.path(), "-a " + tvktest::Quote(source));
    ASSERT_EQ(run.code, 0) << run.out;
    std::string zip;
    for (const auto& e : std::filesystem::directory_iterator(d.path()))
      if (e.path().extension() == ".zip") zip = e.path().filename().string();
    ASSERT_FALSE(zip.empty());
    std::vector<ZipEntry> entries = ReadZipEntries(d.read(zip));
    // Two entries: the one source and the readme. The readme's ASCII name never carries the UTF-8
    // flag.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, source);
    EXPECT_EQ((entries[0].flags & 0x0800) != 0, c.flagged);
    EXPECT_EQ(entries[0].localFlags, entries[0].flags);
    EXPECT_EQ(entries[1].flags & 0x0800, 0);
    if (python) {
      const std::string check =
          "import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip())";
      // testzip returns None when every member reads back. sys.exit(None) then exits with 0, while
      // any other result gives a nonzero exit.
      auto read = RunIn(d.path(), "python3 -c '" + check + "' " + tvktest::Quote(zip));
      EXPECT_EQ(read.code, 0) << read.out;
    }
  }
}

TEST_F(Archive, SourceThatCannotBeReadThrows) {
  Add({"demo", 1, {}, "d"})->FilePath = dir.file("gone.spin");
  Settings.OutputName = dir.file("demo");
  // A source that cannot be read must fail the whole archive with runtime_error.
  EXPECT_THROW(CreateSourceArchive(ArchiveFileNameNow()), std::runtime_error);
}

// The entries of a folder, hidden ones too.
std::set<std::string> Entries(const std::string& folder) {
  // directory_iterator lists dot files as well, so a hidden temporary file left behind would show
  // up in the comparisons.
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.insert(e.path().filename().string());
  return names;
}

// An archive of that name is replaced whole and keeps its mode; a failed
// write leaves the earlier archive, or none, and no other file.
TEST_F(Archive, ReplacedOnlyWhenWrittenWhole) {
  dir.write("demo.spin", "PUB main\r\n");
  dir.write("noise.bin", tvktest::NoiseBytes(20000));
  Add({"demo", 1, {}, "d"})->FilePath = dir.file("demo.spin");
  Session.ObjectTree = {"demo"};
  Session.IncludedFiles = {dir.file("noise.bin")};
  std::filesystem::create_directories(dir.file("out"));
  const std::string path = dir.file("out/demo.zip");
  // Runs once over an earlier archive with mode 0640 and once with no earlier archive.
  for (bool earlier : {true, false}) {
    SCOPED_TRACE(earlier ? "earlier archive" : "no earlier archive");
    std::filesystem::remove(path);
    if (earlier) {
      dir.write("out/demo.zip", "earlier");
      chmod(path.c_str(), 0640);
    }
    try {
      // Limits file size to 4096 bytes inside the try block. Writing the 20000 noise bytes then
      // fails with "File too large" partway through the archive.
      tvktest::ResourceLimit limit(RLIMIT_FSIZE, 4096);
      CreateSourceArchive(path);
      ADD_FAILURE() << "the write past the limit went through";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()),
                "Unable to add noise.bin to archive " + path + ": File too large");
    }
    // After the failure, the directory holds only the untouched earlier archive, or nothing at
    // all.
    EXPECT_EQ(Entries(dir.file("out")),
              earlier ? std::set<std::string>{"demo.zip"} : std::set<std::string>{});
    if (earlier) {
      EXPECT_EQ(dir.read("out/demo.zip"), "earlier");
    }
  }
  dir.write("out/demo.zip", "earlier");
  chmod(path.c_str(), 0640);
  // A whole write replaces the earlier archive, which still has mode 0640 from 466.
  CreateSourceArchive(path);
  EXPECT_EQ(Entries(dir.file("out")), std::set<std::string>{"demo.zip"});
  auto test = RunIn(dir.path(), "unzip -t out/demo.zip");
  EXPECT_EQ(test.code, 0) << test.out;
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(ImageChecksum, EveryByteBelowDbaseCountsAndNoneAbove) {
  uint8_t image[kHubSize] = {};
  for (int a = 16; a < 0x28; ++a) image[a] = static_cast<uint8_t>(a * 7);
  int32_t dbase = StackBaseFor(0x28, 8);
  ASSERT_EQ(dbase, 0x38);
  SetImageLong(image, dbase - 8, StackMarker);
  SetImageLong(image, dbase - 4, StackMarker);
  int32_t dcurr = StackPointerFor(dbase, 12);
  EXPECT_EQ(dcurr, 0x44);
  // The stale checksum byte is set first, to show that ChecksumFor gives the same result whatever
  // that byte holds.
  image[hoChecksum] = 0x5A;  // a stale value does not count
  image[hoChecksum] = ChecksumFor(image, dcurr);
  // Bytes 0 to dcurr now sum to 0 modulo 256. Bytes 0x38 to 0x43 are zero here, so this sum
  // matches the one below dbase.
  EXPECT_EQ(ImageByteSum(image, 0, dcurr) & 0xFF, 0u);
  ASSERT_TRUE(ImageChecksumValid(image, dbase));
  // Flipping one bit of any byte below dbase, header included, must invalidate the checksum.
  for (int a = 0; a < dbase; ++a) {
    image[a] ^= 0x01;
    EXPECT_FALSE(ImageChecksumValid(image, dbase)) << a;
    image[a] ^= 0x01;
  }
  // Bytes at and above dbase do not count, up to the last hub byte.
  image[dbase] = 0x77;
  image[kHubSize - 1] = 0x11;
  EXPECT_TRUE(ImageChecksumValid(image, dbase));
}

TEST(ImageChecksum, DerivedWordsRoundAndWrap) {
  // The stack base is the image end plus the variable size rounded up to a long, plus 8: 0x28+0+8
  // = 0x30 and 0x28+8+8 = 0x38.
  EXPECT_EQ(StackBaseFor(0x28, 0), 0x30);
  EXPECT_EQ(StackBaseFor(0x28, 5), 0x38);
  // 0x7FF8+8+8 = 0x8008 wraps at the hub size to 8. Likewise 0x7FFC+8 wraps to 4.
  EXPECT_EQ(StackBaseFor(0x7FF8, 8), 8);
  EXPECT_EQ(StackPointerFor(0x7FFC, 8), 4);
  uint8_t image[kHubSize] = {};
  // The low byte goes at the last hub address and the high byte wraps around to address 0.
  SetImageWord(image, kHubSize - 1, 0xBEEF);  // wraps instead of running off the end
  EXPECT_EQ(image[kHubSize - 1], 0xEF);
  EXPECT_EQ(image[0], 0xBE);
  EXPECT_EQ(ImageWord(image, kHubSize - 1), 0xBEEF);
}

}  // namespace
