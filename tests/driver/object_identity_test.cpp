// Objects told apart by the file they are read from, seen from the command
// line: twins whose names differ only in case are two objects, names that
// find one file share its object, and a circular reference is one through
// any spelling of a file whose loading is under way.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/run_tool.h"
#include "support/text.h"

using namespace tvktest;

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// The "Loading Object" lines of a run, in order.
std::string LoadingLines(const std::string& out) {
  std::string lines;
  for (const std::string& line : Lines(out))
    if (line.rfind("Loading Object ", 0) == 0) lines += line + "\n";
  return lines;
}

// Writes the files into d; false when its file system folds case, so that
// Foo.spin and foo.spin could not be two files there.
bool WriteFiles(const ScratchDir& d, const Files& files) {
  for (const auto& [name, text] : files) d.write(name, text);
  d.write("case-probe", "a");
  d.write("CASE-PROBE", "b");
  return d.read("case-probe") == "a";
}

// Twins whose code tells them apart: a marker in DAT and a return value each.
const std::string kUpperTwin = "PUB go\n  return 1\nDAT\n  byte \"=U=\"\n";
const std::string kLowerTwin = "PUB go\n  return 2\nDAT\n  byte \"=L=\"\n";

// The files with the twins Foo and foo named Up and Dn instead, in the OBJ
// names and the file names: two objects that nothing could take for one.
Files WithoutTwins(Files files) {
  auto rename = [](std::string& s) {
    for (auto [from, to] : {std::pair{"Foo", "Up"}, std::pair{"foo", "Dn"}})
      for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at))
        s.replace(at, 3, to);
  };
  for (auto& [name, text] : files) {
    rename(name);
    rename(text);
  }
  return files;
}

}  // namespace

// Foo.spin and foo.spin beside each other: "Foo" finds the one, "foo" the
// other, and each is an object of its own with its own code, however the two
// are reached; one twin naming the other is no circular reference, and the
// program compiled again for "@@@" loads them the same way.
TEST(ObjectIdentity, TwinsInCaseAreTwoObjects) {
  const std::string top = "OBJ\n  a : \"Foo\"\n  b : \"foo\"\nPUB go\n  return a.go + b.go\n";
  struct Case {
    const char* what;
    Files files;          // the top file top.spin first
    const char* args;     // before top.spin
    std::string loading;  // the "Loading Object" lines
  } cases[] = {
      {"both named by the top", {{"top.spin", top}, {"Foo.spin", kUpperTwin}, {"foo.spin", kLowerTwin}},
       "-b", "Loading Object top\nLoading Object Foo\nLoading Object foo\n"},
      {"named from two objects",
       {{"top.spin", "OBJ\n  a : \"Foo\"\n  m : \"mid\"\nPUB go\n  return a.go + m.go\n"},
        {"mid.spin", "OBJ\n  b : \"foo\"\nPUB go\n  return b.go\n"},
        {"Foo.spin", kUpperTwin},
        {"foo.spin", kLowerTwin}},
       "-b", "Loading Object top\nLoading Object Foo\nLoading Object mid\nLoading Object foo\n"},
      {"one twin names the other",
       {{"top.spin", "OBJ\n  a : \"Foo\"\nPUB go\n  return a.go\n"},
        {"Foo.spin", "OBJ\n  f : \"foo\"\nPUB go\n  return f.go\nDAT\n  byte \"=U=\"\n"},
        {"foo.spin", kLowerTwin}},
       "-b", "Loading Object top\nLoading Object Foo\nLoading Object foo\n"},
      {"compiled again for @@@",
       {{"top.spin", top},
        {"Foo.spin", kUpperTwin},
        {"foo.spin", "PUB go\n  return @@@m\nDAT\nm byte \"=L=\"\n"}},
       "-b", "Loading Object top\nLoading Object Foo\nLoading Object foo\n"},
      {"with a listing", {{"top.spin", top}, {"Foo.spin", kUpperTwin}, {"foo.spin", kLowerTwin}},
       "-b -l", "Loading Object top\nLoading Object Foo\nLoading Object foo\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir d;
    if (!WriteFiles(d, c.files)) GTEST_SKIP() << "the file system folds case";
    RunResult r = Tvkc(d.path(), std::string(c.args) + " top.spin");
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(LoadingLines(r.out), c.loading) << r.out;
    const std::string image = d.read("top.binary");
    EXPECT_EQ(CountOf(image, "=U="), 1);
    EXPECT_EQ(CountOf(image, "=L="), 1);
    // Each call reaches its own twin: the image is that of two objects whose
    // names nothing could fold.
    ScratchDir apart;
    WriteFiles(apart, WithoutTwins(c.files));
    RunResult a = Tvkc(apart.path(), std::string(c.args) + " top.spin");
    ASSERT_EQ(a.code, 0) << a.out;
    EXPECT_EQ(image, apart.read("top.binary"));
    if (d.exists("top.list")) {
      const std::string list = d.read("top.list");
      EXPECT_NE(list.find(" +-Foo\n"), std::string::npos) << list;
      EXPECT_NE(list.find(" +-foo\n"), std::string::npos) << list;
      EXPECT_NE(list.find("Object Name : Foo\n"), std::string::npos);
      EXPECT_NE(list.find("Object Name : foo\n"), std::string::npos);
    }
  }
}

// Twins of the same text are still two objects, as two files of the same
// text always were; the linker folds them into one, so the image is that of
// the program that names one file twice.
TEST(ObjectIdentity, IdenticalTwinsFoldIntoOne) {
  const std::string child = "VAR\n  long v\nPUB go\n  v++\n  return v\n";
  const std::string body = "PUB go\n  return a.go + b.go\n";
  ScratchDir d;
  if (!WriteFiles(d, {{"t.spin", "OBJ\n  a : \"Foo\"\n  b : \"foo\"\n" + body},
                      {"once.spin", "OBJ\n  a : \"Foo\"\n  b : \"Foo\"\n" + body},
                      {"Foo.spin", child},
                      {"foo.spin", child}}))
    GTEST_SKIP() << "the file system folds case";
  RunResult r = Tvkc(d.path(), "-b t.spin");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(LoadingLines(r.out), "Loading Object t\nLoading Object Foo\nLoading Object foo\n");
  RunResult once = Tvkc(d.path(), "-b once.spin");
  ASSERT_EQ(once.code, 0) << once.out;
  EXPECT_EQ(LoadingLines(once.out), "Loading Object once\nLoading Object Foo\n");
  EXPECT_EQ(d.read("t.binary"), d.read("once.binary"));
}

// A message of the second twin names it and shows its own source line, not
// the line of that number in the first twin; so do its notes.
TEST(ObjectIdentity, MessagesOfATwinShowItsOwnLines) {
  const std::string top = "OBJ\n  a : \"Foo\"\n  b : \"foo\"\nPUB go\n  return a.go + b.go\n";
  struct Case {
    const char* what;
    std::string lower;     // foo.spin
    const char* args;      // before t.spin
    std::string expected;  // a part of the output
  } cases[] = {
      {"an error", "VAR\n  long small\nPUB go\n  return y\n", "",
       "\nfoo(4,10) Error : Unresolved Symbol - y\n  return y\n_________^\n"},
      {"notes", "VAR\n  long   small\nPUB go\n  return 2\nPUB   extra\n", "-w2",
       "Foo(2,8) Note : Global variable \"big\" Unused\n  long big\n_______^\n"
       "Foo(5,5) Note : Public method \"spare\" Unused\nPUB spare\n____^\n"
       "foo(2,10) Note : Global variable \"small\" Unused\n  long   small\n_________^\n"
       "foo(5,7) Note : Public method \"extra\" Unused\nPUB   extra\n______^\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir d;
    if (!WriteFiles(d, {{"t.spin", top},
                        {"Foo.spin", "VAR\n  long big\nPUB go\n  return 1\nPUB spare\n"},
                        {"foo.spin", c.lower}}))
      GTEST_SKIP() << "the file system folds case";
    RunResult r = Tvkc(d.path(), std::string(c.args) + " t.spin");
    EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
  }
}

// Names that find one file, however they spell it, load it once under the
// first name met, and the program's image is that of the program that spells
// the name one way throughout.
TEST(ObjectIdentity, NamesThatFindOneFileLoadItOnce) {
  const std::string child = "VAR\n  long v\nPUB go\n  v++\n  return v\nDAT\n  byte \"=x=\"\n";
  const std::string utf8Name = "r\xC3\xA9glage", latinName = "r\xE9glage";
  auto top = [](const std::string& a, const std::string& b) {
    return "OBJ\n  a : \"" + a + "\"\n  b : \"" + b + "\"\nPUB go\n  return a.go + b.go\n";
  };
  auto mid = [](const std::string& b) { return "OBJ\n  b : \"" + b + "\"\nPUB go\n  return b.go\n"; };
  struct Case {
    const char* what;
    Files files;          // the top file t.spin first
    Files oneSpelling;    // the files that differ in the program of one spelling
    std::string loading;  // the "Loading Object" lines
  } cases[] = {
      {"case", {{"t.spin", top("Serial", "SERIAL")}, {"Serial.spin", child}},
       {{"t.spin", top("Serial", "Serial")}}, "Loading Object t\nLoading Object Serial\n"},
      {"\".spin\"", {{"t.spin", top("x", "X.Spin")}, {"x.spin", child}},
       {{"t.spin", top("x", "x")}}, "Loading Object t\nLoading Object x\n"},
      {"a folder", {{"t.spin", top("lib/x", "x")}, {"x.spin", child}},
       {{"t.spin", top("lib/x", "lib/x")}}, "Loading Object t\nLoading Object lib/x\n"},
      {"\"+\"", {{"t.spin", top("x", "+x")}, {"x.spin", child}}, {{"t.spin", top("x", "x")}},
       "Loading Object t\nLoading Object x\n"},
      {"UTF-8 and Latin-1 in two sources",
       {{"t.spin", "OBJ\n  a : \"" + utf8Name + "\"\n  m : \"mid\"\nPUB go\n  return a.go + m.go\n"},
        {"mid.spin", mid(latinName)},
        {utf8Name + ".spin", child}},
       {{"mid.spin", mid(utf8Name)}},
       "Loading Object t\nLoading Object " + utf8Name + "\nLoading Object mid\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir d;
    for (const auto& [name, text] : c.files) d.write(name, text);
    RunResult r = Tvkc(d.path(), "-b t.spin");
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(LoadingLines(r.out), c.loading) << r.out;
    const std::string image = d.read("t.binary");
    EXPECT_EQ(CountOf(image, "=x="), 1);
    for (const auto& [name, text] : c.oneSpelling) d.write(name, text);
    RunResult one = Tvkc(d.path(), "-b t.spin");
    ASSERT_EQ(one.code, 0) << one.out;
    EXPECT_EQ(LoadingLines(one.out), c.loading);
    EXPECT_EQ(d.read("t.binary"), image);
  }
}

// A name that finds a file whose loading is under way is a circular
// reference, whatever its spelling; the message spells it as the source does.
TEST(ObjectIdentity, CircularThroughAnySpelling) {
  const std::string utf8Name = "r\xC3\xA9glage", latinName = "r\xE9glage";
  struct Case {
    const char* what;
    Files files;           // the top file first
    std::string loading;   // the "Loading Object" lines
    std::string expected;  // the message
  } cases[] = {
      {"\".spin\"", {{"main.spin", "OBJ\n  m : \"main.spin\"\nPUB go\n"}}, "Loading Object main\n",
       "main(2,7) Error : Circular reference main -> main.spin\n"},
      {"case",
       {{"top.spin", "OBJ\n  a : \"A\"\nPUB go\n"},
        {"A.spin", "OBJ\n  b : \"B\"\nPUB go\n"},
        {"B.spin", "OBJ\n  a : \"a\"\nPUB go\n"}},
       "Loading Object top\nLoading Object A\nLoading Object B\n",
       "B(2,7) Error : Circular reference top -> A -> B -> a\n"},
      {"a folder",
       {{"top.spin", "OBJ\n  a : \"A\"\nPUB go\n"}, {"A.spin", "OBJ\n  t : \"lib/top\"\nPUB go\n"}},
       "Loading Object top\nLoading Object A\n",
       "A(2,7) Error : Circular reference top -> A -> lib/top\n"},
      {"UTF-8 and Latin-1",
       {{"top.spin", "OBJ\n  r : \"" + utf8Name + "\"\nPUB go\n"},
        {utf8Name + ".spin", "OBJ\n  s : \"" + latinName + "\"\nPUB go\n"}},
       "Loading Object top\nLoading Object " + utf8Name + "\n",
       utf8Name + "(2,7) Error : Circular reference top -> " + utf8Name + " -> " + latinName + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir d;
    for (const auto& [name, text] : c.files) d.write(name, text);
    RunResult r = Tvkc(d.path(), c.files.front().first);
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_EQ(LoadingLines(r.out), c.loading) << r.out;
    EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
  }
}
