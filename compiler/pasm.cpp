// PASM assembler: the DAT stage driver, labels, "$" and instruction encoding.
#include "pasm.h"

#include "stages.h"

DatStageState DatStage;

void CompileDatBlocks(TPObject*) {}
