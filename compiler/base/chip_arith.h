// The chip's integer arithmetic: the 32-bit results of the Spin math
// operators (by operator number), shared by the constant evaluator and the
// optimiser's fold of method code.
#pragma once
#include <cstdint>

// A math operator on two 32-bit operands as constant expressions compute it
// (a unary operator ignores b).
uint32_t CalcIntOp(int32_t op, uint32_t a, uint32_t b);
// A binary operator of method code as the chip's interpreter computes it,
// for the -Oc fold; false where the result is not known here (a division by
// zero), so that the operation is left to the chip.
bool ChipIntOp(int32_t op, uint32_t a, uint32_t b, uint32_t& result);
