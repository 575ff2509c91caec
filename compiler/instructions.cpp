/*
 * Instruction compilation steps; CheckCogMethod always returns false and the others do nothing.
 */
#include "instructions.h"
#include "tokens.h"
void CompileInstruction(TToken*&, TToken*&, bool, uint8_t&) {}
bool CheckCogMethod(TToken*, uint32_t) { return false; }
void CompileLookupOrString(TToken*&, TToken*&) {}
