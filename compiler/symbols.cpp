/*
 * Looks up a loaded object by name by walking a node chain and comparing the upper-case keys of
 * both names.
 */
#include "symbols.h"

#include "objects.h"
// Interfaces first; bodies follow.
TToken* CurrentMethodLocals = nullptr;
TToken* AddSymbol(TPObject*, const std::string&, uint32_t) { return nullptr; }
bool DefineSymbol(TToken*& s, TToken*, TPObject*, uint32_t, const std::string&) { s = nullptr; return false; }
TToken* FindSymbol(TPObject*, const std::string&) { return nullptr; }
int FindReservedConstant(const std::string&) { return -1; }
void RemoveSymbol(TPObject*, TToken*& s) { s = nullptr; }
TToken* ResolveSymbol(TToken*, bool) { return nullptr; }
TToken* FindObjectMember(TToken*, const std::string&, const std::string&, bool) { return nullptr; }
TPObject* LookupObjectByName(TToken* firstNode, const std::string& name) {
  std::string key = UpperKey(name);
  // The first node whose key matches wins, and its Obj is returned even when that is null; an
  // empty chain or no match gives null.
  for (TToken* n = firstNode; n; n = n->Next)
    if (UpperKey(n->Text) == key) return n->Obj;
  return nullptr;
}
void FreeSymbolBuckets(TPObject*) {}
