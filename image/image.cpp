// Propeller image format: header fields, derived words and checksum.
#include "image.h"

namespace {
// kHubSize is a power of two, so masking wraps: 32769 gives 1, and -1 gives 32767.
inline int32_t Wrap(int32_t at) { return at & (kHubSize - 1); }
}  // namespace

uint8_t ImageByte(const uint8_t* image, int32_t at) { return image[Wrap(at)]; }

uint16_t ImageWord(const uint8_t* image, int32_t at) {
  return static_cast<uint16_t>(image[Wrap(at)] | (image[Wrap(at + 1)] << 8));
}

uint32_t ImageLong(const uint8_t* image, int32_t at) {
  // Each word wraps on its own, so a long at 32766 takes the bytes at 32766, 32767, 0 and 1.
  return static_cast<uint32_t>(ImageWord(image, at)) |
         (static_cast<uint32_t>(ImageWord(image, at + 2)) << 16);
}

void SetImageWord(uint8_t* image, int32_t at, uint32_t value) {
  image[Wrap(at)] = static_cast<uint8_t>(value);
  image[Wrap(at + 1)] = static_cast<uint8_t>(value >> 8);
}

void SetImageLong(uint8_t* image, int32_t at, uint32_t value) {
  SetImageWord(image, at, value & 0xFFFF);
  SetImageWord(image, at + 2, value >> 16);
}

TImageHeader ReadImageHeader(const uint8_t* image) {
  TImageHeader h;
  h.ClockFrequency = ImageLong(image, hoClockFrequency);
  // Single-byte fields at fixed header offsets are read without wrapping.
  h.ClockMode = image[hoClockMode];
  h.Checksum = image[hoChecksum];
  h.PBASE = ImageWord(image, hoPBase);
  h.VBASE = ImageWord(image, hoVBase);
  h.DBASE = ImageWord(image, hoDBase);
  h.PCURR = ImageWord(image, hoPCurr);
  h.DCURR = ImageWord(image, hoDCurr);
  return h;
}

void ClearImageHeader(uint8_t* image) {
  for (int32_t at = 0; at < kHeaderBytes; ++at) image[at] = 0;
}

void WriteClockFields(uint8_t* image, uint32_t frequency, uint8_t mode) {
  SetImageLong(image, hoClockFrequency, frequency);
  image[hoClockMode] = mode;
}

void WriteHeaderWords(uint8_t* image, const TImageHeader& h) {
  SetImageWord(image, hoPBase, h.PBASE);
  SetImageWord(image, hoVBase, h.VBASE);
  SetImageWord(image, hoDBase, h.DBASE);
  SetImageWord(image, hoPCurr, h.PCURR);
  SetImageWord(image, hoDCurr, h.DCURR);
}

int32_t StackBaseFor(int32_t vbase, int32_t varSize) {
  // Example: vbase 100 and varSize 6 give 106, rounded to 108, plus 8 for the markers: 116.
  int32_t end = (vbase + varSize) & 0x7FFF;
  end = (end + 3) & ~3;
  return end + 8;
}

int32_t StackPointerFor(int32_t dbase, int32_t frameBytes) { return (dbase + frameBytes) & 0x7FFF; }

void WriteStackMarkers(uint8_t* image, int32_t dbase) {
  // Marker writes wrap, so a dbase below 8 lands them at the top of the image.
  SetImageLong(image, dbase - 8, StackMarker);
  SetImageLong(image, dbase - 4, StackMarker);
}

bool ImageHeaderInBounds(const TImageHeader& h) {
  return h.DBASE >= 8 && h.DBASE <= kHubSize && h.DBASE % 4 == 0 && h.VBASE >= kHeaderBytes &&
         h.VBASE <= h.DBASE - 8;
}

uint32_t ImageByteSum(const uint8_t* image, int32_t first, int32_t last) {
  // Clamping keeps the sum inside the image whatever range is asked for.
  if (first < 0) first = 0;
  if (last > kHubSize - 1) last = kHubSize - 1;
  uint32_t sum = 0;
  for (int32_t a = first; a <= last; ++a) sum += image[a];
  return sum;
}

uint8_t ChecksumFor(const uint8_t* image, int32_t last) {
  uint32_t sum = ImageByteSum(image, 0, last);
  // The stored checksum is taken out so it counts as 0: a remaining sum of 0x1234 gives 256 - 0x34
  // = 0xCC, and a low byte of 0 gives 0.
  if (last >= hoChecksum) sum -= image[hoChecksum];
  return static_cast<uint8_t>((256 - (sum & 0xFF)) & 0xFF);
}

bool ImageChecksumValid(const uint8_t* image, int32_t dbase) {
  // The sum runs through dbase-1, so the two stack markers below DBASE count towards it.
  return (ImageByteSum(image, 0, dbase - 1) & 0xFF) == 0;
}
