// Listing file: separator, object tree, hex/float formats, linker steps.
#include "listing.h"

#include "objects.h"

// Returns the listing's separator line: a bar, 75 '=' and a bar. Every other function here returns
// empty text, returns false or does nothing, and ListingFloatText hands its value on with 7
// digits.
std::string ListSeparator() { return "|" + std::string(75, '=') + "|"; }
std::string HexText(uint32_t, int) { return {}; }
std::string FormatGeneralFloat(double, int) { return {}; }
std::string ListingFloatText(double v) { return FormatGeneralFloat(v, 7); }
std::string GetChainElement(int, const std::string&) { return {}; }
void FormatObjectTree(StringList&) {}
void StartListingPass() {}
void ListObjectHead(TPObject*, const std::string&, int32_t) {}
void AppendObjectListing(TPObject*) {}
void AddImageInformation(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
bool WriteListingFile(TPObject*) { return false; }
