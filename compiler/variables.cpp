#include "variables.h"
#include "tokens.h"
uint8_t AssignOpCode(uint32_t, uint32_t, bool) { return 0; }
TToken* CompileVariable(TToken*&, bool, bool& c, bool& p, uint32_t, bool) { c = p = false; return nullptr; }
