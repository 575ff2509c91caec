// Variable accesses in Spin code: VAR variables, method locals, DAT labels,
// BYTE/WORD/LONG[address], registers with bit and bit-range indexes, SPR[n],
// with their prefix, postfix and assignment operators.
#pragma once
#include <cstdint>

struct TMethodState;
struct TToken;

// The assignment sub-operation byte. op: the operator's number, plus
// kPrefixForm for the prefix forms of -- ++ ~ ~~ ?, plus kInPlaceForm for the
// other uses, or kRepeatStepLoop/kRepeatLoop from the REPEAT compiler; size
// 0, 1, 2 or 4.
uint8_t AssignOpCode(uint32_t op, uint32_t size, bool push);

// Compiles one access; returns its code chain (no head) or nullptr.
// complete: nothing may follow in the statement; pending: the chain must be
// emitted after the right-hand side. opCode: 0 or a REPEAT loop step;
// store: write rather than read. symbol, when given, is what the name token
// `name` has been resolved to already (each use is counted once).
TToken* CompileVariable(TMethodState& m, TToken*& cursor, bool valueWanted, bool& complete,
                        bool& pending, uint32_t opCode, bool store, const TToken* name = nullptr,
                        TToken* symbol = nullptr);
