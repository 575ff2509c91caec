#include "literals.h"

#include <cstdio>
#include <cstdlib>

#include "messages.h"
#include "source_lines.h"
#include "token_roles.h"
#include "tokeniser.h"
#include "tokens.h"

const uint32_t PowersOfTen[kPowersOfTen] = {
    0x02081CEA, 0x03AA2425, 0x0554AD2E, 0x0704EC3D, 0x08A6274C, 0x0A4FB11F,
    0x0C01CEB3, 0x0DA24260, 0x0F4AD2F8, 0x10FD87B6, 0x129E74D2, 0x14461206,
    0x15F79688, 0x179ABE15, 0x19416D9A, 0x1AF1C901, 0x1C971DA0, 0x1E3CE508,
    0x1FEC1E4A, 0x219392EF, 0x233877AA, 0x24E69595, 0x26901D7D, 0x283424DC,
    0x29E12E13, 0x2B8CBCCC, 0x2D2FEBFF, 0x2EDBE6FF, 0x3089705F, 0x322BCC77,
    0x33D6BF95, 0x358637BD, 0x3727C5AC, 0x38D1B717, 0x3A83126F, 0x3C23D70A,
    0x3DCCCCCD, 0x3F800000, 0x41200000, 0x42C80000, 0x447A0000, 0x461C4000,
    0x47C35000, 0x49742400, 0x4B189680, 0x4CBEBC20, 0x4E6E6B28, 0x501502F9,
    0x51BA43B7, 0x5368D4A5, 0x551184E7, 0x56B5E621, 0x58635FA9, 0x5A0E1BCA,
    0x5BB1A2BC, 0x5D5E0B6B, 0x5F0AC723, 0x60AD78EC, 0x6258D727, 0x64078678,
    0x65A96816, 0x6753C21C, 0x69045951, 0x6AA56FA6, 0x6C4ECB8F, 0x6E013F39,
    0x6FA18F08, 0x7149F2CA, 0x72FC6F7C, 0x749DC5AE, 0x76453719, 0x77F684DF,
    0x799A130C, 0x7B4097CE, 0x7CF0BDC2, 0x7E967699,
};

namespace {

constexpr uint64_t kSaturated = UINT64_MAX;

char At(const std::string& text, size_t i) { return i < text.size() ? text[i] : '\0'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return c - 'a' + 10;
}

// value * base + digit, saturating once the value no longer fits 64 bits.
uint64_t Accumulate(uint64_t value, uint64_t base, uint64_t digit) {
  if (value == kSaturated || value > (kSaturated - digit) / base) return kSaturated;
  return value * base + digit;
}

// value << shift | digit, saturating once a set bit would leave 64 bits.
uint64_t ShiftIn(uint64_t value, int shift, uint64_t digit) {
  if (value == kSaturated || (value >> (64 - shift)) != 0) return kSaturated;
  return (value << shift) | digit;
}

bool ShiftedInto(const std::string& text, size_t from, int shift, uint64_t& value) {
  value = 0;
  const int base = 1 << shift;
  for (size_t i = from; i < text.size(); ++i) {
    // A digit above the base is refused like a letter: ORed into the low
    // bits it would silently give another value.
    if (!IsDigit(text[i]) || text[i] - '0' >= base) return false;
    value = ShiftIn(value, shift, static_cast<uint64_t>(text[i] - '0'));
  }
  return true;
}

bool HasFloatMark(const std::string& text) {
  for (char c : text)
    if (c == '.' || c == 'e' || c == 'E') return true;
  return false;
}

}  // namespace

bool HexToInt(const std::string& text, uint64_t& value) {
  value = 0;
  for (size_t i = 1; i < text.size(); ++i) {
    if (!IsHexDigit(text[i])) return false;
    value = Accumulate(value, 16, static_cast<uint64_t>(HexValue(text[i])));
  }
  return true;
}

bool BinaryToInt(const std::string& text, uint64_t& value) { return ShiftedInto(text, 1, 1, value); }

bool QuaternaryToInt(const std::string& text, uint64_t& value) {
  return ShiftedInto(text, 2, 2, value);
}

bool DecimalToInt64(const std::string& digits, uint64_t& value, std::string* failure) {
  value = 0;
  for (char c : digits) {
    if (!IsDigit(c)) {
      if (failure) *failure = "Integer conversion error";
      value = 0;
      return false;
    }
    value = Accumulate(value, 10, static_cast<uint64_t>(c - '0'));
  }
  return true;
}

TUnpackedSingle UnpackSingle(uint32_t bits) {
  TUnpackedSingle u;
  u.Sign = bits >> 31;
  uint32_t stored = (bits >> 23) & 0xFF;
  uint32_t fraction = bits & 0x7FFFFF;
  if (stored != 0) {
    u.Exponent = static_cast<int32_t>(stored);
    u.Mantissa = (fraction << 6) | (1u << 29);
    return u;
  }
  if (fraction == 0) return u;  // zero: mantissa and exponent 0
  // Subnormal: normalise so the highest one stands at bit 29.
  uint32_t m = fraction << 6;
  int shifts = 0;
  while (!(m & (1u << 29))) {
    m <<= 1;
    ++shifts;
  }
  u.Mantissa = m;
  u.Exponent = -(shifts - 1);
  return u;
}

uint32_t PackSingle(uint32_t sign, uint32_t mantissa, int32_t exponent, bool* overflow) {
  (void)sign;  // both factors of every product are non-negative
  if (mantissa == 0) return 0;
  int32_t e = exponent + 3;
  uint32_t m = mantissa;
  while (!(m & 0x80000000u)) {
    m <<= 1;
    --e;
  }
  m <<= 1;  // drop the leading one
  --e;
  m += 0x100;  // round half up at the bit below the fraction
  if ((m & 0xFFFFFF00u) == 0) ++e;
  if (e <= 0) {
    m = (m >> 1) | 0x80000000u;
    int32_t steps = -e;
    m = steps >= 32 ? 0 : (m >> steps);
    e = 0;
  }
  if (overflow && e >= 255) *overflow = true;
  return (static_cast<uint32_t>(e & 0xFF) << 23) | (m >> 9);
}

// The product is truncated before it is rounded, and both factors are
// already rounded (the mantissa to 24 bits, the power of ten to nearest), so
// a literal may land a unit below or above the nearest float32: 3.14159265
// gives $40490FDA (nearest $40490FDB), 1.3 gives $3FA66667 (nearest
// $3FA66666). Image bytes depend on exactly these results.
uint32_t MulSingle(uint32_t a, uint32_t b, bool* overflow) {
  TUnpackedSingle ua = UnpackSingle(a);
  TUnpackedSingle ub = UnpackSingle(b);
  uint64_t product = static_cast<uint64_t>(ua.Mantissa) * ub.Mantissa;
  // The lower 32 bits are dropped, not used for rounding.
  uint32_t m = static_cast<uint32_t>(product >> 32) << 3;
  return PackSingle(0, m, ua.Exponent + ub.Exponent - 127, overflow);
}

namespace {

// The float32 bits of a decimal float literal; ok false when it has none.
uint32_t FloatLiteralBits(const std::string& text, bool* ok) {
  if (ok) *ok = true;
  uint32_t M = 0;   // kept mantissa digits
  int32_t K = 0;    // significant digits kept (0..9)
  int64_t E = 0;    // exponent digits
  int64_t N = 0;    // mantissa digits so far
  int64_t P = 0;    // N at the "."
  int64_t F = 0;    // N at the first non-zero mantissa digit
  bool hasDot = false, inExponent = false, negative = false, started = false;
  constexpr int64_t kExponentCap = 1000000;  // far beyond any usable scale
  for (char c : text) {
    if (c == '+') continue;
    if (c == '-') {
      negative = true;
    } else if (c == '.') {
      P = N;
      hasDot = true;
      if (inExponent) std::printf("Invalid Number!\n");
    } else if (c == 'E' || c == 'e') {
      inExponent = true;
    } else if (IsDigit(c)) {
      int d = c - '0';
      if (!started && d != 0) {
        started = true;
        F = N;
      }
      if (started) {
        if (inExponent) {
          E = E * 10 + d;
          if (E > kExponentCap) E = kExponentCap;
        } else if (K < 9) {
          M = M * 10 + static_cast<uint32_t>(d);
          ++K;
        }
      }
      if (!inExponent) ++N;
    } else {
      std::printf("Invalid Number\n");
    }
  }
  if (M == 0) return 0;
  if (negative) E = -E;
  int64_t D = hasDot ? P : N;
  int64_t S = E + D - F - K;

  // M to float32, rounding half up.
  int32_t e = 32;
  uint32_t m = M;
  while (!(m & 0x80000000u)) {
    m <<= 1;
    --e;
  }
  m <<= 1;
  --e;
  m += 0x100;
  if ((m & 0xFFFFFF00u) == 0) ++e;
  uint32_t value = (m >> 9) | (static_cast<uint32_t>(e + 127) << 23);

  int64_t I = S + 37;
  if (I < 0) {
    value = MulSingle(value, PowersOfTen[0]);
    I += 37;
  }
  bool overflow = false;
  if (I < 0 || I >= kPowersOfTen) {
    // The scale lies outside the power table: no float32 result.
    if (ok) *ok = false;
    return 0;
  }
  value = MulSingle(value, PowersOfTen[I], &overflow);
  if (overflow) {
    if (ok) *ok = false;
    return 0;
  }
  return value;
}

}  // namespace

double ParseFloatLiteral(const std::string& text, bool* ok) {
  return SingleToDouble(FloatLiteralBits(text, ok));
}

namespace {

// An integer literal's value: over 32 bits it reads "OVR", which the
// tokeniser reports.
void SetIntegerLiteral(TToken* t, uint64_t value) {
  t->Kind = tkConstant;
  if (value > 0xFFFFFFFFull) {
    t->Text = "OVR";
    SetConstantValue(t, 0);
  } else {
    SetConstantBits(t, static_cast<uint32_t>(value));
  }
}

// Most literals are a run of decimal digits, or of hex digits behind "$",
// that ends at a character the general reader below stops at too: such a
// literal is read straight from the text, with the same token as a result.
// Null (cursor untouched) for any other literal.
TToken* ReadPlainNumber(const std::string& text, size_t& cursor, size_t lineStart) {
  const size_t size = text.size(), start = cursor;
  if (start >= size) return nullptr;
  const char* s = text.c_str();  // its NUL ends every run
  const bool hex = s[start] == '$';
  if (!hex && !IsDigit(s[start])) return nullptr;
  size_t end = start + 1;
  uint64_t value = hex ? 0 : static_cast<uint64_t>(s[start] - '0');
  if (hex) {
    for (; IsHexDigit(s[end]); ++end) value = Accumulate(value, 16, static_cast<uint64_t>(HexValue(s[end])));
    if (end == start + 1) return nullptr;  // "$" alone, or "$%"
  } else {
    for (; IsDigit(s[end]); ++end) value = Accumulate(value, 10, static_cast<uint64_t>(s[end] - '0'));
  }
  // Characters that would take the literal on (or, behind its first
  // character, make it another kind of literal).
  char next = s[end];
  if (next == '.' || next == '_' || next == '%' || IsHexDigit(next)) return nullptr;
  TToken* t = NewToken();
  t->Text.assign(s + start, end - start);
  t->MsgColumn = t->Column = static_cast<int32_t>(start - lineStart);
  SetIntegerLiteral(t, value);
  cursor = end;
  return t;
}

}  // namespace

TToken* ReadNumberToken(TSourceRead& read) {
  const std::string& text = *read.Text;
  size_t& cursor = read.Cursor;
  const size_t lineStart = read.LineStart;
  if (TToken* plain = ReadPlainNumber(text, cursor, lineStart)) return plain;
  size_t start = cursor;
  std::string lit(1, At(text, cursor));
  bool based = lit[0] == '$' || lit[0] == '%';
  ++cursor;
  if (At(text, cursor) == '%') {
    lit += '%';
    ++cursor;
  }
  int dots = 0;
  size_t firstDot = 0;
  for (;;) {
    char c = At(text, cursor);
    if (c == '\0' || c == '\n') break;
    if (!(c == '.' || c == '_' || IsHexDigit(c))) break;
    if (c == '.') {
      if (++dots == 1) {
        firstDot = cursor;
      } else {
        // A range "..": the literal ends before the first dot.
        cursor = firstDot;
        lit.pop_back();
        break;
      }
    }
    if (c != '_') lit += c;
    if ((c == 'e' || c == 'E') && !based) {
      char sign = At(text, cursor + 1);
      if (sign == '+' || sign == '-') {
        lit += sign;
        ++cursor;
      }
    }
    ++cursor;
  }

  TToken* t = NewToken();
  t->Text = lit;
  t->MsgColumn = t->Column = static_cast<int32_t>(start - lineStart);
  if (lit == "$") {
    t->Kind = tkHere;
    return t;
  }
  uint64_t value = 0;
  bool ok = false;
  bool isFloat = false;
  if (lit[0] == '$') {
    ok = HexToInt(lit, value);
  } else if (lit[0] == '%') {
    if (lit.size() > 1 && lit[1] == '%')
      ok = lit.size() >= 3 && QuaternaryToInt(lit, value);
    else
      ok = lit.size() >= 2 && BinaryToInt(lit, value);
  } else if (HasFloatMark(lit)) {
    isFloat = true;
    uint32_t bits = FloatLiteralBits(lit, &ok);
    if (ok) {
      t->Kind = tkFloat;
      SetConstantFloat(t, SingleToDouble(bits));
      SetConstantBits(t, bits);
    }
  } else {
    ok = DecimalToInt64(lit, value);
  }
  if (!ok) {
    t->Kind = 0;
    SetConstantValue(t, 0);
    return t;
  }
  if (isFloat) return t;
  SetIntegerLiteral(t, value);
  return t;
}

TToken* ReadStringTokens(TSourceRead& read) {
  const std::string& text = *read.Text;
  size_t& cursor = read.Cursor;
  const int32_t line = read.Line;
  size_t quote = cursor;
  int32_t column = static_cast<int32_t>(quote - read.LineStart);
  ++cursor;
  // The characters with a "," between each two, built in one pass.
  TChainBuilder chars;
  size_t length = 0;
  char c;
  while ((c = At(text, cursor)) != '\0' && c != '\n' && c != '"') {
    if (length > 0) {
      TToken* comma = NewToken();
      comma->Kind = tkComma;
      comma->Text = ",";
      comma->Line = line;
      comma->MsgColumn = comma->Column = column + 2;
      chars.Add(comma);
    }
    TToken* t = NewToken();
    t->Kind = tkConstant;
    const char quoted[3] = {'"', c, '"'};
    t->Text.assign(quoted, 3);
    SetConstantValue(t, static_cast<unsigned char>(c));
    t->Line = line;
    t->MsgColumn = t->Column = column;
    chars.Add(t);
    ++length;
    ++cursor;
  }
  if (length == 0 || c != '"') {
    AddErrorAt(line, column, length == 0 ? "Nil char/string length!" : "String missing '\"'");
    return nullptr;
  }
  TToken* first = chars.Take();
  ++cursor;  // past the closing quote
  return first;
}

void AddNameConstant(const SourceText& source, const TToken* constant, TSpelledName& name) {
  const char byte = static_cast<char>(ConstantBits(constant) & 0xFF);
  // A string's characters all carry the column of its opening quote (see
  // ReadStringTokens); the place among them gives each one's own column.
  const bool ofString = constant->Text.size() == 3 && constant->Text[0] == '"';
  if (!ofString) {
    name.LastString = nullptr;
    name.Text += byte;
    return;
  }
  const TToken* last = name.LastString;
  name.Place = last && last->Line == constant->Line && last->Column == constant->Column
                   ? name.Place + 1 : 0;
  name.LastString = constant;
  // Printable ASCII is spelled as itself; any other character may stand
  // for a sequence of the file (a font character such as an arrow is below
  // $20), and so may "?", which the font gives for a letter it lacks.
  if (byte >= 0x20 && byte <= 0x7E && byte != '?') {
    name.Text += byte;
    return;
  }
  name.Text += source.SpellingOf(constant->Line, constant->Column + 1 + name.Place, byte, name.Walk);
}

double TextToFloat(const std::string& text) {
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (text.empty() || !end || *end != '\0') {
    std::printf("We got an invalid Floating point Number! %s\n", text.c_str());
    return -1.0;
  }
  return v;
}

void DumpPowerTable() {
  for (int i = 0; i < kPowersOfTen; ++i)
    std::printf("Entry %02X Value %e\n", i, SingleToDouble(PowersOfTen[i]));
}
