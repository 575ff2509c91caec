// Preprocessor: the column-0 directives (#DEFINE, #UNDEF, the #IFDEF family,
// #WARN, #INFO, #ERROR, #CRASHME) that act inside the tokeniser's pass when
// the non-standard extensions are on. Owns `Preprocessor` (Active, IfStack).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PreprocessorState {
  bool Active = true;
  // One state per open #IFDEF/#IFNDEF: 0 no branch taken yet, 1 reading the
  // current branch, 2 done (or the whole #if lies in a skipped region).
  std::vector<uint8_t> IfStack;
};

extern PreprocessorState Preprocessor;

// Empties IfStack and makes the text active; start of every tokeniser pass.
void ResetPreprocessor();
// True when the "#" at cursor may start a directive: extensions on, column 0,
// outside comments, and a directive letter behind it.
bool IsDirectiveCandidate(const std::string& text, size_t cursor, size_t lineStart,
                          int32_t braceDepth, int32_t docDepth);
// The directive code (1..12) of the name at cursor, or 0; on success after is
// behind the name and the blanks that follow it.
int ParseDirective(const std::string& text, size_t cursor, size_t& after);
std::string ReadDirectiveWord(const std::string& text, size_t& after);
std::string ReadDirectiveText(const std::string& text, size_t& after);
// Handles a directive candidate at cursor: false when it is no directive (the
// "#" is then read as ordinary text); true when it acted, with cursor behind
// what it consumed.
bool HandleDirective(const std::string& text, size_t& cursor, size_t lineStart, int32_t line);
void DumpIfStack();
