// Online judging through a contest hour, compressed: 40 contestants, each
// a process of its own account (when run as root; of this one otherwise),
// hand in solutions to one exam at random moments over a few minutes into
// a 1777 submission folder, the way contestants do: a copy written at
// once, a file written elsewhere in the folder and renamed into place, a
// slow writer that pauses with the file open, and the same name handed in
// again once the first was taken. The judging core judges the folder
// online, one pass a second as the main window does, with the real engine.
//
// It prints the submissions judged per minute, the latency from each
// file's completion (its close, or its rename) to the end of its judging,
// after which its log is written at once (median and maximum), and two
// counts that must be 0: hand-ins never judged, and contestants whose
// source ended as an older version than their last hand-in. It exits 1
// when either is not 0.
//
//   bench_online_hour [hand-ins per contestant [minutes]]
//
// defaults: 6 hand-ins each over 3 minutes (240 submissions).
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/FileUtils.h"
#include "core/SystemInfo.h"
#include "judging/Checkers.h"
#include "judging/Compilers.h"
#include "judging/Contests.h"
#include "judging/EnvConfig.h"
#include "judging/Exams.h"
#include "judging/FolderLocks.h"
#include "judging/JudgeEngines.h"
#include "judging/Results.h"
#include "judging/SubmissionFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace velkor;

constexpr int kContestants = 40;
constexpr uid_t kFirstUid = 42100;  // accounts without a name: ids are all a folder knows

double Now() {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void Sleep(double Seconds) {
  if (Seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(Seconds));
}

void WriteFile(const std::string& Path, const std::string& Text) { std::ofstream(Path, std::ios::binary) << Text; }

std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WriteAllTo(int Fd, const std::string& Text) {
  for (std::size_t at = 0; at < Text.size();) {
    const ssize_t n = ::write(Fd, Text.data() + at, Text.size() - at);
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

// A right solution that names its version in its first line.
std::string Solution(const std::string& Version) {
  return "# " + Version + "\na, b = map(int, input().split())\nprint(a + b)\n";
}

std::string VersionOf(const std::string& Source) {
  return Source.starts_with("# ") ? Source.substr(2, Source.find('\n') - 2) : "";
}

enum class TWay { Copy, Rename, Slow, SameName };

// One contestant's hour, in its own process: Count hand-ins at random
// moments within Seconds, one way after another, each noted in Notes as
// "<version> <completion time>".
void Contestant(int Index, const std::string& Submit, const std::string& Notes, int Count, double Seconds) {
  if (::geteuid() == 0) {
    const uid_t id = kFirstUid + static_cast<uid_t>(Index);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(id, id, id) != 0 || ::setresuid(id, id, id) != 0) ::_exit(2);
  }
  std::mt19937 random(static_cast<unsigned>(Index * 7919 + 17));
  std::uniform_real_distribution<double> share(0.2, 1.8);
  const std::string cname = "C" + std::to_string(100 + Index);
  std::ofstream notes(Notes);
  const double start = Now();
  std::string sameName;
  for (int k = 0; k < Count; ++k) {
    Sleep(start + Seconds * (k + share(random) / 2) / Count - Now());
    const std::string version = cname + "-" + std::to_string(k);
    const std::string text = Solution(version);
    const TWay way = static_cast<TWay>((Index + k) % 4);
    std::string name = "h" + std::to_string(k) + "[" + cname + "][A].py";
    if (way == TWay::SameName) {
      // The name of an earlier hand-in, once that one was taken away (or,
      // where files stay, once it was answered).
      name = sameName.empty() ? name : sameName;
      for (int wait = 0; wait < 600 && fs::exists(Submit + "/" + name) &&
                         !fs::exists(Submit + "/Logs/" + name + ".log");
           ++wait)
        Sleep(0.1);
    }
    sameName = name;
    const std::string path = Submit + "/" + name;
    if (way == TWay::Rename) {
      const std::string temp = Submit + "/." + cname + "-" + std::to_string(k) + ".tmp";
      WriteFile(temp, text);
      ::rename(temp.c_str(), path.c_str());
    } else {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0) ::_exit(3);
      if (way == TWay::Slow) {
        const std::size_t third = text.size() / 3;
        for (int piece = 0; piece < 3; ++piece) {
          if (piece > 0) Sleep(share(random));
          WriteAllTo(fd, text.substr(piece * third, piece == 2 ? std::string::npos : third));
        }
      } else {
        WriteAllTo(fd, text);
      }
      ::close(fd);
    }
    char line[64];
    std::snprintf(line, sizeof line, "%.6f", Now());
    notes << version << " " << line << std::endl;
  }
  ::_exit(0);
}

struct TContestHour {
  explicit TContestHour(const std::string& Root) {
    const std::string tasks = Root + "/Tasks", contestants = Root + "/Contestants";
    for (int t = 0; t < 2; ++t) {
      const std::string dir = tasks + "/A/" + std::to_string(1 + t);
      fs::create_directories(dir);
      WriteFile(dir + "/A.INP", std::to_string(t) + " " + std::to_string(40 + t) + "\n");
      WriteFile(dir + "/A.OUT", std::to_string(40 + 2 * t) + "\n");
    }
    fs::create_directories(contestants);
    Contest.LoadExams(tasks);
    Contest.LoadContestants(contestants);
    TExamInfo* a = Contest.ExamSet().Obj("A");
    a->UseStdIn = a->UseStdOut = true;
    a->EvaluatorName = "CompareTokens.dll";
    a->TimeLimit = 5;
    LoadCheckers(Checkers, VELKOR_JUDGERS_DIR);
  }
  TContestInfo Contest;
  TCompilerConfig Compilers;
  TCheckerSet Checkers;
};

double Median(std::vector<double> Values) {
  if (Values.empty()) return 0;
  std::sort(Values.begin(), Values.end());
  return Values[Values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int handIns = argc > 1 ? std::max(1, std::atoi(argv[1])) : 6;
  const double minutes = argc > 2 ? std::max(0.5, std::atof(argv[2])) : 3;
  static const char* args[] = {"bench_online_hour"};
  SystemInfoInit(1, args);
  FileUtilsInit();
  EnvConfig = std::make_unique<TEnvConfig>();
  const char* tmp = std::getenv("TMPDIR");
  std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/velkor-online-hour-XXXXXX";
  if (!::mkdtemp(base.data())) return 1;
  ::chmod(base.c_str(), 0755);
  const std::string submit = base + "/Submit", notes = base + "/notes";
  fs::create_directories(submit);
  fs::create_directories(notes);
  ::chmod(submit.c_str(), 01777);
  ::chmod(notes.c_str(), 01777);

  TContestHour hour(base);
  if (const std::string refusal = TakeSubmissionFolder(submit); !refusal.empty()) {
    std::fprintf(stderr, "%s\n", refusal.c_str());
    return 1;
  }
  std::vector<pid_t> writers;
  for (int i = 0; i < kContestants; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) Contestant(i, submit, notes + "/" + std::to_string(i), handIns, minutes * 60);
    writers.push_back(pid);
  }

  // The judging, as the main window drives it: a pass a second.
  std::map<std::string, std::vector<double>> judgedAt;  // version -> ends of its judgings
  TOnlineJudgeHooks hooks;
  hooks.Judge = [&](TQueue<TJudgePair>& Queue) {
    std::vector<std::string> versions;
    for (const TJudgePair& p : Queue)
      versions.push_back(VersionOf(ReadFile(hour.Contest.ResultSet().Dir() + p.CName + "/A.py")));
    TJudgeEngine engine(hour.Contest, hour.Compilers, hour.Checkers);
    engine.Run(Queue);
    for (const std::string& v : versions) judgedAt[v].push_back(Now());
  };
  std::size_t running = writers.size();
  std::vector<std::string> told;
  const double deadline = Now() + minutes * 60 + 600;
  for (double next = Now(); Now() < deadline;) {
    Sleep(next - Now());
    next = std::max(next + 1, Now());
    for (pid_t& pid : writers)
      if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == pid) {
        pid = 0;
        --running;
      }
    try {
      const TOnlinePassReport report = JudgeSubmissionPass(hour.Contest, submit, hooks);
      told.insert(told.end(), report.Told.begin(), report.Told.end());
    } catch (const std::exception& e) {
      told.push_back(e.what());
    }
    if (running == 0 && !SubmissionsWaiting(hour.Contest, submit)) break;
  }

  // What was handed in, against what was judged and what stayed.
  int total = 0, lost = 0, twice = 0, older = 0;
  double first = 1e300, last = 0;
  std::vector<double> latencies;
  for (int i = 0; i < kContestants; ++i) {
    std::ifstream in(notes + "/" + std::to_string(i));
    std::string version, lastVersion;
    double completed = 0;
    while (in >> version >> completed) {
      ++total;
      lastVersion = version;
      first = std::min(first, completed);
      const auto it = judgedAt.find(version);
      if (it == judgedAt.end()) {
        ++lost;
        continue;
      }
      twice += it->second.size() > 1 ? 1 : 0;
      latencies.push_back(it->second.front() - completed);
      last = std::max(last, it->second.front());
    }
    const std::string source = hour.Contest.ResultSet().Dir() + "C" + std::to_string(100 + i) + "/A.py";
    if (!lastVersion.empty() && VersionOf(ReadFile(source)) != lastVersion) ++older;
  }
  const double perMinute = last > first ? (total - lost) * 60 / (last - first) : 0;
  std::printf("online hour: %d submissions from %d accounts over %.1f minutes (%s)\n", total, kContestants, minutes,
              ::geteuid() == 0 ? "one account each" : "all of this account");
  std::printf("  judged per minute:               %.1f\n", perMinute);
  std::printf("  completion to log, median:       %.2f s\n", Median(latencies));
  std::printf("  completion to log, maximum:      %.2f s\n",
              latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end()));
  std::printf("  lost (never judged):             %d\n", lost);
  std::printf("  ended with an older version:     %d\n", older);
  std::printf("  judged more than once:           %d\n", twice);
  for (const std::string& t : told) std::printf("  told: %s\n", t.c_str());
  ReleaseFolderLocks();
  std::error_code ec;
  fs::remove_all(base, ec);
  return lost == 0 && older == 0 ? 0 : 1;
}
