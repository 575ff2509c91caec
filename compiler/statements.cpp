/*
 * Defines the global REPEAT stack and a CASE stack byte count that starts at zero.
 */
#include "statements.h"
TRepStack RepeatStack;
int32_t CaseStackBytes = 0;
