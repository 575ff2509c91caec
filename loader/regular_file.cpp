#include "regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FindFileIdentity(const std::string& path, FileIdentity& id) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return true;
}

namespace {

// The refusal of a path that is no regular file: -1, with errno saying so as
// near as the system's reasons go.
ssize_t NotRegular(const struct stat& st) {
  errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  return -1;
}

// Opens a regular file and reads at most `limit` bytes of it into the room
// that `room(size)` gives for the size it has now. The bytes read, or -1.
template <typename Room>
ssize_t ReadInto(const std::string& path, size_t limit, Room room) {
  // Checked before the open, since opening a device can act on it (a serial
  // port drops DTR); checked again on the descriptor, in case the name was
  // replaced in between. Non-blocking, so that even then a FIFO cannot hold
  // the open.
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) return NotRegular(st);
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  bool known = fstat(fd, &st) == 0;
  int err = errno;
  if (!known || !S_ISREG(st.st_mode)) {
    close(fd);
    if (known) return NotRegular(st);
    errno = err;
    return -1;
  }
  size_t want = static_cast<size_t>(st.st_size) < limit ? static_cast<size_t>(st.st_size) : limit;
  uint8_t* buffer = room(want);
  size_t got = 0;
  while (got < want) {
    ssize_t n = read(fd, buffer + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      close(fd);
      errno = err;
      return -1;
    }
    if (n == 0) break;  // the file shrank since it was opened
    got += static_cast<size_t>(n);
  }
  close(fd);
  return static_cast<ssize_t>(got);
}

}  // namespace

bool ReadRegularFile(const std::string& path, FileBytes& bytes, size_t limit) {
  bytes.bytes_.reset();
  bytes.size_ = 0;
  std::unique_ptr<uint8_t[]> buffer;
  ssize_t got = ReadInto(path, limit, [&](size_t size) {
    buffer = std::make_unique_for_overwrite<uint8_t[]>(size);
    return buffer.get();
  });
  if (got < 0) return false;
  bytes.bytes_ = std::move(buffer);
  bytes.size_ = static_cast<size_t>(got);
  return true;
}

bool ReadRegularFile(const std::string& path, std::vector<uint8_t>& bytes, size_t limit) {
  bytes.clear();
  ssize_t got = ReadInto(path, limit, [&](size_t size) {
    bytes.resize(size);
    return bytes.data();
  });
  if (got < 0) {
    bytes.clear();
    return false;
  }
  bytes.resize(static_cast<size_t>(got));
  return true;
}
