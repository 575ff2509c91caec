// The linker on hand-built objects: link order and folding, relocation, the
// RAM check, the header words and checksum.
#include <gtest/gtest.h>

#include <cstring>

#include "link_harness.h"
#include "support/run_tool.h"

using linktest::Bytes;
using linktest::LinkHarness;
using linktest::ObjSpec;
using linktest::Sub;

namespace {

class LinkOrder : public LinkHarness {};

TEST_F(LinkOrder, PreOrderWalkBecomesEachObjectBehindItsUsers) {
  Add({"T", 1, {{1, 0}, {3, 0}}, "t"});
  Add({"A", 1, {{2, 0}}, "a"});
  Add({"C", 1, {}, "c"});
  Add({"B", 1, {{2, 0}}, "b"});
  Session.LinkOrder = {"T", "A", "C", "B", "C"};
  OrderAndFoldObjects();
  EXPECT_EQ(Session.LinkOrder, (StringList{"T", "A", "B", "C"}));
  for (int i = 0; i < 256; ++i) EXPECT_EQ(Session.FoldMap[i], i);
}

// The link order names each object as its node does; names that differ only
// in case are twins loaded from two files, and stay two objects.
TEST_F(LinkOrder, RepeatsMatchByTheirExactName) {
  Add({"top", 1, {{1, 0}, {2, 0}}, "t"});
  Add({"Ser", 1, {}, "s"});
  Add({"SER", 1, {}, "S"});
  Session.LinkOrder = {"top", "Ser", "SER", "Ser"};
  OrderAndFoldObjects();
  EXPECT_EQ(Session.LinkOrder, (StringList{"top", "SER", "Ser"}));
}

TEST_F(LinkOrder, IdenticalObjectsFoldIntoTheLaterOne) {
  Add({"T", 1, {{1, 0}, {2, 4}}, "top code"});
  Add({"A", 1, {}, "same"});
  Add({"B", 1, {}, "same"});
  Session.LinkOrder = {"T", "A", "B"};
  bool ok = false;
  Link(&ok);
  ASSERT_TRUE(ok) << (Errors().empty() ? "" : Errors()[0]);
  EXPECT_EQ(Session.LinkOrder, (StringList{"T", "B"}));
  EXPECT_EQ(Session.FoldMap[1], 2);
  EXPECT_EQ(Session.FoldMap[2], 2);
  const uint8_t* image = Top()->ObjectImage;
  // T at $10 is 24 bytes long; B follows at $28. Both entries reach B.
  EXPECT_EQ(ImageLong(image, 0x10 + 8), 0x00000018u);
  EXPECT_EQ(ImageLong(image, 0x10 + 12), 0x00040018u);
  EXPECT_EQ(ImageWord(image, hoVBase), 0x28 + 12);
}

// Objects whose code is the same but whose children differ must stay apart,
// or calls into the children would reach the wrong one.
TEST_F(LinkOrder, SameCodeWithDifferentChildrenDoesNotFold) {
  Add({"T", 1, {{1, 0}, {2, 0}}, "t"});
  Add({"A", 1, {{3, 0}}, "same"});
  Add({"B", 1, {{4, 0}}, "same"});
  Add({"C", 1, {}, "child c"});
  Add({"D", 1, {}, "child d"});
  Session.LinkOrder = {"T", "A", "C", "B", "D"};
  OrderAndFoldObjects();
  EXPECT_EQ(Session.LinkOrder, (StringList{"T", "A", "C", "B", "D"}));
}

TEST_F(LinkOrder, SameCodeWithFoldedChildrenFolds) {
  Add({"T", 1, {{1, 0}, {2, 0}}, "t"});
  Add({"A", 1, {{3, 0}}, "same"});
  Add({"B", 1, {{4, 0}}, "same"});
  Add({"C", 1, {}, "leaf"});
  Add({"D", 1, {}, "leaf"});
  Session.LinkOrder = {"T", "A", "C", "B", "D"};
  bool ok = false;
  Link(&ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(Session.LinkOrder, (StringList{"T", "B", "D"}));
  EXPECT_EQ(Session.FoldMap[3], 4);
  EXPECT_EQ(Session.FoldMap[1], 2);
  const uint8_t* image = Top()->ObjectImage;
  // T: $10, 4 longs of tables + 4 bytes = 20 -> next at $24 (B), B is 16 bytes,
  // D at $34. T's entries both reach B; B's entry reaches D.
  EXPECT_EQ(ImageWord(image, 0x10 + 8), 0x24 - 0x10);
  EXPECT_EQ(ImageWord(image, 0x10 + 12), 0x24 - 0x10);
  EXPECT_EQ(ImageWord(image, 0x24 + 8), 0x34 - 0x24);
}

TEST_F(LinkOrder, SubObjectEntriesWithDifferentVariableOffsetsDoNotFold) {
  Add({"T", 1, {{1, 0}, {2, 0}}, "t"});
  Add({"A", 1, {{3, 0}, {3, 4}}, "same"});
  Add({"B", 1, {{3, 0}, {3, 8}}, "same"});
  Add({"C", 1, {}, "leaf"});
  Session.LinkOrder = {"T", "A", "C", "B", "C"};
  OrderAndFoldObjects();
  EXPECT_EQ(Session.LinkOrder, (StringList{"T", "A", "B", "C"}));
}

TEST_F(LinkOrder, TopObjectIsNeverFoldedAway) {
  Add({"T", 1, {}, "same"});
  Add({"A", 1, {}, "same"});
  Session.LinkOrder = {"T", "A"};
  OrderAndFoldObjects();
  ASSERT_FALSE(Session.LinkOrder.empty());
  EXPECT_EQ(Session.LinkOrder.front(), "T");
}

class Relocation : public LinkHarness {};

TEST_F(Relocation, EntryBecomesDistanceToChildAndKeepsVariableOffset) {
  // T at $10: 1 method, 1 entry naming object 2 with variables 12 bytes in;
  // T is $38 long, so its child lands at $48.
  Add({"T", 1, {{2, 12}}, Bytes(0x38 - 12, 'x'), -1, 16});
  Add({"A", 1, {}, "unused"});
  Add({"B", 1, {}, "child"});
  Session.LinkOrder = {"T", "B"};
  bool ok = false;
  Link(&ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ImageLong(Top()->ObjectImage, 0x10 + 8), 0x000C0038u);
  const TPObject* child = LoadedObject(Session.ObjectList->Next->Next->Next);
  EXPECT_EQ(child->LinkAddress, 0x48);
  EXPECT_EQ(child->CurrentBlock, btCON) << "the address has a field of its own";
}

TEST_F(Relocation, EntryWithoutMarkerIsReported) {
  Add({"T", 1, {{1, 0, 0x44}}, "t"});
  Add({"A", 1, {}, "a"});
  Session.LinkOrder = {"T", "A"};
  bool ok = true;
  Link(&ok);
  EXPECT_FALSE(ok);
  ASSERT_EQ(Errors().size(), 1u);
  // Messages without position name the last object of the link order.
  EXPECT_EQ(Errors()[0], "A - Relocation pointer error!! 4401");
  EXPECT_EQ(ImageWord(Top()->ObjectImage, hoVBase), 0) << "no header words after an error";
}

TEST_F(Relocation, EntryNamingNoObjectIsFatal) {
  Add({"T", 1, {{9, 0}}, "t"});
  Session.LinkOrder = {"T"};
  bool ok = true;
  Link(&ok);
  EXPECT_FALSE(ok);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0], "T - FATAL! Unable to locate Object to fixup!! 9");
}

TEST_F(Relocation, LinkOrderNameWithoutObjectStopsTheLink) {
  Add({"T", 1, {}, "t"});
  Session.LinkOrder = {"T", "Ghost"};
  bool ok = true;
  std::string out = Link(&ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(out.find("Cant locate Object!\n"), std::string::npos);
}

class RamCheck : public LinkHarness {};

TEST_F(RamCheck, TooLargeByTwelveBytesWritesNoFile) {
  tvktest::ScratchDir dir;
  Settings.MakeBinary = true;
  Settings.OutputName = dir.file("big");
  // 16 + length must exceed 32768 - 64 by 12.
  Add({"T", 1, {}, Bytes(32768 - 64 + 12 - 16 - 8, 'z')});
  Session.LinkOrder = {"T"};
  bool ok = true;
  std::string out = Link(&ok);
  EXPECT_FALSE(ok);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0], "T - Binary too large for RAM by 3 Longs");
  EXPECT_EQ(out.find("Program size"), std::string::npos);
  EXPECT_FALSE(dir.exists("big.binary"));
}

TEST_F(RamCheck, ExactlyTheStackReserveLeftStillLinks) {
  Add({"T", 1, {}, Bytes(32768 - 64 - 16 - 8, 'z')});
  Session.LinkOrder = {"T"};
  bool ok = false;
  Link(&ok);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(Errors().empty());
  const uint8_t* image = Top()->ObjectImage;
  EXPECT_EQ(ImageWord(image, hoVBase), 32768 - 64);
  EXPECT_TRUE(ImageChecksumValid(image, ImageWord(image, hoDBase)));
}

TEST_F(RamCheck, VariablesCountTowardsTheTotal) {
  ObjSpec spec{"T", 1, {}, Bytes(32768 - 64 - 16 - 8 - 40, 'z')};
  spec.varSize = 44;  // 4 bytes, one long, too many
  Add(spec);
  Session.LinkOrder = {"T"};
  bool ok = true;
  Link(&ok);
  EXPECT_FALSE(ok);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0], "T - Binary too large for RAM by 1 Longs");
}

class ImageHeader : public LinkHarness {};

// A top object of length $18 whose method 1 starts at offset 8, with 8 bytes
// of variables and a first PUB of one parameter and one local.
TEST_F(ImageHeader, DerivedWordsStackMarkersAndChecksum) {
  ObjSpec spec{"T", 1, {}, Bytes(16, '\x35')};
  spec.varSize = 8;
  spec.firstMethodLongs = 2;
  spec.extraStack = 4;
  Add(spec);
  Session.LinkOrder = {"T"};
  bool ok = false;
  std::string out = Link(&ok);
  ASSERT_TRUE(ok);
  EXPECT_NE(out.find("Program size is 6 longs\n"), std::string::npos);
  const uint8_t* image = Top()->ObjectImage;
  TImageHeader h = ReadImageHeader(image);
  EXPECT_EQ(h.PBASE, 0x10);
  EXPECT_EQ(h.VBASE, 0x28);
  EXPECT_EQ(h.DBASE, 0x38);
  EXPECT_EQ(h.PCURR, 0x18);
  EXPECT_EQ(h.DCURR, 0x44);
  EXPECT_EQ(h.ClockFrequency, 12000000u);
  EXPECT_EQ(h.ClockMode, 0);
  EXPECT_EQ(ImageLong(image, 0x30), StackMarker);
  EXPECT_EQ(ImageLong(image, 0x34), StackMarker);
  for (int a = 0x28; a < 0x30; ++a) EXPECT_EQ(image[a], 0) << a;
  for (int a = 0x38; a < kHubSize; ++a) ASSERT_EQ(image[a], 0) << a;
  EXPECT_EQ(ImageByteSum(image, 0, h.DCURR) & 0xFF, 0u);
  EXPECT_EQ(ImageByteSum(image, 0, kHubSize - 1) & 0xFF, 0u);
  EXPECT_TRUE(ImageChecksumValid(image, h.DBASE));
  // The object moved up behind the header, its own header long first.
  EXPECT_EQ(ImageLong(image, 0x10), 0x00020018u);
  EXPECT_EQ(ImageLong(image, 0x14), 0x00040008u);
  EXPECT_EQ(image[0x18], 0x35);
  EXPECT_EQ(Top()->ImageLength, 0x28);
}

TEST_F(ImageHeader, WithoutVariablesTheMarkersStandAtVbase) {
  Add({"T", 1, {}, Bytes(16, 'q')});
  Session.LinkOrder = {"T"};
  bool ok = false;
  Link(&ok);
  ASSERT_TRUE(ok);
  const uint8_t* image = Top()->ObjectImage;
  EXPECT_EQ(ImageWord(image, hoVBase), 0x28);
  EXPECT_EQ(ImageWord(image, hoDBase), 0x30);
  EXPECT_EQ(ImageLong(image, 0x28), StackMarker);
  EXPECT_EQ(ImageLong(image, 0x2C), StackMarker);
  EXPECT_EQ(ImageWord(image, hoDCurr), 0x34);
}

TEST_F(ImageHeader, ObjectsFollowTheTopInLinkOrder) {
  Add({"T", 2, {{1, 0}, {2, 4}}, Bytes(12, 't'), -1, 8});
  Add({"A", 1, {}, Bytes(4, 'a'), -1, 4});
  Add({"B", 1, {}, Bytes(12, 'b'), -1, 4});
  Session.LinkOrder = {"T", "A", "B"};
  bool ok = false;
  std::string out = Link(&ok);
  ASSERT_TRUE(ok);
  const uint8_t* image = Top()->ObjectImage;
  // T: 6 longs of tables + 8 = 32 bytes at $10; A: 12 at $30; B: 20 at $3C.
  int32_t walk = 0x10;
  std::vector<int32_t> starts;
  while (walk < ImageWord(image, hoVBase)) {
    starts.push_back(walk);
    walk += ImageWord(image, walk);
  }
  EXPECT_EQ(starts, (std::vector<int32_t>{0x10, 0x30, 0x3C}));
  EXPECT_EQ(ImageWord(image, hoVBase), 0x50);
  EXPECT_EQ(ImageWord(image, 0x10 + 12), 0x30 - 0x10);
  EXPECT_EQ(ImageWord(image, 0x10 + 16), 0x3C - 0x10);
  EXPECT_EQ(image[0x30 + 8], 'a');
  EXPECT_EQ(image[0x3C + 8], 'b');
  EXPECT_NE(out.find("Program size is 16 longs\n"), std::string::npos);
}

}  // namespace
