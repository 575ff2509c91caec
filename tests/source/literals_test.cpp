// Numeric and string literals: every base, separators, the ".." rewind,
// overflow, malformed forms, and the float32 conversion bit for bit.
#include <gtest/gtest.h>

#include "literals.h"
#include "messages.h"
#include "token_roles.h"
#include "tokeniser.h"
#include "tokens.h"

namespace {

// The literal readers on a read standing at cursor of text, on a line that
// starts at lineStart; cursor follows the read.
TToken* ReadNumberAt(const std::string& text, size_t& cursor, size_t lineStart = 0) {
  // The read borrows text through a pointer, so text must outlive it. Only Cursor and LineStart
  // are set, which is enough for columns: a token's column is Cursor minus LineStart.
  TSourceRead read;
  read.Text = &text;
  read.Cursor = cursor;
  read.LineStart = lineStart;
  TToken* t = ReadNumberToken(read);
  // Handing the stopped cursor back lets each case check where the reader ended. For "0..3" it
  // stops at 1, leaving ".." for the next read.
  cursor = read.Cursor;
  return t;
}

TToken* ReadStringAt(const std::string& text, size_t& cursor, int32_t line, size_t lineStart = 0) {
  TSourceRead read;
  read.Text = &text;
  read.Cursor = cursor;
  read.Line = line;
  read.LineStart = lineStart;
  TToken* t = ReadStringTokens(read);
  cursor = read.Cursor;
  return t;
}

// A kind of 0 means the literal was refused. A text of "OVR" marks a constant past 32 bits whose
// value is not checked.
struct NumberCase {
  const char* src;       // text from the literal on (a line end follows)
  uint32_t kind;
  uint32_t value2;
  const char* text;
  size_t end;            // where the cursor stops
};

TEST(Literals, NumericLiterals) {
  const NumberCase cases[] = {
      {"1_000_000", tkConstant, 1000000, "1000000", 9},
      {"$FFFF_FFFF", tkConstant, 0xFFFFFFFF, "$FFFFFFFF", 10},
      {"$1_0000_0000", tkConstant, 0, "OVR", 12},
      {"4294967296", tkConstant, 0, "OVR", 10},
      {"4294967295", tkConstant, 0xFFFFFFFF, "4294967295", 10},
      {"%1111_0000", tkConstant, 0xF0, "%11110000", 10},
      {"%111111111111111111111111111111111", tkConstant, 0, "OVR", 34},
      {"%00000000000000000000000000000000000001", tkConstant, 1, "%00000000000000000000000000000000000001", 39},
      {"%%3210", tkConstant, 0xE4, "%%3210", 6},
      // A digit above the base is no digit of the literal.
      {"%%19", 0, 0, "%%19", 4},
      {"%%4", 0, 0, "%%4", 3},
      {"%12", 0, 0, "%12", 3},
      {"%1021", 0, 0, "%1021", 5},
      {"%%0123", tkConstant, 0x1B, "%%0123", 6},
      {"99999999999999999999", tkConstant, 0, "OVR", 20},
      {"00000000000000000000000042", tkConstant, 42, "00000000000000000000000042", 26},
      {"0..3", tkConstant, 0, "0", 1},
      {"$10..$1F", tkConstant, 0x10, "$10", 3},
      {"$ x", tkHere, 0xFFFFFFFF, "$", 1},
      {"$_", tkHere, 0xFFFFFFFF, "$", 2},
      {"%", 0, 0, "%", 1},
      {"%%", 0, 0, "%%", 2},
      {"12AB", 0, 0, "12AB", 4},
      {"$1.5", 0, 0, "$1.5", 4},
      {"%1A", 0, 0, "%1A", 3},
      {"%1.0", 0, 0, "%1.0", 4},
      {"1%", 0, 0, "1%", 2},
      {"$%1", 0, 0, "$%1", 3},
      {"7 + 1", tkConstant, 7, "7", 1},
      {"$1e-5", tkConstant, 0x1E, "$1e", 3},
      {"42G", tkConstant, 42, "42", 2},
      // Plain runs of digits, read straight from the text, up to where the
      // general reader stops too.
      {"$FFFFFFFF)", tkConstant, 0xFFFFFFFF, "$FFFFFFFF", 9},
      {"$100000000", tkConstant, 0, "OVR", 10},
      {"$abc,", tkConstant, 0xABC, "$abc", 4},
      {"5)", tkConstant, 5, "5", 1},
      {"9_", tkConstant, 9, "9", 2},
      {"12.", tkFloat, 0x41400000, "12.", 3},
      {"12e1", tkFloat, 0x43700000, "12e1", 4},
  };
  for (const auto& c : cases) {
    // The appended line end gives every literal a character to stop on. End is still counted from
    // the literal's first character.
    std::string text = std::string(c.src) + "\n";
    size_t cursor = 0;
    TToken* t = ReadNumberAt(text, cursor);
    ASSERT_NE(t, nullptr) << c.src;
    EXPECT_EQ(t->Kind, c.kind) << c.src;
    // Overflowing and refused literals carry no meaningful value, so only accepted constants have
    // their bits compared.
    if (c.kind == tkConstant && std::string(c.text) != "OVR") {
      EXPECT_EQ(ConstantBits(t), c.value2) << c.src;
    }
    EXPECT_EQ(t->Text, c.text) << c.src;
    EXPECT_EQ(cursor, c.end) << c.src;
    FreeTokenChain(t);
  }
}

// With no line end after it, the reader must stop at the text's end rather than read past it.
TEST(Literals, NumberAtTheVeryEndOfTheText) {
  for (const std::string text : {"12", "$1F"}) {
    size_t cursor = 0;
    TToken* t = ReadNumberAt(text, cursor);
    EXPECT_EQ(t->Kind, tkConstant) << text;
    EXPECT_EQ(t->Text, text);
    EXPECT_EQ(cursor, text.size());
    FreeTokenChain(t);
  }
}

// Cursor 11 is the "$" of "$7F" and the second line starts at 4, so both columns are 11 - 4 = 7.
TEST(Literals, ColumnIsPositionFromLineStart) {
  std::string text = "abc\n  x := $7F\n";
  size_t cursor = 11;
  TToken* t = ReadNumberAt(text, cursor, 4);
  EXPECT_EQ(t->MsgColumn, 7);
  EXPECT_EQ(t->Column, 7);
  EXPECT_EQ(ConstantValue(t), 0x7F);
  FreeTokenChain(t);
}

struct FloatCase {
  const char* src;
  uint32_t bits;
};

TEST(Literals, FloatLiteralsBitForBit) {
  const FloatCase cases[] = {
      {"1e5", 0x47C35000},        {"1.5e3", 0x44BB8000},       {"0.1", 0x3DCCCCCD},
      {"12.5", 0x41480000},       {"0.0", 0},                  {"0e7", 0},
      {"123456789.0", 0x4CEB79A3}, {"1.0000000009", 0x3F800000}, {"3.14159265", 0x40490FDA},
      {"1e-38", 0x006CE3EE},      {"1e-40", 0x000116C2},       {"1.0", 0x3F800000},
      {"2.5E-1", 0x3E800000},     {"1e+2", 0x42C80000},        {"1E38", 0x7E967699},
      {"1.5F", 0x3FC00000},       {"1e0.0", 0x3F800000},       {"0.000001", 0x358637BD},
  };
  for (const auto& c : cases) {
    std::string text = std::string(c.src) + "\n";
    size_t cursor = 0;
    TToken* t = ReadNumberAt(text, cursor);
    // Each source is consumed whole, even "1.5F" and "1e0.0", whose extra characters only print a
    // note.
    EXPECT_EQ(t->Kind, tkFloat) << c.src;
    EXPECT_EQ(ConstantBits(t), c.bits) << c.src << std::hex << " got " << ConstantBits(t);
    // The token's double equals the float32 bits widened back, not the parsed double.
    EXPECT_EQ(ConstantFloat(t), SingleToDouble(c.bits)) << c.src;
    EXPECT_EQ(cursor, std::string(c.src).size()) << c.src;
    FreeTokenChain(t);
  }
  // Digits dropped after the ninth still count in the scale.
  EXPECT_EQ(ParseFloatLiteral("1.2345678901e0"), ParseFloatLiteral("1.2345678901"));
  // Both keep the digits 123456789 and a scale of 10^4, so dropped digits change nothing but the
  // scale.
  EXPECT_EQ(ParseFloatLiteral("1234567890123.0"), ParseFloatLiteral("1.234567890123e12"));
}

// Each of these is refused twice: the parser clears ok, and the token reader returns a token of
// kind 0.
TEST(Literals, FloatsOutsideTheTableAreRefused) {
  for (const char* src : {"1e50", "1e-80", "3.5e38", "9e99999999999999999999"}) {
    bool ok = true;
    ParseFloatLiteral(src, &ok);
    EXPECT_FALSE(ok) << src;
    std::string text = std::string(src) + "\n";
    size_t cursor = 0;
    TToken* t = ReadNumberAt(text, cursor);
    EXPECT_EQ(t->Kind, 0u) << src;
    FreeTokenChain(t);
  }
  // 1e-50 is accepted and gives zero bits. 3.4e38 is accepted with bits below the largest finite
  // float32, 0x7F7FFFFF.
  bool ok = false;
  EXPECT_EQ(DoubleToSingle(ParseFloatLiteral("1e-50", &ok)), 0u);  // underflows to zero
  EXPECT_TRUE(ok);
  EXPECT_EQ(DoubleToSingle(ParseFloatLiteral("3.4e38", &ok)), 0x7F7FC99Eu);
  EXPECT_TRUE(ok);
}

TEST(Literals, FloatInvalidCharactersOnlyPrint) {
  // Both parses print to stdout, with two different texts, yet record no error. Each still returns
  // the value of the digits before the bad character.
  ResetMessages();  // only this test's messages count, whatever ran before it
  testing::internal::CaptureStdout();
  EXPECT_EQ(ParseFloatLiteral("1.5F"), 1.5);
  EXPECT_EQ(ParseFloatLiteral("1e0.0"), 1.0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Invalid Number\nInvalid Number!\n");
  EXPECT_FALSE(HaveErrors());
}

TEST(Literals, IntegerConversions) {
  uint64_t v = 0;
  std::string failure;
  // A non-digit fails and reports its text through the optional string.
  EXPECT_FALSE(DecimalToInt64("12A", v, &failure));
  EXPECT_EQ(failure, "Integer conversion error");
  EXPECT_TRUE(DecimalToInt64("18446744073709551615", v));
  EXPECT_EQ(v, UINT64_MAX);
  // One past UINT64_MAX still returns true and saturates, and so does the hex form. The "$", "%"
  // and "%%" prefixes are part of the input, and hex digits are read in either case. "%%33" is 3 *
  // 4 + 3 = 15.
  EXPECT_TRUE(DecimalToInt64("18446744073709551616", v));
  EXPECT_EQ(v, UINT64_MAX);  // overflow of 64 bits saturates
  EXPECT_TRUE(HexToInt("$fF", v));
  EXPECT_EQ(v, 0xFFu);
  EXPECT_TRUE(HexToInt("$10000000000000000", v));
  EXPECT_EQ(v, UINT64_MAX);
  EXPECT_TRUE(BinaryToInt("%101", v));
  EXPECT_EQ(v, 5u);
  EXPECT_TRUE(QuaternaryToInt("%%33", v));
  EXPECT_EQ(v, 15u);
}

TEST(Literals, SingleMultiplyHelpers) {
  // Unpacking puts the implicit leading one at bit 29, so 1.0 gives 1 << 29 with exponent 127.
  TUnpackedSingle one = UnpackSingle(0x3F800000);
  EXPECT_EQ(one.Mantissa, 1u << 29);
  EXPECT_EQ(one.Exponent, 127);
  TUnpackedSingle zero = UnpackSingle(0);
  EXPECT_EQ(zero.Mantissa, 0u);
  EXPECT_EQ(zero.Exponent, 0);
  // Subnormals are normalised: the top fraction bit shifts to bit 29 with exponent 0, and the next
  // bit down gives exponent -1.
  TUnpackedSingle sub = UnpackSingle(0x00400000);  // bit 22: exponent 0
  EXPECT_EQ(sub.Mantissa, 1u << 29);
  EXPECT_EQ(sub.Exponent, 0);
  TUnpackedSingle sub2 = UnpackSingle(0x00200000);
  EXPECT_EQ(sub2.Exponent, -1);
  EXPECT_EQ(PackSingle(0, 1u << 29, 127), 0x3F800000u);
  // A zero mantissa packs to zero whatever the exponent.
  EXPECT_EQ(PackSingle(0, 0, 99), 0u);
  EXPECT_EQ(MulSingle(0x40000000, 0x40400000), 0x40C00000u);  // 2 * 3
  bool overflow = false;
  // 2^127 squared is past float32, so the flag is raised.
  MulSingle(0x7F000000, 0x7F000000, &overflow);
  EXPECT_TRUE(overflow);
  // Entry 37 holds 1.0, and the neighbours and ends show entry i holding 10^(i - 37). The table
  // spans 1e-37 at 0 to 1e38 at 75.
  EXPECT_EQ(PowersOfTen[0], 0x02081CEAu);
  EXPECT_EQ(PowersOfTen[36], 0x3DCCCCCDu);
  EXPECT_EQ(PowersOfTen[37], 0x3F800000u);
  EXPECT_EQ(PowersOfTen[38], 0x41200000u);
  EXPECT_EQ(PowersOfTen[75], 0x7E967699u);
}

std::string Dump(TToken* t) {
  std::string s;
  // Each token prints as Text/Value2 followed by a space, trailing space included.
  for (; t; t = t->Next) s += t->Text + "/" + std::to_string(t->Value2) + " ";
  return s;
}

TEST(Literals, StringLiterals) {
  ResetMessages();
  std::string text = "x \"AB\tc\" y\n";
  // Cursor 2 is the opening quote. Each character becomes its own quoted constant, with a comma
  // token of Value2 -1 between each pair. The cursor ends at 8, just past the closing quote.
  size_t cursor = 2;
  TToken* t = ReadStringAt(text, cursor, 4);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(Dump(t), "\"A\"/65 ,/-1 \"B\"/66 ,/-1 \"\t\"/9 ,/-1 \"c\"/99 ");
  EXPECT_EQ(cursor, 8u);
  EXPECT_EQ(t->Line, 4);
  EXPECT_EQ(t->Kind, tkConstant);
  EXPECT_EQ(t->Next->Kind, tkComma);
  // The comma takes the column of the character after it: "B" sits at 4.
  EXPECT_EQ(t->Next->MsgColumn, 4);
  EXPECT_EQ(t->Next->Prev, t);
  EXPECT_EQ(t->Prev, nullptr);
  FreeTokenChain(t);

  // A single character gives a lone constant with no comma after it.
  text = "\"A\"\n";
  cursor = 0;
  t = ReadStringAt(text, cursor, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Next, nullptr);
  EXPECT_EQ(ConstantValue(t), 65);
  FreeTokenChain(t);
  EXPECT_FALSE(HaveErrors());
}

TEST(Literals, StringLiteralErrors) {
  ResetMessages();
  Messages.CurrentObjectName = "t";
  std::string text = "ab\n  x := \"\"\n";
  // Cursor 10 is the first of two adjacent quotes. The reader returns nothing and stops on the
  // second quote, at 11.
  size_t cursor = 10;
  EXPECT_EQ(ReadStringAt(text, cursor, 1, 3), nullptr);
  EXPECT_EQ(cursor, 11u);  // on the second quote
  ASSERT_EQ(Messages.ErrorCount, 1);
  EXPECT_EQ(Messages.ErrorTable[0].Message, "t - Error at (2,8) Nil char/string length!");

  // An unclosed string stops at the line end. Messages accumulate, so its message is the second
  // one in the table.
  text = "  \"abc\n";
  cursor = 2;
  EXPECT_EQ(ReadStringAt(text, cursor, 5), nullptr);
  EXPECT_EQ(cursor, 6u);  // at the line end
  ASSERT_EQ(Messages.ErrorCount, 2);
  EXPECT_EQ(Messages.ErrorTable[1].Message, "t - Error at (6,3) String missing '\"'");
  // Clearing the table keeps these errors out of later tests.
  ResetMessages();
}

}  // namespace
