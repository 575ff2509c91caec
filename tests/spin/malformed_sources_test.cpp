// Malformed method bodies and DAT lines, generated from a fixed seed out of
// the words and symbols of the language: every one must come back (no
// statement or operand path may leave the cursor in place), and every one
// either compiles or records an error. Under the sanitizer build this also
// checks that no path reads, writes or leaks memory it should not.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/in_process.h"

namespace {

// A small deterministic generator, so a failure names a reproducible case.
struct Lcg {
  uint32_t state;
  uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  size_t Below(size_t n) { return Next() % n; }
};

const std::vector<std::string> kSpinWords = {
    "a", "b", "i", "x", "result", ":=", "+=", "-", "+", "*", "(", ")", "[", "]", ",", ":",
    "..", "@", "@@", "~", "~~", "++", "--", "?", "!", "NOT", "AND", "1", "2", "$", "3.5",
    "\"ab\"", "repeat", "if", "else", "elseif", "ifnot", "case", "other", "next", "quit",
    "return", "abort", "while", "until", "from", "to", "step", "lookup", "lookdownz",
    "string", "strsize", "cognew", "coginit", "float", "round", "trunc", "constant",
    "bytecode", "byte", "word", "long", "outa", "spr", "dira", "f", "g", "s", "s#K", "s.go",
    "s[1].go", "\\", "#", ".", "lockset", "locknew", "waitcnt", "clkfreq", "reboot", "||",
    "^^", "<#", "#>", "==", "|", "<=", "=<"};

const std::vector<std::string> kDatWords = {
    "mov", "x", "#", "$", ",", "1", "nop", "org", "res", "fit", "long", "byte", "word", ":l",
    "jmp", "call", "#:l", "wz", "wc", "nr", "wr", "if_z", "lab", "lab_ret", "ret", "(", ")",
    "[", "]", "file", "\"t.spin\"", "rdlong", "@x", "1.5", "-"};

// Sound lines, mixed in so that some programs compile and the malformed
// lines meet the state that sound ones leave.
const std::vector<std::string> kSpinLines = {
    "a := b + 1", "repeat i from 0 to 3", "if a", "else", "case a", "1: b := 2", "other: quit",
    "repeat 2", "result := lookupz(a: 1, 2..4)", "s[a].go(string(\"x\"))", "x~~", "next",
    "while a < 3", "a := f(s#K)", "outa[3..1] := i"};

const std::vector<std::string> kDatLines = {
    "org 0", "x long 1, 2[3]", "mov x, #5 wz", "call #lab", "lab nop", "lab_ret ret", ":l jmp #:l",
    "res 2", "fit"};

std::string Words(Lcg& g, const std::vector<std::string>& words, size_t most) {
  std::string line;
  size_t n = 1 + g.Below(most);
  for (size_t i = 0; i < n; ++i) {
    if (i) line += ' ';
    line += words[g.Below(words.size())];
  }
  return line;
}

std::string Program(Lcg& g) {
  static const size_t kIndents[] = {1, 2, 2, 3, 4, 6};
  std::string s = "OBJ\n  s[2] : \"sub\"\nVAR\n  long x\nPUB main | a, b, i\n";
  size_t lines = 1 + g.Below(6);
  for (size_t l = 0; l < lines; ++l)
    s += std::string(kIndents[g.Below(6)], ' ') +
         (g.Below(10) < 7 ? kSpinLines[g.Below(kSpinLines.size())] : Words(g, kSpinWords, 8)) +
         "\n";
  s += "PRI f(p)\n  result := p\nPRI g\n";
  if (g.Below(3) == 0) {
    s += "DAT\n";
    size_t dat = 1 + g.Below(4);
    for (size_t l = 0; l < dat; ++l)
      s += std::string(g.Below(2) ? 8 : 0, ' ') +
           (g.Below(10) < 7 ? kDatLines[g.Below(kDatLines.size())] : Words(g, kDatWords, 6)) +
           "\n";
  }
  return s;
}

}  // namespace

TEST(MalformedSources, EveryOneComesBack) {
  const std::string sub = "CON\n  K = 3\nPUB go(q)\n  result := q\n";
  Lcg g{20261216u};
  int compiled = 0, refused = 0;
  for (int n = 0; n < 400; ++n) {
    std::string src = Program(g);
    auto r = tvktest::unlinked::CompileFiles({{"t", src}, {"sub", sub}});
    ASSERT_TRUE(r.loaded || !r.errors.empty()) << src;
    if (r.errors.empty()) ++compiled;
    else ++refused;
  }
  std::printf("%d compiled, %d refused\n", compiled, refused);
  // The generator must reach both outcomes to be worth running.
  EXPECT_GT(compiled, 0);
  EXPECT_GT(refused, 0);
}
