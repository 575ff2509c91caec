// Finding sources through the library paths.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "library_search.h"
#include "object_loader.h"
#include "settings.h"
#include "support/run_tool.h"

using tvktest::ScratchDir;

TEST(LibraryPaths, CaseInsensitiveFirstDirectoryWins) {
  ScratchDir d;
  d.write("a/Serial.SPIN", "x");
  d.write("b/serial.spin", "y");
  d.write("b/only.spin", "z");
  std::filesystem::create_directories(d.file("a/Dir.spin"));
  Settings.LibraryPaths = {d.file("missing"), d.file("a"), d.file("b")};
  EXPECT_EQ(FindInLibraryPaths("serial.spin"), d.file("a") + "/Serial.SPIN");
  EXPECT_EQ(FindInLibraryPaths("ONLY.spin"), d.file("b") + "/only.spin");
  EXPECT_EQ(FindInLibraryPaths("dir.spin"), "");  // a directory is no source
  EXPECT_EQ(FindInLibraryPaths("none.spin"), "");
  // A directory carrying the name is skipped and the search goes on; so are
  // a FIFO and a link to a device.
  d.write("b/DIR.spin", "w");
  EXPECT_EQ(FindInLibraryPaths("dir.spin"), d.file("b") + "/DIR.spin");
  ASSERT_EQ(mkfifo(d.file("a/fifo.spin").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", d.file("a/zero.spin").c_str()), 0);
  d.write("b/Fifo.spin", "f");
  d.write("b/Zero.spin", "z");
  EXPECT_EQ(FindInLibraryPaths("fifo.spin"), d.file("b") + "/Fifo.spin");
  EXPECT_EQ(FindInLibraryPaths("zero.spin"), d.file("b") + "/Zero.spin");
  // Entries that are no directory (a file, a missing path) are skipped.
  Settings.LibraryPaths = {d.file("a/Serial.SPIN"), d.file("b")};
  EXPECT_EQ(FindInLibraryPaths("serial.spin"), d.file("b") + "/serial.spin");
  Settings.LibraryPaths.clear();
}

// Within one folder the entry spelled exactly as asked wins over the others
// that match ignoring case, whatever order the folder lists them in. An exact
// entry that is no regular file does not count: the others still do.
TEST(LibraryPaths, ExactSpellingWinsWithinAFolder) {
  ScratchDir d;
  const std::string spellings[] = {"SUB.spin", "Sub.spin", "sub.spin"};
  for (const std::string& name : spellings) d.write("a/" + name, name);
  std::filesystem::create_directories(d.file("a/x.spin"));
  d.write("a/X.spin", "x");
  ASSERT_EQ(mkfifo(d.file("a/f.spin").c_str(), 0644), 0);
  d.write("a/F.spin", "f");
  Settings.LibraryPaths = {d.file("a")};
  for (const std::string& name : spellings)
    EXPECT_EQ(FindInLibraryPaths(name), d.file("a/" + name)) << name;
  EXPECT_EQ(FindInLibraryPaths("x.spin"), d.file("a/X.spin"));
  EXPECT_EQ(FindInLibraryPaths("f.spin"), d.file("a/F.spin"));
  // Spelled like none of them: one of the three, the first the folder lists.
  std::string any = FindInLibraryPaths("sUB.spin");
  EXPECT_TRUE(any == d.file("a/SUB.spin") || any == d.file("a/Sub.spin") ||
              any == d.file("a/sub.spin"))
      << any;
  Settings.LibraryPaths.clear();
}

// File names are compared by character: a UTF-8 and a Latin-1 spelling of
// one letter are the same, ASCII letters in either case too, but no other
// letters, and characters the chip's font lacks stay apart.
TEST(LibraryPaths, NameKeysCompareCharacters) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"Serial.spin", "SERIAL.SPIN", true},
      {"r\xC3\xA9gl.spin", "R\xE9GL.SPIN", true},
      {"r\xC3\xA9gl.spin", "r\xC3\x89gl.spin", false},  // é and É
      {"\xE2\x98\x83.bin", "\xE2\x98\x85.bin", false},   // snowman, star
      {"\xE2\x86\x90.bin", "\xE2\x86\x90.BIN", true},
      {"\xC3.bin", "\xC3\x83.bin", true},                  // a lone byte is its own letter
      {"a\xC3\xA9", "a\xC3\xA9\xC3\xA9", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NameKey(c.a) == NameKey(c.b), c.same) << c.a << " / " << c.b;
}
