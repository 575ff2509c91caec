// Built-in Spin instructions: their bytecode, the compile-time FLOAT, ROUND,
// TRUNC, CONSTANT and BYTECODE, COGNEW/COGINIT of Spin and PASM code, and the
// LOOKUP family and STRING with their labels.
#pragma once
#include <cstdint>

struct TMethodState;
struct TToken;
class TChainBuilder;

// Instruction ids (low byte of the descriptor).
enum : uint32_t {
  siAbort = 1, siReturn = 2, siWaitcnt = 3, siFloat = 4, siRound = 5, siTrunc = 6,
  siConstant = 7, siClkset = 10, siCogid = 11, siClkmode = 12, siClkfreq = 13,
  siStrsize = 28, siStrcomp = 29, siBytefill = 30, siWordfill = 31, siLongfill = 32,
  siWaitpeq = 33, siBytemove = 34, siWordmove = 35, siLongmove = 36, siWaitpne = 37,
  siCogstop = 38, siLockret = 39, siWaitvid = 40, siChipver = 41, siReboot = 42, siLookup = 43, siLookupz = 44, siLookdown = 45,
  siLookdownz = 46, siLockclr = 47, siLocknew = 48, siLockset = 49, siString = 50,
  siCognew = 51, siCoginit = 52, siBytecode = 53,
};

// Compiles the instruction under the cursor onto out; the cursor is left
// past the instruction and its brackets.
void CompileInstruction(TMethodState& m, TToken*& cursor, TChainBuilder& out,
                        bool valueWanted, uint8_t& resultType);
