// The compile session record and entering an object.
#include "session.h"

#include "messages.h"
#include "objects.h"

CompileSession Session;

void EnterObject(TPObject* obj, const std::string& name) { EnterObject(name, obj->FilePath); }
