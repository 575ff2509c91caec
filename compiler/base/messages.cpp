/*
 * Collects the compiler's errors, warnings and notes into the three tables of the global Messages,
 * each stamped with the object entered last, and prints them at the end of a run. Every Add form
 * goes through Record, which either queues the bare text while the hold is on or formats it and
 * stores it after a duplicate check. Errors count as duplicates by line alone, warnings and notes
 * by line and column. PrintMessages filters by warning level and prints notes, then warnings, then
 * errors, each with its source line and a caret.
 */
#include "messages.h"

#include <cstdio>

#include "objects.h"
#include "tokens.h"

MessageState Messages;

void EnterObject(const std::string& name, const std::string& file) {
  Messages.CurrentObjectName = name;
  Messages.CurrentFileName = file;
}

void EnterObject(TPObject* obj, const std::string& name) { EnterObject(name, obj->FilePath); }

void ResetMessages() {
  for (int i = 0; i < kMessageSlots; ++i) {
    Messages.ErrorTable[i] = TError();
    Messages.WarningTable[i] = TError();
    Messages.NoteTable[i] = TError();
  }
  Messages.ErrorCount = Messages.WarningCount = Messages.NoteCount = 0;
  Messages.Holding = false;
  Messages.Held.clear();
}

bool HaveErrors() { return Messages.ErrorCount > 0; }

namespace {

// Messages without a position (line -1) are never duplicates, and slots that were reset also carry
// -1, so they are skipped. The scan includes slot count itself, which is where the overflow
// message sits once the limit is reached.
bool IsDuplicate(const TError* table, int32_t count, int32_t line, int32_t column, bool useColumn) {
  if (line == -1) return false;
  for (int32_t i = 0; i <= count && i < kMessageSlots; ++i) {
    if (table[i].Line == -1) continue;
    if (table[i].Line == line && (!useColumn || table[i].Column == column)) return true;
  }
  return false;
}

// The count stops at kMessageLimit: from then on each new message overwrites slot 50, which the
// print loops, bounded by the count, never reach.
void Store(TError* table, int32_t& count, int32_t line, int32_t column, std::string text) {
  TError& e = table[count];
  e.Line = line;
  e.Column = column;
  e.ObjectName = Messages.CurrentObjectName;
  e.FileName = Messages.CurrentFileName;
  e.Message = std::move(text);
  if (count < kMessageLimit) ++count;
}

std::string Position(int32_t line, int32_t column) {
  std::string text(1, '(');
  text += std::to_string(line + 1);
  text += ',';
  text += std::to_string(column + 1);
  text += ')';
  return text;
}

void AddPositioned(TError* table, int32_t& count, bool useColumn, int32_t line, int32_t column,
                   const char* kind, const std::string& text) {
  if (IsDuplicate(table, count, line, column, useColumn)) return;
  // The stored text is the object's name, then "(5,1)", then the kind such as " Error : ", then
  // the text.
  Store(table, count, line, column,
        Messages.CurrentObjectName + Position(line, column) + kind + text);
}

// A caller whose chain was cut short (a NUL in the text, the end of a block
// or of the file) may have no token left to report at. Its message is then
// recorded without a position, as a general error is, rather than not at all.
void AddUnpositioned(TError* table, int32_t& count, const std::string& text) {
  Store(table, count, -1, 0, Messages.CurrentObjectName + " - " + text);
}

}  // namespace

namespace {

// Every recording form ends here; a held message waits in its form.
void Record(THeldMessage::Form form, int32_t line, int32_t column, const std::string& text) {
  // The held entry keeps only the bare text; the object's name is added on release, so it carries
  // the object that is current then.
  if (Messages.Holding) {
    Messages.Held.push_back({form, line, column, text});
    return;
  }
  switch (form) {
    case THeldMessage::Error:
      AddPositioned(Messages.ErrorTable, Messages.ErrorCount, false, line, column, " Error : ",
                    text);
      break;
    case THeldMessage::ErrorAt:
      // Unlike the Error form, the position follows the name and "Error at", but duplicates are
      // still judged by line alone.
      if (IsDuplicate(Messages.ErrorTable, Messages.ErrorCount, line, column, false)) return;
      Store(Messages.ErrorTable, Messages.ErrorCount, line, column,
            Messages.CurrentObjectName + " - Error at " + Position(line, column) + " " + text);
      break;
    case THeldMessage::Warning:
      AddPositioned(Messages.WarningTable, Messages.WarningCount, true, line, column,
                    " Warning : ", text);
      break;
    case THeldMessage::Note:
      AddPositioned(Messages.NoteTable, Messages.NoteCount, true, line, column, " Note : ", text);
      break;
    case THeldMessage::ErrorUnpositioned:
      AddUnpositioned(Messages.ErrorTable, Messages.ErrorCount, text);
      break;
    case THeldMessage::WarningUnpositioned:
      AddUnpositioned(Messages.WarningTable, Messages.WarningCount, text);
      break;
    case THeldMessage::NoteUnpositioned:
      AddUnpositioned(Messages.NoteTable, Messages.NoteCount, text);
      break;
  }
}

}  // namespace

void AddError(const TToken* t, const std::string& text) {
  // A missing token falls back to the unpositioned form rather than dropping the message; the
  // warning and note forms do the same.
  if (!t) return Record(THeldMessage::ErrorUnpositioned, -1, 0, text);
  Record(THeldMessage::Error, t->Line, t->Column, text);
}

void AddErrorAt(int32_t line, int32_t column, const std::string& text) {
  Record(THeldMessage::ErrorAt, line, column, text);
}

void AddGeneralError(const std::string& text) {
  Record(THeldMessage::ErrorUnpositioned, -1, 0, text);
}

void AddWarning(const TToken* t, const std::string& text) {
  if (!t) return Record(THeldMessage::WarningUnpositioned, -1, 0, text);
  Record(THeldMessage::Warning, t->Line, t->Column, text);
}

void AddWarningAt(int32_t line, int32_t column, const std::string& text) {
  Record(THeldMessage::Warning, line, column, text);
}

void AddNote(const TToken* t, const std::string& text) {
  if (!t) return Record(THeldMessage::NoteUnpositioned, -1, 0, text);
  Record(THeldMessage::Note, t->Line, t->Column, text);
}

void AddNoteAt(int32_t line, int32_t column, const std::string& text) {
  Record(THeldMessage::Note, line, column, text);
}

void ReleaseHeldMessages() {
  // Holding is cleared before the replay so that Record stores each message instead of queuing it
  // again; the swap leaves Held empty for a later hold.
  std::vector<THeldMessage> held;
  held.swap(Messages.Held);
  Messages.Holding = false;
  for (const THeldMessage& m : held) Record(m.form, m.Line, m.Column, m.Text);
}

namespace {

void PrintBlock(const TError& e, TToken* objects) {
  std::printf("%s\n", e.Message.c_str());
  if (e.Line < 0 || !objects) return;
  TPObject* obj = LookupObjectByName(objects, e.ObjectName);
  if (!obj) return;
  // A message can name a line the object does not have (a NUL in the text
  // ends a line for the tokeniser only); then the text line stands alone.
  if (static_cast<size_t>(e.Line) >= obj->SourceLines.size()) return;
  std::string_view line = obj->SourceLines.ShownLine(e.Line);
  // Written whole: a NUL inside the line is one of its characters.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::putchar('\n');
  // One underscore per column, then a caret under the reported column: column 3 gives "___^", and
  // a negative column gives just "^".
  std::string caret(e.Column > 0 ? static_cast<size_t>(e.Column) : 0, '_');
  caret += '^';
  std::printf("%s\n", caret.c_str());
}

}  // namespace

void PrintMessages(TToken* objects) {
  // The counts are zeroed for good, so messages below the warning level are also gone for any
  // later print or count.
  if (Settings.WarningLevel < 1) Messages.WarningCount = 0;
  if (Settings.WarningLevel < 2) Messages.NoteCount = 0;
  if (Messages.ErrorCount + Messages.WarningCount + Messages.NoteCount == 0) return;
  std::printf("\n");
  // The list's head node is blank, so the search starts at the first loaded object.
  TToken* first = objects ? objects->Next : nullptr;
  if (Settings.WarningLevel >= 2)
    for (int i = 0; i < Messages.NoteCount; ++i) PrintBlock(Messages.NoteTable[i], first);
  if (Settings.WarningLevel >= 1)
    for (int i = 0; i < Messages.WarningCount; ++i) PrintBlock(Messages.WarningTable[i], first);
  for (int i = 0; i < Messages.ErrorCount; ++i) PrintBlock(Messages.ErrorTable[i], first);
  std::printf("\n");
}
