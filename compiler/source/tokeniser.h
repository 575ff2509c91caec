// Tokeniser: one left-to-right pass over an object's decoded text that fills
// the object's five block chains, skips comments, builds bracket child
// chains, marks line ends and classifies words and operators. Each CON line
// is handed to the CON line sink as it ends (and a long one as it grows),
// so the first CON pass can take it from the chain at once. Owns the
// program-wide pass state in `Tokeniser`.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct TToken;
struct TPObject;

constexpr int kBracketStackSize = 30;

struct TokeniserState {
  int32_t BraceDepth = 0;  // open "{" comments
  int32_t DocDepth = 0;    // open "{{" comments
  size_t LineStart = 0;    // text position of the current line's first character
  int32_t Line = 0;        // 0-based line number
  bool UnaryContext = true;
  TToken* BracketStack[kBracketStackSize] = {};
  int32_t BracketCount = 0;
};

extern TokeniserState Tokeniser;

// TokeniseSource and ResetCommentCounters are declared in stages.h.

// Reads one word (letters, digits, "_") or, with op, the longest run of
// operator characters that is a reserved word; the cursor ends behind it.
TToken* ReadWordToken(const std::string& text, size_t& cursor, bool unary, bool op,
                      size_t lineStart = 0);
void SkipBlanks(const std::string& text, size_t& cursor);

void ResetBrackets();
// False (nothing pushed) when the stack is full.
bool PushBracket(TToken* t);
TToken* PopBracket();
int32_t BracketDepth();
