/*
 * Every function here returns without acting, and ConstantsResolvable answers true for any chain.
 */
#include "blocks.h"
#include "tokens.h"
void CompileConBlock(TPObject*, bool) {}
void CompileVarBlock(TPObject*) {}
void CompileObjBlock(TPObject*) {}
void SplitConItems(TToken*) {}
bool ConstantsResolvable(TToken*) { return true; }
