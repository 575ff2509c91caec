// Propeller image format: the 16-byte header at the start of hub memory, the
// header words derived from the layout, the stack markers and the checksum.
// Every access is bounded to the 32768 bytes of the image. The linker writes
// an image with these and the loader checks one with them, so the two agree.
#pragma once
#include <cstdint>

constexpr int32_t kHubSize = 32768;
constexpr uint32_t StackMarker = 0xFFF9FFFF;
// Clock, checksum and the five base words; the program starts behind them.
constexpr int32_t kHeaderBytes = 16;
constexpr int32_t kPBase = kHeaderBytes;

// Byte offsets of the header fields.
enum : int32_t {
  hoClockFrequency = 0,
  hoClockMode = 4,
  hoChecksum = 5,
  hoPBase = 6,
  hoVBase = 8,
  hoDBase = 10,
  hoPCurr = 12,
  hoDCurr = 14,
};

// The header fields as numbers; the five words are hub byte addresses.
struct TImageHeader {
  uint32_t ClockFrequency = 0;  // Hz the program runs at
  uint8_t ClockMode = 0;        // the clock register's value at boot
  uint8_t Checksum = 0;         // makes the image's bytes sum to 0 modulo 256
  uint16_t PBASE = kPBase;      // the top object's start, behind the header
  uint16_t VBASE = 0;           // the top object's variables: the end of the code
  uint16_t DBASE = 0;           // stack base: behind the variables and two stack markers
  uint16_t PCURR = 0;           // where the first PUB method's code starts
  uint16_t DCURR = 0;           // initial stack pointer: DBASE plus that method's frame
};

// Little-endian reads and writes; addresses wrap inside the image.
uint8_t ImageByte(const uint8_t* image, int32_t at);
uint16_t ImageWord(const uint8_t* image, int32_t at);
uint32_t ImageLong(const uint8_t* image, int32_t at);
void SetImageWord(uint8_t* image, int32_t at, uint32_t value);
void SetImageLong(uint8_t* image, int32_t at, uint32_t value);

TImageHeader ReadImageHeader(const uint8_t* image);
// Zeroes the 16 header bytes.
void ClearImageHeader(uint8_t* image);
// Writes the clock frequency (long at 0) and clock mode (byte at 4).
void WriteClockFields(uint8_t* image, uint32_t frequency, uint8_t mode);
// Writes PBASE, VBASE, DBASE, PCURR and DCURR at offsets 6 to 14.
void WriteHeaderWords(uint8_t* image, const TImageHeader& header);
// True when a loader can take the header: DBASE a long boundary inside the
// image with the stack markers below it, and VBASE between the end of the
// header and those markers.
bool ImageHeaderInBounds(const TImageHeader& header);

// DBASE for the end of the code and the top object's variable bytes: the
// variables' end rounded up to a long, plus the two stack markers.
int32_t StackBaseFor(int32_t vbase, int32_t varSize);
// DCURR: DBASE plus the first method's frame, inside the image.
int32_t StackPointerFor(int32_t dbase, int32_t frameBytes);
// Writes the two stack markers in the longs below DBASE.
void WriteStackMarkers(uint8_t* image, int32_t dbase);

// Sum of the bytes first..last inclusive, modulo 2^32.
uint32_t ImageByteSum(const uint8_t* image, int32_t first, int32_t last);
// The checksum byte that makes bytes 0..last sum to 0 modulo 256, taking the
// image's current checksum byte as 0.
uint8_t ChecksumFor(const uint8_t* image, int32_t last);
// The loader's check: bytes 0..dbase-1 sum to 0 modulo 256.
bool ImageChecksumValid(const uint8_t* image, int32_t dbase);
