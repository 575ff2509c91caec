// DAT data and directives: BYTE/WORD/LONG lines (overrides, repeat counts,
// truncation warnings, "Data after RES") and ORG, FIT, RES and FILE, on the
// state of the PASM stage.
#include "dat_data.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "const_eval.h"
#include "listing.h"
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

std::string Hex(uint32_t value, int digits) { return HexText(value, digits); }

// The listing prefix of the current position, needed only for listing lines.
std::string ListingPrefix(const TPObject* obj, const AsmState& state) {
  return Settings.MakeListing && state.Pass == 2 ? AsmListingPrefix(obj, state) : std::string();
}

void AlignBoth(int size, AsmState& state) {
  AlignPosition(size, state.Hub);
  AlignPosition(size, state.Cog);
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
  for (uint8_t c : bytes) EmitBytes(obj, 1, c, state.Hub);
  return Included::Done;
}

}  // namespace

void AssembleData(TPObject* obj, TToken*& cursor, AsmState& state) {
  const int lineSize = static_cast<int>(SizeBytes(cursor));
  DatStage.DatElementSize = lineSize;
  const int32_t sourceLine = cursor->Line;
  bool firstItem = true;
  do {
    // Reach the item: past the keyword, later past the ",".
    TToken* before = cursor;
    NextToken(cursor);
    if (!cursor) {
      // A NUL cut the line short: behind a "," the item is missing, behind
      // the keyword the line's end.
      if (!firstItem) AddError(before, "Expected Statement");
      else ExpectToken(cursor, kItemEnd, 0, nullptr);
      return;
    }
    if (!firstItem && (cursor->Kind & tkEndOfLine)) AddError(cursor, "Expected Statement");

    int itemSize = lineSize;
    const bool empty = (cursor->Kind & tkEndOfLine) != 0;
    TToken* itemFirst = cursor;
    if (!empty && (cursor->Kind & tkSize)) {
      if (static_cast<int>(SizeBytes(cursor)) < lineSize) {
        AddErrorAt(cursor->Line, cursor->MsgColumn, "Size override must be larger");
        return;
      }
      itemSize = static_cast<int>(SizeBytes(cursor));
      if (!ExpectToken(cursor, tkUniqueName | tkConstant | tkOpenParen | tkHere | tkAt,
                       etStepBefore, nullptr))
        return;
    }

    uint32_t value = 0;
    if (state.Pass == 1) {
      value = 1;
      SkipTokensUntil(cursor, kItemEnd);
    } else if (!empty) {
      ResolveHerePC(cursor, kItemEnd, state);
      int32_t iv = 0;
      double fv = 0;
      bool isFloat = false;
      EvalConstExpression(cursor, iv, fv, kItemEnd, isFloat);
      value = isFloat ? DoubleToSingle(fv) : static_cast<uint32_t>(iv);
      uint32_t limit = itemSize == 1 ? 0xFFu : itemSize == 2 ? 0xFFFFu : 0xFFFFFFFFu;
      if (value > limit) {
        AddWarning(itemFirst, "Value exceeds variable size (will be truncated)");
        value &= limit;
      }
      if (DatStage.AfterRes && !DatStage.AfterResWarned) {
        AddWarning(itemFirst, "Data after RES");
        DatStage.AfterResWarned = true;
      }
    }
    // A line cut short (a NUL) lacks the end of its item.
    if (!cursor) {
      ExpectToken(cursor, kItemEnd, 0, nullptr);
      return;
    }

    int32_t count = 1;
    TToken* countFirst = nullptr;
    if (cursor->Kind & tkOpenSquare) {
      countFirst = cursor->Child ? cursor->Child : cursor;
      ResolveHerePC(cursor->Child, tkEndOfLine, state);
      count = EvalIntConstant(cursor->Child, tkEndOfLine);
      if (HaveErrors()) return;
      NextToken(cursor);
      if (!cursor) {
        ExpectToken(cursor, kItemEnd, 0, nullptr);
        return;
      }
    }

    AlignBoth(lineSize, state);
    std::string prefix = ListingPrefix(obj, state);

    if (!empty) {
      for (int32_t i = 0; i < count; ++i) {
        if (state.Hub + itemSize > kLastByte) {
          AddError(countFirst ? countFirst : itemFirst, "Object exceeds 32k");
          cursor = nullptr;
          return;
        }
        EmitBytes(obj, itemSize, value, state.Hub);
        state.Cog += itemSize;
      }
    }

    if (Settings.MakeListing && state.Pass == 2) {
      std::string text = prefix;
      uint32_t v = empty ? 0 : value;
      for (int pos = 0; pos < 4; ++pos) {
        text += pos < itemSize ? Hex((v >> (8 * pos)) & 0xFF, 2) + " " : "   ";
      }
      text += "| ";
      if (firstItem) text += DatSourceLine(obj, sourceLine);
      obj->ListingLines.push_back(text);
    }

    if (!ExpectToken(cursor, tkEndOfLine | tkComma, 0, nullptr)) return;
    firstItem = false;
  } while (!(cursor->Kind & tkEndOfLine));
  NextToken(cursor);
}

void AssembleDirective(TPObject* obj, TToken*& cursor, AsmState& state) {
  TToken* directive = cursor;
  const int32_t which = AsmDirective(directive);
  int32_t value = which == dirFIT ? 0x1F0 : which == dirRES ? 1 : 0;
  bool given = false;
  const int32_t line = directive->Line;
  const std::string prefix = ListingPrefix(obj, state);
  std::string fileName;
  TToken* nameFirst = nullptr;

  // A line cut short (a NUL) is taken as far as it goes; the End of Line
  // that it lacks is reported last.
  NextToken(cursor);
  if (cursor && !(cursor->Kind & tkEndOfLine)) {
    if (which == dirFILE) {
      if (!ExpectToken(cursor, tkConstant, 0, nullptr)) return;
      nameFirst = cursor;
      while (cursor && !(cursor->Kind & tkEndOfLine)) {
        if (cursor->Kind != tkConstant) {
          AddError(cursor, "Expected filename in a \"\" String");
          return;
        }
        fileName += static_cast<char>(ConstantBits(cursor) & 0xFF);
        if (!ExpectToken(cursor, tkEndOfLine | tkComma, etStepBefore, nullptr)) return;
        if (cursor->Kind & tkComma) NextToken(cursor);
      }
    } else {
      // Both passes stand at the same position here, so "$" gets the same
      // value again, and its alignment is repeated as in pass 1.
      ResolveHerePC(cursor, tkEndOfLine, state);
      value = EvalIntConstant(cursor, tkEndOfLine);
      given = true;
      SkipTokensUntil(cursor, tkEndOfLine);
    }
  }

  switch (which) {
    case dirORG:
      state.Cog = Longs(value);
      AlignBoth(4, state);
      DatStage.DatElementSize = 4;
      if (state.Pass == 2 && !given) AddWarning(directive, "ORG without value (Default 0)");
      DatStage.AfterRes = false;
      break;
    case dirFIT:
      if (Longs(value) < state.Cog) {
        const TToken* at = cursor ? cursor : LastToken(directive);
        AddErrorAt(at->Line, at->MsgColumn,
                   "PC exceeds cog memory by " +
                       std::to_string(Wrap(int64_t{state.Cog} - Longs(value)) / 4) + " longs");
      }
      if (state.Pass == 2 && !given) AddWarning(directive, "FIT without value (Default $1F0)");
      DatStage.AfterRes = false;
      break;
    case dirRES:
      state.Cog = Wrap(int64_t{state.Cog} + Longs(value));
      AlignBoth(4, state);
      if (state.Pass == 2 && !given) AddWarning(directive, "RES without value (Default 1)");
      DatStage.AfterRes = true;
      DatStage.AfterResWarned = false;
      break;
    case dirFILE: {
      Included done = IncludeFile(obj, fileName, nameFirst ? nameFirst : directive, state);
      if (done == Included::ErrorAtLine) return;
      if (done == Included::ErrorWithoutPosition) {
        // The line itself is sound: go on behind it, so the stage does not
        // also report its End of Line as a line that cannot start.
        ExpectToken(cursor, tkEndOfLine, etStepAfter, nullptr);
        return;
      }
      break;
    }
    default:
      break;
  }

  if (Settings.MakeListing && state.Pass == 2) {
    obj->ListingLines.push_back(prefix + std::string(12, ' ') + "| " + DatSourceLine(obj, line));
    if (which == dirFIT) {
      int32_t left = Wrap(int64_t{Longs(value)} - state.Cog) / 4;
      obj->ListingLines.push_back(prefix + std::string(12, ' ') + "| There are " +
                                  std::to_string(left) + " ($" +
                                  Hex(static_cast<uint32_t>(left), 3) + ") Longs left in the cog");
    }
  }
  ExpectToken(cursor, tkEndOfLine, etStepAfter, nullptr);
}
