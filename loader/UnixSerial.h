// Serial port of the loader over the POSIX terminal interface: open by name,
// raw 8N1-style configuration, DTR, byte and block transfers with time-outs
// in milliseconds. Only a port that cannot be opened or configured raises;
// everything else shows in results.
#pragma once
#include <termios.h>

#include <cstdint>
#include <stdexcept>
#include <string>

// Raised by TBlockSerial::Connect when the device cannot be opened or is no
// terminal, and by Config when the line does not take its setting.
class ESerialPortError : public std::runtime_error {
 public:
  explicit ESerialPortError(const std::string& what) : std::runtime_error(what) {}
};

class TBlockSerial {
 public:
  TBlockSerial();
  // Closes a port that is still open, so no descriptor is left behind.
  ~TBlockSerial();
  TBlockSerial(const TBlockSerial&) = delete;
  TBlockSerial& operator=(const TBlockSerial&) = delete;

  // Opens the device read-write without making it the controlling terminal;
  // raises ESerialPortError("Port not open") when it cannot or when the
  // device is no terminal, and then leaves nothing open.
  void Connect(const std::string& device);
  // Raw mode at the given speed and framing; nothing while closed. The flow
  // arguments are accepted and ignored: flow control stays off. Raises
  // ESerialPortError("Port not configured") when the setting is refused.
  void Config(uint32_t baud, int dataBits, char parity, int stopBits, bool softFlow,
              bool hardFlow);
  void SetDTR(bool on);
  // Waits at most 50 ms for the port to take the byte; drops it otherwise.
  void SendByte(uint8_t value);
  // Writes the whole text: a write that takes part of it goes on with the
  // rest, one that a signal interrupts is repeated, and on a descriptor in
  // non-blocking mode it waits for the port to take more. False when a write
  // failed (a port whose far end has gone, a closed port); the bytes before
  // the failure may have gone out.
  bool SendString(const std::string& data);
  // Blocks until everything written so far has been sent.
  void Drain();
  // One byte within the time-out, 0 when nothing came.
  uint8_t RecvByte(int32_t timeoutMs);
  // One read of at most 1024 bytes within the time-out, empty when nothing
  // came; the length argument is not used.
  std::string RecvString(int32_t length, int32_t timeoutMs);
  void Disconnect();

  std::string DeviceName;  // empty when closed
  int32_t Handle = -1;     // -1 when closed
};

// The speed constant for a baud rate; speeds outside the list give 9600.
uint32_t SerialSpeedFor(uint32_t baud);
// The terminal setting that Config applies: raw, no flow control, receiver
// on, modem status lines ignored. Parity only for "E" and "O"; two stop bits
// only for 2; 5, 6 or 7 data bits, else 8.
termios RawSettings(uint32_t baud, int dataBits, char parity, int stopBits);
