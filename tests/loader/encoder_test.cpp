// The pulse code and the LFSR: the worked rows, the decoded pulses, the
// high-speed framing rule and the handshake text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loader/sim_chip.h"
#include "pulse_encoder.h"
#include "support/hex.h"

namespace {

using tvktest::Hex;

std::string Repeat(const std::string& item, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (s.empty() ? "" : " ") + item;
  return s;
}

std::string EncodeLong(uint32_t v, bool high) {
  ResetEncoder();
  Encoder.HighSpeed = high;
  AddLong(v);
  std::string out = TakeEncoded();
  Encoder.HighSpeed = false;
  return out;
}

// Every pulse width the bytes put on the line.
std::vector<int> Widths(const std::string& bytes) {
  sim::LineDecoder dec;
  std::vector<int> all;
  for (unsigned char c : bytes)
    for (int w : dec.Feed(c)) all.push_back(w);
  return all;
}

struct Row {
  uint32_t value;
  std::string low, high;
};

TEST(PulseEncoder, WorkedRowsAtBothSpeeds) {
  const Row rows[] = {
      {0x00000000, Repeat("92", 10) + " F2", Repeat("92", 10) + " F2"},
      {0xFFFFFFFF, Repeat("55", 6) + " FD", Repeat("55", 6) + " FD"},
      {0x00000001, "C9 " + Repeat("92", 9) + " F2", "C9 " + Repeat("92", 9) + " F2"},
      {0x00000003, "25 " + Repeat("92", 9) + " FE", "25 " + Repeat("92", 9) + " FE"},
      {0xFFFFFFE0, "92 52 55 55 55 55 55", "92 52 55 55 55 55 D5 FF"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(Hex(EncodeLong(r.value, false)), r.low) << std::hex << r.value;
    EXPECT_EQ(Hex(EncodeLong(r.value, true)), r.high) << std::hex << r.value;
  }
}

TEST(PulseEncoder, SingleBitsAndEmptyTake) {
  ResetEncoder();
  EXPECT_EQ(TakeEncoded(), "");
  AddBit(1, 0);
  EXPECT_EQ(Hex(TakeEncoded()), "FF");
  AddBit(0, 0);
  EXPECT_EQ(Hex(TakeEncoded()), "FE");
  EXPECT_EQ(TakeEncoded(), "");
  EXPECT_EQ(Encoder.BitsLeft, 10);
  EXPECT_EQ(Encoder.EncodeCount, 0);
}

// Whatever the values, the line carries one pulse per bit: width 1 for a 1,
// width 2 for a 0, in order, at both speeds.
TEST(PulseEncoder, DecodedPulsesAreTheBitsAdded) {
  const uint32_t values[] = {0, 0xFFFFFFFF, 1, 3, 0xFFFFFFE0, 0x80000000, 0x7FFFFFFF,
                             0xA5A5A5A5, 0x12345678, 0xDEADBEEF, 0x0F0F0F0F, 0xFFF9FFFF};
  for (bool high : {false, true}) {
    ResetEncoder();
    Encoder.HighSpeed = high;
    std::vector<int> expected;
    for (uint32_t v : values) {
      AddLong(v);
      for (int i = 0; i < 32; ++i) expected.push_back((v >> i) & 1u ? 1 : 2);
    }
    std::string bytes = TakeEncoded();
    Encoder.HighSpeed = false;
    EXPECT_EQ(Widths(bytes), expected) << "high speed " << high;
  }
}

// At high speed bit 31 never begins in the last three positions of a frame:
// when fewer than four are free, the frame is closed with highs and bit 31
// starts a new one. Many values reach bit 31 at every position.
TEST(PulseEncoder, HighSpeedStartsBit31InAFreshFrame) {
  for (uint32_t v = 0; v < 4096; v += 7) {
    uint32_t value = v * 0x9E3779B9u;
    ResetEncoder();
    Encoder.HighSpeed = true;
    for (int i = 0; i < 31; ++i) AddBit((value >> i) & 1u, i);
    int32_t leftBefore = Encoder.BitsLeft;
    int32_t countBefore = Encoder.EncodeCount;
    AddBit(value >> 31, 31);
    if (leftBefore < 4) {
      // The frame was closed with highs; bit 31 began at position 0.
      EXPECT_EQ(Encoder.EncodeCount, countBefore + 1);
      uint8_t closed = Encoder.EncodeBuffer[static_cast<size_t>(countBefore)];
      int p = 10 - leftBefore;
      for (int pos = p; pos <= 9; ++pos) EXPECT_TRUE((closed >> (pos - 2)) & 1u) << pos;
      EXPECT_EQ(Encoder.BitsLeft, 10 - (3 - static_cast<int32_t>(value >> 31)));
    }
    Encoder.HighSpeed = false;
  }
}

TEST(PulseEncoder, BufferGrowsPastItsFirstSize) {
  ResetEncoder();
  const int longs = 9000;  // about 96000 bytes pending: past the first 65536
  for (int i = 0; i < longs; ++i) AddLong(static_cast<uint32_t>(i) * 0x01000193u);
  EXPECT_GT(Encoder.EncodeCount, 65536);
  std::string bytes = TakeEncoded();
  std::vector<int> expected;
  for (int i = 0; i < longs; ++i) {
    uint32_t v = static_cast<uint32_t>(i) * 0x01000193u;
    for (int b = 0; b < 32; ++b) expected.push_back((v >> b) & 1u ? 1 : 2);
  }
  EXPECT_EQ(Widths(bytes), expected);
}

TEST(Lfsr, FirstSixteenBitsFromTheSeed) {
  const std::vector<uint32_t> expected = {0, 1, 0, 1, 1, 1, 0, 0, 1, 1, 1, 1, 0, 1, 0, 1};
  uint8_t state = kLfsrSeed;
  std::vector<uint32_t> got;
  sim::Lfsr other;
  std::vector<uint32_t> gotSim;
  for (int i = 0; i < 16; ++i) {
    got.push_back(StepLfsr(state));
    gotSim.push_back(other.Next());
  }
  EXPECT_EQ(got, expected);
  EXPECT_EQ(gotSim, expected);
  // The two agree far beyond: the handshake reads 500 bits.
  for (int i = 16; i < 600; ++i) ASSERT_EQ(StepLfsr(state), other.Next()) << i;
}

TEST(Lfsr, HandshakeBodyIs69Bytes) {
  uint8_t state = kLfsrSeed;
  ResetEncoder();
  for (int i = 0; i < 250; ++i) AddBit(StepLfsr(state), 0);
  std::string body = TakeEncoded();
  EXPECT_EQ(body.size(), 69u);
  EXPECT_EQ(Hex(body.substr(0, 8)), "4A 25 D5 4A D5 92 95 4A");
  sim::Lfsr check;
  std::vector<int> expected;
  for (int i = 0; i < 250; ++i) expected.push_back(check.Next() ? 1 : 2);
  EXPECT_EQ(Widths(body), expected);
}

}  // namespace
