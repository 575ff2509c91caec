/*
 * Expression compilation and constant emission over token chains; these routines return null or do
 * nothing, so ParseExpressionTokens, CompileExpression and CloneToken never give the caller a
 * token.
 */
#include "expressions.h"
#include "tokens.h"
TToken* ParseExpressionTokens(TToken*&, uint32_t, bool, bool, uint8_t&) { return nullptr; }
TToken* CompileExpression(TToken*&, uint32_t, bool) { return nullptr; }
void CompileArguments(TToken*, int32_t, TToken*&) {}
TToken* CloneToken(TToken*) { return nullptr; }
void EmitOperator(TToken*, TToken*&) {}
void EmitConstantToken(TToken*, TToken*&) {}
void EmitObjectConstant(TToken*, TToken*, TToken*&) {}
void EmitIntegerConstant(TToken*, int32_t, TToken*&) {}
void EmitNegatedConstant(TToken*, TToken*&) {}
void CompileMethodCall(TToken*&, TToken*&, bool, uint8_t&) {}
void CompileObjectReference(TToken*&, TToken*&, bool, uint8_t&, bool) {}
