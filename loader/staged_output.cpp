#include "staged_output.h"

#include <linux/magic.h>
#include <linux/openat2.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

namespace {

// The signals that end a run from outside and whose default action ends
// it: sent by a user or a shell (Ctrl-C, Ctrl-\, kill, a closed terminal),
// by a timer or a limit (alarm, the profiling timers, ulimit -t), by a
// reader of standard output that went away, or by a daemon (SIGPWR). Each
// removes the new files now being written before the program dies by it.
// SIGIO and SIGSTKFLT reach this program only by kill, which ends it all
// the same. Not here: the faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
// SIGTRAP, SIGSYS), which belong to the sanitizers and debuggers and mean a
// crash, SIGXFSZ, which is ignored, and SIGKILL and SIGSTOP, which cannot
// be caught. The real-time signals join them at run time.
constexpr int kSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGPIPE, SIGALRM, SIGUSR1,
                            SIGUSR2, SIGXCPU, SIGPROF, SIGVTALRM, SIGIO,
#ifdef SIGPWR
                            SIGPWR,
#endif
#ifdef SIGSTKFLT  // not on every architecture
                            SIGSTKFLT
#endif
};

// A new file being written, as the signal handler sees it. The handler may
// call nothing that allocates, so the name is kept in a static buffer.
struct PendingFile {
  std::atomic<bool> used{false};  // `name` names a new file of this process
  int dir = AT_FDCWD;             // the folder `name` is relative to (the working
                                  // folder never changes)
  char name[PATH_MAX];            // its name as opened
};
static_assert(std::atomic<bool>::is_always_lock_free, "read by a signal handler");

// One output is written at a time; a few more leave room for a writer that
// holds two. Without a free entry the output is written directly.
PendingFile pendingFiles[8];
bool handlersInstalled = false;  // set the first time a new file is made

// Calls f with each handled signal: kSignals and every real-time signal
// that a user may send (kill -RTMIN+3), those from SIGRTMIN up, which is
// known only at run time, as the C library keeps the lowest for its own use.
template <typename F>
void ForEachHandledSignal(F f) {
  for (int sig : kSignals) f(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) f(sig);
}

// The handled signals as a set, built once: every new file, rename and
// removal holds them back.
const sigset_t& HandledSignals() {
  static const sigset_t set = [] {
    sigset_t all;
    sigemptyset(&all);
    ForEachHandledSignal([&all](int sig) { sigaddset(&all, sig); });
    return all;
  }();
  return set;
}

// Only async-signal-safe calls. Every handled signal stays blocked while the
// handler runs, so that no second one cuts it short, and raising this one
// again leaves it pending until it is unblocked with the default action
// back in place: the program dies by it, and a shell sees 128 + the signal.
void RemovePendingFilesAndDie(int sig) {
  for (PendingFile& f : pendingFiles)
    if (f.used.load(std::memory_order_acquire)) unlinkat(f.dir, f.name, 0);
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
// output keeps the signals' behaviour untouched. Only a signal at its
// default action is taken: one ignored from the start (nohup, a background
// job) stays ignored, and one that something else caught before (a
// profiler's SIGPROF) keeps its handler.
void InstallHandlers() {
  if (handlersInstalled) return;
  handlersInstalled = true;
  struct sigaction act {};
  act.sa_handler = RemovePendingFilesAndDie;
  act.sa_mask = HandledSignals();
  // One call a signal, and a second one only to give back an action that
  // was not the default (rare). The caller holds the signals back, so none
  // meets the handler in between, and one that was pending while ignored is
  // dropped as its ignoring is given back.
  ForEachHandledSignal([&act](int sig) {
    struct sigaction old {};
    if (sigaction(sig, &act, &old) != 0) return;
    if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) sigaction(sig, &old, nullptr);
  });
}

// Holds the handled signals back for its lifetime: a new file is created
// and entered, or renamed or removed and its entry cleared, with no moment
// at which a signal finds it on disk and not entered.
class SignalsHeld {
 public:
  SignalsHeld() { pthread_sigmask(SIG_BLOCK, &HandledSignals(), &old_); }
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

// What is asked of each name looked at: type, mode, owner, identity; the
// attributes (append-only, a mount's root) come with any request.
constexpr unsigned kStatxMask = STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID | STATX_INO;

// Longer chains are left to the open, which reports the loop as it does.
constexpr int kMaxLinks = 40;

// The file that writing `path` reaches: the end of its chain of symbolic
// links (relative targets against their link's folder), with exists and st
// saying whether and what it is, and links how many links lead there. With
// inProc given, it is set when a link of the chain lies in a folder of
// /proc. False when the name is best left to the open: a part of it cannot
// be looked at, or the chain does not end.
bool FindFinalFile(const std::string& path, std::string& final, bool& exists, struct statx& st,
                   int& links, bool* inProc = nullptr) {
  final = path;
  for (links = 0;; ++links) {
    if (statx(AT_FDCWD, final.c_str(), AT_SYMLINK_NOFOLLOW, kStatxMask, &st) != 0) {
      exists = false;
      return errno == ENOENT;
    }
    exists = true;
    if (!S_ISLNK(st.stx_mode)) return true;
    if (links == kMaxLinks) return false;
    if (inProc) {
      const std::string folder = FolderOf(final);
      struct statfs fs {};
      if (statfs(folder.empty() ? "." : folder.c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC)
        *inProc = true;
    }
    char target[PATH_MAX];
    ssize_t n = readlink(final.c_str(), target, sizeof target);
    if (n <= 0 || static_cast<size_t>(n) == sizeof target) return false;
    final = target[0] == '/' ? std::string(target, n) : FolderOf(final) + std::string(target, n);
  }
}

bool SameFile(const struct statx& a, const struct statx& b) {
  return a.stx_ino == b.stx_ino && a.stx_dev_major == b.stx_dev_major &&
         a.stx_dev_minor == b.stx_dev_minor;
}

// True when the kernel, opening `path`, reaches another file than the end
// of its chain of links read as text (exists, st). A magic link of /proc
// (/proc/self/fd/1) leads to whatever file its process holds open, which
// its text names only by chance: the file the text names may be that one
// (standard output sent to log.txt) and still must not be replaced by name,
// or another, or none. Passing one is told by openat2 (Linux 5.6); before
// it, or where a sandbox's filter refuses it (EPERM), by a link that lies in
// a folder of /proc.
bool KernelReachesAnotherFile(const std::string& path, bool exists, const struct statx& st) {
  open_how how {};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_NO_MAGICLINKS;
  struct statx end {};
  int fd = static_cast<int>(syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how));
  if (fd >= 0) {
    bool found = statx(fd, "", AT_EMPTY_PATH, STATX_INO, &end) == 0;
    close(fd);
    return !found || !exists || !SameFile(end, st);
  }
  if (errno == ENOENT) return exists;
  // ELOOP: a magic link on the way. ENOSYS (a kernel before openat2) and
  // EPERM (the system-call filter of an older container runtime) leave the
  // check below; any other refusal is left to the open.
  if (errno != ENOSYS && errno != EPERM) return true;
  std::string final;
  bool again;
  struct statx seen {};
  int links;
  bool inProc = false;
  if (!FindFinalFile(path, final, again, seen, links, &inProc) || inProc) return true;
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_INO, &end) != 0) return errno != ENOENT || exists;
  return !exists || !SameFile(end, st);
}

// Eight hex digits of a random number, for a short name of a new file;
// without the system's random numbers, the attempt's number.
std::string RandomPart(unsigned attempt) {
  unsigned value = attempt;
  if (getrandom(&value, sizeof value, GRND_NONBLOCK) != sizeof value) value = attempt;
  char text[16];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// Names of a new file tried before giving up, in each form.
constexpr int kAttempts = 100;

// The access ACL as the kernel hands it over: the bytes of this attribute.
constexpr char kAclAttribute[] = "system.posix_acl_access";

// An extended attribute of a replaced file, for its new file.
struct Attribute {
  std::string name;   // "user.origin"
  std::string value;  // its bytes as the kernel gives them
};

// What a replaced file's new one is given besides its mode and owner.
struct Attributes {
  bool hasAcl = false;            // the file has an access ACL
  std::string acl;                // its bytes, when it has one
  std::vector<Attribute> others;  // every other attribute this user may read
};

// The bytes of attribute `name` of the file `path` names (a link there is
// not followed); false with errno.
bool ReadAttribute(const std::string& path, const char* name, std::string& value) {
  // A value that grows between asking its size and reading it is asked again.
  for (int attempt = 0; attempt < 4; ++attempt) {
    ssize_t n = lgetxattr(path.c_str(), name, nullptr, 0);
    if (n < 0) return false;
    value.resize(static_cast<size_t>(n));
    n = lgetxattr(path.c_str(), name, value.data(), value.size());
    if (n >= 0) {
      value.resize(static_cast<size_t>(n));
      return true;
    }
    if (errno != ERANGE) return false;
  }
  return false;
}

// The extended attributes of the file `path` names, its ACL apart. One
// this user may not read (user.* of a file it may not read), or gone
// meanwhile, is passed over. False with errno when the ACL or the list
// cannot be had: what the new file must get is then unknown. A file system
// without extended attributes gives none.
bool ReadAttributes(const std::string& path, Attributes& attributes) {
  std::string list;
  for (int attempt = 0;; ++attempt) {
    ssize_t n = llistxattr(path.c_str(), nullptr, 0);
    if (n < 0) return errno == ENOTSUP;
    list.resize(static_cast<size_t>(n));
    n = llistxattr(path.c_str(), list.data(), list.size());
    if (n >= 0) {
      list.resize(static_cast<size_t>(n));
      break;
    }
    if (errno != ERANGE || attempt == 3) return false;
  }
  for (size_t at = 0; at < list.size();) {
    const char* name = list.c_str() + at;
    at += std::strlen(name) + 1;
    if (std::strcmp(name, kAclAttribute) == 0) {
      attributes.hasAcl = ReadAttribute(path, name, attributes.acl);
      if (!attributes.hasAcl && errno != ENODATA) return false;
      continue;
    }
    Attribute a{name, {}};
    if (ReadAttribute(path, name, a.value)) attributes.others.push_back(std::move(a));
  }
  return true;
}

// Gives the new file fd the replaced file's attributes: its ACL, or none
// where it had none (the folder's default ACL, which the new file took on
// when made, goes), and each other attribute this user may set; one it may
// not is passed over. The others come first, while the file is still this
// user's to write. False with errno when the ACL could not be given or
// taken away.
bool GiveAttributes(int fd, const Attributes& attributes) {
  for (const Attribute& a : attributes.others) {
    if (fsetxattr(fd, a.name.c_str(), a.value.data(), a.value.size(), 0) != 0) {
      // Not this user's to set (trusted.*, security.*), or not taken here.
    }
  }
  if (attributes.hasAcl)
    return fsetxattr(fd, kAclAttribute, attributes.acl.data(), attributes.acl.size(), 0) == 0;
  return fremovexattr(fd, kAclAttribute) == 0 || errno == ENODATA || errno == ENOTSUP;
}

}  // namespace

void IgnoreFileSizeSignal() {
  static bool ignored = false;
  if (ignored) return;
  ignored = true;
  struct sigaction act {};
  act.sa_handler = SIG_IGN;
  sigemptyset(&act.sa_mask);
  sigaction(SIGXFSZ, &act, nullptr);
}

StagedOutput::StagedOutput(const std::string& path) : path_(path) {
  IgnoreFileSizeSignal();
  std::string final;
  bool exists;
  struct statx st {};
  int links;
  if (!FindFinalFile(path, final, exists, st, links)) return;
  if (exists) {
    // Not a regular file: a device, a FIFO or a folder is opened as it
    // always was. A file this user may not write keeps being refused by its
    // open, and is not replaced behind its mode's back; nor is one that
    // takes only appended bytes. A file mounted on its own (a container's
    // bind mount) cannot be replaced by name.
    if (!S_ISREG(st.stx_mode) || faccessat(AT_FDCWD, final.c_str(), W_OK, AT_EACCESS) != 0 ||
        (st.stx_attributes & (STATX_ATTR_APPEND | STATX_ATTR_MOUNT_ROOT)))
      return;
  }
  if (links > 0 && KernelReachesAnotherFile(path, exists, st)) return;
  const std::string folder = FolderOf(final);
  const std::string name = final.substr(folder.size());
  if (name.empty()) return;
  // An append-only folder takes a new file but lets none be renamed or
  // removed. A sticky folder (/tmp) lets only a file's owner replace it by
  // name: another user's file that this one may write is written in place.
  struct statx dir {};
  if (statx(AT_FDCWD, folder.empty() ? "." : folder.c_str(), 0, STATX_MODE, &dir) != 0 ||
      (dir.stx_attributes & STATX_ATTR_APPEND) ||
      (exists && st.stx_uid != geteuid() && (dir.stx_mode & S_ISVTX)))
    return;
  // Where the whole path of a new file beside it could pass the system's
  // limit, the names are taken relative to the folder.
  std::string prefix = folder;
  if (folder.size() + std::max<size_t>(name.size(), 16) + 32 >= PATH_MAX) {
    dir_ = open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir_ < 0) {
      dir_ = AT_FDCWD;
      return;
    }
    prefix.clear();
  }
  finalName_ = prefix + name;
  // The replaced file's ACL and other extended attributes, read before a
  // new file is made. No call reads them relative to a folder's descriptor:
  // the folder is reached through /proc then. Where its ACL cannot be read,
  // the output is written in place, which keeps it.
  Attributes attributes;
  if ((exists &&
       !ReadAttributes(dir_ == AT_FDCWD
                           ? finalName_
                           : "/proc/self/fd/" + std::to_string(dir_) + "/" + finalName_,
                       attributes)) ||
      !CreateNewFile(prefix, name, exists)) {
    CloseFolder();
    return;
  }
  if (!exists) return;
  // Best effort: only root may give a file away, and a group only its
  // members; failing both, the file is this user's as any it creates.
  if (fchown(fd_, st.stx_uid, st.stx_gid) != 0 &&
      fchown(fd_, static_cast<uid_t>(-1), st.stx_gid) != 0) {
    // Neither: the new file stays this user's, as any file it creates.
  }
  // A set-id bit would lend the rights of an owner or a group the file no
  // longer has: it stays only where both are kept, as a write in place
  // would have cleared it, and chown does.
  mode_ = st.stx_mode & 07777;
  struct stat made {};
  const bool kept =
      fstat(fd_, &made) == 0 && made.st_uid == st.stx_uid && made.st_gid == st.stx_gid;
  if (!kept) mode_ &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
  // Given now, the ACL makes the new file exactly as wide as the output
  // before any byte is in; one the file cannot take leaves the output to be
  // written in place. So does an ACL whose owner and group entries would
  // name other ones than the file's (another user that the ACL lets write
  // rebuilds it): given to a file of that user, it would shut the owner out.
  if ((!kept && attributes.hasAcl) || !GiveAttributes(fd_, attributes)) {
    Discard();
    return;
  }
  replaces_ = true;
}

bool StagedOutput::CreateNewFile(const std::string& prefix, const std::string& name, bool exists) {
  SignalsHeld held;
  int slot = 0;
  while (slot < static_cast<int>(std::size(pendingFiles)) && pendingFiles[slot].used) ++slot;
  if (slot == static_cast<int>(std::size(pendingFiles))) return false;
  // The output's name made hidden and unique to the process; a name taken
  // (by another writer of this process, or left by a killed run of the same
  // pid) moves on. Where such names are too long for the file system, or all
  // taken, a short hidden name with a random part.
  const std::string pid = std::to_string(getpid());
  bool shortName = false;
  for (int n = 0; n < 2 * kAttempts; ++n) {
    if (n == kAttempts) shortName = true;
    std::string candidate =
        shortName ? prefix + ".tvk-" + pid + "-" + RandomPart(n) + ".tmp"
                  : prefix + "." + name + "." + pid + (n ? "-" + std::to_string(n) : "") + ".tmp";
    if (candidate.size() >= PATH_MAX) return false;
    // A replaced file's new one is readable and writable by this user only
    // until it gets the replaced file's ACL, and its mode once the last byte
    // is in. A new output is made as any new file there (0666 less the
    // umask, or the folder's default ACL), which is never wider than it.
    int fd = openat(dir_, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                    exists ? 0600 : 0666);
    if (fd >= 0) {
      InstallHandlers();
      PendingFile& entry = pendingFiles[slot];
      entry.dir = dir_;
      std::memcpy(entry.name, candidate.c_str(), candidate.size() + 1);
      entry.used.store(true, std::memory_order_release);
      slot_ = slot;
      fd_ = fd;
      newName_ = candidate;
      return true;
    }
    if (errno == EEXIST) continue;
    if (errno == ENAMETOOLONG && !shortName) {
      n = kAttempts - 1;
      continue;
    }
    // Without room for a new file, writing the earlier one in place could
    // cut it off; any other refusal (no right to add to the folder) leaves
    // the output to its direct open, which reports as it always has.
    if (exists && (errno == ENOSPC || errno == EDQUOT)) error_ = errno;
    return false;
  }
  return false;
}

StagedOutput::~StagedOutput() { Discard(); }

FILE* StagedOutput::OpenStream() const {
  if (direct()) return std::fopen(path_.c_str(), "wb");
  // A descriptor of its own, so that closing the stream leaves fd_ open for
  // the mode and a copy in place.
  int fd = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "wb");
  if (!f) {
    int err = errno;
    close(fd);
    errno = err;
  }
  return f;
}

bool StagedOutput::Commit() {
  if (fd_ < 0) return true;
  // The replaced file's mode once the last byte is in: a write by an owner
  // who is not root clears the set-id bits, and a change of owner (made
  // before) does too. Its permission bits are the ACL's given before, so the
  // ACL's mask stays as given.
  bool done = !replaces_ || fchmod(fd_, mode_) == 0;
  int err = errno;
  bool refused = false;
  if (done) {
    SignalsHeld held;
    done = renameat(dir_, newName_.c_str(), dir_, finalName_.c_str()) == 0;
    err = errno;
    refused = !done && (err == EBUSY || err == EPERM || err == EXDEV);
    if (done) {
      pendingFiles[slot_].used.store(false, std::memory_order_release);
      slot_ = -1;
    }
  }
  // Refused although the output is writable (a mount of its own, an
  // append-only folder that did not say so): its bytes go in place, as
  // they would have without a new file.
  if (refused) {
    done = CopyInPlace();
    err = errno;
  }
  Discard();
  errno = err;
  return done;
}

bool StagedOutput::CopyInPlace() {
  int out = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) return false;
  char buf[65536];
  bool ok = true;
  for (off_t at = 0; ok;) {
    ssize_t n = pread(fd_, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    at += n;
    for (ssize_t put = 0; put < n;) {
      ssize_t w = write(out, buf + put, static_cast<size_t>(n - put));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      put += w;
    }
  }
  int err = errno;
  if (close(out) != 0 && ok) {
    ok = false;
    err = errno;
  }
  errno = err;
  return ok;
}

void StagedOutput::Discard() {
  if (fd_ < 0) return;
  if (slot_ >= 0) {
    SignalsHeld held;
    unlinkat(dir_, newName_.c_str(), 0);
    pendingFiles[slot_].used.store(false, std::memory_order_release);
    slot_ = -1;
  }
  close(fd_);
  fd_ = -1;
  CloseFolder();
}

void StagedOutput::CloseFolder() {
  if (dir_ != AT_FDCWD) close(dir_);
  dir_ = AT_FDCWD;
}
