// The one comparison of names used everywhere in Velkor: exams, tests,
// contestants, checkers, parameters.
//
// Names are ordered by their UTF-16 code units with only the ASCII letters
// a to z folded to upper case, without locale, once they are in one
// normalised form (NFC): a name typed with combining accents is the same
// name as the one with precomposed letters, so "Bài1" is one name however
// its "à" was typed. Names are stored as UTF-8,
// so each code point is mapped to a key that sorts the way its first UTF-16
// code unit would: the BMP below the surrogates, then every supplementary
// code point (surrogate pairs D800..DFFF), then the BMP from E000 up. Bytes
// that are not valid UTF-8 compare by their own value.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Unicode.h"
#include "core/UnicodeNormal.h"

namespace velkor {

namespace detail {

// The code point at s[i], advancing i; bytes that are not valid UTF-8
// decode as themselves, one at a time.
inline std::uint32_t NextCodePoint(std::string_view s, std::size_t& i) {
  std::uint32_t cp = 0;
  const std::size_t n = DecodeUtf8(s, i, cp);
  if (n == 0) cp = static_cast<unsigned char>(s[i]);
  i += n == 0 ? 1 : n;
  return cp;
}

inline std::uint32_t Utf16OrderKey(std::uint32_t cp) {
  if (cp >= 'a' && cp <= 'z') return cp - 32;
  if (cp >= 0x10000) return 0xD800 + (cp - 0x10000);
  if (cp >= 0xE000) return cp + 0x100000;
  return cp;
}

// True when the code point at s[i] (if any) may join what comes before it
// when s is normalised: a combining mark, most of the time.
inline bool JoinsBefore(std::string_view s, std::size_t i) {
  if (i >= s.size() || static_cast<unsigned char>(s[i]) < 0x80) return false;
  return !IsNfcBoundaryFast(NextCodePoint(s, i));
}

inline std::u32string NormalCodePoints(std::string_view s) {
  std::u32string cps;
  cps.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) cps += NextCodePoint(s, i);
  return NormalizeNFC(cps);
}

// The comparison of the normalised texts: what CompareText means.
inline int CompareNormalised(std::string_view a, std::string_view b) {
  const std::u32string na = NormalCodePoints(a), nb = NormalCodePoints(b);
  const std::size_t n = std::min(na.size(), nb.size());
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint32_t ka = Utf16OrderKey(na[k]), kb = Utf16OrderKey(nb[k]);
    if (ka != kb) return ka < kb ? -1 : 1;
  }
  return na.size() == nb.size() ? 0 : na.size() < nb.size() ? -1 : 1;
}

}  // namespace detail

// Negative, zero or positive as a sorts before, with or after b.
//
// Names are short and compared often (sorted sets), so text that needs no
// normalising is compared as it stands: up to the first code point that
// could take part in a composition (in either name), or up to a difference
// that no mark after it can undo; only then are both names normalised.
inline int CompareText(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const std::uint32_t ca = detail::NextCodePoint(a, i);
    const std::uint32_t cb = detail::NextCodePoint(b, j);
    if (!IsNfcBoundaryFast(ca) || !IsNfcBoundaryFast(cb)) return detail::CompareNormalised(a, b);
    const std::uint32_t ka = detail::Utf16OrderKey(ca), kb = detail::Utf16OrderKey(cb);
    if (ka == kb) continue;
    if (detail::JoinsBefore(a, i) || detail::JoinsBefore(b, j)) return detail::CompareNormalised(a, b);
    return ka < kb ? -1 : 1;
  }
  if (detail::JoinsBefore(a, i) || detail::JoinsBefore(b, j)) return detail::CompareNormalised(a, b);
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

// CompareText(a, b) == 0, quicker for ASCII names.
inline bool SameText(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t k = 0; k < n; ++k) {
    char x = a[k], y = b[k];
    if ((x | y) & 0x80) return CompareText(a, b) == 0;
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    // Two different ASCII letters stay different whatever marks follow.
    if (x != y) return false;
  }
  // An ASCII prefix is never canonically equal to a longer text.
  return a.size() == b.size();
}

// True when FileName is Stem itself or Stem followed by "." and anything
// (an extension, or several), Stem matched as names are: what the mask
// Stem + ".*" finds on Windows, with no "*" or "?" in Stem taken as a
// wildcard. Bytes are no measure here: "Bài1" takes more of them typed
// with a combining accent.
inline bool IsStemOf(std::string_view Stem, std::string_view FileName) {
  if (SameText(FileName, Stem)) return true;
  for (std::size_t dot = FileName.find('.'); dot != std::string_view::npos; dot = FileName.find('.', dot + 1))
    if (SameText(FileName.substr(0, dot), Stem)) return true;
  return false;
}

}  // namespace velkor
