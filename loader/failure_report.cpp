#include "failure_report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>

std::string WithReason(const std::string& text, int err) {
  return text + ": " + std::strerror(err);
}

void CheckStandardOutput() {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return;
  // A flush that fails says why; once a failed flush has dropped its bytes,
  // only the error flag is left, without a reason.
  int err = errno;
  const std::string text = "Unable to write to standard output";
  throw std::runtime_error(err != 0 ? WithReason(text, err) : text);
}

void ReportUnhandledFailure(const std::string& line) {
  if (!std::ferror(stdout)) {
    std::printf("%s\n", line.c_str());
    if (std::fflush(stdout) == 0) return;
  }
  std::fputs(line.c_str(), stderr);
  std::fputc('\n', stderr);
}

int RunReportingFailures(const std::string& prefix, int (*run)(int, char**), int argc,
                         char** argv) {
  try {
    int code = run(argc, argv);
    CheckStandardOutput();
    return code;
  } catch (const std::exception& e) {
    ReportUnhandledFailure(prefix + ": " + e.what());
  } catch (...) {
    ReportUnhandledFailure(prefix);
  }
  return 217;
}
