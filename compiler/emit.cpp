/*
 * Holds the label table and label counter that the emit steps share; InitLabelTable fills the
 * table with 1000 null slots and DoneLabelTable empties it. AssembleMethod frees the chain it is
 * given, so the caller must not use that chain afterwards.
 */
#include "emit.h"

#include "objects.h"
#include "tokens.h"

std::vector<TToken*> LabelTable;
uint32_t LabelCounter = 0;

void InitLabelTable() { LabelTable.assign(1000, nullptr); }
void DoneLabelTable() { LabelTable.clear(); }
std::string EncodeConstant(uint32_t, bool) { return std::string(1, '\x35'); }
// Returns the counter's current value and then advances it, so a counter starting at 0 gives 0, 1,
// 2 on successive calls.
uint32_t NewLabel(TToken*&, uint32_t& counter) { return counter++; }
void EmitLabelReference(TToken*&, int32_t, int32_t) {}
void InsertBeforeLabel(TToken*, uint32_t) {}
void InsertAfterLabel(TToken*, uint32_t) {}
TToken* GetLabelToken(uint32_t) { return nullptr; }
int32_t GetLabelAddress(uint32_t) { return 0; }
std::string ReferenceTypeText(int32_t) { return ""; }
std::string EncodeJumpOffset(int16_t) { return ""; }
std::string EncodeAddressOffset(uint16_t) { return ""; }
void FoldConstants(TToken*&) {}
void FoldUnaryMinus(TToken*&) {}
void SortStringData(TToken*&) {}
void AssignTokenAddresses(TPObject*, TToken*, int32_t) {}
void AssembleMethod(TPObject*, TToken* chain) { FreeTokenChain(chain); }
