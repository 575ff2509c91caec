// Expression parser: turns the infix tokens of one expression into a code
// chain in reverse Polish order (Spin mode) or into the RPN that constant
// evaluation walks (constant mode); literal and named constants, method
// calls and object references are compiled here.
//
// Code chains: an "out" argument is the builder of the chain being compiled;
// code is appended to it.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "tokens.h"

class TConstRpn;

// A code token, shared by the expression, built-in and variable compilers.
TToken* CodeToken(int32_t line, std::string_view code);
// Code bytes written out, e.g. CodeBytes({opPop}).
TokenString CodeBytes(std::initializer_list<int> bytes);

// Operand masks: the kinds accepted where an operand is expected.
constexpr uint32_t kSpinOperandMask = tkUniqueName | tkConstant | tkOpenParen | tkBackslash |
                                      tkOperator | tkUnary | tkSize | tkRegister |
                                      tkSpinInstruction | tkFloat | tkHere | tkAt;
static_assert(kSpinOperandMask == 0x18800EDE);
// Constant mode; "@" is added inside PUB, PRI and DAT blocks.
constexpr uint32_t kConstOperandMask = tkUniqueName | tkConstant | tkOpenParen | tkOperator |
                                       tkUnary | tkRegister | tkSpinInstruction | tkEndOfLine |
                                       tkFloat | tkHere;
static_assert(kConstOperandMask == 0x08810CCE);
// A statement cannot begin with a constant or "(".
constexpr uint32_t kStatementStartMask =
    tkUniqueName | tkBackslash | tkOperator | tkUnary | tkSize | tkRegister | tkSpinInstruction;
static_assert(kStatementStartMask == 0x00000ED2);

// ExpectToken with its message at the token checked, as the expression
// compilers check every token they step over.
inline bool ExpectKind(TToken*& cursor, uint32_t mask, uint32_t flags = 0) {
  return ExpectToken(cursor, mask, flags, nullptr);
}

// Returns the first token of the code chain (no head), or nullptr when the
// expression is empty or an error stopped it. The cursor is left on the
// terminator. With pieces, see ParseConstExpressionPieces.
TToken* ParseExpressionTokens(TToken*& cursor, uint32_t terminators, bool valueWanted,
                              bool constMode, uint8_t& resultType, TConstRpn* pieces = nullptr);
// Constant mode, the chain handed to pieces instead as it is produced (a
// piece every 64 items, the rest at the end); an expression without an
// error is marked complete.
void ParseConstExpressionPieces(TToken*& cursor, uint32_t terminators, uint8_t& resultType,
                                TConstRpn& pieces);
// Spin mode with a fresh result type.
TToken* CompileExpression(TToken*& cursor, uint32_t terminators, bool valueWanted);
// Count (>= 1) comma-separated arguments from first on, appended to out.
void CompileArguments(TToken* first, int32_t count, TChainBuilder& out);
// The arguments inside a "(" or "[" token; an empty pair is reported at it.
void CompileBracketArguments(TToken* bracket, int32_t count, TChainBuilder& out);

TToken* CloneToken(TToken* t);
// Appends t (popped from the operator stack) to out.
void EmitOperator(TToken* t, TChainBuilder& out);
// Constant pushes; without withCode the copy carries neither text nor code
// (constant evaluation reads only its values and position).
void EmitConstantToken(TToken* t, TChainBuilder& out, bool withCode);
void EmitObjectConstant(TToken* useToken, TToken* symbol, TChainBuilder& out, bool withCode);
void EmitIntegerConstant(TToken* t, int32_t value, TChainBuilder& out, bool withCode);
void EmitNegatedConstant(TToken* t, TChainBuilder& out, bool withCode);

void CompileMethodCall(TToken*& cursor, TChainBuilder& out, bool valueWanted,
                       uint8_t& resultType);
// The same once the name under the cursor has been resolved to symbol; line
// is the call's.
void CompileResolvedCall(TToken*& cursor, TToken* symbol, int32_t line, TChainBuilder& out,
                         bool valueWanted, uint8_t& resultType, bool abortTrap);
// symbol: the object symbol the name under the cursor resolved to.
void CompileObjectReference(TToken*& cursor, TToken* symbol, TChainBuilder& out,
                            bool valueWanted, uint8_t& resultType, bool abortTrap);
