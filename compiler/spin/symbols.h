// Symbol tables: each object's symbol chain and its 256 buckets by initial,
// definition, lookup (with reserved constants added on first use), removal,
// resolving names met in code, and members of sub-objects.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TToken;
struct TPObject;

// One bucket: the symbols of one initial in the order they were added.
// Items[1..Used] hold them (index 0 is unused); a removed symbol leaves an
// empty slot until the bucket is compacted. Count is the number of live
// symbols. ByKey is an open-addressed index (linear probing, a power of two
// places, at most half of them used) of the newest slot of each of its Keys
// keys, so the newest definition is found without scanning the bucket; a
// place holds only a slot number, the key being the symbol's own. SameKey[i]
// is the next older slot of slot i's key (0: none; empty while no key came
// twice).
struct TSymTab {
  uint32_t Count = 0;             // live symbols in the bucket
  uint32_t Used = 0;              // slots taken, emptied ones included: Items[1..Used]
  uint32_t Keys = 0;              // distinct keys in ByKey
  std::vector<TToken*> Items;     // the symbols by slot, oldest first; null: removed
  std::vector<uint32_t> SameKey;  // slot -> next older slot of its key
  std::vector<uint32_t> ByKey;    // index place -> newest slot of a key (0: free place)
};

// Slots of a new bucket; a full bucket doubles.
constexpr uint32_t kBucketFirstSize = 16;

TToken* AddSymbol(TPObject* obj, std::string_view name, uint32_t kind);
// False, symbol null and "Symbol <text> is already defined!" at definer when
// the name is known (reserved constants included).
bool DefineSymbol(TToken*& symbol, TToken* definer, TPObject* obj, uint32_t kind,
                  const std::string& name);
// The newest symbol of that name, or a reserved constant added on first use.
TToken* FindSymbol(TPObject* obj, std::string_view name);
// Row of the reserved constant (kind bit $4) of that upper-case name, or -1.
int FindReservedConstant(std::string_view upperName);
// Takes this symbol out of its bucket and its chain and frees it; symbol
// ends null.
void RemoveSymbol(TPObject* obj, TToken*& symbol);
// The symbol a name token of obj's code names (obj's symbols, then for a
// name in PUB or PRI code the chain of locals, when given), counting the
// use; "Unresolved Symbol - <name>" unless silent.
TToken* ResolveSymbol(TPObject* obj, TToken* nameToken, bool silent, TToken* locals = nullptr);
// A member of the sub-object of obj named objectName (of the loaded object
// of that name when obj has no sub-objects), counting the use. The object is
// named as its node is, exactly: the name its OBJ symbol took when loaded.
TToken* FindObjectMember(TPObject* obj, TToken* referrer, std::string_view objectName,
                         std::string_view memberName, bool silent);
void FreeSymbolBuckets(TPObject* obj);
