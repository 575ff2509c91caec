// The compile session record and entering an object.
#include "session.h"

#include "messages.h"
#include "objects.h"

CompileSession Session;

void EnterObject(TPObject* obj, const std::string& name, const std::string& file) {
  Session.CurrentObject = obj;
  Messages.CurrentObjectName = name;
  Messages.CurrentFileName = file;
}

void EnterObject(TPObject* obj, const std::string& name) { EnterObject(obj, name, obj->FilePath); }
