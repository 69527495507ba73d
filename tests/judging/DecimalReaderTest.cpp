// The standard checkers' reader of decimal numbers of any length.
#include "checkers/DecimalReader.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace velkor::checkers {
namespace {

std::optional<double> Read(const std::string& Text) {
  TDecimalReader Reader;
  Reader.Put('9');  // what a previous token left must not count
  Reader.Reset();
  for (const char c : Text) Reader.Put(static_cast<unsigned char>(c));
  return Reader.Value();
}

TEST(DecimalReader, ReadsWhatShortNumbersMean) {
  const struct {
    const char* Text;
    double Value;
  } Cases[] = {
      {"0", 0},          {"-0", -0.0},   {"+1.5", 1.5},   {"1.", 1},           {".5", 0.5},
      {"-.5", -0.5},     {"007", 7},     {"0.000", 0},    {"1e3", 1000},       {"1E+3", 1000},
      {"25e-1", 2.5},    {"0.1", 0.1},   {"1e-7", 1e-7},  {"123.456e2", 12345.6},
      {"4.9e-324", 4.9e-324},  // the smallest double, not read as zero
      {"1.7976931348623157e308", 1.7976931348623157e308},
  };
  for (const auto& Case : Cases) {
    const auto Value = Read(Case.Text);
    ASSERT_TRUE(Value.has_value()) << Case.Text;
    EXPECT_EQ(*Value, Case.Value) << Case.Text;
    EXPECT_EQ(std::signbit(*Value), std::signbit(Case.Value)) << Case.Text;
  }
}

TEST(DecimalReader, RefusesWhatIsNoFiniteNumber) {
  for (const char* Text : {"", "+", "-", ".", "+.", "e5", ".e5", "1e", "1e+", "1e-x", "++1", "+-1", "--1", "1.2.3",
                           "1,5", "0x10", "inf", "nan", "1e400", "1x", "1 2", "\xC2\xB9"})
    EXPECT_FALSE(Read(Text).has_value()) << Text;
}

// Short tokens read as the library reads them, a leading "+" aside (which
// it refuses); what it finds out of range is left out (too small is 0
// here).
TEST(DecimalReader, AgreesWithTheLibraryOnShortTokens) {
  std::mt19937 random(63);
  const std::string_view alphabet = "0123456789.eE+-";
  for (int i = 0; i < 20000; ++i) {
    std::string text(1 + random() % 12, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    std::string_view plain = text;
    if (plain.size() > 1 && plain[0] == '+' && plain[1] != '-' && plain[1] != '+') plain.remove_prefix(1);
    double want = 0;
    const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), want);
    const bool whole = end == plain.data() + plain.size();
    if (error == std::errc::result_out_of_range && whole) continue;
    const auto got = Read(text);
    ASSERT_EQ(got.has_value(), error == std::errc() && whole) << text;
    if (got) {
      EXPECT_EQ(*got, want) << text;
    }
  }
}

TEST(DecimalReader, LongNumbersAreRoundedLikeShortOnes) {
  auto Fixed = [](double Value, int Precision) {
    char Buf[2048];
    return std::string(Buf, std::to_chars(Buf, Buf + sizeof Buf, Value, std::chars_format::fixed, Precision).ptr);
  };
  EXPECT_EQ(Read(Fixed(0.1, 300)), 0.1);
  EXPECT_EQ(Read(Fixed(1e299, 6)), 1e299);
  EXPECT_EQ(Read(Fixed(-1.7976931348623157e308, 20)), -1.7976931348623157e308);
  EXPECT_EQ(Read("1" + std::string(100000, '0') + "e-100000"), 1.0);
  EXPECT_EQ(Read("0." + std::string(100000, '0') + "25e100001"), 2.5);
  // 2^53 + 1 lies halfway between two doubles and rounds to even; a non-zero
  // digit far beyond any kept digit tips it up.
  const std::string Halfway = "9007199254740993";
  EXPECT_EQ(Read(Halfway), 9007199254740992.0);
  EXPECT_EQ(Read(Halfway + "." + std::string(5000, '0')), 9007199254740992.0);
  EXPECT_EQ(Read(Halfway + "." + std::string(5000, '0') + "1"), 9007199254740994.0);
  EXPECT_EQ(Read(Halfway + std::string(5000, '0') + "1e-5001"), 9007199254740994.0);
  // Exponents beyond any counter still give zero or no number.
  EXPECT_EQ(Read("1e-99999999999999999999999"), 0.0);
  EXPECT_FALSE(Read("1e99999999999999999999999").has_value());
  EXPECT_EQ(Read("0e99999999999999999999999"), 0.0);
}

}  // namespace
}  // namespace velkor::checkers
