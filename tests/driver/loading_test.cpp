// Loading a tree of objects: the library search, the load-once rule, circular
// references and the "+" names, seen from the command line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/run_tool.h"
#include "support/text.h"

using namespace tvktest;

namespace {

// One row of a table of names: top (its bytes `source`) compiled by tvkc
// with args and `files` beside it in d. An `expected` that ends in a line
// feed is a line of the output of a refused run, any other the bytes the
// image (<top stem>.binary) must hold. The run, and whether it compiled.
bool CompilesAsExpected(const ScratchDir& d, const std::string& top, const std::string& source,
                        const std::vector<std::pair<std::string, std::string>>& files,
                        const std::string& args, const std::string& expected, RunResult& r) {
  d.write(top, source);
  for (const auto& [name, bytes] : files) d.write(name, bytes);
  r = Tvkc(d.path(), args + " " + top);
  if (expected.back() == '\n') {
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
    return false;
  }
  EXPECT_EQ(r.code, 0) << r.out;
  if (r.code != 0) return false;
  EXPECT_NE(d.read(top.substr(0, top.rfind('.')) + ".binary").find(expected), std::string::npos)
      << r.out;
  return true;
}

}  // namespace

TEST(Loading, CircularReferences) {
  ScratchDir d;
  d.write("main.spin", "OBJ\n  m : \"main\"\nPUB go\n");
  RunResult r = Tvkc(d.path(), "main.spin");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(CountOf(r.out, "Loading Object main\n"), 1) << r.out;
  EXPECT_NE(r.out.find("main(2,7) Error : Circular reference main -> main\n"), std::string::npos)
      << r.out;

  d.write("top.spin", "OBJ\n  a : \"A\"\nPUB go\n");
  d.write("A.spin", "OBJ\n  b : \"B\"\nPUB go\n");
  d.write("B.spin", "OBJ\n  a : \"A\"\nPUB go\n");
  r = Tvkc(d.path(), "top.spin");
  EXPECT_NE(r.out.find("B(2,7) Error : Circular reference top -> A -> B -> A\n"), std::string::npos)
      << r.out;
}

TEST(Loading, EachNameOnceWhateverItsCase) {
  ScratchDir d;
  d.write("top.spin", "OBJ\n  a : \"serial\"\n  b : \"SERIAL\"\n  c : \"Serial.SPIN\"\nPUB go\n");
  d.write("Serial.spin", "PUB tx\n");
  RunResult r = Tvkc(d.path(), "-b top.spin");
  EXPECT_EQ(r.code, 0) << r.out;
  // top and serial: the three names find one file, which is loaded once.
  EXPECT_EQ(CountOf(r.out, "Loading Object "), 2) << r.out;
  EXPECT_EQ(CountOf(r.out, "Loading Object serial\n"), 1);
  EXPECT_TRUE(d.exists("top.binary"));
}

// A folder may hold several files whose names differ only in case, and the
// order it lists them in differs between file systems. The one spelled
// exactly as asked is taken, for the top file, an OBJ name and a DAT FILE
// alike, so a project builds the same everywhere; a name that matches only
// ignoring case is still found.
TEST(Loading, ExactSpellingWinsAmongNamesThatDifferInCase) {
  enum Via { kTop, kObj, kFile };
  struct Case {
    Via via;
    const char* name;    // as given on the command line, in OBJ or to FILE
    const char* marker;  // the bytes that show which file was taken; "" for Sub.spin
  };
  const Case cases[] = {
      {kTop, "sub.spin", "=sub="},  {kTop, "Sub.spin", ""},      {kTop, "SUB.spin", "=SUB="},
      {kTop, "LONE.spin", "=Lone="}, {kObj, "sub", "=sub="},      {kObj, "Sub", ""},
      {kObj, "SUB", "=SUB="},       {kObj, "SUB.Spin", "=SUB="}, {kObj, "lone", "=Lone="},
      {kFile, "data.bin", "=data="}, {kFile, "Data.bin", "=Data="}, {kFile, "DATA.bin", "=DATA="},
      {kFile, "LONE.BIN", "=lone="},
  };
  const char* markers[] = {"=SUB=", "=sub=", "=Lone=", "=DATA=", "=Data=", "=data=", "=lone="};
  ScratchDir d;
  d.write("SUB.spin", "PUB go\n  return 3\nDAT\n  byte \"=SUB=\"\n");
  d.write("Sub.spin", "PUB go\n  return (\n");
  d.write("sub.spin", "PUB go\n  return 1\nDAT\n  byte \"=sub=\"\n");
  d.write("Lone.spin", "PUB go\nDAT\n  byte \"=Lone=\"\n");
  for (std::string name : {"DATA", "Data", "data", "lone"}) d.write(name + ".bin", "=" + name + "=");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string top = c.name;
    if (c.via == kObj) d.write("main.spin", "OBJ\n  s : \"" + top + "\"\nPUB go\n  return s.go\n");
    if (c.via == kFile) d.write("main.spin", "PUB go\nDAT\n  file \"" + top + "\"\n");
    if (c.via != kTop) top = "main.spin";
    std::filesystem::remove(d.file("out.binary"));
    RunResult r = Tvkc(d.path(), "-b -o out " + top);
    std::string binary = d.read("out.binary");
    if (*c.marker == '\0') {
      EXPECT_EQ(r.code, 1) << r.out;
      EXPECT_NE(r.out.find("Sub - Error at (2,11) Missing Bracket\n"), std::string::npos) << r.out;
      EXPECT_EQ(binary, "");
      continue;
    }
    EXPECT_EQ(r.code, 0) << r.out;
    std::string taken;
    for (const char* m : markers)
      if (binary.find(m) != std::string::npos) taken += m;
    EXPECT_EQ(taken, c.marker) << r.out;
  }
}

TEST(Loading, MissingObjectAndMissingTop) {
  ScratchDir d;
  d.write("top.spin", "OBJ\n  a : \"nowhere\"\nPUB go\n");
  RunResult r = Tvkc(d.path(), "-b top.spin");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("top(2,7) Error : Unable to locate object\n"), std::string::npos) << r.out;
  EXPECT_FALSE(d.exists("top.binary"));
}

// Inputs that are no regular file: a FIFO would block the read for ever and
// /dev/zero would never end. Each is refused at once as not found (a "+"
// name, opened without a search, as not openable); the run is bounded, so
// that a regression fails instead of hanging.
TEST(Loading, InputsThatAreNoRegularFileAreRefused) {
  struct Case {
    const char* what;
    const char* special;  // made a FIFO, then a link to /dev/zero
    const char* args;
    std::string expected;
  };
  const Case cases[] = {
      {"top source", "t.spin", "t.spin",
       "\n - Unable to locate top file t\n\nCompiled 0 Lines of Code in <s> Seconds\n"},
      {"object in OBJ", "sub.spin", "top.spin",
       "Loading Object top\n\n"
       "top(2,7) Error : Unable to locate object\n  a : \"sub\"\n______^\n"
       "\nCompiled 3 Lines of Code in <s> Seconds\n"},
      {"\"+\" object", "sub.spin", "plus.spin",
       "Loading Object plus\nLoading Object +sub\n\n"
       "+sub - Unable to open file sub.spin\n"
       "\nCompiled 3 Lines of Code in <s> Seconds\n"},
      {"file of FILE", "d.dat", "f.spin",
       "Loading Object f\n\n"
       "f(3,8) Error : DAT file not found\n  file \"d.dat\"\n_______^\n"
       "\nCompiled 3 Lines of Code in <s> Seconds\n"},
      {"library path list", "paths", "-L paths top.spin", "Library Path - paths - Not found\n"},
  };
  for (const Case& c : cases) {
    for (bool fifo : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (fifo ? " as a FIFO" : " linked to /dev/zero"));
      ScratchDir d;
      d.write("top.spin", "OBJ\n  a : \"sub\"\nPUB go\n");
      d.write("plus.spin", "OBJ\n  a : \"+sub\"\nPUB go\n");
      d.write("f.spin", "PUB go\nDAT\n  file \"d.dat\"\n");
      std::string special = d.file(c.special);
      ASSERT_EQ(fifo ? mkfifo(special.c_str(), 0644) : symlink("/dev/zero", special.c_str()), 0);
      RunResult r = RunIn(d.path(), "timeout 20 " + Quote(TVKC_PATH) + " " + c.args);
      EXPECT_EQ(r.code, 1) << r.out;
      EXPECT_EQ(CompilerBody(r.out), c.expected);
    }
  }
}

TEST(Loading, PlusNamesAndLibraryPaths) {
  ScratchDir d;
  d.write("src/top.txt", "ignored");
  d.write("src/top.spin", "OBJ\n  a : \"+x\"\n  b : \"lib/y\"\n  c : \"my+z\"\nPUB go\n");
  d.write("x.spin", "PUB go\n");            // "+x": from the current folder, no search
  d.write("libs/Y.SPIN", "PUB go\n");       // "lib/y": the directory part is dropped
  d.write("libs/my+z.spin", "PUB go\n");    // a "+" inside a name is searched normally
  d.write("libs/x.spin", "this would not compile\n");
  RunResult r = Tvkc(d.path(), "-b -L libs src/top.txt");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(d.exists("top.binary"));
  EXPECT_NE(r.out.find("Loading Object +x\n"), std::string::npos);
  EXPECT_NE(r.out.find("Loading Object my+z\n"), std::string::npos);
}

// UTF-16 with CR LF and UTF-8 with LF decode to the same characters, so
// messages carry the same columns even behind characters of several bytes;
// the line under the message is shown in UTF-8 for both, so the caret
// stands under its character on a UTF-8 terminal.
TEST(Loading, Utf16AndUtf8SourcesGiveTheSameColumns) {
  // U+00E9 (2 bytes in UTF-8) and U+2190 (3 bytes) inside a comment, a tab.
  const std::u16string text = u"PUB main\r\n\t{\u00E9\u2190} result := nosuch\r\n";
  const std::string wide = Utf16le(text);
  const std::string utf8 = "PUB main\n\t{\xC3\xA9\xE2\x86\x90} result := nosuch\n";
  ScratchDir a, b;
  a.write("t.spin", wide);
  b.write("t.spin", utf8);
  RunResult ra = Tvkc(a.path(), "t.spin");
  RunResult rb = Tvkc(b.path(), "t.spin");
  EXPECT_EQ(MaskSeconds(ra.out), MaskSeconds(rb.out));
  EXPECT_NE(ra.out.find("t(2,24) Error : Unresolved Symbol - nosuch\n"
                        "        {\xC3\xA9\xE2\x86\x90} result := nosuch\n"
                        "_______________________^\n"),
            std::string::npos)
      << ra.out;
  EXPECT_EQ(ra.code, 1);
}

// Characters above $7F become one byte each of the image: up to U+00FF the
// byte of that value, above it the font's byte, "?" where the font lacks one;
// a UTF-8, a Latin-1 and a UTF-16 source of the same text give the same bytes.
TEST(Loading, CharactersAboveAsciiBecomeFontBytes) {
  // degree sign, left arrow, snowman (not in the font), euro, infinity
  const std::u16string text = u"DAT\n  byte \"\u00B0\u2190\u2603\u20AC\u221E\"\nPUB main\n";
  const std::string wide = Utf16le(text);
  const std::string utf8 =
      "DAT\n  byte \"\xC2\xB0\xE2\x86\x90\xE2\x98\x83\xE2\x82\xAC\xE2\x88\x9E\"\nPUB main\n";
  const std::string latin1 = "DAT\n  byte \"\xB0\"\nPUB main\n";  // no UTF-8 sequence
  struct Case {
    const char* what;
    std::string source;
    std::string bytes;  // the DAT bytes behind the header and the method entry
  } cases[] = {
      {"UTF-8", utf8, "\xB0\x02?\xA4\xFF"},
      {"UTF-16", wide, "\xB0\x02?\xA4\xFF"},
      {"Latin-1", latin1, "\xB0"},
  };
  for (const auto& c : cases) {
    ScratchDir d;
    d.write("t.spin", c.source);
    RunResult r = Tvkc(d.path(), "-b t.spin");
    ASSERT_EQ(r.code, 0) << c.what << "\n" << r.out;
    std::string image = d.read("t.binary");
    ASSERT_GE(image.size(), 16 + 8 + c.bytes.size()) << c.what;
    EXPECT_EQ(image.substr(16 + 8, c.bytes.size()), c.bytes) << c.what;
  }
}

TEST(Loading, WideAndNarrowSourcesGiveTheSameMessages) {
  const std::string text = "PUB main\r\n\tresult := nosuch + 1\r\n";
  std::string narrow = text;
  narrow.erase(std::remove(narrow.begin(), narrow.end(), '\r'), narrow.end());
  ScratchDir a, b;
  a.write("t.spin", Utf16le(text));
  b.write("t.spin", narrow);
  RunResult ra = Tvkc(a.path(), "t.spin");
  RunResult rb = Tvkc(b.path(), "t.spin");
  EXPECT_EQ(MaskSeconds(ra.out), MaskSeconds(rb.out));
  EXPECT_NE(ra.out.find("t(2,19) Error : Unresolved Symbol - nosuch\n"), std::string::npos)
      << ra.out;
}

// Objects that declare the same child twice at every level double the
// pre-order walk per level; the link order must still come out at once.
TEST(Loading, SharedChildrenDoNotMultiplyTheWalk) {
  ScratchDir d;
  const int levels = 30;
  for (int i = 0; i < levels; ++i) {
    std::string next = "o" + std::to_string(i + 1);
    std::string src = i + 1 < levels ? "OBJ\n  a : \"" + next + "\"\n  b : \"" + next + "\"\n" : "";
    src += "PUB go\n";
    d.write("o" + std::to_string(i) + ".spin", src);
  }
  RunResult r = Tvkc(d.path(), "-b o0.spin");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(CountOf(r.out, "Loading Object "), levels);
  EXPECT_TRUE(d.exists("o0.binary"));
}

// A name beyond ASCII in OBJ or FILE finds the file a folder spells in
// UTF-8, whether the source is UTF-8, 16-bit or Latin-1, and a Latin-1
// source finds a file spelled in Latin-1 too. Case is ignored for ASCII
// letters only; characters are told apart by what they are, so a snowman
// does not find a star, though neither is in the chip's font. Within a
// folder the entry spelled exactly as the source spells the name wins.
TEST(Loading, NamesBeyondAsciiFindTheirFiles) {
  const std::string utf8Name = "moteur_r\xC3\xA9glage", latinName = "moteur_r\xE9glage";
  const std::string sub = "PUB go\nDAT\n  byte \"=sub=\"\n";
  struct Case {
    const char* what;
    std::string source;  // the top file's bytes
    std::vector<std::pair<std::string, std::string>> files;  // beside it
    std::string expected;  // a line of the output, or the bytes the image must hold
  } cases[] = {
      {"UTF-8 OBJ", "OBJ\n  m : \"" + utf8Name + "\"\nPUB go\n  m.go\n", {{utf8Name + ".spin", sub}},
       "=sub="},
      {"Latin-1 OBJ, UTF-8 file", "OBJ\n  m : \"" + latinName + "\"\nPUB go\n  m.go\n",
       {{utf8Name + ".spin", sub}}, "=sub="},
      {"Latin-1 OBJ, Latin-1 file", "OBJ\n  m : \"" + latinName + "\"\nPUB go\n  m.go\n",
       {{latinName + ".spin", sub}}, "=sub="},
      {"UTF-16 OBJ", Utf16le(u"OBJ\r\n  m : \"moteur_r\u00E9glage\"\r\nPUB go\r\n  m.go\r\n"),
       {{utf8Name + ".spin", sub}}, "=sub="},
      {"ASCII letters in any case", "OBJ\n  m : \"MOTEUR_r\xC3\xA9glage\"\nPUB go\n  m.go\n",
       {{utf8Name + ".spin", sub}}, "=sub="},
      {"no case beyond ASCII", "OBJ\n  m : \"moteur_R\xC3\x89glage\"\nPUB go\n  m.go\n",
       {{utf8Name + ".spin", sub}}, "t(2,7) Error : Unable to locate object\n"},
      {"UTF-8 FILE", "PUB go\nDAT\n  file \"donn\xC3\xA9" "es.bin\"\n", {{"donn\xC3\xA9" "es.bin", "=dat="}},
       "=dat="},
      {"Latin-1 FILE", "PUB go\nDAT\n  file \"donn\xE9" "es.bin\"\n", {{"donn\xC3\xA9" "es.bin", "=dat="}},
       "=dat="},
      {"a font character", "PUB go\nDAT\n  file \"\xE2\x86\x90.bin\"\n", {{"\xE2\x86\x90.bin", "=arrow="}},
       "=arrow="},
      {"a snowman is no star", "PUB go\nDAT\n  file \"\xE2\x98\x83.bin\"\n", {{"\xE2\x98\x85.bin", "=star="}},
       "t(3,8) Error : DAT file not found\n"},
      {"exact UTF-8 spelling wins", "OBJ\n  m : \"" + utf8Name + "\"\nPUB go\n  m.go\n",
       {{latinName + ".spin", "PUB go\n"}, {utf8Name + ".spin", sub}}, "=sub="},
      {"exact Latin-1 spelling wins", "OBJ\n  m : \"" + latinName + "\"\nPUB go\n  m.go\n",
       {{utf8Name + ".spin", "PUB go\n"}, {latinName + ".spin", sub}}, "=sub="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir d;
    RunResult r;
    CompilesAsExpected(d, "t.spin", c.source, c.files, "-b", c.expected, r);
  }
}

// What tvkc shows a person spells a name as the source does: the "Loading
// Object" line, a message's object name, the object tree of the listing and
// of the archive's readme; the line under a message is the file's own line.
TEST(Loading, NamesAreShownAsTheSourceSpellsThem) {
  const std::string utf8Name = "moteur_r\xC3\xA9glage", latinName = "moteur_r\xE9glage";
  struct Case {
    const char* what;
    std::string source;
    std::string shown;  // the name as every output shows it
  } cases[] = {
      {"UTF-8", "OBJ\n  m : \"" + utf8Name + "\"\nPUB go\n  m.go\n", utf8Name},
      {"Latin-1", "OBJ\n  m : \"" + latinName + "\"\nPUB go\n  m.go\n", latinName},
      {"UTF-16", Utf16le(u"OBJ\r\n  m : \"moteur_r\u00E9glage\"\r\nPUB go\r\n  m.go\r\n"), utf8Name},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir d;
    d.write("main.spin", c.source);
    d.write(utf8Name + ".spin", "PUB go\n  x := \"\xC2\xB0\"\n");
    RunResult r = Tvkc(d.path(), "main.spin");
    EXPECT_NE(r.out.find("Loading Object " + c.shown + "\n" + "\n" + c.shown +
                         "(2,3) Error : Unresolved Symbol - x\n"
                         "  x := \"\xC2\xB0\"\n__^\n"),
              std::string::npos)
        << r.out;
    d.write(utf8Name + ".spin", "PUB go\n");
    r = Tvkc(d.path(), "-l -a main.spin");
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(d.read("main.list").find(" +-" + c.shown + "\n"), std::string::npos);
    std::string archive;
    for (const auto& e : std::filesystem::directory_iterator(d.path()))
      if (e.path().extension() == ".zip") archive = e.path().filename().string();
    RunResult readme = RunIn(d.path(), "unzip -p " + Quote(archive) + " _readme_.txt");
    EXPECT_NE(readme.out.find(" +-" + c.shown + "\r\n"), std::string::npos) << readme.out;
    EXPECT_NE(readme.out.find(" - " + utf8Name + ".spin\r\n"), std::string::npos) << readme.out;
  }
}

// A letter the chip's font lacks is a "?" of the decoded text, but a name
// keeps the letter: `OBJ m : "кот"` finds кот.spin, never ???.spin, and is
// shown as кот. A "?" of a name is one only where the source writes it. A
// 16-bit pair is one character of a name, and so is a UTF-8 character past
// U+FFFF.
TEST(Loading, NamesInLettersTheFontLacks) {
  const std::string kot = "\xD0\xBA\xD0\xBE\xD1\x82";   // кот
  const std::string data = "\xE6\x95\xB0\xE6\x8D\xAE";  // 数据
  const std::string grin = "\xF0\x9F\x98\x80";          // U+1F600
  const std::string tile = "\xF0\x9F\x80\x8A";          // U+1F00A, $000A in its low 16 bits
  auto obj = [](const std::string& name) { return "OBJ\n  m : \"" + name + "\"\nPUB go\n  m.go\n"; };
  auto file = [](const std::string& name) { return "PUB go\nDAT\n  file \"" + name + "\"\n"; };
  const std::string sub = "PUB go\nPUB spare\nDAT\n  byte \"=sub=\"\n";
  const std::string decoy = "PUB go\nDAT\n  byte \"=decoy=\"\n";
  struct Case {
    const char* what;
    std::string source;  // the top file's bytes (main.spin)
    std::vector<std::pair<std::string, std::string>> files;  // beside it
    std::string expected;  // an error line of the output, or the bytes the image must hold
    std::string shown;     // the object's name as the output shows it; "" for FILE
  } cases[] = {
      {"UTF-8 OBJ", obj(kot), {{kot + ".spin", sub}, {"???.spin", decoy}}, "=sub=", kot},
      {"UTF-8 OBJ, question marks beside it", obj(kot), {{"???.spin", decoy}},
       "main(2,7) Error : Unable to locate object\n  m : \"" + kot + "\"\n______^\n", ""},
      {"UTF-8 FILE", file(data + ".bin"), {{data + ".bin", "=data="}, {"??.bin", "=decoy="}},
       "=data=", ""},
      {"a written question mark", obj("a?b"), {{"a?b.spin", sub}}, "=sub=", "a?b"},
      {"a written one beside a lacking letter", obj("\xD0\xBA?"),
       {{"\xD0\xBA?.spin", sub}, {"??.spin", decoy}}, "=sub=", "\xD0\xBA?"},
      {"UTF-16 OBJ", Utf16le(u"OBJ\r\n  m : \"\u043A\u043E\u0442\"\r\nPUB go\r\n  m.go\r\n"),
       {{kot + ".spin", sub}, {"???.spin", decoy}}, "=sub=", kot},
      {"UTF-16 OBJ with a pair",
       Utf16le(u"OBJ\r\n  m : \"\u043A\u043E\u0442\U0001F600\"\r\nPUB go\r\n  m.go\r\n"),
       {{kot + grin + ".spin", sub}, {"?????.spin", decoy}}, "=sub=", kot + grin},
      {"UTF-16 FILE with a pair", Utf16le(u"PUB go\r\nDAT\r\n  file \"\u6570\u636E\U0001F600.bin\"\r\n"),
       {{data + grin + ".bin", "=data="}, {"????.bin", "=decoy="}}, "=data=", ""},
      {"UTF-8 OBJ past U+FFFF", obj("a" + tile), {{"a" + tile + ".spin", sub}, {"a?.spin", decoy}},
       "=sub=", "a" + tile},
      {"UTF-8 FILE past U+FFFF", file(grin + ".bin"), {{grin + ".bin", "=data="}, {"?.bin", "=decoy="}},
       "=data=", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir d;
    RunResult r;
    if (!CompilesAsExpected(d, "main.spin", c.source, c.files, "-b -l -w2", c.expected, r)) continue;
    EXPECT_EQ(d.read("main.binary").find("=decoy="), std::string::npos) << r.out;
    if (c.shown.empty()) continue;
    EXPECT_NE(r.out.find("Loading Object " + c.shown + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.shown + "(2,5) Note : Public method \"spare\" Unused\n"), std::string::npos)
        << r.out;
    EXPECT_NE(d.read("main.list").find(" +-" + c.shown + "\n"), std::string::npos);
  }
}

// A UTF-8 character past U+FFFF is one "?" of one column, whatever its low
// 16 bits would stand for: U+1F00A is no line end, U+20022 no quote. A
// 16-bit source keeps a pair as two characters. Each source gives the image
// of its plain twin; the lines shown keep the character, the caret after it
// stands under its column.
TEST(Loading, CharactersPastTheBasicPlaneAreOneQuestionMark) {
  const std::string tile = "\xF0\x9F\x80\x8A";  // U+1F00A, $000A in its low 16 bits
  const std::string ox = "\xF0\xA0\x80\xA2";    // U+20022, $0022
  struct Case {
    const char* what;
    std::string source;
    std::string twin;  // the same program in ASCII
  } cases[] = {
      {"in a comment", "PUB main | x\n  x := 1  ' tile " + tile + " x := 2\n",
       "PUB main | x\n  x := 1  ' tile ? x := 2\n"},
      {"in a string", "PUB main | x\n  x := string(\"a" + ox + "b\")\n",
       "PUB main | x\n  x := string(\"a?b\")\n"},
      {"in DAT bytes", "DAT\n  byte \"" + tile + ox + "\", " + "\"" + ox + "\"\nPUB main\n",
       "DAT\n  byte \"??\", \"?\"\nPUB main\n"},
      {"a 16-bit pair", Utf16le(u"PUB main | x\r\n  x := string(\"a\U0001F00Ab\")\r\n"),
       "PUB main | x\n  x := string(\"a??b\")\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir a, b;
    a.write("t.spin", c.source);
    b.write("t.spin", c.twin);
    RunResult ra = Tvkc(a.path(), "-b t.spin"), rb = Tvkc(b.path(), "-b t.spin");
    ASSERT_EQ(ra.code, 0) << ra.out;
    ASSERT_EQ(rb.code, 0) << rb.out;
    EXPECT_EQ(a.read("t.binary"), b.read("t.binary"));
  }

  ScratchDir d;
  const std::string line = "  x := string(\"a" + ox + "b\") + nosuch";
  d.write("t.spin", "PUB main | x\n" + line + "\n");
  RunResult r = Tvkc(d.path(), "t.spin");
  EXPECT_NE(r.out.find("t(2,24) Error : Unresolved Symbol - nosuch\n" + line + "\n" +
                       std::string(23, '_') + "^\n"),
            std::string::npos)
      << r.out;
  d.write("t.spin", "PUB main | x\n  x := 1  ' tile " + tile + " x := 2\n");
  r = Tvkc(d.path(), "-l -s t.spin");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_NE(d.read("t.list").find("  x := 1  ' tile " + tile + " x := 2\n"), std::string::npos);
}

// An over-long UTF-8 form (C0 or C1 first; E0 before 80-9F; F0 before 80-8F)
// is no sequence: each of its bytes stands for itself, so none hides a line
// end, a NUL, a quote or a letter. Well-formed sequences beside them keep
// their meaning.
TEST(Loading, OverLongFormsStandForTheirBytes) {
  const std::string head = "PUB main | x\n  x := ";
  struct Case {
    const char* what;
    std::string source;
    std::string expected;  // a line of the output, or bytes the image must hold
  } cases[] = {
      {"no line end in a comment", head + "1  ' a \xC0\x8A x := nosuch\n", "=end="},
      {"no NUL ending the source", head + "1  ' \xC0\x80\n  x := nosuch\n",
       "t(3,8) Error : Unresolved Symbol - nosuch\n"},
      {"no quote ending a string", head + "string(\"a\xC0\xA2" "b\")\n",
       std::string("a\xC0\xA2" "b\0", 4)},
      {"Latin-1 text", head + "string(\"x\xC1\xBBy\")\n", std::string("x\xC1\xBBy\0", 5)},
      {"three and four bytes", head + "string(\"\xE0\x80\xA2|\xF0\x80\x80\xA2\")\n",
       std::string("\xE0\x80\xA2|\xF0\x80\x80\xA2\0", 10)},
      {"the shortest forms decode", head + "string(\"\xC2\xB0\xE0\xA0\x80\xF0\x90\x80\x80\")\n",
       std::string("\xB0??\0", 4)},
      {"a name finds no letter", "OBJ\n  o : \"a\"\nPUB main\n",
       "t(2,7) Error : Unable to locate object\n"},
      {"a name is its bytes", "OBJ\n  o : \"\xC1\x81\"\nPUB main\n  o.go\n", "=sub="},
  };
  const std::vector<std::pair<std::string, std::string>> files = {
      {"\xC1\x81.spin", "PUB go\nDAT\n  byte \"=sub=\"\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir d;
    RunResult r;
    // The comment row's program ends in a DAT block that the comment must
    // not swallow.
    std::string source = c.expected == "=end=" ? c.source + "DAT\n  byte \"=end=\"\n" : c.source;
    CompilesAsExpected(d, "t.spin", source, files, "-b", c.expected, r);
  }
}

// A name holding a NUL finds no file, with "+" or without: the system would
// read the name only up to the NUL and open another file.
TEST(Loading, NamesHoldingANulFindNoFile) {
  for (const char* name : {"\"+x\", 0, \"y\"", "\"x\", 0, \"y\"", "\"+\", 0"}) {
    SCOPED_TRACE(name);
    ScratchDir d;
    RunResult r;
    CompilesAsExpected(d, "t.spin", std::string("OBJ\n  a : ") + name + "\nPUB go\n",
                       {{"x.spin", "PUB go\n"}, {"x", "PUB go\n"}, {".spin", "PUB go\n"}}, "-b",
                       "t(2,7) Error : Unable to locate object\n", r);
    EXPECT_EQ(r.out.find("Loading Object +"), std::string::npos) << r.out;
  }
}
