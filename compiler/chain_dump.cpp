#include "chain_dump.h"
// Interfaces first; bodies follow.
std::string DumpChain(const TToken*, int) { return ""; }
std::string DumpObjectChains(const TPObject*) { return ""; }
