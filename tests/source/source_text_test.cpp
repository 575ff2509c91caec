// Source decoding: bytes to the chip's text and the list of source lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "source_text.h"
#include "support/files.h"
#include "support/text.h"
#include "tokens.h"

namespace {

struct Decoded {
  std::string text;
  StringList lines;
};

StringList LinesOf(const SourceText& source) {
  StringList lines;
  for (size_t i = 0; i < source.size(); ++i) lines.emplace_back(source.Line(i));
  return lines;
}

Decoded Decode(const std::string& bytes) {
  SourceText source;
  Decoded d;
  d.text = DecodeSourceFile(reinterpret_cast<const uint8_t*>(bytes.data()),
                            static_cast<uint32_t>(bytes.size()), source);
  EXPECT_EQ(source.Text(), d.text);
  d.lines = LinesOf(source);
  return d;
}

using tvktest::Utf16le;

}  // namespace

TEST(SourceText, LineEnds) {
  struct Case {
    std::string bytes;
    std::string text;
    StringList lines;
  } cases[] = {
      {"", std::string("\n\0", 2), {""}},
      {"ab", std::string("ab\n\0", 4), {"ab"}},
      {"ab\n", std::string("ab\n\n\0", 5), {"ab", ""}},
      {"a\r\nb", std::string("a\nb\n\0", 5), {"a", "b"}},
      {"a\n\rb", std::string("a\nb\n\0", 5), {"a", "b"}},
      {"a\rb", std::string("a\nb\n\0", 5), {"a", "b"}},
      {"a\r\rb", std::string("a\n\nb\n\0", 6), {"a", "", "b"}},
      {"a\r\n\nb", std::string("a\nb\n\0", 5), {"a", "b"}},
      {"a\r\n\r\nb", std::string("a\n\nb\n\0", 6), {"a", "", "b"}},
      {"a\r\t\nb", std::string("a\n        b\n\0", 13), {"a", "        b"}},
  };
  for (const auto& c : cases) {
    Decoded d = Decode(c.bytes);
    EXPECT_EQ(d.text, c.text);
    EXPECT_EQ(d.lines, c.lines);
  }
}

// Plain bytes go over in runs, eight at a time where they can: every byte that
// is not plain (tab, line end, a UTF-8 lead byte, a NUL kept as text) must
// still be met wherever it stands in a run.
TEST(SourceText, SpecialBytesAtEveryOffsetOfARun) {
  struct Special {
    std::string bytes, text;
    int lines;
  } specials[] = {
      {"\t", "        ", 1},
      {"\r\n", "\n", 2},
      {"\n", "\n", 2},
      {"\r", "\n", 2},
      {"\xC3\xA9", "\xE9", 1},
      {"\xE2\x86\x90", "\x02", 1},
      {std::string(1, '\0'), std::string(1, '\0'), 1},
  };
  for (const Special& sp : specials) {
    for (int at = 0; at < 20; ++at) {
      std::string before(at, 'a'), after(19 - at, 'b');
      Decoded d = Decode(before + sp.bytes + after);
      EXPECT_EQ(d.text, before + sp.text + after + std::string("\n\0", 2)) << at;
      ASSERT_EQ(d.lines.size(), static_cast<size_t>(sp.lines)) << at;
      if (sp.lines == 2) {
        EXPECT_EQ(d.lines[0], before);
        EXPECT_EQ(d.lines[1], after);
      } else {
        EXPECT_EQ(d.lines[0], before + sp.text + after);
      }
    }
  }
}

TEST(SourceText, TabsAreEightBlanks) {
  Decoded d = Decode("ab\tc");
  EXPECT_EQ(d.lines[0], "ab        c");
  EXPECT_EQ(d.lines[0].find('c'), 10u);
}

TEST(SourceText, CharacterMapping) {
  struct Case {
    std::string bytes;
    std::string line;
  } cases[] = {
      {"\xC3\xA9", "\xE9"},
      {"\xE2\x86\x90", "\x02"},
      {"\xE2\x82\xAC", "\xA4"},
      {"\x80", "\x80"},
      {"\xBF", "\xBF"},
      {"\xF8", "\xF8"},
      {"\xFF", "\xFF"},
      // Over-long forms start no sequence: each byte stands for itself.
      {"\xC1\x81", "\xC1\x81"},
      {std::string("\xC0\x80", 2), std::string("\xC0\x80", 2)},
      {"\xC0\x8A", "\xC0\x8A"},
      {"\xE0\x80\xA2", "\xE0\x80\xA2"},
      {"\xE0\x9F\xBF", "\xE0\x9F\xBF"},
      {"\xF0\x80\x80\x8A", "\xF0\x80\x80\x8A"},
      {"\xF0\x8F\xBF\xBF", "\xF0\x8F\xBF\xBF"},
      // The shortest forms just past them are sequences; surrogates and codes
      // past U+10FFFF too, which the font lacks.
      {"\xC2\x80", "\x80"},
      {"\xE0\xA0\x80", "?"},
      {"\xF0\x90\x80\x80", "?"},
      {"\xED\xA0\x80", "?"},
      {"\xF4\x90\x80\x80", "?"},
      // Lead bytes F5 to F7 start only codes past U+10FFFF: one "?" too.
      {"\xF5\x80\x80\x80", "?"},
      {"\xF6\x80\x80\x80", "?"},
      {"\xF7\xBF\xBF\xBF", "?"},
      {"x\xEF\xBB\xBF", "x?"},  // a byte-order mark after the start is a character
      {"\xF0\x9F\x98\x80", "?"},
      {"\xE2\x88\x9E", "\xFF"},
      {"\xE2\x94\x8C", "\x9F"},
      {"\xC3", "\xC3"},  // cut-off sequence: the lead byte alone
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.bytes).lines[0], c.line) << c.bytes;
}

TEST(SourceText, SixteenBit) {
  Decoded a = Decode(Utf16le("PUB main\r\n  x := 1"));
  Decoded b = Decode("PUB main\n  x := 1");
  EXPECT_EQ(a.text, b.text);
  EXPECT_EQ(a.lines, b.lines);
  // Big-endian mark is still read low byte first: $00 $41 is $4100.
  Decoded be = Decode(std::string("\xFE\xFF\x00\x41", 4));
  EXPECT_EQ(be.lines[0], "?");
  // An odd final byte is a character of its own.
  Decoded odd = Decode(std::string("\xFF\xFE" "A\0B", 5));
  EXPECT_EQ(odd.lines[0], "AB");
  // Private-use code points act as tab, LF and CR after mapping.
  Decoded pu = Decode(std::string("\xFF\xFE" "a\0\x0A\xF0" "b\0", 8));
  EXPECT_EQ(pu.lines, (StringList{"a", "b"}));
}

TEST(SourceText, Utf8ByteOrderMarkAtTheStartIsSkipped) {
  struct Case {
    std::string bytes;
    std::string text;
    StringList lines;
  } cases[] = {
      {"\xEF\xBB\xBFPUB\r\n  x", std::string("PUB\n  x\n\0", 9), {"PUB", "  x"}},
      {"\xEF\xBB\xBF", std::string("\n\0", 2), {""}},
      {"\xEF\xBB\xBF\xEF\xBB\xBFx", std::string("?x\n\0", 4), {"?x"}},
      // Not a whole mark: decoded as before.
      {"\xEF\xBBx", std::string("\xEF\xBBx\n\0", 5), {"\xEF\xBBx"}},
  };
  for (const auto& c : cases) {
    Decoded d = Decode(c.bytes);
    EXPECT_EQ(d.text, c.text) << c.bytes;
    EXPECT_EQ(d.lines, c.lines) << c.bytes;
  }
  // In a 16-bit file only its own mark is skipped: a second one is U+FEFF.
  EXPECT_EQ(Decode(std::string("\xFF\xFE\xFF\xFEx\0", 6)).lines[0], "?x");
}

TEST(SourceText, LongLineIsSafe) {
  std::string line(20000, 'x');
  Decoded d = Decode(line + "\nend");
  ASSERT_EQ(d.lines.size(), 2u);
  EXPECT_LE(d.lines[0].size(), 8192u);
  EXPECT_EQ(d.text.size(), 20000u + 1 + 3 + 2);
}

// Only a tab gives more characters than it takes bytes: a run of tabs far
// longer than any room kept in hand must still come out whole, 8-bit and
// 16-bit alike, with the lines behind it where they belong.
TEST(SourceText, ManyTabsWidenTheText) {
  const std::string tabs(3000, '\t');
  const std::string blanks(3000 * 8, ' ');
  for (const std::string& bytes : {tabs + "x\ny" + tabs, Utf16le(tabs + "x\ny" + tabs)}) {
    Decoded d = Decode(bytes);
    EXPECT_EQ(d.text, blanks + "x\ny" + blanks + std::string("\n\0", 2));
    ASSERT_EQ(d.lines.size(), 2u);
    EXPECT_EQ(d.lines[0].size(), SourceText::kLineRoom);
    EXPECT_EQ(d.lines[1].substr(0, 2), "y ");
  }
}

// Decoding again into the same record replaces its text and lines.
TEST(SourceText, DecodingReplacesTheOldText) {
  SourceText source;
  DecodeSourceFile(reinterpret_cast<const uint8_t*>("a\nb\nc"), 5, source);
  DecodeSourceFile(reinterpret_cast<const uint8_t*>("xy"), 2, source);
  EXPECT_EQ(source.Text(), std::string("xy\n\0", 4));
  ASSERT_EQ(source.size(), 1u);
  EXPECT_EQ(source.Line(0), "xy");
}

// Lines given whole read back as if the joined text had been decoded.
TEST(SourceText, FromWholeLines) {
  SourceText given = {"CON", "", "  x = 1"};
  Decoded decoded = Decode("CON\n\n  x = 1");
  EXPECT_EQ(given.Text(), decoded.text);
  EXPECT_EQ(LinesOf(given), decoded.lines);
  EXPECT_EQ(LinesOf(SourceText(StringList{"a", "b"})), (StringList{"a", "b"}));
  EXPECT_TRUE(SourceText().empty());
}

TEST(SourceText, FontRoundTrip) {
  for (int c = 0; c < 256; ++c) {
    uint16_t u = FontCharToUnicode(static_cast<uint8_t>(c));
    if (u > 255) {
      EXPECT_EQ(UnicodeToFontChar(u), c) << c;
    }
  }
  EXPECT_EQ(FontCharToUnicode('A'), 'A');
}

namespace {

// The shown lines of a file, and the decoded ones beside them.
struct Shown {
  StringList lines;    // as the file spells them
  StringList decoded;  // as the compiler reads them
};

Shown ShowLines(const std::string& bytes, SourceText& source) {
  DecodeSourceFile(reinterpret_cast<const uint8_t*>(bytes.data()),
                   static_cast<uint32_t>(bytes.size()), source);
  Shown s;
  for (size_t i = 0; i < source.size(); ++i) s.lines.emplace_back(source.ShownLine(i));
  s.decoded = LinesOf(source);
  return s;
}

}  // namespace

// What a person is shown of a line spells each character as the file does:
// a UTF-8 sequence as UTF-8, a byte that starts none as itself, UTF-8 for a
// 16-bit file; the lines break where the decoded ones do, a tab is eight
// blanks in both.
TEST(SourceText, ShownLinesKeepTheFilesSpelling) {
  struct Case {
    const char* what;
    std::string bytes;
    StringList shown;
    StringList decoded;
  } cases[] = {
      {"UTF-8", "x = \"\xC3\xA9\"", {"x = \"\xC3\xA9\""}, {"x = \"\xE9\""}},
      {"tab and a font character", "\t\xE2\x86\x90x\r\nb", {"        \xE2\x86\x90x", "b"},
       {"        \x02x", "b"}},
      {"Latin-1 is its own spelling", "caf\xE9\n", {"caf\xE9", ""}, {"caf\xE9", ""}},
      {"an over-long A is its two bytes", "\xC1\x81", {"\xC1\x81"}, {"\xC1\x81"}},
      {"a sequence that ends a line", "a\xEF\x80\x8A" "b", {"a", "b"}, {"a", "b"}},
      {"a sequence that is a tab", "\xC3\xA9\xEF\x80\x89|", {"\xC3\xA9        |"},
       {"\xE9        |"}},
      {"lone lead bytes", "\xC3\t\xE2\x82\n\xF0\x9F\x98", {"\xC3        \xE2\x82", "\xF0\x9F\x98"},
       {"\xC3        \xE2\x82", "\xF0\x9F\x98"}},
      {"byte-order mark not shown", "\xEF\xBB\xBF\xC2\xB0", {"\xC2\xB0"}, {"\xB0"}},
      {"UTF-16", Utf16le(u"\u00E9\u2190\r\nok"), {"\xC3\xA9\xE2\x86\x90", "ok"},
       {"\xE9\x02", "ok"}},
      {"UTF-16 pair", Utf16le(u"\U0001F600x"), {"\xF0\x9F\x98\x80x"}, {"??x"}},
      {"UTF-16 lone surrogate", Utf16le(u"a") + std::string("\x00\xD8" "b\x00", 4),
       {"a\xEF\xBF\xBD" "b"}, {"a?b"}},
      {"UTF-16 odd last byte", Utf16le(u"a") + "\xE9", {"a\xC3\xA9"}, {"a\xE9"}},
      {"UTF-16 ASCII only", Utf16le(u"ab\tc"), {"ab        c"}, {"ab        c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SourceText source;
    Shown s = ShowLines(c.bytes, source);
    EXPECT_EQ(s.lines, c.shown);
    EXPECT_EQ(s.decoded, c.decoded);
  }
}

namespace {

// The spelling of `count` characters of line i from `column` on, taken one
// by one along the line as a name's are (fewer where the line ends first).
std::string ShownChars(const SourceText& source, size_t i, size_t column, size_t count) {
  std::string spelled;
  SourceText::ShownWalk walk;
  for (size_t c = column; c < column + count; ++c) {
    std::optional<std::string_view> one = source.ShownChar(i, c, walk);
    if (!one) break;
    spelled += *one;
  }
  return spelled;
}

}  // namespace

// Characters of a shown line by their columns, as a name in a string is
// taken from it; a pair of 16-bit units stands for both of its columns.
TEST(SourceText, ShownCharactersByColumn) {
  SourceText utf8, wide;
  ShowLines("\"a\xC3\xA9\xE2\x86\x90" "b\"\n", utf8);
  EXPECT_EQ(ShownChars(utf8, 0, 1, 1), "a");
  EXPECT_EQ(ShownChars(utf8, 0, 2, 2), "\xC3\xA9\xE2\x86\x90");
  EXPECT_EQ(ShownChars(utf8, 0, 4, 9), "b\"");
  EXPECT_EQ(ShownChars(utf8, 0, 9, 1), "");
  EXPECT_EQ(ShownChars(utf8, 5, 0, 1), "");
  ShowLines(Utf16le(u"\U0001F600\u00E9"), wide);
  EXPECT_EQ(ShownChars(wide, 0, 0, 2), "\xF0\x9F\x98\x80");
  EXPECT_EQ(ShownChars(wide, 0, 2, 1), "\xC3\xA9");
  SourceText given = {"ab"};
  EXPECT_EQ(given.ShownLine(0), "ab");
  EXPECT_EQ(ShownChars(given, 0, 1, 1), "b");
}

// The spelling of a run of columns, as the preprocessor takes a name or a
// message: a 16-bit pair whole from its first column, a UTF-8 character past
// U+FFFF as one column; the decoded text itself where the line does not
// hold it there.
TEST(SourceText, ShownSpanOfColumns) {
  SourceText utf8, wide, given = {"ab"};
  ShowLines("#warn caf\xC3\xA9 \xF0\x9F\x80\x8A!\nx\n", utf8);
  ASSERT_EQ(utf8.Line(0), "#warn caf\xE9 ?!");
  EXPECT_EQ(utf8.ShownSpan(0, 6, "caf\xE9 ?!"), "caf\xC3\xA9 \xF0\x9F\x80\x8A!");
  EXPECT_EQ(utf8.ShownSpan(0, 10, " ?"), " \xF0\x9F\x80\x8A");
  EXPECT_EQ(utf8.ShownSpan(0, 6, "other"), "other");
  EXPECT_EQ(utf8.ShownSpan(0, 14, "!!"), "!!");  // past the line's end
  EXPECT_EQ(utf8.ShownSpan(1, 0, "x"), "x");
  EXPECT_EQ(utf8.ShownSpan(2, 0, "\xE9"), "\xE9");  // no such line
  EXPECT_EQ(utf8.ShownSpan(-1, 0, "\xE9"), "\xE9");
  ShowLines(Utf16le(u"a\U0001F600\u00E9 b"), wide);
  EXPECT_EQ(wide.ShownSpan(0, 1, "??\xE9"), "\xF0\x9F\x98\x80\xC3\xA9");
  EXPECT_EQ(wide.ShownSpan(0, 1, "?"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(wide.ShownSpan(0, 2, "?\xE9"), "\xC3\xA9");  // the pair began before
  EXPECT_EQ(wide.ShownSpan(0, 4, " b"), " b");
  EXPECT_EQ(given.ShownSpan(0, 1, "b"), "b");
  std::string line;
  for (int i = 0; i < 9000; ++i) line += "\xC3\xA9";
  SourceText cut;
  ShowLines(line, cut);
  const size_t room = SourceText::kLineRoom;
  EXPECT_EQ(cut.ShownSpan(0, room - 1, "\xE9"), "\xC3\xA9");
  EXPECT_EQ(cut.ShownSpan(0, room - 1, "\xE9\xE9"), "\xE9\xE9");  // past the cut
}

// A shown line is cut where its decoded line is, after as many characters.
TEST(SourceText, LongShownLineIsCutByCharacters) {
  std::string line;
  for (int i = 0; i < 9000; ++i) line += "\xC3\xA9";
  SourceText source;
  ShowLines(line, source);
  ASSERT_EQ(source.Line(0).size(), SourceText::kLineRoom);
  EXPECT_EQ(source.ShownLine(0).size(), 2 * SourceText::kLineRoom);
}

// Every line of every corpus source (8-bit, UTF-8 and UTF-16 files) is
// shown with exactly the characters the compiler reads: decoding the shown
// line gives the decoded line back.
TEST(SourceText, ShownCorpusLinesDecodeToTheirLines) {
  std::filesystem::path root = std::filesystem::path(TVK_SHARED_DIR) / "corpus" / "src";
  if (!std::filesystem::is_directory(root)) GTEST_SKIP() << "no corpus at " << root;
  int files = 0, differing = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (!e.is_regular_file() || UpperKey(e.path().extension().string()) != ".SPIN") continue;
    ++files;
    SourceText source;
    Shown s = ShowLines(tvktest::ReadFile(e.path().string()), source);
    for (size_t i = 0; i < s.lines.size(); ++i) {
      SourceText again;
      uint32_t from = 0;
      LoadSourceText(reinterpret_cast<const uint8_t*>(s.lines[i].data()), from, again,
                     static_cast<uint32_t>(s.lines[i].size()), false);
      if (again.size() != 1 || again.Line(0) != s.decoded[i]) {
        ADD_FAILURE() << e.path() << " line " << i + 1;
        if (++differing > 5) return;
      }
    }
  }
  EXPECT_GT(files, 400);
}
