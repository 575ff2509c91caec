// Writing an output file (an image, the .dat file, the listing): a file that
// cannot be created or written throws std::runtime_error with the system's
// reason, which ends the run. The bytes go through a StagedOutput, so the
// file is either written whole or keeps its earlier content. Plain C files:
// a stream would set up the C++ locale, which costs more than a small
// compile.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

#include "staged_output.h"

class OutputFile {
 public:
  // Opens the file for writing; a file of that name keeps its content until
  // Close has written the new one whole.
  explicit OutputFile(const std::string& path);
  // Closes a file that Close did not (a failure elsewhere cut the writing
  // short); the earlier content stays.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The bytes go out in order; after a failed write the rest is skipped and
  // Close reports the first failure.
  void Write(const void* bytes, size_t count);
  // The text and a line feed.
  void WriteLine(const std::string& text);
  // Closes the file and puts it in place; throws when a write, the close or
  // that failed (a full device usually says so only when the buffered bytes
  // are pushed out here), and the earlier content then stays.
  void Close();

 private:
  // The open file for path_, through staged_; throws when it cannot be made.
  FILE* Open();

  std::string path_;     // the file's name, for the report
  StagedOutput staged_;  // where the bytes go until the file is whole
  FILE* file_;           // the open file; null once closed
  int err_ = 0;          // errno of the first failed write; 0 while none failed
  bool failed_ = false;  // a write failed
};
