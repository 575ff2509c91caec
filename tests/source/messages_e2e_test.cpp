// The tokeniser's and the preprocessor's messages as tvkc prints them, from
// small sources compiled in a scratch folder.
#include <gtest/gtest.h>

#include "support/refused.h"
#include "support/run_tool.h"
#include "support/text.h"

using tvktest::ScratchDir;
using tvktest::Tvkc;
using namespace std::string_literals;

namespace {

struct Case {
  const char* source;
  const char* args;
  std::vector<std::string> expected;  // each must appear in the output
  std::vector<std::string> absent;    // none may appear
};

void RunCases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.write("t.spin", c.source);
    auto r = Tvkc(dir.path(), std::string(c.args) + " t.spin");
    for (const auto& e : c.expected)
      EXPECT_NE(r.out.find(e), std::string::npos) << c.source << "\nmissing: " << e << "\n" << r.out;
    for (const auto& a : c.absent)
      EXPECT_EQ(r.out.find(a), std::string::npos) << c.source << "\nunexpected: " << a << "\n"
                                                  << r.out;
  }
}

// Each lexical error as tvkc prints it: the message, the source line, the
// caret line, the line count; exit code 1 and no image.
TEST(LexicalEndToEnd, ErrorsPrintExactly) {
  const tvktest::RefusedSource cases[] = {
      {"PUB main\n  x := `\n",
       "t - Error at (2,8) Tokeniser Error - Unrecognised Value (`)\n  x := `\n_______^\n", 2},
      {"PUB main\n  x := 1 }\n",
       "t - Error at (2,10) \"}\" must be preceeded by \"{\"\n  x := 1 }\n_________^\n", 2},
      {"PUB main\n  x := (1\n", "t - Error at (2,10) Missing Bracket\n  x := (1\n_________^\n", 2},
      {"PUB main\n{ open\n", "t - Mismatched Braces\n", 1},
      {"PUB main\n  x := $1_0000_0000\n",
       "t - Error at (2,8) Constant exceeds 32 bits\n  x := $1_0000_0000\n_______^\n", 2},
      {"PUB main\n  x := 4294967296\n",
       "t - Error at (2,8) Constant exceeds 32 bits\n  x := 4294967296\n_______^\n", 2},
      {"PUB main\n  x := \"\"\n",
       "t - Error at (2,8) Nil char/string length!\n  x := \"\"\n_______^\n", 2},
      {"PUB main\n  x := \"abc\n",
       "t - Error at (2,8) String missing '\"'\n  x := \"abc\n_______^\n", 2},
      // A float exponent beyond the table of powers of ten is no number.
      {"PUB main\n  x := 1e50\n",
       "t - Error at (2,12) Invalid numeric representation\n  x := 1e50\n___________^\n", 2},
      // A digit above the base, like a letter in a binary literal, where the
      // literal ends.
      {"PUB main\n  x := %1021\n",
       "t - Error at (2,13) Invalid numeric representation\n  x := %1021\n____________^\n", 2},
      {"PUB main\n  x := %%19\n",
       "t - Error at (2,12) Invalid numeric representation\n  x := %%19\n___________^\n", 2},
      {"CON\n  SPEED = 1\n  Speed = 2\nPUB main\n",
       "t(3,3) Error : Symbol Speed is already defined!\n  Speed = 2\n__^\n", 4},
      // Line ends report the open brackets; the text's end does not.
      {"PUB main | a\n  a := (((1\n",
       "t - Error at (2,12) Missing Bracket\n  a := (((1\n___________^\n"
       "t - Error at (3,1) Missing Bracket\n\n^\n",
       1},
      // The line under a message is the whole line, a NUL in it included.
      {"`\0 tail\n"s, "t - Error at (1,1) Tokeniser Error - Unrecognised Value (`)\n`\0 tail\n^\n"s,
       0},
      // It is the file's own line: UTF-8 as UTF-8 (the caret under the
      // character's column), Latin-1 as its bytes, a 16-bit file in UTF-8,
      // a UTF-8 byte-order mark not at all; so is a character the message
      // quotes.
      {"PUB main\n  x := \"\xC2\xB0\xE2\x86\x90\" `\n",
       "t - Error at (2,13) Tokeniser Error - Unrecognised Value (`)\n"
       "  x := \"\xC2\xB0\xE2\x86\x90\" `\n____________^\n",
       2},
      {"PUB main\n  x := \"\xB0\" `\n",
       "t - Error at (2,12) Tokeniser Error - Unrecognised Value (`)\n  x := \"\xB0\" `\n___________^\n",
       2},
      {tvktest::Utf16le(u"PUB main\r\n  x := \"\U0001F600\u00E9\" `\r\n"),
       "t - Error at (2,14) Tokeniser Error - Unrecognised Value (`)\n"
       "  x := \"\xF0\x9F\x98\x80\xC3\xA9\" `\n_____________^\n",
       2},
      {"\xEF\xBB\xBF\xC3\xA9`\n",
       "t - Error at (1,1) Tokeniser Error - Unrecognised Value (\xC3\xA9)\n\xC3\xA9`\n^\n", 1},
      {"PUB main\n  \xE9\n", "t - Error at (2,3) Tokeniser Error - Unrecognised Value (\xE9)\n  \xE9\n__^\n", 1},
  };
  for (const auto& c : cases) tvktest::ExpectRefused(c);
}

// (The errors above are not repeated here.)
TEST(LexicalEndToEnd, TokeniserMessages) {
  RunCases({
      {"PUB main\n{{ open\n", "", {"Compiled 1 Lines of Code"}, {"Mismatched"}},
      {"PUB main\n  result := $FFFF_FFFF\n", "", {"Compiled 2 Lines"}, {"Error"}},
      {"PUB main\n  x := 12AB\n", "", {"t - Error at (2,12) Invalid numeric representation\n"}, {}},
      {"PUB main\n  x := 1)\n", "", {"t - Error at (2,9) Parentheses count mismatch\n"}, {}},
  });
}

TEST(LexicalEndToEnd, Preprocessor) {
  const char* src = "#ifdef FOO\n#error foo on\n#else\n#error foo off\n#endif\nPUB main\n";
  RunCases({
      {src, "-Ox -DFOO", {"t - Error at (2,8) foo on\n"}, {"foo off"}},
      {src, "-Ox -Dfoo", {"t - Error at (2,8) foo on\n"}, {"foo off"}},
      {src, "-Oa -DFOO", {"t - Error at (2,8) foo on\n"}, {"foo off"}},
      {src, "-Ox", {"t - Error at (4,8) foo off\n"}, {"foo on"}},
      {src, "-DFOO", {}, {"Error at (2,8) foo on", "Error at (4,8) foo off"}},
      {"#endif\nPUB main\n", "-Ox", {"t - Error at (1,7) Error #endif with no #if\n"}, {}},
      {"#define X\n#define X\nPUB main\n", "-Ox", {"t - Error at (2,10) Error - X - Already Defined!\n"}, {}},
      {"#warn Check this\nPUB main\n", "-Ox -w1", {"t(1,7) Warning : Check this\n#warn Check this\n______^\n"}, {}},
      {"#warn Check this\nPUB main\n", "-Ox", {}, {"Check this"}},
      {"#info For you\nPUB main\n", "-Ox -w2", {"t(1,7) Note : For you\n"}, {}},
      {"#ifdef X\nPUB main\n", "-Ox", {"t - We are short an #endif\n"}, {}},
      // -D names and #DEFINE share one list.
      {"#define foo\nPUB main\n", "-Ox -DFOO", {"t - Error at (1,12) Error - foo - Already Defined!\n"}, {}},
      {"#undef FOO\n#ifdef foo\n#error still\n#endif\nPUB main\n", "-Ox -DFOO -Dfoo", {}, {"still"}},
  });
}

// A UTF-8 byte-order mark before the first line, in the top file and in a
// sub-object, changes nothing: the same image, and a directive in the first
// line still stands in column 0.
TEST(LexicalEndToEnd, Utf8ByteOrderMarkIsSkipped) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string top = "CON\n  X = 5\nOBJ\n  s : \"sub\"\nPUB main\n  result := X\n  s.go\n";
  const std::string sub = "PUB go\n";
  ScratchDir plain, marked;
  plain.write("t.spin", top);
  plain.write("sub.spin", sub);
  marked.write("t.spin", bom + top);
  marked.write("sub.spin", bom + sub);
  auto a = Tvkc(plain.path(), "-b t.spin");
  auto b = Tvkc(marked.path(), "-b t.spin");
  EXPECT_EQ(b.code, 0) << b.out;
  ASSERT_TRUE(plain.exists("t.binary") && marked.exists("t.binary")) << a.out << b.out;
  EXPECT_EQ(marked.read("t.binary"), plain.read("t.binary"));
  RunCases({{"\xEF\xBB\xBF#error first line\nPUB main\n", "-Ox",
             {"t - Error at (1,8) first line\n#error first line\n"}, {}}});
}

// The defines live for the whole run: a name that the top object defines is
// defined in the objects loaded after it.
TEST(LexicalEndToEnd, DefinesCarryIntoLaterObjects) {
  ScratchDir dir;
  dir.write("t.spin", "#define SHARED\nOBJ\n  s : \"sub\"\nPUB main\n  s.go\n");
  dir.write("sub.spin", "#ifdef shared\n#error seen in sub\n#endif\nPUB go\n");
  auto r = Tvkc(dir.path(), "-Ox t.spin");
  EXPECT_NE(r.out.find("sub - Error at (2,8) seen in sub\n"), std::string::npos) << r.out;
  r = Tvkc(dir.path(), "-b t.spin");  // without -Ox neither file has directives
  EXPECT_EQ(r.out.find("Error at (2,8) seen in sub"), std::string::npos) << r.out;
}

}  // namespace
