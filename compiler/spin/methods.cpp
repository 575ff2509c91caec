// Method headers and method tables: PUB/PRI headers into method symbols and
// locals, assignment-operator folding, and the header long, method table and
// sub-object table of an object's image.
#include "methods.h"

#include <vector>

#include "bytecode.h"
#include "const_eval.h"
#include "expect.h"
#include "listing.h"
#include "messages.h"
#include "method_state.h"
#include "objects.h"
#include "statements.h"
#include "symbols.h"
#include "token_roles.h"
#include "tokens.h"

namespace {

// Header long fields and call bytes hold method and sub-object numbers in
// one byte each.
constexpr int32_t kMaxTableEntries = 255;

std::string AlreadyDefined(const std::string& name) {
  return "Symbol " + name + " is already defined!";
}

void AddLocal(TMethodState& m, const TToken* nameToken, const std::string& name,
              int32_t offset) {
  TToken* local = NewToken();
  SetSymbolKind(local, tkMemory);
  SetMemoryKind(local, skLocal);
  SetElementSize(local, 4);
  local->Text = name;
  SetSymbolKey(local, UpperKey(name));
  SetMemoryOffset(local, offset);
  if (nameToken) {
    local->Line = nameToken->Line;
    local->Column = nameToken->Column;
    local->MsgColumn = nameToken->MsgColumn;
    local->BlockType = nameToken->BlockType;
  }
  if (m.Header.Method) local->BlockType = m.Header.Method->BlockType;
  TToken* one = local;
  AppendChain(m.CurrentMethodLocals, one);
}

void AddResultLocal(TMethodState& m, const TToken* nameToken, const std::string& name) {
  AddLocal(m, nameToken, name, 0);
}

// One rule for header locals and evaluated locals: the local starts on the
// next long and takes `longs` of them.
void AddMethodLocal(TMethodState& m, const TToken* nameToken, int32_t longs) {
  m.Header.Longs += 1;
  AddLocal(m, nameToken, nameToken->Text, 4 * m.Header.Longs);
  m.Header.Longs += longs - 1;
}

bool Resolves(const TMethodState& m, TToken* nameToken) {
  return ResolveSymbol(m, nameToken, true) != nullptr;
}

// Parameters inside the brackets, up to the End of Line that closes them.
void ParseParameters(TMethodState& m, TToken* t) {
  while (t && t->Kind != tkEndOfLine) {
    if (!ExpectToken(t, tkUniqueName, 0, nullptr)) return;
    if (Resolves(m, t)) {
      AddError(t, AlreadyDefined(t->Text));
      return;
    }
    m.Header.Params += 1;
    m.Header.Longs += 1;
    AddLocal(m, t, t->Text, 4 * m.Header.Longs);
    if (!ExpectToken(t, tkEndOfLine | tkComma, etStepBefore, nullptr)) return;
    if (t->Kind & tkComma) t = t->Next;
  }
}

// Cuts the run first..last out of its chain and returns it as a chain.
TToken* CutRun(TToken* first, TToken* last, TToken*& after) {
  TToken* c = last;
  TToken* run = UnlinkToken(first, c);
  after = c;
  return run;
}

int32_t BlockTypeOf(const TToken* keyword) { return keyword->BlockType; }

// Advances while the token's Kind is not exactly Spin Method.
void SkipToNextBlock(TToken*& cursor) {
  while (cursor && cursor->Kind != tkSpinMethod) cursor = cursor->Next;
}

}  // namespace

void NumberHeaderTokens(TToken* chain, int32_t start) {
  int32_t n = start;
  for (TToken* t = chain; t; t = t->Next) {
    if (t->Kind == tkEndOfLine || t->Kind == tkColon) {
      t->LineIndex = 0;
      n = 0;
      continue;
    }
    t->LineIndex = ++n;
  }
}

namespace {

// Merges "<op>" "=" into assignment-operator tokens; returns the first token.
TToken* FoldAssignmentOperators(TToken* chain) {
  if (!chain) return nullptr;
  TToken* head = NewToken();
  head->Next = chain;
  TToken* saved = chain->Prev;
  chain->Prev = head;
  for (TToken* t = head->Next; t; t = t->Next) {
    if (t->Kind == tkOpenParen || t->Kind == tkOpenSquare) {
      FoldAssignmentOperators(t->Child);
      continue;
    }
    if (t->Kind == (tkMathOp | tkBar)) {
      SetOperatorKind(t, tkMathOp);
      continue;
    }
    if (t->Kind == tkEquals && t->Text == "=") {
      TToken* op = t->Prev;
      uint32_t code = static_cast<uint32_t>(OperatorCode(op));
      if ((op->Kind & tkMathOp) && code < kMathOpCount && (kAssignableMathOps & MathOpBit(code))) {
        SetOperatorKind(op, tkOperator);
        op->Text += "=";
        SetOperatorPrecedence(op, OperatorPrecedence(t));
        TToken* eq = t;
        DeleteToken(eq);
        t = op;
      }
    }
  }
  TToken* first = head->Next;
  first->Prev = saved;
  if (saved) saved->Next = first;
  delete head;
  return first;
}

// The method's symbol for the name behind PUB/PRI, with its body and locals
// chains and its Result local; null when the name cannot be defined.
TToken* DefineMethod(TMethodState& m, TToken* name, int32_t blockType) {
  TPObject* obj = m.Obj;
  if (FindSymbol(obj, name->Text)) {
    AddErrorAt(name->Line, name->MsgColumn, AlreadyDefined(name->Text));
    return nullptr;
  }
  TToken* method = nullptr;
  if (!DefineSymbol(method, name, obj, tkSpinMethod, name->Text) || !method) return nullptr;
  SetMethodBody(method, NewToken());
  SetMethodLocals(method, NewToken());
  SetMethodLocalDecls(method, nullptr);
  method->BlockType = blockType;
  method->Line = name->Line;
  method->Column = name->Column;
  m.CurrentMethodLocals = MethodLocals(method);
  m.Header = THeaderState{method, 0, 0};
  AddResultLocal(m, name, "Result");
  return method;
}

// result_name ::= ':' name
// A name other than RESULT is another name for the result long; false after
// an error.
bool ParseResultName(TMethodState& m, TToken*& cursor) {
  if (!ExpectToken(cursor, tkUniqueName, etStepBefore, nullptr)) return false;
  if (UpperKey(cursor->Text) == "RESULT") {
    DeleteToken(cursor);
    return true;
  }
  if (Resolves(m, cursor)) {
    AddError(cursor, AlreadyDefined(cursor->Text));
    return false;
  }
  AddResultLocal(m, cursor, cursor->Text);
  return ExpectToken(cursor, tkEndOfLine | tkBar, etStepBefore, nullptr);
}

// header_locals ::= '|' name ['[' expr ']'] { ',' name ['[' expr ']'] }
// Each local takes one long here; the sizes are read in the second parse.
// False after an error.
bool ParseHeaderLocals(TMethodState& m, TToken*& cursor) {
  while (cursor->Kind != tkEndOfLine) {
    if (!ExpectToken(cursor, tkUniqueName, etStepBefore, nullptr)) return false;
    TToken* local = cursor;
    if (Resolves(m, local)) {
      AddError(local, AlreadyDefined(local->Text));
      return false;
    }
    if (!ExpectToken(cursor, tkEndOfLine | tkComma | tkOpenSquare, etStepBefore, nullptr))
      return false;
    if (cursor->Kind & tkOpenSquare)
      if (!ExpectToken(cursor, tkEndOfLine | tkComma, etStepBefore, nullptr)) return false;
    AddMethodLocal(m, local, 1);
  }
  return true;
}

// The header line name..eol leaves the chain, its locals declaration kept
// for the second parse; the lines up to the next block become the body.
void TakeMethodBody(TToken* method, TToken* name, TToken* declStart, TToken*& cursor) {
  TToken* eol = cursor;
  TToken* piece = CutRun(name, eol, cursor);
  if (declStart) {
    TToken* rest = nullptr;
    TToken* decl = CutRun(declStart, eol, rest);
    SetMethodLocalDecls(method, decl);
  }
  FreeTokenChain(piece);

  if (cursor && !(cursor->Kind & tkSpinMethod)) {
    TToken* last = cursor;
    while (last->Next && !(last->Next->Kind & tkSpinMethod)) last = last->Next;
    TToken* body = CutRun(cursor, last, cursor);
    AppendChain(MethodBody(method), body);
  }
}

// method_header ::= (PUB | PRI) name ['(' [name { ',' name }] ')'] [result_name]
//                   [header_locals] EOL
// One header, in a record of its own; cursor on the PUB/PRI keyword.
void ParseMethodHeader(TPObject* obj, TToken*& cursor, int32_t& methodCounter) {
  const int32_t blockType = BlockTypeOf(cursor);
  if (!ExpectToken(cursor, tkUniqueName, etStepBefore, nullptr)) return;
  TMethodState m(obj);
  TToken* name = cursor;
  TToken* method = DefineMethod(m, name, blockType);
  if (!method) return;

  if (!ExpectToken(cursor, tkOpenParen | tkColon | tkBar | tkEndOfLine, etStepBefore, nullptr))
    return;
  if (cursor->Kind & tkOpenParen) {
    // Empty brackets declare a method without parameters.
    if (cursor->Child) ParseParameters(m, cursor->Child);
    if (!ExpectToken(cursor, tkEndOfLine | tkBar | tkColon, etStepBefore, nullptr)) return;
  }
  if ((cursor->Kind & tkColon) && !ParseResultName(m, cursor)) return;
  TToken* declStart = nullptr;
  if (cursor && (cursor->Kind & tkBar)) {
    declStart = cursor;
    if (!ParseHeaderLocals(m, cursor)) return;
  }
  if (!ExpectToken(cursor, tkEndOfLine, 0, nullptr)) return;
  TakeMethodBody(method, name, declStart, cursor);

  SetMethodIndex(method, ++methodCounter);
  SetMethodParamCount(method, m.Header.Params);
  SetMethodFrameLongs(method, static_cast<uint32_t>(m.Header.Longs));
  if (MethodBody(method)->Next) FoldAssignmentOperators(MethodBody(method)->Next);
}

// Both header passes (PUB first, then PRI), sharing one method counter.
void ParseMethodHeaders(TPObject* obj) {
  int32_t counter = 0;
  if (!obj->MethodChain || !obj->MethodChain->Next) return;
  for (int32_t pass : {btPUB, btPRI}) {
    TToken* t = obj->MethodChain->Next;
    while (t) {
      if (!(t->Kind & tkSpinMethod)) {
        t = t->Next;
        continue;
      }
      if (BlockTypeOf(t) == pass) {
        if (t->Column > 0) AddError(t, "Block must start in Column 0");
        ParseMethodHeader(obj, t, counter);
        if (pass == btPUB) ++obj->PubCount;
        else ++obj->PriCount;
      } else {
        t = t->Next;
        SkipToNextBlock(t);
      }
    }
  }
}

}  // namespace

void CompilePubPriBlocks(TPObject* obj) {
  obj->CurrentBlock = btPUB;
  ParseMethodHeaders(obj);
  const int32_t entries = obj->PubCount + obj->PriCount + obj->ObjCount + 1;
  obj->WritePos = entries * 4;
  if (obj->PubCount == 0) AddGeneralError("Object requires at least one PUB block");
  if (entries > kMaxTableEntries)
    AddGeneralError("Object exceeds the limit of 254 methods and sub-objects");
}

namespace {

// Second parse of a method's locals declaration, evaluating array sizes.
void ParseLocalList(TMethodState& m, TToken* method) {
  if (!method || !MethodLocalDecls(method)) return;
  const int32_t params = MethodParamCount(method);
  m.Header = THeaderState{method, params, params};
  for (TToken* t = MethodLocals(method) ? MethodLocals(method)->Next : nullptr; t;) {
    if (t->Kind == tkMemory && MemoryOffset(t) / 4 > params) {
      DeleteToken(t);
      continue;
    }
    t = t->Next;
  }
  TToken* t = MethodLocalDecls(method);
  while (t && t->Kind != tkEndOfLine) {
    if (!ExpectToken(t, tkUniqueName, etStepBefore, nullptr)) break;
    TToken* name = t;
    if (Resolves(m, name)) {
      AddError(name, AlreadyDefined(name->Text));
      break;
    }
    int32_t length = 1;
    if (!ExpectToken(t, tkEndOfLine | tkComma | tkOpenSquare, etStepBefore, nullptr)) break;
    if (t->Kind & tkOpenSquare) {
      TToken* bracket = t;
      length = t->Child ? EvalIntConstant(m, t->Child, tkEndOfLine) : 0;
      // The method entry holds the frame in 16 bits and a local's offset
      // takes at most 15: a negative length, or a frame beyond hub memory,
      // would wrap both around. Zero is kept: it takes no space.
      if (length < 0 || (int64_t{m.Header.Longs} + 1 + length) * 4 > kImageSize) {
        AddError(bracket, "Invalid array size");
        length = 1;
      }
      if (!ExpectToken(t, tkEndOfLine | tkComma, etStepBefore, nullptr)) break;
    }
    AddMethodLocal(m, name, length);
  }
  SetMethodFrameLongs(method, static_cast<uint32_t>(m.Header.Longs));
}

TToken* FindObjectNode(TPObject* obj, const std::string& fileName) {
  for (TToken* n = obj->Objects ? obj->Objects->Next : nullptr; n; n = n->Next)
    if (n->Text.view() == fileName) return n;
  return nullptr;
}

}  // namespace

void CompileMethods(TPObject* obj) {
  obj->CurrentBlock = btPUB;
  if (!obj->Symbols || !obj->Symbols->Next) return;
  const int32_t methods = obj->PubCount + obj->PriCount;

  // One walk of the symbol chain, which can be long (every CON item is a
  // symbol), collects what the three steps below visit in chain order.
  std::vector<TToken*> methodSymbols, objectSymbols;
  for (TToken* s = obj->Symbols->Next; s; s = s->Next) {
    if (s->Kind == tkObject)
      objectSymbols.push_back(s);
    else if (s->Kind == tkSpinMethod && (s->BlockType == btPUB || s->BlockType == btPRI))
      methodSymbols.push_back(s);
  }

  int32_t number = methods + 1;
  for (TToken* s : objectSymbols) {
    SetFirstObjectEntry(s, number);
    number += InstanceCount(s);
  }

  for (TToken* s : methodSymbols) {
    const int32_t start = obj->WritePos;
    // The method's record: its locals for the second parse of their
    // declaration and for the body.
    TMethodState m(obj);
    m.CurrentMethodLocals = MethodLocals(s);
    ParseLocalList(m, s);
    if (HaveErrors()) return;
    if (Settings.MakeListing) ListMethodHead(obj, s);
    TToken* body = MethodBody(s) ? MethodBody(s)->Next : nullptr;
    CompileMethodBody(m, body);
    SetMethodCodeSize(s, static_cast<uint32_t>(obj->WritePos - start));
    const uint32_t stack = (MethodFrameLongs(s) - static_cast<uint32_t>(MethodParamCount(s))) * 4;
    int32_t pos = 4 * MethodIndex(s);
    EmitBytes(obj, 4, (stack << 16) | static_cast<uint32_t>(start), pos);
  }

  for (TToken* s : objectSymbols) {
    TToken* node = FindObjectNode(obj, ObjectFileName(s));
    if (!node || !LoadedObject(node)) {
      AddGeneralError("Failed to find sub-object " + ObjectFileName(s));
      return;
    }
    const uint32_t index = static_cast<uint32_t>(ObjectIndex(node)) & 0xFF;
    for (int32_t j = 0; j < InstanceCount(s); ++j) {
      int32_t pos = 4 * (FirstObjectEntry(s) + j);
      EmitBytes(obj, 4, (static_cast<uint32_t>(obj->VarSize) << 16) | (kSubObjectMarker << 8) | index,
                pos);
      obj->VarSize += LoadedObject(node)->VarSize;
    }
  }

  AlignPosition(4, obj->WritePos);
  int32_t pos = 0;
  EmitBytes(obj, 4,
            (static_cast<uint32_t>(obj->ObjCount) << 24) |
                (static_cast<uint32_t>(methods + 1) << 16) |
                (static_cast<uint32_t>(obj->WritePos) & 0xFFFF),
            pos);
}
