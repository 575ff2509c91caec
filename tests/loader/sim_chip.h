// A simulated chip on the far end of a pseudo-terminal. It speaks the chip's
// side of the serial boot protocol from its own line decoder and its own
// LFSR (nothing here comes from the loader), records what it received, and
// can be told to misbehave. Each reset of the loader's port (the flush that
// configuring the port makes) starts a new session.
#pragma once
#include <termios.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim {

// The chip's side keeps the protocol's times in real time, and a loaded
// machine must not hold it back past them: while one of these lives, the
// thread that made it runs ahead of the machine's ordinary work (real-time
// first, else the highest niceness; where neither is allowed, as it is).
class RunAhead {
 public:
  RunAhead();
  ~RunAhead();
  RunAhead(const RunAhead&) = delete;
  RunAhead& operator=(const RunAhead&) = delete;

 private:
  int policy_ = 0;
  int nice_ = 0;
  int priority_ = 0;
};

// The handshake sequence of the boot ROM, written out on its own.
class Lfsr {
 public:
  uint32_t Next() {
    uint32_t out = state_ & 1u;
    state_ = static_cast<uint8_t>((state_ << 1) | __builtin_parity(state_ & 0xB2u));
    return out;
  }

 private:
  uint8_t state_ = 0x50;
};

// Line decoder: each byte is one 8N1 frame (start bit low, data bits least
// significant first, stop bit high); every low stretch that ends is one
// pulse, reported by its width in bit-times.
class LineDecoder {
 public:
  std::vector<int> Feed(uint8_t byte) {
    std::vector<int> widths;
    bool levels[10];
    levels[0] = false;
    for (int i = 0; i < 8; ++i) levels[1 + i] = (byte >> i) & 1u;
    levels[9] = true;
    for (bool high : levels) {
      if (!high) {
        ++low_;
      } else if (low_ > 0) {
        widths.push_back(low_);
        low_ = 0;
      }
    }
    return widths;
  }

 private:
  int low_ = 0;
};

struct EepromAck {
  uint8_t answer = 0xFE;  // $FE done, $FF failed
  int delayMs = 0;        // ignore polls for this long after the stage's first poll
  bool silent = false;    // never answer
};

struct Options {
  uint8_t version = 1;
  int silentFrom = 0;   // handshake reply k (1..258) and every later one are not sent
  int wrongBitAt = 0;   // handshake reply k is inverted
  int staleBytes = 0;   // bytes sent right after each reset
  bool chatter = false; // no chip: keeps sending a byte every millisecond after a reset
  int ramAnswer = -1;   // -1: by the checksum of what arrived; -2: silent; else this byte
  size_t pullCableAfter = 0;  // image longs taken in before the chip closes its end; 0: never
  EepromAck program, verify;
};

struct Session {
  speed_t speed = 0;           // the port's speed when the first byte arrived
  size_t bytesReceived = 0;
  size_t handshakeBytes = 0;   // bytes up to the last handshake poll
  bool calibrationOk = false;
  int hostBitsMatched = 0;     // of the 250 handshake bits
  int repliesSent = 0;
  bool haveCommand = false;
  uint32_t command = 0;
  bool haveCount = false;
  uint32_t count = 0;
  std::vector<uint32_t> longs;
  bool imageComplete = false;
  bool checksumOk = false;
  int polls[3] = {0, 0, 0};     // RAM, EEPROM program, EEPROM verify
  bool answered[3] = {false, false, false};
  bool done = false;
  std::vector<std::string> errors;
};

class Chip {
 public:
  explicit Chip(Options options = Options());
  ~Chip();
  Chip(const Chip&) = delete;
  Chip& operator=(const Chip&) = delete;

  const std::string& device() const { return device_; }
  // The pseudo-terminal is open (and its cable not pulled).
  bool ok() const { return master_ >= 0; }
  // The sessions so far, once every byte sent so far has been taken in.
  std::vector<Session> Sessions();
  void SetOptions(const Options& o);

 private:
  enum Phase { Idle, Calibration, HostBits, Replies, Longs, Acks, Dead };
  void Run();
  void StartSession();
  void OnByte(uint8_t b);
  void OnPulse(int width);
  void Poll();
  void Reply(uint8_t b);
  void Fail(const std::string& why);
  void PullCable();
  bool ChecksumOfReceived() const;

  Options options_;
  int master_ = -1;
  int slave_ = -1;
  std::string device_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Session> sessions_;
  int64_t lastByteMs_ = 0;

  // State of the current session (guarded by mutex_).
  Phase phase_ = Idle;
  Lfsr lfsr_;
  LineDecoder decoder_;
  uint32_t long_ = 0;
  int longBits_ = 0;
  int stage_ = 0;
  int64_t stageStartMs_ = 0;
  int64_t lastChatterMs_ = 0;
};

int64_t NowMs();

// Whether this machine hands out pseudo-terminals at all.
bool PtyAvailable();

}  // namespace sim

// For tests that need a pseudo-terminal.
#define SKIP_WITHOUT_PTY()                                                  \
  do {                                                                      \
    if (!sim::PtyAvailable()) GTEST_SKIP() << "no pseudo-terminals here"; \
  } while (0)
