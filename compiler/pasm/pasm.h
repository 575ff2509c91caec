// PASM assembler: the DAT stage. Owns the two-pass driver over an object's
// DAT chain, the assembly state, DAT labels (global and local), "$", the
// encoding of instructions, CALL, and the layout of DAT listing lines. The
// data lines and directives that share this state live in dat_data.
#pragma once
#include <cstdint>
#include <string>

#include "pasm_codes.h"
#include "settings.h"
#include "tokens.h"

struct TToken;
struct TPObject;

// One run of the stage over an object's DAT chain (both passes), made by
// CompileDatBlocks and handed to every handler: the pass, where the next
// item goes, and what the items so far leave for the next.
struct AsmState {
  int32_t Pass = 1;  // 1 defines labels, 2 encodes and writes
  int32_t Hub = 0;   // byte offset in the object's image
  int32_t Cog = 0;   // byte offset in cog memory (long address = Cog div 4)
  // Carried over from pass 1 into pass 2, as the labels that pass 1 sized
  // expect; the two RES flags matter in pass 2 only.
  int32_t DatElementSize = 1;   // element size of the last item: 1, 2 or 4
  bool AfterRes = false;        // a RES since the last ORG/FIT (cleared at each pass)
  bool AfterResWarned = false;  // "Data after RES" already given for that RES
};

void CompileDatBlocks(TPObject* obj);

// Whether text is made of letters, digits and "_" only.
bool IsIdentifierText(const std::string& text);
// Aligns Hub and Cog by the element size for every "$" from first up to a
// token of a kind in stopKinds, and gives each the position there.
void ResolveHerePC(TToken* first, uint32_t stopKinds, AsmState& state);
void SkipTokensUntil(TToken*& cursor, uint32_t kinds);

// The value of a plain operand standing right before a token of a kind in
// `ends`: one number, "$", register, or constant or label name, or integer
// ones joined by binary operators. It is the value the expression evaluator
// gives, found without building an expression. With `floatAllowed` a lone
// float literal or float constant gives its single-precision bits and sets
// isFloat. False, with the cursor untouched and nothing reported (value and
// isFloat then mean nothing), when the evaluator must read the operand.
bool ReadPlainOperand(TPObject* obj, TToken*& cursor, uint32_t ends, bool floatAllowed, uint32_t& value,
                      bool& isFloat);
// EvalIntConstantRef for a DAT operand, through ReadPlainOperand first.
int32_t EvalDatInt(TPObject* obj, TToken*& cursor, uint32_t ends);

// "HHHH(CCCC) ": the object's base plus Hub, and the cog long address.
std::string AsmListingPrefix(const TPObject* obj, const AsmState& state);
// Whether this pass writes listing lines: pass 2 of a run with -l.
inline bool DatListing(const AsmState& state) { return Settings.MakeListing && state.Pass == 2; }
// Aligns both positions, Hub and Cog, to size bytes.
inline void AlignBoth(int size, AsmState& state) {
  AlignPosition(size, state.Hub);
  AlignPosition(size, state.Cog);
}
// The object's source line, or an empty text when it has none.
std::string DatSourceLine(const TPObject* obj, int32_t line);
