#include "chip_load.h"
// Placeholder until the loader lands.
bool ProgramChip(TPObject*) { return false; }
