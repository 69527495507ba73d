#include "platform/SyscallFilter.h"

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

// One filter program, kept for the life of the process: the base rules, and
// with perProcessMemory those for runs without a memory control group.
// "" or what could not be done.
std::string BuildProgram(bool perProcessMemory, std::vector<sock_filter>& program, sock_fprog& fprog) {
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
  static std::vector<sock_filter> program, perProcessProgram;
  static sock_fprog fprog, perProcessFprog;
  if ((out.Problem = BuildProgram(false, program, fprog)) != "" ||
      (out.Problem = BuildProgram(true, perProcessProgram, perProcessFprog)) != "")
    return out;
  out.Program = &fprog;
  out.PerProcessMemoryProgram = &perProcessFprog;
  return out;
}

}  // namespace

const RunSyscallFilter& PrepareRunSyscallFilter() {
  static const RunSyscallFilter filter = Build();
  return filter;
}

}  // namespace velkor::platform
