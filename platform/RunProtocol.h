// What the keeper (ProcessJobs.cpp) and the run's own first process
// (RunInit.cpp) agree on.
//
// The init is not a program of its own: it is RunInit(), started by clone()
// in Velkor's memory and never exec'ed. The keeper prepares an InitPlan
// before clone() and keeps it, with the stacks it names, until the init has
// been reaped.
//
// Descriptors of the init once it has arranged them:
//   0, 1, 2  the program's standard streams
//   3        the "go" channel: the init writes one byte once the run's
//            scratch file system is ready; the keeper then writes one
//            GoMessage and closes
//   4        start failures: a StartReport when the program cannot be started;
//            end of file once it has been exec'ed
//   5        the program's wait status (an int), written when it ends
//   6, 7     cgroup.procs of the run's control groups (closed when there
//            are fewer): the program's process writes "0" to each before
//            its exec
//   8        the empty network namespace the run enters (closed when the run
//            makes one of its own)
//   9        the skeleton of the run's view, when the keeper has one
//            (kViewSkeleton), until the view is made
//   10       the keeper's store of files shown read-only in rooms
//            (kViewTakeStoredFile), when the run takes one, until the view
//            is made
//   11       the room on the run's scratch file system, until "go": the
//            keeper takes a copy of it (pidfd_getfd) to fill the room
//   12       the scratch file system itself, until the view is made
//
// A kept init (KeptRunInit) serves one run after another in the same PID
// namespace and view. It keeps 3, its channel to the keeper, for the whole
// series, and 13, the mount namespace of its view as every run starts it.
// It makes 11 and 12 for the next run and says so on 3 before that run's
// order comes; the order brings the run's own descriptors over the channel
// (RunOrder), placed where a run's init has them: 0, 1, 2, 4, 5, 6, 7 and
// 10.
#pragma once

#include <linux/filter.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace velkor::platform::run {

inline constexpr int kGoFd = 3;
inline constexpr int kErrorsFd = 4;
inline constexpr int kStatusFd = 5;
inline constexpr int kFirstJoinFd = 6;
inline constexpr int kNetworkFd = 8;
inline constexpr int kSkeletonFd = 9;
inline constexpr int kStoreFd = 10;
inline constexpr int kSourceFds = 11;  // 0..10 come from the plan
inline constexpr int kRoomFd = 11;
inline constexpr int kScratchFd = 12;
inline constexpr int kInitFds = 13;
// A kept init's mount namespace as every run starts it (KeptRunInit).
inline constexpr int kTemplateViewFd = 13;

enum StartStage : std::int32_t { kStageInit = 1, kStageFork, kStageChdir, kStageExec };

// The step of making a run that failed (kStageInit), so that the keeper can
// tell the jury which one the system refused: in a container without the
// rights, or inside a chroot, a different one fails on each kind of machine.
enum RunStep : std::int32_t {
  kStepUnknown = 0,
  kStepNamespaces,     // the keeper's clone() of the run's namespaces
  kStepIdentityMap,    // the user namespace's uid_map and gid_map
  kStepDescriptors,    // the init's own descriptors
  kStepScratch,        // the run's scratch file system
  kStepScratchBounds,  // its size and number of files for the run
  kStepNetwork,        // entering the empty network namespace
  kStepPrivateMounts,  // the run's mounts made private
  kStepTakeFolder,     // a copy of a machine's folder
  kStepTakeDevice,     // a copy of a machine's device node
  kStepTakeRoomFile,   // a copy of a file shown read-only in the room
  kStepNewRoot,        // the new root's own file system
  kStepRootEntry,      // a folder, file or link made on the new root
  kStepAttach,         // a copy attached on the new root
  kStepScratchAttach,  // the scratch file system shown on the new root
  kStepProc,           // the run's own /proc
  kStepSeal,           // the new root made read-only
  kStepPivot,          // the switch of root
  kStepSkeleton,       // a copy of a prepared skeleton of the view
  kStepShm,            // a private /dev/shm (a run without the view)
  kStepControlGroups,  // the program joining the run's control groups
  kStepAccount,        // the program switching to the run's account
  kStepKeyring,        // the program's own session keyring
  kStepSyscallFilter,  // the program's system-call filter
  kStepRoomReach,      // the keeper's copy of the run's room (pidfd_getfd)
};

struct StartReport {
  std::int32_t Stage;
  std::int32_t Errno;
  std::int32_t Step;  // a RunStep, with kStageInit
};

// One step of the run's own view of the file system (ProcessJobs.h, "the
// run's view"), planned by the keeper (RunView.h) and carried out by the
// init in order, after "go". Paths below kViewRoot's lie on the new root
// being made; the others are the machine's.
enum ViewStepKind : std::int32_t {
  kViewEnd = 0,      // ends the list
  kViewTakeTree,     // a copy of the machine's folder Path, with what is mounted below it, made read-only
  kViewTakeNode,     // a copy of the machine's device node Path
  kViewTakeRoomFile, // a copy of the scratch file system's regular file Path (relative to it), made read-only
  kViewRoot,         // the new root's empty file system, mounted at Path for now
  kViewFolder,       // a folder made at Path, to pass through only
  kViewFile,         // an empty file made at Path: where a device node goes
  kViewLink,         // a symbolic link made at Path, pointing at Target
  kViewAttach,       // the next copy taken attached at Path
  kViewScratch,      // the run's scratch file system attached at Path, a machine folder
  kViewBind,         // the scratch's folder Target shown at Path
  kViewDevices,      // the device folder made at Path, to be listed
  kViewProc,         // the run's own /proc at Path (best effort), listing no keys
  kViewSeal,         // the file system mounted at Path becomes read-only
  kViewPivot,        // Path becomes the root; the machine's root goes
  kViewSkeleton,     // a copy of the skeleton (kSkeletonFd) attached at Path: the new root as every such run has it
  kViewTakeStoredFile, // a copy of the keeper's stored regular file Path (relative to kStoreFd), made read-only
  kViewScratchPart,  // a copy of the scratch's folder Target attached at Path (a kept init's runs)
};

struct ViewStep {
  ViewStepKind Kind;
  const char* Path;
  const char* Target;  // kViewLink, kViewBind; nullptr otherwise
};

// The step of making a run that a failed view step is.
constexpr RunStep StepOfView(ViewStepKind kind) {
  switch (kind) {
    case kViewTakeTree: return kStepTakeFolder;
    case kViewTakeNode: return kStepTakeDevice;
    case kViewTakeRoomFile:
    case kViewTakeStoredFile: return kStepTakeRoomFile;
    case kViewRoot: return kStepNewRoot;
    case kViewFolder:
    case kViewFile:
    case kViewLink:
    case kViewDevices: return kStepRootEntry;
    case kViewAttach: return kStepAttach;
    case kViewScratch:
    case kViewBind:
    case kViewScratchPart: return kStepScratchAttach;
    case kViewProc: return kStepProc;
    case kViewSeal: return kStepSeal;
    case kViewPivot: return kStepPivot;
    case kViewSkeleton: return kStepSkeleton;
    case kViewEnd: break;
  }
  return kStepUnknown;
}

// At most this many machine folders and device nodes are copied into a view.
inline constexpr int kMaxTakenTrees = 32;

// Limits of the program, sent with "go"; 0 = none.
struct GoMessage {
  std::uint64_t ProcessMemoryLimit;  // bytes of data per process
  std::uint64_t AddressSpaceLimit;   // bytes per process (without a memory group)
  std::uint64_t FileSizeLimit;       // bytes per file written
  std::uint64_t TaskLimit;           // tasks of the run's user (without a pids group)
  std::uint64_t OpenFileLimit;       // descriptors of the program (a judged one without a memory group)
  // The soft stack limit the program starts with at most, below the hard
  // one the memory limit sets: the C library sizes every thread's stack
  // by it.
  std::uint64_t StackStartLimit;
  // Mount options of the private /dev/shm of a run without the view.
  char ShmOptions[64];
  // The size in bytes the filled scratch file system takes for the run
  // (decimal; "" keeps the one it was made with).
  char ScratchSize[24];
  // The number of files and folders it may hold for the run (decimal; ""
  // keeps the one it was made with): a memory file system keeps each, with
  // its extended attributes, in memory its size does not count.
  char ScratchInodes[24];
};

// Everything the run's processes read from the keeper's memory.
struct InitPlan {
  const char* Program;     // absolute, or "" for none
  char* const* Argv;
  char* const* Envp;
  const char* WorkingDir;  // "" keeps Velkor's own
  const ViewStep* View;    // ends with kViewEnd; empty: the machine's view
  // Options of the run's scratch file system (its room, /tmp, /var/tmp,
  // /dev/shm), "" for a run without one.
  const char* ScratchOptions;
  int NiceIncrement;
  int Sources[kSourceFds];  // become descriptors 0..10 of the init; -1: closed
  // Files of the run's view the program's standard streams (0, 1, 2) are
  // opened on, as the program's account, in place of Sources 0..2; null
  // keeps the source. Input is read only; output is made anew.
  const char* StreamFiles[3];
  // The account the program runs as (a root Velkor's runs); -1 keeps the
  // init's.
  int RunUid;
  int RunGid;
  // In a user namespace of its own, the run keeps Velkor's identity: these
  // maps, written by the init itself ("" when no user namespace is made).
  const char* UidMap;
  const char* GidMap;
  // The init has a memory of its own (Velkor is not dumpable) and may make
  // itself dumpable so that it can write its maps.
  bool OwnMemory;
  // Where the program's process runs until it execs: 16-byte aligned top.
  char* ProgramStackTop;
  // The program gets a session keyring of its own, empty, which goes with
  // the run, in place of the thread's that made the run.
  bool OwnKeyring;
  // The system-call filter the program execs under (SyscallFilter.h);
  // null for none.
  const sock_fprog* SyscallFilter;
};

// What a kept init is started with, read from the keeper's memory.
struct KeptPlan {
  // The part of the view every run of the series shares, ending with the
  // switch of root: the skeleton, the run's /proc.
  const ViewStep* View;
  // Become descriptors 0..10 of the init, only kGoFd and kSkeletonFd
  // used; -1: closed. (Its network is one of its own.)
  int Sources[kSourceFds];
  // The account every run of the series runs as, whose room it makes
  // before the run's order comes.
  int RunUid, RunGid;
};

// The descriptor slots a run's order may bring, in the order they come
// (each file its own copy: the init reads it without a global offset table).
constexpr int kOrderSlots[] = {0, 1, 2, kErrorsFd, kStatusFd, kFirstJoinFd, kFirstJoinFd + 1, kStoreFd};
inline constexpr int kOrderSlotCount = sizeof kOrderSlots / sizeof kOrderSlots[0];

// One run for a kept init: its plan, whose view holds only the run's own
// part (named on the switched root), and which of kOrderSlots come with it
// (bit i: kOrderSlots[i]), in that order, as SCM_RIGHTS.
struct RunOrder {
  const InitPlan* Plan;
  std::uint32_t Present;
  std::uint32_t Unused;
};

// pid 1 of a run: arranges its descriptors, waits for "go", starts the
// program, reaps every process of the namespace, and reports the program's
// wait status when it ends. Runs in Velkor's memory next to Velkor's own
// threads, so it calls no C library function at all: no errno, no thread
// storage, no lock, only system calls on the plan.
int RunInit(void* plan);

// pid 1 of a series of runs that keep its PID namespace and view
// (KeptPlan): builds the shared view once, says so with one byte on kGoFd,
// then, for each run, makes its scratch file system, says so with another
// byte, and serves the RunOrder that follows as RunInit serves its one run,
// in a mount namespace of the run's own copied from the view's. When a
// run's program has ended it kills and reaps every other process and
// removes the run's System V IPC objects, and only then writes the
// program's wait status: by then no process of the run is left. It then
// leaves the run's mount and IPC namespaces for new ones and starts the
// next pid from 2 before it makes the next scratch. Ends when the keeper
// closes the channel, and on any failure (the keeper then starts anew).
int KeptRunInit(void* plan);

// Builds a view's skeleton (RunView.h) in no namespace: its new root, with
// the steps carried out inside it, sealed. The steps leave out the root and
// the seal, and name the places on the new root relative to it. Changes the
// calling thread's working folder: the thread must have its own. The
// skeleton's descriptor, which each run that uses it copies (kViewSkeleton),
// or a negative errno. Makes system calls only, like RunInit.
long MakeViewSkeleton(const ViewStep* steps);

// Whole-record reads and writes for the keeper, retried when a signal
// interrupts them. ReadFull is false at end of file.
inline bool ReadFull(int fd, void* buf, std::size_t size) {
  auto* p = static_cast<char*>(buf);
  while (size > 0) {
    const ssize_t n = read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace velkor::platform::run
