// Compiles small programs through the object loader without linking, so the
// top object's own image (header long, method table, code) and the recorded
// messages can be checked directly.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "emit.h"
#include "messages.h"
#include "objects.h"
#include "settings.h"
#include "support/hex.h"
#include "support/in_process.h"
#include "support/run_tool.h"

namespace exprtest {

struct Compiled {
  std::string image;                // the top object's bytes, 0 .. WritePos
  std::vector<std::string> errors;  // full message texts, in order
  std::vector<std::string> warnings;
  int32_t varSize = 0;
  bool loaded = false;
};

using tvktest::LowerHex;

// files: name (without .spin) and text; the first one is the top object.
inline Compiled CompileFiles(const std::vector<std::pair<std::string, std::string>>& files,
                             int32_t optimise = 0) {
  tvktest::ScratchDir dir;
  tvktest::StartCompileSession(dir, files);
  Settings.OptimiseFlags = optimise;
  Compiled c;
  c.loaded = LoadObject(files.front().first);
  TToken* first = Session.ObjectList->Next;
  if (first && first->Obj) {
    TPObject* obj = first->Obj;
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

}  // namespace exprtest
