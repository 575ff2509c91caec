// Where an output's bytes go until the output is whole. A regular file (an
// existing one, or a new one) is written as a new file beside it and renamed
// into its place once finished, so that a failed write or an interrupt
// (SIGINT, SIGTERM, SIGHUP) leaves the earlier file as it was, or none. The
// signal handlers that remove such a file before the program dies are owned
// here too. Anything else is written directly, as fopen would: a device, a
// FIFO, a folder in the way (its open then reports it), a file this user may
// not write, and a writable file that could not be replaced by name (its
// folder takes no new file, or is sticky and the file another user's).
#pragma once
#include <string>

class StagedOutput {
 public:
  // Decides where the bytes of `path` go and, for a new file beside it,
  // creates that file (mode, owner and group of the file it replaces; a new
  // output gets 0666 less the umask). A symbolic link at `path` stays: the
  // new file goes beside the end of its chain.
  explicit StagedOutput(const std::string& path);
  // Removes a new file that was not committed.
  ~StagedOutput();
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;

  // errno when nothing may be written: no new file could be made for want
  // of room, and writing the earlier file directly could cut it off. 0 else.
  int error() const { return error_; }
  // True when the bytes go to the output's own name.
  bool direct() const { return finalPath_.empty(); }
  // The name to open for writing: the new file's, or the output's own.
  const std::string& writePath() const { return writePath_; }
  // The new file, open for writing, handed to the caller, who closes it; -1
  // when writing directly or once taken.
  int TakeDescriptor();

  // Puts the finished new file in the output's place (nothing to do when
  // written directly). False, with errno, when that failed; the new file is
  // then gone.
  bool Commit();
  // Removes the new file, if any; the output keeps its earlier content.
  void Discard();

 private:
  std::string writePath_;  // where the bytes go: the new file, or the output's own name
  std::string finalPath_;  // the file the new one replaces (a link chain's end); "" when direct
  int fd_ = -1;            // the new file, open, until the writer takes it
  int slot_ = -1;          // the new file's entry for the signal handler; -1 when none
  int error_ = 0;          // errno of a new file refused for want of room; 0 else
};
