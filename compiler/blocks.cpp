#include "stages.h"
// Placeholder until the CON, VAR and OBJ blocks land.
void CompileConBlock(TPObject*, bool) {}
void CompileVarBlock(TPObject*) {}
void CompileObjBlock(TPObject*) {}
