// Bytecode emission: constant push encoding, labels and label references of a
// method's code chain, the optional peephole folds, and the assembly of one
// method (layout, jump relaxation, writing into the object image, handing
// the bytes to the method's listing). Defines the label table of a code
// chain; the count that each table takes on is Session.LabelCounter.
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

// The labels of one code chain being compiled (a method body, or code
// compiled outside one), by number. Label numbers go on across the run: a
// table starts at the count the one before it ended with, and a method body
// restarts it at the body's indentation; so the labels of code outside a
// body (a constant expression that holds a STRING) are numbered on from the
// last method, as their names in messages show.
struct TLabelTable {
  TLabelTable();   // takes the session's LabelCounter
  ~TLabelTable();  // hands its count back to the session
  TLabelTable(const TLabelTable&) = delete;
  TLabelTable& operator=(const TLabelTable&) = delete;
  // The latest label token made under each number (grows to fit); the
  // entry of a statement chain freed after an error is never looked up.
  std::vector<TToken*> Tokens;
  // Number of the next label.
  uint32_t Counter;
};

// Each table is freed with its code, so nothing is left to release; no
// command reaches this.
void DoneLabelTable();

// Shortest push of a constant (1 to 6 bytes). noMask is set only by the
// relaxation of constant-address references.
TokenString EncodeConstant(uint32_t value, bool noMask = false);
// Makes t the push of value: its kind, value and code.
void SetConstantPush(TToken* t, uint32_t value);
// A new push of value, of that source line.
TToken* ConstantPushItem(int32_t line, uint32_t value);

// Appends a new label to chain under the table's counter and advances the
// counter. Returns the label number.
uint32_t NewLabel(TLabelTable& labels, TChainBuilder& chain);
// The same for a new label placed in front of an existing one.
uint32_t NewLabelBefore(TLabelTable& labels, uint32_t label);
// Gives an existing label token (a copy) the next label number and records
// it; returns the number.
uint32_t RenumberLabel(TLabelTable& labels, TToken* label);
// "Label" + the number as 4 upper-case hex digits.
std::string LabelName(uint32_t label);
// Gives a reference token its text: the type's text and the label's name.
void SetReferenceText(TToken* t, int32_t type, uint32_t label);
// A new reference of the given type to label, not yet in any chain.
TToken* LabelReference(int32_t type, uint32_t label);
// Splice a chain of code tokens (first token of the chain, no blank head) in
// front of / behind the label token recorded for label.
void InsertBeforeLabel(const TLabelTable& labels, TToken* chain, uint32_t label);
void InsertAfterLabel(const TLabelTable& labels, TToken* chain, uint32_t label);
TToken* GetLabelToken(const TLabelTable& labels, uint32_t label);
// The address of the label's token after layout, 0 for none. The assembly
// of a method reads addresses from its own index of the chain's labels, so
// no command reaches this.
int32_t GetLabelAddress(const TLabelTable& labels, uint32_t label);
TokenString EncodeJumpOffset(int16_t offset);
TokenString EncodeAddressOffset(uint16_t address);

// Lays out, relaxes, writes and lists one method, then frees its chain
// (first code token, no blank head). WritePos must be at the method's first
// byte; on return it is just past the last one.
void AssembleMethod(TPObject* obj, TToken* chain);
