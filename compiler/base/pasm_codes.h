// PASM encodings: what the reserved-word table's PASM rows carry (the
// directive codes and the instruction flags) and the fields of a cog
// instruction word, named once for the table and the assembler.
#pragma once
#include <cstdint>

// Directive rows carry these in Value2.
enum : int32_t {
  dirORG = 0x100001,
  dirFIT = 0x100002,
  dirRES = 0x100003,
  dirFILE = 0x100004,
  dirFlag = 0x100000,
};

// Instruction row flags, as they sit in Value1.
enum : uint32_t {
  asmHasD = 0x10000,
  asmHasS = 0x20000,
  asmNoResult = 0x40000,
  asmHubMemory = 0x80000,
  asmAlwaysImm = 0x200000,
  asmHubOp = 0x400000,
};

// Instruction word bits.
enum : uint32_t {
  iwZ = 0x2000000,
  iwC = 0x1000000,
  iwR = 0x800000,
  iwI = 0x400000,
};

// Instruction word fields: instruction, condition, destination, source.
constexpr int kIwInstrShift = 26;
constexpr int kIwCondShift = 18;
constexpr int kIwDestShift = 9;
constexpr uint32_t kIwInstrMask = 0x3F;
constexpr uint32_t kIwCondMask = 0xF;
constexpr uint32_t kIwRegisterMax = 0x1FF;  // the destination and source fields
constexpr int32_t kCondAlways = 15;
constexpr uint32_t kInstrJmpret = 0x17;  // JMP, CALL and RET are JMPRET forms
constexpr uint32_t kInstrDjnz = 0x39;
