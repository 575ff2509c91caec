// Runs a command under a system-call filter that answers openat2 with an
// error, as a sandbox of an older container runtime does, or a kernel
// before it:
//   openat2_refused EPERM|ENOSYS COMMAND [ARGUMENT...]
// The filter holds for the command and what it starts. Where it cannot be
// put in place (no seccomp, a processor this program does not know), it
// exits with 125 and says why on standard error, so that a test can skip.
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/openat2.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

// The architecture that the filter sees this program's calls made in.
#if defined(__NR_openat2) && defined(__x86_64__)
#define TVK_FILTER_ARCH AUDIT_ARCH_X86_64
#elif defined(__NR_openat2) && defined(__aarch64__)
#define TVK_FILTER_ARCH AUDIT_ARCH_AARCH64
#elif defined(__NR_openat2) && defined(__i386__)
#define TVK_FILTER_ARCH AUDIT_ARCH_I386
#endif

namespace {

constexpr int kCannot = 125;  // the filter is not in place; nothing was run

int Cannot(const char* why) {
  std::fprintf(stderr, "openat2_refused: %s\n", why);
  return kCannot;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Cannot("usage: openat2_refused EPERM|ENOSYS COMMAND [ARGUMENT...]");
  int err = std::strcmp(argv[1], "EPERM") == 0    ? EPERM
            : std::strcmp(argv[1], "ENOSYS") == 0 ? ENOSYS
                                                  : 0;
  if (err == 0) return Cannot("the error is EPERM or ENOSYS");
#if !defined(TVK_FILTER_ARCH)
  return Cannot("the processor's architecture or the number of openat2 is not known here");
#else
  // Only openat2 as this architecture numbers it is answered with the
  // error; every other call, and any call of another architecture, passes.
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, TVK_FILTER_ARCH, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat2, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<unsigned>(err)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
    return Cannot((std::string("no PR_SET_NO_NEW_PRIVS: ") + std::strerror(errno)).c_str());
  if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) != 0)
    return Cannot((std::string("no seccomp filter: ") + std::strerror(errno)).c_str());
  // The filter must answer as asked, or a test would pass for the wrong
  // reason.
  open_how how{};
  how.flags = O_PATH | O_CLOEXEC;
  if (syscall(__NR_openat2, AT_FDCWD, ".", &how, sizeof how) >= 0 || errno != err)
    return Cannot("the filter does not answer openat2");
  execvp(argv[2], argv + 2);
  std::fprintf(stderr, "openat2_refused: %s: %s\n", argv[2], std::strerror(errno));
  return 127;
#endif
}
