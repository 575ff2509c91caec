// Unused symbols and method removal: the notes on unused global variables
// and sub-object methods, -Or's removal and renumbering of unused methods,
// and the merging of folded twins' use counts that keeps -Or correct when
// identical objects were folded into one.
#include "unused.h"

#include <algorithm>
#include <map>
#include <vector>

#include "bytecode.h"
#include "session.h"
#include "messages.h"
#include "objects.h"
#include "symbols.h"
#include "token_roles.h"

namespace {

constexpr uint32_t kMethodKind = tkSpinMethod;  // exactly $100
constexpr uint32_t kMemoryKind = tkMemory;      // exactly $8000

bool RemovalEnabled() { return (Settings.OptimiseFlags & optRemoveUnused) != 0; }

// Method symbols of an object by method index.
std::map<int32_t, TToken*> MethodsByIndex(TPObject* obj) {
  std::map<int32_t, TToken*> methods;
  for (TToken* s = obj && obj->Symbols ? obj->Symbols->Next : nullptr; s; s = s->Next)
    if (s->Kind == kMethodKind) methods.emplace(MethodIndex(s), s);
  return methods;
}

// Loaded objects by object index.
std::vector<TPObject*> ObjectsByIndex() {
  std::vector<TPObject*> objects(256, nullptr);
  for (TToken* n = Session.ObjectList; n; n = n->Next)
    if (LoadedObject(n) && ObjectIndex(n) >= 0 && ObjectIndex(n) < 256)
      objects[ObjectIndex(n)] = LoadedObject(n);
  return objects;
}

bool IsFoldedTwin(const uint8_t foldMap[256], int j) { return foldMap[j] != j; }

// Calls pair(survivor's method, twin's method) for every method index that
// both objects hold, in index order; nothing when either is missing or both
// are one object.
template <class Pair>
void ForEachSharedMethod(TPObject* survivor, TPObject* twin, Pair pair) {
  if (!survivor || !twin || survivor == twin) return;
  auto kept = MethodsByIndex(survivor);
  for (auto& [index, method] : MethodsByIndex(twin)) {
    auto it = kept.find(index);
    if (it != kept.end()) pair(it->second, method);
  }
}

// ForEachSharedMethod for every folded twin (object index 1..255) and its
// survivor, twins in index order.
template <class Pair>
void ForEachFoldedTwinMethod(const std::vector<TPObject*>& objects, const uint8_t foldMap[256],
                             Pair pair) {
  for (int j = 1; j < 256; ++j)
    if (IsFoldedTwin(foldMap, j)) ForEachSharedMethod(objects[foldMap[j]], objects[j], pair);
}

}  // namespace

bool StringListContains(const StringList& list, const std::string& text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

namespace {

// Method indexes that the callers of a folded twin of `obj` use: the twin
// stays out of the image and its callers run `obj`'s method of that index,
// so such a method is not unused. Under -Or the linker has merged the counts
// already; without -Or nothing else does.
std::vector<bool> UsedThroughTwins(TPObject* obj) {
  std::vector<bool> used;
  if (!obj) return used;
  std::vector<TPObject*> objects = ObjectsByIndex();
  int self = -1;
  for (int j = 0; j < 256; ++j)
    if (objects[j] == obj) self = j;
  if (self < 0) return used;
  for (int j = 0; j < 256; ++j) {
    if (j == self || !objects[j] || objects[j] == obj || Session.FoldMap[j] != self) continue;
    for (auto& [index, method] : MethodsByIndex(objects[j])) {
      if (SymbolUses(method) == 0 || index < 0 || index > 255) continue;
      if (used.size() <= static_cast<size_t>(index)) used.resize(static_cast<size_t>(index) + 1);
      used[static_cast<size_t>(index)] = true;
    }
  }
  return used;
}

}  // namespace

void ReportUnusedSymbols(TPObject* obj) {
  const std::string& objectName = Messages.CurrentObjectName;
  std::vector<bool> usedByTwins = UsedThroughTwins(obj);
  for (TToken* s = obj->Symbols; s; s = s->Next) {
    if (SymbolUses(s) != 0) continue;
    if (s->Kind == kMethodKind && MethodIndex(s) >= 0 &&
        static_cast<size_t>(MethodIndex(s)) < usedByTwins.size() &&
        usedByTwins[static_cast<size_t>(MethodIndex(s))])
      continue;
    bool isVar = s->Kind == kMemoryKind && MemoryKind(s) == skVariable;
    bool isMethod = s->Kind == kMethodKind;
    if (!isVar && !isMethod) continue;
    std::string key = objectName + "#=" + s->Text;
    if (Session.ReportedUnusedIndex.count(key)) continue;
    if (isMethod && objectName == Settings.TopObjectName) continue;
    const char* lead = nullptr;
    if (isVar)
      lead = "Global variable ";
    else if (!RemovalEnabled() && s->BlockType == btPRI)
      lead = "Private method ";
    else if (!RemovalEnabled() && s->BlockType == btPUB)
      lead = "Public method ";
    // Under -Or an unused method is removed, not noted.
    if (lead) AddNote(s, std::string(lead) + "\"" + s->Text + "\" Unused");
    Session.ReportedUnusedKeys.push_back(key);
    Session.ReportedUnusedIndex.insert(key);
  }
}

void RemoveUnusedMethods(TPObject* obj, int32_t position) {
  std::vector<int32_t> removed;
  for (TToken* s = obj->Symbols; s;) {
    TToken* next = s->Next;  // the removal frees s
    bool stays =
        SymbolUses(s) != 0 || s->Kind != kMethodKind || (position == 0 && MethodIndex(s) == 1);
    if (!stays) {
      removed.push_back(MethodIndex(s));
      if (s->BlockType == btPUB) --obj->PubCount;
      if (s->BlockType == btPRI) --obj->PriCount;
      RemoveSymbol(obj, s);
    }
    s = next;
  }
  if (removed.empty()) return;
  // One renumbering walk: each remaining method moves down by the number of
  // removed methods before it, as removing them one at a time would.
  std::sort(removed.begin(), removed.end());
  for (TToken* s = obj->Symbols; s; s = s->Next) {
    if (s->Kind != kMethodKind) continue;
    auto below = std::lower_bound(removed.begin(), removed.end(), MethodIndex(s)) - removed.begin();
    SetMethodIndex(s, MethodIndex(s) - static_cast<int32_t>(below));
  }
}

void MergeFoldedTwins(const uint8_t foldMap[256]) {
  std::vector<TPObject*> objects = ObjectsByIndex();
  // First every twin's counts go into its survivor, then the totals go back
  // to every twin, so that several twins of one survivor all agree.
  ForEachFoldedTwinMethod(objects, foldMap, [](TToken* kept, TToken* method) {
    SetSymbolUses(kept, SymbolUses(kept) + SymbolUses(method));
  });
  ForEachFoldedTwinMethod(objects, foldMap, [](TToken* kept, TToken* method) {
    SetSymbolUses(method, SymbolUses(kept));
  });
}

void RemoveUnusedMethodsOfTwins(const uint8_t foldMap[256]) {
  std::vector<TPObject*> objects = ObjectsByIndex();
  for (int j = 1; j < 256; ++j) {
    if (!IsFoldedTwin(foldMap, j) || !objects[j] || objects[j] == objects[foldMap[j]]) continue;
    // A twin is never the top object, so its method 1 is not protected,
    // just as the survivor's is not.
    RemoveUnusedMethods(objects[j], j);
  }
}
