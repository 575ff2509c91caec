/*
 * Keeps the one global preprocessor state; ResetPreprocessor replaces it with a
 * default-constructed PreprocessorState, so every field returns to its initial value at once.
 */
#include "preprocessor.h"
// Interfaces first; bodies follow.
PreprocessorState Preprocessor;
void ResetPreprocessor() { Preprocessor = PreprocessorState(); }
bool IsDirectiveCandidate(const std::string&, size_t, size_t, int32_t, int32_t) { return false; }
int ParseDirective(const std::string&, size_t, size_t&) { return 0; }
std::string ReadDirectiveWord(const std::string&, size_t&) { return ""; }
std::string ReadDirectiveText(const std::string&, size_t&) { return ""; }
bool HandleDirective(const std::string&, size_t&, size_t, int32_t) { return false; }
void DumpIfStack() {}
