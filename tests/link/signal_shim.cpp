// A library that tests load into tvkc with LD_PRELOAD to send it a signal at
// an exact point of writing an output, with no timing involved:
//   TVK_SHIM_SIGNAL  the signal's number
//   TVK_SHIM_NAME    part of the output's file name to watch (".list")
//   TVK_SHIM_FWRITE  raise it right after the Nth fwrite into such a file
//   TVK_SHIM_RENAME  (set) raise it as a file is renamed onto such a name,
//                    before the rename
#include <dlfcn.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int Signal() {
  const char* s = std::getenv("TVK_SHIM_SIGNAL");
  return s ? std::atoi(s) : 0;
}

bool Watched(const char* name) {
  const char* part = std::getenv("TVK_SHIM_NAME");
  return part && name && std::strstr(name, part);
}

// The name of the file the stream writes, as the system knows it.
bool Watched(FILE* stream) {
  char link[64], name[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(stream));
  ssize_t n = readlink(link, name, sizeof name - 1);
  if (n <= 0) return false;
  name[n] = '\0';
  return Watched(name);
}

int fwrites = 0;  // fwrite calls into a watched file so far

}  // namespace

extern "C" size_t fwrite(const void* bytes, size_t size, size_t count, FILE* stream) {
  using Fwrite = size_t (*)(const void*, size_t, size_t, FILE*);
  static Fwrite real = reinterpret_cast<Fwrite>(dlsym(RTLD_NEXT, "fwrite"));
  size_t done = real(bytes, size, count, stream);
  const char* at = std::getenv("TVK_SHIM_FWRITE");
  if (at && Signal() && Watched(stream) && ++fwrites == std::atoi(at)) raise(Signal());
  return done;
}

extern "C" int rename(const char* from, const char* to) {
  using Rename = int (*)(const char*, const char*);
  static Rename real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
  if (std::getenv("TVK_SHIM_RENAME") && Signal() && Watched(to)) raise(Signal());
  return real(from, to);
}
