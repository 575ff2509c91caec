// Linker and image assembly: link order and folding of identical objects, the
// layout passes at final addresses, the RAM check, the copy and relocation of
// the objects behind the header, the clock fields, header words and checksum,
// then the requested outputs. Owns FoldMap.
#pragma once
#include <cstdint>
#include <string>

#include "stages.h"  // LinkImage(top)

struct TPObject;
struct TToken;

// Object index -> index of the object that stands for it in the image.
extern uint8_t FoldMap[256];

// Writes the clock frequency (long at 0) and clock mode (byte at 4).
void WriteClockHeader(TPObject* top);
// Removes every symbol of kind exactly tkMemory (VAR variables, DAT labels)
// from CurrentObject's table and chain.
void RemoveVarSymbols(TToken* symbols);
// Stores the base in every "@@@" token of the chain and, depth
// first, of every child chain.
void SetAbsoluteBase(TToken* chain, int32_t base);
// The first ObjectList node of that name (case ignored); prints
// "Cant locate Object!" and returns null when there is none.
TToken* FindObjectByName(const std::string& name);
// The object index (its low 8 bits); 0 when there is none.
uint8_t ObjectIndexByName(const std::string& name);
bool SameImageBytes(const uint8_t* a, const uint8_t* b, int32_t start, int32_t count);
// True when object a can stand for object b in the image: same header long,
// same method table, DAT and code, and sub-object entries that name the same
// (folded) objects with the same variable offsets.
bool ObjectsIdentical(const std::string& nameA, const std::string& nameB);

// Whether the linker compiles every object again at its final address: when
// unused methods are removed, an "@@@" address is used, or a listing is made.
bool LayoutPassesNeeded();

// The link-order steps on their own: replaces Session.LinkOrder (a pre-order
// walk) by the final order, folding identical objects and filling FoldMap.
void OrderAndFoldObjects();
