// Image files and the checksum check: .binary and .eeprom files, stack
// markers put back, long count, and headers that point outside the image.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Propeller.h"
#include "regular_file.h"
#include "loader/test_image.h"
#include "support/run_tool.h"

namespace {

using tvktest::ScratchDir;

TEST(ImageFile, BinaryAndEepromOfOneImagePass) {
  ScratchDir dir;
  testimage::Layout l;
  l.codeBytes = 200;
  l.varBytes = 12;
  auto mem = testimage::Make(l);
  dir.write("t.binary", testimage::Binary(mem));
  dir.write("t.eeprom", testimage::Eeprom(mem));
  for (const char* name : {"t.binary", "t.eeprom"}) {
    SCOPED_TRACE(name);
    TPropeller p;
    ASSERT_TRUE(p.LoadFile(dir.file(name)));
    EXPECT_FALSE(p.ImageValid());  // only ValidateImage sets it
    EXPECT_TRUE(p.ValidateImage());
    EXPECT_TRUE(p.ImageValid());
    EXPECT_EQ(p.LongCount, (16u + 200u) / 4);
    uint32_t dbase = 16 + 200 + 12 + 8;
    EXPECT_EQ(p.Image[(dbase - 4) / 4], kStackMarker);
    EXPECT_EQ(p.Image[(dbase - 4) / 4 - 1], kStackMarker);
    EXPECT_EQ(p.Image[(dbase - 4) / 4 + 1], 0u);
    EXPECT_EQ(p.Image[0], 80000000u);  // little-endian longs
  }
}

TEST(ImageFile, AnyChangedByteBelowDbaseFails) {
  ScratchDir dir;
  auto mem = testimage::Make();
  uint32_t dbase = mem[10] | mem[11] << 8;
  for (uint32_t at : {0u, 5u, 12u, 16u, 30u, dbase - 9}) {  // dbase - 9: the last variable byte
    if (at == 10 || at == 11 || at == 8 || at == 9) continue;
    auto bad = mem;
    bad[at] ^= 0x10;
    dir.write("bad.eeprom", testimage::Eeprom(bad));
    TPropeller p;
    ASSERT_TRUE(p.LoadFile(dir.file("bad.eeprom")));
    EXPECT_FALSE(p.ValidateImage()) << at;
    EXPECT_FALSE(p.ImageValid());
    EXPECT_EQ(p.LongCount, mem[8] / 4u) << "the count is set all the same";
  }
  // A byte at DBASE or above is not covered.
  auto above = mem;
  above[dbase + 2] = 0x77;
  dir.write("above.eeprom", testimage::Eeprom(above));
  TPropeller p;
  ASSERT_TRUE(p.LoadFile(dir.file("above.eeprom")));
  EXPECT_TRUE(p.ValidateImage());
}

TEST(ImageFile, LongFileIsCutAndShortFileZeroFilled) {
  ScratchDir dir;
  auto mem = testimage::Make();
  std::string big = testimage::Eeprom(mem) + std::string(40000 - 32768, '\x5A');
  dir.write("big.eeprom", big);
  TPropeller p;
  ASSERT_TRUE(p.LoadFile(dir.file("big.eeprom")));
  EXPECT_TRUE(p.ValidateImage());
  EXPECT_EQ(p.Image[8192], 0u) << "nothing lands beyond hub memory";
  EXPECT_EQ(p.Image[8191], 0u);

  dir.write("ten", "0123456789");
  ASSERT_TRUE(p.LoadFile(dir.file("ten")));
  EXPECT_EQ(p.Image[0], 0x33323130u);
  EXPECT_EQ(p.Image[1], 0x37363534u);
  EXPECT_EQ(p.Image[2], 0x00003938u);
  for (size_t i = 3; i < p.Image.size(); ++i) ASSERT_EQ(p.Image[i], 0u) << i;
}

// Only a regular file is an image: a device such as /dev/zero is refused,
// not read as an image of zeros.
TEST(ImageFile, MissingFileOrNoRegularFileIsRefusedQuietly) {
  ScratchDir dir;
  ASSERT_EQ(symlink("/dev/zero", dir.file("zero.binary").c_str()), 0);
  TPropeller p;
  p.Image[3] = 7;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(p.LoadFile(dir.file("missing.binary")));
  EXPECT_FALSE(p.LoadFile(dir.path()));
  EXPECT_FALSE(p.LoadFile(dir.file("zero.binary")));
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(p.Image[3], 0u);
}

// Headers that would put the markers or the sum outside the image, or
// whose VBASE lies inside the 16-byte header (no program to load): refused,
// with nothing written and a long count of 0.
TEST(ImageFile, HeadersOutsideTheImageAreRefused) {
  struct Case {
    uint32_t vbase, dbase;
  } cases[] = {{0, 0},  {0, 4},        {16, 18}, {40, 32772}, {40, 65532}, {64, 48},
               {48, 52}, {33000, 32768}, {0, 56},  {4, 56},     {12, 56},    {15, 56}};
  for (const Case& c : cases) {
    TPropeller p;
    p.LongCount = 99;
    p.Image[2] = c.vbase | c.dbase << 16;
    TPropMem before = p.Image;
    EXPECT_FALSE(p.ValidateImage()) << c.vbase << " " << c.dbase;
    EXPECT_EQ(p.LongCount, 0u);
    EXPECT_TRUE(p.Image == before);
  }
  // The limits themselves are accepted: markers at the very top of memory.
  TPropeller p;
  p.Image[2] = 32760u | 32768u << 16;
  p.ValidateImage();
  EXPECT_EQ(p.LongCount, 8190u);
  EXPECT_EQ(p.Image[8191], kStackMarker);
  EXPECT_EQ(p.Image[8190], kStackMarker);
  EXPECT_EQ(p.Image[8192], 0u);
  // The smallest VBASE: the header alone.
  p.Image.fill(0);
  p.Image[2] = 16u | 24u << 16;
  p.ValidateImage();
  EXPECT_EQ(p.LongCount, 4u);
}

TEST(ImageFile, EmptyFileIsRefusedByTheCheck) {
  ScratchDir dir;
  dir.write("empty.binary", "");
  TPropeller p;
  EXPECT_TRUE(p.LoadFile(dir.file("empty.binary")));
  EXPECT_FALSE(p.ValidateImage());
  EXPECT_EQ(p.LongCount, 0u);
}

// Reference images of real programs pass the check as .binary files.
TEST(ImageFile, CorpusBinariesPass) {
  std::filesystem::path expected = std::filesystem::path(TVK_SHARED_DIR) / "corpus" / "expected";
  if (!std::filesystem::is_directory(expected)) GTEST_SKIP() << "no corpus at " << expected;
  int checked = 0;
  for (const auto& e : std::filesystem::directory_iterator(expected)) {
    if (e.path().extension() != ".binary") continue;
    TPropeller p;
    ASSERT_TRUE(p.LoadFile(e.path().string()));
    EXPECT_TRUE(p.ValidateImage()) << e.path();
    EXPECT_EQ(p.LongCount * 4, std::filesystem::file_size(e.path())) << e.path();
    if (++checked == 60) break;
  }
  EXPECT_GT(checked, 0);
}


// Both buffers get the file's bytes (NULs included), cut at the limit; a
// directory or a missing file leaves them empty, whatever they held before.
TEST(RegularFile, BothBuffersReadTheBytesUpToTheLimit) {
  ScratchDir dir;
  const std::string bytes("ab\0cd\0\xFF", 7);
  dir.write("data", bytes);
  dir.write("empty", "");
  struct Case {
    const char* name;
    size_t limit;
    bool ok;
    std::string want;
  } cases[] = {
      {"data", SIZE_MAX, true, bytes},
      {"data", 7, true, bytes},
      {"data", 3, true, bytes.substr(0, 3)},
      {"data", 0, true, ""},
      {"empty", SIZE_MAX, true, ""},
      {"missing", SIZE_MAX, false, ""},
      {".", SIZE_MAX, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " limit " + std::to_string(c.limit));
    const std::string path = dir.file(c.name);
    FileBytes plain;
    ASSERT_TRUE(ReadRegularFile(dir.file("data"), plain));  // something to replace
    EXPECT_EQ(ReadRegularFile(path, plain, c.limit), c.ok);
    EXPECT_EQ(std::string(plain.begin(), plain.end()), c.want);
    EXPECT_EQ(plain.size(), c.want.size());
    std::vector<uint8_t> vec(5, 1);
    EXPECT_EQ(ReadRegularFile(path, vec, c.limit), c.ok);
    EXPECT_EQ(std::string(vec.begin(), vec.end()), c.want);
  }
}

}  // namespace
