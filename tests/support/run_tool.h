// Runs a program of the tool chain from a scratch folder and captures what it
// prints and its exit code.
#pragma once
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"

namespace tvktest {

struct RunResult {
  std::string out;
  int code = -1;
};

inline std::string Quote(const std::string& s) {
  std::string r = "'";
  for (char c : s) {
    if (c == '\'') r += "'\\''";
    else r += c;
  }
  return r + "'";
}

// Runs `command` (a shell command line) in `dir`; stdout and stderr together.
inline RunResult RunIn(const std::string& dir, const std::string& command) {
  RunResult r;
  std::string full = "cd " + Quote(dir) + " && " + command + " 2>&1 </dev/null";
  FILE* p = popen(full.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

inline RunResult Tvkc(const std::string& dir, const std::string& args) {
  return RunIn(dir, Quote(TVKC_PATH) + " " + args);
}

// A fresh folder below the system's temporary folder, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tvktest-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    path_ = mkdtemp(buf.data());
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(file(name)).parent_path());
    std::ofstream(file(name), std::ios::binary) << bytes;
  }
  std::string read(const std::string& name) const { return ReadFile(file(name)); }
  bool exists(const std::string& name) const { return std::filesystem::exists(file(name)); }

 private:
  std::string path_;
};

// Replaces the timing of "in <s> Seconds" so outputs compare exactly.
inline std::string MaskSeconds(std::string s) {
  const std::string key = " Lines of Code in ";
  for (size_t at = s.find(key); at != std::string::npos; at = s.find(key, at + 1)) {
    size_t from = at + key.size();
    size_t to = s.find(" Seconds", from);
    if (to != std::string::npos) s.replace(from, to - from, "<s>");
  }
  return s;
}

// Drops the line that the device search prints first where a USB serial
// device is present, so that outputs compare on any machine.
inline std::string WithoutDeviceLine(std::string s) {
  const std::string found = "Found a USB Serial Device\n";
  if (s.compare(0, found.size(), found) == 0) s.erase(0, found.size());
  return s;
}

// Drops the two banner lines that every compiler run prints first.
inline std::string WithoutBanner(const std::string& s) {
  size_t a = s.find("Tevrik Compiler v");
  if (a == std::string::npos) return s;
  size_t b = s.find('\n', a);
  b = s.find('\n', b + 1);
  return s.substr(0, a) + s.substr(b + 1);
}

// What tvkc printed below its banner and the device search's line, the
// seconds masked.
inline std::string CompilerBody(const std::string& out) {
  return WithoutDeviceLine(MaskSeconds(WithoutBanner(out)));
}

}  // namespace tvktest
