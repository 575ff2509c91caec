#include "session.h"

#include "emit.h"
#include "messages.h"
#include "objects.h"
#include "pasm.h"
#include "preprocessor.h"
#include "symbols.h"
#include "tokeniser.h"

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
  Tokeniser = TokeniserState();
  ResetPreprocessor();
  ResetSymbolState();
  InitLabelTable();
  DatStage = DatStageState();
}

void EnterObject(TPObject* obj, const std::string& name, const std::string& file) {
  Session.CurrentObject = obj;
  Messages.CurrentObjectName = name;
  Messages.CurrentFileName = file;
}

void EnterObject(TPObject* obj, const std::string& name) { EnterObject(obj, name, obj->FilePath); }
