// The compiler's name, version and build line: the banner that tvkc prints
// and the archive's readme repeats.
#pragma once
#include <string>

extern const char* const kCompilerVersion;
std::string ProductLine();  // "Tevrik Compiler v0.15.3" and the maker's notice
std::string BuildLine();    // "Compiled for <cpu> Linux at <time> on <date>"
