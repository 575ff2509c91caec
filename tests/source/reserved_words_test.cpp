// Reserved-word table: the rows, the sort, the index and the four lookups.
#include <gtest/gtest.h>

#include <set>

#include "reserved_words.h"
#include "tokens.h"

namespace {

class ReservedWordsTest : public ::testing::Test {
 protected:
  void SetUp() override { InitReservedWords(); }
  // Each test starts from the table as InitReservedWords leaves it: rows sorted, the
  // initial-character index built.
  static const TSymType& Row(int i) { return ReservedWords[i]; }
  // Counts rows whose name matches exactly, case included; the bool comparison adds 0 or 1 per
  // row.
  static int Count(const std::string& name) {
    int n = 0;
    for (const auto& r : ReservedWords) n += r.Name == name;
    return n;
  }
};

// The per-kind counts below sum to 243 of the 254 rows; the remaining 11 rows carry other kinds,
// such as tkFloat, tkEquals and tkAt, which are not counted here.
TEST_F(ReservedWordsTest, TableHasEveryRowOnceInItsGroups) {
  std::multiset<uint32_t> kinds;
  for (const auto& r : ReservedWords) {
    ASSERT_FALSE(r.Name.empty());
    kinds.insert(r.Kind);
  }
  // Rows per kind, as the groups list them.
  EXPECT_EQ(kinds.count(tkAsmCondition), 32u);
  EXPECT_EQ(kinds.count(tkAsmEffect), 4u);
  EXPECT_EQ(kinds.count(tkFlow), 15u);
  EXPECT_EQ(kinds.count(tkRegister), 17u);
  EXPECT_EQ(kinds.count(tkConstant), 15u);
  EXPECT_EQ(kinds.count(tkSpinMethod), 6u);
  EXPECT_EQ(kinds.count(tkSize), 3u);
  EXPECT_EQ(kinds.count(tkUnary), 11u);
  // "|" is stored as tkMathOp | tkBar, and a multiset counts exact Kind values, so both values are
  // added to reach the 25 math operators.
  EXPECT_EQ(kinds.count(tkMathOp) + kinds.count(tkMathOp | tkBar), 25u);
  EXPECT_EQ(kinds.count(tkOperator), 6u);
  // Rows flagged both Spin and assembly instruction are counted apart from rows carrying only one
  // of the two flags.
  EXPECT_EQ(kinds.count(tkSpinInstruction | tkAsmInstruction), 12u);
  EXPECT_EQ(kinds.count(tkSpinInstruction), 25u);
  EXPECT_EQ(kinds.count(tkAsmInstruction), 72u);
  // Only the intended names repeat.
  EXPECT_EQ(Count("+"), 2);
  EXPECT_EQ(Count("-"), 2);
  EXPECT_EQ(Count("AND"), 2);
  EXPECT_EQ(Count("OR"), 2);
  EXPECT_EQ(Count("ANDN"), 2);
  std::set<std::string> names;
  for (const auto& r : ReservedWords) names.emplace(r.Name);
  // 254 rows, with five names appearing twice, give 249 distinct names.
  EXPECT_EQ(names.size(), 254u - 5u);
}

TEST_F(ReservedWordsTest, SortedByUnsignedBytesWithStableTies) {
  const char* head[] = {"!", "#", "#>", "&", "*", "**", "+", "+", "++", ","};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Row(i).Name, head[i]) << i;
  // The two "+" rows compare equal, so the unary row staying ahead of the binary one shows that
  // the sort keeps ties in their original order.
  EXPECT_EQ(Row(6).Kind, tkUnary);  // unary "+" before binary "+"
  EXPECT_EQ(Row(7).Kind, tkMathOp);
  const char* tail[] = {"\\", "^", "^^", "|", "|<", "|>", "||", "~", "~>", "~~"};
  // The tail starts at row 244, so these ten checks cover rows 244 to 253, the last of 254.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Row(244 + i).Name, tail[i]) << i;
  // std::string::compare goes through char_traits<char>, which orders bytes as unsigned char, so
  // bytes with the top bit set sort after ASCII; equal neighbours pass because of the <=.
  for (int i = 0; i + 1 < kReservedWordCount; ++i)
    EXPECT_LE(Row(i).Name.compare(Row(i + 1).Name), 0) << Row(i).Name;
}

TEST_F(ReservedWordsTest, IndexPointsAtFirstRowOfEachInitial) {
  EXPECT_EQ(Row(ReservedIndex['A']).Name, "ABORT");
  EXPECT_EQ(Row(ReservedIndex['~']).Name, "~");
  // Only upper-case initials are indexed, and characters that start no reserved word map to -1.
  EXPECT_EQ(ReservedIndex['a'], -1);
  EXPECT_EQ(ReservedIndex['$'], -1);
  EXPECT_EQ(ReservedIndex['!'], 0);
  for (int c = 0; c < 256; ++c) {
    int i = ReservedIndex[c];
    if (i < 0) continue;
    EXPECT_EQ(static_cast<unsigned char>(Row(i).Name[0]), c);
    if (i > 0) {
      // A different initial on the row before shows that the index holds the first row of its
      // group, not just any row of it.
      EXPECT_NE(static_cast<unsigned char>(Row(i - 1).Name[0]), c);
    }
  }
}

TEST_F(ReservedWordsTest, LookupsAndTheirMissValues) {
  int mov = FindReservedWord("MOV");
  ASSERT_GE(mov, 0);
  // Lookup folds case, so any spelling of MOV finds the same row.
  EXPECT_EQ(FindReservedWord("mov"), mov);
  EXPECT_EQ(FindReservedWord("Mov"), mov);
  EXPECT_EQ(Row(mov).Value1, 0x00030028u);
  EXPECT_EQ(FindReservedWord(""), -1);
  EXPECT_EQ(FindReservedWord("MOVE"), -1);
  EXPECT_EQ(FindReservedWord("$"), -1);

  // "-" has two rows; the flag chooses the unary row or the binary one, and their Value1 and
  // Value2 differ (1 and 6 against 6 and 0x0D).
  int bin = FindReservedWordUnary("-", false);
  int un = FindReservedWordUnary("-", true);
  ASSERT_GE(bin, 0);
  ASSERT_GE(un, 0);
  EXPECT_EQ(Row(bin).Value1, 6u);
  EXPECT_EQ(Row(bin).Value2, 0x0Du);
  EXPECT_EQ(Row(un).Value1, 1u);
  EXPECT_EQ(Row(un).Value2, 6u);
  // "*" has only a binary row, so asking for its unary form misses.
  EXPECT_EQ(FindReservedWordUnary("*", true), -1);
  EXPECT_EQ(FindReservedWordUnary("", true), -1);

  // The plain lookup of AND lands on the math-operator row, the first of the two AND rows.
  int andOp = FindReservedWord("and");
  EXPECT_EQ(Row(andOp).Kind, tkMathOp);
  EXPECT_EQ(Row(andOp).Value1, 10u);
  EXPECT_EQ(Row(andOp).Value2, 0x10u);
  // A mask lookup skips rows whose Kind lacks the given flag, which reaches the assembly AND row.
  int andAsm = FindReservedWordMasked("AND", tkAsmInstruction);
  EXPECT_EQ(Row(andAsm).Value1, 0x00030018u);
  EXPECT_EQ(Row(FindReservedWordMasked("or", tkAsmInstruction)).Value1, 0x0003001Au);
  // On a miss this lookup returns 0, whereas the other lookups return -1.
  EXPECT_EQ(FindReservedWordMasked("", tkAsmInstruction), 0);
  EXPECT_EQ(FindReservedWordMasked("NOPE", tkAsmInstruction), 0);
  EXPECT_EQ(FindReservedWordLowFlags("NOPE", tkAsmInstruction), -1);
  // CON exists, but no row with that name has the assembly flag, so the flag-checked lookup
  // misses.
  EXPECT_EQ(FindReservedWordLowFlags("CON", tkAsmInstruction), -1);
  // The first of the two ANDN rows answers every lookup.
  EXPECT_EQ(FindReservedWordLowFlags("ANDN", tkAsmInstruction), FindReservedWord("ANDN"));
  // Both ANDN rows sit next to each other, with the second directly after the first.
  EXPECT_EQ(Row(FindReservedWord("ANDN") + 1).Name, "ANDN");

  EXPECT_EQ(FindReservedWord("~~"), kReservedWordCount - 1);
  // Unary "+" sorts first, so the plain lookup and the unary one agree.
  EXPECT_EQ(FindReservedWord("+"), FindReservedWordUnary("+", true));
}

// Names are compared upper-cased, ASCII letters only, with their length: every
// row is found under its lower-cased name, and no byte next to the letters (or
// a letter with its top bit set) is taken for one.
TEST_F(ReservedWordsTest, CaseFoldingTouchesOnlyAsciiLetters) {
  for (int i = 0; i < kReservedWordCount; ++i) {
    std::string lower(Row(i).Name);
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    EXPECT_EQ(FindReservedWord(lower), FindReservedWord(Row(i).Name)) << lower;
    EXPECT_EQ(Row(FindReservedWord(lower)).Name, Row(i).Name) << lower;
  }
  const std::string misses[] = {
      {"`ND"},                    // "a" - 1
      {"{ND"},                    // "z" + 1
      {"@ND"},                    // "A" - 1
      {"[ND"},                    // "Z" + 1
      {"\xE1ND"},                 // "a" with its top bit
      {"\xC1ND"},                 // "A" with its top bit
      {std::string("AND\0", 4)},  // a longer name that starts alike
      {"IF_NC_AND_NZx"},          // longer than every reserved word
      {"if_nc_and_n"},
  };
  for (const std::string& m : misses) EXPECT_EQ(FindReservedWord(m), -1) << m;
  // The longest reserved word matches at its full length, while one character fewer or more
  // misses.
  EXPECT_EQ(FindReservedWord("if_nc_and_nz"), FindReservedWord("IF_NC_AND_NZ"));
  EXPECT_GE(FindReservedWord("IF_NC_AND_NZ"), 0);
}

TEST_F(ReservedWordsTest, ValueWordsOfSelectedRows) {
  // Each case gives the expected Kind, Value1 and Value2 of the row found under its name.
  struct Case {
    const char* name;
    uint32_t kind, v1, v2;
  } cases[] = {
      {"ABORT", tkSpinInstruction, 0, 1},
      {"BYTEFILL", tkSpinInstruction, 0, 0x0300181E},
      {"CLKSET", tkSpinInstruction | tkAsmInstruction, 0x00650003, 0x0200200A},
      {"COGID", tkSpinInstruction | tkAsmInstruction, 0x01610003, 0x0800000B},
      {"COGINIT", tkSpinInstruction | tkAsmInstruction, 0x02650003, 0x34},
      {"STRCOMP", tkSpinInstruction, 0, 0x0A00171D},
      {"STRSIZE", tkSpinInstruction, 0, 0x0900161C},
      {"WAITVID", tkSpinInstruction | tkAsmInstruction, 0x0007003F, 0x02002728},
      {"LOCKNEW", tkSpinInstruction | tkAsmInstruction, 0x04610003, 0x30},
      {"CALL", tkAsmInstruction, 0x00220017, 0},
      {"RET", tkAsmInstruction, 0x00240017, 0},
      {"JMP", tkAsmInstruction, 0x00060017, 0},
      {"RDLONG", tkAsmInstruction, 0x000B0002, 0},
      {"WRBYTE", tkAsmInstruction, 0x000F0000, 0},
      {"NOP", tkAsmInstruction, 0, 0},
      {"FILE", tkAsmInstruction, 0, 0x100004},
      {"PI", tkFloat, 0, 0x40490FDB},
      {"RESULT", tkUniqueName, 0, 0},
      {"NEGX", tkConstant, 0, 0x80000000},
      {"PLL16X", tkConstant, 0, 0x400},
      {"SPR", tkRegister, 0, 0x0E},
      {"VSCL", tkRegister, 0, 0x1FF},
      {"|", tkMathOp | tkBar, 4, 0x0A},
      {":=", tkOperator, 13, 0x45},
      {"=", tkEquals, 12, 0x46},
      {"@@@", tkAt, 0, 3},
      {"NOT", tkUnary, 9, 0x1F},
      {"DAT", tkSpinMethod, 0, btDAT},
      {"QUIT", tkFlow, 0, 27},
      {"WR", tkAsmEffect, 0, 4},
  };
  for (const auto& c : cases) {
    int i = FindReservedWord(c.name);
    ASSERT_GE(i, 0) << c.name;
    EXPECT_EQ(Row(i).Kind, c.kind) << c.name;
    EXPECT_EQ(Row(i).Value1, c.v1) << c.name;
    EXPECT_EQ(Row(i).Value2, c.v2) << c.name;
  }
  for (const char* n : {"IF_BE", "IF_C_OR_Z", "IF_Z_OR_C"})
    EXPECT_EQ(Row(FindReservedWord(n)).Value2, 14u) << n;
  for (const char* n : {"IF_NC_AND_NZ", "IF_NZ_AND_NC", "IF_A"})
    EXPECT_EQ(Row(FindReservedWord(n)).Value2, 1u) << n;
}

TEST_F(ReservedWordsTest, OperatorCharsAndDirectives) {
  std::string ops;
  // Starts at 1, so NUL is never tested as an operator character.
  for (int c = 1; c < 256; ++c)
    if (IsOperatorChar(static_cast<char>(c))) ops += static_cast<char>(c);
  EXPECT_EQ(ops, "!#&*+-./:<=>?@\\^|~");
  // Every operator character is a reserved word on its own, which the
  // tokeniser's longest match relies on.
  for (char c : ops) EXPECT_GE(FindReservedWord(std::string(1, c)), 0) << c;
  EXPECT_EQ(DirectiveTable[0].Name, "#DEFINE");
  // Row 5 shows that directive codes are not simply their positions in the table.
  EXPECT_EQ(DirectiveTable[5].Code, 8u);
  EXPECT_EQ(DirectiveTable[11].Name, "#CRASHME");
  // Twelve directives are followed by a row with an empty name and code 0.
  EXPECT_TRUE(DirectiveTable[12].Name.empty());
  EXPECT_EQ(DirectiveTable[12].Code, 0u);
}

}  // namespace
