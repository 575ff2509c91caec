// The boot protocol against the simulated chip: reset and handshake, the
// version, the load of each command and every acknowledgement stage.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Propeller.h"
#include "loader/sim_chip.h"
#include "loader/test_image.h"
#include "pulse_encoder.h"

namespace {

// Captures what the loader prints.
class Output {
 public:
  Output() { testing::internal::CaptureStdout(); }
  std::string Take() {
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }
};

class Protocol : public testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_PTY();
    savedLimit_ = AcknowledgeTimeLimit;
  }
  void TearDown() override { AcknowledgeTimeLimit = savedLimit_; }

  // A loader with a valid image of the given layout in place.
  static void FillImage(TPropeller& p, const testimage::Layout& l = testimage::Layout()) {
    auto mem = testimage::Make(l);
    auto longs = testimage::Longs(testimage::Eeprom(mem));
    for (size_t i = 0; i < longs.size(); ++i) p.Image[i] = longs[i];
    ASSERT_TRUE(p.ValidateImage());
  }

  // A load that the chip refuses: what the loader printed and the chip's
  // first session.
  struct Refused {
    std::string printed;
    sim::Session session;
  };

  // The chip given by `o` is found, and the load of `command` into it fails.
  static void RefusedLoad(const sim::Options& o, uint8_t command, Refused& r) {
    sim::Chip chip(o);
    TPropeller p;
    FillImage(p);
    ASSERT_EQ(p.FindPropeller(chip.device()), 1);
    Output out;
    EXPECT_FALSE(p.LoadImage(command));
    r.printed = out.Take();
    auto s = chip.Sessions();
    ASSERT_FALSE(s.empty());
    r.session = s[0];
  }

 private:
  int32_t savedLimit_ = 5000;
};

TEST_F(Protocol, FindAloneSendsOneHandshakeAndReadsTheVersion) {
  for (int stale : {0, 500}) {
    SCOPED_TRACE(stale);
    sim::Options o;
    o.staleBytes = stale;
    sim::Chip chip(o);
    ASSERT_TRUE(chip.ok());
    TPropeller p;
    Output out;
    EXPECT_EQ(p.FindPropeller(chip.device()), 1);
    EXPECT_EQ(out.Take(), "");
    EXPECT_EQ(p.Version(), 1);
    EXPECT_EQ(p.PortName, chip.device()) << "the port stays open";
    EXPECT_GE(p.Serial->Handle, 0);
    auto s = chip.Sessions();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_TRUE(s[0].calibrationOk);
    EXPECT_EQ(s[0].hostBitsMatched, 250);
    EXPECT_EQ(s[0].handshakeBytes, 328u);
    EXPECT_EQ(s[0].bytesReceived, 328u);
    EXPECT_EQ(s[0].speed, B115200);
    EXPECT_TRUE(s[0].errors.empty()) << s[0].errors[0];
    p.ClosePort();
    EXPECT_EQ(p.PortName, "");
    EXPECT_EQ(p.Serial->Handle, -1);
    p.ClosePort();
  }
}

TEST_F(Protocol, AnyVersionButZeroIsFound) {
  for (int version : {2, 255}) {
    sim::Options o;
    o.version = static_cast<uint8_t>(version);
    sim::Chip chip(o);
    TPropeller p;
    EXPECT_EQ(p.FindPropeller(chip.device()), version);
    EXPECT_EQ(p.Version(), version);
  }
}

TEST_F(Protocol, HandshakeFailures) {
  struct Case {
    const char* name;
    sim::Options options;
    std::string message;
  };
  sim::Options silent, wrong, zero, versionLost;
  silent.silentFrom = 1;
  wrong.wrongBitAt = 17;
  zero.version = 0;
  versionLost.silentFrom = 254;  // the fourth version bit never comes
  const Case cases[] = {
      {"silent chip", silent, "Timeout Failed at read 1\n"},
      {"wrong bit 17", wrong, "Mismatch Failed at read 17\n"},
      {"version 0", zero, ""},
      {"version bit missing", versionLost, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Chip chip(c.options);
    TPropeller p;
    Output out;
    EXPECT_EQ(p.FindPropeller(chip.device()), 0);
    EXPECT_EQ(out.Take(), c.message);
    EXPECT_EQ(p.PortName, "") << "the port is closed";
    EXPECT_EQ(p.Serial->Handle, -1);
  }
}

TEST_F(Protocol, PortThatCannotBeOpened) {
  TPropeller p;
  Output out;
  EXPECT_EQ(p.FindPropeller("/nonexistent/ttyUSB9"), 0);
  EXPECT_EQ(out.Take(), "Unable to open port : /nonexistent/ttyUSB9\n");
  EXPECT_EQ(p.PortName, "");
}

// A device that never stops talking cannot hold the loader in the drain of
// stale input: the handshake goes out when it is due and then fails.
TEST_F(Protocol, ChatteringDeviceDoesNotHangTheDrain) {
  sim::Options o;
  o.chatter = true;
  sim::Chip chip(o);
  TPropeller p;
  Output out;
  int64_t t0 = LoaderNowMs();
  EXPECT_EQ(p.FindPropeller(chip.device()), 0);
  int64_t took = LoaderNowMs() - t0;
  EXPECT_EQ(out.Take(), "Timeout Failed at read 1\n");
  EXPECT_LT(took, 2000);
}

TEST_F(Protocol, WaitSinceResetReturnsAtOnceWhenPast) {
  ResetTime = LoaderNowMs() - 120;
  TPropeller p;
  int64_t t0 = LoaderNowMs();
  p.WaitSinceReset(95);
  EXPECT_LT(LoaderNowMs() - t0, 5);
  ResetTime = LoaderNowMs();
  p.WaitSinceReset(40);
  EXPECT_GE(LoaderNowMs() - ResetTime, 40);
}

TEST_F(Protocol, RamLoadSendsCommandCountAndExactlyTheImageLongs) {
  for (uint32_t baud : {115200u, 230400u}) {
    SCOPED_TRACE(baud);
    sim::Chip chip;
    TPropeller p;
    p.Baud = baud;
    testimage::Layout l;
    l.codeBytes = 4000;
    l.seed = baud;
    FillImage(p, l);
    int pulses = 0;
    std::vector<std::string> progress;
    p.OnPulse = [&] { ++pulses; };
    p.OnProgress = [&](const std::string& name) { progress.push_back(name); };
    ASSERT_EQ(p.FindPropeller(chip.device()), 1);
    EXPECT_EQ(Encoder.HighSpeed, baud > 115200);
    Output out;
    EXPECT_TRUE(p.LoadImage(1));
    EXPECT_EQ(out.Take(), "");
    auto s = chip.Sessions();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_TRUE(s[0].errors.empty()) << s[0].errors[0];
    EXPECT_EQ(s[0].speed, baud == 115200 ? B115200 : B230400);
    EXPECT_EQ(s[0].command, 1u);
    EXPECT_EQ(s[0].count, 4016u / 4);
    ASSERT_EQ(s[0].longs.size(), 4016u / 4);
    for (size_t i = 0; i < s[0].longs.size(); ++i) ASSERT_EQ(s[0].longs[i], p.Image[i]) << i;
    EXPECT_TRUE(s[0].checksumOk);
    EXPECT_EQ(s[0].polls[0], 1);
    EXPECT_EQ(s[0].polls[1], 0);
    EXPECT_GT(pulses, 1);
    EXPECT_EQ(progress, (std::vector<std::string>{"Loading RAM 1004 Longs", "RAM Verify"}));
  }
}

TEST_F(Protocol, CorpusBinaryLoadsIntoRam) {
  std::filesystem::path expected = std::filesystem::path(TVK_SHARED_DIR) / "corpus" / "expected";
  if (!std::filesystem::is_directory(expected)) GTEST_SKIP() << "no corpus at " << expected;
  std::filesystem::path file;
  for (const auto& e : std::filesystem::directory_iterator(expected))
    if (e.path().extension() == ".binary" && std::filesystem::file_size(e.path()) > 2000) {
      file = e.path();
      break;
    }
  if (file.empty()) GTEST_SKIP() << "no large enough binary";
  sim::Chip chip;
  TPropeller p;
  ASSERT_TRUE(p.LoadFile(file.string()));
  ASSERT_TRUE(p.ValidateImage());
  ASSERT_EQ(p.FindPropeller(chip.device()), 1);
  EXPECT_TRUE(p.LoadImage(1));
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto s = chip.Sessions();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].command, 1u);
  EXPECT_EQ(s[0].count, bytes.size() / 4);
  EXPECT_EQ(s[0].longs, testimage::Longs(bytes));
  EXPECT_TRUE(s[0].checksumOk);
}

TEST_F(Protocol, EepromCommandsRunBothStages) {
  for (uint8_t command : {2, 3}) {
    sim::Chip chip;
    TPropeller p;
    FillImage(p);
    std::vector<std::string> progress;
    p.OnProgress = [&](const std::string& name) { progress.push_back(name); };
    ASSERT_EQ(p.FindPropeller(chip.device()), 1);
    Output out;
    EXPECT_TRUE(p.LoadImage(command));
    EXPECT_EQ(out.Take(), "");
    auto s = chip.Sessions();
    EXPECT_EQ(s[0].command, command);
    EXPECT_TRUE(s[0].answered[0] && s[0].answered[1] && s[0].answered[2]);
    EXPECT_TRUE(s[0].done);
    EXPECT_EQ(progress.back(), "Verifying EEPROM");
    EXPECT_EQ(progress.size(), 4u);
  }
}

TEST_F(Protocol, CommandOutsideOneToThreeSendsNothing) {
  sim::Chip chip;
  TPropeller p;
  FillImage(p);
  ASSERT_EQ(p.FindPropeller(chip.device()), 1);
  EXPECT_FALSE(p.LoadImage(0));
  EXPECT_FALSE(p.LoadImage(4));
  auto s = chip.Sessions();
  EXPECT_EQ(s[0].bytesReceived, 328u);
  EXPECT_FALSE(s[0].haveCommand);
}

TEST_F(Protocol, ZeroLongCountStillRunsTheRamCheck) {
  sim::Chip chip;
  TPropeller p;
  p.LongCount = 0;
  ASSERT_EQ(p.FindPropeller(chip.device()), 1);
  Output out;
  EXPECT_FALSE(p.LoadImage(1));
  EXPECT_EQ(out.Take(), "Ram Verify Error\n") << "an empty image has no valid checksum";
  auto s = chip.Sessions();
  EXPECT_TRUE(s[0].haveCount);
  EXPECT_EQ(s[0].count, 0u);
  EXPECT_TRUE(s[0].longs.empty());
  EXPECT_EQ(s[0].polls[0], 1);
}

TEST_F(Protocol, NeverSendsMoreThanTheImageHolds) {
  sim::Chip chip;
  TPropeller p;
  p.LongCount = 40000;  // set by hand, past any image
  ASSERT_EQ(p.FindPropeller(chip.device()), 1);
  Output out;
  p.LoadImage(1);
  out.Take();
  auto s = chip.Sessions();
  EXPECT_EQ(s[0].count, 8192u);
  EXPECT_EQ(s[0].longs.size(), 8192u);
}

TEST_F(Protocol, AcknowledgementFailures) {
  AcknowledgeTimeLimit = 400;
  struct Case {
    const char* name;
    uint8_t command;
    sim::Options options;
    std::string message;
    bool eepromStagesReached;
  };
  sim::Options ramBad, programBad, verifyBad, programLate, verifyLate;
  ramBad.ramAnswer = 0xFF;
  programBad.program.answer = 0xFF;
  verifyBad.verify.answer = 0xFF;
  programLate.program.delayMs = 700;   // success, but after the limit
  verifyLate.verify.delayMs = 700;
  const Case cases[] = {
      {"RAM checksum wrong", 2, ramBad, "Ram Verify Error\n", false},
      {"EEPROM program fails", 3, programBad, "EEProm load error\n", true},
      {"EEPROM verify fails", 2, verifyBad, "EEProm verify error\n", true},
      {"EEPROM program late", 2, programLate, "Timeout \n", true},
      {"EEPROM verify late", 3, verifyLate, "Timeout \n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Refused r;
    ASSERT_NO_FATAL_FAILURE(RefusedLoad(c.options, c.command, r));
    EXPECT_EQ(r.printed, c.message);
    EXPECT_EQ(r.session.polls[1] > 0, c.eepromStagesReached);
  }
}

// A RAM check that never answers ends at the time limit.
TEST_F(Protocol, SilentRamCheckTimesOut) {
  AcknowledgeTimeLimit = 300;
  sim::Options o;
  o.ramAnswer = -2;
  Refused r;
  ASSERT_NO_FATAL_FAILURE(RefusedLoad(o, 1, r));
  EXPECT_EQ(r.printed, "Ram Verify Timeout\n");
  EXPECT_GE(r.session.polls[0], 5);
  EXPECT_LE(r.session.polls[0], 8);
}

// A reply that is no bit counts as none: polling goes on, and 101 polls
// without a reply bit fail quietly.
TEST_F(Protocol, RamCheckRepliesThatAreNoBit) {
  sim::Options o;
  o.ramAnswer = 0x00;
  Refused r;
  ASSERT_NO_FATAL_FAILURE(RefusedLoad(o, 1, r));
  EXPECT_EQ(r.printed, "");
  EXPECT_EQ(r.session.polls[0], 101);
}

// An EEPROM stage that never answers fails: a silent chip is never reported
// as programmed. It ends after its 101 polls (about five seconds); the
// verification stage fails the same way after a programming stage that
// answered.
TEST_F(Protocol, SilentEepromStageFails) {
  for (int stage : {1, 2}) {
    SCOPED_TRACE(stage == 1 ? "programming silent" : "verification silent");
    sim::Options o;
    (stage == 1 ? o.program : o.verify).silent = true;
    Refused r;
    ASSERT_NO_FATAL_FAILURE(RefusedLoad(o, stage == 1 ? 2 : 3, r));
    EXPECT_EQ(r.printed, "Timeout \n");
    EXPECT_EQ(r.session.polls[stage], 101);
    if (stage == 1) {
      EXPECT_EQ(r.session.polls[2], 0);
    } else {
      EXPECT_TRUE(r.session.answered[1]);
    }
  }
}

// Every find resets the chip again; one loader can find and load repeatedly.
TEST_F(Protocol, RepeatedFindsResetEachTime) {
  sim::Chip chip;
  TPropeller p;
  FillImage(p);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(p.FindPropeller(chip.device()), 1);
    EXPECT_TRUE(p.LoadImage(1));
  }
  auto s = chip.Sessions();
  ASSERT_EQ(s.size(), 3u);
  for (const auto& one : s) EXPECT_TRUE(one.done);
}

}  // namespace
