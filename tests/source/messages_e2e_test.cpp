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
  std::string source;  // t.spin's bytes
  std::string args;
  std::vector<std::string> expected;  // each must appear in the output
  std::vector<std::string> absent;    // none may appear
};

void RunCases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.write("t.spin", c.source);
    auto r = Tvkc(dir.path(), c.args + " t.spin");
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

// The texts of #warn, #info and #error and the name of "Already Defined"
// are shown as the file spells them: UTF-8 as UTF-8 (a character past
// U+FFFF whole), Latin-1 as its bytes, a 16-bit file in UTF-8 (a pair as one
// character of two columns).
TEST(LexicalEndToEnd, PreprocessorTextsAsTheFileSpellsThem) {
  const std::string cafe = "caf\xC3\xA9", arrow = "\xE2\x86\x90", tile = "\xF0\x9F\x80\x8A";
  const std::string grin = "\xF0\x9F\x98\x80";
  RunCases({
      {"#warn " + cafe + " " + arrow + " " + tile + " end\n#info \xCF\x80 \xE2\x89\x88 3\n"
       "#error \xCE\xA9!\nPUB main\n",
       "-Ox -w2",
       {"t(1,7) Warning : " + cafe + " " + arrow + " " + tile + " end\n#warn " + cafe + " " + arrow +
            " " + tile + " end\n______^\n",
        "t(2,7) Note : \xCF\x80 \xE2\x89\x88 3\n", "t - Error at (3,8) \xCE\xA9!\n"},
       {}},
      {"#define " + cafe + "\n#define " + cafe + "\nPUB main\n", "-Ox",
       {"t - Error at (2,13) Error - " + cafe + " - Already Defined!\n#define " + cafe + "\n"}, {}},
      {"#warn caf\xE9 \xB0\n#define \xE9\n#define \xE9\nPUB main\n", "-Ox -w1",
       {"t(1,7) Warning : caf\xE9 \xB0\n", "t - Error at (3,10) Error - \xE9 - Already Defined!\n"}, {}},
      {tvktest::Utf16le(u"#warn caf\u00E9 \u2190 \U0001F600!\r\n#define \U0001F600\r\n"
                        u"#define \U0001F600\r\nPUB main\r\n"),
       "-Ox -w1",
       {"t(1,7) Warning : " + cafe + " " + arrow + " " + grin + "!\n#warn " + cafe + " " + arrow +
            " " + grin + "!\n______^\n",
        "t - Error at (3,11) Error - " + grin + " - Already Defined!\n#define " + grin +
            "\n__________^\n"},
       {}},
  });
}

// -D names and the names of the directives are compared character by
// character, as file names are: ASCII letters without regard to case, no
// other letter so; a name the source spells in UTF-8, Latin-1 or 16-bit
// text is the one -D gives in UTF-8. A letter the font lacks is no "?".
TEST(LexicalEndToEnd, DefinedNamesComparedAsFileNames) {
  const std::string cafe = "caf\xC3\xA9", snowman = "\xE2\x98\x83";
  auto ifdef = [](const std::string& name) {
    return "#ifdef " + name + "\n#error on\n#else\n#error off\n#endif\nPUB main\n";
  };
  const std::string on = "t - Error at (2,8) on\n", off = "t - Error at (4,8) off\n";
  auto d = [](const std::string& name) { return "-Ox -D " + tvktest::Quote(name); };
  RunCases({
      {ifdef(cafe), d(cafe), {on}, {off}},
      {ifdef(cafe), d("CAF\xC3\xA9"), {on}, {off}},
      {ifdef(cafe), d("CAF\xC3\x89"), {off}, {on}},
      {ifdef(cafe), d("cafe"), {off}, {on}},
      {ifdef(cafe), d("caf\xE9"), {on}, {off}},
      {ifdef("caf\xE9"), d(cafe), {on}, {off}},
      {ifdef("\xE2\x86\x90"), d("\xE2\x86\x90"), {on}, {off}},
      {ifdef(snowman), d(snowman), {on}, {off}},
      {ifdef(snowman), d("?"), {off}, {on}},
      {ifdef(snowman), d("\xE2\x98\x85"), {off}, {on}},
      {tvktest::Utf16le(u"#ifdef caf\u00E9\U0001F600\r\n#error on\r\n#endif\r\nPUB main\r\n"),
       d(cafe + "\xF0\x9F\x98\x80"), {on}, {}},
      {"#ifndef " + cafe + "\n#error on\n#elseifdef " + cafe + "\n#error off\n#endif\nPUB main\n",
       d(cafe), {off}, {on}},
      {"#ifdef x\n#elseifndef " + cafe + "\n#error on\n#else\n#error off\n#endif\nPUB main\n",
       d(cafe), {"t - Error at (5,8) off\n"}, {"(3,8) on"}},
      {"#undef CAF\xC3\xA9\n" + ifdef(cafe), d(cafe), {"t - Error at (5,8) off\n"}, {"(3,8) on"}},
      {"#define " + cafe + "\nPUB main\n", d(cafe),
       {"t - Error at (1,13) Error - " + cafe + " - Already Defined!\n"}, {}},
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
