#include "staged_output.h"

#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "file_attributes.h"
#include "output_signals.h"

namespace {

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

// False where the output reached by `path` (its chain's end `final`, with
// exists, st and links as FindFinalFile gives them) is written directly.
bool MayBeReplacedByName(const std::string& path, const std::string& final, bool exists,
                         const struct statx& st, int links) {
  if (exists) {
    // Not a regular file: a device, a FIFO or a folder is opened as it
    // always was. A file this user may not write keeps being refused by its
    // open, and is not replaced behind its mode's back; nor is one that
    // takes only appended bytes. A file mounted on its own (a container's
    // bind mount) cannot be replaced by name.
    if (!S_ISREG(st.stx_mode) || faccessat(AT_FDCWD, final.c_str(), W_OK, AT_EACCESS) != 0 ||
        (st.stx_attributes & (STATX_ATTR_APPEND | STATX_ATTR_MOUNT_ROOT)))
      return false;
  }
  if (links > 0 && KernelReachesAnotherFile(path, exists, st)) return false;
  const std::string folder = FolderOf(final);
  if (folder.size() == final.size()) return false;
  // An append-only folder takes a new file but lets none be renamed or
  // removed. A sticky folder (/tmp) lets only a file's owner replace it by
  // name: another user's file that this one may write is written in place.
  struct statx dir {};
  return statx(AT_FDCWD, folder.empty() ? "." : folder.c_str(), 0, STATX_MODE, &dir) == 0 &&
         !(dir.stx_attributes & STATX_ATTR_APPEND) &&
         !(exists && st.stx_uid != geteuid() && (dir.stx_mode & S_ISVTX));
}

}  // namespace

StagedOutput::StagedOutput(const std::string& path) : path_(path) {
  IgnoreFileSizeSignal();
  std::string final;
  bool exists;
  struct statx st {};
  int links;
  if (!FindFinalFile(path, final, exists, st, links) ||
      !MayBeReplacedByName(path, final, exists, st, links))
    return;
  const std::string folder = FolderOf(final);
  const std::string name = final.substr(folder.size());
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
  // the folder is reached through /proc then. Where they cannot be read
  // (no /proc there), the output is written in place, which keeps them;
  // where reading them failed (an I/O error), nothing is written.
  Attributes attributes;
  if (exists &&
      !ReadAttributes(dir_ == AT_FDCWD
                          ? finalName_
                          : "/proc/self/fd/" + std::to_string(dir_) + "/" + finalName_,
                      attributes)) {
    GiveUp(errno);
    return;
  }
  if (!CreateNewFile(prefix, name, exists)) {
    CloseFolder();
    return;
  }
  if (exists) TakeOver(st.stx_uid, st.stx_gid, st.stx_mode & 07777, attributes);
}

void StagedOutput::TakeOver(uid_t uid, gid_t gid, mode_t mode, const Attributes& attributes) {
  // Only root may give a file away, and a group only its members.
  if (fchown(fd_, uid, gid) != 0 && fchown(fd_, static_cast<uid_t>(-1), gid) != 0) {
    // Neither: the new file is this user's in the group any new file gets.
  }
  // A group the new file cannot keep would get the rights the mode gives
  // the replaced file's group: the output is written in place, which keeps
  // group, mode and all. So is an ACL whose owner entries would name
  // another user than the file's (another user that the ACL lets write
  // rebuilds it): given to a file of that user, it would shut the owner out.
  struct stat made {};
  const bool groupKept = fstat(fd_, &made) == 0 && made.st_gid == gid;
  const bool ownerKept = groupKept && made.st_uid == uid;
  if (!groupKept || (!ownerKept && attributes.hasAcl)) {
    GiveUp(0);
    return;
  }
  // A set-id bit would lend the rights of an owner the file no longer has:
  // it stays only where the owner is kept too, as a write in place would
  // have cleared it, and chown does.
  mode_ = mode;
  if (!ownerKept) mode_ &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
  // Given now, the ACL makes the new file exactly as wide as the output
  // before any byte is in. One the file cannot carry leaves the output to be
  // written in place; any other failure (no room) is a failed output.
  if (!GiveAttributes(fd_, made.st_mode, attributes)) {
    GiveUp(errno);
    return;
  }
  replaces_ = true;
}

bool StagedOutput::CreateNewFile(const std::string& prefix, const std::string& name, bool exists) {
  SignalsHeld held;
  const int slot = FreePendingSlot();
  if (slot < 0) return false;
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
      EnterPendingFile(slot, dir_, candidate);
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
      ClearPendingFile(slot_);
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
    ClearPendingFile(slot_);
    slot_ = -1;
  }
  close(fd_);
  fd_ = -1;
  CloseFolder();
}

void StagedOutput::GiveUp(int err) {
  Discard();
  CloseFolder();
  // ENOENT: the replaced file could not be reached by a name that reads its
  // attributes (no /proc for a long folder path), which its own open can.
  if (err != 0 && err != ENOENT && !NewFileCannotCarry(err)) error_ = err;
}

void StagedOutput::CloseFolder() {
  if (dir_ != AT_FDCWD) close(dir_);
  dir_ = AT_FDCWD;
}
