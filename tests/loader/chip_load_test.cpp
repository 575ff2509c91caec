// The chip load step of the compiler, driven with an image filled by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "Propeller.h"
#include "chip_load.h"
#include "loader/sim_chip.h"
#include "loader/test_image.h"
#include "objects.h"
#include "settings.h"

namespace {

class ChipLoad : public testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_PTY();
    saved_ = Settings;
    top_ = std::make_unique<TPObject>();
    auto mem = testimage::Make();
    std::memcpy(top_->ObjectImage, mem.data(), mem.size());
    Counters.CompileEndTime = NowMs();
  }
  void TearDown() override { Settings = saved_; }

  std::string Run(bool& result) {
    testing::internal::CaptureStdout();
    result = ProgramChip(top_.get());
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }

  RunSettings saved_;
  std::unique_ptr<TPObject> top_;
};

// "Propeller Load took <s> Seconds" with the seconds masked, once they are
// seen to be written in the driver's seconds format.
std::string MaskLoadTime(std::string s) {
  const std::string key = "Propeller Load took ";
  size_t at = s.find(key);
  if (at != std::string::npos) {
    size_t from = at + key.size();
    size_t to = s.find(" Seconds", from);
    if (to != std::string::npos) {
      std::string seconds = s.substr(from, to - from);
      EXPECT_EQ(FormatSeconds(std::stod(seconds)), seconds);
      s.replace(from, to - from, "<s>");
    }
  }
  return s;
}

TEST_F(ChipLoad, LoadsTheWholeImageIntoRam) {
  top_->ObjectImage[32767] = 0x5A;  // above VBASE: copied, but not sent
  sim::Chip chip;
  Settings.LoadDevice = chip.device();
  Settings.LoadMode = 1;
  Settings.LoadBaud = 115200;
  bool ok = false;
  std::string out = MaskLoadTime(Run(ok));
  EXPECT_TRUE(ok);
  EXPECT_EQ(out, "We found a Propeller Version 1\nPropeller Load took <s> Seconds\n");
  auto s = chip.Sessions();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].speed, B115200);
  EXPECT_EQ(s[0].command, 1u);
  auto expected = testimage::Longs(testimage::Binary(testimage::Make()));
  EXPECT_EQ(s[0].longs, expected);
  EXPECT_TRUE(s[0].checksumOk);
}

TEST_F(ChipLoad, FastEepromLoadUsesCommandTwo) {
  sim::Chip chip;
  Settings.LoadDevice = chip.device();
  Settings.LoadMode = 2;  // -p1
  Settings.LoadBaud = 230400;
  bool ok = false;
  std::string out = MaskLoadTime(Run(ok));
  EXPECT_TRUE(ok);
  EXPECT_EQ(out, "We found a Propeller Version 1\nPropeller Load took <s> Seconds\n");
  auto s = chip.Sessions();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].speed, B230400);
  EXPECT_EQ(s[0].command, 2u);
  EXPECT_TRUE(s[0].answered[1] && s[0].answered[2]);
}

TEST_F(ChipLoad, BadImageIsWarnedAboutAndSentAnyway) {
  top_->ObjectImage[20] ^= 0xFF;
  sim::Chip chip;
  Settings.LoadDevice = chip.device();
  Settings.LoadMode = 1;
  bool ok = true;
  std::string out = MaskLoadTime(Run(ok));
  EXPECT_FALSE(ok) << "the chip refused the image";
  EXPECT_EQ(out,
            "Invalid propeller image! - This is _very_ bad!\n"
            "We found a Propeller Version 1\n"
            "Ram Verify Error\n"
            "Propeller Load took <s> Seconds\n");
  auto s = chip.Sessions();
  EXPECT_FALSE(s[0].checksumOk);
}

TEST_F(ChipLoad, NoChipOnThePort) {
  sim::Options silent;
  silent.silentFrom = 1;
  sim::Chip chip(silent);
  Settings.LoadDevice = chip.device();
  Settings.LoadMode = 1;
  bool ok = true;
  std::string out = Run(ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(out, "Timeout Failed at read 1\nNo Propeller detected on port " + chip.device() + "\n");

  Settings.LoadDevice = "/nonexistent/ttyUSB0";
  out = Run(ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(out,
            "Unable to open port : /nonexistent/ttyUSB0\n"
            "No Propeller detected on port /nonexistent/ttyUSB0\n");
}

}  // namespace
