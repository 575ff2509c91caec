// Bytecode emission: constant pushes, labels and references, the peephole
// folds and the layout/relaxation/writing of one method.
#include "emit.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <unordered_map>

#include "const_eval.h"
#include "messages.h"
#include "listing.h"
#include "objects.h"
#include "settings.h"
#include "token_roles.h"
#include "tokens.h"

std::vector<TToken*> LabelTable;
uint32_t LabelCounter = 0;

namespace {

constexpr size_t kLabelTableStep = 1000;

// While a method is assembled, its references (which carry the low 16 bits
// of a label number) resolve against the labels of its own chain only: an
// entry left over from an earlier (freed) method is never followed, and a
// counter that started high and passed $FFFF still finds its labels.
const std::unordered_map<uint32_t, TToken*>* AssemblingLabels = nullptr;

// Range of label numbers made since the last method was assembled, so the
// table entries of a freed chain can be cleared.
struct {
  bool any = false;
  uint32_t low = 0;
  uint32_t high = 0;
} LabelsMade;

bool Flag(int32_t bit) { return (Settings.OptimiseFlags & bit) != 0; }

bool IsReference(const TToken* t) { return t->Kind == ckLabel && HoldsReference(t); }

bool IsLabel(const TToken* t) {
  return (t->Kind == ckLabel || t->Kind == ckStringLabel) && !HoldsReference(t);
}

// A constant push that the folds may rewrite: its bytes must be the push of
// its value, so raw BYTECODE bytes are never taken for one, whatever kind
// they carry.
bool IsFoldableConstant(const TToken* t) {
  return t->Kind == ckConstant && t->Code == EncodeConstant(ConstantBits(t), false);
}

// Jump offsets the two-byte form can carry.
bool JumpFits(int32_t offset) { return offset >= -16384 && offset <= 16383; }

}  // namespace

void InitLabelTable() {
  LabelTable.assign(kLabelTableStep, nullptr);
  LabelCounter = 0;
  AssemblingLabels = nullptr;
  LabelsMade.any = false;
}
void DoneLabelTable() {
  LabelTable.clear();
  LabelTable.shrink_to_fit();
}

TokenString EncodeConstant(uint32_t value, bool noMask) {
  auto bytes = [](std::initializer_list<uint8_t> b) {
    TokenString code;
    for (uint8_t c : b) code.push_back(static_cast<char>(c));
    return code;
  };
  if (value == 0xFFFFFFFFu) return bytes({opPushMinusOne});
  if (value == 0) return bytes({opPushZero});
  if (value == 1) return bytes({opPushOne});
  if (!noMask) {
    if (Flag(optGeneric) && value <= 255) return bytes({opPushByte, static_cast<uint8_t>(value)});
    // 2 rotated left by m is 1 << (m + 1). The four forms are tried in this
    // order ($7FFFFFFF is both 2^31 - 1 and ~2^31: the first wins).
    auto mask = [&](uint32_t m) { return bytes({opPushMask, static_cast<uint8_t>(m)}); };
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
  TokenString code;
  code.push_back(static_cast<char>(PushBytesOp(count)));
  for (int i = count - 1; i >= 0; --i) code.push_back(static_cast<char>((value >> (i * 8)) & 0xFF));
  if (negated) code.push_back(static_cast<char>(kBitNotOp));
  return code;
}

std::string ReferenceTypeText(int32_t type) {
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

std::string LabelName(uint32_t label) { return "Label" + Hex4(label); }

uint32_t RenumberLabel(TToken* t, uint32_t& counter) {
  t->Text = LabelName(counter);
  // References carry 16 bits of a label number, and a label's number must
  // stay below $10000 so it is never taken for a reference.
  SetLabelNumber(t, counter);
  uint32_t n = counter;
  if (!LabelsMade.any || n < LabelsMade.low) LabelsMade.low = n;
  if (!LabelsMade.any || n > LabelsMade.high) LabelsMade.high = n;
  LabelsMade.any = true;
  ++counter;
  // A body indented far to the right starts the counter high: grow to fit.
  if (n >= LabelTable.size())
    LabelTable.resize((n / kLabelTableStep + 1) * kLabelTableStep, nullptr);
  if (counter == LabelTable.size()) LabelTable.resize(LabelTable.size() + kLabelTableStep, nullptr);
  LabelTable[n] = t;
  return n;
}

uint32_t NewLabel(TChainBuilder& chain, uint32_t& counter) {
  TToken* t = NewToken();
  t->Kind = ckLabel;
  chain.Add(t);
  return RenumberLabel(t, counter);
}

uint32_t NewLabelBefore(uint32_t label, uint32_t& counter) {
  TToken* t = NewToken();
  t->Kind = ckLabel;
  const uint32_t n = RenumberLabel(t, counter);
  InsertBeforeLabel(t, label);
  return n;
}

TToken* LabelReference(int32_t type, uint32_t label) {
  TToken* t = NewToken();
  t->Kind = ckLabel;
  t->Text = ReferenceTypeText(type) + LabelName(label);
  SetReference(t, type, label);
  return t;
}

TToken* GetLabelToken(uint32_t label) {
  if (AssemblingLabels) {
    auto it = AssemblingLabels->find(label & kLabelNumberMask);
    return it == AssemblingLabels->end() ? nullptr : it->second;
  }
  return label < LabelTable.size() ? LabelTable[label] : nullptr;
}

int32_t GetLabelAddress(uint32_t label) {
  TToken* t = GetLabelToken(label);
  return t ? CodeAddress(t) : 0;
}

void InsertBeforeLabel(TToken* chain, uint32_t label) {
  if (!chain) return;
  TToken* l = GetLabelToken(label);
  if (!l || !l->Prev) {
    FreeTokenChain(chain);  // nowhere to go: do not leak it
    return;
  }
  InsertChainAfter(l->Prev, chain);
}

void InsertAfterLabel(TToken* chain, uint32_t label) {
  if (!chain) return;
  TToken* l = GetLabelToken(label);
  if (!l) {
    FreeTokenChain(chain);
    return;
  }
  InsertChainAfter(l, chain);
}

TokenString EncodeJumpOffset(int16_t offset) {
  int32_t x = offset;
  TokenString code;
  if (x >= -64 && x <= -1) {
    code.push_back(static_cast<char>(x & 0x7F));
  } else if (x >= 0 && x <= 62) {
    code.push_back(static_cast<char>(x));
  } else if (x >= 63) {
    code.push_back(static_cast<char>(kTwoByteOperand | ((x >> 8) & 0x3F)));
    code.push_back(static_cast<char>(x & 0xFF));
  } else {
    // Negative two-byte form (offsets beyond -16384 are reported by the caller).
    code.push_back(static_cast<char>(((x >> 8) & 0xFF) | kTwoByteOperand));
    code.push_back(static_cast<char>(x & 0xFF));
  }
  return code;
}

TokenString EncodeAddressOffset(uint16_t address) {
  TokenString code;
  if (Flag(optGeneric) && address <= 127) {
    code.push_back(static_cast<char>(address & 0x7F));
  } else {
    code.push_back(static_cast<char>(kTwoByteOperand | ((address & 0x7FFF) >> 8)));
    code.push_back(static_cast<char>(address & 0xFF));
  }
  return code;
}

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
    s->Kind = ckLabel;
    if (!chain) {
      chain = last = s;
      continue;
    }
    TToken* one = s;
    InsertChainAfter(last, one);
    last = s;
  }
}

void AssignTokenAddresses(TPObject* obj, TToken* chain, int32_t start) {
  obj->WritePos = start;
  for (TToken* t = chain; t; t = t->Next) {
    SetCodeAddress(t, obj->WritePos);
    obj->WritePos += static_cast<int32_t>(t->Code.size());
  }
}

namespace {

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

// Rebuilds one reference's code from the current layout; true when its
// length changed.
bool RelaxReference(TToken* t) {
  uint32_t type = ReferenceType(t);
  int32_t target = GetLabelAddress(ReferenceLabel(t));
  int32_t offset = target - (CodeAddress(t) + static_cast<int32_t>(t->Code.size()));
  int16_t jump = static_cast<int16_t>(offset & 0xFFFF);
  TokenString code;
  uint8_t op = 0;
  if (JumpOpcode(type, op)) {
    code.push_back(static_cast<char>(op));
    code += EncodeJumpOffset(jump);
  } else {
    switch (type) {
      case rtCaseDone: code.push_back(static_cast<char>(opCaseDone)); break;
      case rtConstantAddress:
        if (!Flag(optGeneric) && target == 255) target = 256;
        code = EncodeConstant(static_cast<uint32_t>(target), true);
        break;
      case rtRepeatVar:
        code.assign(t->Code.data(), std::min<size_t>(t->PrefixLen, t->Code.size()));
        code += EncodeJumpOffset(jump);
        break;
      case rtPbaseAddress:
        code.push_back(static_cast<char>(kPushPbaseAddress));
        code += EncodeAddressOffset(static_cast<uint16_t>(target & 0xFFFF));
        break;
      default:
        std::printf("Unknown dest value for token %s\n", t->Text.c_str());
        return false;
    }
  }
  bool changed = code.size() != t->Code.size();
  t->Code = std::move(code);
  return changed;
}

// After relaxation: a jump or address that the encodings cannot carry is an
// error, not silently wrapped bytes.
void CheckReferenceRanges(TToken* chain) {
  for (TToken* t = chain; t; t = t->Next) {
    if (!IsReference(t)) continue;
    uint32_t type = ReferenceType(t);
    int32_t target = GetLabelAddress(ReferenceLabel(t));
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


// Writes the laid-out chain into the image, handing every token's bytes to
// the method's listing.
void WriteMethod(TPObject* obj, TToken* chain, int32_t start) {
  obj->WritePos = start;
  MethodListing listing(obj, start, chain ? chain->Line : 0);
  for (TToken* t = chain; t; t = t->Next) {
    listing.SourceLine(t->Line);
    const int32_t addr = obj->WritePos;
    if (t->Kind == ckLabel) listing.Label(addr, t->Text);
    for (unsigned char c : t->Code) EmitBytes(obj, 1, c, obj->WritePos);
    listing.Bytes(addr, obj->WritePos);
  }
}

}  // namespace

void AssembleMethod(TPObject* obj, TToken* chain) {
  SortStringData(chain);
  if (Flag(optFoldConstants)) FoldConstants(chain);
  if (Flag(optFoldUnary)) FoldUnaryMinus(chain);

  std::unordered_map<uint32_t, TToken*> labels;
  for (TToken* t = chain; t; t = t->Next) {
    if (!IsLabel(t)) continue;
    // Of two labels under one number the later one (the latest made) wins.
    labels[LabelNumber(t)] = t;
  }
  AssemblingLabels = &labels;

  int32_t start = obj->WritePos;
  AssignTokenAddresses(obj, chain, start);
  // Lengths only grow (every offset and address grows with the code between),
  // so this ends; the cap only guards against an unforeseen oscillation.
  for (int pass = 0; pass < 100000; ++pass) {
    bool unstable = false;
    for (TToken* t = chain; t; t = t->Next)
      if (IsReference(t) && RelaxReference(t)) unstable = true;
    AssignTokenAddresses(obj, chain, start);
    if (!unstable) break;
  }
  CheckReferenceRanges(chain);

  WriteMethod(obj, chain, start);

  // Every label made since the last method belongs to this chain or to a
  // statement chain already freed: the table keeps pointers to neither.
  if (LabelsMade.any) {
    for (uint32_t n = LabelsMade.low; n <= LabelsMade.high && n < LabelTable.size(); ++n)
      LabelTable[n] = nullptr;
    LabelsMade.any = false;
  }
  AssemblingLabels = nullptr;
  FreeTokenChain(chain);
}
