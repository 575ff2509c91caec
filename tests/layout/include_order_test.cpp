// The folders of the tool chain depend one way: every #include of a source
// file names a file of its own folder or of a folder below it, and two
// folders of one level never know each other. A file that breaks the order
// is named with its line, so the include can be moved down or the code it
// needs moved to a lower folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// From the bottom: what a folder may include is its own files and those of
// the folders of lower levels.
const std::map<std::string, int> kLevels = {
    {"image", 0},           {"loader", 1},
    {"compiler/base", 2},   {"compiler/source", 3},
    {"compiler/listing", 3}, {"compiler/codegen", 4},
    {"compiler/spin", 5},   {"compiler/pasm", 6},
    {"compiler/link", 7},   {"compiler/driver", 8},
    {"loader-app", 8},
};

// Every fault: "file:line: text".
std::vector<std::string> CheckIncludeOrder(const fs::path& root) {
  std::vector<std::string> faults;
  // Modules include each other by file name; the name gives the folder.
  std::map<std::string, std::string> folderOf;
  std::vector<std::pair<fs::path, std::string>> files;
  for (const auto& [folder, _] : kLevels) {
    if (!fs::is_directory(root / folder)) continue;
    for (const auto& e : fs::directory_iterator(root / folder)) {
      const std::string ext = e.path().extension().string();
      if (ext != ".cpp" && ext != ".h") continue;
      const std::string name = e.path().filename().string();
      files.emplace_back(e.path(), folder);
      if (ext != ".h") continue;  // only headers are included
      if (folderOf.count(name))
        faults.push_back(folder + "/" + name + ": the name stands in " + folderOf[name] +
                         " too, so an include of it is ambiguous");
      folderOf[name] = folder;
    }
  }
  // A folder the table does not place has no level to check against.
  if (fs::is_directory(root / "compiler"))
    for (const auto& e : fs::directory_iterator(root / "compiler"))
      if (e.is_directory()) {
        const std::string folder = "compiler/" + e.path().filename().string();
        if (!kLevels.count(folder)) faults.push_back(folder + ": a folder with no level");
      }
  for (const auto& [path, folder] : files) {
    std::ifstream in(path);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      const size_t hash = line.find_first_not_of(" \t");
      if (hash == std::string::npos || line.compare(hash, 8, "#include") != 0) continue;
      const size_t open = line.find('"', hash);
      const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
      if (close == std::string::npos) continue;  // a system header
      const std::string name = fs::path(line.substr(open + 1, close - open - 1)).filename();
      auto found = folderOf.find(name);
      if (found == folderOf.end() || found->second == folder) continue;
      const std::string where = folder + "/" + path.filename().string() + ":" +
                                std::to_string(number) + ": ";
      const int from = kLevels.at(folder), to = kLevels.at(found->second);
      if (to > from)
        faults.push_back(where + "includes " + name + " from " + found->second +
                         ", a folder above it");
      else if (to == from)
        faults.push_back(where + "includes " + name + " from " + found->second +
                         ", a folder of its own level");
    }
  }
  return faults;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

TEST(IncludeOrder, EveryIncludeOfTheTreeLooksDown) {
  const std::vector<std::string> faults = CheckIncludeOrder(TVK_SOURCE_DIR);
  EXPECT_TRUE(faults.empty()) << Joined(faults);
}

// The check itself, on a small tree of its own: it must see each kind of
// fault and let the includes that keep the order pass.
TEST(IncludeOrder, TheCheckNamesEachKindOfFault) {
  const fs::path root = fs::temp_directory_path() / ("tvk_layout_" + std::to_string(getpid()));
  fs::remove_all(root);
  const auto write = [&](const std::string& file, const std::string& text) {
    fs::create_directories((root / file).parent_path());
    std::ofstream(root / file) << text;
  };
  write("compiler/base/low.h", "#pragma once\n#include <string>\n");
  write("compiler/base/low.cpp", "#include \"low.h\"\n");
  write("compiler/spin/mid.h", "#include \"low.h\"\n");
  write("compiler/spin/mid.cpp", "#include \"mid.h\"\n  #include \"top.h\"\n");
  write("compiler/pasm/side.h", "// nothing\n");
  write("compiler/listing/list.h", "#include \"src.h\"\n");
  write("compiler/source/src.h", "#include \"low.h\"\n");
  write("compiler/driver/top.h", "#include \"mid.h\"\n#include \"zip.h\"\n");
  write("compiler/extra/x.h", "\n");
  const std::vector<std::string> faults = CheckIncludeOrder(root);
  fs::remove_all(root);
  auto has = [&](const std::string& text) {
    for (const std::string& f : faults)
      if (f == text) return true;
    return false;
  };
  EXPECT_TRUE(has("compiler/extra: a folder with no level"));
  EXPECT_TRUE(has("compiler/spin/mid.cpp:2: includes top.h from compiler/driver, a folder above it"));
  EXPECT_TRUE(has("compiler/listing/list.h:1: includes src.h from compiler/source, a folder of "
                  "its own level"));
  EXPECT_EQ(faults.size(), 3u) << Joined(faults);
}

}  // namespace
