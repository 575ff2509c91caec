#include "stages.h"
// Placeholder until the tokeniser lands.
void ResetCommentCounters() {}
void TokeniseSource(const std::string&, TPObject*) {}
