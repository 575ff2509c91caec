// Float literals worked through the compiler's own conversion: the results
// that differ from a correctly rounded conversion, in both directions, and
// how they land in Spin code and DAT data.
#include <gtest/gtest.h>

#include "literals.h"
#include "support/hex.h"
#include "support/run_tool.h"
#include "tokens.h"

namespace {

uint32_t Bits(const char* text) { return DoubleToSingle(ParseFloatLiteral(text)); }

// Each worked by hand: the mantissa digits to float32 (rounded half up at 24
// bits), then one truncating multiply by the power of ten. The correctly
// rounded value is given beside it.
struct Worked {
  const char* text;
  uint32_t mantissa;  // float32 of the kept digits
  uint32_t power;     // PowersOfTen entry of the scale
  uint32_t bits;      // the conversion's result
  uint32_t nearest;   // the correctly rounded float32
};

TEST(FloatLiterals, WorkedExamplesRoundBothWays) {
  const Worked cases[] = {
      // 13 * 0.1f: the table's 0.1 lies above 0.1, and so does the product.
      {"1.3", 0x41500000, 0x3DCCCCCD, 0x3FA66667, 0x3FA66666},
      // 572957795 rounds up to 572957824 at 24 bits, then * 1e-7.
      {"57.2957795", 0x4E089A92, 0x33D6BF95, 0x42652EE2, 0x42652EE1},
      // 99997723 * 1e-8: the truncated product falls one unit short.
      {"0.99997723", 0x4CBEBB03, 0x322BCC77, 0x3F7FFE81, 0x3F7FFE82},
      // An integer that float32 holds exactly still moves: 35468930 rounds
      // half up to 35468932 before the multiply by 0.1.
      {"3546893.0", 0x4C074DA1, 0x3DCCCCCD, 0x4A587C35, 0x4A587C34},
      {"3.14159265", 0x4D95CD85, 0x322BCC77, 0x40490FDA, 0x40490FDB},
      {"0.15", 0x41700000, 0x3C23D70A, 0x3E199999, 0x3E19999A},
  };
  for (const Worked& c : cases) {
    EXPECT_EQ(MulSingle(c.mantissa, c.power), c.bits) << c.text;
    EXPECT_EQ(Bits(c.text), c.bits) << c.text;
    EXPECT_EQ(static_cast<uint32_t>(c.bits > c.nearest ? c.bits - c.nearest : c.nearest - c.bits), 1u)
        << c.text;
  }
}

TEST(FloatLiterals, KeptDigitsAndScale) {
  // Nine digits kept whatever the layout; leading zeros only count in the scale.
  EXPECT_EQ(Bits("572957795.0"), 0x4E089A92u);  // the mantissa alone (times 1.0 is exact)
  EXPECT_EQ(Bits("57.2957795"), Bits("5729577950e-8"));
  EXPECT_EQ(Bits("57.2957795"), Bits("0.0572957795e3"));
  EXPECT_EQ(Bits("57.29577951"), Bits("57.2957795"));  // the tenth digit is dropped
  EXPECT_EQ(Bits("0.015467924242424242424242424242424"), 0x3C7D6D2Eu);
  EXPECT_EQ(Bits("1.3"), Bits("13e-1"));
  EXPECT_EQ(Bits("1.3"), Bits("0.13E+1"));
}

bool Contains(const std::string& image, const std::string& bytes) {
  return image.find(bytes) != std::string::npos;
}

using tvktest::Bytes;

TEST(FloatLiterals, LandInCodeBigEndianAndInDataLittleEndian) {
  tvktest::ScratchDir dir;
  dir.write("f.spin",
            "CON\n  k = 0.9\nPUB main | x\n  x := 1.3\n  x := 57.2957795\n  x := k\n"
            "DAT\nc long 0.99997723, 3546893.0\n");
  tvktest::RunResult r = tvktest::Tvkc(dir.path(), "-b f.spin");
  ASSERT_EQ(r.code, 0) << r.out;
  std::string image = dir.read("f.binary");
  EXPECT_TRUE(Contains(image, Bytes({0x3B, 0x3F, 0xA6, 0x66, 0x67})));
  EXPECT_TRUE(Contains(image, Bytes({0x3B, 0x42, 0x65, 0x2E, 0xE2})));
  EXPECT_TRUE(Contains(image, Bytes({0x3B, 0x3F, 0x66, 0x66, 0x67})));
  EXPECT_TRUE(Contains(image, Bytes({0x81, 0xFE, 0x7F, 0x3F, 0x35, 0x7C, 0x58, 0x4A})));
}

}  // namespace
