// Spin bytecode disassembler: decodes one instruction at a time of an
// object's image into the listing's text, and tracks the furthest forward
// jump so that the string data behind a method's last return is listed as
// data. Its state (Disasm) is program-wide; it is not reentrant.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "bytecode.h"

struct DisassemblerState {
  const uint8_t* DisasmCode = nullptr;  // the object's 32768-byte image
  uint16_t DisasmPC = 0;
  uint16_t DisasmOpcode = 0;
  uint32_t DisasmBase = 0;    // added to printed jump targets
  std::string DisasmLine;
  uint16_t DisasmCodeEnd = 0;  // furthest forward jump target of the method
  bool DisasmDataMode = false;
};

extern DisassemblerState Disasm;

extern const char* const SprNames[16];

// A decoded text and the opcode (or operator number) it stands for. Every
// table of them holds consecutive codes from its first entry on, which the
// disassembler checks at compile time, so no text can sit under a code that
// its name does not give.
struct OpText {
  uint8_t Op;
  const char* Text;
};
template <size_t N>
constexpr bool Consecutive(const OpText (&table)[N]) {
  for (size_t i = 0; i < N; ++i)
    if (table[i].Op != table[0].Op + i) return false;
  return true;
}

// Symbols of the math operators, by operator number.
extern const OpText MathOpSymbols[kMathOpCount];

// Decodes the instruction at pc in `code` (a 32768-byte buffer), advances pc
// past it and returns its line: a right-aligned byte column, " : ", the text.
// Bytes beyond the buffer read as 0.
std::string DisassembleAt(const uint8_t* code, uint32_t& pc, uint32_t base);
void SetDisasmCodeEnd(uint16_t address);
bool DisasmInData();
// AssembleMethod clears data mode before it lists a method.
void ClearDisasmDataMode();

// Operand readers over Disasm.DisasmCode at Disasm.DisasmPC.
uint8_t ReadCodeByte();
uint16_t ReadCodeWord();
uint16_t ReadCodeIndex();
int32_t ReadCodeOffset();
void AppendDisasmText(const std::string& text);
void DecodeVarSubOp();
void DisasmInstruction();

// Prints a whole image to stdout, object by object (a debug aid no command
// reaches). `image` is 32768 bytes.
void DumpImage(const uint8_t* image);
