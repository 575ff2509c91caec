// Bytecode emission: constant pushes, labels and references, the peephole
// folds and the layout/relaxation/writing of one method.
#include "emit.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "chip_arith.h"
#include "hex_text.h"
#include "listing.h"
#include "messages.h"
#include "objects.h"
#include "session.h"
#include "settings.h"
#include "token_roles.h"
#include "tokens.h"

namespace {

// Room a label table is given beyond the number it has to hold.
constexpr size_t kLabelTableStep = 64;

// The labels of the method being assembled, by their 16-bit number. Of two
// labels under one number the later one in the chain (the latest made)
// wins. A method's numbers are nearly always one short run, kept as a
// table from the lowest; numbers spread wider (a counter that passed $FFFF)
// are kept sorted instead.
struct TMethodLabels {
  uint32_t Low = 0;                                  // the lowest label number
  std::vector<TToken*> Dense;                        // number - Low -> label (null: none)
  std::vector<std::pair<uint32_t, TToken*>> Sorted;  // (number, label); by number unless UseDense
  bool UseDense = true;                              // the numbers are few enough for Dense
  // The method's label references in chain order: the relaxation passes
  // and the range check visit only these.
  std::vector<TToken*> References;

  // Lays the chain out from start (as AssignTokenAddresses) and records its
  // labels and references on the same walk.
  void Build(TPObject* obj, TToken* chain, int32_t start);
  TToken* Find(uint32_t label) const;
};

bool Flag(int32_t bit) { return (Settings.OptimiseFlags & bit) != 0; }

// A constant push that the folds may rewrite: its bytes must be the push of
// its value, so raw BYTECODE bytes are never taken for one, whatever kind
// they carry.
bool IsFoldableConstant(const TToken* t) {
  return t->Kind == ckConstant && t->Code == EncodeConstant(ConstantBits(t), false);
}

// Jump offsets the two-byte form can carry.
bool JumpFits(int32_t offset) { return offset >= -16384 && offset <= 16383; }

}  // namespace

TLabelTable::TLabelTable() : Counter(Session.LabelCounter) {}
TLabelTable::~TLabelTable() { Session.LabelCounter = Counter; }

void DoneLabelTable() { Session.LabelCounter = 0; }

namespace {

// The shortest push of value into out (room for 6 bytes); returns its length.
size_t EncodeConstantInto(uint32_t value, bool noMask, char* out) {
  auto put = [&](std::initializer_list<uint8_t> b) {
    size_t n = 0;
    for (uint8_t c : b) out[n++] = static_cast<char>(c);
    return n;
  };
  if (value == 0xFFFFFFFFu) return put({opPushMinusOne});
  if (value == 0) return put({opPushZero});
  if (value == 1) return put({opPushOne});
  if (!noMask) {
    if (Flag(optGeneric) && value <= 255) return put({opPushByte, static_cast<uint8_t>(value)});
    // 2 rotated left by m is 1 << (m + 1). The four forms are tried in this
    // order ($7FFFFFFF is both 2^31 - 1 and ~2^31: the first wins).
    auto mask = [&](uint32_t m) { return put({opPushMask, static_cast<uint8_t>(m)}); };
    auto single = [](uint32_t v) { return v != 0 && (v & (v - 1)) == 0; };
    if (single(value)) return mask(static_cast<uint32_t>(std::countr_zero(value)) - 1);  // 1 << n, n >= 1
    if (single(value + 1)) {  // (1 << k) - 1, k >= 2
      uint32_t k = static_cast<uint32_t>(std::countr_zero(value + 1));
      return mask(kMaskDecrement | (k - 1));
    }
    if (single(~value)) {  // ~(1 << n), n >= 1 (n = 0 is -2, the last form)
      uint32_t n = static_cast<uint32_t>(std::countr_zero(~value));
      if (n >= 1) return mask(kMaskInvert | (n - 1));
    }
    if (single(~value + 1)) {  // $FFFFFFFF << n, n >= 1
      uint32_t n = static_cast<uint32_t>(std::countr_zero(~value + 1));
      return mask(kMaskInvert | kMaskDecrement | (n - 1));
    }
  }
  bool negated = false;
  if (value > 0xFFFF && (0u - value) < 0xFFFF && !Flag(optBigConstants)) {
    value = ~value;
    negated = true;
  }
  int count = 4;
  while (count > 1 && ((value >> ((count - 1) * 8)) & 0xFF) == 0) --count;
  size_t n = 0;
  out[n++] = static_cast<char>(PushBytesOp(count));
  for (int i = count - 1; i >= 0; --i) out[n++] = static_cast<char>((value >> (i * 8)) & 0xFF);
  if (negated) out[n++] = static_cast<char>(kBitNotOp);
  return n;
}

// A jump offset's one or two bytes into out; returns their number.
size_t EncodeJumpOffsetInto(int16_t offset, char* out) {
  int32_t x = offset;
  if (x >= -64 && x <= -1) {
    out[0] = static_cast<char>(x & 0x7F);
    return 1;
  }
  if (x >= 0 && x <= 62) {
    out[0] = static_cast<char>(x);
    return 1;
  }
  if (x >= 63) {
    out[0] = static_cast<char>(kTwoByteOperand | ((x >> 8) & 0x3F));
  } else {
    // Negative two-byte form (offsets beyond -16384 are reported by the caller).
    out[0] = static_cast<char>(((x >> 8) & 0xFF) | kTwoByteOperand);
  }
  out[1] = static_cast<char>(x & 0xFF);
  return 2;
}

size_t EncodeAddressOffsetInto(uint16_t address, char* out) {
  if (Flag(optGeneric) && address <= 127) {
    out[0] = static_cast<char>(address & 0x7F);
    return 1;
  }
  out[0] = static_cast<char>(kTwoByteOperand | ((address & 0x7FFF) >> 8));
  out[1] = static_cast<char>(address & 0xFF);
  return 2;
}

std::string_view ReferenceTypeView(int32_t type) {
  switch (type) {
    case rtJmp: return "JMP ";
    case rtTjz: return "TJZ ";
    case rtJz: return "JZ ";
    case rtJnz: return "JNZ ";
    case rtCaseDone: return "CaseDone ";
    case rtCaseValue: return "Case_Value ";
    case rtCaseRange: return "Case_Range ";
    case rtConstantAddress: return "Constant Address of ";
    case rtDjnz: return "DJNZ ";
    case rtPbaseAddress: return "PBASE Constant Address of ";
    default: return "";
  }
}

// "Label" and the number in at least 4 upper-case hex digits, into out
// (room for 13 bytes); returns the length. Labels are named by the
// thousand, so this is spelt out rather than formatted.
size_t LabelNameInto(uint32_t label, char* out) {
  std::memcpy(out, "Label", 5);
  return 5 + HexInto(label, 4, out + 5);
}

}  // namespace

TokenString EncodeConstant(uint32_t value, bool noMask) {
  char code[16];
  return TokenString(std::string_view(code, EncodeConstantInto(value, noMask, code)));
}

void SetConstantPush(TToken* t, uint32_t value) {
  MakeIntegerConstant(t, value);
  t->Code = EncodeConstant(value, false);
}

TToken* ConstantPushItem(int32_t line, uint32_t value) {
  TToken* t = NewToken();
  t->Line = line;
  SetConstantPush(t, value);
  return t;
}

std::string LabelName(uint32_t label) {
  char name[16];
  return std::string(name, LabelNameInto(label, name));
}

void SetReferenceText(TToken* t, int32_t type, uint32_t label) {
  const std::string_view kind = ReferenceTypeView(type);
  char text[48];
  std::memcpy(text, kind.data(), kind.size());
  t->Text.assign(text, kind.size() + LabelNameInto(label, text + kind.size()));
}

uint32_t RenumberLabel(TLabelTable& labels, TToken* t) {
  const uint32_t n = labels.Counter++;
  char name[16];
  t->Text.assign(name, LabelNameInto(n, name));
  // References carry 16 bits of a label number, and a label's number must
  // stay below $10000 so it is never taken for a reference.
  SetLabelNumber(t, n);
  // A body indented far to the right starts the counter high: grow to fit.
  if (n >= labels.Tokens.size())
    labels.Tokens.resize(std::max<size_t>(n + 1, 2 * labels.Tokens.size()) + kLabelTableStep,
                         nullptr);
  labels.Tokens[n] = t;
  return n;
}

namespace {

// A new label token with the next number of the table.
TToken* NewLabelToken(TLabelTable& labels, uint32_t& number) {
  TToken* t = NewToken();
  MakeLabel(t);
  number = RenumberLabel(labels, t);
  return t;
}

}  // namespace

uint32_t NewLabel(TLabelTable& labels, TChainBuilder& chain) {
  uint32_t n = 0;
  chain.Add(NewLabelToken(labels, n));
  return n;
}

uint32_t NewLabelBefore(TLabelTable& labels, uint32_t label) {
  uint32_t n = 0;
  InsertBeforeLabel(labels, NewLabelToken(labels, n), label);
  return n;
}

TToken* LabelReference(int32_t type, uint32_t label) {
  TToken* t = NewToken();
  SetReferenceText(t, type, label);
  MakeReference(t, type, label);
  return t;
}

TToken* GetLabelToken(const TLabelTable& labels, uint32_t label) {
  return label < labels.Tokens.size() ? labels.Tokens[label] : nullptr;
}

int32_t GetLabelAddress(const TLabelTable& labels, uint32_t label) {
  TToken* t = GetLabelToken(labels, label);
  return t ? CodeAddress(t) : 0;
}

void InsertBeforeLabel(const TLabelTable& labels, TToken* chain, uint32_t label) {
  if (!chain) return;
  TToken* l = GetLabelToken(labels, label);
  if (!l || !l->Prev) {
    FreeTokenChain(chain);  // nowhere to go: do not leak it
    return;
  }
  InsertChainAfter(l->Prev, chain);
}

void InsertAfterLabel(const TLabelTable& labels, TToken* chain, uint32_t label) {
  if (!chain) return;
  TToken* l = GetLabelToken(labels, label);
  if (!l) {
    FreeTokenChain(chain);
    return;
  }
  InsertChainAfter(l, chain);
}

TokenString EncodeJumpOffset(int16_t offset) {
  char code[16];
  return TokenString(std::string_view(code, EncodeJumpOffsetInto(offset, code)));
}

TokenString EncodeAddressOffset(uint16_t address) {
  char code[16];
  return TokenString(std::string_view(code, EncodeAddressOffsetInto(address, code)));
}

namespace {

// Peephole folds (-Oc, -Ou); chain is the first code token.
//
// Folding "constant constant operator" into one constant never overlaps
// another such fold, so one walk that folds as it goes (a result may fold
// again with the operator behind it) ends with the same chain and the same
// count as repeating passes until none folds.
void FoldConstants(TToken*& chain) {
  int run = 0;  // consecutive foldable constants just before t
  for (TToken* t = chain; t;) {
    if (IsFoldableConstant(t)) {
      ++run;
      t = t->Next;
      continue;
    }
    uint32_t result = 0;
    if (t->Kind == ckMathOp && run >= 2 &&
        ChipIntOp(OperatorCode(t), ConstantBits(t->Prev->Prev), ConstantBits(t->Prev), result)) {
      TToken* right = t->Prev;
      TToken* left = right->Prev;
      SetConstantBits(left, result);
      left->Code = EncodeConstant(result, false);
      TToken* next = t->Next;
      TToken* c = right;
      DeleteToken(c);  // the right operand
      c = t;
      DeleteToken(c);  // the operator
      ++Counters.ConstantsFolded;
      --run;  // the result stands where the two operands stood
      t = next;
      continue;
    }
    run = 0;
    t = t->Next;
  }
}

void FoldUnaryMinus(TToken*& chain) {
  for (TToken* t = chain; t;) {
    TToken* p = t->Prev;
    if (t->Code.size() == 1 && static_cast<uint8_t>(t->Code[0]) == kNegateOp &&
        (t->Kind & ckRawBytesBit) == 0 && p && IsFoldableConstant(p)) {
      uint32_t negated = 0u - ConstantBits(p);
      TokenString candidate = EncodeConstant(negated, false);
      if (candidate.size() <= p->Code.size() + 1) {
        p->Code = std::move(candidate);
        SetConstantBits(p, negated);
        TToken* c = t;
        DeleteToken(c);
        t = c;
        continue;
      }
    }
    t = t->Next;
  }
}

// Moves every STRING data label behind the code, ascending label order.
void SortStringData(TToken*& chain) {
  std::vector<TToken*> strings;
  for (TToken* t = chain; t; t = t->Next)
    if (t->Kind == ckStringLabel) strings.push_back(t);
  if (strings.empty()) return;
  // Ascending label number; equal numbers keep chain order.
  std::stable_sort(strings.begin(), strings.end(), [](const TToken* a, const TToken* b) {
    return LabelNumber(a) < LabelNumber(b);
  });
  TToken* last = LastToken(chain);
  for (TToken* s : strings) {
    if (s == chain) chain = s->Next;
    if (s == last) last = s->Prev;
    TToken* c = s;
    UnlinkToken(s, c);
    MakeLabel(s);
    if (!chain) {
      chain = last = s;
      continue;
    }
    TToken* one = s;
    InsertChainAfter(last, one);
    last = s;
  }
}

// Lays the chain out from start on: the address of every token.
void AssignTokenAddresses(TPObject* obj, TToken* chain, int32_t start) {
  obj->WritePos = start;
  for (TToken* t = chain; t; t = t->Next) {
    SetCodeAddress(t, obj->WritePos);
    obj->WritePos += static_cast<int32_t>(t->Code.size());
  }
}

// The opcode of a reference type that jumps, or false for the others.
bool JumpOpcode(uint32_t type, uint8_t& op) {
  switch (type) {
    case rtJmp: op = opJmp; return true;
    case rtTjz: op = opTjz; return true;
    case rtJz: op = opJz; return true;
    case rtJnz: op = opJnz; return true;
    case rtCaseValue: op = opValueCase; return true;
    case rtCaseRange: op = opRangeCase; return true;
    case rtDjnz: op = opDjnz; return true;
    default: return false;
  }
}

// The address of a label of the method being assembled, 0 for none.
int32_t MethodLabelAddress(const TMethodLabels& labels, uint32_t label) {
  TToken* t = labels.Find(label);
  return t ? CodeAddress(t) : 0;
}

// Rebuilds one reference's code from the current layout; true when its
// length changed.
bool RelaxReference(const TMethodLabels& labels, TToken* t) {
  uint32_t type = ReferenceType(t);
  int32_t target = MethodLabelAddress(labels, ReferenceLabel(t));
  int32_t offset = target - (CodeAddress(t) + static_cast<int32_t>(t->Code.size()));
  int16_t jump = static_cast<int16_t>(offset & 0xFFFF);
  // The longest form is a repeat variable's access (its prefix, at most 4
  // bytes) and a two-byte offset.
  char code[16];
  size_t n = 0;
  uint8_t op = 0;
  if (JumpOpcode(type, op)) {
    code[n++] = static_cast<char>(op);
    n += EncodeJumpOffsetInto(jump, code + n);
  } else {
    switch (type) {
      case rtCaseDone: code[n++] = static_cast<char>(opCaseDone); break;
      case rtConstantAddress:
        if (!Flag(optGeneric) && target == 255) target = 256;
        n = EncodeConstantInto(static_cast<uint32_t>(target), true, code);
        break;
      case rtRepeatVar: {
        const size_t prefix = std::min<size_t>(t->PrefixLen, t->Code.size());
        if (prefix > sizeof code - 2) {
          TokenString longer(std::string_view(t->Code.data(), prefix));
          longer += EncodeJumpOffset(jump);
          bool changed = longer.size() != t->Code.size();
          t->Code = std::move(longer);
          return changed;
        }
        std::memcpy(code, t->Code.data(), prefix);
        n = prefix;
        n += EncodeJumpOffsetInto(jump, code + n);
        break;
      }
      case rtPbaseAddress:
        code[n++] = static_cast<char>(kPushPbaseAddress);
        n += EncodeAddressOffsetInto(static_cast<uint16_t>(target & 0xFFFF), code + n);
        break;
      default:
        std::printf("Unknown dest value for token %s\n", t->Text.c_str());
        return false;
    }
  }
  bool changed = n != t->Code.size();
  if (changed || std::memcmp(code, t->Code.data(), n) != 0) t->Code.assign(code, n);
  return changed;
}

// After relaxation: a jump or address that the encodings cannot carry is an
// error, not silently wrapped bytes.
void CheckReferenceRanges(const TMethodLabels& labels) {
  for (TToken* t : labels.References) {
    uint32_t type = ReferenceType(t);
    int32_t target = MethodLabelAddress(labels, ReferenceLabel(t));
    int32_t offset = target - (CodeAddress(t) + static_cast<int32_t>(t->Code.size()));
    uint8_t op = 0;
    bool jump = JumpOpcode(type, op) || type == rtRepeatVar;
    if (jump && !JumpFits(offset)) {
      AddGeneralError("Jump offset out of range in method code");
      return;
    }
    if (type == rtPbaseAddress && (target < 0 || target > 0x7FFF)) {
      AddGeneralError("Address out of range in method code");
      return;
    }
  }
}

void TMethodLabels::Build(TPObject* obj, TToken* chain, int32_t start) {
  // Room for the labels and references of most methods at once.
  constexpr size_t kUsualCount = 64;
  Sorted.clear();
  Sorted.reserve(kUsualCount);
  References.clear();
  References.reserve(kUsualCount);
  uint32_t high = 0;
  Low = 0xFFFFFFFFu;
  obj->WritePos = start;
  for (TToken* t = chain; t; t = t->Next) {
    const uint32_t size = static_cast<uint32_t>(t->Code.size());
    SetCodeAddress(t, obj->WritePos);
    obj->WritePos += static_cast<int32_t>(size);
    if (IsReference(t)) References.push_back(t);
    if (!IsLabel(t)) continue;
    const uint32_t n = LabelNumber(t);
    Sorted.emplace_back(n, t);
    Low = std::min(Low, n);
    high = std::max(high, n);
  }
  Dense.clear();
  UseDense = Sorted.empty() || high - Low < 4 * Sorted.size() + 64;
  if (UseDense) {
    if (!Sorted.empty()) Dense.resize(high - Low + 1, nullptr);
    for (const auto& [n, t] : Sorted) Dense[n - Low] = t;
    return;
  }
  // Equal numbers keep chain order, so the last of each run is the latest.
  std::stable_sort(Sorted.begin(), Sorted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

TToken* TMethodLabels::Find(uint32_t label) const {
  if (UseDense) return label >= Low && label - Low < Dense.size() ? Dense[label - Low] : nullptr;
  auto it = std::upper_bound(Sorted.begin(), Sorted.end(), label,
                             [](uint32_t n, const auto& entry) { return n < entry.first; });
  if (it == Sorted.begin() || (it - 1)->first != label) return nullptr;
  return (it - 1)->second;
}

// Writes the laid-out chain into the image, handing every token's bytes to
// the method's listing.
void WriteMethod(TPObject* obj, TToken* chain, int32_t start) {
  obj->WritePos = start;
  MethodListing listing(obj, start, chain ? chain->Line : 0);
  for (TToken* t = chain; t; t = t->Next) {
    listing.SourceLine(t->Line);
    const int32_t addr = obj->WritePos;
    // (Without a listing the label's text is not even copied for it.)
    if (t->Kind == ckLabel && Settings.MakeListing) listing.Label(addr, t->Text);
    EmitByteRun(obj, reinterpret_cast<const uint8_t*>(t->Code.data()), t->Code.size(),
                obj->WritePos);
    listing.Bytes(addr, obj->WritePos);
  }
}

}  // namespace

void AssembleMethod(TPObject* obj, TToken* chain) {
  SortStringData(chain);
  if (Flag(optFoldConstants)) FoldConstants(chain);
  if (Flag(optFoldUnary)) FoldUnaryMinus(chain);

  const int32_t start = obj->WritePos;
  // References carry the low 16 bits of a label number: they resolve
  // against the labels of this chain only, so a counter that started high
  // and passed $FFFF still finds its labels.
  TMethodLabels labels;
  labels.Build(obj, chain, start);

  // Lengths only grow (every offset and address grows with the code between),
  // so this ends; the cap only guards against an unforeseen oscillation.
  // A pass that changes no length leaves every address as it was.
  for (int pass = 0; pass < 100000; ++pass) {
    bool unstable = false;
    for (TToken* t : labels.References)
      if (RelaxReference(labels, t)) unstable = true;
    if (!unstable) break;
    AssignTokenAddresses(obj, chain, start);
  }
  CheckReferenceRanges(labels);

  WriteMethod(obj, chain, start);
  FreeTokenChain(chain);
}
