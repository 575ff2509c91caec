// The chip's integer arithmetic: the 32-bit rules of the Spin math
// operators, as constant expressions and the -Oc fold of method code
// compute them.
#include "chip_arith.h"

#include <cmath>
#include <cstdint>

#include "bytecode.h"

namespace {

// The true of Spin's comparisons and logic operators.
constexpr uint32_t kTrue = 0xFFFFFFFFu;

int64_t MulLong64(int32_t a, int32_t b) {
  // Exact signed product; computed on unsigned words so no overflow is UB.
  uint64_t ua = static_cast<uint64_t>(static_cast<int64_t>(a));
  uint64_t ub = static_cast<uint64_t>(static_cast<int64_t>(b));
  return static_cast<int64_t>(ua * ub);
}

uint32_t ShiftArithRight(uint32_t value, uint32_t count) {
  if (count > 31) count = 31;
  int32_t s = static_cast<int32_t>(value);
  return static_cast<uint32_t>(s >> count);
}

uint32_t ReverseBits(uint32_t value, uint32_t count) {
  // count steps: result <<= 1, result |= value & 1, value >>= 1.
  if (count == 0 || count >= 64) return 0;
  uint32_t rev = 0;
  uint32_t n = count < 32 ? count : 32;
  for (uint32_t i = 0; i < n; ++i) {
    rev = (rev << 1) | (value & 1);
    value >>= 1;
  }
  if (count > 32) rev <<= (count - 32);
  return rev;
}

uint32_t EncodeHighBit(uint32_t value) {
  uint32_t n = 0;
  while (value) {
    n++;
    value >>= 1;
  }
  return n;
}

uint32_t RotateLeft(uint32_t value, uint32_t count) {
  count &= 31;
  return count ? (value << count) | (value >> (32 - count)) : value;
}

uint32_t RotateRight(uint32_t value, uint32_t count) {
  count &= 31;
  return count ? (value >> count) | (value << (32 - count)) : value;
}

uint32_t SquareRoot(uint32_t a) {
  uint64_t r = static_cast<uint64_t>(std::sqrt(static_cast<double>(a)));
  while (r * r > a) r--;
  while ((r + 1) * (r + 1) <= a) r++;
  return static_cast<uint32_t>(r);
}

}  // namespace

uint32_t CalcIntOp(int32_t op, uint32_t a, uint32_t b) {
  const int32_t sa = static_cast<int32_t>(a);
  const int32_t sb = static_cast<int32_t>(b);
  switch (op) {
    case onUnaryPlus: return a;
    case moRor: return RotateRight(a, b);
    case moRol: return RotateLeft(a, b);
    case moShr: return a >> (b & 31);
    case moShl: return a << (b & 31);
    case moLimitMin: return sa > sb ? a : b;
    case moLimitMax: return sa < sb ? a : b;
    case moNeg: return 0u - a;
    case moBitNot: return ~a;
    case moBitAnd: return a & b;
    case moAbs: return sa < 0 ? 0u - a : a;
    case moBitOr: return a | b;
    case moBitXor: return a ^ b;
    case moAdd: return a + b;
    case moSub: return a - b;
    case moSar: return ShiftArithRight(a, b);
    case moRev: return ReverseBits(a, b);
    case moLogicAnd: return (a != 0 && b != 0) ? kTrue : 0;
    case moEncode: return EncodeHighBit(a);
    case moLogicOr: return (a != 0 || b != 0) ? kTrue : 0;
    case moDecode: return 1u << (a & 31);
    case moMultiply: return static_cast<uint32_t>(static_cast<uint64_t>(MulLong64(sa, sb)));
    case moMultiplyHigh:
      return static_cast<uint32_t>(static_cast<uint64_t>(MulLong64(sa, sb)) >> 32);
    case moDivide:
      if (b == 0 || (a == 0x80000000u && sb == -1)) return 0;
      return static_cast<uint32_t>(sa / sb);
    case moModulo:
      if (b == 0 || (a == 0x80000000u && sb == -1)) return 0;
      return static_cast<uint32_t>(sa % sb);
    case moSqrt: return SquareRoot(a);
    case moLess: return sa < sb ? kTrue : 0;
    case moGreater: return sa > sb ? kTrue : 0;
    case moNotEqual: return a != b ? kTrue : 0;
    case moEqual: return a == b ? kTrue : 0;
    case moLessEqual: return sa <= sb ? kTrue : 0;
    case moGreaterEqual: return sa >= sb ? kTrue : 0;
    case moLogicNot: return a == 0 ? kTrue : 0;
    default: return 0;
  }
}

// The interpreter takes shift, rotate and reverse counts modulo 32, a
// reverse count of 0 reversing all 32 bits, and leaves $80000000 / -1 as it
// is; constant expressions keep the rules of CalcIntOp.
bool ChipIntOp(int32_t op, uint32_t a, uint32_t b, uint32_t& result) {
  switch (op) {
    case moSar: result = ShiftArithRight(a, b & 31); return true;
    case moRev: result = ReverseBits(a, (b & 31) != 0 ? b & 31 : 32); return true;
    case moDivide:
    case moModulo:
      if (b == 0) return false;
      result = op == moDivide && a == 0x80000000u && b == 0xFFFFFFFFu ? a : CalcIntOp(op, a, b);
      return true;
    default: result = CalcIntOp(op, a, b); return true;
  }
}

