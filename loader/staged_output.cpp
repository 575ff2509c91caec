#include "staged_output.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <iterator>
#include <cstring>

namespace {

// The signals that end a run from outside; each removes the new files now
// being written before the program dies by it.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A new file being written, as the signal handler sees it. The handler may
// call nothing that allocates, so the name is kept in a static buffer.
struct PendingFile {
  std::atomic<bool> used{false};  // `path` names a new file of this process
  char path[PATH_MAX];            // its name as opened (the working folder never changes)
};
static_assert(std::atomic<bool>::is_always_lock_free, "read by a signal handler");

// One output is written at a time; a few more leave room for a writer that
// holds two. Without a free entry the output is written directly.
PendingFile pendingFiles[8];
bool handlersInstalled = false;  // set the first time a new file is made

sigset_t HandledSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kSignals) sigaddset(&set, sig);
  return set;
}

// Only async-signal-safe calls. The signal stays blocked while the handler
// runs, so raising it again leaves it pending until it is unblocked with
// the default action back in place: the program dies by it, and a shell
// sees 128 + the signal.
void RemovePendingFilesAndDie(int sig) {
  for (PendingFile& f : pendingFiles)
    if (f.used.load(std::memory_order_acquire)) unlink(f.path);
  struct sigaction act {};
  act.sa_handler = SIG_DFL;
  sigemptyset(&act.sa_mask);
  sigaction(sig, &act, nullptr);
  raise(sig);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  _exit(128 + sig);
}

// Installed once, when the first new file is made: a run that writes no
// output keeps the signals' behaviour untouched, and a signal ignored from
// the start (nohup, a background job) stays ignored.
void InstallHandlers() {
  if (handlersInstalled) return;
  handlersInstalled = true;
  struct sigaction act {};
  act.sa_handler = RemovePendingFilesAndDie;
  act.sa_mask = HandledSignals();
  for (int sig : kSignals) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0) continue;
    if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &act, nullptr);
  }
}

// Holds the handled signals back for its lifetime: a new file is created
// and entered, or renamed or removed and its entry cleared, with no moment
// at which a signal finds it on disk and not entered.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set = HandledSignals();
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;  // the mask to restore
};

// The folder part of a path with its slash ("" for the working folder).
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Longer chains are left to the open, which reports the loop as it does.
constexpr int kMaxLinks = 40;

// The file that writing `path` reaches: the end of its chain of symbolic
// links (relative targets against their link's folder), with exists and st
// saying whether and what it is. False when the name is best left to the
// open: a part of it cannot be looked at, or the chain does not end.
bool FindFinalFile(const std::string& path, std::string& final, bool& exists, struct stat& st) {
  final = path;
  for (int links = 0;; ++links) {
    if (lstat(final.c_str(), &st) != 0) {
      exists = false;
      return errno == ENOENT;
    }
    exists = true;
    if (!S_ISLNK(st.st_mode)) return true;
    if (links == kMaxLinks) return false;
    char target[PATH_MAX];
    ssize_t n = readlink(final.c_str(), target, sizeof target);
    if (n <= 0 || static_cast<size_t>(n) == sizeof target) return false;
    final = target[0] == '/' ? std::string(target, n) : FolderOf(final) + std::string(target, n);
  }
}

}  // namespace

StagedOutput::StagedOutput(const std::string& path) : writePath_(path) {
  std::string final;
  bool exists;
  struct stat st;
  if (!FindFinalFile(path, final, exists, st)) return;
  // Not a regular file: a device, a FIFO or a folder is opened as it always
  // was. A file this user may not write keeps being refused by its open,
  // and is not replaced behind its mode's back.
  if (exists &&
      (!S_ISREG(st.st_mode) || faccessat(AT_FDCWD, final.c_str(), W_OK, AT_EACCESS) != 0))
    return;
  const std::string folder = FolderOf(final);
  const std::string name = final.substr(folder.size());
  if (name.empty()) return;
  // A sticky folder (/tmp) lets only a file's owner replace it by name:
  // another user's file that this one may write is written in place.
  if (exists && st.st_uid != geteuid()) {
    struct stat dir;
    if (stat(folder.empty() ? "." : folder.c_str(), &dir) != 0 || (dir.st_mode & S_ISVTX)) return;
  }
  // Hidden, and unique to the process; a name taken (by another writer of
  // this process, or one left by a killed run of the same pid) moves on.
  const std::string stem = folder + "." + name + "." + std::to_string(getpid());
  int fd = -1;
  {
    SignalsHeld held;
    int slot = 0;
    while (slot < static_cast<int>(std::size(pendingFiles)) && pendingFiles[slot].used) ++slot;
    if (slot == static_cast<int>(std::size(pendingFiles))) return;
    std::string temp;
    for (int n = 0; fd < 0 && n < 100; ++n) {
      temp = stem + (n ? "-" + std::to_string(n) : "") + ".tmp";
      if (temp.size() >= PATH_MAX) return;
      fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0 || errno == EEXIST) continue;
      // Without room for a new file, writing the earlier one in place could
      // cut it off; any other refusal (no right to add to the folder, a
      // name too long) leaves the output to its direct open, which reports
      // as it always has.
      if (exists && (errno == ENOSPC || errno == EDQUOT)) error_ = errno;
      return;
    }
    if (fd < 0) return;
    InstallHandlers();
    std::memcpy(pendingFiles[slot].path, temp.c_str(), temp.size() + 1);
    pendingFiles[slot].used.store(true, std::memory_order_release);
    slot_ = slot;
    writePath_ = temp;
  }
  fd_ = fd;
  finalPath_ = final;
  if (exists) {
    // Best effort: only root may give a file away, and a group only its
    // members; failing both, the file is this user's as any it creates.
    // The mode last, since a change of owner clears the set-id bits.
    if (fchown(fd, st.st_uid, st.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
      // Neither: the new file stays this user's, as any file it creates.
    }
    fchmod(fd, st.st_mode & 07777);
  }
}

StagedOutput::~StagedOutput() { Discard(); }

int StagedOutput::TakeDescriptor() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

bool StagedOutput::Commit() {
  if (slot_ < 0) return true;
  if (fd_ >= 0) close(TakeDescriptor());
  SignalsHeld held;
  bool done = rename(writePath_.c_str(), finalPath_.c_str()) == 0;
  int err = errno;
  if (!done) unlink(writePath_.c_str());
  pendingFiles[slot_].used.store(false, std::memory_order_release);
  slot_ = -1;
  errno = err;
  return done;
}

void StagedOutput::Discard() {
  if (slot_ < 0) return;
  if (fd_ >= 0) close(TakeDescriptor());
  SignalsHeld held;
  unlink(writePath_.c_str());
  pendingFiles[slot_].used.store(false, std::memory_order_release);
  slot_ = -1;
}
