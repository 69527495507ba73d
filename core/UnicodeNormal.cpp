/*
 * Converts text to its canonical decomposition and composition, using generated tables and doing
 * Hangul syllables by arithmetic. NormalizeNFD expands each code point with Decompose, then
 * reorders each run of combining marks by class. NormalizeNFC starts from that result and folds
 * marks back into the last starter with Compose. Range tables are searched with FindRange and the
 * decomposition and composition tables by binary search, so each table must be sorted by its key.
 * The UTF-8 entry points decode, normalise and encode again.
 */
#include "core/UnicodeNormal.h"

#include <algorithm>
#include <iterator>

#include "core/Unicode.h"

namespace velkor {

namespace {

struct TRange {
  char32_t Lo, Hi;
};
struct TClassRange {
  char32_t Lo, Hi;
  std::uint8_t Class;
};
struct TDecomposition {
  char32_t Cp;
  std::uint16_t Offset;
  std::uint8_t Length;
};
struct TComposition {
  char32_t First, Second, Composite;
};

#include "UnicodeNormalTables.inc"

// Hangul syllables decompose and compose by arithmetic, not by table.
constexpr char32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
constexpr char32_t kLCount = 19, kVCount = 21, kTCount = 28, kNCount = kVCount * kTCount, kSCount = kLCount * kNCount;

// Finds the last range whose Lo is at most cp, then checks cp against its Hi, so the table must be
// sorted by Lo with no overlapping ranges; a cp below the first Lo gives nullptr.
template <class T, std::size_t N>
const T* FindRange(const T (&table)[N], char32_t cp) {
  const T* it = std::upper_bound(std::begin(table), std::end(table), cp,
                                 [](char32_t c, const T& r) { return c < r.Lo; });
  if (it == std::begin(table)) return nullptr;
  --it;
  return cp <= it->Hi ? it : nullptr;
}

void Decompose(char32_t cp, std::u32string& out) {
  // Example: U+AC01 gives s = 1, so L = U+1100 and V = U+1161 + (1 % 588) / 28 = U+1161, and s %
  // 28 = 1 adds T = U+11A8; when s % 28 is 0 there is no trailing consonant.
  if (cp >= kSBase && cp < kSBase + kSCount) {
    const char32_t s = cp - kSBase;
    out += kLBase + s / kNCount;
    out += kVBase + (s % kNCount) / kTCount;
    if (s % kTCount != 0) out += kTBase + s % kTCount;
    return;
  }
  const auto* it = std::lower_bound(std::begin(kDecompositions), std::end(kDecompositions), cp,
                                    [](const TDecomposition& d, char32_t c) { return d.Cp < c; });
  // The entry's text is appended as it stands and is not decomposed again.
  if (it != std::end(kDecompositions) && it->Cp == cp)
    out.append(kDecompositionText + it->Offset, it->Length);
  else
    out += cp;
}

// The primary composite of the pair, or 0.
char32_t Compose(char32_t first, char32_t second) {
  // An L and a V make the LV syllable with trailing index 0. An LV syllable and a T strictly above
  // kTBase then add that index, because kTBase itself stands for no trailing consonant.
  if (first >= kLBase && first < kLBase + kLCount && second >= kVBase && second < kVBase + kVCount)
    return kSBase + ((first - kLBase) * kVCount + (second - kVBase)) * kTCount;
  if (first >= kSBase && first < kSBase + kSCount && (first - kSBase) % kTCount == 0 && second > kTBase &&
      second < kTBase + kTCount)
    return first + (second - kTBase);
  // Binary search over pairs ordered by First, then by Second; a pair with no entry gives 0.
  const auto* it = std::lower_bound(std::begin(kCompositions), std::end(kCompositions), TComposition{first, second, 0},
                                    [](const TComposition& a, const TComposition& b) {
                                      return a.First != b.First ? a.First < b.First : a.Second < b.Second;
                                    });
  return it != std::end(kCompositions) && it->First == first && it->Second == second ? it->Composite : 0;
}

std::u32string DecodeAll(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::uint32_t cp = kReplacementChar;
    const std::size_t n = DecodeUtf8(s, i, cp);
    // When DecodeUtf8 returns 0, one U+FFFD is emitted and one byte is skipped, so the loop always
    // advances.
    out += n == 0 ? kReplacementChar : cp;
    i += n == 0 ? 1 : n;
  }
  return out;
}

std::string EncodeAll(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (const char32_t cp : s) AppendUtf8(out, cp);
  return out;
}

}  // namespace

const char* UnicodeTablesVersion() { return VELKOR_UNICODE_VERSION; }

bool IsNfcBoundary(std::uint32_t cp) { return FindRange(kNotBoundary, cp) == nullptr; }

std::uint8_t CombiningClass(std::uint32_t cp) {
  if (cp < 0x300) return 0;
  const TClassRange* r = FindRange(kClassRanges, cp);
  return r ? r->Class : 0;
}

std::u32string NormalizeNFD(std::u32string_view Text) {
  std::u32string out;
  out.reserve(Text.size() + 4);
  for (const char32_t cp : Text) Decompose(cp, out);
  // Canonical ordering: each run of marks sorted by class, stably; runs are
  // a few marks long, so insertion is the right sort.
  for (std::size_t i = 1; i < out.size(); ++i) {
    const std::uint8_t c = CombiningClass(out[i]);
    if (c == 0) continue;
    // The strict comparison keeps marks of equal class in their order, and a starter (class 0) is
    // never passed, so the sort stays inside one run of marks.
    for (std::size_t j = i; j > 0 && CombiningClass(out[j - 1]) > c; --j) std::swap(out[j - 1], out[j]);
  }
  return out;
}

std::u32string NormalizeNFC(std::u32string_view Text) {
  std::u32string d = NormalizeNFD(Text);
  std::u32string out;
  out.reserve(d.size());
  std::size_t starter = std::u32string::npos;
  std::uint8_t lastClass = 0;  // of the last code point kept after the starter
  for (const char32_t cp : d) {
    const std::uint8_t c = CombiningClass(cp);
    // A mark joins the starter unless something between blocks it: a
    // starter, or a mark of the same or a higher class.
    if (starter != std::u32string::npos &&
        (out.size() == starter + 1 || (lastClass != 0 && lastClass < c))) {
      // After a composition the composite stays the starter and lastClass keeps its value, so
      // later marks may still combine with it.
      if (const char32_t composite = Compose(out[starter], cp)) {
        out[starter] = composite;
        continue;
      }
    }
    if (c == 0) starter = out.size();
    lastClass = c;
    out += cp;
  }
  return out;
}

std::string ToNFD(std::string_view Utf8) { return EncodeAll(NormalizeNFD(DecodeAll(Utf8))); }
std::string ToNFC(std::string_view Utf8) { return EncodeAll(NormalizeNFC(DecodeAll(Utf8))); }

}  // namespace velkor
