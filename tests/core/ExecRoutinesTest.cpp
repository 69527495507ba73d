// The process runner, driven through small helper programs.
#include "core/ExecRoutines.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <seccomp.h>
#include <linux/keyctl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "FileTestSupport.h"
#include "ForkedJudge.h"
#include "platform/CommandLines.h"
#include "platform/ControlGroups.h"
#include "platform/ProcessJobs.h"
#include "platform/RunProtocol.h"
#include "platform/RunView.h"
#include "platform/SystemErrors.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;

// The probe's path; VELKOR_RUNNER_PROBE in the environment overrides it
// (the unprivileged run uses a copy that its account can reach).
const std::string kProbe =
    std::getenv("VELKOR_RUNNER_PROBE") ? std::getenv("VELKOR_RUNNER_PROBE") : VELKOR_RUNNER_PROBE;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Pids of live processes whose command line contains token.
std::vector<int> ProcessesWithToken(const std::string& token) {
  std::vector<int> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = ReadFile(entry.path() / "cmdline");
    for (char& c : cmdline)
      if (c == '\0') c = ' ';
    if (cmdline.find(token) != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

// Waits (at most a minute, however loaded the machine) until a process
// with token exists or, with present false, until none does.
bool AwaitProcesses(const std::string& token, bool present) {
  for (int i = 0; i < 30000; ++i) {
    if (ProcessesWithToken(token).empty() != present) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

using testing::ForkedJudge;
using testing::RunGroupsOf;

std::string UniqueToken() {
  static int n = 0;
  return "velkor-token-" + std::to_string(getpid()) + "-" + std::to_string(++n);
}

class ExecEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "exec-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    // Programs started from here run, under a root judge, as an account of
    // their own.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs the probe with arguments through the engine.
  void Run(const std::string& args) {
    engine.SetCmd(kProbe + " " + args);
    engine.Execute();
  }
  // The same with Room as the run's room and working folder.
  void RunIn(const fs::path& room, const std::string& args) {
    engine.SetCmd(kProbe + " " + args);
    engine.Room = room.string();
    engine.WorkingDir = room.string();
    engine.Execute();
  }

  fs::path dir;
  TExecEngine engine;
};

TEST(CommandLineSplit, FollowsTheWindowsRules) {
  struct Case {
    const char* cmd;
    std::vector<std::string> args;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"/bin/prog a  b\tc", {"/bin/prog", "a", "b", "c"}},
      {"\"/x y/prog\" \"one two\" three", {"/x y/prog", "one two", "three"}},
      {"p a\\\\\\\"b", {"p", "a\\\"b"}},         // 2n+1 backslashes: literal quote
      {"p \"a\\\\\" b", {"p", "a\\", "b"}},      // 2n backslashes: quote closes
      {"p a\\b\\\\c", {"p", "a\\b\\\\c"}},       // no quote: backslashes stay
      {"p \"a\"\"b\"", {"p", "a\"b"}},           // doubled quote inside a group
      {"p \"\"", {"p", ""}},                     // empty argument
      {"c:\\dir\\prog.exe x", {"c:\\dir\\prog.exe", "x"}},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::SplitCommandLine(c.cmd), c.args) << c.cmd;
}

TEST(ExecEngineCmd, TakesProgramAndFolderFromTheCommandLine) {
  struct Case {
    const char* value;
    const char* cmd;
    const char* app;
    const char* dir;
  } cases[] = {
      {"  /usr/bin/prog -x  ", "/usr/bin/prog -x", "/usr/bin/prog", "/usr/bin/"},
      {"\"/tmp/a b/prog\" x", "\"/tmp/a b/prog\" x", "/tmp/a b/prog", "/tmp/a b/"},
      {"\"/tmp/a b/prog", "\"/tmp/a b/prog\"", "/tmp/a b/prog", "/tmp/a b/"},
      {"prog arg", "prog arg", "prog", ""},
      {" \t ", "", "", ""},
  };
  TExecEngine engine;
  for (const Case& c : cases) {
    engine.SetCmd(c.value);
    EXPECT_EQ(engine.Cmd(), c.cmd) << c.value;
    EXPECT_EQ(engine.AppName, c.app) << c.value;
    EXPECT_EQ(engine.WorkingDir, c.dir) << c.value;
  }
}

TEST(ExecEngineDefaults, MatchTheConstructor) {
  TExecEngine engine;
  EXPECT_EQ(engine.TimeLimit(), kInfiniteTime);
  EXPECT_EQ(engine.MemLimit(), 0u);
  EXPECT_EQ(engine.ShowFlag(), 1);
  EXPECT_EQ(engine.WaitIdleTime, 1000u);
  EXPECT_EQ(engine.CreationFlags, 0x624u);
  EXPECT_EQ(engine.ExitCode(), ExecOK);
  EXPECT_TRUE(engine.ExitCodeMsg().empty());
}

TEST_F(ExecEngineTest, NormalExitRaisesTheThreeEventsInOrder) {
  std::vector<TExecEngineState> events;
  engine.SetOnNotify([&](TExecEngine& sender, TExecEngineState s) {
    EXPECT_EQ(&sender, &engine);
    events.push_back(s);
  });
  Run("exit 0");
  EXPECT_EQ(engine.ExitCode(), ExecOK);
  EXPECT_EQ(engine.ExitCodeMsg(), "");
  EXPECT_EQ(events, (std::vector<TExecEngineState>{eesStart, eesExecuting, eesFinish}));
  EXPECT_GE(engine.RunningTime, 0.0L);
}

TEST_F(ExecEngineTest, ReportsTheProgramsExitCodeOrSignal) {
  Run("exit 3");
  EXPECT_EQ(engine.ExitCode(), 3);
  EXPECT_EQ(engine.ExitCodeMsg(), "Command: " + kProbe + " exit 3 terminated with exit code: 3");

  Run("segv");
  EXPECT_EQ(engine.ExitCode(), 128 + SIGSEGV);
  EXPECT_EQ(engine.ExitCodeMsg(), "Command: " + kProbe + " segv terminated with exit code: 139");

  Run("exit 0");  // the instance is reusable and a new run clears the message
  EXPECT_EQ(engine.ExitCode(), ExecOK);
  EXPECT_EQ(engine.ExitCodeMsg(), "");
}

TEST_F(ExecEngineTest, TimeLimitStopsBusyAndSleepingPrograms) {
  for (const char* mode : {"busy", "sleep"}) {
    const std::string token = UniqueToken();
    engine.SetTimeLimit(300);
    Run(std::string(mode) + " " + token);
    EXPECT_EQ(engine.ExitCode(), ExecTimeOut) << mode;
    EXPECT_EQ(engine.ExitCodeMsg(), "Time Limit Exceeded") << mode;
    EXPECT_GE(engine.RunningTime, 0.3L) << mode;
    EXPECT_TRUE(ProcessesWithToken(token).empty()) << mode;
  }
}

TEST_F(ExecEngineTest, ZeroAndHugeTimeLimits) {
  engine.SetTimeLimit(0);
  Run("sleep");
  EXPECT_EQ(engine.ExitCode(), ExecTimeOut);

  engine.SetTimeLimit(0xFFFFFFFEu);
  Run("exit 4");
  EXPECT_EQ(engine.ExitCode(), 4);
}

TEST_F(ExecEngineTest, MemoryLimitMakesAllocationFailPerProcess) {
  struct Case {
    std::uint64_t limit;
    int mib;
    std::int64_t expected;
  } cases[] = {
      {64u << 20, 256, 7},     // over the limit: malloc returns null
      {64u << 20, 16, 0},      // under it
      {0, 256, 0},             // no limit
      {0xFFFFFFFFu, 256, 0},   // 4 GiB - 1: practically none
  };
  for (const Case& c : cases) {
    engine.SetMemLimit(c.limit);
    Run("alloc " + std::to_string(c.mib));
    EXPECT_EQ(engine.ExitCode(), c.expected) << c.limit << " / " << c.mib;
  }
  engine.SetMemLimit(64u << 20);
  engine.FileOut = (dir / "limits.txt").string();
  // A jury's shell with a large stack limit: the C library would give each
  // thread a stack that large, counted against the data limit. The program
  // starts with 8 MiB (an eighth of the limit would be less), and may raise
  // it no further than the limit: recursing deeper would pass it.
  rlimit jurys{};
  ASSERT_EQ(getrlimit(RLIMIT_STACK, &jurys), 0);
  const rlimit large{std::min<rlim_t>(jurys.rlim_max, rlim_t{1} << 30), jurys.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_STACK, &large), 0);
  Run("limits");
  ASSERT_EQ(setrlimit(RLIMIT_STACK, &jurys), 0);
  const std::uint64_t hard = std::min<std::uint64_t>(large.rlim_max, 64u << 20);
  const std::uint64_t soft = std::min<std::uint64_t>({large.rlim_cur, hard, 8u << 20});
  EXPECT_EQ(ReadFile(dir / "limits.txt"), "core=0 data=" + std::to_string(64u << 20) +
                                              " stack=" + std::to_string(hard) + " soft=" + std::to_string(soft));
}

// What the kernel must count besides malloc: shared anonymous memory,
// memory that grows down as a stack, files written into memory-backed
// folders, memory files. Over the limit, the run fails (the program is
// killed, or its mapping, file or write refused), never passes or runs out
// of time; under it, or with no limit, it passes, unless no memory group
// counts it: then what the data limit misses is refused outright.
TEST_F(ExecEngineTest, MemoryOfEveryKindCountsAgainstTheLimit) {
  const bool perProcess = !platform::PrepareControlGroups().Memory;
  struct Case {
    const char* mode;
    std::uint64_t limitMib;
    bool fails;
  } cases[] = {
      {"shared 256", 64, true},
      {"shared 128", 64, true},  // within twice the limit, where the address space alone would let it
      {"shared 256", 512, perProcess},
      {"shared 256", 0, perProcess},
      {"growsdown 128", 64, true},
      {"growsdown 128", 512, perProcess},
      {"shm 256", 64, true},
      {"shm 256", 512, false},
      {"memfd 256", 64, true},  // refused outright where no memory group counts it
      {"cgescape 256", 64, true},  // leaving its groups or lifting their limits first
  };
  for (const Case& c : cases) {
    engine.SetMemLimit(c.limitMib << 20);
    engine.SetTimeLimit(60000);
    Run(c.mode);
    const std::string what = std::string(c.mode) + " under " + std::to_string(c.limitMib) + " MiB";
    if (!c.fails) {
      EXPECT_EQ(engine.ExitCode(), ExecOK) << what << ": " << engine.ExitCodeMsg();
      continue;
    }
    EXPECT_NE(engine.ExitCode(), ExecOK) << what;
    EXPECT_NE(engine.ExitCode(), ExecTimeOut) << what;
    EXPECT_EQ(engine.ExitCodeMsg(), "Command: " + engine.Cmd() + " terminated with exit code: " +
                                        std::to_string(engine.ExitCode()))
        << what;
  }
}

// Everything a run writes, in its room, /tmp, /var/tmp and /dev/shm,
// counts against its memory limit together: with a memory group, which
// counts the files' memory; without one, because they share one file
// system that holds no more than the limit beyond what the room held.
TEST_F(ExecEngineTest, TheRunsFilesShareItsMemoryLimit) {
  struct Case {
    int tmpMib, varTmpMib, shmMib, roomMib;
    bool fails;
  } cases[] = {
      {12, 12, 12, 12, false},  // 48 MiB in all
      {24, 0, 24, 24, true},    // 72 MiB: each part well under the limit
      {0, 40, 40, 0, true},
  };
  fs::create_directories(dir / "room");
  // A room that already holds more than the limit still takes the limit.
  std::ofstream(dir / "room" / "input.txt") << std::string(80u << 20, 'i');
  engine.SetMemLimit(64u << 20);
  engine.SetTimeLimit(60000);
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.tmpMib) + " + " + std::to_string(c.varTmpMib) + " + " +
                             std::to_string(c.shmMib) + " + " + std::to_string(c.roomMib) + " MiB";
    engine.SetCmd("/bin/sh -c \"head -c " + std::to_string(c.tmpMib) + "M /dev/zero > /tmp/f && head -c " +
                  std::to_string(c.varTmpMib) + "M /dev/zero > /var/tmp/f && head -c " + std::to_string(c.shmMib) +
                  "M /dev/zero > /dev/shm/f && head -c " + std::to_string(c.roomMib) + "M /dev/zero > f\"");
    engine.Room = engine.WorkingDir = (dir / "room").string();
    engine.Execute();
    if (c.fails) {
      EXPECT_NE(engine.ExitCode(), ExecOK) << what;
      EXPECT_NE(engine.ExitCode(), ExecTimeOut) << what;
      EXPECT_NE(engine.ExitCode(), ExecError) << what << ": " << engine.ExitCodeMsg();
    } else {
      EXPECT_EQ(engine.ExitCode(), ExecOK) << what << ": " << engine.ExitCodeMsg();
    }
    fs::remove(dir / "room" / "f");
  }
}

// Whichever process of the run the kernel kills for memory, the run failed,
// even when its program exits 0.
TEST_F(ExecEngineTest, AKillForMemoryFailsTheRun) {
  if (!platform::PrepareControlGroups().Memory) GTEST_SKIP() << "no memory control group here";
  engine.SetMemLimit(64u << 20);
  engine.SetTimeLimit(60000);
  Run("sharedchild 256");
  EXPECT_EQ(engine.ExitCode(), 128 + SIGKILL);
  EXPECT_EQ(engine.ExitCodeMsg(), "Command: " + engine.Cmd() + " terminated with exit code: 137");
}

// Tiny and huge limits: the run fails or passes as a run, nothing throws,
// nothing is left behind.
TEST_F(ExecEngineTest, ExtremeMemoryLimits) {
  engine.SetTimeLimit(60000);
  engine.SetMemLimit(8192);
  Run("exit 0");
  // Killed at its exec, or refused it, depending on the kernel: not a pass.
  EXPECT_NE(engine.ExitCode(), ExecOK) << "a program cannot live in 8 KiB";
  EXPECT_NE(engine.ExitCode(), ExecTimeOut);
  EXPECT_NE(engine.ExitCode(), ExecError) << engine.ExitCodeMsg();

  engine.SetMemLimit(std::uint64_t{1} << 50);  // more than any machine has
  Run("alloc 64");
  EXPECT_EQ(engine.ExitCode(), ExecOK) << engine.ExitCodeMsg();
}

// A fork bomb meets failing forks: the run holds at most kRunTaskLimit
// tasks, the forking program included.
TEST_F(ExecEngineTest, TheTasksOfARunAreCapped) {
  if (geteuid() == 0 && !platform::PrepareControlGroups().Tasks)
    GTEST_SKIP() << "no pids control group here, and root is not held by a per-user task limit";
  engine.FileOut = (dir / "count.txt").string();
  engine.SetTimeLimit(60000);
  Run("forkcount");
  ASSERT_EQ(engine.ExitCode(), ExecOK) << engine.ExitCodeMsg();
  EXPECT_EQ(ReadFile(dir / "count.txt"), std::to_string(platform::kRunTaskLimit - 1));
}

// An endless writer stops at the output cap: the file is exactly the cap,
// and the run failed with SIGXFSZ.
TEST_F(ExecEngineTest, OutputStopsAtTheCap) {
  EXPECT_EQ(TExecEngine().OutputLimit, std::uint64_t{1} << 30);
  engine.OutputLimit = 8u << 20;
  engine.FileOut = (dir / "flood.txt").string();
  engine.SetTimeLimit(60000);
  Run("flood");
  EXPECT_EQ(engine.ExitCode(), 128 + SIGXFSZ);
  EXPECT_EQ(engine.ExitCodeMsg(), "Command: " + engine.Cmd() + " terminated with exit code: 153");
  EXPECT_EQ(fs::file_size(dir / "flood.txt"), 8u << 20);
}


// A run's groups are gone when it ends, and those of a judge killed in the
// middle of a run are swept at the next start.
TEST_F(ExecEngineTest, NoControlGroupIsLeftBehind) {
  if (platform::PrepareControlGroups().Folders.empty()) GTEST_SKIP() << "no control groups here";
  Run("exit 0");
  engine.SetMemLimit(64u << 20);
  Run("shared 256");
  EXPECT_TRUE(RunGroupsOf(getpid()).empty());

  const std::string token = UniqueToken();
  ForkedJudge judge([&] {
    TExecEngine inner;
    inner.SetCmd(kProbe + " sleep " + token);
    inner.Execute();
  });
  ASSERT_GT(judge.Pid(), 0);
  ASSERT_TRUE(AwaitProcesses(token, true));
  const pid_t killed = judge.Pid();
  EXPECT_FALSE(RunGroupsOf(killed).empty());
  judge.Kill();
  platform::SweepStaleControlGroups();
  EXPECT_TRUE(RunGroupsOf(killed).empty());
  EXPECT_TRUE(ProcessesWithToken(token).empty());
}

// An engine that hands each run's groups on to the next (a judging run's):
// every run is held by its own limits, whatever the one before did there,
// nothing of a run outlives it, and the groups go with the engine, or with
// the next start when the judge was killed.
TEST_F(ExecEngineTest, RunsThatTakeOverGroupsStartAfresh) {
  const platform::ControlGroupSupport& groups = platform::PrepareControlGroups();
  if (groups.Folders.empty()) GTEST_SKIP() << "no control groups here";
  {
    TExecEngine series;
    series.KeepRunSetUp();
    series.SetTimeLimit(60000);
    series.SetMemLimit(64u << 20);
    auto run = [&](const std::string& args) {
      series.SetCmd(kProbe + " " + args);
      series.Execute();
      return series.ExitCode();
    };
    if (groups.Memory) {
      // A kill for memory belongs to its run alone, and what it held is not
      // charged to the next.
      EXPECT_EQ(run("sharedchild 256"), 128 + SIGKILL);
      EXPECT_EQ(run("shared 48"), ExecOK) << series.ExitCodeMsg();
      EXPECT_EQ(run("sharedchild 256"), 128 + SIGKILL);
    }
    // A writer left behind dies with its run ...
    const std::string token = UniqueToken();
    const fs::path file = dir / (token + ".txt");
    EXPECT_EQ(run("grandchild " + file.string() + " " + token), ExecOK);
    EXPECT_TRUE(ProcessesWithToken(token).empty());
    // ... and takes nothing of the next run's tasks.
    series.FileOut = (dir / "count.txt").string();
    EXPECT_EQ(run("forkcount"), ExecOK) << series.ExitCodeMsg();
    if (groups.Tasks) {
      EXPECT_EQ(ReadFile(dir / "count.txt"), std::to_string(platform::kRunTaskLimit - 1));
    }
    // Without a limit the run has none, after runs that had one.
    series.FileOut.clear();
    series.SetMemLimit(0);
    std::size_t groupsWhileRunning = 0;
    series.SetOnNotify([&](TExecEngine&, TExecEngineState state) {
      if (state == eesExecuting) groupsWhileRunning = RunGroupsOf(getpid()).size();
    });
    EXPECT_EQ(run("shared 96"), ExecOK) << series.ExitCodeMsg();
    // Whether the run's groups are fit to be kept for the next one depends
    // on what the kernel still charges to them (kernel memory it frees
    // later, pages of files the run read), which the machine's load decides:
    // kept or not, no more than one run's groups are left, and they go with
    // the engine. RunGroupPool.KeepsFitGroupsUntilItGoes shows them kept.
    EXPECT_GT(groupsWhileRunning, 0u);
    EXPECT_LE(RunGroupsOf(getpid()).size(), groupsWhileRunning);
  }
  EXPECT_TRUE(RunGroupsOf(getpid()).empty());

  const std::string token = UniqueToken();
  ForkedJudge judge([&] {
    TExecEngine inner;
    inner.KeepRunSetUp();
    inner.SetCmd(kProbe + " exit 0");
    inner.Execute();
    inner.SetCmd(kProbe + " sleep " + token);
    inner.Execute();
  });
  ASSERT_GT(judge.Pid(), 0);
  ASSERT_TRUE(AwaitProcesses(token, true));
  const pid_t killed = judge.Pid();
  judge.Kill();
  platform::SweepStaleControlGroups();
  EXPECT_TRUE(RunGroupsOf(killed).empty());
  EXPECT_TRUE(ProcessesWithToken(token).empty());
}

// A pool keeps the groups given back fit for another run and hands them to
// the next run; they go with the pool. Groups no process ever joined hold
// no task and no memory, however busy the machine is.
TEST(RunGroupPool, KeepsFitGroupsUntilItGoes) {
  if (platform::PrepareControlGroups().Folders.empty()) GTEST_SKIP() << "no control groups here";
  std::vector<std::string> kept;
  {
    platform::RunGroupPool pool;
    std::unique_ptr<platform::RunControlGroup> groups = pool.Take();
    const platform::RunControlGroup* first = groups.get();
    groups->SetLimits(64u << 20, platform::kRunTaskLimit);
    pool.GiveBack(std::move(groups));
    kept = RunGroupsOf(getpid());
    EXPECT_FALSE(kept.empty()) << "the groups are kept for the next run";
    std::unique_ptr<platform::RunControlGroup> again = pool.Take();
    EXPECT_EQ(again.get(), first) << "the next run takes the kept groups";
    pool.GiveBack(std::move(again));
    EXPECT_EQ(RunGroupsOf(getpid()), kept);
  }
  EXPECT_TRUE(RunGroupsOf(getpid()).empty());
  for (const std::string& folder : kept) EXPECT_FALSE(fs::exists(folder)) << folder;
}

// Groups that have a group below a leaf, as a program that mounted a cgroup
// file system of its own may leave, are never handed on: the pool removes
// them, the one below too.
TEST(RunGroupPool, NeverKeepsGroupsWithAGroupBelowALeaf) {
  if (platform::PrepareControlGroups().Folders.empty()) GTEST_SKIP() << "no control groups here";
  platform::RunGroupPool pool;
  std::unique_ptr<platform::RunControlGroup> groups = pool.Take();
  groups->SetLimits(64u << 20, platform::kRunTaskLimit);
  const std::vector<std::string> made = RunGroupsOf(getpid());
  ASSERT_FALSE(made.empty());
  for (const std::string& folder : made) {
    std::vector<fs::path> leaves;
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.is_directory()) leaves.push_back(entry.path());
    ASSERT_EQ(leaves.size(), 1u) << folder;
    ASSERT_EQ(mkdir((leaves[0] / "made-by-the-program").c_str(), 0755), 0) << leaves[0];
  }
  pool.GiveBack(std::move(groups));
  EXPECT_TRUE(RunGroupsOf(getpid()).empty());
  for (const std::string& folder : made) EXPECT_FALSE(fs::exists(folder)) << folder;
}

// Groups a program makes below its own, in a cgroup file system it mounts
// in namespaces of its own, go with its run, however deep it nests them.
TEST_F(ExecEngineTest, GroupsAProgramMakesGoWithItsRun) {
  if (platform::PrepareControlGroups().Folders.empty()) GTEST_SKIP() << "no control groups here";
  engine.FileOut = (dir / "nest.txt").string();
  engine.SetMemLimit(64u << 20);
  engine.SetTimeLimit(60000);
  Run("cgnest 40");
  EXPECT_EQ(engine.ExitCode(), ExecOK) << engine.ExitCodeMsg();
  EXPECT_TRUE(RunGroupsOf(getpid()).empty()) << ReadFile(dir / "nest.txt");

  // A kill for memory down there fails the run like any other, where the
  // program could make groups at all (runs may make no namespace, and a
  // root Velkor's programs run as an account of their own, which cannot
  // mount a cgroup file system).
  const std::string nested = ReadFile(dir / "nest.txt");
  if (!platform::PrepareControlGroups().Memory || nested.starts_with("no namespace") ||
      (nested.find("cgroup memory: 0\n") != std::string::npos && nested.find("cgroup2: 0\n") != std::string::npos))
    return;
  Run("cgnest 40 256");
  EXPECT_EQ(engine.ExitCode(), 128 + SIGKILL) << ReadFile(dir / "nest.txt");
  EXPECT_TRUE(RunGroupsOf(getpid()).empty());
}

// Shared memory that outlives its process (a System V segment) goes with
// the run: nothing of it stays in the machine, where it would hold memory
// until the next reboot.
// Where no memory group would count the segment, it is refused.
TEST_F(ExecEngineTest, SharedMemorySegmentsGoWithTheRun) {
  const key_t key = static_cast<key_t>(0x5e000000 | (getpid() & 0xFFFFFF));
  engine.SetMemLimit(64u << 20);
  Run("sysvshm " + std::to_string(key) + " 16");
  EXPECT_EQ(engine.ExitCode(), platform::PrepareControlGroups().Memory ? ExecOK : 7) << engine.ExitCodeMsg();
  const int left = shmget(key, 0, 0);
  EXPECT_LT(left, 0) << "the run's segment is still there";
  if (left >= 0) shmctl(left, IPC_RMID, nullptr);
}

TEST_F(ExecEngineTest, EveryProcessOfTheRunDiesWithIt) {
  // A grandchild in its own session, left behind by a program that exits 0,
  // with and without a memory limit.
  for (std::uint64_t limit : {std::uint64_t{64} << 20, std::uint64_t{0}}) {
    const std::string token = UniqueToken();
    const fs::path file = dir / (token + ".txt");
    engine.SetMemLimit(limit);
    Run("grandchild " + file.string() + " " + token);
    EXPECT_EQ(engine.ExitCode(), ExecOK);
    EXPECT_TRUE(ProcessesWithToken(token).empty()) << "limit " << limit;
    const auto sizeAfter = fs::exists(file) ? fs::file_size(file) : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(fs::exists(file) ? fs::file_size(file) : 0, sizeAfter) << "the writer still runs";
  }
}

TEST_F(ExecEngineTest, AForkLoopEndsWithTheRun) {
  const std::string token = UniqueToken();
  engine.SetTimeLimit(300);
  Run("forkloop " + token);
  EXPECT_EQ(engine.ExitCode(), ExecTimeOut);
  EXPECT_TRUE(ProcessesWithToken(token).empty());
}

TEST_F(ExecEngineTest, TheProgramCannotReachProcessesOutsideItsRun) {
  pid_t sentinel = fork();
  ASSERT_GE(sentinel, 0);
  if (sentinel == 0) {
    setpgid(0, 0);
    for (;;) pause();
  }
  setpgid(sentinel, sentinel);
  Run("escape " + std::to_string(sentinel));
  EXPECT_EQ(engine.ExitCode(), ExecOK) << engine.ExitCodeMsg();
  int status = 0;
  EXPECT_EQ(waitpid(sentinel, &status, WNOHANG), 0) << "the sentinel was killed";
  kill(sentinel, SIGKILL);
  waitpid(sentinel, &status, 0);
}

// Whoever runs the judge, root included, the program holds no capability:
// it can neither reach the run's init (which shares the judge's memory) nor
// uncover the jury's /proc.
TEST_F(ExecEngineTest, TheProgramHoldsNoPowers) {
  engine.FileOut = (dir / "powers.txt").string();
  Run("powers");
  ASSERT_EQ(engine.ExitCode(), ExecOK) << engine.ExitCodeMsg();
  EXPECT_EQ(ReadFile(dir / "powers.txt"),
            "CapInh:\t0000000000000000\n"
            "CapPrm:\t0000000000000000\n"
            "CapEff:\t0000000000000000\n"
            "CapAmb:\t0000000000000000\n"
            "mem=denied\n"
            "trace=denied\n"
            "umount=denied\n");
}

// The program's session keyring is an empty one of its own, not the one of
// the thread that started it, where the jury's keys are: tried on the
// runner with the system-call filter left out, which would refuse the
// probe's calls before they reached a keyring.
TEST(ContainedProcessTest, TheProgramHasAKeyringOfItsOwn) {
  const std::string description = UniqueToken();
  std::thread judge([&] {
    const long ring = syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, description.c_str());
    ASSERT_GE(ring, 0) << std::strerror(errno);
    const long key = syscall(SYS_add_key, "user", description.c_str(), "secret", 6, KEY_SPEC_SESSION_KEYRING);
    ASSERT_GE(key, 0) << std::strerror(errno);
    char pattern[] = "/tmp/keyring-XXXXXX";
    const int out = mkstemp(pattern);
    ASSERT_GE(out, 0);
    unlink(pattern);
    platform::ProgramStart start;
    start.AppName = kProbe;
    start.Args = {kProbe, "keyring", std::to_string(ring), description};
    start.StdOutput = out;
    start.UseSyscallFilter = false;
    const auto run = platform::ContainedProcess::CreateSuspended(start);
    platform::StartFailure failure;
    int status = 0;
    EXPECT_TRUE(run->Resume(failure)) << failure.Message;
    EXPECT_EQ(run->Wait(platform::ContainedProcess::kInfinite, status), platform::ContainedProcess::WaitResult::Exited);
    run->Terminate();
    syscall(SYS_keyctl, KEYCTL_INVALIDATE, key);
    char text[256] = {};
    EXPECT_GT(pread(out, text, sizeof text - 1, 0), 0);
    close(out);
    EXPECT_STREQ(text, "session keyring: its own\nthe judge's key: not found\n");
  });
  judge.join();  // a thread of its own: the session keyring it joins goes with it
}

// A run whose first process is gone before the program could start, and
// said nothing, failed to be made: that is no failure of the program's.
TEST(ContainedProcessTest, AnInitGoneBeforeGoIsTheRunsFailure) {
  platform::ProgramStart start;
  start.AppName = kProbe;
  start.Args = {kProbe, "powers"};
  const auto run = platform::ContainedProcess::CreateSuspended(start);
  const int init = static_cast<int>(syscall(SYS_pidfd_open, run->Pid(), 0));
  ASSERT_GE(init, 0) << std::strerror(errno);
  ASSERT_EQ(kill(run->Pid(), SIGKILL), 0);
  pollfd gone{init, POLLIN, 0};
  ASSERT_EQ(poll(&gone, 1, -1), 1);  // readable once it has ended
  close(init);
  platform::StartFailure failure;
  EXPECT_THROW(run->Resume(failure), std::system_error) << failure.Code << " " << failure.Message;
  run->Terminate();
}

// A run sees the system folders and its own folders read-only, its room
// writable, and nothing else of the machine: not Velkor's settings, not
// the folders around its room, not the machine's /tmp.
TEST_F(ExecEngineTest, TheProgramSeesOnlyItsRoomAndTheSystem) {
  fs::create_directories(dir / "secret");
  std::ofstream(dir / "secret/Velkor.cfg") << "password";
  const fs::path room = dir / "room";
  fs::create_directories(room);
  std::ofstream(room / "in.txt") << "visible";
  const fs::path planted = "/tmp/velkor-planted-" + std::to_string(getpid());
  std::ofstream(planted) << "planted";
  engine.FileOut = (dir / "out.txt").string();
  RunIn(room, "look in.txt " + room.string() + " " + (dir / "secret/Velkor.cfg").string() + " " + planted.string() +
      " /usr/bin /etc/passwd /tmp " + fs::path(kProbe).parent_path().string());
  fs::remove(planted);
  ASSERT_EQ(engine.ExitCode(), ExecOK) << engine.ExitCodeMsg();
  EXPECT_EQ(ReadFile(dir / "out.txt"),
            "file writable\nfolder writable\nmissing\nmissing\nfolder read-only\nfile read-only\n"
            "folder writable\nfolder read-only\n");

  // The folders around the room are not there at all (the run has its
  // room at /room); a namespace the program makes for itself unlocks none
  // of the machine's.
  Run("list " + dir.string());
  EXPECT_EQ(ReadFile(dir / "out.txt"), "missing\n");
  Run("remount /usr");
  const std::string remounted = ReadFile(dir / "out.txt");
  if (!remounted.starts_with("no namespace")) {
    EXPECT_EQ(remounted, "locked\n");
  }
  EXPECT_EQ(ReadFile(dir / "secret/Velkor.cfg"), "password");
}

// A run has its room at /room, wherever the room lies: the program finds
// its own file, its working folder and the paths in its arguments that lead
// into the room there (a compile command names them so, "-o" and all), and
// nothing that names the machine's room reaches it, not even its mount
// table, its redirected streams or the command line of its init, a copy of
// the judge.
TEST_F(ExecEngineTest, TheRunHasItsRoomAtAFixedPlace) {
  const fs::path room = dir / "house" / "room";
  fs::create_directories(room / "sub");
  fs::copy_file(kProbe, room / "prog.exe");
  std::ofstream(room / "in.txt") << "input";
  engine.FileInp = (room / "in.txt").string();
  engine.FileOut = (dir / "out.txt").string();
  engine.SetCmd("\"" + (room / "prog.exe").string() + "\" whereabouts -o" + (room / "a.exe").string() + " " +
                room.string() + "/ " + (dir / "house" / "roomy").string() + " " + (room / "sub").string() + "x");
  engine.Room = room.string();
  engine.WorkingDir = (room / "sub").string();
  engine.Execute();
  ASSERT_EQ(engine.ExitCode(), ExecOK) << engine.ExitCodeMsg();
  const std::string seen = ReadFile(dir / "out.txt");
  // The input, which lies in the room, is opened on the run's own copy.
  EXPECT_TRUE(seen.starts_with("argv0=/room/prog.exe\ncwd=/room/sub\nexe=/room/prog.exe\nstdin=/room/in.txt\n"
                               "stdout=/out.txt\narg=-o/room/a.exe\n"
                               "arg=/room/\narg=" + (dir / "house" / "roomy").string() + "\narg=/room/subx\n"
                               "/proc/1/cmdline: missing\n/proc/1/environ: missing\n"))
      << seen;
  const std::string mounts = seen.substr(seen.find("/proc/self/mountinfo: "));
  EXPECT_NE(mounts.find(" /room "), std::string::npos) << mounts;
  for (const std::string& house : {dir.string(), fs::canonical(dir).string()})
    EXPECT_EQ(mounts.find(house), std::string::npos) << mounts;
}

// The runs of a series (a judging run's) see what a single run sees, though
// they share the part of their view that does not change from run to run;
// a folder shown to them that is deleted and made anew is shown as it is
// now, not as it was when the series began.
TEST_F(ExecEngineTest, RunsOfASeriesSeeTheMachineAsItIsNow) {
  // Outside the machine's /tmp, which each run has of its own, where this
  // account may write there: a folder every run of the series is shown in
  // the same place.
  fs::path shown = fs::path(kProbe).parent_path().parent_path() / ("shown-" + UniqueToken());
  if (std::error_code ec; !fs::create_directories(shown, ec)) {
    shown = dir / "shown";
    fs::create_directories(shown);
  }
  struct Cleanup {
    fs::path Folder;
    ~Cleanup() { fs::remove_all(Folder); }
  } cleanup{shown};
  fs::permissions(shown, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  std::ofstream(shown / "marker.txt") << "first";
  fs::permissions(shown / "marker.txt", fs::perms::owner_all | fs::perms::others_read);
  const fs::path room = dir / "room";
  fs::create_directories(room);
  fs::create_directories(dir / "beside");
  std::ofstream(room / "in.txt") << "visible";
  const std::string look = "look in.txt " + room.string() + " /usr/bin /etc/passwd /tmp / " +
                           (shown / "marker.txt").string() + " " + (dir / "beside").string();
  const std::string seen = "file writable\nfolder writable\nfolder read-only\nfile read-only\nfolder writable\n"
                           "folder read-only\nfile read-only\nmissing\n";

  TExecEngine series;
  series.KeepRunSetUp();
  series.SetTimeLimit(60000);
  series.FileOut = (dir / "out.txt").string();
  series.ReadOnlyFolders = {shown.string()};
  auto run = [&](const std::string& args) {
    series.SetCmd(kProbe + " " + args);
    series.Room = room.string();
    series.WorkingDir = room.string();
    series.Execute();
    EXPECT_EQ(series.ExitCode(), ExecOK) << series.ExitCodeMsg();
    return ReadFile(dir / "out.txt");
  };
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(run(look), seen);
    EXPECT_EQ(run("read " + (shown / "marker.txt").string()), "first\nread-only\n");
  }
  fs::remove_all(shown);
  fs::create_directories(shown);
  fs::permissions(shown, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  std::ofstream(shown / "marker.txt") << "second";
  fs::permissions(shown / "marker.txt", fs::perms::owner_all | fs::perms::others_read);
  EXPECT_EQ(run("read " + (shown / "marker.txt").string()), "second\nread-only\n");
  EXPECT_EQ(run(look), seen);

  // No mount event passes between a run and the machine, whose folders may
  // share theirs (a machine started by systemd shares its root; made so
  // here for a judge of its own where the test may).
  const fs::path listed = dir / "mounts.txt";
  ForkedJudge judge([&] {
    if (unshare(CLONE_NEWNS) == 0) mount(nullptr, "/", nullptr, MS_REC | MS_SHARED, nullptr);
    TExecEngine inner;
    inner.KeepRunSetUp();
    inner.SetTimeLimit(60000);
    inner.FileOut = listed.string();
    inner.ReadOnlyFolders = {shown.string()};
    inner.SetCmd("/usr/bin/cat /proc/self/mountinfo");
    inner.Execute();
    _exit(inner.ExitCode() == ExecOK ? 0 : 1);
  });
  ASSERT_TRUE(judge.Succeeded());
  const std::string mounts = ReadFile(listed);
  EXPECT_NE(mounts.find(" / / "), std::string::npos) << mounts;
  EXPECT_EQ(mounts.find(" shared:"), std::string::npos) << mounts;
  EXPECT_EQ(mounts.find(" master:"), std::string::npos) << mounts;
}

// What the run did in its room comes back when it ends: files written,
// deleted and made, but never a link or a pipe; what it left as it was is
// not touched.
TEST_F(ExecEngineTest, TheRoomComesBackWithWhatTheRunChanged) {
  const fs::path room = dir / "room";
  fs::create_directories(room / "sub");
  std::ofstream(room / "a.txt") << "a";
  std::ofstream(room / "b.txt") << "b";
  std::ofstream(room / "sub/c.txt") << "c";
  const auto before = fs::last_write_time(room / "sub/c.txt");
  RunIn(room, "scribble");
  ASSERT_EQ(engine.ExitCode(), ExecOK) << engine.ExitCodeMsg();
  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(room)) left.push_back(fs::relative(e.path(), room).string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"a.txt", "new", "new/n.txt", "sub", "sub/c.txt"}));
  EXPECT_EQ(ReadFile(room / "a.txt"), "changed");
  EXPECT_EQ(ReadFile(room / "new/n.txt"), "new");
  EXPECT_EQ(fs::last_write_time(room / "sub/c.txt"), before);
}

// Files shown in the room without passing through it (the judged program
// and its companions) are their sources as they are at each run, whatever
// of them earlier runs were shown: rewritten in place with the same size
// and write time, or replaced by a new file. The run can change neither
// its program nor the other file, the mount table names no folder of the
// machine's, and neither file ever comes back into the room.
TEST_F(ExecEngineTest, FilesShownInTheRoomAreTheirSourcesAsTheyAreNow) {
  const fs::path room = dir / "room", wait = dir / "wait";
  fs::create_directories(room);
  fs::create_directories(wait);
  fs::copy_file(kProbe, wait / "prog.exe");
  const fs::path data = wait / "data.txt";
  std::ofstream(data) << "first";
  engine.FileOut = (dir / "out.txt").string();
  engine.RoomFilesShown = {{"prog.exe", (wait / "prog.exe").string(), nullptr}, {"data.txt", data.string(), nullptr}};
  auto run = [&](const std::string& args) {
    engine.SetCmd("\"" + (room / "prog.exe").string() + "\" " + args);
    engine.Room = engine.WorkingDir = room.string();
    engine.Execute();
    EXPECT_EQ(engine.ExitCode(), ExecOK) << engine.ExitCodeMsg();
    for (const char* shown : {"prog.exe", "data.txt"})
      EXPECT_FALSE(fs::exists(room / shown)) << shown << " came back into the room";
    return ReadFile(dir / "out.txt");
  };
  EXPECT_EQ(run("look /room/prog.exe /room/data.txt"), "file read-only\nfile read-only\n");
  const std::string seen = run("whereabouts");
  EXPECT_TRUE(seen.starts_with("argv0=/room/prog.exe\ncwd=/room\nexe=/room/prog.exe\n")) << seen;
  const std::string mounts = seen.substr(seen.find("/proc/self/mountinfo: "));
  for (const std::string& house : {dir.string(), fs::canonical(dir).string()})
    EXPECT_EQ(mounts.find(house), std::string::npos) << mounts;

  EXPECT_EQ(run("read /room/data.txt"), "first\nwritable\n");
  const auto written = fs::last_write_time(data);
  std::fstream(data, std::ios::in | std::ios::out) << "other";
  fs::last_write_time(data, written);
  EXPECT_EQ(run("read /room/data.txt"), "other\nwritable\n");
  fs::remove(data);
  std::ofstream(data) << "third";
  EXPECT_EQ(run("read /room/data.txt"), "third\nwritable\n");

  // A file given with a copy kept for it (a root Velkor's) is that copy,
  // whatever becomes of its source.
  engine.RoomFilesShown[1].Kept = platform::KeepShownFile(data.string());
  if (!engine.RoomFilesShown[1].Kept) return;
  fs::remove(data);
  std::ofstream(data) << "fifth";
  EXPECT_EQ(run("look /room/data.txt"), "file read-only\n");
  EXPECT_EQ(run("read /room/data.txt"), "third\nwritable\n");
}

// Everything a run writes together is bounded, its room and /tmp alike;
// the run that reached the bound failed, and nothing of it is left.
TEST_F(ExecEngineTest, WritingPastTheDiskLimitFailsTheRun) {
  const fs::path room = dir / "room";
  fs::create_directories(room);
  engine.DiskLimit = std::uint64_t{8} << 20;
  engine.FileOut = (dir / "out.txt").string();
  for (const std::string folder : {".", "/tmp", "/var/tmp"}) {
    SCOPED_TRACE(folder);
    RunIn(room, "fill " + folder);
    EXPECT_EQ(engine.ExitCode(), 128 + SIGXFSZ) << engine.ExitCodeMsg();
    const std::string out = ReadFile(dir / "out.txt");
    EXPECT_TRUE(out.starts_with("7 ") || out.starts_with("8 ")) << out;
    EXPECT_NE(out.find("No space left"), std::string::npos) << out;
  }
  std::uint64_t kept = 0;
  for (const auto& e : fs::recursive_directory_iterator(room)) kept += e.is_regular_file() ? e.file_size() : 0;
  EXPECT_LE(kept, std::uint64_t{8} << 20);

  // The same bound for a program that lies in its room, as a judged one
  // does, and is shown to the run rather than copied: its own size (3 MiB
  // of padding after the code) is no room to write in.
  fs::remove_all(room);
  fs::create_directories(room);
  const fs::path program = room / "prog";
  fs::copy_file(kProbe, program);
  std::ofstream(program, std::ios::binary | std::ios::app) << std::string(std::size_t{3} << 20, '\0');
  fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  engine.SetCmd(program.string() + " fill .");
  engine.Room = engine.WorkingDir = room.string();
  engine.Execute();
  EXPECT_EQ(engine.ExitCode(), 128 + SIGXFSZ) << engine.ExitCodeMsg();
  const std::string out = ReadFile(dir / "out.txt");
  EXPECT_TRUE(out.starts_with("7 ") || out.starts_with("8 ")) << out;
}

// A room on a 2 MB file system of its own, as a jury's nearly full disk.
class SmallDiskExecTest : public ExecEngineTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    ExecEngineTest::SetUp();
    house = dir / "house";
    fs::create_directories(house);
    ASSERT_EQ(mount("velkor-small-disk", house.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=2m,nr_inodes=64,mode=0755"), 0)
        << std::strerror(errno);
    mounted = true;
    room = house / "room";
    fs::create_directories(room);
  }
  void TearDown() override {
    if (mounted) umount2(house.c_str(), MNT_DETACH);
    if (!dir.empty()) ExecEngineTest::TearDown();
  }
  void WriteInput(std::size_t Bytes) { std::ofstream(dir / "in.txt", std::ios::binary) << std::string(Bytes, 'x'); }

  fs::path house, room;
  bool mounted = false;
};

// A disk of the jury's too full to take what the program writes (its
// standard output, a file brought back from its room) is told apart from
// the run's own file limit, which stays the program's failure.
TEST_F(SmallDiskExecTest, AFullDiskOfTheJurysIsNotTheProgramsFailure) {
  struct Case {
    const char* Name;
    std::size_t Input;        // bytes echoed to the standard output
    std::uint64_t OutputLimit;  // the run's own, per file
    std::string Cmd;          // "" echoes
    std::int64_t Exit;
    bool JuryDiskFull;
  };
  const std::string writeFile = "/bin/sh -c \"head -c 3000000 /dev/zero > big.bin\"";
  const Case cases[] = {
      {"output that fits", 1 << 20, kDefaultOutputLimit, "", ExecOK, false},
      {"standard output past the jury's disk", 3000000, kDefaultOutputLimit, "", ExecError, true},  // as a file of the room
      {"a file past the jury's disk", 0, kDefaultOutputLimit, writeFile, ExecError, true},
      {"standard output past the run's own limit", 3000000, 1 << 20, "", 128 + SIGXFSZ, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(room);
    fs::create_directories(room);
    WriteInput(c.Input);
    engine.FileInp = (dir / "in.txt").string();
    engine.FileOut = (room / "out.txt").string();
    engine.OutputLimit = c.OutputLimit;
    engine.Room = room.string();
    engine.SetCmd(c.Cmd.empty() ? kProbe + " echo" : c.Cmd);
    engine.WorkingDir = room.string();
    engine.Execute();
    EXPECT_EQ(engine.ExitCode(), c.Exit) << engine.ExitCodeMsg();
    if (c.JuryDiskFull) {
      EXPECT_EQ(engine.DiskFullFolder(), room.string());
      EXPECT_NE(engine.DiskFullDetail().find(room.string() + "/"), std::string::npos) << engine.DiskFullDetail();
    } else {
      EXPECT_EQ(engine.DiskFullFolder(), "");
    }
    if (c.Exit == ExecOK) {
      EXPECT_EQ(ReadFile(room / "out.txt"), std::string(c.Input, 'x'));
    }
  }
  // A redirected output Velkor cannot even make is the jury's disk too.
  fs::remove_all(room);
  fs::create_directories(room);
  for (int k = 0; k < 100; ++k) {  // no file left to make
    std::error_code ec;
    if (!fs::create_directory(house / ("d" + std::to_string(k)), ec) && ec) break;
  }
  engine.FileOut = (room / "sub" / "out.txt").string();
  engine.SetCmd(kProbe + " echo");
  engine.Execute();
  EXPECT_EQ(engine.ExitCode(), ExecError);
  EXPECT_EQ(engine.DiskFullFolder(), (room / "sub").string()) << engine.ExitCodeMsg();
}

// Nothing a run writes outside its room outlives it: the next run finds
// /tmp, /var/tmp and /dev/shm empty, and the machine never held them.
TEST_F(ExecEngineTest, NothingOfARunOutsideItsRoomOutlivesIt) {
  const std::string marker = "velkor-marker-" + std::to_string(getpid());
  engine.FileOut = (dir / "out.txt").string();
  engine.SetCmd("/bin/sh -c \"echo x > /tmp/" + marker + " && echo x > /var/tmp/" + marker + " && echo x > /dev/shm/" +
                marker + "\"");
  engine.Execute();
  ASSERT_EQ(engine.ExitCode(), ExecOK) << engine.ExitCodeMsg();
  Run("look /tmp/" + marker + " /var/tmp/" + marker + " /dev/shm/" + marker);
  EXPECT_EQ(ReadFile(dir / "out.txt"), "missing\nmissing\nmissing\n");
  for (const char* folder : {"/tmp/", "/var/tmp/", "/dev/shm/"}) EXPECT_FALSE(fs::exists(folder + marker)) << folder;
}

// No address of the machine and no abstract socket of the jury's session
// is reachable from a run, not even the loopback.
TEST_F(ExecEngineTest, TheRunHasNoNetwork) {
  const int tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof in;
  ASSERT_EQ(bind(tcp, reinterpret_cast<sockaddr*>(&in), sizeof in), 0);
  ASSERT_EQ(listen(tcp, 4), 0);
  ASSERT_EQ(getsockname(tcp, reinterpret_cast<sockaddr*>(&in), &length), 0);
  const std::string name = UniqueToken();
  const int local = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un un{};
  un.sun_family = AF_UNIX;
  std::memcpy(un.sun_path + 1, name.data(), name.size());
  const auto unLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  ASSERT_EQ(bind(local, reinterpret_cast<sockaddr*>(&un), unLength), 0);
  ASSERT_EQ(listen(local, 4), 0);
  engine.FileOut = (dir / "out.txt").string();
  Run("net " + std::to_string(ntohs(in.sin_port)) + " " + name);
  close(tcp);
  close(local);
  ASSERT_EQ(engine.ExitCode(), ExecOK) << engine.ExitCodeMsg();
  EXPECT_EQ(ReadFile(dir / "out.txt"), "unreachable\nunreachable\n");
}

// A root Velkor's programs run as an account of their own, never as root;
// an unprivileged one's as its own account.
TEST_F(ExecEngineTest, ProgramsNeverRunAsRoot) {
  engine.FileOut = (dir / "out.txt").string();
  Run("ids");
  ASSERT_EQ(engine.ExitCode(), ExecOK) << engine.ExitCodeMsg();
  const std::string expected = geteuid() == 0 ? std::to_string(platform::kRunAccountId) + " " +
                                                    std::to_string(platform::kRunAccountId) + " 0\n"
                                              : std::to_string(geteuid()) + " " + std::to_string(getegid()) + " 0\n";
  EXPECT_EQ(ReadFile(dir / "out.txt"), expected);
}

// A view that cannot be made stops the start, before the program runs,
// and says why; one that can be made is found so without a program.
TEST_F(ExecEngineTest, AViewThatCannotBeMadeStopsTheStart) {
  fs::create_directories(dir / "work/room");
  struct Case {
    const char* What;
    std::string Room;
    std::vector<std::string> ReadOnly;
  } cases[] = {
      {"room missing", (dir / "work/gone").string(), {}},
      {"room is the root", "/", {}},
      {"everything shown", (dir / "work/room").string(), {"/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    engine.Room = c.Room;
    engine.ReadOnlyFolders = c.ReadOnly;
    engine.FileOut = (dir / "out.txt").string();
    Run("echo");
    EXPECT_NE(engine.ExitCode(), ExecOK);
    const std::string told = "không dựng được môi trường chạy riêng cho lệnh \"" + engine.Cmd() + "\": ";
    EXPECT_EQ(engine.ContainmentError().rfind(told, 0), 0u) << engine.ContainmentError();
    EXPECT_NE(engine.ExitCodeMsg().find("Cannot execute command"), std::string::npos) << engine.ExitCodeMsg();
    EXPECT_EQ(ReadFile(dir / "out.txt"), "");
  }
  EXPECT_NE(platform::CheckRunView((dir / "work/gone").string()), 0);
  EXPECT_EQ(platform::CheckRunView((dir / "work/room").string()), 0);
  engine.Room.clear();
  engine.ReadOnlyFolders.clear();
  Run("echo");
  EXPECT_EQ(engine.ExitCode(), ExecOK) << engine.ExitCodeMsg();
  EXPECT_EQ(engine.ContainmentError(), "");
}

// Runs work in a child process (a fork of this one) and returns the text it
// produced; "child failed ..." when it did not end normally.
std::string InChild(const std::function<std::string()>& work) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid < 0) return "no fork";
  if (pid == 0) {
    close(fds[0]);
    std::string out;
    try {
      out = work();
    } catch (const std::exception& e) {
      out = std::string("exception: ") + e.what();
    }
    const ssize_t written = write(fds[1], out.data(), out.size());
    _exit(written == static_cast<ssize_t>(out.size()) ? 0 : 3);
  }
  close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed with status " + std::to_string(status);
  return out;
}

// Writes one line into a file of /proc/self; "" or what failed.
std::string WriteProcFile(const char* name, const std::string& line) {
  std::ofstream out(std::string("/proc/self/") + name);
  out << line;
  out.flush();
  return out ? "" : std::string("cannot write ") + name;
}

// Makes this process's root a folder that shows the whole of the machine's
// root, its mounts included: what a jury gets in a system entered with
// chroot. A plain one is no mount point itself; a mounted one is, on a
// shared mount (as systemd leaves them). With plain, what runs there runs
// without privileges: root switches to nobody once inside. A test account
// that is not root enters through a user namespace of its own, keeping its
// id, and is plain anyway. "" or what failed.
std::string EnterChroot(const fs::path& folder, bool mounted, bool plain) {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  const int flags = CLONE_NEWNS | (uid != 0 ? CLONE_NEWUSER : 0);
  if (unshare(flags) != 0) return "cannot unshare";
  if (uid != 0) {
    // The account keeps its own id inside and gains the rights to mount
    // and to change its root there.
    if (const std::string e = WriteProcFile("setgroups", "deny"); !e.empty()) return e;
    if (const std::string e = WriteProcFile("uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
        !e.empty())
      return e;
    if (const std::string e = WriteProcFile("gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
        !e.empty())
      return e;
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "cannot make mounts private";
  fs::create_directories(folder);
  for (const fs::directory_entry& entry : fs::directory_iterator("/")) {
    const fs::path to = folder / entry.path().filename();
    if (entry.is_symlink()) {
      fs::create_symlink(fs::read_symlink(entry.path()), to);
    } else if (entry.is_directory()) {
      fs::create_directory(to);
      if (mount(entry.path().c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
        return "cannot show " + entry.path().string();
    }
  }
  if (mounted) {
    const std::string parent = folder.parent_path().string();
    if (mount(parent.c_str(), parent.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
        mount(nullptr, parent.c_str(), nullptr, MS_SHARED, nullptr) != 0 ||
        mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
      return "cannot mount the new root";
  }
  // The same paths lead to the same places inside; the working folder
  // stays where it was (a run would show the whole root were it "/").
  const fs::path working = fs::current_path();
  if (chroot(folder.c_str()) != 0 || chdir(working.c_str()) != 0) return "cannot change the root";
  if (plain && uid == 0) {
    const passwd* nobody = getpwnam("nobody");
    if (!nobody || setgroups(0, nullptr) != 0 || setresgid(nobody->pw_gid, nobody->pw_gid, nobody->pw_gid) != 0 ||
        setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) != 0)
      return "cannot switch to nobody";
  }
  return "";
}

// What a program said on its standard output and error.
struct Said {
  std::string Out, Err;
};

// Runs program with one argument in a child that enters a chroot first
// (EnterChroot); Err names what failed when it cannot be started.
Said RunInChroot(const fs::path& folder, bool mounted, bool plain, const std::string& program,
                 const std::string& arg) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return {"", "no pipe"};
  const pid_t pid = fork();
  if (pid < 0) return {"", "no fork"};
  if (pid == 0) {
    const int null = open("/dev/null", O_RDONLY);
    if (const std::string e = EnterChroot(folder, mounted, plain); !e.empty()) {
      [[maybe_unused]] const ssize_t n = write(err[1], e.data(), e.size());
      _exit(1);
    }
    dup2(null, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    execl(program.c_str(), program.c_str(), arg.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  auto readAll = [](int fd) {
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    close(fd);
    return text;
  };
  Said said{readAll(out[0]), readAll(err[0])};
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) said.Err += "\nended with status " + std::to_string(status);
  return said;
}

// Inside a chroot the system refuses what runs need: a root Velkor's run
// cannot keep its mounts to itself in a plain one, nor switch its root on a
// shared mount; a plain Velkor's cannot even get a user namespace. A Velkor
// started there says so at start-up, naming the step the system refused;
// its runs do not start, and their message, the containment error and the
// check of the view name the step too, with the system's own text, in the
// jury's language.
TEST_F(ExecEngineTest, InAChrootTheRefusedStepIsNamed) {
  struct Case {
    const char* What;
    bool Mounted, Plain;
    std::int32_t Step;
    int Errno;
  } cases[] = {
      {"root", false, false, platform::run::kStepPrivateMounts, EINVAL},
      {"root on a mount", true, false, platform::run::kStepPivot, EINVAL},
      {"plain account", false, true, platform::run::kStepNamespaces, EPERM},
  };
  // Started as any account from copies, the program it runs too: the tree
  // the build lies in may be closed to others (a clone in root's home).
  const char* given = std::getenv("VELKOR_RUNNER_START_UP");
  const fs::path runner = dir / "runner_start_up";
  fs::copy_file(given ? given : VELKOR_RUNNER_START_UP, runner);
  const fs::path probe = dir / "runner_probe";
  fs::copy_file(kProbe, probe);
  const std::string cmd = probe.string() + " echo";
  // Started below a folder only root may enter, as from the jury's closed
  // home: what Velkor finds at start-up must not depend on that folder.
  const fs::path closed = dir / "closed", started = fs::current_path();
  fs::create_directories(closed / "start");
  fs::permissions(closed, fs::perms::owner_all);
  fs::current_path(closed / "start");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    if (!c.Plain && geteuid() != 0) continue;  // only root has a root Velkor
    const Said said = RunInChroot(dir / c.What / "root", c.Mounted, c.Plain, runner.string(), cmd);
    const std::string step = platform::RunStepText(c.Step);
    std::string system = platform::ErrnoMessage(c.Errno);
    const std::string refusal = "hệ thống từ chối " + step + ": " + system;
    const std::string code = std::to_string(platform::ErrorCodeFromErrno(c.Errno));
    EXPECT_EQ(said.Out, code + "\nKhông dựng được môi trường chạy riêng: " + refusal +
                            "\r\nCannot execute command:\r\n" + cmd +
                            "\nkhông dựng được môi trường chạy riêng cho lệnh \"" + cmd + "\": " + refusal + "\n" +
                            std::to_string(c.Errno) + "\n" + step + "\n")
        << said.Err;
    system.pop_back();  // the notice's sentence goes on past the system's
    EXPECT_NE(said.Err.find("Velkor: không tạo được môi trường riêng cho các lần chạy nên không bài nào được dịch "
                            "hay chấm (hệ thống từ chối " + step + ": " + system + ").\n"),
              std::string::npos)
        << said.Err;
  }
  fs::current_path(started);
}

// In a container without the rights its seccomp profile refuses what runs
// need (the new mount interface, switching the root): the step named is the
// one refused, whichever process of the run made the call.
TEST_F(ExecEngineTest, AStepAContainerRefusesIsNamed) {
  struct Case {
    const char* Call;
    int Errno;
    std::int32_t Step;
  } cases[] = {
      {"fsopen", EPERM, platform::run::kStepScratch},  // the init's first mount
      {"pivot_root", EPERM, platform::run::kStepPivot},
      {"mount", EPERM, platform::run::kStepPrivateMounts},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Call);
    const std::string out = InChild([&] {
      scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
      if (!filter || seccomp_rule_add(filter, SCMP_ACT_ERRNO(static_cast<std::uint32_t>(c.Errno)),
                                      seccomp_syscall_resolve_name(c.Call), 0) != 0 ||
          seccomp_load(filter) != 0)
        return std::string("cannot refuse ") + c.Call;
      seccomp_release(filter);
      Run("echo");
      return std::to_string(engine.ExitCode()) + "\n" + engine.ExitCodeMsg();
    });
    const std::string refusal = "Không dựng được môi trường chạy riêng: hệ thống từ chối " +
                                platform::RunStepText(c.Step) + ": " + platform::ErrnoMessage(c.Errno);
    EXPECT_EQ(out, std::to_string(platform::ErrorCodeFromErrno(c.Errno)) + "\n" + refusal +
                       "\r\nCannot execute command:\r\n" + kProbe + " echo");
  }
}

// The steps a run's init takes: machine folders copied first, in the order
// they are attached, outer folders before inner ones, folders made only on
// the run's own file systems, and nothing for a folder already shown.
TEST(RunView, PlansTheNewRootOuterFoldersFirst) {
  using namespace platform::run;
  using Step = platform::PlannedViewStep;
  platform::RunViewRequest request;
  request.ReadOnly = {"/usr", "/usr/lib", "/opt/tool", "/tmp/probe", "/w/room/inner"};
  request.Room = "/w/room";
  request.RootLinks = {{"bin", "usr/bin"}};
  // What every such run shares: the machine's folders and every folder made
  // on the new root, which is then sealed ...
  const std::vector<Step> skeleton = {
      {kViewTakeTree, "/usr", ""},
      {kViewTakeTree, "/opt/tool", ""},
      {kViewRoot, "/tmp", ""},
      {kViewLink, "/tmp/bin", "usr/bin"},
      {kViewDevices, "/tmp/dev", ""},
      {kViewLink, "/tmp/dev/fd", "/proc/self/fd"},
      {kViewLink, "/tmp/dev/stdin", "/proc/self/fd/0"},
      {kViewLink, "/tmp/dev/stdout", "/proc/self/fd/1"},
      {kViewLink, "/tmp/dev/stderr", "/proc/self/fd/2"},
      {kViewFolder, "/tmp/proc", ""},
      {kViewFolder, "/tmp/room", ""},
      {kViewFolder, "/tmp/tmp", ""},
      {kViewFolder, "/tmp/usr", ""},
      {kViewAttach, "/tmp/usr", ""},
      {kViewFolder, "/tmp/dev/shm", ""},
      {kViewFolder, "/tmp/opt", ""},
      {kViewFolder, "/tmp/opt/tool", ""},
      {kViewAttach, "/tmp/opt/tool", ""},
      {kViewFolder, "/tmp/var", ""},
      {kViewFolder, "/tmp/var/tmp", ""},
      {kViewSeal, "/tmp", ""},
  };
  // ... and what each run has of its own: its file systems, and what lies
  // on one of them (a folder shown inside its /tmp).
  const std::vector<Step> own = {
      {kViewTakeTree, "/tmp/probe", ""},
      {kViewScratch, "/dev", ""},
      {kViewProc, "/tmp/proc", ""},
      {kViewBind, "/tmp/room", "/dev/room"},
      {kViewBind, "/tmp/tmp", "/dev/tmp"},
      {kViewBind, "/tmp/dev/shm", "/dev/shm"},
      {kViewFolder, "/tmp/tmp/probe", ""},
      {kViewAttach, "/tmp/tmp/probe", ""},
      {kViewBind, "/tmp/var/tmp", "/dev/vartmp"},
      {kViewPivot, "/tmp", ""},
  };
  const platform::PlannedView view = platform::PlanRunView(request);
  EXPECT_EQ(view.Skeleton, skeleton);
  EXPECT_EQ(view.Run, own);
  std::vector<Step> whole = skeleton;
  whole.insert(whole.end(), own.begin(), own.end());
  EXPECT_EQ(view.Steps(), whole);

  // Wherever the room lies on the machine, the run has it at /room, and
  // nothing is made where it lies.
  request = {};
  request.ReadOnly = {"/opt", "/var/x"};
  request.Room = "/opt/w/room";
  const std::vector<Step> plan = platform::PlanRunView(request).Steps();
  EXPECT_EQ(std::count(plan.begin(), plan.end(), Step{kViewBind, "/tmp/room", "/dev/room"}), 1);
  EXPECT_TRUE(std::none_of(plan.begin(), plan.end(), [](const Step& s) { return s.Path.find("/w") != std::string::npos; }));
  // A room that lies below the machine's own /room shows what is inside it
  // there too.
  platform::RunViewRequest elsewhere;
  elsewhere.Room = "/w";
  request = {};
  request.ReadOnly = {"/room/w/room", "/room/w/room/sub"};
  request.Room = "/room/w/room";
  EXPECT_EQ(platform::PlanRunView(request).Steps(), platform::PlanRunView(elsewhere).Steps());

  for (const auto& [readOnly, room] : std::vector<std::pair<std::string, std::string>>{
           {"/", "/w"}, {"/proc/1", "/w"}, {"/u", "/"}, {"/u", "/proc/x"}, {"/u", "/tmp"}, {"/room", "/w"},
           {"/room/tool", "/w"}}) {
    request = {};
    request.ReadOnly = {readOnly};
    request.Room = room;
    EXPECT_THROW(platform::PlanRunView(request), std::system_error) << readOnly << " " << room;
  }
  request = {};
  for (int i = 0; i <= platform::run::kMaxTakenTrees; ++i) request.ReadOnly.push_back("/w/" + std::to_string(i));
  EXPECT_THROW(platform::PlanRunView(request), std::system_error);

  // A file of the room shown read-only is its copy on the scratch, shown
  // over itself once the room is in place; only a file directly in the room.
  request = {};
  request.Room = "/w/room";
  request.RoomFiles = {"prog.exe"};
  const std::vector<Step> withFile = platform::PlanRunView(request).Run;
  const auto bound = std::find(withFile.begin(), withFile.end(), Step{kViewBind, "/tmp/room", "/dev/room"});
  EXPECT_EQ(withFile.front(), (Step{kViewTakeRoomFile, "room/prog.exe", ""}));
  EXPECT_NE(std::find(bound, withFile.end(), Step{kViewAttach, "/tmp/room/prog.exe", ""}), withFile.end());
  for (const std::string file : {"sub/prog.exe", "/w/room/prog.exe", "..", ""}) {
    request.RoomFiles = {file};
    EXPECT_THROW(platform::PlanRunView(request), std::system_error) << file;
  }
  request.Room.clear();
  request.RoomFiles = {"prog.exe"};
  EXPECT_THROW(platform::PlanRunView(request), std::system_error);
}

// A kept init shares the skeleton, the run's /proc and the switch of root
// among its runs; each run brings its scratch's folders and its room's
// files, named on the switched root. A run part showing anything else (a
// machine's folder inside its /tmp) is no kept init's.
TEST(RunView, SplitsTheRunPartForAKeptInit) {
  using namespace platform::run;
  using Step = platform::PlannedViewStep;
  platform::RunViewRequest request;
  request.Room = "/w/room";
  request.RoomFiles = {"prog.exe"};
  request.StoredRoomFiles = {{"prog.exe", "f1"}};
  std::vector<Step> shared, own;
  ASSERT_TRUE(platform::SplitForKeptInit(platform::PlanRunView(request).Run, shared, own));
  EXPECT_EQ(shared, (std::vector<Step>{{kViewSkeleton, "/tmp", ""}, {kViewProc, "/tmp/proc", ""}, {kViewPivot, "/tmp", ""}}));
  EXPECT_EQ(own, (std::vector<Step>{{kViewTakeStoredFile, "f1", ""},
                                    {kViewScratchPart, "/room", "room"},
                                    {kViewScratchPart, "/tmp", "tmp"},
                                    {kViewScratchPart, "/dev/shm", "shm"},
                                    {kViewAttach, "/room/prog.exe", ""},
                                    {kViewScratchPart, "/var/tmp", "vartmp"}}));

  request.ReadOnly = {"/tmp/probe"};
  EXPECT_FALSE(platform::SplitForKeptInit(platform::PlanRunView(request).Run, shared, own));
}

// Paths shown to a run are resolved as canonical() resolves them: links
// followed at any depth, "." and ".." gone; what is missing is an error.
TEST_F(ExecEngineTest, PathsAreResolvedAsTheyLie) {
  fs::create_directories(dir / "a/b");
  fs::create_directory_symlink(dir / "a", dir / "link");
  fs::create_symlink("../link/b", dir / "a/up");
  for (const fs::path& p : {dir / "link/b", dir / "a/up/../b/.", dir / "link/up", fs::path(dir)}) {
    std::error_code ec;
    EXPECT_EQ(platform::ResolvePath(p.string(), ec), fs::canonical(p).string()) << p;
    EXPECT_FALSE(ec) << p;
  }
  std::error_code ec;
  EXPECT_EQ(platform::ResolvePath((dir / "link/none").string(), ec), "");
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

// A folder that is, or holds, a hidden one is never shown, by whatever name
// it is given; folders beside or inside a hidden one are.
TEST_F(ExecEngineTest, FoldersHoldingHiddenOnesAreLeftOutOfTheView) {
  fs::create_directories(dir / "tools/bin");
  fs::create_directories(dir / "tools/contest/tasks");
  fs::create_directories(dir / "beside");
  fs::create_directory_symlink(dir / "tools", dir / "alias");
  const std::vector<std::string> hidden = {(dir / "alias/contest").string(), (dir / "missing").string()};
  const auto shown = [&](const fs::path& folder) {
    const std::vector<platform::PlannedViewStep> steps =
        platform::ResolveRunView({folder.string()}, "", {}, hidden).Steps();
    return std::any_of(steps.begin(), steps.end(), [&](const platform::PlannedViewStep& s) {
      return s.Kind == platform::run::kViewTakeTree && s.Path == fs::canonical(folder).string();
    });
  };
  for (const fs::path& folder : {dir / "tools", dir / "alias", dir / "tools/contest", fs::path(dir)})
    EXPECT_FALSE(shown(folder)) << folder;
  for (const fs::path& folder : {dir / "tools/bin", dir / "beside", dir / "tools/contest/tasks"})
    EXPECT_TRUE(shown(folder)) << folder;
}

TEST_F(ExecEngineTest, ARunDoesNotOutliveAJudgeThatDies) {
  const std::string token = UniqueToken();
  const std::string sleeper = "sleep " + token;
  ForkedJudge judge([&] {
    TExecEngine inner;
    inner.SetCmd(kProbe + " grandchild " + (dir / "g.txt").string() + " " + token);
    inner.Execute();  // the grandchild stays until Finish...
    inner.SetCmd(kProbe + " " + sleeper);
    inner.Execute();  // ...and this run until the judge is killed
  });
  ASSERT_GT(judge.Pid(), 0);
  // Wait until the sleeping run is there, then kill the judge outright.
  ASSERT_TRUE(AwaitProcesses(sleeper, true));
  judge.Kill();
  EXPECT_TRUE(AwaitProcesses(token, false));
  platform::SweepStaleControlGroups();  // what the next start would do
}

TEST_F(ExecEngineTest, RunsWhileTheJudgeIsNotDumpable) {
  // A judge started with file capabilities, or one that has switched its
  // file-system identity, is not dumpable; its runs must work all the same
  // (the unprivileged rerun of this suite is where that matters).
  ASSERT_EQ(prctl(PR_SET_DUMPABLE, 0, 0, 0, 0), 0);
  Run("exit 5");
  prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
  EXPECT_EQ(engine.ExitCode(), 5) << engine.ExitCodeMsg();
}

TEST_F(ExecEngineTest, TheRunSeesOnlyItsOwnProcesses) {
  engine.FileOut = (dir / "proc.txt").string();
  Run("proc");
  ASSERT_EQ(engine.ExitCode(), ExecOK);
  EXPECT_LE(std::stoi(ReadFile(dir / "proc.txt")), 2);  // init and the program
}

TEST_F(ExecEngineTest, RedirectsStreamsToFilesAndNul) {
  std::ofstream(dir / "in.txt") << "hello judge";
  engine.FileInp = (dir / "in.txt").string();
  engine.FileOut = (dir / "new" / "deeper" / "out.txt").string();  // folders created
  engine.FileErr = (dir / "err.txt").string();
  Run("echo");
  ASSERT_EQ(engine.ExitCode(), ExecOK) << engine.ExitCodeMsg();
  EXPECT_EQ(ReadFile(dir / "new" / "deeper" / "out.txt"), "hello judge");
  EXPECT_EQ(ReadFile(dir / "err.txt"), "err");
  EXPECT_FALSE(engine.ConsoleAllocated);

  engine.FileOut = "nul";
  engine.FileErr = "NUL";
  Run("echo");
  EXPECT_EQ(engine.ExitCode(), ExecOK);

  // Only the output named: input is the null device, so echo ends at once.
  engine.FileInp.clear();
  engine.FileErr.clear();
  engine.FileOut = (dir / "only-out.txt").string();
  Run("echo");
  EXPECT_EQ(engine.ExitCode(), ExecOK);
  EXPECT_TRUE(engine.ConsoleAllocated);
  EXPECT_EQ(ReadFile(dir / "only-out.txt"), "");
}

// Captured streams end with the program, whatever it left running with
// them open; a program still printing at its time limit is timed out with
// what it printed kept; nothing of either touches a file.
TEST_F(ExecEngineTest, CapturedStreamsEndWithTheRunOrItsTimeLimit) {
  struct Case {
    const char* name;
    const char* cmd;
    std::uint32_t limitMs;
    std::int64_t exitCode;
    const char* out;
    const char* err;
  } cases[] = {
      {"leaves a child holding them", R"(/bin/sh -c "sleep 100 & echo out; echo err 1>&2")", 60000, ExecOK, "out\n",
       "err\n"},
      {"runs past its limit", R"(/bin/sh -c "echo out; exec sleep 100")", 300, ExecTimeOut, "out\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine.CaptureOutput = true;
    engine.FileOut = (dir / "never-out.txt").string();
    engine.FileErr = (dir / "never-err.txt").string();
    engine.SetCmd(c.cmd);
    engine.SetTimeLimit(c.limitMs);
    engine.Execute();
    EXPECT_EQ(engine.ExitCode(), c.exitCode) << engine.ExitCodeMsg();
    EXPECT_EQ(engine.CapturedOutput().Kept, c.out);
    EXPECT_EQ(engine.CapturedError().Kept, c.err);
    EXPECT_FALSE(engine.CapturedOutput().Cut());
    EXPECT_FALSE(fs::exists(dir / "never-out.txt"));
    EXPECT_FALSE(fs::exists(dir / "never-err.txt"));
  }
}

TEST_F(ExecEngineTest, ProgramGetsOnlyItsStreamsAndNoDisplay) {
  int leaked = open("/dev/null", O_RDONLY);  // not close-on-exec on purpose
  ASSERT_GE(leaked, 0);
  setenv("DISPLAY", ":0", 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nowhere", 1);
  Run("fds");
  EXPECT_EQ(engine.ExitCode(), ExecOK) << "a descriptor leaked";
  Run("env");
  EXPECT_EQ(engine.ExitCode(), ExecOK) << "display variables leaked";
  unsetenv("DISPLAY");
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  close(leaked);
}

TEST_F(ExecEngineTest, WorkingFolderIsTheProgramsUnlessSet) {
  engine.FileOut = (dir / "pwd.txt").string();
  Run("pwd");
  EXPECT_EQ(ReadFile(dir / "pwd.txt") + "/", engine.WorkingDir);
  EXPECT_EQ(engine.WorkingDir, fs::path(kProbe).parent_path().string() + "/");

  engine.SetCmd(kProbe + " pwd");
  engine.WorkingDir = dir.string();
  engine.Execute();
  EXPECT_EQ(ReadFile(dir / "pwd.txt"), dir.string());
}

// A run gets a /dev/shm of its own; one that works in a folder below the
// machine's /dev/shm still finds its program and its folder there.
TEST_F(ExecEngineTest, ARunWorksInAFolderBelowDevShm) {
  std::string pattern = "/dev/shm/exec-XXXXXX";
  if (!fs::is_directory("/dev/shm") || mkdtemp(pattern.data()) == nullptr) GTEST_SKIP() << "no /dev/shm here";
  const fs::path room = pattern;
  fs::permissions(room, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
  fs::copy_file(kProbe, room / "probe");
  for (const std::uint64_t limit : {std::uint64_t{0}, std::uint64_t{64} << 20}) {
    engine.SetMemLimit(limit);
    engine.FileOut = (dir / "pwd.txt").string();
    engine.SetCmd((room / "probe").string() + " pwd");
    engine.Execute();
    EXPECT_EQ(engine.ExitCode(), ExecOK) << engine.ExitCodeMsg();
    EXPECT_EQ(ReadFile(dir / "pwd.txt") + "/", engine.WorkingDir);
  }
  fs::remove_all(room);
}

TEST_F(ExecEngineTest, ArgumentsArriveSplitByTheWindowsRules) {
  engine.FileOut = (dir / "args.txt").string();
  Run("args \"a b\" c\\d \"e\\\"f\"");
  EXPECT_EQ(ReadFile(dir / "args.txt"), "a b\nc\\d\ne\"f\n");
}

TEST_F(ExecEngineTest, StartFailuresGiveACodeAndTheCommandLine) {
  const fs::path plain = dir / "plain.txt";
  std::ofstream(plain) << "not a program";
  const fs::path script = dir / "noshebang";
  std::ofstream(script) << "garbage";
  fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);

  struct Case {
    std::string cmd;
    std::string workingDir;  // "" keeps the one SetCmd derived
    std::int64_t code;
  } cases[] = {
      {"/nonexistent/prog", "", 2},
      {"", "", 2},
      {dir.string(), "", 5},        // a folder
      {plain.string(), "", 5},      // not executable
      {script.string(), "", 193},   // executable, but no known format
      {kProbe + " exit 0", (dir / "missing").string(), 267},
  };
  engine.RunningTime = 42;
  for (const Case& c : cases) {
    std::vector<TExecEngineState> events;
    engine.SetOnNotify([&](TExecEngine&, TExecEngineState s) { events.push_back(s); });
    engine.SetCmd(c.cmd);
    if (!c.workingDir.empty()) engine.WorkingDir = c.workingDir;
    engine.Execute();
    EXPECT_EQ(engine.ExitCode(), c.code) << c.cmd;
    const std::string tail = "\r\nCannot execute command:\r\n" + engine.Cmd();
    const std::string& msg = engine.ExitCodeMsg();
    ASSERT_GE(msg.size(), tail.size()) << c.cmd;
    EXPECT_EQ(msg.substr(msg.size() - tail.size()), tail) << c.cmd;
    EXPECT_GT(msg.size(), tail.size()) << "no system text for " << c.cmd;
    EXPECT_EQ(events, std::vector<TExecEngineState>{eesStart}) << c.cmd;
    EXPECT_EQ(engine.RunningTime, 42) << "a failed start keeps the last running time";
  }
}

// No process may be added for the account: the run itself cannot be made.
TEST_F(ExecEngineTest, ARunTheSystemRefusesIsAStartFailure) {
  engine.SetCmd(kProbe + " exit 0");
  const auto report = testing::RunUnprivileged([&] {
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_NPROC, &none) != 0) return std::string("cannot limit");
    engine.Execute();
    return std::to_string(engine.ExitCode()) + "\n" + engine.ExitCodeMsg();
  });
  ASSERT_TRUE(report.has_value());
  const std::string tail = "\r\nCannot execute command:\r\n" + engine.Cmd();
  // The account cannot make the run, or, where the judge's control groups
  // are used, not even its groups.
  const std::string code = report->substr(0, report->find('\n'));
  EXPECT_TRUE(code == std::to_string(platform::ErrorCodeFromErrno(EAGAIN)) ||
              (!platform::PrepareControlGroups().Folders.empty() &&
               code == std::to_string(platform::ErrorCodeFromErrno(EACCES))))
      << *report;
  EXPECT_TRUE(report->ends_with(tail)) << *report;
}

TEST_F(ExecEngineTest, AnUnusableRedirectionIsAnErrorNamingTheFile) {
  const fs::path blocker = dir / "file";
  std::ofstream(blocker) << "x";
  // The jury reads the message: in Vietnamese, the stream, the file, why.
  struct Case {
    std::string TExecEngine::*field;
    fs::path path;
    std::string says;
  } cases[] = {
      {&TExecEngine::FileOut, blocker / "sub" / "out.txt",  // folder under a file
       "Không mở được file làm đầu ra chuẩn: " + (blocker / "sub" / "out.txt").string() +
           "\r\nHệ thống không tìm thấy đường dẫn được chỉ định."},
      {&TExecEngine::FileInp, dir / "missing-input.txt",
       "Không mở được file làm đầu vào chuẩn: " + (dir / "missing-input.txt").string() +
           "\r\nHệ thống không tìm thấy file được chỉ định."},
  };
  for (const Case& c : cases) {
    engine.FileInp.clear();
    engine.FileOut.clear();
    engine.*c.field = c.path.string();
    Run("exit 0");
    EXPECT_EQ(engine.ExitCode(), ExecError) << c.path;
    EXPECT_EQ(engine.ExitCodeMsg(), c.says);
  }
}

}  // namespace
}  // namespace velkor
