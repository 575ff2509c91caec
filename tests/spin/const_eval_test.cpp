// The integer and float operator rules of constant evaluation, and the
// assignment sub-operation bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "bytecode.h"
#include "chip_arith.h"
#include "const_eval.h"
#include "messages.h"
#include "reserved_words.h"
#include "token_roles.h"
#include "tokens.h"
#include "variables.h"
#include "support/in_process.h"

namespace {

struct IntCase {
  int op;
  uint32_t a, b, expected;
};

// Reinterprets a 32-bit pattern as a float through memcpy rather than a pointer cast, so the bytes
// are copied as they stand.
float Bits(uint32_t b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}
// Narrows the double to float first and then copies its bytes, so an expected value can be written
// as a single-precision bit pattern; for example, 1.5 gives 0x3FC00000.
uint32_t BitsOf(double d) {
  float f = static_cast<float>(d);
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

}  // namespace

// Each row calls CalcIntOp directly and compares the whole 32-bit result; T is all 32 bits set.
// Shift counts past 31 can wrap: op 0 gives 0x80000000 for a count of 1 and for 33 alike, so for
// that op only the low five bits of the count matter.
TEST(CalcIntOp, OperatorTable) {
  const uint32_t T = 0xFFFFFFFF;
  const IntCase cases[] = {
      {0, 1, 1, 0x80000000}, {0, 1, 33, 0x80000000}, {1, 1, 33, 2}, {1, 0x80000000, 1, 1},
      {2, 0x80000000, 31, 1}, {2, 0x80000000, 32, 0x80000000}, {3, 1, 33, 2}, {3, 1, 31, 0x80000000},
      {4, uint32_t(-5), 3, 3}, {4, 3, uint32_t(-5), 3}, {5, uint32_t(-5), 3, uint32_t(-5)},
      {4, uint32_t(-5), 0, 0}, {5, 7, 0, 0},  // unary |> and <| compare with 0
      {6, 5, 0, uint32_t(-5)}, {6, 0x80000000, 0, 0x80000000}, {7, 0, 0, T},
      {8, 0xF0F0, 0xFF00, 0xF000}, {9, uint32_t(-7), 0, 7}, {9, 0x80000000, 0, 0x80000000},
      {10, 0xF0, 0x0F, 0xFF}, {11, 0xFF, 0x0F, 0xF0}, {12, T, 1, 0}, {13, 0, 1, T},
      {14, 0x80000000, 40, T}, {14, 0x40000000, 40, 0}, {14, 0x80000000, 4, 0xF8000000},
      {15, 0xB, 4, 0xD}, {15, 1, 0, 0}, {15, 0xFFFF, 16, 0xFFFF}, {15, 1, 33, 0}, {15, 0x40000000, 33, 4}, {15, 1, 64, 0},
      {15, 1, 0xFFFFFFFF, 0}, {15, 0x80000001, 32, 0x80000001},
      {16, 2, 4, T}, {16, 2, 0, 0}, {17, 0, 0, 0}, {17, 1, 0, 1}, {17, 0x80000000, 0, 32},
      {18, 0, 0, 0}, {18, 0, 5, T}, {19, 33, 0, 2}, {19, 0, 0, 1},
      {20, 0x10000, 0x10000, 0}, {20, uint32_t(-3), 7, uint32_t(-21)},
      {21, 0x10000, 0x10000, 1}, {21, T, T, 0}, {21, 0x80000000, 0x80000000, 0x40000000},
      {21, uint32_t(-1), 2, T},
      {22, 7, 2, 3}, {22, uint32_t(-7), 2, uint32_t(-3)}, {22, 5, 0, 0}, {22, 0x80000000, T, 0},
      {23, uint32_t(-7), 2, T}, {23, 7, uint32_t(-2), 1}, {23, 5, 0, 0}, {23, 0x80000000, T, 0},
      {24, T, 0, 65535}, {24, 17, 0, 4}, {24, 16, 0, 4}, {24, 0xFFFE0001, 0, 65535},
      {25, T, 0, T}, {25, 0, T, 0}, {26, 3, 2, T}, {27, 1, 2, T}, {27, 2, 2, 0},
      {28, 1, 2, 0}, {28, 2, 2, T}, {29, 2, 2, T}, {29, 3, 2, 0}, {30, 2, 3, 0}, {30, T, T, T},
      {31, 0, 0, T}, {31, 5, 0, 0}, {-1, 5, 0, 5}, {32, 5, 5, 0}, {71, 5, 5, 0},
  };
  // The message prints the operator and the operands in hex, because a bare table gives no hint of
  // which row failed.
  for (const auto& c : cases)
    EXPECT_EQ(CalcIntOp(c.op, c.a, c.b), c.expected)
        << "op " << c.op << " a " << std::hex << c.a << " b " << c.b;
}

// CalcFloatOp takes and returns doubles, yet exact equality works here because every result is
// already a float32 value widened to double.
TEST(CalcFloatOp, RulesAndRounding) {
  EXPECT_EQ(CalcFloatOp(25, 2.0, 3.0), 1.0);
  EXPECT_EQ(CalcFloatOp(26, 2.0, 3.0), 0.0);
  EXPECT_EQ(CalcFloatOp(31, 0.0, 0.0), 1.0);
  EXPECT_EQ(CalcFloatOp(4, 1.5, 2.5), 2.5);
  EXPECT_EQ(CalcFloatOp(5, 1.5, 2.5), 1.5);
  EXPECT_EQ(CalcFloatOp(16, 1.0, 0.0), 0.0);
  EXPECT_EQ(CalcFloatOp(18, 1.0, 0.0), 1.0);
  EXPECT_EQ(CalcFloatOp(9, -2.5, 0.0), 2.5);
  EXPECT_EQ(CalcFloatOp(6, 2.5, 0.0), -2.5);
  EXPECT_EQ(CalcFloatOp(-1, 2.5, 0.0), 2.5);
  // Compared as a bit pattern through BitsOf, since the float result has no short exact decimal
  // literal.
  EXPECT_EQ(BitsOf(CalcFloatOp(24, 2.0, 0.0)), 0x3FB504F3u);
  // Results are float32 values: 1/3 is the float nearest to it, not the double.
  double third = CalcFloatOp(22, 1.0, 3.0);
  // Equal only if the quotient was rounded to float32; the double 1/3 differs from the widened
  // 1.0f/3.0f.
  EXPECT_EQ(third, static_cast<double>(1.0f / 3.0f));
  // Operands are rounded to float32 first.
  EXPECT_EQ(CalcFloatOp(13, 0.1, static_cast<double>(0.1f)), 0.0);
  // Operators floats do not have give 0.
  EXPECT_EQ(CalcFloatOp(2, 8.0, 1.0), 0.0);
  EXPECT_EQ(CalcFloatOp(8, 8.0, 1.0), 0.0);
}

// Division by zero, a negative operand and overflow come back as inf or NaN values instead of
// trapping. The sum 3e38 + 3e38 passes the float32 maximum of about 3.4e38, and 1e300 is past it
// before any operator runs.
TEST(CalcFloatOp, NonFiniteResultsDoNotTrap) {
  EXPECT_TRUE(std::isinf(CalcFloatOp(22, 1.0, 0.0)));
  EXPECT_TRUE(std::isnan(CalcFloatOp(22, 0.0, 0.0)));
  EXPECT_TRUE(std::isnan(CalcFloatOp(24, -1.0, 0.0)));
  EXPECT_TRUE(std::isinf(CalcFloatOp(20, 3e38, 3e38)));
  EXPECT_TRUE(std::isinf(CalcFloatOp(12, 1e300, 0.0)));
  (void)Bits;
}

// Both constant stacks hold 100 entries. Popping an empty stack returns 0 and leaves Top at 0
// instead of underflowing. A push onto a full stack returns false and records nothing, so
// reporting the overflow is left to the caller.
TEST(ConstStacks, PopEmptyAndOverflow) {
  // Clears the message tables, so the HaveErrors check below sees only what this test records.
  ResetMessages();
  TMStack s;
  EXPECT_EQ(PopInt(s), 0u);
  EXPECT_EQ(s.Top, 0u);
  for (uint32_t i = 1; i <= 100; ++i) EXPECT_TRUE(PushInt(s, i));
  // Refused: no write past the stack. The evaluation that pushed reports it.
  EXPECT_FALSE(PushInt(s, 999));
  EXPECT_FALSE(HaveErrors());
  EXPECT_EQ(s.Top, 100u);
  EXPECT_EQ(PopInt(s), 100u);
  TMFloatStack f;
  EXPECT_EQ(PopFloat(f), 0.0);
  EXPECT_TRUE(PushFloat(f, 1.5));
  EXPECT_EQ(PopFloat(f), 1.5);
  // The float stack refuses the 101st push the same way, and the top entry, 100.0, survives.
  for (uint32_t i = 1; i <= 100; ++i) PushFloat(f, i);
  EXPECT_FALSE(PushFloat(f, 2.5));
  EXPECT_EQ(PopFloat(f), 100.0);
  // Leaves the shared message tables empty for the tests that follow.
  ResetMessages();
}

// The expected bytes are whole sub-operation bytes. For op 0xC1 the sizes 0, 1, 2 and 4 give 0x20,
// 0x22, 0x24 and 0x26, so for that op only the low bits follow the size.
TEST(AssignOpCode, SubOperationBytes) {
  struct Case {
    uint32_t op, size;
    bool push;
    uint8_t expected;
  } cases[] = {
      {0x145, 4, true, 0x80},  {0x50, 4, false, 0x06}, {0x51, 2, false, 0x02},
      {0xC4, 4, false, 0x08},  {0x144, 4, false, 0x0C}, {0xC2, 1, false, 0x10},
      {0xC3, 2, false, 0x14},  {0x142, 4, false, 0x18}, {0x143, 0, false, 0x1C},
      {0xC1, 0, false, 0x20},  {0xC1, 1, false, 0x22}, {0xC1, 2, false, 0x24},
      {0xC1, 4, false, 0x26},  {0x141, 2, true, 0xAC}, {0xC0, 4, false, 0x36},
      {0x140, 1, false, 0x3A}, {0x10C, 4, false, 0x4C}, {0x107, 4, false, 0x47},
      {0x106, 4, false, 0x46}, {0x114, 4, true, 0xD4},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AssignOpCode(c.op, c.size, c.push), c.expected) << std::hex << c.op;
}

TEST(CheckConstantType, TypesAndMessages) {
  InitReservedWords();
  struct Case {
    uint32_t operandKind;
    uint8_t typeBefore;
    bool strict;
    bool passes;
    uint8_t typeAfter;
    const char* error;    // recorded error, or ""
    const char* warning;  // recorded warning, or ""
  } cases[] = {
      {tkConstant, rtNone, true, true, rtInteger, "", ""},
      {tkHere, rtNone, true, true, rtInteger, "", ""},
      {tkFloat, rtNone, true, true, rtFloat, "", ""},
      {tkUniqueName, rtNone, true, true, rtNone, "", ""},
      {tkConstant, rtInteger, true, true, rtInteger, "", ""},
      {tkFloat, rtFloat, true, true, rtFloat, "", ""},
      {tkFloat, rtInteger, true, false, rtInteger, "t(3,5) Error : Can not use Float in Integer Expression", ""},
      {tkConstant, rtFloat, true, false, rtFloat, "t(3,5) Error : Can not use Integer in Float Expression", ""},
      {tkFloat, rtInteger, false, true, rtInteger, "", "t(3,5) Warning : SPIN expression contains raw Float"},
      {tkHere, rtFloat, false, true, rtFloat, "", "t(3,5) Warning : SPIN expression contains raw Float"},
      {tkUniqueName, rtFloat, true, true, rtFloat, "", ""},
  };
  for (const auto& c : cases) {
    // Reset for each row, so that ErrorTable[0] and WarningTable[0] hold only this row's message;
    // the object name "t" gives the message prefix.
    ResetMessages();
    Messages.CurrentObjectName = "t";
    TToken operand;
    operand.Kind = c.operandKind;
    operand.Line = 2;
    operand.Column = 4;
    uint8_t type = c.typeBefore;
    EXPECT_EQ(CheckConstantType(&operand, type, c.strict), c.passes) << c.operandKind;
    EXPECT_EQ(type, c.typeAfter) << c.operandKind;
    EXPECT_EQ(Messages.ErrorCount ? Messages.ErrorTable[0].Message : "", c.error) << c.operandKind;
    EXPECT_EQ(Messages.WarningCount ? Messages.WarningTable[0].Message : "", c.warning)
        << c.operandKind;
  }
  ResetMessages();
}

// Only the "-" and "+" tokens get word values here, and only their rows change precedence and code
// when a value is wanted. "-" with no value wanted becomes tkOperator and keeps its binary values.
// "*", which has no unary row, an already unary token and a name all stay as they were.
TEST(MakeLeadingOperatorUnary, TakesTheUnaryRow) {
  InitReservedWords();
  struct Case {
    const char* text;
    uint32_t kind;
    bool valueWanted;
    uint32_t kindAfter;
    int32_t v1, v2;
  } cases[] = {
      {"-", tkMathOp, true, tkUnary, 1, 6},
      {"-", tkMathOp, false, tkOperator, 1, 6},
      {"+", tkMathOp, true, tkUnary, 1, -1},
      {"*", tkMathOp, true, tkMathOp, 5, 0x14},      // no unary row: unchanged
      {"-", tkUnary, true, tkUnary, 1, 6},           // already unary
      {"x", tkUniqueName, true, tkUniqueName, 5, 0x14},
  };
  for (const auto& c : cases) {
    TToken t;
    t.Text = c.text;
    t.Kind = c.kind;
    SetOperatorPrecedence(&t, c.kind == tkUnary ? 1 : 5);
    SetOperatorCode(&t, c.kind == tkUnary ? 6 : 0x14);
    if (std::string(c.text) == "-" && c.kind == tkMathOp) SetWordValues(&t, 6, 0x0D);
    if (std::string(c.text) == "+") SetWordValues(&t, 6, 0x0C);
    MakeLeadingOperatorUnary(&t, c.valueWanted);
    EXPECT_EQ(t.Kind, c.kindAfter) << c.text;
    EXPECT_EQ(OperatorPrecedence(&t), c.v1) << c.text;
    EXPECT_EQ(OperatorCode(&t), c.v2) << c.text;
  }
  // A null token is accepted and left alone.
  MakeLeadingOperatorUnary(nullptr, true);  // nothing to do
}

namespace {

// One RPN token as the parser hands it over.
TToken* Rpn(uint32_t kind, int32_t value) {
  // Operators carry their operator code, and every other kind carries its value as raw 32 bits, so
  // tkFloat with 0 is the float whose bits are all zero.
  TToken* t = NewToken();
  t->Kind = kind;
  if (kind == tkMathOp) SetOperatorCode(t, value);
  else SetConstantBits(t, static_cast<uint32_t>(value));
  return t;
}

// Links the tokens in the order given and hands the head to the caller, who then owns the chain.
TToken* Chain(std::initializer_list<TToken*> tokens) {
  TChainBuilder b;
  for (TToken* t : tokens) b.Add(t);
  return b.Take();
}

}  // namespace

// An integer expression is evaluated piece by piece and its tokens freed as
// they come; a piece of an expression of no type yet or of a float one, and
// everything behind it, waits in order for the evaluation behind the parse.
TEST(ConstRpn, IntegerPiecesGoAtOnceTheRestWaitsInOrder) {
  // The live count taken here shows that integer pieces are freed as they are evaluated, and that
  // waiting pieces are freed either with TConstRpn or by whoever takes them.
  const size_t live = LiveTokenCount();
  {
    TMStack ints;
    TConstRpn pieces(ints);
    // "2 3 +" is evaluated at once: the stack holds 5 in Items[1], since entries start at index 1,
    // and all three tokens are already freed.
    pieces.Take(Chain({Rpn(tkConstant, 2), Rpn(tkConstant, 3), Rpn(tkMathOp, moAdd)}), rtInteger);
    EXPECT_EQ(LiveTokenCount(), live);
    ASSERT_EQ(ints.Top, 1u);
    EXPECT_EQ(ints.Items[1], 5u);
    // A float stops the integer steps: it is reported behind the parse.
    pieces.Take(Chain({Rpn(tkConstant, 4), Rpn(tkFloat, 0), Rpn(tkConstant, 6)}), rtInteger);
    pieces.Take(Chain({Rpn(tkConstant, 7)}), rtInteger);
    pieces.Complete(Chain({Rpn(tkMathOp, moAdd)}));
    EXPECT_TRUE(pieces.IsComplete());
    EXPECT_EQ(ints.Top, 2u);
    // TakePending passes ownership of the waiting chain to the caller, who frees it below.
    TToken* rest = pieces.TakePending();
    std::vector<uint32_t> kinds;
    for (TToken* t = rest; t; t = t->Next) kinds.push_back(t->Kind);
    EXPECT_EQ(kinds, (std::vector<uint32_t>{tkFloat, tkConstant, tkConstant, tkMathOp}));
    FreeTokenChain(rest);
  }
  {
    TMStack ints;
    TConstRpn pieces(ints);
    // A piece of no type yet, and the float piece behind it, are not evaluated: nothing is pushed
    // and both tokens stay alive.
    pieces.Take(Chain({Rpn(tkConstant, 1)}), rtNone);
    pieces.Take(Chain({Rpn(tkConstant, 2)}), rtFloat);
    EXPECT_EQ(ints.Top, 0u);
    EXPECT_EQ(LiveTokenCount(), live + 2);
    // Not completed: what waits is freed with it.
  }
  EXPECT_EQ(LiveTokenCount(), live);
}

// Long expressions (more items than one piece) give what the whole chain
// gave: the value, or the messages of the parse and of the evaluation in
// their order, a failed parse evaluating nothing.
TEST(ConstRpn, LongExpressionsInDat) {
  auto repeat = [](const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
  };
  struct Case {
    std::string expression;
    std::string longHex;  // the DAT long, when it compiles
    std::string error;
  };
  // 100 ones give 0x64, stored little-endian as 64000000. 70 twos make 140; 140 * 1 plus 69 more
  // ones gives 209, which is 0xd1. 81 times 1.0 is 81.0, the float 0x42A20000. A trailing "+"
  // fails in the parse, so nothing is evaluated.
  const Case cases[] = {
      {repeat("1+", 99) + "1", "64000000", ""},
      {"(" + repeat("2+", 69) + "2)*" + repeat("1+", 69) + "1", "d1000000", ""},  // 140*1 + 69
      {repeat("1.0+", 80) + "1.0", "0000a242", ""},
      {repeat("1.0+", 70) + "@lab", "", "Float expression expected"},
      {repeat("@lab+", 70) + "1.0", "", "Can not use Float in Integer Expression"},
      {repeat("1.0+", 70) + "1", "", "Can not use Integer in Float Expression"},
      {repeat("1+", 80), "", "Expected Operator"},
      {repeat("1+", 70) + "nosuch+1", "", "Unresolved Symbol - nosuch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression.substr(0, 40));
    auto r = tvktest::unlinked::Compile("PUB main\nDAT\nlab long " + c.expression + "\n");
    if (c.error.empty()) {
      EXPECT_EQ(tvktest::unlinked::AllErrors(r), "");
      ASSERT_GE(r.image.size(), 12u);
      // The DAT long starts at byte 8, behind the header long and the long of the single method
      // entry.
      EXPECT_EQ(tvktest::LowerHex(r.image.substr(8, 4)), c.longHex);  // behind header and table
    } else {
      ASSERT_FALSE(r.errors.empty());
      EXPECT_NE(r.errors[0].find(c.error), std::string::npos) << r.errors[0];
    }
  }
}
