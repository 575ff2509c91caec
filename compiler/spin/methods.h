// Method headers and method tables: turns PUB/PRI blocks into method symbols
// with their locals, folds assignment operators in the bodies, and writes an
// object's header long, method table and sub-object table around the code
// that the statement compiler emits.
#pragma once
#include <cstdint>
#include <string>

struct TToken;
struct TPObject;

// Stage entry points (declared in stages.h as well).
void CompilePubPriBlocks(TPObject* obj);
void CompileMethods(TPObject* obj);

// Forgets the method whose header was being parsed (start of a compilation).
void ResetHeaderState();

// Both header passes (PUB first, then PRI), sharing one method counter.
void ParseMethodHeaders(TPObject* obj);
// One header; cursor on the PUB/PRI keyword.
void ParseMethodHeader(TPObject* obj, TToken*& cursor, int32_t& methodCounter);
// Second parse of a method's locals declaration, evaluating array sizes.
void ParseLocalList(TToken* method);
// Advances while the token's Kind is not exactly Spin Method.
void SkipToNextBlock(TToken*& cursor);
// Merges "<op>" "=" into assignment-operator tokens; returns the first token.
TToken* FoldAssignmentOperators(TToken* chain);
// Stores each token's position in its line in LineIndex.
void NumberHeaderTokens(TToken* chain, int32_t start);
