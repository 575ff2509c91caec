// Spin bytecode disassembler.
#include "disassembler.h"

DisassemblerState Disasm;
const char* const SprNames[16] = {"PAR",  "CNT",  "INA",  "INB",  "OUTA", "OUTB", "DIRA", "DIRB",
                                  "CTRA", "CTRB", "FRQA", "FRQB", "PHSA", "PHSB", "VCFG", "VSCL"};
const char* const MathOpSymbols[32] = {"->", "-<", ">>", "<<", "#>",  "<#", "-",  "!",
                                       "&",  "||", "|",  "^",  "+",   "-",  "~>", "><",
                                       "AND", ">|", "OR", "|<", "*",  "**", "/",  "//",
                                       "^^", "<",  ">",  "<>", "==", "=<", "=>", "NOT"};
std::string DisassembleAt(const uint8_t*, uint32_t&, uint32_t) { return {}; }
void SetDisasmCodeEnd(uint16_t a) { Disasm.DisasmCodeEnd = a; }
bool DisasmInData() { return Disasm.DisasmDataMode; }
void ClearDisasmDataMode() { Disasm.DisasmDataMode = false; }
uint8_t ReadCodeByte() { return 0; }
uint16_t ReadCodeWord() { return 0; }
uint16_t ReadCodeIndex() { return 0; }
int32_t ReadCodeOffset() { return 0; }
void AppendDisasmText(const std::string& t) { Disasm.DisasmLine += t; }
void DecodeVarSubOp() {}
void DisasmInstruction() {}
void DumpImage(const uint8_t*) {}
