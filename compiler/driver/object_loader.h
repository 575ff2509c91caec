// Loading and compiling the object tree: the depth-first load, one object
// per source file whatever names find it, with its circular-reference
// check, the compile stage order, the start of a compilation from nothing
// and the freeing at its end.
#pragma once
#include <string>

#include "objects.h"

// Starts a compilation from nothing: the objects of one left unfinished are
// freed, and every program-wide state that belongs to one compilation is
// reset (the messages with the current object's name and file, the compile
// session and the counters). The run settings are the command line's and
// stay. RunCompiler calls it first, and so does every host that compiles
// in-process.
void ResetCompileSession();

// The whole compilation of a session the caller has started
// (ResetCompileSession) and whose run settings are set.
bool CompileTopFile(const std::string& name);
void FreeCompileSession();
// Loads the object that name finds, with its children, and compiles it;
// nothing when an object was loaded from that file already (or an error is
// recorded). False when the name finds no file.
bool LoadObject(const std::string& name);
TPObject* LoadObjectFile(const std::string& path, TToken* list);
// Runs the compile stages of obj, which the caller has entered (EnterObject).
void CompileObject(TPObject* obj);
void BuildLinkOrder(const std::string& name);
void FreeObject(TPObject* obj);
TPObject* NewObject();
