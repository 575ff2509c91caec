#include "symbols.h"

#include "objects.h"
// Placeholder until the symbol tables land.
TToken* CurrentMethodLocals = nullptr;
TPObject* LookupObjectByName(TToken* firstNode, const std::string& name) {
  std::string key = UpperKey(name);
  for (TToken* n = firstNode; n; n = n->Next)
    if (UpperKey(n->Text) == key) return n->Obj;
  return nullptr;
}
void FreeSymbolBuckets(TPObject*) {}
