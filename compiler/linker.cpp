#include "stages.h"
// Placeholder until the linker lands.
bool LinkImage(TPObject*) { return false; }
