// Values a decimal number that is fed to it one byte at a time, so that a
// number written with any number of digits ("%.300f", a huge value printed
// with "%f", megabytes of zeros) is read without being held whole and
// without the process locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velkor::checkers {

class TDecimalReader {
 public:
  TDecimalReader() { FDigits.reserve(kKeptDigits + 1); }

  // Starts a new number.
  void Reset();
  // The next byte of the token.
  void Put(unsigned char c);
  // The value of the bytes put since Reset, correctly rounded, or nullopt
  // when they are not a finite decimal number. A number is an optional sign,
  // digits with an optional "." (at least one digit on either side) and an
  // optional exponent ("e" or "E", an optional sign, at least one digit).
  // Values too small for a double are 0; too large ones are no number.
  std::optional<double> Value() const;

 private:
  // More significant digits than any decimal needs to be rounded to a
  // double correctly; the digits after these only tell whether the number
  // lies above the kept part.
  static constexpr std::size_t kKeptDigits = 800;
  // An exponent is not counted beyond this: anything near it is far outside
  // what a double holds either way, and the sums below cannot overflow.
  static constexpr std::int64_t kExponentCap = std::int64_t(1) << 50;

  enum class TState { Start, Sign, Whole, LonePoint, Fraction, ExponentMark, ExponentSign, Exponent, Bad };

  void PutDigit(unsigned char c, bool InFraction);

  TState FState = TState::Start;
  bool FNegative = false;
  std::string FDigits;              // the significant digits kept, from the first non-zero one
  bool FDroppedNonZero = false;     // a non-zero digit came after the kept ones
  std::int64_t FWholeDigits = 0;    // significant digits before the point, kept or not
  std::int64_t FLeadingZeros = 0;   // zeros after the point before the first significant digit
  std::int64_t FExponent = 0;       // the written exponent's magnitude, capped
  bool FExponentNegative = false;
};

}  // namespace velkor::checkers
