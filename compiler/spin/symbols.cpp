#include "symbols.h"

#include <algorithm>
#include <cstdio>

#include "messages.h"
#include "objects.h"
#include "reserved_words.h"
#include "token_roles.h"
#include "tokens.h"

TToken* CurrentMethodLocals = nullptr;

namespace {

// The last token of each object's symbol chain, so adding a symbol does not
// walk the chain. A cached tail is always a token of that chain (or empty,
// when it has to be found again); it counts only for the chain head it was
// taken from, and FreeSymbolBuckets forgets the object.
struct SymbolTail {
  const TToken* head = nullptr;
  TToken* tail = nullptr;
};
std::unordered_map<const TPObject*, SymbolTail> symbolTails;

TSymTab*& BucketOf(TPObject* obj, const std::string& key) {
  return obj->Buckets[static_cast<unsigned char>(key.empty() ? '\0' : key[0])];
}

TToken* NewestInBucket(TSymTab* b, const std::string& key) {
  if (!b) return nullptr;
  auto it = b->ByKey.find(key);
  if (it == b->ByKey.end() || it->second.empty()) return nullptr;
  return b->Items[it->second.back()];
}

TToken* OldestInBucket(TSymTab* b, const std::string& key) {
  if (!b) return nullptr;
  auto it = b->ByKey.find(key);
  if (it == b->ByKey.end() || it->second.empty()) return nullptr;
  return b->Items[it->second.front()];
}

// Drops the empty slots that removals left, keeping the order of entries.
void Compact(TSymTab* b) {
  std::vector<TToken*> items(1, nullptr);
  items.reserve(b->Items.size());
  b->ByKey.clear();
  for (uint32_t i = 1; i <= b->Used; ++i) {
    TToken* t = b->Items[i];
    if (!t) continue;
    b->ByKey[SymbolKey(t)].push_back(static_cast<uint32_t>(items.size()));
    items.push_back(t);
  }
  b->Used = static_cast<uint32_t>(items.size() - 1);
  size_t room = ((b->Used + 1) / kBucketGrowth + 1) * kBucketGrowth;
  items.resize(room, nullptr);
  b->Items = std::move(items);
}

// Takes symbol s out of bucket b; false when b does not hold it.
bool TakeFromBucket(TSymTab* b, TToken* s) {
  auto it = b->ByKey.find(SymbolKey(s));
  if (it != b->ByKey.end()) {
    auto& slots = it->second;
    for (size_t i = slots.size(); i-- > 0;) {
      if (b->Items[slots[i]] != s) continue;
      b->Items[slots[i]] = nullptr;
      slots.erase(slots.begin() + static_cast<long>(i));
      if (slots.empty()) b->ByKey.erase(it);
      --b->Count;
      return true;
    }
  }
  // A key changed after adding: find the symbol by its slot instead.
  for (uint32_t i = b->Used; i >= 1; --i) {
    if (b->Items[i] != s) continue;
    b->Items[i] = nullptr;
    for (auto k = b->ByKey.begin(); k != b->ByKey.end(); ++k) {
      auto& slots = k->second;
      auto at = std::find(slots.begin(), slots.end(), i);
      if (at == slots.end()) continue;
      slots.erase(at);
      if (slots.empty()) b->ByKey.erase(k);
      break;
    }
    --b->Count;
    return true;
  }
  return false;
}

std::string ShownName(const std::string& text) {
  static const std::string kLocal = "-Local-";
  size_t at = text.find(kLocal);
  if (at == std::string::npos) return text;
  return ":" + text.substr(at + kLocal.size());
}

}  // namespace

void ResetSymbolState() {
  CurrentMethodLocals = nullptr;
  symbolTails.clear();
}

TToken* AddSymbol(TPObject* obj, const std::string& name, uint32_t kind) {
  TToken* t = NewToken();
  t->Text = name;
  SetSymbolKey(t, UpperKey(name));
  t->Kind = kind;
  ClearSymbolValue(t);

  if (!obj->Symbols) obj->Symbols = NewToken();
  SymbolTail& cached = symbolTails[obj];
  if (cached.head != obj->Symbols) cached = SymbolTail{obj->Symbols, nullptr};
  TToken* last = LastToken(cached.tail ? cached.tail : obj->Symbols);
  last->Next = t;
  t->Prev = last;
  cached.tail = t;

  TSymTab*& b = BucketOf(obj, SymbolKey(t));
  if (!b) {
    b = new TSymTab();
    b->Items.assign(kBucketGrowth, nullptr);
  }
  ++b->Used;
  if (b->Used >= b->Items.size()) b->Items.resize(b->Items.size() + kBucketGrowth, nullptr);
  b->Items[b->Used] = t;
  b->ByKey[SymbolKey(t)].push_back(b->Used);
  ++b->Count;
  return t;
}

bool DefineSymbol(TToken*& symbol, TToken* definer, TPObject* obj, uint32_t kind,
                  const std::string& name) {
  if (FindSymbol(obj, name)) {
    if (definer)
      AddError(definer, "Symbol " + definer->Text + " is already defined!");
    else
      AddGeneralError("Symbol " + name + " is already defined!");
    symbol = nullptr;
    return false;
  }
  symbol = AddSymbol(obj, name, kind);
  return true;
}

TToken* FindSymbol(TPObject* obj, const std::string& name) {
  std::string key = UpperKey(name);
  if (TToken* s = NewestInBucket(BucketOf(obj, key), key)) return s;
  int row = FindReservedConstant(key);
  if (row < 0) return nullptr;
  TToken* s = AddSymbol(obj, key, ReservedWords[row].Kind);
  SetConstantBits(s, ReservedWords[row].Value2);
  return s;
}

int FindReservedConstant(const std::string& upperName) {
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
  TSymTab*& b = BucketOf(obj, SymbolKey(s));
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
  auto tail = symbolTails.find(obj);
  if (tail != symbolTails.end() && tail->second.tail == s) tail->second.tail = s->Prev;
  if (s->Prev) s->Prev->Next = s->Next;
  if (s->Next) s->Next->Prev = s->Prev;
  s->Prev = s->Next = nullptr;
  FreeTokenChain(s);
  symbol = nullptr;
}

TToken* ResolveSymbol(TToken* nameToken, bool silent) {
  if (!nameToken) return nullptr;
  std::string key = UpperKey(nameToken->Text);
  if (key.empty()) return nullptr;
  TPObject* obj = Session.CurrentObject;
  TToken* found = obj ? NewestInBucket(BucketOf(obj, key), key) : nullptr;
  if (!found && (nameToken->BlockType == btPUB || nameToken->BlockType == btPRI))
    for (TToken* t = CurrentMethodLocals; t; t = t->Next)
      if (SymbolKey(t) == key) {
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

TToken* FindObjectMember(TToken* referrer, const std::string& objectName,
                         const std::string& memberName, bool silent) {
  TPObject* current = Session.CurrentObject;
  TToken* list = current && current->Objects ? current->Objects : Session.ObjectList;
  std::string objectKey = UpperKey(objectName);
  TPObject* target = nullptr;
  for (TToken* n = list ? list->Next : nullptr; n; n = n->Next)
    if (LoadedObject(n) && UpperKey(n->Text) == objectKey) {
      target = LoadedObject(n);
      break;
    }
  if (!target) {
    if (!silent && referrer)
      AddError(referrer, "Unable to locate object referenced! " + objectName + " " + memberName);
    return nullptr;
  }
  // The first symbol of that name in definition order, whatever its kind.
  std::string key = UpperKey(memberName);
  TToken* member = OldestInBucket(BucketOf(target, key), key);
  if (!member) {
    if (!silent && referrer) AddError(referrer, "Unable to locate method/constant in Object");
    return nullptr;
  }
  CountSymbolUse(member);
  return member;
}

TPObject* LookupObjectByName(TToken* firstNode, const std::string& name) {
  std::string key = UpperKey(name);
  for (TToken* n = firstNode; n; n = n->Next)
    if (UpperKey(n->Text) == key) return LoadedObject(n);
  return nullptr;
}

void FreeSymbolBuckets(TPObject* obj) {
  if (!obj) return;
  for (auto& b : obj->Buckets) {
    delete b;
    b = nullptr;
  }
  symbolTails.erase(obj);
}
