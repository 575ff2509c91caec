// Reading input files that must be plain files: a source, a library path
// list, an included data file or an image. A FIFO would block the read for
// ever and a device such as /dev/zero never ends, so anything but a regular
// file is refused before it is read. And the identity of a file on disk, by
// which an output is told apart from the inputs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A file's bytes in a buffer that is not cleared before the read fills it
// (a vector would write every byte twice).
class FileBytes {
 public:
  const uint8_t* data() const { return bytes_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const uint8_t* begin() const { return bytes_.get(); }
  const uint8_t* end() const { return bytes_.get() + size_; }

 private:
  friend bool ReadRegularFile(const std::string& path, FileBytes& bytes, size_t limit);
  std::unique_ptr<uint8_t[]> bytes_;  // the bytes read (null before a successful read)
  size_t size_ = 0;                   // how many were read
};

// True when the path names a regular file (links followed).
bool IsRegularFile(const std::string& path);

// Which file a path names on disk: two paths name one file when both fields
// are equal, whatever their spelling or links.
struct FileIdentity {
  uint64_t device;  // the device that holds it
  uint64_t inode;   // its inode on that device
  bool operator==(const FileIdentity&) const = default;
};

// True, with the identity filled in, when the path names an existing file
// (links followed).
bool FindFileIdentity(const std::string& path, FileIdentity& id);

// Reads a regular file whole, but never more than `limit` bytes nor more
// than its size when it was opened. False (bytes empty) when the path is no
// regular file, cannot be opened or a read fails; errno then says why.
bool ReadRegularFile(const std::string& path, FileBytes& bytes, size_t limit = SIZE_MAX);
bool ReadRegularFile(const std::string& path, std::vector<uint8_t>& bytes,
                     size_t limit = SIZE_MAX);
