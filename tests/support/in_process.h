// Compilations inside the test process, for suites that look at the loaded
// objects and the recorded messages instead of tvkc's output.
#pragma once
#include <string>
#include <vector>

#include "messages.h"
#include "object_loader.h"
#include "reserved_words.h"
#include "session.h"
#include "settings.h"
#include "token_roles.h"
#include "support/hex.h"
#include "support/refused.h"
#include "support/run_tool.h"

namespace tvktest {

// Writes the files (name without .spin, text; the first is the top object)
// into `dir` and starts a compilation as tvkc does (the one reset of every
// per-compilation state), with fresh run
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

// The top object compiled through the object loader without linking, so its
// own image (header long, method table, code) and the recorded messages can
// be checked directly.
namespace unlinked {

struct Compiled {
  std::string image;                // the top object's bytes, 0 .. WritePos
  std::vector<std::string> errors;  // full message texts, in order
  std::vector<std::string> warnings;
  int32_t varSize = 0;
  bool loaded = false;
};

// files: name (without .spin) and text; the first one is the top object.
inline Compiled CompileFiles(const SourceFiles& files, int32_t optimise = 0) {
  ScratchDir dir;
  StartCompileSession(dir, files);
  Settings.OptimiseFlags = optimise;
  Compiled c;
  c.loaded = LoadObject(files.front().first);
  TToken* first = Session.ObjectList->Next;
  if (first && LoadedObject(first)) {
    TPObject* obj = LoadedObject(first);
    int32_t n = obj->WritePos;
    if (n < 0) n = 0;
    if (n > kImageSize) n = kImageSize;
    c.image.assign(reinterpret_cast<const char*>(obj->ObjectImage), static_cast<size_t>(n));
    c.varSize = obj->VarSize;
  }
  for (int i = 0; i < Messages.ErrorCount; ++i) c.errors.push_back(Messages.ErrorTable[i].Message);
  for (int i = 0; i < Messages.WarningCount; ++i)
    c.warnings.push_back(Messages.WarningTable[i].Message);
  FreeCompileSession();
  return c;
}

inline Compiled Compile(const std::string& text, int32_t optimise = 0) {
  return CompileFiles({{"t", text}}, optimise);
}

// The code of a program whose only method is the first one, behind an
// object header of `tableLongs` longs (header plus one entry by default).
inline std::string CodeHex(const Compiled& c, size_t tableLongs = 2) {
  if (c.image.size() < tableLongs * 4) return "";
  return LowerHex(c.image.substr(tableLongs * 4));
}

// True when one of the errors holds `text`.
inline bool HasError(const Compiled& c, const std::string& text) {
  for (const auto& e : c.errors)
    if (e.find(text) != std::string::npos) return true;
  return false;
}

inline std::string AllErrors(const Compiled& c) {
  std::string s;
  for (const auto& e : c.errors) s += e + "\n";
  return s;
}

}  // namespace unlinked

}  // namespace tvktest
