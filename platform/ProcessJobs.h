// Contained runs of one program: the Linux stand-in for a job object and a
// process created suspended.
//
// Theory of operation
// -------------------
// Every run gets a fresh PID namespace, mount namespace and IPC namespace
// (plus a user namespace when Velkor is not privileged), or, in a root
// Velkor's series of runs, ones an earlier run kept and emptied
// (RunSandboxes, below). Three processes take part:
//
//   Velkor (keeper)   creates the run, sends the limits, waits with a
//                     timeout on a pidfd of the run's init, and kills it.
//   init (pid 1)      RunInit() (RunInit.cpp), started by clone() in
//                     Velkor's memory and never exec'ed: it waits for the
//                     "go" message, starts the program, reaps every process
//                     of the namespace, and when the program ends writes its
//                     wait status to Velkor and exits.
//   program (pid 2)   applies the limits, then execs the judged or compiled
//                     program.
//
// Why an init rather than the program as pid 1: the kernel drops signals
// that a namespace's own processes send to its init (a program could not
// even kill itself), and when pid 1 exits everything else in the namespace
// dies before its status could be collected.
//
// Containment follows from the namespace: when init exits or is killed, the
// kernel kills every process left in the namespace (also those that called
// setsid or forked twice), and the pidfd of init becomes readable only after
// they are all gone. From inside, kill(-1), getppid() and guessed pids reach
// only processes of the same run, so the program can neither signal nor stop
// Velkor or anything else of the jury's. The run also gets a /proc of its
// own, so it cannot read about the jury's processes either, and sees nothing
// of the machine's folders but what it needs (the run's view, below). Whatever Velkor's
// account, the program holds no capability. Its memory of every kind and
// its number of tasks are counted by control groups of its own, where the
// machine gives them (ControlGroups.h); where it does not, by per-process
// limits and a per-user task limit in the run's user namespace, with what
// would hold memory outside the processes bounded by the memory limit
// together (JobLimits).
//
// Starting costs one thread-like clone for the init and one vfork-like
// clone and exec for the program: no page table of Velkor is copied and no
// helper program is exec'ed. Because the init and the program's process (until its exec) run
// in Velkor's memory beside Velkor's own threads, RunInit.cpp makes system
// calls only, on a plan and stacks prepared before and kept until the init
// has been reaped. (When Velkor is not dumpable and needs a user namespace,
// the init gets a copy of Velkor's memory instead; see CreateSuspended.)
//
// The run's view: a program sees only what it needs of the machine. Its init
// builds a new root in the run's own mount namespace before the program
// starts (RunView.h plans it, RunInit.cpp carries it out):
//   - the system folders (/usr, /etc, /bin, /sbin, /lib*; links where the
//     machine has links), the program's own folder, its working folder and
//     the caller's ReadOnlyFolders: copies of the machine's, read-only,
//     nosuid, nodev, at their own paths;
//   - /dev with null, zero, full, random and urandom only; /proc of the
//     run's own (best effort);
//   - /tmp, /var/tmp, /dev/shm and the room (the one folder the program may
//     write) on the run's scratch file system: one memory file system per
//     run, limited to DiskLimit bytes beyond what the room held (to the
//     memory limit, when smaller, where no memory group counts the run), so
//     everything a run writes together is bounded; it goes when the run
//     goes. The keeper fills
//     the room's copy before the program starts and brings back what the run
//     changed when it ends (RunRoom.h). The run sees its room at /room
//     (kRunRoom), whichever folder of the machine it is: the program's name,
//     its arguments and its working folder name it there. The program's own
//     file, when it lies in the room, is shown read-only over its copy.
// Everything else (home folders, /root, /run, /tmp/.X11-unix, the contest's
// folders, Velkor's own files) simply is not there, and no path of the
// machine's room shows in the run's mount table, nor in the names the
// kernel gives its redirected standard streams. Its /proc lists only the
// processes the program may trace: not the init, whose command line and
// environment are Velkor's. The machine's root is switched away
// (pivot_root), so the program, holding no capability, can reach nothing
// of it again. Whatever cannot be made stops the start. In a series of runs
// a root Velkor builds the part of the view that is the same from run to
// run once (RunViewSkeletons); each run attaches a copy of it, then adds
// its own part.
//
// The network: every run is in an empty network namespace, without even a
// loopback that is up, so it reaches no address and no abstract socket of
// the jury's session. A root Velkor keeps one such namespace and each init
// enters it (cheap); an unprivileged one cannot enter a namespace it did
// not make with the run, so each run makes its own.
//
// The account: a root Velkor's programs run as an account of their own
// (kRunAccountId, no supplementary groups), which owns nothing but the
// run's room; an unprivileged Velkor's run as Velkor's own account inside
// the run's user namespace.
//
// What passes from run to run besides files: nothing through the kernel's
// key store. The program gets an empty session keyring of its own, its
// /proc lists no keys, and a system-call filter (SyscallFilter.h) refuses
// every call that reaches a keyring, along with kernel interfaces no judged
// program needs and new namespaces. Its environment is the caller's (ProgramStart::Environment),
// with HOME and TMPDIR set to /tmp.
//
// The suspended start: the namespace exists from clone() on, but the init
// does not start the program before the keeper sends "go" with the limits.
// In a user namespace the init maps Velkor's own identity into it, so the
// program runs as Velkor's account. A start failure (missing file, bad
// working folder) comes back over a close-on-exec pipe: end of file means
// the exec happened.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "platform/UniqueFd.h"

namespace velkor::platform {

class RunControlGroup;
class RunGroupPool;
class RunSandboxes;

// A copy of a file made once for the runs shown it (KeepShownFile), on a
// memory file system of Velkor's that lies in no namespace; it goes when
// its last holder lets it go.
struct KeptShownFile {
  std::string Name;        // in that file system
  int Uid = -1, Gid = -1;  // its owner: the account of the runs it serves
};

// Copies the regular file source (a link is not followed), as it is now,
// for the runs that are shown it (ProgramStart::ShownFile::Kept): a
// program shown to each of its tests is copied once instead of once per
// test. Null where there is no such file system (an unprivileged Velkor),
// when it holds 256 MiB already or the copy cannot be made: runs shown the
// file then copy it themselves.
std::shared_ptr<const KeptShownFile> KeepShownFile(const std::string& source);
class RunViewSkeletons;
struct PlannedViewStep;

// The most files a run's room may show without a copy (ProgramStart::RoomFilesShown).
inline constexpr std::size_t kMostRoomFilesShown = 16;

// What a run may write in all unless told otherwise.
inline constexpr std::uint64_t kDefaultDiskLimit = std::uint64_t{1} << 30;

// The user and group id a root Velkor's programs run as: from the range
// (1879048192 to 2147483647) that the usual id allocation leaves unused.
inline constexpr unsigned kRunAccountId = 2147483392;

// What to start. AppName is run as it stands: no search on PATH, no
// extension added.
struct ProgramStart {
  std::string AppName;
  std::vector<std::string> Args;         // argv, the program name first
  std::vector<std::string> Environment;  // "NAME=value" entries
  std::string WorkingDir;                // "" keeps Velkor's own
  int StdInput = -1;                     // descriptors to give the program;
  int StdOutput = -1;                    // -1 gives it the null device
  int StdError = -1;
  int NiceIncrement = 0;                 // best effort
  // The run's view (see above). Folders shown read-only besides the system
  // folders and the program's own and working folders; one that does not
  // exist is skipped.
  std::vector<std::string> ReadOnlyFolders;
  // Folders no run may see: a folder to be shown read-only (the ones above,
  // the program's own, the working folder) that is one of these or holds
  // one is left out of the view.
  std::vector<std::string> HiddenFolders;
  // The one folder the program may write ("" for none); it must exist. The
  // run sees it at kRunRoom (RunView.h): where AppName, Args and WorkingDir
  // name it or anything in it, the run is given that path in its view.
  std::string Room;
  // Names of files directly in the Room that the standard streams (input,
  // output, error) are opened on inside the run, on its own copy of the
  // room, in place of StdInput, StdOutput, StdError ("" keeps the
  // descriptor): a program that owns the file it is handed (an unprivileged
  // Velkor's runs keep its account) can then change nothing of the
  // machine's through it. Only with the view.
  std::array<std::string, 3> RoomStreams;
  // Files the run finds directly in its room that never pass through the
  // Room: each a machine's regular file (Source, absolute; never a link)
  // shown read-only in the run's copy of the room as Name (a plain name),
  // in place of a file of that name, so that the run can neither change nor
  // delete it; it never comes back into the Room. A file with a Kept copy
  // (KeepShownFile) is shown that copy, as the source was when it was
  // kept, whatever has become of the source since; any other is copied
  // for the run. Only with the view and a Room; at most
  // kMostRoomFilesShown.
  struct ShownFile {
    std::string Name, Source;
    std::shared_ptr<const KeptShownFile> Kept;
  };
  std::vector<ShownFile> RoomFilesShown;
  // Bytes the run may write in all, into its room, /tmp, /var/tmp and
  // /dev/shm together (0 = as much as the machine's memory file systems
  // take).
  std::uint64_t DiskLimit = kDefaultDiskLimit;
  // What an honest run may leave in its room. A room that holds more and
  // does not fit on the disk it comes back to fails the run (ReturnRoom
  // raises RoomRefused); a smaller one that does not fit is the jury's
  // full disk (std::system_error).
  std::uint64_t HonestRoomBytes = UINT64_MAX;
  // The program is a contestant's, judged: it needs no process, network
  // socket or pile of files of its own. Where no memory control group
  // counts its run, it is kept to one process and a few descriptors
  // (JobLimits); compilers, which start processes, are not.
  bool JudgedProgram = false;
  // False leaves a piece of the containment out: only to measure what each
  // one costs. Without the view the run sees the machine's folders and
  // writes its room in place.
  bool UseControlGroups = true;
  // Where the run takes its control groups from and gives them back to
  // (ControlGroups.h); none: the run makes its own and removes them.
  std::shared_ptr<RunGroupPool> GroupPool;
  bool UseView = true;
  // Where the run finds the skeleton of its view, built by an earlier run
  // of the series or for it (RunViewSkeletons); none: the run builds its
  // whole view.
  std::shared_ptr<RunViewSkeletons> ViewSkeletons;
  // Where the run finds namespaces, a view and an init kept from an
  // earlier run of the series (RunSandboxes); none, or a run they cannot
  // serve: the run makes its own.
  std::shared_ptr<RunSandboxes> Sandboxes;
  bool UseNetworkNamespace = true;
  bool UseRunAccount = true;
  bool UseOwnKeyring = true;
  bool UseSyscallFilter = true;
};

// Limits of a run. The memory limit makes allocation fail in each process
// (data and stack), and holds for the memory of every kind the run uses
// together where the machine gives a memory control group: the kernel then
// kills the program when the run goes past it. Where it does not, each
// process also gets an address-space limit; what would hold memory outside
// the processes is bounded together: the scratch file system (the room,
// /tmp, /var/tmp and /dev/shm) takes no more than the limit beyond what the
// room held, and memory files, System V and POSIX IPC objects and the
// mappings the data limit misses are refused (SyscallFilter.h). A judged
// program (ProgramStart::JudgedProgram) is also kept to one process, its
// threads aside, and to kJudgedOpenFileLimit descriptors, with sockets but
// pairs, larger buffers and whatever else makes kernel memory grow without
// more descriptors refused: what it holds at once is then its address
// space (about twice the limit), its files (the limit) and the buffers of
// its pipes and socket pairs (a few hundred KiB each at most, bounded by
// its descriptors). Each process's stack and shared mappings of
// /dev/zero beyond its data (within its address space), and, in a
// compile, the sum over the run's processes and the kernel's buffers stay
// unbounded (see RunLimitations).
// Every process starts with a soft stack limit of at most an eighth of the
// memory limit (8 MiB at least), below the hard one: the C library gives
// every thread a stack of that size, counted in full against the data
// limit, so a jury's shell with a large stack limit would leave a program
// no room for a thread. A program that needs a deeper stack for its main
// thread may raise its soft limit to the memory limit itself.
// Every file the run writes stops at FileSizeLimit: writing past it fails,
// and ends the program with SIGXFSZ unless it handles that.
struct JobLimits {
  std::uint64_t ProcessMemoryLimit = 0;  // bytes; 0 = none
  std::uint64_t FileSizeLimit = 0;       // bytes per file; 0 = none
};

// The most tasks (threads count) a run may have at once: ample for every
// compiler and runtime, Java's included; a fork bomb meets failing forks.
inline constexpr std::uint32_t kRunTaskLimit = 256;

// The most descriptors a judged program may have open at once where no
// memory group counts its run: its standard streams and a handful of
// files; the Java runtime needs fewer than ten. Each may hold a pipe's
// buffer (64 KiB) or a socket's queue (about twice the kernel's default
// send buffer), and as many sockets again may be in flight in messages.
inline constexpr std::uint32_t kJudgedOpenFileLimit = 32;

// A guarantee runs cannot get on this machine.
struct RunLimitation {
  enum Guarantee { MemoryGroup, TaskGroup, View, Network, Account, SyscallFilter } Missing;
  std::string Text;  // one sentence, with the reason
  // For View: the step of making a run that the system refused
  // (RunRefused::Step), "" when it is not known.
  std::string Refused = {};
};

// Prepares what runs rely on (the first call does the work; it is made
// anyway by the first run) and returns the guarantees runs cannot get on
// this machine; empty when every one holds.
std::vector<RunLimitation> RunLimitations();

// The system refused a step of making a run (its namespaces, its view of
// the machine, its account, its limits): inside a chroot, or in a container
// without the rights, each kind of machine refuses another one. code() is
// the errno the system answered.
class RunRefused : public std::system_error {
 public:
  RunRefused(int err, std::int32_t step, const std::string& what);
  // The step, in the jury's words with the system call the system refused:
  // "đổi thư mục gốc sang môi trường riêng (pivot_root)".
  const std::string& Step() const { return step_; }

 private:
  std::string step_;
};

// The words of RunRefused::Step for a step of making a run (RunProtocol.h,
// RunStep); "" for one not known.
std::string RunStepText(std::int32_t step);

// The system's answer why, led by the step it refused (RunRefused::Step):
// "hệ thống từ chối <step>: <why>"; why alone when the step is not known.
std::string WithRefusedStep(const std::string& step, const std::string& why);

// Why a program could not be started: an error code from SystemErrors.h and
// its text.
struct StartFailure {
  std::uint32_t Code = 0;
  std::string Message;
};

class ContainedProcess {
  friend class RunSandboxes;

 public:
  enum class WaitResult { Exited, TimedOut, Failed };
  static constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

  // Makes the contained run with the program not yet started. Throws
  // RunRefused when the system refuses a step of making it, another
  // std::system_error when it cannot be made otherwise (the room is
  // missing), RoomRefused (RunRoom.h) when the room is too deep to copy.
  static std::shared_ptr<ContainedProcess> CreateSuspended(const ProgramStart& start);

  ContainedProcess(const ContainedProcess&) = delete;
  ContainedProcess& operator=(const ContainedProcess&) = delete;
  ~ContainedProcess();

  // Sets the limits the program starts with. Only before Resume.
  bool ApplyLimits(const JobLimits& limits);
  bool Resumed() const { return resumed_; }

  // Starts the program and waits until it has been exec'ed. False, with the
  // reason, when it could not be started; throws RunRefused when the system
  // refused a step of making the run, another std::system_error when the
  // run's init or limits could not be set up otherwise.
  bool Resume(StartFailure& failure);

  // Waits at most timeoutMs (kInfinite: no limit) for the program to end.
  // Exited: status holds its wait status. Failed: status holds an errno.
  // A run in which the kernel killed a process for want of memory has
  // Exited as killed by SIGKILL, even when its program went on to exit or
  // to run out of time.
  WaitResult Wait(std::uint32_t timeoutMs, int& status);

  // Kills every process of the run and reaps the init. Idempotent; never
  // throws.
  void Terminate();

  // Once the run is over (it calls Terminate): brings back into the room
  // what the run changed there, once. Throws std::system_error when the
  // room cannot be updated, RoomRefused (RunRoom.h) when what the run left
  // may not come back.
  void ReturnRoom();

  pid_t Pid() const { return pid_; }

 private:
  ContainedProcess() = default;
  struct RoomState;
  // Fills the run's copy of the room once its init has made the scratch
  // file system.
  void FillRoom(std::unique_ptr<RoomState> room);
  // Whether the run has filled its scratch file system.
  bool ScratchFull() const;
  // Where no memory group counts the run, all its files together (the
  // room, /tmp, /var/tmp and /dev/shm, on its scratch file system) hold no
  // more than its memory limit beyond what the keeper put in: the size the
  // filled scratch takes for that, or 0 to keep the one it has.
  std::uint64_t ScratchSizeWithin(std::uint64_t limit) const;
  // Likewise for its files and folders, whose inodes and extended
  // attributes lie outside its size: the number it may hold, or 0 to keep
  // the one it has.
  std::uint64_t ScratchInodesWithin(std::uint64_t limit) const;

  pid_t pid_ = -1;  // the run's init, in Velkor's namespace
  UniqueFd pidfd_;
  UniqueFd go_;      // keeper's end of the "go" channel
  UniqueFd errors_;  // start failures of the program
  UniqueFd status_;  // the program's wait status, from init
  struct Launch;
  std::unique_ptr<Launch> launch_;  // read by the run's processes
  // Starts the run in a kept init of start.Sandboxes (RunSandboxes) when
  // one can serve it; false leaves the run to make its own.
  bool StartInSandbox(const ProgramStart& start, const std::vector<PlannedViewStep>& runPart, Launch& launch);
  // The channel to the run's init, and a pidfd of it.
  int Channel() const;
  int InitPidfd() const;

  std::unique_ptr<RunControlGroup> groups_;
  std::shared_ptr<RunGroupPool> groupPool_;  // where groups_ goes back; none: removed
  UniqueFd room_;  // the room on the run's scratch file system
  std::unique_ptr<RoomState> roomState_;
  JobLimits limits_;
  // A kept init serving this run alone, and where it goes back.
  std::shared_ptr<RunSandboxes> sandboxes_;
  struct Sandbox;
  std::unique_ptr<Sandbox> sandbox_;
  bool statusRead_ = false;  // a kept init told how the program ended: nothing of the run is left
  bool resumed_ = false;
  bool reaped_ = false;
  bool allGone_ = false;  // the run's end was confirmed: none of its processes is left
};

// The skeletons of the views (RunView.h, PlannedView) that a series of runs
// has needed, each built once, for a root Velkor: setting up a view's
// skeleton takes dozens of mount operations; attaching a copy of a built one
// takes two. A skeleton is built again when a folder it shows is no longer
// the one it was built from (deleted and made anew, say). Elsewhere, or
// where the kernel cannot copy a skeleton into a run, there are none and
// each run builds its whole view. Safe to use from several threads.
class RunViewSkeletons {
 public:
  RunViewSkeletons();
  ~RunViewSkeletons();
  RunViewSkeletons(const RunViewSkeletons&) = delete;
  RunViewSkeletons& operator=(const RunViewSkeletons&) = delete;

  // The built skeleton for these steps, kept alive for as long as a run
  // holds it; null when there is none.
  std::shared_ptr<const UniqueFd> Find(const std::vector<PlannedViewStep>& skeleton);

 private:
  struct Kept;
  std::mutex mutex_;
  std::vector<Kept> kept_;
  bool unavailable_ = false;
};

// The PID namespace, the view, the network and the init that a series of
// runs keeps from run to run, for a root Velkor: making a run's namespaces
// and view and tearing them down costs more than the program's own start.
// A kept init serves one run at a time as a run's own init does. When the
// program has ended it kills and reaps every process left and removes the
// run's System V objects, and only then tells the program's status; before
// the next run it leaves the mount namespace the run had, a copy of the
// kept view, which takes the run's scratch (its room, /tmp, /var/tmp,
// /dev/shm) and room files along at once (the kernel waits for its readers
// once per namespace gone, where it would wait once per mount taken out),
// enters a new copy, moves to a new IPC namespace (ids there would count
// what earlier runs made), to a new network when the run left a socket
// there (one held only by messages in flight stays until the kernel
// collects it, its name taken), and starts pids from 2 again. Then it
// makes the next run's scratch, with bounds no room reaches, so that the
// keeper can fill it as soon as it has sent the run's order; the run's
// own bounds replace those before its program starts. So nothing
// passes from one run to the next but what every run of the series is
// shown anyway: the machine's read-only folders and devices, an empty
// /proc, an empty network. Only the mount ids the kernel gives each run's
// mounts grow from run to run: a run can tell how many came before it in
// the series, and nothing more.
//
// A run whose end is not confirmed (its time ran out, it could not start)
// takes its init along; the next one starts a new init. A run the kept view
// cannot serve (one that shows more than the skeleton, its scratch and its
// room's files; a stream on a file of the machine), one without the whole
// containment (its own account, filter, keyring and network), or one
// started by another thread than the one that made the init, which the init
// dies with, makes namespaces of its own. Safe to use from several threads.
class RunSandboxes {
 public:
  RunSandboxes();
  ~RunSandboxes();  // ends the kept inits
  RunSandboxes(const RunSandboxes&) = delete;
  RunSandboxes& operator=(const RunSandboxes&) = delete;

 private:
  friend class ContainedProcess;
  using Sandbox = ContainedProcess::Sandbox;
  // A kept init for runs that share these steps and run as uid and gid,
  // started when none is idle; null when none can be had.
  std::unique_ptr<Sandbox> Take(const std::vector<PlannedViewStep>& shared,
                                const std::shared_ptr<const UniqueFd>& skeleton, int uid, int gid);
  // Only once its run is confirmed over. Never throws.
  void GiveBack(std::unique_ptr<Sandbox> sandbox) noexcept;

  std::mutex mutex_;
  std::vector<std::unique_ptr<Sandbox>> idle_;
  bool unavailable_ = false;
};

// A job: the limits of a run and the kill-on-close of everything assigned
// to it.
class Job {
 public:
  Job() = default;
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  ~Job();  // kills every process still assigned

  JobLimits Limits;

  // Puts a suspended process under this job's limits; false when it has
  // already been resumed.
  bool Assign(const std::shared_ptr<ContainedProcess>& process);

 private:
  std::vector<std::weak_ptr<ContainedProcess>> processes_;
};

// The exit code Velkor reports for a wait status: the program's own code, or
// 128 + the signal number for a program killed by a signal.
std::int64_t ExitCodeFromWaitStatus(int status);

// Whether runs can be given their view with this room, tried on a run that
// starts no program: 0, or the errno of what could not be made; refused, when
// given, gets the step the system refused (RunRefused::Step), or "".
int CheckRunView(const std::string& room, std::string* refused = nullptr);

// Opens a file for a redirected standard stream. "NUL" (any case) is the
// null device; a missing folder of an output file is created. An output
// file is always made new: whatever lies at its name (a link, a folder, a
// file) is removed first, never written through. Sets err to an errno and
// returns an invalid descriptor on failure.
UniqueFd OpenRedirection(const std::string& name, bool forWriting, int& err);

}  // namespace velkor::platform
