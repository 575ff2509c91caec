// Symbol tables: each object's symbol chain and its 256 buckets by initial,
// definition, lookup (with reserved constants added on first use), removal,
// resolving names met in code, and members of sub-objects.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct TToken;
struct TPObject;

struct TSymTab {
  uint32_t Count = 1;
  std::vector<TToken*> Items;  // entries 1..Count-? used; index 0 unused
};

extern TToken* CurrentMethodLocals;

TToken* AddSymbol(TPObject* obj, const std::string& name, uint32_t kind);
bool DefineSymbol(TToken*& symbol, TToken* definer, TPObject* obj, uint32_t kind,
                  const std::string& name);
TToken* FindSymbol(TPObject* obj, const std::string& name);
int FindReservedConstant(const std::string& upperName);
void RemoveSymbol(TPObject* obj, TToken*& symbol);
TToken* ResolveSymbol(TToken* nameToken, bool silent);
TToken* FindObjectMember(TToken* referrer, const std::string& objectName,
                         const std::string& memberName, bool silent);
TPObject* LookupObjectByName(TToken* firstNode, const std::string& name);
void FreeSymbolBuckets(TPObject* obj);
