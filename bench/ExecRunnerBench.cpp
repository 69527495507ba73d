// The process runner's overhead: a trivial static program started through
// TExecEngine (contained run, limits, control groups, view, network,
// redirection to NUL) against a bare posix_spawn + waitpid of the same
// program, measured in the same run, and against the floor any run in its
// own namespaces has here; and the contained run with each piece of its
// containment left out in turn, to show what each one costs, and with a
// room holding the program, as a judged program runs; a compiler's
// messages read through pipes against the same written to files; and the
// system-call filter for runs without a memory group, which reads the flags
// of every mmap, against the ordinary one, and the judged program's one in
// such runs, which also reads clone's and fcntl's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "core/ExecRoutines.h"
#include "platform/ControlGroups.h"
#include "platform/ProcessJobs.h"
#include "platform/SyscallFilter.h"

extern char** environ;

namespace {

const char* const kTrivial = VELKOR_TRIVIAL_STATIC;

void BareSpawn(benchmark::State& state) {
  char* argv[] = {const_cast<char*>(kTrivial), nullptr};
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawn(&pid, kTrivial, nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("posix_spawn failed");
      return;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    benchmark::DoNotOptimize(status);
  }
}

// The floor of a contained run on this machine: the program started in
// new PID, mount and IPC namespaces, inside an empty network namespace,
// with a /tmp and a /proc of its own, and nothing else (no view, groups,
// room, account or limits). Whatever a run of Velkor's adds costs on top.
struct FloorRun {
  int Network = -1;
  // The program, opened before the run's own /tmp hides a build that lies
  // below /tmp.
  int Program = -1;
  alignas(16) char ProgramStack[16 * 1024];
};

// Like posix_spawn's child: runs the program from its descriptor.
int ExecFloorProgram(void* arg) {
  const auto* floor = static_cast<const FloorRun*>(arg);
  char* argv[] = {const_cast<char*>(kTrivial), nullptr};
  syscall(SYS_execveat, floor->Program, "", argv, environ, AT_EMPTY_PATH);
  _exit(127);
}

int FloorInit(void* arg) {
  auto* floor = static_cast<FloorRun*>(arg);
  if (setns(floor->Network, CLONE_NEWNET) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("none", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") != 0 ||
      mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
    return 1;
  const pid_t pid = clone(ExecFloorProgram, floor->ProgramStack + sizeof floor->ProgramStack,
                          CLONE_VM | CLONE_VFORK | SIGCHLD, floor);
  if (pid < 0) return 1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

void NamespaceFloor(benchmark::State& state) {
  if (geteuid() != 0) {
    state.SkipWithError("the floor of a contained run is measured as root");
    return;
  }
  FloorRun floor;
  std::thread([&] {
    if (unshare(CLONE_NEWNET) == 0) floor.Network = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  }).join();
  if (floor.Network < 0) {
    state.SkipWithError("no network namespace");
    return;
  }
  floor.Program = open(kTrivial, O_PATH | O_CLOEXEC);
  if (floor.Program < 0) {
    close(floor.Network);
    state.SkipWithError("cannot open the trivial program");
    return;
  }
  alignas(16) static char stack[64 * 1024];
  for (auto _ : state) {
    // Like Velkor's runs, the init copies no page table: it shares this
    // process's memory, which waits (vfork) until the init has ended.
    const pid_t pid = clone(FloorInit, stack + sizeof stack,
                            CLONE_VM | CLONE_VFORK | CLONE_NEWPID | CLONE_NEWNS | CLONE_NEWIPC | SIGCHLD, &floor);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the floor run failed");
      break;
    }
  }
  close(floor.Network);
  close(floor.Program);
}

void ExecEngineRun(benchmark::State& state) {
  velkor::TExecEngine engine;
  engine.KeepRunSetUp();  // as a judging run's engine does
  engine.JudgedProgram = true;
  engine.SetCmd(kTrivial);
  engine.SetMemLimit(256u << 20);
  engine.SetTimeLimit(10000);
  engine.FileInp = "NUL";
  engine.FileOut = "NUL";
  engine.FileErr = "NUL";
  for (auto _ : state) {
    engine.Execute();
    if (engine.ExitCode() != velkor::ExecOK) {
      state.SkipWithError(engine.ExitCodeMsg().c_str());
      return;
    }
  }
}

// A compiler's messages: a program printing the argument's bytes on its
// standard error, read through pipes as a compile reads them, against the
// same run writing them to a file of Velkor's temporary folder.
enum MessagesTo { kToFiles, kToPipes };

void CompilerMessages(benchmark::State& state, MessagesTo to) {
  namespace fs = std::filesystem;
  const std::string bytes = std::to_string(state.range(0));
  const std::string folder = (fs::temp_directory_path() / ("bench-messages-" + std::to_string(getpid()))).string();
  fs::create_directories(folder);
  velkor::TExecEngine engine;
  engine.KeepRunSetUp();
  engine.SetCmd("\"/bin/sh\" -c \"head -c " + bytes + " /dev/zero 1>&2\"");
  engine.SetMemLimit(0xFFFFFFFFu);
  engine.SetTimeLimit(10000);
  engine.FileInp = "NUL";
  if (to == kToPipes) {
    engine.CaptureOutput = true;
  } else {
    engine.FileOut = folder + "/out";
    engine.FileErr = folder + "/err";
  }
  for (auto _ : state) {
    engine.Execute();
    if (engine.ExitCode() != velkor::ExecOK) {
      state.SkipWithError(engine.ExitCodeMsg().c_str());
      break;
    }
  }
  fs::remove_all(folder);
}

void CompilerMessagesToFiles(benchmark::State& state) { CompilerMessages(state, kToFiles); }
void CompilerMessagesToPipes(benchmark::State& state) { CompilerMessages(state, kToPipes); }

// What the contained run leaves out, by the benchmark's argument.
enum Piece {
  kNothing,
  kControlGroups,
  kView,
  kNetwork,
  kAccount,
  kSyscallFilter,
  kKeyring,
  kWithRoom,
  kKeptInit,
  kPieces
};
const char* const kPieceNames[kPieces] = {"nothing",          "control groups", "file-system view",
                                           "network namespace", "own account",    "system-call filter",
                                           "own keyring",       "nothing (room)", "nothing (kept init)"};

// The platform's contained run alone, with one piece left out, or with the
// program in a room of its own, each run in namespaces of its own or, as in
// a judging run, served by the namespaces and init an earlier run kept.
void ContainedRun(benchmark::State& state) {
  namespace fs = std::filesystem;
  const auto piece = static_cast<Piece>(state.range(0));
  velkor::platform::ProgramStart start;
  start.AppName = kTrivial;
  start.Args = {kTrivial};
  start.UseControlGroups = piece != kControlGroups;
  start.UseView = piece != kView;
  start.UseNetworkNamespace = piece != kNetwork;
  start.UseRunAccount = piece != kAccount;
  start.UseSyscallFilter = piece != kSyscallFilter;
  start.UseOwnKeyring = piece != kKeyring;
  start.GroupPool = std::make_shared<velkor::platform::RunGroupPool>();
  std::string room;
  if (piece == kKeptInit) {
    start.ViewSkeletons = std::make_shared<velkor::platform::RunViewSkeletons>();
    start.Sandboxes = std::make_shared<velkor::platform::RunSandboxes>();
  }
  if (piece == kWithRoom || piece == kKeptInit) {
    room = (fs::temp_directory_path() / ("bench-room-" + std::to_string(getpid()))).string();
    fs::create_directories(room);
    fs::copy_file(kTrivial, room + "/prog.exe", fs::copy_options::overwrite_existing);
    start.Room = room;
    start.WorkingDir = room;
    start.AppName = room + "/prog.exe";
  }
  velkor::platform::JobLimits limits{256u << 20, velkor::kDefaultOutputLimit};
  for (auto _ : state) {
    auto process = velkor::platform::ContainedProcess::CreateSuspended(start);
    process->ApplyLimits(limits);
    velkor::platform::StartFailure failure;
    int status = 0;
    if (!process->Resume(failure) ||
        process->Wait(velkor::platform::ContainedProcess::kInfinite, status) !=
            velkor::platform::ContainedProcess::WaitResult::Exited) {
      state.SkipWithError("the contained run failed");
      break;
    }
    process->ReturnRoom();
  }
  if (!room.empty()) fs::remove_all(room);
}

// The system-call filter alone, by the benchmark's argument: none, the
// ordinary one, the one for runs without a memory group, or the one for a
// judged program in such a run.
enum FilterKind { kNoFilter, kOrdinaryFilter, kPerProcessFilter, kJudgedFilter };

const sock_fprog* FilterProgram(benchmark::State& state) {
  const velkor::platform::RunSyscallFilter& filter = velkor::platform::PrepareRunSyscallFilter();
  if (!filter.Program) state.SkipWithError(filter.Problem.c_str());
  switch (static_cast<FilterKind>(state.range(0))) {
    case kNoFilter: return nullptr;
    case kOrdinaryFilter: return filter.Program;
    case kPerProcessFilter: return filter.PerProcessMemoryProgram;
    case kJudgedFilter: return filter.JudgedPerProcessProgram;
  }
  return nullptr;
}

// Puts Program (none: nothing) on the calling thread alone, as a run's
// process does before its exec; false when the kernel refused it.
bool FilterThisThread(const sock_fprog* program) {
  return !program || (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
                      syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, program) == 0);
}

struct FilteredStart {
  const sock_fprog* Program;
  alignas(16) char Stack[16 * 1024];
};

int ExecFiltered(void* arg) {
  const auto* start = static_cast<const FilteredStart*>(arg);
  if (!FilterThisThread(start->Program)) _exit(126);
  char* argv[] = {const_cast<char*>(kTrivial), nullptr};
  execve(kTrivial, argv, environ);
  _exit(127);
}

// The trivial program started under each filter, all else equal: the
// filter's installation, which the kernel follows by trying it on every
// call number once, and each call the program then makes.
void FilteredProgram(benchmark::State& state) {
  FilteredStart start{FilterProgram(state), {}};
  for (auto _ : state) {
    const pid_t pid = clone(ExecFiltered, start.Stack + sizeof start.Stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the filtered program failed");
      break;
    }
  }
}

// An allocator's call under each filter: mmap and munmap of 64 KiB of
// private memory, on a thread of its own that runs under the filter. The
// ordinary filter lets mmap through from the kernel's cache; the other
// one reads its flags on every call.
void FilteredMmap(benchmark::State& state) {
  const sock_fprog* program = FilterProgram(state);
  std::thread worker([&] {
    if (!FilterThisThread(program)) {
      state.SkipWithError("the kernel refused the filter");
      return;
    }
    for (auto _ : state) {
      void* p = mmap(nullptr, 64 << 10, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p == MAP_FAILED) {
        state.SkipWithError("mmap failed");
        break;
      }
      munmap(p, 64 << 10);
    }
  });
  worker.join();
}

// Remembers each benchmark's time per run so the ratio can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // One figure per benchmark: the single run, or the median of repetitions.
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if ((run.run_type == Run::RT_Iteration && run.iterations > 0) || median)
        perRunUs[run.run_name.function_name + run.run_name.args] = run.GetAdjustedRealTime();  // in us, the unit set below
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> perRunUs;
};

}  // namespace

BENCHMARK(BareSpawn)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(NamespaceFloor)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(ExecEngineRun)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(CompilerMessagesToFiles)->ArgName("bytes")->Arg(0)->Arg(64 << 10)->Arg(4 << 20)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(CompilerMessagesToPipes)->ArgName("bytes")->Arg(0)->Arg(64 << 10)->Arg(4 << 20)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(ContainedRun)->ArgName("without")->DenseRange(0, kPieces - 1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(FilteredProgram)->ArgName("filter")->DenseRange(kNoFilter, kJudgedFilter)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(FilteredMmap)->ArgName("filter")->DenseRange(kNoFilter, kJudgedFilter)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto& us = reporter.perRunUs;
  auto bare = us.find("BareSpawn");
  auto ours = us.find("ExecEngineRun");
  if (bare != us.end() && ours != us.end())
    std::printf("\nper run: bare spawn %.1f us, TExecEngine %.1f us, ratio %.2f\n", bare->second,
                ours->second, ours->second / bare->second);
  if (auto floor = us.find("NamespaceFloor"); bare != us.end() && floor != us.end())
    std::printf("floor of a contained run (namespaces, /tmp and /proc only): %.1f us, ratio %.2f to a bare spawn\n",
                floor->second, floor->second / bare->second);
  auto full = us.find("ContainedRunwithout:0");
  for (int piece = kControlGroups; full != us.end() && piece < kPieces; ++piece) {
    auto other = us.find("ContainedRunwithout:" + std::to_string(piece));
    if (other == us.end()) continue;
    if (piece == kWithRoom)
      std::printf("contained run: %.1f us, %.1f us with the program in a room: the room costs %.1f us\n",
                  full->second, other->second, other->second - full->second);
    else if (piece == kKeptInit)
      std::printf("contained run with the program in a room: %.1f us served by a kept init, ratio %.2f to a bare spawn\n",
                  other->second, bare != us.end() ? other->second / bare->second : 0.0);
    else
      std::printf("contained run: %.1f us, %.1f us without its %s: that costs %.1f us\n", full->second,
                  other->second, kPieceNames[piece], full->second - other->second);
  }
  if (bare != us.end() && full != us.end())
    std::printf("contained run against a bare spawn: ratio %.2f\n", full->second / bare->second);
  for (const char* bytes : {"0", "65536", "4194304"}) {
    auto files = us.find(std::string("CompilerMessagesToFilesbytes:") + bytes);
    auto pipes = us.find(std::string("CompilerMessagesToPipesbytes:") + bytes);
    if (files != us.end() && pipes != us.end())
      std::printf("compiler messages of %s bytes: %.1f us to files, %.1f us through pipes, ratio %.2f\n", bytes,
                  files->second, pipes->second, pipes->second / files->second);
  }
  for (const char* name : {"FilteredProgram", "FilteredMmap"}) {
    auto none = us.find(std::string(name) + "filter:0");
    auto ordinary = us.find(std::string(name) + "filter:1");
    auto perProcess = us.find(std::string(name) + "filter:2");
    if (none == us.end() || ordinary == us.end() || perProcess == us.end()) continue;
    std::printf("%s: %.3f us without a filter, %.3f us with the ordinary one, %.3f us with the one for runs "
                "without a memory group: that costs %.3f us more, ratio %.2f\n",
                std::string(name) == "FilteredProgram" ? "trivial program under a filter" : "mmap and munmap of 64 KiB",
                none->second, ordinary->second, perProcess->second, perProcess->second - ordinary->second,
                perProcess->second / ordinary->second);
    if (auto judged = us.find(std::string(name) + "filter:3"); judged != us.end())
      std::printf("  and %.3f us with the one for a judged program in such runs: %.3f us more than without a "
                  "memory group\n",
                  judged->second, judged->second - perProcess->second);
  }
  benchmark::Shutdown();
  return 0;
}
