// Compilations one after another in one process, as the in-process tests
// and any host program run them: each starts from nothing, so the second
// prints exactly what a fresh tvkc prints for it (no message, counter or
// pointer of the first survives; the sanitizer build checks the pointers).
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "driver.h"
#include "support/run_tool.h"

using namespace tvktest;

namespace {

// RunCompiler in this process on dir/<name>.spin; what it printed and its
// result.
RunResult CompileInProcess(const ScratchDir& dir, const std::string& options,
                           const std::string& name) {
  std::vector<std::string> args{"tvkc"};
  std::istringstream words(options);
  for (std::string w; words >> w;) args.push_back(w);
  args.push_back(dir.file(name + ".spin"));
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  RunResult r;
  r.code = RunCompiler(static_cast<int>(args.size()), argv.data());
  std::fflush(stdout);
  r.out = testing::internal::GetCapturedStdout();
  return r;
}

struct Sequence {
  const char* what;
  std::string options;  // for both compilations; -d keeps the device search out
  std::string first;
  std::string second;
};

}  // namespace

TEST(CompileSession, SecondCompilationInOneProcessStartsFromNothing) {
  const Sequence sequences[] = {
      // The first run's method locals were freed with it; the second's CON
      // pass must not look names up among them.
      {"locals of a freed method", "-d none", "PUB main | a\n  a := 1\n",
       std::string("_[[PUB\nt", 8)},
      {"errors and line count", "-d none -w2", "PUB main\n  x := 1\n  y := 2\n\n",
       "PUB main\n  result := 2\n"},
      {"constants folded", "-d none -Oc", "PUB main\n  result := 1 + 2\n",
       "PUB main\n  result := 3 * 4\n"},
  };
  for (const auto& s : sequences) {
    ScratchDir dir;
    dir.write("first.spin", s.first);
    dir.write("t.spin", s.second);
    CompileInProcess(dir, s.options, "first");
    RunResult again = CompileInProcess(dir, s.options, "t");
    RunResult fresh = Tvkc(dir.path(), s.options + " t.spin");
    EXPECT_EQ(CompilerBody(again.out), CompilerBody(fresh.out)) << s.what;
    EXPECT_EQ(again.code, fresh.code) << s.what;
  }
}
