// DAT data and directives: BYTE/WORD/LONG lines (overrides, repeat counts,
// truncation warnings, "Data after RES") and ORG, FIT, RES and FILE, on the
// state of the PASM stage.
#include "dat_data.h"

#include <algorithm>
#include <string>
#include <vector>

#include "const_eval.h"
#include "expect.h"
#include "hex_text.h"
#include "library_search.h"
#include "literals.h"
#include "messages.h"
#include "objects.h"
#include "pasm.h"
#include "regular_file.h"
#include "settings.h"
#include "token_roles.h"
#include "tokens.h"

namespace {

constexpr uint32_t kItemEnd = tkEndOfLine | tkComma | tkOpenSquare;
constexpr int32_t kLastByte = 0x7FFF;
constexpr size_t kFileLimit = 65535;

// The listing prefix of the current position, needed only for listing lines.
std::string ListingPrefix(const TPObject* obj, const AsmState& state) {
  return DatListing(state) ? AsmListingPrefix(obj, state) : std::string();
}

// Cog positions wrap like the 32-bit arithmetic they model.
int32_t Longs(int32_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value) * 4u); }
int32_t Wrap(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

enum class Included { Done, ErrorAtLine, ErrorWithoutPosition };

// FILE: copies the named file into the image at Hub.
Included IncludeFile(TPObject* obj, const std::string& name, const TToken* at, AsmState& state) {
  std::string path = name.empty() ? std::string() : FindInLibraryPaths(name);
  // Only plain files are included; a directory of that name is not found.
  if (path.empty() || !IsRegularFile(path)) {
    AddError(at, "DAT file not found");
    return Included::ErrorAtLine;
  }
  StringList& files = Session.IncludedFiles;
  if (std::find(files.begin(), files.end(), path) == files.end()) files.push_back(path);
  std::vector<uint8_t> bytes;
  if (!ReadRegularFile(path, bytes, kFileLimit)) {
    AddGeneralError("Unable to read file " + path);
    return Included::ErrorWithoutPosition;
  }
  size_t n = bytes.size();
  if (state.Hub + static_cast<int64_t>(n) > kLastByte) {
    AddError(at, "DAT file exceeds available individual object space by " +
                     std::to_string(state.Hub + static_cast<int64_t>(n) - kLastByte) + " bytes");
    return Included::ErrorAtLine;
  }
  EmitByteRun(obj, bytes.data(), bytes.size(), state.Hub);
  return Included::Done;
}

// One item of a data line as it is read.
struct DataItem {
  int itemSize = 0;              // bytes of each copy: the line's size or its override
  bool empty = false;            // nothing but the End of Line
  TToken* first = nullptr;       // its first token (the override's), where its warnings go
  uint32_t value = 0;            // the bits written, cut to itemSize (1 in pass 1)
  int32_t count = 1;             // copies written: the count in brackets, else 1
  TToken* countFirst = nullptr;  // the count's first token (null: none), for "exceeds 32k"
};

// Steps onto the item: past the keyword, later past the ",". False when a
// NUL cut the line short.
bool ReachDataItem(TToken*& cursor, bool firstItem) {
  TToken* before = cursor;
  NextToken(cursor);
  if (!cursor) {
    // Behind a "," the item is missing, behind the keyword the line's end.
    if (!firstItem) AddError(before, "Expected Statement");
    else ExpectToken(cursor, kItemEnd, 0, nullptr);
    return false;
  }
  if (!firstItem && (cursor->Kind & tkEndOfLine)) AddError(cursor, "Expected Statement");
  return true;
}

// data_item ::= [size] expr ['[' count ']']
// Reads the size override and the value; false after an error.
bool ReadDataValue(TPObject* obj, TToken*& cursor, int lineSize, DataItem& item, AsmState& state) {
  item.itemSize = lineSize;
  item.empty = (cursor->Kind & tkEndOfLine) != 0;
  item.first = cursor;
  if (!item.empty && (cursor->Kind & tkSize)) {
    if (static_cast<int>(SizeBytes(cursor)) < lineSize) {
      AddErrorAt(cursor->Line, cursor->MsgColumn, "Size override must be larger");
      return false;
    }
    item.itemSize = static_cast<int>(SizeBytes(cursor));
    if (!ExpectToken(cursor, tkUniqueName | tkConstant | tkOpenParen | tkHere | tkAt,
                     etStepBefore, nullptr))
      return false;
  }
  if (state.Pass == 1) {
    item.value = 1;
    SkipTokensUntil(cursor, kItemEnd);
  } else if (!item.empty) {
    ResolveHerePC(cursor, kItemEnd, state);
    bool isFloat = false;
    if (!ReadPlainOperand(obj, cursor, kItemEnd, true, item.value, isFloat)) {
      int32_t iv = 0;
      double fv = 0;
      isFloat = false;
      EvalConstExpression(obj, cursor, iv, fv, kItemEnd, isFloat);
      item.value = isFloat ? DoubleToSingle(fv) : static_cast<uint32_t>(iv);
    }
    uint32_t limit = item.itemSize == 1 ? 0xFFu : item.itemSize == 2 ? 0xFFFFu : 0xFFFFFFFFu;
    if (item.value > limit) {
      AddWarning(item.first, "Value exceeds variable size (will be truncated)");
      item.value &= limit;
    }
    if (state.AfterRes && !state.AfterResWarned) {
      AddWarning(item.first, "Data after RES");
      state.AfterResWarned = true;
    }
  }
  // A line cut short (a NUL) lacks the end of its item.
  if (!cursor) {
    ExpectToken(cursor, kItemEnd, 0, nullptr);
    return false;
  }
  return true;
}

// The item's repeat count in brackets; false after an error.
bool ReadDataCount(TPObject* obj, TToken*& cursor, DataItem& item, AsmState& state) {
  if (!(cursor->Kind & tkOpenSquare)) return true;
  item.countFirst = cursor->Child ? cursor->Child : cursor;
  ResolveHerePC(cursor->Child, tkEndOfLine, state);
  TToken* count = cursor->Child;
  item.count = EvalDatInt(obj, count, tkEndOfLine);
  if (HaveErrors()) return false;
  NextToken(cursor);
  if (!cursor) {
    ExpectToken(cursor, kItemEnd, 0, nullptr);
    return false;
  }
  return true;
}

// The item's bytes, count times; false (the cursor cleared) beyond 32k.
bool EmitDataItem(TPObject* obj, TToken*& cursor, const DataItem& item, AsmState& state) {
  if (item.empty) return true;
  for (int32_t i = 0; i < item.count; ++i) {
    if (state.Hub + item.itemSize > kLastByte) {
      AddError(item.countFirst ? item.countFirst : item.first, "Object exceeds 32k");
      cursor = nullptr;
      return false;
    }
    EmitBytes(obj, item.itemSize, item.value, state.Hub);
    state.Cog += item.itemSize;
  }
  return true;
}

// Listing row: the position, the value's bytes, and the source line on the
// line's first item.
void ListDataItem(TPObject* obj, const std::string& prefix, const DataItem& item, bool firstItem,
                  int32_t sourceLine) {
  std::string text = prefix;
  uint32_t v = item.empty ? 0 : item.value;
  for (int pos = 0; pos < 4; ++pos) {
    text += pos < item.itemSize ? HexText((v >> (8 * pos)) & 0xFF, 2) + " " : "   ";
  }
  text += "| ";
  if (firstItem) text += DatSourceLine(obj, sourceLine);
  obj->ListingLines.push_back(text);
}

}  // namespace

// data_line ::= size data_item { ',' data_item } EOL
void AssembleData(TPObject* obj, TToken*& cursor, AsmState& state) {
  const int lineSize = static_cast<int>(SizeBytes(cursor));
  state.DatElementSize = lineSize;
  const int32_t sourceLine = cursor->Line;
  bool firstItem = true;
  do {
    if (!ReachDataItem(cursor, firstItem)) return;
    DataItem item;
    if (!ReadDataValue(obj, cursor, lineSize, item, state)) return;
    if (!ReadDataCount(obj, cursor, item, state)) return;

    AlignBoth(lineSize, state);
    std::string prefix = ListingPrefix(obj, state);
    if (!EmitDataItem(obj, cursor, item, state)) return;
    if (DatListing(state))
      ListDataItem(obj, prefix, item, firstItem, sourceLine);

    if (!ExpectToken(cursor, tkEndOfLine | tkComma, 0, nullptr)) return;
    firstItem = false;
  } while (!(cursor->Kind & tkEndOfLine));
  NextToken(cursor);
}

namespace {

// A directive's operand: FILE's name, or the value of ORG, FIT or RES.
struct DirectiveOperand {
  int32_t value = 0;            // ORG, FIT or RES's value, or its default when none is given
  bool given = false;           // a value stood behind the directive
  TSpelledName fileName;        // FILE's name, as the source spells it
  TToken* nameFirst = nullptr;  // the name's first token (null: none), where FILE's errors go
};

// directive_operand ::= expr | '"' file name '"' (FILE)
// Reads it behind the directive; false after an error. A line cut short (a
// NUL) is taken as far as it goes; the End of Line that it lacks is reported
// last.
bool ReadDirectiveOperand(TPObject* obj, TToken*& cursor, int32_t which, DirectiveOperand& op, AsmState& state) {
  NextToken(cursor);
  if (!cursor || (cursor->Kind & tkEndOfLine)) return true;
  if (which == dirFILE) {
    if (!ExpectToken(cursor, tkConstant, 0, nullptr)) return false;
    op.nameFirst = cursor;
    while (cursor && !(cursor->Kind & tkEndOfLine)) {
      if (cursor->Kind != tkConstant) {
        AddError(cursor, "Expected filename in a \"\" String");
        return false;
      }
      AddNameConstant(obj->SourceLines, cursor, op.fileName);
      if (!ExpectToken(cursor, tkEndOfLine | tkComma, etStepBefore, nullptr)) return false;
      if (cursor->Kind & tkComma) NextToken(cursor);
    }
  } else {
    // Both passes stand at the same position here, so "$" gets the same
    // value again, and its alignment is repeated as in pass 1.
    ResolveHerePC(cursor, tkEndOfLine, state);
    TToken* value = cursor;
    op.value = EvalDatInt(obj, value, tkEndOfLine);
    op.given = true;
    SkipTokensUntil(cursor, tkEndOfLine);
  }
  return true;
}

// Moves the positions as the directive says; false when the line ends here.
bool ApplyDirective(TPObject* obj, TToken* directive, TToken*& cursor, int32_t which,
                    const DirectiveOperand& op, AsmState& state) {
  switch (which) {
    case dirORG:
      state.Cog = Longs(op.value);
      AlignBoth(4, state);
      state.DatElementSize = 4;
      if (state.Pass == 2 && !op.given) AddWarning(directive, "ORG without value (Default 0)");
      state.AfterRes = false;
      break;
    case dirFIT:
      if (Longs(op.value) < state.Cog) {
        const TToken* at = cursor ? cursor : LastToken(directive);
        AddErrorAt(at->Line, at->MsgColumn,
                   "PC exceeds cog memory by " +
                       std::to_string(Wrap(int64_t{state.Cog} - Longs(op.value)) / 4) + " longs");
      }
      if (state.Pass == 2 && !op.given) AddWarning(directive, "FIT without value (Default $1F0)");
      state.AfterRes = false;
      break;
    case dirRES:
      state.Cog = Wrap(int64_t{state.Cog} + Longs(op.value));
      AlignBoth(4, state);
      if (state.Pass == 2 && !op.given) AddWarning(directive, "RES without value (Default 1)");
      state.AfterRes = true;
      state.AfterResWarned = false;
      break;
    case dirFILE: {
      Included done = IncludeFile(obj, op.fileName.Text, op.nameFirst ? op.nameFirst : directive, state);
      if (done == Included::ErrorAtLine) return false;
      if (done == Included::ErrorWithoutPosition) {
        // The line itself is sound: go on behind it, so the stage does not
        // also report its End of Line as a line that cannot start.
        ExpectToken(cursor, tkEndOfLine, etStepAfter, nullptr);
        return false;
      }
      break;
    }
    default:
      break;
  }
  return true;
}

}  // namespace

// directive ::= (ORG | FIT | RES) [expr] | FILE '"' file name '"'
void AssembleDirective(TPObject* obj, TToken*& cursor, AsmState& state) {
  TToken* directive = cursor;
  const int32_t which = AsmDirective(directive);
  DirectiveOperand op;
  op.value = which == dirFIT ? 0x1F0 : which == dirRES ? 1 : 0;
  const int32_t line = directive->Line;
  const std::string prefix = ListingPrefix(obj, state);

  if (!ReadDirectiveOperand(obj, cursor, which, op, state)) return;
  if (!ApplyDirective(obj, directive, cursor, which, op, state)) return;

  if (DatListing(state)) {
    obj->ListingLines.push_back(prefix + std::string(12, ' ') + "| " + DatSourceLine(obj, line));
    if (which == dirFIT) {
      int32_t left = Wrap(int64_t{Longs(op.value)} - state.Cog) / 4;
      obj->ListingLines.push_back(prefix + std::string(12, ' ') + "| There are " +
                                  std::to_string(left) + " ($" +
                                  HexText(static_cast<uint32_t>(left), 3) + ") Longs left in the cog");
    }
  }
  ExpectToken(cursor, tkEndOfLine, etStepAfter, nullptr);
}
