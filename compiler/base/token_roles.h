// The roles of a TToken: which of its generic fields (Value1, Value2,
// SubKind, Size, Child, Locals, LocalDecls, Code) holds what for each kind of
// token. Every stage reads and writes those fields through these accessors,
// so the meaning of a field in a role is stated once, here. The fields of the
// side record read as their defaults while a token has none.
#pragma once
#include <cstdint>
#include <cstring>
#include <string_view>

#include "tokens.h"

namespace token_side {
// The scalar fields start as all-zero bits, so writing zero bits to a token
// without a side record changes nothing and makes none (a copy of a plain
// token stays plain). A -0.0 is kept.
template <typename T>
inline void Store(TToken* t, T TTokenSide::*field, T value) {
  if (!t->Side()) {
    const T none{};
    if (std::memcmp(&none, &value, sizeof value) == 0) return;
  }
  t->MakeSide().*field = value;
}
template <typename T>
inline T Load(const TToken* t, T TTokenSide::*field, T none) {
  const TTokenSide* side = t->Side();
  return side ? side->*field : none;
}
}  // namespace token_side

// ------------------------------------------------------------ reserved words

// Takes a reserved-word row's two values, as the row holds them.
inline void SetWordValues(TToken* t, uint32_t value1, uint32_t value2) {
  t->Value1 = static_cast<int32_t>(value1);
  t->Value2 = static_cast<int32_t>(value2);
}

// ----------------------------------------------------------------- operators
// Binary, unary and assignment operators, "=", and the variable tokens that
// stand in an expression's operator stack.

// Binding strength; a lower number binds tighter.
inline int32_t OperatorPrecedence(const TToken* t) { return t->Value1; }
inline void SetOperatorPrecedence(TToken* t, int32_t precedence) { t->Value1 = precedence; }
// Math operator number (0..31), or one of the other operator numbers.
inline int32_t OperatorCode(const TToken* t) { return t->Value2; }
inline void SetOperatorCode(TToken* t, int32_t code) { t->Value2 = code; }

// ------------------------------------------------------------------ keywords

// Code of a flow keyword (REPEAT, IF, CASE, ...).
inline int32_t FlowCode(const TToken* t) { return t->Value2; }
// Bytes of a BYTE, WORD or LONG keyword.
inline uint32_t SizeBytes(const TToken* t) { return static_cast<uint32_t>(t->Value2); }
// Cog register address of a register keyword (SPR has its own marker value).
inline int32_t RegisterAddress(const TToken* t) { return t->Value2; }
// Which address operator an "@" token is: "@" or "@@@".
inline int32_t AddressForm(const TToken* t) { return t->Value2; }
// An "@@@" token's base, stored by the linker's layout passes (0 before).
inline int32_t AbsoluteAddressBase(const TToken* t) {
  return static_cast<int32_t>(token_side::Load(t, &TTokenSide::SubKind, 0u));
}
inline void SetAbsoluteAddressBase(TToken* t, int32_t base) {
  token_side::Store(t, &TTokenSide::SubKind, static_cast<uint32_t>(base));
}
// Descriptor of a Spin built-in instruction (identifier, bytecode, counts).
inline uint32_t InstructionDescriptor(const TToken* t) { return static_cast<uint32_t>(t->Value2); }
// Encoding word of an assembly instruction (0 for NOP and the directives).
inline uint32_t AsmEncoding(const TToken* t) { return static_cast<uint32_t>(t->Value1); }
// Second word of an assembly instruction row: a directive's code.
inline int32_t AsmDirective(const TToken* t) { return t->Value2; }
// Condition field of an assembly condition (IF_...).
inline int32_t AsmCondition(const TToken* t) { return t->Value2; }
// Number of an assembly effect (WC, WZ, NR, WR).
inline int32_t AsmEffect(const TToken* t) { return t->Value2; }

// ----------------------------------------------------------------- constants
// Literals, constant symbols and the constant pushes of a code chain: the
// 32-bit value, or for a float the float32 bits (ConstantFloat has the
// double).

// The value as a signed integer.
inline int32_t ConstantValue(const TToken* t) { return t->Value2; }
inline void SetConstantValue(TToken* t, int32_t value) { t->Value2 = value; }
// The same word as raw bits: an unsigned value, or a float's float32 bits.
inline uint32_t ConstantBits(const TToken* t) { return static_cast<uint32_t>(t->Value2); }
inline void SetConstantBits(TToken* t, uint32_t bits) { t->Value2 = static_cast<int32_t>(bits); }
// A float constant's value as a double (0 for other tokens).
inline double ConstantFloat(const TToken* t) {
  return token_side::Load(t, &TTokenSide::FloatValue, 0.0);
}
inline void SetConstantFloat(TToken* t, double value) {
  token_side::Store(t, &TTokenSide::FloatValue, value);
}

// A "$" in DAT: its hub byte address, and its cog long address, which is also
// the value it stands for in an expression.
inline void SetHereAddress(TToken* t, int32_t hub, int32_t cogLong) {
  t->Value1 = hub;
  t->Value2 = cogLong;
}

// ------------------------------------------------------------------- symbols

// Any symbol's value word, whatever its role; 0 when the symbol is added.
inline int32_t SymbolValue(const TToken* t) { return t->Value2; }
inline void ClearSymbolValue(TToken* t) { t->Value2 = 0; }
// The upper-case name a symbol is found by ("=Empty=?" before it has one).
inline const TokenString& SymbolKey(const TToken* t) {
  if (const TTokenSide* side = t->Side()) return side->Key;
  static const TokenString kNoKey = "=Empty=?";
  return kNoKey;
}
inline void SetSymbolKey(TToken* t, std::string_view key) { t->MakeSide().Key = key; }
// Uses of a symbol counted by the resolver.
inline uint32_t SymbolUses(const TToken* t) {
  return token_side::Load(t, &TTokenSide::UseCount, 0u);
}
inline void SetSymbolUses(TToken* t, uint32_t uses) {
  token_side::Store(t, &TTokenSide::UseCount, uses);
}
inline void CountSymbolUse(TToken* t) { ++t->MakeSide().UseCount; }

// Memory symbols (VAR variables, DAT labels, method locals).

// Which memory: skDatLabel, skLocalDatLabel, skVariable or skLocal.
inline uint32_t MemoryKind(const TToken* s) {
  return token_side::Load(s, &TTokenSide::SubKind, 0u);
}
inline void SetMemoryKind(TToken* s, uint32_t kind) {
  token_side::Store(s, &TTokenSide::SubKind, kind);
}
// Bytes of one element: 1, 2 or 4.
inline uint32_t ElementSize(const TToken* s) { return token_side::Load(s, &TTokenSide::Size, 0u); }
inline void SetElementSize(TToken* s, uint32_t size) {
  token_side::Store(s, &TTokenSide::Size, size);
}
// Elements of a VAR variable (1, or the count in brackets).
inline int32_t ElementCount(const TToken* s) { return s->Value1; }
inline void SetElementCount(TToken* s, int32_t count) { s->Value1 = count; }
// Byte offset: in the variable area (VAR), the stack frame (local), or the
// object image (a DAT label's hub address).
inline int32_t MemoryOffset(const TToken* s) { return s->Value2; }
inline void SetMemoryOffset(TToken* s, int32_t offset) { s->Value2 = offset; }
// A DAT label's cog byte address.
inline int32_t DatCogAddress(const TToken* s) { return s->Value1; }
inline void SetDatCogAddress(TToken* s, int32_t address) { s->Value1 = address; }
// A DAT label's hub byte address within its object.
inline int32_t DatHubAddress(const TToken* s) { return s->Value2; }
inline void SetDatHubAddress(TToken* s, int32_t address) { s->Value2 = address; }

// Method symbols (PUB and PRI).

// PUB rather than PRI.
inline bool IsPubMethod(const TToken* m) { return m->BlockType == btPUB; }
// Number of parameters.
inline int32_t MethodParamCount(const TToken* m) { return m->Value1; }
inline void SetMethodParamCount(TToken* m, int32_t count) { m->Value1 = count; }
// Index in the object's method table, from 1.
inline int32_t MethodIndex(const TToken* m) { return m->Value2; }
inline void SetMethodIndex(TToken* m, int32_t index) { m->Value2 = index; }
// Parameters plus local longs (array locals count their length).
inline uint32_t MethodFrameLongs(const TToken* m) {
  return token_side::Load(m, &TTokenSide::Size, 0u);
}
inline void SetMethodFrameLongs(TToken* m, uint32_t longs) {
  token_side::Store(m, &TTokenSide::Size, longs);
}
// Bytes of the method's code, once compiled.
inline uint32_t MethodCodeSize(const TToken* m) {
  return token_side::Load(m, &TTokenSide::SubKind, 0u);
}
inline void SetMethodCodeSize(TToken* m, uint32_t bytes) {
  token_side::Store(m, &TTokenSide::SubKind, bytes);
}
// Body lines behind a blank head token.
inline TToken* MethodBody(const TToken* m) { return m->Child; }
inline void SetMethodBody(TToken* m, TToken* body) { m->Child = body; }
// Local symbols behind a blank head: result, parameters, local variables.
inline TToken* MethodLocals(const TToken* m) {
  return token_side::Load(m, &TTokenSide::Locals, static_cast<TToken*>(nullptr));
}
inline void SetMethodLocals(TToken* m, TToken* locals) {
  token_side::Store(m, &TTokenSide::Locals, locals);
}
// The header's tokens from "|" to its End of Line, kept for the second parse.
inline TToken* MethodLocalDecls(const TToken* m) {
  return token_side::Load(m, &TTokenSide::LocalDecls, static_cast<TToken*>(nullptr));
}
inline void SetMethodLocalDecls(TToken* m, TToken* decls) {
  token_side::Store(m, &TTokenSide::LocalDecls, decls);
}

// Sub-object symbols (OBJ block).

// Number of instances (1, or the count in brackets).
inline int32_t InstanceCount(const TToken* s) { return s->Value1; }
inline void SetInstanceCount(TToken* s, int32_t count) { s->Value1 = count; }
// Table entry of the first instance (1 until the method tables are laid out).
inline int32_t FirstObjectEntry(const TToken* s) { return s->Value2; }
inline void SetFirstObjectEntry(TToken* s, int32_t entry) { s->Value2 = entry; }
// File name of the object it stands for, as written in the OBJ block.
inline const TokenString& ObjectFileName(const TToken* s) { return s->Code; }
inline void SetObjectFileName(TToken* s, std::string_view name) { s->Code = name; }

// ----------------------------------------------------------- object list

// Index of a loaded object: 0 for the top object, then in load order.
inline int32_t ObjectIndex(const TToken* node) { return node->Value2; }
inline void SetObjectIndex(TToken* node, int32_t index) { node->Value2 = index; }
// The object loaded for a node (null for the list's head and until loaded).
inline TPObject* LoadedObject(const TToken* node) {
  return token_side::Load(node, &TTokenSide::Obj, static_cast<TPObject*>(nullptr));
}
inline void SetLoadedObject(TToken* node, TPObject* obj) {
  token_side::Store(node, &TTokenSide::Obj, obj);
}

// ---------------------------------------------------------------- code items

// Byte address of a code item, once its method is laid out.
inline int32_t CodeAddress(const TToken* t) { return t->Value1; }
inline void SetCodeAddress(TToken* t, int32_t address) { t->Value1 = address; }

// ------------------------------------------------------------------- labels
// Labels and label references: a label's word is its label number (below
// $10000); a reference's word has its type from bit 16 up and below it the
// low 16 bits of the label number it refers to.
constexpr int kReferenceTypeShift = 16;
constexpr uint32_t kLabelNumberMask = 0xFFFF;
// The word of a reference of that type to that label.
constexpr int32_t ReferenceValue(int32_t type, uint32_t label) {
  return static_cast<int32_t>((static_cast<uint32_t>(type) << kReferenceTypeShift) |
                              (label & kLabelNumberMask));
}
// True for a reference, false for a label itself.
inline bool HoldsReference(const TToken* t) {
  return static_cast<uint32_t>(t->Value2) > kLabelNumberMask;
}
// A label's own number (its low 16 bits are kept).
inline uint32_t LabelNumber(const TToken* t) {
  return static_cast<uint32_t>(t->Value2) & kLabelNumberMask;
}
inline void SetLabelNumber(TToken* t, uint32_t label) {
  t->Value2 = static_cast<int32_t>(label & kLabelNumberMask);
}
// A reference's type (rtJmp, rtTjz, ...).
inline uint32_t ReferenceType(const TToken* t) {
  return static_cast<uint32_t>(t->Value2) >> kReferenceTypeShift;
}
// The label number a reference refers to (its low 16 bits).
inline uint32_t ReferenceLabel(const TToken* t) {
  return static_cast<uint32_t>(t->Value2) & kLabelNumberMask;
}
// Makes the token a reference of that type to that label.
inline void SetReference(TToken* t, int32_t type, uint32_t label) {
  t->Value2 = ReferenceValue(type, label);
}

// -------------------------------------------------------------------- kinds
// Outside the tokeniser a token's Kind is written only through these, each
// naming the role it gives the token.

// Kind values of code tokens that the folds and the relaxation tell apart.
enum : uint32_t {
  ckConstant = tkConstant,  // constant push (Kind exactly this)
  ckMathOp = tkMathOp,      // binary math operator (Kind exactly this)
  ckLabel = tkLabel,        // label or label reference
  // A STRING data label carries these bits until it is moved behind the code.
  ckStringDataBits = 0x000B0000u,
  ckStringLabel = tkLabel | ckStringDataBits,
  // BYTECODE's raw bytes: the Constant bit plus bit 29, so neither fold
  // (which test for Kind exactly Constant, or for a plain negate) touches them.
  ckRawBytesBit = 0x20000000u,
  ckRawBytes = tkConstant | ckRawBytesBit,
};
static_assert(ckStringLabel == 0x800B0000u && ckRawBytes == 0x20000004u);
// A code chain's label reference, and its label itself (a STRING data label
// too).
inline bool IsReference(const TToken* t) { return t->Kind == ckLabel && HoldsReference(t); }
inline bool IsLabel(const TToken* t) {
  return (t->Kind == ckLabel || t->Kind == ckStringLabel) && !HoldsReference(t);
}

// A symbol as it is defined: tkConstant, tkFloat, tkMemory, tkSpinMethod,
// tkObject, ... (its value through the setters of its role).
inline void SetSymbolKind(TToken* t, uint32_t kind) { t->Kind = kind; }
// A copy plays the role of the token it copies.
inline void CopyKind(TToken* copy, const TToken* from) { copy->Kind = from->Kind; }
// A word as the reserved-word table classes it (a row's Kind), or a plain
// name again (tkUniqueName).
inline void SetWordKind(TToken* t, uint32_t kind) { t->Kind = kind; }
// A separator that ends an item as a line end does (a CON line's ",").
inline void MakeLineEnd(TToken* t) { t->Kind = tkEndOfLine; }
// A node of the object list (Session.ObjectList).
inline void MakeObjectListNode(TToken* node) { node->Kind = tkObject; }
// An operator of an expression: binary math (tkMathOp), assignment or
// other (tkOperator), or unary (tkUnary).
inline void SetOperatorKind(TToken* t, uint32_t kind) { t->Kind = kind; }
// A variable access of a code chain (tkMemory); one whose assignment waits
// for its value stands on the operator stack as an operator (tkOperator)
// of that precedence.
inline void MakeVariableAccess(TToken* t, bool waits, int32_t precedence) {
  t->Kind = waits ? tkOperator : tkMemory;
  SetOperatorPrecedence(t, waits ? precedence : 0);
  SetOperatorCode(t, 0);
}
// An integer constant (or the push of one) of that value.
inline void MakeIntegerConstant(TToken* t, uint32_t bits) {
  t->Kind = tkConstant;
  SetConstantBits(t, bits);
}
// A float constant: its float32 bits and its value.
inline void MakeFloatConstant(TToken* t, uint32_t bits, double value) {
  t->Kind = tkFloat;
  SetConstantBits(t, bits);
  SetConstantFloat(t, value);
}
// BYTECODE's raw bytes in a code chain.
inline void MakeRawBytes(TToken* t) {
  t->Kind = ckRawBytes;
  SetConstantValue(t, 0);
}
// A label of a code chain, and a STRING's data label (until the assembly
// moves it behind the code and it becomes a plain label).
inline void MakeLabel(TToken* t) { t->Kind = ckLabel; }
inline void MakeStringLabel(TToken* t) { t->Kind = ckStringLabel; }
// A reference of that type to that label.
inline void MakeReference(TToken* t, int32_t type, uint32_t label) {
  t->Kind = ckLabel;
  SetReference(t, type, label);
}
