// The tvkc command line, run as a user runs it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "driver.h"
#include "settings.h"
#include "support/run_tool.h"
#include "usb_device.h"

using namespace tvktest;

namespace {

// The usage text below the banner, for the device shown in its -d line.
std::string Usage(const std::string& device) {
  return "Program Usage :- tvkc (Options) Filename[.spin]\n"
         " -a            - Create Propeller object archive zipfile\n"
         " -b            - Write .binary file\n"
         " -c            - Write .dat file for C-Compiler (Drops a <filename.dat> file)\n"
         " -d <device>   - Device to load to (Default : " + device + ")\n"
         " -D <define>   - Define a pre-processor symbol (may be used multiple times)\n"
         " -e            - Write .eeprom file\n"
         " -f            - Double download baud rate\n"
         " -h            - Display this help information\n"
         " -l            - Generate listfile\n"
         " -L <Lib Path> - Add a library path or file holding library path(s) to the searchpath "
         "(may be used multiple times)\n"
         " -o <filename> - Output [.list/.eeprom/.binary/.zip] Filename (Defaults to input "
         "Filename without .spin)\n"
         " -O <options>  - Optimise Binary (HIGHLY EXPERIMENTAL!!!!!)\n"
         "    a          - Enable all optmisations (Be careful! No, really)\n"
         "    b          - Bigger constants (should be slightly faster at the expense of code "
         "size)\n"
         "    c          - Fold Constants\n"
         "    g          - Generic \"safe\" size optimisations for smaller/faster code, however "
         "not what the Parallax compiler will generate\n"
         "    r          - Remove unused Spin Methods\n"
         "    u          - Fold Unary \"-\" Operations on Constants if it will make the code "
         "smaller\n"
         "    x          - Non-Parallax compatible extensions\n"
         " -p[012]       - Program Chip on device (-d)\n"
         "    0          - Load Ram and run\n"
         "    1          - Load EEProm and shutdown\n"
         "    2          - Load EEProm and run\n"
         " -s            - Intersperse source in listfile (use with -l)\n"
         " -w[012]       - Error/Warning level - 0 - Errors only / 1 - Error/Warning / 2 - "
         "Error/Warning/Information (Default 0)\n"
         " -v            - Get program version information\n"
         "\n";
}

const std::string kBannerFirst = "Tevrik Compiler v0.15.3 - a Propeller Spin/PASM compiler\n";

// True when the two banner lines stand at `at` in out.
bool BannerAt(const std::string& out, size_t at) {
  if (out.compare(at, kBannerFirst.size(), kBannerFirst) != 0) return false;
  return out.compare(at + kBannerFirst.size(), 13, "Compiled for ") == 0;
}

bool UsbDevicePresent() { return FindUsbSerialDevice(false) != "/dev/ttyUSB0"; }

}  // namespace

TEST(SecondsFormat, Examples) {
  struct Case {
    int64_t ms;
    const char* text;
  } cases[] = {
      {0, "0"},          {1, "0.001"},        {10, "0.01"},         {1500, "1.5"},
      {12345, "12.345"}, {123456, "123.45"},  {100000, "100"},      {12345678, "12345.678"},
      {999, "0.999"},    {60000, "60"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatSeconds(c.ms / 1000.0), c.text) << c.ms;
}

TEST(CommandLine, NoArgumentsShowsUsage) {
  ScratchDir d;
  RunResult r = Tvkc(d.path(), "");
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(BannerAt(r.out, 0)) << r.out;
  EXPECT_EQ(WithoutBanner(r.out), Usage("")) << r.out;
  // 27 usage lines and the empty line after them.
  std::string usage = Usage("");
  EXPECT_EQ(std::count(usage.begin(), usage.end(), '\n'), 28);
}

// Every refusal: its own line (or the reader's), then the usage where the
// refusal shows it, exit code 1 and nothing compiled.
TEST(CommandLine, RefusalsPrintExactly) {
  const std::string prog = TVKC_PATH;
  struct Case {
    std::string args;
    std::string before;  // what precedes the banner
    bool usage;
    std::string device = "";
  } cases[] = {
      {"-p3 t.spin", "Invalid Load Mode\n", true},
      {"-p10 t.spin", "Invalid Load Mode\n", true},
      {"-p t.spin", "Invalid Load Mode\n", true},
      {"-w3 t.spin", "Invalid warning level!\n", true},
      {"-w-1 t.spin", "Invalid warning level!\n", true},
      {"-wx t.spin", "Invalid warning level!\n", true},
      {"-w1x t.spin", "Invalid warning level!\n", true},
      {"-w99999999999 t.spin", "Invalid warning level!\n", true},
      {"-Oz t.spin", "\nz is an invalid optimiser flag\n\n", true},
      {"-OcA t.spin", "\nA is an invalid optimiser flag\n\n", true},
      {"-OA t.spin", "\nA is an invalid optimiser flag\n\n", true},
      {"-h t.spin", "", true},
      {"-h", "", true},
      {"-bh t.spin", "", true},
      {"-q t.spin", prog + ": illegal option -- q\n", true},
      {"-bq t.spin", prog + ": illegal option -- q\n", true},
      {"t.spin -p", prog + ": option requires an argument -- p\n", true},
      {"-d /dev/x -h", "", true, "/dev/x"},
      {"-d /dev/x", "", true, "/dev/x"},  // no file name
      {"-d/dev/y -p9 t.spin", "Invalid Load Mode\n", true, "/dev/y"},
      {"-b", "", true},  // no file name
      // An -o name whose last part names no file (it would write out/.binary).
      {"-b -o out/ t.spin", "Invalid output filename - out/\n", true},
      {"-b -o . t.spin", "Invalid output filename - .\n", true},
      {"-b -o.. t.spin", "Invalid output filename - ..\n", true},
      {"-b -o out/.. t.spin", "Invalid output filename - out/..\n", true},
      {"-b -o out/. t.spin", "Invalid output filename - out/.\n", true},
      {"-b -o 'out\\' t.spin", "Invalid output filename - out\\\n", true},
      {"-b -o / t.spin", "Invalid output filename - /\n", true},
      {"-b -o '' t.spin", "Invalid output filename - \n", true},
      {"-o out/ -p9 t.spin", "Invalid output filename - out/\n", true},  // the first refusal
  };
  ScratchDir d;
  d.write("t.spin", "PUB main\n");
  std::filesystem::create_directory(d.file("out"));
  for (const auto& c : cases) {
    RunResult r = Tvkc(d.path(), c.args);
    EXPECT_EQ(r.code, 1) << c.args;
    EXPECT_TRUE(BannerAt(r.out, c.before.size())) << c.args << "\n" << r.out;
    EXPECT_EQ(WithoutBanner(r.out), c.before + (c.usage ? Usage(c.device) : ""))
        << c.args << "\n" << r.out;
    EXPECT_FALSE(d.exists("t.binary")) << c.args;
    // Nothing written anywhere, under any name.
    for (const auto& e : std::filesystem::recursive_directory_iterator(d.path()))
      EXPECT_TRUE(e.is_directory() || e.path().filename() == "t.spin") << c.args << ": " << e.path();
  }
}

// An -o name with a file in its last part names the outputs as before.
TEST(CommandLine, OutputNameNamesTheFiles) {
  struct Case {
    const char* args;
    const char* written;
  } cases[] = {
      {"-b -o out/demo t.spin", "out/demo.binary"},
      {"-b -o demo.bin t.spin", "demo.bin.binary"},
      {"-b -o ./demo t.spin", "demo.binary"},
      {"-b -o out/../up t.spin", "up.binary"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ScratchDir d;
    d.write("t.spin", "PUB main\n");
    std::filesystem::create_directory(d.file("out"));
    RunResult r = Tvkc(d.path(), c.args);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(d.exists(c.written));
    EXPECT_FALSE(d.exists("t.binary"));
  }
}

TEST(CommandLine, LibraryPathNotFoundHasNoUsage) {
  ScratchDir d;
  d.write("t.spin", "PUB main\n");
  RunResult r = Tvkc(d.path(), "-L /nonexistent t.spin");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "Library Path - /nonexistent - Not found\n");
}

// -v takes an argument only when it is attached: "-v n" shows the banner
// and leaves n as the file name.
TEST(CommandLine, VersionForms) {
  ScratchDir d;
  struct Case {
    const char* args;
    bool bare;
  } cases[] = {{"-vn", true}, {"-vn t.spin", true}, {"-v", false}, {"-v n", false},
               {"-vx", false}, {"-bvn", true}};
  for (const auto& c : cases) {
    RunResult r = Tvkc(d.path(), c.args);
    EXPECT_EQ(r.code, 1) << c.args;
    if (c.bare) {
      EXPECT_EQ(r.out, "0.15.3\n") << c.args;
    } else {
      EXPECT_TRUE(BannerAt(r.out, 0)) << c.args << r.out;
      EXPECT_EQ(WithoutBanner(r.out), "") << c.args << r.out;
    }
  }
}

TEST(CommandLine, MissingTopFilePrintsExactly) {
  for (const char* args : {"nosuch.spin", "-b nosuch.spin"}) {
    ScratchDir d;
    RunResult r = Tvkc(d.path(), args);
    EXPECT_EQ(r.code, 1) << args;
    std::string found = UsbDevicePresent() ? "Found a USB Serial Device\n" : "";
    EXPECT_EQ(MaskSeconds(WithoutBanner(r.out)),
              found + "\n - Unable to locate top file nosuch\n\nCompiled 0 Lines of Code in <s> Seconds\n")
        << args << "\n" << r.out;
    EXPECT_TRUE(std::filesystem::is_empty(d.path())) << args;  // nothing written
  }
}

TEST(CommandLine, ListSourceWithoutListingStillCompiles) {
  ScratchDir d;
  d.write("t.spin", "PUB main\n");
  RunResult r = Tvkc(d.path(), "-s -b t.spin");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out.rfind("-s specified without -l. List generation disabled\n", 0), 0u) << r.out;
  EXPECT_TRUE(BannerAt(r.out, r.out.find('\n') + 1)) << r.out;
  EXPECT_TRUE(d.exists("t.binary"));
  EXPECT_FALSE(d.exists("t.list"));
  r = Tvkc(d.path(), "-s -l t.spin");
  EXPECT_EQ(r.out.find("-s specified"), std::string::npos) << r.out;
  EXPECT_TRUE(d.exists("t.list"));
}

// The settings ParseCommandLine leaves, read in-process.
namespace {

struct Parsed {
  bool ok = false;
  std::string out;
};

Parsed Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "tvkc");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  Parsed p;
  p.ok = ParseCommandLine(static_cast<int>(args.size()), argv.data());
  std::fflush(stdout);
  p.out = testing::internal::GetCapturedStdout();
  return p;
}

}  // namespace

TEST(ParseCommandLine, DefaultsAndNames) {
  Parsed p = Parse({"top.spin"});
  ASSERT_TRUE(p.ok);
  EXPECT_FALSE(Settings.MakeArchive || Settings.MakeBinary || Settings.MakeDat ||
               Settings.MakeEeprom || Settings.MakeListing || Settings.ListSource);
  EXPECT_EQ(Settings.LoadBaud, 115200u);
  EXPECT_EQ(Settings.LoadMode, 0);
  EXPECT_EQ(Settings.OptimiseFlags, 0);
  EXPECT_EQ(Settings.WarningLevel, 0);
  EXPECT_EQ(Settings.TopObjectName, "top");
  EXPECT_EQ(Settings.OutputName, "top");
  EXPECT_EQ(Settings.LibraryPaths, StringList{"."});
  EXPECT_TRUE(Settings.Defines.empty());
  if (!UsbDevicePresent()) {
    // No /dev/ttyUSB* entry: the default device, and nothing said about it.
    EXPECT_EQ(Settings.LoadDevice, "/dev/ttyUSB0");
    EXPECT_EQ(p.out, "");
  } else {
    EXPECT_EQ(p.out, "Found a USB Serial Device\n");
    EXPECT_EQ(Settings.LoadDevice, FindUsbSerialDevice(false));
  }

  struct NameCase {
    const char* file;
    const char* top;
    const char* dir;
  } names[] = {
      {"dir/top.txt", "top", "dir/"},  {"a.b/c", "c", "a.b/"},   {"x.y.spin", "x.y", "."},
      {"/abs/p/Q.SPIN", "Q", "/abs/p/"}, {"w\\in.spin", "in", "w\\"}, {"plain", "plain", "."},
  };
  for (const auto& n : names) {
    ASSERT_TRUE(Parse({n.file}).ok) << n.file;
    EXPECT_EQ(Settings.TopObjectName, n.top) << n.file;
    EXPECT_EQ(Settings.OutputName, n.top) << n.file;
    ASSERT_FALSE(Settings.LibraryPaths.empty());
    EXPECT_EQ(Settings.LibraryPaths.front(), n.dir) << n.file;
  }
  ASSERT_TRUE(Parse({"-o", "out/name", "top.spin", "ignored.spin"}).ok);
  EXPECT_EQ(Settings.OutputName, "out/name");
  EXPECT_EQ(Settings.TopObjectName, "top");
  Settings = RunSettings();
}

TEST(ParseCommandLine, OptionsInCommandLineOrder) {
  ScratchDir d;
  std::filesystem::create_directories(d.file("lib1"));
  std::filesystem::create_directories(d.file("lib2"));
  d.write("paths.txt", d.file("lib2") + "\nnot/a/dir\r\n" + d.file("lib1") + "\n");
  struct Case {
    std::vector<std::string> args;
    int32_t optimise, mode, level;
    uint32_t baud;
  } cases[] = {
      {{"-Oxa", "t"}, -1, 0, 0, 115200},
      {{"-Oax", "t"}, -1, 0, 0, 115200},
      {{"-Obcgrux", "t"}, 0x3F, 0, 0, 115200},
      {{"-O", "c", "-Ou", "t"}, 0x05, 0, 0, 115200},
      {{"-p0", "t"}, 0, 1, 0, 115200},
      {{"-p", "1", "t"}, 0, 2, 0, 115200},
      {{"-p2", "-f", "t"}, 0, 3, 0, 230400},
      {{"-p", "", "t"}, 0, 1, 0, 115200},
      {{"t", "-bw2"}, 0, 0, 2, 115200},
      {{"-w", "1", "t"}, 0, 0, 1, 115200},
      {{"-w+1", "t"}, 0, 0, 1, 115200},
      {{"-w00000000002", "t"}, 0, 0, 2, 115200},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Parse(c.args).ok) << c.args[0];
    EXPECT_EQ(Settings.OptimiseFlags, c.optimise) << c.args[0];
    EXPECT_EQ(Settings.LoadMode, c.mode) << c.args[0];
    EXPECT_EQ(Settings.WarningLevel, c.level) << c.args[0];
    EXPECT_EQ(Settings.LoadBaud, c.baud) << c.args[0];
  }

  Parsed p = Parse({"-bce", "-al", "-s", "-DFOO", "-D", "bar", "-d", "/dev/mine", "-L",
                    d.file("lib1"), "-L" + d.file("paths.txt"), "dir/t.spin"});
  ASSERT_TRUE(p.ok) << p.out;
  EXPECT_EQ(p.out, "");  // -d given: no device search
  EXPECT_TRUE(Settings.MakeBinary && Settings.MakeDat && Settings.MakeEeprom &&
              Settings.MakeArchive && Settings.MakeListing && Settings.ListSource);
  EXPECT_EQ(Settings.Defines, (StringList{"FOO", "bar"}));
  EXPECT_EQ(Settings.LoadDevice, "/dev/mine");
  // The top file's directory first, then -L entries in order; a path-list
  // file gives its lines (a CR of a CR LF line end dropped).
  EXPECT_EQ(Settings.LibraryPaths,
            (StringList{"dir/", d.file("lib1"), d.file("lib2"), "not/a/dir", d.file("lib1")}));
  // The list is kept as an input, spelled as given; a -L folder is not.
  EXPECT_EQ(Settings.LibraryPathFiles, StringList{d.file("paths.txt")});
  // A second run starts from the defaults again.
  ASSERT_TRUE(Parse({"t"}).ok);
  EXPECT_FALSE(Settings.MakeBinary);
  EXPECT_TRUE(Settings.Defines.empty());
  EXPECT_EQ(Settings.LibraryPaths, StringList{"."});
  EXPECT_TRUE(Settings.LibraryPathFiles.empty());
  Settings = RunSettings();
}

// A path list saved with a UTF-8 byte-order mark: the mark opening the file
// is dropped, any other byte of a line stays.
TEST(ParseCommandLine, PathListByteOrderMark) {
  const std::string mark = "\xEF\xBB\xBF";
  struct Case {
    const char* what;
    std::string list;
    StringList lines;
  } cases[] = {
      {"mark, LF ends", mark + "lib1\nlib2\n", {"lib1", "lib2"}},
      {"mark, CR LF ends", mark + "lib1\r\nlib2\r\n", {"lib1", "lib2"}},
      {"mark, no line end", mark + "lib1", {"lib1"}},
      {"mark, then blanks", mark + " lib 1 \n", {" lib 1 "}},
      {"mark before an empty line", mark + "\nlib1\n", {"", "lib1"}},
      {"mark alone", mark, {}},
      {"a second mark stays", mark + mark + "lib1\n", {mark + "lib1"}},
      {"a mark on the second line stays", "lib1\n" + mark + "lib2\n", {"lib1", mark + "lib2"}},
      {"part of a mark stays", "\xEF\xBBlib1\n", {"\xEF\xBBlib1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir d;
    d.write("paths.txt", c.list);
    ASSERT_TRUE(Parse({"-L", d.file("paths.txt"), "t"}).ok);
    StringList expected{"."};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(Settings.LibraryPaths, expected);
  }
  Settings = RunSettings();
}

// End to end: the first folder of a list that opens with the mark is
// searched, and the image is the one that -L with the folder itself gives.
TEST(CommandLine, PathListWithByteOrderMarkFindsItsFirstFolder) {
  ScratchDir d;
  d.write("top.spin", "OBJ\n  s : \"ser\"\nPUB main\n  s.f\n");
  d.write("lib/ser.spin", "PUB f\nDAT\n  byte $5A\n");
  RunResult r = Tvkc(d.path(), "-b -o plain -L lib top.spin");
  ASSERT_EQ(r.code, 0) << r.out;
  const std::string image = d.read("plain.binary");
  for (const char* list : {"\xEF\xBB\xBFlib\n", "\xEF\xBB\xBFlib\r\nnowhere\r\n"}) {
    SCOPED_TRACE(list);
    d.write("paths.txt", list);
    std::filesystem::remove(d.file("top.binary"));
    r = Tvkc(d.path(), "-b -L paths.txt top.spin");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out.find("Unable to locate object"), std::string::npos) << r.out;
    ASSERT_TRUE(d.exists("top.binary"));
    EXPECT_EQ(d.read("top.binary"), image);
  }
}

// tvkc's command line run in the folder as the user nobody, for a test of a
// file that its mode keeps from being read: root reads any file. Empty when
// the tests run as root and setpriv cannot start tvkc as nobody here.
std::string AsUserWhomModesStop(const ScratchDir& d, const std::string& args) {
  const std::string tvkc = Quote(TVKC_PATH) + " ";
  if (geteuid() != 0) return tvkc + args;
  // nobody must reach the scratch folder (mkdtemp makes it 0700).
  chmod(d.path().c_str(), 0755);
  const std::string nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups " + tvkc;
  if (RunIn(d.path(), nobody + "-vn").out != "0.15.3\n") return "";
  return nobody + args;
}

// A path-list file that exists but cannot be read is a failure no routine
// handles: the run ends with 217, and the report says why.
TEST(CommandLine, UnreadablePathListEndsWith217) {
  ScratchDir d;
  d.write("t.spin", "PUB main\n");
  d.write("paths.txt", ".\n");
  chmod(d.file("paths.txt").c_str(), 0);
  const std::string command = AsUserWhomModesStop(d, "-L paths.txt t.spin");
  if (command.empty()) GTEST_SKIP() << "running with rights to read any file";
  RunResult r = RunIn(d.path(), command);
  EXPECT_EQ(r.code, 217) << r.out;
  EXPECT_EQ(r.out.find("Loading Object"), std::string::npos) << r.out;
  EXPECT_EQ(WithoutDeviceLine(r.out),
            "Unhandled failure: Unable to read library path file paths.txt: Permission denied\n");
}

// Standard output that cannot take what the run prints ends the run with
// 217, whatever it would have ended with; the report goes to standard
// error, and no output file is written.
TEST(CommandLine, FailedStandardOutputEndsWith217) {
  struct Case {
    const char* what;
    std::string args;
    int code;  // the exit code when standard output works
  } cases[] = {
      {"outputs asked for", "-b -e -l t.spin", 0},
      {"compiled only", "t.spin", 0},
      {"an error recorded", "-b e.spin", 1},
      {"the version", "-vn", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir d;
    d.write("t.spin", "PUB main\n");
    d.write("e.spin", "PUB main\n  x := 1\n");
    EXPECT_EQ(Tvkc(d.path(), c.args).code, c.code);
    ScratchDir full;
    full.write("t.spin", "PUB main\n");
    full.write("e.spin", "PUB main\n  x := 1\n");
    RunResult r = Tvkc(full.path(), c.args + " >/dev/full");
    EXPECT_EQ(r.code, 217) << r.out;
    EXPECT_EQ(r.out, "Unhandled failure: Unable to write to standard output: No space left on device\n");
    for (const char* output : {"t.binary", "t.eeprom", "t.list", "e.binary"})
      EXPECT_FALSE(full.exists(output)) << output;
  }
}

// Exit codes of a compilation: 0 for a clean run, also with warnings; 1 as
// soon as an error was recorded, after the messages and the statistics.
TEST(CommandLine, ExitCodeFollowsTheErrors) {
  ScratchDir d;
  d.write("w.spin", "#warn hi\nPUB main\n");
  RunResult r = Tvkc(d.path(), "-Ox -w1 -b w.spin");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("\nw(1,7) Warning : hi\n#warn hi\n______^\n\n"), std::string::npos) << r.out;
  EXPECT_TRUE(d.exists("w.binary"));
  d.write("e.spin", "PUB main\n  x := 1\n");
  r = Tvkc(d.path(), "-b e.spin");
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(MaskSeconds(r.out).find("e(2,3) Error : Unresolved Symbol - x\n  x := 1\n__^\n\n"
                                    "Compiled 2 Lines of Code in <s> Seconds\n"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(d.exists("e.binary"));
}
