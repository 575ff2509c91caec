// Object records, loading and compile stages: one TPObject per loaded source,
// the ObjectList that holds them, the library search, the depth-first load
// with its circular-reference check, the compile stage order and freeing.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "session.h"
#include "settings.h"
#include "source_text.h"
#include "tokens.h"

struct TSymTab;

constexpr int kImageSize = 32768;

struct TPObject {
  std::string FilePath;
  TToken* ConChain = nullptr;
  TToken* DatChain = nullptr;
  TToken* VarChain = nullptr;
  TToken* MethodChain = nullptr;
  TToken* ObjChain = nullptr;
  TToken* Symbols = nullptr;
  int32_t VarSize = 0;
  int32_t ObjCount = 0;
  int32_t PubCount = 0;
  int32_t PriCount = 0;
  TToken* CurrentTail = nullptr;
  int32_t CurrentBlock = 1;
  uint8_t ObjectImage[kImageSize] = {};
  int32_t WritePos = 0;
  TToken* Objects = nullptr;
  SourceText SourceLines;
  StringList ListingLines;
  int32_t PrevBase = 16;
  int32_t Base = 16;
  int32_t ImageLength = 0;
  TSymTab* Buckets[256] = {};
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

// The whole compilation of a session the caller has started
// (ResetCompileSession) and whose run settings are set.
bool CompileTopFile(const std::string& name);
void FreeCompileSession();
bool LoadObject(const std::string& name);
TPObject* LoadObjectFile(const std::string& path, TToken* list);
// Runs the compile stages of obj, which the caller has entered (EnterObject).
void CompileObject(TPObject* obj);
std::string FindInLibraryPaths(const std::string& fileName);
bool IsDirectory(const std::string& path);
void BuildLinkOrder(const std::string& name);
void FreeObject(TPObject* obj);
void FreeAllObjects();
TPObject* NewObject();
