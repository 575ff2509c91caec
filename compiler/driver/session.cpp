/*
 * Holds the one compile session and puts every program-wide compile state back to its start before
 * a compilation; EnterObject sets the object that later messages are reported under, with its name
 * and file.
 */
#include "session.h"

#include "const_eval.h"
#include "disassembler.h"
#include "emit.h"
#include "linker.h"
#include "messages.h"
#include "methods.h"
#include "objects.h"
#include "statements.h"
#include "symbols.h"

CompileSession Session;

void ResetCompileSession() {
  // A compilation ended by an unhandled failure never reached its
  // FreeCompileSession.
  if (Session.ObjectList) {
    FreeAllObjects();
    delete Session.ObjectList;
  }
  Session = CompileSession();
  ResetMessages();
  Messages.CurrentObjectName.clear();
  Messages.CurrentFileName.clear();
  Counters = RunCounters();
  ResetSymbolState();
  ResetHeaderState();
  InitLabelTable();
  RepeatStack = TRepStack();
  CaseStackBytes = 0;
  ResetConstEvalState();
  // Each byte value maps to itself, so the fold map starts as an identity.
  for (int i = 0; i < 256; ++i) FoldMap[i] = static_cast<uint8_t>(i);
  Disasm = DisassemblerState();
}

void EnterObject(TPObject* obj, const std::string& name, const std::string& file) {
  Session.CurrentObject = obj;
  Messages.CurrentObjectName = name;
  Messages.CurrentFileName = file;
}

// The file name comes from the object's own path.
void EnterObject(TPObject* obj, const std::string& name) { EnterObject(obj, name, obj->FilePath); }
