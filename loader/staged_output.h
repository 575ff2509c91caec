// Where an output's bytes go until the output is whole. A regular file (an
// existing one, or a new one) is written as a new file beside it and renamed
// into its place once finished, so that a failed write or a signal that
// ends the run (an interrupt, a kill, a timer, a limit, a closed pipe)
// leaves the earlier file as it was, or none. The signal handlers that
// remove such a file before the program dies are owned here too, and so is
// ignoring SIGXFSZ, which makes a write past the file-size limit fail as
// any write does. Anything else is written directly, as fopen would: a
// device, a FIFO, a folder in the way (its open then reports it), a file
// this user may not write, a name whose walk passes a magic link of /proc,
// and a writable file that could not be replaced by name (its folder takes
// no new file, or is append-only, or is sticky and the file another user's;
// the file is append-only, or a mount of its own, or has an ACL that the
// new file cannot be given, or an ACL and an owner or group that this user
// cannot give the new file).
#pragma once
#include <fcntl.h>
#include <sys/types.h>

#include <cstdio>
#include <string>

// Makes a write past the file-size limit (ulimit -f) fail with EFBIG instead
// of killing the process by SIGXFSZ. Called once at the start of a program
// whose standard output may be such a file; later calls do nothing.
void IgnoreFileSizeSignal();

class StagedOutput {
 public:
  // Decides where the bytes of `path` go and, for a new file beside it,
  // creates that file. One that replaces a file gets that file's owner and
  // group where this user may give them, its ACL (or none) and the other
  // extended attributes this user may set, and is readable and writable by
  // this user only until then; a file whose ACL cannot be read or given is
  // written directly. A new output's file is made as any new file there:
  // 0666 less the umask, or the folder's default ACL. A symbolic link at
  // `path` stays: the new file goes beside the end of its chain.
  explicit StagedOutput(const std::string& path);
  // Removes a new file that was not committed.
  ~StagedOutput();
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;

  // errno when nothing may be written: no new file could be made for want
  // of room, and writing the earlier file directly could cut it off. 0 else.
  int error() const { return error_; }
  // True when the bytes go to the output's own name, opened by the writer.
  bool direct() const { return fd_ < 0; }
  // The stream the writer writes and closes: over a descriptor of the new
  // file, or the output opened by its own name ("wb", as fopen would) when
  // written directly. Null with errno when it cannot be had.
  FILE* OpenStream() const;

  // Gives the finished new file the replaced file's mode (its set-id bits
  // only where the owner and the group are kept; a new output keeps the
  // mode it was made with) and puts it in the output's place; where the
  // output cannot be replaced by name, its bytes are copied into the output
  // in place. Nothing to do when written directly. False, with errno, when
  // that failed; the new file is then gone.
  bool Commit();
  // Removes the new file, if any; the output keeps its earlier content.
  void Discard();

 private:
  // Creates the new file beside `name` (the file it replaces, in the folder
  // that `prefix` names relative to dir_), under that name made hidden or,
  // where that is too long or taken, a short hidden name; true with fd_ set.
  // `exists`: a file of that name is there, which a full device makes
  // error_.
  bool CreateNewFile(const std::string& prefix, const std::string& name, bool exists);
  // Copies the new file's bytes into the output opened by its own name;
  // false with errno when that failed.
  bool CopyInPlace();
  // Closes the folder's descriptor, if one was opened; names are then
  // relative to the working folder again.
  void CloseFolder();

  std::string path_;       // the output's name, for a copy in place
  int dir_ = AT_FDCWD;     // the folder the names below are relative to: AT_FDCWD, or an
                           // open descriptor of the folder where a whole path would be too long
  std::string newName_;    // the new file's name relative to dir_
  std::string finalName_;  // the file it replaces (a link chain's end) relative to dir_
  int fd_ = -1;            // the new file, open for reading and writing; -1 when direct or gone
  mode_t mode_ = 0;        // the mode a replaced file's new one gets
  bool replaces_ = false;  // the new file replaces one, and gets mode_ when finished
  int slot_ = -1;          // the new file's entry for the signal handler; -1 when none
  int error_ = 0;          // errno of a new file refused for want of room; 0 else
};
