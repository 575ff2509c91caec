// Unused symbols and method removal: the -w2 notes on unused global variables
// and sub-object methods, and -Or's removal of unused methods (with the use
// counts of folded twin objects merged into the object that stands for them).
#pragma once
#include <cstdint>
#include <string>

#include "settings.h"

struct TPObject;

// True when an entry of the list equals the text exactly. No command reaches
// it: the compiler keeps an index of the reported keys beside the list.
bool StringListContains(const StringList& list, const std::string& text);

// Records a note for each unused VAR variable and (without -Or, and not in
// the top object) each unused method of obj's symbol chain;
// Messages.CurrentObjectName names the object. Keys already handled
// (Session.ReportedUnusedKeys) are not noted again. A method that the callers
// of a folded twin of obj use (same index, Session.FoldMap) counts as used.
void ReportUnusedSymbols(TPObject* obj);

// -Or: removes the unused methods of obj, lowers its PubCount / PriCount and
// renumbers the remaining methods from 1. `position` is the object's place in
// the link order; 0 (the top object) keeps its method 1.
void RemoveUnusedMethods(TPObject* obj, int32_t position);

// -Or with folded objects. The callers of a folded twin resolved their calls
// on the twin's own symbols, so the survivor must keep every method the twin's
// callers use, and the twin's method indexes must follow the survivor's.
// For every object index j (1..255) whose fold map entry names another object
// (objects found through Session.ObjectList), the use counts of each method
// of the twin and of the survivor's method of the same index are added up,
// and every twin and its survivor get the total.
void MergeFoldedTwins(const uint8_t foldMap[256]);
// Runs RemoveUnusedMethods on every folded twin, so that its numbering stays
// that of its survivor; call it in each -Or pass after the link-order
// objects' removal.
void RemoveUnusedMethodsOfTwins(const uint8_t foldMap[256]);
