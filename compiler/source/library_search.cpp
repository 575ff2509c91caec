// Finding a source or data file in the library folders.
#include "library_search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <string_view>

#include "font_chars.h"
#include "regular_file.h"
#include "settings.h"
#include "tokens.h"

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string NameKey(std::string_view name) {
  bool ascii = true;
  for (char c : name) ascii &= static_cast<unsigned char>(c) < 0x80;
  if (ascii) return UpperKey(name);
  // Read as a source is: a UTF-8 sequence is one character, a byte that
  // starts none stands for itself (so a Latin-1 "é" is the UTF-8 one). Each
  // character is then written in one spelling, UTF-8 of its code.
  std::string key;
  for (size_t at = 0; at < name.size();) {
    Utf8Char u = DecodeUtf8Char(name, at);
    at += static_cast<size_t>(u.Length);
    uint32_t code = u.Value >= 'a' && u.Value <= 'z' ? u.Value - 32 : u.Value;
    AppendUtf8(key, code);
  }
  return key;
}

std::string FindInLibraryPaths(const std::string& fileName) {
  const std::string key = NameKey(fileName);
  for (const std::string& dir : Settings.LibraryPaths) {
    if (!IsDirectory(dir)) continue;
    DIR* d = opendir(dir.c_str());
    if (!d) continue;
    // Several entries can match ignoring case (SUB.spin, Sub.spin, sub.spin),
    // and the order a folder lists them in differs between file systems: the
    // one spelled exactly as asked wins, so a project builds the same
    // everywhere. Only without it does the first match ignoring case count.
    std::string found;
    while (dirent* e = readdir(d)) {
      std::string_view name = e->d_name;
      bool exact = name == fileName;
      if (!exact && (!found.empty() || NameKey(name) != key)) continue;
      std::string path = dir + "/";
      path += name;
      // A directory, FIFO or device that happens to carry the file's name is
      // no source.
      if (!IsRegularFile(path)) continue;
      found = path;
      if (exact) break;
    }
    closedir(d);
    if (!found.empty()) return found;
  }
  return "";
}
