#include "UnixSerial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Waits on the one descriptor; a failed wait counts as not ready. A closed
// port (fd -1) is ignored by poll, which then just sleeps the time-out.
bool WaitReady(int fd, short events, int32_t timeoutMs) {
  pollfd p{fd, events, 0};
  int r = poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
  return r > 0 && (p.revents & events) != 0;
}

// Waits, as long as it takes, until the port takes more output, as a
// blocking write would. False when it never will: the line hung up or the
// descriptor is no open file.
bool WaitWritable(int fd) {
  for (;;) {
    pollfd p{fd, POLLOUT, 0};
    int r = poll(&p, 1, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (p.revents & POLLOUT) return true;
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
  }
}

}  // namespace

uint32_t SerialSpeedFor(uint32_t baud) {
  switch (baud) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
#ifdef B460800
    case 460800: return B460800;
#endif
    default: return B9600;
  }
}

TBlockSerial::TBlockSerial() = default;

TBlockSerial::~TBlockSerial() { Disconnect(); }

void TBlockSerial::Connect(const std::string& device) {
  // A second Connect would otherwise lose the first descriptor.
  Disconnect();
  // Opened non-blocking so that a line without carrier cannot hang the open,
  // then switched back to blocking for the transfers.
  int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) throw ESerialPortError("Port not open");
  // Only a terminal is a port: an ordinary file or a FIFO given as the
  // device would otherwise take the handshake bytes.
  termios settings;
  if (tcgetattr(fd, &settings) != 0) {
    close(fd);
    throw ESerialPortError("Port not open");
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  Handle = fd;
  DeviceName = device;
}

termios RawSettings(uint32_t baud, int dataBits, char parity, int stopBits) {
  termios t;
  std::memset(&t, 0, sizeof t);
  speed_t speed = SerialSpeedFor(baud);
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  t.c_cflag |= CREAD | CLOCAL;
  t.c_cflag &= ~CSIZE;
  switch (dataBits) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    default: t.c_cflag |= CS8; break;
  }
  if (parity == 'E') {
    t.c_cflag |= PARENB;
  } else if (parity == 'O') {
    t.c_cflag |= PARENB | PARODD;
  }
  if (stopBits == 2) t.c_cflag |= CSTOPB;
  // Blocking reads return as soon as one byte is there; the time-outs come
  // from the waits before each read.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

void TBlockSerial::Config(uint32_t baud, int dataBits, char parity, int stopBits, bool,
                          bool) {
  if (Handle == -1) return;
  termios t = RawSettings(baud, dataBits, parity, stopBits);
  tcflush(Handle, TCIOFLUSH);
  // A line that keeps some other setting would garble the protocol.
  if (tcsetattr(Handle, TCSANOW, &t) != 0) throw ESerialPortError("Port not configured");
}

void TBlockSerial::SetDTR(bool on) {
  int bits = TIOCM_DTR;
  ioctl(Handle, on ? TIOCMBIS : TIOCMBIC, &bits);
}

void TBlockSerial::SendByte(uint8_t value) {
  if (!WaitReady(Handle, POLLOUT, 50)) return;
  ssize_t r = write(Handle, &value, 1);
  (void)r;
}

bool TBlockSerial::SendString(const std::string& data) {
  // A write may take only part of the text (a signal came, the line's buffer
  // filled up), and a descriptor in non-blocking mode may take nothing for a
  // while: the rest goes out once the port takes more. A text cut short
  // would leave the chip waiting for bits that never come.
  const char* next = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = write(Handle, next, left);
    if (n > 0) {
      next += n;
      left -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitWritable(Handle)) return false;
    } else {
      // The port has gone (its far end hung up, the descriptor is closed);
      // a write that takes nothing without an error would only repeat.
      return false;
    }
  }
  return true;
}

void TBlockSerial::Drain() {
  if (Handle >= 0) ioctl(Handle, TCSBRK, 1);
}

uint8_t TBlockSerial::RecvByte(int32_t timeoutMs) {
  if (!WaitReady(Handle, POLLIN, timeoutMs)) return 0;
  uint8_t b = 0;
  if (read(Handle, &b, 1) != 1) return 0;
  return b;
}

std::string TBlockSerial::RecvString(int32_t, int32_t timeoutMs) {
  if (!WaitReady(Handle, POLLIN, timeoutMs)) return std::string();
  char buf[1024];
  ssize_t n = read(Handle, buf, sizeof buf);
  if (n <= 0) return std::string();
  return std::string(buf, static_cast<size_t>(n));
}

void TBlockSerial::Disconnect() {
  if (Handle == -1) return;
  fsync(Handle);
  close(Handle);
  Handle = -1;
  DeviceName.clear();
}
