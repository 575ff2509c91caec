// Unused symbols and method removal.
#include "unused.h"

#include "objects.h"

// Linear scan with exact, case-sensitive comparison; an empty list gives false.
bool StringListContains(const StringList& list, const std::string& text) {
  for (const auto& s : list)
    if (s == text) return true;
  return false;
}
void ReportUnusedSymbols(TToken*) {}
void RemoveUnusedMethods(TToken*, int32_t) {}
void MergeFoldedUseCounts(TPObject*, TPObject*) {}
void MergeFoldedTwins(const uint8_t*) {}
void RemoveUnusedMethodsOfTwins(const uint8_t*) {}
void DebugPrintSymbolsByValue(TToken*) {}
void DebugPrintBytes(const uint8_t*, int32_t, int32_t) {}
