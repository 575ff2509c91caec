// Finding a source or data file in the library folders.
#include "library_search.h"

#include <dirent.h>
#include <sys/stat.h>

#include "regular_file.h"
#include "settings.h"
#include "tokens.h"

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string FindInLibraryPaths(const std::string& fileName) {
  std::string key = UpperKey(fileName);
  for (const std::string& dir : Settings.LibraryPaths) {
    if (!IsDirectory(dir)) continue;
    DIR* d = opendir(dir.c_str());
    if (!d) continue;
    std::string found;
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (UpperKey(name) != key) continue;
      std::string path = dir + "/" + name;
      // A directory, FIFO or device that happens to carry the file's name is
      // no source.
      if (!IsRegularFile(path)) continue;
      found = path;
      break;
    }
    closedir(d);
    if (!found.empty()) return found;
  }
  return "";
}
