// The object record's look-up by name.
#include "objects.h"

#include "token_roles.h"

TPObject* LookupObjectByName(TToken* firstNode, std::string_view name) {
  for (TToken* n = firstNode; n; n = n->Next)
    if (n->Text.view() == name) return LoadedObject(n);
  return nullptr;
}
