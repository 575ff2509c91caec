// Spin bytecode disassembler: decodes one instruction at a time of an
// object's image into the listing's text, and tracks the furthest forward
// jump so that the string data behind a method's last return is listed as
// data. The state of a decoding is the caller's (DisassemblerState).
#pragma once
#include <cstdint>
#include <string>

#include "bytecode.h"

// The decoding of one method's listing: where it reads, the line it builds
// and how far the method's code reaches. The listing of a method owns one;
// nothing of it outlives the method.
struct DisassemblerState {
  const uint8_t* DisasmCode = nullptr;  // the object's 32768-byte image
  uint16_t DisasmPC = 0;                // address of the next byte to decode
  uint16_t DisasmOpcode = 0;            // opcode of the instruction being decoded
  uint32_t DisasmBase = 0;              // added to printed jump targets
  std::string DisasmLine;               // text of the instruction being decoded
  uint16_t DisasmCodeEnd = 0;           // furthest forward jump target of the method
  bool DisasmDataMode = false;          // past the last return: the rest is data
};

// Decodes the instruction at pc in `code` (a 32768-byte buffer), advances pc
// past it and returns its line: a right-aligned byte column, " : ", the text.
// Bytes beyond the buffer read as 0.
std::string DisassembleAt(DisassemblerState& d, const uint8_t* code, uint32_t& pc,
                          uint32_t base);
void SetDisasmCodeEnd(DisassemblerState& d, uint16_t address);
bool DisasmInData(const DisassemblerState& d);
// Ends data mode, so the same state can list on (a fresh state starts
// outside it).
void ClearDisasmDataMode(DisassemblerState& d);

// Operand readers over d.DisasmCode at d.DisasmPC, each advancing it.
uint8_t ReadCodeByte(DisassemblerState& d);
uint16_t ReadCodeWord(DisassemblerState& d);
uint16_t ReadCodeIndex(DisassemblerState& d);
int32_t ReadCodeOffset(DisassemblerState& d);

// Prints a whole image to stdout, object by object: a debug aid that no
// command reaches. `image` is 32768 bytes.
void DumpImage(const uint8_t* image);
