// The tvkc command line, run as a user runs it.
#include <gtest/gtest.h>

#include "settings.h"
#include "support/run_tool.h"

using namespace tvktest;

namespace {

// Counts the lines of s that start with prefix, where a line runs up to each '\n' or to the end of
// s, so a last line with no newline is still checked and an empty string gives 0; for "a\n-b" and
// prefix "-" it returns 1.
int CountLines(const std::string& s, const std::string& prefix) {
  int n = 0;
  size_t at = 0;
  while (at < s.size()) {
    size_t e = s.find('\n', at);
    if (e == std::string::npos) e = s.size();
    if (s.compare(at, prefix.size(), prefix) == 0) ++n;
    // Moving past the newline, or one past the end when there is none, is what ends the loop.
    at = e + 1;
  }
  return n;
}

}  // namespace

// Milliseconds become seconds through division by 1000.0; as the cases show, trailing zeros and
// the point are dropped, so 1500 reads "1.5" and 60000 reads "60".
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

// With no arguments tvkc exits with code 1 after printing its banner and the full usage text.
TEST(CommandLine, NoArgumentsShowsUsage) {
  ScratchDir d;
  RunResult r = Tvkc(d.path(), "");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("Tevrik Compiler v0.15.3"), std::string::npos);
  EXPECT_NE(r.out.find("Program Usage :- tvkc (Options) Filename[.spin]\n"), std::string::npos);
  EXPECT_NE(r.out.find(" -d <device>   - Device to load to (Default : )\n"), std::string::npos);
  EXPECT_NE(r.out.find(" -v            - Get program version information\n\n"), std::string::npos);
  // 27 usage lines: count the option and sub-option lines.
  EXPECT_EQ(CountLines(r.out, " -") + CountLines(r.out, "    ") + 1, 27);
}

// Each case holds the arguments, text the output must contain, and whether the usage text must
// follow; every refusal exits with code 1.
TEST(CommandLine, Refusals) {
  struct Case {
    const char* args;
    const char* expect;
    bool usage;
  } cases[] = {
      {"-p3 t.spin", "Invalid Load Mode\n", true},
      {"-p t.spin", "Invalid Load Mode\n", true},
      {"-w3 t.spin", "Invalid warning level!\n", true},
      {"-w-1 t.spin", "Invalid warning level!\n", true},
      {"-wx t.spin", "Invalid warning level!\n", true},
      {"-Oz t.spin", "\nz is an invalid optimiser flag\n\n", true},
      {"-OA t.spin", "\nA is an invalid optimiser flag\n\n", true},
      {"-L /nonexistent t.spin", "Library Path - /nonexistent - Not found\n", false},
      {"-h", "Program Usage", true},
      {"-q t.spin", ": illegal option -- q\n", true},
      {"t.spin -p", ": option requires an argument -- p\n", true},
      {"-d /dev/x", "(Default : /dev/x)", true},
  };
  ScratchDir d;
  for (const auto& c : cases) {
    RunResult r = Tvkc(d.path(), c.args);
    EXPECT_EQ(r.code, 1) << c.args;
    EXPECT_NE(r.out.find(c.expect), std::string::npos) << c.args << "\n" << r.out;
    EXPECT_EQ(r.out.find("Program Usage") != std::string::npos, c.usage) << c.args;
    // Both finds agree only when no "Compiled " line appears (both npos) or it is "Compiled for ",
    // so a refusal never prints a compile summary.
    EXPECT_EQ(r.out.find("Compiled "), r.out.find("Compiled for ")) << c.args;
  }
}

// -vn prints the bare version and -v the banner without usage, both with exit code 1.
TEST(CommandLine, Version) {
  ScratchDir d;
  RunResult r = Tvkc(d.path(), "-vn");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "0.15.3\n");
  r = Tvkc(d.path(), "-v");
  EXPECT_EQ(r.code, 1);
  // rfind with position 0 checks that the output begins with the banner.
  EXPECT_EQ(r.out.rfind("Tevrik Compiler v0.15.3", 0), 0u);
  EXPECT_EQ(r.out.find("Program Usage"), std::string::npos);
}

// A missing top file still ends with a summary of 0 lines, its seconds masked, and writes no
// image; the message names the file without .spin.
TEST(CommandLine, MissingTopFile) {
  ScratchDir d;
  RunResult r = Tvkc(d.path(), "-b nosuch.spin");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("\n - Unable to locate top file nosuch\n\n"), std::string::npos)
      << r.out;
  EXPECT_NE(MaskSeconds(r.out).find("Compiled 0 Lines of Code in <s> Seconds\n"),
            std::string::npos);
  EXPECT_FALSE(d.exists("nosuch.binary"));
}

// The notice must be the very first output, as rfind at position 0 checks.
TEST(CommandLine, ListSourceWithoutListing) {
  ScratchDir d;
  RunResult r = Tvkc(d.path(), "-s nosuch.spin");
  EXPECT_EQ(r.out.rfind("-s specified without -l. List generation disabled\n", 0), 0u) << r.out;
}
