#include "methods.h"

#include "stages.h"
// Placeholder until the method stages land.
void CompilePubPriBlocks(TPObject*) {}
void CompileMethods(TPObject*) {}
