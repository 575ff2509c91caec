#include "object_loader.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "blocks.h"
#include "library_search.h"
#include "linker.h"
#include "messages.h"
#include "methods.h"
#include "pasm.h"
#include "regular_file.h"
#include "session.h"
#include "source_text.h"
#include "symbols.h"
#include "token_roles.h"
#include "tokeniser.h"

namespace {

std::string Join(const StringList& list, const char* sep) {
  std::string r;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) r += sep;
    r += list[i];
  }
  return r;
}

TToken* NewHead() { return NewToken(); }

// Frees the tokens behind a chain's blank head.
void EmptyChain(TToken* head) {
  if (head) FreeTokenChain(head->Next);
}

// A second layout pass compiles every object again from its VAR, DAT and
// method chains: with -Or, for a listing, and when a source uses "@@@".
bool LayoutMayRecompile() { return Session.KeepChains || LayoutPassesNeeded(); }

// Once an object is compiled, its parents, the linker and the late messages
// read only its image, sizes, symbols and source lines; its token chains,
// method bodies and locals go unless a second layout pass will need them.
void ReleaseCompiledChains(TPObject* obj) {
  EmptyChain(obj->ConChain);
  EmptyChain(obj->ObjChain);
  if (LayoutMayRecompile()) return;
  Session.ReleasedChains = true;
  EmptyChain(obj->VarChain);
  EmptyChain(obj->DatChain);
  EmptyChain(obj->MethodChain);
  for (TToken* s = obj->Symbols ? obj->Symbols->Next : nullptr; s; s = s->Next) {
    if (s->Kind != tkSpinMethod || (s->BlockType != btPUB && s->BlockType != btPRI)) continue;
    FreeTokenChain(s->Child);
    if (TTokenSide* side = s->Side()) {
      FreeTokenChain(side->Locals);
      FreeTokenChain(side->LocalDecls);
    }
  }
}

}  // namespace

TPObject* NewObject() {
  auto* obj = new TPObject();
  obj->ConChain = NewHead();
  obj->DatChain = NewHead();
  obj->VarChain = NewHead();
  obj->MethodChain = NewHead();
  obj->ObjChain = NewHead();
  obj->Symbols = NewHead();
  obj->CurrentTail = obj->ConChain;
  obj->Objects = Session.ObjectList;
  return obj;
}

namespace {

// The path of the file that an object name finds, "" for none: the name
// without its folder and its ".spin", searched for in the library folders
// as name.spin, or a "+" name's own path without a search.
std::string ObjectPathFor(const std::string& name) {
  // No file name holds a NUL: the system would read the name only up to it
  // and open another file.
  if (name.find('\0') != std::string::npos) return "";
  std::string file = name;
  size_t slash = file.find_last_of("/\\");
  if (slash != std::string::npos) file = file.substr(slash + 1);
  size_t dot = file.rfind('.');
  if (dot != std::string::npos && UpperKey(file.substr(dot)) == ".SPIN") file.erase(dot);
  file += ".spin";
  if (!file.empty() && file[0] == '+') return file.substr(1);
  return FindInLibraryPaths(file);
}

// The file that name finds, searched for only the first time this spelling
// is met; null when there is none. Spellings that find one file on disk
// ("Serial" and "SERIAL", "x" and "x.spin", a Latin-1 and a UTF-8 "é")
// share its record.
ObjectFile* FindObjectFile(const std::string& name) {
  auto met = Session.FileOfName.find(name);
  if (met != Session.FileOfName.end()) return met->second;
  std::string path = ObjectPathFor(name);
  if (path.empty()) return nullptr;
  FileIdentity id{};
  const bool known = FindFileIdentity(path, id);
  ObjectFile* file = nullptr;
  if (known)
    for (ObjectFile& f : Session.ObjectFiles)
      if (f.Known && f.Id == id) file = &f;
  if (!file) {
    file = &Session.ObjectFiles.emplace_back();
    file->Path = std::move(path);
    file->Id = id;
    file->Known = known;
  } else if (path != file->Path && std::find(file->OtherPaths.begin(), file->OtherPaths.end(),
                                             path) == file->OtherPaths.end()) {
    // The archive stores the file under this path's name too, which the
    // program's names look up.
    file->OtherPaths.push_back(std::move(path));
  }
  Session.FileOfName.emplace(name, file);
  return file;
}

}  // namespace

TPObject* LoadObjectFile(const std::string& path, TToken* list) {
  TPObject* obj = NewObject();
  obj->Objects = list;
  obj->FilePath = path;
  FileBytes data;
  if (!ReadRegularFile(path, data)) {
    AddGeneralError("Unable to open file " + path);
    FreeObject(obj);
    return nullptr;
  }
  // The decoded text stays with the object: its source lines are read from it.
  const std::string& text =
      DecodeSourceFile(data.data(), static_cast<uint32_t>(data.size()), obj->SourceLines);
  data = FileBytes();  // the decoded text is all that is read from here on
  // The first CON pass runs alongside the tokeniser and looks symbols up in
  // this object; the caller has entered its name and file already
  // (EnterObject).
  TFirstConPass constants(obj);
  // The state of reading this file, from no comment open on.
  TSourceRead read;
  if (!text.empty()) TokeniseSource(read, text, obj, &constants);
  constants.Finish();
  CompileObjBlock(obj);
  return obj;
}

namespace {

// The node of the object of file, which name found: the object loaded from
// that file already, or else one loaded now under that name, its children
// first, then compiled. Null when it could not be loaded.
TToken* LoadObjectOf(const std::string& name, ObjectFile& file) {
  if (file.Node) return file.Node;
  const std::string& path = file.Path;
  StringList savedStack = Session.LoadStack;
  Session.LoadStack.push_back(name);
  Session.ObjectTree.push_back(Join(Session.LoadStack, " -> "));
  if (Session.LoadLinesShown > 0)
    --Session.LoadLinesShown;
  else
    std::printf("Loading Object %s\n", name.c_str());

  if (Session.NextObjectIndex > 255) {
    AddGeneralError("Too many objects (at most 256)");
    Session.LoadStack = savedStack;
    return nullptr;
  }
  TToken* node = NewToken();
  MakeObjectListNode(node);
  node->Text = name;
  SetObjectIndex(node, Session.NextObjectIndex++);
  EnterObject(name, path);

  TPObject* obj = LoadObjectFile(path, Session.ObjectList);
  if (!obj) {
    delete node;
    Session.LoadStack = savedStack;
    return nullptr;
  }
  EnterObject(obj, name);
  SetLoadedObject(node, obj);
  TToken* chain = node;
  AppendChain(Session.ObjectList, chain);
  // A file that cannot be told apart from others is no other name's.
  if (file.Known) file.Node = node;

  file.Loading = file.Known;
  for (TToken* s = obj->Symbols->Next; s; s = s->Next) {
    if (s->Kind != tkObject) continue;
    // Circular when the name finds a file whose loading is under way,
    // whatever its spelling there.
    ObjectFile* child = FindObjectFile(ObjectFileName(s));
    if (child && child->Loading) {
      AddError(s, "Circular reference " + Join(Session.LoadStack, " -> ") + " -> " +
                      ObjectFileName(s));
      Session.LoadStack = savedStack;
      file.Loading = false;
      return node;
    }
    if (HaveErrors()) continue;
    if (!child) {
      AddError(s, "Unable to locate object");
      continue;
    }
    TToken* loaded = LoadObjectOf(ObjectFileName(s), *child);
    // Back in this object after its child: its messages carry this name again.
    EnterObject(obj, name);
    // The symbol names its object as the node does, so that every later
    // look-up compares names exactly and twins (Foo, foo) never meet.
    if (loaded && loaded->Text.view() != ObjectFileName(s).view())
      SetObjectFileName(s, loaded->Text.view());
  }
  file.Loading = false;
  Session.LoadStack = savedStack;
  if (!HaveErrors()) {
    EnterObject(obj, name);
    CompileObject(obj);
    ReleaseCompiledChains(obj);
  }
  return node;
}

}  // namespace

bool LoadObject(const std::string& name) {
  if (HaveErrors()) return true;
  ObjectFile* file = FindObjectFile(name);
  if (!file) return false;
  LoadObjectOf(name, *file);
  return true;
}

void CompileObject(TPObject* obj) {
  // A CON error does not stop the VAR stage, so both blocks report at once.
  CompileConBlock(obj, false);
  CompileVarBlock(obj);
  if (HaveErrors()) return;
  CompilePubPriBlocks(obj);
  if (HaveErrors()) return;
  CompileDatBlocks(obj);
  if (HaveErrors()) return;
  CompileMethods(obj);
}

namespace {

// Two last-appearance orders one after the other: the names of `first` that
// `then` lacks, then `then`. Every OBJ symbol spells its object as the
// object's node does, so names compare exactly.
StringList FollowedBy(const StringList& first, const StringList& then) {
  std::unordered_set<std::string_view> later;
  for (const auto& y : then) later.insert(y);
  StringList merged;
  for (const auto& x : first)
    if (!later.count(x)) merged.push_back(x);
  merged.insert(merged.end(), then.begin(), then.end());
  return merged;
}

// The pre-order walk repeats an object every time it is declared, which grows
// exponentially when objects share children; the linker keeps only each
// object's last appearance. So each name's walk is kept as the list of names
// in the order of their last appearance, which concatenates without
// expanding: for A followed by B, the names of A that B lacks, then B.
const StringList& LastAppearanceOrder(const std::string& name,
                                      std::vector<std::pair<std::string, StringList>>& memo) {
  for (auto& m : memo)
    if (m.first == name) return m.second;
  StringList seq;
  for (TToken* n = Session.ObjectList ? Session.ObjectList->Next : nullptr; n; n = n->Next) {
    if (n->Text.view() != name) continue;
    StringList part{name};
    for (TToken* s = LoadedObject(n)->Symbols->Next; s; s = s->Next) {
      if (s->Kind != tkObject) continue;
      part = FollowedBy(part, LastAppearanceOrder(ObjectFileName(s), memo));
    }
    seq = FollowedBy(seq, part);
  }
  memo.push_back({name, std::move(seq)});
  return memo.back().second;
}

}  // namespace

// Appends, for the walk from this object down, each object once, in the order
// of its last appearance in the pre-order walk through the OBJ declarations:
// exactly what the linker keeps of the full walk.
void BuildLinkOrder(const std::string& name) {
  std::vector<std::pair<std::string, StringList>> memo;
  memo.reserve(512);
  StringList order = LastAppearanceOrder(name, memo);
  Session.LinkOrder.insert(Session.LinkOrder.end(), order.begin(), order.end());
}

namespace {

void LoadProgram(const std::string& name) {
  Session.ObjectList = NewToken();
  Settings.TopObjectName = name;
  Session.NextObjectIndex = 0;
  if (!LoadObject(name)) AddGeneralError("Unable to locate top file " + name);
}

}  // namespace

bool CompileTopFile(const std::string& name) {
  const StringList defines = Settings.Defines;  // the preprocessor changes them
  LoadProgram(name);
  if (!HaveErrors() && Session.ReleasedChains && LayoutMayRecompile()) {
    // A source loaded late used "@@@" after earlier objects had given up
    // their chains: the program is compiled again from the start with every
    // chain kept, its "Loading Object" lines not shown twice.
    const int64_t start = Counters.StartTime;
    const int32_t shown = Session.NextObjectIndex;  // one line per object, none failed
    ResetCompileSession();
    Counters.StartTime = start;
    Settings.Defines = defines;
    Session.KeepChains = true;
    Session.LoadLinesShown = shown;
    LoadProgram(name);
  }
  if (HaveErrors()) return false;
  BuildLinkOrder(Settings.TopObjectName);
  TToken* first = Session.ObjectList->Next;
  if (!first || !LoadedObject(first)) return false;
  return LinkImage(LoadedObject(first));
}

void FreeObject(TPObject* obj) {
  if (!obj) return;
  FreeTokenChain(obj->ConChain);
  FreeTokenChain(obj->DatChain);
  FreeTokenChain(obj->VarChain);
  FreeTokenChain(obj->MethodChain);
  FreeTokenChain(obj->ObjChain);
  FreeTokenChain(obj->Symbols);
  FreeSymbolBuckets(obj);
  delete obj;
}

namespace {

// Frees every loaded object and its list node, keeping the list's head.
void FreeAllObjects() {
  if (!Session.ObjectList) return;
  TToken* n = Session.ObjectList->Next;
  while (n) {
    TToken* next = n->Next;
    FreeObject(LoadedObject(n));
    SetLoadedObject(n, nullptr);
    delete n;
    n = next;
  }
  Session.ObjectList->Next = nullptr;
}

}  // namespace

void ResetCompileSession() {
  // A compilation ended by an unhandled failure never reached its
  // FreeCompileSession.
  if (Session.ObjectList) {
    FreeAllObjects();
    delete Session.ObjectList;
  }
  Session = CompileSession();
  ResetMessages();
  EnterObject("", "");
  Counters = RunCounters();
}

void FreeCompileSession() {
  FreeAllObjects();
  delete Session.ObjectList;
  Session = CompileSession();
  Settings.LibraryPaths.clear();
  Settings.Defines.clear();
}
