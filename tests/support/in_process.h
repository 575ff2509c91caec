// Readies a compilation inside the test process, for suites that look at the
// loaded objects and the recorded messages instead of tvkc's output.
#pragma once
#include "emit.h"
#include "messages.h"
#include "objects.h"
#include "reserved_words.h"
#include "settings.h"
#include "support/refused.h"
#include "support/run_tool.h"

namespace tvktest {

// Writes the files (name without .spin, text; the first is the top object)
// into `dir` and starts from nothing: the reserved words and the label
// table made once, fresh run settings with `dir` as the only library path,
// counters, messages and session, and an empty object list.
inline void StartCompileSession(const ScratchDir& dir, const SourceFiles& files) {
  static bool initialised = false;
  if (!initialised) {
    InitReservedWords();
    InitLabelTable();
    initialised = true;
  }
  for (const auto& f : files) dir.write(f.first + ".spin", f.second);
  Settings = RunSettings();
  Settings.LibraryPaths = {dir.path()};
  Counters = RunCounters();
  ResetMessages();
  Session = CompileSession();
  Session.ObjectList = NewToken();
  Settings.TopObjectName = files.front().first;
}

}  // namespace tvktest
