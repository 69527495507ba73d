/*
 * Lists a folder by calling getdents64 on the caller's descriptor, rewinding it first and leaving
 * out the "." and ".." entries.
 */
#include "platform/FolderEntries.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace velkor::platform {

int ReadFolderEntries(int fd, std::vector<FolderEntry>& entries) {
  // A descriptor that was read before would otherwise resume from its old offset.
  if (lseek(fd, 0, SEEK_SET) != 0) return errno;
  alignas(dirent64) char buffer[8192];
  for (;;) {
    const ssize_t n = getdents64(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      // Records vary in length, so d_reclen is the only way to reach the next one.
      at += entry->d_reclen;
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") entries.push_back({std::string(name), entry->d_type});
    }
  }
}

}  // namespace velkor::platform
