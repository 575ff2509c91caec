// The compile stages that the object loader and the linker run, each owned
// by the module named beside it.
#pragma once
#include <string>

struct TPObject;

// tokeniser
void ResetCommentCounters();
void TokeniseSource(const std::string& text, TPObject* obj);
// blocks (CON, VAR, OBJ)
void CompileConBlock(TPObject* obj, bool silent);
void CompileVarBlock(TPObject* obj);
void CompileObjBlock(TPObject* obj);
// methods
void CompilePubPriBlocks(TPObject* obj);
void CompileMethods(TPObject* obj);
// pasm
void CompileDatBlocks(TPObject* obj);
// linker
bool LinkImage(TPObject* top);
