// Spin statements: compiles a method body (flow statements through labels and
// label references, everything else through the expression compiler) into
// one code chain and hands it to AssembleMethod. Owns the REPEAT stack and
// the count of stack bytes held by open CASE statements.
#pragma once
#include <cstdint>

struct TToken;
struct TPObject;

constexpr int kRepeatStackSize = 100;

struct TRepStack {
  uint32_t NextLabel[kRepeatStackSize + 1] = {};
  uint32_t QuitLabel[kRepeatStackSize + 1] = {};
  uint32_t Kind[kRepeatStackSize + 1] = {};
  uint32_t StackBytes[kRepeatStackSize + 1] = {};
  int32_t Count = 0;
};

extern TRepStack RepeatStack;
extern int32_t CaseStackBytes;

// Compiles the statements from cursor on and assembles the method.
void CompileMethodBody(TPObject* obj, TToken*& cursor);
// Each returns a code chain (first token, no blank head) or nullptr.
TToken* CompileStatement(TToken*& cursor);
TToken* CompileFlowStatement(TToken*& cursor);
TToken* CompileExpressionStatement(TToken*& cursor);
TToken* CollectIndentedBlock(TToken*& cursor, int32_t column);
TToken* CompileIf(TToken*& cursor);
TToken* CompileCase(TToken*& cursor);
TToken* CompileRepeat(TToken*& cursor);
TToken* CompileNextQuit(TToken*& cursor);
void NumberLineTokens(TToken* first, int32_t start);

// Returns false when the stack is full (nothing is pushed then).
bool PushRepeat(uint32_t nextLabel, uint32_t quitLabel, uint32_t kind);
void PopRepeat(uint32_t& nextLabel, uint32_t& quitLabel);
void ClearRepeatStack();
bool RepeatStackEmpty();
uint32_t RepeatNextLabel();
uint32_t RepeatQuitLabel();
uint32_t RepeatKind();
uint32_t RepeatStackBytes();
