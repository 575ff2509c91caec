// Method headers and method tables: turns PUB/PRI blocks into method symbols
// with their locals, folds assignment operators in the bodies, and writes an
// object's header long, method table and sub-object table around the code
// that the statement compiler emits.
#pragma once
#include <cstdint>

struct TToken;
struct TPObject;

// The stage entry points.
void CompilePubPriBlocks(TPObject* obj);
void CompileMethods(TPObject* obj);

// Stores each token's position in its line in LineIndex; no command reaches
// this (the statement compiler numbers each line as it compiles it).
void NumberHeaderTokens(TToken* chain, int32_t start);
