// The method being compiled: one record, made fresh for each method by the
// method compiler and handed down by reference to the header parse, the
// statement, expression, built-in and variable compilers, the label
// routines and the constant evaluation inside the method. Code compiled
// outside any method (a constant expression of a CON, VAR, OBJ or DAT
// block) gets a record of its own, with no method in it.
#pragma once
#include <cstdint>

#include "emit.h"
#include "symbols.h"

struct TToken;
struct TPObject;

constexpr int kRepeatStackSize = 100;

// The REPEAT loops open around the statement being compiled, the innermost
// on top. Entries 1..Count are live (index 0 is never used); those above
// Count are never read, so a new stack leaves them unset.
struct TRepStack {
  uint32_t NextLabel[kRepeatStackSize + 1];   // where NEXT jumps to
  uint32_t QuitLabel[kRepeatStackSize + 1];   // where QUIT jumps to
  uint32_t Kind[kRepeatStackSize + 1];        // the loop's kind
  uint32_t StackBytes[kRepeatStackSize + 1];  // CaseStackBytes when the loop opened
  int32_t Count = 0;                          // open loops
};

// The method whose header is being parsed (the first parse, or the second
// one of its locals).
struct THeaderState {
  TToken* Method = nullptr;  // its symbol; null while no header is parsed
  int32_t Longs = 0;         // longs of the frame so far, the result excluded
  int32_t Params = 0;        // parameters so far
};

struct TMethodState {
  explicit TMethodState(TPObject* obj) : Obj(obj) {}
  TMethodState(const TMethodState&) = delete;
  TMethodState& operator=(const TMethodState&) = delete;

  // The object the method belongs to: names are looked up in its symbols.
  TPObject* Obj;
  // Head of the method's local-symbol chain (its result, parameters and
  // locals), searched after the object's symbols for names in PUB and PRI
  // code; null outside a method.
  TToken* CurrentMethodLocals = nullptr;
  // The labels of the method's code chain and the number of the next one.
  TLabelTable LabelTable;
  // The REPEAT loops open around the statement being compiled.
  TRepStack RepeatStack;
  // Stack bytes held by the CASE statements open around the statement being
  // compiled: each holds its end address and its selector, 8 bytes.
  int32_t CaseStackBytes = 0;
  // The header being parsed.
  THeaderState Header;
};

// The symbol a name token of the method's code names: the object's symbols,
// then the method's locals.
inline TToken* ResolveSymbol(const TMethodState& m, TToken* nameToken, bool silent) {
  return ResolveSymbol(m.Obj, nameToken, silent, m.CurrentMethodLocals);
}
