// The loader class TPropeller: owns the serial port and a copy of the image,
// resets the chip through DTR, runs the boot ROM's protocol (LFSR handshake,
// version byte, pulse-coded image, RAM checksum and EEPROM acknowledgements),
// reads and checks image files, and carries the USB-HID load path and a
// chip-side model of the serial protocol. The module-wide timing state below
// serves one load at a time per process.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Dummy_QHID.h"
#include "UnixSerial.h"
#include "image.h"
#include "pulse_encoder.h"

constexpr int kImageLongs = kHubSize / 4;
using TPropMem = std::array<uint32_t, kImageLongs + 1>;
using TProgress = std::function<void(const std::string& Name)>;
using TPulse = std::function<void()>;

constexpr uint32_t kStackMarker = StackMarker;
constexpr uint16_t kUsbVendorId = 0x0403;
constexpr uint16_t kUsbProductId = 0xC730;

// Module-wide state of the serial protocol.
extern int64_t ResetTime;    // ms (steady clock) of the last DTR edge
extern int32_t RecvTimeout;  // ms per reply byte, set from the loader's fields below

// Milliseconds of a monotonic clock, for every loader time-out.
int64_t LoaderNowMs();

class TPropeller {
 public:
  TPropeller();
  ~TPropeller();  // closes the port
  TPropeller(const TPropeller&) = delete;
  TPropeller& operator=(const TPropeller&) = delete;

  // Image file and checksum check.
  bool LoadFile(const std::string& fileName);
  bool ValidateImage();
  bool ImageValid() const { return ChecksumOk; }

  // Serial boot protocol.
  uint8_t FindPropeller(const std::string& port);
  uint8_t Version() const { return ChipVersion; }
  bool LoadImage(uint8_t command);
  void ClosePort();

  // USB-HID path.
  bool OpenUsb(uint16_t vendorId, uint16_t productId);
  bool SendUsbCommand(uint8_t command, uint16_t address, uint32_t data);
  bool LoadRamUsb();
  bool WriteEepromUsb();
  bool ReadRamUsb();
  bool ReadEepromUsb();
  void CloseUsb();

  // Chip-side model of the serial protocol: fed one byte received from the
  // host, it sets reply and returns true when the chip would answer. done
  // turns true once a load has been acknowledged in full.
  bool EmulateByte(uint8_t received, uint8_t& reply, bool& done);

  // Internal steps, public so that tests can drive them one by one.
  bool OpenPort(const std::string& port);
  void WaitSinceReset(uint16_t milliseconds);
  bool SendString(const std::string& text);  // false when the text did not go out
  bool SendByte(uint8_t value);
  bool ReceiveBit(uint32_t& bit);
  bool ReceiveByte(uint8_t& value);
  bool ReadHandshake(uint8_t& version);
  void ResetLfsr() { Lfsr = kLfsrSeed; }
  uint32_t NextLfsrBit();
  void ResetCrc() { UsbCrc = 0xFFFF; }
  void UpdateCrc(uint32_t value);
  bool StartUsbLoad();
  bool WriteEepromBlockUsb(uint16_t block);

  std::unique_ptr<TBlockSerial> Serial;  // the serial port, open between OpenPort and ClosePort
  uint32_t LongCount = 0;                // longs LoadImage sends: VBASE / 4 (0 for a refused image)
  uint8_t Lfsr = 0;                      // the handshake's LFSR, started at kLfsrSeed
  std::string PortName;                  // the port open now; empty when closed
  uint8_t ChipVersion = 0;               // the version byte of the last handshake (0: no chip)
  bool ChecksumOk = false;               // the last ValidateImage found the checksum right
  // Chip-side model state.
  int32_t EmuState = 0;         // the model's emu* state; 500 ms of silence restarts it
  int64_t EmuLastByteTime = 0;  // ms (steady clock) of the last byte received
  int32_t EmuCounter = 0;       // by state: bits so far, the load's long count, acknowledgements
  uint32_t EmuLong = 0;         // the bits of the long being received
  uint8_t EmuBits = 0;          // how many of them, 0..31
  int32_t EmuImageIndex = 0;    // next long: -2 the command, -1 the count, then the image
  uint32_t EmuCommand = 0;      // the load's command: 1 RAM, 2 or 3 EEPROM too
  // USB-HID path state.
  uint16_t UsbCrc = 0;         // CRC-16 ($A001) of the block's longs, against the device's
  uint16_t UsbBase = 0;        // the device's buffer address, from StartUsbLoad
  bool LastBlockZero = false;  // the device's buffer still holds an all-zero block
  bool Verbose = true;         // say each failure on standard output
  TPropMem Image{};            // the image in little-endian longs, as loaded or read back
  std::unique_ptr<TKHID> HID;  // the USB-HID device
  TProgress OnProgress;        // told the name of each load stage (may be empty)
  TPulse OnPulse;              // told of each chunk sent and each poll (may be empty)
  uint32_t Baud = 115200;      // the port's speed, set before OpenPort
  // Time-outs in milliseconds; the defaults are the protocol's. Tests set
  // their own, so that a chip that answers is never taken for a silent one
  // on a loaded machine and a silent one is not waited for long.
  int32_t HandshakeReplyTimeout = 200;  // per handshake reply byte
  int32_t LoadReplyTimeout = 50;        // per acknowledgement reply byte
  int32_t AcknowledgeTimeLimit = 5000;  // per acknowledgement stage

 private:
  void AckStage(bool& result, const char* failText, bool ramStage);
  // The chip-side model's states.
  void EmulateHostBit(uint8_t received);
  bool EmulateReplyBit(uint8_t received, uint8_t& reply);
  void EmulateLongFrame(uint8_t received);
  bool EmulateTakeLong(uint32_t value);
};

extern const char* const kLoaderIdent;  // "Propeller Serial/USB loader v0.05"
