// Language codes: the numbers that rows of the reserved-word table and the
// directive table carry, named once for the tables and for the modules that
// read them (the built-in compiler, the statement compiler's flow switch,
// the preprocessor, the clock header of the image). Depends on nothing else of the compiler.
#pragma once
#include <cstdint>

// Built-in instruction ids: the low byte of a built-in's descriptor
// (Value2 of its row).
enum : uint32_t {
  siAbort = 1, siReturn = 2, siWaitcnt = 3, siFloat = 4, siRound = 5, siTrunc = 6,
  siConstant = 7, siClkset = 10, siCogid = 11, siClkmode = 12, siClkfreq = 13,
  siStrsize = 28, siStrcomp = 29, siBytefill = 30, siWordfill = 31, siLongfill = 32,
  siWaitpeq = 33, siBytemove = 34, siWordmove = 35, siLongmove = 36, siWaitpne = 37,
  siCogstop = 38, siLockret = 39, siWaitvid = 40, siChipver = 41, siReboot = 42, siLookup = 43, siLookupz = 44, siLookdown = 45,
  siLookdownz = 46, siLockclr = 47, siLocknew = 48, siLockset = 49, siString = 50,
  siCognew = 51, siCoginit = 52, siBytecode = 53,
};

// Flow keyword codes: Value2 of a flow keyword's row and token (FlowCode).
// The gaps are codes no keyword has.
enum : int32_t {
  fkRepeat = 8,
  fkIf = 9,
  fkFrom = 15,
  fkTo = 16,
  fkWhile = 17,
  fkUntil = 18,
  fkStep = 19,
  fkIfNot = 20,
  fkElseIf = 21,
  fkElseIfNot = 22,
  fkElse = 23,
  fkCase = 24,
  fkOther = 25,
  fkNext = 26,
  fkQuit = 27,
};

// Preprocessor directive codes: Code of a DirectiveTable row; 0 is the empty
// row that ends the table, and what a name that is no directive reads as.
enum : int32_t {
  dirDefine = 1,
  dirUndef = 2,
  dirIfdef = 3,
  dirIfndef = 4,
  dirElseifdef = 5,
  dirElseifndef = 6,
  dirEndif = 7,
  dirElse = 8,
  dirWarn = 9,
  dirInfo = 10,
  dirError = 11,
  dirCrashme = 12,
};

// Clock-mode bits: the values of the reserved clock constants, which a
// program adds up into its _clkmode (a crystal and a PLL multiplier, say).
enum : uint32_t {
  cmRCFAST = 0x001,
  cmRCSLOW = 0x002,
  cmXINPUT = 0x004,
  cmXTAL1 = 0x008,
  cmXTAL2 = 0x010,
  cmXTAL3 = 0x020,
  cmPLL1X = 0x040,
  cmPLL2X = 0x080,
  cmPLL4X = 0x100,
  cmPLL8X = 0x200,
  cmPLL16X = 0x400,
  // Every clock-mode bit, and the four that choose the oscillator's gain.
  cmAllBits = 0x7FF,
  cmOscillatorBits = cmXINPUT | cmXTAL1 | cmXTAL2 | cmXTAL3,
};
