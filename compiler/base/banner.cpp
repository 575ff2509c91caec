/*
 * Assembles the banner's two lines: the product line with kCompilerVersion, and the build-time
 * line.
 */
#include "banner.h"

#include "build_info.h"

const char* const kCompilerVersion = "0.15.3";

std::string ProductLine() {
  return std::string("Tevrik Compiler v") + kCompilerVersion + " - a Propeller Spin/PASM compiler";
}

std::string BuildLine() { return BuildTimeLine(); }
