// Preprocessor: directives in column 0 under the extensions flag, the
// #IFDEF family with its three states, -D names, and the message directives.
#include <gtest/gtest.h>

#include "tokenised.h"
#include "preprocessor.h"

using lextest::Tokenised;

namespace {

// The extensions bit is what lets column-0 lines act as directives. Passing -1 sets every bit, as
// -Oa does.
constexpr int32_t kX = optExtensions;

TEST(Preprocessor, OnlyWithTheExtensionsFlag) {
  // Without the flag, each directive line is tokenised as ordinary text and nothing is defined.
  Tokenised off("#define X\n#ifdef Y\nz\n#endif\n");
  EXPECT_EQ(off.Con(), "# define X ; # ifdef Y ; z ; # endif ;");
  EXPECT_EQ(Tokenised::Errors(), "");
  Tokenised on("#define X\n#ifdef Y\nz\n#endif\nw\n", kX);
  EXPECT_EQ(on.Con(), "; w ;");
  EXPECT_EQ(Settings.Defines, StringList{"X"});
  Tokenised all("#ifndef Y\nz\n#endif\n", -1);  // -Oa sets every flag
  EXPECT_EQ(all.Con(), "; z ;");
}

TEST(Preprocessor, WhatIsADirective) {
  // Directive names match in any case, while defined names are stored as spelled.
  Tokenised a("#Define A\n#DEFINE B\n#define c\n", kX);
  EXPECT_EQ(Settings.Defines, (StringList{"A", "B", "c"}));
  EXPECT_EQ(a.Con(), ";");
  // No such directive, indented, or inside a comment: ordinary text.
  Tokenised b("#IF X\n#ELSEIF Y\n #define Z\n{\n#define W }\n#defineV\n", kX);
  EXPECT_EQ(b.Con(), "# IF X ; # ELSEIF Y ; # define Z ; # defineV ;");
  EXPECT_TRUE(Settings.Defines.empty());
}

TEST(Preprocessor, CommandLineDefines) {
  // The third argument plays the role of -D names. These match regardless of ASCII case, so FOO
  // satisfies "#ifdef foo".
  Tokenised a("#ifdef foo\nyes\n#else\nno\n#endif\n", kX, {"FOO"});
  EXPECT_EQ(a.Con(), "; yes ;");
  Tokenised b("#ifdef foo\nyes\n#else\nno\n#endif\n", kX);
  EXPECT_EQ(b.Con(), "; no ;");
  // "#undef Foo" removes both FOO and foo, leaving only bar.
  Tokenised c("#undef Foo\n#ifdef FOO\nyes\n#endif\n", kX, {"FOO", "foo", "bar"});
  EXPECT_EQ(Settings.Defines, StringList{"bar"});
  EXPECT_EQ(c.Con(), ";");
}

TEST(Preprocessor, Branches) {
  struct Case {
    const char* src;
    const char* texts;
  } cases[] = {
      {"#ifdef A\na\n#elseifdef B\nb\n#else\nc\n#endif\n", "; b ;"},
      {"#ifdef B\na\n#elseifdef B\nb\n#else\nc\n#endif\n", "; a ;"},
      {"#ifdef A\na\n#elseifdef C\nb\n#else\nc\n#endif\n", "; c ;"},
      {"#ifdef A\na\n#elseifndef C\nb\n#else\nc\n#endif\n", "; b ;"},
      {"#ifndef A\na\n#else\nc\n#endif\n", "; a ;"},
      // A whole #if inside a skipped region stays skipped, #else included.
      {"#ifdef NO\n#ifdef B\nx\n#else\ny\n#endif\nz\n#endif\nw\n", "; w ;"},
      {"#ifdef B\n#ifdef NO\nx\n#else\ny\n#endif\n#endif\n", "; y ;"},
      // Words behind a one-word parameter are read when the branch is.
      {"#ifdef B more words\n#endif\n#ifdef NO hidden\n#endif\n", "more words ;"},
      {"#ifdef B\n#else ignored\nx\n#endif ignored\ny\n", "; y ;"},
  };
  // B is defined from the command line in every case. Only the first true branch is read.
  for (const auto& c : cases) {
    Tokenised t(c.src, kX, {"B"});
    EXPECT_EQ(t.Con(), c.texts) << c.src;
    EXPECT_EQ(Tokenised::Errors(), "") << c.src;
  }
}

TEST(Preprocessor, DefineAndUndefOnlyWhereActive) {
  // The duplicate error points just past the repeated name.
  Tokenised a("#define X\n#define X\n", kX);
  EXPECT_EQ(Tokenised::Errors(), "t - Error at (2,10) Error - X - Already Defined!\n");
  // In a skipped region neither #define nor #undef acts: no duplicate error, and B survives.
  Tokenised b("#ifdef NO\n#define X\n#define X\n#undef B\n#endif\n", kX, {"B"});
  EXPECT_EQ(Tokenised::Errors(), "");
  EXPECT_EQ(Settings.Defines, StringList{"B"});
}

TEST(Preprocessor, Errors) {
  struct Case {
    const char* src;
    const char* errors;
  } cases[] = {
      {"#endif\n", "t - Error at (1,7) Error #endif with no #if\n"},
      {"#else\n", "t - Error at (1,6) Error #else with no #if\n"},
      {"#elseifdef  Q\n", "t - Error at (1,14) Error #elseif with no #if\n"},
      {"#elseifndef Q\n", "t - Error at (1,14) Error #elseif with no #if\n"},
      {"#define\n", "t - Error at (1,1) Error #define/#if/#elseif/#warn Missing Parameter!\n"},
      {"#ifdef   \n", "t - Error at (1,1) Error #define/#if/#elseif/#warn Missing Parameter!\n"},
      {"#warn\n", "t - Error at (1,1) Error #define/#if/#elseif/#warn Missing Parameter!\n"},
      {"#ifdef X\nx\n", "t - We are short an #endif\n"},
      {"#error Stop here\n", "t - Error at (1,8) Stop here\n"},
      {"#ifdef NO\n#error hidden\n#endif\n", ""},
      {"#crashme\n#CRASHME now\n", ""},
  };
  // A stray #else, #endif or #elseif is reported just past its last word. A missing parameter is
  // reported at column 1. An unknown name such as "#crashme" is ignored silently.
  for (const auto& c : cases) {
    Tokenised t(c.src, kX);
    EXPECT_EQ(Tokenised::Errors(), c.errors) << c.src;
  }
}

TEST(Preprocessor, WarningsAndNotes) {
  // Message texts keep their trailing spaces. A #warn in a skipped region is not reported.
  Tokenised a("#warn Check this\n#info Just so  \n#ifdef NO\n#warn hidden\n#endif\n", kX);
  EXPECT_EQ(Tokenised::Warnings(), "t(1,7) Warning : Check this\n");
  EXPECT_EQ(Tokenised::Notes(), "t(2,7) Note : Just so  \n");
  // The table stores a zero-based column, 6, while the printed position is 7.
  EXPECT_EQ(Messages.WarningTable[0].Column, 6);
  EXPECT_EQ(Tokenised::Errors(), "");
}

TEST(Preprocessor, BracesInSkippedRegionsCount) {
  // Skipped text is not tokenised, so a "{" there opens a comment, and the
  // #endif inside that comment is no directive.
  Tokenised a("#ifdef NO\n' {\n#endif\n}\nx\n", kX);
  EXPECT_EQ(a.Con(), "");
  // The unclosed #ifdef is reported only when the text ends.
  EXPECT_EQ(Tokenised::Errors(), "t - We are short an #endif\n");
}

TEST(Preprocessor, StateOfOnePassAndDefinesOfTheRun) {
  {
    // The #if left open is reported for this object alone.
    Tokenised a("#define SHARED\n#ifdef SHARED\n", kX);
    EXPECT_EQ(Tokenised::Errors(), "t - We are short an #endif\n");
  }
  // A second object: the #if stack starts empty, the defines carry over.
  InitReservedWords();
  Settings.OptimiseFlags = kX;
  // SHARED is set by hand as if an earlier object had defined it. The lowercase #ifdef then
  // matches it.
  Settings.Defines = {"SHARED"};
  ResetMessages();
  TPObject* obj = NewObject();
  uint32_t pos = 0;
  std::string src = "#ifdef shared\nyes\n#endif\n";
  // LoadSourceText advances pos through the bytes and fills the object's source lines before
  // tokenising.
  std::string text = LoadSourceText(reinterpret_cast<const uint8_t*>(src.data()), pos,
                                    obj->SourceLines, static_cast<uint32_t>(src.size()), false);
  TSourceRead read;
  TokeniseSource(read, text, obj);
  EXPECT_EQ(Tokenised::Texts(obj->ConChain->Next), "; yes ;");
  EXPECT_EQ(Tokenised::Errors(), "");
  EXPECT_TRUE(read.Preprocessor.Active);
  // The preprocessor stays active, and its #if stack is empty after the matching #endif.
  EXPECT_TRUE(read.Preprocessor.IfStack.empty());
  FreeObject(obj);
  // Restoring default settings keeps the flag and the define out of later tests.
  Settings = RunSettings();
}

TEST(Preprocessor, DirectiveReaders) {
  std::string text = "#IfDef  NAME rest\n";
  size_t after = 0;
  // ParseDirective returns 3 for any spelling of ifdef and skips the spaces after it, so after
  // lands on N at 8.
  EXPECT_EQ(ParseDirective(text, 0, after), 3);
  EXPECT_EQ(after, 8u);
  // The word ends at the next space, 12. The text reader then takes the rest of the line, leading
  // space included, up to the line end at 17.
  EXPECT_EQ(ReadDirectiveWord(text, after), "NAME");
  EXPECT_EQ(after, 12u);
  EXPECT_EQ(ReadDirectiveText(text, after), " rest");
  EXPECT_EQ(after, 17u);
  after = 99;
  // A word that runs on past a directive name gives 0 and leaves after untouched.
  EXPECT_EQ(ParseDirective("#ifdefx\n", 0, after), 0);
  EXPECT_EQ(after, 99u);
  testing::internal::CaptureStdout();
  PreprocessorState state;
  state.IfStack = {0, 1, 2};
  // The stack is printed in order, each entry followed by a space.
  DumpIfStack(state);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "0 1 2 \n");
}

}  // namespace
