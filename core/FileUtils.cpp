/*
 * File-system helpers: a breadth-first folder scan in a stable name order with wildcard masks,
 * case-insensitive lookup of names and whole paths, retrying wrappers around replaceable shell
 * delete, copy and move procedures, a rename that never replaces, attribute and access-list
 * helpers, and a pluggable folder picker. ScanDirectory feeds SetAttributesRecursive, which
 * MoveWithRetry runs before each move. Every retry pauses through RetrySleep, whose sleep
 * SetRetrySleep can swap out. FileUtilsInit points the three shell procedures back at the platform
 * ones.
 */
#include "core/FileUtils.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <utility>

#include "core/NameCompare.h"
#include "platform/ShellFileOps.h"
#include "platform/SystemErrors.h"

namespace velkor {

TShellDeleteProc ShellDeleteProc = platform::ShellDelete;
TShellTransferProc ShellCopyProc = platform::ShellCopy;
TShellTransferProc ShellMoveProc = platform::ShellMove;

namespace {

namespace fs = std::filesystem;

// Empty by default: RetrySleep then really sleeps, and TSelectDirectory::Execute returns false.
TSleepProc gSleep;
TFolderPicker gFolderPicker;

// Each folder's entries in name order; readdir's own order is that of a
// hash table and would make scans, archives and "first match" results
// differ from machine to machine.
bool NameBefore(const std::string& a, const std::string& b) {
  // Names that CompareText calls equal are ordered by their bytes, so the order is total and the
  // same whatever order readdir gave them in.
  const int c = CompareText(a, b);
  return c != 0 ? c < 0 : a < b;
}

// The entries of folder in name order; false with err set when the folder
// cannot be read.
bool ListFolder(const std::string& folder, std::vector<std::string>& names, int& err) {
  std::error_code ec;
  // The loop stops at the first error; err stays 0 when the whole folder was read.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  err = ec.value();
  std::sort(names.begin(), names.end(), NameBefore);
  return !ec;
}

std::string ListError(const std::string& folder, int err) {
  return "Không liệt kê được thư mục \"" + folder + "\": " + platform::ErrnoMessage(err);
}

// Decodes s into code points in the names' normalised form, with the ASCII
// letters folded to upper case.
std::vector<std::uint32_t> FoldedCodePoints(std::string_view s) {
  // Only ASCII a to z fold, so "b" matches "B"; any other code point must be equal in its
  // normalised form.
  const std::u32string normal = detail::NormalCodePoints(s);
  std::vector<std::uint32_t> out(normal.begin(), normal.end());
  for (std::uint32_t& cp : out)
    if (cp >= 'a' && cp <= 'z') cp -= 32;
  return out;
}

// '?' takes one code point and '*' any run. On a mismatch after a star, the star takes one more
// code point and matching resumes behind it. For "AB.C" against "*.C", the star takes "A", then
// "AB", and then ".C" matches.
bool WildcardMatch(const std::vector<std::uint32_t>& s, const std::vector<std::uint32_t>& p) {
  std::size_t i = 0, j = 0, star = std::string::npos, mark = 0;
  while (i < s.size()) {
    if (j < p.size() && (p[j] == '?' || p[j] == s[i])) {
      ++i;
      ++j;
    } else if (j < p.size() && p[j] == '*') {
      star = j++;
      mark = i;
    } else if (star != std::string::npos) {
      j = star + 1;
      i = ++mark;
    } else {
      return false;
    }
  }
  while (j < p.size() && p[j] == '*') ++j;
  return j == p.size();
}

// An attempt that returns a value of 0 or more counts as a success. After each failed attempt the
// loop sleeps kRetryPauseMs, for at most kRetryAttempts attempts.
template <class Attempt>
bool Retry(Attempt attempt) {
  for (int i = 0; i < kRetryAttempts; ++i) {
    if (attempt() >= 0) return true;
    RetrySleep(kRetryPauseMs);
  }
  return false;
}

}  // namespace

TQueue<TFindData> ScanDirectory(const std::string& Root, std::uint32_t Flags, const std::string& Mask,
                                std::vector<std::string>* Errors) {
  TQueue<TFindData> result;
  if (Root.empty()) return result;
  // The root ends in '/', so cutting root.size() from a path leaves the relative name: Root "/a"
  // and path "/a/b/c" give "b/c".
  const std::string root = Root.back() == '/' ? Root : Root + "/";
  TQueue<std::string> folders;
  folders.Push(root);
  while (!folders.Empty()) {
    std::string folder = folders.Pop();
    if (folder.back() != '/') folder += '/';
    std::vector<std::string> names;
    int err = 0;
    if (!ListFolder(folder, names, err)) {
      // A missing root gives an empty result rather than an error; a missing subfolder is an
      // error.
      if (folder == root && (err == ENOENT || err == ENOTDIR)) break;  // no root, nothing found
      // Without Errors the first failure throws; with it, each failure is collected and the scan
      // goes on.
      if (!Errors) throw EFileError(ListError(folder, err));
      Errors->push_back(ListError(folder, err));
      continue;
    }
    for (const std::string& name : names) {
      // The mask filters folders too: a folder whose name does not match is neither returned nor
      // entered.
      if (!MatchesMask(name, Mask) || platform::IsStagingFolderName(name)) continue;
      const std::string path = folder + name;
      platform::FileRecord record;
      if (int e = platform::ReadFileRecord(path, record)) {
        if (e == ENOENT) continue;  // removed while we looked
        const std::string message = "Cannot read \"" + path + "\" (statx): " + platform::ErrnoMessage(e);
        if (!Errors) throw EFileError(message);
        Errors->push_back(message);
        continue;
      }
      TFindData item;
      item.Attr = record.Attr;
      item.CreationTime = FileTimeToLocalDateTime(record.CreationTime);
      item.LastAccessTime = FileTimeToLocalDateTime(record.LastAccessTime);
      item.LastWriteTime = FileTimeToLocalDateTime(record.LastWriteTime);
      item.Size = record.Size;
      item.Name = (Flags & sdAbsoluteNames) ? path : path.substr(root.size());
      if (record.Attr & faDirectory) {
        // A folder marked as a symbolic link is returned but never entered.
        if ((Flags & sdRecursive) && !(record.Attr & faSymLink)) folders.Push(path);
        if (Flags & sdFolders) result.Push(item);
      } else if (Flags & sdFiles) {
        result.Push(item);
      }
    }
  }
  return result;
}

bool MatchesMask(std::string_view Name, std::string_view Mask) {
  // These masks match every name, names without a dot included.
  if (Mask.empty() || Mask == "*" || Mask == "*.*") return true;
  const std::vector<std::uint32_t> mask = FoldedCodePoints(Mask);
  std::vector<std::uint32_t> name = FoldedCodePoints(Name);
  if (WildcardMatch(name, mask)) return true;
  // A name without a dot is tried once more with a dot added, so "README" matches "*." and
  // "README.*".
  if (std::find(name.begin(), name.end(), '.') != name.end()) return false;
  name.push_back('.');
  return WildcardMatch(name, mask);
}

// An empty Folder means the current one. The exact name is checked on disk first; otherwise the
// folder is listed.
std::string FindNameIgnoreCase(const std::string& Folder, const std::string& Name) {
  const std::string folder = Folder.empty() ? "." : Folder;
  if (PathExists((fs::path(folder) / Name).string())) return Name;
  return FindNameIgnoreCase(FolderEntryNames(Folder), Name);
}

// The exact name wins; otherwise the first SameText match in list order. Returns "" when nothing
// matches.
std::string FindNameIgnoreCase(const std::vector<std::string>& Names, const std::string& Name) {
  if (std::find(Names.begin(), Names.end(), Name) != Names.end()) return Name;
  for (const std::string& n : Names)
    if (SameText(n, Name)) return n;
  return "";
}

// A folder that cannot be read gives an empty list; its error is dropped.
std::vector<std::string> FolderEntryNames(const std::string& Folder) {
  std::vector<std::string> names;
  int err = 0;
  ListFolder(Folder.empty() ? "." : Folder, names, err);
  return names;
}

// The case of each component is fixed against the disk in turn, with ".", ".." and empty parts
// kept as they are. If any component is not found, Path comes back unchanged. With "/data/in.txt"
// on disk, "/Data/IN.txt" becomes "/data/in.txt".
std::string ResolvePathIgnoreCase(const std::string& Path) {
  if (Path.empty() || PathExists(Path)) return Path;
  const fs::path path(Path);
  fs::path resolved = path.root_path();
  for (const fs::path& part : path.relative_path()) {
    const std::string name = part.string();
    if (name.empty() || name == "." || name == "..") {
      resolved /= part;
      continue;
    }
    const std::string found = FindNameIgnoreCase(resolved.string(), name);
    if (found.empty()) return Path;
    resolved /= found;
  }
  std::string out = resolved.string();
  if (Path.back() == '/' && out.back() != '/') out += '/';
  return out;
}

// Returns the sleep it replaced, so a caller can put it back.
TSleepProc SetRetrySleep(TSleepProc Sleep) { return std::exchange(gSleep, std::move(Sleep)); }

void RetrySleep(std::uint32_t Milliseconds) {
  if (gSleep)
    gSleep(Milliseconds);
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}

bool DeleteWithRetry(const std::string& Path) {
  return Retry([&] { return ShellDeleteProc(Path); });
}

bool CopyWithRetry(const std::string& Source, const std::string& DestDir, const std::string& NewName) {
  return Retry([&] { return ShellCopyProc(Source, DestDir, NewName); });
}

bool MoveWithRetry(const std::string& Source, const std::string& DestDir, const std::string& NewName) {
  // A write-protected folder cannot be renamed into another one, and a
  // move across file systems must delete everything it copied.
  SetAttributesRecursive(Source, faNormal);
  return Retry([&] { return ShellMoveProc(Source, DestDir, NewName); });
}

int RenameNoReplace(const std::string& From, const std::string& To) {
  // RENAME_NOREPLACE fails with EEXIST when To exists.
  if (::renameat2(AT_FDCWD, From.c_str(), AT_FDCWD, To.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // Where the flag is not supported, link gives the same rule, since it also fails when To exists.
  // The source name is removed afterwards.
  if (::link(From.c_str(), To.c_str()) != 0) return errno;
  ::unlink(From.c_str());
  return 0;
}

bool SetAttributesRecursive(const std::string& Path, std::uint32_t Attr) {
  struct stat st {};
  // lstat: a symbolic link is changed itself, never its target.
  if (::lstat(Path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) return platform::SetFileAttributes(Path, Attr) == 0;
  std::vector<std::string> errors;
  const TQueue<TFindData> items = ScanDirectory(Path, sdFiles | sdFolders | sdRecursive | sdAbsoluteNames, "*", &errors);
  bool ok = errors.empty();
  // The call comes before "&& ok", so each item is tried even after a failure.
  for (const TFindData& item : items) ok = platform::SetFileAttributes(item.Name, Attr) == 0 && ok;
  // The folder itself is changed last, after its contents. A failure anywhere, or a subfolder that
  // could not be listed, gives false.
  return platform::SetFileAttributes(Path, Attr) == 0 && ok;
}

bool IsFileLocked(const std::string& FileName, bool KeepCleared) {
  struct stat st {};
  // A missing file or a folder counts as not locked.
  if (::stat(FileName.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;  // no such file
  std::uint32_t attr = 0;
  if (platform::GetFileAttributes(FileName, attr) != 0) return false;
  const bool clear = attr & (faReadOnly | faHidden | faSysFile);
  // Read-only, hidden and system attributes are cleared for the exclusive-open test. If clearing
  // them fails, the file counts as locked.
  if (clear && platform::SetFileAttributes(FileName, faNormal) != 0) return true;
  const bool locked = platform::TryOpenExclusively(FileName) != 0;
  if (clear && !KeepCleared) platform::SetFileAttributes(FileName, attr);
  return locked;
}

bool VolumeHasACLs(const std::string& Path) { return platform::FileSystemKeepsAcls(Path); }

bool SetExplicitACL(const std::string& Path, std::span<const TExplicitAccess> Entries, int Mode) {
  // Mode 0 protects the list, 1 unprotects it, and any other value leaves its protection
  // unchanged.
  const platform::AclProtection protection = Mode == 0   ? platform::AclProtection::Protected
                                             : Mode == 1 ? platform::AclProtection::Unprotected
                                                         : platform::AclProtection::Unchanged;
  return platform::SetExplicitAccess(Path, {Entries.begin(), Entries.end()}, protection) == 0;
}

bool GetExplicitACL(const std::string& Path, std::vector<TExplicitAccess>& Entries) {
  return platform::GetExplicitAccess(Path, Entries) == 0;
}

bool CopyParentACL(const std::string& Path) {
  std::string path = Path;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // Trailing slashes go first, so "/a/b/" gives the parent "/a" rather than "/a/b".
  const std::string parent = fs::path(path).parent_path().string();
  std::vector<TExplicitAccess> entries;
  if (!parent.empty()) GetExplicitACL(parent, entries);
  // The parent's entries are copied with the protection unchanged. A parent that cannot be read,
  // or one with no entries, gets the fallback below: full inheritable access for System,
  // unprotected.
  if (!entries.empty()) return SetExplicitACL(Path, entries, 2);
  const TExplicitAccess system = BuildExplicitAccessWithName("System", platform::GENERIC_ALL, platform::SET_ACCESS,
                                                             platform::SUB_CONTAINERS_AND_OBJECTS_INHERIT);
  return SetExplicitACL(Path, {&system, 1}, 1);
}

TFolderPicker SetFolderPicker(TFolderPicker Picker) { return std::exchange(gFolderPicker, std::move(Picker)); }

bool TSelectDirectory::Execute() {
  if (!gFolderPicker) return false;  // no GUI, nobody to choose
  // The picker works on a copy, so FDirectory changes only when the choice is accepted.
  std::string chosen = FDirectory;
  if (!gFolderPicker(FWnd, FTitle, chosen)) return false;
  FDirectory = chosen;
  return true;
}

void FileUtilsInit() {
  // One implementation serves every platform version.
  ShellDeleteProc = platform::ShellDelete;
  ShellCopyProc = platform::ShellCopy;
  ShellMoveProc = platform::ShellMove;
}

void FileUtilsFinalize() {}

bool PathExists(const std::string& Path) {
  struct stat st {};
  // lstat: a symbolic link counts as existing even when its target is gone.
  return ::lstat(Path.c_str(), &st) == 0;
}

bool IsPlainFile(const std::string& Path) {
  struct stat st {};
  // A symbolic link to a regular file is not a plain file here.
  return ::lstat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ExtractFileExt(const std::string& Path) {
  const std::size_t slash = Path.rfind('/');
  const std::size_t dot = Path.rfind('.');
  // Only a dot after the last slash counts. "dir.v1/file" gives "", "a/b.tar.gz" gives ".gz" and
  // "a/.bashrc" gives ".bashrc".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return Path.substr(dot);
}

}  // namespace velkor
