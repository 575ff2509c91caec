// Constant evaluation: integer and float constant expressions at compile
// time (CON items, array sizes, PASM/DAT operands, CONSTANT/FLOAT/ROUND/TRUNC
// arguments), the two value stacks, the 32 math operators in float mode
// (chip_arith has the integer mode) and the operand type check the
// expression parser uses.
#pragma once
#include <cstdint>

#include "tokens.h"

struct TMethodState;
struct TPObject;

constexpr uint32_t kConstStackSize = 100;

// Entries above Top are never read, so a new stack leaves them unset: every
// constant expression makes a pair.
struct TMStack {
  uint32_t Items[kConstStackSize + 1];  // the integer values, at 1..Top
  uint32_t Top = 0;  // 0 = empty; entries live at 1..100
};

// The same for the float values of a float expression.
struct TMFloatStack {
  double Items[kConstStackSize + 1];  // the float values, at 1..Top
  uint32_t Top = 0;                   // 0 = empty; entries live at 1..100
};

// The tokens of an expression that are still being read: before each item
// the parser asks for the few tokens that an item may read, and after each
// piece it hands back those it is done with.
class TTokenFeed {
 public:
  virtual void Ahead(TToken* cursor) = 0;
  // Every token before cursor is done with.
  virtual void Done(TToken* cursor) = 0;

 protected:
  ~TTokenFeed() = default;
};

// Expression types decided by the parser.
enum : uint8_t { rtNone = 0, rtInteger = 1, rtFloat = 2 };

// The RPN of one constant expression, handed over by the parser in pieces as
// it is produced, so a long expression is never held whole. An integer
// expression stays one, so from the moment its type is known each piece is
// evaluated and freed at once, as long as that can report nothing; what has
// to wait (a float expression, a piece that is reported, a full stack) is
// kept in order for the evaluation behind the parse, which alone reports.
class TConstRpn {
 public:
  explicit TConstRpn(TMStack& ints, TTokenFeed* feed = nullptr) : ints_(ints), feed_(feed) {}
  TConstRpn(const TConstRpn&) = delete;
  TConstRpn& operator=(const TConstRpn&) = delete;
  ~TConstRpn() { Clear(); }
  // The next piece of the RPN, with the expression's type so far.
  void Take(TToken* chain, uint8_t resultType);
  // The last piece: the parser reached the end of the expression without an
  // error. It waits for the evaluation behind the parse.
  void Complete(TToken* rest);
  bool IsComplete() const { return complete_; }
  // Where the expression's tokens are still being read, or null.
  TTokenFeed* Feed() const { return feed_; }
  // The pieces not evaluated yet, in order (nullptr when none).
  TToken* TakePending();

 private:
  bool EvaluateNow(const TToken* t);
  void Keep(TToken* chain);
  void Clear() {
    if (first_) FreeTokenChain(first_);
  }
  TMStack& ints_;     // the integer stack the pieces evaluated at once go onto
  TTokenFeed* feed_;  // where the expression's tokens are still read (null: all there)
  // The pieces kept for the evaluation behind the parse, in order (null:
  // none).
  TToken* first_ = nullptr;
  TToken* last_ = nullptr;
  bool waiting_ = false;  // a piece is kept: every later one waits behind it
  bool complete_ = false;  // the parser reached the end without an error (Complete)
};

// Each evaluation runs on behalf of m, the method (locals, labels) whose
// code holds the expression, or of obj for an expression outside any
// method (CON, VAR, OBJ and DAT blocks).
//
// The integer value of the expression from first up to a token of a kind in
// terminators; 0 after an error.
int32_t EvalIntConstant(TMethodState& m, TToken* first, uint32_t terminators);
int32_t EvalIntConstant(TPObject* obj, TToken* first, uint32_t terminators);
// As EvalIntConstant; the cursor is left where the expression ended.
int32_t EvalIntConstantRef(TMethodState& m, TToken*& cursor, uint32_t terminators);
int32_t EvalIntConstantRef(TPObject* obj, TToken*& cursor, uint32_t terminators);
// The float value; no command reaches this (FLOAT, ROUND and TRUNC read
// their argument through EvalConstExpression).
double EvalFloatConstant(TMethodState& m, TToken* first, uint32_t terminators);
// Checks the tokens, then evaluates. The results keep the caller's values
// after an error; returns true when a result was stored. With a feed, the
// tokens are read as the parse goes and were checked as they were read.
bool EvalConstExpression(TMethodState& m, TToken*& cursor, int32_t& intResult,
                         double& floatResult, uint32_t terminators, bool& isFloat,
                         TTokenFeed* feed = nullptr);
bool EvalConstExpression(TPObject* obj, TToken*& cursor, int32_t& intResult, double& floatResult,
                         uint32_t terminators, bool& isFloat, TTokenFeed* feed = nullptr);
// Whether the check before evaluation passes t, a token of the expression
// that starts at start, without a message.
bool ConstTokenAllowed(const TToken* start, const TToken* t);

double CalcFloatOp(int32_t op, double a, double b);

// A push beyond the stack's 100 entries is refused (false); a pop from an
// empty stack gives zero.
bool PushInt(TMStack& stack, uint32_t value);
uint32_t PopInt(TMStack& stack);
bool PushFloat(TMFloatStack& stack, double value);
double PopFloat(TMFloatStack& stack);

// True when the operand fits the expression's type (which it may set).
bool CheckConstantType(TToken* operand, uint8_t& resultType, bool strict);
// A leading binary operator that has a unary row becomes that row (kind
// Unary operator when unary is set, else Operator).
void MakeLeadingOperatorUnary(TToken* first, bool unary);
