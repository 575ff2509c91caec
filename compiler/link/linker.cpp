// Linker and image assembly: orders and folds the compiled objects, runs the
// layout passes at final addresses, checks the RAM budget, builds the image in
// the top object's buffer and writes the requested outputs.
#include "linker.h"

#include <cstdio>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "blocks.h"
#include "bytecode.h"
#include "failure_report.h"
#include "hex_text.h"
#include "image.h"
#include "language_codes.h"
#include "listing.h"
#include "messages.h"
#include "methods.h"
#include "objects.h"
#include "outputs.h"
#include "pasm.h"
#include "session.h"
#include "settings.h"
#include "symbols.h"
#include "token_roles.h"
#include "tokens.h"
#include "unused.h"

namespace {

// Beyond this many layout passes the addresses are taken as never settling.
constexpr int kMaxLayoutPasses = 100;

// Fields of the chip's clock register, which the mode byte of the image
// header is loaded into: the selector in bits 0..2, the gain in bits 3..4,
// the oscillator and PLL enables in bits 5 and 6.
constexpr uint32_t kClkSelectXInput = 2;
constexpr uint32_t kClkGainShift = 3;
constexpr uint32_t kClkOscillatorOn = 0x20;
constexpr uint32_t kClkPllOn = 0x40;

TPObject* ObjectOf(TToken* node) { return node ? LoadedObject(node) : nullptr; }

TToken* NodeByIndex(int32_t index) {
  if (!Session.ObjectList) return nullptr;
  for (TToken* n = Session.ObjectList->Next; n; n = n->Next)
    if (ObjectIndex(n) == index) return n;
  return nullptr;
}

// The value of a top-object symbol, or nothing.
// True when the count bytes from start are equal in both images (the count
// cut at the end of the hub).
bool SameImageBytes(const uint8_t* a, const uint8_t* b, int32_t start, int32_t count) {
  if (count <= 0) return true;
  if (start < 0 || start >= kHubSize) return false;
  if (count > kHubSize - start) count = kHubSize - start;
  return std::memcmp(a + start, b + start, static_cast<size_t>(count)) == 0;
}

// The ObjectList node of that name, spelled exactly as the node is (as every
// OBJ symbol spells it: twins such as Foo and foo are two objects); prints
// "Cant locate Object!" and returns null when there is none.
TToken* FindObjectByName(const std::string& name) {
  if (Session.ObjectList)
    for (TToken* n = Session.ObjectList->Next; n; n = n->Next)
      if (n->Text.view() == name) return n;
  std::printf("Cant locate Object!\n");
  return nullptr;
}

// Comparing only the header long and the bytes behind the tables would fold
// objects whose code is the same but whose children differ, and calls would
// then reach the wrong child. So the method table, DAT and code are compared
// byte for byte, and each sub-object entry by the object its index stands for
// and its variable offset.
bool SameObject(const TPObject* a, const TPObject* b) {
  const uint8_t* ia = a->ObjectImage;
  const uint8_t* ib = b->ObjectImage;
  if (!SameImageBytes(ia, ib, 0, 4)) return false;
  int32_t length = a->WritePos;
  if (length != b->WritePos) return false;
  int32_t subStart = 4 * ia[2];          // first sub-object entry
  int32_t subEnd = subStart + 4 * ia[3];  // behind the last one
  if (!SameImageBytes(ia, ib, 4, subStart - 4)) return false;
  for (int32_t at = subStart; at < subEnd && at + 3 < kHubSize; at += 4) {
    if (ia[at + 1] != ib[at + 1]) return false;
    if (Session.FoldMap[ia[at]] != Session.FoldMap[ib[at]]) return false;
    if (ImageWord(ia, at + 2) != ImageWord(ib, at + 2)) return false;
  }
  return SameImageBytes(ia, ib, subEnd, length - subEnd);
}

}  // namespace

uint8_t ObjectIndexByName(const std::string& name) {
  TToken* n = FindObjectByName(name);
  return n ? static_cast<uint8_t>(ObjectIndex(n) & 0xFF) : 0;
}

bool ObjectsIdentical(const std::string& nameA, const std::string& nameB) {
  TPObject* a = ObjectOf(FindObjectByName(nameA));
  TPObject* b = ObjectOf(FindObjectByName(nameB));
  return a && b && SameObject(a, b);
}

void OrderAndFoldObjects() {
  Session.FoldMap = IdentityFoldMap();
  StringList reversed(Session.LinkOrder.rbegin(), Session.LinkOrder.rend());

  // Keep the first of each name in the reversed list: the last one of the walk.
  struct Entry {
    std::string name;  // the object's name as the link order spells it
    TToken* node;      // its ObjectList node (null when none has that name)
  };
  std::vector<Entry> work;
  std::unordered_set<std::string_view> seen;
  for (const std::string& name : reversed)
    if (seen.insert(name).second) work.push_back({name, FindObjectByName(name)});

  // Fold later entries into earlier ones. The top object is never folded away:
  // a descendant identical to it would otherwise drop it from the link order.
  for (size_t i = 0; i < work.size(); ++i) {
    TPObject* keep = ObjectOf(work[i].node);
    for (size_t j = i + 1; j < work.size();) {
      TPObject* other = ObjectOf(work[j].node);
      bool isTop = work[j].node && ObjectIndex(work[j].node) == 0;
      if (keep && other && !isTop && SameObject(other, keep)) {
        Session.FoldMap[ObjectIndex(work[j].node) & 0xFF] =
            static_cast<uint8_t>(ObjectIndex(work[i].node) & 0xFF);
        work.erase(work.begin() + static_cast<std::ptrdiff_t>(j));
      } else {
        ++j;
      }
    }
  }
  Session.LinkOrder.clear();
  for (auto it = work.rbegin(); it != work.rend(); ++it) Session.LinkOrder.push_back(it->name);
}

bool LayoutPassesNeeded() {
  return (Settings.OptimiseFlags & optRemoveUnused) || Counters.UsedAbsoluteAddress ||
         Settings.MakeListing;
}

namespace {

// Removes every symbol of kind exactly tkMemory (VAR variables, DAT labels)
// from obj's table and chain, so that the VAR and DAT stages define them
// again.
void RemoveVarSymbols(TPObject* obj) {
  if (!obj->Symbols) return;
  TToken* s = obj->Symbols->Next;
  while (s) {
    TToken* next = s->Next;
    if (s->Kind == tkMemory) RemoveSymbol(obj, s);
    s = next;
  }
}

// Stores the base in every "@@@" token of the chain and, depth first, of
// every child chain.
void SetAbsoluteBase(TToken* chain, int32_t base) {
  for (TToken* t = chain; t; t = t->Next) {
    if (t->Kind == tkAt && AddressForm(t) == atAbsoluteAddress) SetAbsoluteAddressBase(t, base);
    if (t->Child) SetAbsoluteBase(t->Child, base);
    if (TToken* locals = MethodLocals(t)) SetAbsoluteBase(locals, base);
    if (TToken* decls = MethodLocalDecls(t)) SetAbsoluteBase(decls, base);
  }
}

// Writes the clock frequency (long at 0) and clock mode (byte at 4) of the
// top object's _clkmode, _xinfreq and _clkfreq.
void WriteClockHeader(TPObject* top) {
  TToken* clkmode = FindSymbol(top, "_clkmode");
  TToken* xinfreq = FindSymbol(top, "_xinfreq");
  TToken* clkfreq = FindSymbol(top, "_clkfreq");
  uint32_t input = xinfreq ? ConstantBits(xinfreq) : 12000000u;

  if (clkfreq && xinfreq) AddError(xinfreq, "Must only declare _clkfreq OR _xinfreq");
  if (xinfreq && !clkmode) AddError(xinfreq, "_xinfreq specified with no _clkmode");

  uint32_t mode = 0;
  uint32_t multiplier = 1;
  if (clkmode) {
    uint32_t m = ConstantBits(clkmode);
    // The clock selector: a source alone, or a crystal with one PLL
    // multiplier; -1 for any other mix.
    int s = -1;
    switch (m & cmAllBits) {
      case cmRCFAST: s = 0; break;
      case cmRCSLOW: s = 1; break;
      case cmXINPUT: s = 2; break;
      case cmXTAL1 | cmPLL1X: case cmXTAL2 | cmPLL1X: case cmXTAL3 | cmPLL1X: s = 3; break;
      case cmXTAL1 | cmPLL2X: case cmXTAL2 | cmPLL2X: case cmXTAL3 | cmPLL2X: s = 4; break;
      case cmXTAL1 | cmPLL4X: case cmXTAL2 | cmPLL4X: case cmXTAL3 | cmPLL4X: s = 5; break;
      case cmXTAL1 | cmPLL8X: case cmXTAL2 | cmPLL8X: case cmXTAL3 | cmPLL8X: s = 6; break;
      case cmXTAL1 | cmPLL16X: case cmXTAL2 | cmPLL16X: case cmXTAL3 | cmPLL16X: s = 7; break;
      default: break;
    }
    uint32_t g = 0;  // the oscillator's gain
    switch (m & cmOscillatorBits) {
      case cmXINPUT: g = 0; break;
      case cmXTAL1: g = 1; break;
      case cmXTAL2: g = 2; break;
      case cmXTAL3: g = 3; break;
      default: g = 0; break;
    }
    if (s < 0) {
      mode = (g << kClkGainShift) | kClkOscillatorOn | kClkSelectXInput;
    } else {
      mode = (g << kClkGainShift) | static_cast<uint32_t>(s);
      if (s > 1) mode |= kClkPllOn | kClkOscillatorOn;
    }
    if (s > 3) multiplier = 1u << (s - 3);
    if (s == 1) input = 20000;
  }
  uint32_t frequency = clkfreq ? ConstantBits(clkfreq) : multiplier * input;
  WriteClockFields(top->ObjectImage, frequency, static_cast<uint8_t>(mode));
}

// One layout pass over every object of the link order; false when an object
// of the link order is not loaded.
bool RunLayoutPass(int& stable) {
  Counters.ConstantsFolded = 0;
  ++stable;
  if (Settings.MakeListing) StartListingPass();
  if (Settings.OptimiseFlags & optRemoveUnused) {
    for (size_t i = 0; i < Session.LinkOrder.size(); ++i) {
      TToken* node = FindObjectByName(Session.LinkOrder[i]);
      TPObject* obj = ObjectOf(node);
      if (!obj) return false;
      EnterObject(obj, node->Text);
      RemoveUnusedMethods(obj, static_cast<int32_t>(i));
    }
    // Folded twins stay out of the image, but their callers' method indexes
    // must follow the object that stands for them.
    RemoveUnusedMethodsOfTwins(Session.FoldMap.data());
  }
  int32_t address = kPBase;
  for (const std::string& name : Session.LinkOrder) {
    TToken* node = FindObjectByName(name);
    if (!node || !LoadedObject(node)) return false;
    TPObject* obj = LoadedObject(node);
    EnterObject(obj, node->Text);
    if (Settings.MakeListing) ListObjectHead(obj, node->Text, address);
    obj->WritePos = 4 * (obj->PubCount + obj->PriCount + obj->ObjCount + 1);
    obj->VarSize = 0;
    std::memset(obj->ObjectImage, 0, sizeof obj->ObjectImage);
    obj->Base = address;
    if (obj->PrevBase != address) stable = 0;
    obj->PrevBase = address;
    RemoveVarSymbols(obj);
    CompileVarBlock(obj);
    SetAbsoluteBase(obj->DatChain, address);
    CompileDatBlocks(obj);
    SetAbsoluteBase(obj->Symbols, address);
    CompileMethods(obj);
    address += obj->WritePos;
    if (Settings.MakeListing) AppendObjectListing(obj);
  }
  if (stable == 1 && Counters.UsedAbsoluteAddress) {
    stable = 0;
    Counters.UsedAbsoluteAddress = false;
  }
  return true;
}

// Frame of the top object's first method: its result, parameters and locals.
int32_t FirstMethodFrame(TPObject* top) {
  for (TToken* s = top->Symbols ? top->Symbols->Next : nullptr; s; s = s->Next)
    if (s->Kind == tkSpinMethod && IsPubMethod(s) && MethodIndex(s) == 1)
      return static_cast<int32_t>(4 * (1 + MethodFrameLongs(s)));
  return 4;
}

void RecordTooLarge(int64_t excessBytes) {
  AddGeneralError("Binary too large for RAM by " + std::to_string(excessBytes / 4) + " Longs");
}

// What the steps below read and fill in: the room the program keeps free,
// and the image's addresses.
struct ImageLayout {
  uint32_t stackBytes = 64;  // stack room the program asks to keep: 4 x _stack (64 without)
  uint32_t freeBytes = 0;    // further free room it asks to keep: 4 x _free
  int32_t frame = 0;         // bytes of the first method's frame: result, parameters, locals
  int32_t varSize = 0;       // the top object's variables
  int32_t vbase = 0;         // end of the code: the top object's, then every object's
  int32_t pcurr = 0;         // where the first PUB method's code starts
  int32_t dbase = 0;         // stack base: behind the variables and the two stack markers
  int32_t dcurr = 0;         // initial stack pointer: dbase plus the first method's frame
};

// Layout passes at final addresses until no object moves, where they are
// needed. False when an object of the link order is not loaded.
bool SettleObjectAddresses() {
  if (!LayoutPassesNeeded()) return true;
  if (Settings.OptimiseFlags & optRemoveUnused) MergeFoldedTwins(Session.FoldMap.data());
  int stable = 0;
  int passes = 0;
  do {
    if (++passes > kMaxLayoutPasses) {
      AddGeneralError("Object addresses do not settle");
      break;
    }
    if (!RunLayoutPass(stable)) return false;
  } while (stable == 0);
  return true;
}

// RAM budget: header, code of every object and the top object's variables,
// plus the stack and free space asked for by _stack and _free, must fit in
// the hub. Reports each object's unused symbols on the way; false when the
// image does not fit or an object is not loaded.
bool FitsInRam(const ImageLayout& layout) {
  int64_t total = static_cast<int64_t>(layout.varSize) + kPBase;
  for (const std::string& name : Session.LinkOrder) {
    TToken* node = FindObjectByName(name);
    if (!node || !LoadedObject(node)) return false;
    total += LoadedObject(node)->WritePos;
    EnterObject(LoadedObject(node), node->Text);
    ReportUnusedSymbols(LoadedObject(node));
  }

  int64_t room = static_cast<int64_t>(kHubSize) - layout.stackBytes - layout.freeBytes;
  if (room < total) {
    RecordTooLarge(total - room);
    return false;
  }
  // The stack markers and the first frame must lie inside the hub too, or
  // DBASE and DCURR wrap and the image fails its own checksum.
  int64_t stackTop = ((total + 3) & ~int64_t{3}) + 8 + layout.frame;
  if (stackTop > kHubSize - 4) {
    RecordTooLarge(stackTop - (kHubSize - 4));
    return false;
  }
  return true;
}

// Copy: header | top object | each further object of the link order, in
// order, from VBASE on; each object's LinkAddress takes its address and
// VBASE moves behind it. False when an object is not loaded.
bool CopyObjects(TPObject* top, ImageLayout& layout) {
  int32_t position = layout.vbase;
  for (size_t i = 1; i < Session.LinkOrder.size(); ++i) {
    TToken* node = FindObjectByName(Session.LinkOrder[i]);
    if (!node || !LoadedObject(node)) return false;
    TPObject* obj = LoadedObject(node);
    obj->LinkAddress = position;
    int32_t count = obj->WritePos < kHubSize ? obj->WritePos : kHubSize;
    if (count > 0) EmitByteRun(top, obj->ObjectImage, static_cast<size_t>(count), position);
    layout.vbase += obj->WritePos;
  }
  return true;
}

// Relocation: every sub-object entry (marker byte, object index) becomes the
// distance from its object to the (folded) child. False when a child is not
// in the image.
bool RelocateSubObjects(uint8_t* image, int32_t vbase) {
  for (int32_t walk = kPBase; walk < vbase && walk < kHubSize;) {
    int32_t start = walk;
    int32_t next = start + ImageWord(image, start);
    int32_t entry = start + 4 * ImageByte(image, start + 2);
    int32_t count = ImageByte(image, start + 3);
    for (int32_t e = 0; e < count; ++e, entry += 4) {
      if (entry + 3 >= kHubSize) break;
      uint16_t w = ImageWord(image, entry);
      if ((w >> 8) != kSubObjectMarker) AddGeneralError("Relocation pointer error!! " + Hex4(w));
      uint8_t k = Session.FoldMap[w & 0xFF];
      TToken* node = NodeByIndex(k);
      if (!node || !LoadedObject(node)) {
        AddGeneralError("FATAL! Unable to locate Object to fixup!! " + std::to_string(k));
        return false;
      }
      int32_t absolute = LoadedObject(node)->LinkAddress;
      if (absolute < start)
        AddGeneralError(
            "Object Position is negative! - This binary will not work - Report this please!");
      SetImageWord(image, entry, static_cast<uint32_t>(absolute - start) & 0xFFFF);
    }
    // An object without its header long (its compilation stopped) ends the walk.
    if (next <= start) break;
    walk = next;
  }
  return true;
}

// Header and checksum: the 16 header bytes cleared, the two stack markers
// below DBASE, the clock fields at 0..4, the words PBASE..DCURR at 6..15,
// then the checksum byte at 5 over bytes 0..DCURR. False after an error.
bool WriteHeaderAndChecksum(TPObject* top, ImageLayout& layout) {
  uint8_t* image = top->ObjectImage;
  ClearImageHeader(image);
  layout.dbase = StackBaseFor(layout.vbase, layout.varSize);
  WriteStackMarkers(image, layout.dbase);
  layout.dcurr = StackPointerFor(layout.dbase, layout.frame);

  // The clock fields belong to the top object: its name and source line go
  // with their messages.
  const bool listed = Session.ObjectList && Session.ObjectList->Next;
  EnterObject(top, listed ? Session.ObjectList->Next->Text : Messages.CurrentObjectName);
  WriteClockHeader(top);
  if (HaveErrors()) return false;

  TImageHeader header;
  header.PBASE = kPBase;
  header.VBASE = static_cast<uint16_t>(layout.vbase);
  header.DBASE = static_cast<uint16_t>(layout.dbase);
  header.PCURR = static_cast<uint16_t>(layout.pcurr);
  header.DCURR = static_cast<uint16_t>(layout.dcurr);
  WriteHeaderWords(image, header);
  std::printf("Program size is %d longs\n", (layout.vbase - kPBase) / 4);
  if (Settings.MakeListing)
    AddImageInformation(header.PBASE, header.VBASE, header.DBASE, header.PCURR, header.DCURR);
  image[hoChecksum] = ChecksumFor(image, layout.dcurr);
  top->ImageLength = layout.vbase;
  return true;
}

// The files the options ask for: .binary, .eeprom, .dat, listing, archive.
// None is written when standard output has failed or when one of them would
// overwrite a file that the compilation read.
void WriteRequestedOutputs(TPObject* top, int32_t pcurr) {
  const bool listing = Settings.MakeListing && !top->ListingLines.empty();
  StringList paths;
  if (Settings.MakeBinary) paths.push_back(Settings.OutputName + ".binary");
  if (Settings.MakeEeprom) paths.push_back(Settings.OutputName + ".eeprom");
  if (Settings.MakeDat) paths.push_back(Settings.OutputName + ".dat");
  if (listing) paths.push_back(Settings.OutputName + ".list");
  const std::string archive = Settings.MakeArchive ? ArchiveFileNameNow() : std::string();
  if (Settings.MakeArchive) paths.push_back(archive);
  if (paths.empty()) return;
  CheckStandardOutput();
  RefuseOutputsThatAreInputs(paths);
  if (Settings.MakeBinary) WriteBinaryFile(top);
  if (Settings.MakeEeprom) WriteEepromFile(top);
  if (Settings.MakeDat) WriteDatFile(top, pcurr);
  if (listing) WriteListingFile(top);
  if (Settings.MakeArchive) CreateSourceArchive(archive);
}

}  // namespace

// The image: header | objects (top first) | VAR of the top object | two
// stack markers at DBASE-8 | the first method's frame up to DCURR.
bool LinkImage(TPObject* top) {
  if (!top) return false;
  uint8_t* image = top->ObjectImage;
  ImageLayout layout;
  if (TToken* s = FindSymbol(top, "_stack"))
    layout.stackBytes = 4u * ConstantBits(s);
  if (TToken* f = FindSymbol(top, "_free"))
    layout.freeBytes = 4u * ConstantBits(f);

  OrderAndFoldObjects();
  FormatObjectTree(Session.ObjectTree);
  if (!SettleObjectAddresses()) return false;

  layout.frame = FirstMethodFrame(top);
  layout.varSize = top->VarSize;
  layout.vbase = kPBase + ImageWord(image, 0);
  layout.pcurr = kPBase + ImageWord(image, 4);
  // The top object moves behind the header.
  std::memmove(image + kPBase, image, kHubSize - kPBase);

  if (!FitsInRam(layout)) return false;
  if (!CopyObjects(top, layout)) return false;
  if (!RelocateSubObjects(image, layout.vbase)) return false;
  if (!WriteHeaderAndChecksum(top, layout)) return false;
  WriteRequestedOutputs(top, layout.pcurr);
  return true;
}
