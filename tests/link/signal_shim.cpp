// A library that tests load into tvkc with LD_PRELOAD to act at an exact
// point of writing an output, with no timing involved:
//   TVK_SHIM_NAME    part of the file names to watch (".list"): a file whose
//                    name holds it, as the system knows it, or as it was
//                    created (a name too long to be known)
//   TVK_SHIM_SIGNAL  a signal's number, raised
//   TVK_SHIM_FWRITE    right after the Nth fwrite into a watched file
//   TVK_SHIM_RENAME    (set) as a file is renamed onto a watched name,
//                      before the rename
//   TVK_SHIM_MODES   a file that gets the mode (octal, a line) of the
//                    watched file at each fwrite into it
//   TVK_SHIM_FAIL    fchmod, fsetxattr, fremovexattr, fseeko, ftello or
//                    fclose: that call on a watched file fails (fclose
//                    closes it first); llistxattr: that call fails on any
//                    file, as on a file system without attributes
//   TVK_SHIM_ERRNO   the errno of the failing call: a number, or ENOSPC,
//                    EDQUOT, ENOTSUP, EPERM, EINVAL, ENOSYS (EIO without it)
//   TVK_SHIM_FAIL_ATTRIBUTE  with fsetxattr: only the call that sets the
//                    attribute of this name fails
//   TVK_SHIM_SWAP    a path: a watched file just created is replaced by a
//                    symbolic link to it, under the same name
//   TVK_SHIM_NO_ATTRIBUTES  (set) statx tells no file attributes, as a
//                    system that does not know them
//   TVK_SHIM_CLOSED_PIPE  (set) standard output is a pipe whose reader is
//                    gone: from the start, or with TVK_SHIM_FWRITE from
//                    that fwrite on, where a byte is written to it (the
//                    kernel's SIGPIPE; tvkc prints nothing while it writes
//                    an output)
//   TVK_SHIM_CATCH   a signal's number, caught from the start by a handler
//                    that prints "caught N" and lets the run go on
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int Signal() {
  const char* s = std::getenv("TVK_SHIM_SIGNAL");
  return s ? std::atoi(s) : 0;
}

bool Failing(const char* call) {
  const char* s = std::getenv("TVK_SHIM_FAIL");
  return s && std::strcmp(s, call) == 0;
}

// The errno a failing call gives.
int FailureErrno() {
  const char* s = std::getenv("TVK_SHIM_ERRNO");
  if (!s) return EIO;
  const struct {
    const char* name;
    int value;
  } names[] = {{"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT}, {"ENOTSUP", ENOTSUP}, {"EPERM", EPERM},
               {"EINVAL", EINVAL}, {"ENOSYS", ENOSYS}, {"EIO", EIO},         {"EACCES", EACCES}};
  for (const auto& n : names)
    if (std::strcmp(s, n.name) == 0) return n.value;
  return std::atoi(s);
}

bool Watched(const char* name) {
  const char* part = std::getenv("TVK_SHIM_NAME");
  return part && name && std::strstr(name, part);
}

// Files created under a watched name, by identity.
struct Identity {
  dev_t dev;  // the file's device
  ino_t ino;  // its inode
};
Identity created[16];
int createdCount = 0;

// The file open as fd, by the name the system knows it by or as created.
bool WatchedDescriptor(int fd) {
  if (!std::getenv("TVK_SHIM_NAME")) return false;
  char link[64], name[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, name, sizeof name - 1);
  if (n > 0) {
    name[n] = '\0';
    if (Watched(name)) return true;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  for (int i = 0; i < createdCount; ++i)
    if (created[i].dev == st.st_dev && created[i].ino == st.st_ino) return true;
  return false;
}

bool Watched(FILE* stream) { return stream && WatchedDescriptor(fileno(stream)); }

int fwrites = 0;  // fwrite calls into a watched file so far

void RecordMode(FILE* stream) {
  const char* log = std::getenv("TVK_SHIM_MODES");
  struct stat st {};
  if (!log || fstat(fileno(stream), &st) != 0) return;
  char line[32];
  int n = std::snprintf(line, sizeof line, "%o\n", static_cast<unsigned>(st.st_mode & 07777));
  int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (write(fd, line, static_cast<size_t>(n)) != n) {
    // Nothing to do: a missing line fails the test that reads the log.
  }
  close(fd);
}

// Standard output made a pipe that nobody reads any more.
void CloseStandardOutputsReader() {
  int ends[2];
  if (pipe(ends) != 0 || close(ends[0]) != 0 || dup2(ends[1], 1) != 1) std::abort();
  close(ends[1]);
}

void Caught(int sig) {
  char line[32];
  int n = std::snprintf(line, sizeof line, "caught %d\n", sig);
  if (write(2, line, static_cast<size_t>(n)) != n) {
    // Nothing to do: a missing line fails the test that looks for it.
  }
}

// Settings that act before the program's own code runs.
__attribute__((constructor)) void AtStart() {
  if (std::getenv("TVK_SHIM_CLOSED_PIPE") && !std::getenv("TVK_SHIM_FWRITE"))
    CloseStandardOutputsReader();
  if (const char* s = std::getenv("TVK_SHIM_CATCH")) {
    struct sigaction act {};
    act.sa_handler = Caught;
    sigemptyset(&act.sa_mask);
    sigaction(std::atoi(s), &act, nullptr);
  }
}

template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}


// A file just opened: one created under a watched name is remembered, and
// swapped for a link where asked.
int Opened(int dir, const char* name, int flags, int fd) {
  if (fd < 0 || !(flags & O_CREAT) || !Watched(name)) return fd;
  struct stat st {};
  if (createdCount < 16 && fstat(fd, &st) == 0) created[createdCount++] = {st.st_dev, st.st_ino};
  if (const char* decoy = std::getenv("TVK_SHIM_SWAP")) {
    int err = errno;
    if (unlinkat(dir, name, 0) != 0 || symlinkat(decoy, dir, name) != 0) std::abort();
    errno = err;
  }
  return fd;
}

mode_t ModeArgument(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, unsigned)) : 0;
}

}  // namespace

extern "C" size_t fwrite(const void* bytes, size_t size, size_t count, FILE* stream) {
  static auto real = Real<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite");
  size_t done = real(bytes, size, count, stream);
  if (Watched(stream)) {
    RecordMode(stream);
    const char* at = std::getenv("TVK_SHIM_FWRITE");
    bool now = at && ++fwrites == std::atoi(at);
    if (now && Signal()) raise(Signal());
    if (now && std::getenv("TVK_SHIM_CLOSED_PIPE")) {
      CloseStandardOutputsReader();
      if (write(1, "x", 1) != 1) {
        // EPIPE, where SIGPIPE does not end the run.
      }
    }
  }
  return done;
}

extern "C" int rename(const char* from, const char* to) {
  static auto real = Real<int (*)(const char*, const char*)>("rename");
  if (std::getenv("TVK_SHIM_RENAME") && Signal() && Watched(to)) raise(Signal());
  return real(from, to);
}

extern "C" int renameat(int fromDir, const char* from, int toDir, const char* to) {
  static auto real = Real<int (*)(int, const char*, int, const char*)>("renameat");
  if (std::getenv("TVK_SHIM_RENAME") && Signal() && Watched(to)) raise(Signal());
  return real(fromDir, from, toDir, to);
}

extern "C" int openat(int dir, const char* name, int flags, ...) {
  static auto real = Real<int (*)(int, const char*, int, ...)>("openat");
  va_list args;
  va_start(args, flags);
  mode_t mode = ModeArgument(flags, args);
  va_end(args);
  return Opened(dir, name, flags, real(dir, name, flags, mode));
}

extern "C" int open(const char* name, int flags, ...) {
  static auto real = Real<int (*)(const char*, int, ...)>("open");
  va_list args;
  va_start(args, flags);
  mode_t mode = ModeArgument(flags, args);
  va_end(args);
  return Opened(AT_FDCWD, name, flags, real(name, flags, mode));
}

extern "C" int fchmod(int fd, mode_t mode) {
  static auto real = Real<int (*)(int, mode_t)>("fchmod");
  if (Failing("fchmod") && WatchedDescriptor(fd)) {
    errno = FailureErrno();
    return -1;
  }
  return real(fd, mode);
}

extern "C" int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  static auto real = Real<int (*)(int, const char*, const void*, size_t, int)>("fsetxattr");
  const char* only = std::getenv("TVK_SHIM_FAIL_ATTRIBUTE");
  if (Failing("fsetxattr") && WatchedDescriptor(fd) && (!only || std::strcmp(only, name) == 0)) {
    errno = FailureErrno();
    return -1;
  }
  return real(fd, name, value, size, flags);
}

extern "C" int fremovexattr(int fd, const char* name) {
  static auto real = Real<int (*)(int, const char*)>("fremovexattr");
  if (Failing("fremovexattr") && WatchedDescriptor(fd)) {
    errno = FailureErrno();
    return -1;
  }
  return real(fd, name);
}

extern "C" ssize_t llistxattr(const char* path, char* list, size_t size) {
  static auto real = Real<ssize_t (*)(const char*, char*, size_t)>("llistxattr");
  if (Failing("llistxattr")) {
    errno = FailureErrno();
    return -1;
  }
  return real(path, list, size);
}

extern "C" int fseeko(FILE* stream, off_t offset, int whence) {
  static auto real = Real<int (*)(FILE*, off_t, int)>("fseeko");
  if (Failing("fseeko") && Watched(stream)) {
    errno = FailureErrno();
    return -1;
  }
  return real(stream, offset, whence);
}

extern "C" off_t ftello(FILE* stream) {
  static auto real = Real<off_t (*)(FILE*)>("ftello");
  if (Failing("ftello") && Watched(stream)) {
    errno = FailureErrno();
    return -1;
  }
  return real(stream);
}

extern "C" int fclose(FILE* stream) {
  static auto real = Real<int (*)(FILE*)>("fclose");
  bool fail = Failing("fclose") && Watched(stream);
  int result = real(stream);
  if (!fail) return result;
  errno = FailureErrno();
  return EOF;
}

extern "C" int statx(int dir, const char* name, int flags, unsigned mask, struct statx* st) {
  static auto real = Real<int (*)(int, const char*, int, unsigned, struct statx*)>("statx");
  int result = real(dir, name, flags, mask, st);
  if (result == 0 && std::getenv("TVK_SHIM_NO_ATTRIBUTES")) {
    st->stx_attributes = 0;
    st->stx_attributes_mask = 0;
  }
  return result;
}
