// Listing file (-l): the separator line, the drawn object tree (also used by
// the archive's readme), the float format of the listing, the rows
// of a Spin method (its heading, and the rows of its code as the emitter
// writes it), and the steps the linker runs to build ListingHeader /
// ListingBody and write <OutputName>.list. The compile stages hand their
// rows to each object's ListingLines.
#pragma once
#include <cstdint>
#include <string>

#include "disassembler.h"
#include "settings.h"

struct TPObject;
struct TToken;

// "|" + 75 "=" + "|".
std::string ListSeparator();

// General float format with `digits` significant digits: fixed notation cut
// to digits + 1 characters (one more with a leading "-"), exponent form
// "1.234568E0007" / "1E-0006" for large or tiny values, trailing zeros gone.
std::string FormatGeneralFloat(double value, int digits);
// The listing's float format: FormatGeneralFloat with 7 digits.
std::string ListingFloatText(double value);

// Element n (from 0) of a chain of names joined by " -> ", without trailing
// blanks; empty when the chain has fewer elements.
std::string GetChainElement(int n, const std::string& chain);
// Replaces load chains ("TOP -> A -> B") by the lines of the drawn tree.
void FormatObjectTree(StringList& lines);

// The heading of a method's rows: separator, "Spin Block" line, the source
// line of its name, an empty line, its locals, separator.
void ListMethodHead(TPObject* obj, TToken* method);

// The rows of one method's code, which the emitter hands over token by token
// as it writes the bytes into the object's image at object address `start`.
// The source line of the chain's first token (firstLine, 0 when none) starts
// the interspersed source (-s). Disassembly restarts at `start`.
class MethodListing {
 public:
  MethodListing(TPObject* obj, int32_t start, int32_t firstLine);
  // Before a token: its source line, when it starts one not shown yet.
  void SourceLine(int32_t line);
  // A label or label reference at addr: its pseudo-token text.
  void Label(int32_t addr, const std::string& text);
  // The bytes from..to just written: instruction rows while the method is
  // code, data rows once the rest is data.
  void Bytes(int32_t from, int32_t to);

 private:
  TPObject* Obj;               // the object whose image and listing lines these are
  int32_t FirstLine;           // source line of the method's first token (0: none)
  int32_t LastLine;            // source line shown last
  DisassemblerState Decoding;  // the disassembly of this method's code
};

// The linker's steps, in the order it calls them. All work on
// Session.ListingHeader / Session.ListingBody.
// Start of a layout pass: clears both lists and starts the head with the
// separator, "Objects : -", the (already formatted) Session.ObjectTree and an
// empty line.
void StartListingPass();
// Before the object is compiled again at `base`: its ListingLines restart with
// its heading and constants; the head gets its "Object Address" line.
void ListObjectHead(TPObject* obj, const std::string& name, int32_t base);
// After the object is compiled: its ListingLines go to the body.
void AppendObjectListing(TPObject* obj);
// After the header words are written: the "Binary Image Information :" block.
void AddImageInformation(uint32_t pbase, uint32_t vbase, uint32_t dbase, uint32_t pcurr,
                         uint32_t dcurr);
// Writes OutputName + ".list" (head, then body, each line ending in LF) when
// the top object's ListingLines are not empty; returns whether it wrote.
// A file that cannot be written throws std::runtime_error with the system's
// reason.
bool WriteListingFile(TPObject* top);
