// The canonical normaliser against known pairs, and the names' comparison
// built on it: one name in two Unicode forms is one name, and the order
// stays a strict weak ordering.
#include "core/UnicodeNormal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/NameCompare.h"

namespace velkor {
namespace {

TEST(UnicodeNormal, KnownCompositionsAndDecompositions) {
  struct Case {
    const char* input;
    const char* nfc;
    const char* nfd;
  } cases[] = {
      {"B\u00E0i1", "B\u00E0i1", "Ba\u0300i1"},
      {"Ba\u0300i1", "B\u00E0i1", "Ba\u0300i1"},
      // Vietnamese letters with two marks, the marks typed in either order.
      {"\u1EC7", "\u1EC7", "e\u0323\u0302"},        // ệ
      {"e\u0323\u0302", "\u1EC7", "e\u0323\u0302"},
      {"e\u0302\u0323", "\u1EC7", "e\u0323\u0302"},
      {"\u00EA\u0323", "\u1EC7", "e\u0323\u0302"},  // ê + dot below
      {"\u1EB7", "\u1EB7", "a\u0323\u0306"},        // ặ
      {"a\u0306\u0323", "\u1EB7", "a\u0323\u0306"},
      {"\u1EDF", "\u1EDF", "o\u031B\u0309"},        // ở
      {"o\u0309\u031B", "\u1EDF", "o\u031B\u0309"},
      {"\u01A1\u0309", "\u1EDF", "o\u031B\u0309"},  // ơ + hook above
      // Marks of one class keep their order: Á followed by a circumflex is
      // not Ấ.
      {"A\u0301\u0302", "\u00C1\u0302", "A\u0301\u0302"},
      {"A\u0302\u0301", "\u1EA4", "A\u0302\u0301"},
      {"Nguy\u1EC5n V\u0103n \u00C2n", "Nguy\u1EC5n V\u0103n \u00C2n", "Nguye\u0302\u0303n Va\u0306n A\u0302n"},
      {"\u0111\u1EA1i", "\u0111\u1EA1i", "\u0111a\u0323i"},  // đ has no decomposition
      {"\uD55C", "\uD55C", "\u1112\u1161\u11AB"},            // Hangul, by arithmetic
      {"\u1112\u1161\u11AB", "\uD55C", "\u1112\u1161\u11AB"},
      {"\u212B", "\u00C5", "A\u030A"},  // a singleton never comes back
      {"\u0958", "\u0915\u093C", "\u0915\u093C"},  // excluded from composition
      {"\u0344", "\u0308\u0301", "\u0308\u0301"},  // a non-starter decomposition
      {"\u0301a", "\u0301a", "\u0301a"},           // a mark with nothing before it
      {"\uFB01", "\uFB01", "\uFB01"},              // compatibility mappings stay out
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToNFC(c.input), c.nfc) << c.input;
    EXPECT_EQ(ToNFD(c.input), c.nfd) << c.input;
  }
  EXPECT_EQ(ToNFC("a\xFF"), "a\uFFFD");
  EXPECT_STRNE(UnicodeTablesVersion(), "");
}

TEST(UnicodeNormal, BoundariesAndClasses) {
  for (std::uint32_t cp : {0x41u, 0xE0u, 0x111u, 0x1EC7u, 0xD55Cu}) EXPECT_TRUE(IsNfcBoundary(cp)) << cp;
  for (std::uint32_t cp : {0x300u, 0x323u, 0x31Bu, 0x1161u, 0x11ABu, 0x212Bu, 0x0958u})
    EXPECT_FALSE(IsNfcBoundary(cp)) << cp;
  EXPECT_EQ(CombiningClass(0x323), 220);
  EXPECT_EQ(CombiningClass(0x302), 230);
  EXPECT_EQ(CombiningClass(0x31B), 216);
  EXPECT_EQ(CombiningClass('a'), 0);
}

TEST(NameCompare, OneNameInEitherForm) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"B\u00E0i1", "Ba\u0300i1", true},
      {"b\u00E0i1", "Ba\u0300I1", true},   // ASCII case and form together
      {"b\u00E0i1", "BA\u0300I1", false},  // A + grave is À
      {"B\u00C0I1", "ba\u0300i1", false},  // only a to z fold, also in NFD
      {"Nguy\u1EC5n V\u0103n \u00C2n", "Nguye\u0302\u0303n Va\u0306n A\u0302n", true},
      {"Nguy\u1EC5n", "Nguye\u0303\u0302n", false},  // another letter
      {"\u1EC7", "e\u0302\u0323", true},
      {"a", "a\u0300", false},
      {"a\u0300", "\u00E0b", false},
      {"T\u1EC7p.INP", "te\u0323\u0302p.inp", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareText(c.a, c.b) == 0, c.same) << c.a << " ~ " << c.b;
    EXPECT_EQ(SameText(c.a, c.b), c.same) << c.a << " ~ " << c.b;
    EXPECT_EQ(CompareText(c.a, c.b), -CompareText(c.b, c.a)) << c.a << " ~ " << c.b;
  }
}

TEST(NameCompare, FilesOfAStem) {
  struct Case {
    const char* stem;
    const char* file;
    bool of;
  } cases[] = {
      {"B\u00E0i1", "Ba\u0300i1.cpp", true},  // byte lengths differ
      {"Ba\u0300i1", "b\u00E0i1.CPP", true},
      {"Ba\u0300i1", "B\u00E0i1", true},
      {"B\u00E0i1", "B\u00E0i12.cpp", false},
      {"A.B", "a.b.cpp", true},  // a stem holding a dot
      {"A", "AB.cpp", false},
      {"A", ".cpp", false},
      {"A*", "AB.cpp", false},   // no wildcards in the stem
  };
  for (const Case& c : cases) EXPECT_EQ(IsStemOf(c.stem, c.file), c.of) << c.stem << " / " << c.file;
}

// Every pair orders as its normalised forms do (whichever path the
// comparison takes), so sorted sets see one consistent order.
TEST(NameCompare, StaysAStrictWeakOrdering) {
  const std::vector<std::string> names = {
      "a", "A", "a\u0300", "\u00E0", "\u00C0", "A\u0300", "ab", "a\u0300b", "\u00E0b", "az", "b",
      "e\u0302\u0323", "\u1EC7", "e\u0323\u0302", "\u00EA", "e\u0302", "E\u0302\u0323x", "\u1EC6X",
      "_x", "zz", "\u0301", "\u0301a", "\uD55C", "\u1112\u1161\u11AB", "\U0001D11E", "\uE000",
  };
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  for (const std::string& a : names)
    for (const std::string& b : names) {
      EXPECT_EQ(sign(CompareText(a, b)), sign(detail::CompareNormalised(a, b))) << a << " ~ " << b;
      for (const std::string& c : names) {
        if (CompareText(a, b) < 0 && CompareText(b, c) < 0) {
          EXPECT_LT(CompareText(a, c), 0) << a << b << c;
        }
        if (CompareText(a, b) == 0 && CompareText(b, c) == 0) {
          EXPECT_EQ(CompareText(a, c), 0) << a << b << c;
        }
      }
    }
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end(), [](const std::string& x, const std::string& y) { return CompareText(x, y) < 0; });
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(),
                             [](const std::string& x, const std::string& y) { return CompareText(x, y) < 0; }));
  // "à" in either form sorts where U+00E0 does: after every ASCII letter.
  EXPECT_GT(CompareText("a\u0300", "b"), 0);
  EXPECT_GT(CompareText("\u00E0", "b"), 0);
}

}  // namespace
}  // namespace velkor
