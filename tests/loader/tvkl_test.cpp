// tvkl end to end: its command line, messages and exit codes, loading
// through the simulated chip.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "loader/sim_chip.h"
#include "loader/test_image.h"
#include "support/resource_limit.h"
#include "support/run_tool.h"
#include "usb_device.h"

namespace {

using tvktest::Quote;
using tvktest::RunIn;
using tvktest::RunResult;
using tvktest::ScratchDir;

RunResult RunTvkl(const ScratchDir& dir, const std::string& args) {
  return RunIn(dir.path(), Quote(TVKL_PATH) + " " + args);
}

// Drops the banner's two lines (and the device search's line, if any).
std::string Body(const std::string& out) {
  const std::string head = "Tevrik Loader v0.05\r\n";
  if (out.compare(0, head.size(), head) != 0) return "NO BANNER: " + out;
  size_t end = out.find('\n', head.size());
  return tvktest::WithoutDeviceLine(out.substr(end + 1));
}

std::string Usage(const std::string& device) {
  return "Program Usage :- tvkl (Options) <FileName>\n"
         "-d <filename> - Serial device to use (Default " + device + ")\n"
         "-p [123] - Program Mode\n"
         "    1 - Ram only (Default)\n"
         "    2 - Eeprom and shutdown\n"
         "    3 - Eeprom and Run\n"
         "-f Load at high speed\n"
         "-t Test mode (Undocumented)\n"
         "-h  - Show this help\n";
}

class Tvkl : public testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_PTY();
    auto mem = testimage::Make();
    dir_.write("t.binary", testimage::Binary(mem));
    auto bad = mem;
    bad[20] ^= 1;
    dir_.write("bad.binary", testimage::Binary(bad));
    good_ = testimage::Longs(testimage::Binary(mem));
  }
  ScratchDir dir_;
  std::vector<uint32_t> good_;
};

TEST_F(Tvkl, BannerAndUsage) {
  RunResult r = RunTvkl(dir_, "-h");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out.substr(0, 21), "Tevrik Loader v0.05\r\n");
  size_t line2 = r.out.find('\n', 21);
  EXPECT_EQ(r.out.substr(21, 13), "Compiled for ");
  EXPECT_NE(r.out.substr(21, line2 - 21).find(" Linux at "), std::string::npos);
  EXPECT_EQ(Body(r.out), Usage(FindUsbSerialDevice(false)));

  r = RunTvkl(dir_, "-d /dev/other -h");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(Body(r.out), Usage("/dev/other"));
}

TEST_F(Tvkl, BadOptions) {
  RunResult r = RunTvkl(dir_, "-z");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(Body(r.out), std::string(TVKL_PATH) + ": illegal option -- z\n" + Usage(FindUsbSerialDevice(false)));
  r = RunTvkl(dir_, "t.binary -d");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(Body(r.out), std::string(TVKL_PATH) + ": option requires an argument -- d\n" +
                             Usage(FindUsbSerialDevice(false)));
  r = RunTvkl(dir_, "-p x t.binary");
  EXPECT_EQ(r.code, 217);
  EXPECT_NE(r.out.find("\"x\""), std::string::npos) << r.out;
}

TEST_F(Tvkl, LoadsAnImageIntoRam) {
  sim::Chip chip;
  RunResult r = RunTvkl(dir_, "-d " + chip.device() + " -p 1 t.binary");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(Body(r.out), "Propeller Version 1 Found!\n");
  auto s = chip.Sessions();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].speed, B115200);
  EXPECT_EQ(s[0].command, 1u);
  EXPECT_EQ(s[0].longs, good_);
  EXPECT_TRUE(s[0].done);
}

TEST_F(Tvkl, ProgramModes) {
  struct Case {
    std::string args;
    uint32_t command;  // 0: nothing sent after the handshake
    int code;
    std::string body;
  } cases[] = {
      {"-p 2 -f", 2, 0, "Propeller Version 1 Found!\n"},
      {"-p 3", 3, 0, "Propeller Version 1 Found!\n"},
      {"-p 257", 1, 0, "Propeller Version 1 Found!\n"},
      {"-p 0", 0, 1, "Propeller Version 1 Found!\nCould not load ram!\n"},
      {"-p 4", 0, 1, "Propeller Version 1 Found!\nCould not load ram!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    sim::Chip chip;
    RunResult r = RunTvkl(dir_, c.args + " -d " + chip.device() + " t.binary");
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(Body(r.out), c.body);
    auto s = chip.Sessions();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].haveCommand, c.command != 0);
    if (c.command != 0) {
      EXPECT_EQ(s[0].command, c.command);
      EXPECT_TRUE(s[0].done);
    }
    if (c.command >= 2) {
      EXPECT_TRUE(s[0].answered[2]);
    }
    if (c.args.find("-f") != std::string::npos) {
      EXPECT_EQ(s[0].speed, B230400);
    }
  }
}

// The cable pulled mid-image: the load is reported as unanswered before it
// is reported as failed.
TEST_F(Tvkl, PortThatDiesMidImage) {
  testimage::Layout big;
  big.codeBytes = 32000;
  dir_.write("big.binary", testimage::Binary(testimage::Make(big)));
  for (size_t longs : {1u, 100u, 500u, 2000u}) {
    SCOPED_TRACE(longs);
    sim::Options o;
    o.pullCableAfter = longs;
    sim::Chip chip(o);
    RunResult r = RunIn(dir_.path(), Quote(TVKL_PATH) + " -p 1 -d " + chip.device() + " big.binary", 60);
    EXPECT_FALSE(r.timedOut) << "the dead port held it";
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(Body(r.out),
              "Propeller Version 1 Found!\nRam Verify Timeout\nCould not load ram!\n");
    auto s = chip.Sessions();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].longs.size(), longs);
  }
}

// An image that is no regular file is not read (a FIFO would hold tvkl for
// ever, so the run is bounded); an image whose header is impossible, here a
// VBASE of 0 under a right checksum, which would load nothing, is invalid.
TEST_F(Tvkl, FileFailuresComeBeforeThePort) {
  ASSERT_EQ(mkfifo(dir_.file("fifo.binary").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", dir_.file("zero.binary").c_str()), 0);
  auto empty = testimage::Make();
  int vbaseBytes = empty[8] + empty[9];
  testimage::PutWord(empty, 8, 0);
  empty[5] = static_cast<uint8_t>(empty[5] + vbaseBytes);  // the checksum still right
  dir_.write("empty.eeprom", testimage::Eeprom(empty));
  struct Case {
    const char* file;
    int code;
    const char* body;
  } cases[] = {
      {"bad.binary", 3, "Binary Checksum Invalid!\n"},
      {"empty.eeprom", 3, "Binary Checksum Invalid!\n"},
      {"missing.binary", 2, "Could not load Binary\n"},
      {"fifo.binary", 2, "Could not load Binary\n"},
      {"zero.binary", 2, "Could not load Binary\n"},
  };
  sim::Chip chip;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    RunResult r = RunIn(dir_.path(), "timeout 20 " + Quote(TVKL_PATH) + " -d " + chip.device() +
                                         " " + c.file);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(Body(r.out), c.body);
  }
  EXPECT_TRUE(chip.Sessions().empty()) << "the port was never opened";
}

TEST_F(Tvkl, NoChip) {
  sim::Options silent;
  silent.silentFrom = 1;
  sim::Chip chip(silent);
  RunResult r = RunTvkl(dir_, "-d " + chip.device() + " t.binary");
  EXPECT_EQ(r.code, 100);
  EXPECT_EQ(Body(r.out), "Timeout Failed at read 1\n");
  r = RunTvkl(dir_, "-d /nonexistent/ttyUSB7");
  EXPECT_EQ(r.code, 100);
  EXPECT_EQ(Body(r.out),
            "No filename specified - will only try and find device\n"
            "Unable to open port : /nonexistent/ttyUSB7\n");
}

// A device that is no terminal is no port: nothing is written to it, and
// tvkl goes on as without a chip.
TEST_F(Tvkl, DeviceThatIsNoTerminalIsNoPort) {
  const std::string notes = "my notes\n";
  dir_.write("notes.txt", notes);
  ASSERT_EQ(mkfifo(dir_.file("fifo").c_str(), 0644), 0);
  for (const char* device : {"notes.txt", "fifo", "/dev/null"}) {
    SCOPED_TRACE(device);
    RunResult r = RunIn(dir_.path(), "timeout 20 " + Quote(TVKL_PATH) + " -d " + device +
                                         " t.binary");
    EXPECT_EQ(r.code, 100);
    EXPECT_EQ(Body(r.out), std::string("Unable to open port : ") + device + "\n");
  }
  EXPECT_EQ(dir_.read("notes.txt"), notes);
}

TEST_F(Tvkl, FindOnlyWithoutAFile) {
  sim::Chip chip;
  RunResult r = RunTvkl(dir_, "-d " + chip.device());
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(Body(r.out),
            "No filename specified - will only try and find device\n"
            "Propeller Version 1 Found!\n");
  auto s = chip.Sessions();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].bytesReceived, 328u) << "nothing is loaded";
}

TEST_F(Tvkl, TestModeMarksAndTotals) {
  sim::Chip chip;
  dir_.write("list", "t.binary\nnothere.binary\nt.binary\n");
  RunResult r = RunTvkl(dir_, "-t -d " + chip.device() + " list");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(Body(r.out),
            ".b nothere.binary\n"
            ".Tested 3 Files with 1 Dud binaries, 0 Detection failures and 0 Load Errors\n");
  auto s = chip.Sessions();
  ASSERT_EQ(s.size(), 2u);
  for (const auto& one : s) {
    EXPECT_EQ(one.command, 1u);
    EXPECT_EQ(one.longs, good_);
  }
}

// A list with CR LF line ends names the same files; -p does not change the
// test mode's RAM load.
TEST_F(Tvkl, TestModeListWithCrLf) {
  sim::Chip chip;
  dir_.write("list", "t.binary\r\nnothere.binary\r\n");
  RunResult r = RunTvkl(dir_, "-p 2 -t -d " + chip.device() + " list");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(Body(r.out),
            ".b nothere.binary\n"
            "Tested 2 Files with 1 Dud binaries, 0 Detection failures and 0 Load Errors\n");
  auto s = chip.Sessions();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].command, 1u);
}

TEST_F(Tvkl, TestModeCountsEveryKindOfFailure) {
  sim::Options v2;
  v2.version = 2;  // only version 1 counts as detected here
  sim::Chip chip(v2);
  dir_.write("list", "bad.binary\nt.binary");
  RunResult r = RunTvkl(dir_, "-p 3 -t -d " + chip.device() + " list");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(Body(r.out), "Bd" "Tested 2 Files with 1 Dud binaries, 1 Detection failures and 0 Load Errors\n");

  sim::Options ramBad;
  ramBad.ramAnswer = 0xFF;
  sim::Chip refusing(ramBad);
  dir_.write("list1", "t.binary\n");
  r = RunTvkl(dir_, "-t -d " + refusing.device() + " list1");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(Body(r.out), "Ram Verify Error\nlTested 1 Files with 0 Dud binaries, 0 Detection failures and 1 Load Errors\n");
}

// The test mode ends with 1 when any image of the list failed, whatever the
// kind, so that a script can tell; with 0 only when all loaded. The totals
// line is the same either way.
TEST_F(Tvkl, TestModeEndsWith1WhenAnyImageFailed) {
  sim::Options v1, v2, ramBad;
  v2.version = 2;  // only version 1 counts as detected here
  ramBad.ramAnswer = 0xFF;
  struct Case {
    const char* what;
    sim::Options chip;
    const char* list;
    int code;
    const char* body;
  } cases[] = {
      {"all good", v1, "t.binary\nt.binary\n", 0,
       "..Tested 2 Files with 0 Dud binaries, 0 Detection failures and 0 Load Errors\n"},
      {"an unreadable dud", v1, "nothere.binary\n", 1,
       "b nothere.binary\n"
       "Tested 1 Files with 1 Dud binaries, 0 Detection failures and 0 Load Errors\n"},
      {"a dud among good ones", v1, "t.binary\nbad.binary\nt.binary\n", 1,
       ".B.Tested 3 Files with 1 Dud binaries, 0 Detection failures and 0 Load Errors\n"},
      {"a detection failure", v2, "t.binary\n", 1,
       "dTested 1 Files with 0 Dud binaries, 1 Detection failures and 0 Load Errors\n"},
      {"a load error", ramBad, "t.binary\n", 1,
       "Ram Verify Error\n"
       "lTested 1 Files with 0 Dud binaries, 0 Detection failures and 1 Load Errors\n"},
      {"a mix", v2, "bad.binary\nt.binary\nnothere.binary\n", 1,
       "Bdb nothere.binary\n"
       "Tested 3 Files with 2 Dud binaries, 1 Detection failures and 0 Load Errors\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::Chip chip(c.chip);
    dir_.write("list", c.list);
    RunResult r = RunTvkl(dir_, "-t -d " + chip.device() + " list");
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(Body(r.out), c.body);
  }
}

TEST_F(Tvkl, TestModeListSources) {
  RunResult r = RunTvkl(dir_, "-t");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(Body(r.out),
            "No filename specified - will only try and find device\n"
            "Tested 0 Files with 0 Dud binaries, 0 Detection failures and 0 Load Errors\n");
  r = RunTvkl(dir_, "-t no-such-list");
  EXPECT_EQ(r.code, 217);
  EXPECT_EQ(Body(r.out), "Exception: Unable to open test list no-such-list: No such file or directory\n");
  // A folder opens, but reading it fails: no test run of nothing.
  mkdir(dir_.file("folder").c_str(), 0755);
  r = RunTvkl(dir_, "-t -d /dev/null folder");
  EXPECT_EQ(r.code, 217);
  EXPECT_EQ(Body(r.out), "Exception: Unable to open test list folder: Is a directory\n");
}

// Standard output that cannot take what tvkl prints ends it with 217,
// whatever it would have ended with; the report goes to standard error.
TEST_F(Tvkl, FailedStandardOutputEndsWith217) {
  sim::Chip chip;
  dir_.write("list", "t.binary\n");
  struct Case {
    std::string args;
    int code;  // the exit code when standard output works
  } cases[] = {
      {"-h", 1},
      {"-d " + chip.device() + " t.binary", 0},
      {"-d /dev/null/none t.binary", 100},
      {"-t -d " + chip.device() + " list", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(RunTvkl(dir_, c.args).code, c.code);
    RunResult r = RunTvkl(dir_, c.args + " >/dev/full");
    EXPECT_EQ(r.code, 217);
    EXPECT_EQ(r.out, "Exception: Unable to write to standard output: No space left on device\n");
  }
}

// Standard output past the file-size limit (here a log already at it, with
// SIGXFSZ at its default action, as after `ulimit -f` in a shell) ends
// the run with 217 and the system's reason, as any failed write to it does,
// instead of killing tvkl by the signal; the log keeps its bytes.
TEST_F(Tvkl, StandardOutputPastTheFileSizeLimitEndsWith217) {
  sim::Chip chip;
  dir_.write("list", "t.binary\nnothere.binary\n");
  const std::string log(4096, 'l');
  tvktest::ResourceLimit limit(RLIMIT_FSIZE, log.size());
  const std::string runs[] = {"-h", "-d " + chip.device() + " t.binary",
                              "-d /dev/null/none t.binary", "-t -d " + chip.device() + " list"};
  for (const std::string& args : runs) {
    SCOPED_TRACE(args);
    dir_.write("log.txt", log);
    RunResult r =
        tvktest::RunInWith(dir_.path(), Quote(TVKL_PATH) + " " + args + " >> log.txt", {});
    EXPECT_EQ(r.code, 217);
    EXPECT_EQ(r.out, "Exception: Unable to write to standard output: File too large\n");
    EXPECT_EQ(dir_.read("log.txt"), log);
  }
}

}  // namespace
