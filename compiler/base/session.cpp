// The compile session record.
#include "session.h"

CompileSession Session;
