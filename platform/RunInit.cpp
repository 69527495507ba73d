// pid 1 of one contained run, and the program's process until it execs
// (see ProcessJobs.h and RunProtocol.h).
//
// Both run in Velkor's memory while Velkor's threads go on, with the thread
// storage of the thread that made the run. So this file calls no C library
// function: a library call could write that thread's errno, take a lock a
// Velkor thread holds, or resolve a symbol lazily. Every system call is
// made directly, errors come back as negative numbers, and the file is
// compiled without stack protector or builtins (platform/CMakeLists.txt);
// a test checks that its object needs no outside symbol.
#include <asm/unistd.h>
#include <linux/capability.h>
#include <linux/close_range.h>
#include <linux/fcntl.h>
#include <linux/keyctl.h>
#include <linux/mount.h>
#include <linux/prctl.h>
#include <linux/resource.h>
#include <linux/seccomp.h>
#include <linux/securebits.h>
#include <linux/sched.h>
#include <linux/signal.h>
#include <linux/stat.h>
#include <linux/wait.h>
#include <asm/stat.h>

#include "platform/RunProtocol.h"

namespace velkor::platform::run {
namespace {

constexpr long kDetach = 2;  // MNT_DETACH, which no kernel header here defines

#if !defined(__x86_64__)
#error "the run's init makes its system calls for x86-64"
#endif

inline long Sys(long n, long a1 = 0, long a2 = 0, long a3 = 0, long a4 = 0, long a5 = 0) {
  long ret;
  register long r10 asm("r10") = a4;
  register long r8 asm("r8") = a5;
  asm volatile("syscall"
               : "=a"(ret)
               : "a"(n), "D"(a1), "S"(a2), "d"(a3), "r"(r10), "r"(r8)
               : "rcx", "r11", "memory");
  return ret;
}

template <typename T>
inline long P(T* p) {
  return reinterpret_cast<long>(p);
}

// clone() onto a stack of its own; the new process runs Fn(Arg) and exits
// with its result without ever returning here. Returns the new pid or a
// negative errno.
long CloneCall(unsigned long flags, char* stackTop, int (*fn)(void*), void* arg) {
  long ret;
  register long r10 asm("r10") = 0;  // child tid
  register long r8 asm("r8") = 0;    // tls
  register long r12 asm("r12") = P(fn);
  register long r13 asm("r13") = P(arg);
  asm volatile(
      "syscall\n\t"
      "test %%rax, %%rax\n\t"
      "jnz 1f\n\t"
      "xor %%ebp, %%ebp\n\t"
      "mov %%r13, %%rdi\n\t"
      "call *%%r12\n\t"
      "mov %%eax, %%edi\n\t"
      "mov %[exit], %%eax\n\t"
      "syscall\n\t"
      "hlt\n\t"
      "1:\n\t"
      : "=a"(ret)
      : "a"(__NR_clone), "D"(flags), "S"(stackTop), "d"(0L), "r"(r10), "r"(r8), "r"(r12), "r"(r13),
        [exit] "i"(__NR_exit)
      : "rcx", "r11", "memory");
  return ret;
}

unsigned long Length(const char* s) {
  unsigned long n = 0;
  while (s[n]) ++n;
  return n;
}

// Reads or writes a whole record, retried after a signal; false on end of
// file or error.
bool Transfer(long nr, int fd, void* buf, unsigned long size) {
  char* p = static_cast<char*>(buf);
  while (size > 0) {
    const long n = Sys(nr, fd, P(p), static_cast<long>(size));
    if (n == -EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<unsigned long>(n);
  }
  return true;
}

[[noreturn]] void Exit(int code) {
  for (;;) Sys(__NR_exit_group, code);
}

// step: which step of making the run failed, with kStageInit.
[[noreturn]] void FailStart(StartStage stage, long negErrno, RunStep step = kStepUnknown) {
  StartReport report{stage, static_cast<std::int32_t>(-negErrno), step};
  Transfer(__NR_write, kErrorsFd, &report, sizeof report);
  Exit(127);
}

// 0, or a negative errno.
long WriteFile(const char* path, const char* content) {
  const long fd = Sys(__NR_openat, AT_FDCWD, P(path), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return fd;
  const long size = static_cast<long>(Length(content));
  const long written = Sys(__NR_write, fd, P(content), size);
  Sys(__NR_close, fd);
  return written == size ? 0 : written < 0 ? written : -EIO;
}

// A process may map its own identity into its new user namespace; doing it
// from the inside needs no access to the child from Velkor's side, which
// the kernel refuses while Velkor is not dumpable (started with file
// capabilities, or after an identity switch).
long MapOwnIdentity(const InitPlan& plan) {
  if (!*plan.UidMap) return 0;
  // The files of a process that is not dumpable belong to root, its own
  // map files included. The flag belongs to the memory: only an init with
  // a memory of its own may change it.
  if (plan.OwnMemory) Sys(__NR_prctl, PR_SET_DUMPABLE, 1);
  long r = WriteFile("/proc/self/setgroups", "deny");
  if (r == 0) r = WriteFile("/proc/self/uid_map", plan.UidMap);
  if (r == 0) r = WriteFile("/proc/self/gid_map", plan.GidMap);
  return r;
}

// The new root's own file system: folders, links and the files device
// nodes go over, nothing more.
constexpr const char* kRootOptions = "mode=0755,size=1m,nr_inodes=4096";

// Hands the options ("key=value,key=value") to the file system context
// fsfd, each pair on its own. 0, or a negative errno.
long SetScratchOptions(long fsfd, const char* options) {
  char pair[128];
  const char* p = options;
  while (*p) {
    unsigned long n = 0;
    while (*p && *p != ',') {
      if (n + 1 >= sizeof pair) return -EINVAL;
      pair[n++] = *p++;
    }
    if (*p == ',') ++p;
    pair[n] = '\0';
    char* value = pair;
    while (*value && *value != '=') ++value;
    if (!*value) return -EINVAL;
    *value++ = '\0';
    if (const long r = Sys(__NR_fsconfig, fsfd, FSCONFIG_SET_STRING, P(pair), P(value), 0); r != 0) return r;
  }
  return 0;
}

// 0, or a negative errno.
long ConfigureScratch(long fsfd, const char* options) {
  if (const long r = SetScratchOptions(fsfd, options); r != 0) return r;
  return Sys(__NR_fsconfig, fsfd, FSCONFIG_CMD_CREATE, 0, 0, 0);
}

// Moves fd to the fixed descriptor target. 0, or a negative errno.
long PlaceAt(long fd, int target) {
  if (fd < 0) return fd;
  if (fd == target) return 0;
  const long r = Sys(__NR_dup3, fd, target, O_CLOEXEC);
  Sys(__NR_close, fd);
  return r < 0 ? r : 0;
}

// The run's scratch file system, made before "go" so that the keeper can
// fill the room: one size-limited file system for everything the run may
// write (its room, /tmp, /var/tmp and /dev/shm), gone with the last
// descriptor of it.
// The room belongs to the account the program runs as (uid and gid, -1:
// the init's). Leaves the room at kRoomFd and the file system at
// kScratchFd. 0, or a negative errno.
long MakeScratch(const char* options, int uid, int gid) {
  const long fsfd = Sys(__NR_fsopen, P("tmpfs"), FSOPEN_CLOEXEC);
  if (fsfd < 0) return fsfd;
  long r = ConfigureScratch(fsfd, options);
  const long mnt = r != 0 ? r : Sys(__NR_fsmount, fsfd, FSMOUNT_CLOEXEC, MOUNT_ATTR_NOSUID | MOUNT_ATTR_NODEV);
  Sys(__NR_close, fsfd);
  if (mnt < 0) return mnt;
  if ((r = PlaceAt(mnt, kScratchFd)) != 0) return r;
  const char* const shared[] = {"tmp", "vartmp", "shm"};
  for (const char* folder : shared) {
    if ((r = Sys(__NR_mkdirat, kScratchFd, P(folder), 0)) != 0) return r;
    if ((r = Sys(__NR_fchmodat, kScratchFd, P(folder), 01777)) != 0) return r;
  }
  if ((r = Sys(__NR_mkdirat, kScratchFd, P("room"), 0)) != 0) return r;
  if ((r = Sys(__NR_fchmodat, kScratchFd, P("room"), 0755)) != 0) return r;
  if (uid >= 0 && (r = Sys(__NR_fchownat, kScratchFd, P("room"), uid, gid, 0)) != 0) return r;
  return PlaceAt(Sys(__NR_openat, kScratchFd, P("room"), O_RDONLY | O_DIRECTORY | O_CLOEXEC), kRoomFd);
}

// A scratch file system a kept init makes before it knows its next run,
// so that no run waits for it: bounds no room could reach, which the run's
// own replace once its room is filled (ResizeScratch).
constexpr const char* kUnknownRunScratchOptions = "mode=0755,nr_inodes=1073741824,size=1125899906842624";

// Gives the filled scratch file system the bounds the keeper chose for the
// run: options as for ConfigureScratch, then the size and number of inodes
// sent with "go" (decimal; "" keeps what the options say). 0, or a
// negative errno.
long ResizeScratch(const char* options, const char* size, const char* inodes) {
  const long fsfd = Sys(__NR_fspick, kScratchFd, P(""), FSPICK_EMPTY_PATH | FSPICK_CLOEXEC);
  if (fsfd < 0) return fsfd;
  long r = SetScratchOptions(fsfd, options);
  if (r == 0 && *size) r = Sys(__NR_fsconfig, fsfd, FSCONFIG_SET_STRING, P("size"), P(size), 0);
  if (r == 0 && *inodes) r = Sys(__NR_fsconfig, fsfd, FSCONFIG_SET_STRING, P("nr_inodes"), P(inodes), 0);
  if (r == 0) r = Sys(__NR_fsconfig, fsfd, FSCONFIG_CMD_RECONFIGURE, 0, 0, 0);
  Sys(__NR_close, fsfd);
  return r;
}

// A copy of the machine's folder (with what is mounted below it) or device
// node, or of a regular file of the run's scratch file system or of the
// keeper's store, made read-only, nosuid and nodev unless it is a device
// node. The descriptor, or a negative errno.
long TakeTree(const char* path, ViewStepKind kind) {
  const bool folder = kind == kViewTakeTree;
  const bool roomFile = kind == kViewTakeRoomFile || kind == kViewTakeStoredFile;
  // A room file is the copy the keeper made, never a link put in its place;
  // taken from the scratch or the store, both memory file systems of their
  // own, its mount shows no path of the machine.
  const int from = kind == kViewTakeRoomFile ? kScratchFd : kind == kViewTakeStoredFile ? kStoreFd : AT_FDCWD;
  const long tree = Sys(__NR_open_tree, from, P(path),
                        OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC | (folder ? AT_RECURSIVE : 0) |
                            (roomFile ? AT_SYMLINK_NOFOLLOW : 0));
  if (tree < 0 || kind == kViewTakeNode) return tree;
  mount_attr attr{};
  attr.attr_set = MOUNT_ATTR_RDONLY | MOUNT_ATTR_NOSUID | MOUNT_ATTR_NODEV;
  const long r = Sys(__NR_mount_setattr, tree, P(""), AT_EMPTY_PATH | AT_RECURSIVE, P(&attr), sizeof attr);
  if (r != 0) {
    Sys(__NR_close, tree);
    return r;
  }
  return tree;
}

// Makes the new root its own: the machine's goes, and nothing of it can be
// reached again from inside. 0, or a negative errno.
long PivotInto(const char* root) {
  long r = Sys(__NR_chdir, P(root));
  if (r == 0) r = Sys(__NR_pivot_root, P("."), P("."));
  if (r == 0) r = Sys(__NR_umount2, P("."), kDetach);
  if (r == 0) r = Sys(__NR_chdir, P("/"));
  return r;
}

// The kernel's lists of keys and key quotas show every key the reader's
// account may view, the jury's included when the run keeps the jury's
// account: the run's null device (its /dev lies beside its /proc) is shown
// in their place. 0, or a negative errno.
long HideKeyLists(const char* proc) {
  const long folder = Sys(__NR_openat, AT_FDCWD, P(proc), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return folder;
  const char* const lists[] = {"keys", "key-users"};
  long r = 0;
  for (const char* name : lists) {
    const long null = Sys(__NR_open_tree, folder, P("../dev/null"), OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC);
    if (null < 0) {
      r = null;
      break;
    }
    r = Sys(__NR_move_mount, null, P(""), folder, P(name), MOVE_MOUNT_F_EMPTY_PATH);
    Sys(__NR_close, null);
    if (r == -ENOENT) r = 0;  // a kernel without keys lists none
    if (r != 0) break;
  }
  Sys(__NR_close, folder);
  return r;
}

// The run's own /proc, best effort: a machine whose own /proc is partly
// covered refuses a new one to a user namespace; the run then sees an empty
// folder. It lists only the processes the program may trace: its own, not
// the init, which is a copy of Velkor and so shows Velkor's command line
// (the contest's paths) and environment as its own; nor the kernel's key
// lists. 0, or a negative errno.
long MountRunProc(const char* path) {
  if (Sys(__NR_mount, P("proc"), P(path), P("proc"), MS_NOSUID | MS_NODEV | MS_NOEXEC, P("hidepid=invisible")) != 0)
    return 0;
  return HideKeyLists(path);
}

long ViewStepDone(const ViewStep& step, long* trees, int& attached) {
  switch (step.Kind) {
    case kViewTakeTree:
    case kViewTakeNode:
    case kViewTakeRoomFile:
    case kViewTakeStoredFile:
    case kViewEnd: return 0;  // taken before
    case kViewRoot: return Sys(__NR_mount, P("none"), P(step.Path), P("tmpfs"), MS_NOSUID | MS_NODEV, P(kRootOptions));
    case kViewFolder: {
      // Passed through on the way to what is shown, never listed; the mode
      // set as it stands, whatever Velkor's file-creation mask.
      const long r = Sys(__NR_mkdirat, AT_FDCWD, P(step.Path), 0111);
      if (r == -EEXIST) return 0;
      return r != 0 ? r : Sys(__NR_fchmodat, AT_FDCWD, P(step.Path), 0111);
    }
    case kViewFile: {
      const long fd = Sys(__NR_openat, AT_FDCWD, P(step.Path), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      return fd < 0 ? fd : Sys(__NR_close, fd);
    }
    case kViewLink: return Sys(__NR_symlinkat, P(step.Target), AT_FDCWD, P(step.Path));
    case kViewAttach: {
      const long tree = trees[attached++];
      const long r = Sys(__NR_move_mount, tree, P(""), AT_FDCWD, P(step.Path), MOVE_MOUNT_F_EMPTY_PATH);
      Sys(__NR_close, tree);
      trees[attached - 1] = -1;
      return r;
    }
    case kViewScratch: return Sys(__NR_move_mount, kScratchFd, P(""), AT_FDCWD, P(step.Path), MOVE_MOUNT_F_EMPTY_PATH);
    case kViewBind: return Sys(__NR_mount, P(step.Target), P(step.Path), 0, MS_BIND, 0);
    case kViewDevices: {
      const long r = Sys(__NR_mkdirat, AT_FDCWD, P(step.Path), 0755);
      return r != 0 ? r : Sys(__NR_fchmodat, AT_FDCWD, P(step.Path), 0755);
    }
    case kViewProc:
      return MountRunProc(step.Path);
    case kViewSeal: return Sys(__NR_mount, 0, P(step.Path), 0, MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV, 0);
    case kViewPivot: return PivotInto(step.Path);
    case kViewScratchPart: {
      const long tree = Sys(__NR_open_tree, kScratchFd, P(step.Target), OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC);
      if (tree < 0) return tree;
      const long r = Sys(__NR_move_mount, tree, P(""), AT_FDCWD, P(step.Path), MOVE_MOUNT_F_EMPTY_PATH);
      Sys(__NR_close, tree);
      return r;
    }
    case kViewSkeleton: {
      const long tree = Sys(__NR_open_tree, kSkeletonFd, P(""),
                            OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC | AT_RECURSIVE | AT_EMPTY_PATH);
      if (tree < 0) return tree;
      const long r = Sys(__NR_move_mount, tree, P(""), AT_FDCWD, P(step.Path), MOVE_MOUNT_F_EMPTY_PATH);
      Sys(__NR_close, tree);
      return r;
    }
  }
  return -EINVAL;
}

// Carries out planned steps: the copies of the machine's folders first,
// taken while everything is in place, then the rest in order. 0, or a
// negative errno with failed set to the step that failed.
long BuildView(const ViewStep* view, RunStep& failed) {
  long trees[kMaxTakenTrees];
  int taken = 0;
  long done = 0;
  for (const ViewStep* step = view; step->Kind != kViewEnd && done == 0; ++step) {
    if (step->Kind != kViewTakeTree && step->Kind != kViewTakeNode && step->Kind != kViewTakeRoomFile &&
        step->Kind != kViewTakeStoredFile)
      continue;
    failed = StepOfView(step->Kind);
    if (taken == kMaxTakenTrees) done = -E2BIG;
    else if ((trees[taken] = TakeTree(step->Path, step->Kind)) < 0) done = trees[taken];
    else ++taken;
  }
  int attached = 0;
  for (const ViewStep* step = view; step->Kind != kViewEnd && done == 0; ++step) {
    failed = StepOfView(step->Kind);
    done = ViewStepDone(*step, trees, attached);
  }
  for (int i = attached; i < taken; ++i) Sys(__NR_close, trees[i]);
  return done;
}

// Opens the regular file on descriptor fd again through a copy of its
// folder that lies in no namespace: Velkor opened it in its own, where the
// kernel names it by its path on the machine (the program's
// /proc/self/fd/1 would lead into the contest house); through the copy it
// is named by its own name alone. Same file, access and offset; a stream
// that cannot be opened so is kept as it is.
void RenameStream(int fd) {
  struct stat before {};
  if (Sys(__NR_fstat, fd, P(&before)) != 0 || !S_ISREG(before.st_mode)) return;
  char link[] = "/proc/self/fd/0";
  link[sizeof link - 2] = static_cast<char>('0' + fd);
  char path[4096];
  const long n = Sys(__NR_readlink, P(link), P(path), sizeof path - 1);
  if (n < 2 || n >= static_cast<long>(sizeof path) - 1 || path[0] != '/') return;
  path[n] = '\0';
  long slash = n - 1;
  while (path[slash] != '/') --slash;
  char root[] = "/";
  const char* folder = slash == 0 ? root : path;
  path[slash] = '\0';
  const long tree = Sys(__NR_open_tree, AT_FDCWD, P(folder), OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC);
  if (tree < 0) return;
  const long access = Sys(__NR_fcntl, fd, F_GETFL) & (O_ACCMODE | O_APPEND);
  const long again = Sys(__NR_openat, tree, P(path + slash + 1), access | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  Sys(__NR_close, tree);
  if (again < 0) return;
  struct stat after {};
  const long offset = Sys(__NR_lseek, fd, 0, SEEK_CUR);
  if (Sys(__NR_fstat, again, P(&after)) == 0 && after.st_dev == before.st_dev && after.st_ino == before.st_ino &&
      offset >= 0 && Sys(__NR_lseek, again, offset, SEEK_SET) == offset)
    Sys(__NR_dup3, again, fd, 0);
  Sys(__NR_close, again);
}

// Nothing mounted in the calling process's mount namespace from here on
// shows outside it. 0, or a negative errno.
long MakeMountsPrivate() { return Sys(__NR_mount, 0, P("/"), 0, MS_REC | MS_PRIVATE, 0); }

// The run's own view of the file system, in its own mount namespace: made
// private first, so nothing mounted here ever shows outside the run. With no
// plan the run keeps the machine's folders and only gets a /proc of its own
// (best effort); otherwise the keeper's plan builds a new root (ProcessJobs.h,
// "the run's view"). 0, or a negative errno with failed set to the step
// when the view could not be made as planned.
long MountRunView(const InitPlan& plan, RunStep& failed) {
  const bool planned = plan.View[0].Kind != kViewEnd;
  failed = kStepPrivateMounts;
  if (const long r = MakeMountsPrivate(); r != 0) return planned ? r : 0;
  for (int fd = 0; fd < 3; ++fd) RenameStream(fd);
  if (!planned) {
    MountRunProc("/proc");
    return 0;
  }
  return BuildView(plan.View, failed);
}

// Handlers still point into Velkor: all are reset while every signal is
// blocked (the keeper blocked them around clone()). Ignored signals would
// survive the program's exec, so they are reset too.
void ResetSignals() {
  struct {
    unsigned long Handler, Flags, Restorer, Mask;
  } dfl{};  // SIG_DFL
  for (int sig = 1; sig <= 64; ++sig) Sys(__NR_rt_sigaction, sig, P(&dfl), 0, sizeof(unsigned long));
}

void UnblockSignals() {
  const unsigned long none = 0;
  Sys(__NR_rt_sigprocmask, SIG_SETMASK, P(&none), 0, sizeof none);
}

// The plan's descriptors become 0..10 and every other one is closed: the
// init started with a copy of all of Velkor's. 0, or a negative errno.
long ArrangeDescriptors(const int* sources) {
  long lifted[kSourceFds];
  // Lifted above the targets first, so none is overwritten before use.
  for (int i = 0; i < kSourceFds; ++i) {
    lifted[i] = sources[i] < 0 ? -1 : Sys(__NR_fcntl, sources[i], F_DUPFD_CLOEXEC, kInitFds);
    if (sources[i] >= 0 && lifted[i] < 0) return lifted[i];
  }
  for (int i = 0; i < kSourceFds; ++i) {
    if (lifted[i] < 0) {
      Sys(__NR_close, i);
      continue;
    }
    if (const long r = Sys(__NR_dup2, lifted[i], i); r < 0) return r;
  }
  return Sys(__NR_close_range, kSourceFds, ~0u, 0);
}

// The program gets no capability, whatever account Velkor runs under:
// root's powers (mounting, tracing, raw devices) reach past any namespace,
// and the run's init, which shares Velkor's memory, must not be traceable
// from inside the run. Nothing gives them back: root gains none by exec
// (the locked "no root" bit; the bounding set is emptied where that bit is
// refused), ambient ones cannot be raised, and NO_NEW_PRIVS disables
// set-user-ID programs and file capabilities.
// 0, or a negative errno when the program could still gain capabilities.
long DropCapabilities() {
  constexpr long kNoRoot = SECBIT_NOROOT | SECBIT_NOROOT_LOCKED | SECBIT_NO_CAP_AMBIENT_RAISE |
                           SECBIT_NO_CAP_AMBIENT_RAISE_LOCKED;
  if (const long r = Sys(__NR_prctl, PR_SET_SECUREBITS, kNoRoot); r != 0) {
    long dropped = 0;
    for (long cap = 0; cap <= 63 && dropped == 0; ++cap) dropped = Sys(__NR_prctl, PR_CAPBSET_DROP, cap);
    // Past the last capability the kernel answers EINVAL; anything else
    // means root would get its powers back at exec.
    if (dropped != -EINVAL && (Sys(__NR_getuid) == 0 || Sys(__NR_geteuid) == 0)) return r;
  }
  Sys(__NR_prctl, PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3]{};
  return Sys(__NR_capset, P(&header), P(none));
}

// A private /dev/shm for a run that keeps the machine's folders (only to
// measure what the view costs). 0, or a negative errno.
long MountPrivateShm(const GoMessage& go) {
  const long r = Sys(__NR_mount, P("none"), P("/dev/shm"), P("tmpfs"), MS_NOSUID | MS_NODEV, P(go.ShmOptions));
  return r == -ENOENT ? 0 : r;
}

// Joins the run's control groups: everything the program starts is
// counted from here on. 0, or a negative errno.
long JoinControlGroups() {
  for (int fd = kFirstJoinFd; fd < kNetworkFd; ++fd) {
    const long r = Sys(__NR_write, fd, P("0"), 1);
    if (r == -EBADF) continue;
    if (r != 1) return r < 0 ? r : -EIO;
  }
  return 0;
}

// Applies one limit to both values, never raising the hard one.
void LimitTo(unsigned resource, unsigned long bytes) {
  rlimit current{};
  if (Sys(__NR_getrlimit, resource, P(&current)) != 0) return;
  rlimit next{bytes, bytes};
  if (current.rlim_max < next.rlim_max) next.rlim_max = current.rlim_max;
  if (current.rlim_cur < next.rlim_max) next.rlim_cur = current.rlim_cur;
  else next.rlim_cur = next.rlim_max;
  Sys(__NR_setrlimit, resource, P(&next));
}

// Lowers the soft limit of resource to bytes at most; the hard one stays.
void LowerSoftLimit(unsigned resource, unsigned long bytes) {
  rlimit current{};
  if (Sys(__NR_getrlimit, resource, P(&current)) != 0 || current.rlim_cur <= bytes) return;
  const rlimit next{bytes, current.rlim_max};
  Sys(__NR_setrlimit, resource, P(&next));
}

// The session keyring of the thread that made the run holds the jury's
// keys, and its account's user keyrings outlive every run: the program gets
// an empty session keyring of its own, made for the account it runs as,
// which goes when its last process does. (The filter then refuses every
// call that reaches a keyring.) 0, or a negative errno; a kernel without
// keys has nothing to hide.
long JoinOwnKeyring() {
  const long r = Sys(__NR_keyctl, KEYCTL_JOIN_SESSION_KEYRING, 0);
  return r >= 0 || r == -ENOSYS ? 0 : r;
}

// The streams the plan names files for, opened in the run's view: the
// run's own copies of its room's files, so that what the program does
// through them (writing its input, changing a file's mode) stays in the run
// and comes back only as the room's files do. 0, or a negative errno.
long OpenStreamFiles(const InitPlan& plan) {
  for (int stream = 0; stream < 3; ++stream) {
    const char* file = plan.StreamFiles[stream];
    if (file == nullptr) continue;
    const long flags = stream == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW;
    const long fd = Sys(__NR_openat, AT_FDCWD, P(file), flags | O_CLOEXEC, 0644);
    if (fd < 0) return fd;
    if (fd == stream) {  // the stream was closed: the file took its place
      if (const long r = Sys(__NR_fcntl, fd, F_SETFD, 0); r < 0) return r;
      continue;
    }
    const long r = Sys(__NR_dup3, fd, stream, 0);
    Sys(__NR_close, fd);
    if (r < 0) return r;
  }
  return 0;
}

struct ProgramStart {
  const InitPlan* Plan;
  GoMessage Go;
};

// The program's process until it execs: the limits, the working folder,
// then the program. It shares the init's memory while the init waits.
int StartProgram(void* arg) {
  const auto& start = *static_cast<const ProgramStart*>(arg);
  const InitPlan& plan = *start.Plan;
  if (const long r = JoinControlGroups(); r != 0) FailStart(kStageInit, r, kStepControlGroups);
  Sys(__NR_prctl, PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
  const rlimit noCore{0, 0};
  Sys(__NR_setrlimit, RLIMIT_CORE, P(&noCore));
  // Writing past it ends the program with SIGXFSZ.
  if (start.Go.FileSizeLimit != 0) LimitTo(RLIMIT_FSIZE, start.Go.FileSizeLimit);
  if (start.Go.AddressSpaceLimit != 0) LimitTo(RLIMIT_AS, start.Go.AddressSpaceLimit);
  // Counted per user and user namespace, and never for root.
  if (start.Go.TaskLimit != 0) LimitTo(RLIMIT_NPROC, start.Go.TaskLimit);
  if (start.Go.OpenFileLimit != 0) LimitTo(RLIMIT_NOFILE, start.Go.OpenFileLimit);
  if (const unsigned long limit = start.Go.ProcessMemoryLimit; limit != 0) {
    const rlimit data{limit, limit};
    Sys(__NR_setrlimit, RLIMIT_DATA, P(&data));
    // The stack is not data: without a hard limit of its own a program
    // could raise its stack limit and recurse past the memory limit.
    LimitTo(RLIMIT_STACK, limit);
  }
  if (start.Go.StackStartLimit != 0) LowerSoftLimit(RLIMIT_STACK, start.Go.StackStartLimit);
  // The judging window lowers the scheduling class of the thread that starts
  // runs; a judged program always starts in the normal class.
  {
    const struct {
      int sched_priority;
    } normal{0};
    Sys(__NR_sched_setscheduler, 0, SCHED_NORMAL, P(&normal));
  }
  if (plan.NiceIncrement != 0) {
    // The system call answers 20 - nice, never an error value for itself.
    const long current = 20 - Sys(__NR_getpriority, PRIO_PROCESS, 0);
    Sys(__NR_setpriority, PRIO_PROCESS, 0, current + plan.NiceIncrement);
  }
  // A missing program is named as such, not as a bad working folder.
  if (const long r = Sys(__NR_faccessat, AT_FDCWD, P(plan.Program), 0 /* F_OK */); r != 0)
    FailStart(kStageExec, r);
  // A root Velkor's programs run as an account of their own, which owns
  // nothing on the machine but the run's room.
  if (plan.RunUid >= 0) {
    long r = Sys(__NR_setgroups, 0, 0);
    if (r == 0) r = Sys(__NR_setresgid, plan.RunGid, plan.RunGid, plan.RunGid);
    if (r == 0) r = Sys(__NR_setresuid, plan.RunUid, plan.RunUid, plan.RunUid);
    if (r != 0) FailStart(kStageInit, r, kStepAccount);
  }
  if (plan.OwnKeyring)
    if (const long r = JoinOwnKeyring(); r != 0) FailStart(kStageInit, r, kStepKeyring);
  if (*plan.WorkingDir)
    if (const long r = Sys(__NR_chdir, P(plan.WorkingDir)); r != 0) FailStart(kStageChdir, r);
  if (const long r = OpenStreamFiles(plan); r != 0) FailStart(kStageExec, r);
  if (const long r = DropCapabilities(); r != 0) FailStart(kStageExec, r);
  // Last: from here on the process may make none of the refused calls.
  if (plan.SyscallFilter)
    if (const long r = Sys(__NR_seccomp, SECCOMP_SET_MODE_FILTER, 0, P(plan.SyscallFilter)); r != 0)
      FailStart(kStageInit, r, kStepSyscallFilter);
  // The program inherits only its three standard streams.
  if (Sys(__NR_close_range, kGoFd, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
    // A kernel without the flag: the init's descriptors above its own
    // (a kept init's view, kTemplateViewFd) are close-on-exec already.
    for (int fd = kGoFd; fd < kInitFds; ++fd)
      if (const long r = Sys(__NR_fcntl, fd, F_SETFD, FD_CLOEXEC); r != 0 && r != -EBADF) FailStart(kStageExec, r);
  }
  const long r = Sys(__NR_execve, P(plan.Program), P(plan.Argv), P(plan.Envp));
  FailStart(kStageExec, r);
}

// Reaps every process of the namespace that ends until the program does;
// 0 with its wait status, or a negative errno.
long WaitForProgram(long program, int& status) {
  for (;;) {
    const long done = Sys(__NR_wait4, -1, P(&status), __WALL, 0);
    if (done == program) return 0;
    if (done < 0 && done != -EINTR) return done;
  }
}

// ---- A kept init's own (KeptRunInit) ----

// What the C library's socket headers define, which this file cannot
// include beside the kernel's.
constexpr long kScmRights = 1;
constexpr long kMsgCtrunc = 0x8;
constexpr long kMsgCmsgCloexec = 0x40000000;
struct IoVector {
  void* Base;
  unsigned long Length;
};
struct MessageHeader {
  void* Name;
  int NameLength;
  IoVector* Io;
  unsigned long IoCount;
  void* Control;
  unsigned long ControlLength;
  unsigned Flags;
};

// Takes the next order from the keeper and puts the descriptors it brings
// in their places; those it does not bring are closed. 1 with an order, 0
// when the keeper closed the channel, or a negative errno.
long ReceiveOrder(RunOrder& order) {
  struct {
    unsigned long Length;
    int Level, Type;
    int Fds[kOrderSlotCount];
  } control{};
  IoVector io{&order, sizeof order};
  MessageHeader message{nullptr, 0, &io, 1, &control, sizeof control, 0};
  long n;
  while ((n = Sys(__NR_recvmsg, kGoFd, P(&message), kMsgCmsgCloexec)) == -EINTR) {
  }
  if (n <= 0) return n;
  const int received = control.Length > 16 && control.Level == 1 /* SOL_SOCKET */ && control.Type == kScmRights
                           ? static_cast<int>((control.Length - 16) / sizeof(int))
                           : 0;
  int wanted = 0;
  for (int i = 0; i < kOrderSlotCount; ++i) wanted += (order.Present >> i) & 1;
  if (n != sizeof order || (message.Flags & kMsgCtrunc) || received != wanted || order.Plan == nullptr) return -EPROTO;
  // Lifted above every place first: the kernel gave them the lowest free
  // numbers, which are the places.
  long lifted[kOrderSlotCount];
  for (int i = 0, k = 0; i < kOrderSlotCount; ++i) {
    lifted[i] = -1;
    if (!((order.Present >> i) & 1)) continue;
    lifted[i] = Sys(__NR_fcntl, control.Fds[k], F_DUPFD_CLOEXEC, kInitFds);
    Sys(__NR_close, control.Fds[k++]);
    if (lifted[i] < 0) return lifted[i];
  }
  for (int i = 0; i < kOrderSlotCount; ++i) {
    if (lifted[i] < 0) {
      Sys(__NR_close, kOrderSlots[i]);
      continue;
    }
    const long r = Sys(__NR_dup2, lifted[i], kOrderSlots[i]);
    Sys(__NR_close, lifted[i]);
    if (r < 0) return r;
  }
  return 1;
}

// Removes every System V shared memory segment, message queue and
// semaphore set of the init's IPC namespace: they outlive their processes.
void RemoveSystemVObjects() {
  constexpr long kRemove = 0, kShmStat = 13, kShmInfo = 14, kMsgStat = 11, kMsgInfo = 12, kSemStat = 18,
                 kSemInfo = 19;
  alignas(16) char buffer[512];
  // Each kind's highest index in use, then every index up to it.
  for (long i = 0, highest = Sys(__NR_shmctl, 0, kShmInfo, P(buffer)); i <= highest; ++i)
    if (const long id = Sys(__NR_shmctl, i, kShmStat, P(buffer)); id >= 0) Sys(__NR_shmctl, id, kRemove, 0);
  for (long i = 0, highest = Sys(__NR_msgctl, 0, kMsgInfo, P(buffer)); i <= highest; ++i)
    if (const long id = Sys(__NR_msgctl, i, kMsgStat, P(buffer)); id >= 0) Sys(__NR_msgctl, id, kRemove, 0);
  for (long i = 0, highest = Sys(__NR_semctl, 0, 0, kSemInfo, P(buffer)); i <= highest; ++i)
    if (const long id = Sys(__NR_semctl, i, 0, kSemStat, P(buffer)); id >= 0) Sys(__NR_semctl, id, 0, kRemove, 0);
}

// Kills every process of the namespace but the init, and reaps them all.
// 0, or a negative errno when their end could not be seen.
long KillTheRest() {
  // A process forking while the signal goes out may leave a child the
  // signal missed: killed again until none is left.
  do {
    Sys(__NR_kill, -1, SIGKILL);
    for (;;) {
      const long done = Sys(__NR_wait4, -1, 0, __WALL, 0);
      if (done == -ECHILD) break;
      if (done < 0 && done != -EINTR) return done;
    }
  } while (Sys(__NR_kill, -1, 0) == 0);
  return 0;
}

// Leaves no process of the ended run, and none of its System V objects,
// whose memory is then free at once rather than when the run's IPC
// namespace goes. 0, or a negative errno.
long EndRun() {
  if (const long r = KillTheRest(); r != 0) return r;
  RemoveSystemVObjects();
  return 0;
}

// The next program started in the namespace is pid 2 again, as in a
// namespace of its own: its pid tells nothing of the runs before it. 0, or
// a negative errno.
long RestartPids() { return WriteFile("/proc/sys/kernel/ns_last_pid", "1"); }

// Whether the init's network holds a socket, which no process holds once
// a run is over unless messages in flight hold it until the kernel
// collects them; then its name stays taken, and the next run could read
// what the last one wrote in the names it took. True too when the list
// cannot be read.
bool NetworkHoldsASocket() {
  const long fd = Sys(__NR_openat, AT_FDCWD, P("/proc/net/unix"), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  // The list's heading alone, up to its end of line, when it is empty.
  char text[256];
  long got = 0, n;
  while (got < static_cast<long>(sizeof text) &&
         (n = Sys(__NR_read, fd, P(text + got), static_cast<long>(sizeof text) - got)) != 0) {
    if (n == -EINTR) continue;
    if (n < 0) {
      got = -1;
      break;
    }
    got += n;
  }
  Sys(__NR_close, fd);
  if (got <= 0) return true;
  long line = 0;
  while (line < got && text[line] != '\n') ++line;
  return line + 1 != got;
}

// Gives the init a mount namespace of its own for the next run: a copy of
// the kept one (kTemplateViewFd), which no run changes. 0, or a negative
// errno.
long EnterFreshView() { return Sys(__NR_unshare, CLONE_NEWNS); }

// Makes the namespaces ready for the next run, which no process of the
// ended one can see any more: the run's mount namespace goes, and with it
// every mount of the run at once (its scratch, its room's files), the next
// run gets an IPC namespace of its own (the kernel never hands out an id
// again within one, so the ids a run is given would tell how many objects
// the runs before it made; the run's POSIX message queues go with the old
// one), a network of its own when the run left a socket, and pids start
// again. Done while the keeper takes in what the run left, before the next
// order is read: leaving a namespace waits for the kernel's readers, once
// for all of its mounts. 0, or a negative errno.
long ClearView() {
  if (const long r = Sys(__NR_setns, kTemplateViewFd, CLONE_NEWNS); r != 0) return r;
  if (const long r = EnterFreshView(); r != 0) return r;
  if (const long r = Sys(__NR_unshare, CLONE_NEWIPC); r != 0) return r;
  if (NetworkHoldsASocket())
    if (const long r = Sys(__NR_unshare, CLONE_NEWNET); r != 0) return r;
  return RestartPids();
}

// One run of a kept init, as RunInit makes its one: false when the init
// must end (the keeper sees its channel close and starts anew).
bool ServeRun(const RunOrder& order, const KeptPlan& kept) {
  const InitPlan& plan = *order.Plan;
  // Its scratch was made, and said ready, before the order came.
  if (plan.RunUid != kept.RunUid || plan.RunGid != kept.RunGid) FailStart(kStageInit, -EINVAL);
  ProgramStart start{&plan, {}};
  if (!Transfer(__NR_read, kGoFd, &start.Go, sizeof start.Go)) return false;
  Sys(__NR_close, kRoomFd);
  if (const long r = ResizeScratch(plan.ScratchOptions, start.Go.ScratchSize, start.Go.ScratchInodes); r != 0)
    FailStart(kStageInit, r, kStepScratchBounds);
  RunStep failed = kStepUnknown;
  if (const long r = BuildView(plan.View, failed); r != 0) FailStart(kStageInit, r, failed);
  const long program =
      CloneCall(CLONE_VM | CLONE_VFORK | SIGCHLD, plan.ProgramStackTop, StartProgram, &start);
  if (program < 0) FailStart(kStageFork, program);
  // The program holds its own copies: the keeper sees the end of its
  // streams when the run's processes are gone. The scratch's own mount,
  // attached nowhere, waits for the kernel's readers as it goes: not
  // before the program starts.
  const int programs[] = {0, 1, 2, kErrorsFd, kFirstJoinFd, kFirstJoinFd + 1, kScratchFd, kStoreFd};
  for (int fd : programs) Sys(__NR_close, fd);
  int status = 0;
  if (WaitForProgram(program, status) != 0 || EndRun() != 0) return false;
  const bool told = Transfer(__NR_write, kStatusFd, &status, sizeof status);
  Sys(__NR_close, kStatusFd);
  // Not a word of the plan from here on: the keeper may have freed it.
  return told && ClearView() == 0;
}

}  // namespace

long MakeViewSkeleton(const ViewStep* steps) {
  // The root is made in no namespace at all, so that a run in any
  // namespace may copy it; everything else is made inside it.
  const long fsfd = Sys(__NR_fsopen, P("tmpfs"), FSOPEN_CLOEXEC);
  if (fsfd < 0) return fsfd;
  long r = ConfigureScratch(fsfd, kRootOptions);
  const long root = r != 0 ? r : Sys(__NR_fsmount, fsfd, FSMOUNT_CLOEXEC, MOUNT_ATTR_NOSUID | MOUNT_ATTR_NODEV);
  Sys(__NR_close, fsfd);
  if (root < 0) return root;
  r = Sys(__NR_fchdir, root);
  RunStep failed = kStepUnknown;
  if (r == 0) r = BuildView(steps, failed);
  if (r == 0) {
    mount_attr attr{};
    attr.attr_set = MOUNT_ATTR_RDONLY | MOUNT_ATTR_NOSUID | MOUNT_ATTR_NODEV;
    r = Sys(__NR_mount_setattr, root, P(""), AT_EMPTY_PATH, P(&attr), sizeof attr);
  }
  if (r == 0) {
    // The copies were taken in the machine's namespace, where they may
    // share what is mounted with the machine's own folders: no mount event
    // may pass between a run and the machine.
    mount_attr attr{};
    attr.propagation = MS_PRIVATE;
    r = Sys(__NR_mount_setattr, root, P(""), AT_EMPTY_PATH | AT_RECURSIVE, P(&attr), sizeof attr);
  }
  if (r != 0) {
    Sys(__NR_close, root);
    return r;
  }
  return root;
}

int RunInit(void* arg) {
  const InitPlan& plan = *static_cast<const InitPlan*>(arg);
  ResetSignals();
  // If the thread that made the run ends, the run ends with it. Should it
  // have ended already, "go" never comes and the init gives up below.
  Sys(__NR_prctl, PR_SET_PDEATHSIG, SIGKILL);
  // No controlling terminal: the jury's terminal is not the program's.
  Sys(__NR_setsid);
  // Failures are reported where the keeper made the channel until the
  // descriptors are arranged.
  int errorsFd = plan.Sources[kErrorsFd];
  RunStep step = kStepIdentityMap;
  long r = MapOwnIdentity(plan);
  if (r == 0) {
    step = kStepDescriptors;
    if ((r = ArrangeDescriptors(plan.Sources)) == 0) errorsFd = kErrorsFd;
  }
  if (r == 0 && *plan.ScratchOptions) {
    step = kStepScratch;
    r = MakeScratch(plan.ScratchOptions, plan.RunUid, plan.RunGid);
  }
  if (r != 0) {
    StartReport report{kStageInit, static_cast<std::int32_t>(-r), step};
    Transfer(__NR_write, errorsFd, &report, sizeof report);
    Exit(127);
  }
  UnblockSignals();

  // The room is ready to be filled; "go" says it has been.
  if (*plan.ScratchOptions) {
    const char ready = 1;
    if (!Transfer(__NR_write, kGoFd, const_cast<char*>(&ready), 1)) Exit(1);
  }
  ProgramStart start{&plan, {}};
  if (!Transfer(__NR_read, kGoFd, &start.Go, sizeof start.Go)) Exit(1);  // the keeper gave up
  Sys(__NR_close, kGoFd);
  Sys(__NR_close, kRoomFd);
  if (start.Go.ScratchSize[0] || start.Go.ScratchInodes[0])
    if (const long r = ResizeScratch("", start.Go.ScratchSize, start.Go.ScratchInodes); r != 0)
      FailStart(kStageInit, r, kStepScratchBounds);
  // No route anywhere: an empty network namespace, the keeper's or one of
  // the run's own (made with the run).
  if (plan.Sources[kNetworkFd] >= 0) {
    if (const long r = Sys(__NR_setns, kNetworkFd, CLONE_NEWNET); r != 0) FailStart(kStageInit, r, kStepNetwork);
    Sys(__NR_close, kNetworkFd);
  }
  RunStep failed = kStepUnknown;
  if (const long r = MountRunView(plan, failed); r != 0) FailStart(kStageInit, r, failed);
  Sys(__NR_close, kScratchFd);
  Sys(__NR_close, kSkeletonFd);
  Sys(__NR_close, kStoreFd);
  if (plan.View[0].Kind == kViewEnd)
    if (const long r = MountPrivateShm(start.Go); r != 0) FailStart(kStageInit, r, kStepShm);

  // Like vfork: the init waits until the program has exec'ed or failed.
  const long program =
      CloneCall(CLONE_VM | CLONE_VFORK | SIGCHLD, plan.ProgramStackTop, StartProgram, &start);
  if (program < 0) FailStart(kStageFork, program);
  Sys(__NR_close, kErrorsFd);
  Sys(__NR_close_range, kFirstJoinFd, kInitFds - 1, 0);

  int status = 0;
  if (WaitForProgram(program, status) != 0) Exit(2);
  Transfer(__NR_write, kStatusFd, &status, sizeof status);
  Exit(0);
}

int KeptRunInit(void* arg) {
  const KeptPlan& kept = *static_cast<const KeptPlan*>(arg);
  ResetSignals();
  // It ends with the thread that made it, and everything it serves with it.
  Sys(__NR_prctl, PR_SET_PDEATHSIG, SIGKILL);
  Sys(__NR_setsid);
  if (ArrangeDescriptors(kept.Sources) != 0) Exit(127);
  RunStep failed = kStepUnknown;
  if (MakeMountsPrivate() != 0 || BuildView(kept.View, failed) != 0) Exit(127);
  Sys(__NR_close, kSkeletonFd);
  // Without a counter to reset, pids would tell each run how many
  // processes the runs before it started: no kept init then.
  if (RestartPids() != 0) Exit(127);
  // The view as every run starts it, kept to come back to.
  const long view = Sys(__NR_openat, AT_FDCWD, P("/proc/self/ns/mnt"), O_RDONLY | O_CLOEXEC);
  if (view < 0 || PlaceAt(view, kTemplateViewFd) != 0 || EnterFreshView() != 0) Exit(127);
  UnblockSignals();
  const char ready = 1;
  if (!Transfer(__NR_write, kGoFd, const_cast<char*>(&ready), 1)) Exit(1);
  for (;;) {
    // The next run's scratch, made and said ready while no run waits:
    // the keeper fills it as soon as it has sent its order.
    if (MakeScratch(kUnknownRunScratchOptions, kept.RunUid, kept.RunGid) != 0) Exit(1);
    if (!Transfer(__NR_write, kGoFd, const_cast<char*>(&ready), 1)) Exit(1);
    RunOrder order{};
    const long r = ReceiveOrder(order);
    if (r == 0) Exit(0);  // the series is over
    if (r < 0 || !ServeRun(order, kept)) Exit(1);
  }
}

}  // namespace velkor::platform::run
