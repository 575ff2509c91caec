/*
 * Renders token chains as text: DumpObjectChains starts each of the five chains at the token after
 * its head, DumpRun visits every token of a run and recurses two blanks deeper into its child,
 * method-locals and local-declaration runs, and DumpToken writes one line per token.
 */
#include "chain_dump.h"

#include <cstdio>

#include "objects.h"
#include "token_roles.h"
#include "tokens.h"

namespace {

void DumpToken(std::string& out, const TToken* t, int indent) {
  char buf[160];
  // snprintf stops at 159 characters, so a deep indent cuts the fields short instead of writing
  // past buf.
  std::snprintf(buf, sizeof buf, "%*s$%08X v1=%d v2=%d L%d C%d B%d", indent, "", t->Kind, t->Value1,
                t->Value2, t->Line, t->Column, t->BlockType);
  out += buf;
  if (t->Kind & tkFloat) {
    std::snprintf(buf, sizeof buf, " f=%.9g", ConstantFloat(t));
    out += buf;
  }
  out += " \"";
  for (unsigned char c : t->Text) {
    // Bytes below $20 or from $7F up print as \xHH, keeping each token on one line; a tab shows as
    // \x09.
    if (c < 0x20 || c >= 0x7F) {
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += "\"\n";
}

void DumpRun(std::string& out, const TToken* first, int indent) {
  for (const TToken* t = first; t; t = t->Next) {
    DumpToken(out, t, indent);
    if (t->Child) DumpRun(out, t->Child, indent + 2);
    if (MethodLocals(t)) DumpRun(out, MethodLocals(t), indent + 2);
    if (MethodLocalDecls(t)) DumpRun(out, MethodLocalDecls(t), indent + 2);
  }
}

}  // namespace

std::string DumpObjectChains(const TPObject* obj) {
  struct Named {
    const char* name;    // the chain's heading in the dump
    const TToken* head;  // its blank head (null: nothing to dump)
  } chains[] = {
      {"CON:", obj->ConChain}, {"VAR:", obj->VarChain}, {"PUB/PRI:", obj->MethodChain},
      {"DAT:", obj->DatChain}, {"OBJ:", obj->ObjChain},
  };
  std::string out;
  for (const auto& c : chains) {
    out += c.name;
    out += "\n";
    if (c.head) DumpRun(out, c.head->Next, 2);
  }
  return out;
}
