#include "source_text.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace {

// 8-bit bytes that stand for themselves and neither end a line nor expand:
// runs of them go over in one piece.
struct PlainBytes {
  bool in[256] = {};  // true for the plain bytes (all below $80)
  constexpr PlainBytes() {
    for (int c = 0; c < 0x80; ++c) in[c] = c != 9 && c != 10 && c != 13;
  }
};
constexpr PlainBytes kPlain;

// The top bit of each of the eight bytes of v that is $80 or above or below
// $0E (which takes in the tab, the line feed and the carriage return; the
// rare other control bytes then go over one by one).
uint64_t SpecialBytes(uint64_t v) {
  constexpr uint64_t kHigh = 0x8080808080808080ull, kFourteens = 0x0E0E0E0E0E0E0E0Eull;
  // (byte | $80) - $0E borrows from no other byte and clears its top bit
  // exactly when the byte is below $0E.
  return (v & kHigh) | (~((v | kHigh) - kFourteens) & kHigh);
}

// How many bytes of a block loaded from memory come before the first one
// whose top bit is set in mask (not 0).
int BytesBefore(uint64_t mask) {
  if constexpr (std::endian::native == std::endian::little) return std::countr_zero(mask) / 8;
  return std::countl_zero(mask) / 8;
}

// The end of the run of 16-bit plain characters from `at`, four at a time,
// each a 16-bit lane whose high byte must be 0. Stops before a character
// whose second byte is missing.
uint32_t WidePlainRunEnd(const uint8_t* data, uint32_t at, uint32_t size) {
  constexpr uint64_t kNotAscii = 0xFF80FF80FF80FF80ull, kTop = 0x8000800080008000ull,
                     kFourteens = 0x000E000E000E000Eull;
  while (std::endian::native == std::endian::little && size - at >= 8) {
    uint64_t v;
    std::memcpy(&v, data + at, 8);
    if ((v & kNotAscii) | (~((v | kTop) - kFourteens) & kTop)) break;
    at += 8;
  }
  while (at + 1 < size && data[at + 1] == 0 && kPlain.in[data[at]]) at += 2;
  return at;
}

// The decoded text is written through a pointer into a string sized ahead:
// every character but a tab takes at least one input byte, so room for the
// input that is left (and the slack below) is room enough, and only a tab
// has to ask for more.
class TextWriter {
 public:
  // Eight bytes of a run may be stored before it is known how many of them
  // belong to it; the text's closing LF and NUL fit as well.
  static constexpr size_t kSlack = 16;

  TextWriter(std::string& text, size_t expected) : text_(text) {
    CheckOffsets(expected);
    text_.resize(expected + kSlack);
    Rebase(0);
  }
  char*& Out() { return out_; }
  size_t Size() const { return static_cast<size_t>(out_ - base_); }
  void Put(char c) { *out_++ = c; }
  // Room for n characters more than the input that is left gives.
  void Widen(size_t n, size_t inputLeft) {
    if (static_cast<size_t>(end_ - out_) < n + inputLeft + kSlack) {
      size_t used = Size();
      CheckOffsets(used + n + inputLeft);
      text_.resize(std::max(text_.size() * 2, used + n + inputLeft + kSlack));
      Rebase(used);
    }
  }
  void Finish() {
    text_.resize(Size());
    // The text is kept as long as its object: no large unused tail.
    if (text_.capacity() > text_.size() + text_.size() / 8 + 64) text_.shrink_to_fit();
  }

 private:
  // Line offsets are 32-bit: a text of 4 GiB is more than any object can
  // hold.
  static void CheckOffsets(size_t length) {
    if (length + 2 > UINT32_MAX) throw std::length_error("source text too long");
  }
  void Rebase(size_t used) {
    base_ = text_.data();
    out_ = base_ + used;
    end_ = base_ + text_.size();
  }
  std::string& text_;     // the string written into, sized ahead of the writing
  char* base_ = nullptr;  // text_'s first byte, again after each resize
  char* out_ = nullptr;   // the next byte to write
  char* end_ = nullptr;   // the end of text_'s room
};

// Copies the run of plain 8-bit characters that starts at position (one
// that needs no look of its own) and returns the position behind it. Eight
// bytes at a time up to the first that needs a look; a block is stored
// before it is tested, which the writer's slack allows.
[[gnu::always_inline]] inline uint32_t CopyPlainRun(const uint8_t* data, uint32_t position,
                                                    uint32_t size, TextWriter& w) {
  const uint8_t* p = data + position;
  const uint8_t* end = data + size;
  char*& out = w.Out();
  for (;;) {
    if (end - p < 8) {
      while (p < end && kPlain.in[*p]) *out++ = static_cast<char>(*p++);
      break;
    }
    uint64_t v;
    std::memcpy(&v, p, 8);
    std::memcpy(out, &v, 8);
    if (uint64_t special = SpecialBytes(v)) {
      int n = BytesBefore(special);
      p += n;
      out += n;
      break;
    }
    p += 8;
    out += 8;
  }
  return static_cast<uint32_t>(p - data);
}

// Copies the 16-bit characters from at to end, all of high byte 0 (see
// WidePlainRunEnd): their low bytes, four characters at a time.
[[gnu::always_inline]] inline void CopyWidePlainRun(const uint8_t* data, uint32_t at, uint32_t end,
                                                    TextWriter& w) {
  char*& out = w.Out();
  for (; std::endian::native == std::endian::little && end - at >= 8; at += 8, out += 4) {
    uint64_t v;
    std::memcpy(&v, data + at, 8);
    uint32_t four = static_cast<uint32_t>((v & 0xFF) | ((v >> 8) & 0xFF00) |
                                          ((v >> 16) & 0xFF0000) | ((v >> 24) & 0xFF000000));
    std::memcpy(out, &four, 4);
  }
  for (; at < end; at += 2) *out++ = static_cast<char>(data[at]);
}

// Writes one character of the chip's font that no run took: CR or LF ends
// a line (a CR LF or LF CR pair ends one, a repeated one a line each), a
// tab becomes eight blanks. lastLineEnd is the line end just written, or 0;
// inputLeft() tells how many characters of input are left behind this one
// (asked only at a tab).
template <class InputLeft>
[[gnu::always_inline]] inline void PutFontChar(uint8_t ch, TextWriter& w,
                                               std::vector<uint32_t>& starts,
                                               uint8_t& lastLineEnd, InputLeft inputLeft) {
  if (ch == 13 || ch == 10) {
    if (lastLineEnd == 0 || lastLineEnd == ch) {
      w.Put('\n');
      starts.push_back(static_cast<uint32_t>(w.Size()));
      lastLineEnd = ch;
    }
  } else if (ch == 9) {
    // The one character that gives more than it takes.
    w.Widen(8, inputLeft());
    char*& out = w.Out();
    std::memset(out, ' ', 8);
    out += 8;
  } else {
    w.Put(static_cast<char>(ch));
    lastLineEnd = 0;
  }
}

}  // namespace

const std::string& LoadSourceText(const uint8_t* data, uint32_t& position, SourceText& source,
                                  uint32_t size, bool wide) {
  std::string& text = source.text_;
  std::vector<uint32_t>& starts = source.starts_;
  text.clear();
  starts.clear();
  const uint32_t from = std::min(position, size);
  TextWriter w(text, wide ? (size - from) / 2 + 1 : size - from);
  auto inputLeft = [&]() -> size_t { return wide ? (size - position + 1) / 2 : size - position; };
  starts.push_back(0);
  uint8_t lastLineEnd = 0;
  source.spelling_.reset();
  // The characters the file spells otherwise than their decoded byte, for
  // the lines shown to a person; none for most sources.
  auto spelledAs = [&](uint32_t code, uint8_t ch) {
    if (ch == 9 || ch == 10 || ch == 13) return;  // a tab or a line end in both
    if (!source.spelling_) {
      source.spelling_ = std::make_unique<SourceText::Spelling>();
      source.spelling_->wide = wide;
    }
    source.spelling_->chars.push_back({static_cast<uint32_t>(w.Size()), code});
  };
  while (position < size) {
    uint32_t value;
    bool otherwise = false;  // the file spells this character otherwise than its byte
    if (!wide) {
      if (kPlain.in[data[position]]) {
        position = CopyPlainRun(data, position, size, w);
        lastLineEnd = 0;
        if (position >= size) break;
      }
      if (data[position] >= 0x80) {
        Utf8Char u = DecodeUtf8Char(data + position, size - position);
        value = u.Value;
        position += u.Length;
        otherwise = u.Length > 1;
      } else {
        value = data[position++];
      }
    } else {
      // Plain characters (high byte 0) go over as a run too: the
      // character-at-a-time path below costs as much again per character.
      uint32_t end = WidePlainRunEnd(data, position, size);
      if (end != position) {
        CopyWidePlainRun(data, position, end, w);
        position = end;
        lastLineEnd = 0;
        continue;
      }
      value = data[position++];
      if (position < size) value |= static_cast<uint32_t>(data[position++]) << 8;
      otherwise = value >= 0x80;
    }
    // The whole code is looked up: one past U+FFFF (a four-byte UTF-8
    // sequence) is a "?", never what its low 16 bits would stand for (a line
    // end, a quote).
    uint8_t ch = value > 255 ? UnicodeToFontChar(value) : static_cast<uint8_t>(value);
    if (otherwise) spelledAs(value, ch);
    PutFontChar(ch, w, starts, lastLineEnd, inputLeft);
  }
  w.Put('\n');
  starts.push_back(static_cast<uint32_t>(w.Size()));
  w.Put('\0');
  w.Finish();
  if (starts.capacity() > starts.size() + starts.size() / 8 + 16) starts.shrink_to_fit();
  return text;
}

const std::string& DecodeSourceFile(const uint8_t* data, uint32_t size, SourceText& source) {
  bool wide = size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF));
  // A UTF-8 byte-order mark opening an 8-bit file is no text of the program.
  bool utf8Mark = !wide && size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF;
  uint32_t position = wide ? 2 : utf8Mark ? 3 : 0;
  return LoadSourceText(data, position, source, size, wide);
}
