// The object record's look-up by name.
#include "objects.h"

#include "token_roles.h"

TPObject* LookupObjectByName(TToken* firstNode, std::string_view name) {
  for (TToken* n = firstNode; n; n = n->Next) {
    std::string_view text = n->Text.view();
    if (text.size() != name.size()) continue;
    size_t i = 0;
    while (i < text.size() && UpperChar(text[i]) == UpperChar(name[i])) ++i;
    if (i == text.size()) return LoadedObject(n);
  }
  return nullptr;
}
