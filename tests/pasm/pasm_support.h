// Helpers of the assembler tests: DAT programs of a few lines, the top
// object's DAT section cut out of a tvkc image, and message cases.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/compile.h"
#include "support/hex.h"
#include "support/run_tool.h"
#include "support/text.h"

namespace pasmtest {

using tvktest::CountOf;
using tvktest::Hex;
using tvktest::LowerHex;

inline uint32_t Word(const std::string& b, size_t at) {
  if (at + 2 > b.size()) return 0;
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}

// The bytes between the top object's tables and its first method's code.
inline std::string DatSection(const std::string& image) {
  if (image.size() < 24) return "";
  size_t start = 16 + 4 * (static_cast<unsigned char>(image[18]) +
                           static_cast<unsigned char>(image[19]));
  size_t end = 16 + Word(image, 20);
  if (end < start || end > image.size()) return "";
  return image.substr(start, end - start);
}

// A program: "PUB main" and a DAT block of the given lines, each indented
// unless it starts with "|" (then written from column 0, without the bar).
inline std::string DatProgram(const std::vector<std::string>& lines) {
  std::string s = "PUB main\nDAT\n";
  for (const auto& l : lines) {
    if (!l.empty() && l[0] == '|') s += l.substr(1) + "\n";
    else s += "        " + l + "\n";
  }
  return s;
}

using tvktest::Compiled;
using tvktest::CompileIn;
using tvktest::CompileSource;
using tvktest::Bytes;

inline std::string SharedDir() { return TVK_SHARED_DIR; }

// A DAT program that must print one message line: an error, after which no
// image is written, or a warning.
struct MessageCase {
  const char* what;
  std::vector<std::string> lines;  // as DatProgram takes them
  const char* message;             // the whole message line as printed
  bool error;
};

inline void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.what; }

inline std::string MessageCaseName(const testing::TestParamInfo<MessageCase>& i) {
  return i.param.what;
}

// Compiles the case with -w1: its message line is printed, and an image is
// written unless it is an error.
inline void ExpectMessage(const MessageCase& c) {
  Compiled b = CompileSource(DatProgram(c.lines), "-b -w1");
  EXPECT_NE(b.run.out.find(std::string(c.message) + "\n"), std::string::npos) << c.what << "\n" << b.run.out;
  EXPECT_EQ(b.binary.empty(), c.error) << c.what << "\n" << b.run.out;
}

using tvktest::ReadFile;
using tvktest::ReadTsv;

}  // namespace pasmtest
