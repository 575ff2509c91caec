// Test helpers: tokenise a source text into a fresh object, reading messages
// and chains back.
#pragma once
#include <string>

#include "chain_dump.h"
#include "messages.h"
#include "object_loader.h"
#include "reserved_words.h"
#include "settings.h"
#include "source_text.h"
#include "tokeniser.h"

namespace lextest {

// Decodes and tokenises src as object "t"; frees the object at the end.
class Tokenised {
 public:
  explicit Tokenised(const std::string& src, int32_t optimise = 0, StringList defines = {}) {
    InitReservedWords();
    ResetMessages();
    Messages.CurrentObjectName = "t";
    Counters = RunCounters();
    Settings = RunSettings();
    Settings.OptimiseFlags = optimise;
    Settings.Defines = std::move(defines);
    obj = NewObject();
    uint32_t pos = 0;
    text = LoadSourceText(reinterpret_cast<const uint8_t*>(src.data()), pos, obj->SourceLines,
                          static_cast<uint32_t>(src.size()), false);
    TokeniseSource(read, text, obj);
  }
  ~Tokenised() {
    FreeObject(obj);
    ResetMessages();
    Settings = RunSettings();
  }
  Tokenised(const Tokenised&) = delete;
  Tokenised& operator=(const Tokenised&) = delete;

  std::string Dump() const { return DumpObjectChains(obj); }
  // The message texts of one table, one per line.
  static std::string Errors() { return Join(Messages.ErrorTable, Messages.ErrorCount); }
  static std::string Warnings() { return Join(Messages.WarningTable, Messages.WarningCount); }
  static std::string Notes() { return Join(Messages.NoteTable, Messages.NoteCount); }
  // Texts of a chain from its first token (after the head), blank-separated;
  // a bracket shows as ( ... ) around its child, an End of Line as ";".
  static std::string Texts(const TToken* first) {
    std::string s;
    for (const TToken* t = first; t; t = t->Next) {
      if (!s.empty()) s += ' ';
      if (t->Kind == tkOpenParen || t->Kind == tkOpenSquare) {
        s += t->Kind == tkOpenParen ? "(" : "[";
        std::string inner = Texts(t->Child);
        if (!inner.empty()) s += " " + inner;
        s += t->Kind == tkOpenParen ? " )" : " ]";
      } else if (t->Kind == tkEndOfLine) {
        s += ";";
      } else {
        s += t->Text;
      }
    }
    return s;
  }
  std::string Con() const { return Texts(obj->ConChain->Next); }
  std::string Var() const { return Texts(obj->VarChain->Next); }
  std::string Methods() const { return Texts(obj->MethodChain->Next); }
  std::string Dat() const { return Texts(obj->DatChain->Next); }
  std::string Obj() const { return Texts(obj->ObjChain->Next); }

  TPObject* obj = nullptr;
  std::string text;
  TSourceRead read;  // the state of the pass, as it was left at the end

 private:
  static std::string Join(const TError* table, int32_t count) {
    std::string s;
    for (int32_t i = 0; i < count; ++i) s += table[i].Message + "\n";
    return s;
  }
};

}  // namespace lextest
