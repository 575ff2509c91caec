// Chip load step: hands the compiled image to the serial loader.
#pragma once

struct TPObject;

// True when a chip answered and the load succeeded.
bool ProgramChip(TPObject* top);
