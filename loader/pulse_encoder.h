// The boot ROM's pulse code: turns chip bits and longs into the bytes an 8N1
// port must send so that the line carries one pulse per bit (high, then one
// low bit-time for a 1 or two for a 0), packed into 10-bit frames; and the
// 8-bit LFSR of the handshake. The encoder state is one per process.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct TPulseEncoder {
  int32_t BitsLeft = 10;          // free bit-times in the current frame window
  uint32_t FrameBits = 0;         // bit p set: window position p is high
  std::vector<uint8_t> EncodeBuffer;  // finished bytes, at least 65536 long
  int32_t EncodeCount = 0;        // finished bytes in EncodeBuffer
  bool HighSpeed = false;         // the port runs above 115200 baud
};

extern TPulseEncoder Encoder;

void ResetEncoder();
// One chip bit; index is its place in its long (0..31).
void AddBit(uint32_t bit, int32_t index);
// One high bit-time.
void AddIdleBit();
// The 32 bits of the value, least significant first.
void AddLong(uint32_t value);
// Every pending byte, closing a partly filled window; empties the encoder.
std::string TakeEncoded();

constexpr uint8_t kLfsrSeed = 0x50;
// Returns the next bit of the handshake sequence and steps the register.
uint32_t StepLfsr(uint8_t& state);
