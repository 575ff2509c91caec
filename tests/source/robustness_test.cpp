// Arbitrary text never breaks the tokeniser: random sources built from the
// characters that steer it leave well-linked chains, bracket children
// without blank heads, and an empty bracket stack.
#include <gtest/gtest.h>

#include <random>

#include "tokenised.h"
#include "preprocessor.h"
#include "tokeniser.h"

using lextest::Tokenised;

namespace {

// Checks the links of a chain from its first token and of every child
// chain; returns a description of the first fault, or "".
std::string CheckChain(const TToken* first, bool isChild, int depth = 0) {
  if (depth > 40) return "children nested deeper than the bracket stack allows";
  if (isChild && first && first->Prev) return "child chain's first token has a predecessor";
  for (const TToken* t = first; t; t = t->Next) {
    if (t->Next && t->Next->Prev != t) return "broken back link after " + t->Text;
    if (isChild && t == first && t->Kind == 0) return "child chain keeps its blank head";
    if (t->Kind == tkOpenParen || t->Kind == tkOpenSquare) {
      if (t->Child && LastToken(t->Child)->Kind != tkEndOfLine) {
        return "bracket child does not end with an End of Line";
      }
      std::string inner = CheckChain(t->Child, true, depth + 1);
      if (!inner.empty()) return inner;
    } else if (t->Child) {
      return "non-bracket token with a child";
    }
  }
  return "";
}

TEST(TokeniserRobustness, RandomSources) {
  const std::string alphabet =
      "{{}}(()[])\"\"''##$$%%__..ee--++::==<<>>||@@~~!^&*/\\?,,\n\n\n\t   0123456789aZxPUBCONDATifdefn`\x01\xE9";
  std::mt19937 rng(12345);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> len(0, 300);
  for (int round = 0; round < 3000; ++round) {
    std::string src;
    int n = len(rng);
    for (int i = 0; i < n; ++i) {
      char c = alphabet[pick(rng)];
      if (c == '#' && rng() % 2) {
        const char* dirs[] = {"#define A", "#ifdef A", "#ifndef B", "#else", "#endif", "#elseifdef A",
                              "#undef A", "#warn w", "#info i", "#error e", "#crashme", "#elseifndef"};
        src += "\n";
        src += dirs[rng() % 12];
        continue;
      }
      src += c;
    }
    if (round % 7 == 0) src += std::string(1, '\0') + "tail";
    Tokenised t(src, round % 2 ? optExtensions : 0);
    const TToken* chains[] = {t.obj->ConChain, t.obj->VarChain, t.obj->MethodChain, t.obj->DatChain,
                              t.obj->ObjChain};
    for (const TToken* head : chains) {
      ASSERT_EQ(head->Prev, nullptr);
      std::string fault = CheckChain(head->Next, false);
      ASSERT_EQ(fault, "") << "source #" << round << ":\n" << src;
      if (head->Next) {
        ASSERT_EQ(head->Next->Prev, head);
      }
    }
    ASSERT_EQ(BracketDepth(t.read), 0);
    ASSERT_TRUE(t.read.Preprocessor.IfStack.empty());
  }
}

}  // namespace
