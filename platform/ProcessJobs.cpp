#include "platform/ProcessJobs.h"

#include <fcntl.h>
#include <pthread.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <linux/mount.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include "platform/ControlGroups.h"
#include "platform/RunProtocol.h"
#include "platform/RunRoom.h"
#include "platform/RunView.h"
#include "platform/SyscallFilter.h"
#include "platform/SystemErrors.h"

namespace velkor::platform {
namespace {

using run::GoMessage;
using run::InitPlan;
using run::ReadFull;
using run::StartReport;

// The two stacks the run's processes use in Velkor's memory, each above a
// guard page, so an overflow faults instead of writing over Velkor's data.
constexpr std::size_t kGuardSize = 4096;
constexpr std::size_t kInitStackSize = 60 * 1024;
constexpr std::size_t kProgramStackSize = 60 * 1024;

// What the run's init reported when it could not make the run: the step
// the system refused, where the init could tell.
[[noreturn]] void ThrowInitFailure(const StartReport& report, const std::string& program) {
  const std::string what = "cannot prepare the contained run of " + program;
  if (report.Step != run::kStepUnknown) throw RunRefused(report.Errno, report.Step, what);
  throw SystemError(report.Errno, what);
}

// One line of a user-namespace map: the id maps to itself.
std::string IdMapLine(unsigned id) { return std::to_string(id) + " " + std::to_string(id) + " 1"; }

std::vector<char*> PointerArray(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

struct Pipe {
  UniqueFd Read, Write;
};

Pipe MakePipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw SystemError(errno, "cannot create a pipe");
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// A socket pair rather than a pipe for "go": a keeper writing to a dead init
// must get EPIPE, not SIGPIPE.
Pipe MakeGoChannel() {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
    throw SystemError(errno, "cannot create a socket pair");
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

std::int64_t MonotonicMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Blocks every signal of the calling thread for its lifetime.
class AllSignalsBlocked {
 public:
  AllSignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old_);
  }
  ~AllSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

// Without a memory group, each process's address space is limited instead:
// shared mappings count there. Twice the limit leaves room for what a
// program reserves without using it (the Java runtime is run with a limit
// of 4 GiB and holds its heap to its own).
std::uint64_t AddressSpaceLimitFor(std::uint64_t memoryLimit) {
  constexpr std::uint64_t kSlack = std::uint64_t{64} << 20;
  if (memoryLimit >= (std::uint64_t{1} << 60)) return 0;
  return 2 * memoryLimit + kSlack;
}

// The soft stack limit a run's program starts with at most, under a memory
// limit: the C library reserves a stack of that size for every thread,
// counted against the data limit, so a jury's shell with a large stack
// limit must not reach the program. An eighth of the limit leaves room
// for several threads beside the data; 8 MiB, the usual default, at least.
std::uint64_t StackStartLimitFor(std::uint64_t memoryLimit) {
  constexpr std::uint64_t kUsualStack = std::uint64_t{8} << 20;
  return std::max(kUsualStack, memoryLimit / 8);
}

// What every run relies on beyond control groups, found out once.
struct RunSupport {
  // The empty network namespace a root Velkor's runs enter.
  UniqueFd SharedNetwork;
  // Whether a run can make a network namespace of its own instead.
  bool NetworkPerRun = false;
  std::string NetworkProblem;
  // The account a root Velkor's programs run as (-1: Velkor's own).
  int RunUid = -1, RunGid = -1;
  std::string AccountProblem;
};

// An empty network namespace for every run to enter: made by a thread of
// its own, which alone moves into it, and kept by a descriptor.
UniqueFd MakeEmptyNetwork(std::string& problem) {
  UniqueFd fd;
  int err = 0;
  std::thread maker([&] {
    if (unshare(CLONE_NEWNET) != 0) {
      err = errno;
      return;
    }
    fd.Reset(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) err = errno;
  });
  maker.join();
  if (!fd.Valid()) problem = ErrnoMessage(err);
  return fd;
}

// Whether the system lets this account make a user namespace with a
// network namespace of its own, tried on a process that does nothing else.
bool CanMakeNetworkPerRun(std::string& problem) {
  alignas(16) static char stack[16 * 1024];
  const pid_t pid = clone([](void*) { return 0; }, stack + sizeof stack, CLONE_NEWUSER | CLONE_NEWNET | SIGCHLD, nullptr);
  if (pid < 0) {
    problem = ErrnoMessage(errno);
    return false;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

const RunSupport& PrepareRunSupport() {
  static RunSupport* support = [] {
    auto* s = new RunSupport;
    if (geteuid() == 0) {
      s->SharedNetwork = MakeEmptyNetwork(s->NetworkProblem);
      s->RunUid = static_cast<int>(kRunAccountId);
      s->RunGid = static_cast<int>(kRunAccountId);
      if (const passwd* user = getpwuid(kRunAccountId))
        s->AccountProblem = "tài khoản \"" + std::string(user->pw_name) + "\" đã dùng mã này";
      else if (const group* g = getgrgid(kRunAccountId))
        s->AccountProblem = "nhóm \"" + std::string(g->gr_name) + "\" đã dùng mã này";
    } else {
      s->NetworkPerRun = CanMakeNetworkPerRun(s->NetworkProblem);
    }
    return s;
  }();
  return *support;
}

std::vector<RunLimitation> FindRunLimitations() {
  const ControlGroupSupport& support = PrepareControlGroups();
  std::vector<RunLimitation> out;
  if (!support.Memory)
    out.push_back({RunLimitation::MemoryGroup,
                   "không có nhóm điều khiển memory cho các lần chạy (" + support.MemoryProblem +
                       "): giới hạn bộ nhớ chỉ áp cho từng tiến trình của bài làm (dữ liệu, không gian địa chỉ); "
                       "những gì một lần chạy ghi vào phòng làm bài, /tmp, /var/tmp và /dev/shm cộng lại không quá "
                       "giới hạn đó, còn file trong bộ nhớ (memfd), bộ nhớ dùng chung ẩn danh, vùng nhớ tự mở rộng "
                       "xuống (MAP_GROWSDOWN), bộ nhớ chung, hàng đợi thông điệp và semaphore System V, hàng đợi "
                       "thông điệp POSIX bị từ chối; bài làm khi chấm chỉ chạy được một tiến trình (vẫn tạo được "
                       "luồng), mở tối đa " +
                       std::to_string(kJudgedOpenFileLimit) +
                       " file cùng lúc, không tạo được socket ngoài cặp socket nội bộ với bộ đệm mặc định, không "
                       "nới rộng được ống và không khoá được đoạn file; nhưng ngăn xếp và ánh xạ chung của "
                       "/dev/zero của một tiến trình (ngoài giới hạn dữ liệu, chỉ bị chặn bởi không gian địa chỉ: "
                       "cả tiến trình tới khoảng gấp đôi giới hạn cộng 64 MiB), các file của lần chạy cộng với bộ "
                       "nhớ của tiến trình, bộ đệm của các ống và cặp socket bài làm mở (tới 64 KiB mỗi ống, "
                       "khoảng gấp đôi bộ đệm gửi mặc định của nhân mỗi socket), và trong lần dịch tổng bộ nhớ "
                       "của các tiến trình (tới " +
                       std::to_string(kRunTaskLimit) +
                       " tiến trình, mỗi tiến trình tới giới hạn của nó) và bộ nhớ của nhân cho ống, socket và các "
                       "đối tượng tương tự không bị giới hạn chung"});
  if (!support.Tasks && geteuid() == 0)
    out.push_back({RunLimitation::TaskGroup, "không có nhóm điều khiển pids cho các lần chạy (" + support.TasksProblem +
                                                 "): số tiến trình của một lần chạy không bị giới hạn, nên bài "
                                                 "làm có thể lấp đầy bảng tiến trình cho tới hết thời gian"});
  // A run that cannot be given its view is not started at all.
  std::string refused;
  if (const int err = CheckRunView("", &refused); err != 0) {
    std::string why = ErrnoMessage(err);
    if (why.ends_with('.')) why.pop_back();
    why = WithRefusedStep(refused, why);
    out.push_back({RunLimitation::View,
                   "không tạo được môi trường riêng cho các lần chạy nên không bài nào được dịch hay chấm (" + why +
                       ")",
                   refused});
  }
  const RunSupport& runs = PrepareRunSupport();
  if (!runs.SharedNetwork.Valid() && !runs.NetworkPerRun)
    out.push_back({RunLimitation::Network, "không có không gian tên mạng cho các lần chạy (" + runs.NetworkProblem +
                                               "): bài làm có thể dùng mạng của máy và các socket trừu tượng "
                                               "của các phiên làm việc"});
  if (const RunSyscallFilter& filter = PrepareRunSyscallFilter(); !filter.Program)
    out.push_back({RunLimitation::SyscallFilter, "không có bộ lọc lời gọi hệ thống cho các lần chạy (" + filter.Problem +
                                                     "): bài làm có thể dùng kho khóa của nhân, io_uring, "
                                                     "bpf và không gian tên mới"});
  if (!runs.AccountProblem.empty())
    out.push_back({RunLimitation::Account, "bài làm chạy với mã tài khoản và nhóm " + std::to_string(kRunAccountId) +
                                               ", nhưng " + runs.AccountProblem +
                                               ": bài làm đọc được các file của tài khoản hay nhóm đó"});
  return out;
}

}  // namespace

RunRefused::RunRefused(int err, std::int32_t step, const std::string& what)
    : std::system_error(SystemError(err, what)), step_(RunStepText(step)) {}

std::string RunStepText(std::int32_t step) {
  switch (step) {
    case run::kStepNamespaces: return "tạo các không gian tên riêng của lần chạy (clone)";
    case run::kStepIdentityMap: return "ánh xạ tài khoản vào không gian tên người dùng của lần chạy (uid_map, gid_map)";
    case run::kStepDescriptors: return "chuyển các file đang mở cho tiến trình đầu của lần chạy (dup2)";
    case run::kStepScratch: return "tạo hệ thống file tạm của lần chạy (fsopen, fsmount tmpfs)";
    case run::kStepScratchBounds: return "đặt giới hạn cho hệ thống file tạm của lần chạy (fsconfig)";
    case run::kStepNetwork: return "đưa lần chạy vào không gian tên mạng rỗng (setns)";
    case run::kStepPrivateMounts: return "tách các điểm gắn của lần chạy khỏi máy (mount MS_PRIVATE)";
    case run::kStepTakeFolder: return "chép thư mục của máy vào môi trường riêng (open_tree)";
    case run::kStepTakeDevice: return "chép thiết bị của máy vào môi trường riêng (open_tree)";
    case run::kStepTakeRoomFile: return "gắn file chỉ đọc vào phòng làm bài của lần chạy (open_tree)";
    case run::kStepNewRoot: return "gắn hệ thống file gốc mới của lần chạy (mount tmpfs)";
    case run::kStepRootEntry: return "tạo thư mục, file hay liên kết trên gốc mới (mkdir, symlink)";
    case run::kStepAttach: return "gắn bản chép thư mục vào gốc mới (move_mount)";
    case run::kStepScratchAttach: return "gắn hệ thống file tạm vào gốc mới (move_mount, mount MS_BIND)";
    case run::kStepProc: return "gắn /proc riêng của lần chạy (mount proc)";
    case run::kStepSeal: return "đặt gốc mới chỉ cho đọc (mount MS_REMOUNT)";
    case run::kStepPivot: return "đổi thư mục gốc sang môi trường riêng (pivot_root)";
    case run::kStepSkeleton: return "gắn khung dựng sẵn của môi trường riêng (open_tree, move_mount)";
    case run::kStepShm: return "gắn /dev/shm riêng của lần chạy (mount tmpfs)";
    case run::kStepControlGroups: return "đưa chương trình vào nhóm điều khiển của lần chạy (cgroup.procs)";
    case run::kStepAccount: return "chuyển chương trình sang tài khoản chạy bài (setresgid, setresuid)";
    case run::kStepKeyring: return "tạo vùng khoá riêng cho chương trình (keyctl)";
    case run::kStepSyscallFilter: return "cài bộ lọc lời gọi hệ thống cho chương trình (seccomp)";
    case run::kStepRoomReach: return "lấy phòng làm bài của lần chạy (pidfd_getfd)";
    default: return "";
  }
}

std::string WithRefusedStep(const std::string& step, const std::string& why) {
  return step.empty() ? why : "hệ thống từ chối " + step + ": " + why;
}

std::vector<RunLimitation> RunLimitations() {
  // What the machine gives does not change while Velkor runs.
  static const std::vector<RunLimitation> limitations = FindRunLimitations();
  return limitations;
}

namespace {

// The stacks of runs whose processes are all gone, kept for the next runs.
// Unmapping memory that the run's processes used on other processors makes
// the kernel flush the address caches of every processor Velkor ran on,
// which costs more than the rest of a run's start; a kept mapping also has
// its pages already.
class KeptStacks {
 public:
  static KeptStacks& Instance() {
    static KeptStacks* kept = new KeptStacks;  // never destroyed: runs may end at exit
    return *kept;
  }
  // A kept mapping of this size, or MAP_FAILED.
  void* Take(std::size_t size) {
    const std::lock_guard lock(mutex_);
    if (free_.empty() || size != size_) return MAP_FAILED;
    void* stacks = free_.back();
    free_.pop_back();
    return stacks;
  }
  void Give(void* stacks, std::size_t size) {
    {
      const std::lock_guard lock(mutex_);
      if (free_.size() < kMost && (free_.empty() || size == size_)) {
        size_ = size;
        free_.push_back(stacks);
        return;
      }
    }
    munmap(stacks, size);
  }

 private:
  static constexpr std::size_t kMost = 8;  // more than any judging runs at once
  std::mutex mutex_;
  std::vector<void*> free_;
  std::size_t size_ = 0;
};

// The memory file system that holds the copies of files runs are shown
// read-only in their rooms (KeepShownFile), for a root Velkor: one that lies
// in no namespace, so that a run's mount of a copy shows no path of the
// machine. A judged program is shown for each of its tests, and copying it
// into every run's scratch cost more than the rest of the room.
class ShownFileStore {
 public:
  static ShownFileStore& Instance() {
    static ShownFileStore* store = new ShownFileStore;  // never destroyed: runs may end at exit
    return *store;
  }

  // The store's root, for the runs' inits to take kept files from; -1
  // when there is none.
  int Fd() {
    const std::lock_guard lock(mutex_);
    return root_.Get();
  }

  // A copy of source as it is now, owned by uid and gid; null when there
  // is no store, the store is full or the copy cannot be made.
  std::shared_ptr<const KeptShownFile> Keep(const std::string& source, int uid, int gid) {
    auto kept = std::make_unique<KeptShownFile>(KeptShownFile{"", uid, gid});
    std::uint64_t bytes = 0;
    {
      const std::lock_guard lock(mutex_);
      if (!Copy(source, *kept, bytes)) return nullptr;
    }
    // Made unlocked: should the handle fail, its deleter takes the lock.
    try {
      return std::shared_ptr<const KeptShownFile>(kept.release(), [this, bytes](const KeptShownFile* file) {
        Drop(file->Name, bytes);
        delete file;
      });
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }

 private:
  // Copies source into the store as kept.Name, counting its bytes; false
  // when there is no store, it is full or the copy cannot be made. Called
  // locked.
  bool Copy(const std::string& source, KeptShownFile& kept, std::uint64_t& bytes) {
    if (!Open()) return false;
    const UniqueFd in(open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!in.Valid() || fstat(in.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    bytes = RoomBytesOf(static_cast<std::uint64_t>(st.st_size));
    if (bytes_ + bytes > kMostBytes) return false;
    kept.Name = "f" + std::to_string(++named_);
    try {
      CopyOpenFile(in.Get(), st, root_.Get(), kept.Name, kept.Uid, kept.Gid, source);
    } catch (const std::system_error&) {
      unlinkat(root_.Get(), kept.Name.c_str(), 0);
      return false;
    }
    // Written to while it was copied: the copy stands for nothing.
    struct stat after {};
    if (fstat(in.Get(), &after) != 0 || after.st_size != st.st_size ||
        after.st_mtim.tv_sec != st.st_mtim.tv_sec || after.st_mtim.tv_nsec != st.st_mtim.tv_nsec ||
        after.st_ctim.tv_sec != st.st_ctim.tv_sec || after.st_ctim.tv_nsec != st.st_ctim.tv_nsec) {
      unlinkat(root_.Get(), kept.Name.c_str(), 0);
      return false;
    }
    bytes_ += bytes;
    return true;
  }

  // What the store holds at most, in Velkor's own memory: the files of the
  // programs being judged, with room to spare.
  static constexpr std::uint64_t kMostBytes = std::uint64_t{256} << 20;

  // Makes the store once; false when it cannot be had. Called locked.
  bool Open() {
    if (root_.Valid()) return true;
    if (unavailable_) return false;
    unavailable_ = true;
    if (geteuid() != 0) return false;
    const UniqueFd fsfd(static_cast<int>(syscall(SYS_fsopen, "tmpfs", FSOPEN_CLOEXEC)));
    if (!fsfd.Valid() || syscall(SYS_fsconfig, fsfd.Get(), FSCONFIG_SET_STRING, "mode", "0711", 0) != 0)
      return false;
    // Large pages, each no larger than the file it holds, where the kernel
    // has them: a program's copy is made in half the time.
    syscall(SYS_fsconfig, fsfd.Get(), FSCONFIG_SET_STRING, "huge", "within_size", 0);
    if (syscall(SYS_fsconfig, fsfd.Get(), FSCONFIG_CMD_CREATE, nullptr, nullptr, 0) != 0) return false;
    UniqueFd mount(static_cast<int>(
        syscall(SYS_fsmount, fsfd.Get(), FSMOUNT_CLOEXEC, MOUNT_ATTR_NOSUID | MOUNT_ATTR_NODEV)));
    if (!mount.Valid()) return false;
    // A run must be able to copy a file of it into its own namespace, as
    // it does the skeleton of its view.
    const UniqueFd probe(static_cast<int>(
        syscall(SYS_open_tree, mount.Get(), "", OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC | AT_EMPTY_PATH)));
    if (!probe.Valid()) return false;
    root_ = std::move(mount);
    unavailable_ = false;
    return true;
  }

  // A copy no one holds any more: no run will be shown it.
  void Drop(const std::string& name, std::uint64_t bytes) {
    const std::lock_guard lock(mutex_);
    unlinkat(root_.Get(), name.c_str(), 0);
    bytes_ -= bytes;
  }

  std::mutex mutex_;
  UniqueFd root_;
  bool unavailable_ = false;
  std::uint64_t bytes_ = 0, named_ = 0;
};

}  // namespace

std::shared_ptr<const KeptShownFile> KeepShownFile(const std::string& source) {
  const RunSupport& support = PrepareRunSupport();
  return ShownFileStore::Instance().Keep(source, support.RunUid, support.RunGid);
}

// What the run's processes read from Velkor's memory: it lives as long as
// the run, and is freed only once its init has been reaped.
struct ContainedProcess::Launch {
  std::string Program, WorkingDir, UidMap, GidMap, ScratchOptions;
  // The program and the working folder as the run names them: in its room
  // at kRunRoom when they lie in the room.
  std::string ProgramInView, WorkingDirInView;
  // The files the standard streams are opened on in the run ("" for none).
  std::array<std::string, 3> StreamsInView;
  std::uint64_t DiskLimit = 0;
  bool JudgedProgram = false;  // ProgramStart::JudgedProgram
  std::vector<std::string> Args, Environment;
  std::vector<char*> Argv, Envp;
  std::vector<PlannedViewStep> PlannedView;  // what the init carries out
  std::vector<run::ViewStep> View;
  std::shared_ptr<const UniqueFd> Skeleton;  // the view's skeleton, when it has one
  // The kept files the run is shown (KeepShownFile), held until it ends.
  std::vector<std::shared_ptr<const KeptShownFile>> Kept;
  InitPlan Plan{};
  void* Stacks = MAP_FAILED;
  std::size_t StacksSize = 0;

  // Destroyed only once no process of the run is left (or none started).
  ~Launch() {
    if (Stacks != MAP_FAILED) KeptStacks::Instance().Give(Stacks, StacksSize);
  }

  // [guard][program stack][guard][init stack]; the init's top is returned.
  char* MapStacks() {
    StacksSize = 2 * kGuardSize + kProgramStackSize + kInitStackSize;
    Stacks = KeptStacks::Instance().Take(StacksSize);
    char* base = static_cast<char*>(Stacks);
    if (Stacks == MAP_FAILED) {
      Stacks = mmap(nullptr, StacksSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
      if (Stacks == MAP_FAILED) throw SystemError(errno, "cannot map the stacks of a contained run");
      base = static_cast<char*>(Stacks);
      if (mprotect(base, kGuardSize, PROT_NONE) != 0 ||
          mprotect(base + kGuardSize + kProgramStackSize, kGuardSize, PROT_NONE) != 0) {
        const int err = errno;
        munmap(Stacks, StacksSize);
        Stacks = MAP_FAILED;
        throw SystemError(err, "cannot guard the stacks of a contained run");
      }
    }
    Plan.ProgramStackTop = base + kGuardSize + kProgramStackSize;
    return base + StacksSize;
  }
};

// What the room held, and the run's copy of it.
struct ContainedProcess::RoomState {
  std::string Room;  // the machine's folder
  std::vector<ProgramStart::ShownFile> Shown;  // files put in the run's copy only
  std::vector<std::string> Placed;  // names of those shown from the store: only a place is put there
  RoomListing Seen;  // the room as measured, read again to fill the run's copy
  RoomSnapshot Before;
  std::uint64_t HonestBytes = UINT64_MAX;  // ProgramStart::HonestRoomBytes
  bool Returned = false;
};

namespace {

// Planned steps as the init reads them, ended: they point into planned.
std::vector<run::ViewStep> InitSteps(const std::vector<PlannedViewStep>& planned) {
  std::vector<run::ViewStep> steps;
  for (const PlannedViewStep& step : planned)
    steps.push_back({step.Kind, step.Path.c_str(), step.Target.empty() ? nullptr : step.Target.c_str()});
  steps.push_back({run::kViewEnd, nullptr, nullptr});
  return steps;
}

// Sets NAME=value in an environment, in place of what was there.
void SetVariable(std::vector<std::string>& env, const std::string& name, const std::string& value) {
  const std::string prefix = name + "=";
  std::erase_if(env, [&](const std::string& e) { return e.starts_with(prefix); });
  env.push_back(prefix + value);
}

// The scratch file system's mount options: room for what the room holds and
// for DiskLimit bytes more, in as many files as anyone needs. Always with a
// size (without DiskLimit, the one a memory file system has by default), so
// that a run may be given a smaller one once its limits are known.
std::string ScratchOptions(const RoomUsage& room, std::uint64_t diskLimit) {
  std::string options = "mode=0755,nr_inodes=" + std::to_string(room.Entries + 65536);
  options += diskLimit != 0 ? ",size=" + std::to_string(room.Bytes + diskLimit) : ",size=50%";
  return options;
}

// Whether a memory control group counts everything the run holds.
bool MemoryGroupCounts(const std::unique_ptr<RunControlGroup>& groups) {
  return groups && PrepareControlGroups().Memory;
}

// The program's own file, when it lies directly in the room, is shown to
// the run read-only over its copy: the run can neither change nor delete
// it, and so cannot carry a rewritten program into its next test. Its
// name, or "".
std::string ProgramKeptReadOnly(const std::string& program, const std::string& givenRoom, const std::string& room) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (program.empty() || room.empty()) return "";
  // Named by the room's own name, the folder needs no finding.
  const std::string folder = fs::path(program).parent_path().string();
  std::string given = givenRoom;
  while (given.size() > 1 && given.back() == '/') given.pop_back();
  const bool named = folder == room || (given.starts_with("/") && folder == given);
  if (!named && (ResolvePath(folder, ec) != room || ec)) return "";
  struct stat st {};
  if (lstat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
  return fs::path(program).filename().string();
}

// The names the keeper may have been given the room by: as given, made
// absolute, and resolved; without a trailing "/", longest first.
std::vector<std::string> RoomNames(const std::string& given, const std::string& resolved) {
  std::error_code ec;
  std::vector<std::string> names = {given, std::filesystem::absolute(given, ec).string(), resolved};
  for (std::string& name : names)
    while (name.size() > 1 && name.back() == '/') name.pop_back();
  std::erase_if(names, [](const std::string& name) { return name.size() < 2 || name.front() != '/'; });
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// text (a path, or an argument holding one, such as -o/path) with every
// path in the room named where the run sees it: each room name that ends
// text or is followed by "/" becomes kRunRoom. No name of the machine's
// room then reaches the run, and what the name leads to is the room the
// run has.
std::string AsTheRunSeesIt(std::string text, const std::vector<std::string>& roomNames) {
  const std::string shown = kRunRoom;
  for (const std::string& name : roomNames) {
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
      const std::size_t end = at + name.size();
      if (end < text.size() && text[end] != '/') {
        at = end;
        continue;
      }
      text.replace(at, name.size(), shown);
      at += shown.size();
    }
  }
  return text;
}

}  // namespace

namespace {

// Kills a run's init, and with it everything of its PID namespace, and
// reaps it: true once none of their processes is left (the pidfd is
// readable only then; ECHILD: someone else reaped it).
bool KillInit(int pidfd) noexcept {
  syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
  siginfo_t info{};
  int r;
  while ((r = waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED)) != 0 && errno == EINTR) {
  }
  return r == 0 || errno == ECHILD;
}

}  // namespace

// A kept init (RunSandboxes) and what it reads from Velkor's memory for as
// long as it lives.
struct ContainedProcess::Sandbox {
  std::vector<PlannedViewStep> Shared;  // the view every run of it shares
  std::shared_ptr<const UniqueFd> Skeleton;
  std::vector<run::ViewStep> Steps;
  run::KeptPlan Plan{};
  pid_t Pid = -1;
  UniqueFd Pidfd, Control;
  pid_t Thread = 0;  // the thread that made it, which it dies with
  void* Stack = MAP_FAILED;
  std::size_t StackSize = 2 * kGuardSize + kInitStackSize;

  ~Sandbox() { End(); }

  // Whether it still waits for runs.
  bool Alive() const {
    pollfd p{Pidfd.Get(), POLLIN, 0};
    return Pidfd.Valid() && poll(&p, 1, 0) == 0;
  }

  // Kills it with whatever it serves; true once none of its processes is
  // left. Its stack is kept for good when their end cannot be seen.
  bool End() noexcept {
    bool gone = true;
    if (Pidfd.Valid()) {
      gone = KillInit(Pidfd.Get());
      Pidfd.Reset();
    }
    Control.Reset();
    if (Stack != MAP_FAILED && gone) munmap(Stack, StackSize);
    Stack = MAP_FAILED;
    return gone;
  }

  // Starts the init and waits until it has built the view. False when it
  // could not, the init gone.
  bool Start() {
    Steps = InitSteps(Shared);
    Stack = mmap(nullptr, StackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (Stack == MAP_FAILED) return false;
    if (mprotect(Stack, kGuardSize, PROT_NONE) != 0) return false;
    Pipe channel = MakeGoChannel();
    Plan.View = Steps.data();
    std::fill(std::begin(Plan.Sources), std::end(Plan.Sources), -1);
    Plan.Sources[run::kGoFd] = channel.Read.Get();
    Plan.Sources[run::kSkeletonFd] = Skeleton->Get();
    // An empty network of its own, not the one a root Velkor's other runs
    // share: it leaves it for a new one after a run that left a socket.
    const int flags = CLONE_VM | CLONE_NEWPID | CLONE_NEWNS | CLONE_NEWIPC | CLONE_NEWNET | CLONE_PIDFD | SIGCHLD;
    int pidfd = -1;
    {
      AllSignalsBlocked blocked;
      Pid = clone(run::KeptRunInit, static_cast<char*>(Stack) + StackSize, flags, &Plan, &pidfd);
    }
    if (Pid < 0) return false;
    Pidfd.Reset(pidfd);
    Control = std::move(channel.Write);
    channel.Read.Reset();
    Thread = gettid();
    char ready = 0;
    return ReadFull(Control.Get(), &ready, 1);
  }
};

RunSandboxes::RunSandboxes() : unavailable_(geteuid() != 0) {}

RunSandboxes::~RunSandboxes() = default;

std::unique_ptr<RunSandboxes::Sandbox> RunSandboxes::Take(const std::vector<PlannedViewStep>& shared,
                                                          const std::shared_ptr<const UniqueFd>& skeleton, int uid,
                                                          int gid) {
  {
    const std::lock_guard lock(mutex_);
    if (unavailable_) return nullptr;
    const pid_t thread = gettid();
    for (auto it = idle_.begin(); it != idle_.end(); ++it) {
      const run::KeptPlan& plan = (*it)->Plan;
      if ((*it)->Shared != shared || (*it)->Skeleton != skeleton || (*it)->Thread != thread || plan.RunUid != uid ||
          plan.RunGid != gid)
        continue;
      std::unique_ptr<Sandbox> sandbox = std::move(*it);
      idle_.erase(it);
      if (sandbox->Alive()) return sandbox;
      break;  // its thread went: a new one
    }
  }
  auto sandbox = std::make_unique<Sandbox>();
  sandbox->Shared = shared;
  sandbox->Skeleton = skeleton;
  sandbox->Plan.RunUid = uid;
  sandbox->Plan.RunGid = gid;
  if (sandbox->Start()) return sandbox;
  // This machine cannot keep a view for its runs; each makes its own.
  const std::lock_guard lock(mutex_);
  unavailable_ = true;
  return nullptr;
}

void RunSandboxes::GiveBack(std::unique_ptr<Sandbox> sandbox) noexcept {
  // One for a series' compilations, one for its tests.
  constexpr std::size_t kMostIdle = 2;
  std::unique_ptr<Sandbox> ended;
  const std::lock_guard lock(mutex_);
  if (idle_.size() == kMostIdle) {
    ended = std::move(idle_.front());
    idle_.erase(idle_.begin());
  }
  idle_.push_back(std::move(sandbox));
}

namespace {

// Whether a kept init can give the program these streams: it cannot name a
// file of the machine by its own name alone (RunInit.cpp, RenameStream),
// as a run's own init does before its view is made.
bool KeptInitCanGive(const ProgramStart& start, const std::array<std::string, 3>& streamsInView) {
  const int streams[3] = {start.StdInput, start.StdOutput, start.StdError};
  for (std::size_t i = 0; i < 3; ++i) {
    struct stat st {};
    if (streamsInView[i].empty() && streams[i] >= 0 && (fstat(streams[i], &st) != 0 || S_ISREG(st.st_mode)))
      return false;
  }
  return true;
}

}  // namespace

int ContainedProcess::Channel() const { return sandbox_ ? sandbox_->Control.Get() : go_.Get(); }

int ContainedProcess::InitPidfd() const { return sandbox_ ? sandbox_->Pidfd.Get() : pidfd_.Get(); }

bool ContainedProcess::StartInSandbox(const ProgramStart& start, const std::vector<PlannedViewStep>& runPart,
                                      Launch& launch) {
  // Only with the whole containment: a program that kept the init's
  // account, or ran without the filter, could reach the init it leaves to
  // the next run (its limits, its priority).
  const InitPlan& plan = launch.Plan;
  if (!start.Sandboxes || !launch.Skeleton || launch.ScratchOptions.empty() || geteuid() != 0 ||
      !start.UseNetworkNamespace || plan.RunUid < 0 || !plan.SyscallFilter || !plan.OwnKeyring ||
      !KeptInitCanGive(start, launch.StreamsInView))
    return false;
  std::vector<PlannedViewStep> shared, own;
  if (!SplitForKeptInit(runPart, shared, own)) return false;
  std::unique_ptr<Sandbox> sandbox = start.Sandboxes->Take(shared, launch.Skeleton, plan.RunUid, plan.RunGid);
  if (!sandbox) return false;
  // The run's own part of the view, named on the kept root; put back
  // should the order not reach the init.
  std::vector<PlannedViewStep> whole = std::move(launch.PlannedView);
  auto useView = [&launch](std::vector<PlannedViewStep> steps) {
    launch.PlannedView = std::move(steps);
    launch.View = InitSteps(launch.PlannedView);
    launch.Plan.View = launch.View.data();
  };
  useView(std::move(own));
  // The order, with the run's own descriptors.
  run::RunOrder order{&launch.Plan, 0, 0};
  int fds[run::kOrderSlotCount];
  int count = 0;
  for (int i = 0; i < run::kOrderSlotCount; ++i) {
    const int fd = launch.Plan.Sources[run::kOrderSlots[i]];
    if (fd < 0) continue;
    order.Present |= 1u << i;
    fds[count++] = fd;
  }
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof fds)] = {};
  iovec io{&order, sizeof order};
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  if (count > 0) {
    const std::size_t bytes = sizeof(int) * static_cast<std::size_t>(count);
    message.msg_control = control;
    message.msg_controllen = CMSG_SPACE(bytes);
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(bytes);
    std::memcpy(CMSG_DATA(header), fds, bytes);
  }
  ssize_t sent;
  while ((sent = sendmsg(sandbox->Control.Get(), &message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
  }
  if (sent != static_cast<ssize_t>(sizeof order)) {
    useView(std::move(whole));  // the init went, and goes along
    return false;
  }
  pid_ = sandbox->Pid;
  sandboxes_ = start.Sandboxes;
  sandbox_ = std::move(sandbox);
  return true;
}

std::shared_ptr<ContainedProcess> ContainedProcess::CreateSuspended(const ProgramStart& start) {
  auto launch = std::make_unique<Launch>();
  namespace fs = std::filesystem;
  // A relative program name means the file beside Velkor, not one in the
  // program's working folder.
  std::error_code ec;
  launch->Program = start.AppName.empty() ? start.AppName : fs::absolute(start.AppName, ec).string();
  launch->WorkingDir = start.WorkingDir;
  launch->DiskLimit = start.DiskLimit;
  launch->JudgedProgram = start.JudgedProgram;
  launch->Args = start.Args;
  launch->Environment = start.Environment;
  const RunSupport& support = PrepareRunSupport();
  launch->ProgramInView = launch->Program;
  launch->WorkingDirInView = launch->WorkingDir;
  std::unique_ptr<RoomState> room;
  RoomUsage usage;
  std::vector<std::string> readOnlyRoomFiles;
  std::vector<std::pair<std::string, std::string>> storedRoomFiles;
  std::vector<PlannedViewStep> runPart;  // the view's own part, beside a skeleton
  InitPlan& plan = launch->Plan;
  plan.RunUid = start.UseRunAccount ? support.RunUid : -1;
  plan.RunGid = start.UseRunAccount ? support.RunGid : -1;
  if (start.UseView) {
    // Velkor's working folder is not in the view: the keeper names it.
    if (launch->WorkingDir.empty()) launch->WorkingDir = launch->WorkingDirInView = fs::current_path(ec).string();
    std::vector<std::string> shown = start.ReadOnlyFolders;
    if (!launch->Program.empty()) shown.push_back(fs::path(launch->Program).parent_path().string());
    if (!launch->WorkingDir.empty()) shown.push_back(launch->WorkingDir);
    if (!start.Room.empty()) {
      room = std::make_unique<RoomState>();
      room->Room = ResolvePath(start.Room, ec);
      room->HonestBytes = start.HonestRoomBytes;
      if (ec) throw std::system_error(ec, "cannot find the room of a run: " + start.Room);
      usage = MeasureRoom(room->Room, &room->Seen);
      if (const std::string name = ProgramKeptReadOnly(launch->Program, start.Room, room->Room); !name.empty())
        readOnlyRoomFiles.push_back(name);
      if (start.RoomFilesShown.size() > kMostRoomFilesShown)
        throw SystemError(E2BIG, "too many files shown to the run of " + launch->Program);
      for (const ProgramStart::ShownFile& file : start.RoomFilesShown) {
        struct stat st {};
        if (!IsPlainName(file.Name) || file.Source.empty() || file.Source.front() != '/')
          throw SystemError(EINVAL, "cannot show " + file.Source + " to the run of " + launch->Program);
        if (lstat(file.Source.c_str(), &st) != 0)
          throw SystemError(errno, "cannot show " + file.Source + " to the run of " + launch->Program);
        if (!S_ISREG(st.st_mode))
          throw SystemError(EINVAL, "cannot show " + file.Source + " to the run of " + launch->Program);
        if (std::find(readOnlyRoomFiles.begin(), readOnlyRoomFiles.end(), file.Name) == readOnlyRoomFiles.end())
          readOnlyRoomFiles.push_back(file.Name);
        ++usage.Entries;
        // A copy kept for another account would not be the run's to read.
        if (file.Kept && file.Kept->Uid == plan.RunUid && file.Kept->Gid == plan.RunGid) {
          std::erase_if(storedRoomFiles, [&](const auto& stored) { return stored.first == file.Name; });
          storedRoomFiles.emplace_back(file.Name, file.Kept->Name);
          launch->Kept.push_back(file.Kept);
          room->Placed.push_back(file.Name);
          continue;
        }
        room->Shown.push_back(file);
        usage.Bytes += RoomBytesOf(static_cast<std::uint64_t>(st.st_size));
      }
      const std::vector<std::string> names = RoomNames(start.Room, room->Room);
      launch->ProgramInView = AsTheRunSeesIt(launch->Program, names);
      launch->WorkingDirInView = AsTheRunSeesIt(launch->WorkingDir, names);
      for (std::string& arg : launch->Args) arg = AsTheRunSeesIt(arg, names);
      for (std::size_t i = 0; i < start.RoomStreams.size(); ++i)
        if (IsPlainName(start.RoomStreams[i])) launch->StreamsInView[i] = std::string(kRunRoom) + "/" + start.RoomStreams[i];
    }
    PlannedView view = ResolveRunView(shown, start.Room, readOnlyRoomFiles, start.HiddenFolders, storedRoomFiles);
    if (start.ViewSkeletons) launch->Skeleton = start.ViewSkeletons->Find(view.Skeleton);
    if (launch->Skeleton) {
      runPart = view.Run;
      launch->PlannedView = {{run::kViewSkeleton, kViewStaging, ""}};
      launch->PlannedView.insert(launch->PlannedView.end(), view.Run.begin(), view.Run.end());
    } else {
      launch->PlannedView = view.Steps();
    }
    // The jury's home and temporary folders are not there.
    SetVariable(launch->Environment, "HOME", "/tmp");
    SetVariable(launch->Environment, "TMPDIR", "/tmp");
    launch->ScratchOptions = ScratchOptions(usage, start.DiskLimit);
  } else if (!start.RoomFilesShown.empty()) {
    throw SystemError(EINVAL, "files can be shown only in the view of a run: " + launch->Program);
  }
  launch->Argv = PointerArray(launch->Args);
  launch->Envp = PointerArray(launch->Environment);
  // The groups are made before the run, so that the program's process can
  // join them.
  std::unique_ptr<RunControlGroup> groups;
  if (start.UseControlGroups && !PrepareControlGroups().Folders.empty())
    groups = start.GroupPool ? start.GroupPool->Take() : std::make_unique<RunControlGroup>();
  launch->View = InitSteps(launch->PlannedView);

  UniqueFd null(open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!null.Valid()) throw SystemError(errno, "cannot open /dev/null");
  Pipe errors = MakePipe();
  Pipe status = MakePipe();

  plan.Program = launch->ProgramInView.c_str();
  plan.Argv = launch->Argv.data();
  plan.Envp = launch->Envp.data();
  plan.WorkingDir = launch->WorkingDirInView.c_str();
  plan.View = launch->View.data();
  plan.ScratchOptions = launch->ScratchOptions.c_str();
  plan.NiceIncrement = start.NiceIncrement;
  const int streams[3] = {start.StdInput, start.StdOutput, start.StdError};
  for (int i = 0; i < 3; ++i) {
    const std::string& file = launch->StreamsInView[static_cast<std::size_t>(i)];
    plan.StreamFiles[i] = file.empty() ? nullptr : file.c_str();
    plan.Sources[i] = streams[i] >= 0 && file.empty() ? streams[i] : null.Get();
  }
  plan.Sources[run::kGoFd] = -1;  // a run's own init only (below)
  plan.Sources[run::kErrorsFd] = errors.Write.Get();
  plan.Sources[run::kStatusFd] = status.Write.Get();
  const std::vector<int> joins = groups ? groups->JoinDescriptors() : std::vector<int>();
  for (int i = run::kFirstJoinFd; i < run::kNetworkFd; ++i) {
    const std::size_t at = static_cast<std::size_t>(i - run::kFirstJoinFd);
    plan.Sources[i] = at < joins.size() ? joins[at] : -1;
  }
  plan.Sources[run::kNetworkFd] = start.UseNetworkNamespace ? support.SharedNetwork.Get() : -1;
  plan.Sources[run::kSkeletonFd] = launch->Skeleton ? launch->Skeleton->Get() : -1;
  plan.OwnKeyring = start.UseOwnKeyring;
  // Without a memory group, what would hold memory outside the program's
  // address space and its scratch file system is refused as well, and a
  // judged program is kept to one process and few kernel buffers.
  const RunSyscallFilter& filter = PrepareRunSyscallFilter();
  plan.SyscallFilter = !start.UseSyscallFilter     ? nullptr
                       : MemoryGroupCounts(groups) ? filter.Program
                       : start.JudgedProgram       ? filter.JudgedPerProcessProgram
                                                   : filter.PerProcessMemoryProgram;
  plan.Sources[run::kStoreFd] = launch->Kept.empty() ? -1 : ShownFileStore::Instance().Fd();
  const bool needUserNamespace = geteuid() != 0;
  if (needUserNamespace) {
    launch->UidMap = IdMapLine(geteuid());
    launch->GidMap = IdMapLine(getegid());
  }
  plan.UidMap = launch->UidMap.c_str();
  plan.GidMap = launch->GidMap.c_str();
  char* initStackTop = launch->MapStacks();

  // Made first: once an init runs, nothing may fail before the process
  // owns the memory the init reads.
  std::shared_ptr<ContainedProcess> process(new ContainedProcess);
  // What the process holds of the run once its init runs. Only the init's
  // copies of the reporting pipes may stay open: ours would hide the end of
  // file that reports a successful exec.
  auto takeOver = [&] {
    process->launch_ = std::move(launch);
    process->errors_ = std::move(errors.Read);
    process->status_ = std::move(status.Read);
    process->groups_ = std::move(groups);
    process->groupPool_ = start.GroupPool;
    errors.Write.Reset();
    status.Write.Reset();
    if (start.UseView) process->FillRoom(std::move(room));
    return process;
  };
  if (start.UseView && process->StartInSandbox(start, runPart, *launch)) return takeOver();
  // A run's own init: its own channel.
  Pipe go = MakeGoChannel();
  plan.Sources[run::kGoFd] = go.Read.Get();

  // An IPC namespace of its own too: System V shared memory and message
  // queues outlive their processes, and would hold the machine's memory
  // after the run; the namespace takes them along when the run ends.
  int flags = CLONE_NEWPID | CLONE_NEWNS | CLONE_NEWIPC | CLONE_PIDFD | SIGCHLD;
  if (needUserNamespace) flags |= CLONE_NEWUSER;
  if (start.UseNetworkNamespace && !support.SharedNetwork.Valid() && support.NetworkPerRun) flags |= CLONE_NEWNET;
  // Like a thread: the init shares our memory, so starting it copies no
  // page table of Velkor however large Velkor is. Not when it must make
  // itself dumpable to map its identity: that flag belongs to the memory,
  // and Velkor's must stay as it is.
  plan.OwnMemory = needUserNamespace && prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 1;
  if (!plan.OwnMemory) flags |= CLONE_VM;
  int pidfd = -1;
  pid_t pid;
  {
    AllSignalsBlocked blocked;
    pid = clone(run::RunInit, initStackTop, flags, &plan, &pidfd);
  }
  if (pid < 0) throw RunRefused(errno, run::kStepNamespaces, "cannot create an isolated run for the program");
  process->pid_ = pid;
  process->pidfd_.Reset(pidfd);
  process->go_ = std::move(go.Write);
  // The init has its own copy: ours would hide the end of the channel when
  // the init fails before its scratch is ready, and the keeper would wait
  // for ever.
  go.Read.Reset();
  return takeOver();
}

void ContainedProcess::FillRoom(std::unique_ptr<RoomState> room) {
  // The init says when the scratch file system is ready; a run that ended
  // instead says why.
  char ready = 0;
  if (!ReadFull(Channel(), &ready, 1)) {
    StartReport report{};
    if (!ReadFull(errors_.Get(), &report, sizeof report)) report = {run::kStageInit, EPIPE, run::kStepUnknown};
    ThrowInitFailure(report, launch_->Program);
  }
  // Kept also without a room: it tells whether the run filled its scratch.
  room_.Reset(static_cast<int>(syscall(SYS_pidfd_getfd, InitPidfd(), run::kRoomFd, 0)));
  if (!room_.Valid())
    throw RunRefused(errno, run::kStepRoomReach, "cannot reach the room of the run of " + launch_->Program);
  if (!room) return;
  room->Before = platform::FillRoom(room->Room, room_.Get(), launch_->Plan.RunUid, launch_->Plan.RunGid, &room->Seen);
  // Counted as the room's own, the files put in the run's copy alone never
  // come back: shown read-only, the run can neither change nor delete them.
  for (const ProgramStart::ShownFile& file : room->Shown)
    AddToRoom(file.Source, room_.Get(), file.Name, launch_->Plan.RunUid, launch_->Plan.RunGid, room->Before);
  for (const std::string& name : room->Placed)
    AddPlaceToRoom(room_.Get(), name, launch_->Plan.RunUid, launch_->Plan.RunGid, room->Before);
  roomState_ = std::move(room);
}

void ContainedProcess::ReturnRoom() {
  Terminate();
  if (!roomState_ || roomState_->Returned || !room_.Valid()) return;
  roomState_->Returned = true;
  platform::ReturnRoom(room_.Get(), roomState_->Room, roomState_->Before, roomState_->HonestBytes);
}

bool ContainedProcess::ScratchFull() const {
  if (!room_.Valid()) return false;
  struct statfs fs {};
  return fstatfs(room_.Get(), &fs) == 0 && (fs.f_bavail == 0 || fs.f_ffree == 0);
}

std::uint64_t ContainedProcess::ScratchSizeWithin(std::uint64_t limit) const {
  struct statfs fs {};
  if (!room_.Valid() || fstatfs(room_.Get(), &fs) != 0) return 0;  // no scratch: a run without the view
  const std::uint64_t diskLimit = launch_->DiskLimit;
  if (diskLimit != 0 && diskLimit <= limit) return 0;  // it holds no more already
  const std::uint64_t used = static_cast<std::uint64_t>(fs.f_blocks - fs.f_bfree) * fs.f_bsize;
  return used + limit;
}

std::uint64_t ContainedProcess::ScratchInodesWithin(std::uint64_t limit) const {
  // One more file per 16 KiB of the limit (4096 under 64 MiB, never fewer
  // than 256): with its attributes the kernel lets each take a KiB of
  // memory, so they add at most a sixteenth of the limit.
  constexpr std::uint64_t kBytesPerFile = 16 << 10, kFewest = 256, kMost = 65536;
  struct statfs fs {};
  if (!room_.Valid() || fstatfs(room_.Get(), &fs) != 0) return 0;
  const std::uint64_t more = std::clamp(limit / kBytesPerFile, kFewest, kMost);
  return static_cast<std::uint64_t>(fs.f_files - fs.f_ffree) + more;
}

ContainedProcess::~ContainedProcess() { Terminate(); }

bool ContainedProcess::ApplyLimits(const JobLimits& limits) {
  if (resumed_) return false;
  limits_ = limits;
  return true;
}

bool ContainedProcess::Resume(StartFailure& failure) {
  GoMessage go{};
  go.ProcessMemoryLimit = limits_.ProcessMemoryLimit;
  go.FileSizeLimit = limits_.FileSizeLimit;
  const bool memoryGroup = MemoryGroupCounts(groups_), taskGroup = groups_ && PrepareControlGroups().Tasks;
  if (groups_) {
    try {
      groups_->SetLimits(limits_.ProcessMemoryLimit, kRunTaskLimit);
    } catch (...) {
      resumed_ = true;  // the init, never started, dies with the run
      throw;
    }
  }
  const std::uint64_t limit = limits_.ProcessMemoryLimit;
  if (limit != 0) go.StackStartLimit = StackStartLimitFor(limit);
  // Each descriptor may hold a pipe's buffer: few of them bound all.
  if (launch_->JudgedProgram && !memoryGroup) go.OpenFileLimit = kJudgedOpenFileLimit;
  if (limit != 0 && !memoryGroup) {
    go.AddressSpaceLimit = AddressSpaceLimitFor(limit);
    if (const std::uint64_t size = ScratchSizeWithin(limit); size != 0)
      std::snprintf(go.ScratchSize, sizeof go.ScratchSize, "%llu", static_cast<unsigned long long>(size));
    if (const std::uint64_t inodes = ScratchInodesWithin(limit); inodes != 0)
      std::snprintf(go.ScratchInodes, sizeof go.ScratchInodes, "%llu", static_cast<unsigned long long>(inodes));
  }
  // A run without the view gets a /dev/shm of its own: what the program
  // leaves there goes with the run, and it holds no more than the memory
  // limit (or, without one, what the run may write in all).
  const std::uint64_t shmSize = limit != 0 ? limit : launch_->DiskLimit;
  if (shmSize != 0) {
    std::snprintf(go.ShmOptions, sizeof go.ShmOptions, "size=%llu,nr_inodes=1024,mode=1777",
                  static_cast<unsigned long long>(shmSize));
  } else {
    std::snprintf(go.ShmOptions, sizeof go.ShmOptions, "mode=1777");
  }
  // The run's init counts too: it is of the same user in the same namespace.
  if (!taskGroup) go.TaskLimit = kRunTaskLimit + 1;
  ssize_t sent;
  do sent = send(Channel(), &go, sizeof go, MSG_NOSIGNAL);
  while (sent < 0 && errno == EINTR);
  const int sendErrno = errno;
  go_.Reset();
  resumed_ = true;
  StartReport report{};
  if (sent != static_cast<ssize_t>(sizeof go)) {
    // The init is gone; what it reported before says why, and without a
    // word it failed itself, not the program.
    if (!ReadFull(errors_.Get(), &report, sizeof report))
      report = {run::kStageInit, sent < 0 ? sendErrno : EPIPE, run::kStepUnknown};
  } else if (!ReadFull(errors_.Get(), &report, sizeof report)) {
    return true;  // exec'ed
  }
  if (report.Stage == run::kStageInit) ThrowInitFailure(report, launch_->Program);
  failure.Code = report.Stage == run::kStageChdir ? kErrorDirectory : ErrorCodeFromErrno(report.Errno);
  failure.Message = SystemErrorMessage(failure.Code);
  return false;
}

ContainedProcess::WaitResult ContainedProcess::Wait(std::uint32_t timeoutMs, int& status) {
  const bool infinite = timeoutMs == kInfinite;
  const std::int64_t deadline = MonotonicMs() + timeoutMs;
  for (;;) {
    int wait = -1;
    if (!infinite) {
      const std::int64_t left = deadline - MonotonicMs();
      if (left <= 0) wait = 0;
      else wait = left > INT_MAX ? INT_MAX : static_cast<int>(left);
    }
    // A kept init tells the status once nothing of the run is left; a
    // run's own init, just before it exits with the rest of the run.
    pollfd p{sandbox_ ? status_.Get() : pidfd_.Get(), POLLIN, 0};
    int n = poll(&p, 1, wait);
    if (n < 0) {
      if (errno == EINTR) continue;
      status = errno;
      return WaitResult::Failed;
    }
    if (n > 0) break;
    if (!infinite && MonotonicMs() >= deadline) {
      if (!groups_ || !groups_->OutOfMemoryKill()) return WaitResult::TimedOut;
      status = SIGKILL;  // a process of the run went past the memory limit
      return WaitResult::Exited;
    }
  }
  // Init exits right after it has written the program's status.
  if (!ReadFull(status_.Get(), &status, sizeof status)) {
    status = ECHILD;
    return WaitResult::Failed;
  }
  statusRead_ = sandbox_ != nullptr;
  // Whichever process the kernel killed for memory, the run failed.
  if (groups_ && groups_->OutOfMemoryKill() && !(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL))
    status = SIGKILL;
  // A run that filled its scratch file system failed as one that wrote a
  // file past its limit, whatever the program made of the failed writes.
  else if (!WIFSIGNALED(status) && ScratchFull())
    status = SIGXFSZ;
  return WaitResult::Exited;
}

void ContainedProcess::Terminate() {
  if (sandbox_) {
    allGone_ = statusRead_ || sandbox_->End();
    if (statusRead_) {
      sandboxes_->GiveBack(std::move(sandbox_));
    } else if (!allGone_) {
      // Its processes may still use what it and the run read.
      (void)sandbox_.release();
      (void)launch_.release();
    }
    sandbox_.reset();
    reaped_ = true;
  }
  if (pidfd_.Valid() && !reaped_) {
    // The run's processes may use the launch memory for as long as they
    // live: kept for good when their end could not be confirmed.
    allGone_ = KillInit(pidfd_.Get());
    if (!allGone_) (void)launch_.release();
    reaped_ = true;
  }
  launch_.reset();
  // Groups whose run may still have a process are never reused.
  if (groups_ && groupPool_ && allGone_)
    groupPool_->GiveBack(std::move(groups_));
  else if (groups_)
    groups_->Remove();
  groups_.reset();
  pidfd_.Reset();
  go_.Reset();
  errors_.Reset();
  status_.Reset();
}

Job::~Job() {
  for (auto& weak : processes_)
    if (auto process = weak.lock()) process->Terminate();
}

bool Job::Assign(const std::shared_ptr<ContainedProcess>& process) {
  if (!process || !process->ApplyLimits(Limits)) return false;
  processes_.push_back(process);
  return true;
}

std::int64_t ExitCodeFromWaitStatus(int status) {
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

UniqueFd OpenRedirection(const std::string& name, bool forWriting, int& err) {
  namespace fs = std::filesystem;
  err = 0;
  const bool isNull = name.size() == 3 && (name[0] | 32) == 'n' && (name[1] | 32) == 'u' &&
                      (name[2] | 32) == 'l';
  if (isNull || !forWriting) {
    UniqueFd fd(open(isNull ? "/dev/null" : name.c_str(), (forWriting ? O_WRONLY : O_RDONLY) | O_CLOEXEC));
    if (!fd.Valid()) err = errno;
    return fd;
  }
  std::error_code ec;
  const fs::path folder = fs::path(name).parent_path();
  if (!folder.empty() && !fs::is_directory(folder, ec)) {
    fs::create_directories(folder, ec);
    if (ec) {
      err = ec.value();
      return UniqueFd();
    }
  }
  // Made new, so that nothing planted at the name (a link to another file,
  // a folder left by a crash) is written through or stops the run.
  for (int attempt = 0; attempt < 3; ++attempt) {
    UniqueFd fd(open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd.Valid() || errno != EEXIST) {
      if (!fd.Valid()) err = errno;
      return fd;
    }
    fs::remove_all(name, ec);  // never follows a link
    if (ec) {
      err = ec.value();
      return UniqueFd();
    }
  }
  err = EEXIST;
  return UniqueFd();
}

namespace {

// Which file each folder and device node a skeleton copies is now; false
// when one is missing.
bool IdentitiesOf(const std::vector<PlannedViewStep>& skeleton, std::vector<std::pair<dev_t, ino_t>>& out) {
  out.clear();
  for (const PlannedViewStep& step : skeleton) {
    if (step.Kind != run::kViewTakeTree && step.Kind != run::kViewTakeNode) continue;
    struct stat st {};
    if (stat(step.Path.c_str(), &st) != 0) return false;
    out.emplace_back(st.st_dev, st.st_ino);
  }
  return true;
}

// Builds a skeleton in a thread of its own, which alone works inside it.
// -errno on failure.
long BuildSkeleton(const std::vector<PlannedViewStep>& skeleton, UniqueFd& tree) {
  // Places on the new root are named relative to it; its own making and
  // sealing are the builder's.
  const std::string staging = std::string(kViewStaging) + "/";
  std::vector<PlannedViewStep> inside;
  for (const PlannedViewStep& step : skeleton) {
    if (step.Kind == run::kViewRoot || step.Kind == run::kViewSeal) continue;
    const bool onRoot = step.Path.starts_with(staging) && step.Kind != run::kViewTakeTree &&
                        step.Kind != run::kViewTakeNode && step.Kind != run::kViewTakeRoomFile &&
                        step.Kind != run::kViewTakeStoredFile;
    inside.push_back({step.Kind, onRoot ? "./" + step.Path.substr(staging.size()) : step.Path, step.Target});
  }
  const std::vector<run::ViewStep> steps = InitSteps(inside);
  long result = -EINVAL;
  std::thread builder([&] { result = unshare(CLONE_FS) != 0 ? -errno : run::MakeViewSkeleton(steps.data()); });
  builder.join();
  if (result < 0) return result;
  tree.Reset(static_cast<int>(result));
  // Each run copies the skeleton into its own namespace: a kernel that
  // cannot copy a tree that lies in no namespace has no use for one.
  const UniqueFd copy(static_cast<int>(syscall(SYS_open_tree, tree.Get(), "",
                                               OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC | AT_RECURSIVE | AT_EMPTY_PATH)));
  return copy.Valid() ? 0 : -errno;
}

// How many skeletons a series keeps: a judging run needs one for its
// compilations per language and one for its tests.
constexpr std::size_t kMostSkeletons = 4;

}  // namespace

struct RunViewSkeletons::Kept {
  std::vector<PlannedViewStep> Steps;
  std::vector<std::pair<dev_t, ino_t>> Identities;
  std::shared_ptr<const UniqueFd> Tree;
};

RunViewSkeletons::RunViewSkeletons() : unavailable_(geteuid() != 0) {}

RunViewSkeletons::~RunViewSkeletons() = default;

std::shared_ptr<const UniqueFd> RunViewSkeletons::Find(const std::vector<PlannedViewStep>& skeleton) {
  const std::lock_guard lock(mutex_);
  if (unavailable_) return nullptr;
  std::vector<std::pair<dev_t, ino_t>> identities;
  if (!IdentitiesOf(skeleton, identities)) return nullptr;  // a folder just went: the run says so itself
  auto kept = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.Steps == skeleton; });
  if (kept != kept_.end() && kept->Identities == identities) return kept->Tree;
  if (kept != kept_.end()) kept_.erase(kept);
  auto tree = std::make_shared<UniqueFd>();
  if (const long r = BuildSkeleton(skeleton, *tree); r != 0) {
    // Not for want of a folder, which the run reports: this machine cannot
    // give runs a skeleton at all.
    if (r != -ENOENT && r != -ENOTDIR) unavailable_ = true;
    return nullptr;
  }
  if (kept_.size() == kMostSkeletons) kept_.erase(kept_.begin());
  kept_.push_back({skeleton, std::move(identities), tree});
  return tree;
}

int CheckRunView(const std::string& room, std::string* refused) {
  ProgramStart start;  // no program: the run ends where it would start one
  start.Room = room;
  // A program runs in its room. Without a working folder the run would show
  // Velkor's own (the folder it was started from, often the jury's closed
  // home), which says nothing about the runs to come; without a room, a
  // folder every view shows anyway stands in.
  start.WorkingDir = room.empty() ? "/usr" : room;
  if (refused) refused->clear();
  try {
    const std::shared_ptr<ContainedProcess> run = ContainedProcess::CreateSuspended(start);
    StartFailure missingProgram;
    run->Resume(missingProgram);
  } catch (const RunRefused& e) {
    if (refused) *refused = e.Step();
    return e.code().value() != 0 ? e.code().value() : EIO;
  } catch (const std::system_error& e) {
    return e.code().value() != 0 ? e.code().value() : EIO;
  }
  return 0;
}

}  // namespace velkor::platform
