// The load of an object tree seen from inside: the object tree lines, the
// load stack, the load-once rule and the link order walk.
#include <gtest/gtest.h>

#include <functional>

#include "messages.h"
#include "object_loader.h"
#include "settings.h"
#include "token_roles.h"
#include "support/in_process.h"

namespace {

struct Loaded {
  StringList tree;
  StringList stack;
  StringList nodes;       // ObjectList texts in load order
  StringList linkOrder;   // BuildLinkOrder of the top object, upper-cased
  StringList fullWalk;    // the pre-order walk with repeats, upper-cased
  std::string printed;
  int errors = 0;
};

// The pre-order walk through the OBJ declarations, every repeat included.
void Walk(const std::string& name, StringList& out) {
  for (TToken* n = Session.ObjectList->Next; n; n = n->Next) {
    if (UpperKey(n->Text) != UpperKey(name)) continue;
    out.push_back(UpperKey(name));
    for (TToken* s = LoadedObject(n)->Symbols->Next; s; s = s->Next)
      if (s->Kind == tkObject) Walk(s->Code, out);
  }
}

// Each name once, at its last place in the walk.
StringList LastAppearances(const StringList& walk) {
  StringList r;
  for (size_t i = 0; i < walk.size(); ++i) {
    bool later = false;
    for (size_t j = i + 1; j < walk.size(); ++j) later = later || walk[j] == walk[i];
    if (!later) r.push_back(walk[i]);
  }
  return r;
}

Loaded Load(const std::vector<std::pair<std::string, std::string>>& files) {
  tvktest::ScratchDir dir;
  tvktest::StartCompileSession(dir, files);
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  LoadObject(files.front().first);
  std::fflush(stdout);
  Loaded l;
  l.printed = testing::internal::GetCapturedStdout();
  l.tree = Session.ObjectTree;
  l.stack = Session.LoadStack;
  l.errors = Messages.ErrorCount;
  for (TToken* n = Session.ObjectList->Next; n; n = n->Next) l.nodes.push_back(n->Text);
  if (!HaveErrors()) {
    BuildLinkOrder(files.front().first);
    for (const auto& s : Session.LinkOrder) l.linkOrder.push_back(UpperKey(s));
    Walk(files.front().first, l.fullWalk);
  }
  FreeCompileSession();
  return l;
}

}  // namespace

TEST(ObjectTree, SharedChildHasOneLineUnderItsFirstParent) {
  Loaded l = Load({{"T", "OBJ\n  a : \"A\"\n  b : \"B\"\nPUB go\n"},
                   {"A", "OBJ\n  c : \"C\"\nPUB go\n"},
                   {"B", "OBJ\n  c : \"C\"\nPUB go\n"},
                   {"C", "PUB go\n"}});
  EXPECT_EQ(l.errors, 0);
  EXPECT_EQ(l.tree, (StringList{"T", "T -> A", "T -> A -> C", "T -> B"}));
  EXPECT_TRUE(l.stack.empty());
  EXPECT_EQ(l.nodes, (StringList{"T", "A", "C", "B"}));
  EXPECT_EQ(l.printed, "Loading Object T\nLoading Object A\nLoading Object C\nLoading Object B\n");
  // The walk reads T, A, C, B, C; each object is kept at its last place.
  EXPECT_EQ(l.fullWalk, (StringList{"T", "A", "C", "B", "C"}));
  EXPECT_EQ(l.linkOrder, (StringList{"T", "A", "B", "C"}));
}

// The link order equals what the linker keeps of the full pre-order walk,
// whatever the shape of the tree and however the names are spelled.
TEST(ObjectTree, LinkOrderKeepsEachObjectAtItsLastPlaceInTheWalk) {
  const std::vector<std::vector<std::pair<std::string, std::string>>> trees = {
      {{"top", "OBJ\n  x[3] : \"lib\"\n  y : \"LIB\"\n  z : \"mid\"\nPUB go\n"},
       {"lib", "PUB go\n"},
       {"mid", "OBJ\n  l : \"Lib\"\n  d : \"deep\"\nPUB go\n"},
       {"deep", "OBJ\n  l : \"lib\"\nPUB go\n"}},
      {{"t", "OBJ\n  a : \"a\"\n  b : \"b\"\n  c : \"c\"\nPUB go\n"},
       {"a", "OBJ\n  b : \"b\"\n  d : \"d\"\nPUB go\n"},
       {"b", "OBJ\n  d : \"d\"\n  e : \"e\"\nPUB go\n"},
       {"c", "OBJ\n  e : \"e\"\n  a : \"a\"\nPUB go\n"},
       {"d", "OBJ\n  e : \"e\"\nPUB go\n"},
       {"e", "PUB go\n"}},
      {{"solo", "PUB go\n"}},
  };
  for (const auto& files : trees) {
    Loaded l = Load(files);
    ASSERT_EQ(l.errors, 0) << files.front().first;
    EXPECT_EQ(l.linkOrder, LastAppearances(l.fullWalk)) << files.front().first;
    EXPECT_TRUE(l.stack.empty());
  }
}

TEST(ObjectTree, LoadStackIsRestoredAfterACircularReference) {
  Loaded l = Load({{"main", "OBJ\n  a : \"A\"\nPUB go\n"},
                   {"A", "OBJ\n  b : \"B\"\nPUB go\n"},
                   {"B", "OBJ\n  a : \"A\"\nPUB go\n"}});
  EXPECT_EQ(l.errors, 1);
  EXPECT_TRUE(l.stack.empty());
  EXPECT_EQ(l.tree, (StringList{"main", "main -> A", "main -> A -> B"}));
}
