// DAT data and directives: BYTE, WORD and LONG data lines with size
// overrides and repeat counts, and the directives ORG, FIT, RES and FILE,
// assembled on the shared state of the PASM stage.
#pragma once

struct TToken;
struct TPObject;
struct AsmState;

// One data line; the cursor starts on BYTE, WORD or LONG and ends on the
// first token of the next line.
void AssembleData(TPObject* obj, TToken*& cursor, AsmState& state);
// One ORG, FIT, RES or FILE line.
void AssembleDirective(TPObject* obj, TToken*& cursor, AsmState& state);
