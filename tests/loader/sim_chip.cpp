#include "sim_chip.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>

namespace sim {

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool PtyAvailable() {
  static const bool available = [] {
    int m, s;
    if (openpty(&m, &s, nullptr, nullptr, nullptr) != 0) return false;
    close(s);
    close(m);
    return true;
  }();
  return available;
}

Chip::Chip(Options options) : options_(options) {
  char name[256] = {};
  if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
    master_ = slave_ = -1;
    return;
  }
  device_ = name;
  // The programs under test must not hold the chip's ends open: a cable
  // pulled here would stay in for them.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  // Raw from the start, so nothing the chip sends is echoed back before the
  // loader configures the port.
  termios t;
  tcgetattr(slave_, &t);
  cfmakeraw(&t);
  tcsetattr(slave_, TCSANOW, &t);
  int on = 1;
  ioctl(master_, TIOCPKT, &on);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  thread_ = std::thread([this] { Run(); });
}

Chip::~Chip() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

void Chip::SetOptions(const Options& o) {
  std::lock_guard<std::mutex> lock(mutex_);
  options_ = o;
}

std::vector<Session> Chip::Sessions() {
  // Quiet means: nothing is waiting to be read, and nothing came for a
  // moment (bytes still on their way through the terminal layer). Both are
  // needed: a chip thread that a loaded machine holds back has bytes
  // waiting however old its last one is. The bound only matters for a
  // loader that never stops sending.
  int64_t giveUp = NowMs() + 20000;
  while (NowMs() < giveUp) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pollfd p{master_, POLLIN, 0};
      bool waiting = poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
      if (!waiting && NowMs() - lastByteMs_ > 40) break;
    }
    usleep(5000);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  return sessions_;
}

// The loader waits only the protocol's reply time for each answer, and a
// test running tvkc cannot lengthen it; the chip thread runs ahead so that
// a loaded machine does not hold its answer back past that time.
RunAhead::RunAhead() {
  sched_param p{};
  pthread_getschedparam(pthread_self(), &policy_, &p);
  priority_ = p.sched_priority;
  nice_ = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  p.sched_priority = sched_get_priority_min(SCHED_FIFO);
  if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0) return;
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -20);
}

RunAhead::~RunAhead() {
  sched_param p{};
  p.sched_priority = priority_;
  pthread_setschedparam(pthread_self(), policy_, &p);
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice_);
}

void Chip::Run() {
  RunAhead ahead;
  uint8_t buf[4096];
  while (!stop_) {
    pollfd p{master_, POLLIN, 0};
    int r = poll(&p, 1, 1);
    std::lock_guard<std::mutex> lock(mutex_);
    if (r > 0 && (p.revents & POLLIN)) {
      ssize_t n = read(master_, buf, sizeof buf);
      if (n > 0) {
        // Packet mode: a leading 0 is data, anything else a status report.
        if (buf[0] != TIOCPKT_DATA) {
          if (buf[0] & TIOCPKT_FLUSHREAD) StartSession();
        } else {
          lastByteMs_ = NowMs();
          for (ssize_t i = 1; i < n; ++i) OnByte(buf[i]);
        }
      }
    }
    if (options_.chatter && phase_ != Idle && NowMs() != lastChatterMs_) {
      lastChatterMs_ = NowMs();
      Reply(0x55);
    }
  }
}

void Chip::StartSession() {
  sessions_.emplace_back();
  phase_ = Calibration;
  lfsr_ = Lfsr();
  decoder_ = LineDecoder();
  long_ = 0;
  longBits_ = 0;
  stage_ = 0;
  for (int i = 0; i < options_.staleBytes; ++i) Reply(static_cast<uint8_t>(0xA0 + i % 16));
}

void Chip::Reply(uint8_t b) {
  ssize_t r = write(master_, &b, 1);
  (void)r;
}

void Chip::Fail(const std::string& why) {
  sessions_.back().errors.push_back(why);
  phase_ = Dead;
}

// Closing the master end hangs up the loader's side: from now on its writes
// fail and its reads find nothing, as on a port whose cable came out.
void Chip::PullCable() {
  close(master_);
  master_ = -1;
  phase_ = Dead;
}

void Chip::OnByte(uint8_t b) {
  if (phase_ == Idle) return;
  Session& s = sessions_.back();
  if (s.bytesReceived++ == 0) {
    termios t;
    if (tcgetattr(master_, &t) == 0) s.speed = cfgetospeed(&t);
  }
  switch (phase_) {
    case Calibration:
      if (options_.chatter) return Fail("not a chip");
      // One pulse of each width, from the one byte $F9.
      if (decoder_.Feed(b) != std::vector<int>{1, 2}) return Fail("calibration");
      s.calibrationOk = true;
      phase_ = HostBits;
      return;
    case HostBits:
    case Longs:
      for (int w : decoder_.Feed(b)) {
        if (phase_ != HostBits && phase_ != Longs) return Fail("pulse after the last bit");
        OnPulse(w);
        if (phase_ == Dead) return;
      }
      return;
    case Replies: {
      decoder_.Feed(b);
      if (b != 0xF9) return Fail("handshake poll");
      int k = ++s.repliesSent;
      uint32_t bit = k <= 250 ? lfsr_.Next() : (options_.version >> (k - 251)) & 1u;
      if (k == options_.wrongBitAt) bit ^= 1u;
      if (options_.silentFrom == 0 || k < options_.silentFrom) Reply(bit ? 0xFF : 0xFE);
      if (k == 258) {
        s.handshakeBytes = s.bytesReceived;
        phase_ = Longs;
      }
      return;
    }
    case Acks:
      decoder_.Feed(b);
      if (b != 0xF9) return Fail("acknowledgement poll");
      Poll();
      return;
    default:
      return;
  }
}

void Chip::OnPulse(int width) {
  Session& s = sessions_.back();
  if (width != 1 && width != 2) return Fail("pulse width " + std::to_string(width));
  uint32_t bit = width == 1 ? 1u : 0u;
  if (phase_ == HostBits) {
    if (bit != lfsr_.Next()) return Fail("handshake bit " + std::to_string(s.hostBitsMatched + 1));
    if (++s.hostBitsMatched == 250) phase_ = Replies;
    return;
  }
  long_ |= bit << longBits_;
  if (++longBits_ < 32) return;
  uint32_t value = long_;
  long_ = 0;
  longBits_ = 0;
  if (!s.haveCommand) {
    s.haveCommand = true;
    s.command = value;
  } else if (!s.haveCount) {
    s.haveCount = true;
    s.count = value;
    if (value > 8192) return Fail("long count");
  } else {
    s.longs.push_back(value);
    if (s.longs.size() == options_.pullCableAfter) return PullCable();
  }
  if (s.haveCount && s.longs.size() == s.count) {
    s.imageComplete = true;
    s.checksumOk = ChecksumOfReceived();
    phase_ = Acks;
    stage_ = 0;
    stageStartMs_ = 0;
  }
}

bool Chip::ChecksumOfReceived() const {
  const Session& s = sessions_.back();
  std::vector<uint8_t> mem(32768, 0);
  for (size_t i = 0; i < s.longs.size(); ++i)
    for (int k = 0; k < 4; ++k) mem[4 * i + k] = static_cast<uint8_t>(s.longs[i] >> (8 * k));
  unsigned dbase = mem[10] | mem[11] << 8;
  if (dbase < 8 || dbase > 32768) return false;
  for (unsigned a = dbase - 8; a < dbase; ++a) mem[a] = (a % 4 == 2) ? 0xF9 : 0xFF;
  unsigned sum = 0;
  for (unsigned a = 0; a < dbase; ++a) sum += mem[a];
  return sum % 256 == 0;
}

void Chip::Poll() {
  Session& s = sessions_.back();
  if (s.done || stage_ > 2) return;
  int64_t now = NowMs();
  if (s.polls[stage_]++ == 0) stageStartMs_ = now;
  uint8_t answer;
  if (stage_ == 0) {
    if (options_.ramAnswer == -2) return;
    answer = options_.ramAnswer >= 0 ? static_cast<uint8_t>(options_.ramAnswer)
                                     : (s.checksumOk ? 0xFE : 0xFF);
  } else {
    const EepromAck& a = stage_ == 1 ? options_.program : options_.verify;
    if (a.silent || now - stageStartMs_ < a.delayMs) return;
    answer = a.answer;
  }
  Reply(answer);
  if (answer != 0xFE && answer != 0xFF) return;  // no verdict: the loader polls again
  s.answered[stage_] = true;
  bool more = answer == 0xFE && (s.command == 2 || s.command == 3) && stage_ < 2;
  if (more) {
    ++stage_;
  } else {
    s.done = true;
  }
}

}  // namespace sim
