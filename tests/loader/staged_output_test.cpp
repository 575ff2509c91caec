// Output files written whole or not at all: a new file beside the output,
// renamed into its place; what it keeps of the file it replaces (mode,
// owner, a symbolic link); names written directly; a failed write, two
// writers at once and a signal while writing.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>

#include "output_file.h"
#include "staged_output.h"
#include "support/resource_limit.h"
#include "support/run_tool.h"

namespace {

namespace fs = std::filesystem;
using tvktest::ScratchDir;

// A test run under nohup or as a background job starts with some of these
// signals ignored, which the writer rightly leaves alone; the signal tests
// need each at its default action, as a run from a terminal has it, before
// this process writes its first output.
const bool kSignalsAtDefault = [] {
  for (int sig : tvktest::EndingSignals()) std::signal(sig, SIG_DFL);
  return true;
}();

// Every entry below the folder, sub-folders' as "sub/name", hidden ones too.
std::set<std::string> Entries(const ScratchDir& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir.path()))
    names.insert(e.path().string().substr(dir.path().size() + 1));
  return names;
}

void WriteWhole(const std::string& path, const std::string& bytes) {
  OutputFile file(path);
  file.Write(bytes.data(), bytes.size());
  file.Close();
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Sets the umask for a test and puts the earlier one back.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(umask(mask)) {}
  ~Umask() { umask(old_); }

 private:
  mode_t old_;  // the mask to restore
};

// The file written replaces the one it names, or the end of its link chain,
// keeping that file's mode; a new file gets 0666 less the umask. A link
// stays a link, and nothing else is left in any folder.
TEST(StagedOutput, ReplacedFileKeepsItsModeAndLinks) {
  Umask mask(027);
  auto earlier = [](const ScratchDir& d, const std::string& name, mode_t mode) {
    d.write(name, "earlier\n");
    chmod(d.file(name).c_str(), mode);
  };
  struct Case {
    const char* what;
    std::function<void(const ScratchDir&)> setup;
    const char* holder;  // the file that gets the bytes written to "out"
    mode_t mode;         // its mode afterwards
    std::set<std::string> entries;
  } cases[] = {
      {"new file", [](const ScratchDir&) {}, "out", 0640, {"out"}},
      {"file of mode 0604", [&](const ScratchDir& d) { earlier(d, "out", 0604); }, "out", 0604,
       {"out"}},
      {"file of mode 0751", [&](const ScratchDir& d) { earlier(d, "out", 0751); }, "out", 0751,
       {"out"}},
      {"link to a file beside it",
       [&](const ScratchDir& d) {
         earlier(d, "real", 0604);
         ASSERT_EQ(symlink("real", d.file("out").c_str()), 0);
       },
       "real", 0604, {"out", "real"}},
      {"relative links through another folder",
       [&](const ScratchDir& d) {
         earlier(d, "real", 0604);
         fs::create_directory(d.file("sub"));
         ASSERT_EQ(symlink("sub/link", d.file("out").c_str()), 0);
         ASSERT_EQ(symlink("../real", d.file("sub/link").c_str()), 0);
       },
       "real", 0604, {"out", "real", "sub", "sub/link"}},
      {"absolute link into another folder",
       [&](const ScratchDir& d) {
         earlier(d, "sub/real", 0604);
         ASSERT_EQ(symlink(d.file("sub/real").c_str(), d.file("out").c_str()), 0);
       },
       "sub/real", 0604, {"out", "sub", "sub/real"}},
      {"dangling link",
       [&](const ScratchDir& d) { ASSERT_EQ(symlink("made", d.file("out").c_str()), 0); },
       "made", 0640, {"made", "out"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir d;
    c.setup(d);
    const bool link = fs::is_symlink(d.file("out"));
    WriteWhole(d.file("out"), "new\n");
    EXPECT_EQ(d.read(c.holder), "new\n");
    EXPECT_EQ(ModeOf(d.file(c.holder)), c.mode);
    EXPECT_EQ(fs::is_symlink(d.file("out")), link);
    EXPECT_EQ(Entries(d), c.entries);
  }
}

TEST(StagedOutput, ReplacedFileKeepsItsOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "only root gives a file away";
  ScratchDir d;
  d.write("out", "earlier\n");
  ASSERT_EQ(chown(d.file("out").c_str(), 65534, 65534), 0);
  WriteWhole(d.file("out"), "new\n");
  struct stat st {};
  ASSERT_EQ(stat(d.file("out").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(d.read("out"), "new\n");
}

// A FIFO or a device takes the bytes as it always did, through its own
// name or a link to it, and is neither replaced nor joined by a new file.
TEST(StagedOutput, NamesThatAreNoRegularFileAreWrittenDirectly) {
  for (const char* name : {"pipe", "link"}) {
    SCOPED_TRACE(name);
    ScratchDir d;
    ASSERT_EQ(mkfifo(d.file("pipe").c_str(), 0644), 0);
    ASSERT_EQ(symlink("pipe", d.file("link").c_str()), 0);
    // A reader first, so that opening the FIFO to write does not wait.
    int reader = open(d.file("pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    WriteWhole(d.file(name), "through the pipe\n");
    char buf[64];
    ssize_t n = read(reader, buf, sizeof buf);
    close(reader);
    EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "through the pipe\n");
    EXPECT_TRUE(fs::is_fifo(d.file("pipe")));
    EXPECT_EQ(Entries(d), (std::set<std::string>{"link", "pipe"}));
  }
  EXPECT_NO_THROW(WriteWhole("/dev/null", "gone\n"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// A write that fails leaves the earlier file whole, or no file, and the
// report names the output and the system's reason.
TEST(StagedOutput, FailedWriteLeavesTheEarlierFileOrNone) {
  const std::string bytes(20000, 'n');
  struct Case {
    const char* what;
    const char* earlier;  // the file holding earlier content ("" for none)
    bool link;            // out.list is a link to it
    std::set<std::string> entries;
  } cases[] = {
      {"earlier file", "out.list", false, {"out.list"}},
      {"no earlier file", "", false, {}},
      {"link to an earlier file", "real.list", true, {"out.list", "real.list"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir d;
    if (*c.earlier) d.write(c.earlier, "earlier\n");
    if (c.link) {
      ASSERT_EQ(symlink(c.earlier, d.file("out.list").c_str()), 0);
    }
    try {
      tvktest::ResourceLimit limit(RLIMIT_FSIZE, 4096);
      WriteWhole(d.file("out.list"), bytes);
      ADD_FAILURE() << "the write past the limit went through";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()),
                "Unable to write file " + d.file("out.list") + ": File too large");
    }
    EXPECT_EQ(Entries(d), c.entries);
    if (*c.earlier) {
      EXPECT_EQ(d.read(c.earlier), "earlier\n");
    }
  }
}

// The name taken by a folder while the file was written: putting the file
// in place fails, is reported, and leaves no new file behind.
TEST(StagedOutput, FailedRenameIsReportedAndLeavesNothing) {
  ScratchDir d;
  OutputFile file(d.file("out"));
  file.Write("new\n", 4);
  fs::create_directory(d.file("out"));
  try {
    file.Close();
    ADD_FAILURE() << "a file was put in the folder's place";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write file " + d.file("out") + ": Is a directory");
  }
  EXPECT_EQ(Entries(d), std::set<std::string>{"out"});
  EXPECT_TRUE(fs::is_directory(d.file("out")));
}

// Two writers of one output at once, interleaved: each has a new file of its
// own, the output always holds one writer's bytes whole, the last to finish
// wins, and neither leaves a file behind. A writer given up changes nothing.
TEST(StagedOutput, WritersAtOnceLeaveOneWholeFile) {
  ScratchDir d;
  d.write("out", "earlier\n");
  const std::string a(200000, 'a'), b(150000, 'b');
  const std::string path = d.file("out");
  {
    OutputFile first(path), second(path), dropped(path);
    first.Write(a.data(), a.size() / 2);
    dropped.Write(b.data(), b.size());
    second.Write(b.data(), b.size());
    EXPECT_EQ(d.read("out"), "earlier\n");
    second.Close();
    EXPECT_EQ(d.read("out"), b);
    first.Write(a.data() + a.size() / 2, a.size() - a.size() / 2);
    EXPECT_EQ(d.read("out"), b);
    first.Close();
    EXPECT_EQ(d.read("out"), a);
  }
  EXPECT_EQ(d.read("out"), a);
  EXPECT_EQ(Entries(d), std::set<std::string>{"out"});
}

// A signal that ends a run from outside (SIGINT, SIGTERM, SIGHUP, SIGQUIT,
// SIGPIPE, the timers', the limits', the users', the real-time ones) while
// an output is written: the new file goes, the earlier one stays whole (or
// none is there), and the process dies by the signal. Once the output is in
// place a signal acts as it always did. The child raises the signal itself,
// at a known point of the writing.
TEST(StagedOutput, SignalWhileWritingRemovesTheNewFileAndKills) {
  const std::string bytes(100000, 'n');  // more than a buffer: some reach the new file
  for (int sig : tvktest::EndingSignals()) {
    for (bool inPlace : {false, true}) {
      for (bool earlier : {true, false}) {
        SCOPED_TRACE(std::string(strsignal(sig)) + (inPlace ? ", in place" : ", writing") +
                     (earlier ? ", earlier file" : ", no earlier file"));
        ScratchDir d;
        if (earlier) d.write("out.list", "earlier\n");
        const std::string path = d.file("out.list");
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
          // SIGQUIT and SIGXCPU dump core where the system would keep one.
          rlimit noCore{0, 0};
          setrlimit(RLIMIT_CORE, &noCore);
          try {
            OutputFile file(path);
            file.Write(bytes.data(), bytes.size());
            if (inPlace) file.Close();
            raise(sig);
          } catch (...) {
          }
          _exit(99);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
        const bool present = earlier || inPlace;
        EXPECT_EQ(Entries(d),
                  present ? std::set<std::string>{"out.list"} : std::set<std::string>{});
        if (present) {
          EXPECT_EQ(d.read("out.list"), inPlace ? bytes : "earlier\n");
        }
      }
    }
  }
}

}  // namespace
