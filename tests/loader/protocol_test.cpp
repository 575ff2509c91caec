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
#include "support/run_tool.h"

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

// Reply time-outs of the tests: the simulated chip's answers come well
// within kAnswered however loaded the machine is; where nothing will answer,
// the loader waits only kSilent.
constexpr int32_t kAnswered = 2000;
constexpr int32_t kSilent = 10;

// A loader that waits patiently for every reply and every stage, so that
// only a test that shortens a wait ever sees a time-out.
struct Loader : TPropeller {
  Loader() {
    HandshakeReplyTimeout = kAnswered;
    LoadReplyTimeout = kAnswered;
    AcknowledgeTimeLimit = 60000;
  }
  // From the acknowledgement stage that OnProgress announces as `stage` on,
  // each reply is waited for kSilent ms, and the stage may last `limitMs`.
  void ShortenFrom(const std::string& stage, int32_t limitMs = 60000) {
    OnProgress = [this, stage, limitMs](const std::string& name) {
      if (name != stage) return;
      RecvTimeout = kSilent;
      AcknowledgeTimeLimit = limitMs;
    };
  }
};

class Protocol : public testing::Test {
 protected:
  void SetUp() override { SKIP_WITHOUT_PTY(); }

  // A loader with a valid image of the given layout in place.
  static void FillImage(TPropeller& p, const testimage::Layout& l = testimage::Layout()) {
    auto mem = testimage::Make(l);
    auto longs = testimage::Longs(testimage::Eeprom(mem));
    for (size_t i = 0; i < longs.size(); ++i) p.Image[i] = longs[i];
    ASSERT_TRUE(p.ValidateImage());
  }

  // A load that the chip refuses: what the loader printed, how long the
  // load took and the chip's first session.
  struct Refused {
    std::string printed;
    int64_t tookMs = 0;
    sim::Session session;
  };

  // The chip given by `o` is found, and the load of `command` into it fails.
  // With a stage name, the loader shortens its waits from that stage on.
  static void RefusedLoad(const sim::Options& o, uint8_t command, Refused& r,
                          const char* stage = nullptr, int32_t limitMs = 60000) {
    sim::Chip chip(o);
    Loader p;
    FillImage(p);
    if (stage) p.ShortenFrom(stage, limitMs);
    ASSERT_EQ(p.FindPropeller(chip.device()), 1);
    Output out;
    int64_t t0 = LoaderNowMs();
    EXPECT_FALSE(p.LoadImage(command));
    r.tookMs = LoaderNowMs() - t0;
    r.printed = out.Take();
    auto s = chip.Sessions();
    ASSERT_FALSE(s.empty());
    r.session = s[0];
  }
};

TEST_F(Protocol, FindAloneSendsOneHandshakeAndReadsTheVersion) {
  for (int stale : {0, 500}) {
    SCOPED_TRACE(stale);
    sim::Options o;
    o.staleBytes = stale;
    sim::Chip chip(o);
    ASSERT_TRUE(chip.ok());
    Loader p;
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
    Loader p;
    EXPECT_EQ(p.FindPropeller(chip.device()), version);
    EXPECT_EQ(p.Version(), version);
  }
}

TEST_F(Protocol, HandshakeFailures) {
  struct Case {
    const char* name;
    sim::Options options;
    std::string message;
    int32_t replyTimeout;  // the chip's replies up to its silence must not be missed
  };
  sim::Options silent, wrong, zero, versionLost;
  silent.silentFrom = 1;
  wrong.wrongBitAt = 17;
  zero.version = 0;
  versionLost.silentFrom = 254;  // the fourth version bit never comes
  const Case cases[] = {
      {"silent chip", silent, "Timeout Failed at read 1\n", kSilent},
      {"wrong bit 17", wrong, "Mismatch Failed at read 17\n", kAnswered},
      {"version 0", zero, "", kAnswered},
      {"version bit missing", versionLost, "", kAnswered},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Chip chip(c.options);
    Loader p;
    p.HandshakeReplyTimeout = c.replyTimeout;
    Output out;
    EXPECT_EQ(p.FindPropeller(chip.device()), 0);
    EXPECT_EQ(out.Take(), c.message);
    EXPECT_EQ(p.PortName, "") << "the port is closed";
    EXPECT_EQ(p.Serial->Handle, -1);
  }
}

// Without a test's own values the loader waits the protocol's 200 ms for a
// handshake reply (after the 95 ms of the reset, and before one more 50 ms
// read of stale input).
TEST_F(Protocol, ProtocolTimeoutsByDefault) {
  sim::Options silent;
  silent.silentFrom = 1;
  sim::Chip chip(silent);
  TPropeller p;
  Output out;
  int64_t t0 = LoaderNowMs();
  EXPECT_EQ(p.FindPropeller(chip.device()), 0);
  int64_t took = LoaderNowMs() - t0;
  EXPECT_EQ(out.Take(), "Timeout Failed at read 1\n");
  EXPECT_GE(took, 95 + 200 + 50);
}

// A missing device, and one that is no terminal (which must not take the
// handshake bytes), are no port.
TEST_F(Protocol, PortThatCannotBeOpened) {
  tvktest::ScratchDir dir;
  const std::string notes = "my notes\n";
  dir.write("notes.txt", notes);
  for (std::string device : {std::string("/nonexistent/ttyUSB9"), dir.file("notes.txt"),
                             std::string("/dev/null")}) {
    SCOPED_TRACE(device);
    Loader p;
    Output out;
    EXPECT_EQ(p.FindPropeller(device), 0);
    EXPECT_EQ(out.Take(), "Unable to open port : " + device + "\n");
    EXPECT_EQ(p.PortName, "");
    EXPECT_EQ(p.Serial->Handle, -1);
  }
  EXPECT_EQ(dir.read("notes.txt"), notes);
}

// A device that never stops talking cannot hold the loader in the drain of
// stale input: the whole handshake goes out while it still talks, and then
// fails on the first reply.
TEST_F(Protocol, ChatteringDeviceDoesNotHangTheDrain) {
  sim::Options o;
  o.chatter = true;
  sim::Chip chip(o);
  Loader p;
  Output out;
  int64_t t0 = LoaderNowMs();
  EXPECT_EQ(p.FindPropeller(chip.device()), 0);
  int64_t took = LoaderNowMs() - t0;
  EXPECT_EQ(out.Take(), "Timeout Failed at read 1\n");
  auto s = chip.Sessions();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].bytesReceived, 328u);
  EXPECT_LT(took, 20000) << "the drain followed the chatter";  // a find takes some 0.15 s
}

// Only lower bounds on real time: a loaded machine makes waits longer, never
// shorter. A wait that is already over must not wait at all, so a long one
// (a minute) stands for it.
TEST_F(Protocol, WaitSinceResetReturnsAtOnceWhenPast) {
  Loader p;
  ResetTime = LoaderNowMs() - 120000;
  int64_t t0 = LoaderNowMs();
  p.WaitSinceReset(60000);
  EXPECT_LT(LoaderNowMs() - t0, 30000);
  ResetTime = LoaderNowMs();
  p.WaitSinceReset(40);
  EXPECT_GE(LoaderNowMs() - ResetTime, 40);
}

TEST_F(Protocol, RamLoadSendsCommandCountAndExactlyTheImageLongs) {
  for (uint32_t baud : {115200u, 230400u}) {
    SCOPED_TRACE(baud);
    sim::Chip chip;
    Loader p;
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
  Loader p;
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
    Loader p;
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
  Loader p;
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
  Loader p;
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
  Loader p;
  p.LongCount = 40000;  // set by hand, past any image
  ASSERT_EQ(p.FindPropeller(chip.device()), 1);
  Output out;
  p.LoadImage(1);
  out.Take();
  auto s = chip.Sessions();
  EXPECT_EQ(s[0].count, 8192u);
  EXPECT_EQ(s[0].longs.size(), 8192u);
}

// A late answer: the chip answers a stage only 100 ms after its first poll
// there, and that stage may last 50 ms, so the answer comes after the limit
// whatever the load; the stages before it keep their patient limit.
TEST_F(Protocol, AcknowledgementFailures) {
  struct Case {
    const char* name;
    uint8_t command;
    sim::Options options;
    std::string message;
    bool eepromStagesReached;
    const char* lateStage;
  };
  sim::Options ramBad, programBad, verifyBad, programLate, verifyLate;
  ramBad.ramAnswer = 0xFF;
  programBad.program.answer = 0xFF;
  verifyBad.verify.answer = 0xFF;
  programLate.program.delayMs = 100;  // success, but after the limit
  verifyLate.verify.delayMs = 100;
  const Case cases[] = {
      {"RAM checksum wrong", 2, ramBad, "Ram Verify Error\n", false, nullptr},
      {"EEPROM program fails", 3, programBad, "EEProm load error\n", true, nullptr},
      {"EEPROM verify fails", 2, verifyBad, "EEProm verify error\n", true, nullptr},
      {"EEPROM program late", 2, programLate, "Timeout \n", true, "Programing EEPROM"},
      {"EEPROM verify late", 3, verifyLate, "Timeout \n", true, "Verifying EEPROM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Refused r;
    ASSERT_NO_FATAL_FAILURE(RefusedLoad(c.options, c.command, r, c.lateStage, 50));
    EXPECT_EQ(r.printed, c.message);
    EXPECT_EQ(r.session.polls[1] > 0, c.eepromStagesReached);
    if (c.lateStage) {
      int stage = c.options.program.delayMs ? 1 : 2;
      EXPECT_TRUE(r.session.answered[stage]) << "the answer came, but too late";
      EXPECT_GT(r.session.polls[stage], 1) << "polled on while the chip was busy";
    }
  }
}

// A RAM check that never answers ends at the time limit, long before its
// 101 polls: each poll waits at least 10 ms, so more than 7 polls would have
// run past the 50 ms limit.
TEST_F(Protocol, SilentRamCheckTimesOut) {
  sim::Options o;
  o.ramAnswer = -2;
  Refused r;
  ASSERT_NO_FATAL_FAILURE(RefusedLoad(o, 1, r, "RAM Verify", 50));
  EXPECT_EQ(r.printed, "Ram Verify Timeout\n");
  EXPECT_GE(r.session.polls[0], 1);
  EXPECT_LE(r.session.polls[0], 7);
  EXPECT_GT(r.tookMs, 50);
}

// A reply that is no bit counts as none: polling goes on, and 101 polls
// without a reply bit end as a silent chip's check does.
TEST_F(Protocol, RamCheckRepliesThatAreNoBit) {
  sim::Options o;
  o.ramAnswer = 0x00;
  Refused r;
  ASSERT_NO_FATAL_FAILURE(RefusedLoad(o, 1, r));
  EXPECT_EQ(r.printed, "Ram Verify Timeout\n");
  EXPECT_EQ(r.session.polls[0], 101);
}

// The cable pulled mid-image: the first write that fails ends the sending
// (a chunk that fails is no activity, so fewer chunks tick than a whole load
// of the image has), and the RAM check, whose polls all fail at once on the
// dead port, reports that nothing answered.
TEST_F(Protocol, PortThatDiesMidImage) {
  testimage::Layout big;
  big.codeBytes = 32000;  // some 8000 longs, far more than the port buffers
  // Chunks sent before the RAM check, and what was printed, of one load.
  struct Run {
    int chunks = 0;
    std::string printed;
    bool loaded = false;
    sim::Session session;
  };
  auto load = [&](const sim::Options& o, Run& run) {
    sim::Chip chip(o);
    Loader p;
    FillImage(p, big);
    int pulses = 0;
    run.chunks = -1;
    p.OnPulse = [&] { ++pulses; };
    p.OnProgress = [&](const std::string& name) {
      if (name == "RAM Verify") run.chunks = pulses;
    };
    ASSERT_EQ(p.FindPropeller(chip.device()), 1);
    Output out;
    run.loaded = p.LoadImage(1);
    run.printed = out.Take();
    auto s = chip.Sessions();
    ASSERT_EQ(s.size(), 1u);
    run.session = s[0];
  };
  Run whole;
  ASSERT_NO_FATAL_FAILURE(load(sim::Options(), whole));
  ASSERT_TRUE(whole.loaded);
  ASSERT_GT(whole.chunks, 100);
  for (size_t longs : {1u, 100u, 500u, 2000u}) {
    SCOPED_TRACE(longs);
    sim::Options o;
    o.pullCableAfter = longs;
    Run cut;
    ASSERT_NO_FATAL_FAILURE(load(o, cut));
    EXPECT_FALSE(cut.loaded);
    EXPECT_EQ(cut.printed, "Ram Verify Timeout\n");
    EXPECT_EQ(cut.session.longs.size(), longs);
    EXPECT_GE(cut.chunks, 0) << "the RAM check still ran";
    EXPECT_LT(cut.chunks, whole.chunks) << "the rest of the image went into the dead port";
  }
}

// An EEPROM stage that never answers fails: a silent chip is never reported
// as programmed. It ends after its 101 polls, whatever their time-out; the
// verification stage fails the same way after a programming stage that
// answered.
TEST_F(Protocol, SilentEepromStageFails) {
  for (int stage : {1, 2}) {
    SCOPED_TRACE(stage == 1 ? "programming silent" : "verification silent");
    sim::Options o;
    (stage == 1 ? o.program : o.verify).silent = true;
    Refused r;
    ASSERT_NO_FATAL_FAILURE(RefusedLoad(o, stage == 1 ? 2 : 3, r,
                                        stage == 1 ? "Programing EEPROM" : "Verifying EEPROM"));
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
  Loader p;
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
