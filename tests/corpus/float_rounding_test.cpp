// The image comparison that lets float rounding through: what it explains
// and, as important, what it still reports.
#include <gtest/gtest.h>

#include "support/float_rounding.h"
#include "support/hex.h"

namespace {

using tvktest::CompareButFloatRounding;

using tvktest::Bytes;

std::string Le(uint32_t v) { return Bytes({int(v & 0xFF), int(v >> 8 & 0xFF), int(v >> 16 & 0xFF), int(v >> 24)}); }
std::string Be(uint32_t v) { return Bytes({int(v >> 24), int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)}); }

// A whole image: the 16-byte header (checksum at byte 5), then one object
// at 16 with one method: its header long, the method entry, a DAT long at
// object offset 8, and code from offset 12: two bytes, a push (5 bytes)
// and a byte of padding.
std::string Image(uint8_t checksum, const std::string& push, uint32_t datLong) {
  std::string s = Bytes({0, 0x1B, 0xB7, 0, 0, checksum, 0x10, 0});
  s += std::string(8, '\0');
  s += Le(0x00020014) + Le(0x0000000C) + Le(datLong);
  s += Bytes({0x01, 0x02}) + push;
  return s + std::string(36 - s.size(), '\x32');
}

const std::string kPush13 = Bytes({0x3B}) + Be(0x3FA66666);  // 1.3, correctly rounded

struct Case {
  const char* what;
  std::string got;
  bool explained;
  size_t floats, integers;
};

TEST(FloatRounding, ExplainsOnlyRoundedConstants) {
  const std::string expected = Image(0x40, kPush13, 0x42652EE1);
  const Case cases[] = {
      {"identical", Image(0x40, kPush13, 0x42652EE1), true, 0, 0},
      {"checksum only", Image(0x41, kPush13, 0x42652EE1), true, 0, 0},
      {"push one unit up", Image(0x41, Bytes({0x3B}) + Be(0x3FA66667), 0x42652EE1), true, 1, 0},
      {"push four units down", Image(0x41, Bytes({0x3B}) + Be(0x3FA66662), 0x42652EE1), true, 1, 0},
      {"push far off", Image(0x41, Bytes({0x3B}) + Be(0x3FA66700), 0x42652EE1), false, 0, 0},
      {"DAT long one unit up", Image(0x41, kPush13, 0x42652EE2), true, 1, 0},
      {"both", Image(0x41, Bytes({0x3B}) + Be(0x3FA66665), 0x42652EE2), true, 2, 0},
      {"DAT sign flipped", Image(0x41, kPush13, 0xC2652EE1), false, 0, 0},
      {"opcode changed", Image(0x41, Bytes({0x3A}) + Be(0x3FA66666), 0x42652EE1), false, 0, 0},
      {"method entry changed", Image(0x41, kPush13, 0x42652EE1).replace(20, 1, "\x0D"), false, 0, 0},
      {"code byte changed", Image(0x41, kPush13, 0x42652EE1).replace(28, 1, "\x05"), false, 0, 0},
  };
  for (const Case& c : cases) {
    tvktest::RoundingReport r = CompareButFloatRounding(c.got, expected, 4);
    EXPECT_EQ(r.explained, c.explained) << c.what << ": " << r.note;
    if (!c.explained) {
      EXPECT_NE(r.note.find("byte $"), std::string::npos) << c.what;
      continue;
    }
    EXPECT_EQ(r.floats, c.floats) << c.what;
    EXPECT_EQ(r.integers, c.integers) << c.what;
    EXPECT_EQ(r.identical, c.floats + c.integers == 0) << c.what;
  }
}

TEST(FloatRounding, IntegersFoldedFromFloatsOnlyAtFloatMagnitudes) {
  // TRUNC of 0.9 * 536870912.0 with 0.9 one unit apart: 32 apart at 2^28.
  EXPECT_TRUE(tvktest::IntegerWithinFloatRounding(483183840, 483183808, 4));
  EXPECT_TRUE(tvktest::IntegerWithinFloatRounding(5369318, 5369317, 4));   // 2^22: half a unit
  EXPECT_FALSE(tvktest::IntegerWithinFloatRounding(483183840, 483183808 - 200, 4));
  EXPECT_FALSE(tvktest::IntegerWithinFloatRounding(1000, 1001, 4));        // no float reaches that
  EXPECT_FALSE(tvktest::IntegerWithinFloatRounding(7, 7, 4));
  EXPECT_TRUE(tvktest::IntegerWithinFloatRounding(-483183840, -483183808, 4));
  EXPECT_FALSE(tvktest::IntegerWithinFloatRounding(INT32_MIN, INT32_MAX, 4));

  const std::string expected = Image(0, Bytes({0x3B}) + Be(483183808), 483183808);
  tvktest::RoundingReport r =
      CompareButFloatRounding(Image(1, Bytes({0x3B}) + Be(483183840), 483183840), expected, 4);
  EXPECT_TRUE(r.explained) << r.note;
  EXPECT_EQ(r.integers, 2u);
  EXPECT_EQ(r.floats, 0u);
  // A small integer one apart (an address, a count) is a real difference.
  r = CompareButFloatRounding(Image(1, Bytes({0x39, 0x01, 0x00, 0, 0}), 100),
                              Image(0, Bytes({0x39, 0x01, 0x01, 0, 0}), 100), 4);
  EXPECT_FALSE(r.explained);
  r = CompareButFloatRounding(Image(1, kPush13, 0x101), Image(0, kPush13, 0x100), 4);
  EXPECT_FALSE(r.explained);
}

TEST(FloatRounding, RegionsFollowTheObjectTree) {
  // Top object at 16: one method, two instances of one folded child at 40.
  std::string image = std::string(16, '\0');
  image += Le(0x02020018) + Le(0x00000014) + Le(0x00000018) + Le(0x00040018) + Le(0x3F800000);
  image += Bytes({0x32, 0x32, 0x32, 0x32});
  image += Le(0x00020010) + Le(0x0000000C) + Le(0x40000000) + Bytes({0x32, 0x32, 0x32, 0x32});
  std::vector<tvktest::ImageRegion> regions;
  ASSERT_TRUE(tvktest::ObjectRegions(image, regions));
  ASSERT_EQ(regions.size(), 4u);
  EXPECT_EQ(regions[0].from, 32u);  // top DAT
  EXPECT_EQ(regions[0].to, 36u);
  EXPECT_TRUE(regions[1].code);
  EXPECT_EQ(regions[1].from, 36u);
  EXPECT_EQ(regions[2].from, 48u);  // child DAT, once
  EXPECT_EQ(regions[3].to, 56u);
  // A child entry pointing past the image is no object tree, and then
  // nothing is explained.
  std::string broken = image;
  broken[24] = 0x7F;
  EXPECT_FALSE(tvktest::ObjectRegions(broken, regions));
  std::string rounded = broken;
  rounded[32] = 1;
  tvktest::RoundingReport r = CompareButFloatRounding(rounded, broken, 4, {});
  EXPECT_FALSE(r.explained);
  EXPECT_NE(r.note.find("no object tree"), std::string::npos) << r.note;
}

TEST(FloatRounding, ImplausibleFloatsAndSizes) {
  EXPECT_EQ(tvktest::UlpDistance(0x3F800000, 0x3F800001), 1u);
  EXPECT_EQ(tvktest::UlpDistance(0x3F800000, 0x3F7FFFFF), 1u);  // across an exponent step
  EXPECT_EQ(tvktest::UlpDistance(0x00000010, 0x00000011), UINT32_MAX);
  EXPECT_EQ(tvktest::UlpDistance(0x7F800000, 0x7F800001), UINT32_MAX);  // infinity and NaN
  EXPECT_EQ(tvktest::UlpDistance(0x3F800000, 0xBF800000), UINT32_MAX);
  tvktest::RoundingReport r = CompareButFloatRounding(std::string(20, '\0'), std::string(24, '\0'), 4);
  EXPECT_FALSE(r.explained);
  EXPECT_EQ(r.note, "image of 20 bytes, expected 24");
}

}  // namespace
