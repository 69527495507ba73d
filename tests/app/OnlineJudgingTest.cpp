// The online judging pass without a window: submissions dropped into a
// folder are moved into a real contest, judged by the real engine with the
// system's compiler, and their logs written. The main window's timers
// around the pass are tested in MainFormProgramTest.cpp.
#include "judging/SubmissionFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>
#include <functional>
#include <memory>
#include <optional>

#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>

#include "AppTestSupport.h"
#include "core/FileUtils.h"
#include "judging/Checkers.h"
#include "judging/ContestArchive.h"
#include "judging/Contests.h"
#include "judging/EnvConfig.h"
#include "judging/FolderLocks.h"
#include "judging/Globals.h"
#include "judging/SubmitU.h"
#include "platform/FileLocks.h"
#include "platform/FolderChanges.h"
#include "platform/ShellFileOps.h"
#include "platform/UniqueFd.h"
#include "tests/TestAccounts.h"
#include "tests/judging/ContestTree.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;
using testing::ReadText;
using testing::TContestTree;
using testing::WriteText;
using test::kRightCpp;
using test::kWrongCpp;


// 2026-12-10 09:05:03.007 as a local date-time.
constexpr TDateTime kStampTime = 46366 + (9 * 3600 + 5 * 60 + 3.007) / 86400.0;

std::vector<std::string> Names(const std::string& Folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(Folder, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string FirstLine(const std::string& Text) { return Text.substr(0, Text.find('\n') + 1); }

TEST(OnlineJudgingNames, TimeStampHas17Digits) {
  struct Case {
    TDateTime Time;
    const char* Expected;
  } cases[] = {
      {kStampTime, "20261210090503007"},
      {36585, "20000229000000000"},
      {36585 + 86399999.6 / 86400000, "20000301000000000"},  // 23:59:59.9996 rounds into the next day
  };
  for (const Case& c : cases) EXPECT_EQ(FormatTimeStamp(c.Time), c.Expected);
}

class LogNames : public ::testing::Test {
 protected:
  void SetUp() override {
    FileUtilsInit();
    fs::create_directories(logs);
    savedSleep = SetRetrySleep([this](std::uint32_t ms) { waits.push_back(ms); });
    savedClock = SetSubmitClock([this] { return kStampTime + (ticks++) / 86400000.0; });
  }
  void TearDown() override {
    SetRetrySleep(savedSleep);
    SetSubmitClock(savedClock);
  }
  // A log written at Seconds since the epoch, whose stamp is returned.
  std::string WriteLogAt(const std::string& Name, const std::string& Text, time_t Seconds) {
    WriteText(logs + Name, Text);
    const timespec times[2] = {{0, UTIME_OMIT}, {Seconds, 7000000}};
    EXPECT_EQ(::utimensat(AT_FDCWD, (logs + Name).c_str(), times, 0), 0);
    return FormatTimeStamp(FileTimeToLocalDateTime(times[1]));
  }

  testing::TempFolder folder;
  std::string logs = folder.Path() + "/Logs/";
  TSleepProc savedSleep;
  TLocalClock savedClock;
  std::vector<std::uint32_t> waits;
  int ticks = 0;
};

// A later log never deletes an earlier one: the earlier is set aside under
// the stamp of its own last write, and the plain name is the newest log.
TEST_F(LogNames, EarlierLogIsSetAsideUnderTheStampOfItsWrite) {
  EXPECT_EQ(GetLogFileName(logs, "x[C][A].cpp"), "x[C][A].cpp.log");
  EXPECT_TRUE(Names(logs).empty());

  const std::string stamp = WriteLogAt("x[C][A].cpp.log", "first", 1765443903);
  EXPECT_EQ(GetLogFileName(logs, "x[C][A].cpp"), "x[C][A].cpp.log");
  EXPECT_EQ(Names(logs), std::vector<std::string>{"x[C][A].cpp." + stamp + ".log"});
  EXPECT_EQ(ReadText(logs + "x[C][A].cpp." + stamp + ".log"), "first");

  // Written in the same millisecond: the next free one, nothing replaced.
  WriteLogAt("x[C][A].cpp.log", "second", 1765443903);
  EXPECT_EQ(GetLogFileName(logs, "x[C][A].cpp"), "x[C][A].cpp.log");
  const std::string next = FormatTimeStamp(FileTimeToLocalDateTime({1765443903, 8000000}));
  EXPECT_EQ(Names(logs), (std::vector<std::string>{"x[C][A].cpp." + stamp + ".log", "x[C][A].cpp." + next + ".log"}));
  EXPECT_EQ(ReadText(logs + "x[C][A].cpp." + stamp + ".log"), "first");
  EXPECT_EQ(ReadText(logs + "x[C][A].cpp." + next + ".log"), "second");
  EXPECT_TRUE(waits.empty());
}

TEST_F(LogNames, LogIsUtf8WithBomAndCrLfAndNeverFollowsALink) {
  WriteSubmissionLog(logs + "a.log", {"C9‣A: 2.00", "", "C9‣A‣1: 1.00"});
  EXPECT_EQ(ReadText(logs + "a.log"), "\xEF\xBB\xBF" "C9‣A: 2.00\r\n\r\nC9‣A‣1: 1.00\r\n");
  EXPECT_EQ(Names(logs), std::vector<std::string>{"a.log"});

  // Links planted at the temporary name and at the log's name are replaced,
  // and what they pointed at stays as it was.
  const std::string victim = folder.Path() + "/victim";
  WriteText(victim, "keep");
  fs::create_symlink(victim, logs + "b.log.tmp");
  fs::create_symlink(victim, logs + "b.log");
  WriteSubmissionLog(logs + "b.log", {"x"});
  EXPECT_EQ(ReadText(victim), "keep");
  EXPECT_FALSE(fs::is_symlink(logs + "b.log"));
  EXPECT_EQ(ReadText(logs + "b.log"), "\xEF\xBB\xBFx\r\n");
}

// A small memory file system mounted on Path for as long as it lives, so
// that a test can fill a disk. Missing says why there is none ("" when it
// is mounted): only root may mount it.
class TMemoryDisk {
 public:
  TMemoryDisk(const std::string& Path, const char* Options) : FPath(Path) {
    if (::geteuid() != 0) Missing = "mounting a memory file system needs root";
    else if (::mount("tmpfs", Path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, Options) != 0)
      Missing = std::string("cannot mount a memory file system: ") + std::strerror(errno);
  }
  TMemoryDisk(const TMemoryDisk&) = delete;
  TMemoryDisk& operator=(const TMemoryDisk&) = delete;
  ~TMemoryDisk() {
    if (Missing.empty()) ::umount2(FPath.c_str(), MNT_DETACH);
  }
  std::string Missing;

 private:
  std::string FPath;
};

// A contest with one exam "A" (two tests on standard input and output, mark
// 1 each) and one contestant "OLD"; the process-wide objects as the program
// has them, and a submission folder.
class OnlinePass : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::StartProgramModel("app_program_test");
  }
  static void TearDownTestSuite() { FinalizeGlobals(); }

  void SetUp() override {
    savedSleep = SetRetrySleep([](std::uint32_t) {});
    savedUnpackDir = EnvConfig->DecompressDir;
    tree.AddExam("A");
    tree.AddTest("A", "1", {{"A.INP", "1 2\n"}, {"A.OUT", "3\n"}});
    tree.AddTest("A", "2", {{"A.INP", "20 22\n"}, {"A.OUT", "42\n"}});
    tree.AddContestant("OLD");
    OpenTheContest()->TimeLimit = 5;
    fs::create_directories(submit);
    hooks.Judge = [this](TQueue<TJudgePair>& Queue) {
      for (const TJudgePair& p : Queue) judged.push_back(p.CName + "/" + p.EName);
      TJudgeEngine engine(*ContestInfo, *CompilerConfig, *Checkers);
      engine.Run(Queue);
    };
    hooks.ContestantAdded = [this] { rows.push_back(ContestInfo->ResultSet().Count()); };
    hooks.ContestChanged = [this] { ++changes; };
  }
  void TearDown() override {
    ContestInfo->Reset();
    SetRetrySleep(savedSleep);
    EnvConfig->DecompressDir = savedUnpackDir;
  }
  void Submit(const std::string& Name, const std::string& Text) { WriteText(submit + "/" + Name, Text); }
  // One pass; what it told the jury is added to told.
  // Opens the fixture's contest afresh, its exam "A" read from standard
  // input and written to standard output, scored by CompareTokens; exam A.
  TExamInfo* OpenTheContest() {
    ContestInfo->Reset();
    ContestInfo->LoadExams(tree.TasksDir());
    ContestInfo->LoadContestants(tree.ContestantsDir());
    TExamInfo* a = ContestInfo->ExamSet().Obj("A");
    a->UseStdIn = a->UseStdOut = true;
    a->EvaluatorName = "CompareTokens.dll";
    return a;
  }

  int Pass() {
    const TOnlinePassReport report = JudgeSubmissionPass(*ContestInfo, submit, hooks);
    told.insert(told.end(), report.Told.begin(), report.Told.end());
    return report.Judged;
  }
  // A pass killed as it starts judging, as a crashed Velkor is, in a
  // process of its own: what it took in stays as the kill left it.
  void KillAPassWhileJudging() {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      hooks.Judge = [](TQueue<TJudgePair>&) { ::kill(::getpid(), SIGKILL); };
      Pass();
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  }
  std::string Told() const {
    std::string all;
    for (const std::string& t : told) all += t + "\n";
    return all;
  }
  // The fixture's contest saved as an archive and opened again from it,
  // unpacked under UnpackDir; returns the archive.
  std::string OpenFromArchive(const std::string& UnpackDir) {
    EnvConfig->DecompressDir = UnpackDir;
    const std::string archive = tree.Path("thi.contest");
    EXPECT_TRUE(ContestInfo->FileSave(archive)) << ContestInfo->ErrorMsg();
    EXPECT_TRUE(ContestInfo->FileLoad(archive)) << ContestInfo->ErrorMsg();
    ContestInfo->SetFileName(archive);
    return archive;
  }

  TContestTree tree;
  std::string submit = tree.Path("Submit");
  std::string logs = submit + "/Logs/";
  TOnlineJudgeHooks hooks;
  std::vector<std::string> judged;
  std::vector<int> rows;  // the set's size each time a contestant was added
  std::vector<std::string> told;
  int changes = 0;
  TSleepProc savedSleep;
  std::string savedUnpackDir;
  // Files written a moment ago count as complete unless a test says not.
  test::TShiftedSubmitClock clock;
};

// A folder that another Velkor judges is not ours to take from: the pass
// refuses it whole, and the file waits there for the one that holds it.
TEST_F(OnlinePass, AFolderAnotherProcessHoldsIsLeftAlone) {
  Submit("x[C9][A].cpp", kRightCpp);
  platform::TFileLock other;
  ASSERT_EQ(other.Take(submit + "/" + kSubmissionFolderLockName), platform::TFileLock::flAcquired);
  EXPECT_THROW(Pass(), EFolderHeld);
  const std::string refusal = TakeSubmissionFolder(submit);
  EXPECT_NE(refusal.find("thư mục nộp bài \"" + submit + "\""), std::string::npos) << refusal;
  EXPECT_TRUE(judged.empty());
  EXPECT_TRUE(fs::exists(submit + "/x[C9][A].cpp"));
  EXPECT_FALSE(fs::exists(submit + "/$History"));

  other.Release();
  EXPECT_EQ(TakeSubmissionFolder(submit), "");
  EXPECT_EQ(Pass(), 1);
  EXPECT_EQ(judged, std::vector<std::string>{"C9/A"});
}

TEST_F(OnlinePass, NewContestantIsCreatedJudgedAndLogged) {
  Submit("x[C9][A].cpp", kRightCpp);
  Submit("notes.txt", "not a submission");
  Submit("z[C9][A].log", "a log is never a submission");

  EXPECT_EQ(Pass(), 1);
  EXPECT_EQ(judged, std::vector<std::string>{"C9/A"});
  EXPECT_EQ(rows, std::vector<int>{2});
  EXPECT_GE(changes, 1);
  EXPECT_TRUE(fs::exists(tree.ContestantsDir() + "/C9/A.cpp"));
  TResultE* r = ContestInfo->ResultSet().Obj("C9")->Obj("A");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->state, jsJudged);
  EXPECT_DOUBLE_EQ(r->Evaluation, 2);

  EXPECT_EQ(Names(logs), std::vector<std::string>{"x[C9][A].cpp.log"});
  const std::string log = ReadText(logs + "x[C9][A].cpp.log");
  EXPECT_EQ(FirstLine(log), "\xEF\xBB\xBF" "C9‣A: 2.00\r\n");
  EXPECT_NE(log.find("C9‣A‣2: 1.00\r\n"), std::string::npos) << log;
  EXPECT_EQ(Names(submit),
            (std::vector<std::string>{"$History", "Logs", "VelkorSubmit.lock", "notes.txt", "z[C9][A].log"}));
  // A copy of what was judged stays with the submissions.
  const std::vector<std::string> kept = Names(submit + "/$History");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].substr(17), "_x[C9][A].cpp");
  EXPECT_EQ(ReadText(submit + "/$History/" + kept[0]), kRightCpp);
  EXPECT_EQ(fs::status(submit + "/$History").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(submit + "/$History/" + kept[0]).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(told.empty()) << Told();
}

// Killed while judging online in a contest opened from an archive, where
// accepted submissions live only in the unpack folder: opening the archive
// again keeps every one of them and names the folder they are in.
TEST_F(OnlinePass, AKillDuringOnlineJudgingOfAnArchiveContestLosesNoSubmission) {
  testing::TempFolder unpack;
  const std::string archive = OpenFromArchive(unpack.Path());
  ASSERT_FALSE(HasFailure());
  Submit("x[C9][A].cpp", kRightCpp);
  Submit("y[OLD][A].cpp", kWrongCpp);
  // Judged in the order they arrived: OLD's second, whatever the clock
  // gave the two.
  const fs::path later = submit + "/y[OLD][A].cpp";
  fs::last_write_time(later, fs::last_write_time(submit + "/x[C9][A].cpp") + std::chrono::seconds(1));

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int judging = 0;
    hooks.Judge = [&judging](TQueue<TJudgePair>&) {
      if (++judging == 2) ::kill(::getpid(), SIGKILL);
    };
    Pass();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  ASSERT_EQ(Names(submit + "/Logs").size(), 1u) << "one judged and logged, one killed while judged";

  TContestInfo reopened;
  ASSERT_TRUE(reopened.FileLoad(archive)) << reopened.ErrorMsg();
  EXPECT_EQ(reopened.ResultSet().Obj("C9"), nullptr) << "the archive as it was saved";
  std::vector<std::string> kept;
  for (const std::string& name : Names(unpack.Path()))
    if (name.starts_with(kKeptUnpackFolderName)) kept.push_back(unpack / name);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(ReadText(kept[0] + "/Contestants/C9/A.cpp"), kRightCpp);
  EXPECT_EQ(ReadText(kept[0] + "/Contestants/OLD/A.cpp"), kWrongCpp);
  ASSERT_EQ(reopened.KeptUnsaved().size(), 1u);
  EXPECT_NE(reopened.KeptUnsaved()[0].find("\"" + kept[0] + "\""), std::string::npos) << reopened.KeptUnsaved()[0];

  // The restarted program opens the archive and judges on: the submission
  // killed while judged comes back from its kept copy, is judged and gets
  // its log; the one judged before the kill is not judged again.
  ASSERT_TRUE(ContestInfo->FileLoad(archive)) << ContestInfo->ErrorMsg();
  ContestInfo->SetFileName(archive);
  EXPECT_EQ(Pass(), 1);
  EXPECT_EQ(judged, std::vector<std::string>{"OLD/A"});
  EXPECT_EQ(ReadText(ContestInfo->ResultSet().Dir() + "/OLD/A.cpp"), kWrongCpp);
  EXPECT_EQ(FirstLine(ReadText(logs + "y[OLD][A].cpp.log")), "\xEF\xBB\xBF" "OLD‣A: 0.00\r\n");
  EXPECT_EQ(Pass(), 0);
  for (const std::string& name : Names(submit + "/$History")) EXPECT_FALSE(name.ends_with(".pending")) << name;
}

// A judging that fails (the judging window had to leave a pair out: a
// test without its input file, a full disk) keeps the submission's pending
// mark. The submitter's log says so once; the jury hears of each try. The
// pair is judged again after a wait that doubles, never on every pass,
// and once judged its result gets a log of its own.
TEST_F(OnlinePass, AJudgingThatFailsIsLoggedOnceAndTriedAgainLater) {
  Submit("x[C9][A].cpp", kRightCpp);
  const auto judge = hooks.Judge;
  int tries = 0;
  hooks.Judge = [&tries](TQueue<TJudgePair>&) {
    ++tries;
    throw std::runtime_error("Thiếu file vào của test 2.");
  };
  EXPECT_EQ(Pass(), 0);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("Chưa chấm được bài nộp \"x[C9][A].cpp\", Velkor sẽ chấm lại sau 10 giây: Thiếu file vào"),
            std::string::npos)
      << told[0];
  ASSERT_EQ(Names(logs), std::vector<std::string>{"x[C9][A].cpp.log"});
  const std::string failedLog = ReadText(logs + "x[C9][A].cpp.log");
  EXPECT_NE(failedLog.find("chưa chấm được"), std::string::npos) << failedLog;
  EXPECT_NE(failedLog.find("Chi tiết: Thiếu file vào của test 2."), std::string::npos) << failedLog;
  EXPECT_TRUE(SubmissionsWaiting(*ContestInfo, submit));

  struct Step {
    double Seconds;  // the clock moved on by
    int Tries;       // judgings tried so far
  } steps[] = {{0, 1}, {9, 1}, {11, 2}, {19, 2}, {2, 3}};
  for (const Step& step : steps) {
    clock.Seconds += step.Seconds;
    EXPECT_EQ(Pass(), 0);
    EXPECT_EQ(tries, step.Tries) << "after " << clock.Seconds << " s";
  }
  EXPECT_EQ(Names(logs).size(), 1u) << "the submitter is told once";
  EXPECT_NE(told.back().find("sau 40 giây"), std::string::npos) << told.back();

  hooks.Judge = judge;
  clock.Seconds += 41;
  EXPECT_EQ(Pass(), 1);
  EXPECT_EQ(FirstLine(ReadText(logs + "x[C9][A].cpp.log")), "\xEF\xBB\xBF" "C9‣A: 2.00\r\n");
  EXPECT_EQ(Names(logs).size(), 2u) << "the earlier log is set aside, not replaced";
  EXPECT_FALSE(SubmissionsWaiting(*ContestInfo, submit));
}

// Killed while an online submission of a contest opened from folders is
// judged: the submission has left the folder, and no log was written. The
// restarted program judges that pair and writes the log.
TEST_F(OnlinePass, AKillDuringOnlineJudgingOfAFolderContestIsJudgedAfterTheRestart) {
  Submit("x[C9][A].cpp", kRightCpp);
  KillAPassWhileJudging();
  ASSERT_FALSE(HasFailure());
  ASSERT_FALSE(fs::exists(submit + "/x[C9][A].cpp"));
  ASSERT_TRUE(Names(logs).empty()) << "no log yet";

  // The restart: the contest as its folders give it, then the watch's pass.
  ContestInfo->LoadContestants(tree.ContestantsDir());
  ASSERT_TRUE(SubmissionsWaiting(*ContestInfo, submit));
  EXPECT_EQ(Pass(), 1);
  EXPECT_EQ(judged, std::vector<std::string>{"C9/A"});
  EXPECT_EQ(FirstLine(ReadText(logs + "x[C9][A].cpp.log")), "\xEF\xBB\xBF" "C9‣A: 2.00\r\n");
  EXPECT_FALSE(fs::exists(tree.ContestantsDir() + "/C9/$History")) << "the source was there: not taken in twice";
  EXPECT_FALSE(SubmissionsWaiting(*ContestInfo, submit));
  EXPECT_EQ(Pass(), 0);
}

// Killed while judging a contest opened from folders, then the jury opens
// an archive: the submission taken into the first contest cannot be judged
// in this one. The jury and the submitter are told once, and it is judged
// when its contest is open again.
TEST_F(OnlinePass, ASubmissionTakenIntoAContestNotOpenIsToldOnce) {
  Submit("x[C9][A].cpp", kRightCpp);
  KillAPassWhileJudging();
  ASSERT_FALSE(HasFailure());

  testing::TempFolder unpack;
  OpenFromArchive(unpack.Path());
  ASSERT_FALSE(HasFailure());
  for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(Pass(), 0);
  EXPECT_TRUE(judged.empty());
  ASSERT_EQ(told.size(), 1u) << Told();
  EXPECT_NE(told[0].find("\"x[C9][A].cpp\" đã được nhận vào kỳ thi có thư mục bài làm \"" +
                         tree.ContestantsDir()),
            std::string::npos)
      << told[0];
  ASSERT_EQ(Names(logs), std::vector<std::string>{"x[C9][A].cpp.log"});
  EXPECT_NE(ReadText(logs + "x[C9][A].cpp.log").find("chưa được chấm vì kỳ thi đó hiện không mở"), std::string::npos);

  // Its own contest again.
  OpenTheContest();
  EXPECT_EQ(Pass(), 1);
  EXPECT_EQ(judged, std::vector<std::string>{"C9/A"});
  EXPECT_EQ(FirstLine(ReadText(logs + "x[C9][A].cpp.log")), "\xEF\xBB\xBF" "C9‣A: 2.00\r\n");
  EXPECT_EQ(Names(logs).size(), 2u);
  EXPECT_FALSE(SubmissionsWaiting(*ContestInfo, submit));
}

TEST_F(OnlinePass, AFileForAnUnknownExamIsKeptAndLogged) {
  Submit("q[C9][NOPE].cpp", kRightCpp);
  Submit("q[C9][NOPE].cpp.log", "an old log of it");  // a log is never a submission, and is replaced
  EXPECT_EQ(Pass(), 0);
  EXPECT_TRUE(judged.empty());
  EXPECT_EQ(ContestInfo->ResultSet().Obj("C9"), nullptr);
  EXPECT_EQ(changes, 0);

  const std::vector<std::string> kept = Names(submit + "/$History");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].substr(17), "_q[C9][NOPE].cpp");
  EXPECT_EQ(ReadText(submit + "/$History/" + kept[0]), kRightCpp);
  EXPECT_FALSE(fs::exists(submit + "/q[C9][NOPE].cpp"));
  EXPECT_EQ(Names(logs), std::vector<std::string>{"q[C9][NOPE].cpp.log"});
  EXPECT_EQ(ReadText(logs + "q[C9][NOPE].cpp.log"),
            "\xEF\xBB\xBF" "Không có bài thi nào tên \"NOPE\" trong kỳ thi: bài nộp không được chấm, file được giữ lại tại \"" +
                submit + "/$History/" + kept[0] + "\".\r\n");

  // The same name again while the clock shows a stamp already taken: a
  // name of its own, nothing kept earlier is overwritten.
  Submit("q[C9][NOPE].cpp", "second");
  const TDateTime at = SubmitClockNow() + 10 / 86400.0;  // a stamp the first copy cannot have
  const TLocalClock previous = SetSubmitClock([at] { return at; });
  const std::string taken = DateTimeStamp(at) + "_q[C9][NOPE].cpp";
  WriteText(submit + "/$History/" + taken, "taken");
  EXPECT_EQ(Pass(), 0);
  SetSubmitClock(previous);
  EXPECT_EQ(Names(submit + "/$History"),
            (std::vector<std::string>{kept[0], DateTimeStamp(at) + "-1_q[C9][NOPE].cpp", taken}));
  EXPECT_EQ(ReadText(submit + "/$History/" + DateTimeStamp(at) + "-1_q[C9][NOPE].cpp"), "second");
  EXPECT_EQ(ReadText(submit + "/$History/" + taken), "taken");
}

// A submission written in pieces through one open file, with a pause of
// more than a second in the middle, while the real folder watch starts
// passes as the main window's timer would (here every 200 ms, more often
// than the window does). It is judged once, after its last write, whole.
TEST_F(OnlinePass, AFileStillBeingWrittenIsJudgedOnceWhenComplete) {
  clock.Seconds = 0;  // the real clock: the writer writes in real time
  using Clock = std::chrono::steady_clock;
  std::atomic<Clock::rep> lastWrite{0};
  std::atomic<bool> writing{true};
  const std::string path = submit + "/x[C9][A].cpp";
  const std::string source = kRightCpp;
  platform::TFolderWatch watch(submit, {platform::nfFileNameChange}, false);
  ASSERT_TRUE(watch.Active());

  std::thread writer([&] {
    platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    ASSERT_TRUE(fd.Valid());
    const std::size_t piece = source.size() / 6 + 1;
    for (std::size_t at = 0, n = 0; at < source.size(); at += piece, ++n) {
      if (n > 0) std::this_thread::sleep_for(std::chrono::milliseconds(n == 3 ? 1500 : 350));
      ASSERT_TRUE(platform::WriteAll(fd.Get(), std::string_view(source).substr(at, piece)));
      lastWrite = Clock::now().time_since_epoch().count();
    }
    fd.Reset();
    writing = false;
  });

  std::vector<Clock::rep> judgedAt;
  const auto judge = hooks.Judge;
  hooks.Judge = [&](TQueue<TJudgePair>& Queue) {
    judgedAt.push_back(Clock::now().time_since_epoch().count());
    judge(Queue);
  };
  bool watching = false;
  const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < giveUp && (writing || judged.empty())) {
    pollfd p{watch.Fd(), POLLIN, 0};
    ::poll(&p, 1, 200);
    if (watch.Drain()) watching = true;
    if (watching) Pass();
  }
  writer.join();
  for (int i = 0; i < 3; ++i) Pass();  // later passes find nothing more

  EXPECT_TRUE(watching);
  ASSERT_EQ(judged, std::vector<std::string>{"C9/A"});
  EXPECT_GT(judgedAt[0], lastWrite.load());
  EXPECT_EQ(ReadText(tree.ContestantsDir() + "/C9/A.cpp"), source);
  EXPECT_DOUBLE_EQ(ContestInfo->ResultSet().Obj("C9")->Obj("A")->Evaluation, 2);
  EXPECT_EQ(FirstLine(ReadText(logs + "x[C9][A].cpp.log")), "\xEF\xBB\xBF" "C9‣A: 2.00\r\n");
  EXPECT_EQ(Names(submit), (std::vector<std::string>{"$History", "Logs", "VelkorSubmit.lock"}));
}

// Two files that never settle: one held open for writing, one rewritten
// before every pass. Neither is judged; a minute after each was first seen
// its log says why, once. Once they settle, both are judged.
TEST_F(OnlinePass, AFileBusyForLongIsLoggedOnceAndJudgedWhenItSettles) {
  const std::string held = submit + "/h[C9][A].cpp", changing = submit + "/c[C8][A].cpp";
  Submit("h[C9][A].cpp", kRightCpp);
  Submit("c[C8][A].cpp", "");
  platform::UniqueFd fd(::open(held.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  ASSERT_TRUE(fd.Valid());
  const std::string source = kRightCpp;
  std::size_t written = 0;
  const auto passAt = [&](double Seconds) {
    clock.Seconds = Seconds;
    if (written < source.size()) WriteText(changing, source.substr(0, ++written));
    return Pass();
  };

  for (double at : {0.0, 20.0, 40.0, 59.0}) EXPECT_EQ(passAt(at), 0) << at;
  EXPECT_FALSE(fs::exists(logs));
  EXPECT_EQ(passAt(61), 0);
  ASSERT_EQ(Names(logs), (std::vector<std::string>{"c[C8][A].cpp.log", "h[C9][A].cpp.log"}));
  const std::string heldLog = ReadText(logs + "h[C9][A].cpp.log");
  EXPECT_EQ(heldLog.rfind("\xEF\xBB\xBF" "Bài nộp chưa được chấm: sau 60 giây file vẫn chưa ghi xong; "
                          "bài sẽ được chấm khi file ghi xong. Chi tiết: file \"h[C9][A].cpp\" đang được mở để ghi bởi tiến trình " +
                              std::to_string(::getpid()),
                          0),
            0u)
      << heldLog;
  EXPECT_NE(ReadText(logs + "c[C8][A].cpp.log").find("file \"c[C8][A].cpp\" vẫn đang thay đổi"), std::string::npos);

  // Told once: a log removed by the jury is not written again while the
  // files stay busy.
  fs::remove_all(logs);
  for (double at : {90.0, 200.0}) EXPECT_EQ(passAt(at), 0) << at;
  EXPECT_FALSE(fs::exists(logs));
  EXPECT_TRUE(judged.empty());
  EXPECT_TRUE(fs::exists(held) && fs::exists(changing));

  fd.Reset();
  written = source.size();
  WriteText(changing, source);
  EXPECT_EQ(passAt(201), 1);  // the held file, closed and long unchanged
  EXPECT_EQ(passAt(202), 1);  // the other, quiet for a second now
  EXPECT_EQ(judged, (std::vector<std::string>{"C9/A", "C8/A"}));
  EXPECT_DOUBLE_EQ(ContestInfo->ResultSet().Obj("C8")->Obj("A")->Evaluation, 2);
  EXPECT_DOUBLE_EQ(ContestInfo->ResultSet().Obj("C9")->Obj("A")->Evaluation, 2);
  EXPECT_EQ(FirstLine(ReadText(logs + "h[C9][A].cpp.log")), "\xEF\xBB\xBF" "C9‣A: 2.00\r\n");
}

TEST_F(OnlinePass, AFolderNotYetInTheSetIsFoundInAnyLetterCase) {
  tree.AddContestant("Lan");  // made after the set was loaded
  Submit("x[LAN][A].cpp", kRightCpp);
  EXPECT_EQ(Pass(), 1);
  EXPECT_EQ(Names(tree.ContestantsDir()), (std::vector<std::string>{"Lan", "OLD"}));
  EXPECT_TRUE(fs::exists(tree.ContestantsDir() + "/Lan/A.cpp"));
  ASSERT_NE(ContestInfo->ResultSet().Obj("Lan"), nullptr);
  EXPECT_EQ(ContestInfo->ResultSet().Obj("Lan")->Name(), "Lan");
  EXPECT_DOUBLE_EQ(ContestInfo->ResultSet().Obj("Lan")->Evaluation, 2);
}

TEST_F(OnlinePass, NamesInAnotherLetterCaseJudgeTheKnownContestantAndExam) {
  Submit("x[old][a].cpp", kRightCpp);
  EXPECT_EQ(Pass(), 1);
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(ContestInfo->ResultSet().Count(), 1);
  EXPECT_EQ(Names(tree.ContestantsDir()), std::vector<std::string>{"OLD"});
  TResultC* old = ContestInfo->ResultSet().Obj("OLD");
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->Count(), 1);  // no second result beside A's
  EXPECT_DOUBLE_EQ(old->Evaluation, 2);
  EXPECT_EQ(Names(tree.ContestantsDir() + "/OLD"), std::vector<std::string>{"A.cpp"}) << "the exam's own name";
  EXPECT_EQ(Names(logs), std::vector<std::string>{"x[old][a].cpp.log"});
}

// An interpreted program runs under its exam's own name, so the file it is
// placed as, the compile and the run must all use that name, however the
// submitter wrote the exam: in another letter case, with combining accents,
// and a right program handed in after one named otherwise.
TEST_F(OnlinePass, APythonSubmissionTakesTheExamsOwnName) {
  const std::string accentedNfc = "B\u00E0i2", accentedNfd = "Ba\u0300i2";
  const char* sumPy = "a, b = map(int, input().split())\nprint(a + b)\n";
  for (const std::string& exam : {std::string("BAI3"), accentedNfc}) {
    tree.AddTest(exam, "1", {{exam + ".INP", "1 2\n"}, {exam + ".OUT", "3\n"}});
    tree.AddTest(exam, "2", {{exam + ".INP", "20 22\n"}, {exam + ".OUT", "42\n"}});
  }
  OpenTheContest();
  for (const std::string& exam : {std::string("BAI3"), accentedNfc}) {
    TExamInfo* e = ContestInfo->ExamSet().Obj(exam);
    ASSERT_NE(e, nullptr) << exam;
    e->UseStdIn = e->UseStdOut = true;
    e->EvaluatorName = "CompareTokens.dll";
    e->TimeLimit = 5;
  }
  const struct {
    std::string File, Contestant, Exam, Placed;
  } Cases[] = {
      {"[TS45][bai3].py", "TS45", "BAI3", "BAI3.py"},
      {"[TS45][BAI3].py", "TS45", "BAI3", "BAI3.py"},
      {"[Lan][" + accentedNfd + "].py", "Lan", accentedNfc, accentedNfc + ".py"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.File);
    Submit(Case.File, sumPy);
    ASSERT_EQ(Pass(), 1);
    const std::string folder = tree.ContestantsDir() + "/" + Case.Contestant;
    EXPECT_EQ(ReadText(folder + "/" + Case.Placed), sumPy);
    TResultC* c = ContestInfo->ResultSet().Obj(Case.Contestant);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->Count(), 1);
    EXPECT_EQ(c->ObjI(0)->Name(), Case.Exam);
    EXPECT_EQ(c->ObjI(0)->state, jsJudged) << c->ObjI(0)->EvaluationText;
    EXPECT_DOUBLE_EQ(c->ObjI(0)->Evaluation, 2);
    const std::string log = ReadText(logs + Case.File + ".log");
    EXPECT_EQ(FirstLine(log), "\xEF\xBB\xBF" + Case.Contestant + "‣" + Case.Exam + ": 2.00\r\n") << log;
    EXPECT_NE(log.find(Case.Placed + "\r\n"), std::string::npos) << log;
  }
  EXPECT_EQ(Names(tree.ContestantsDir() + "/TS45"), (std::vector<std::string>{"$History", "BAI3.py"}));
  EXPECT_EQ(Names(tree.ContestantsDir() + "/Lan"), std::vector<std::string>{accentedNfc + ".py"});
}

TEST_F(OnlinePass, ResubmissionKeepsHistoryAndEveryLog) {
  Submit("x[OLD][A].cpp", kRightCpp);
  ASSERT_EQ(Pass(), 1);
  Submit("x[OLD][A].cpp", kWrongCpp);
  ASSERT_EQ(Pass(), 1);
  EXPECT_TRUE(rows.empty());  // a known contestant adds no row
  EXPECT_EQ(Names(tree.ContestantsDir() + "/OLD/$History").size(), 1u);
  EXPECT_EQ(ReadText(tree.ContestantsDir() + "/OLD/A.cpp"), kWrongCpp);
  // The plain name holds the newest report; the earlier one is kept under
  // the stamp of its own writing.
  const std::vector<std::string> names = Names(logs);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[1], "x[OLD][A].cpp.log");
  EXPECT_EQ(FirstLine(ReadText(logs + names[1])), "\xEF\xBB\xBF" "OLD‣A: 0.00\r\n");
  EXPECT_EQ(names[0].size(), std::string("x[OLD][A].cpp.20261210090503007.log").size()) << names[0];
  EXPECT_EQ(FirstLine(ReadText(logs + names[0])), "\xEF\xBB\xBF" "OLD‣A: 2.00\r\n");
}

// A writer that closes its file and pauses for more than a second before it
// appends the rest is taken twice: the rest comes as a file of its own.
// The report on the first part is not lost to the second's.
TEST_F(OnlinePass, APausedWriterKeepsTheReportOfEachPart) {
  const std::string path = submit + "/x[OLD][A].cpp", source = kRightCpp;
  const auto append = [&path](std::string_view Text) {
    platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    ASSERT_TRUE(fd.Valid() && platform::WriteAll(fd.Get(), Text));
  };
  append(std::string_view(source).substr(0, source.size() / 2));
  clock.Seconds = 0;
  EXPECT_EQ(Pass(), 0);  // written a moment ago
  clock.Seconds = 2.5;   // the writer's pause
  ASSERT_EQ(Pass(), 1);
  const std::string first = ReadText(logs + "x[OLD][A].cpp.log");

  append(std::string_view(source).substr(source.size() / 2));
  clock.Seconds = 5;
  ASSERT_EQ(Pass(), 1);
  EXPECT_EQ(judged, (std::vector<std::string>{"OLD/A", "OLD/A"}));
  const std::vector<std::string> names = Names(logs);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(ReadText(logs + names[0]), first);
  EXPECT_NE(ReadText(logs + names[1]), first);
}

// Names a saved contest could not give back: taken in, each would make
// every later save fail. Like a file for an unknown exam, each is kept
// with the submissions and its log says why; the contest still saves.
TEST_F(OnlinePass, NamesASavedContestCannotKeepAreSetAsideAndLogged) {
  struct Case {
    const char* File;
    const char* Says;
  } cases[] = {
      {"x[ Lead][A].cpp", "Tên \" Lead/A.cpp\" không lưu được vào file kỳ thi (có ký tự điều khiển"},
      {"x[C:drive][A].cpp", "Tên \"C:drive/A.cpp\" không lưu được vào file kỳ thi"},
      {"x[An][A].c\\pp", "Tên \"An/A.c\\pp\" không lưu được vào file kỳ thi"},
      {"x[An\xE0][A].cpp", "Tên thí sinh \"An\\xE0\" không phải UTF-8"},
  };
  for (const Case& c : cases) Submit(c.File, kRightCpp);
  EXPECT_EQ(Pass(), 0);
  EXPECT_TRUE(judged.empty());
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(Names(tree.ContestantsDir()), std::vector<std::string>{"OLD"});
  EXPECT_EQ(Names(submit), (std::vector<std::string>{"$History", "Logs", "VelkorSubmit.lock"}));
  EXPECT_EQ(Names(submit + "/$History").size(), std::size(cases));
  for (const Case& c : cases) {
    const std::string log = ReadText(logs + c.File + ".log");
    EXPECT_NE(log.find(c.Says), std::string::npos) << log;
    EXPECT_NE(log.find(": bài nộp không được chấm, file được giữ lại tại \"" + submit + "/$History/"), std::string::npos)
        << log;
  }
  EXPECT_TRUE(ContestInfo->FileSave(tree.Path("c.contest"))) << ContestInfo->ErrorMsg();
}

// The contestants' disk is full (a small memory file system): the new
// source cannot come in. The contestant keeps the source it had, the
// submission waits in its folder, and its log says why, once. With room
// again it is taken and judged.
TEST_F(OnlinePass, AFullContestantsDiskKeepsTheEarlierSource) {
  const std::string disk = tree.ContestantsDir();
  const TMemoryDisk memory(disk, "size=64k,mode=0755");
  if (!memory.Missing.empty()) GTEST_SKIP() << memory.Missing;
  tree.AddContestant("OLD", {{"A.cpp", kWrongCpp}});
  ContestInfo->LoadContestants(disk);
  {
    platform::UniqueFd filler(::open((disk + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_TRUE(filler.Valid());
    const std::string block(1024, 'x');
    while (::write(filler.Get(), block.data(), block.size()) > 0) {
    }
    while (::write(filler.Get(), "x", 1) > 0) {
    }
  }
  Submit("x[OLD][A].cpp", kRightCpp);

  for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(Pass(), 0);
  EXPECT_TRUE(judged.empty());
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(Names(disk + "/OLD"), std::vector<std::string>{"A.cpp"});  // nothing half-made stays either
  EXPECT_EQ(ReadText(disk + "/OLD/A.cpp"), kWrongCpp);
  EXPECT_EQ(ReadText(submit + "/x[OLD][A].cpp"), kRightCpp);
  ASSERT_EQ(Names(logs), std::vector<std::string>{"x[OLD][A].cpp.log"});
  const std::string log = ReadText(logs + "x[OLD][A].cpp.log");
  EXPECT_EQ(log.rfind("\xEF\xBB\xBF" "Bài nộp chưa được nhận vào kỳ thi; bài nộp trước đó của thí sinh (nếu có) được giữ nguyên.",
                      0),
            0u)
      << log;
  EXPECT_NE(log.find("Chi tiết: Không chuyển được bài nộp \"" + submit + "/x[OLD][A].cpp\" vào thư mục thí sinh \"" +
                     disk + "/OLD\": Không đủ chỗ trống trên đĩa."),
            std::string::npos)
      << log;

  fs::remove(disk + "/filler");
  EXPECT_EQ(Pass(), 1);
  EXPECT_EQ(judged, std::vector<std::string>{"OLD/A"});
  EXPECT_EQ(ReadText(disk + "/OLD/A.cpp"), kRightCpp);
  const std::vector<std::string> history = Names(disk + "/OLD/$History");
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(ReadText(disk + "/OLD/$History/" + history[0]), kWrongCpp);
  EXPECT_FALSE(fs::exists(submit + "/x[OLD][A].cpp"));
  EXPECT_EQ(FirstLine(ReadText(logs + "x[OLD][A].cpp.log")), "\xEF\xBB\xBF" "OLD‣A: 2.00\r\n");
  EXPECT_EQ(Names(logs).size(), 2u);  // the first log is kept
}

TEST_F(OnlinePass, SubmissionThatCannotMoveWaitsForTheNextPass) {
  // "D1" names a file in the contestants folder, so its folder cannot be
  // made; the submission of E2 behind it is still judged.
  WriteText(tree.ContestantsDir() + "/D1", "in the way");
  Submit("a[D1][A].cpp", kRightCpp);
  Submit("b[E2][A].cpp", kRightCpp);
  EXPECT_EQ(Pass(), 1);
  EXPECT_EQ(judged, std::vector<std::string>{"E2/A"});
  EXPECT_TRUE(fs::exists(submit + "/a[D1][A].cpp"));
  EXPECT_EQ(Pass(), 0);
  fs::remove(tree.ContestantsDir() + "/D1");
  EXPECT_EQ(Pass(), 1);
  EXPECT_FALSE(fs::exists(submit + "/a[D1][A].cpp"));
  // One copy of each, however many passes it took.
  EXPECT_EQ(Names(submit + "/$History").size(), 2u);
}

TEST_F(OnlinePass, NothingHappensWithoutFoldersOrSubmissions) {
  Submit("x[C9][A].cpp", kRightCpp);
  EXPECT_EQ(JudgeSubmissionPass(*ContestInfo, "", hooks).Judged, 0);
  EXPECT_EQ(JudgeSubmissionPass(*ContestInfo, submit + "/gone", hooks).Judged, 0);
  ContestInfo->Reset();  // after New: no exams, nothing may be deleted
  EXPECT_EQ(Pass(), 0);
  EXPECT_TRUE(fs::exists(submit + "/x[C9][A].cpp"));
  EXPECT_TRUE(judged.empty());

}

// ---- Crashes and a careless jury around the intake ----

// Every file name under Folder, at any depth.
std::vector<std::string> AllNames(const std::string& Folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(Folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    names.push_back(it->path().filename().string());
  return names;
}

// Killed right after the submission reached the contestant's hidden
// staging folder. After the restart the submission is in the contest or
// still waits to be taken; the contestant's earlier source must not
// silently stay the one judged, and nothing hidden stays behind.
TEST_F(OnlinePass, AKillWhileTakingInLeavesTheSubmissionToTakeAfterTheRestart) {
  tree.AddContestant("OLD", {{"A.cpp", kWrongCpp}});
  ContestInfo->LoadContestants(tree.ContestantsDir());
  Submit("x[OLD][A].cpp", kRightCpp);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const TShellTransferProc copy = ShellCopyProc;
    ShellCopyProc = [copy](const std::string& Source, const std::string& DestDir, const std::string& NewName) {
      const int status = copy(Source, DestDir, NewName);
      if (platform::IsStagingFolderName(fs::path(DestDir).filename().string())) ::kill(::getpid(), SIGKILL);
      return status;
    };
    Pass();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

  // The restarted program passes over the same folders.
  const int judgedNow = Pass();
  const bool waiting = fs::exists(submit + "/x[OLD][A].cpp");
  std::string inFolder;
  for (const std::string& name : AllNames(tree.ContestantsDir() + "/OLD")) inFolder += " " + name;
  EXPECT_TRUE(judgedNow == 1 || waiting) << "the submission is neither judged nor waiting; OLD holds:" << inFolder;
  EXPECT_EQ(ReadText(tree.ContestantsDir() + "/OLD/A.cpp"), judgedNow == 1 ? kRightCpp : kWrongCpp);
  EXPECT_TRUE(judgedNow == 1 || !Names(logs).empty()) << "nobody is told";
  EXPECT_FALSE(inFolder.find(" .velkor-") != std::string::npos) << "OLD holds:" << inFolder;
}

// The jury set the submission folder inside the folder an archive is
// unpacked into. Online judging refuses it; should files be judged there
// all the same (a pass run by hand, a folder taken before it came to lie
// there), a file for an exam the contest does not have is the submitter's
// only copy, set aside into that folder's "$History", and opening the
// archive again (nothing changed in the contest, so nothing asks) keeps it.
TEST_F(OnlinePass, ASubmissionFolderInsideTheUnpackFolderKeepsWhatItWasGiven) {
  testing::TempFolder unpack;
  const std::string archive = OpenFromArchive(unpack.Path());
  ASSERT_FALSE(HasFailure());

  const std::string inside = unpack.Path() + "/" + kUnpackFolderName + "/Submit";
  fs::create_directories(inside);
  const std::string refusal = TakeSubmissionFolder(inside);
  EXPECT_NE(refusal.find("\"" + unpack.Path() + "/" + kUnpackFolderName + "\""), std::string::npos) << refusal;
  WriteText(inside + "/q[C9][NOPE].cpp", kRightCpp);
  EXPECT_EQ(JudgeSubmissionPass(*ContestInfo, inside, hooks).Judged, 0);
  ASSERT_EQ(Names(inside + "/$History").size(), 1u);

  ASSERT_TRUE(ContestInfo->FileLoad(archive)) << ContestInfo->ErrorMsg();
  const std::vector<std::string> names = AllNames(unpack.Path());
  EXPECT_TRUE(std::any_of(names.begin(), names.end(),
                          [](const std::string& n) { return n.ends_with("_q[C9][NOPE].cpp"); }))
      << "the submitter's only copy was deleted with the unpack folder";
  ASSERT_EQ(ContestInfo->KeptUnsaved().size(), 1u);
  EXPECT_NE(ContestInfo->KeptUnsaved()[0].find("thư mục nộp bài"), std::string::npos) << ContestInfo->KeptUnsaved()[0];
}

// The jury renamed the contestants folder, or the exams folder, while
// online judging was on. The pass must not make the old folder again and
// judge the submission there, alone, as if it were the contest (a save
// would pack that near-empty folder as the contest's contestants): the
// submission waits, its log says why, and once the folder is back it is
// taken and judged.
TEST_F(OnlinePass, AContestantsFolderRenamedWhileJudgingIsNotMadeAgain) {
  tree.AddContestant("OLD", {{"A.cpp", kWrongCpp}});
  ContestInfo->LoadContestants(tree.ContestantsDir());
  Submit("y[C9][A].cpp", kRightCpp);
  const struct {
    std::string Gone;
    std::string File;
  } cases[] = {{tree.ContestantsDir(), "x[OLD][A].cpp"}, {tree.TasksDir(), "z[C8][A].cpp"}};
  for (const auto& c : cases) {
    const std::string moved = c.Gone + "-moved";
    fs::rename(c.Gone, moved);
    Submit(c.File, kRightCpp);
    Pass();
    EXPECT_FALSE(fs::exists(c.Gone)) << "made again: " << c.Gone;
    EXPECT_TRUE(judged.empty()) << c.Gone;
    EXPECT_TRUE(fs::exists(submit + "/" + c.File)) << c.Gone;
    EXPECT_TRUE(fs::exists(submit + "/y[C9][A].cpp")) << c.Gone;
    const std::string log = ReadText(logs + c.File + ".log");
    EXPECT_NE(log.find("Chi tiết: Không tìm thấy thư mục " + std::string(c.Gone == tree.TasksDir() ? "đề bài" : "bài làm") +
                       " \"" + c.Gone + "\""),
              std::string::npos)
        << log;
    fs::rename(moved, c.Gone);
  }
  EXPECT_EQ(ReadText(tree.ContestantsDir() + "/OLD/A.cpp"), kWrongCpp);
  EXPECT_FALSE(fs::exists(tree.ContestantsDir() + "/C9"));
  EXPECT_FALSE(fs::exists(tree.ContestantsDir() + "/C8"));

  EXPECT_EQ(Pass(), 3);
  std::sort(judged.begin(), judged.end());
  EXPECT_EQ(judged, (std::vector<std::string>{"C8/A", "C9/A", "OLD/A"}));
  EXPECT_EQ(ReadText(tree.ContestantsDir() + "/OLD/A.cpp"), kRightCpp);
}

// A judged pair is judged again after the contestants folder was renamed
// (or its disk unplugged), or the contestant's own folder was. That says
// nothing about the contestant's source: the pair keeps the result it had.
// Only a folder that is there without a source is "no source".
TEST_F(OnlinePass, JudgingAfterTheContestantsFolderWentKeepsTheResult) {
  tree.AddContestant("OLD", {{"A.cpp", kRightCpp}});
  tree.AddContestant("EMPTY");
  ContestInfo->LoadContestants(tree.ContestantsDir());
  const auto judge = [this](const std::string& CName) {
    TQueue<TJudgePair> queue;
    TJudgePair pair;
    MakeJudgePair(CName, "A", pair);
    queue.Push(pair);
    try {
      hooks.Judge(queue);
    } catch (const std::exception&) {
      // Refusing to judge is fine; changing the result is not.
    }
    return ContestInfo->ResultSet().Obj(CName)->Obj("A");
  };
  TResultE* r = judge("OLD");
  ASSERT_EQ(r->state, jsJudged);
  ASSERT_DOUBLE_EQ(r->Evaluation, 2);

  for (const std::string& gone : {tree.ContestantsDir(), tree.ContestantsDir() + "/OLD"}) {
    fs::rename(gone, gone + "-moved");
    r = judge("OLD");
    EXPECT_EQ(r->state, jsJudged) << gone;
    EXPECT_DOUBLE_EQ(r->Evaluation, 2) << gone;
    fs::rename(gone + "-moved", gone);
  }
  EXPECT_EQ(judge("EMPTY")->state, jsNoSource);
}

// Two Velkors (two homes, two unpack folders) opened one archive; the
// first took a submission in and saved. The second's save must not
// silently overwrite it.
TEST_F(OnlinePass, TwoCopiesSavingOneArchiveLoseNothingSilently) {
  testing::TempFolder unpackA, unpackB;
  const std::string archive = tree.Path("thi.contest");
  ASSERT_TRUE(ContestInfo->FileSave(archive)) << ContestInfo->ErrorMsg();
  TContestInfo first, second;
  EnvConfig->DecompressDir = unpackA.Path();
  ASSERT_TRUE(first.FileLoad(archive)) << first.ErrorMsg();
  EnvConfig->DecompressDir = unpackB.Path();
  ASSERT_TRUE(second.FileLoad(archive)) << second.ErrorMsg();

  fs::create_directories(first.ResultSet().Dir() + "/C9");
  WriteText(first.ResultSet().Dir() + "/C9/A.cpp", kRightCpp);
  ASSERT_TRUE(first.FileSave(archive)) << first.ErrorMsg();
  const bool secondSaved = second.FileSave(archive);

  TContestInfo reopened;
  ASSERT_TRUE(reopened.FileLoad(archive)) << reopened.ErrorMsg();
  EXPECT_TRUE(!secondSaved || fs::exists(reopened.ResultSet().Dir() + "/C9/A.cpp"))
      << "the second save silently dropped what the first saved";
}


// ---- A folder every contestant can write --------------------------------------

constexpr uid_t kNobody = 65534;

// Runs Act as the account nobody, in a child process; true when it
// returned true.
bool AsNobody(const std::function<bool()>& Act) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    const bool ok = ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 && Act();
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A submission folder as contests share it: 1777, where the account nobody
// plays the contestants.
class SharedFolder : public OnlinePass {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "playing another account needs root";
    OnlinePass::SetUp();
    char pattern[] = "/tmp/velkor-shared-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    shared = pattern;
    ::chmod(shared.c_str(), 0755);
    submit = shared + "/Submit";
    logs = submit + "/Logs/";
    fs::create_directory(submit);
    ::chmod(submit.c_str(), 01777);
  }
  void TearDown() override {
    if (!shared.empty()) fs::remove_all(shared);
    OnlinePass::TearDown();
  }
  // A file nobody drops into the folder.
  void Drop(const std::string& Name, const std::string& Text) {
    ASSERT_TRUE(AsNobody([&] {
      platform::UniqueFd fd(::open((submit + "/" + Name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644));
      return fd.Valid() && platform::WriteAll(fd.Get(), Text);
    }));
  }
  std::string shared;
};

// A contestant makes Velkor's places before it starts: an open folder
// "$History", a folder in place of the lock, a file "Logs"; or an empty
// file "$History". Each is renamed aside, Velkor makes its own, the jury
// is told once, and every submission is judged. The kept copies are the
// jury's alone; the logs stay readable by the contestants.
TEST_F(SharedFolder, SquattedPlacesAreMovedAsideAndJudgingGoesOn) {
  struct Case {
    const char* Name;
    bool Folder;
  } cases[] = {{"$History", true}, {"$History", false}, {"VelkorSubmit.lock", true}, {"Logs", false}};
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name + std::string(c.Folder ? " (folder)" : " (file)"));
    ReleaseFolderLocks();
    fs::remove_all(submit);
    fs::create_directory(submit);
    ::chmod(submit.c_str(), 01777);
    ASSERT_TRUE(AsNobody([&] {
      const std::string path = submit + "/" + c.Name;
      if (c.Folder) return ::mkdir(path.c_str(), 0777) == 0 && ::chmod(path.c_str(), 0777) == 0;
      return platform::UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666)).Valid();
    }));
    EXPECT_EQ(TakeSubmissionFolder(submit), "");
    const std::string cname = "C" + std::to_string(++round);
    Drop("x[" + cname + "][A].cpp", kRightCpp);
    Drop("y[" + cname + "][A].cpp", kRightCpp);
    told.clear();
    EXPECT_EQ(Pass(), 2);
    EXPECT_EQ(Pass(), 0);

    // Told once, naming where the squatter's entry went.
    ASSERT_EQ(told.size(), 1u) << Told();
    EXPECT_EQ(told[0].rfind("Đã đổi tên \"" + std::string(c.Name) + "\" trong thư mục nộp bài thành \"", 0), 0u)
        << told[0];
    std::string aside;
    for (const std::string& name : Names(submit))
      if (name.starts_with(std::string(c.Name) + ".")) aside = name;
    ASSERT_FALSE(aside.empty());
    EXPECT_NE(told[0].find("\"" + aside + "\": không phải"), std::string::npos) << told[0];
    struct stat st {};
    ASSERT_EQ(::lstat((submit + "/" + aside).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);

    // Velkor's own places now.
    for (const char* own : {kHistoryFolderName, kLogsFolderName}) {
      ASSERT_EQ(::lstat((submit + "/" + own).c_str(), &st), 0) << own;
      EXPECT_TRUE(S_ISDIR(st.st_mode)) << own;
      EXPECT_EQ(st.st_uid, 0u) << own;
    }
    EXPECT_EQ(Names(logs), (std::vector<std::string>{"x[" + cname + "][A].cpp.log", "y[" + cname + "][A].cpp.log"}));
    const std::vector<std::string> kept = Names(submit + "/$History");
    ASSERT_EQ(kept.size(), 2u);
    // The contestant reads the logs, and neither reads nor replaces a copy.
    const std::string copy = submit + "/$History/" + kept[0];
    EXPECT_TRUE(AsNobody([&] { return ReadText(logs + "x[" + cname + "][A].cpp.log").starts_with("\xEF\xBB\xBF"); }));
    EXPECT_TRUE(AsNobody([&] {
      const platform::UniqueFd fd(::open(copy.c_str(), O_RDONLY));
      const std::string fake = submit + "/fake";
      const bool made = platform::UniqueFd(::open(fake.c_str(), O_WRONLY | O_CREAT, 0644)).Valid();
      return !fd.Valid() && errno == EACCES && made && ::rename(fake.c_str(), copy.c_str()) != 0;
    }));
    EXPECT_EQ(ReadText(copy), kRightCpp);
  }
}

// Lets a forked holder go however its test ends: closing Stop ends the
// holder's wait (it closed its own copy), which is then reaped.
struct TLetGo {
  int Stop, Others[3];
  pid_t Holder;
  ~TLetGo() {
    ::close(Stop);
    ::waitpid(Holder, nullptr, 0);
    for (int fd : Others) ::close(fd);
  }
};

// A contestant who makes the lock file and holds it, as another Velkor
// would, does not turn online judging off: a lock of an account that is
// neither the jury's nor the administrator's is moved aside, the jury is
// told, and the submissions are judged. (Another Velkor of the jury's
// account that holds its lock keeps this one out: see
// AFolderAnotherProcessHoldsIsLeftAlone.)
TEST_F(SharedFolder, AContestantsHeldLockDoesNotKeepVelkorOut) {
  const std::string lock = submit + "/" + kSubmissionFolderLockName;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  int stop[2];
  ASSERT_EQ(::pipe(stop), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    ::close(stop[1]);  // so that the test's end, however it ends, ends this one too
    bool ok = ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
    platform::TFileLock held;
    ok = ok && held.Take(lock) == platform::TFileLock::flAcquired;
    (void)!::write(ready[1], ok ? "1" : "0", 1);
    char c;
    (void)!::read(stop[0], &c, 1);
    ::_exit(0);
  }
  const TLetGo letGo{stop[1], {ready[0], ready[1], stop[0]}, holder};
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, '1');
  Drop("x[C9][A].cpp", kRightCpp);
  told.clear();
  EXPECT_EQ(TakeSubmissionFolder(submit), "");
  EXPECT_EQ(Pass(), 1);
  EXPECT_EQ(judged, std::vector<std::string>{"C9/A"});
  ASSERT_EQ(told.size(), 1u) << Told();
  EXPECT_EQ(told[0].rfind("Đã đổi tên \"" + std::string(kSubmissionFolderLockName) + "\"", 0), 0u) << told[0];
  struct stat st {};
  ASSERT_EQ(::lstat(lock.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u) << "the lock in use is the jury's own";
}

// The lock file stays in the folder after Velkor ends. A contestant who
// could open it would hold it and keep the next start out, naming a
// Velkor long gone; it is the jury's alone, so they cannot. The work
// folder's lock, which another account's Velkor must be able to test,
// stays readable.
TEST_F(SharedFolder, AContestantCannotHoldTheJurysLeftoverLock) {
  EXPECT_EQ(TakeSubmissionFolder(submit), "");
  ReleaseFolderLocks();  // the program ended
  const std::string lock = submit + "/" + kSubmissionFolderLockName;
  ASSERT_TRUE(fs::exists(lock));
  int ready[2], stop[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(stop), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    ::close(stop[1]);  // so that the test's end, however it ends, ends this one too
    char answer = 'x';
    if (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0) {
      const platform::UniqueFd fd(::open(lock.c_str(), O_RDONLY));
      answer = fd.Valid() ? (platform::TryLockExclusive(fd.Get()) ? 'h' : 'o') : (errno == EACCES ? 'd' : 'e');
    }
    (void)!::write(ready[1], &answer, 1);
    char c;
    (void)!::read(stop[0], &c, 1);  // holds whatever it got until then
    ::_exit(0);
  }
  const TLetGo letGo{stop[1], {ready[0], ready[1], stop[0]}, holder};
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  EXPECT_EQ(answer, 'd') << "h: the contestant holds the lock, o/e: opened it or failed otherwise";
  Drop("x[C9][A].cpp", kRightCpp);
  EXPECT_EQ(TakeSubmissionFolder(submit), "");
  EXPECT_EQ(Pass(), 1);
  EXPECT_EQ(judged, std::vector<std::string>{"C9/A"});
  EXPECT_TRUE(told.empty()) << Told();

  const std::string house = shared + "/house";
  fs::create_directory(house);
  HoldWorkFolderHouse(house);
  struct stat st {};
  ASSERT_EQ(::stat((house + "/" + kWorkFolderLockName).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// A jury's account that may not write the administrator's held lock file
// is kept out as by any held lock, and says who holds it where it may read
// the file. One the administrator's Velkor left behind, which the jury may
// not even open, keeps nobody out: the jury takes the folder under another
// name.
TEST_F(SharedFolder, TheAdministratorsLockKeepsAnUnprivilegedJuryOutWhileHeld) {
  const std::string lock = submit + "/" + kSubmissionFolderLockName;
  {
    platform::TFileLock held;
    ASSERT_EQ(held.Take(lock), platform::TFileLock::flAcquired);
    EXPECT_TRUE(AsNobody([&] {
      const std::string refusal = TakeSubmissionFolder(submit);
      return refusal.find("Một chương trình Velkor khác (tiến trình " + std::to_string(::getppid()) + ")") == 0;
    })) << "readable";
    ASSERT_EQ(held.Take(lock, 0600), platform::TFileLock::flAcquired);
    EXPECT_TRUE(AsNobody([&] { return TakeSubmissionFolder(submit).starts_with("Một chương trình Velkor khác"); }))
        << "readable by its owner only";
  }
  ASSERT_TRUE(fs::exists(lock)) << "left behind";
  EXPECT_TRUE(AsNobody([&] { return TakeSubmissionFolder(submit).empty(); }));
}

// A contestant swaps the submission for a link to a file only the jury
// may read, after the pass saw a plain file and kept its copy, just before
// it comes into the contestant's folder. The link never becomes the
// contestant's source, nobody is judged on what it points to, and the
// file is still answered.
TEST_F(SharedFolder, ASubmissionSwappedForALinkIsNeverTakenIn) {
  const std::string secret = shared + "/secret.cpp";
  WriteText(secret, kRightCpp);
  ::chmod(secret.c_str(), 0600);
  const std::string name = "x[C1][A].cpp";
  Drop(name, kWrongCpp);
  ASSERT_TRUE(AsNobody([&] { return ::symlink(secret.c_str(), (submit + "/link").c_str()) == 0; }));
  EXPECT_EQ(TakeSubmissionFolder(submit), "");
  bool swapped = false;
  // The contestant is added between the kept copy and the intake: the
  // moment the attacker's rename lands.
  hooks.ContestantAdded = [&] {
    swapped = AsNobody([&] { return ::rename((submit + "/link").c_str(), (submit + "/" + name).c_str()) == 0; });
  };
  Pass();
  ASSERT_TRUE(swapped);
  Pass();               // sees the new file
  clock.Seconds = 20;  // which has settled since
  Pass();
  const std::string source = tree.ContestantsDir() + "/C1/A.cpp";
  EXPECT_FALSE(fs::is_symlink(source));
  if (fs::exists(source)) {
    EXPECT_NE(ReadText(source), kRightCpp);
  }
  for (const std::string& pair : judged) EXPECT_NE(pair, "C1/A") << "judged on the linked file";
  EXPECT_FALSE(fs::exists(fs::symlink_status(submit + "/" + name)));
  EXPECT_NE(ReadText(logs + name + ".log").find("bài nộp không được chấm"), std::string::npos)
      << ReadText(logs + name + ".log");
}

// In a folder open to all without the sticky bit, a contestant may rename
// Velkor's own "$History" away and put a link to a folder of theirs in its
// place, after Velkor found it its own and before it keeps a copy there.
// Nothing is written through the link: the copy goes where Velkor looked.
TEST_F(SharedFolder, HistorySwappedForALinkAfterTheCheckGetsNothing) {
  ::chmod(submit.c_str(), 0777);
  const std::string theirs = shared + "/theirs";
  fs::create_directory(theirs);
  ::chown(theirs.c_str(), kNobody, kNobody);
  ::chmod(theirs.c_str(), 0777);
  Drop("x[C1][A].cpp", kRightCpp);
  EXPECT_EQ(TakeSubmissionFolder(submit), "");
  const std::string history = submit + "/" + kHistoryFolderName;
  bool swapped = false;
  // The clock is read when the copy is named, after the folder was checked.
  const TLocalClock shifted = SetSubmitClock(nullptr);
  SetSubmitClock([&] {
    struct stat st {};
    if (!swapped && ::lstat(history.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      swapped = AsNobody([&] {
        return ::rename(history.c_str(), (submit + "/gone").c_str()) == 0 &&
               ::symlink(theirs.c_str(), history.c_str()) == 0;
      });
    return shifted();
  });
  EXPECT_EQ(Pass(), 1);
  SetSubmitClock(shifted);
  ASSERT_TRUE(swapped);
  EXPECT_EQ(judged, std::vector<std::string>{"C1/A"});
  EXPECT_TRUE(fs::is_empty(theirs)) << Names(theirs).front();
  const std::vector<std::string> kept = Names(submit + "/gone");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(ReadText(submit + "/gone/" + kept[0]), kRightCpp);
}

// A jury that cannot rename what squats its places (the sticky folder is
// not its own) keeps those places under the next free names instead, and
// says so once.
TEST_F(SharedFolder, PlacesThatCannotBeRenamedAreKeptUnderTheNextName) {
  WriteText(submit + "/$History", "");
  WriteText(submit + "/Logs", "");
  Drop("q[C9][NOPE].cpp", kRightCpp);
  EXPECT_TRUE(AsNobody([&] {
    if (!TakeSubmissionFolder(submit).empty()) return false;
    for (int pass = 0; pass < 2; ++pass) Pass();
    const std::string all = Told();
    return told.size() == 2 && all.find("\"$History\" trong thư mục nộp bài không phải thư mục lưu bài nộp") !=
                                   std::string::npos &&
           all.find("Velkor dùng \"Logs.1\" thay thế") != std::string::npos &&
           ReadText(submit + "/Logs.1/q[C9][NOPE].cpp.log").find("Không có bài thi nào tên \"NOPE\"") !=
               std::string::npos &&
           Names(submit + "/$History.1").size() == 1;
  }));
  EXPECT_EQ(ReadText(submit + "/$History"), "");
  EXPECT_EQ(ReadText(submit + "/Logs"), "");
}

// A contestant who takes every name Velkor would try for its places, in a
// sticky folder that is not the jury's, stops nothing: the lock and the
// kept copies go to the jury's own data folder, the logs to a folder under
// a name Velkor makes up, the jury is told once where each went, and every
// file is still answered. (The administrator plays the contestant here,
// whose entries the account nobody, as the jury, cannot rename.)
TEST_F(SharedFolder, EveryNameTakenSendsThePlacesElsewhere) {
  for (int n = 0; n < 10; ++n) {
    const std::string suffix = n == 0 ? "" : "." + std::to_string(n);
    WriteText(submit + "/$History" + suffix, "");
    WriteText(submit + "/Logs" + suffix, "");
    fs::create_directory(submit + "/" + kSubmissionFolderLockName + suffix);
  }
  Drop("q[C9][NOPE].cpp", kRightCpp);
  const std::string data = shared + "/jury-data";
  fs::create_directory(data);
  ASSERT_EQ(::chown(data.c_str(), kNobody, kNobody), 0);
  struct stat folder {};
  ASSERT_EQ(::stat(submit.c_str(), &folder), 0);
  const std::string jurys =
      data + "/Velkor/SubmissionFolders/" + std::to_string(folder.st_dev) + "-" + std::to_string(folder.st_ino);
  EXPECT_TRUE(AsNobody([&] {
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    std::string fault;
    if (const std::string refusal = TakeSubmissionFolder(submit); !refusal.empty()) fault += refusal + "\n";
    for (int pass = 0; pass < 2; ++pass) Pass();
    std::vector<std::string> logFolders;
    for (const std::string& name : Names(submit))
      if (name.starts_with("Logs.") && name.size() == 11) logFolders.push_back(name);
    const std::string all = Told();
    const auto expect = [&fault](bool Holds, const std::string& What) {
      if (!Holds) fault += What + "\n";
    };
    expect(platform::LockIsHeld(jurys + "/" + kSubmissionFolderLockName), "the lock in the jury's folder is held");
    expect(Names(jurys + "/$History").size() == 1, "the refused file kept in the jury's folder");
    expect(logFolders.size() == 1, "one log folder under a made-up name");
    expect(!logFolders.empty() &&
               ReadText(submit + "/" + logFolders[0] + "/q[C9][NOPE].cpp.log").find("Không có bài thi nào tên \"NOPE\"") !=
                   std::string::npos,
           "the log says why");
    expect(all.find("Velkor dùng thư mục lưu bài nộp \"" + jurys + "/$History\" thay thế") != std::string::npos,
           "told where the history went");
    expect(all.find("Velkor dùng file khóa \"" + jurys + "/VelkorSubmit.lock\" thay thế") != std::string::npos,
           "told where the lock went");
    expect(!logFolders.empty() && all.find("Velkor dùng thư mục nhật ký \"" + submit + "/" + logFolders[0] +
                                           "\" thay thế") != std::string::npos,
           "told where the logs went");
    expect(all.find(".10") == std::string::npos, "no name beyond the tenth is named");
    expect(!SubmissionsWaiting(*ContestInfo, submit), "nothing left waiting");
    if (!fault.empty()) std::fprintf(stderr, "%s--- told:\n%s", fault.c_str(), all.c_str());
    return fault.empty();
  }));
  EXPECT_FALSE(fs::exists(submit + "/q[C9][NOPE].cpp"));
  EXPECT_EQ(ReadText(submit + "/$History.9"), "");
}

// ---- A jury and contestants of their own accounts -------------------------------

using testing::TAccount;

int Quietly(const std::string& Command) { return testing::RunQuietly(Command); }

// Reads exactly Size bytes; false at the end of the pipe.
bool ReadExactly(int Fd, char* Buffer, std::size_t Size) {
  for (std::size_t done = 0; done < Size;) {
    const ssize_t n = ::read(Fd, Buffer + done, Size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Sends Text with its length before it.
bool SendText(int Fd, const std::string& Text) {
  const std::uint32_t size = static_cast<std::uint32_t>(Text.size());
  return platform::WriteAll(Fd, std::string_view(reinterpret_cast<const char*>(&size), sizeof size)) &&
         platform::WriteAll(Fd, Text);
}

std::optional<std::string> ReceiveText(int Fd) {
  std::uint32_t size = 0;
  if (!ReadExactly(Fd, reinterpret_cast<char*>(&size), sizeof size)) return std::nullopt;
  std::string text(size, '\0');
  if (size > 0 && !ReadExactly(Fd, text.data(), size)) return std::nullopt;
  return text;
}

// A process of Account (root's own when Account is empty) that does what
// the test asks of it, one step at a time, and answers each step with a
// text: a contestant that keeps its file open between two steps, a jury
// whose passes remember what the earlier ones saw. Ending it (its
// destructor) is a kill, as a crash or a restart would be.
//
// With a Serve test named, the process is a fresh run of this test
// program, as the account, running only that test, which answers the
// steps on descriptors 3 and 4 (ServeSteps): a process forked from the
// test would keep what this program set up once, as root, such as how the
// process runner contains its runs.
class TAccountProcess {
 public:
  using TWork = std::function<std::string(const std::string& Step)>;
  TAccountProcess(const std::optional<TAccount>& Account, const std::string& Home, TWork Work,
                  const std::string& Serve = "") {
    const std::string program = Serve.empty() ? "" : ReachableCopyOfThisProgram();
    int ask[2], answer[2];
    if (::pipe2(ask, O_CLOEXEC) != 0 || ::pipe2(answer, O_CLOEXEC) != 0) return;
    FPid = ::fork();
    if (FPid == 0) {
      ::close(ask[1]);
      ::close(answer[0]);
      const std::string fault = Account ? Become(*Account, Home) : "";
      if (fault.empty() && !Serve.empty()) ServeFreshly(program, Serve, Home, ask[0], answer[1]);
      ServeSteps(ask[0], answer[1], [&](const std::string& Step) {
        return fault.empty() ? Work(Step) : "cannot become the account: " + fault;
      });
      ::_exit(0);
    }
    ::close(ask[0]);
    ::close(answer[1]);
    FAsk.Reset(ask[1]);
    FAnswer.Reset(answer[0]);
  }
  ~TAccountProcess() {
    if (FPid <= 0) return;
    ::kill(FPid, SIGKILL);
    ::waitpid(FPid, nullptr, 0);
  }
  TAccountProcess(const TAccountProcess&) = delete;
  TAccountProcess& operator=(const TAccountProcess&) = delete;

  std::string Ask(const std::string& Step) {
    if (FPid <= 0 || !SendText(FAsk.Get(), Step)) return "no process";
    return ReceiveText(FAnswer.Get()).value_or("the process ended");
  }

  // Answers every step read from Ask with Work's text on Answer, until the
  // asking side closes.
  static void ServeSteps(int Ask, int Answer, const TWork& Work) {
    for (std::optional<std::string> step; (step = ReceiveText(Ask));) {
      std::string reply;
      try {
        reply = Work(*step);
      } catch (const std::exception& e) {
        reply = std::string("exception: ") + e.what();
      }
      if (!SendText(Answer, reply)) break;
    }
  }

 private:
  // This process as Account: its groups and ids.
  static std::string Become(const TAccount& Account, const std::string& Home) {
    if (::initgroups(Account.Name.c_str(), Account.Gid) != 0 || ::setresgid(Account.Gid, Account.Gid, Account.Gid) != 0 ||
        ::setresuid(Account.Uid, Account.Uid, Account.Uid) != 0)
      return std::strerror(errno);
    if (!Home.empty()) ::setenv("TMPDIR", Home.c_str(), 1);  // its private folders go there
    return "";
  }
  // This program with its checkers beside it, copied once into a folder
  // every account may reach: the tree the build lies in may be closed to
  // the jury's account (a clone in root's home).
  static const std::string& ReachableCopyOfThisProgram() {
    static const std::string copy = [] {
      const char* tmp = std::getenv("TMPDIR");  // the test's own, open to every account
      const fs::path folder = fs::path(tmp && *tmp ? tmp : "/tmp") / "reachable-program";
      std::error_code ec;
      fs::create_directories(folder, ec);
      fs::copy_file("/proc/self/exe", folder / "app_program_test", fs::copy_options::overwrite_existing, ec);
      fs::copy(MyDirD + "~Judgers", folder / "~Judgers",
               fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
      for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
           it.increment(ec))
        ::chmod(it->path().c_str(), 0755);
      ::chmod(folder.c_str(), 0755);
      return (folder / "app_program_test").string();
    }();
    return copy;
  }
  // Runs the test Serve of Program (a copy of this one) afresh, the pipes on 3 and 4.
  [[noreturn]] static void ServeFreshly(const std::string& Program, const std::string& Serve, const std::string& Home,
                                        int Ask, int Answer) {
    const int ask = ::fcntl(Ask, F_DUPFD_CLOEXEC, 10), answer = ::fcntl(Answer, F_DUPFD_CLOEXEC, 10);
    if (ask >= 0 && answer >= 0 && ::dup2(ask, 3) == 3 && ::dup2(answer, 4) == 4) {
      const std::string filter = "--gtest_filter=" + Serve;
      ::setenv("VELKOR_TEST_SERVE", Home.c_str(), 1);
      ::execl(Program.c_str(), "app_program_test", filter.c_str(), "--gtest_also_run_disabled_tests",
              static_cast<char*>(nullptr));
    }
    ::_exit(127);
  }

  pid_t FPid = -1;
  platform::UniqueFd FAsk, FAnswer;
};

// The accounts of the tests below, made once for the test program and
// deleted by its own destructor as the program ends (a handler registered
// with atexit while the static is made would run after the static is gone
// and find no account to delete). Never copied: a copy's end would delete
// the accounts early.
struct TTestAccounts {
  std::optional<TAccount> Jury, First, Second;
  std::string Missing;  // why there are none

  TTestAccounts() {
    if (::geteuid() != 0) {
      Missing = "making accounts needs root";
      return;
    }
    const std::string suffix = std::to_string(::getpid());
    Jury = testing::CreateAccount("vkjury" + suffix);
    First = testing::CreateAccount("vkfirst" + suffix);
    Second = testing::CreateAccount("vksecond" + suffix);
    if (!Jury || !First || !Second) Missing = "useradd cannot make the test accounts here";
  }
  TTestAccounts(const TTestAccounts&) = delete;
  TTestAccounts& operator=(const TTestAccounts&) = delete;
  ~TTestAccounts() {
    for (const std::optional<TAccount>* account : {&Jury, &First, &Second})
      if (*account) testing::DeleteAccount((*account)->Name);
  }
};

TTestAccounts& TestAccounts() {
  static TTestAccounts accounts;
  return accounts;
}

// The jury's side of the steps a test asks for: "take" the submission
// folder, "clock <seconds>" ahead of the real one, "score <contestant>" on
// exam A of the open contest, "crash" (killed as the next judging starts),
// anything else a pass over the folder, which answers how many it judged,
// every pair judged so far in order, and what it told the jury.
class TJurySteps {
 public:
  explicit TJurySteps(std::string Submit) : FSubmit(std::move(Submit)) {
    FHooks.Judge = [this](TQueue<TJudgePair>& Queue) {
      for (const TJudgePair& p : Queue) FJudged += p.CName + "/" + p.EName + " ";
      TJudgeEngine engine(*ContestInfo, *CompilerConfig, *Checkers);
      engine.Run(Queue);
    };
  }
  std::string operator()(const std::string& Step) {
    if (Step == "take") return TakeSubmissionFolder(FSubmit);
    if (Step.starts_with("clock ")) {
      FClock.Seconds = std::atof(Step.c_str() + 6);
      return "";
    }
    if (Step == "crash") {
      FHooks.Judge = [](TQueue<TJudgePair>&) { ::kill(::getpid(), SIGKILL); };
      return "";
    }
    if (Step.starts_with("score ")) {
      const TResultC* c = ContestInfo->ResultSet().Obj(Step.substr(6));
      const TResultE* e = c ? c->Obj("A") : nullptr;
      return e ? std::to_string(e->Evaluation) : "none";
    }
    const TOnlinePassReport report = JudgeSubmissionPass(*ContestInfo, FSubmit, FHooks);
    std::string told;
    for (const std::string& t : report.Told) told += t + "\n";
    return "judged=" + std::to_string(report.Judged) + "\norder=" + FJudged + "\ntold=" + told;
  }

 private:
  std::string FSubmit;
  TOnlineJudgeHooks FHooks;
  std::string FJudged;
  test::TShiftedSubmitClock FClock;  // files written a moment ago are quiet
};

// A plain account's jury for the AccountsFolder tests, as a run of its
// own of this program (TAccountProcess): opens the contest the test made
// and answers the steps on descriptors 3 and 4. Disabled, so that no test
// run lists it: only that fresh run of the program asks for it.
TEST(AccountsFolderJury, DISABLED_Serve) {
  const char* contest = std::getenv("VELKOR_TEST_JURY_CONTEST");
  const char* submit = std::getenv("VELKOR_TEST_JURY_SUBMIT");
  if (std::getenv("VELKOR_TEST_SERVE") == nullptr || !contest || !submit)
    GTEST_SKIP() << "the jury's process of the AccountsFolder tests";
  test::StartProgramModel("app_program_test");
  SetRetrySleep([](std::uint32_t) {});
  ContestInfo->LoadExams(std::string(contest) + "/Tasks");
  ContestInfo->LoadContestants(std::string(contest) + "/Contestants");
  TExamInfo* a = ContestInfo->ExamSet().Obj("A");
  ASSERT_NE(a, nullptr);
  a->UseStdIn = a->UseStdOut = true;
  a->EvaluatorName = "CompareTokens.dll";
  a->TimeLimit = 5;
  TJurySteps steps(submit);
  TAccountProcess::ServeSteps(3, 4, [&](const std::string& Step) { return steps(Step); });
  ContestInfo->Reset();
  FinalizeGlobals();
}

// Where the shared folder lies and whose it is.
enum class TFolderOwner { Administrator, Jury };

struct TJuryCase {
  bool PlainJury;  // the jury a plain account; else root
  TFolderOwner Owner;
  const char* Name;
};

// The contest of OnlinePass, judged online by a jury of its own account
// (or by root) from a 1777 submission folder that the administrator or the
// jury made, while contestants of two other accounts write into it.
class AccountsFolder : public OnlinePass {
 protected:
  void SetUp() override {
    if (!TestAccounts().Missing.empty()) GTEST_SKIP() << TestAccounts().Missing;
    OnlinePass::SetUp();
    char pattern[] = "/tmp/velkor-accounts-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    shared = pattern;
    ::chmod(shared.c_str(), 0755);
    home = shared + "/jury-home";
    fs::create_directory(home);
  }
  void TearDown() override {
    jury.reset();
    if (!shared.empty()) fs::remove_all(shared);
    OnlinePass::TearDown();
  }
  // Lays out the folders for Case and starts its jury, which takes the
  // folder at once (so that it watches it before anything is written).
  void Start(const TJuryCase& Case) {
    const TAccount& juryAccount = *TestAccounts().Jury;
    if (Case.PlainJury) {
      // The contest and the jury's home are the jury's.
      ASSERT_EQ(Quietly("chown -R " + juryAccount.Name + ": " + tree.Path("") + " " + home), 0);
    }
    submit = shared + "/Submit";
    logs = submit + "/Logs/";
    fs::create_directory(submit);
    if (Case.Owner == TFolderOwner::Jury) {
      ASSERT_EQ(::chown(submit.c_str(), juryAccount.Uid, juryAccount.Gid), 0);
    }
    ASSERT_EQ(::chmod(submit.c_str(), 01777), 0);
    StartJury(Case.PlainJury);
  }
  // A jury process (again: a restart), which takes the submission folder.
  // A plain jury is a fresh run of this program (AccountsFolderJury.DISABLED_Serve).
  void StartJury(bool Plain) {
    jury.reset();
    if (Plain) {
      ::setenv("VELKOR_TEST_JURY_CONTEST", tree.Path("").c_str(), 1);
      ::setenv("VELKOR_TEST_JURY_SUBMIT", submit.c_str(), 1);
      jury = std::make_unique<TAccountProcess>(TestAccounts().Jury, home, nullptr, "AccountsFolderJury.DISABLED_Serve");
    } else {
      jury = std::make_unique<TAccountProcess>(std::nullopt, "", [this, steps = std::make_shared<TJurySteps>(submit)](
                                                                     const std::string& Step) { return (*steps)(Step); });
    }
    ASSERT_EQ(jury->Ask("take"), "");
  }
  // A contestant's process, as that account.
  std::unique_ptr<TAccountProcess> Contestant(const TAccount& Account, TAccountProcess::TWork Work) {
    return std::make_unique<TAccountProcess>(Account, "", std::move(Work));
  }
  // Writes Text to the folder as Account, in one go, the file's mode Mode.
  void Drop(const TAccount& Account, const std::string& Name, const std::string& Text, mode_t Mode = 0644) {
    const auto writer = Contestant(Account, [&](const std::string&) {
      const std::string path = submit + "/" + Name;
      platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, Mode));
      return fd.Valid() && ::fchmod(fd.Get(), Mode) == 0 && platform::WriteAll(fd.Get(), Text) ? "" : std::strerror(errno);
    });
    ASSERT_EQ(writer->Ask("write"), "");
  }
  // A contestant who writes Name as Account through one open file: "half"
  // creates it with the first half of Text, "rest" writes the rest, "close"
  // closes it.
  std::unique_ptr<TAccountProcess> SlowWriter(const TAccount& Account, const std::string& Name, const std::string& Text) {
    auto fd = std::make_shared<platform::UniqueFd>();
    return Contestant(Account, [this, fd, Name, Text](const std::string& Step) -> std::string {
      const std::size_t half = Text.size() / 2;
      bool ok = true;
      if (Step == "half") {
        fd->Reset(::open((submit + "/" + Name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        ok = fd->Valid() && platform::WriteAll(fd->Get(), std::string_view(Text).substr(0, half));
      } else if (Step == "rest") {
        ok = platform::WriteAll(fd->Get(), std::string_view(Text).substr(half));
      } else if (Step == "close") {
        fd->Reset();
      }
      return ok ? "" : std::strerror(errno);
    });
  }
  static std::string Field(const std::string& Reply, const std::string& Key) {
    const std::size_t at = Reply.find(Key + "=");
    if (at == std::string::npos) return "";
    const std::size_t from = at + Key.size() + 1;
    return Reply.substr(from, Reply.find('\n', from) == std::string::npos ? std::string::npos
                                                                            : Reply.find('\n', from) - from);
  }
  static int Judged(const std::string& Reply) { return std::atoi(Field(Reply, "judged").c_str()); }

  std::string shared, home;
  std::unique_ptr<TAccountProcess> jury;
};

const TJuryCase kJuryCases[] = {
    {true, TFolderOwner::Administrator, "PlainJuryAdministratorsFolder"},
    {true, TFolderOwner::Jury, "PlainJuryOwnFolder"},
    {false, TFolderOwner::Administrator, "RootJury"},
};

void PrintTo(const TJuryCase& Case, std::ostream* Out) { *Out << Case.Name; }

class AccountsFolderCases : public AccountsFolder, public ::testing::WithParamInterface<TJuryCase> {};

INSTANTIATE_TEST_SUITE_P(Juries, AccountsFolderCases, ::testing::ValuesIn(kJuryCases),
                         [](const ::testing::TestParamInfo<TJuryCase>& Info) { return std::string(Info.param.Name); });

// A contestant writes a right solution with a pause in the middle, the
// file open throughout. However long the file has been quiet (the clock
// runs 5 seconds ahead here), it is not taken while its writer has it
// open: a jury of a plain account sees another account's writer through
// the folder's writes and closes. Waiting more than a minute, it is named
// on the status line. Closed, it is judged whole, once.
TEST_P(AccountsFolderCases, AFileAnotherAccountStillWritesIsNotTaken) {
  Start(GetParam());
  const auto writer = SlowWriter(*TestAccounts().First, "x[C1][A].cpp", kRightCpp);
  ASSERT_EQ(writer->Ask("half"), "");
  for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(Judged(jury->Ask("pass")), 0) << pass;
  ASSERT_EQ(writer->Ask("rest"), "");  // and still open
  EXPECT_EQ(Judged(jury->Ask("pass")), 0);
  jury->Ask("clock 70");
  const std::string waited = jury->Ask("pass");
  EXPECT_EQ(Judged(waited), 0);
  EXPECT_NE(waited.find("Bài nộp \"x[C1][A].cpp\" đã chờ"), std::string::npos) << waited;
  EXPECT_TRUE(fs::exists(submit + "/x[C1][A].cpp"));
  EXPECT_FALSE(fs::exists(tree.ContestantsDir() + "/C1/A.cpp"));

  ASSERT_EQ(writer->Ask("close"), "");
  EXPECT_EQ(Judged(jury->Ask("pass")), 1);
  EXPECT_EQ(Judged(jury->Ask("pass")), 0);
  EXPECT_EQ(jury->Ask("score C1"), "2.000000");
  EXPECT_EQ(ReadText(tree.ContestantsDir() + "/C1/A.cpp"), kRightCpp);
}

// A contestant hands in twice: a is written slowly and still open when the
// newer b arrives complete. b waits behind a; once a is closed both are
// taken, a first, and b, the last hand-in, is the source that counts.
TEST_P(AccountsFolderCases, TheLastHandInCounts) {
  Start(GetParam());
  const auto writer = SlowWriter(*TestAccounts().First, "a[C1][A].cpp", kWrongCpp);
  ASSERT_EQ(writer->Ask("half"), "");
  ASSERT_EQ(writer->Ask("rest"), "");
  // b completes later than a's last write.
  const timespec pause{0, 20000000};
  ::nanosleep(&pause, nullptr);
  Drop(*TestAccounts().First, "b[C1][A].cpp", kRightCpp);
  for (int pass = 0; pass < 2; ++pass) EXPECT_EQ(Judged(jury->Ask("pass")), 0) << pass;
  ASSERT_EQ(writer->Ask("close"), "");
  const std::string reply = jury->Ask("pass");
  EXPECT_EQ(Judged(reply), 2) << reply;
  EXPECT_EQ(Field(reply, "order"), "C1/A C1/A ");
  EXPECT_EQ(Judged(jury->Ask("pass")), 0);
  EXPECT_EQ(jury->Ask("score C1"), "2.000000");
  EXPECT_EQ(ReadText(tree.ContestantsDir() + "/C1/A.cpp"), kRightCpp);
  EXPECT_EQ(FirstLine(ReadText(logs + "a[C1][A].cpp.log")), "\xEF\xBB\xBF" "C1‣A: 0.00\r\n")
      << ReadText(logs + "a[C1][A].cpp.log");
  EXPECT_EQ(FirstLine(ReadText(logs + "b[C1][A].cpp.log")), "\xEF\xBB\xBF" "C1‣A: 2.00\r\n");
}

// In a sticky folder that is the administrator's, a plain jury may remove
// no contestant's file. Each is taken in by its copy and judged once; it
// stays in the folder, its log says so, and the jury is told once why. A
// restarted jury does not judge it again; changed by its contestant, it is
// a new hand-in and judged again, once, also when the jury is killed while
// judging it. A file the jury may not read is answered in its log, once,
// and keeps nobody's next file waiting.
TEST_F(AccountsFolder, AStickyFolderTheJuryDoesNotOwnTakesFilesByCopy) {
  Start(kJuryCases[0]);
  const TAccount& first = *TestAccounts().First;
  const TAccount& second = *TestAccounts().Second;
  Drop(first, "x[C1][A].cpp", kRightCpp);
  Drop(second, "y[C2][A].cpp", kRightCpp, 0600);
  std::string reply = jury->Ask("pass");
  EXPECT_EQ(Judged(reply), 1) << reply;
  const std::string told = reply.substr(reply.find("told="));
  EXPECT_NE(told.find("chỉ chủ của mỗi file mới xóa được file đó"), std::string::npos) << told;
  EXPECT_NE(told.find(": bài nộp được nhận bằng cách chép và file vẫn nằm lại trong thư mục, vì "), std::string::npos)
      << told;
  EXPECT_EQ(jury->Ask("score C1"), "2.000000");
  EXPECT_EQ(ReadText(submit + "/x[C1][A].cpp"), kRightCpp);
  const std::string log = ReadText(logs + "x[C1][A].cpp.log");
  EXPECT_EQ(FirstLine(log), "\xEF\xBB\xBF" "C1‣A: 2.00\r\n");
  EXPECT_NE(log.find("Bài nộp được nhận bằng cách chép"), std::string::npos) << log;
  const std::string unreadable = ReadText(logs + "y[C2][A].cpp.log");
  EXPECT_NE(unreadable.find("Velkor không đọc được file"), std::string::npos) << unreadable;
  EXPECT_EQ(jury->Ask("score C2"), "none");

  // Once: nothing judged, nothing told, the unreadable file's log not
  // written again.
  fs::remove(logs + "y[C2][A].cpp.log");
  reply = jury->Ask("pass");
  EXPECT_EQ(Judged(reply), 0);
  EXPECT_EQ(Field(reply, "told"), "") << reply;
  EXPECT_FALSE(fs::exists(logs + "y[C2][A].cpp.log"));
  // The second contestant's next file is not held back by the unreadable one.
  Drop(second, "z[C2][A].cpp", kRightCpp);
  EXPECT_EQ(Judged(jury->Ask("pass")), 1);
  EXPECT_EQ(jury->Ask("score C2"), "2.000000");

  StartJury(true);  // a restart
  EXPECT_EQ(Judged(jury->Ask("pass")), 0);
  // Rewritten in place by its contestant: a new hand-in. The jury is
  // killed as it judges it; restarted, it judges it once.
  Drop(first, "x[C1][A].cpp", kWrongCpp);
  fs::remove(logs + "x[C1][A].cpp.log");
  jury->Ask("crash");
  EXPECT_EQ(jury->Ask("pass"), "the process ended");
  EXPECT_FALSE(fs::exists(logs + "x[C1][A].cpp.log"));
  StartJury(true);
  reply = jury->Ask("pass");
  EXPECT_EQ(Judged(reply), 1) << reply;
  EXPECT_EQ(jury->Ask("score C1"), "0.000000");
  EXPECT_EQ(ReadText(tree.ContestantsDir() + "/C1/A.cpp"), kWrongCpp);
  EXPECT_NE(ReadText(logs + "x[C1][A].cpp.log").find("Bài nộp được nhận bằng cách chép"), std::string::npos);
  EXPECT_EQ(Judged(jury->Ask("pass")), 0);
  EXPECT_TRUE(fs::exists(submit + "/x[C1][A].cpp"));
  EXPECT_TRUE(fs::exists(submit + "/y[C2][A].cpp"));
}

// A contestant's sparse file of a gigabyte in a folder where the jury may
// remove nothing: refused, remembered and left, never copied (a copy per
// pass would fill the jury's disk); touched, it is looked at again without
// being read whole.
TEST_F(AccountsFolder, AHugeFileLeftInTheFolderIsNeverCopied) {
  Start(kJuryCases[0]);
  const std::string huge = "h[C1][A].cpp";
  // Made sparse by its writer before its close, as one write of it.
  const auto writer = Contestant(*TestAccounts().First, [&](const std::string&) {
    platform::UniqueFd fd(::open((submit + "/" + huge).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    return fd.Valid() && platform::WriteAll(fd.Get(), kRightCpp) && ::ftruncate(fd.Get(), 1LL << 30) == 0
               ? ""
               : std::strerror(errno);
  });
  ASSERT_EQ(writer->Ask("write"), "");
  const auto largestKept = [&] {
    std::uintmax_t largest = 0;
    for (const auto& entry : fs::directory_iterator(submit + "/$History"))
      largest = std::max(largest, fs::file_size(entry.path()));
    return largest;
  };
  EXPECT_EQ(Judged(jury->Ask("pass")), 0);
  EXPECT_NE(ReadText(logs + huge + ".log").find("quá giới hạn"), std::string::npos);
  EXPECT_LT(largestKept(), 1u << 20);
  fs::remove(logs + huge + ".log");
  EXPECT_EQ(Judged(jury->Ask("pass")), 0);
  EXPECT_FALSE(fs::exists(logs + huge + ".log")) << "answered once";
  ASSERT_EQ(::utimensat(AT_FDCWD, (submit + "/" + huge).c_str(), nullptr, 0), 0);
  EXPECT_EQ(Judged(jury->Ask("pass")), 0);
  EXPECT_LT(largestKept(), 1u << 20);
  EXPECT_EQ(fs::file_size(submit + "/" + huge), 1u << 30);
}

// The history's own files beside a kept copy end in ".pending" and
// ".taken": a submission named so is kept under a name that does not, so
// that it is never read as one of them after a restart.
TEST_F(OnlinePass, ACopyIsNeverNamedAsTheJurysOwnFiles) {
  Submit("p[C8][A].taken", kRightCpp);
  Submit("q[C7][A].pending", kRightCpp);
  Pass();
  const std::vector<std::string> kept = Names(submit + "/$History");
  EXPECT_EQ(kept.size(), 2u);
  for (const std::string& name : kept) {
    EXPECT_FALSE(name.ends_with(".taken")) << name;
    EXPECT_FALSE(name.ends_with(".pending")) << name;
  }
}

// Names Velkor cannot take are answered, not left for ever: each is kept in
// "$History" and its log says why; a bracket inside a bracket is refused
// rather than guessed. None of them makes a contestant.
TEST_F(OnlinePass, EveryRefusedNameIsAnsweredInItsLog) {
  struct Case {
    std::string File;
    std::string Says;
  } cases[] = {
      {"[Lê V.][A].cpp", "Tên thí sinh \"Lê V.\" không được để trống hoặc kết thúc bằng dấu chấm hay dấu cách"},
      {"[An ][A].cpp", "Tên thí sinh \"An \" không được để trống"},
      {"[.][A].c", "Tên thí sinh \".\" không hợp lệ"},
      {"[..][A].cpp", "Tên thí sinh \"..\" không hợp lệ"},
      {"[Ai][..].py", "Tên bài \"..\" không hợp lệ"},
      {"[Ai][A.].py", "Tên bài \"A.\" không được để trống"},
      {"[a[b]c][A].cpp", "dấu ngoặc vuông nằm trong cặp ngoặc vuông của thí sinh"},
      {"[Ai][a[b]c].cpp", "dấu ngoặc vuông nằm trong cặp ngoặc vuông của bài"},
      {"x[An]\n[A].cpp", "có ký tự điều khiển"},
      {"x[Ai][A]b.c\\pp", "không lưu được vào file kỳ thi"},
  };
  for (const Case& c : cases) Submit(c.File, kRightCpp);
  Submit("[C9][A].cpp", kRightCpp);
  // A folder, and a link to one, named as submissions are none either.
  const std::string notFiles[] = {"d[C9][A].cpp", "l[C9][A].cpp"};
  fs::create_directory(submit + "/" + notFiles[0]);
  WriteText(submit + "/" + notFiles[0] + "/A.cpp", kRightCpp);
  fs::create_directory_symlink(tree.ContestantsDir() + "/OLD", submit + "/" + notFiles[1]);
  EXPECT_EQ(Pass(), 1);
  EXPECT_EQ(judged, std::vector<std::string>{"C9/A"});
  EXPECT_EQ(Names(tree.ContestantsDir()), (std::vector<std::string>{"C9", "OLD"}));
  EXPECT_EQ(Names(submit), (std::vector<std::string>{"$History", "Logs", "VelkorSubmit.lock"}));
  EXPECT_EQ(Names(submit + "/$History").size(), std::size(cases) + std::size(notFiles) + 1);
  for (const std::string& name : notFiles) {
    const std::string log = ReadText(logs + name + ".log");
    EXPECT_NE(log.find("Không phải file thông thường"), std::string::npos) << name << ": " << log;
  }
  EXPECT_TRUE(fs::is_directory(tree.ContestantsDir() + "/OLD")) << "what the link led to stays";
  for (const Case& c : cases) {
    const std::string log = ReadText(logs + c.File + ".log");
    EXPECT_NE(log.find(c.Says), std::string::npos) << c.File << ": " << log;
    EXPECT_NE(log.find("bài nộp không được chấm, file được giữ lại tại \"" + submit + "/$History/"),
              std::string::npos)
        << log;
  }
  EXPECT_TRUE(told.empty()) << Told();
}

// A 250-byte name would make longer names of its log and its copy than a
// folder holds: refused with a reason in its log, while the submissions
// behind it are judged in the same pass. A name whose log cannot even be
// named is told to the jury instead, and neither stops the pass.
TEST_F(OnlinePass, OverlongNamesAreRefusedWithoutHoldingTheQueue) {
  const std::string longName = std::string(250 - 11, 'n') + "[C9][A].cpp";
  const std::string longest = std::string(254 - 11, 'm') + "[C9][A].cpp";
  ASSERT_EQ(longName.size(), 250u);
  Submit(longName, kRightCpp);
  Submit(longest, kRightCpp);
  for (int i = 0; i < 3; ++i) Submit("b" + std::to_string(i) + "[C" + std::to_string(i) + "][A].cpp", kRightCpp);
  EXPECT_EQ(Pass(), 3);
  EXPECT_NE(ReadText(logs + longName + ".log").find("Tên file dài 250 byte, quá giới hạn 222 byte"), std::string::npos);
  ASSERT_EQ(told.size(), 1u) << Told();
  EXPECT_NE(told[0].find("\"" + longest + "\" có tên quá dài nên không ghi được nhật ký: Tên file dài 254 byte"),
            std::string::npos)
      << told[0];
  EXPECT_EQ(Names(submit), (std::vector<std::string>{"$History", "Logs", "VelkorSubmit.lock"}));
  // Room is left beside each copy for the jury's own files (".pending").
  for (const std::string& name : Names(submit + "/$History")) EXPECT_LE(name.size(), 255u - 8u) << name;
}

// A contestant drops a sparse file of a gigabyte, which takes no room in
// the folder but would fill the disk with its copies on every pass: it is
// refused and kept as it is, its log says why, and the next file is judged.
TEST_F(OnlinePass, AHugeFileIsRefusedWithoutCopyingIt) {
  const TMemoryDisk memory(submit, "size=4m,mode=0755");
  if (!memory.Missing.empty()) GTEST_SKIP() << memory.Missing;
  const std::string huge = "h[C8][A].cpp";
  Submit(huge, kRightCpp);
  ASSERT_EQ(::truncate((submit + "/" + huge).c_str(), 1LL << 30), 0);
  Submit("x[C9][A].cpp", kRightCpp);
  EXPECT_EQ(Pass(), 1);
  EXPECT_EQ(judged, std::vector<std::string>{"C9/A"});
  const std::string log = ReadText(logs + huge + ".log");
  EXPECT_NE(log.find("File nộp dài 1073741824 byte, quá giới hạn"), std::string::npos) << log;
  EXPECT_NE(log.find("bài nộp không được chấm"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(submit + "/" + huge));
  EXPECT_FALSE(fs::exists(tree.ContestantsDir() + "/C8"));
  EXPECT_TRUE(told.empty()) << Told();
}

// The submission folder's disk is full: nothing can be kept or logged. The
// jury hears that the disk is full, the file waits, and once there is room
// again the next pass judges it.
TEST_F(OnlinePass, AFullSubmissionDiskIsToldAndJudgingResumes) {
  const TMemoryDisk memory(submit, "size=64k,mode=0755");
  if (!memory.Missing.empty()) GTEST_SKIP() << memory.Missing;
  Submit("x[C9][A].cpp", kRightCpp);
  ASSERT_EQ(TakeSubmissionFolder(submit), "");
  {
    platform::UniqueFd filler(::open((submit + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_TRUE(filler.Valid());
    const std::string block(1024, 'x');
    while (::write(filler.Get(), block.data(), block.size()) > 0) {
    }
    while (::write(filler.Get(), "x", 1) > 0) {
    }
  }
  for (int pass = 0; pass < 2; ++pass) EXPECT_EQ(Pass(), 0);
  EXPECT_TRUE(judged.empty());
  ASSERT_FALSE(told.empty());
  EXPECT_NE(told.back().find("Không đủ chỗ trống trên đĩa"), std::string::npos) << Told();
  EXPECT_TRUE(fs::exists(submit + "/x[C9][A].cpp"));
  EXPECT_TRUE(SubmissionsWaiting(*ContestInfo, submit));

  fs::remove(submit + "/filler");
  EXPECT_EQ(Pass(), 1);
  EXPECT_EQ(FirstLine(ReadText(logs + "x[C9][A].cpp.log")), "\xEF\xBB\xBF" "C9‣A: 2.00\r\n");
}

// Room for a log but not for the copy of a submission: its log says that
// the disk is full, and once there is room the next pass judges it.
TEST_F(OnlinePass, ACopyThatFindsTheDiskFullSaysSoInItsLog) {
  const TMemoryDisk memory(submit, "size=256k,mode=0755");
  if (!memory.Missing.empty()) GTEST_SKIP() << memory.Missing;
  Submit("x[C9][A].cpp", kRightCpp + std::string("\n//") + std::string(100 * 1024, 'x') + "\n");
  ASSERT_EQ(TakeSubmissionFolder(submit), "");
  const std::string filler = submit + "/filler";
  {
    platform::UniqueFd fd(::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_TRUE(fd.Valid());
    const std::string block(4096, 'x');
    while (::write(fd.Get(), block.data(), block.size()) > 0) {
    }
  }
  // Room for the folders and a log, not for a second 100 KB.
  ASSERT_EQ(::truncate(filler.c_str(), fs::file_size(filler) - 32 * 1024), 0);
  EXPECT_EQ(Pass(), 0);
  EXPECT_NE(ReadText(logs + "x[C9][A].cpp.log").find("Không đủ chỗ trống trên đĩa"), std::string::npos)
      << ReadText(logs + "x[C9][A].cpp.log") << Told();
  fs::remove(filler);
  EXPECT_EQ(Pass(), 1);
  EXPECT_EQ(judged, std::vector<std::string>{"C9/A"});
}

// A ZIP without a source of its exam: the log says what the ZIP lacked.
TEST_F(OnlinePass, AZipWithoutTheSourceSaysSoInItsLog) {
  const std::string zip = tree.Path("sub.zip");
  const std::string make = "python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w'); "
                           "z.writestr('B.cpp','int main(){}'); z.close()\" '" + zip + "'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  fs::copy_file(zip, submit + "/x[C9][A].zip");
  EXPECT_EQ(Pass(), 1);
  const std::string log = ReadText(logs + "x[C9][A].zip.log");
  EXPECT_NE(log.find("File nén \"A.zip\" không chứa file nào tên A.*"), std::string::npos) << log;
}

// Names typed with combining accents (NFD) in a submission's file name are
// the contest's names typed with precomposed letters (NFC): the known
// contestant and exam are judged, no second folder or row is made, and no
// earlier source of the exam stays beside the new one, from folders and in
// a contest opened from its archive.
TEST_F(OnlinePass, NamesWithCombiningAccentsJudgeTheKnownContestantAndExam) {
  const std::string examNfc = "B\u00E0i1", examNfd = "Ba\u0300i1";
  const std::string nameNfc = "Nguy\u1EC5n V\u0103n \u00C2n", nameNfd = "Nguye\u0302\u0303n Va\u0306n A\u0302n";
  tree.AddTest(examNfc, "1", {{examNfc + ".INP", "1 2\n"}, {examNfc + ".OUT", "3\n"}});
  tree.AddTest(examNfc, "2", {{examNfc + ".INP", "20 22\n"}, {examNfc + ".OUT", "42\n"}});
  tree.AddContestant(nameNfc, {{examNfc + ".cpp", kWrongCpp}});
  ContestInfo->Reset();
  ContestInfo->LoadExams(tree.TasksDir());
  ContestInfo->LoadContestants(tree.ContestantsDir());
  auto setUp = [&] {
    TExamInfo* e = ContestInfo->ExamSet().Obj(examNfc);
    ASSERT_NE(e, nullptr);
    e->UseStdIn = e->UseStdOut = true;
    e->EvaluatorName = "CompareTokens.dll";
    e->TimeLimit = 5;
  };
  setUp();

  testing::TempFolder unpack;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "from folders" : "opened from its archive");
    if (round == 1) {
      OpenFromArchive(unpack.Path() + "/u");
      setUp();
      ContestInfo->ResultSet().Obj(nameNfc)->Clear();
    }
    Submit("x[" + nameNfd + "][" + examNfd + "].cpp", kRightCpp);
    EXPECT_EQ(Pass(), 1);
    EXPECT_TRUE(rows.empty()) << "no contestant was added";
    EXPECT_EQ(ContestInfo->ResultSet().Count(), 2);
    const std::string contestants = ContestInfo->ResultSet().Dir();
    EXPECT_EQ(Names(contestants), (std::vector<std::string>{nameNfc, "OLD"}));
    TResultC* c = ContestInfo->ResultSet().Obj(nameNfc);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Count(), 1) << "one result for the exam";
    EXPECT_DOUBLE_EQ(c->Evaluation, 2);
    EXPECT_EQ(Names(contestants + "/" + nameNfc), (std::vector<std::string>{"$History", examNfc + ".cpp"}))
        << "the exam's own name";
  }
}

}  // namespace
}  // namespace velkor
