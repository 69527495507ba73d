#include "core/ExecRoutines.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <cstdio>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "core/SystemInfo.h"
#include "platform/CommandLines.h"
#include "platform/ControlGroups.h"
#include "platform/Desktops.h"
#include "platform/SystemErrors.h"

namespace velkor {
namespace {

constexpr const char* kTimeLimitExceeded = "Time Limit Exceeded";
constexpr const char* kCannotExecute = "Cannot execute command:\r\n";

std::string TerminatedMessage(const std::string& cmd, std::int64_t code) {
  return "Command: " + cmd + " terminated with exit code: " + std::to_string(code);
}

std::int64_t MonotonicNs() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string FolderOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Nice increment for a priority class in the creation flags; raising the
// priority needs privileges and silently stays as it is without them.
int NiceIncrementFor(std::uint32_t creationFlags) {
  if (creationFlags & kIdlePriorityClass) return 19;
  if (creationFlags & kBelowNormalPriorityClass) return 10;
  if (creationFlags & kAboveNormalPriorityClass) return -5;
  if (creationFlags & kHighPriorityClass) return -10;
  if (creationFlags & kRealtimePriorityClass) return -20;
  return 0;
}

bool DiskFullErrno(int err) { return err == ENOSPC || err == EDQUOT; }

// A program writing a redirected stream writes straight into Velkor's
// file, so a full disk there shows only as a file system left without room
// once the run is over: this much, or less, counts as full. Writes fail
// only when less than what they write is left, and they write in pages.
constexpr std::uint64_t kFullDiskMargin = std::uint64_t{64} << 10;

// The room left for an unprivileged writer on the file system of fd; -1
// when it cannot be told (a pipe, the null device).
std::int64_t RoomLeft(int fd) {
  struct stat st {};
  struct statvfs vfs {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fstatvfs(fd, &vfs) != 0) return -1;
  return static_cast<std::int64_t>(std::min<unsigned long long>(
      static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize, static_cast<unsigned long long>(INT64_MAX)));
}

// The room left for an unprivileged writer on the file system of Folder;
// UINT64_MAX when it cannot be told.
std::uint64_t FreeBytesOf(const std::string& Folder) {
  struct statvfs vfs {};
  if (Folder.empty() || ::statvfs(Folder.c_str(), &vfs) != 0) return UINT64_MAX;
  return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

// "16 MB" for whole mebibytes, else the bytes.
std::string BytesText(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  return bytes % kMiB == 0 ? std::to_string(bytes / kMiB) + " MB" : std::to_string(bytes) + " byte";
}

// The name of File when it lies directly in Room (by their names as given),
// else "".
std::string NameInRoom(const std::string& File, const std::string& Room) {
  if (File.empty() || Room.empty()) return "";
  const std::filesystem::path file = std::filesystem::path(File).lexically_normal();
  const std::filesystem::path room = (std::filesystem::path(Room) / "").lexically_normal();
  return (file.parent_path() / "") == room ? file.filename().string() : "";
}

// Whether an output stream's file is made by the run alone: one directly
// in the room, which the run opens on its own copy of the room and which
// comes back with the room (ProgramStart::RoomStreams). Made here too, it
// would be made, replaced and removed on the jury's disk for nothing. Only
// while nothing lies at its name: what does is cleared here, as always.
bool RunMakesOwnFileIn(const std::string& File, const std::string& Room) {
  if (NameInRoom(File, Room).empty()) return false;
  struct stat st {};
  if (::lstat(File.c_str(), &st) == 0 || errno != ENOENT) return false;
  return ::stat(Room.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A run may own the files of its redirected streams (an unprivileged
// Velkor's runs keep its account) and change their modes through them:
// afterwards each keeps its permission bits only, with no set-user-ID,
// set-group-ID or sticky bit and no write for others, as the room's files
// come back.
void TameStreamFile(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  const mode_t tame = st.st_mode & 0755;
  if ((st.st_mode & 07777) != tame) ::fchmod(fd, tame);
}

// Puts Folder in front of the PATH entry of Env, or makes one. An empty or
// missing PATH becomes Folder alone: an empty entry would mean the current
// folder.
void PrependToPath(std::vector<std::string>& Env, const std::string& Folder) {
  constexpr std::string_view kPath = "PATH=";
  for (std::string& entry : Env) {
    if (!entry.starts_with(kPath)) continue;
    entry = entry.size() == kPath.size() ? std::string(kPath) + Folder
                                         : std::string(kPath) + Folder + ":" + entry.substr(kPath.size());
    return;
  }
  Env.push_back(std::string(kPath) + Folder);
}

}  // namespace

void PrepareExecRunner() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const platform::RunLimitation& limitation : platform::RunLimitations())
      std::fprintf(stderr, "Velkor: %s.\n", limitation.Text.c_str());
  });
}

// ---- TJobObject ----------------------------------------------------------

TJobObject::TJobObject() : FHandle(std::make_unique<platform::Job>()) {
  FUILimits = kJobUILimitExitWindows;
  TJobObjectExtendedLimitInformation info = LimitInfo();
  info.BasicLimitInformation.LimitFlags |= kJobLimitKillOnJobClose;
  SetLimitInfo(info);
}

void TJobObject::SetLimitInfo(const TJobObjectExtendedLimitInformation& Info) {
  FLimitInfo = Info;
  const bool limited = Info.BasicLimitInformation.LimitFlags & kJobLimitProcessMemory;
  FHandle->Limits.ProcessMemoryLimit = limited ? Info.ProcessMemoryLimit : 0;
}

// ---- TExecEngine ---------------------------------------------------------

TExecEngine::TExecEngine() {
  FOnNotify = nullptr;
  SetCmd("");
  Priority = kNormalPriorityClass;
  FShowFlag = 1;
  WaitIdleTime = 1000;
  FMemLimit = 0;
  FTimeLimit = kInfiniteTime;
  DesktopName.clear();
  CreationFlags = Priority | kCreateSuspended | kCreateNewProcessGroup | kCreateUnicodeEnvironment;
  Reset();
}

TExecEngine::~TExecEngine() { ReleaseRun(); }

void TExecEngine::Reset() {
  FExitCode = ExecOK;
  FExitCodeMsg.clear();
  FContainmentError.clear();
  FDiskFullFolder.clear();
  FDiskFullDetail.clear();
  FDiskFullFree = UINT64_MAX;
}

void TExecEngine::NoteDiskFull(const std::string& Folder, const std::string& Detail) {
  FDiskFullFolder = Folder;
  FDiskFullDetail = Detail;
  FDiskFullFree = FreeBytesOf(Folder);
}

platform::UniqueFd TExecEngine::OpenStream(const std::string& Name, bool ForWriting, const char* Stream) {
  int err = 0;
  platform::UniqueFd fd = platform::OpenRedirection(Name, ForWriting, err);
  if (fd.Valid()) return fd;
  const std::string message =
      std::string("Không mở được file làm ") + Stream + ": " + Name + "\r\n" + platform::ErrnoMessage(err);
  if (ForWriting && DiskFullErrno(err)) NoteDiskFull(std::filesystem::path(Name).parent_path().string(), message);
  throw std::runtime_error(message);
}

void TExecEngine::SetCmd(const std::string& Value) {
  FCmd = TrimControl(Value);
  if (FCmd.empty()) {
    AppName.clear();
    WorkingDir.clear();
    return;
  }
  if (FCmd.front() == '"') {
    auto close = FCmd.find('"', 1);
    if (close == std::string::npos) {
      FCmd += '"';
      close = FCmd.size() - 1;
    }
    AppName = FCmd.substr(1, close - 1);
  } else {
    AppName = FCmd.substr(0, FCmd.find(' '));
  }
  WorkingDir = FolderOf(AppName);
}

void TExecEngine::DoNotify(TExecEngineState State) {
  if (FOnNotify) FOnNotify(*this, State);
}

void TExecEngine::Init() {
  Reset();
  try {
    FJob.reset();
    if (FMemLimit != 0) {
      FJob = std::make_unique<TJobObject>();
      TJobObjectExtendedLimitInformation info = FJob->LimitInfo();
      info.ProcessMemoryLimit = FMemLimit;
      info.BasicLimitInformation.LimitFlags |= kJobLimitProcessMemory;
      FJob->SetLimitInfo(info);
    }
    FStartupInfo = TStartupInfo{};
    FStartupInfo.wShowWindow = FShowFlag;
    FStartupInfo.dwFlags = kStartfUseShowWindow;
    FStartupInfo.lpDesktop = DesktopName;
    FProcessInfo = TProcessInformation{};
    ConsoleAllocated = false;
    for (TCapturedStream& captured : FCaptured) captured = TCapturedStream{};

    const std::string& fileOut = CaptureOutput ? std::string() : FileOut;
    const std::string& fileErr = CaptureOutput ? std::string() : FileErr;
    const bool anyNamed = !FileInp.empty() || !fileOut.empty() || !fileErr.empty();
    if (CaptureOutput) OpenCapturePipes();
    if (!anyNamed) return;
    // The streams left unnamed get the null device: the console nobody sees.
    ConsoleAllocated = FileInp.empty() || (fileOut.empty() && !CaptureOutput) || (fileErr.empty() && !CaptureOutput);
    FStartupInfo.dwFlags |= kStartfUseStdHandles;
    if (!FileInp.empty()) FStartupInfo.hStdInput = OpenStream(FileInp, false, "đầu vào chuẩn");
    if (!fileOut.empty() && !RunMakesOwnFileIn(fileOut, Room))
      FStartupInfo.hStdOutput = OpenStream(fileOut, true, "đầu ra chuẩn");
    if (!fileErr.empty() && !RunMakesOwnFileIn(fileErr, Room))
      FStartupInfo.hStdError = OpenStream(fileErr, true, "đầu ra lỗi chuẩn");
  } catch (...) {
    // Finish does not run after a failed Init: leave nothing behind.
    ReleaseRun();
    throw;
  }
}

void TExecEngine::OpenCapturePipes() {
  platform::UniqueFd* writeEnds[2] = {&FStartupInfo.hStdOutput, &FStartupInfo.hStdError};
  for (int i = 0; i < 2; ++i) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
      throw std::runtime_error("Không tạo được đường ống đọc thông báo của lệnh: " + FCmd + "\r\n" +
                               platform::ErrnoMessage(errno));
    FCaptureRead[i].Reset(fds[0]);
    writeEnds[i]->Reset(fds[1]);
  }
  FStartupInfo.dwFlags |= kStartfUseStdHandles;
}

TExecEngine::TDrainEnd TExecEngine::DrainCapture() {
  // Only the run may hold the writing ends now: the end of the pipes is
  // the end of the run's last process that has them.
  FStartupInfo.hStdOutput.Reset();
  FStartupInfo.hStdError.Reset();
  const bool infinite = FTimeLimit == kInfiniteTime;
  const std::int64_t deadline = StartTime + static_cast<std::int64_t>(FTimeLimit) * 1000000;
  std::uint64_t written = 0;
  static thread_local char buffer[64 * 1024];
  for (;;) {
    pollfd fds[2];
    nfds_t open = 0;
    int which[2];
    for (int i = 0; i < 2; ++i) {
      if (!FCaptureRead[i].Valid()) continue;
      fds[open] = {FCaptureRead[i].Get(), POLLIN, 0};
      which[open++] = i;
    }
    if (open == 0) return TDrainEnd::Closed;
    int wait = -1;
    if (!infinite) {
      const std::int64_t left = (deadline - MonotonicNs() + 999999) / 1000000;
      if (left <= 0) return TDrainEnd::TimedOut;
      wait = left > INT_MAX ? INT_MAX : static_cast<int>(left);
    }
    const int n = ::poll(fds, open, wait);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return TDrainEnd::Closed;  // the wait for the process says what went wrong
    if (n == 0) continue;                 // the deadline is checked above
    for (nfds_t k = 0; k < open; ++k) {
      if (fds[k].revents == 0) continue;
      const int i = which[k];
      const ssize_t got = ::read(FCaptureRead[i].Get(), buffer, sizeof buffer);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) {
        FCaptureRead[i].Reset();
        continue;
      }
      TCapturedStream& captured = FCaptured[i];
      const std::size_t room = CaptureKeepBytes - std::min(CaptureKeepBytes, captured.Kept.size());
      captured.Kept.append(buffer, std::min(room, static_cast<std::size_t>(got)));
      captured.Written += static_cast<std::uint64_t>(got);
      written += static_cast<std::uint64_t>(got);
      if (written > CaptureStopBytes) return TDrainEnd::Flooded;
    }
  }
}

bool TExecEngine::PassedBounds() const { return FExitCode == ExecOutputFlood || FExitCode == kExitFileTooLarge; }

void TExecEngine::KeepRunSetUp() {
  if (!FGroupPool) FGroupPool = std::make_shared<platform::RunGroupPool>();
  if (!FViewSkeletons) FViewSkeletons = std::make_shared<platform::RunViewSkeletons>();
  if (!FSandboxes) FSandboxes = std::make_shared<platform::RunSandboxes>();
}

bool TExecEngine::Launch() {
  DoNotify(eesStart);
  if (AppName.empty()) {
    FailStart(platform::kErrorFileNotFound, platform::SystemErrorMessage(platform::kErrorFileNotFound));
    return false;
  }
  platform::ProgramStart start;
  start.AppName = AppName;
  start.Args = platform::SplitCommandLine(FCmd);
  start.Environment = platform::RunEnvironment();
  if (!PathPrefix.empty()) PrependToPath(start.Environment, PathPrefix);
  start.WorkingDir = WorkingDir;
  start.StdInput = FStartupInfo.hStdInput.Get();
  start.StdOutput = FStartupInfo.hStdOutput.Get();
  start.StdError = FStartupInfo.hStdError.Get();
  start.NiceIncrement = NiceIncrementFor(CreationFlags);
  start.ReadOnlyFolders = ReadOnlyFolders;
  start.HiddenFolders = HiddenFolders;
  start.Room = Room;
  start.RoomFilesShown = RoomFilesShown;
  const std::string* files[3] = {&FileInp, &FileOut, &FileErr};
  for (std::size_t i = 0; i < 3; ++i)
    if (!CaptureOutput || i == 0) start.RoomStreams[i] = NameInRoom(*files[i], Room);
  start.DiskLimit = DiskLimit;
  start.HonestRoomBytes = HonestRoomBytes;
  start.JudgedProgram = JudgedProgram;
  start.GroupPool = FGroupPool;
  start.ViewSkeletons = FViewSkeletons;
  start.Sandboxes = FSandboxes;

  // The system refusing a run (no more processes or namespaces, no memory,
  // a step of its containment a chroot or container does not allow) is a
  // start failure like any other: its code, the command line, and which
  // step was refused, for the jury who must mend the machine.
  auto failedStart = [this](const std::system_error& e) {
    const std::uint32_t code = platform::ErrorCodeFromErrno(e.code().value());
    std::string why = platform::SystemErrorMessage(code);
    const auto* refused = dynamic_cast<const platform::RunRefused*>(&e);
    if (refused) why = platform::WithRefusedStep(refused->Step(), why);
    FContainmentError = "không dựng được môi trường chạy riêng cho lệnh \"" + FCmd + "\": " + why;
    FailStart(code, refused ? "Không dựng được môi trường chạy riêng: " + why : why);
    return false;
  };
  std::shared_ptr<platform::ContainedProcess> process;
  try {
    process = platform::ContainedProcess::CreateSuspended(start);
  } catch (const std::system_error& e) {
    return failedStart(e);
  }
  FProcessInfo.hProcess = process;
  FProcessInfo.dwProcessId = process->Pid();
  if (FJob) {
    FJob->Handle().Limits.FileSizeLimit = OutputLimit;
    if (!FJob->Handle().Assign(process))
      throw std::runtime_error("Không đưa được tiến trình vào nhóm chạy của nó: " + FCmd);
  } else {
    process->ApplyLimits({0, OutputLimit});
  }

  platform::StartFailure failure;
  bool started;
  try {
    started = process->Resume(failure);
  } catch (const std::system_error& e) {
    return failedStart(e);
  }
  if (!started) {
    FailStart(failure.Code, failure.Message);
    return false;
  }
  StartTime = MonotonicNs();
  return true;
}

void TExecEngine::FailStart(std::uint32_t Code, const std::string& SystemMessage) {
  FExitCode = Code;
  FExitCodeMsg = SystemMessage + "\r\n" + kCannotExecute + FCmd;
}

void TExecEngine::Wait() {
  DoNotify(eesExecuting);
  int status = 0;
  std::uint32_t timeLimit = FTimeLimit;
  if (CaptureOutput) {
    switch (DrainCapture()) {
      case TDrainEnd::Flooded:
        RunningTime = static_cast<long double>(MonotonicNs() - StartTime) / 1e9L;
        FExitCode = ExecOutputFlood;
        FExitCodeMsg = "Lệnh đã in ra hơn " + BytesText(CaptureStopBytes) +
                       " (đầu ra chuẩn và đầu ra lỗi chuẩn) nên bị dừng: " + FCmd;
        DoNotify(eesFinish);
        return;
      case TDrainEnd::TimedOut:
        timeLimit = 0;  // the wait below still tells a run the kernel killed for memory
        break;
      case TDrainEnd::Closed:
        if (FTimeLimit != kInfiniteTime) {
          const std::int64_t used = (MonotonicNs() - StartTime) / 1000000;
          timeLimit = used >= FTimeLimit ? 0 : FTimeLimit - static_cast<std::uint32_t>(used);
        }
        break;
    }
  }
  const auto result = FProcessInfo.hProcess->Wait(timeLimit, status);
  RunningTime = static_cast<long double>(MonotonicNs() - StartTime) / 1e9L;
  switch (result) {
    case platform::ContainedProcess::WaitResult::TimedOut:
      FExitCode = ExecTimeOut;
      FExitCodeMsg = kTimeLimitExceeded;
      break;
    case platform::ContainedProcess::WaitResult::Failed:
      FExitCode = ExecError;
      FExitCodeMsg = "Không chờ được lệnh: " + FCmd + "\r\n" + platform::ErrnoMessage(status);
      break;
    case platform::ContainedProcess::WaitResult::Exited:
      FExitCode = platform::ExitCodeFromWaitStatus(status);
      if (FExitCode != 0) FExitCodeMsg = TerminatedMessage(FCmd, FExitCode);
      break;
  }
  DoNotify(eesFinish);
}

void TExecEngine::Finish() {
  // A redirected output the program may have lost part of to a full disk.
  if (FProcessInfo.hProcess) {
    const std::pair<const platform::UniqueFd*, const std::string*> outputs[] = {
        {&FStartupInfo.hStdOutput, &FileOut}, {&FStartupInfo.hStdError, &FileErr}};
    for (const auto& [fd, name] : outputs) {
      const std::int64_t left = RoomLeft(fd->Get());
      if (left < 0 || static_cast<std::uint64_t>(left) > kFullDiskMargin || !FDiskFullFolder.empty()) continue;
      NoteDiskFull(std::filesystem::path(*name).parent_path().string(),
                   "Sau lần chạy, đĩa chứa " + *name + " chỉ còn " + std::to_string(left) +
                       " byte trống: chương trình có thể đã không ghi được vào file này.\r\n" +
                       platform::ErrnoMessage(ENOSPC));
    }
  }
  for (const platform::UniqueFd* fd : {&FStartupInfo.hStdInput, &FStartupInfo.hStdOutput, &FStartupInfo.hStdError})
    TameStreamFile(fd->Get());
  // What the program wrote in its room comes back once every process of
  // the run is gone; a room that cannot be updated fails the run.
  std::exception_ptr error;
  if (FProcessInfo.hProcess && (KeepRoomPastBounds || !PassedBounds())) {
    try {
      FProcessInfo.hProcess->ReturnRoom();
    } catch (const std::system_error& e) {
      if (DiskFullErrno(e.code().value())) NoteDiskFull(Room, e.what());
      error = std::current_exception();
    } catch (...) {
      error = std::current_exception();
    }
  }
  ReleaseRun();
  if (error) std::rethrow_exception(error);
}

// Kills whatever the run left, frees the job and closes the streams.
void TExecEngine::ReleaseRun() noexcept {
  if (FProcessInfo.hProcess) FProcessInfo.hProcess->Terminate();
  FProcessInfo = TProcessInformation{};
  FJob.reset();
  FStartupInfo.hStdInput.Reset();
  FStartupInfo.hStdOutput.Reset();
  FStartupInfo.hStdError.Reset();
  for (platform::UniqueFd& pipe : FCaptureRead) pipe.Reset();
}

void TExecEngine::Execute() {
  auto recordError = [this](const std::exception_ptr& error) {
    FExitCode = ExecError;
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      FExitCodeMsg = e.what();
    } catch (...) {
      FExitCodeMsg = "Lỗi không rõ khi chạy: " + FCmd;
    }
  };
  try {
    Init();
  } catch (...) {
    recordError(std::current_exception());
    return;
  }
  std::exception_ptr error;
  try {
    if (Launch()) Wait();
  } catch (...) {
    error = std::current_exception();
  }
  try {
    Finish();
  } catch (...) {
    if (!error) error = std::current_exception();
  }
  if (error) recordError(error);
}

}  // namespace velkor
