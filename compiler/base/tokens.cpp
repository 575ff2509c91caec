#include "tokens.h"

#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <new>
#include <ostream>
#include <type_traits>

#include "messages.h"
#include "objects.h"
#include "token_roles.h"

namespace {

// AddressSanitizer sees each token as its own allocation, so a token used
// after its free or never freed is reported where it happens.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPooled = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif
#else
constexpr bool kPooled = true;
#endif

// Slots of one size (a token's, or a side record's) taken from large blocks;
// a freed slot goes on a free list and is the next one handed out. When the
// last one is freed (end of a compilation) the blocks go back to the system.
// Nothing here needs a constructor or destructor, so the pool works before
// and after every other static (a token freed by a static's destructor at
// exit).
// kPeak: the pool counts the most slots taken at once, for the tests.
template <size_t kSlot, bool kPeak>
class SlotPool {
 public:
  void* Take() {
    ++live_;
    if (kPeak && live_ > peak_) peak_ = live_;
    if (!kPooled) return ::operator new(kSlot);
    if (free_) {
      FreeSlot* s = free_;
      free_ = s->next;
      return s;
    }
    if (next_ == end_) Grow();
    void* p = next_;
    next_ += kSlot;
    return p;
  }

  void Give(void* p) {
    --live_;
    if (!kPooled) {
      ::operator delete(p);
      return;
    }
    if (live_ == 0) {
      Release();
      return;
    }
    FreeSlot* s = static_cast<FreeSlot*>(p);
    s->next = free_;
    free_ = s;
  }

  // The class operators: a size other than the slot's (a derived class)
  // goes to the global heap.
  void* New(size_t size) { return size == kSlot ? Take() : ::operator new(size); }
  void Delete(void* p, size_t size) {
    if (!p) return;
    if (size == kSlot) Give(p);
    else ::operator delete(p);
  }

  size_t Live() const { return live_; }
  size_t Peak() const { return peak_; }
  void ResetPeak() { peak_ = live_; }

 private:
  struct FreeSlot {
    FreeSlot* next;  // the slot freed before it (null: the list's end)
  };
  // A block: the address of the block before it, then the slots. Blocks of
  // 256 KB come from their own mappings, clear of the heap's small chunks;
  // a page costs memory only once a slot in it is used.
  static constexpr size_t kSlotsPerBlock = (256 * 1024) / kSlot;
  static constexpr size_t kHeader = alignof(std::max_align_t);  // that address, slots kept aligned

  void Grow() {
    char* block = static_cast<char*>(std::malloc(kHeader + kSlotsPerBlock * kSlot));
    if (!block) throw std::bad_alloc();
    std::memcpy(block, &blocks_, sizeof blocks_);
    blocks_ = block;
    next_ = block + kHeader;
    end_ = next_ + kSlotsPerBlock * kSlot;
  }

  void Release() {
    while (blocks_) {
      char* before;
      std::memcpy(&before, blocks_, sizeof before);
      std::free(blocks_);
      blocks_ = before;
    }
    free_ = nullptr;
    next_ = end_ = nullptr;
  }

  char* blocks_ = nullptr;    // the newest block, which holds the address of the one before
  FreeSlot* free_ = nullptr;  // freed slots, the latest first
  char* next_ = nullptr;      // the newest block's untouched slots, from next_ to end_
  char* end_ = nullptr;
  size_t live_ = 0;  // slots handed out and not yet given back
  size_t peak_ = 0;  // most slots live at once since ResetPeak (counted only with kPeak)
};

static_assert(sizeof(TToken) % alignof(TToken) == 0);
static_assert(sizeof(TTokenSide) % alignof(TTokenSide) == 0);
static_assert(std::is_trivially_destructible_v<SlotPool<sizeof(TToken), true>>);

// The token pools of the run: program-wide, because every chain of every
// object draws on them and a freed slot serves the next token.
constinit SlotPool<sizeof(TToken), true> Pool;
constinit SlotPool<sizeof(TTokenSide), false> SidePool;

}  // namespace

void* TToken::operator new(size_t size) { return Pool.New(size); }

void TToken::operator delete(void* p, size_t size) { Pool.Delete(p, size); }

void* TTokenSide::operator new(size_t size) { return SidePool.New(size); }

void TTokenSide::operator delete(void* p, size_t size) { SidePool.Delete(p, size); }

size_t LiveTokenCount() { return Pool.Live(); }

size_t PeakTokenCount() { return Pool.Peak(); }

void ResetPeakTokenCount() { Pool.ResetPeak(); }

size_t LiveTokenSideCount() { return SidePool.Live(); }

std::ostream& operator<<(std::ostream& os, const TokenString& s) { return os << s.view(); }

// Default-initialised: every member has its initialiser, and value
// initialisation would clear the record first.
TToken* NewToken() { return new TToken; }

void NextToken(TToken*& cursor) {
  if (cursor) cursor = cursor->Next;
}

void PrevToken(TToken*& cursor) {
  if (cursor && cursor->Prev) cursor = cursor->Prev;
}

void FirstToken(TToken*& cursor) {
  if (!cursor) return;
  while (cursor->Prev) cursor = cursor->Prev;
}

void SkipTokenOfKind(TToken*& cursor, uint32_t mask) {
  if (cursor && (cursor->Kind & mask)) cursor = cursor->Next;
}

void SkipSeparatorToken(TToken*& cursor) {
  if (cursor && (cursor->Kind == tkEndOfLine || cursor->Kind == tkDotDot)) cursor = cursor->Next;
}

void SkipToLineEnd(TToken*& cursor) {
  while (cursor && !(cursor->Kind & tkEndOfLine)) cursor = cursor->Next;
}

TToken* UnlinkToken(TToken* t, TToken*& cursor) {
  if (!t || !cursor) return t;
  TToken* p = t->Prev;
  TToken* n = cursor->Next;
  if (p) p->Next = n;
  if (n) n->Prev = p;
  t->Prev = nullptr;
  cursor->Next = nullptr;
  cursor = n;
  return t;
}

TToken* SplitChainAt(TToken*& cursor, uint32_t mask) {
  if (!cursor) return nullptr;
  TToken* start = cursor;
  TToken* end = cursor;
  while (end && !(end->Kind & mask)) end = end->Next;
  if (!end) {
    TToken* p = start->Prev;
    if (p) p->Next = nullptr;
    start->Prev = nullptr;
    cursor = nullptr;
    return start;
  }
  TToken* c = end;
  UnlinkToken(start, c);
  cursor = c;
  return start;
}

void InsertChainAfter(TToken* t, TToken*& chain) {
  if (!t || !chain) return;
  TToken* f = chain;
  while (f->Prev) f = f->Prev;
  TToken* l = LastToken(chain);
  TToken* n = t->Next;
  t->Next = f;
  f->Prev = t;
  l->Next = n;
  if (n) n->Prev = l;
  chain = l;
}

void AppendChain(TToken* dest, TToken*& chain) {
  if (!dest || !chain) return;
  InsertChainAfter(LastToken(dest), chain);
}

static void FreeOne(TToken* t) {
  if (t->Child) FreeTokenChain(t->Child);
  if (TTokenSide* side = t->Side()) {
    FreeTokenChain(side->Locals);
    FreeTokenChain(side->LocalDecls);
  }
  delete t;
}

void DeleteToken(TToken*& cursor) {
  if (!cursor) return;
  TToken* t = cursor;
  TToken* p = t->Prev;
  TToken* n = t->Next;
  if (p) p->Next = n;
  if (n) n->Prev = p;
  FreeOne(t);
  cursor = n;
}

void FreeTokenChain(TToken*& chain) {
  // Iterative along Next; child chains recurse (their depth is the bracket
  // nesting, which the tokeniser bounds).
  TToken* t = chain;
  chain = nullptr;
  while (t) {
    TToken* next = t->Next;
    FreeOne(t);
    t = next;
  }
}

namespace {

// Every field of source over dest, links included (a side record is copied
// whole by its own assignment): the caller sets the links it wants.
void CopyTokenData(const TToken* source, TToken* dest) {
  if (!source || !dest) return;
  *dest = *source;
}

// A copy of the chain from `first`, with new links; each token's child,
// locals and declaration chains are copied up to their End of Line. With
// toLineEnd the copy stops after the first End of Line.
TToken* CopyChain(TToken* first, bool toLineEnd) {
  TToken* head = nullptr;
  TToken* tail = nullptr;
  for (TToken* s = first; s; s = s->Next) {
    TToken* c = NewToken();
    CopyTokenData(s, c);
    c->Prev = c->Next = nullptr;
    c->Child = CopyLineChain(s->Child);
    if (const TTokenSide* side = s->Side()) {
      TTokenSide* copy = c->Side();
      copy->Locals = CopyLineChain(side->Locals);
      copy->LocalDecls = CopyLineChain(side->LocalDecls);
    }
    if (!head) {
      head = c;
    } else {
      tail->Next = c;
      c->Prev = tail;
    }
    tail = c;
    if (toLineEnd && s->Kind == tkEndOfLine) break;
  }
  return head;
}

}  // namespace

TToken* CopyLineChain(TToken* first) { return CopyChain(first, true); }

TToken* CopyWholeChain(TToken* first) { return CopyChain(first, false); }

TToken* TChainBuilder::Last() {
  // Walks on from the last end seen, past anything spliced in behind it.
  while (Tail->Next) Tail = Tail->Next;
  return Tail == &Anchor ? nullptr : Tail;
}

TToken* TChainBuilder::Add(TToken* chain) {
  if (!chain) return nullptr;
  TToken* first = chain;
  while (first->Prev) first = first->Prev;
  TToken* last = chain;
  while (last->Next) last = last->Next;
  Last();
  Tail->Next = first;
  first->Prev = Tail;
  Tail = last;
  return first;
}

void TChainBuilder::InsertAfter(TToken* at, TToken* chain) {
  if (at && chain) InsertChainAfter(at, chain);
}

TToken* TChainBuilder::TakeLast() {
  TToken* last = Last();
  if (!last) return nullptr;
  Tail = last->Prev;
  Tail->Next = nullptr;
  last->Prev = nullptr;
  return last;
}

TToken* TChainBuilder::Take() {
  TToken* first = Anchor.Next;
  if (first) first->Prev = nullptr;
  Anchor.Next = nullptr;
  Tail = &Anchor;
  return first;
}

void TChainBuilder::Clear() {
  TToken* held = Take();
  FreeTokenChain(held);
}

double SingleToDouble(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return static_cast<double>(f);
}

uint32_t DoubleToSingle(double value) {
  float f = static_cast<float>(value);
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

void EmitBytes(TPObject* obj, int count, uint32_t value, int32_t& position) {
  for (int i = 0; i < count; ++i) {
    if (position < 0) position = 0;
    if (position > 0x7FFF) position = 0x7FFF;
    obj->ObjectImage[position] = static_cast<uint8_t>(value & 0xFF);
    value >>= 8;
    position++;
    if (position > 0x7FFF) {
      AddGeneralError("Bytecode of object exceeds size of memory - Report this bug please");
      position = 0x7FFF;
      return;
    }
  }
}

void AlignPosition(int size, int32_t& position) {
  if (size == 2) position = (position + 1) & ~1;
  else if (size == 4) position = (position + 3) & ~3;
}

std::string UpperKey(std::string_view s) {
  std::string r(s);
  char* p = r.data();
  size_t n = r.size();
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    w = UpperBlock(w);
    std::memcpy(p, &w, 8);
  }
  for (; n; ++p, --n) *p = UpperChar(*p);
  return r;
}
