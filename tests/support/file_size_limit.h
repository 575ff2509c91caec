// A limit on the size of the files the test process writes, for tests of a
// write that fails at a known point: SIGXFSZ is ignored meanwhile, so the
// write past the limit fails with EFBIG instead of ending the process.
#pragma once
#include <sys/resource.h>

#include <csignal>

namespace tvktest {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
    oldAction_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldAction_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_;                // the limit to restore
  void (*oldAction_)(int);    // SIGXFSZ's action to restore
};

}  // namespace tvktest
