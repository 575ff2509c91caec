// Driver and command line: the run settings, the banner and usage, and the
// body of the tvkc program in its fixed order.
#pragma once
#include <string>

extern const char* const kCompilerVersion;
std::string ProductLine();  // "Tevrik Compiler v0.15.3" and the maker's notice
std::string BuildLine();    // "Compiled for <cpu> Linux at <time> on <date>"

bool ParseCommandLine(int argc, char** argv);
void ShowUsage();
// The program body; returns the exit code.
int RunCompiler(int argc, char** argv);
