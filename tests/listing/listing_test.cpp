// The listing's formats, the drawn object tree and the linker's listing
// steps on hand-built objects.
#include "hex_text.h"
#include "listing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "messages.h"
#include "object_loader.h"
#include "reserved_words.h"
#include "symbols.h"
#include "support/run_tool.h"
#include "token_roles.h"

namespace {

// ListSeparator is a '|' at each end with 75 '=' between them, 77 characters in all.
TEST(ListingFormats, Separator) {
  std::string s = ListSeparator();
  ASSERT_EQ(s.size(), 77u);
  EXPECT_EQ(s.front(), '|');
  EXPECT_EQ(s.back(), '|');
  EXPECT_EQ(s.substr(1, 75), std::string(75, '='));
}

TEST(ListingFormats, Hex) {
  EXPECT_EQ(Hex4(0x10), "0010");
  EXPECT_EQ(Hex4(0xABCD), "ABCD");
  EXPECT_EQ(Hex8(0xFFFFFFFFu), "FFFFFFFF");
  EXPECT_EQ(Hex8(0x3FC00000u), "3FC00000");
  // The width is a least count of digits: 0x1E9 at width 3 gives "1E9", and 0 at width 2 is padded
  // to "00".
  EXPECT_EQ(HexText(0x1E9, 3), "1E9");
  EXPECT_EQ(HexText(0x12345, 4), "12345") << "a wider value keeps every digit";
  EXPECT_EQ(HexText(0, 2), "00");
  // Even at width 0 one digit is kept.
  EXPECT_EQ(HexText(0xF, 0), "F");
}

struct FloatCase {
  double value;
  const char* text;
};

TEST(ListingFormats, FloatTable) {
  const FloatCase cases[] = {
      {SingleToDouble(0x40490FDB), "3.141592"},
      {1.5, "1.5"},
      {100.0, "100"},
      {-2.5, "-2.5"},
      {1234567.5, "1234567.5"},
      // The point's place counts the sign: past the 8th character is the
      // exponent form, for negative values too; the cut keeps one more.
      {-1234567.0, "-1.234567E0006"},
      {-1234567.5, "-1.234568E0006"},
      {-1000000.0, "-1E0006"},
      {-999999.5, "-999999.5"},
      {-123456.75, "-123456.7"},  // cut, not rounded
      {12345678.0, "1.234568E0007"},
      {-12345678.0, "-1.234568E0007"},
      {0.000001, "1E-0006"},
      {0.00001234, "0.000012"},
      {-0.000002, "-2E-0006"},
      {1e30, "1E0030"},
      {0.0, "0"},
      {1.0, "1"},
      {-1.0, "-1"},
      {0.1, "0.1"},
      {SingleToDouble(0x3DCCCCCD), "0.1"},  // float32 0.1
      {123.456, "123.456"},
      {9999999.0, "9999999"},
      {10000000.0, "1E0007"},
      {2.0 / 3.0, "0.666666"},  // cut, not rounded
  };
  // The value itself is streamed on failure, so a broken row can be found without counting
  // entries.
  for (const auto& c : cases) EXPECT_EQ(ListingFloatText(c.value), c.text) << c.value;
  // Five significant digits are kept by cutting: 1.23456 gives "1.2345", where rounding would give
  // "1.2346".
  EXPECT_EQ(FormatGeneralFloat(1.23456, 5), "1.2345");
}

// Chains are split on " -> ". An index past the last element, or any index into an empty chain,
// gives "".
TEST(ObjectTreeChains, GetChainElement) {
  EXPECT_EQ(GetChainElement(0, "TOP"), "TOP");
  EXPECT_EQ(GetChainElement(1, "TOP"), "");
  EXPECT_EQ(GetChainElement(0, "TOP -> Alpha -> B"), "TOP");
  EXPECT_EQ(GetChainElement(1, "TOP -> Alpha -> B"), "Alpha");
  EXPECT_EQ(GetChainElement(2, "TOP -> Alpha -> B"), "B");
  EXPECT_EQ(GetChainElement(3, "TOP -> Alpha -> B"), "");
  EXPECT_EQ(GetChainElement(0, ""), "");
  // Only the arrow separates elements, so a space inside a name stays part of it.
  EXPECT_EQ(GetChainElement(1, "a -> b c"), "b c");
}

struct TreeCase {
  std::vector<std::string> chains;
  std::vector<std::string> drawn;
};

// The second and third cases differ only in the length of the middle name, and their expected
// drawings differ beneath it. A single chain is drawn as itself, and no chains give no lines.
TEST(ObjectTreeChains, DrawnExamples) {
  const TreeCase cases[] = {
      {{"demo", "demo -> ser"}, {"demo", "  |", "  +-ser"}},
      {{"TOP", "TOP -> Alpha", "TOP -> Alpha -> B", "TOP -> C"},
       {"TOP", " |", " +-Alpha", " |   |", " |   +--B", " |", " +-C"}},
      {{"TOP", "TOP -> A", "TOP -> A -> B", "TOP -> C"},
       {"TOP", " |", " +-A", " |  ", " |  B", " |", " +-C"}},
      {{"t"}, {"t"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    // FormatObjectTree rewrites the list in place, so each case works on a copy of its chains.
    StringList lines = c.chains;
    FormatObjectTree(lines);
    // The last chain names the failing case; the empty case has no last chain, so "" is used
    // instead.
    EXPECT_EQ(lines, c.drawn) << (c.chains.empty() ? "" : c.chains.back());
  }
}

TEST(ObjectTreeChains, DeeperThanTheTableIsCut) {
  // 40 levels: only 33 are drawn, nothing breaks.
  StringList chains;
  // Each chain extends the one before by one level, so there are 40 chains from "L0" to "L0 -> ...
  // -> L39".
  std::string chain = "L0";
  chains.push_back(chain);
  for (int i = 1; i < 40; ++i) {
    chain += " -> L" + std::to_string(i);
    chains.push_back(chain);
  }
  StringList lines = chains;
  FormatObjectTree(lines);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "L0");
  // Levels L0 to L32 are 33 levels, so L32 must be drawn and L33 must not. "L32" is never a
  // substring of a shorter name such as "L3".
  bool saw32 = false, saw33 = false;
  for (const auto& l : lines) {
    if (l.find("L32") != std::string::npos) saw32 = true;
    if (l.find("L33") != std::string::npos) saw33 = true;
  }
  EXPECT_TRUE(saw32);
  EXPECT_FALSE(saw33);
}

// Builds an object with a symbol chain for the head-and-constants step.
struct Fixture : ::testing::Test {
  // The fixture owns this object and frees it, with its symbol chain, in TearDown.
  TPObject* obj = nullptr;
  void SetUp() override {
    obj = new TPObject();
    // The chain starts with a head token, so Add can always append after LastToken.
    obj->Symbols = NewToken();
    // The three Session lists are shared, so they are cleared on both sides of each test to keep
    // tests apart.
    Session.ListingHeader.clear();
    Session.ListingBody.clear();
    Session.ObjectTree.clear();
  }
  void TearDown() override {
    FreeTokenChain(obj->Symbols);
    delete obj;
    Session.ListingHeader.clear();
    Session.ListingBody.clear();
    Session.ObjectTree.clear();
  }
  // Each symbol is appended at the end of the chain, so listings keep insertion order. It is keyed
  // by its upper-case name, and the value goes into Value2.
  TToken* Add(const std::string& name, uint32_t kind, int32_t value, double f = 0) {
    TToken* t = NewToken();
    t->Text = name;
    SetSymbolKey(t, UpperKey(name));
    t->Kind = kind;
    t->Value2 = value;
    SetConstantFloat(t, f);
    TToken* last = LastToken(obj->Symbols);
    last->Next = t;
    t->Prev = last;
    return t;
  }
};

using ListingSteps = Fixture;

TEST_F(ListingSteps, HeadOfPass) {
  Session.ObjectTree = {"demo", "  |", "  +-ser"};
  Session.ListingHeader = {"old"};
  Session.ListingBody = {"old"};
  // The old header is replaced by a separator, the "Objects : -" line, the tree lines and a blank
  // line. The old body is emptied.
  StartListingPass();
  EXPECT_EQ(Session.ListingHeader,
            (StringList{ListSeparator(), "Objects : -", "demo", "  |", "  +-ser", ""}));
  EXPECT_TRUE(Session.ListingBody.empty());
}

TEST_F(ListingSteps, ObjectHeadAndConstants) {
  Add("X", tkConstant, -1);
  Add("F", tkFloat, 0x3FC00000, 1.5);
  Add("v", tkMemory, 0);
  Add("main", tkSpinMethod, 1);
  Add("TRUE", tkConstant, -1);  // a reserved constant added by a lookup
  Add("Big", tkConstant, 0x7FFFFFFF);
  // ListObjectHead replaces the object's lines rather than adding to them.
  obj->ListingLines = {"from the last pass"};
  // Only constants and floats are listed, so "v" and "main" are absent. A constant of -1 is shown
  // as the unsigned 32-bit value FFFFFFFF (4294967295).
  ListObjectHead(obj, "t", 0x10);
  const std::string sep = ListSeparator();
  EXPECT_EQ(obj->ListingLines,
            (StringList{sep, "Object t", "Object Base is 0010", sep, "Object Constants", sep,
                        "Constant X = FFFFFFFF (4294967295)", "Float    F Has Value 3FC00000 (1.5)",
                        "Constant TRUE = FFFFFFFF (4294967295)",
                        "Constant Big = 7FFFFFFF (2147483647)", sep}));
  // One address line per object is appended to the shared header.
  EXPECT_EQ(Session.ListingHeader, (StringList{"Object Address : 0010 : Object Name : t"}));
}

// A reserved constant that a lookup added to the object's own symbols is
// listed like a constant of its CON block.
TEST_F(ListingSteps, ReservedConstantAddedByALookup) {
  // Reserved words must be set up before FindSymbol can resolve "pll16x".
  InitReservedWords();
  TPObject* real = NewObject();
  if (!real->Symbols) real->Symbols = NewToken();
  // This lookup is what puts the reserved constant among the object's symbols, so it is listed
  // next, under its upper-case name.
  EXPECT_NE(FindSymbol(real, "pll16x"), nullptr);
  ListObjectHead(real, "t", 0x10);
  const std::string sep = ListSeparator();
  EXPECT_EQ(real->ListingLines,
            (StringList{sep, "Object t", "Object Base is 0010", sep, "Object Constants", sep,
                        "Constant PLL16X = 00000400 (1024)", sep}));
  FreeObject(real);
}

TEST_F(ListingSteps, ObjectWithoutConstants) {
  ListObjectHead(obj, "sub", 0x2C);
  const std::string sep = ListSeparator();
  // With no constants, the "Object Constants" block is still written and is closed by a second
  // separator.
  EXPECT_EQ(obj->ListingLines,
            (StringList{sep, "Object sub", "Object Base is 002C", sep, "Object Constants", sep, sep}));
}

TEST_F(ListingSteps, ImageInformationAndBody) {
  obj->ListingLines = {"a", "b"};
  // Each call appends the object's lines again; nothing is skipped as a duplicate.
  AppendObjectListing(obj);
  AppendObjectListing(obj);
  EXPECT_EQ(Session.ListingBody, (StringList{"a", "b", "a", "b"}));
  // Arguments map in order to PBASE, VBASE, DBASE, PCURR and DCURR, each as four hex digits,
  // between a blank line and a closing separator.
  AddImageInformation(0x10, 0x1C, 0x24, 0x18, 0x28);
  EXPECT_EQ(Session.ListingHeader,
            (StringList{"", "Binary Image Information :", "PBASE : 0010", "VBASE : 001C",
                        "DBASE : 0024", "PCURR : 0018", "DCURR : 0028", ListSeparator()}));
}

TEST_F(ListingSteps, WritesHeadThenBody) {
  tvktest::ScratchDir dir;
  std::string saved = Settings.OutputName;
  Settings.OutputName = dir.file("out");
  ResetMessages();
  Session.ListingHeader = {"h1", "h2"};
  Session.ListingBody = {"b1"};
  // With no lines of its own in the top object, nothing is written, even though the header and
  // body hold lines.
  EXPECT_FALSE(WriteListingFile(obj));  // no lines of the top object: no file
  EXPECT_FALSE(dir.exists("out.list"));
  obj->ListingLines = {"x"};
  EXPECT_TRUE(WriteListingFile(obj));
  // The file is OutputName plus ".list". The header lines come first, then the body, each ended by
  // "\n". The object's own "x" is not written directly.
  EXPECT_EQ(dir.read("out.list"), "h1\nh2\nb1\n");
  Session.ListingBody = {};
  // A second write rewrites the file from scratch instead of appending to it.
  EXPECT_TRUE(WriteListingFile(obj));  // replaces the file
  EXPECT_EQ(dir.read("out.list"), "h1\nh2\n");
  Settings.OutputName = dir.file("missing/dir/out");
  // A path into a missing directory makes the write throw std::runtime_error.
  EXPECT_THROW(WriteListingFile(obj), std::runtime_error);
  Settings.OutputName = saved;
}

// A method's rows as the emitter hands its tokens over: the heading with its
// locals, then pseudo-token, instruction and data rows, and the source lines.
struct MethodRows : Fixture {
  // These initializers read the settings when the fixture is built, before SetUp changes them, so
  // TearDown can put them back.
  bool savedListing = Settings.MakeListing;
  bool savedSource = Settings.ListSource;
  void SetUp() override {
    Fixture::SetUp();
    Settings.MakeListing = true;
    Settings.ListSource = false;
    // Rows show image offsets plus this base: offset 0x18 is listed as 0028.
    obj->Base = 0x10;
  }
  void TearDown() override {
    Settings.MakeListing = savedListing;
    Settings.ListSource = savedSource;
    Fixture::TearDown();
  }
};

TEST_F(MethodRows, HeadingListsTheLocalsUpToTheFirstGap) {
  TToken* method = Add("go", tkSpinMethod, 1);
  SetMethodParamCount(method, 1);  // one parameter
  // With 12 frame longs and 1 parameter, the heading reports 11 extra stack longs.
  SetMethodFrameLongs(method, 12);  // a, buf[10], t
  // Line indexes SourceLines from zero, so 1 selects the "PUB go" line shown under the heading.
  method->Line = 1;
  obj->SourceLines = {"CON", "PUB go(a) | buf[10], t"};
  SetMethodLocals(method, NewToken());
  // Result at 0 and "a" at 4 are listed as parameters, and "buf" at 8 as a variable. "t" at 48 is
  // not 4 past "buf", and the expected rows stop before it.
  for (auto [name, offset] : {std::pair{"Result", 0}, {"a", 4}, {"buf", 8}, {"t", 48}}) {
    TToken* l = NewToken();
    l->Text = name;
    SetMemoryOffset(l, offset);
    TToken* last = LastToken(MethodLocals(method));
    last->Next = l;
    l->Prev = last;
  }
  ListMethodHead(obj, method);
  TToken* locals = MethodLocals(method);
  // The locals are detached from the method before their chain is freed here.
  SetMethodLocals(method, nullptr);
  FreeTokenChain(locals);
  const std::string sep = ListSeparator();
  EXPECT_EQ(obj->ListingLines,
            (StringList{sep, "Spin Block go with 1 Parameters and 11 Extra Stack Longs. Method 1",
                        "PUB go(a) | buf[10], t", "", "Local Parameter DBASE:0000 - Result",
                        "Local Parameter DBASE:0004 - a", "Local Variable  DBASE:0008 - buf",
                        sep}));
}

TEST_F(MethodRows, CodeThenDataAfterTheLastReturn) {
  const uint8_t code[] = {0x36, 0x33, 'H', 'i', ' ', 't', 'h', 'e', 'r', 'e', 0};
  // The bytes are two instruction bytes followed by the text "Hi there" and a terminating zero.
  std::memcpy(obj->ObjectImage + 0x18, code, sizeof code);
  MethodListing rows(obj, 0x18, 0);
  rows.Label(0x18, "Label0001");
  rows.Bytes(0x18, 0x1A);
  // Bytes after the return are listed as data, eight per row with a text column. The ninth byte, a
  // zero, prints as "." on its own row at 0x32.
  rows.Bytes(0x1A, 0x23);  // 9 bytes of data: a full row and one more
  EXPECT_EQ(obj->ListingLines,
            (StringList{"Addr : 0028: Label0001",
                        "Addr : 0028:             36  : Constant 2 $00000001",
                        "Addr : 0029:             33  : Return value  ",
                        "Addr : 002A: Data : 48 69 20 74 68 65 72 65  Hi there",
                        "Addr : 0032: Data : 00                       ."}));
}

TEST_F(MethodRows, SourceLinesOnlyWithSAndOncePerLine) {
  obj->SourceLines = {"CON", "PUB main", "  x := 1", "", "  y := 2"};
  // A source row is its line number counted from one, 22 spaces, then the text: index 2 prints as
  // "3".
  const std::string gap(22, ' ');
  for (bool withSource : {false, true}) {
    Settings.ListSource = withSource;
    obj->ListingLines.clear();
    MethodListing rows(obj, 0x18, 2);
    for (int32_t line : {2, 2, 0, 1, 3, 4}) rows.SourceLine(line);
    const StringList shown = {"3" + gap + "  x := 1", "5" + gap + "  y := 2"};
    EXPECT_EQ(obj->ListingLines, withSource ? shown : StringList{});
  }
  // A method whose first token has no line shows no source at all.
  obj->ListingLines.clear();
  // A first-token line of 0 suppresses source rows, even though ListSource is still true from the
  // loop's last pass.
  MethodListing rows(obj, 0x18, 0);
  rows.SourceLine(2);
  EXPECT_TRUE(obj->ListingLines.empty());
}

}  // namespace
