/*
 * Values a number token one byte at a time through the state machine in Put, so a token of any
 * length is never stored whole. PutDigit keeps at most kKeptDigits significant digits and only
 * notes whether a dropped digit was non-zero. The count of whole digits, the leading zeros of the
 * fraction and the exponent together give the decimal scale. Value rebuilds a short
 * "0.<digits>e<scale>" text and lets from_chars round it. Reset must come before each new token.
 */
#include "checkers/DecimalReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace velkor::checkers {

namespace {

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsExponentMark(unsigned char c) { return c == 'e' || c == 'E'; }

// Beyond these decimal scales (0.d... times ten to the scale) a number is
// surely above the largest double, or surely rounds to zero.
constexpr std::int64_t kOverflowScale = 310;
constexpr std::int64_t kUnderflowScale = -330;

}  // namespace

void TDecimalReader::Reset() {
  FState = TState::Start;
  FNegative = false;
  FDigits.clear();
  FDroppedNonZero = false;
  FWholeDigits = FLeadingZeros = FExponent = 0;
  FExponentNegative = false;
}

void TDecimalReader::PutDigit(unsigned char c, bool InFraction) {
  // Leading zeros are not kept. Those of the fraction lower the scale instead: "0.005" keeps "5"
  // with two leading zeros, so Scale is -2 and the value is 0.5e-2.
  if (FDigits.empty() && c == '0') {
    if (InFraction) ++FLeadingZeros;
    return;
  }
  // Whole digits are counted even when dropped, so a long integer keeps its scale.
  if (!InFraction) ++FWholeDigits;
  if (FDigits.size() < kKeptDigits)
    FDigits += static_cast<char>(c);
  else if (c != '0')
    FDroppedNonZero = true;
}

void TDecimalReader::Put(unsigned char c) {
  const bool Digit = IsDigit(c);
  // Saturates at kExponentCap instead of overflowing on a long run of exponent digits.
  auto AddExponentDigit = [&] { FExponent = std::min(FExponent * 10 + (c - '0'), kExponentCap); };
  switch (FState) {
    case TState::Start:
      if (c == '+' || c == '-') {
        FNegative = c == '-';
        FState = TState::Sign;
        return;
      }
      [[fallthrough]];
    case TState::Sign:
      if (Digit) {
        PutDigit(c, false);
        FState = TState::Whole;
      } else {
        // A leading "." needs a digit after it: ".5" is 0.5, while "." and "-." never get a value.
        FState = c == '.' ? TState::LonePoint : TState::Bad;
      }
      return;
    case TState::Whole:
      if (Digit)
        PutDigit(c, false);
      else if (c == '.')
        FState = TState::Fraction;
      else
        FState = IsExponentMark(c) ? TState::ExponentMark : TState::Bad;
      return;
    case TState::LonePoint:
    case TState::Fraction:
      if (Digit) {
        PutDigit(c, true);
        FState = TState::Fraction;
      } else {
        // An exponent mark is accepted after a fraction digit or right after "5.", but not after a
        // lone point: ".e3" is Bad.
        FState = FState == TState::Fraction && IsExponentMark(c) ? TState::ExponentMark : TState::Bad;
      }
      return;
    case TState::ExponentMark:
      if (c == '+' || c == '-') {
        FExponentNegative = c == '-';
        FState = TState::ExponentSign;
        return;
      }
      [[fallthrough]];
    case TState::ExponentSign:
    case TState::Exponent:
      if (Digit) {
        AddExponentDigit();
        FState = TState::Exponent;
      } else {
        FState = TState::Bad;
      }
      return;
    case TState::Bad:
      return;
  }
}

std::optional<double> TDecimalReader::Value() const {
  // Only these states end a number, so "5." has a value, while "-", "5e" and "5e+" do not.
  if (FState != TState::Whole && FState != TState::Fraction && FState != TState::Exponent) return std::nullopt;
  const double Zero = FNegative ? -0.0 : 0.0;
  // All zeros give a signed zero, so "-0.0" is negative zero.
  if (FDigits.empty()) return Zero;
  // The number is 0.<digits> times ten to Scale.
  const std::int64_t Scale = FWholeDigits - FLeadingZeros + (FExponentNegative ? -FExponent : FExponent);
  if (Scale > kOverflowScale) return std::nullopt;
  if (Scale < kUnderflowScale) return Zero;
  // Only the kept digits are spelled out; a dropped non-zero digit becomes
  // one more "1", which rounds the same way as all of them would.
  std::string Text = FNegative ? "-0." : "0.";
  Text += FDigits;
  if (FDroppedNonZero) Text += '1';
  Text += 'e';
  Text += std::to_string(Scale);
  double Result = 0;
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Result);
  // A scale inside the limits can still overflow or underflow in from_chars: overflow gives no
  // value, underflow gives zero.
  if (Error == std::errc::result_out_of_range) return Scale > 0 ? std::nullopt : std::optional<double>(Zero);
  if (Error != std::errc() || End != Text.data() + Text.size() || !std::isfinite(Result)) return std::nullopt;
  return Result;
}

}  // namespace velkor::checkers
