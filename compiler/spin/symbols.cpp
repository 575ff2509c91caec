#include "symbols.h"

#include <cstdio>
#include <memory>

#include "messages.h"
#include "objects.h"
#include "reserved_words.h"
#include "token_roles.h"
#include "tokens.h"

namespace {

constexpr uint64_t kHashStart = 14695981039346656037ull;  // FNV-1a
constexpr uint64_t kHashFactor = 1099511628211ull;

uint32_t FoldHash(uint64_t h) { return static_cast<uint32_t>(h ^ (h >> 32)); }

uint32_t HashKey(std::string_view key) {
  uint64_t h = kHashStart;
  for (char c : key) h = (h ^ static_cast<unsigned char>(c)) * kHashFactor;
  return FoldHash(h);
}

// The upper-case key of a name for a lookup, and its hash, made in one
// pass, on the stack for the usual lengths: resolving a name allocates
// nothing.
class UpperName {
 public:
  explicit UpperName(std::string_view name) {
    char* d = small_;
    if (name.size() > sizeof small_) {
      large_.reset(new char[name.size()]);
      d = large_.get();
    }
    uint64_t h = kHashStart;
    for (size_t i = 0; i < name.size(); ++i) {
      d[i] = UpperChar(name[i]);
      h = (h ^ static_cast<unsigned char>(d[i])) * kHashFactor;
    }
    view_ = {d, name.size()};
    hash_ = FoldHash(h);
  }
  UpperName(const UpperName&) = delete;
  UpperName& operator=(const UpperName&) = delete;
  std::string_view view() const { return view_; }
  uint32_t hash() const { return hash_; }

 private:
  char small_[64];                 // the key of a name of up to 64 characters
  std::unique_ptr<char[]> large_;  // the key of a longer one (null otherwise)
  std::string_view view_;          // the key, in small_ or large_
  uint32_t hash_ = 0;              // the key's FNV-1a hash, folded to 32 bits
};

TSymTab*& BucketOf(TPObject* obj, std::string_view key) {
  return obj->Buckets[static_cast<unsigned char>(key.empty() ? '\0' : key[0])];
}

std::string_view KeyOfSlot(const TSymTab* b, uint32_t slot) { return SymbolKey(b->Items[slot]).view(); }

// Where key (of that hash) is in the index, or the free place where it
// would go.
size_t IndexPlace(const TSymTab* b, std::string_view key, uint32_t hash) {
  const size_t mask = b->ByKey.size() - 1;
  size_t at = hash & mask;
  while (uint32_t slot = b->ByKey[at]) {
    if (KeyOfSlot(b, slot) == key) break;
    at = (at + 1) & mask;
  }
  return at;
}

size_t IndexPlace(const TSymTab* b, std::string_view key) {
  return IndexPlace(b, key, HashKey(key));
}

TToken* NewestInBucket(TSymTab* b, const UpperName& key) {
  if (!b) return nullptr;
  uint32_t slot = b->ByKey[IndexPlace(b, key.view(), key.hash())];
  return slot ? b->Items[slot] : nullptr;
}

// The next older slot of slot's key; 0 when none.
uint32_t OlderSlot(const TSymTab* b, uint32_t slot) {
  return slot < b->SameKey.size() ? b->SameKey[slot] : 0;
}

TToken* OldestInBucket(TSymTab* b, const UpperName& key) {
  if (!b) return nullptr;
  uint32_t slot = b->ByKey[IndexPlace(b, key.view(), key.hash())];
  if (!slot) return nullptr;
  while (uint32_t older = OlderSlot(b, slot)) slot = older;
  return b->Items[slot];
}

// Slots for `slots` symbols behind the unused slot 0: the first size, then
// doubled.
size_t BucketRoom(size_t slots) {
  size_t room = kBucketFirstSize;
  while (room <= slots) room *= 2;
  return room;
}

// Room for slot Used.
void GrowBucket(TSymTab* b) {
  if (b->Used < b->Items.size()) return;
  b->Items.resize(BucketRoom(b->Used), nullptr);
  if (!b->SameKey.empty()) b->SameKey.resize(b->Items.size(), 0);
}

// An index of `places` places (a power of two) holding every key again.
void RebuildIndex(TSymTab* b, size_t places) {
  std::vector<uint32_t> old(places, 0);
  old.swap(b->ByKey);
  for (uint32_t slot : old)
    if (slot) b->ByKey[IndexPlace(b, KeyOfSlot(b, slot))] = slot;
}

// Puts symbol t, whose key has that hash, into the free slot Used as the
// newest of its key. Only a bucket that has met a key twice keeps SameKey.
void IndexSlot(TSymTab* b, TToken* t, uint32_t hash) {
  b->Items[b->Used] = t;
  if (b->ByKey.empty()) b->ByKey.assign(kBucketFirstSize, 0);
  size_t at = IndexPlace(b, SymbolKey(t).view(), hash);
  if (uint32_t older = b->ByKey[at]) {
    if (b->SameKey.empty()) b->SameKey.assign(b->Items.size(), 0);
    b->SameKey[b->Used] = older;
    b->ByKey[at] = b->Used;
    return;
  }
  b->ByKey[at] = b->Used;
  // At most half the places in use, so probes stay short.
  if (++b->Keys * 2 > b->ByKey.size()) RebuildIndex(b, b->ByKey.size() * 2);
}

// Empties index place `at`, moving up the keys behind it that probing
// would no longer reach.
void ClearPlace(TSymTab* b, size_t at) {
  const size_t mask = b->ByKey.size() - 1;
  size_t next = at;
  for (;;) {
    next = (next + 1) & mask;
    uint32_t slot = b->ByKey[next];
    if (!slot) break;
    size_t home = HashKey(KeyOfSlot(b, slot)) & mask;
    // The key stays where it is when its home lies in (at, next].
    bool stays = at <= next ? (home > at && home <= next) : (home > at || home <= next);
    if (stays) continue;
    b->ByKey[at] = slot;
    at = next;
  }
  b->ByKey[at] = 0;
  --b->Keys;
}

// Unlinks slot `slot` from the key chain whose newest slot sits at index
// place `at`; false when the chain does not hold it.
bool UnlinkSlot(TSymTab* b, size_t at, uint32_t slot) {
  uint32_t* link = &b->ByKey[at];
  while (*link && *link != slot) {
    if (!OlderSlot(b, *link)) return false;
    link = &b->SameKey[*link];
  }
  *link = OlderSlot(b, slot);
  if (slot < b->SameKey.size()) b->SameKey[slot] = 0;
  if (!b->ByKey[at]) ClearPlace(b, at);
  b->Items[slot] = nullptr;
  --b->Count;
  return true;
}

// Drops the empty slots that removals left, keeping the order of entries.
void Compact(TSymTab* b) {
  std::vector<TToken*> items;
  items.swap(b->Items);
  const uint32_t used = b->Used;
  b->Items.assign(BucketRoom(b->Count), nullptr);
  b->SameKey.clear();
  b->ByKey.clear();
  b->Keys = 0;
  b->Used = 0;
  for (uint32_t i = 1; i <= used; ++i) {
    if (!items[i]) continue;
    ++b->Used;
    IndexSlot(b, items[i], HashKey(SymbolKey(items[i]).view()));
  }
}

// Takes symbol s out of bucket b; false when b does not hold it.
bool TakeFromBucket(TSymTab* b, TToken* s) {
  if (b->ByKey.empty()) return false;
  size_t at = IndexPlace(b, SymbolKey(s).view());
  // A symbol's key never changes once it is added.
  for (uint32_t slot = b->ByKey[at]; slot; slot = OlderSlot(b, slot))
    if (b->Items[slot] == s) return UnlinkSlot(b, at, slot);
  return false;
}

std::string ShownName(const std::string& text) {
  static const std::string kLocal = "-Local-";
  size_t at = text.find(kLocal);
  if (at == std::string::npos) return text;
  std::string shown(1, ':');
  return shown.append(text, at + kLocal.size());
}

// AddSymbol with the key made already.
TToken* AddKeyedSymbol(TPObject* obj, std::string_view name, const UpperName& key,
                       uint32_t kind) {
  TToken* t = NewToken();
  t->Text = name;
  SetSymbolKey(t, key.view());
  SetSymbolKind(t, kind);
  ClearSymbolValue(t);

  if (!obj->Symbols) obj->Symbols = NewToken();
  if (obj->SymbolTailHead != obj->Symbols) {
    obj->SymbolTailHead = obj->Symbols;
    obj->SymbolTail = nullptr;
  }
  TToken* last = LastToken(obj->SymbolTail ? obj->SymbolTail : obj->Symbols);
  last->Next = t;
  t->Prev = last;
  obj->SymbolTail = t;

  TSymTab*& b = BucketOf(obj, key.view());
  if (!b) b = new TSymTab();
  ++b->Used;
  GrowBucket(b);
  IndexSlot(b, t, key.hash());
  ++b->Count;
  return t;
}

// FindSymbol with the key made already.
TToken* FindKeyedSymbol(TPObject* obj, const UpperName& key) {
  if (TToken* s = NewestInBucket(BucketOf(obj, key.view()), key)) return s;
  int row = FindReservedConstant(key.view());
  if (row < 0) return nullptr;
  TToken* s = AddKeyedSymbol(obj, key.view(), key, ReservedWords[row].Kind);
  SetConstantBits(s, ReservedWords[row].Value2);
  return s;
}

}  // namespace

TToken* AddSymbol(TPObject* obj, std::string_view name, uint32_t kind) {
  return AddKeyedSymbol(obj, name, UpperName(name), kind);
}

bool DefineSymbol(TToken*& symbol, TToken* definer, TPObject* obj, uint32_t kind,
                  const std::string& name) {
  // The name is upper-cased and hashed once for the look-up and the entry.
  const UpperName key(name);
  if (FindKeyedSymbol(obj, key)) {
    if (definer)
      AddError(definer, "Symbol " + definer->Text + " is already defined!");
    else
      AddGeneralError("Symbol " + name + " is already defined!");
    symbol = nullptr;
    return false;
  }
  symbol = AddKeyedSymbol(obj, name, key, kind);
  return true;
}

TToken* FindSymbol(TPObject* obj, std::string_view name) {
  return FindKeyedSymbol(obj, UpperName(name));
}

int FindReservedConstant(std::string_view upperName) {
  if (upperName.empty()) return -1;
  unsigned char first = static_cast<unsigned char>(upperName[0]);
  for (int32_t i = ReservedIndex[first];
       i >= 0 && i < kReservedWordCount &&
       static_cast<unsigned char>(ReservedWords[i].Name[0]) == first;
       ++i)
    if (ReservedWords[i].Name == upperName && (ReservedWords[i].Kind & tkConstant)) return i;
  return -1;
}

void RemoveSymbol(TPObject* obj, TToken*& symbol) {
  TToken* s = symbol;
  if (!s) return;
  TSymTab*& b = BucketOf(obj, SymbolKey(s).view());
  if (b && TakeFromBucket(b, s)) {
    if (b->Count == 0) {
      delete b;
      b = nullptr;
    } else if (b->Used - b->Count >= 64 && b->Used - b->Count > b->Count) {
      Compact(b);
    }
  } else {
    std::printf("We have a problem, can't find symbol in Index!! %s\n", SymbolKey(s).c_str());
  }
  if (obj->SymbolTail == s) obj->SymbolTail = s->Prev;
  if (s->Prev) s->Prev->Next = s->Next;
  if (s->Next) s->Next->Prev = s->Prev;
  s->Prev = s->Next = nullptr;
  FreeTokenChain(s);
  symbol = nullptr;
}

TToken* ResolveSymbol(TPObject* obj, TToken* nameToken, bool silent, TToken* locals) {
  if (!nameToken) return nullptr;
  if (nameToken->Text.empty()) return nullptr;
  UpperName name(nameToken->Text.view());
  const std::string_view key = name.view();
  TToken* found = obj ? NewestInBucket(BucketOf(obj, key), name) : nullptr;
  if (!found && (nameToken->BlockType == btPUB || nameToken->BlockType == btPRI))
    for (TToken* t = locals; t; t = t->Next)
      if (SymbolKey(t).view() == key) {
        found = t;
        break;
      }
  if (!found) {
    if (!silent) AddError(nameToken, "Unresolved Symbol - " + ShownName(nameToken->Text));
    return nullptr;
  }
  if (found->Kind != tkSpinMethod) found->Line = nameToken->Line;
  CountSymbolUse(found);
  return found;
}

TToken* FindObjectMember(TPObject* obj, TToken* referrer, std::string_view objectName,
                         std::string_view memberName, bool silent) {
  TToken* list = obj && obj->Objects ? obj->Objects : Session.ObjectList;
  TPObject* target = nullptr;
  for (TToken* n = list ? list->Next : nullptr; n; n = n->Next)
    if (LoadedObject(n) && n->Text.view() == objectName) {
      target = LoadedObject(n);
      break;
    }
  if (!target) {
    if (!silent && referrer)
      AddError(referrer, "Unable to locate object referenced! " + std::string(objectName) + " " +
                             std::string(memberName));
    return nullptr;
  }
  // The first symbol of that name in definition order, whatever its kind.
  UpperName key(memberName);
  TToken* member = OldestInBucket(BucketOf(target, key.view()), key);
  if (!member) {
    if (!silent && referrer) AddError(referrer, "Unable to locate method/constant in Object");
    return nullptr;
  }
  CountSymbolUse(member);
  return member;
}

void FreeSymbolBuckets(TPObject* obj) {
  if (!obj) return;
  for (auto& b : obj->Buckets) {
    delete b;
    b = nullptr;
  }
  obj->SymbolTailHead = nullptr;
  obj->SymbolTail = nullptr;
}
