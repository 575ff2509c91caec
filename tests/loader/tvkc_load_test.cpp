// tvkc -p end to end: the image it just compiled goes to the simulated chip.
#include <gtest/gtest.h>

#include <string>

#include "Propeller.h"
#include "loader/load_time.h"
#include "loader/sim_chip.h"
#include "loader/test_image.h"
#include "support/run_tool.h"
#include "usb_device.h"

namespace {

using tvktest::RunResult;
using tvktest::ScratchDir;
using tvktest::Tvkc;

const char* const kProgram =
    "CON\n"
    "  _clkmode = xtal1 + pll16x\n"
    "  _xinfreq = 5_000_000\n"
    "VAR\n"
    "  long counter\n"
    "PUB main | i\n"
    "  dira[16] := 1\n"
    "  repeat i from 1 to 10\n"
    "    counter += i\n"
    "    !outa[16]\n";

// The lines after the compiler's timing line.
std::string AfterCompile(const std::string& out) {
  size_t at = out.find(" Lines of Code in ");
  if (at == std::string::npos) return "NO TIMING LINE: " + out;
  return out.substr(out.find('\n', at) + 1);
}

using loadtest::MaskLoadTime;

class TvkcLoad : public testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_PTY();
    dir_.write("t.spin", kProgram);
    // The load checks start from the image tvkc writes for the program.
    RunResult r = Tvkc(dir_.path(), "-b t.spin");
    TPropeller probe;
    ASSERT_EQ(r.code, 0) << r.out;
    ASSERT_TRUE(probe.LoadFile(dir_.file("t.binary")));
    ASSERT_TRUE(probe.ValidateImage());
    ASSERT_GE(probe.LongCount, 5u);
    binary_ = dir_.read("t.binary");
  }
  // tvkc with `args` (and t.spin) must load the chip once, with `command`,
  // and say so in the usual two lines.
  void ExpectOneLoad(const std::string& args, sim::Chip& chip, uint32_t command,
                     sim::Session& session) {
    RunResult r = Tvkc(dir_.path(), args + " -d " + chip.device() + " t.spin");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(MaskLoadTime(AfterCompile(r.out)),
              "We found a Propeller Version 1\nPropeller Load took <s> Seconds\n");
    auto s = chip.Sessions();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].command, command);
    session = s[0];
  }

  ScratchDir dir_;
  std::string binary_;
};

TEST_F(TvkcLoad, RamLoadOfTheCompiledImage) {
  sim::Chip chip;
  sim::Session s;
  ASSERT_NO_FATAL_FAILURE(ExpectOneLoad("-b -p0", chip, 1, s));
  EXPECT_EQ(s.longs, testimage::Longs(binary_));
  EXPECT_TRUE(s.checksumOk);
}

TEST_F(TvkcLoad, FastEepromLoad) {
  sim::Chip chip;
  sim::Session s;
  ASSERT_NO_FATAL_FAILURE(ExpectOneLoad("-f -p1", chip, 2, s));
  EXPECT_EQ(s.speed, B230400);
  EXPECT_TRUE(s.answered[1] && s.answered[2]);
  EXPECT_EQ(s.longs, testimage::Longs(binary_));
}

TEST_F(TvkcLoad, FailedLoadEndsWithOne) {
  sim::Options o;
  o.ramAnswer = 0xFF;
  sim::Chip chip(o);
  RunResult r = Tvkc(dir_.path(), "-p2 -d " + chip.device() + " t.spin");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(MaskLoadTime(AfterCompile(r.out)),
            "We found a Propeller Version 1\nRam Verify Error\nPropeller Load took <s> Seconds\n");
}

// The cable pulled mid-image: the failure is reported before the load's
// time, and the run ends with 1.
TEST_F(TvkcLoad, PortThatDiesMidImage) {
  dir_.write("big.spin",
             "PUB main\n"
             "  repeat\n"
             "DAT\n"
             "table long 1[6000]\n");
  for (size_t longs : {1u, 100u, 500u, 2000u}) {
    SCOPED_TRACE(longs);
    sim::Options o;
    o.pullCableAfter = longs;
    sim::Chip chip(o);
    RunResult r = Tvkc(dir_.path(), "-p0 -d " + chip.device() + " big.spin", 60);
    EXPECT_FALSE(r.timedOut) << "the dead port held it";
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(MaskLoadTime(AfterCompile(r.out)),
              "We found a Propeller Version 1\nRam Verify Timeout\n"
              "Propeller Load took <s> Seconds\n");
    auto s = chip.Sessions();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].longs.size(), longs);
  }
}

TEST_F(TvkcLoad, NoChipOnTheDefaultDevice) {
  if (FindUsbSerialDevice(false) != "/dev/ttyUSB0" || access("/dev/ttyUSB0", F_OK) == 0)
    GTEST_SKIP() << "a USB serial device is present";
  RunResult r = Tvkc(dir_.path(), "-p0 t.spin");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(AfterCompile(r.out),
            "Unable to open port : /dev/ttyUSB0\nNo Propeller detected on port /dev/ttyUSB0\n");
}

// An ordinary file given as the device is no port: nothing is written to it.
TEST_F(TvkcLoad, DeviceThatIsNoTerminalIsNoPort) {
  const std::string notes = "my notes\n";
  dir_.write("notes.txt", notes);
  RunResult r = Tvkc(dir_.path(), "-p0 -d notes.txt t.spin");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(AfterCompile(r.out),
            "Unable to open port : notes.txt\nNo Propeller detected on port notes.txt\n");
  EXPECT_EQ(dir_.read("notes.txt"), notes);
}

TEST_F(TvkcLoad, CompileErrorsNeverReachTheLoader) {
  sim::Chip chip;
  dir_.write("e.spin", "PUB main\n  x := 1\n");  // x is not defined
  RunResult r = Tvkc(dir_.path(), "-p0 -d " + chip.device() + " e.spin");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("Error"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("We found"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("No Propeller"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("port"), std::string::npos) << r.out;
  EXPECT_TRUE(chip.Sessions().empty());
}

// What tvkc writes, tvkl loads: the .binary and the .eeprom of one compile
// reach the chip as the same longs.
TEST_F(TvkcLoad, TvklLoadsTheCompiledFiles) {
  Tvkc(dir_.path(), "-b -e t.spin");
  ASSERT_TRUE(dir_.exists("t.eeprom"));
  for (const char* file : {"t.binary", "t.eeprom"}) {
    SCOPED_TRACE(file);
    sim::Chip chip;
    RunResult r = tvktest::RunIn(dir_.path(), tvktest::Quote(TVKL_PATH) + " -d " + chip.device() +
                                                  " -p 1 " + file);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("\nPropeller Version 1 Found!\n"), std::string::npos) << r.out;
    auto s = chip.Sessions();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].command, 1u);
    EXPECT_EQ(s[0].longs, testimage::Longs(binary_));
    EXPECT_TRUE(s[0].done);
  }
}

// A missing top file is an error of its own: no load either.
TEST(TvkcLoadErrors, MissingTopFileNeverReachesTheLoader) {
  SKIP_WITHOUT_PTY();
  ScratchDir dir;
  sim::Chip chip;
  RunResult r = Tvkc(dir.path(), "-p0 -d " + chip.device() + " nothere.spin");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out.find("No Propeller"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("We found"), std::string::npos) << r.out;
  EXPECT_TRUE(chip.Sessions().empty());
}

}  // namespace
