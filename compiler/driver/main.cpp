// tvkc: the Propeller Spin/PASM compiler.
#include "driver.h"
#include "failure_report.h"
#include "output_signals.h"

int main(int argc, char** argv) {
  // A write past the file-size limit, an output's or standard output's,
  // fails and is reported as any failed write is.
  IgnoreFileSizeSignal();
  // A failure that no routine handles ends the run with code 217; so does
  // standard output that could not take what the run printed.
  return RunReportingFailures("Unhandled failure", RunCompiler, argc, argv);
}
