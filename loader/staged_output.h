// Where an output's bytes go until the output is whole. A regular file (an
// existing one, or a new one) is written as a new file beside it and renamed
// into its place once finished, so that a failed write or a signal that
// ends the run (see output_signals.h) leaves the earlier file as it was, or
// none. Anything else is written directly, as fopen would: a device, a
// FIFO, a folder in the way (its open then reports it), a file this user
// may not write, a name whose walk passes a magic link of /proc, and a
// writable file that could not be replaced by name (its folder takes no new
// file, or is append-only, or is sticky and the file another user's; the
// file is append-only, or a mount of its own, or of a group that this user
// cannot give the new file, or has an ACL or attributes that the new file
// cannot carry, or an ACL and an owner that this user cannot give it).
#pragma once
#include <fcntl.h>
#include <sys/types.h>

#include <cstdio>
#include <string>

struct Attributes;

class StagedOutput {
 public:
  // Decides where the bytes of `path` go and, for a new file beside it,
  // creates that file. One that replaces a file gets that file's group (or
  // the output is written directly), its owner where this user may give it,
  // its ACL (or none) and the other extended attributes this user may set,
  // and is readable and writable by its owner only until then; a file whose
  // ACL or attributes the new file cannot carry is written directly, and a
  // failure to read or give them otherwise (no room, an I/O error) is
  // error(). A new output's file is made as any new file there: 0666 less
  // the umask, or the folder's default ACL. A symbolic link at `path`
  // stays: the new file goes beside the end of its chain.
  explicit StagedOutput(const std::string& path);
  // Removes a new file that was not committed.
  ~StagedOutput();
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;

  // errno when nothing may be written: no new file could be made, or given
  // the replaced file's attributes, for want of room or by an I/O error, and
  // writing the earlier file directly could cut it off or lose them. 0 else.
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
  // Gives the new file of a replaced one (uid, gid, mode: the replaced
  // file's) its owner, group and attributes, and sets replaces_; where that
  // cannot be, discards it, with error_ set when that is a failure.
  void TakeOver(uid_t uid, gid_t gid, mode_t mode, const Attributes& attributes);
  // Copies the new file's bytes into the output opened by its own name;
  // false with errno when that failed.
  bool CopyInPlace();
  // Gives the new file up, if one was made: the output is written in place,
  // or not at all where err (0 for none) is a failure that a write in place
  // could make worse (no room, an I/O error), which error() then gives.
  void GiveUp(int err);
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
  int error_ = 0;          // errno of a new file that failed for want of room or by an
                           // I/O error, where a write in place could harm; 0 else
};
