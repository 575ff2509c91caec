// The string of a token (its text, key or code bytes): up to 15 bytes are
// kept inside the 16-byte record, longer ones on the heap. It offers the
// std::string operations the stages use, so call sites read as before; a
// token then costs no allocation for its strings and half the room.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iosfwd>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

class TokenString {
 public:
  static constexpr size_t npos = std::string::npos;  // "no position", as std::string's

  TokenString() noexcept { SetSmall(0); }
  TokenString(const char* s) { Init(s, std::strlen(s)); }
  explicit TokenString(std::string_view s) { Init(s.data(), s.size()); }
  explicit TokenString(const std::string& s) { Init(s.data(), s.size()); }
  TokenString(size_t count, char c) {
    Init(nullptr, count);
    std::memset(data(), c, count);
  }
  TokenString(const TokenString& o) {
    // A short string is its 16 bytes: copy them whole.
    if (!o.IsLarge()) std::memcpy(raw_, o.raw_, sizeof raw_);
    else Init(o.data(), o.size());
  }
  TokenString(TokenString&& o) noexcept {
    std::memcpy(raw_, o.raw_, sizeof raw_);
    o.SetSmall(0);
  }
  ~TokenString() {
    if (IsLarge()) std::free(Block());
  }

  TokenString& operator=(const TokenString& o) {
    if (this == &o) return *this;
    if (!o.IsLarge() && !IsLarge()) std::memcpy(raw_, o.raw_, sizeof raw_);
    else assign(o.data(), o.size());
    return *this;
  }
  TokenString& operator=(TokenString&& o) noexcept {
    if (this != &o) {
      if (IsLarge()) std::free(Block());
      std::memcpy(raw_, o.raw_, sizeof raw_);
      o.SetSmall(0);
    }
    return *this;
  }
  TokenString& operator=(std::string_view s) { return assign(s.data(), s.size()); }
  TokenString& operator=(const std::string& s) { return assign(s.data(), s.size()); }
  TokenString& operator=(const char* s) { return assign(s, std::strlen(s)); }
  TokenString& operator=(char c) { return assign(&c, 1); }

  // s may point into this string.
  TokenString& assign(const char* s, size_t n) {
    if (n <= capacity()) {
      std::memmove(data(), s, n);
      SetSize(n);
      return *this;
    }
    TokenString grown;
    grown.Init(s, n);
    return *this = std::move(grown);
  }

  size_t size() const noexcept {
    return IsLarge() ? LargeSize() : kSmallCapacity - static_cast<uint8_t>(raw_[kTag]);
  }
  size_t length() const noexcept { return size(); }
  bool empty() const noexcept { return size() == 0; }
  const char* data() const noexcept { return IsLarge() ? LargeData() : raw_; }
  char* data() noexcept { return IsLarge() ? LargeData() : raw_; }
  const char* c_str() const noexcept { return data(); }
  char operator[](size_t i) const noexcept { return data()[i]; }
  char& operator[](size_t i) noexcept { return data()[i]; }
  const char* begin() const noexcept { return data(); }
  const char* end() const noexcept { return data() + size(); }
  char front() const noexcept { return data()[0]; }
  char back() const noexcept { return data()[size() - 1]; }

  void clear() noexcept { SetSize(0); }
  TokenString& append(const char* s, size_t n) {
    size_t old = size();
    if (old + n > capacity()) {
      // s may point into this string: copy it before the old block goes.
      TokenString grown;
      grown.Init(nullptr, old + n < 2 * old ? 2 * old : old + n);
      std::memcpy(grown.data(), data(), old);
      std::memcpy(grown.data() + old, s, n);
      grown.SetSize(old + n);
      return *this = std::move(grown);
    }
    std::memmove(data() + old, s, n);
    SetSize(old + n);
    return *this;
  }
  void push_back(char c) { append(&c, 1); }
  TokenString& operator+=(std::string_view s) { return append(s.data(), s.size()); }
  TokenString& operator+=(const std::string& s) { return append(s.data(), s.size()); }
  TokenString& operator+=(const TokenString& s) { return append(s.data(), s.size()); }
  TokenString& operator+=(const char* s) { return append(s, std::strlen(s)); }
  TokenString& operator+=(char c) { return append(&c, 1); }

  std::string_view view() const noexcept { return {data(), size()}; }
  operator std::string_view() const noexcept { return view(); }
  operator std::string() const { return std::string(data(), size()); }
  std::string str() const { return std::string(data(), size()); }
  std::string substr(size_t pos = 0, size_t n = npos) const {
    return std::string(view().substr(pos, n));
  }
  size_t find(std::string_view s, size_t pos = 0) const noexcept { return view().find(s, pos); }
  size_t find(char c, size_t pos = 0) const noexcept { return view().find(c, pos); }
  size_t rfind(std::string_view s, size_t pos = npos) const noexcept {
    return view().rfind(s, pos);
  }
  size_t rfind(char c, size_t pos = npos) const noexcept { return view().rfind(c, pos); }
  int compare(std::string_view s) const noexcept { return view().compare(s); }

  friend bool operator==(const TokenString& a, const TokenString& b) noexcept {
    return a.view() == b.view();
  }
  friend bool operator==(const TokenString& a, std::string_view b) noexcept {
    return a.view() == b;
  }
  friend bool operator==(const TokenString& a, const std::string& b) noexcept {
    return a.view() == std::string_view(b);
  }
  friend bool operator==(const TokenString& a, const char* b) noexcept {
    return a.view() == std::string_view(b);
  }
  friend bool operator<(const TokenString& a, const TokenString& b) noexcept {
    return a.view() < b.view();
  }

 private:
  static constexpr size_t kSmallCapacity = 15;  // longest string kept inside the record
  static constexpr size_t kTag = 15;  // last byte: 15 - size, or kLarge
  static constexpr uint8_t kLarge = 0xFF;  // tag of a string kept on the heap

  // A large string: raw_ holds the block's address and the size; the block
  // starts with its capacity, then the bytes and a NUL.
  bool IsLarge() const noexcept { return static_cast<uint8_t>(raw_[kTag]) == kLarge; }
  char* Block() const noexcept {
    char* p;
    std::memcpy(&p, raw_, sizeof p);
    return p;
  }
  char* LargeData() const noexcept { return Block() + sizeof(size_t); }
  size_t LargeSize() const noexcept {
    uint32_t n;
    std::memcpy(&n, raw_ + sizeof(char*), sizeof n);
    return n;
  }
  size_t capacity() const noexcept {
    if (!IsLarge()) return kSmallCapacity;
    size_t c;
    std::memcpy(&c, Block(), sizeof c);
    return c;
  }
  void SetSmall(size_t n) noexcept {
    // Callers only get here with n <= kSmallCapacity; saying so keeps the
    // optimiser from warning about paths it cannot rule out.
    if (n > kSmallCapacity) __builtin_unreachable();
    raw_[n] = '\0';
    raw_[kTag] = static_cast<char>(kSmallCapacity - n);
  }
  void SetSize(size_t n) noexcept {
    if (!IsLarge()) {
      SetSmall(n);
      return;
    }
    uint32_t v = static_cast<uint32_t>(n);
    std::memcpy(raw_ + sizeof(char*), &v, sizeof v);
    LargeData()[n] = '\0';
  }
  // Room for n bytes (copied from s unless it is null), size n.
  void Init(const char* s, size_t n) {
    if (n <= kSmallCapacity) {
      if (s && n) std::memcpy(raw_, s, n);
      SetSmall(n);
      return;
    }
    if (n > UINT32_MAX) throw std::length_error("TokenString");
    char* block = static_cast<char*>(std::malloc(sizeof(size_t) + n + 1));
    if (!block) throw std::bad_alloc();
    std::memcpy(block, &n, sizeof n);
    if (s) std::memcpy(block + sizeof(size_t), s, n);
    std::memcpy(raw_, &block, sizeof block);
    raw_[kTag] = static_cast<char>(kLarge);
    SetSize(n);
  }

  // A short string's bytes, NUL and tag, or a large one's block address and
  // size (tag kLarge).
  alignas(8) char raw_[16];
};

std::ostream& operator<<(std::ostream& os, const TokenString& s);

inline std::string operator+(const TokenString& a, std::string_view b) {
  std::string r;
  r.reserve(a.size() + b.size());
  r.append(a.data(), a.size()).append(b);
  return r;
}
inline std::string operator+(std::string_view a, const TokenString& b) {
  std::string r;
  r.reserve(a.size() + b.size());
  r.append(a).append(b.data(), b.size());
  return r;
}
inline std::string operator+(const TokenString& a, const TokenString& b) {
  return a + b.view();
}
inline std::string operator+(const TokenString& a, const std::string& b) {
  return a + std::string_view(b);
}
inline std::string operator+(const std::string& a, const TokenString& b) {
  return std::string_view(a) + b;
}
inline std::string operator+(std::string&& a, const TokenString& b) {
  a.append(b.data(), b.size());
  return std::move(a);
}
inline std::string operator+(const TokenString& a, const char* b) {
  return a + std::string_view(b);
}
inline std::string operator+(const char* a, const TokenString& b) {
  return std::string_view(a) + b;
}
inline std::string operator+(const TokenString& a, char b) { return a + std::string_view(&b, 1); }
inline std::string operator+(char a, const TokenString& b) { return std::string_view(&a, 1) + b; }
