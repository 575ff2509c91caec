// Tokens and token chains: the one record that every compiler stage works on
// (source token, symbol, label, code item, object-list node), the chain
// routines and the chain builder, the common "Expected ..." check, float
// widening/narrowing and the little-endian writer into an object's image.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "token_string.h"

struct TPObject;
struct TToken;

// Kind bits.
enum : uint32_t {
  tkMathOp = 0x1,
  tkUniqueName = 0x2,
  tkConstant = 0x4,
  tkOpenParen = 0x8,
  tkBackslash = 0x10,
  tkDot = 0x20,
  tkOperator = 0x40,
  tkUnary = 0x80,
  tkSpinMethod = 0x100,
  tkSize = 0x200,
  tkRegister = 0x400,
  tkSpinInstruction = 0x800,
  tkFlow = 0x1000,
  tkEquals = 0x2000,
  tkAsmInstruction = 0x4000,
  tkMemory = 0x8000,
  tkEndOfLine = 0x10000,
  tkComma = 0x20000,
  tkHash = 0x40000,
  tkDotDot = 0x80000,
  tkOpenSquare = 0x100000,
  tkBar = 0x200000,
  tkColon = 0x400000,
  tkFloat = 0x800000,
  tkObject = 0x1000000,
  tkAsmCondition = 0x2000000,
  tkAsmEffect = 0x4000000,
  tkHere = 0x8000000,
  tkAt = 0x10000000,
  tkLabel = 0x80000000u,
};

// Block types.
enum : int32_t { btCON = 1, btVAR = 2, btPUB = 3, btPRI = 4, btDAT = 5, btOBJ = 6 };

// The fields that only a few tokens use: a method symbol's locals and their
// declarations, an object-list node's object, a float constant's double, and
// a symbol's key, use count, memory kind and sizes. A token gets one on the
// first write of such a field and frees it with itself; every other token is
// the smaller for it. Read and write them through token_roles.h.
struct TTokenSide {
  TToken* Locals = nullptr;      // a method's local symbols behind a blank head
  TToken* LocalDecls = nullptr;  // a method header's tokens from "|" on
  // The loaded object of an ObjectList node; no other token has one. It is
  // not kept in Child, because freeing a chain frees every Child chain with
  // it and would take the object for tokens.
  TPObject* Obj = nullptr;
  double FloatValue = 0;         // a float constant's value (Value2 has its float32 bits)
  TokenString Key = "=Empty=?";  // a symbol's upper-case name, which finds it
  uint32_t UseCount = 0;         // a symbol's uses, counted by the resolver
  uint32_t SubKind = 0;          // memory kind, a method's code bytes, or an "@@@" base
  uint32_t Size = 0;             // a memory symbol's element bytes, or a method's frame longs

  // From a pool of their own, as tokens are.
  static void* operator new(size_t size);
  static void operator delete(void* p, size_t size);
};

// Owns a token's side record: a copy of the token gets a copy of its own
// (whose Locals and LocalDecls, like a copy's Child, Prev and Next, still
// point at the source's chains).
class TSideRecord {
 public:
  TSideRecord() = default;
  TSideRecord(const TSideRecord& o) : p_(o.p_ ? new TTokenSide(*o.p_) : nullptr) {}
  TSideRecord& operator=(const TSideRecord& o) {
    if (this == &o) return *this;
    if (!o.p_) {
      delete p_;
      p_ = nullptr;
    } else if (p_) {
      *p_ = *o.p_;
    } else {
      p_ = new TTokenSide(*o.p_);
    }
    return *this;
  }
  ~TSideRecord() { delete p_; }
  TTokenSide* get() const { return p_; }
  TTokenSide& make() { return p_ ? *p_ : *(p_ = new TTokenSide); }

 private:
  TTokenSide* p_ = nullptr;  // the token's own side record, or null for none yet
};

struct TToken {
  // A bracket's contents, ended by an End of Line (null when empty), or a
  // method symbol's body behind a blank head.
  TToken* Child = nullptr;
  TToken* Prev = nullptr;  // neighbours in the chain (null at its ends)
  TToken* Next = nullptr;
  TokenString Text;   // as written in the source, or a made token's own ("EOL", a label's name)
  TokenString Code;   // a code item's bytecode; an OBJ symbol's file name
  uint32_t Kind = 0;  // tk* bits, or the kind of its role (token_roles.h)
  // The two words of the token's role (token_roles.h): a reserved-word row's
  // values, an operator's precedence and code, a symbol's counts, addresses
  // and value, a code item's address, a label's number; Value2 is -1 until
  // set.
  int32_t Value1 = 0;
  int32_t Value2 = -1;
  int32_t Line = 0;  // 0-based source line
  // Columns and a token's place in its line can pass 65535 (a 1 MB line).
  int32_t Column = 0;      // 0-based, in the decoded line (a tab as 8 blanks)
  int32_t MsgColumn = 0;   // the column AddErrorAt messages at it show (a source token's Column)
  int32_t LineIndex = -1;  // place in its line or item from 1, line ends 0 (block stages)
  // The block it was read in (btCON..btOBJ), a block word's own block, a
  // method's PUB or PRI; -1 for none.
  int8_t BlockType = -1;
  // Bytes of a variable access's code ahead of its jump offset: the access
  // opcode and its address, a few bytes.
  uint8_t PrefixLen = 0;

  // The side record, or null while the token has none.
  const TTokenSide* Side() const { return side_.get(); }
  TTokenSide* Side() { return side_.get(); }
  // The side record, made on first use.
  TTokenSide& MakeSide() { return side_.make(); }

  // Tokens come from a pool of equal slots: a compilation makes and drops
  // tens of thousands of them, and a malloc and free for each cost more than
  // the rest of their handling. new/delete keep their meaning.
  static void* operator new(size_t size);
  static void operator delete(void* p, size_t size);

 private:
  TSideRecord side_;  // the rarely used fields, null until one is written
};

static_assert(sizeof(TToken) <= 96, "a token record grew past 96 bytes");

// Tokens alive (made and not yet freed), for the tests of the pool.
size_t LiveTokenCount();
// The most tokens alive at once since the last reset (which starts it at
// the tokens alive then), for the tests of how much a stage holds.
size_t PeakTokenCount();
void ResetPeakTokenCount();
// Side records alive, likewise.
size_t LiveTokenSideCount();

TToken* NewToken();
void NextToken(TToken*& cursor);
// No command reaches PrevToken, FirstToken, SkipTokenOfKind and
// SkipSeparatorToken: they complete the set of cursor moves.
void PrevToken(TToken*& cursor);
void FirstToken(TToken*& cursor);
inline TToken* LastToken(TToken* t) {
  if (!t) return nullptr;
  while (t->Next) t = t->Next;
  return t;
}
void SkipTokenOfKind(TToken*& cursor, uint32_t mask);
void SkipSeparatorToken(TToken*& cursor);
void SkipToLineEnd(TToken*& cursor);
TToken* UnlinkToken(TToken* t, TToken*& cursor);
TToken* SplitChainAt(TToken*& cursor, uint32_t mask);
void InsertChainAfter(TToken* t, TToken*& chain);
void AppendChain(TToken* dest, TToken*& chain);
void DeleteToken(TToken*& cursor);
void FreeTokenChain(TToken*& chain);
TToken* CopyLineChain(TToken* first);
// The whole chain copied, End of Line tokens included.
TToken* CopyWholeChain(TToken* first);

// Builds one chain behind a blank anchor of its own. It owns every token it
// holds until Take hands them on; whatever it still holds when it goes out
// of scope is freed, so a compiler may give up anywhere without leaking a
// partial chain.
class TChainBuilder {
 public:
  TChainBuilder() = default;
  // Most builders have handed their chain on by now.
  ~TChainBuilder() {
    if (Anchor.Next) Clear();
  }
  TChainBuilder(const TChainBuilder&) = delete;
  TChainBuilder& operator=(const TChainBuilder&) = delete;

  // Appends a token or a whole chain (nullptr adds nothing) and owns it from
  // then on; returns the first token added. Code spliced in behind the last
  // token by other means (behind a label) is kept: appending goes on behind
  // the real end.
  TToken* Add(TToken* chain);
  // Splices a chain in behind `at`, a token already held.
  void InsertAfter(TToken* at, TToken* chain);
  // Unlinks the last token and hands it on (nullptr when empty).
  TToken* TakeLast();
  // Hands the whole chain on from its first token (nullptr when empty); the
  // builder is empty again.
  TToken* Take();
  // Frees what it holds.
  void Clear();
  bool Empty() const { return !Anchor.Next; }
  TToken* First() const { return Anchor.Next; }
  TToken* Last();

 private:
  // A blank head held in place (no allocation per builder), never handed on.
  TToken Anchor;
  TToken* Tail = &Anchor;  // the last token held as last seen (Anchor when empty)
};

double SingleToDouble(uint32_t bits);
uint32_t DoubleToSingle(double value);

void EmitBytes(TPObject* obj, int count, uint32_t value, int32_t& position);
void AlignPosition(int size, int32_t& position);

// ASCII letters a..z upper-cased; every other byte, $80 and above too, as it
// is. Symbol keys, reserved-word lookups and UpperKey all fold this way.
// A table: one load a byte in the lookups that fold every name they meet.
inline constexpr struct UpperCharTable {
  char to[256] = {};  // each byte's upper-case form
  constexpr UpperCharTable() {
    for (int c = 0; c < 256; ++c) to[c] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  }
} kUpperChars;
constexpr char UpperChar(char c) { return kUpperChars.to[static_cast<unsigned char>(c)]; }
// Whether two names are one key: equal once both are upper-cased.
constexpr bool SameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperChar(a[i]) != UpperChar(b[i])) return false;
  return true;
}
// UpperChar on the eight bytes of a block at once.
constexpr uint64_t UpperBlock(uint64_t v) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kTops = kOnes << 7;
  const uint64_t low7 = v & ~kTops;
  const uint64_t fromA = low7 + kOnes * (0x80 - 'a');      // top bit: at least "a"
  const uint64_t pastZ = low7 + kOnes * (0x80 - 'z' - 1);  // top bit: above "z"
  const uint64_t lower = fromA & ~pastZ & ~v & kTops;
  return v ^ (lower >> 2);  // clears bit 5 of each lower-case letter
}
std::string UpperKey(std::string_view s);
