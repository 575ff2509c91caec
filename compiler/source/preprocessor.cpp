#include "preprocessor.h"

#include <cstdio>

#include "language_codes.h"
#include "library_search.h"
#include "messages.h"
#include "objects.h"
#include "reserved_words.h"
#include "settings.h"
#include "tokeniser.h"
#include "tokens.h"

namespace {

char At(const std::string& text, size_t i) { return i < text.size() ? text[i] : '\0'; }

bool EndsWord(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\0'; }

// Names are compared as file names are (NameKey): a name a source spells in
// UTF-8, in Latin-1 or in 16-bit text is the one -D gives in UTF-8, and the
// ASCII letters are compared without regard to case, no other letter so.
bool IsDefined(const std::string& name) {
  std::string key = NameKey(name);
  for (const auto& d : Settings.Defines)
    if (NameKey(d) == key) return true;
  return false;
}

// Drops every spelling of name from the run's defined names.
void Undefine(const std::string& name) {
  std::string key = NameKey(name);
  StringList kept;
  for (auto& d : Settings.Defines)
    if (NameKey(d) != key) kept.push_back(std::move(d));
  Settings.Defines = std::move(kept);
}

void Recompute(PreprocessorState& state) {
  state.Active = state.IfStack.empty() || state.IfStack.back() == 1;
}

// #ELSEIFDEF / #ELSEIFNDEF / #ELSE on the innermost #if: a branch not yet
// taken may start (when its test holds); a branch being read ends the #if.
void NextBranch(PreprocessorState& state, bool test) {
  uint8_t& top = state.IfStack.back();
  if (top == 0) {
    if (test) top = 1;
  } else if (top == 1) {
    top = 2;
  }
}

}  // namespace

bool IsDirectiveCandidate(const TSourceRead& read) {
  if (!(Settings.OptimiseFlags & optExtensions)) return false;
  if (read.Cursor != read.LineStart || read.BraceDepth > 0 || read.DocDepth > 0) return false;
  switch (At(*read.Text, read.Cursor + 1)) {
    case 'C': case 'D': case 'E': case 'I': case 'U': case 'W':
    case 'c': case 'd': case 'e': case 'i': case 'u': case 'w':
      return true;
    default:
      return false;
  }
}

int ParseDirective(const std::string& text, size_t cursor, size_t& after) {
  size_t end = cursor;
  while (!EndsWord(At(text, end))) ++end;
  std::string name = UpperKey(text.substr(cursor, end - cursor));
  for (int i = 0; !DirectiveTable[i].Name.empty(); ++i) {
    if (DirectiveTable[i].Name != name) continue;
    after = end;
    while (At(text, after) == ' ' || At(text, after) == '\t') ++after;
    return static_cast<int>(DirectiveTable[i].Code);
  }
  return 0;
}

std::string ReadDirectiveWord(const std::string& text, size_t& after) {
  size_t start = after;
  while (!EndsWord(At(text, after))) ++after;
  return text.substr(start, after - start);
}

std::string ReadDirectiveText(const std::string& text, size_t& after) {
  size_t start = after;
  while (At(text, after) != '\n' && At(text, after) != '\0') ++after;
  return text.substr(start, after - start);
}

bool HandleDirective(TSourceRead& read) {
  const std::string& text = *read.Text;
  const int32_t line = read.Line;
  size_t after = 0;
  int code = ParseDirective(text, read.Cursor, after);
  if (code == 0) return false;
  size_t end = after;
  bool wholeText = code == dirWarn || code == dirInfo || code == dirError;
  std::string param = wholeText ? ReadDirectiveText(text, end) : ReadDirectiveWord(text, end);
  if (param.empty() && code != dirEndif && code != dirElse && code != dirCrashme) {
    AddErrorAt(line, 0, "Error #define/#if/#elseif/#warn Missing Parameter!");
    read.Cursor = after;
    return true;
  }
  read.Cursor = end;
  int32_t column = static_cast<int32_t>(end - read.LineStart);
  int32_t textColumn = static_cast<int32_t>(after - read.LineStart);
  // A name or a message as the file spells it (a UTF-8 "é" its two bytes,
  // not the font's byte), to be compared and shown.
  if (read.Obj) param = read.Obj->SourceLines.ShownSpan(line, textColumn, param);
  bool active = read.Preprocessor.Active;
  auto& stack = read.Preprocessor.IfStack;
  switch (code) {
    case dirDefine:
      if (!active) break;
      if (IsDefined(param)) {
        AddErrorAt(line, column, "Error - " + param + " - Already Defined!");
        return true;
      }
      Settings.Defines.push_back(param);
      break;
    case dirUndef:
      if (active) Undefine(param);
      break;
    case dirIfdef:
      stack.push_back(active ? (IsDefined(param) ? 1 : 0) : 2);
      break;
    case dirIfndef:
      stack.push_back(active ? (IsDefined(param) ? 0 : 1) : 2);
      break;
    case dirElseifdef:
    case dirElseifndef:
      if (stack.empty()) {
        AddErrorAt(line, column, "Error #elseif with no #if");
        break;
      }
      NextBranch(read.Preprocessor, IsDefined(param) == (code == dirElseifdef));
      break;
    case dirEndif:
      if (stack.empty()) {
        AddErrorAt(line, column, "Error #endif with no #if");
        break;
      }
      stack.pop_back();
      break;
    case dirElse:
      if (stack.empty()) {
        AddErrorAt(line, column, "Error #else with no #if");
        break;
      }
      NextBranch(read.Preprocessor, true);
      break;
    case dirWarn:
      if (active) AddWarningAt(line, textColumn, param);
      break;
    case dirInfo:
      if (active) AddNoteAt(line, textColumn, param);
      break;
    case dirError:
      if (active) AddErrorAt(line, textColumn, param);
      break;
    case dirCrashme:
      break;  // accepted and ignored
  }
  Recompute(read.Preprocessor);
  return true;
}

void DumpIfStack(const PreprocessorState& state) {
  for (uint8_t s : state.IfStack) std::printf("%d ", s);
  std::printf("\n");
}
