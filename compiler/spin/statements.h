// Spin statements: compiles a method body (flow statements through labels and
// label references, everything else through the expression compiler) into
// one code chain and hands it to AssembleMethod, on the REPEAT stack and
// the CASE stack bytes of the method's record.
#pragma once

struct TMethodState;
struct TToken;

// Compiles the statements from cursor on into the method's code chain and
// assembles the method into m.Obj.
void CompileMethodBody(TMethodState& m, TToken*& cursor);
