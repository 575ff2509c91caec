// tvkc: the Propeller Spin/PASM compiler.
#include <cstdio>
#include <exception>

#include "driver.h"

int main(int argc, char** argv) {
  // A failure that no routine handles ends the run with code 217.
  try {
    return RunCompiler(argc, argv);
  } catch (const std::exception& e) {
    std::printf("Unhandled failure: %s\n", e.what());
  } catch (...) {
    std::printf("Unhandled failure\n");
  }
  std::fflush(stdout);
  return 217;
}
