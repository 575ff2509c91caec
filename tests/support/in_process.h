// Readies a compilation inside the test process, for suites that look at the
// loaded objects and the recorded messages instead of tvkc's output.
#pragma once
#include "messages.h"
#include "objects.h"
#include "reserved_words.h"
#include "session.h"
#include "settings.h"
#include "support/refused.h"
#include "support/run_tool.h"

namespace tvktest {

// Writes the files (name without .spin, text; the first is the top object)
// into `dir` and starts a compilation as tvkc does (the reserved words made
// once, then the one reset of every per-compilation state), with fresh run
// settings whose only library path is `dir`, and an empty object list.
inline void StartCompileSession(const ScratchDir& dir, const SourceFiles& files) {
  static const bool initialised = (InitReservedWords(), true);
  (void)initialised;
  for (const auto& f : files) dir.write(f.first + ".spin", f.second);
  ResetCompileSession();
  Settings = RunSettings();
  Settings.LibraryPaths = {dir.path()};
  Settings.TopObjectName = files.front().first;
  Session.ObjectList = NewToken();
}

}  // namespace tvktest
