// A judge in a child process of its own, for tests of what a judge killed
// outright leaves behind.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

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

}  // namespace velkor::testing
