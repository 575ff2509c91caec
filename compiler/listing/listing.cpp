// Listing file: separator line, drawn object tree, the listing's float
// format, and the linker's steps that build ListingHeader and
// ListingBody and write <OutputName>.list.
#include "listing.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "disassembler.h"
#include "font_chars.h"
#include "hex_text.h"
#include "messages.h"
#include "objects.h"
#include "output_file.h"
#include "token_roles.h"
#include "tokens.h"

// A bar, 75 '=' and a bar, 77 characters in all, used between the listing's sections.
std::string ListSeparator() { return "|" + std::string(75, '=') + "|"; }

namespace {

// Only text containing a point is touched, so 100 keeps its zeros, while 1.500 becomes 1.5 and
// 2.000 becomes 2.
void StripTrailingZeros(std::string& s) {
  if (s.find('.') == std::string::npos) return;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
}

std::string ExponentForm(double value, int digits) {
  char buf[64];
  // The %E output is rewritten as the mantissa without trailing zeros, then 'E', a sign only when
  // negative, and at least four exponent digits. With 7 digits, 1234567 gives 1.234567E0006 and
  // 0.0000012 gives 1.2E-0006.
  std::snprintf(buf, sizeof buf, "%.*E", digits - 1, value);
  std::string text = buf;
  size_t e = text.find('E');
  if (e == std::string::npos) return text;
  std::string mantissa = text.substr(0, e);
  StripTrailingZeros(mantissa);
  bool negative = e + 1 < text.size() && text[e + 1] == '-';
  int exponent = std::abs(std::atoi(text.c_str() + e + 1));
  std::snprintf(buf, sizeof buf, "%04d", exponent);
  return mantissa + "E" + (negative ? "-" : "") + buf;
}

}  // namespace

std::string FormatGeneralFloat(double value, int digits) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";  // also -0
  // %f of a large double can be long; 400 holds any double's fixed form.
  char buf[400];
  // The fixed form, %.{digits}f, decides the choice of form by where its point falls.
  std::snprintf(buf, sizeof buf, "%.*f", digits, value);
  std::string fixed = buf;
  // k is the number of characters allowed before truncation: the digits, plus one for a leading
  // minus sign.
  size_t k = static_cast<size_t>(digits) + (fixed[0] == '-' ? 1 : 0);
  size_t dot = fixed.find('.');
  // The point's position is counted from 1. Text without a point is treated as having one just
  // past its end.
  size_t pointPos = dot == std::string::npos ? fixed.size() + 1 : dot + 1;  // 1-based
  // The point's place counts characters, a sign included: -1234567 is as
  // long as 12345678 and takes the exponent form too.
  if (std::fabs(value) < 0.00001 || pointPos > static_cast<size_t>(digits) + 1)
    return ExponentForm(value, digits);
  // The text is cut to k + 1 characters, which truncates rather than rounds. With 7 digits,
  // 3.14159265 prints as "3.1415927" and is cut to "3.141592", and 1234567 becomes "1234567." and
  // then "1234567". 12345678 has its point at 9 and takes the exponent form.
  if (fixed.size() > k + 1 && pointPos < k + 1) fixed.resize(k + 1);
  StripTrailingZeros(fixed);
  return fixed;
}

std::string ListingFloatText(double value) { return FormatGeneralFloat(value, 7); }

// Returns element n, counting from 0, of a chain written "a -> b -> c", with trailing spaces
// removed: for "top -> child", 0 gives "top" and 1 gives "child". An n past the last element gives
// "", and FormatObjectTree takes that as the end of the chain.
std::string GetChainElement(int n, const std::string& chain) {
  // Positions count from 1 as in the drawing rules; s[i - 1] is position i.
  std::string s = chain + "    ";
  int count = 0;
  std::string result;
  size_t i = 1;
  while (i + 3 < s.size()) {
    if (s[i - 1] == '-' && s[i] == '>') {
      ++count;
      i += 3;
    }
    if (count == n) result += s[i - 1];
    ++i;
  }
  while (!result.empty() && result.back() == ' ') result.pop_back();
  return result;
}

// Each chain becomes two rows: a connector row and a name row. drawn[] holds the name last drawn
// at each level. A level that repeats gets a bar at its name's centre, and the first level that
// differs is written after dashes up to its start column. For example, "top", "top -> a" and "top
// -> b" give "top", " |", " +-a", " |", " +-b".
void FormatObjectTree(StringList& lines) {
  constexpr int kLevels = 33;
  std::string drawn[kLevels];
  StringList out;
  out.reserve(lines.size() * 2);
  for (const std::string& chain : lines) {
    std::vector<std::string> e;
    // Deeper levels than the table holds are left out of the drawing.
    while (static_cast<int>(e.size()) < kLevels) {
      std::string element = GetChainElement(static_cast<int>(e.size()), chain);
      if (element.empty()) break;
      e.push_back(element);
    }
    int n = static_cast<int>(e.size());
    std::vector<size_t> start(n), centre(n);
    size_t sum = 0;
    // By characters, not bytes: a name spelled in UTF-8 takes a column for
    // each of its characters.
    for (int j = 0; j < n; ++j) {
      const size_t width = Utf8CharCount(e[j]);
      start[j] = sum;
      centre[j] = sum + width / 2;
      sum += width;
    }
    // Levels deeper than this chain are cleared, so a later chain redraws those names instead of
    // treating them as repeats.
    for (int j = n; j < kLevels; ++j) drawn[j].clear();

    auto bar = [&](std::string& line, size_t at) {
      if (line.size() < at) line.append(at - line.size(), ' ');
      line += '|';
    };
    std::string connector;
    for (int j = 0; j < n; ++j)
      if (e[j] == drawn[j]) bar(connector, centre[j]);
    out.push_back(connector);

    std::string name;
    for (int j = 0; j < n; ++j) {
      if (e[j] == drawn[j]) {
        bar(name, centre[j]);
        continue;
      }
      drawn[j] = e[j];
      if (name.size() < start[j]) name.append(start[j] - name.size(), '-');
      name += e[j];
      // Only the first differing level is written on this row. Deeper elements of the chain are
      // not drawn, and drawn[] keeps their old names.
      break;
    }
    out.push_back(name);
  }

  // A bar followed directly by its branch's dash becomes the "+" joint.
  for (std::string& line : out)
    for (size_t i = 0; i + 1 < line.size(); ++i)
      if (line[i] == '|' && line[i + 1] == '-') line[i] = '+';

  // Bars that lead to no "+" below them are taken away. Every bar of a run
  // ends the same way, so each run is walked once (resolvedUntil per column).
  std::vector<size_t> resolvedUntil;
  // Each vertical run of bars is followed down once. If the cell below the run is not a "+", the
  // whole run is blanked, so a bar under the last child of a level disappears.
  for (size_t row = 0; row < out.size(); ++row) {
    for (size_t col = 0; col < out[row].size(); ++col) {
      if (out[row][col] != '|') continue;
      // This cell lies within a run of this column that has already been resolved.
      if (col < resolvedUntil.size() && row < resolvedUntil[col]) continue;
      size_t end = row;
      while (end < out.size() && col < out[end].size() && out[end][col] == '|') ++end;
      bool reachesJoint = end < out.size() && col < out[end].size() && out[end][col] == '+';
      if (!reachesJoint)
        for (size_t r = row; r < end; ++r) out[r][col] = ' ';
      if (resolvedUntil.size() <= col) resolvedUntil.resize(col + 1, 0);
      resolvedUntil[col] = end;
    }
  }

  // The leading empty rows are dropped; the first chain's connector row is always empty.
  size_t first = 0;
  while (first < out.size() && out[first].empty()) ++first;
  lines.assign(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
}

namespace {

// The row of the local starting at long index i, or "" when none starts there.
std::string LocalListingLine(TToken* localsHead, int32_t i, int32_t paramCount) {
  // Local indices are in longs (MemoryOffset / 4), so offset 8 is index 2. Every index up to and
  // including paramCount is labelled as a parameter.
  for (TToken* t = localsHead ? localsHead->Next : nullptr; t; t = t->Next) {
    if (MemoryOffset(t) / 4 != i) continue;
    std::string lead = i <= paramCount ? "Local Parameter DBASE:" : "Local Variable  DBASE:";
    return lead + Hex4(static_cast<uint32_t>(MemoryOffset(t))) + " - " + t->Text;
  }
  return "";
}

}  // namespace

// Writes the method's counts, its source line and then its locals by long index. The locals stop
// at the first index where no local starts, so a local past a gap is not listed.
void ListMethodHead(TPObject* obj, TToken* method) {
  const int32_t params = MethodParamCount(method);
  StringList& out = obj->ListingLines;
  out.push_back(ListSeparator());
  out.push_back("Spin Block " + method->Text + " with " + std::to_string(params) +
                " Parameters and " +
                std::to_string(static_cast<int32_t>(MethodFrameLongs(method)) - params) +
                " Extra Stack Longs. Method " + std::to_string(MethodIndex(method)));
  // A method whose line lies outside the object's source gets an empty line instead.
  if (method->Line >= 0 && static_cast<size_t>(method->Line) < obj->SourceLines.size())
    out.emplace_back(obj->SourceLines.ShownLine(method->Line));
  else
    out.push_back("");
  out.push_back("");
  for (int32_t i = 0;; ++i) {
    std::string line = LocalListingLine(MethodLocals(method), i, params);
    if (line.empty()) break;
    out.push_back(line);
  }
  out.push_back(ListSeparator());
}

namespace {

// Code and data rows are padded to this column; data rows then show their
// bytes as text.
constexpr size_t kListColumn = 45;
constexpr int kDataRowBytes = 8;

void PadTo(std::string& row, size_t width) {
  if (row.size() < width) row.append(width - row.size(), ' ');
}

// Addresses print as image addresses, the object's Base plus the offset within the object.
std::string AddrPrefix(const TPObject* obj, int32_t addr) {
  return "Addr : " + Hex4(static_cast<uint32_t>(obj->Base + addr)) + ": ";
}

// Data rows of 8 bytes: hex, padded, then the bytes as text.
void ListDataRows(TPObject* obj, int32_t from, int32_t to) {
  // The image index is masked with 0x7FFF, so a row never reads outside the object's 32768 bytes.
  while (from < to) {
    std::string row = AddrPrefix(obj, from) + "Data : ";
    std::string text;
    for (int i = 0; i < kDataRowBytes && from < to; ++i, ++from) {
      uint8_t b = obj->ObjectImage[from & 0x7FFF];
      row += HexText(b, 2) + " ";
      text += (b < 32 || b > 126) ? '.' : static_cast<char>(b);
    }
    PadTo(row, kListColumn);
    obj->ListingLines.push_back(row + text);
  }
}

}  // namespace

MethodListing::MethodListing(TPObject* obj, int32_t start, int32_t firstLine)
    : Obj(obj), FirstLine(firstLine), LastLine(firstLine - 1) {
  SetDisasmCodeEnd(Decoding, static_cast<uint16_t>(start));
}

void MethodListing::SourceLine(int32_t line) {
  // Generated tokens (line 0) and a method without a first line show none.
  if (!Settings.ListSource || FirstLine == 0 || line == LastLine || line < FirstLine) return;
  LastLine = line;
  if (static_cast<size_t>(line) < Obj->SourceLines.size() && !Obj->SourceLines.Line(line).empty())
    Obj->ListingLines.push_back(std::to_string(line + 1) + std::string(22, ' ') +
                                std::string(Obj->SourceLines.ShownLine(line)));
}

void MethodListing::Label(int32_t addr, const std::string& text) {
  if (Settings.MakeListing) Obj->ListingLines.push_back(AddrPrefix(Obj, addr) + text);
}

void MethodListing::Bytes(int32_t from, int32_t to) {
  if (!Settings.MakeListing) return;
  // The decoding state lives as long as this MethodListing, so once a return has started data
  // mode, this call and every later one list their bytes as data.
  while (from < to && !DisasmInData(Decoding)) {
    uint32_t pc = static_cast<uint32_t>(from);
    std::string row = AddrPrefix(Obj, from) + DisassembleAt(Decoding, Obj->ObjectImage, pc, Obj->Base);
    PadTo(row, kListColumn);
    Obj->ListingLines.push_back(row);
    from = static_cast<int32_t>(pc);
  }
  if (from < to) ListDataRows(Obj, from, to);
}

void StartListingPass() {
  // This must run before any ListObjectHead call, since those append to the header it resets. It
  // seeds the header with the drawn object tree.
  StringList& head = Session.ListingHeader;
  Session.ListingBody.clear();
  head.clear();
  head.push_back(ListSeparator());
  head.push_back("Objects : -");
  head.insert(head.end(), Session.ObjectTree.begin(), Session.ObjectTree.end());
  head.push_back("");
}

void ListObjectHead(TPObject* obj, const std::string& name, int32_t base) {
  StringList& lines = obj->ListingLines;
  lines.clear();
  lines.push_back(ListSeparator());
  Session.ListingHeader.push_back("Object Address : " + Hex4(static_cast<uint32_t>(base)) +
                                  " : Object Name : " + name);
  lines.push_back("Object " + name);
  lines.push_back("Object Base is " + Hex4(static_cast<uint32_t>(base)));
  lines.push_back(ListSeparator());
  lines.push_back("Object Constants");
  lines.push_back(ListSeparator());
  // A symbol with both tkConstant and tkFloat set gets both lines.
  for (TToken* s = obj->Symbols ? obj->Symbols->Next : nullptr; s; s = s->Next) {
    uint32_t bits = ConstantBits(s);
    if (s->Kind & tkConstant)
      lines.push_back("Constant " + s->Text + " = " + Hex8(bits) + " (" + std::to_string(bits) +
                      ")");
    if (s->Kind & tkFloat)
      lines.push_back("Float    " + s->Text + " Has Value " + Hex8(bits) + " (" +
                      ListingFloatText(ConstantFloat(s)) + ")");
  }
  lines.push_back(ListSeparator());
}

// Objects appear in the body in the order of these calls.
void AppendObjectListing(TPObject* obj) {
  Session.ListingBody.insert(Session.ListingBody.end(), obj->ListingLines.begin(),
                             obj->ListingLines.end());
}

void AddImageInformation(uint32_t pbase, uint32_t vbase, uint32_t dbase, uint32_t pcurr,
                         uint32_t dcurr) {
  StringList& head = Session.ListingHeader;
  head.push_back("");
  head.push_back("Binary Image Information :");
  head.push_back("PBASE : " + Hex4(pbase));
  head.push_back("VBASE : " + Hex4(vbase));
  head.push_back("DBASE : " + Hex4(dbase));
  head.push_back("PCURR : " + Hex4(pcurr));
  head.push_back("DCURR : " + Hex4(dcurr));
  head.push_back(ListSeparator());
}

// The header comes first, then the body, both built by the calls above. If there are no lines for
// the top object, nothing is written.
bool WriteListingFile(TPObject* top) {
  // A link that recorded an error leaves no listing behind.
  if (!top || top->ListingLines.empty() || HaveErrors()) return false;
  OutputFile file(Settings.OutputName + ".list");
  for (const StringList* list : {&Session.ListingHeader, &Session.ListingBody})
    for (const std::string& line : *list) file.WriteLine(line);
  file.Close();
  return true;
}
