// The signals that end a run from outside while an output is written, and
// the table of new files their handler removes before the program dies by
// the signal, so that an interrupted run leaves no hidden file beside an
// output. Owns ignoring SIGXFSZ too, which makes a write past the file-size
// limit fail as any write does.
#pragma once
#include <signal.h>

#include <string>

// Makes a write past the file-size limit (ulimit -f) fail with EFBIG instead
// of killing the process by SIGXFSZ. Called once at the start of a program
// whose standard output may be such a file; later calls do nothing.
void IgnoreFileSizeSignal();

// Holds the handled signals back for its lifetime: a new file is created
// and entered, or renamed or removed and its entry cleared, with no moment
// at which a signal finds it on disk and not entered.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;  // the mask to restore
};

// A free entry of the table, or -1 when every one is taken (the output is
// then written directly). Called with the signals held.
int FreePendingSlot();
// Enters the new file `name` (relative to the folder descriptor `dir`, or
// AT_FDCWD) in entry `slot`, and installs the handlers the first time.
// Called with the signals held, right after the file is made.
void EnterPendingFile(int slot, int dir, const std::string& name);
// Clears entry `slot`: its file was renamed into place or removed. Called
// with the signals held.
void ClearPendingFile(int slot);
