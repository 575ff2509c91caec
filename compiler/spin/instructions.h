// Built-in Spin instructions: their bytecode, the compile-time FLOAT, ROUND,
// TRUNC, CONSTANT and BYTECODE, COGNEW/COGINIT of Spin and PASM code, and the
// LOOKUP family and STRING with their labels.
#pragma once
#include <cstdint>

#include "language_codes.h"

struct TMethodState;
struct TToken;
class TChainBuilder;

// Compiles the instruction under the cursor onto out; the cursor is left
// past the instruction and its brackets.
void CompileInstruction(TMethodState& m, TToken*& cursor, TChainBuilder& out,
                        bool valueWanted, uint8_t& resultType);
