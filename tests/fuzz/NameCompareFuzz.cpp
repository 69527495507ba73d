// The names' comparison and the normaliser under it: two names (the input
// split at its first NUL byte) compare as their normalised forms do, in
// either order, whichever shortcut the comparison takes, and the
// normalised forms are stable.
#include "core/NameCompare.h"
#include "core/UnicodeNormal.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace velkor;

namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

bool IsValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::uint32_t cp = 0;
    const std::size_t n = DecodeUtf8(s, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string_view input(reinterpret_cast<const char*>(Data), Size);
  const std::size_t nul = input.find('\0');
  const std::string_view a = input.substr(0, nul);
  const std::string_view b = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);

  const int ab = CompareText(a, b);
  FuzzAssert(Sign(ab) == Sign(detail::CompareNormalised(a, b)));
  FuzzAssert(Sign(ab) == -Sign(CompareText(b, a)));
  FuzzAssert(SameText(a, b) == (ab == 0));

  for (const std::string_view s : {a, b}) {
    const std::string nfc = ToNFC(s), nfd = ToNFD(s);
    FuzzAssert(ToNFC(nfc) == nfc);
    FuzzAssert(ToNFC(nfd) == nfc);
    FuzzAssert(ToNFD(nfc) == nfd);
    if (IsValidUtf8(s)) {
      FuzzAssert(CompareText(s, nfd) == 0);
      FuzzAssert(CompareText(nfc, s) == 0);
    }
  }
  return 0;
}
