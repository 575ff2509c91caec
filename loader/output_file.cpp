/*
 * Writes an output through a StagedOutput: the constructor opens the stream, Write and WriteLine
 * keep only the first failure's errno, and Close commits the file or discards it and throws.
 */
#include "output_file.h"

#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "failure_report.h"

// file_ is declared after staged_, so Open runs once staged_ is built.
OutputFile::OutputFile(const std::string& path) : path_(path), staged_(path), file_(Open()) {}

FILE* OutputFile::Open() {
  if (staged_.error())
    throw std::runtime_error(WithReason("Unable to create file " + path_, staged_.error()));
  FILE* f = staged_.OpenStream();
  if (!f) throw std::runtime_error(WithReason("Unable to create file " + path_, errno));
  return f;
}

OutputFile::~OutputFile() {
  if (file_) std::fclose(file_);
}

void OutputFile::Write(const void* bytes, size_t count) {
  if (failed_ || count == 0) return;
  if (std::fwrite(bytes, 1, count, file_) != count) {
    failed_ = true;
    err_ = errno;
  }
}

void OutputFile::WriteLine(const std::string& text) {
  Write(text.data(), text.size());
  if (!failed_ && std::fputc('\n', file_) == EOF) {
    failed_ = true;
    err_ = errno;
  }
}

void OutputFile::Close() {
  FILE* f = file_;
  file_ = nullptr;
  // The reason is errno of the first call that failed.
  if (std::fclose(f) != 0 && !failed_) {
    failed_ = true;
    err_ = errno;
  }
  // Commit runs only when every write and the close succeeded, so a partial output never replaces
  // the earlier file.
  if (!failed_ && !staged_.Commit()) {
    failed_ = true;
    err_ = errno;
  }
  if (failed_) {
    staged_.Discard();
    throw std::runtime_error(WithReason("Unable to write file " + path_, err_));
  }
}
