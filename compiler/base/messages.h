// Messages: the three program-wide tables of errors, warnings and notes, the
// recording forms with their duplicate rules, and the printout after a run.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct TPObject;
struct TToken;

// One recorded message.
struct TError {
  int32_t Line = -1;        // 0-based line, or -1 for a message without a position
  int32_t Column = 0;       // 0-based column (a tab counts as 8)
  std::string FileName;     // the file of the object being compiled then
  std::string ObjectName;   // the name of that object
  std::string Message;      // the whole text as printed
};

constexpr int kMessageSlots = 51;   // 50 printable plus one overflow slot
constexpr int kMessageLimit = 50;

// A message recorded while the hold is on, as its recording form saw it.
struct THeldMessage {
  enum Form : uint8_t { Error, ErrorAt, Warning, Note, ErrorUnpositioned, WarningUnpositioned,
                        NoteUnpositioned };
  Form form;         // the recording form it came through
  int32_t Line;      // its position as that form was given it
  int32_t Column;
  std::string Text;  // the text without the object's name and position
};

// The message tables of the run: program-wide, because every stage records
// into them and the driver prints them once at the end.
struct MessageState {
  TError ErrorTable[kMessageSlots];    // errors in the order recorded
  TError WarningTable[kMessageSlots];  // warnings in the order recorded
  TError NoteTable[kMessageSlots];     // notes in the order recorded
  int32_t ErrorCount = 0;              // entries used in each table
  int32_t WarningCount = 0;
  int32_t NoteCount = 0;
  // The object being read, compiled or linked, whose name and file every
  // message recorded now carries (EnterObject).
  std::string CurrentObjectName;
  std::string CurrentFileName;
  bool Holding = false;             // messages wait in Held instead of the tables
  std::vector<THeldMessage> Held;   // the waiting messages, in order
};

// The run's only message tables (reset by ResetCompileSession).
extern MessageState Messages;

// Enters an object: the name and file that every message recorded from now
// on carries.
void EnterObject(const std::string& name, const std::string& file);
// The same for an object that has its record: its file is its FilePath.
void EnterObject(TPObject* obj, const std::string& name);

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
