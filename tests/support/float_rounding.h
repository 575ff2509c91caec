// Compares an image with a reference image that may differ only where float
// rounding reaches: float constants (a Spin push $3B with four big-endian
// bytes, or a little-endian DAT long) that lie a few units in the last place
// from the reference, and integer constants truncated or rounded from such
// floats. Every other differing byte is a real difference.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tvktest {

struct RoundingReport {
  bool identical = false;  // byte for byte, the ignored offsets aside
  bool explained = false;  // every difference lies in a constant as above
  size_t floats = 0;       // float constants that differ
  size_t integers = 0;     // integer constants folded from floats that differ
  uint32_t worstUlps = 0;  // largest distance of a differing float constant
  std::string note;        // the first difference not explained
};

// Float32 patterns only count as floats when they are finite, normal and of
// a magnitude that a program writes (2^-63 up to 2^65): small integers and
// addresses have exponent fields outside that range.
inline bool PlausibleFloat(uint32_t bits) {
  uint32_t exponent = (bits >> 23) & 0xFF;
  return exponent >= 64 && exponent <= 191;
}

// Units in the last place between two float32 patterns of the same sign;
// UINT32_MAX when either is no plausible float or the signs differ.
inline uint32_t UlpDistance(uint32_t a, uint32_t b) {
  if (!PlausibleFloat(a) || !PlausibleFloat(b) || (a >> 31) != (b >> 31)) return UINT32_MAX;
  uint32_t ma = a & 0x7FFFFFFF, mb = b & 0x7FFFFFFF;
  return ma > mb ? ma - mb : mb - ma;
}

// True when two different integers are no further apart than maxUlps units
// in the last place of a float32 of their magnitude: what TRUNC or ROUND of
// floats that differ in their last bits gives. Integers below the magnitude
// at which that distance reaches 1 are never explained this way.
inline bool IntegerWithinFloatRounding(int32_t a, int32_t b, uint32_t maxUlps) {
  int64_t da = a, db = b;
  uint64_t diff = static_cast<uint64_t>(da > db ? da - db : db - da);
  uint64_t magnitude = static_cast<uint64_t>(std::max(da < 0 ? -da : da, db < 0 ? -db : db));
  if (diff == 0 || magnitude == 0) return false;
  int e = 63;
  while (!(magnitude >> e)) --e;
  uint64_t tolerance = e >= 23 ? static_cast<uint64_t>(maxUlps) << (e - 23) : maxUlps >> (23 - e);
  return diff <= tolerance;
}

namespace detail {

inline uint32_t BigEndian(const std::string& s, size_t at, size_t n) {
  uint32_t v = 0;
  for (size_t k = 0; k < n; ++k) v = (v << 8) | static_cast<uint8_t>(s[at + k]);
  return v;
}

inline uint32_t LittleEndian(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (size_t k = 4; k-- > 0;) v = (v << 8) | static_cast<uint8_t>(s[at + k]);
  return v;
}

inline std::string HexAround(const std::string& s, size_t at) {
  std::string r;
  char buf[4];
  for (size_t k = at >= 6 ? at - 6 : 0; k < s.size() && k < at + 6; ++k) {
    std::snprintf(buf, sizeof buf, "%02X", static_cast<uint8_t>(s[k]));
    r += buf;
  }
  return r;
}

}  // namespace detail

// Where constants may stand in an image: the DAT data and the method code
// of every object, found by walking the object tree from address 16 through
// the header longs, method entries and relocated sub-object entries.
struct ImageRegion {
  size_t from = 0, to = 0;  // bytes [from, to)
  bool code = false;        // method code, else DAT data
};

// False when the image does not hold a readable object tree.
inline bool ObjectRegions(const std::string& image, std::vector<ImageRegion>& regions) {
  regions.clear();
  std::vector<size_t> pending{16}, seen;
  while (!pending.empty()) {
    size_t at = pending.back();
    pending.pop_back();
    if (std::find(seen.begin(), seen.end(), at) != seen.end()) continue;  // a folded object
    seen.push_back(at);
    if (at % 4 != 0 || at + 4 > image.size()) return false;
    uint32_t header = detail::LittleEndian(image, at);
    size_t length = header & 0xFFFF, firstObject = (header >> 16) & 0xFF, objects = header >> 24;
    size_t tables = 4 * (firstObject + objects);
    if (firstObject == 0 || at + length > image.size() || tables > length) return false;
    size_t code = length;
    for (size_t k = 1; k < firstObject; ++k)
      code = std::min<size_t>(code, detail::LittleEndian(image, at + 4 * k) & 0xFFFF);
    if (code < tables) return false;
    for (size_t k = 0; k < objects; ++k)
      pending.push_back(at + (detail::LittleEndian(image, at + 4 * (firstObject + k)) & 0xFFFF));
    if (code > tables) regions.push_back({at + tables, at + code, false});
    if (length > code) regions.push_back({at + code, at + length, true});
  }
  return true;
}

// Compares got with expected; bytes at the offsets in ignored (the checksum
// byte of a whole image) are left out. The regions come from expected.
inline RoundingReport CompareButFloatRounding(const std::string& got, const std::string& expected,
                                              uint32_t maxUlps,
                                              const std::vector<size_t>& ignored = {5}) {
  RoundingReport r;
  if (got.size() != expected.size()) {
    r.note = "image of " + std::to_string(got.size()) + " bytes, expected " +
             std::to_string(expected.size());
    return r;
  }
  const size_t size = got.size();
  std::vector<bool> skip(size, false);
  for (size_t i : ignored)
    if (i < size) skip[i] = true;
  std::vector<ImageRegion> regions;
  bool haveRegions = ObjectRegions(expected, regions);
  auto regionOf = [&](size_t i) -> const ImageRegion* {
    for (const ImageRegion& g : regions)
      if (i >= g.from && i < g.to) return &g;
    return nullptr;
  };
  auto opcodeBefore = [&](size_t from, const ImageRegion& g, uint8_t opcode) {
    return from > g.from && static_cast<uint8_t>(got[from - 1]) == opcode &&
           static_cast<uint8_t>(expected[from - 1]) == opcode;
  };
  // A pair of values: a float when both read as plausible floats, else an
  // integer folded from one.
  auto judge = [&](uint32_t a, uint32_t b) {
    if (PlausibleFloat(a) && PlausibleFloat(b)) {
      uint32_t ulps = UlpDistance(a, b);
      if (ulps > maxUlps) return false;
      ++r.floats;
      r.worstUlps = std::max(r.worstUlps, ulps);
      return true;
    }
    if (!IntegerWithinFloatRounding(static_cast<int32_t>(a), static_cast<int32_t>(b), maxUlps))
      return false;
    ++r.integers;
    return true;
  };
  size_t coveredTo = 0;  // differing bytes below this are explained
  r.identical = true;
  for (size_t i = 0; i < size; ++i) {
    if (skip[i] || got[i] == expected[i] || i < coveredTo) continue;
    r.identical = false;
    const ImageRegion* g = haveRegions ? regionOf(i) : nullptr;
    bool done = false;
    if (g && g->code) {
      // A Spin push: $38..$3B and one to four big-endian bytes.
      for (size_t n = 4; !done && n >= 1; --n)
        for (size_t from = i >= n - 1 ? i - (n - 1) : 0; !done && from <= i; ++from) {
          if (from + n > g->to || !opcodeBefore(from, *g, static_cast<uint8_t>(0x37 + n))) continue;
          uint32_t a = detail::BigEndian(got, from, n), b = detail::BigEndian(expected, from, n);
          if (!judge(a, b)) continue;
          coveredTo = from + n;
          done = true;
        }
    } else if (g) {
      // A DAT long, long-aligned like the object that holds it.
      size_t from = i & ~static_cast<size_t>(3);
      if (from >= g->from && from + 4 <= g->to &&
          judge(detail::LittleEndian(got, from), detail::LittleEndian(expected, from))) {
        coveredTo = from + 4;
        done = true;
      }
    }
    if (!done) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "byte $%04zX%s: ", i,
                    !haveRegions ? " (no object tree in the reference)" : g ? "" : " (outside DAT and code)");
      r.note = buf + detail::HexAround(got, i) + " expected " + detail::HexAround(expected, i);
      return r;
    }
  }
  r.explained = true;
  return r;
}

}  // namespace tvktest
