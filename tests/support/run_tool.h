// Runs a program of the tool chain from a scratch folder and captures what it
// prints and its exit code.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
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
  int code = -1;          // the exit code; 128 + the signal when a signal ended it
  int signal = 0;         // the signal that ended it; 0 when it exited
  bool timedOut = false;  // killed at the time limit
};

inline std::string Quote(const std::string& s) {
  std::string r = "'";
  for (char c : s) {
    if (c == '\'') r += "'\\''";
    else r += c;
  }
  return r + "'";
}

// Cuts a command line into its words the way the shell would, for the lines
// the tests write: blanks between words, '...' and "..." quoting, a
// backslash before one character. False for anything the shell would
// expand or redirect; such a line is left to the shell.
inline bool SplitWords(const std::string& line, std::vector<std::string>& words) {
  words.clear();
  std::string word;
  bool inWord = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
      continue;
    }
    if (!inWord && (c == '~' || c == '#')) return false;
    inWord = true;
    if (c == '\'') {
      size_t end = line.find('\'', i + 1);
      if (end == std::string::npos) return false;
      word += line.substr(i + 1, end - i - 1);
      i = end;
    } else if (c == '"') {
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '$' || line[i] == '`' || line[i] == '\\') return false;
        word += line[i];
      }
      if (i == line.size()) return false;
    } else if (c == '\\') {
      if (++i == line.size()) return false;
      word += line[i];
    } else if (std::string("|&;<>()$`*?[]{}!").find(c) != std::string::npos) {
      return false;
    } else {
      word += c;
    }
  }
  if (inWord) words.push_back(word);
  return !words.empty();
}

// Runs the program words[0] (a path, or a name looked up in PATH) with its
// arguments in `dir`, stdin empty, stdout and stderr together; after
// `seconds` (0: no limit) it is killed. Spawned without a shell and without
// fork: the suites start thousands of programs, and a shell in front of each,
// or a copy of the test process's page tables, made starting them cost more
// than most compilations take. `env` is its environment (null: the test
// process's); `attr` null or the spawn's attributes.
inline RunResult RunWordsWith(const std::string& dir, const std::vector<std::string>& words,
                              char* const* env, const posix_spawnattr_t* attr,
                              unsigned seconds) {
  RunResult r;
  std::vector<char*> argv;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  // Close-on-exec, so that a program started meanwhile by another thread
  // does not hold this pipe open.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return r;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid;
  int failed = posix_spawnp(&pid, argv[0], &actions, attr, argv.data(), env ? env : environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (failed) {
    close(fds[0]);
    return r;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  char buf[4096];
  for (;;) {
    int wait = -1;
    if (seconds) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      wait = static_cast<int>(std::max<int64_t>(left.count(), 0));
    }
    pollfd in{fds[0], POLLIN, 0};
    int ready = poll(&in, 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      kill(pid, SIGKILL);
      r.timedOut = true;
      break;
    }
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) r.out.append(buf, static_cast<size_t>(n));
    else if (n == 0 || errno != EINTR) break;
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    r.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    r.signal = WTERMSIG(status);
    r.code = 128 + r.signal;
  }
  return r;
}

// RunWordsWith in the test process's environment and signal state.
inline RunResult RunWords(const std::string& dir, const std::vector<std::string>& words,
                          unsigned seconds = 0) {
  return RunWordsWith(dir, words, nullptr, nullptr, seconds);
}

// Runs `command` (a shell command line) in `dir`; stdout and stderr together.
// A plain list of words is started directly, anything else through the shell.
inline RunResult RunIn(const std::string& dir, const std::string& command, unsigned seconds = 0) {
  std::vector<std::string> words;
  if (SplitWords(command, words)) return RunWords(dir, words, seconds);
  return RunWords(dir, {"/bin/sh", "-c", command}, seconds);
}

// The signals that end a program from outside by their default action: an
// interrupt, a kill, a timer, a limit, a closed pipe, a daemon's; of the
// real-time ones, which the C library numbers at run time, the lowest a
// user may send, one between (kill -RTMIN+3) and the highest.
inline std::vector<int> EndingSignals() {
  return {SIGINT,  SIGTERM, SIGHUP, SIGQUIT,  SIGPIPE,  SIGALRM,      SIGUSR1,  SIGUSR2, SIGXCPU,
          SIGPROF, SIGVTALRM, SIGIO, SIGPWR, SIGSTKFLT, SIGRTMIN, SIGRTMIN + 3, SIGRTMAX};
}

// The signals a program started from a terminal has at their default
// actions: every one that ends it from outside, the real-time ones all,
// and SIGXFSZ.
inline sigset_t SignalsAtDefault() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : EndingSignals()) sigaddset(&set, sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
  sigaddset(&set, SIGXFSZ);
  return set;
}

// Like RunIn, with `extra` ("NAME=value" each, replacing a variable of that
// name) added to the environment, and the SignalsAtDefault at their
// default actions and unblocked, as a program started from a terminal has
// them whatever the test run's own: for tests of how a program dies by
// them, or keeps from it.
inline RunResult RunInWith(const std::string& dir, const std::string& command,
                           const std::vector<std::string>& extra) {
  std::vector<std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string var = *e;
    bool replaced = false;
    for (const std::string& x : extra)
      replaced = replaced || var.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
    if (!replaced) vars.push_back(var);
  }
  vars.insert(vars.end(), extra.begin(), extra.end());
  std::vector<char*> env;
  for (std::string& v : vars) env.push_back(v.data());
  env.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t signals = SignalsAtDefault(), none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &signals);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::vector<std::string> words;
  if (!SplitWords(command, words)) words = {"/bin/sh", "-c", command};
  RunResult r = RunWordsWith(dir, words, env.data(), &attr, 0);
  posix_spawnattr_destroy(&attr);
  return r;
}

inline RunResult Tvkc(const std::string& dir, const std::string& args, unsigned seconds = 0) {
  return RunIn(dir, Quote(TVKC_PATH) + " " + args, seconds);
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
