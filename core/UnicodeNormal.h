// Canonical normalisation (NFC and NFD) of Unicode text, so that one name
// typed with combining accents ("a" + U+0300) and with precomposed letters
// ("à") is one name. The tables are generated at build time from Python's
// Unicode database (core/unicode/make_nfc_tables.py); no compatibility
// mappings are applied, only canonical ones.
//
// Its own small library without dependencies, so that the checker plug-ins
// can link it as well as the core.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velkor {

// The Unicode version the tables were made from.
const char* UnicodeTablesVersion();

// True when nothing before cp can change when text is normalised (cp has
// combining class 0, stays itself in NFC and combines with nothing before
// it). Text made only of such code points is already in NFC. Every code
// point below U+0300 is one.
bool IsNfcBoundary(std::uint32_t cp);
inline bool IsNfcBoundaryFast(std::uint32_t cp) { return cp < 0x300 || IsNfcBoundary(cp); }

// The canonical combining class of cp (0 for starters).
std::uint8_t CombiningClass(std::uint32_t cp);

// Text in the canonical decomposition (NFD) and in the canonical
// composition (NFC), code points in and out.
std::u32string NormalizeNFD(std::u32string_view Text);
std::u32string NormalizeNFC(std::u32string_view Text);

// The same for UTF-8 text. A byte that starts no valid UTF-8 sequence
// becomes U+FFFD.
std::string ToNFD(std::string_view Utf8);
std::string ToNFC(std::string_view Utf8);

}  // namespace velkor
