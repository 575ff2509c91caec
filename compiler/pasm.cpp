#include "stages.h"
// Placeholder until the assembler lands.
void CompileDatBlocks(TPObject*) {}
