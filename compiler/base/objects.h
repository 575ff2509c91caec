// The object record: one TPObject per loaded source, with its block chains,
// symbols, image and listing lines, and the look-up of a loaded object by
// name in the ObjectList that holds them.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "session.h"
#include "settings.h"
#include "source_lines.h"
#include "tokens.h"

struct TSymTab;

// An object's own image is as large as the hub: the top object's becomes the
// whole image.
constexpr int kImageSize = 32768;

// One loaded object: its source, token chains and symbols while it is
// compiled, its own image, and the counts and addresses the linker reads.
struct TPObject {
  // The source file: library directory + "/" + the name as spelt on disk, or
  // the name itself for a name with "+".
  std::string FilePath;
  // The tokens of each kind of block, each chain behind a blank head; PUB and
  // PRI share MethodChain.
  TToken* ConChain = nullptr;
  TToken* DatChain = nullptr;
  TToken* VarChain = nullptr;
  TToken* MethodChain = nullptr;
  TToken* ObjChain = nullptr;
  // The object's symbols in definition order, behind a blank head; Buckets
  // index the same tokens.
  TToken* Symbols = nullptr;
  int32_t VarSize = 0;   // bytes of VAR variables, a multiple of 4
  int32_t ObjCount = 0;  // sub-object instances of the OBJ blocks, array counts added
  int32_t PubCount = 0;  // PUB methods (fewer after -Or's removal)
  int32_t PriCount = 0;  // PRI methods (likewise)
  // While tokenising: the last token of the chain that receives new tokens.
  TToken* CurrentTail = nullptr;
  // The block type (btCON..btOBJ) being read: the tokeniser appends to that
  // block's chain and stamps it into each token's BlockType; the block
  // compilers set it to the block they compile.
  int32_t CurrentBlock = btCON;
  // The object's absolute address in the image, set when the linker copies
  // it behind the objects before it; the top object, which is not copied,
  // keeps 0 (it lies at 16).
  int32_t LinkAddress = 0;
  // The object's own image: header long, method and sub-object tables, DAT
  // data and method code; after linking, the top object's holds the whole
  // image.
  uint8_t ObjectImage[kImageSize] = {};
  // The next byte to write in ObjectImage; once compiled, the object's length.
  int32_t WritePos = 0;
  // The head of ObjectList, through which sub-objects are found by name.
  TToken* Objects = nullptr;
  // The decoded source and its lines; messages and the listing print from it.
  SourceText SourceLines;
  // The object's listing lines; filled only with -l.
  StringList ListingLines;
  // The object's base address in the previous and in the current layout pass.
  int32_t PrevBase = 16;
  int32_t Base = 16;
  // Set by the linker on the top object: the image's length below VBASE.
  int32_t ImageLength = 0;
  // Symbol buckets by the first character of the upper-case name, each made
  // when its first symbol is added.
  TSymTab* Buckets[256] = {};
  // The last token of the symbol chain, so adding a symbol does not walk
  // the chain: always a token of the chain whose head was SymbolTailHead
  // (null when it has to be found again).
  const TToken* SymbolTailHead = nullptr;
  TToken* SymbolTail = nullptr;
};

// The bytes written from position on as EmitBytes writes them one by one (an
// overflow is reported as it is there, once a byte), in one copy while they
// end before the image's last byte: a method's code items come this way.
inline void EmitByteRun(TPObject* obj, const uint8_t* bytes, size_t count, int32_t& position) {
  if (position >= 0 && static_cast<size_t>(position) + count <= 0x7FFF) {
    if (count) std::memcpy(obj->ObjectImage + position, bytes, count);
    position += static_cast<int32_t>(count);
    return;
  }
  for (size_t k = 0; k < count; ++k) EmitBytes(obj, 1, bytes[k], position);
}

// The object of the first node from firstNode on (an ObjectList node) whose
// text is name, spelled exactly: twins such as Foo and foo are two objects.
TPObject* LookupObjectByName(TToken* firstNode, std::string_view name);
