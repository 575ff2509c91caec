// Linker and image assembly: link order and folding of identical objects, the
// layout passes at final addresses, the RAM check, the copy and relocation of
// the objects behind the header, the clock fields, header words and checksum,
// then the requested outputs.
#pragma once
#include <cstdint>
#include <string>

struct TPObject;

// The link stage: the whole image from the compiled top object.
bool LinkImage(TPObject* top);

// Whether the linker compiles every object again at its final address: when
// unused methods are removed, an "@@@" address is used, or a listing is made.
bool LayoutPassesNeeded();

// The link-order steps on their own: replaces Session.LinkOrder (a pre-order
// walk) by the final order, folding identical objects and filling Session.FoldMap.
void OrderAndFoldObjects();

// Look-ups by object name (spelled exactly as the node is) that no command
// reaches: the object index of the ObjectList node of that name (its low 8
// bits; 0 when there is none, after "Cant locate Object!"), and whether
// object a can stand for object b in the image (same header long, method
// table, DAT and code, and sub-object entries that name the same folded
// objects with the same variable offsets).
uint8_t ObjectIndexByName(const std::string& name);
bool ObjectsIdentical(const std::string& nameA, const std::string& nameB);
