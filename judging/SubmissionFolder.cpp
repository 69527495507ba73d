#include "judging/SubmissionFolder.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/FileUtils.h"
#include "core/FileUtilsWrap.h"
#include "core/NameCompare.h"
#include "core/SystemInfo.h"
#include "judging/Contests.h"
#include "judging/FolderLocks.h"
#include "judging/NamedObjs.h"
#include "judging/Results.h"
#include "platform/AccountFolders.h"
#include "platform/FileLocks.h"
#include "platform/SystemErrors.h"
#include "platform/UniqueFd.h"

namespace velkor {

namespace {

constexpr std::uint32_t kLogNameRetryMs = 100;
// Stamps tried, a millisecond apart, for an earlier log set aside.
constexpr int kLogAsideTries = 1000;
// The longest name a folder entry may have.
constexpr std::size_t kMaxNameBytes = 255;
// "<name>", "<name>.1", ... tried for a place of Velkor's.
constexpr int kPlaceNames = 10;
constexpr const char* kPendingExt = ".pending";
constexpr const char* kTakenExt = ".taken";
// A kept copy's name leaves room for the longest of the jury's own
// suffixes beside it (kPendingExt, kTakenExt, ".again").
constexpr std::size_t kKeptCopyNameBytes = kMaxNameBytes - std::char_traits<char>::length(kPendingExt);

// What the passes know of the files that wait, from one pass to the next.
// Keyed by path, so a folder of one contest and of the next never mix.
TSubmissionWaits& Waits() {
  static TSubmissionWaits waits;
  return waits;
}

// Pending marks whose pair this process judged already: only the log is
// still to be written (a full disk refused it).
std::set<std::string>& JudgedMarks() {
  static std::set<std::string> marks;
  return marks;
}

// Pending marks whose judging failed (a test without its input file, a
// full disk): when the next try is due, and whether the submitter's log
// says so already. A failure that lasts until the jury mends the contest
// would otherwise bring up a judging every second, and the submitter
// would never hear why nothing comes.
struct TFailedJudging {
  int Failures = 0;
  TDateTime NextTry = 0;
  bool Logged = false;
};

std::map<std::string, TFailedJudging>& FailedJudgings() {
  static std::map<std::string, TFailedJudging> failed;
  return failed;
}

// The wait before the next try after Failures failed judgings of one
// mark: doubled each time, from 10 seconds up to 5 minutes.
int RetrySeconds(int Failures) {
  constexpr int kFirst = 10, kLongest = 300;
  int wait = kFirst;
  for (int n = 1; n < Failures && wait < kLongest; ++n) wait *= 2;
  return std::min(wait, kLongest);
}

bool JudgingDue(const std::string& Mark) {
  const auto failed = FailedJudgings().find(Mark);
  return failed == FailedJudgings().end() || SubmitClockNow() >= failed->second.NextTry;
}

// What the jury is to hear about the folder's places, each text once per
// process; handed to the next pass's report.
struct TNotices {
  std::set<std::string> Told;
  std::vector<std::string> Waiting;
};

TNotices& Notices() {
  static TNotices notices;
  return notices;
}

void TellOnce(const std::string& Text) {
  if (Notices().Told.insert(Text).second) Notices().Waiting.push_back(Text);
}

std::string WithDelimiter(std::string Dir) {
  if (!Dir.empty() && Dir.back() != '/') Dir += '/';
  return Dir;
}

std::string Quoted(const std::string& Text) { return "\"" + ShowableName(Text) + "\""; }

// ---- Velkor's own places in the folder ---------------------------------------

enum class TPlaceKind { Folder, LockFile };

// Where a place goes when every name tried for it in the folder is taken
// by something Velkor can neither use nor rename (a contestant's entries in
// a sticky folder that is not the jury's). The kept copies and the lock
// need not be in the folder: they go to the jury's own data folder. The
// logs must, for the contestants to read them: they go under a name Velkor
// makes up, which nobody can take before it.
enum class TElsewhere { JurysDataFolder, UnforeseenName };

struct TPlace {
  const char* Name;
  TPlaceKind Kind;
  mode_t Mode;       // a folder's permissions
  const char* What;  // in Vietnamese, for the jury
  TElsewhere Elsewhere;
};

const TPlace kHistoryPlace{kHistoryFolderName, TPlaceKind::Folder, 0700, "thư mục lưu bài nộp",
                           TElsewhere::JurysDataFolder};
const TPlace kLogsPlace{kLogsFolderName, TPlaceKind::Folder, 0755, "thư mục nhật ký", TElsewhere::UnforeseenName};
const TPlace kLockPlace{kSubmissionFolderLockName, TPlaceKind::LockFile, 0644, "file khóa",
                        TElsewhere::JurysDataFolder};

// Whether St is a place of Kind that this account owns and no other
// account may write.
bool IsOwnEntry(const struct stat& St, TPlaceKind Kind) {
  const bool type = Kind == TPlaceKind::Folder ? S_ISDIR(St.st_mode) : S_ISREG(St.st_mode);
  return type && St.st_uid == ::geteuid() && (St.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Whether another open of the regular file Path holds an flock on it. A
// lock file this account may not open (the administrator's Velkor keeps
// its own to itself) is held when the kernel lists a lock on it; one the
// administrator's Velkor left behind is not.
bool LockHeldByAnother(const std::string& Path) {
  const platform::UniqueFd fd(::open(Path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.Valid()) {
    struct stat st {};
    return errno == EACCES && (::lstat(Path.c_str(), &st) != 0 || platform::LockListedOn(st));
  }
  if (::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0) return false;  // let go with the descriptor
  return errno == EWOULDBLOCK;
}

// A name beside Path that nothing stands under: Path + "." + a time stamp.
std::string FreeAsideName(const std::string& Path) {
  const std::string stamp = DateTimeStamp(SubmitClockNow());
  std::string aside = Path + "." + stamp;
  for (int n = 1; PathExists(aside); ++n) aside = Path + "." + stamp + "-" + std::to_string(n);
  return aside;
}

// Velkor's folders in a submission folder, each held open from the moment
// it was found its own. Every later use goes through the descriptor (its
// path under /proc/self/fd), so that renaming the folder away and putting
// a link or a folder of one's own under its name, which any account may do
// in a folder open to all without the sticky bit, redirects nothing.
struct TPinnedFolder {
  platform::UniqueFd Fd;
  dev_t Dev = 0;
  ino_t Ino = 0;
};

std::map<std::string, TPinnedFolder>& PinnedFolders() {
  static std::map<std::string, TPinnedFolder> pinned;
  return pinned;
}

std::string DescriptorPath(int Fd) { return "/proc/self/fd/" + std::to_string(Fd); }

// The folder at Path, held open, as a path that stays with it: "" when
// what stands there now is no folder of Kind's that is this account's own.
// Its permissions become Mode unless FindOnly.
std::string PinnedFolder(const std::string& Path, mode_t Mode, bool FindOnly) {
  platform::UniqueFd fd(::open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !IsOwnEntry(st, TPlaceKind::Folder)) return "";
  if ((st.st_mode & 07777) != Mode && !FindOnly) ::fchmod(fd.Get(), Mode);  // whatever the process's mask
  TPinnedFolder& pinned = PinnedFolders()[Path];
  if (!pinned.Fd.Valid() || pinned.Dev != st.st_dev || pinned.Ino != st.st_ino)
    pinned = TPinnedFolder{std::move(fd), st.st_dev, st.st_ino};
  return DescriptorPath(pinned.Fd.Get());
}

// Text with the descriptor paths of pinned folders named as the jury and
// the contestants know them.
std::string Unpinned(std::string Text) {
  for (const auto& [path, pinned] : PinnedFolders()) {
    if (!pinned.Fd.Valid()) continue;
    const std::string alias = DescriptorPath(pinned.Fd.Get());
    for (std::size_t at = Text.find(alias); at != std::string::npos; at = Text.find(alias, at)) {
      const std::size_t end = at + alias.size();
      if (end < Text.size() && std::isdigit(static_cast<unsigned char>(Text[end]))) {
        at = end;  // the path of another descriptor
        continue;
      }
      Text.replace(at, alias.size(), path);
      at += path.size();
    }
  }
  return Text;
}

// The folder of the jury's data that holds what the submission folder Dir
// cannot: one per submission folder, named after its device and inode so
// that any path to it finds the same. Made (the jury's alone) unless
// FindOnly; "" from FindOnly when it is not there.
std::string JurysFolderFor(const std::string& Dir, bool FindOnly) {
  struct stat st {};
  if (::stat(Dir.c_str(), &st) != 0) {
    const int err = errno;
    throw std::runtime_error("Không đọc được thư mục nộp bài " + Quoted(Dir) + ": " + platform::ErrnoMessage(err));
  }
  const std::string data = GetFolderLocation(platform::kFolderCommonAppData);
  if (data.empty()) throw std::runtime_error("Không tìm thấy thư mục dữ liệu của tài khoản đang chạy Velkor.");
  const std::string folder = WithDelimiter(data) + "Velkor/SubmissionFolders/" + std::to_string(st.st_dev) + "-" +
                             std::to_string(st.st_ino);
  if (FindOnly) return std::filesystem::is_directory(folder) ? folder : "";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec || ::chmod(folder.c_str(), 0700) != 0)
    throw std::runtime_error("Không tạo được thư mục " + Quoted(folder) + ": " +
                             (ec ? ec.message() : platform::ErrnoMessage(errno)));
  return folder;
}

// A folder of Velkor's own in Dir (ending with "/") named Place's name, a
// dot and six characters nobody can foresee: the first one a former run
// made, else a new one. "" from FindOnly when there is none.
std::string UnforeseenPlaceIn(const std::string& Dir, const TPlace& Place, bool FindOnly) {
  const std::string prefix = std::string(Place.Name) + ".";
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(Dir, ec))
    if (const std::string name = entry.path().filename().string();
        name.size() == prefix.size() + 6 && name.starts_with(prefix))
      names.push_back(name);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names)
    if (struct stat st {}; ::lstat((Dir + name).c_str(), &st) == 0 && IsOwnEntry(st, Place.Kind))
      if (std::string pinned = PinnedFolder(Dir + name, Place.Mode, FindOnly); !pinned.empty()) return pinned;
  if (FindOnly) return "";
  std::string made = Dir + prefix + "XXXXXX";
  if (::mkdtemp(made.data()) == nullptr) {
    const int err = errno;
    throw std::runtime_error("Không tạo được " + std::string(Place.What) + " trong thư mục nộp bài " + Quoted(Dir) +
                             ": " + platform::ErrnoMessage(err));
  }
  std::string pinned = PinnedFolder(made, Place.Mode, false);
  if (pinned.empty()) throw std::runtime_error("Không tạo được " + std::string(Place.What) + " " + Quoted(made));
  return pinned;
}

// Place kept elsewhere (TElsewhere), the jury told once where. "" from
// FindOnly when it is not there.
std::string PlaceElsewhere(const std::string& Dir, const TPlace& Place, bool FindOnly) {
  std::string path, shown;
  if (Place.Elsewhere == TElsewhere::UnforeseenName) {
    path = UnforeseenPlaceIn(Dir, Place, FindOnly);
    shown = Unpinned(path);
  } else {
    const std::string folder = JurysFolderFor(Dir, FindOnly);
    if (folder.empty()) return "";
    path = shown = folder + "/" + Place.Name;
    if (Place.Kind == TPlaceKind::Folder) {
      if (::mkdir(path.c_str(), Place.Mode) != 0 && errno != EEXIST && !FindOnly) {
        const int err = errno;
        throw std::runtime_error("Không tạo được " + std::string(Place.What) + " " + Quoted(path) + ": " +
                                 platform::ErrnoMessage(err));
      }
      path = PinnedFolder(path, Place.Mode, FindOnly);
      if (path.empty()) {
        if (FindOnly) return "";
        throw std::runtime_error("Không dùng được " + std::string(Place.What) + " " + Quoted(shown));
      }
    }
  }
  if (!FindOnly && !path.empty())
    TellOnce("Mọi tên " + std::string(Place.Name) + ", " + Place.Name + ".1, …, " + Place.Name + "." +
             std::to_string(kPlaceNames - 1) + " trong thư mục nộp bài " + Quoted(Dir) +
             " đều bị chiếm và không đổi tên được; Velkor dùng " + Place.What + " " + Quoted(shown) + " thay thế.");
  return path;
}

// The path of Place in the folder Dir (ending with "/") that this process
// may use, made when missing (a lock file is made by its lock); kept
// elsewhere when no name for it in Dir can be had. "" from FindOnly when
// none is there yet.
std::string PlaceIn(const std::string& Dir, const TPlace& Place, bool FindOnly = false) {
  int raced = 0;
  for (int n = 0; n < kPlaceNames; ++n) {
    const std::string name = n == 0 ? Place.Name : std::string(Place.Name) + "." + std::to_string(n);
    const std::string path = Dir + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
      if (IsOwnEntry(st, Place.Kind)) {
        if (Place.Kind != TPlaceKind::Folder) return path;
        if (std::string pinned = PinnedFolder(path, Place.Mode, FindOnly); !pinned.empty()) return pinned;
        if (raced++ < 3) --n;  // replaced meanwhile: look at it again
        continue;
      }
      // Another Velkor of this account or of the administrator keeps this
      // one out while it holds its lock. A lock file of any other account
      // is a contestant's as much as a Velkor's: holding it must not turn
      // online judging off, so it is moved aside as anything else here.
      if (Place.Kind == TPlaceKind::LockFile && S_ISREG(st.st_mode) && (st.st_uid == ::geteuid() || st.st_uid == 0) &&
          LockHeldByAnother(path))
        return path;
      if (FindOnly) continue;
      const std::string aside = FreeAsideName(path);
      const std::string why = std::string(" không phải ") + Place.What +
                              " của Velkor (do tài khoản khác tạo hoặc tài khoản khác ghi được)";
      if (::rename(path.c_str(), aside.c_str()) != 0) {
        const int err = errno;
        const std::string next = std::string(Place.Name) + "." + std::to_string(n + 1);
        TellOnce(Quoted(name) + " trong thư mục nộp bài" + why + " và không đổi tên được (" +
                 platform::ErrnoMessage(err) + ")" +
                 (n + 1 < kPlaceNames ? "; Velkor dùng \"" + next + "\" thay thế." : "."));
        continue;
      }
      TellOnce("Đã đổi tên " + Quoted(name) + " trong thư mục nộp bài thành " +
               Quoted(std::filesystem::path(aside).filename().string()) + ":" + why + ". Velkor tạo " + Place.What +
               " mới và tiếp tục chấm bài.");
    } else if (errno != ENOENT) {
      const int err = errno;
      throw std::runtime_error("Không đọc được " + std::string(Place.What) + " " + Quoted(path) + ": " +
                               platform::ErrnoMessage(err));
    }
    if (FindOnly) continue;
    if (Place.Kind == TPlaceKind::LockFile) return path;
    if (::mkdir(path.c_str(), Place.Mode) == 0) {
      if (std::string pinned = PinnedFolder(path, Place.Mode, false); !pinned.empty()) return pinned;
      errno = EEXIST;  // replaced as soon as made
    }
    const int err = errno;
    if (err == EEXIST && raced++ < 3) {
      --n;  // made by someone else meanwhile: look at it again
      continue;
    }
    throw std::runtime_error("Không tạo được " + std::string(Place.What) + " " + Quoted(path) + ": " +
                             platform::ErrnoMessage(err));
  }
  if (FindOnly) {
    try {
      return PlaceElsewhere(Dir, Place, true);
    } catch (const std::exception&) {
      return "";  // nothing there to find
    }
  }
  return PlaceElsewhere(Dir, Place, false);
}

std::string LogsFolder(const std::string& Dir) { return PlaceIn(Dir, kLogsPlace) + "/"; }

// ---- Names -----------------------------------------------------------------------

// Name cut to at most Max bytes, never inside a UTF-8 character.
std::string CutUtf8(const std::string& Name, std::size_t Max) {
  if (Name.size() <= Max) return Name;
  std::size_t end = Max;
  while (end > 0 && (static_cast<unsigned char>(Name[end]) & 0xC0) == 0x80) --end;
  return Name.substr(0, end);
}

// Prefix + File, File shortened (its extension kept) so that the whole
// stays within Max bytes.
std::string FittedName(const std::string& Prefix, const std::string& File, std::size_t Max = kMaxNameBytes) {
  if (Prefix.size() + File.size() <= Max) return Prefix + File;
  const std::size_t room = Max - Prefix.size();
  std::string ext = ExtractFileExt(File);
  if (ext.size() > room / 2) ext.clear();
  return Prefix + CutUtf8(File.substr(0, File.size() - ext.size()), room - ext.size()) + ext;
}

// The name of a kept copy of the submitted file F: short enough for the
// jury's files beside it, and never ending as they do, so that a
// submission named "x.taken" or "x.pending" is never read as one.
std::string KeptCopyName(const std::string& Prefix, const std::string& F) {
  std::string name = FittedName(Prefix, F, kKeptCopyNameBytes - 1);
  if (name.ends_with(kTakenExt) || name.ends_with(kPendingExt)) name += '_';
  return name;
}

// A name in the history folder Folder for the submitted file F that nothing
// stands under yet.
std::string FreeHistoryName(const std::string& Folder, const std::string& F) {
  const std::string stamp = DateTimeStamp(SubmitClockNow());
  std::string name = KeptCopyName(stamp + "_", F);
  for (int n = 1; PathExists(Folder + "/" + name); ++n) name = KeptCopyName(stamp + "-" + std::to_string(n) + "_", F);
  return name;
}

bool HasControlCharacter(const std::string& Text) {
  for (const char c : Text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  return false;
}

std::string NameRefusal(const std::string& Name, const char* What) {
  if (Name.find_first_of("[]") != std::string::npos)
    return "Tên file có dấu ngoặc vuông nằm trong cặp ngoặc vuông của " + std::string(What) +
           " nên không xác định được tên " + What;
  if (Name == "." || Name == "..")
    return "Tên " + std::string(What) + " " + Quoted(Name) + " không hợp lệ";
  if (Name.find_first_not_of(' ') == std::string::npos || Name.back() == ' ' || Name.back() == '.')
    return "Tên " + std::string(What) + " " + Quoted(Name) + " không được để trống hoặc kết thúc bằng dấu chấm hay dấu cách";
  if (!IsSafePathComponent(Name)) return "Tên " + std::string(What) + " " + Quoted(Name) + " không hợp lệ";
  return "";
}

// ---- Kept copies -------------------------------------------------------------------

// Only the jury's account reads what a contestant handed in.
void MakePrivate(const std::string& Path) {
  struct stat st {};
  if (::lstat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::chmod(Path.c_str(), 0600);
}

std::string KeepSubmissionCopy(const std::string& Dir, const TSubmitRec& Rec) {
  const std::string folder = PlaceIn(Dir, kHistoryPlace);
  const std::string name = FreeHistoryName(folder, Rec.FileName);
  const std::string copy = folder + "/" + name;
  // Not retried: the next pass tries again in a second, and a full disk
  // is named as such.
  if (const int status = ShellCopyProc(JoinedPath(Rec), folder, name); status < 0)
    throw std::runtime_error("Không chép được bài nộp " + Quoted(JoinedPath(Rec)) + " vào " + Quoted(folder) + ": " +
                             platform::SystemErrorMessage(static_cast<std::uint32_t>(-status)));
  // The file seen plain may have been swapped for a link since: a link is
  // no copy of a submission.
  if (!IsPlainFile(copy)) {
    ::unlink(copy.c_str());
    throw std::runtime_error("Bài nộp " + Quoted(JoinedPath(Rec)) + " không phải file thông thường");
  }
  MakePrivate(copy);
  return copy;
}

void RememberTaken(const std::string& Dir, const std::string& Name, const std::string& Copy,
                   const struct stat& Before);
void TellFilesStay(const std::string& Dir, int Err);

// Where a refused file went: moved into the history, or, when this
// account may not remove it, copied there and left where it was.
struct TSetAside {
  std::string KeptAt;
  bool Left = false;
};

// Moves a refused file into the history (itself, a link or a pipe as it
// is: never followed). One this account may not remove stays, a plain
// file's copy in the history: it is remembered as answered (Before
// describes it), so that it is not answered again.
TSetAside SetSubmissionAside(const std::string& Dir, const TSubmitRec& Rec, const struct stat& Before) {
  const std::string folder = PlaceIn(Dir, kHistoryPlace);
  const std::string name = FreeHistoryName(folder, Rec.FileName);
  const std::string to = folder + "/" + name;
  int err = ::rename(JoinedPath(Rec).c_str(), to.c_str()) == 0 ? 0 : errno;
  // The history kept in the jury's data folder may lie on another disk: a
  // plain file is copied there and then removed.
  const bool plain = IsPlainFile(JoinedPath(Rec));
  // One larger than any submission is not copied: it could fill the disk
  // (a sparse file of a terabyte takes no room where it lies). Moved
  // across disks it is removed; left in the folder it is remembered.
  const bool copyable = plain && Before.st_size <= kMaxSubmissionBytes;
  if (err == EXDEV && plain && !copyable) err = ::unlink(JoinedPath(Rec).c_str()) == 0 ? 0 : errno;
  bool copied = false;
  if ((err == EXDEV || err == EPERM || err == EACCES) && copyable) {
    if (const int status = ShellCopyProc(JoinedPath(Rec), folder, name); status < 0)
      throw std::runtime_error("Không chép được " + Quoted(JoinedPath(Rec)) + " vào " + Quoted(folder) + ": " +
                               platform::SystemErrorMessage(static_cast<std::uint32_t>(-status)));
    copied = true;
    if (err == EXDEV) err = ::unlink(JoinedPath(Rec).c_str()) == 0 ? 0 : errno;
  }
  if (err == EPERM || err == EACCES) {
    RememberTaken(Dir, Rec.FileName, to, Before);
    TellFilesStay(Dir, err);
    if (copied) MakePrivate(to);
    return {copied ? to : JoinedPath(Rec), true};
  }
  if (err != 0)
    throw std::runtime_error("Không chuyển được " + Quoted(JoinedPath(Rec)) + " vào " + Quoted(folder) + ": " +
                             platform::ErrnoMessage(err));
  MakePrivate(to);
  return {to, false};
}

// ---- Logs ----------------------------------------------------------------------------

// Moves the log F + ".log" of Logs (ending with "/") to F + "." + the
// stamp of its own last write + ".log", the first such name that is free
// from that time on. A later log never deletes an earlier one: a writer
// that paused is judged twice, and the report on its first part is still
// the submitter's. False when it cannot be moved.
bool SetLogAside(const std::string& Logs, const std::string& F) {
  const std::string plain = Logs + F + ".log";
  struct stat st {};
  if (::lstat(plain.c_str(), &st) != 0) return errno == ENOENT;
  const TDateTime written = FileTimeToLocalDateTime(st.st_mtim);
  constexpr double kMsPerDay = 86400000;
  for (int ms = 0; ms < kLogAsideTries; ++ms) {
    const int err = RenameNoReplace(plain, Logs + F + "." + FormatTimeStamp(written + ms / kMsPerDay) + ".log");
    if (err != EEXIST) return err == 0;
  }
  return false;
}

// Answers the submitted file F of the folder Dir with Lines: its log, or,
// when F's log cannot be written (its name would be too long, the disk is
// full, ...), a word to the jury that names F. True when the log was
// written.
bool Answer(const std::string& Dir, const std::string& F, const std::vector<std::string>& Lines,
            TOnlinePassReport& Report) {
  const std::string first = Lines.empty() ? "" : Lines.front();
  if (F.size() + 4 > kMaxNameBytes) {
    Report.Told.push_back("Bài nộp " + Quoted(F) + " có tên quá dài nên không ghi được nhật ký: " + first);
    return false;
  }
  try {
    const std::string logs = LogsFolder(Dir);
    std::vector<std::string> lines;
    for (const std::string& line : Lines) lines.push_back(Unpinned(line));
    WriteSubmissionLog(logs + GetLogFileName(logs, F), lines);
    return true;
  } catch (const std::exception& e) {
    Report.Told.push_back("Không ghi được nhật ký của bài nộp " + Quoted(F) + " (" + first + "): " + e.what());
    return false;
  }
}

// ---- The contest ---------------------------------------------------------------------

// The contest's exams and contestants folders, as the contest was opened
// with them. One that went while judging online (renamed or moved by the
// jury, its disk unplugged) is never made again at its old path: a second,
// near-empty contest would grow there, be judged as this one and be saved
// as its contestants. The submission waits until the folder is back.
void RequireContestFolders(TContestInfo& Contest) {
  const std::pair<std::string, const char*> folders[] = {{Contest.ExamSet().Dir(), "thư mục đề bài"},
                                                         {Contest.ResultSet().Dir(), "thư mục bài làm"}};
  for (auto [dir, what] : folders) {
    if (std::error_code ec; std::filesystem::is_directory(dir, ec)) continue;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    throw std::runtime_error(std::string("Không tìm thấy ") + what + " \"" + dir +
                             "\" của kỳ thi (thư mục có thể đã bị đổi tên, chuyển đi hoặc xóa).");
  }
}

// The contestant CName of the contest, added with its folder when the set
// lacks it. One the set does not know yet may stand on disk in another
// letter case: the contestant takes that name, and no second folder is
// made beside it. The folder comes first: a contestant without one would
// not survive the next refresh of the set.
TResultC& FindOrAddContestant(TContestInfo& Contest, const std::string& CName, const TOnlineJudgeHooks& Hooks) {
  TResultSet& results = Contest.ResultSet();
  if (TResultC* known = results.Obj(CName)) return *known;
  const std::string onDisk = FindNameIgnoreCase(results.Dir(), CName);
  const std::string name = onDisk.empty() ? CName : onDisk;
  MakeContestantFolder(results.Dir() + name);
  TResultC* added = results.ObjF(name);
  if (Hooks.ContestantAdded) Hooks.ContestantAdded();
  return *added;
}

// What a pending mark names its contest by: the archive it was opened from,
// or its contestants folder.
std::string ContestIdentity(const TContestInfo& Contest) {
  return Contest.FileName().empty() ? "folder:" + Contest.ResultSet().Dir() : "archive:" + Contest.FileName();
}

// The history folders of the folder Dir that are there: its own, and the
// one kept in the jury's data folder while the folder's names were taken,
// which keeps what it holds also once the folder has one again.
std::set<std::string> HistoryFolders(const std::string& Dir) {
  std::set<std::string> histories{PlaceIn(Dir, kHistoryPlace, true)};
  try {
    histories.insert(PlaceElsewhere(Dir, kHistoryPlace, true));
  } catch (const std::exception&) {
    // None there.
  }
  histories.erase("");
  return histories;
}

std::string ReadWhole(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// "key=value" lines of the small files Velkor keeps beside its copies.
std::map<std::string, std::string> ReadKeyValues(const std::string& Path) {
  std::map<std::string, std::string> values;
  std::istringstream in(ReadWhole(Path));
  for (std::string line; std::getline(in, line);)
    if (const std::size_t eq = line.find('='); eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  return values;
}

// Writes Text to Path (the jury's alone), or raises naming it.
void WriteKeptFile(const std::string& Path, const std::string& Text) {
  platform::UniqueFd fd(::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.Valid() || !platform::WriteAll(fd.Get(), Text) || ::fsync(fd.Get()) != 0) {
    const int err = errno;
    ::unlink(Path.c_str());
    throw std::runtime_error("Không ghi được file " + Quoted(Path) + ": " + platform::ErrnoMessage(err));
  }
}

// ---- Submissions left in the folder ------------------------------------------------
// A submission this account may not remove (a sticky folder that is not
// the jury's: only a file's owner removes it there) stays in the folder
// once taken in by its copy. What was taken is remembered in
// "<kept copy>.taken" beside the copy: the file's name, device, inode,
// size and times, the copy holding its content. The same file is neither
// taken nor answered again, also after a restart; changed (another
// content) or replaced (another file under the name) it is a new hand-in.

struct TTakenFile {
  std::string Record;  // the record's own file, beside the copy
  TFileLook Look;
  std::string Copy() const { return Record.substr(0, Record.size() - std::string(kTakenExt).size()); }
};

// What was taken from each folder ("/" ended) and left there, by name.
std::map<std::string, std::map<std::string, TTakenFile>>& TakenFiles() {
  static std::map<std::string, std::map<std::string, TTakenFile>> taken;
  return taken;
}

void WriteTakenRecord(const std::string& Name, const TTakenFile& Taken) {
  const TFileLook& look = Taken.Look;
  WriteKeptFile(Taken.Record, "file=" + Name + "\ndev=" + std::to_string(look.Dev) + "\nino=" +
                                  std::to_string(look.Ino) + "\nsize=" + std::to_string(look.Size) +
                                  "\nmtime=" + std::to_string(look.MTimeNs) + "\nctime=" +
                                  std::to_string(look.CTimeNs) + "\n");
}

// Whether the kept copy A was kept after the kept copy B: their names begin
// with the time stamp of their keeping, then "-<n>" when that name was
// taken ("<stamp>_", "<stamp>-1_", ...).
bool LaterCopy(const std::string& A, const std::string& B) {
  const auto order = [](const std::string& Copy) {
    const std::string name = std::filesystem::path(Copy).filename().string();
    const std::size_t end = name.find('_');
    const std::string head = name.substr(0, end);
    const std::size_t dash = head.find('-');
    const long long n = dash == std::string::npos ? 0 : std::atoll(head.c_str() + dash + 1);
    return std::make_pair(head.substr(0, dash), n);
  };
  return order(B) < order(A);
}

// The files taken from Dir and left there, read from the records once per
// process; of two records of one name, the later take counts (the later
// copy: copies' names begin with the time they were kept).
std::map<std::string, TTakenFile>& TakenFrom(const std::string& Dir) {
  static std::set<std::string> read;
  std::map<std::string, TTakenFile>& taken = TakenFiles()[Dir];
  if (!read.insert(Dir).second) return taken;
  const auto number = [](const std::map<std::string, std::string>& Values, const char* Key) {
    const auto it = Values.find(Key);
    return it == Values.end() ? 0LL : std::atoll(it->second.c_str());
  };
  for (const std::string& history : HistoryFolders(Dir))
    for (const TFindData& f : ScanDirectory(history, sdFiles | sdAbsoluteNames, "*")) {
      if (!f.Name.ends_with(kTakenExt) || !IsPlainFile(f.Name)) continue;
      const std::map<std::string, std::string> values = ReadKeyValues(f.Name);
      const auto name = values.find("file");
      if (name == values.end() || name->second.empty()) continue;
      const TTakenFile record{f.Name,
                              {static_cast<std::uint64_t>(number(values, "dev")),
                               static_cast<std::uint64_t>(number(values, "ino")),
                               static_cast<std::uint64_t>(number(values, "size")), number(values, "mtime"),
                               number(values, "ctime")}};
      const auto known = taken.find(name->second);
      if (known == taken.end() || LaterCopy(record.Copy(), known->second.Copy())) taken[name->second] = record;
    }
  return taken;
}

// Whether the file Path holds what the kept copy Copy holds, Path still
// being the plain file St describes and no larger than a submission may
// be. Read in small pieces, never following a link nor waiting on a pipe
// its owner may have put in its place since.
bool SameContentAsCopy(const std::string& Path, const struct stat& St, const std::string& Copy) {
  if (!S_ISREG(St.st_mode) || St.st_size > kMaxSubmissionBytes) return false;
  const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  const platform::UniqueFd file(::open(Path.c_str(), flags)), copy(::open(Copy.c_str(), flags));
  struct stat now {}, kept {};
  if (!file.Valid() || !copy.Valid() || ::fstat(file.Get(), &now) != 0 || ::fstat(copy.Get(), &kept) != 0 ||
      !S_ISREG(now.st_mode) || !S_ISREG(kept.st_mode) || now.st_dev != St.st_dev || now.st_ino != St.st_ino ||
      now.st_size != St.st_size || kept.st_size != St.st_size)
    return false;
  // Up to Size bytes, fewer only at the end: their count, or -1.
  const auto fill = [](int Fd, char* Buffer, std::size_t Size) {
    std::size_t got = 0;
    while (got < Size) {
      const ssize_t n = ::read(Fd, Buffer + got, Size - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return ssize_t{-1};
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
  };
  char a[16384], b[16384];
  for (;;) {
    const ssize_t n = fill(file.Get(), a, sizeof a);
    if (n < 0 || fill(copy.Get(), b, sizeof b) != n) return false;
    if (n == 0) return true;
    if (std::memcmp(a, b, static_cast<std::size_t>(n)) != 0) return false;
  }
}

// Whether the file Name of Dir is one taken and left there already: the
// same file, with the content that was taken. A file touched since, but
// not changed, stays taken (its record takes its new times).
bool TakenAlready(const std::string& Dir, const std::string& Name) {
  std::map<std::string, TTakenFile>& taken = TakenFrom(Dir);
  const auto it = taken.find(Name);
  struct stat st {};
  if (it == taken.end() || ::lstat((Dir + Name).c_str(), &st) != 0) return false;
  TTakenFile& record = it->second;
  const TFileLook now = LookOf(st);
  if (record.Look == now) return true;
  if (record.Look.Dev != now.Dev || record.Look.Ino != now.Ino || record.Look.Size != now.Size ||
      !SameContentAsCopy(Dir + Name, st, record.Copy()))
    return false;
  record.Look = now;  // only its times differ
  try {
    WriteTakenRecord(Name, record);
  } catch (const std::exception&) {
    // Remembered for this run; after a restart its content is compared again.
  }
  return true;
}

// Remembers the file Name of Dir, as Before describes it, as taken and
// left there, Copy holding its content. A version taken earlier is
// forgotten (its copy stays).
void RememberTaken(const std::string& Dir, const std::string& Name, const std::string& Copy,
                   const struct stat& Before) {
  std::map<std::string, TTakenFile>& taken = TakenFrom(Dir);
  const TTakenFile record{Copy + kTakenExt, LookOf(Before)};
  if (const auto earlier = taken.find(Name); earlier != taken.end() && earlier->second.Record != record.Record)
    ::unlink(earlier->second.Record.c_str());
  // Remembered for this run even when its record cannot be written: the
  // file is then taken again only after a restart.
  taken[Name] = record;
  WriteTakenRecord(Name, record);
}

// Whether the file that the mark of the copy Copy took in is the one left
// in the folder under Name (taken by its copy), rather than a new one.
bool LeftInFolderBy(const std::string& Dir, const std::string& Name, const std::string& Copy) {
  const auto& taken = TakenFrom(Dir);
  const auto it = taken.find(Name);
  return it != taken.end() &&
         std::filesystem::path(it->second.Copy()).filename() == std::filesystem::path(Copy).filename() &&
         TakenAlready(Dir, Name);
}

// Why the files stay, for the jury: the folder's owner and sticky bit.
std::string WhyFilesStay(const std::string& Dir, int Err) {
  struct stat st {};
  if (::stat(Dir.c_str(), &st) == 0 && (st.st_mode & S_ISVTX) && st.st_uid != ::geteuid())
    return "thư mục có bit sticky (như quyền 1777) và không thuộc tài khoản đang chạy Velkor, nên chỉ chủ của "
           "mỗi file mới xóa được file đó";
  return "tài khoản đang chạy Velkor không được xóa file trong thư mục này (" + platform::ErrnoMessage(Err) + ")";
}

void TellFilesStay(const std::string& Dir, int Err) {
  // What happens comes first: the status line may show only the start.
  TellOnce("Thư mục nộp bài " + Quoted(Dir) +
           ": bài nộp được nhận bằng cách chép và file vẫn nằm lại trong thư mục, vì " + WhyFilesStay(Dir, Err) +
           ". Velkor nhớ những file đã nhận và chỉ chấm lại một file khi nó được sửa hoặc thay bằng file khác.");
}

// The line a log of a submission taken by its copy ends with.
const char* const kLeftInFolderLine =
    "Bài nộp được nhận bằng cách chép: Velkor không được xóa file khỏi thư mục nộp bài nên file vẫn nằm đó. "
    "File này sẽ không được chấm lại trừ khi được sửa hoặc thay bằng file khác.";

// ---- Pending marks ---------------------------------------------------------------
// "<kept copy>.pending" beside the copy in the history folder, written
// before a submission is taken into the contest and removed once its log
// is written.

struct TPendingMark {
  std::string Path;  // the mark's own file
  std::string Contest, CName, EName, FileName;
  // The submitter's log says that the mark's contest is not open.
  bool ToldNotOpen = false;
  std::string Copy() const { return Path.substr(0, Path.size() - std::string(kPendingExt).size()); }
};

std::string WritePendingMark(const std::string& Copy, const std::string& Contest, const std::string& CName,
                             const std::string& EName, const std::string& FileName) {
  const std::string path = Copy + kPendingExt;
  WriteKeptFile(path, "contest=" + Contest + "\ncontestant=" + CName + "\nexam=" + EName + "\nfile=" + FileName + "\n");
  return path;
}

bool ReadPendingMark(const std::string& Path, TPendingMark& Mark) {
  std::map<std::string, std::string> values = ReadKeyValues(Path);
  Mark = TPendingMark{Path, values["contest"], values["contestant"], values["exam"], values["file"]};
  Mark.ToldNotOpen = values["told"] == "not-open";
  return !Mark.Contest.empty() && !Mark.CName.empty() && !Mark.EName.empty() && !Mark.FileName.empty();
}

// The pending marks of Contest in the folder Dir's history; with Others,
// those of every other contest instead.
std::vector<TPendingMark> PendingMarks(const std::string& Dir, const TContestInfo& Contest, bool Others = false) {
  std::vector<TPendingMark> marks;
  const std::string identity = ContestIdentity(Contest);
  for (const std::string& history : HistoryFolders(Dir))
    for (const TFindData& f : ScanDirectory(history, sdFiles | sdAbsoluteNames, "*"))
      if (TPendingMark mark; f.Name.ends_with(kPendingExt) && IsPlainFile(f.Name) && ReadPendingMark(f.Name, mark) &&
                             (mark.Contest == identity) != Others)
        marks.push_back(mark);
  return marks;
}

// A contest as a pending mark names it, for the jury and the submitter.
std::string ShownContest(const std::string& Identity) {
  if (Identity.starts_with("archive:")) return "kỳ thi " + Quoted(Identity.substr(8));
  if (Identity.starts_with("folder:")) return "kỳ thi có thư mục bài làm " + Quoted(Identity.substr(7));
  return "kỳ thi " + Quoted(Identity);
}

// Marks a kill left in another contest than the one open (the jury opened
// an archive after a crash while judging a contest from folders): judged
// when that contest is open again, and until then told, once, rather than
// kept silently. The submitter's log says so once for good (the mark
// remembers it); the jury hears it once per run.
void TellMarksOfOtherContests(const TContestInfo& Contest, const std::string& Dir, TOnlinePassReport& Report) {
  for (const TPendingMark& mark : PendingMarks(Dir, Contest, true)) {
    const std::string contest = ShownContest(mark.Contest);
    TellOnce("Bài nộp " + Quoted(mark.FileName) + " đã được nhận vào " + contest +
             " nhưng chưa được chấm; kỳ thi đó hiện không mở. Bài sẽ được chấm khi mở lại kỳ thi đó.");
    if (mark.ToldNotOpen ||
        !Answer(Dir, mark.FileName,
                {"Bài nộp đã được nhận vào " + contest + " nhưng chưa được chấm vì kỳ thi đó hiện không mở; bài sẽ "
                 "được chấm khi kỳ thi đó được mở lại."},
                Report))
      continue;
    const platform::UniqueFd fd(::open(mark.Path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    if (fd.Valid()) static_cast<void>(platform::WriteAll(fd.Get(), "told=not-open\n"));
  }
}

// Judges the pair CName, EName and answers the file F with the result's
// report; the log clears the mark Mark.
void JudgeAndAnswer(TContestInfo& Contest, const std::string& Dir, const std::string& CName, const std::string& EName,
                    const std::string& F, const std::string& Mark, const TOnlineJudgeHooks& Hooks,
                    TOnlinePassReport& Report, bool LeftInFolder = false) {
  if (!JudgedMarks().contains(Mark)) {
    TQueue<TJudgePair> queue;
    TJudgePair pair;
    MakeJudgePair(CName, EName, pair);
    queue.Push(pair);
    try {
      if (Hooks.Judge) Hooks.Judge(queue);
    } catch (const std::exception& e) {
      TFailedJudging& failed = FailedJudgings()[Mark];
      const int wait = RetrySeconds(++failed.Failures);
      failed.NextTry = SubmitClockNow() + wait / 86400.0;
      Report.Told.push_back("Chưa chấm được bài nộp " + Quoted(F) + ", Velkor sẽ chấm lại sau " + std::to_string(wait) +
                            " giây: " + e.what());
      if (!failed.Logged)
        failed.Logged = Answer(Dir, F,
                               {"Bài nộp đã được nhận vào kỳ thi nhưng chưa chấm được; Velkor sẽ tự chấm lại, "
                                "kết quả sẽ có trong một nhật ký mới.",
                                std::string("Chi tiết: ") + e.what()},
                               Report);
      return;
    }
    ++Report.Judged;
    JudgedMarks().insert(Mark);
    FailedJudgings().erase(Mark);
  }
  TStringList lines;
  Contest.ResultSet().ObjF(CName)->ObjF(EName)->ReportText(lines);
  if (LeftInFolder) lines.insert(lines.end(), {"", kLeftInFolderLine});
  if (!Answer(Dir, F, lines, Report)) return;  // the next pass writes it
  ::unlink(Mark.c_str());
  JudgedMarks().erase(Mark);
}

// Whether the contestant's source of EName with the extension Ext is the
// file Copy, byte for byte.
bool SourceIs(const TResultC& RC, const std::string& Source, const std::string& Copy) {
  const std::string found = FindNameIgnoreCase(RC.Dir(), Source);
  return !found.empty() && ReadWhole(RC.Dir() + "/" + found) == ReadWhole(Copy);
}

// A mark a killed pass left: its pair is judged now, from the kept copy
// when the contest no longer holds that source (an archive's unpack folder
// set aside on opening it again). A mark whose file waits in the folder
// again is dropped: the file is taken anew.
void ResumePending(TContestInfo& Contest, const std::string& Dir, const TOnlineJudgeHooks& Hooks,
                   TOnlinePassReport& Report) {
  TellMarksOfOtherContests(Contest, Dir, Report);
  for (const TPendingMark& mark : PendingMarks(Dir, Contest)) {
    const bool left = PathExists(Dir + mark.FileName) && LeftInFolderBy(Dir, mark.FileName, mark.Copy());
    if (PathExists(Dir + mark.FileName) && !left) {
      ::unlink(mark.Path.c_str());
      FailedJudgings().erase(mark.Path);
      continue;
    }
    if (!JudgingDue(mark.Path)) continue;
    try {
      if (!JudgedMarks().contains(mark.Path)) {
        RequireContestFolders(Contest);
        Contest.NoteUnsavedChange();
        TResultC& contestant = FindOrAddContestant(Contest, mark.CName, Hooks);
        const std::string ext = ExtractFileExt(mark.FileName);
        if (!SourceIs(contestant, mark.EName + ext, mark.Copy())) {
          // Taken in as a fresh submission: a second name of the copy,
          // which the intake removes, so that the copy stays.
          const std::string again = mark.Copy() + ".again";
          ::unlink(again.c_str());
          if (::link(mark.Copy().c_str(), again.c_str()) != 0)
            CopyOrFail(mark.Copy(), std::filesystem::path(again).parent_path().string(),
                       std::filesystem::path(again).filename().string());
          TSubmitRec rec;
          ParseSubmitName(again, rec);
          rec.Ext = ext;
          rec.CName = contestant.Name();
          rec.EName = mark.EName;
          try {
            TakeSubmissionIn(rec, contestant);
          } catch (...) {
            ::unlink(again.c_str());
            throw;
          }
        }
        if (Hooks.ContestChanged) Hooks.ContestChanged();
      }
      JudgeAndAnswer(Contest, Dir, mark.CName, mark.EName, mark.FileName, mark.Path, Hooks, Report, left);
    } catch (const std::exception& e) {
      Report.Told.push_back("Chưa chấm lại được bài nộp " + Quoted(mark.FileName) + ": " + e.what());
    }
  }
}

// A newer hand-in of the pair CName, EName was taken in (its mark Kept):
// a pending mark of an earlier one still waiting for its judging to be
// tried again would put that older source back over it. It is dropped,
// and its file's log says which hand-in counts instead.
void SupersedeMarks(const TContestInfo& Contest, const std::string& Dir, const std::string& CName,
                    const std::string& EName, const std::string& Kept, const std::string& F,
                    TOnlinePassReport& Report) {
  for (const TPendingMark& mark : PendingMarks(Dir, Contest)) {
    if (mark.Path == Kept || JudgedMarks().contains(mark.Path) || !SameText(mark.CName, CName) ||
        !SameText(mark.EName, EName))
      continue;
    ::unlink(mark.Path.c_str());
    FailedJudgings().erase(mark.Path);
    Answer(Dir, mark.FileName,
           {"Bài nộp không được chấm lại: bài nộp mới hơn " + Quoted(F) + " của thí sinh cho cùng bài đã được "
            "nhận và được chấm thay cho bài này."},
           Report);
  }
}

// ---- One file --------------------------------------------------------------------------

// Rec with the exam named as the contest names it (as its folder has it),
// whatever letter case or accent form the submitter wrote: the source is
// placed, compiled and run under that one name.
TSubmitRec WithExamsOwnName(const TContestInfo& Contest, const TSubmitRec& Rec) {
  TSubmitRec own = Rec;
  if (const TExamInfo* exam = Contest.ExamSet().Obj(Rec.EName)) own.EName = exam->Name();
  return own;
}

// Why a file still waits after a pass, for the jury; "" when it was
// answered. Holds: a later file of its pair must wait behind it.
struct TWaiting {
  std::string Reason;
  bool Holds = false;
};

// Why this account may not read the file Path (a contestant's 0600 file):
// the system's "permission denied"; "" when it may.
std::string UnreadableReason(const std::string& Path) {
  const platform::UniqueFd fd(::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (fd.Valid() || errno != EACCES) return "";
  return platform::ErrnoMessage(EACCES);
}

TWaiting AnswerFile(TContestInfo& Contest, const std::string& Dir, const TSubmitRec& Submitted,
                    const TOnlineJudgeHooks& Hooks, TOnlinePassReport& Report) {
  const TSubmitRec S = WithExamsOwnName(Contest, Submitted);
  const std::string path = Dir + S.FileName;
  // A file still being written is left for a later pass (the folder's
  // watch and the passes every second come back to it): moved now, it
  // would be judged half-written while the writer finished it where
  // nobody judges it again. One that stays busy for long is told to the
  // jury in its log, once, and still waits.
  switch (Waits().Check(path)) {
    case TSubmissionWaits::swReady:
      break;
    case TSubmissionWaits::swBusyTooLong:
      Answer(Dir, S.FileName,
             {"Bài nộp chưa được chấm: sau " + std::to_string(static_cast<int>(TSubmissionWaits::kLongWaitSeconds)) +
              " giây file vẫn chưa ghi xong; bài sẽ được chấm khi file ghi xong. Chi tiết: file \"" + S.FileName +
              "\" " + Waits().BusyReason(path) + "."},
             Report);
      [[fallthrough]];
    default:
      return {"file " + Waits().BusyReason(path), true};
  }
  struct stat before {};
  if (::lstat(path.c_str(), &before) != 0) return {};  // gone meanwhile
  // A file this account may not read cannot be taken; its writer is told,
  // once for the file as it stands, and it does not hold back the
  // submitter's next file.
  if (const std::string denied = S_ISREG(before.st_mode) ? UnreadableReason(path) : ""; !denied.empty()) {
    const std::string why = "Velkor không đọc được file (" + denied + ")";
    if (!Waits().FailureTold(path) &&
        Answer(Dir, S.FileName,
               {why + ": bài nộp chưa được chấm. Hãy cho mọi tài khoản quyền đọc file (ví dụ chmod 644) hoặc nộp "
                "lại bằng một file đọc được."},
               Report))
      Waits().MarkFailureTold(path);
    return {why, false};
  }
  // A file the contest cannot take: its name, or no such exam. The
  // submitter's only copy is kept where the jury finds it, and the log
  // says why it was not judged.
  std::string refusal = S_ISREG(before.st_mode) ? SubmissionNameRefusal(S)
                                                : "Không phải file thông thường (liên kết, thư mục hoặc thiết bị)";
  if (refusal.empty() && before.st_size > kMaxSubmissionBytes)
    refusal = "File nộp dài " + std::to_string(before.st_size) + " byte, quá giới hạn " +
              std::to_string(kMaxSubmissionBytes) + " byte";
  if (refusal.empty() && !Contest.ExamSet().Obj(S.EName))
    refusal = "Không có bài thi nào tên \"" + S.EName + "\" trong kỳ thi";
  if (!refusal.empty()) {
    const TSetAside aside = SetSubmissionAside(Dir, S, before);
    Waits().Forget(path);
    Answer(Dir, S.FileName,
           {refusal + ": bài nộp không được chấm, " +
            (aside.Left ? "một bản sao được giữ lại tại \"" + aside.KeptAt + "\" (file vẫn nằm trong thư mục nộp bài)."
                        : "file được giữ lại tại \"" + aside.KeptAt + "\".")},
           Report);
    return {};
  }
  std::string mark, cname;
  bool left = false;
  try {
    RequireContestFolders(Contest);
    // The contestant's folder may be deleted with the contest (the unpack
    // folder of an archive the jury does not save): the copy outside it is
    // what keeps the submission. Made first, so that a copy that fails
    // changes nothing; once, however often the move below fails.
    std::string copy = Waits().CopyKept(path);
    if (copy.empty() || !PathExists(copy)) {
      copy = KeepSubmissionCopy(Dir, S);
      Waits().MarkCopyKept(path, copy);
    }
    // The contest's folders change from here: an unpacked archive's folder
    // is marked first, so that opening the archive again after a crash
    // keeps it rather than delete the only copy in the contest.
    Contest.NoteUnsavedChange();
    TResultC& contestant = FindOrAddContestant(Contest, S.CName, Hooks);
    cname = contestant.Name();
    mark = WritePendingMark(copy, ContestIdentity(Contest), cname, S.EName, S.FileName);
    try {
      left = TakeSubmissionIn(S, contestant) == TIntake::tiCopied;
    } catch (...) {
      ::unlink(mark.c_str());
      throw;
    }
    if (left) {
      // Remembered before it is judged, so that a restart judges it from
      // its mark rather than take it again.
      try {
        RememberTaken(Dir, S.FileName, copy, before);
      } catch (const std::exception& e) {
        Report.Told.push_back("Bài nộp " + Quoted(S.FileName) + " có thể được chấm lại ở lần quét sau: " + e.what());
      }
      TellFilesStay(Dir, EPERM);
    }
    Waits().Forget(path);
    // An earlier log of this file is set aside now, so that none stands
    // under the plain name while the submission is judged.
    try {
      const std::string logs = LogsFolder(Dir);
      GetLogFileName(logs, S.FileName);
    } catch (const std::exception&) {
      // Told when the log is written.
    }
    if (Hooks.ContestChanged) Hooks.ContestChanged();
  } catch (const std::exception& e) {
    // It stays in the folder for the next pass, and the contestant's
    // earlier source stays the one judged. The submitter hears why, once
    // for the file as it stands.
    if (!Waits().FailureTold(path) &&
        Answer(Dir, S.FileName,
               {"Bài nộp chưa được nhận vào kỳ thi; bài nộp trước đó của thí sinh (nếu có) được giữ "
                "nguyên. Velkor sẽ thử nhận lại bài ở các lần quét sau.",
                std::string("Chi tiết: ") + e.what()},
               Report))
      Waits().MarkFailureTold(path);
    return {std::string("chưa nhận được vào kỳ thi: ") + e.what(), true};
  }
  SupersedeMarks(Contest, Dir, cname, S.EName, mark, S.FileName, Report);
  JudgeAndAnswer(Contest, Dir, cname, S.EName, S.FileName, mark, Hooks, Report, left);
  return {};
}

// The waiting files of the folder Dir in the order in which they were
// completed: by the later of each file's last write and its last change
// (a file renamed into the folder is complete when it arrives, however
// long ago it was written). Equal times keep the scan's order.
std::vector<TSubmitRec> InOrderOfCompletion(const std::string& Dir) {
  std::vector<std::pair<long long, TSubmitRec>> files;
  for (const TSubmitRec& S : ScanSubmissionNames(Dir)) {
    struct stat st {};
    const TFileLook look = ::lstat((Dir + S.FileName).c_str(), &st) == 0 ? LookOf(st) : TFileLook{};
    const long long done = std::max(look.MTimeNs, look.CTimeNs);
    files.emplace_back(done, S);
  }
  std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<TSubmitRec> ordered;
  for (auto& [done, S] : files) ordered.push_back(std::move(S));
  return ordered;
}

// A file waiting for a minute or more is named to the jury with its
// reason, once.
void TellLongWait(const std::string& Path, const std::string& F, const std::string& Reason,
                  TOnlinePassReport& Report) {
  const double waited = Waits().WaitedSeconds(Path);
  if (waited < TSubmissionWaits::kLongWaitSeconds || Waits().LongWaitTold(Path)) return;
  Waits().MarkLongWaitTold(Path);
  Report.Told.push_back("Bài nộp " + Quoted(F) + " đã chờ " + std::to_string(static_cast<int>(waited)) +
                        " giây mà chưa được chấm: " + Reason + ".");
}

}  // namespace

std::string FormatTimeStamp(TDateTime Time) { return DateTimeStamp(Time); }

std::string GetLogFileName(const std::string& Logs, const std::string& F) {
  const std::string plain = F + ".log";
  if (!PathExists(Logs + plain) || SetLogAside(Logs, F)) return plain;
  for (;;) {
    const std::string stamped = F + "." + FormatTimeStamp(SubmitClockNow()) + ".log";
    if (!PathExists(Logs + stamped)) return stamped;
    RetrySleep(kLogNameRetryMs);
  }
}

void WriteSubmissionLog(const std::string& Path, const std::vector<std::string>& Lines) {
  std::string text = "\xEF\xBB\xBF";
  for (const std::string& line : Lines) text += line + "\r\n";
  const std::filesystem::path target(Path);
  const std::string name = target.filename().string();
  // The temporary name is the log's with ".tmp", unless that one would be
  // too long for the folder.
  const std::string temp = name.size() + 4 <= kMaxNameBytes
                               ? Path + ".tmp"
                               : (target.parent_path() / ("velkor-" + std::to_string(::getpid()) + ".log.tmp")).string();
  ::unlink(temp.c_str());  // whatever stood there, a link included, goes first
  {
    platform::UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    const bool written = fd.Valid() && platform::WriteAll(fd.Get(), text) && ::fsync(fd.Get()) == 0;
    const int err = errno;
    if (!written) {
      ::unlink(temp.c_str());
      throw std::runtime_error("Không ghi được file " + Quoted(temp) + ": " + platform::ErrnoMessage(err));
    }
  }
  if (::rename(temp.c_str(), Path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    throw std::runtime_error("Không ghi được file " + Quoted(Path) + ": " + platform::ErrnoMessage(err));
  }
}

std::string SubmissionNameRefusal(const TSubmitRec& Rec) {
  if (HasControlCharacter(Rec.FileName))
    return "Tên file " + Quoted(Rec.FileName) + " có ký tự điều khiển (ví dụ ký tự xuống dòng)";
  if (Rec.FileName.size() > kMaxSubmissionNameBytes)
    return "Tên file dài " + std::to_string(Rec.FileName.size()) + " byte, quá giới hạn " +
           std::to_string(kMaxSubmissionNameBytes) + " byte";
  if (std::string r = NameRefusal(Rec.CName, "thí sinh"); !r.empty()) return r;
  if (std::string r = NameRefusal(Rec.EName, "bài"); !r.empty()) return r;
  return RefusedSubmissionReason(Rec);
}

std::string TakeSubmissionFolder(const std::string& Dir) {
  std::error_code ec;
  if (Dir.empty() || !std::filesystem::is_directory(Dir, ec)) return "";
  // Opening an archive or judging deletes that folder with everything in
  // it, the submissions and their only copies included.
  if (const std::string replaced = ReplacedFolderHolding(Dir); !replaced.empty())
    return "Thư mục nộp bài \"" + Dir + "\" nằm trong thư mục \"" + replaced +
           "\", thư mục mà Velkor xóa đi rồi tạo lại khi mở kỳ thi hoặc khi chấm bài; bài nộp trong đó sẽ bị "
           "xóa theo. Hãy chọn thư mục nộp bài ở nơi khác. Chương trình này không chấm trực tuyến thư mục đó.";
  try {
    HoldSubmissionFolder(Dir, PlaceIn(WithDelimiter(Dir), kLockPlace));
    // Who writes what is watched from now on, not only from the first pass.
    Waits().Watch(WithDelimiter(Dir));
    return "";
  } catch (const std::exception& e) {
    return std::string(e.what()) + " Chương trình này không chấm trực tuyến thư mục đó.";
  }
}

std::string MissingSubmissionFolder(const std::string& Dir) {
  std::error_code ec;
  if (std::filesystem::is_directory(Dir, ec)) return "";
  return "Không tìm thấy thư mục nộp bài trực tuyến \"" + Dir + "\".";
}

TOnlinePassReport JudgeSubmissionPass(TContestInfo& Contest, const std::string& SubmitDir,
                                      const TOnlineJudgeHooks& Hooks) {
  TOnlinePassReport report;
  std::error_code ec;
  if (SubmitDir.empty() || Contest.ExamSet().Dir().empty() || Contest.ResultSet().Dir().empty() ||
      !std::filesystem::is_directory(SubmitDir, ec))
    return report;
  const std::string dir = WithDelimiter(SubmitDir);
  HoldSubmissionFolder(SubmitDir, PlaceIn(dir, kLockPlace));
  Waits().Watch(dir);
  ResumePending(Contest, dir, Hooks, report);
  std::vector<std::string> present;
  // One contestant's files of one exam are taken in the order in which
  // they were completed: behind a file of the pair that still waits (being
  // written, or not yet taken in), a later one waits too, or it would be
  // judged first and then replaced by the older one.
  struct THeld {
    std::string CName, EName, FileName;
  };
  std::vector<THeld> held;
  for (const TSubmitRec& S : InOrderOfCompletion(dir)) {
    const std::string path = dir + S.FileName;
    present.push_back(path);
    if (TakenAlready(dir, S.FileName)) continue;
    TWaiting waiting;
    const auto before = std::find_if(held.begin(), held.end(), [&](const THeld& h) {
      return SameText(h.CName, S.CName) && SameText(h.EName, S.EName);
    });
    if (before != held.end()) {
      Waits().Check(path);  // its wait counts from now
      waiting = {"chờ bài nộp trước đó " + Quoted(before->FileName) + " của cùng thí sinh cho cùng bài", true};
    } else {
      try {
        waiting = AnswerFile(Contest, dir, S, Hooks, report);
      } catch (const std::exception& e) {
        // Nothing could be written for it (not even its log): the jury
        // hears of it, and the file waits for the next pass.
        report.Told.push_back("Bài nộp " + Quoted(S.FileName) + ": " + e.what());
        waiting = {e.what(), true};
      }
    }
    if (waiting.Reason.empty()) continue;
    if (waiting.Holds && before == held.end()) held.push_back({S.CName, S.EName, S.FileName});
    TellLongWait(path, S.FileName, waiting.Reason, report);
  }
  Waits().KeepOnly(present);
  std::vector<std::string>& waiting = Notices().Waiting;
  report.Told.insert(report.Told.begin(), waiting.begin(), waiting.end());
  waiting.clear();
  for (std::string& text : report.Told) text = Unpinned(text);
  return report;
}

bool SubmissionsWaiting(const TContestInfo& Contest, const std::string& SubmitDir) {
  const std::string dir = WithDelimiter(SubmitDir);
  for (const TSubmitRec& S : ScanSubmissionNames(dir))
    if (!TakenAlready(dir, S.FileName)) return true;
  return !PendingMarks(dir, Contest).empty();
}

}  // namespace velkor
