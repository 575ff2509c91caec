// Failures that end a program: the system's reason added to the text of a
// failed call, the check that what the program printed reached standard
// output, the report printed before the run ends with exit code 217, and
// the whole run of a program that ends so. Shared by both programs.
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

// Runs the program's whole run and gives its exit code: the run's own when
// what it printed reached standard output; else 217, after the report of
// the failure no routine handled: `prefix`, ": " and the failure's text
// ("Unable to write to standard output: File too large").
int RunReportingFailures(const std::string& prefix, int (*run)(int, char**), int argc,
                         char** argv);
