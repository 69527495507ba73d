// The run's system-call filter, read as the kernel reads it. This machine
// may not take i386 or x32 calls at all, so the programs are run here on
// made-up calls of every convention the filter covers.
#include "platform/SyscallFilter.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace velkor {
namespace {

// Expected answers as the kernel reads them: the action sits in the high bits, and with
// SECCOMP_RET_ERRNO the low 16 bits carry the errno the refused call returns, so kNoMemory makes
// the call fail with ENOMEM.
constexpr std::uint32_t kAllow = SECCOMP_RET_ALLOW;
constexpr std::uint32_t kNoMemory = SECCOMP_RET_ERRNO | ENOMEM;
constexpr std::uint32_t kNoSuchCall = SECCOMP_RET_ERRNO | ENOSYS;
constexpr std::uint32_t kNoProcess = SECCOMP_RET_ERRNO | EAGAIN;
constexpr std::uint32_t kNotPermitted = SECCOMP_RET_ERRNO | EPERM;
constexpr std::uint32_t kNoLock = SECCOMP_RET_ERRNO | ENOLCK;

// What Program answers to Call: a classic BPF program over seccomp_data,
// with the instructions libseccomp writes. An instruction it does not know
// fails the test rather than guess.
std::uint32_t Answer(const sock_fprog& program, const seccomp_data& call) {
  // a is the accumulator and x the index register, both starting at 0 as in the kernel; scratch is
  // the BPF_MEMWORDS-word memory, zeroed so a load before any store reads 0, and every index below
  // is taken modulo its size so it cannot leave the array.
  std::uint32_t a = 0, x = 0, scratch[BPF_MEMWORDS] = {};
  // Jumps only add their offset to pc, and the loop's ++pc then adds one more, so an offset of 0
  // falls through to the next instruction, as classic BPF's relative jumps do.
  for (std::size_t pc = 0; pc < program.len; ++pc) {
    const sock_filter& in = program.filter[pc];
    switch (in.code) {
      case BPF_LD | BPF_W | BPF_ABS:
        // seccomp_data is 64 bytes, so the last whole word starts at 60: a load at 60 passes (60 +
        // 4 = 64), one at 61 fails here.
        if (in.k + 4 > sizeof call) {
          ADD_FAILURE() << "load past the call's data at " << pc;
          // Returning 0 after the failure gives an answer no case expects, since every expected
          // value is nonzero.
          return 0;
        }
        // memcpy takes the four bytes in the host's own order, as the kernel's load does, so a
        // 64-bit argument is seen as two words loaded at offsets k and k + 4.
        std::memcpy(&a, reinterpret_cast<const char*>(&call) + in.k, 4);
        break;
      case BPF_LD | BPF_IMM: a = in.k; break;
      case BPF_LD | BPF_MEM: a = scratch[in.k % BPF_MEMWORDS]; break;
      case BPF_LDX | BPF_IMM: x = in.k; break;
      case BPF_LDX | BPF_MEM: x = scratch[in.k % BPF_MEMWORDS]; break;
      case BPF_ST: scratch[in.k % BPF_MEMWORDS] = a; break;
      case BPF_STX: scratch[in.k % BPF_MEMWORDS] = x; break;
      case BPF_ALU | BPF_AND | BPF_K: a &= in.k; break;
      case BPF_ALU | BPF_AND | BPF_X: a &= x; break;
      case BPF_MISC | BPF_TAX: x = a; break;
      case BPF_MISC | BPF_TXA: a = x; break;
      // An unconditional jump skips k instructions past the next one.
      case BPF_JMP | BPF_JA: pc += in.k; break;
      // jt and jf are 8-bit offsets counted from the next instruction: at pc 3 with jt 2, a match
      // makes pc 5 and the loop's increment runs instruction 6.
      case BPF_JMP | BPF_JEQ | BPF_K: pc += a == in.k ? in.jt : in.jf; break;
      case BPF_JMP | BPF_JGT | BPF_K: pc += a > in.k ? in.jt : in.jf; break;
      case BPF_JMP | BPF_JGE | BPF_K: pc += a >= in.k ? in.jt : in.jf; break;
      // One bit in common between a and k is enough to take the true branch.
      case BPF_JMP | BPF_JSET | BPF_K: pc += (a & in.k) != 0 ? in.jt : in.jf; break;
      case BPF_RET | BPF_K: return in.k;
      // The verdict can come from a, computed earlier, rather than from a constant in the
      // instruction.
      case BPF_RET | BPF_A: return a;
      // Any other opcode, including ALU and jump forms not listed above, fails the test rather
      // than being skipped, so an instruction this reader does not know shows up here.
      default: ADD_FAILURE() << "instruction " << in.code << " at " << pc; return 0;
    }
  }
  // A program must end in a return; falling past len is reported, and 0 again matches no expected
  // answer.
  ADD_FAILURE() << "the program ran off its end";
  return 0;
}

// Only the number, the convention and the fourth argument are set; value-initialisation zeroes the
// instruction pointer and the other arguments, so a filter reading them sees 0. mmap's flags are
// its fourth argument, so the memory cases pass them here.
seccomp_data Call(std::uint32_t arch, int nr, std::uint64_t fourth = 0) {
  seccomp_data call{};
  call.nr = nr;
  call.arch = arch;
  call.args[3] = fourth;
  return call;
}

// A call with its first two arguments.
seccomp_data CallWith(std::uint32_t arch, int nr, std::uint64_t first, std::uint64_t second = 0) {
  // clone's flags, socketcall's selector and fcntl's descriptor and command go in the first two
  // arguments; the fourth stays 0.
  seccomp_data call = Call(arch, nr);
  call.args[0] = first;
  call.args[1] = second;
  return call;
}

// x32 calls arrive under AUDIT_ARCH_X86_64, like 64-bit ones, and differ only by this bit in the
// call number, as the cases build them with kX32 | kMmap64.
constexpr int kX32 = 0x40000000;
// The numbers of the calls on each convention.
constexpr int kMmap64 = 9, kMemfd64 = 319, kKeyctl64 = 250;
// i386 numbers its calls apart from x86-64, so the same call is checked under each convention's
// own number.
constexpr int kMmap2I386 = 192, kOldMmapI386 = 90, kMemfdI386 = 356, kKeyctlI386 = 288, kMunmapI386 = 91;

// The two anonymous flag sets the memory cases start from, differing only in shared against
// private.
constexpr std::uint64_t kSharedAnon = MAP_SHARED | MAP_ANONYMOUS, kPrivateAnon = MAP_PRIVATE | MAP_ANONYMOUS;

// Where no memory group counts a run, what the data limit misses is a
// failed allocation on every convention; what it counts, and files'
// shared mappings, pass. With a memory group all of it passes. The rules
// every run has hold on each convention of both programs.
TEST(RunSyscallFilter, RefusesUncountedMemoryOnEveryConvention) {
  // The filter is prepared and handed out by reference; when building it failed, Program is null
  // and Problem says why, which the assertion prints.
  const platform::RunSyscallFilter& filter = platform::PrepareRunSyscallFilter();
  ASSERT_NE(filter.Program, nullptr) << filter.Problem;
  // Both programs are checked: Program for a run with a memory group and PerProcessMemoryProgram
  // for one without.
  ASSERT_NE(filter.PerProcessMemoryProgram, nullptr);
  // Each case names a call and the answer each program should give: perProcess from
  // PerProcessMemoryProgram, withGroup from Program. The case with bit 40 set checks that bits
  // above the low word do not hide MAP_GROWSDOWN.
  struct Case {
    const char* what;
    seccomp_data call;
    std::uint32_t perProcess, withGroup;
  } cases[] = {
      {"x86-64 shared anonymous", Call(AUDIT_ARCH_X86_64, kMmap64, kSharedAnon), kNoMemory, kAllow},
      {"x86-64 shared-validate anonymous", Call(AUDIT_ARCH_X86_64, kMmap64, MAP_SHARED_VALIDATE | MAP_ANONYMOUS),
       kNoMemory, kAllow},
      {"x86-64 grows down", Call(AUDIT_ARCH_X86_64, kMmap64, kPrivateAnon | MAP_GROWSDOWN), kNoMemory, kAllow},
      {"x86-64 grows down, high bits set", Call(AUDIT_ARCH_X86_64, kMmap64, (1ull << 40) | MAP_GROWSDOWN), kNoMemory,
       kAllow},
      {"x86-64 private anonymous", Call(AUDIT_ARCH_X86_64, kMmap64, kPrivateAnon), kAllow, kAllow},
      {"x86-64 thread stack", Call(AUDIT_ARCH_X86_64, kMmap64, kPrivateAnon | MAP_STACK), kAllow, kAllow},
      {"x86-64 shared file", Call(AUDIT_ARCH_X86_64, kMmap64, MAP_SHARED), kAllow, kAllow},
      {"x86-64 memfd_create", Call(AUDIT_ARCH_X86_64, kMemfd64), kNoSuchCall, kAllow},
      {"x86-64 keyctl", Call(AUDIT_ARCH_X86_64, kKeyctl64), kNoSuchCall, kNoSuchCall},
      {"x32 shared anonymous", Call(AUDIT_ARCH_X86_64, kX32 | kMmap64, kSharedAnon), kNoMemory, kAllow},
      {"x32 grows down", Call(AUDIT_ARCH_X86_64, kX32 | kMmap64, kPrivateAnon | MAP_GROWSDOWN), kNoMemory, kAllow},
      {"x32 private anonymous", Call(AUDIT_ARCH_X86_64, kX32 | kMmap64, kPrivateAnon), kAllow, kAllow},
      {"x32 memfd_create", Call(AUDIT_ARCH_X86_64, kX32 | kMemfd64), kNoSuchCall, kAllow},
      {"i386 mmap2 shared anonymous", Call(AUDIT_ARCH_I386, kMmap2I386, kSharedAnon), kNoMemory, kAllow},
      {"i386 mmap2 grows down", Call(AUDIT_ARCH_I386, kMmap2I386, kPrivateAnon | MAP_GROWSDOWN), kNoMemory, kAllow},
      {"i386 mmap2 private anonymous", Call(AUDIT_ARCH_I386, kMmap2I386, kPrivateAnon), kAllow, kAllow},
      {"i386 mmap2 shared file", Call(AUDIT_ARCH_I386, kMmap2I386, MAP_SHARED), kAllow, kAllow},
      // Its arguments lie in memory: whatever its fourth register holds.
      {"i386 old mmap", Call(AUDIT_ARCH_I386, kOldMmapI386, 0), kNoMemory, kAllow},
      {"i386 munmap", Call(AUDIT_ARCH_I386, kMunmapI386, kSharedAnon), kAllow, kAllow},
      {"i386 memfd_create", Call(AUDIT_ARCH_I386, kMemfdI386), kNoSuchCall, kAllow},
      {"i386 keyctl", Call(AUDIT_ARCH_I386, kKeyctlI386), kNoSuchCall, kNoSuchCall},
  };
  // Every case runs through both programs, and the message names which one disagreed.
  for (const Case& c : cases) {
    EXPECT_EQ(Answer(*filter.PerProcessMemoryProgram, c.call), c.perProcess) << c.what << ", without a memory group";
    EXPECT_EQ(Answer(*filter.Program, c.call), c.withGroup) << c.what << ", with a memory group";
  }
}

// i386 numbers, socketcall among them: on i386 socket calls can also come through socketcall,
// picked by a selector in its first argument.
constexpr int kForkI386 = 2, kVforkI386 = 190, kCloneI386 = 120, kSocketcallI386 = 102, kSocketI386 = 359,
              kSocketpairI386 = 360, kSetsockoptI386 = 366, kFcntlI386 = 55, kFcntl64I386 = 221,
              kInotifyInit1I386 = 332;
// x86-64 numbers; the x32 cases reuse them with kX32 set.
constexpr int kFork64 = 57, kVfork64 = 58, kClone64 = 56, kSocket64 = 41, kSocketpair64 = 53, kSetsockopt64 = 54,
              kFcntl64 = 72, kInotifyInit64 = 253, kVmsplice64 = 278, kPipe2_64 = 293;
// What a thread's clone asks for, as the C library's pthread_create does.
constexpr std::uint64_t kThreadFlags = CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD |
                                       CLONE_SYSVSEM | CLONE_SETTLS | CLONE_PARENT_SETTID | CLONE_CHILD_CLEARTID;
// Without CLONE_VM or CLONE_THREAD the child is a new process, which the judged program must
// refuse while kThreadFlags passes.
constexpr std::uint64_t kForkFlags = CLONE_CHILD_SETTID | CLONE_CHILD_CLEARTID | 17 /* SIGCHLD */;
// socketcall's first argument: which socket call it stands for.
constexpr std::uint64_t kSysSocket = 1, kSysSocketpair = 8, kSysRecv = 10, kSysSetsockopt = 14;

// A judged program without a memory group makes threads but no process,
// no socket but a pair with the default buffers (i386's socketcall
// included) and no kernel buffer that grows without more descriptors, on
// every convention; the same calls pass for a compile in that mode, and
// the rules every run has still hold.
TEST(RunSyscallFilter, KeepsAJudgedProgramToOneProcessAndItsDescriptors) {
  // Here the judged program is set against PerProcessMemoryProgram, which gives the answers for a
  // compile.
  const platform::RunSyscallFilter& filter = platform::PrepareRunSyscallFilter();
  ASSERT_NE(filter.JudgedPerProcessProgram, nullptr) << filter.Problem;
  // judged is the answer of JudgedPerProcessProgram and compile that of PerProcessMemoryProgram;
  // rows where both refuse are rules every run keeps. Upper bits set on clone's flags or fcntl's
  // command must not change the verdict.
  struct Case {
    const char* what;
    seccomp_data call;
    std::uint32_t judged, compile;
  } cases[] = {
      {"x86-64 thread", CallWith(AUDIT_ARCH_X86_64, kClone64, kThreadFlags), kAllow, kAllow},
      {"x86-64 fork by clone", CallWith(AUDIT_ARCH_X86_64, kClone64, kForkFlags), kNoProcess, kAllow},
      {"x86-64 posix_spawn's clone", CallWith(AUDIT_ARCH_X86_64, kClone64, CLONE_VM | CLONE_VFORK | 17), kNoProcess,
       kAllow},
      {"x86-64 thread, upper flag bits set", CallWith(AUDIT_ARCH_X86_64, kClone64, (1ull << 40) | kThreadFlags),
       kAllow, kAllow},
      {"x86-64 fork", Call(AUDIT_ARCH_X86_64, kFork64), kNoProcess, kAllow},
      {"x86-64 vfork", Call(AUDIT_ARCH_X86_64, kVfork64), kNoProcess, kAllow},
      {"x86-64 socket", CallWith(AUDIT_ARCH_X86_64, kSocket64, 1 /* AF_UNIX */), kNoSuchCall, kAllow},
      {"x86-64 socketpair", CallWith(AUDIT_ARCH_X86_64, kSocketpair64, 1), kAllow, kAllow},
      {"x86-64 setsockopt", CallWith(AUDIT_ARCH_X86_64, kSetsockopt64, 3), kNoSuchCall, kAllow},
      {"x86-64 inotify_init", Call(AUDIT_ARCH_X86_64, kInotifyInit64), kNoSuchCall, kAllow},
      {"x86-64 vmsplice", Call(AUDIT_ARCH_X86_64, kVmsplice64), kNoSuchCall, kAllow},
      {"x86-64 pipe2", Call(AUDIT_ARCH_X86_64, kPipe2_64), kAllow, kAllow},
      {"x86-64 larger pipe", CallWith(AUDIT_ARCH_X86_64, kFcntl64, 3, F_SETPIPE_SZ), kNotPermitted, kAllow},
      {"x86-64 larger pipe, upper command bits set",
       CallWith(AUDIT_ARCH_X86_64, kFcntl64, 3, (1ull << 32) | F_SETPIPE_SZ), kNotPermitted, kAllow},
      {"x86-64 record lock", CallWith(AUDIT_ARCH_X86_64, kFcntl64, 3, F_SETLK), kNoLock, kAllow},
      {"x86-64 open file lock, waiting", CallWith(AUDIT_ARCH_X86_64, kFcntl64, 3, F_OFD_SETLKW), kNoLock, kAllow},
      {"x86-64 descriptor flags", CallWith(AUDIT_ARCH_X86_64, kFcntl64, 3, F_GETFD), kAllow, kAllow},
      {"x86-64 new namespace", CallWith(AUDIT_ARCH_X86_64, kClone64, CLONE_NEWUSER | 17), kNoSuchCall, kNoSuchCall},
      {"x86-64 thread in a new namespace", CallWith(AUDIT_ARCH_X86_64, kClone64, kThreadFlags | CLONE_NEWNET),
       kNoSuchCall, kNoSuchCall},
      {"x86-64 memfd_create", Call(AUDIT_ARCH_X86_64, kMemfd64), kNoSuchCall, kNoSuchCall},
      {"x86-64 keyctl", Call(AUDIT_ARCH_X86_64, kKeyctl64), kNoSuchCall, kNoSuchCall},
      {"x32 fork by clone", CallWith(AUDIT_ARCH_X86_64, kX32 | kClone64, kForkFlags), kNoProcess, kAllow},
      {"x32 thread", CallWith(AUDIT_ARCH_X86_64, kX32 | kClone64, kThreadFlags), kAllow, kAllow},
      {"x32 socket", CallWith(AUDIT_ARCH_X86_64, kX32 | kSocket64, 1), kNoSuchCall, kAllow},
      {"x32 larger pipe", CallWith(AUDIT_ARCH_X86_64, kX32 | kFcntl64, 3, F_SETPIPE_SZ), kNotPermitted, kAllow},
      {"i386 fork", Call(AUDIT_ARCH_I386, kForkI386), kNoProcess, kAllow},
      {"i386 vfork", Call(AUDIT_ARCH_I386, kVforkI386), kNoProcess, kAllow},
      {"i386 fork by clone", CallWith(AUDIT_ARCH_I386, kCloneI386, kForkFlags), kNoProcess, kAllow},
      {"i386 thread", CallWith(AUDIT_ARCH_I386, kCloneI386, kThreadFlags), kAllow, kAllow},
      {"i386 socket", CallWith(AUDIT_ARCH_I386, kSocketI386, 1), kNoSuchCall, kAllow},
      {"i386 socketpair", CallWith(AUDIT_ARCH_I386, kSocketpairI386, 1), kAllow, kAllow},
      {"i386 setsockopt", CallWith(AUDIT_ARCH_I386, kSetsockoptI386, 3), kNoSuchCall, kAllow},
      {"i386 socketcall socket", CallWith(AUDIT_ARCH_I386, kSocketcallI386, kSysSocket), kNoSuchCall, kAllow},
      {"i386 socketcall socketpair", CallWith(AUDIT_ARCH_I386, kSocketcallI386, kSysSocketpair), kAllow, kAllow},
      {"i386 socketcall setsockopt", CallWith(AUDIT_ARCH_I386, kSocketcallI386, kSysSetsockopt), kNoSuchCall,
       kAllow},
      {"i386 socketcall recv", CallWith(AUDIT_ARCH_I386, kSocketcallI386, kSysRecv), kAllow, kAllow},
      {"i386 inotify_init1", Call(AUDIT_ARCH_I386, kInotifyInit1I386), kNoSuchCall, kAllow},
      {"i386 fcntl larger pipe", CallWith(AUDIT_ARCH_I386, kFcntlI386, 3, F_SETPIPE_SZ), kNotPermitted, kAllow},
      {"i386 fcntl64 larger pipe", CallWith(AUDIT_ARCH_I386, kFcntl64I386, 3, F_SETPIPE_SZ), kNotPermitted, kAllow},
      {"i386 fcntl64 64-bit record lock", CallWith(AUDIT_ARCH_I386, kFcntl64I386, 3, 13 /* F_SETLK64 */), kNoLock,
       kAllow},
      {"i386 fcntl64 descriptor flags", CallWith(AUDIT_ARCH_I386, kFcntl64I386, 3, F_GETFD), kAllow, kAllow},
      {"i386 memfd_create", Call(AUDIT_ARCH_I386, kMemfdI386), kNoSuchCall, kNoSuchCall},
      {"i386 old mmap", Call(AUDIT_ARCH_I386, kOldMmapI386), kNoMemory, kNoMemory},
  };
  // Both programs see the same call, so each row shows what the judged program refuses beyond a
  // compile.
  for (const Case& c : cases) {
    EXPECT_EQ(Answer(*filter.JudgedPerProcessProgram, c.call), c.judged) << c.what << ", a judged program";
    EXPECT_EQ(Answer(*filter.PerProcessMemoryProgram, c.call), c.compile) << c.what << ", a compile";
  }
}

}  // namespace
}  // namespace velkor
