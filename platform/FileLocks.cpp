#include "platform/FileLocks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/sysmacros.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <string_view>

namespace velkor::platform {

bool TryLockExclusive(int Fd) {
  for (;;) {
    if (::flock(Fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EINTR) return false;
  }
}

TFileLock::TResult TFileLock::Take(const std::string& Path, mode_t Mode) {
  Release();
  FError = 0;
  constexpr int kFlags = O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  UniqueFd fd(::open(Path.c_str(), O_RDWR | kFlags, Mode));
  // Another account's lock file opens for reading only; that is enough to
  // lock it.
  if (!fd.Valid() && errno == EACCES) fd.Reset(::open(Path.c_str(), O_RDONLY | kFlags));
  struct stat st {};
  if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0) {
    FError = errno;
    return flFailed;
  }
  if (!S_ISREG(st.st_mode)) {
    FError = EINVAL;
    return flFailed;
  }
  if (!TryLockExclusive(fd.Get())) {
    if (errno == EWOULDBLOCK) return flHeldByOther;
    FError = errno;
    return flFailed;
  }
  // Whatever the umask it was made under, or the mode an older copy gave
  // it: the mode decides which accounts can open it.
  if (st.st_uid == ::geteuid() && (st.st_mode & 07777) != Mode) static_cast<void>(::fchmod(fd.Get(), Mode));
  // The id serves messages only: a file that cannot take it still locks.
  const std::string pid = std::to_string(::getpid()) + "\n";
  const bool noted = ::ftruncate(fd.Get(), 0) == 0 && ::pwrite(fd.Get(), pid.data(), pid.size(), 0) > 0;
  static_cast<void>(noted);
  FFd = std::move(fd);
  return flAcquired;
}

bool TFileLock::SameFileAs(const struct stat& Other) const {
  struct stat mine {};
  return FFd.Valid() && ::fstat(FFd.Get(), &mine) == 0 && mine.st_dev == Other.st_dev && mine.st_ino == Other.st_ino;
}

bool TFileLock::StillAt(const std::string& Path) const {
  struct stat there {};
  return ::lstat(Path.c_str(), &there) == 0 && SameFileAs(there);
}

bool LockIsHeld(const std::string& Path) {
  const UniqueFd fd(::open(Path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd.Valid()) return errno != ENOENT;
  if (TryLockExclusive(fd.Get())) return false;  // closing the file lets it go
  return true;
}

pid_t LockHolder(const std::string& Path) {
  const UniqueFd fd(::open(Path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd.Valid()) return 0;
  char text[24] = {};
  const ssize_t n = ::pread(fd.Get(), text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  pid_t pid = 0;
  for (const char c : std::string_view(text, static_cast<std::size_t>(n))) {
    if (c == '\n') break;
    if (c < '0' || c > '9' || pid > 100000000) return 0;
    pid = pid * 10 + (c - '0');
  }
  return pid;
}

bool LockListedOn(const struct stat& St) {
  std::ifstream locks("/proc/locks");
  if (!locks) return true;
  // Each line names the locked file as MAJOR:MINOR:INODE, the device's
  // numbers in hexadecimal; a waiter's line too, after "->".
  auto number = [](std::string_view text, int base, unsigned long long& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size();
  };
  std::string token;
  while (locks >> token) {
    const std::size_t first = token.find(':'), second = token.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos || first == 0) continue;
    const std::string_view text(token);
    unsigned long long devMajor = 0, devMinor = 0, inode = 0;
    if (number(text.substr(0, first), 16, devMajor) &&
        number(text.substr(first + 1, second - first - 1), 16, devMinor) &&
        number(text.substr(second + 1), 10, inode) && devMajor == major(St.st_dev) &&
        devMinor == minor(St.st_dev) && inode == St.st_ino)
      return true;
  }
  return false;
}

}  // namespace velkor::platform
