// A soft limit of the test process, set for a scope and restored after:
// the size of the files it and its children write, for tests of a write
// that fails at a known point (SIGXFSZ keeps its action: the writer under
// test must itself make the write past the limit fail with EFBIG instead of
// dying by the signal), or no core files from a run a signal ends.
#pragma once
#include <sys/resource.h>

namespace tvktest {

class ResourceLimit {
 public:
  ResourceLimit(int resource, rlim_t value) : resource_(resource) {
    getrlimit(resource_, &old_);
    rlimit limit = old_;
    limit.rlim_cur = value;
    setrlimit(resource_, &limit);
  }
  ~ResourceLimit() { setrlimit(resource_, &old_); }
  ResourceLimit(const ResourceLimit&) = delete;
  ResourceLimit& operator=(const ResourceLimit&) = delete;

 private:
  int resource_;  // RLIMIT_FSIZE, RLIMIT_CORE, ...
  rlimit old_;    // the limit to restore
};

}  // namespace tvktest
