// Failures that end a program: the system's reason added to the text of a
// failed call, the check that what the program printed reached standard
// output, and the report printed before the run ends with exit code 217.
// Shared by both programs.
#pragma once
#include <string>

// The text, ": " and the system's description of the error number
// ("No such file or directory").
std::string WithReason(const std::string& text, int err);

// Pushes out what is buffered for standard output and throws
// std::runtime_error when that, or any write to it before, failed.
// Standard output is fully buffered when redirected, so a check before the
// run's lasting effects and one at its end catch a failed write without a
// test after every print.
void CheckStandardOutput();

// The report of an unhandled failure, one line: on standard output, or on
// standard error when standard output is what failed.
void ReportUnhandledFailure(const std::string& line);
