// Run settings (what the command line asked for, read by every stage), the
// counters of one run, and the clock that times it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

using StringList = std::vector<std::string>;

enum : int32_t {
  optFoldConstants = 0x01,
  optRemoveUnused = 0x02,
  optFoldUnary = 0x04,
  optGeneric = 0x08,
  optBigConstants = 0x10,
  optExtensions = 0x20,
};

struct RunSettings {
  bool MakeArchive = false;
  bool MakeBinary = false;
  bool MakeDat = false;
  bool MakeEeprom = false;
  bool MakeListing = false;
  bool ListSource = false;
  uint32_t LoadBaud = 115200;
  std::string LoadDevice;
  int32_t LoadMode = 0;
  int32_t OptimiseFlags = 0;
  int32_t WarningLevel = 0;
  std::string OutputName;
  std::string TopObjectName;
  StringList LibraryPaths;
  StringList Defines;
};

// Counters and flags of one run.
struct RunCounters {
  int64_t StartTime = 0;        // ms, wall clock
  int64_t CompileEndTime = 0;   // ms
  int32_t LineCount = 0;
  int32_t ConstantsFolded = 0;
  bool UsedAbsoluteAddress = false;  // the source used "@@@"
};

extern RunSettings Settings;
extern RunCounters Counters;

int64_t NowMs();
// The timing format of "Compiled ... in <s> Seconds" and the load time.
std::string FormatSeconds(double seconds);
