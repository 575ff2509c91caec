// Layout passes, watched from inside one compilation: which options run them
// and that they end with every object compiled at its final address.
#include <gtest/gtest.h>

#include "linker.h"
#include "messages.h"
#include "object_loader.h"
#include "reserved_words.h"
#include "session.h"
#include "settings.h"
#include "token_roles.h"
#include "support/run_tool.h"

namespace {

class LayoutPasses : public ::testing::Test {
 protected:
  tvktest::ScratchDir dir;
  void SetUp() override {
    InitReservedWords();
    ResetCompileSession();
    Settings = RunSettings();
    dir.write("top.spin", "OBJ\n  a : \"a\"\nPUB main\n  a.f\nDAT\n  long 1, 2\n");
    dir.write("a.spin", "OBJ\n  b : \"b\"\nPUB f\n  b.f\n");
    dir.write("b.spin", "PUB f\n  result := 7\n");
  }
  void TearDown() override {
    FreeCompileSession();
    Settings = RunSettings();
    Counters = RunCounters();
  }
  bool Compile(const std::string& top = "top") {
    Settings.LibraryPaths = {dir.path()};
    Settings.OutputName = dir.file(top);
    ::testing::internal::CaptureStdout();
    bool ok = CompileTopFile(top);
    ::testing::internal::GetCapturedStdout();
    return ok;
  }
  // Base of every loaded object, and its absolute address in the image.
  std::vector<std::pair<int32_t, int32_t>> Placement() const {
    std::vector<std::pair<int32_t, int32_t>> r;
    bool first = true;
    for (TToken* n = Session.ObjectList->Next; n; n = n->Next) {
      r.push_back({LoadedObject(n)->Base, first ? 16 : LoadedObject(n)->LinkAddress});
      EXPECT_EQ(LoadedObject(n)->Base, LoadedObject(n)->PrevBase) << n->Text;
      first = false;
    }
    return r;
  }
};

TEST_F(LayoutPasses, NoneWithoutListingRemovalOrAbsoluteAddresses) {
  ASSERT_TRUE(Compile());
  for (auto [base, absolute] : Placement()) EXPECT_EQ(base, 16);
}

TEST_F(LayoutPasses, ListingCompilesEveryObjectAtItsFinalAddress) {
  Settings.MakeListing = true;
  ASSERT_TRUE(Compile()) << (Messages.ErrorCount ? Messages.ErrorTable[0].Message : "");
  auto placed = Placement();
  ASSERT_EQ(placed.size(), 3u);
  for (auto [base, absolute] : placed) EXPECT_EQ(base, absolute);
  EXPECT_GT(placed[1].first, 16);
  EXPECT_GT(placed[2].first, placed[1].first);
  EXPECT_TRUE(dir.exists("top.list"));
}

TEST_F(LayoutPasses, RemovalOptionRunsThem) {
  Settings.OptimiseFlags = optRemoveUnused;
  ASSERT_TRUE(Compile());
  for (auto [base, absolute] : Placement()) EXPECT_EQ(base, absolute);
}

TEST_F(LayoutPasses, AbsoluteAddressesRunThemAndClearTheFlag) {
  dir.write("abs.spin", "OBJ\n  a : \"a\"\nPUB main\n  a.f\nDAT\nx long @@@x\n");
  ASSERT_TRUE(Compile("abs"));
  EXPECT_FALSE(Counters.UsedAbsoluteAddress);
  for (auto [base, absolute] : Placement()) EXPECT_EQ(base, absolute);
}

// Objects compiled before a later one turns out to use "@@@" have given up
// their chains; the program is compiled again with every chain kept, and
// comes out as a listing run (which keeps them from the start) makes it.
TEST_F(LayoutPasses, AbsoluteAddressInALateObjectCompilesAgain) {
  dir.write("late.spin", "OBJ\n  a : \"a\"\n  c : \"c\"\nPUB main\n  a.f\n  c.f\n");
  dir.write("c.spin", "PUB f\n  result := @@@x\nDAT\nx long @@@x, 3\n");
  auto image = [this](bool listing) {
    ResetCompileSession();
    Settings.MakeListing = listing;
    Settings.LibraryPaths = {dir.path()};
    Settings.OutputName = dir.file("late");
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(CompileTopFile("late"));
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.substr(0, out.find("Program size")),
              "Loading Object late\nLoading Object a\nLoading Object b\nLoading Object c\n");
    for (auto [base, absolute] : Placement()) EXPECT_EQ(base, absolute);
    TPObject* top = LoadedObject(Session.ObjectList->Next);
    std::string bytes(reinterpret_cast<const char*>(top->ObjectImage), top->ImageLength);
    FreeCompileSession();
    return bytes;
  };
  std::string plain = image(false);
  EXPECT_GT(plain.size(), 16u);
  EXPECT_EQ(plain, image(true));
}

}  // namespace
