// A limit on the size of the files the test process writes, for tests of a
// write that fails at a known point. SIGXFSZ keeps its action: the writer
// under test must itself make the write past the limit fail with EFBIG
// instead of dying by the signal.
#pragma once
#include <sys/resource.h>

namespace tvktest {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old_); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_;  // the limit to restore
};

}  // namespace tvktest
