// Local accounts a test makes for itself (root only): a jury, contestants,
// a security account. useradd and userdel run quietly; test programs
// running side by side contend for the account files' lock, so each is
// tried again for a while.
#pragma once

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace velkor::testing {

struct TAccount {
  std::string Name;
  uid_t Uid = 0;
  gid_t Gid = 0;
};

inline int RunQuietly(const std::string& Command) {
  return std::system((Command + " >/dev/null 2>&1").c_str());
}

// A new account without a home; nullopt when useradd cannot make it.
inline std::optional<TAccount> CreateAccount(const std::string& Name) {
  bool created = false;
  for (int attempt = 0; attempt < 50 && !created; ++attempt) {
    created = RunQuietly("useradd -M -s /usr/sbin/nologin " + Name) == 0;
    if (!created) ::usleep(100000);
  }
  if (!created) return std::nullopt;
  const passwd* pw = ::getpwnam(Name.c_str());
  if (pw == nullptr) return std::nullopt;
  return TAccount{Name, pw->pw_uid, pw->pw_gid};
}

// Forced: a run's last processes may still be on their way out.
inline void DeleteAccount(const std::string& Name) {
  for (int attempt = 0; attempt < 50 && ::getpwnam(Name.c_str()) != nullptr; ++attempt)
    if (RunQuietly("userdel -f " + Name) != 0) ::usleep(100000);
}

}  // namespace velkor::testing
