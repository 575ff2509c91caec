// Chain dump: a readable listing of token chains (kind, values, line,
// column, block, text; child chains indented), used to compare the
// tokeniser's output with known-good dumps in tests.
#pragma once
#include <string>

struct TToken;
struct TPObject;

// One line per token from first along Next; children indented two blanks.
std::string DumpChain(const TToken* first, int indent = 0);
// The five block chains of an object (skipping each blank head), each under a
// "CON:", "VAR:", "PUB/PRI:", "DAT:", "OBJ:" line.
std::string DumpObjectChains(const TPObject* obj);
