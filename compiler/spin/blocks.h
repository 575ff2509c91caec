// CON, VAR and OBJ blocks: constants (with items left pending for a later
// pass), variables laid out by size, sub-object symbols. The stage entry
// points are in stages.h.
#pragma once
#include "stages.h"

struct TToken;

void SplitConItems(TToken* first);
bool ConstantsResolvable(TToken* first);
