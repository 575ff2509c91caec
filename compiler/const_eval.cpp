/*
 * Gives the constant evaluator's entry points fixed results: each evaluation and arithmetic helper
 * returns 0 or false, CheckConstantType returns true, and the stack pushes and
 * MakeLeadingOperatorUnary do nothing. Only MulLong64 computes anything.
 */
#include "const_eval.h"
#include "tokens.h"
int32_t EvalIntConstant(TToken*, uint32_t) { return 0; }
int32_t EvalIntConstantRef(TToken*&, uint32_t) { return 0; }
double EvalFloatConstant(TToken*, uint32_t) { return 0; }
bool EvalConstExpression(TToken*&, int32_t&, double&, uint32_t, bool&) { return false; }
bool Calc_Tree_Const(TToken*&, uint32_t, TMFloatStack&, bool&, int32_t&, double&, TMStack&) { return false; }
uint32_t CalcIntOp(int32_t, uint32_t, uint32_t) { return 0; }
double CalcFloatOp(int32_t, double, double) { return 0; }
// Widening a to 64 bits before the multiply keeps the full product, e.g. 0x10000 * 0x10000 gives
// 0x100000000 rather than wrapping to 0.
int64_t MulLong64(int32_t a, int32_t b) { return int64_t(a) * b; }
uint32_t ShiftArithRight(uint32_t, uint32_t) { return 0; }
uint32_t ReverseBits(uint32_t, uint32_t) { return 0; }
uint32_t EncodeHighBit(uint32_t) { return 0; }
uint32_t RotateLeft(uint32_t, uint32_t) { return 0; }
uint32_t RotateRight(uint32_t, uint32_t) { return 0; }
void PushInt(TMStack&, uint32_t) {}
uint32_t PopInt(TMStack&) { return 0; }
void PushFloat(TMFloatStack&, double) {}
double PopFloat(TMFloatStack&) { return 0; }
bool CheckConstantType(TToken*, uint8_t&, bool) { return true; }
void MakeLeadingOperatorUnary(TToken*, bool) {}
