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

// What the command line asked for.
struct RunSettings {
  bool MakeArchive = false;     // -a: the zip archive of the sources
  bool MakeBinary = false;      // -b: <OutputName>.binary
  bool MakeDat = false;         // -c: <OutputName>.dat, the top object's DAT
  bool MakeEeprom = false;      // -e: <OutputName>.eeprom
  bool MakeListing = false;     // -l: <OutputName>.list
  bool ListSource = false;      // -s: source lines in the listing
  uint32_t LoadBaud = 115200;   // -f doubles it
  std::string LoadDevice;       // -d, else found after the options
  int32_t LoadMode = 0;         // -p: 0 none, 1 RAM and run, 2 EEPROM, 3 EEPROM and run
  int32_t OptimiseFlags = 0;    // -O letters as opt* bits (-1 for all)
  int32_t WarningLevel = 0;     // -w: 0 errors, 1 and warnings, 2 and notes
  std::string OutputName;       // -o, else the top file's name
  std::string TopObjectName;    // the top file's name without folder and extension
  StringList LibraryPaths;      // the top file's folder, then each -L folder
  StringList LibraryPathFiles;  // each path-list file -L read, as given there; no output may overwrite one
  StringList Defines;           // -D names, and those #DEFINE adds
};

// Counters and flags of one run.
struct RunCounters {
  int64_t StartTime = 0;        // ms, wall clock
  int64_t CompileEndTime = 0;   // ms
  int32_t LineCount = 0;        // source lines read, for "Compiled <n> Lines"
  int32_t ConstantsFolded = 0;  // pushes the -Oc fold took together
  bool UsedAbsoluteAddress = false;  // the source used "@@@"
};

// The run's settings, set once from the command line and read by every
// stage, and its counters.
extern RunSettings Settings;
extern RunCounters Counters;

int64_t NowMs();
// The timing format of "Compiled ... in <s> Seconds" and the load time.
std::string FormatSeconds(double seconds);
