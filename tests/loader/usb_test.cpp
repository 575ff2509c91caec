// The USB-HID path (reports, CRC, the EEPROM block writer) over a recording
// device, the stub device, and the chip-side model of the serial protocol.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Propeller.h"
#include "loader/sim_chip.h"
#include "loader/test_image.h"
#include "pulse_encoder.h"

namespace {

// Records every report written; answers reads from a queue, else with the
// CRC of the last 16 data longs it was given (as a device would).
class RecordingHID : public TKHID {
 public:
  // Open always succeeds, so the code under test goes on as if a device had been found.
  bool Open(uint16_t, uint16_t) override { return true; }
  bool WriteReport(const TUSBBuffer& r) override {
    written.push_back(r);
    // failAt counts reports from zero over the whole life of the recorder: failAt = 5 fails the
    // sixth report ever written. The failing report is still kept in written, but it never reaches
    // block.
    if (failAt >= 0 && static_cast<int>(written.size()) == failAt + 1) return false;
    // Only type-3 reports add to block, with bytes 4..7 read low byte first:
    // {3,0,0x40,0x01,0x0D,0xF0,0xFE,0xCA} adds 0xCAFEF00D.
    if (r[0] == 3) block.push_back(static_cast<uint32_t>(r[4] | r[5] << 8 | r[6] << 16 | r[7] << 24));
    return true;
  }
  bool ReadReport(TUSBBuffer& r) override {
    r = TUSBBuffer{};
    // Queued replies are served first, in order; only when the queue is empty does a read answer
    // with a CRC.
    if (!replies.empty()) {
      r = replies.front();
      replies.erase(replies.begin());
      return true;
    }
    // The CRC of the longs gathered since the last read goes in bytes 4 and 5, low byte first.
    // crcError is added to the low byte only, to force a mismatch. block is then cleared, so each
    // CRC covers one block.
    uint16_t crc = Crc(block);
    r[4] = static_cast<uint8_t>(crc + crcError);
    r[5] = static_cast<uint8_t>(crc >> 8);
    block.clear();
    return true;
  }
  // CRC-16/MODBUS over the bytes of the longs, written out on its own.
  static uint16_t Crc(const std::vector<uint32_t>& longs) {
    // Each long is split least significant byte first, the same order in which the data reports
    // carry it.
    std::vector<uint8_t> bytes;
    for (uint32_t v : longs)
      for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<uint8_t>(v >> (8 * k)));
    return CrcBytes(bytes);
  }
  static uint16_t CrcBytes(const std::vector<uint8_t>& bytes) {
    // Uses start value 0xFFFF and the reflected polynomial 0xA001 with no final XOR; over
    // "123456789" this gives 0x4B37.
    uint16_t crc = 0xFFFF;
    for (uint8_t b : bytes) {
      crc ^= b;
      for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
  }
  std::vector<TUSBBuffer> written;
  std::vector<TUSBBuffer> replies;
  std::vector<uint32_t> block;
  int failAt = -1;
  int crcError = 0;
};

// p.HID takes ownership through reset. The raw pointer stays usable while p lives, so a test can
// inspect what was recorded.
RecordingHID* UseRecorder(TPropeller& p) {
  auto* hid = new RecordingHID;
  p.HID.reset(hid);
  return hid;
}

TEST(UsbPath, StubNeverFindsADevice) {
  TPropeller p;
  EXPECT_FALSE(p.OpenUsb(kUsbVendorId, kUsbProductId));
  EXPECT_FALSE(p.HID->IsConnected());
  // The stub's send reports success, and its read leaves the buffer unchanged, as the next lines
  // check.
  EXPECT_TRUE(p.SendUsbCommand(5, 1, 2));
  TUSBBuffer r{1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_TRUE(p.HID->ReadReport(r));
  EXPECT_EQ(r, (TUSBBuffer{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(UsbPath, CommandReportLayout) {
  TPropeller p;
  auto* hid = UseRecorder(p);
  EXPECT_TRUE(p.SendUsbCommand(5, 0x1234, 0xAABBCCDD));
  ASSERT_EQ(hid->written.size(), 1u);
  // The layout is the command byte, a zero, the 16-bit parameter low byte first, then the 32-bit
  // value low byte first.
  EXPECT_EQ(hid->written[0], (TUSBBuffer{0x05, 0x00, 0x34, 0x12, 0xDD, 0xCC, 0xBB, 0xAA}));
}

TEST(UsbPath, CrcIsModbus) {
  TPropeller p;
  // The byte-wise reference gives the standard check value; the loader's
  // long-wise update agrees with it.
  EXPECT_EQ(RecordingHID::CrcBytes({'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0x4B37);
  p.ResetCrc();
  for (int i = 0; i < 16; ++i) p.UpdateCrc(0);
  EXPECT_EQ(p.UsbCrc, 0x2F40);
  std::vector<uint32_t> longs = {0x34333231, 0x38373635, 0xDEADBEEF, 1};
  p.ResetCrc();
  for (uint32_t v : longs) p.UpdateCrc(v);
  EXPECT_EQ(p.UsbCrc, RecordingHID::Crc(longs));
}

TEST(UsbPath, RamLoadSkipsZeroLongsAndTheLastEight) {
  TPropeller p;
  auto* hid = UseRecorder(p);
  p.Image[0] = 0x11;
  p.Image[100] = 0x22;
  p.Image[8183] = 0x33;
  // 8184 is the first of the image's last eight longs (8184..8191).
  p.Image[8184] = 0x44;  // never sent
  EXPECT_TRUE(p.LoadRamUsb());
  // There is one start report (type 14), then one type-5 report per nonzero long, with its long
  // address in bytes 2-3: 8183 is 0x1FF7.
  ASSERT_EQ(hid->written.size(), 4u);
  EXPECT_EQ(hid->written[0][0], 14);
  EXPECT_EQ(hid->written[1], (TUSBBuffer{5, 0, 0, 0, 0x11, 0, 0, 0}));
  EXPECT_EQ(hid->written[2], (TUSBBuffer{5, 0, 100, 0, 0x22, 0, 0, 0}));
  EXPECT_EQ(hid->written[3], (TUSBBuffer{5, 0, 0xF7, 0x1F, 0x33, 0, 0, 0}));
  // The recorder already holds 4 reports, so failAt = 5 fails the second report of this second
  // load.
  hid->failAt = 5;
  EXPECT_FALSE(p.LoadRamUsb()) << "a failed report ends the load";
}

TEST(UsbPath, EepromBlocksSkipRepeatedZeroBlocks) {
  TPropeller p;
  auto* hid = UseRecorder(p);
  // This queued reply answers the start report with buffer index 0x0140. Every later read falls
  // back to the computed CRC, so every block verifies.
  hid->replies.push_back(TUSBBuffer{0, 0, 0, 0, 0x40, 0x01, 0, 0});  // buffer index $0140
  p.Image[0] = 0xCAFEF00D;  // block 0 has data, blocks 1.. are zero
  testing::internal::CaptureStdout();
  EXPECT_TRUE(p.WriteEepromUsb());
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // Start, block 0 (16 data reports, CRC, write), block 1 in full (a zero
  // block after a data block), then only the EEPROM write for 510 blocks.
  const auto& w = hid->written;
  // 512 blocks of 16 longs cover 8192 longs: 1 start report, 18 each for blocks 0 and 1, then one
  // write report for each of the other 510 blocks.
  ASSERT_EQ(w.size(), 1u + 18u + 18u + 510u);
  EXPECT_EQ(w[0][0], 7);
  EXPECT_EQ(w[1], (TUSBBuffer{3, 0, 0x40, 0x01, 0x0D, 0xF0, 0xFE, 0xCA}));
  // Data reports fill consecutive buffer slots from 0x0140, so the 16th is at 0x0140 + 15 =
  // 0x014F.
  EXPECT_EQ(w[16][2] | w[16][3] << 8, 0x014F);
  EXPECT_EQ(w[17][0], 8);
  // The type-13 write carries the block's byte address, n * 64: block 1 is at 64, and block 511 is
  // at 0x7FC0.
  EXPECT_EQ(w[18], (TUSBBuffer{13, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(w[19][0], 3);
  EXPECT_EQ(w[36], (TUSBBuffer{13, 0, 64, 0, 0, 0, 0, 0}));
  EXPECT_EQ(w[37], (TUSBBuffer{13, 0, 128, 0, 0, 0, 0, 0}));
  EXPECT_EQ(w.back(), (TUSBBuffer{13, 0, 0xC0, 0x7F, 0, 0, 0, 0}));
  EXPECT_TRUE(p.LastBlockZero);
}

TEST(UsbPath, EepromBlockFailuresPrintTheirMessages) {
  struct Case {
    int failAt, crcError;
    std::string message;
  } cases[] = {
      {1, 0, "Error writing to cog\n"},
      {16, 0, "Died getting CRC\n"},
      {17, 0, "EEWrite Error\n"},
      {-1, 1, "CRC Mismatch!\n"},
  };
  // Within one block the reports are 16 data reports, a type-8 CRC request, then a type-13 write.
  // failAt 1, 16 and 17 fail the second data report, the CRC request and the write; crcError makes
  // the answered CRC differ by one.
  for (const Case& c : cases) {
    TPropeller p;
    auto* hid = UseRecorder(p);
    // A nonzero long makes block 0 a data block, so it is sent in full.
    p.Image[3] = 9;
    hid->failAt = c.failAt;
    hid->crcError = c.crcError;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(p.WriteEepromBlockUsb(0));
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
  }
}

TEST(UsbPath, ReadBackRamAndEeprom) {
  TPropeller p;
  auto* hid = UseRecorder(p);
  for (int i = 0; i < 8192; ++i)
    hid->replies.push_back(TUSBBuffer{0, 0, 0, 0, static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 0, 0});
  EXPECT_TRUE(p.ReadRamUsb());
  EXPECT_EQ(p.Image[0], 0u);
  EXPECT_EQ(p.Image[8191], 8191u);
  // Each RAM read is a type-4 report with the long address in bytes 2-3; report 5 asks for long 5.
  EXPECT_EQ(hid->written[5], (TUSBBuffer{4, 0, 5, 0, 0, 0, 0, 0}));
  hid->written.clear();
  for (int i = 0; i < 4096; ++i)
    hid->replies.push_back(TUSBBuffer{static_cast<uint8_t>(i), 0, 0, 0, 0xFF, 0, 0, 0});
  EXPECT_TRUE(p.ReadEepromUsb());
  EXPECT_EQ(p.Image[2 * 7], 7u);
  EXPECT_EQ(p.Image[2 * 7 + 1], 0xFFu);
  ASSERT_EQ(hid->written.size(), 4097u);
  EXPECT_EQ(hid->written[0][0], 10);
  EXPECT_EQ(hid->written[1][0], 11);
  EXPECT_EQ(hid->written.back()[0], 12);
}

// The chip-side model answers the host's bytes as a chip would: handshake
// bits as whole bytes, replies to $F9, pulse-coded longs, acknowledgements.
TEST(ChipModel, AcceptsALoadAndAcknowledgesIt) {
  sim::RunAhead ahead;  // the model starts over after 500 ms without a byte
  for (uint32_t command : {1u, 3u}) {
    SCOPED_TRACE(command);
    TPropeller chip;
    uint8_t reply = 0;
    bool done = false;
    std::vector<uint8_t> replies;
    auto feed = [&](const std::string& bytes) {
      for (unsigned char b : bytes)
        if (chip.EmulateByte(b, reply, done)) replies.push_back(reply);
    };
    // 0xF9 opens the handshake. The host's 250 LFSR bits follow as whole bytes, 0xFF for 1 and
    // 0xFE for 0.
    feed("\xF9");
    sim::Lfsr lfsr;
    std::string bits;
    for (int i = 0; i < 250; ++i) bits += lfsr.Next() ? '\xFF' : '\xFE';
    feed(bits);
    // Every one of the 258 polls gets a reply: 250 carry the continuation of the same LFSR
    // sequence, then 8 carry the version bits, least significant first.
    feed(std::string(258, '\xF9'));
    ASSERT_EQ(replies.size(), 258u);
    // The lfsr goes on from where the host's bits stopped, so the replies are checked against its
    // next 250 values.
    for (int i = 0; i < 250; ++i) ASSERT_EQ(replies[i], lfsr.Next() ? 0xFF : 0xFE) << i;
    std::vector<uint8_t> version(replies.begin() + 250, replies.end());
    EXPECT_EQ(version, (std::vector<uint8_t>{0xFF, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE}));

    auto image = testimage::Longs(testimage::Binary(testimage::Make()));
    ResetEncoder();
    Encoder.HighSpeed = false;
    // The load stream is the command, the length in longs, then the image longs, pulse-coded at
    // low speed.
    AddLong(command);
    AddLong(static_cast<uint32_t>(image.size()));
    for (uint32_t v : image) AddLong(v);
    replies.clear();
    feed(TakeEncoded());
    EXPECT_TRUE(replies.empty());
    for (size_t i = 0; i < image.size(); ++i) ASSERT_EQ(chip.Image[i], image[i]) << i;
    int polls = 0;
    // Each 0xF9 poll is answered with 0xFE until done. Command 1 finishes after one poll and
    // command 3 after three; the 5-poll bound keeps the loop finite.
    while (!done && polls < 5) {
      ++polls;
      feed("\xF9");
    }
    EXPECT_TRUE(done);
    EXPECT_EQ(polls, command == 1 ? 1 : 3);
    EXPECT_EQ(replies, std::vector<uint8_t>(static_cast<size_t>(polls), 0xFE));
  }
}

TEST(ChipModel, BadChecksumStartsOver) {
  sim::RunAhead ahead;  // the model starts over after 500 ms without a byte
  TPropeller chip;
  uint8_t reply;
  bool done;
  auto feed = [&](const std::string& bytes) {
    int n = 0;
    for (unsigned char b : bytes) n += chip.EmulateByte(b, reply, done);
    return n;
  };
  feed("\xF9");
  sim::Lfsr lfsr;
  for (int i = 0; i < 250; ++i) feed(lfsr.Next() ? "\xFF" : "\xFE");
  EXPECT_EQ(feed(std::string(258, '\xF9')), 258);
  auto image = testimage::Longs(testimage::Binary(testimage::Make()));
  // Flipping one bit of a long breaks the image's checksum.
  image[5] ^= 1;
  ResetEncoder();
  Encoder.HighSpeed = false;
  AddLong(1);
  AddLong(static_cast<uint32_t>(image.size()));
  for (uint32_t v : image) AddLong(v);
  testing::internal::CaptureStdout();
  feed(TakeEncoded());
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Checksum error!\n");
  // State 0 is idle, waiting for a fresh 0xF9 handshake.
  EXPECT_EQ(chip.EmuState, 0);
  EXPECT_EQ(feed("\xF9"), 0) << "waiting for a new handshake";
}

TEST(ChipModel, WrongHandshakeBitStartsOver) {
  sim::RunAhead ahead;  // the model starts over after 500 ms without a byte
  TPropeller chip;
  uint8_t reply;
  bool done;
  chip.EmulateByte(0xF9, reply, done);
  sim::Lfsr lfsr;
  chip.EmulateByte(lfsr.Next() ? 0xFF : 0xFE, reply, done);
  // The second bit disagrees with the LFSR, which ends the handshake at once.
  chip.EmulateByte(lfsr.Next() ? 0xFE : 0xFF, reply, done);  // inverted
  EXPECT_EQ(chip.EmuState, 0);
}

}  // namespace
