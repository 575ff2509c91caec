#include "regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ReadRegularFile(const std::string& path, std::vector<uint8_t>& bytes, size_t limit) {
  bytes.clear();
  // Checked before the open, since opening a device can act on it (a serial
  // port drops DTR); checked again on the descriptor, in case the name was
  // replaced in between. Non-blocking, so that even then a FIFO cannot hold
  // the open.
  if (!IsRegularFile(path)) return false;
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  size_t want = static_cast<size_t>(st.st_size) < limit ? static_cast<size_t>(st.st_size) : limit;
  bytes.resize(want);
  size_t got = 0;
  while (got < want) {
    ssize_t n = read(fd, bytes.data() + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      bytes.clear();
      return false;
    }
    if (n == 0) break;  // the file shrank since it was opened
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  close(fd);
  return true;
}
