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

#include "expect.h"
#include "tokens.h"

class TConstRpn;
struct TMethodState;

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

// Constant mode: the RPN of the expression from cursor up to a token of a
// kind in terminators, handed to pieces as it is produced (a piece every 64
// items, the rest at the end); an expression without an error is marked
// complete. The cursor is left on the terminator.
void ParseConstExpressionPieces(TMethodState& m, TToken*& cursor, uint32_t terminators,
                                uint8_t& resultType, TConstRpn& pieces);
// Spin mode: the code chain of one expression (first token, no head), or
// nullptr when it is empty or an error stopped it. The cursor is left on
// the terminator.
TToken* CompileExpression(TMethodState& m, TToken*& cursor, uint32_t terminators,
                          bool valueWanted);
// The arguments inside a "(" or "[" token, count (>= 1) of them separated
// by commas, appended to out; an empty pair is reported at it.
void CompileBracketArguments(TMethodState& m, TToken* bracket, int32_t count, TChainBuilder& out);

// A copy of t with its values, position, text and code.
TToken* CloneToken(TToken* t);
