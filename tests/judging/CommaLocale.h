// Runs a test under a locale whose decimal separator is a comma (German
// "1.234,5" by default, or Vietnamese "vi_VN.UTF-8"), as a judge started by
// a Vietnamese or German jury would.
//
// The test machines often carry no locale but C; then the named locale is
// compiled once with localedef into the build tree (VELKOR_TEST_LOCALES)
// and found through LOCPATH. Where the system has no locale sources either,
// a locale of our own that defines only the numbers (CommaLocale.def) is
// compiled instead. Without localedef the test fails: these tests keep the
// judge right under a Vietnamese desktop, so they must run everywhere.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace velkor::testing {

class ScopedCommaLocale {
 public:
  // Name is "<language>_<territory>.UTF-8".
  explicit ScopedCommaLocale(const std::string& Name = "de_DE.UTF-8") {
    const char* current = std::setlocale(LC_ALL, nullptr);
    FSaved = current != nullptr ? current : "C";
    if (TrySet(Name)) return;
#ifdef VELKOR_TEST_LOCALES
    const std::string dir = VELKOR_TEST_LOCALES;
    ::setenv("LOCPATH", dir.c_str(), 1);
    for (const std::string& name : {Name, std::string(kOwnLocale)}) {
      if (!Compiled(dir, name)) Compile(dir, name);
      if (TrySet(name)) return;
    }
#endif
  }
  ~ScopedCommaLocale() { std::setlocale(LC_ALL, FSaved.c_str()); }
  ScopedCommaLocale(const ScopedCommaLocale&) = delete;
  ScopedCommaLocale& operator=(const ScopedCommaLocale&) = delete;

  bool Active() const { return FActive; }
  // The locale in force: the one asked for, or our own numbers-only one.
  const std::string& Name() const { return FName; }

 private:
  static constexpr const char* kOwnLocale = "velkor_comma";

  bool TrySet(const std::string& name) {
    FActive = std::setlocale(LC_ALL, name.c_str()) != nullptr && *std::localeconv()->decimal_point == ',';
    if (FActive) FName = name;
    return FActive;
  }
  static bool Compiled(const std::string& dir, const std::string& name) {
    struct stat st {};
    return ::stat((dir + "/" + name + "/LC_NUMERIC").c_str(), &st) == 0;
  }
  // Compiles into a private folder first and renames it into place, so
  // tests running side by side never see half a locale. Our own source
  // defines the numbers only: localedef warns about the rest (-c), and
  // its status does not tell whether the numbers were written.
  static void Compile(const std::string& dir, const std::string& name) {
    const std::string work = dir + ".work." + std::to_string(::getpid());
    // "vi_VN.UTF-8" is made from the sources "vi_VN" and "UTF-8".
    const std::size_t dot = name.find('.');
    std::string define = "localedef -i " + name.substr(0, dot) + " -f " +
                         (dot == std::string::npos ? std::string("UTF-8") : name.substr(dot + 1));
#ifdef VELKOR_TEST_COMMA_LOCALE_SOURCE
    if (name == kOwnLocale) define = "localedef -c --no-archive -i '" VELKOR_TEST_COMMA_LOCALE_SOURCE "'";
#endif
    const std::string command =
        "mkdir -p '" + dir + "' '" + work + "' && " + define + " '" + work + "/" + name + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
      // Judged by what was written, below.
    }
    if (Compiled(work, name)) std::rename((work + "/" + name).c_str(), (dir + "/" + name).c_str());
    if (std::system(("rm -rf '" + work + "'").c_str()) != 0) {
      // A leftover work folder costs nothing but space.
    }
  }

  std::string FSaved;
  std::string FName;
  bool FActive = false;
};

// A test that needs the comma locale calls this first.
#define VELKOR_REQUIRE_COMMA_LOCALE(scope)                                                  \
  ::velkor::testing::ScopedCommaLocale scope;                                                \
  if (!scope.Active()) GTEST_FAIL() << "no locale with a decimal comma could be installed (scripts/install-deps installs the locale sources)"

}  // namespace velkor::testing
