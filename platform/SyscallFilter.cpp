#include "platform/SyscallFilter.h"

#include <fcntl.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/UniqueFd.h"
#include "platform/SystemErrors.h"

namespace velkor::platform {
namespace {

// What a refused call answers.
constexpr int kRefusal = ENOSYS;

// Refused with any arguments. Names libseccomp does not know for an
// architecture are left out there (kexec_file_load has no i386 number).
constexpr std::string_view kRefused[] = {
    // the kernel's key store
    "add_key", "keyctl", "request_key",
    // kernel interfaces a judged program never needs
    "io_uring_setup", "io_uring_enter", "io_uring_register", "bpf", "perf_event_open", "userfaultfd",
    "kexec_load", "kexec_file_load", "init_module", "finit_module", "delete_module",
    // new namespaces; clone3's flags lie in memory a filter cannot read, and
    // the C library falls back to clone when it is missing
    "unshare", "setns", "clone3",
    // what only a privileged process may do
    "mount", "umount2", "pivot_root", "chroot", "open_tree", "move_mount", "fsopen", "fsconfig", "fsmount",
    "fspick", "mount_setattr", "open_by_handle_at", "swapon", "swapoff", "reboot", "acct", "settimeofday",
    "clock_settime", "clock_adjtime", "adjtimex", "syslog", "quotactl", "iopl", "ioperm", "vhangup",
    "lookup_dcookie", "fanotify_init", "nfsservctl", "uselib",
};

// Refused as well where no memory control group counts all of a run's
// memory: each makes something that holds memory outside every address
// space and outside the run's scratch file system. Only the calls that
// make one: a run's IPC namespace starts empty, so there is nothing else to
// attach or send to.
constexpr std::string_view kRefusedWithoutMemoryGroup[] = {
    "memfd_create", "memfd_secret", "shmget", "msgget", "semget", "mq_open",
};

// Refused as well to a judged program where no memory control group counts
// its run: each makes kernel memory for the program outside its address
// space, where no per-process limit reaches it, beyond what its few
// descriptors hold. A contest program needs none of them: sockets other
// than a pair (there is no network to reach) and larger socket buffers (a
// pair whose ends asked for the largest holds megabytes; the Java
// runtime's file channels need a pair, with the default buffers), inotify
// (each watch pins kernel memory, counted against the jury's whole
// account only) and vmsplice (its pipe buffers would keep whole huge
// pages of memory the program has let go). Pipes and socket pairs stay:
// the program's few descriptors bound them.
constexpr std::string_view kRefusedToJudgedProgram[] = {
    "socket", "setsockopt", "inotify_init", "inotify_init1", "vmsplice",
};

// fcntl's commands a judged program is refused in that mode, each with the
// answer the kernel gives when it has no more of that to give: a pipe
// made larger than the default (up to 1 MiB a pipe, EPERM) and record
// locks (ENOLCK), which split into as many kernel records as the program
// locks ranges of one file, with no limit of their own.
struct RefusedCommand {
  std::uint64_t Command;
  int Errno;
};
constexpr RefusedCommand kFcntlRefusedToJudgedProgram[] = {
    {F_SETPIPE_SZ, EPERM}, {F_SETLK, ENOLCK}, {F_SETLKW, ENOLCK}, {F_OFD_SETLK, ENOLCK}, {F_OFD_SETLKW, ENOLCK},
};

// i386's 64-bit record locks have numbers of their own there (F_SETLK64,
// F_SETLKW64); x86-64 and x32 have only the ones above.
constexpr std::uint64_t kSetLk64I386 = 13, kSetLkw64I386 = 14;

// What a refused process creation answers: the run's task limit reached.
constexpr int kNoProcess = EAGAIN;

// mmap's flags that make memory the kernel's data limit does not count,
// where no memory control group counts it either: anonymous shared memory
// (MAP_SHARED_VALIDATE holds MAP_SHARED's bit) and mappings that grow down
// as a stack does. Each is refused with ENOMEM, a failed allocation.
constexpr std::uint64_t kSharedAnonymous = MAP_SHARED | MAP_ANONYMOUS;
constexpr std::uint64_t kGrowsDown = MAP_GROWSDOWN;

// clone() is refused only with one of these flags.
constexpr std::uint64_t kNamespaceFlags[] = {CLONE_NEWNS,  CLONE_NEWCGROUP, CLONE_NEWUTS, CLONE_NEWIPC,
                                             CLONE_NEWUSER, CLONE_NEWPID,   CLONE_NEWNET};

struct ContextDeleter {
  void operator()(void* ctx) const { seccomp_release(ctx); }
};
using Context = std::unique_ptr<void, ContextDeleter>;

// Rules refusing the named calls with any arguments; "" or what could not
// be done.
template <std::size_t N>
std::string Refuse(scmp_filter_ctx ctx, const std::string_view (&names)[N]) {
  for (const std::string_view name : names) {
    const int nr = seccomp_syscall_resolve_name(std::string(name).c_str());
    if (nr == __NR_SCMP_ERROR) return "không biết lời gọi hệ thống " + std::string(name);
    if (const int r = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(kRefusal), nr, 0); r != 0)
      return "không chặn được " + std::string(name) + ": " + ErrnoMessage(-r);
  }
  return "";
}

// Rules refusing with ENOMEM the mappings the data limit does not count,
// made by Call, which takes mmap's flags in its fourth argument on ctx's
// architectures; "" or what could not be done.
std::string RefuseUncountedMappings(scmp_filter_ctx ctx, const char* call) {
  const int nr = seccomp_syscall_resolve_name(call);
  if (nr == __NR_SCMP_ERROR) return "không biết lời gọi hệ thống " + std::string(call);
  for (const std::uint64_t flags : {kSharedAnonymous, kGrowsDown})
    if (const int r = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(ENOMEM), nr, 1, SCMP_A3(SCMP_CMP_MASKED_EQ, flags, flags));
        r != 0)
      return "không chặn được " + std::string(call) + " cho vùng nhớ ngoài giới hạn dữ liệu: " + ErrnoMessage(-r);
  return "";
}

// Rules refusing a judged program, on ctx's conventions, what it needs
// only to hold memory outside its address space: a second process (any
// clone() that makes no thread, fork and vfork; clone3 is refused to
// every run), the calls of kRefusedToJudgedProgram and the fcntl commands
// of kFcntlRefusedToJudgedProgram, made through fcntl, or through Fcntl64
// where the convention has it, with its own numbers for the 64-bit record
// locks (Locks64). "" or what could not be done.
std::string RefuseToJudgedProgram(scmp_filter_ctx ctx, const char* fcntl64,
                                  std::initializer_list<std::uint64_t> locks64) {
  for (const char* call : {"fork", "vfork"})
    if (const int r = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(kNoProcess), seccomp_syscall_resolve_name(call), 0); r != 0)
      return "không chặn được " + std::string(call) + ": " + ErrnoMessage(-r);
  if (const int r = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(kNoProcess), SCMP_SYS(clone), 1,
                                     SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0));
      r != 0)
    return "không chặn được clone tạo tiến trình: " + ErrnoMessage(-r);
  if (std::string problem = Refuse(ctx, kRefusedToJudgedProgram); !problem.empty()) return problem;
  // The kernel reads the command as 32 bits: the upper ones must not hide it.
  constexpr std::uint64_t kCommandBits = 0xFFFFFFFFu;
  for (const char* call : {"fcntl", fcntl64}) {
    if (call == nullptr) continue;
    const int nr = seccomp_syscall_resolve_name(call);
    if (nr == __NR_SCMP_ERROR) return "không biết lời gọi hệ thống " + std::string(call);
    auto refuse = [&](std::uint64_t command, int answer) {
      return seccomp_rule_add(ctx, SCMP_ACT_ERRNO(answer), nr, 1, SCMP_A1(SCMP_CMP_MASKED_EQ, kCommandBits, command));
    };
    for (const RefusedCommand& refused : kFcntlRefusedToJudgedProgram)
      if (const int r = refuse(refused.Command, refused.Errno); r != 0)
        return "không chặn được lệnh " + std::to_string(refused.Command) + " của " + call + ": " + ErrnoMessage(-r);
    for (const std::uint64_t command : locks64)
      if (const int r = refuse(command, ENOLCK); r != 0)
        return "không chặn được lệnh " + std::to_string(command) + " của " + call + ": " + ErrnoMessage(-r);
  }
  return "";
}

// The rules every run's filter has; "" or what could not be done.
std::string AddRules(scmp_filter_ctx ctx) {
  if (std::string problem = Refuse(ctx, kRefused); !problem.empty()) return problem;
  for (const std::uint64_t flag : kNamespaceFlags)
    if (const int r =
            seccomp_rule_add(ctx, SCMP_ACT_ERRNO(kRefusal), SCMP_SYS(clone), 1, SCMP_A0(SCMP_CMP_MASKED_EQ, flag, flag));
        r != 0)
      return "không chặn được clone với không gian tên mới: " + ErrnoMessage(-r);
  return "";
}

// The filter as the kernel reads it, through a memory file: this libseccomp
// writes its program only to a descriptor. "" or what could not be done.
std::string Export(scmp_filter_ctx ctx, std::vector<sock_filter>& program) {
  const UniqueFd memory(static_cast<int>(memfd_create("velkor-run-filter", MFD_CLOEXEC)));
  if (!memory.Valid()) return "không tạo được file trong bộ nhớ: " + ErrnoMessage(errno);
  if (const int r = seccomp_export_bpf(ctx, memory.Get()); r != 0)
    return "không xuất được bộ lọc: " + ErrnoMessage(-r);
  struct stat st {};
  if (fstat(memory.Get(), &st) != 0 || st.st_size <= 0 || st.st_size % sizeof(sock_filter) != 0)
    return "bộ lọc xuất ra không gồm trọn các lệnh";
  program.resize(static_cast<std::size_t>(st.st_size) / sizeof(sock_filter));
  if (pread(memory.Get(), program.data(), static_cast<std::size_t>(st.st_size), 0) != st.st_size)
    return "không đọc lại được bộ lọc đã xuất";
  return "";
}

// "" when the kernel runs filters that make a call fail with an errno.
std::string KernelSupport() {
  std::uint32_t action = SECCOMP_RET_ERRNO;
  if (syscall(SYS_seccomp, SECCOMP_GET_ACTION_AVAIL, 0, &action) == 0) return "";
  return "nhân hệ điều hành không có bộ lọc lời gọi hệ thống: " + ErrnoMessage(errno);
}

// An empty filter for the calling conventions Arches alone; null when
// libseccomp cannot make one.
Context NewFilter(std::initializer_list<std::uint32_t> arches) {
  Context ctx(seccomp_init(SCMP_ACT_ALLOW));
  if (!ctx) return ctx;
  // The run sets "no new privileges" itself, before the filter.
  seccomp_attr_set(ctx.get(), SCMP_FLTATR_CTL_NNP, 0);
  // Calls sorted into a tree rather than tried in a row: when a run
  // installs the filter the kernel tries it on every call number once (to
  // let through what is always allowed without running it again), which
  // takes a quarter as long on the tree. Only speed depends on it.
  seccomp_attr_set(ctx.get(), SCMP_FLTATR_CTL_OPTIMIZE, 2);
  for (const std::uint32_t arch : arches)
    if (const int r = seccomp_arch_add(ctx.get(), arch); r != 0 && r != -EEXIST) return nullptr;
  if (std::find(arches.begin(), arches.end(), SCMP_ARCH_NATIVE) == arches.end() &&
      seccomp_arch_remove(ctx.get(), SCMP_ARCH_NATIVE) != 0)
    return nullptr;
  return ctx;
}

// Which rules a filter program has beside those of every run.
enum class Rules {
  Base,
  PerProcessMemory,  // for runs without a memory control group
  JudgedPerProcess,  // those, and the judged program's own in such runs
};

// One filter program, kept for the life of the process. "" or what could
// not be done.
std::string BuildProgram(Rules rules, std::vector<sock_filter>& program, sock_fprog& fprog) {
  const bool perProcessMemory = rules != Rules::Base;
  // The conventions a program may call the kernel with on this machine.
  // x86-64 and x32 name the same calls and take mmap's flags alike; i386
  // takes them in mmap2, and its old mmap reads all its arguments from
  // memory, where a filter cannot look: it is refused outright there, and
  // nothing that runs on this machine still calls it. libseccomp adds a
  // rule to every convention of a filter, so i386 gets its own, merged in.
  const Context wide = NewFilter({SCMP_ARCH_NATIVE, SCMP_ARCH_X32});
  Context i386 = NewFilter({SCMP_ARCH_X86});
  if (!wide || !i386) return "libseccomp không tạo được bộ lọc";
  std::string problem = AddRules(wide.get());
  if (problem.empty()) problem = AddRules(i386.get());
  if (problem.empty() && perProcessMemory) {
    problem = Refuse(wide.get(), kRefusedWithoutMemoryGroup);
    if (problem.empty()) problem = Refuse(i386.get(), kRefusedWithoutMemoryGroup);
    if (problem.empty()) problem = RefuseUncountedMappings(wide.get(), "mmap");
    if (problem.empty()) problem = RefuseUncountedMappings(i386.get(), "mmap2");
    if (problem.empty()) {
      if (const int r = seccomp_rule_add(i386.get(), SCMP_ACT_ERRNO(ENOMEM), SCMP_SYS(mmap), 0); r != 0)
        problem = "không chặn được mmap kiểu cũ của i386: " + ErrnoMessage(-r);
    }
  }
  if (problem.empty() && rules == Rules::JudgedPerProcess) {
    problem = RefuseToJudgedProgram(wide.get(), nullptr, {});
    if (problem.empty()) problem = RefuseToJudgedProgram(i386.get(), "fcntl64", {kSetLk64I386, kSetLkw64I386});
  }
  if (problem.empty()) {
    // On success the merge takes the i386 filter in and frees it.
    if (const int r = seccomp_merge(wide.get(), i386.get()); r != 0)
      problem = "không gộp được bộ lọc của i386: " + ErrnoMessage(-r);
    else
      i386.release();
  }
  if (problem.empty()) problem = Export(wide.get(), program);
  if (!problem.empty()) return problem;
  fprog.len = static_cast<unsigned short>(program.size());
  fprog.filter = program.data();
  return "";
}

RunSyscallFilter Build() {
  RunSyscallFilter out;
  if ((out.Problem = KernelSupport()) != "") return out;
  // Read by every run's process.
  static std::vector<sock_filter> program, perProcessProgram, judgedProgram;
  static sock_fprog fprog, perProcessFprog, judgedFprog;
  if ((out.Problem = BuildProgram(Rules::Base, program, fprog)) != "" ||
      (out.Problem = BuildProgram(Rules::PerProcessMemory, perProcessProgram, perProcessFprog)) != "" ||
      (out.Problem = BuildProgram(Rules::JudgedPerProcess, judgedProgram, judgedFprog)) != "")
    return out;
  out.Program = &fprog;
  out.PerProcessMemoryProgram = &perProcessFprog;
  out.JudgedPerProcessProgram = &judgedFprog;
  return out;
}

}  // namespace

const RunSyscallFilter& PrepareRunSyscallFilter() {
  static const RunSyscallFilter filter = Build();
  return filter;
}

}  // namespace velkor::platform
