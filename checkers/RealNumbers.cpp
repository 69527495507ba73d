// Token by token like the default checker, except that two tokens that are
// both numbers match when they differ by at most 1e-6, absolutely or
// relative to the answer's value, whichever is larger. Numbers are read the
// same way whatever the process locale ("1.5", "-2", "3e-7"; a leading "+"
// is allowed) and however many digits they are written with; tokens that
// are not finite numbers must match exactly.
#include <algorithm>
#include <cmath>

#include "checkers/CheckerSupport.h"
#include "checkers/VelkorChecker.h"

namespace velkor::checkers {
namespace {

constexpr double kTolerance = 1e-6;

bool CloseEnough(double Got, double Want) {
  return std::fabs(Got - Want) <= kTolerance * std::max(1.0, std::fabs(Want));
}

// Two tokens that are both numbers close enough.
bool SameNumber(const TTokenPair& Pair) {
  const auto Got = Pair.NumberA.Value(), Want = Pair.NumberB.Value();
  return Got && Want && CloseEnough(*Got, *Want);
}

TFileVerdict CompareNumbers(TInputFile& Output, TInputFile& Answer) {
  return CompareTokenwise(Output, Answer, "giá trị", SameNumber, /*ReadNumbers=*/true);
}

}  // namespace
}  // namespace velkor::checkers

extern "C" double Judge(const char16_t* ContestantFolder, const char16_t* JuryFolder, const char16_t* OutputFileList,
                        const char16_t* /*ExamName*/, const char16_t** JudgeText) {
  return velkor::checkers::RunChecker(ContestantFolder, JuryFolder, OutputFileList, JudgeText,
                                      velkor::checkers::CompareNumbers);
}
