#include "driver.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "banner.h"
#include "chip_load.h"
#include "failure_report.h"
#include "library_search.h"
#include "messages.h"
#include "object_loader.h"
#include "option_reader.h"
#include "regular_file.h"
#include "reserved_words.h"
#include "session.h"
#include "settings.h"
#include "token_roles.h"
#include "usb_device.h"

static void PrintBanner() {
  std::printf("%s\n%s\n", ProductLine().c_str(), BuildLine().c_str());
}

// The banner and the option help.
static void ShowUsage() {
  PrintBanner();
  const char* lines[] = {
      "Program Usage :- tvkc (Options) Filename[.spin]",
      " -a            - Create Propeller object archive zipfile",
      " -b            - Write .binary file",
      " -c            - Write .dat file for C-Compiler (Drops a <filename.dat> file)",
      nullptr,
      " -D <define>   - Define a pre-processor symbol (may be used multiple times)",
      " -e            - Write .eeprom file",
      " -f            - Double download baud rate",
      " -h            - Display this help information",
      " -l            - Generate listfile",
      " -L <Lib Path> - Add a library path or file holding library path(s) to the searchpath "
      "(may be used multiple times)",
      " -o <filename> - Output [.list/.eeprom/.binary/.zip] Filename (Defaults to input Filename "
      "without .spin)",
      " -O <options>  - Optimise Binary (HIGHLY EXPERIMENTAL!!!!!)",
      "    a          - Enable all optmisations (Be careful! No, really)",
      "    b          - Bigger constants (should be slightly faster at the expense of code size)",
      "    c          - Fold Constants",
      "    g          - Generic \"safe\" size optimisations for smaller/faster code, however not "
      "what the Parallax compiler will generate",
      "    r          - Remove unused Spin Methods",
      "    u          - Fold Unary \"-\" Operations on Constants if it will make the code smaller",
      "    x          - Non-Parallax compatible extensions",
      " -p[012]       - Program Chip on device (-d)",
      "    0          - Load Ram and run",
      "    1          - Load EEProm and shutdown",
      "    2          - Load EEProm and run",
      " -s            - Intersperse source in listfile (use with -l)",
      " -w[012]       - Error/Warning level - 0 - Errors only / 1 - Error/Warning / 2 - "
      "Error/Warning/Information (Default 0)",
      " -v            - Get program version information",
  };
  for (const char* l : lines) {
    if (l)
      std::printf("%s\n", l);
    else
      std::printf(" -d <device>   - Device to load to (Default : %s)\n", Settings.LoadDevice.c_str());
  }
  std::printf("\n");
}

namespace {

// The lines of a path-list file, each without its line end (LF, or CR LF);
// a last line without a line end counts too. A UTF-8 byte-order mark that an
// editor put at the start is no part of the first folder's name, as it is no
// text of a source; anywhere else its bytes stay in the line.
StringList ListLines(const std::vector<uint8_t>& bytes) {
  StringList lines;
  std::string line;
  auto take = [&] {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    line.clear();
  };
  const bool mark = bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
  for (size_t i = mark ? 3 : 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n') take();
    else line += static_cast<char>(bytes[i]);
  }
  if (!line.empty()) take();
  return lines;
}

// Reads a whole integer the way a strict conversion does: optional sign,
// digits, nothing else.
bool ParseInteger(const std::string& s, long& value) {
  if (s.empty()) return false;
  size_t i = 0;
  if (s[0] == '-' || s[0] == '+') i = 1;
  if (i >= s.size()) return false;
  for (size_t j = i; j < s.size(); ++j)
    if (s[j] < '0' || s[j] > '9') return false;
  // Leading zeros do not make a number long; more than 9 digits would not
  // fit a 32-bit integer anyway.
  size_t first = s.find_first_not_of('0', i);
  if (first != std::string::npos && s.size() - first > 9) return false;
  value = std::stol(s);
  return true;
}

// -L dir adds a folder; -L file adds each line of the file.
bool AddLibraryPath(const std::string& arg) {
  if (IsDirectory(arg)) {
    Settings.LibraryPaths.push_back(arg);
  } else if (IsRegularFile(arg)) {
    std::vector<uint8_t> list;
    if (!ReadRegularFile(arg, list))
      throw std::runtime_error(WithReason("Unable to read library path file " + arg, errno));
    Settings.LibraryPathFiles.push_back(arg);
    for (const std::string& line : ListLines(list)) Settings.LibraryPaths.push_back(line);
  } else {
    std::printf("Library Path - %s - Not found\n", arg.c_str());
    return false;
  }
  return true;
}

// -O letters, each one optimisation; "a" turns on all of them.
bool ReadOptimiseFlags(const std::string& arg) {
  for (char ch : arg) {
    switch (ch) {
      case 'a': Settings.OptimiseFlags = -1; break;
      case 'b': Settings.OptimiseFlags |= optBigConstants; break;
      case 'c': Settings.OptimiseFlags |= optFoldConstants; break;
      case 'g': Settings.OptimiseFlags |= optGeneric; break;
      case 'r': Settings.OptimiseFlags |= optRemoveUnused; break;
      case 'u': Settings.OptimiseFlags |= optFoldUnary; break;
      case 'x': Settings.OptimiseFlags |= optExtensions; break;
      default:
        std::printf("\n%c is an invalid optimiser flag\n\n", ch);
        ShowUsage();
        return false;
    }
  }
  return true;
}

// -p 0|1|2 picks the chip's load command 1, 2 or 3; no argument is 0.
bool ReadLoadMode(const std::string& arg) {
  if (arg.empty() || arg == "0") Settings.LoadMode = 1;
  else if (arg == "1") Settings.LoadMode = 2;
  else if (arg == "2") Settings.LoadMode = 3;
  else {
    std::printf("Invalid Load Mode\n");
    ShowUsage();
    return false;
  }
  return true;
}

bool ReadWarningLevel(const std::string& arg) {
  long level = 0;
  if (!ParseInteger(arg, level) || level < 0 || level > 2) {
    std::printf("Invalid warning level!\n");
    ShowUsage();
    return false;
  }
  Settings.WarningLevel = static_cast<int32_t>(level);
  return true;
}

// -o names the outputs, which get their extensions behind it: a name whose
// last part (behind the last "/" or "\") is empty, "." or ".." names no
// file, and would give hidden names such as out/.binary.
bool ReadOutputName(const std::string& arg) {
  size_t slash = arg.find_last_of("/\\");
  std::string last = slash == std::string::npos ? arg : arg.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") {
    std::printf("Invalid output filename - %s\n", arg.c_str());
    ShowUsage();
    return false;
  }
  Settings.OutputName = arg;
  return true;
}

// One option; false when the run stops here (an error, -h or -v).
bool ReadOption(int c, const std::string& arg, bool& haveDevice) {
  switch (c) {
    case 'a': Settings.MakeArchive = true; return true;
    case 'b': Settings.MakeBinary = true; return true;
    case 'c': Settings.MakeDat = true; return true;
    case 'd': Settings.LoadDevice = arg; haveDevice = true; return true;
    case 'D': Settings.Defines.push_back(arg); return true;
    case 'e': Settings.MakeEeprom = true; return true;
    case 'f': Settings.LoadBaud = 230400; return true;
    case 'l': Settings.MakeListing = true; return true;
    case 's': Settings.ListSource = true; return true;
    case 'o': return ReadOutputName(arg);
    case 'L': return AddLibraryPath(arg);
    case 'O': return ReadOptimiseFlags(arg);
    case 'p': return ReadLoadMode(arg);
    case 'v':
      if (arg == "n")
        std::printf("%s\n", kCompilerVersion);
      else
        PrintBanner();
      return false;
    case 'w': return ReadWarningLevel(arg);
    default:  // 'h' and '?'
      ShowUsage();
      return false;
  }
}

// The top object's folder goes first on the library path; its name without
// the extension names the object and, without -o, the outputs.
void TakeTopFile(const std::string& file) {
  size_t slash = file.find_last_of("/\\");
  std::string dir = slash == std::string::npos ? "." : file.substr(0, slash + 1);
  Settings.LibraryPaths.insert(Settings.LibraryPaths.begin(), dir);
  std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
  size_t dot = base.rfind('.');
  if (dot != std::string::npos) base.erase(dot);
  Settings.TopObjectName = base;
  if (Settings.OutputName.empty()) Settings.OutputName = base;
}

}  // namespace

bool ParseCommandLine(int argc, char** argv) {
  Settings = RunSettings();
  bool haveDevice = false;
  OptionReader reader(argc, argv, "bcelsL:D:o:d:p:O:ahw:fv::");
  for (int c; (c = reader.Next()) != -1;)
    if (!ReadOption(c, reader.Argument(), haveDevice)) return false;
  if (reader.Operands().empty()) {
    ShowUsage();
    return false;
  }
  std::string file = reader.Operands()[0];
  if (Settings.ListSource && !Settings.MakeListing) {
    std::printf("-s specified without -l. List generation disabled\n");
    Settings.ListSource = false;
  }
  TakeTopFile(file);
  if (!haveDevice) Settings.LoadDevice = FindUsbSerialDevice(true);
  return true;
}

int RunCompiler(int argc, char** argv) {
  ResetCompileSession();
  Counters.StartTime = NowMs();
  InitReservedWords();
  if (!ParseCommandLine(argc, argv)) {
    Settings.LibraryPaths.clear();
    Settings.LibraryPathFiles.clear();
    return 1;
  }
  PrintBanner();
  CompileTopFile(Settings.TopObjectName);
  PrintMessages(Session.ObjectList);
  Counters.CompileEndTime = NowMs();
  if (Counters.ConstantsFolded != 0) std::printf("%d Constants folded\n", Counters.ConstantsFolded);
  double secs = static_cast<double>(Counters.CompileEndTime - Counters.StartTime) / 1000.0;
  std::printf("Compiled %d Lines of Code in %s Seconds\n", Counters.LineCount,
              FormatSeconds(secs).c_str());
  bool failed = HaveErrors();
  if (Settings.LoadMode != 0 && !failed) {
    if (Session.ObjectList && Session.ObjectList->Next) {
      // What was printed so far goes out before the loader prints; standard
      // output that failed ends the run before the chip is touched.
      CheckStandardOutput();
      if (!ProgramChip(LoadedObject(Session.ObjectList->Next))) failed = true;
    }
  }
  FreeCompileSession();
  return failed ? 1 : 0;
}
