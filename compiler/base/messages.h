// Messages: the three program-wide tables of errors, warnings and notes, the
// recording forms with their duplicate rules, and the printout after a run.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct TToken;

struct TError {
  int32_t Line = -1;
  int32_t Column = 0;
  std::string FileName;
  std::string ObjectName;
  std::string Message;
};

constexpr int kMessageSlots = 51;   // 50 printable plus one overflow slot
constexpr int kMessageLimit = 50;

// A message recorded while the hold is on, as its recording form saw it.
struct THeldMessage {
  enum Form : uint8_t { Error, ErrorAt, Warning, Note, ErrorUnpositioned, WarningUnpositioned,
                        NoteUnpositioned };
  Form form;
  int32_t Line;
  int32_t Column;
  std::string Text;
};

struct MessageState {
  TError ErrorTable[kMessageSlots];
  TError WarningTable[kMessageSlots];
  TError NoteTable[kMessageSlots];
  int32_t ErrorCount = 0;
  int32_t WarningCount = 0;
  int32_t NoteCount = 0;
  std::string CurrentObjectName;
  std::string CurrentFileName;
  bool Holding = false;
  std::vector<THeldMessage> Held;
};

extern MessageState Messages;

void ResetMessages();
bool HaveErrors();
// The token forms record at the token's line and column; given no token
// they record the message without a position (callers pass the last token
// of a chain cut short wherever they have one).
void AddError(const TToken* t, const std::string& text);
void AddErrorAt(int32_t line, int32_t column, const std::string& text);
void AddGeneralError(const std::string& text);
void AddWarning(const TToken* t, const std::string& text);
void AddWarningAt(int32_t line, int32_t column, const std::string& text);
void AddNote(const TToken* t, const std::string& text);
void AddNoteAt(int32_t line, int32_t column, const std::string& text);
// While the hold is on, messages wait in the order they come; releasing
// ends the hold and records them then, exactly as if they came at that
// moment (the duplicate rules and the limit apply then). A stage that runs alongside an earlier
// one keeps its messages behind the earlier one's this way.
inline void HoldMessages(bool on) { Messages.Holding = on; }
void ReleaseHeldMessages();
// objects: head of ObjectList.
void PrintMessages(TToken* objects);
