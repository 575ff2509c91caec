// Bytecode emission: constant push encoding, labels and label references of a
// method's code chain, the optional peephole folds, and the assembly of one
// method (layout, jump relaxation, writing into the object image, handing
// the bytes to the method's listing). Owns the run-wide label table and
// label counter.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "bytecode.h"
#include "token_roles.h"
#include "token_string.h"

struct TToken;
struct TPObject;
class TChainBuilder;

// Label reference types (ReferenceType of a reference token).
enum : int32_t {
  rtJmp = 1,
  rtTjz = 2,
  rtJz = 3,
  rtJnz = 4,
  rtCaseDone = 5,
  rtCaseValue = 6,
  rtCaseRange = 7,
  rtConstantAddress = 8,
  rtDjnz = 9,
  rtRepeatVar = 10,   // made by the REPEAT compiler from a variable token
  rtPbaseAddress = 12,
};

// Latest label token created under each label number; entries of earlier
// methods point at freed chains and are never looked up again.
extern std::vector<TToken*> LabelTable;
// Number of the next label; set per method body by the statement compiler.
extern uint32_t LabelCounter;

// Starts the label table empty, the counter at 0 and no method in assembly
// (start of a compilation).
void InitLabelTable();
void DoneLabelTable();

// Shortest push of a constant (1 to 6 bytes). noMask is set only by the
// relaxation of constant-address references.
TokenString EncodeConstant(uint32_t value, bool noMask = false);

// Appends a new label to chain, records it under counter and advances
// counter. Returns the label number.
uint32_t NewLabel(TChainBuilder& chain, uint32_t& counter);
// The same for a new label placed in front of an existing one.
uint32_t NewLabelBefore(uint32_t label, uint32_t& counter);
// Gives an existing label token (a copy) the next label number and records
// it; returns the number.
uint32_t RenumberLabel(TToken* label, uint32_t& counter);
// "Label" + the number as 4 upper-case hex digits.
std::string LabelName(uint32_t label);
// Gives a reference token its text: the type's text and the label's name.
void SetReferenceText(TToken* t, int32_t type, uint32_t label);
// A new reference of the given type to label, not yet in any chain.
TToken* LabelReference(int32_t type, uint32_t label);
// Splice a chain of code tokens (first token of the chain, no blank head) in
// front of / behind the label token recorded for label.
void InsertBeforeLabel(TToken* chain, uint32_t label);
void InsertAfterLabel(TToken* chain, uint32_t label);
TToken* GetLabelToken(uint32_t label);
int32_t GetLabelAddress(uint32_t label);
// Pseudo-token text of a reference type ("JMP ", "TJZ ", ...).

TokenString EncodeJumpOffset(int16_t offset);
TokenString EncodeAddressOffset(uint16_t address);

// Peephole folds (-Oc, -Ou); chain is the first code token.
void FoldConstants(TToken*& chain);
void FoldUnaryMinus(TToken*& chain);
// Moves every STRING data label behind the code, ascending label order.
void SortStringData(TToken*& chain);
// Lays the chain out from WritePos on: code size and address of every token.
void AssignTokenAddresses(TPObject* obj, TToken* chain, int32_t start);

// Lays out, relaxes, writes and lists one method, then frees its chain
// (first code token, no blank head). WritePos must be at the method's first
// byte; on return it is just past the last one.
void AssembleMethod(TPObject* obj, TToken* chain);
