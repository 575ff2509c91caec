// Constant pushes, the folds of -O and jump relaxation in programs compiled
// by tvkc -b, compared byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "support/compile.h"
#include "support/hex.h"

using tvktest::CompileObject;
using tvktest::ObjectBuild;
using tvktest::WithoutPadding;

namespace {

std::string Lines(const std::string& body, int n, const std::string& line) {
  std::string s = body;
  for (int i = 0; i < n; ++i) s += line;
  return s;
}

}  // namespace

TEST(ConstantPushes, FormsAndOptions) {
  const std::string src =
      "PUB main\n  result := 256\n  result := -100\n  result := 3\n  result := $7FFFFFFF\n";
  EXPECT_EQ(WithoutPadding(CompileObject(src).Code(1)), "37 07 61 38 63 E7 61 37 21 61 37 3E 61 32");
  EXPECT_EQ(WithoutPadding(CompileObject(src, "-Ob").Code(1)),
            "37 07 61 3B FF FF FF 9C 61 37 21 61 37 3E 61 32");
  EXPECT_EQ(WithoutPadding(CompileObject(src, "-Og").Code(1)), "37 07 61 38 63 E7 61 38 03 61 37 3E 61 32");
}

TEST(ConstantPushes, FoldConstantsIsCounted) {
  const std::string src = "PUB main\n  result := 2 * 3\n";
  ObjectBuild plain = CompileObject(src);
  EXPECT_EQ(WithoutPadding(plain.Code(1)), "37 00 37 21 F4 61 32");
  EXPECT_EQ(plain.out.find("Constants folded"), std::string::npos);
  ObjectBuild folded = CompileObject(src, "-Oc");
  EXPECT_EQ(WithoutPadding(folded.Code(1)), "38 06 61 32");
  EXPECT_NE(folded.out.find("\n1 Constants folded\nCompiled "), std::string::npos) << folded.out;
  // Layout passes compile the method again; the count is of one pass.
  ObjectBuild relinked = CompileObject(src, "-Oc -l");
  EXPECT_EQ(WithoutPadding(relinked.Code(1)), "38 06 61 32");
  EXPECT_NE(relinked.out.find("\n1 Constants folded\nCompiled "), std::string::npos)
      << relinked.out;
}

// What -Oc folds in method code is what the chip computes unfolded: the
// same push as the chip's value written out; a division by zero stays.
TEST(ConstantPushes, FoldConstantsGivesTheChipsValue) {
  struct Case {
    const char* expression;
    const char* value;  // the chip's result, or "" when nothing may fold
  } cases[] = {
      {"-8 ~> 33", "$FFFF_FFFC"},        {"$4000_0000 ~> 32", "$4000_0000"},
      {"7 >< 0", "$E000_0000"},          {"7 >< 40", "$E0"},
      {"7 >< 33", "1"},                  {"$8000_0000 / -1", "$8000_0000"},
      {"$8000_0000 // -1", "0"},         {"5 / 0", ""},
      {"5 // 0", ""},
  };
  for (const Case& c : cases) {
    const std::string line = std::string("PUB main\n  result := ") + c.expression + "\n";
    ObjectBuild folded = CompileObject(line, "-Oc");
    std::string want = *c.value ? CompileObject(std::string("PUB main\n  result := ") + c.value + "\n")
                                      .Code(1)
                                : CompileObject(line).Code(1);
    ASSERT_FALSE(want.empty()) << c.expression;
    EXPECT_EQ(folded.Code(1), want) << c.expression << "\n" << folded.out;
  }
}

TEST(ConstantPushes, RawBytecodeSurvivesTheFolds) {
  // The raw bytes are neither an operand of -Oc nor a push that -Ou negates,
  // and a raw $E6 is no negate either.
  const std::string src =
      "PUB main\n  result := bytecode($38, 5) + 3\n  result := -bytecode($36)\n"
      "  result := 5 + bytecode($E6)\n";
  ObjectBuild b = CompileObject(src, "-Ocu");
  EXPECT_EQ(WithoutPadding(b.Code(1)), "38 05 37 21 EC 61 36 E6 61 38 05 E6 EC 61 32") << b.out;
  EXPECT_EQ(b.out.find("Constants folded"), std::string::npos) << b.out;
}

TEST(Relaxation, IfJumpGrowsAtOffset63) {
  const std::string head = "PUB main\n  if result\n";
  ObjectBuild short31 = CompileObject(Lines(head, 31, "    result := 1\n"));
  EXPECT_EQ(short31.Code(1).substr(0, 8), "60 0A 3E") << short31.out;
  ObjectBuild long63 = CompileObject(Lines(head, 30, "    result := 1\n") + "    result := 100\n");
  EXPECT_EQ(long63.Code(1).substr(0, 11), "60 0A 80 3F") << long63.out;
}

TEST(Relaxation, JumpBeyondTheTwoByteFormIsAnError) {
  // Each body line is four bytes; 4090 of them keep the JZ within 16383.
  const std::string head = "PUB main | a\n  if a\n";
  ObjectBuild fits = CompileObject(Lines(head, 4090, "    a := 1000\n"));
  EXPECT_EQ(fits.Code(1).substr(0, 11), "64 0A BF E8") << fits.out.substr(0, 300);
  ObjectBuild over = CompileObject(Lines(head, 4200, "    a := 1000\n"));
  EXPECT_NE(over.out.find("\nt - Jump offset out of range in method code\n"), std::string::npos)
      << over.out.substr(0, 300);
  EXPECT_TRUE(over.image.empty());
}
