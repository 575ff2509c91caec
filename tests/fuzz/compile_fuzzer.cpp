// libFuzzer target: each input is the top source of three tvkc runs, one
// plain, one with -Oa and one plain again with every CON line read on only as
// fast as it is compiled (as long lines are), read from a command line and
// compiled as the program does, with every output file but the archive asked
// for. The last run must give what the first gave: the same messages, line
// count, image and listing. A few small objects
// sit in a library folder so that OBJ declarations in the input can resolve.
// All files live in a private temporary folder, never in the current one.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver.h"
#include "messages.h"
#include "object_loader.h"
#include "reserved_words.h"
#include "session.h"
#include "settings.h"
#include "tokeniser.h"

namespace {

namespace fs = std::filesystem;

// Names the community programs use most, and short ones that mutations hit
// easily; b and "Parallax Serial Terminal" name further objects themselves.
struct LibraryObject {
  const char* name;
  const char* text;
};
const LibraryObject kLibrary[] = {
    {"a",
     "CON\n  Size = 4\n  #0, Red, Green, Blue\nVAR\n  long value, table[Size]\n"
     "PUB get\n  return value\nPUB set(v)\n  value := v\n"
     "PUB add(x, y) : r | i\n  r := x + y\n  repeat i from 0 to Size - 1\n    table[i] += r\n"},
    {"b",
     "OBJ\n  inner : \"a\"\nCON\n  Mode = inner#Size * 2\n"
     "DAT\n        org 0\nentry   mov t, par\n        add t, #Mode\n"
     "        djnz t, #entry\nt       long 0\n        fit\n"
     "PUB start\n  return cognew(@entry, 0)\nPUB value\n  return inner.get + Mode\n"},
    {"FullDuplexSerial",
     "VAR\n  long rxp, txp, baud\n  byte buffer[16]\n"
     "PUB start(rxpin, txpin, mode, baudrate) : okay\n  rxp := rxpin\n  txp := txpin\n"
     "  baud := baudrate\n  okay := true\n"
     "PUB stop\nPUB rx : c\n  c := buffer[0]\nPUB rxcheck : c\n  c := -1\n"
     "PUB tx(c)\n  buffer[0] := c\n"
     "PUB str(s)\n  repeat strsize(s)\n    tx(byte[s++])\n"
     "PUB dec(v)\n  tx(v // 10 + \"0\")\n"
     "PUB hex(v, digits)\n  repeat digits\n    tx(lookupz((v <-= 4) & $F : \"0\"..\"9\", \"A\"..\"F\"))\n"
     "PUB bin(v, digits)\n  repeat digits\n    tx((v <-= 1) & 1 + \"0\")\n"},
    {"Parallax Serial Terminal",
     "OBJ\n  port : \"FullDuplexSerial\"\nCON\n  NL = 13\n  LF = 10\n"
     "PUB Start(baudrate) : okay\n  okay := port.start(31, 30, 0, baudrate)\n"
     "PUB Char(c)\n  port.tx(c)\nPUB Str(s)\n  port.str(s)\nPUB Dec(v)\n  port.dec(v)\n"
     "PUB Hex(v, digits)\n  port.hex(v, digits)\nPUB NewLine\n  Char(NL)\n"
     "PUB CharIn : c\n  c := port.rx\n"},
};

std::string Root;     // the private folder
std::string TopPath;  // where each input is written
std::string LibDir;
std::string OutBase;  // -o: the outputs' name without extension

void WriteBytes(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) {
    std::fprintf(stderr, "compile_fuzzer: cannot write %s\n", path.c_str());
    std::abort();
  }
}

void RemoveRoot() {
  std::error_code ec;
  fs::remove_all(Root, ec);
}

// What a run printed and wrote, as far as two runs that must agree do.
struct Outcome {
  std::vector<std::string> messages;
  int32_t lines = 0;
  std::string binary;
  std::string listing;
  bool operator==(const Outcome&) const = default;
};

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One tvkc run on the input with the extra options: the steps of RunCompiler
// without its banner and timing.
Outcome Compile(const std::vector<std::string>& extra) {
  std::error_code ec;
  fs::remove(OutBase + ".binary", ec);
  fs::remove(OutBase + ".list", ec);
  Settings = RunSettings();
  ResetCompileSession();
  // -d names a device so that no search runs; nothing is loaded without -p.
  std::vector<std::string> args = {"tvkc", "-b", "-e", "-c", "-l", "-s", "-w2", "-d", "/dev/null",
                                   "-L", LibDir, "-o", OutBase};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(TopPath);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (!ParseCommandLine(static_cast<int>(args.size()), argv.data())) std::abort();
  CompileTopFile(Settings.TopObjectName);
  Outcome outcome;
  for (int i = 0; i < Messages.NoteCount; ++i) outcome.messages.push_back(Messages.NoteTable[i].Message);
  for (int i = 0; i < Messages.WarningCount; ++i)
    outcome.messages.push_back(Messages.WarningTable[i].Message);
  for (int i = 0; i < Messages.ErrorCount; ++i)
    outcome.messages.push_back(Messages.ErrorTable[i].Message);
  outcome.lines = Counters.LineCount;
  PrintMessages(Session.ObjectList);
  FreeCompileSession();
  outcome.binary = ReadBytes(OutBase + ".binary");
  outcome.listing = ReadBytes(OutBase + ".list");
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string tmpl = (fs::temp_directory_path() / "tvkc-fuzz-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    std::perror("compile_fuzzer: mkdtemp");
    std::abort();
  }
  Root = buf.data();
  std::atexit(RemoveRoot);
  LibDir = Root + "/lib";
  fs::create_directories(Root + "/top");
  fs::create_directories(LibDir);
  fs::create_directories(Root + "/out");
  TopPath = Root + "/top/fz.spin";
  OutBase = Root + "/out/fz";
  for (const auto& o : kLibrary)
    WriteBytes(LibDir + "/" + o.name + ".spin", o.text, std::char_traits<char>::length(o.text));
  InitReservedWords();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteBytes(TopPath, data, size);
  // Plain, then with every optimisation and the extensions, which alone
  // reach the preprocessor, the removal of unused methods and the folds.
  const Outcome plain = Compile({});
  Compile({"-Oa"});
  // Reading a CON line on as it is compiled changes nothing a user sees.
  const int longLine = ConLongLineTokens;
  ConLongLineTokens = 1;
  const Outcome readOn = Compile({});
  ConLongLineTokens = longLine;
  if (!(readOn == plain)) {
    std::fprintf(stderr, "compile_fuzzer: CON lines read on as compiled differ from whole ones\n");
    std::abort();
  }
  return 0;
}
