// Builds compiled-looking objects by hand (header long, method table,
// sub-object entries marked for relocation, body bytes) so that the linker
// can be run on exact layouts without the compile stages.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "image.h"
#include "linker.h"
#include "messages.h"
#include "object_loader.h"
#include "session.h"
#include "settings.h"
#include "token_roles.h"

namespace linktest {

struct Sub {
  int child;      // object index the entry names
  int varOffset;  // offset of the instance's variables
  int marker = 0x55;
};

struct ObjSpec {
  std::string name;
  int methods = 1;
  std::vector<Sub> subs;
  std::string body;      // bytes behind the tables (DAT, then code)
  int codeOffset = -1;   // offset of method 1's code from the object start; -1: behind the tables
  int varSize = 0;
  int firstMethodLongs = 0;  // parameters + locals of method 1 (top object only)
  int extraStack = 0;        // high word of method 1's entry
};

class LinkHarness : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetCompileSession();
    Settings = RunSettings();
    Session.ObjectList = NewToken();
  }
  void TearDown() override {
    FreeCompileSession();
    Settings = RunSettings();
  }

  // Adds an object with the next index; returns it.
  TPObject* Add(const ObjSpec& spec) {
    TPObject* obj = NewObject();
    obj->FilePath = spec.name + ".spin";
    obj->PubCount = spec.methods;
    obj->ObjCount = static_cast<int32_t>(spec.subs.size());
    obj->VarSize = spec.varSize;
    int32_t tables = 4 * (spec.methods + static_cast<int32_t>(spec.subs.size()) + 1);
    int32_t code = spec.codeOffset >= 0 ? spec.codeOffset : tables;
    for (int m = 1; m <= spec.methods; ++m)
      SetImageLong(obj->ObjectImage, 4 * m,
                   (static_cast<uint32_t>(m == 1 ? spec.extraStack : 0) << 16) |
                       static_cast<uint32_t>(code));
    int32_t at = 4 * (spec.methods + 1);
    for (const Sub& s : spec.subs) {
      SetImageLong(obj->ObjectImage, at,
                   (static_cast<uint32_t>(s.varOffset) << 16) |
                       static_cast<uint32_t>(s.marker << 8) | static_cast<uint32_t>(s.child));
      at += 4;
    }
    for (size_t i = 0; i < spec.body.size(); ++i)
      obj->ObjectImage[tables + i] = static_cast<uint8_t>(spec.body[i]);
    int32_t length = (tables + static_cast<int32_t>(spec.body.size()) + 3) & ~3;
    obj->WritePos = length;
    SetImageLong(obj->ObjectImage, 0,
                 (static_cast<uint32_t>(spec.subs.size()) << 24) |
                     (static_cast<uint32_t>(spec.methods + 1) << 16) |
                     static_cast<uint32_t>(length));
    TToken* method = NewToken();
    method->Kind = tkSpinMethod;
    method->BlockType = btPUB;
    SetMethodIndex(method, 1);
    SetMethodParamCount(method, 0);
    SetMethodFrameLongs(method, static_cast<uint32_t>(spec.firstMethodLongs));
    method->Text = "main";
    SetSymbolKey(method, "MAIN");
    TToken* chain = method;
    AppendChain(obj->Symbols, chain);

    TToken* node = NewToken();
    node->Kind = tkObject;
    node->Text = spec.name;
    SetObjectIndex(node, Session.NextObjectIndex++);
    SetLoadedObject(node, obj);
    TToken* n = node;
    AppendChain(Session.ObjectList, n);
    return obj;
  }

  TPObject* Top() { return LoadedObject(Session.ObjectList->Next); }

  // Runs the linker and returns what it printed.
  std::string Link(bool* result = nullptr) {
    ::testing::internal::CaptureStdout();
    bool r = LinkImage(Top());
    std::string out = ::testing::internal::GetCapturedStdout();
    if (result) *result = r;
    return out;
  }

  std::vector<std::string> Errors() const {
    std::vector<std::string> r;
    for (int i = 0; i < Messages.ErrorCount; ++i) r.push_back(Messages.ErrorTable[i].Message);
    return r;
  }
};

inline std::string Bytes(size_t n, char fill) { return std::string(n, fill); }

}  // namespace linktest
