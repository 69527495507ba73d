// A folder's entries read straight from its descriptor: one system call per
// buffer, no directory stream to allocate, and no descriptor of its own.
#pragma once

#include <string>
#include <vector>

namespace velkor::platform {

struct FolderEntry {
  std::string Name;
  unsigned char Type;  // as dirent's d_type: DT_UNKNOWN where the file system does not tell
};

// The entries of the folder open at fd, read from its start, "." and ".."
// left out; fd's offset is moved. 0, or the errno of the read (entries
// then hold what was read before).
int ReadFolderEntries(int fd, std::vector<FolderEntry>& entries);

}  // namespace velkor::platform
