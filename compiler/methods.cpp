#include "messages.h"
#include "stages.h"
// Placeholder until the method stages land.
void CompilePubPriBlocks(TPObject*) { AddGeneralError("Object requires at least one PUB block"); }
void CompileMethods(TPObject*) {}
