// DAT data lines and directives.
#include "dat_data.h"

void AssembleData(TPObject*, TToken*&, AsmState&) {}
void AssembleDirective(TPObject*, TToken*&, AsmState&) {}
