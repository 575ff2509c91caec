// Driver and command line: the options into the run settings, the usage,
// and the body of the tvkc program in its fixed order.
#pragma once

bool ParseCommandLine(int argc, char** argv);
// The program body; returns the exit code.
int RunCompiler(int argc, char** argv);
