// Constant pushes, jump and address encodings, the folds and the layout of a
// method's code chain into the object image.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "emit.h"
#include "messages.h"
#include "object_loader.h"
#include "settings.h"
#include "support/hex.h"
#include "token_roles.h"
#include "tokens.h"

namespace {

using tvktest::Hex;

// Hex of a raw byte range, built on the string form; the fixture uses it to dump a span of the
// object image.
std::string Hex(const uint8_t* p, size_t n) { return Hex(std::string(reinterpret_cast<const char*>(p), n)); }

// Sets Settings.OptimiseFlags for one scope and puts the earlier value back on destruction, so one
// case's flags never reach later cases or tests.
struct Flags {
  explicit Flags(int32_t f) : saved(Settings.OptimiseFlags) { Settings.OptimiseFlags = f; }
  ~Flags() { Settings.OptimiseFlags = saved; }
  int32_t saved;
};

// Builds a code chain token by token, as the statement compiler does.
// Code chains by hand, on the compiler's own chain builder.
class ChainBuilder {
 public:
  // Appends a token with the given bytes as its code, plus a kind and Value2, because the fold
  // tests depend on those fields. It returns the appended token so that callers can adjust it
  // further.
  TToken* Code(const std::string& bytes, uint32_t kind = 0, int32_t value2 = -1) {
    TToken* t = NewToken();
    t->Code = bytes;
    t->Kind = kind;
    t->Value2 = value2;
    return chain_.Add(t);
  }
  // A constant push: the bytes EncodeConstant gives without noMask, tagged ckConstant, with the
  // value kept in Value2.
  TToken* Push(uint32_t value) {
    return Code(EncodeConstant(value, false), ckConstant, static_cast<int32_t>(value));
  }
  // A one-byte operator token of 0xE0 plus op, so op 0x0C writes EC and 0x14 writes F4, as the
  // expected bytes below show.
  TToken* MathOp(int32_t op) { return Code(std::string(1, static_cast<char>(0xE0 + op)), ckMathOp, op); }
  // Appends a new label token to the chain and returns the number it took from the table's
  // counter.
  uint32_t Label() { return NewLabel(labels_, chain_); }
  void Ref(int32_t type, uint32_t label) { chain_.Add(LabelReference(type, label)); }
  // The labels made so far, by number.
  TLabelTable& Labels() { return labels_; }
  // Hands the chain over; the builder then owns nothing.
  TToken* Take() { return chain_.Take(); }

 private:
  TLabelTable labels_;
  TChainBuilder chain_;
};

// Each test gets an empty object with zeroed label and fold counters. Tests that loop over cases
// call SetUp again for each case, so messages, counts and WritePos start fresh.
struct ObjectFixture : ::testing::Test {
  void SetUp() override {
    ResetMessages();
    obj = std::make_unique<TPObject>();
    Session.LabelCounter = 0;
    Counters.ConstantsFolded = 0;
  }
  // Hex of every byte written from `from` up to, but not including, WritePos.
  std::string Written(int32_t from) {
    return Hex(obj->ObjectImage + from, static_cast<size_t>(obj->WritePos - from));
  }
  std::unique_ptr<TPObject> obj;
};

}  // namespace

// Each case sets its own optimise flags first, because optGeneric and optBigConstants change the
// form chosen. For example, 255 gives 37 27 without flags but 38 FF under optGeneric, and 256 with
// noMask takes three bytes instead of two.
TEST(EncodeConstant, ShortestFormsInOrder) {
  struct Case {
    uint32_t value;
    int32_t flags;
    bool noMask;
    const char* bytes;
  } cases[] = {
      {0xFFFFFFFF, 0, false, "34"},
      {0, 0, false, "35"},
      {1, 0, false, "36"},
      {2, 0, false, "37 00"},
      {2, optGeneric, false, "38 02"},
      {3, 0, false, "37 21"},
      {255, 0, false, "37 27"},
      {255, optGeneric, false, "38 FF"},
      {256, 0, false, "37 07"},
      {256, optGeneric, false, "37 07"},
      {100, 0, false, "38 64"},
      {1000, 0, false, "39 03 E8"},
      {0x80000000, 0, false, "37 1E"},
      {0x7FFFFFFF, 0, false, "37 3E"},
      {0xFFFFFFFD, 0, false, "37 40"},
      {0xFFFFFFFE, 0, false, "37 60"},
      {0xFFFFFF9C, 0, false, "38 63 E7"},
      {0xFFFFFF9C, optBigConstants, false, "3B FF FF FF 9C"},
      {0xFFFF0001, 0, false, "3B FF FF 00 01"},
      {0xFFFF0002, 0, false, "39 FF FD E7"},
      {0x12345678, 0, false, "3B 12 34 56 78"},
      {0x10000, 0, false, "37 0F"},
      {0x10001, 0, false, "3A 01 00 01"},
      {2, 0, true, "38 02"},
      {256, 0, true, "39 01 00"},
      {0xFFFFFFFF, 0, true, "34"},
      {1, 0, true, "36"},
  };
  // The Flags guard lives inside the loop, so each case's flags are restored before the next case
  // sets its own.
  for (const Case& c : cases) {
    Flags f(c.flags);
    EXPECT_EQ(Hex(EncodeConstant(c.value, c.noMask)), c.bytes) << std::hex << c.value;
  }
}

// The cases show that one byte covers -64 through 62, that 63 and -65 already take two bytes, and
// that the two-byte form reaches 16383 and -16384.
TEST(EncodeOffsets, JumpAndAddressForms) {
  struct Case {
    int16_t offset;
    const char* bytes;
  } jumps[] = {{0, "00"},     {62, "3E"},    {63, "80 3F"},     {-1, "7F"},
               {-64, "40"},   {-65, "FF BF"}, {300, "81 2C"},    {16383, "BF FF"},
               {-16384, "C0 00"}};
  for (const Case& c : jumps) EXPECT_EQ(Hex(EncodeJumpOffset(c.offset)), c.bytes) << c.offset;
  EXPECT_EQ(Hex(EncodeAddressOffset(5)), "80 05");
  EXPECT_EQ(Hex(EncodeAddressOffset(0x1234)), "92 34");
  // optGeneric stays on for the rest of the test: address offsets then take one byte up to 127,
  // and 128 takes two.
  Flags f(optGeneric);
  EXPECT_EQ(Hex(EncodeAddressOffset(5)), "05");
  EXPECT_EQ(Hex(EncodeAddressOffset(127)), "7F");
  EXPECT_EQ(Hex(EncodeAddressOffset(128)), "80 80");
}

TEST(Labels, NamesAndReferenceTexts) {
  TLabelTable labels;
  // Starting the counter at 0x1A shows that the label's text writes its number as four hex digits.
  labels.Counter = 0x1A;
  TChainBuilder chain;
  uint32_t n = NewLabel(labels, chain);
  EXPECT_EQ(n, 0x1Au);
  EXPECT_EQ(labels.Counter, 0x1Bu);
  TToken* label = chain.Last();
  EXPECT_EQ(label->Text, "Label001A");
  EXPECT_EQ(label->Kind, 0x80000000u);
  EXPECT_EQ(GetLabelToken(labels, n), label);
  // A number past the last label made yields nullptr rather than a token.
  EXPECT_EQ(GetLabelToken(labels, n + 1), nullptr);
  TToken* ref = chain.Add(LabelReference(rtConstantAddress, n));
  EXPECT_EQ(ref->Text, "Constant Address of Label001A");
  EXPECT_TRUE(HoldsReference(ref));
  EXPECT_EQ(ReferenceType(ref), static_cast<uint32_t>(rtConstantAddress));
  EXPECT_EQ(ReferenceLabel(ref), 0x1Au);
  ref = chain.Add(LabelReference(rtPbaseAddress, 3));
  EXPECT_EQ(ref->Text, "PBASE Constant Address of Label0003");
}

TEST(Labels, TableGrowsForAnyStartingCounter) {
  // A body indented far to the right starts the counter beyond the table.
  TLabelTable labels;
  // A counter of 5000 makes NewLabel index far past any initial table size, so the table must grow
  // to hold the token at that number.
  labels.Counter = 5000;
  TChainBuilder chain;
  uint32_t n = NewLabel(labels, chain);
  EXPECT_EQ(GetLabelToken(labels, n), chain.Last());
  EXPECT_GT(labels.Tokens.size(), 5000u);
  labels.Counter = 0;
}

// Each table starts where the one before stopped: the labels of code outside
// a method body are numbered on from the last body.
TEST(Labels, NumberingGoesOnFromTableToTable) {
  // The count carries from one table to the next through Session.LabelCounter, so it is zeroed
  // here and again at the end; without that, later tests would start numbering from 8.
  Session.LabelCounter = 0;
  {
    TLabelTable body;
    EXPECT_EQ(body.Counter, 0u);
    body.Counter = 7;
    TChainBuilder chain;
    EXPECT_EQ(NewLabel(body, chain), 7u);
  }
  {
    TLabelTable outside;
    // Label 7 was used in the body, so this table starts at 8.
    EXPECT_EQ(outside.Counter, 8u);
  }
  Session.LabelCounter = 0;
  TLabelTable next;
  EXPECT_EQ(next.Counter, 0u);
}

// InsertBeforeLabel puts its token directly ahead of the label and InsertAfterLabel directly
// behind it, giving 01, AA, label, BB, 02.
TEST(Labels, InsertBeforeAndAfter) {
  ChainBuilder b;
  b.Code("\x01");
  uint32_t l = b.Label();
  b.Code("\x02");
  TToken* x = NewToken();
  x->Code = "\xAA";
  InsertBeforeLabel(b.Labels(), x, l);
  TToken* y = NewToken();
  y->Code = "\xBB";
  InsertAfterLabel(b.Labels(), y, l);
  std::string all;
  TToken* chain = b.Take();
  // Label tokens have empty code, so they show as L, which places them within the byte sequence.
  for (TToken* t = chain; t; t = t->Next) all += t->Code.empty() ? std::string("L") : Hex(t->Code);
  EXPECT_EQ(all, "01AALBB02");
  FreeTokenChain(chain);
}

TEST_F(ObjectFixture, JumpGrowsToTwoBytesAtOffset63) {
  // An IF over n two-byte statements: push, JZ end, statements, end: return.
  for (int n : {31, 32}) {
    SetUp();
    ChainBuilder b;
    b.Code("\x60");
    // Label created first, as the IF compiler does; code goes in front of it.
    uint32_t end = b.Label();
    InsertBeforeLabel(b.Labels(), LabelReference(rtJz, end), end);
    for (int i = 0; i < n; ++i) {
      TToken* s = NewToken();
      s->Code = std::string("\x36\x61", 2);
      InsertBeforeLabel(b.Labels(), s, end);
    }
    b.Code("\x32");
    obj->WritePos = 16;
    AssembleMethod(obj.get(), b.Take());
    std::string head = Hex(obj->ObjectImage + 16, n == 31 ? 3 : 4);
    EXPECT_EQ(head, n == 31 ? "60 0A 3E" : "60 0A 80 40") << n;
    // Expected WritePos: start at 16, then one leading byte, the jump's 2 or 3 bytes, 2n statement
    // bytes and one final byte.
    EXPECT_EQ(obj->WritePos, 16 + 1 + (n == 31 ? 2 : 3) + 2 * n + 1);
  }
}

TEST_F(ObjectFixture, BackwardJumpsAndRelaxationSettles) {
  ChainBuilder b;
  uint32_t top = b.Label();
  // Seventy bytes put the target beyond the one-byte backward reach of -64, so the jump must take
  // its two-byte form.
  b.Code(std::string(70, '\x35'));
  b.Ref(rtJmp, top);
  b.Code("\x32");
  obj->WritePos = 16;
  AssembleMethod(obj.get(), b.Take());
  // -(70 + 3) = -73 = $FFB7: two-byte backward form.
  EXPECT_EQ(Hex(obj->ObjectImage + 16 + 70, 4), "04 FF B7 32");
  // Sixteen start, 70 fill bytes, 3 jump bytes and 1 final byte.
  EXPECT_EQ(obj->WritePos, 16 + 70 + 3 + 1);
}

TEST_F(ObjectFixture, CaseEndLabelAt255IsPushedAs256) {
  for (int32_t flags : {0, static_cast<int32_t>(optGeneric)}) {
    SetUp();
    Flags f(flags);
    ChainBuilder b;
    uint32_t end = b.Label();
    InsertBeforeLabel(b.Labels(), LabelReference(rtConstantAddress, end), end);
    TToken* fill = NewToken();
    // 255 - 16 - 2 = 237 fill bytes, chosen so that a two-byte push would land the label exactly
    // at 255.
    fill->Code = std::string(255 - 16 - 2, '\x35');
    InsertBeforeLabel(b.Labels(), fill, end);
    b.Code("\x32");
    obj->WritePos = 16;
    // The push starts at 16; with a two-byte push the label would sit at
    // 16 + 2 + 237 = 255.
    AssembleMethod(obj.get(), b.Take());
    // Without flags the push does not stay at two bytes. It grows to three, which moves the label
    // to 256, and the push then holds 256, so push and label agree. Under optGeneric 255 fits in
    // two bytes and the label stays at 255.
    if (flags == 0) {
      EXPECT_EQ(Hex(obj->ObjectImage + 16, 3), "39 01 00");
      EXPECT_EQ(obj->ObjectImage[256], 0x32);
    } else {
      EXPECT_EQ(Hex(obj->ObjectImage + 16, 2), "38 FF");
      EXPECT_EQ(obj->ObjectImage[255], 0x32);
    }
  }
}

TEST_F(ObjectFixture, FoldConstantsCountsEachFold) {
  Flags f(optFoldConstants);
  struct Case {
    const char* what;
    std::function<void(ChainBuilder&)> build;
    const char* bytes;
    int32_t folds;
  } cases[] = {
      {"2 * 3", [](ChainBuilder& b) {
         b.Push(2);
         b.Push(3);
         b.MathOp(0x14);  // *
         b.Code("\x61");
       }, "38 06 61", 1},
      {"1 + (2 + 3)", [](ChainBuilder& b) {
         b.Push(1);
         b.Push(2);
         b.Push(3);
         // The inner 2 + 3 folds first to 5, then 1 + 5 folds to 6: two folds leave the single
         // push 38 06.
         b.MathOp(0x0C);
         b.MathOp(0x0C);
       }, "38 06", 2},
      // (1 + 2) * (3 + 4): a result folds again with the operator behind it.
      {"(1 + 2) * (3 + 4)", [](ChainBuilder& b) {
         b.Push(1);
         b.Push(2);
         b.MathOp(0x0C);
         b.Push(3);
         b.Push(4);
         b.MathOp(0x0C);
         // 1 + 2 folds to 3 and 3 + 4 to 7, then 3 * 7 folds to 21 = 0x15: three folds, one push.
         b.MathOp(0x14);
       }, "38 15", 3},
      // A unary operator between the constants ends the run.
      {"2 + -3", [](ChainBuilder& b) {
         b.Push(2);
         b.Push(3);
         // A token of kind tkUnary with Value2 6 sits between the pushes, so neither the unary
         // operator nor the addition folds, and all bytes stay as written.
         b.Code("\xE6", tkUnary, 6);
         b.MathOp(0x0C);
       }, "37 00 37 21 E6 EC", 0},
  };
  for (const Case& c : cases) {
    SetUp();
    ChainBuilder b;
    c.build(b);
    AssembleMethod(obj.get(), b.Take());
    EXPECT_EQ(Written(0), c.bytes) << c.what;
    EXPECT_EQ(Counters.ConstantsFolded, c.folds) << c.what;
  }
}

// A fold must give what the chip's interpreter computes, or leave the
// operation to the chip: counts are taken modulo 32, a reverse count of 0
// reverses all 32 bits, and a division by zero is not folded.
TEST_F(ObjectFixture, FoldConstantsGivesTheChipsValue) {
  Flags f(optFoldConstants);
  struct Case {
    uint32_t a;
    int32_t op;
    uint32_t b;
    bool folds;
    uint32_t value;
  } cases[] = {
      {0xFFFFFFF8, 14, 33, true, 0xFFFFFFFC},  // -8 ~> 33
      {0x40000000, 14, 32, true, 0x40000000},
      {0x80000000, 14, 31, true, 0xFFFFFFFF},
      {0x80000000, 14, 40, true, 0xFF800000},
      {7, 15, 0, true, 0xE0000000},            // 7 >< 0
      {7, 15, 40, true, 0x000000E0},
      {7, 15, 33, true, 1},
      {7, 15, 32, true, 0xE0000000},
      {0xB, 15, 4, true, 0xD},
      {0x80000000, 22, 0xFFFFFFFF, true, 0x80000000},  // $8000_0000 / -1
      {0xFFFFFFF9, 22, 2, true, 0xFFFFFFFD},
      {0x80000000, 23, 0xFFFFFFFF, true, 0},
      {0xFFFFFFF9, 23, 2, true, 0xFFFFFFFF},
      {5, 22, 0, false, 0},
      {5, 23, 0, false, 0},
      {1, 3, 33, true, 2},                      // <<
      {0x80000000, 2, 63, true, 1},             // >>
      {1, 0, 33, true, 0x80000000},             // ->
      {0x80000000, 1, 32, true, 0x80000000},    // <-
      {0x80000000, 21, 0x80000000, true, 0x40000000},  // **
      {0x10000, 20, 0x10000, true, 0},          // *
  };
  // Each case pushes a, pushes b and applies op. A fold must leave only the push of the expected
  // value; otherwise the three tokens stay exactly as built.
  for (const Case& c : cases) {
    SetUp();
    ChainBuilder b;
    b.Push(c.a);
    b.Push(c.b);
    b.MathOp(c.op);
    AssembleMethod(obj.get(), b.Take());
    // The expected bytes come from EncodeConstant itself, so the cases check the folded value
    // rather than any particular push form.
    std::string expected = c.folds ? Hex(EncodeConstant(c.value, false))
                                   : Hex(EncodeConstant(c.a, false) + EncodeConstant(c.b, false) +
                                         std::string(1, static_cast<char>(0xE0 + c.op)));
    EXPECT_EQ(Written(0), expected) << c.a << " op " << c.op << " " << c.b;
    EXPECT_EQ(Counters.ConstantsFolded, c.folds ? 1 : 0) << c.a << " op " << c.op << " " << c.b;
  }
}

TEST_F(ObjectFixture, FoldUnaryMinusWhenNotLonger) {
  Flags f(optFoldUnary);
  struct Case {
    uint32_t value;
    const char* bytes;
  } cases[] = {{1, "34"}, {2, "37 60"}, {1000, "39 03 E7 E7"}};
  for (const Case& c : cases) {
    SetUp();
    ChainBuilder b;
    b.Push(c.value);
    b.Code("\xE6", tkUnary, 6);
    AssembleMethod(obj.get(), b.Take());
    EXPECT_EQ(Written(0), c.bytes) << c.value;
  }
}

TEST_F(ObjectFixture, RawBytecodeIsNeverFolded) {
  Flags f(optFoldConstants | optFoldUnary);
  ChainBuilder b;
  // ckRawBytes keeps these bytes out of every fold, even though 37 00 is exactly how the constant
  // 2 encodes.
  b.Code(std::string("\x37\x00", 2), ckRawBytes, 0);
  b.Push(3);
  b.MathOp(0x0C);
  b.Push(5);
  // A raw E6 is not taken for the unary token, so the push of 5 ahead of it stays unnegated.
  b.Code("\xE6", ckRawBytes, 0);
  AssembleMethod(obj.get(), b.Take());
  EXPECT_EQ(Written(0), "37 00 37 21 EC 38 05 E6");
  EXPECT_EQ(Counters.ConstantsFolded, 0);
  // Raw bytes that still carry the plain Constant kind are not taken for a
  // push either.
  SetUp();
  ChainBuilder c;
  // The expected bytes keep 38, 37 21 and EC as built: 3 is not added to the lone 38, and the
  // later 38 is not negated by the unary token.
  c.Code("\x38", ckConstant, 0);
  c.Push(3);
  c.MathOp(0x0C);
  c.Code("\x38", ckConstant, 0);
  c.Code("\xE6", tkUnary, 6);
  AssembleMethod(obj.get(), c.Take());
  EXPECT_EQ(Written(0), "38 37 21 EC 38 E6");
}

TEST_F(ObjectFixture, StringDataMovesBehindTheReturnInLabelOrder) {
  ChainBuilder b;
  // Two STRINGs, the second created with the higher number, as in source.
  uint32_t s1, s2;
  b.Code("\x01");
  s1 = b.Label();
  // The string's bytes sit on the label token itself as its Code; the kind ckStringLabel is what
  // sets them apart from code.
  GetLabelToken(b.Labels(), s1)->Code = std::string("Hi\0", 3);
  GetLabelToken(b.Labels(), s1)->Kind = ckStringLabel;
  b.Ref(rtPbaseAddress, s1);
  s2 = b.Label();
  GetLabelToken(b.Labels(), s2)->Code = std::string("A\0", 2);
  GetLabelToken(b.Labels(), s2)->Kind = ckStringLabel;
  b.Ref(rtPbaseAddress, s2);
  b.Code("\x32");
  obj->WritePos = 4;
  AssembleMethod(obj.get(), b.Take());
  // 01, 87 80 0C, 87 80 0F, 32, "Hi",0 at 12, "A",0 at 15
  EXPECT_EQ(Written(4), "01 87 80 0C 87 80 0F 32 48 69 00 41 00");
}

TEST_F(ObjectFixture, EveryReferenceTypeEncodes) {
  ChainBuilder b;
  uint32_t l = b.Label();
  b.Ref(rtJmp, l);
  b.Ref(rtTjz, l);
  b.Ref(rtJz, l);
  b.Ref(rtJnz, l);
  b.Ref(rtCaseDone, l);
  b.Ref(rtCaseValue, l);
  b.Ref(rtCaseRange, l);
  b.Ref(rtDjnz, l);
  // PrefixLen 2 keeps 66 02 ahead of the offset that rtRepeatVar adds, which shows up as 66 02 6E
  // in the expected bytes.
  TToken* var = b.Code("\x66\x02");
  var->Kind = ckLabel;
  var->PrefixLen = 2;
  SetReference(var, rtRepeatVar, l);
  b.Code("\x32");
  obj->WritePos = 0x20;
  AssembleMethod(obj.get(), b.Take());
  // The label is at 0x20, ahead of every reference. The JMP's two bytes end at 0x22, so its offset
  // is -2, written 7E.
  EXPECT_EQ(Written(0x20), "04 7E 08 7C 0A 7A 0B 78 0C 0D 75 0E 73 09 71 66 02 6E 32");
}

TEST_F(ObjectFixture, JumpBeyondTwoByteRangeIsAnError) {
  ChainBuilder b;
  uint32_t end = b.Label();
  InsertBeforeLabel(b.Labels(), LabelReference(rtJmp, end), end);
  TToken* fill = NewToken();
  // 17000 fill bytes is past 16383, the farthest forward offset the two-byte form reaches.
  fill->Code = std::string(17000, '\x35');
  InsertBeforeLabel(b.Labels(), fill, end);
  AssembleMethod(obj.get(), b.Take());
  EXPECT_TRUE(HaveErrors());
  EXPECT_NE(Messages.ErrorTable[0].Message.find("Jump offset out of range"), std::string::npos);
}

TEST_F(ObjectFixture, MethodEndingAtTheImageEnd) {
  // The last byte of the image ($7FFF) is never written: a method reaching it
  // is an error, one ending just below it is not.
  struct Case {
    int32_t start;
    bool error;
  } cases[] = {{0x7FFF - 3, false}, {0x7FFF - 2, true}, {0x7FFF, true}};
  // Starting at 0x7FFF - 3, the three bytes end at 0x7FFE. One byte later, they would reach
  // 0x7FFF.
  for (const Case& c : cases) {
    SetUp();
    ChainBuilder b;
    b.Code("\x35\x36");
    b.Code("\x32");
    obj->WritePos = c.start;
    AssembleMethod(obj.get(), b.Take());
    EXPECT_EQ(HaveErrors(), c.error) << c.start;
    if (!c.error) {
      EXPECT_EQ(Written(c.start), "35 36 32");
      EXPECT_EQ(obj->WritePos, 0x7FFF);
    } else {
      EXPECT_NE(Messages.ErrorTable[0].Message.find("exceeds size of memory"), std::string::npos);
      // After the error WritePos is still left at 0x7FFF.
      EXPECT_EQ(obj->WritePos, 0x7FFF) << c.start;
    }
  }
}

// Turns listing output on for one scope and restores the earlier setting afterwards, in the same
// way as Flags.
struct ListingOn {
  ListingOn() : saved(Settings.MakeListing) { Settings.MakeListing = true; }
  ~ListingOn() { Settings.MakeListing = saved; }
  bool saved;
};

// Exact whole-line match, so the listing rows must carry no trailing text.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& s : lines)
    if (s == line) return true;
  return false;
}

TEST_F(ObjectFixture, ListingRowsForAJump) {
  ListingOn on;
  obj->Base = 0x10;
  // A JMP at object address $0020 to a label at $0024.
  ChainBuilder c;
  // Setting the counter to 2 before any label lets the reference name Label0002 ahead of the label
  // made after the jump.
  c.Labels().Counter = 2;
  c.Code(std::string(4, '\x35'));
  c.Ref(rtJmp, c.Labels().Counter);  // the label is made just below
  c.Code(std::string(2, '\x35'));
  c.Label();
  c.Code("\x32");
  // The jump sits at object address 0x1C + 4 = 0x20, its target at 0x24. The listing adds Base
  // 0x10, giving 0030 and 0034.
  obj->WritePos = 0x1C;
  AssembleMethod(obj.get(), c.Take());
  const std::vector<std::string>& lines = obj->ListingLines;
  EXPECT_TRUE(Contains(lines, "Addr : 0030: JMP Label0002"));
  EXPECT_TRUE(Contains(lines, "Addr : 0034: Label0002"));
  bool sawJump = false;
  for (const std::string& s : lines) {
    // The row at 0030 must show the bytes 04 02 followed by the decoded target 0034 and the jump's
    // length.
    if (s.rfind("Addr : 0030: ", 0) == 0 && s.find("04 02  : Jmp 0034 2") != std::string::npos)
      sawJump = true;
    if (s.find("  : ") != std::string::npos) {
      EXPECT_GE(s.size(), 45u) << s;  // instruction rows are padded
    }
  }
  EXPECT_TRUE(sawJump);
}

TEST_F(ObjectFixture, ListingDataRowsOfEightBytes) {
  ListingOn on;
  obj->Base = 0x10;
  // 3, 8 and 9 bytes check a short row, exactly one full row and a spill into a second row.
  for (size_t n : {3u, 8u, 9u}) {
    SetUp();
    // SetUp replaces obj, so Base must be set again for each case.
    obj->Base = 0x10;
    ChainBuilder c;
    c.Code("\x32");
    uint32_t l = c.Label();
    std::string data = n == 3 ? std::string("Hi\0", 3) : std::string(n, 'A');
    GetLabelToken(c.Labels(), l)->Code = data;
    GetLabelToken(c.Labels(), l)->Kind = ckStringLabel;
    // The data follows one code byte at object 0x20, so it starts at 0x21, listed as 0031 with
    // Base 0x10.
    obj->WritePos = 0x20;
    AssembleMethod(obj.get(), c.Take());
    std::vector<std::string> rows;
    for (const std::string& s : obj->ListingLines)
      if (s.find("Data : ") != std::string::npos) rows.push_back(s);
    if (n == 3) {
      ASSERT_EQ(rows.size(), 1u);
      // The row prefix is 29 characters, so the padding brings the text column to 45. A zero byte
      // shows as a dot there.
      EXPECT_EQ(rows[0], std::string("Addr : 0031: Data : 48 69 00 ") + std::string(45 - 29, ' ') + "Hi.");
    } else {
      EXPECT_EQ(rows.size(), n == 8 ? 1u : 2u);
      if (n == 9) {
        // The ninth byte begins a second row eight bytes on, at 0031 + 8 = 0039.
        EXPECT_EQ(rows[1].substr(0, 23), "Addr : 0039: Data : 41 ");
      }
    }
  }
}
