#include "pulse_encoder.h"

TPulseEncoder Encoder;

namespace {

constexpr size_t kBufferStep = 65536;

// Appends the byte of the current window (positions 2..9).
void Emit(uint32_t frame) {
  TPulseEncoder& e = Encoder;
  if (static_cast<size_t>(e.EncodeCount) >= e.EncodeBuffer.size())
    e.EncodeBuffer.resize(e.EncodeBuffer.size() + kBufferStep);
  e.EncodeBuffer[static_cast<size_t>(e.EncodeCount++)] = static_cast<uint8_t>(frame >> 2);
}

void StartEmptyWindow() {
  Encoder.FrameBits = 0;
  Encoder.BitsLeft = 10;
}

// Every position from p to 9 high.
uint32_t HighFrom(int32_t p) { return 0x3FFu & ~((1u << p) - 1u); }

uint32_t FreePositionsHigh() { return HighFrom(10 - Encoder.BitsLeft); }

}  // namespace

void ResetEncoder() {
  StartEmptyWindow();
  Encoder.EncodeCount = 0;
  if (Encoder.EncodeBuffer.size() < kBufferStep) Encoder.EncodeBuffer.resize(kBufferStep);
}

void AddBit(uint32_t bit, int32_t index) {
  TPulseEncoder& e = Encoder;
  // At high speed the last bit of a long never begins in the last three
  // positions of a window.
  if (e.HighSpeed && index == 31 && e.BitsLeft < 4) {
    Emit(e.FrameBits | FreePositionsHigh());
    StartEmptyWindow();
  }
  int32_t width = 3 - static_cast<int32_t>(bit & 1);
  int32_t p = 10 - e.BitsLeft;
  e.FrameBits |= 1u << p;
  e.BitsLeft -= width;
  if (e.BitsLeft > 0) return;
  if (e.BitsLeft == 0) {
    // The stop bit of this byte ends the low stretch.
    Emit(e.FrameBits);
    StartEmptyWindow();
    return;
  }
  // The low stretch does not fit: stretch the high to the end of the frame
  // and let the next start bit (and data bit 0 for a 0) carry the low.
  Emit(e.FrameBits | HighFrom(p));
  e.FrameBits = 1;
  e.BitsLeft = 10 - width;
}

void AddIdleBit() {
  TPulseEncoder& e = Encoder;
  e.FrameBits |= 1u << (10 - e.BitsLeft);
  if (--e.BitsLeft == 0) {
    Emit(e.FrameBits);
    StartEmptyWindow();
  }
}

void AddLong(uint32_t value) {
  for (int32_t i = 0; i < 32; ++i) AddBit((value >> i) & 1u, i);
  if (Encoder.HighSpeed) AddIdleBit();
}

std::string TakeEncoded() {
  TPulseEncoder& e = Encoder;
  std::string out(reinterpret_cast<const char*>(e.EncodeBuffer.data()),
                  static_cast<size_t>(e.EncodeCount));
  if (e.FrameBits != 0) out.push_back(static_cast<char>((e.FrameBits | FreePositionsHigh()) >> 2));
  e.EncodeCount = 0;
  StartEmptyWindow();
  return out;
}

uint32_t StepLfsr(uint8_t& state) {
  uint32_t s = state;
  uint32_t out = s & 1u;
  uint32_t feedback = ((s >> 7) ^ (s >> 5) ^ (s >> 4) ^ (s >> 1)) & 1u;
  state = static_cast<uint8_t>(((s << 1) & 0xFEu) | feedback);
  return out;
}
