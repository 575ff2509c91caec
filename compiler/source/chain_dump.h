// Chain dump: a readable listing of token chains (kind, values, line,
// column, block, text; child chains indented), used to compare the
// tokeniser's output with known-good dumps in tests.
#pragma once
#include <string>

struct TPObject;

// The five block chains of an object (skipping each blank head), each under a
// "CON:", "VAR:", "PUB/PRI:", "DAT:", "OBJ:" line, one line per token and
// children indented two blanks more.
std::string DumpObjectChains(const TPObject* obj);
