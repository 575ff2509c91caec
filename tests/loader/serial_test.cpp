// The serial port class on a pseudo-terminal: opening, configuration,
// transfers and time-outs.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "UnixSerial.h"
#include "loader/sim_chip.h"
#include "support/run_tool.h"

namespace {

int64_t Ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

class Pty {
 public:
  Pty() {
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) == 0) device = name;
    termios t;
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
  }
  ~Pty() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  termios Settings() const {
    termios t{};
    tcgetattr(master, &t);
    return t;
  }
  void Write(const std::string& s) const { ASSERT_EQ(write(master, s.data(), s.size()), (ssize_t)s.size()); }
  // What the port sent, once at least `count` bytes came (or five seconds
  // passed, however loaded the machine).
  std::string Read(size_t count) const {
    std::string out;
    for (int64_t end = Ms() + 5000; out.size() < count && Ms() < end;) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  int master = -1, slave = -1;
  std::string device;
};

// Waits until the port has at least `count` bytes to read: bytes written on
// the far end reach it a moment later. False after five seconds.
bool WaitPending(int fd, int count) {
  for (int64_t end = Ms() + 5000; Ms() < end; usleep(1000)) {
    int pending = 0;
    if (ioctl(fd, FIONREAD, &pending) == 0 && pending >= count) return true;
  }
  return false;
}

TEST(SerialPort, MissingDeviceRaisesPortNotOpen) {
  TBlockSerial s;
  try {
    s.Connect("/nonexistent/tty-for-test");
    FAIL() << "no exception";
  } catch (const ESerialPortError& e) {
    EXPECT_STREQ(e.what(), "Port not open");
  }
  EXPECT_EQ(s.Handle, -1);
  EXPECT_EQ(s.DeviceName, "");
  s.Disconnect();
  s.Config(115200, 8, 'N', 0, false, false);  // closed: does nothing
  EXPECT_EQ(s.Handle, -1);
}

// Only a terminal is a port: an ordinary file, a FIFO or a device such as
// /dev/null is refused like a missing one, and left as it was.
TEST(SerialPort, DeviceThatIsNoTerminalRaisesPortNotOpen) {
  tvktest::ScratchDir dir;
  dir.write("notes.txt", "my notes\n");
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
  for (std::string device : {dir.file("notes.txt"), dir.file("fifo"), std::string("/dev/null")}) {
    SCOPED_TRACE(device);
    TBlockSerial s;
    try {
      s.Connect(device);
      FAIL() << "no exception";
    } catch (const ESerialPortError& e) {
      EXPECT_STREQ(e.what(), "Port not open");
    }
    EXPECT_EQ(s.Handle, -1);
    EXPECT_EQ(s.DeviceName, "");
  }
  EXPECT_EQ(dir.read("notes.txt"), "my notes\n");
}

// A line that no longer takes a setting (its far end hung up) raises.
TEST(SerialPort, ConfigThatIsRefusedRaises) {
  SKIP_WITHOUT_PTY();
  TBlockSerial s;
  {
    Pty pty;
    ASSERT_FALSE(pty.device.empty());
    s.Connect(pty.device);
  }
  try {
    s.Config(115200, 8, 'N', 0, false, false);
    FAIL() << "no exception";
  } catch (const ESerialPortError& e) {
    EXPECT_STREQ(e.what(), "Port not configured");
  }
  s.Disconnect();
  EXPECT_EQ(s.Handle, -1);
}

TEST(SerialPort, ConnectAndDisconnectTwice) {
  SKIP_WITHOUT_PTY();
  Pty pty;
  ASSERT_FALSE(pty.device.empty());
  TBlockSerial s;
  s.Connect(pty.device);
  EXPECT_GE(s.Handle, 0);
  EXPECT_EQ(s.DeviceName, pty.device);
  s.Disconnect();
  EXPECT_EQ(s.Handle, -1);
  EXPECT_EQ(s.DeviceName, "");
  s.Disconnect();
  EXPECT_EQ(s.Handle, -1);
}

// Descriptor 0 is a port like any other: only a negative one is refused.
TEST(SerialPort, DescriptorZeroIsAValidPort) {
  SKIP_WITHOUT_PTY();
  Pty pty;
  ASSERT_FALSE(pty.device.empty());
  int savedStdin = dup(0);
  ASSERT_GE(savedStdin, 0);
  close(0);  // the next open returns 0
  TBlockSerial s;
  bool raised = false;
  try {
    s.Connect(pty.device);
  } catch (const ESerialPortError&) {
    raised = true;
  }
  int handle = s.Handle;
  std::string name = s.DeviceName;
  if (!raised) {
    s.Config(115200, 8, 'N', 0, false, false);
    s.SendByte(0x5A);
    s.Drain();
  }
  std::string sent = raised ? "" : pty.Read(1);
  s.Disconnect();
  dup2(savedStdin, 0);
  close(savedStdin);
  EXPECT_FALSE(raised);
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(name, pty.device);
  EXPECT_EQ(sent, "\x5A");
  EXPECT_EQ(s.Handle, -1);
}

struct ConfigCase {
  uint32_t baud;
  int dataBits;
  char parity;
  int stopBits;
  speed_t speed;
  tcflag_t size;
  bool parityOn, odd, twoStops;
};

TEST(SerialPort, RawSettingsSpeedAndFraming) {
  const ConfigCase cases[] = {
      {115200, 8, 'N', 0, B115200, CS8, false, false, false},
      {230400, 8, 'N', 0, B230400, CS8, false, false, false},
      {460800, 8, 'N', 0, B460800, CS8, false, false, false},
      {12345, 8, 'N', 0, B9600, CS8, false, false, false},   // not in the list
      {921600, 8, 'N', 0, B9600, CS8, false, false, false},  // nor this
      {50, 7, 'E', 2, B50, CS7, true, false, true},
      {300, 5, 'O', 1, B300, CS5, true, true, false},
      {9600, 6, 'e', 0, B9600, CS6, false, false, false},    // lower case: no parity
      {19200, 9, 'N', 3, B19200, CS8, false, false, false},
  };
  for (const ConfigCase& c : cases) {
    termios t = RawSettings(c.baud, c.dataBits, c.parity, c.stopBits);
    SCOPED_TRACE(c.baud);
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ(cfgetispeed(&t), c.speed);
    EXPECT_EQ(t.c_cflag & CSIZE, c.size);
    EXPECT_EQ((t.c_cflag & PARENB) != 0, c.parityOn);
    EXPECT_EQ((t.c_cflag & PARODD) != 0, c.odd);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStops);
    EXPECT_TRUE(t.c_cflag & CREAD);
    EXPECT_TRUE(t.c_cflag & CLOCAL);
    EXPECT_FALSE(t.c_cflag & CRTSCTS);
    EXPECT_EQ(t.c_lflag, 0u);
    EXPECT_EQ(t.c_iflag, 0u);
    EXPECT_EQ(t.c_oflag, 0u);
  }
}

// A pty keeps its own framing but takes the speed and the raw mode.
TEST(SerialPort, ConfigAppliesTheSetting) {
  SKIP_WITHOUT_PTY();
  Pty pty;
  ASSERT_FALSE(pty.device.empty());
  TBlockSerial s;
  s.Connect(pty.device);
  for (uint32_t baud : {115200u, 230400u, 12345u}) {
    s.Config(baud, 8, 'N', 0, true, true);
    termios t = pty.Settings();
    EXPECT_EQ(cfgetospeed(&t), baud == 12345 ? B9600 : SerialSpeedFor(baud));
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | ICRNL));
    EXPECT_FALSE(t.c_oflag & OPOST);
    EXPECT_FALSE(t.c_cflag & CRTSCTS);
  }
  s.Disconnect();
}

TEST(SerialPort, ConfigDiscardsPendingInput) {
  SKIP_WITHOUT_PTY();
  Pty pty;
  TBlockSerial s;
  s.Connect(pty.device);
  pty.Write("stale");
  ASSERT_TRUE(WaitPending(s.Handle, 5));
  s.Config(115200, 8, 'N', 0, false, false);
  EXPECT_EQ(s.RecvString(1024, 20), "");
  s.Disconnect();
}

TEST(SerialPort, SendsBytesAndTextsUnchanged) {
  SKIP_WITHOUT_PTY();
  Pty pty;
  TBlockSerial s;
  s.Connect(pty.device);
  s.Config(115200, 8, 'N', 0, false, false);
  s.SetDTR(true);  // a pty has no modem lines: ignored
  s.SetDTR(false);
  s.SendByte(0xF9);
  std::string text;
  for (int i = 0; i < 256; ++i) text += static_cast<char>(i);
  s.SendString(text);
  s.Drain();
  EXPECT_EQ(pty.Read(257), std::string("\xF9") + text);
  s.Disconnect();
}

// A write that the port refuses, here one whose far end has gone, is
// reported; one that went out is not.
TEST(SerialPort, SendStringReportsAFailedWrite) {
  SKIP_WITHOUT_PTY();
  Pty pty;
  TBlockSerial s;
  s.Connect(pty.device);
  s.Config(115200, 8, 'N', 0, false, false);
  EXPECT_TRUE(s.SendString("abc"));
  EXPECT_EQ(pty.Read(3), "abc");
  close(pty.master);
  pty.master = -1;
  EXPECT_FALSE(s.SendString("abc"));
  EXPECT_TRUE(s.SendString("")) << "nothing to send is no failure";
  s.Disconnect();
}

// A text four times what a pty buffers (some 64 KB), so that the far end
// must read while the port is still sending; a period that is no power of
// two shows a lost or repeated piece.
std::string LargeText() {
  std::string text(256 * 1024, '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i % 251);
  return text;
}

// Sets or clears O_NONBLOCK on the port's descriptor.
void SetNonBlocking(int fd, bool on) {
  int flags = fcntl(fd, F_GETFL);
  ASSERT_NE(flags, -1);
  ASSERT_EQ(fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK), 0);
}

void IgnoreSignal(int) {}

// The far end reads slowly, so the writes find the line's buffer full: a
// blocking write then takes only part of the text when a signal comes, or
// fails with EINTR when it has taken nothing yet; on a non-blocking
// descriptor a write takes part of the text and then nothing for a while.
// In every case the whole text arrives, in order, and the send succeeds.
TEST(SerialPort, SendStringSendsEveryByteOfALargeText) {
  SKIP_WITHOUT_PTY();
  struct Case {
    const char* what;
    bool nonBlocking;
    bool signals;  // the reader signals the sending thread before each read
  };
  const Case cases[] = {
      {"blocking, interrupted by signals", false, true},
      {"non-blocking", true, false},
      {"non-blocking, interrupted by signals", true, true},
  };
  // No SA_RESTART: an interrupted write or wait returns to the port class.
  struct sigaction quiet = {}, saved = {};
  quiet.sa_handler = IgnoreSignal;
  sigemptyset(&quiet.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &quiet, &saved), 0);
  const std::string text = LargeText();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pty pty;
    TBlockSerial s;
    s.Connect(pty.device);
    s.Config(115200, 8, 'N', 0, false, false);
    SetNonBlocking(s.Handle, c.nonBlocking);
    pthread_t sender = pthread_self();
    std::atomic<bool> sending{true};
    std::string got;
    std::thread reader([&] {
      char buf[4096];
      while (got.size() < text.size()) {
        if (c.signals && sending) pthread_kill(sender, SIGUSR1);
        usleep(200);
        pollfd p{pty.master, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) break;  // the sender has stopped
        ssize_t n = read(pty.master, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
      }
    });
    bool sent = s.SendString(text);
    sending = false;
    reader.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(got.size(), text.size());
    EXPECT_TRUE(got == text) << "bytes lost, repeated or out of order";
    s.Disconnect();
  }
  sigaction(SIGUSR1, &saved, nullptr);
}

// A far end that hangs up while the port waits to send the rest of a text
// makes the send fail instead of waiting for ever; so does a closed port.
TEST(SerialPort, SendStringReportsAHangUpInTheMiddle) {
  SKIP_WITHOUT_PTY();
  const std::string text = LargeText();
  for (bool nonBlocking : {false, true}) {
    SCOPED_TRACE(nonBlocking ? "non-blocking" : "blocking");
    Pty pty;
    TBlockSerial s;
    s.Connect(pty.device);
    s.Config(115200, 8, 'N', 0, false, false);
    SetNonBlocking(s.Handle, nonBlocking);
    std::thread hangUp([&] {
      usleep(20000);
      close(pty.master);
    });
    bool sent = s.SendString(text);
    hangUp.join();
    pty.master = -1;
    EXPECT_FALSE(sent);
    s.Disconnect();
  }
  TBlockSerial closed;
  EXPECT_FALSE(closed.SendString("abc"));
}

TEST(SerialPort, ReceiveTimeoutsAndBlockLimit) {
  SKIP_WITHOUT_PTY();
  Pty pty;
  TBlockSerial s;
  s.Connect(pty.device);
  s.Config(115200, 8, 'N', 0, false, false);
  int64_t t0 = Ms();
  EXPECT_EQ(s.RecvByte(60), 0);
  int64_t waited = Ms() - t0;
  EXPECT_GE(waited, 55);
  EXPECT_LT(waited, 30000) << "seconds taken for milliseconds";  // load only lengthens it
  EXPECT_EQ(s.RecvString(5, 30), "");

  pty.Write(std::string("\x00\xFE", 2));
  ASSERT_TRUE(WaitPending(s.Handle, 2));
  EXPECT_EQ(s.RecvByte(100), 0);  // a 0 byte looks like silence
  EXPECT_EQ(s.RecvByte(100), 0xFE);

  pty.Write(std::string(300, 'a'));
  ASSERT_TRUE(WaitPending(s.Handle, 300));
  EXPECT_EQ(s.RecvString(5, 100).size(), 300u);  // the length argument is not a limit

  pty.Write(std::string(2000, 'b'));
  ASSERT_TRUE(WaitPending(s.Handle, 2000));
  EXPECT_EQ(s.RecvString(5, 100).size(), 1024u);
  std::string rest;
  for (std::string more; !(more = s.RecvString(1024, 50)).empty();) rest += more;
  EXPECT_EQ(rest, std::string(2000 - 1024, 'b'));
  s.Disconnect();
}

TEST(SerialPort, ClosedPortDropsSendsAndTimesOut) {
  TBlockSerial s;
  s.SendByte(1);
  s.SendString("abc");
  s.Drain();
  s.SetDTR(true);
  int64_t t0 = Ms();
  EXPECT_EQ(s.RecvByte(30), 0);
  EXPECT_EQ(s.RecvString(1024, 30), "");
  EXPECT_GE(Ms() - t0, 55);
}

}  // namespace
