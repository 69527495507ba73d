// A judge in a child process of its own, and the run groups a judge holds,
// for tests of what a judge killed outright leaves behind.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/ControlGroups.h"

namespace velkor::testing {

// Runs work in a child process, which exits with 0 when it returns; the
// child is killed outright by Kill or, should the test stop early, when the
// ForkedJudge goes.
class ForkedJudge {
 public:
  explicit ForkedJudge(const std::function<void()>& work) : pid_(fork()) {
    if (pid_ == 0) {
      work();
      _exit(0);
    }
  }
  ForkedJudge(const ForkedJudge&) = delete;
  ForkedJudge& operator=(const ForkedJudge&) = delete;
  ~ForkedJudge() { Kill(); }

  pid_t Pid() const { return pid_; }
  // Waits for the judge to end on its own: whether it exited with 0.
  bool Succeeded() {
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return false;
    pid_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_;
};

// Paths of the run groups in Velkor's own groups that belong to the judge
// of this pid: a killed judge's are there until the next start sweeps them.
inline std::vector<std::string> RunGroupsOf(pid_t pid) {
  std::vector<std::string> found;
  const std::string prefix = "velkor-" + std::to_string(pid) + "-";
  for (const std::string& folder : platform::PrepareControlGroups().Folders)
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
  return found;
}

}  // namespace velkor::testing
