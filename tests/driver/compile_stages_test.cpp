// The stage order of one object and of the tree, from whole runs: which
// stage still reports after an earlier one recorded an error, and that no
// object is loaded or compiled after the first error.
#include <gtest/gtest.h>

#include "support/refused.h"
#include "support/run_tool.h"

using namespace tvktest;

namespace {

struct Case {
  const char* what;
  std::vector<std::pair<std::string, std::string>> files;  // the first is the top object
  std::string expected;  // the output below the banner, seconds masked
};

void RunCases(const std::vector<Case>& cases) {
  for (const auto& c : cases) ExpectRefused(c.files, c.expected, c.what);
}

}  // namespace

TEST(CompileStages, AnErrorStopsTheStagesAfterVarHeadersAndDat) {
  RunCases({
      {"a CON error does not stop VAR",
       {{"t", "CON\n  A = B\nVAR\n  quad x\nPUB main\n"}},
       "Loading Object t\n\n"
       "t(2,3) Error : Unresolved Symbol - A\n  A = B\n__^\n"
       "t - Error at (4,3) Expected Long, Word or Byte\n  quad x\n__^\n"
       "\nCompiled 5 Lines of Code in <s> Seconds\n"},
      {"a VAR error stops before the method headers",
       {{"t", "VAR\n  quad x\n"}},
       "Loading Object t\n\n"
       "t - Error at (2,3) Expected Long, Word or Byte\n  quad x\n__^\n"
       "\nCompiled 2 Lines of Code in <s> Seconds\n"},
      {"a method-header error stops before DAT",
       {{"t", "DAT\n  mov x, #1\n"}},
       "Loading Object t\n\n"
       "t - Object requires at least one PUB block\n"
       "\nCompiled 2 Lines of Code in <s> Seconds\n"},
      {"an empty source has no PUB block",
       {{"t", ""}},
       "Loading Object t\n\n"
       "t - Object requires at least one PUB block\n"
       "\nCompiled 1 Lines of Code in <s> Seconds\n"},
      {"a DAT error stops before the methods",
       {{"t", "PUB main\n  x := 1\nDAT\n  mov y, #1\n"}},
       "Loading Object t\n\n"
       "t(4,7) Error : Unresolved Symbol - y\n  mov y, #1\n______^\n"
       "\nCompiled 4 Lines of Code in <s> Seconds\n"},
      {"a \"+\" name is opened from the current folder without a search",
       {{"t", "OBJ\n  a : \"+nothere\"\nPUB main\n"}},
       "Loading Object t\nLoading Object +nothere\n\n"
       "+nothere - Unable to open file nothere.spin\n"
       "\nCompiled 3 Lines of Code in <s> Seconds\n"},
  });
}

TEST(CompileStages, NothingIsLoadedOrCompiledAfterTheFirstError) {
  RunCases({
      {"an error while loading A: B is not loaded, nothing is compiled",
       {{"t", "OBJ\n  a : \"A\"\n  b : \"B\"\nPUB main\n  y := 1\n"},
        {"A", "CON\n  = 5\nPUB go\n"},
        {"B", "PUB go\n"}},
       "Loading Object t\nLoading Object A\n\n"
       "A(2,3) Error : Expected unique symbol name or #\n  = 5\n__^\n"
       "\nCompiled 8 Lines of Code in <s> Seconds\n"},
      {"A is compiled before its parent; its error stops the rest",
       {{"t", "OBJ\n  a : \"A\"\n  b : \"B\"\nPUB main\n  y := 1\n"},
        {"A", "PUB go\n  x := 1\n"},
        {"B", "PUB go\n"}},
       "Loading Object t\nLoading Object A\n\n"
       "A(2,3) Error : Unresolved Symbol - x\n  x := 1\n__^\n"
       "\nCompiled 7 Lines of Code in <s> Seconds\n"},
      {"a missing object is reported at its declaration in the parent",
       {{"t", "OBJ\n  a : \"nowhere\"\n  b : \"B\"\nPUB main\n"}, {"B", "PUB go\n"}},
       "Loading Object t\n\n"
       "t(2,7) Error : Unable to locate object\n  a : \"nowhere\"\n______^\n"
       "\nCompiled 4 Lines of Code in <s> Seconds\n"},
      {"a \"+\" name is opened from the current folder without a search",
       {{"t", "OBJ\n  a : \"+nothere\"\nPUB main\n"}},
       "Loading Object t\nLoading Object +nothere\n\n"
       "+nothere - Unable to open file nothere.spin\n"
       "\nCompiled 3 Lines of Code in <s> Seconds\n"},
  });
}

// A message whose line lies beyond the object's source lines (a NUL first
// in the text is a line end for the tokeniser only) prints alone.
TEST(CompileStages, MessageBeyondTheSourceLinesPrintsAlone) {
  ScratchDir d;
  d.write("t.spin", std::string("\0PUB main\n  x := `", 18));
  RunResult r = Tvkc(d.path(), "t.spin");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(CompilerBody(r.out),
            "Loading Object t\n\n"
            "t - Error at (3,8) Tokeniser Error - Unrecognised Value (`)\n"
            "\nCompiled 3 Lines of Code in <s> Seconds\n");
}
