// Writing an output file (an image, the .dat file, the listing): a file that
// cannot be created or written throws std::runtime_error with the system's
// reason, which ends the run. Plain C files: a stream would set up the C++
// locale, which costs more than a small compile.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

class OutputFile {
 public:
  // Creates the file, replacing one of that name.
  explicit OutputFile(const std::string& path);
  // Closes a file that Close did not (a failure elsewhere cut the writing short).
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The bytes go out in order; after a failed write the rest is skipped and
  // Close reports the first failure.
  void Write(const void* bytes, size_t count);
  // The text and a line feed.
  void WriteLine(const std::string& text);
  // Closes the file; throws when a write or the close failed (a full device
  // usually says so only when the buffered bytes are pushed out here).
  void Close();

 private:
  std::string path_;  // the file's name, for the report
  FILE* file_;        // the open file; null once closed
  int err_ = 0;       // errno of the first failed write; 0 while none failed
  bool failed_ = false;  // a write failed
};
