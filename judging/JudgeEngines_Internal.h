// What the judge engine's source files share: the path and access-list
// helpers that both the run's folders and the security mode's steps use.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Acls.h"

namespace velkor::judgeengine {

// Keeps Path's lists in Saved, to be put back later; False (and nothing
// kept) when they cannot be read, and then Path must not be changed.
bool KeepAccessLists(const std::string& Path, std::vector<std::pair<std::string, platform::TAccessListCopy>>& Saved);

std::string WithoutTrailingDelimiter(std::string Path);

// A path with its links followed; "" when it cannot be resolved.
std::string RealPath(const std::string& Path);

// Whether the folder Path is gone: nothing, or no folder, is there. A
// folder Velkor's account may not look into (the security mode's lists)
// is not gone.
bool FolderGone(const std::string& Path);

// Whether Path is Folder or lies below it; both real paths.
bool InsideOrSame(const std::string& Path, const std::string& Folder);

// A regular file as one look saw it: any write to it, any change of its
// attributes or of its names, or another file in its place, gives another
// stamp.
struct TFileStamp {
  dev_t Device = 0;
  ino_t Inode = 0;
  off_t Size = 0;
  mode_t Mode = 0;
  uid_t Owner = 0;
  gid_t Group = 0;
  std::int64_t ModifiedSec = 0, ModifiedNsec = 0, ChangedSec = 0, ChangedNsec = 0;
  friend bool operator==(const TFileStamp&, const TFileStamp&) = default;
};

// The stamp of the regular file at Path, a link not followed; none when
// no regular file is there.
std::optional<TFileStamp> StampOf(const std::string& Path);

// The contestant's files as the waiting room holds them once copied, kept
// for the contestant's next exam: as long as every file in the contestant's
// folder is the one that was copied, and every copy the one that was made,
// the room holds what a new copy would give it. A stamp alone cannot say
// that a copy is the one made: on a disk that keeps whole seconds, a file
// the compile put in its place can bear the same inode number, size and
// times. Each copy also bears the room's Mark, which no other file has.
// Likewise a contestant's file changed again within the second its stamp
// tells would keep that stamp: files changed shortly before they were
// listed are not kept.
struct TWaitRoomCopy {
  struct TSource {
    std::string Path;
    TFileStamp Stamp;  // before it was copied
    friend bool operator==(const TSource&, const TSource&) = default;
  };
  struct TCopy {
    std::string Name;    // in the room
    std::string Source;  // the contestant's file it copies
    TFileStamp Stamp;    // as it was made
  };
  std::string Folder;             // the contestant's
  std::string Mark;               // every copy's, in the attribute kCopyMarkName
  std::vector<TSource> Sources;   // every file of it copied, in the order copied
  std::vector<TCopy> Copies;      // what the room held after the copy
};

}  // namespace velkor::judgeengine
