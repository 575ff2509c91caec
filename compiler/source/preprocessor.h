// Preprocessor: the column-0 directives (#DEFINE, #UNDEF, the #IFDEF family,
// #WARN, #INFO, #ERROR, #CRASHME) that act inside the tokeniser's pass when
// the non-standard extensions are on. Its state (Active, IfStack) is part of
// the read of one source (TSourceRead, tokeniser.h); the defined names are
// the run's (Settings.Defines).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TSourceRead;

// The #IFDEF state of one read.
struct PreprocessorState {
  // The text is read (not skipped): IfStack is empty or its top state is 1.
  bool Active = true;
  // One state per open #IFDEF/#IFNDEF: 0 no branch taken yet, 1 reading the
  // current branch, 2 done (or the whole #if lies in a skipped region).
  std::vector<uint8_t> IfStack;
};

// True when the "#" at the read's cursor may start a directive: extensions
// on, column 0, outside comments, and a directive letter behind it.
bool IsDirectiveCandidate(const TSourceRead& read);
// The directive code (1..12) of the name at cursor, or 0; on success after is
// behind the name and the blanks that follow it.
int ParseDirective(const std::string& text, size_t cursor, size_t& after);
std::string ReadDirectiveWord(const std::string& text, size_t& after);
std::string ReadDirectiveText(const std::string& text, size_t& after);
// Handles a directive candidate at the read's cursor: false when it is no
// directive (the "#" is then read as ordinary text); true when it acted, with
// the cursor behind what it consumed.
bool HandleDirective(TSourceRead& read);
// Prints the states of IfStack on one line; no command reaches it, it is
// there for debugging the #if nesting.
void DumpIfStack(const PreprocessorState& state);
