// The chip load step of the compiler, driven with an image filled by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "Propeller.h"
#include "chip_load.h"
#include "loader/load_time.h"
#include "loader/sim_chip.h"
#include "loader/test_image.h"
#include "object_loader.h"
#include "settings.h"

namespace {

using loadtest::MaskLoadTime;

class ChipLoad : public testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_PTY();
    // All settings are saved whole here and restored in TearDown, so each test may change any of
    // them.
    saved_ = Settings;
    top_ = std::make_unique<TPObject>();
    auto mem = testimage::Make();
    std::memcpy(top_->ObjectImage, mem.data(), mem.size());
    // The compile end time is set fresh before each load.
    Counters.CompileEndTime = NowMs();
  }
  void TearDown() override { Settings = saved_; }

  std::string Run(bool& result) {
    testing::internal::CaptureStdout();
    result = ProgramChip(top_.get());
    // Output still buffered in stdout is flushed before the capture is collected.
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }

  // Runs the load step, which must succeed with the usual two lines, into a
  // chip that sees one session at `speed` with `command`.
  void ExpectOneLoad(sim::Chip& chip, speed_t speed, uint32_t command, sim::Session& session) {
    bool ok = false;
    // MaskLoadTime replaces the seconds figure with "<s>", so the text can be compared exactly.
    std::string out = MaskLoadTime(Run(ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ(out, "We found a Propeller Version 1\nPropeller Load took <s> Seconds\n");
    auto s = chip.Sessions();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].speed, speed);
    EXPECT_EQ(s[0].command, command);
    session = s[0];
  }

  RunSettings saved_;
  std::unique_ptr<TPObject> top_;
};

TEST_F(ChipLoad, LoadsTheWholeImageIntoRam) {
  // The last hub byte is set, yet the expected longs come from the binary image alone, so the chip
  // must not receive it.
  top_->ObjectImage[32767] = 0x5A;  // above VBASE: copied, but not sent
  sim::Chip chip;
  Settings.LoadDevice = chip.device();
  Settings.LoadMode = 1;
  Settings.LoadBaud = 115200;
  sim::Session s;
  // The assertions inside ExpectOneLoad only end that helper, so this wrapper stops the test when
  // one of them fails.
  ASSERT_NO_FATAL_FAILURE(ExpectOneLoad(chip, B115200, 1, s));
  auto expected = testimage::Longs(testimage::Binary(testimage::Make()));
  EXPECT_EQ(s.longs, expected);
  EXPECT_TRUE(s.checksumOk);
}

TEST_F(ChipLoad, FastEepromLoadUsesCommandTwo) {
  sim::Chip chip;
  Settings.LoadDevice = chip.device();
  Settings.LoadMode = 2;  // -p1
  Settings.LoadBaud = 230400;
  sim::Session s;
  ASSERT_NO_FATAL_FAILURE(ExpectOneLoad(chip, B230400, 2, s));
  EXPECT_TRUE(s.answered[1] && s.answered[2]);
}

TEST_F(ChipLoad, BadImageIsWarnedAboutAndSentAnyway) {
  // Flipping a byte below DBASE breaks the checksum. The warning is printed, the load still runs,
  // and the chip reports a verify error.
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
  // With silentFrom set to 1 the simulated chip gives no answer, so loading fails with a timeout
  // at read 1.
  silent.silentFrom = 1;
  sim::Chip chip(silent);
  Settings.LoadDevice = chip.device();
  Settings.LoadMode = 1;
  bool ok = true;
  std::string out = Run(ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(out, "Timeout Failed at read 1\nNo Propeller detected on port " + chip.device() + "\n");

  // A device path that cannot be opened gives a different first line but the same final line
  // naming the port.
  Settings.LoadDevice = "/nonexistent/ttyUSB0";
  out = Run(ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(out,
            "Unable to open port : /nonexistent/ttyUSB0\n"
            "No Propeller detected on port /nonexistent/ttyUSB0\n");
}

}  // namespace
