#include "output_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <iterator>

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

SignalsHeld::SignalsHeld() { pthread_sigmask(SIG_BLOCK, &HandledSignals(), &old_); }

SignalsHeld::~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

int FreePendingSlot() {
  for (int slot = 0; slot < static_cast<int>(std::size(pendingFiles)); ++slot)
    if (!pendingFiles[slot].used) return slot;
  return -1;
}

void EnterPendingFile(int slot, int dir, const std::string& name) {
  InstallHandlers();
  PendingFile& entry = pendingFiles[slot];
  entry.dir = dir;
  std::memcpy(entry.name, name.c_str(), name.size() + 1);
  entry.used.store(true, std::memory_order_release);
}

void ClearPendingFile(int slot) { pendingFiles[slot].used.store(false, std::memory_order_release); }
