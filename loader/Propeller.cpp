#include "Propeller.h"

#include <sys/select.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "pulse_encoder.h"
#include "regular_file.h"

int64_t ResetTime = 0;
int32_t RecvTimeout = 200;

const char* const kLoaderIdent = "Propeller Serial/USB loader v0.05";

int64_t LoaderNowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

namespace {

constexpr uint8_t kPollByte = 0xF9;
constexpr int kHandshakeBits = 250;
constexpr int kHandshakeTrailer = 258;  // one $F9 per reply byte: 250 bits and 8 version bits
constexpr int kAckPolls = 101;
constexpr int32_t kChunkBytes = 512;

uint8_t ImageByte(const TPropMem& image, uint32_t k) {
  return static_cast<uint8_t>(image[k / 4] >> (8 * (k % 4)));
}

uint32_t LongAt(const TUSBBuffer& r, int at) {
  return static_cast<uint32_t>(r[at]) | static_cast<uint32_t>(r[at + 1]) << 8 |
         static_cast<uint32_t>(r[at + 2]) << 16 | static_cast<uint32_t>(r[at + 3]) << 24;
}

TUSBBuffer PackReport(uint32_t a, uint32_t b) {
  TUSBBuffer r{};
  for (int i = 0; i < 4; ++i) {
    r[i] = static_cast<uint8_t>(a >> (8 * i));
    r[4 + i] = static_cast<uint8_t>(b >> (8 * i));
  }
  return r;
}

void Say(bool verbose, const char* text) {
  if (verbose) std::printf("%s\n", text);
}

}  // namespace

TPropeller::TPropeller() : Serial(std::make_unique<TBlockSerial>()), HID(std::make_unique<TKHID>()) {}

TPropeller::~TPropeller() { ClosePort(); }

// ---- image file and checksum ----

bool TPropeller::LoadFile(const std::string& fileName) {
  Image.fill(0);
  std::vector<uint8_t> bytes;
  if (!ReadRegularFile(fileName, bytes, kImageLongs * 4)) return false;
  for (size_t k = 0; k < bytes.size(); ++k)
    Image[k / 4] |= static_cast<uint32_t>(bytes[k]) << (8 * (k % 4));
  return true;
}

bool TPropeller::ValidateImage() {
  // The image format's helpers read bytes; the image is held in longs.
  std::vector<uint8_t> bytes(kHubSize);
  for (int32_t k = 0; k < kHubSize; ++k) bytes[k] = ImageByte(Image, static_cast<uint32_t>(k));
  const TImageHeader header = ReadImageHeader(bytes.data());
  // A header that points outside the image (an empty, short or damaged
  // file) is refused before anything is written or summed; so is a VBASE
  // inside the header itself, which would load no program at all.
  if (!ImageHeaderInBounds(header)) {
    LongCount = 0;
    ChecksumOk = false;
    return false;
  }
  WriteStackMarkers(bytes.data(), header.DBASE);
  for (int32_t at = header.DBASE - 8; at < header.DBASE; at += 4)
    Image[static_cast<size_t>(at / 4)] = ImageLong(bytes.data(), at);
  LongCount = header.VBASE / 4u;
  ChecksumOk = ImageChecksumValid(bytes.data(), header.DBASE);
  return ChecksumOk;
}

// ---- serial boot protocol ----

uint32_t TPropeller::NextLfsrBit() { return StepLfsr(Lfsr); }

void TPropeller::WaitSinceReset(uint16_t milliseconds) {
  int64_t left = ResetTime + milliseconds - LoaderNowMs();
  if (left <= 0) return;
  timeval tv{static_cast<time_t>(left / 1000), static_cast<suseconds_t>((left % 1000) * 1000)};
  select(0, nullptr, nullptr, nullptr, &tv);
}

bool TPropeller::OpenPort(const std::string& port) {
  try {
    Serial->Connect(port);
    Serial->Config(Baud, 8, 'N', 0, false, false);
    Serial->SetDTR(true);
    ResetTime = LoaderNowMs();
    WaitSinceReset(10);
    Serial->SetDTR(false);
    ResetTime = LoaderNowMs();
  } catch (...) {
    // Nothing may stay open on a device that failed half-way (one whose
    // setting was refused).
    Serial->Disconnect();
    if (Verbose) std::printf("Unable to open port : %s\n", port.c_str());
    return false;
  }
  PortName = port;
  Encoder.HighSpeed = Baud > 115200;
  return true;
}

void TPropeller::ClosePort() {
  Serial->Disconnect();
  PortName.clear();
}

bool TPropeller::SendString(const std::string& text) { return Serial->SendString(text); }

bool TPropeller::SendByte(uint8_t value) {
  try {
    Serial->SendByte(value);
    return true;
  } catch (...) {
    return false;
  }
}

bool TPropeller::ReceiveBit(uint32_t& bit) {
  bit = 0;
  uint8_t b;
  try {
    b = Serial->RecvByte(RecvTimeout);
  } catch (...) {
    return false;
  }
  if (b == 0xFE) return true;
  if (b == 0xFF) {
    bit = 1;
    return true;
  }
  return false;
}

bool TPropeller::ReceiveByte(uint8_t& value) {
  for (int i = 0; i < 8; ++i) {
    uint32_t bit;
    if (!ReceiveBit(bit)) return false;
    value = static_cast<uint8_t>((value >> 1) | (bit << 7));
  }
  return true;
}

bool TPropeller::ReadHandshake(uint8_t& version) {
  version = 0;
  for (int i = 1; i <= kHandshakeBits; ++i) {
    uint32_t bit;
    if (!ReceiveBit(bit)) {
      if (Verbose) std::printf("Timeout Failed at read %d\n", i);
      return false;
    }
    if (bit != NextLfsrBit()) {
      if (Verbose) std::printf("Mismatch Failed at read %d\n", i);
      return false;
    }
  }
  return ReceiveByte(version);
}

uint8_t TPropeller::FindPropeller(const std::string& port) {
  RecvTimeout = HandshakeReplyTimeout;
  ResetLfsr();
  ResetEncoder();
  for (int i = 0; i < kHandshakeBits; ++i) AddBit(NextLfsrBit(), 0);
  std::string handshake(1, static_cast<char>(kPollByte));
  handshake += TakeEncoded();
  handshake.append(kHandshakeTrailer, static_cast<char>(kPollByte));

  ClosePort();
  if (!OpenPort(port)) return 0;
  WaitSinceReset(25);
  // Whatever the chip or the adapter sent before the handshake is stale. The
  // drain ends when the handshake is due, so a device that keeps talking
  // cannot hold the loader here.
  while (LoaderNowMs() - ResetTime < 95) {
    std::string stale;
    try {
      stale = Serial->RecvString(1024, 10);
    } catch (...) {
    }
    if (stale.empty()) break;
  }
  WaitSinceReset(95);
  // A handshake that the port would not take shows as its first missing
  // reply, which is reported.
  SendString(handshake);
  if (ReadHandshake(ChipVersion)) {
    if (ChipVersion == 0) ClosePort();
    return ChipVersion;
  }
  try {
    Serial->RecvString(1024, 50);
  } catch (...) {
  }
  ClosePort();
  return 0;
}

// One acknowledgement stage: a $F9 per poll, one reply bit expected. The RAM
// stage checks the time before it reads; the EEPROM stages check it once a
// reply came. A stage without any reply bit fails as timed out, RAM and
// EEPROM alike: on a dead port every poll fails at once, long before the
// time limit, and that must not pass unreported.
void TPropeller::AckStage(bool& result, const char* failText, bool ramStage) {
  int64_t start = LoaderNowMs();
  for (int poll = 0; poll < kAckPolls; ++poll) {
    if (OnPulse) OnPulse();
    Serial->SendByte(kPollByte);
    if (ramStage && LoaderNowMs() - start > AcknowledgeTimeLimit) {
      result = false;
      Say(Verbose, "Ram Verify Timeout");
      return;
    }
    uint32_t bit;
    if (!ReceiveBit(bit)) continue;
    result = bit == 0;
    if (!ramStage && LoaderNowMs() - start > AcknowledgeTimeLimit) {
      result = false;
      Say(Verbose, "Timeout ");
    } else if (bit == 1) {
      Say(Verbose, failText);
    }
    return;
  }
  result = false;
  Say(Verbose, ramStage ? "Ram Verify Timeout" : "Timeout ");
}

bool TPropeller::LoadImage(uint8_t command) {
  RecvTimeout = LoadReplyTimeout;
  bool result = false;
  if (command < 1 || command > 3) return false;
  // Never more than the image holds, whatever LongCount says.
  uint32_t count = LongCount > kImageLongs ? kImageLongs : LongCount;
  // A write that fails means the port has gone (the cable is out): nothing
  // more is encoded or sent, and the RAM check finds no reply and says so.
  auto sendLong = [this](uint32_t value) {
    AddLong(value);
    return SendString(TakeEncoded());
  };
  bool sent = sendLong(command) && sendLong(count);
  if (OnProgress) OnProgress("Loading RAM " + std::to_string(count) + " Longs");
  for (uint32_t i = 0; sent && i < count; ++i) {
    AddLong(Image[i]);
    if (Encoder.EncodeCount > kChunkBytes) {
      sent = SendString(TakeEncoded());
      if (sent && OnPulse) OnPulse();
    }
  }
  // The rest; after a failed write nothing is left to send.
  SendString(TakeEncoded());
  Serial->Drain();

  if (OnProgress) OnProgress("RAM Verify");
  AckStage(result, "Ram Verify Error", true);
  if (!result || command == 1) return result;

  if (OnProgress) OnProgress("Programing EEPROM");
  AckStage(result, "EEProm load error", false);
  if (!result) return false;
  if (OnProgress) OnProgress("Verifying EEPROM");
  AckStage(result, "EEProm verify error", false);
  return result;
}

// ---- USB-HID path ----

bool TPropeller::OpenUsb(uint16_t vendorId, uint16_t productId) {
  return HID->Open(vendorId, productId);
}

void TPropeller::CloseUsb() { HID->Close(); }

bool TPropeller::SendUsbCommand(uint8_t command, uint16_t address, uint32_t data) {
  TUSBBuffer r = PackReport(0, data);
  r[0] = command;
  r[1] = 0;
  r[2] = static_cast<uint8_t>(address);
  r[3] = static_cast<uint8_t>(address >> 8);
  return HID->WriteReport(r);
}

void TPropeller::UpdateCrc(uint32_t value) {
  for (int i = 0; i < 32; ++i) {
    uint32_t t = UsbCrc ^ value;
    UsbCrc = static_cast<uint16_t>(UsbCrc >> 1);
    value >>= 1;
    if (t & 1u) UsbCrc ^= 0xA001;
  }
}

bool TPropeller::LoadRamUsb() {
  if (!SendUsbCommand(14, 0, 0)) return false;
  // The last eight longs are never sent.
  for (uint16_t i = 0; i < kImageLongs - 8; ++i)
    if (Image[i] != 0 && !SendUsbCommand(5, i, Image[i])) return false;
  return true;
}

bool TPropeller::StartUsbLoad() {
  TUSBBuffer r{};
  if (!SendUsbCommand(7, 0, 0) || !HID->ReadReport(r)) return false;
  UsbBase = static_cast<uint16_t>(r[4] | r[5] << 8);
  return true;
}

bool TPropeller::WriteEepromUsb() {
  if (!StartUsbLoad()) return false;
  for (uint16_t block = 0; block < 512; ++block)
    if (!WriteEepromBlockUsb(block)) return false;
  return true;
}

bool TPropeller::WriteEepromBlockUsb(uint16_t block) {
  uint32_t first = block * 16u;
  uint16_t address = static_cast<uint16_t>(block * 64u);
  bool allZero = true;
  for (uint32_t i = 0; i < 16; ++i) allZero = allZero && Image[first + i] == 0;
  // The device's buffer still holds the zeros of the previous block.
  if (!(allZero && LastBlockZero)) {
    LastBlockZero = true;
    ResetCrc();
    uint16_t index = UsbBase;
    for (uint32_t i = 0; i < 16; ++i) {
      uint32_t v = Image[first + i];
      if (v != 0) LastBlockZero = false;
      UpdateCrc(v);
      if (!SendUsbCommand(3, index, v)) {
        std::printf("Error writing to cog\n");
        return false;
      }
      ++index;
    }
    TUSBBuffer r{};
    if (!SendUsbCommand(8, 0, 0) || !HID->ReadReport(r)) {
      std::printf("Died getting CRC\n");
      return false;
    }
    uint16_t deviceCrc = static_cast<uint16_t>(r[4] | r[5] << 8);
    if (deviceCrc != UsbCrc) {
      std::printf("CRC Mismatch!\n");
      return false;
    }
  }
  if (!SendUsbCommand(13, address, 0)) {
    std::printf("EEWrite Error\n");
    return false;
  }
  return true;
}

bool TPropeller::ReadRamUsb() {
  for (uint16_t i = 0; i < kImageLongs; ++i) {
    TUSBBuffer r{};
    if (!SendUsbCommand(4, i, 0) || !HID->ReadReport(r)) return false;
    Image[i] = LongAt(r, 4);
  }
  return true;
}

bool TPropeller::ReadEepromUsb() {
  for (uint32_t k = 0; k < kImageLongs / 2; ++k) {
    TUSBBuffer r{};
    if (!SendUsbCommand(k == 0 ? 10 : 11, 0, 0) || !HID->ReadReport(r)) return false;
    Image[2 * k] = LongAt(r, 0);
    Image[2 * k + 1] = LongAt(r, 4);
  }
  return SendUsbCommand(12, 0, 0);
}

// ---- chip-side model ----

namespace {
enum EmuStates : int32_t {
  emuWaitCalibration = 0,
  emuHostBits = 1,
  emuReplyBits = 2,
  emuLongs = 3,
  emuAcknowledge = 4,
  emuDone = 5,
};
constexpr uint8_t kEmulatedVersion = 1;
}  // namespace

bool TPropeller::EmulateByte(uint8_t received, uint8_t& reply, bool& done) {
  done = false;
  int64_t now = LoaderNowMs();
  if (EmuState != emuWaitCalibration && now - EmuLastByteTime > 500) EmuState = emuWaitCalibration;
  EmuLastByteTime = now;
  switch (EmuState) {
    case emuWaitCalibration:
      if (received == kPollByte) {
        Image.fill(0);
        ResetLfsr();
        EmuCounter = 0;
        EmuState = emuHostBits;
      }
      return false;
    case emuHostBits:
      EmulateHostBit(received);
      return false;
    case emuReplyBits:
      return EmulateReplyBit(received, reply);
    case emuLongs:
      EmulateLongFrame(received);
      return false;
    case emuAcknowledge: {
      if (received != kPollByte) return false;
      reply = 0xFE;
      int32_t needed = EmuCommand == 1 ? 1 : 3;
      if (++EmuCounter == needed) {
        EmuState = emuDone;
        done = true;
      }
      return true;
    }
    default:
      return false;
  }
}

// The host's 250 handshake bits, $FE or $FF each, must follow the LFSR.
void TPropeller::EmulateHostBit(uint8_t received) {
  if ((received != 0xFE && received != 0xFF) || (received & 1u) != NextLfsrBit()) {
    EmuState = emuWaitCalibration;
    return;
  }
  if (++EmuCounter == kHandshakeBits) {
    EmuCounter = 0;
    EmuState = emuReplyBits;
  }
}

// Each $F9 poll is answered with the next of 250 LFSR bits, then the 8
// version bits.
bool TPropeller::EmulateReplyBit(uint8_t received, uint8_t& reply) {
  if (received != kPollByte) return false;
  uint32_t bit = EmuCounter < kHandshakeBits
                     ? NextLfsrBit()
                     : (kEmulatedVersion >> (EmuCounter - kHandshakeBits)) & 1u;
  reply = bit ? 0xFF : 0xFE;
  if (++EmuCounter == kHandshakeTrailer) {
    EmuState = emuLongs;
    EmuLong = 0;
    EmuBits = 0;
    EmuImageIndex = -2;  // the command, then the long count, then the image
    EmuCounter = 0;
  }
  return true;
}

// Levels of one 8N1 frame: start bit low, data bits, stop bit high. Each
// low stretch is one chip bit: one bit-time a 1, two a 0.
void TPropeller::EmulateLongFrame(uint8_t received) {
  int low = 0;
  for (int pos = 0; pos < 10 && EmuState == emuLongs; ++pos) {
    bool high = pos == 9 || (pos > 0 && ((received >> (pos - 1)) & 1u));
    if (!high) {
      ++low;
      continue;
    }
    if (low == 0) continue;
    if (low > 2) {
      EmuState = emuWaitCalibration;
      return;
    }
    uint32_t bit = low == 1 ? 1u : 0u;
    low = 0;
    EmuLong |= bit << EmuBits;
    if (++EmuBits < 32) continue;
    uint32_t value = EmuLong;
    EmuLong = 0;
    EmuBits = 0;
    if (!EmulateTakeLong(value)) return;
  }
}

// A whole long: the command, the long count, then the image; the last one
// is followed by the checksum check. False when the load starts over.
bool TPropeller::EmulateTakeLong(uint32_t value) {
  if (EmuImageIndex == -2) {
    EmuCommand = value;
  } else if (EmuImageIndex == -1) {
    if (value > kImageLongs) {
      EmuState = emuWaitCalibration;
      return false;
    }
    EmuCounter = static_cast<int32_t>(value);
  } else {
    Image[static_cast<size_t>(EmuImageIndex)] = value;
  }
  ++EmuImageIndex;
  if (EmuImageIndex >= 0 && EmuImageIndex == EmuCounter) {
    if (!ValidateImage()) {
      std::printf("Checksum error!\n");
      EmuState = emuWaitCalibration;
      return false;
    }
    EmuCounter = 0;
    EmuState = emuAcknowledge;
  }
  return true;
}
