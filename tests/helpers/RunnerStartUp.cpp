// Velkor's runner in a process of its own, as Velkor starts it: says on
// standard error what Velkor says at start-up about the guarantees runs
// cannot get here, then runs the command line given (if any) and prints on
// standard output, a line each, what the jury reads of it: the exit code,
// the message (its lines as they are), the containment error, then the
// errno and refused step of the check of a run's view. The runner tests
// start it where runs cannot be made (inside a chroot), where a test's own
// process would carry what it prepared outside.
#include <cstdio>
#include <string>

#include "core/ExecRoutines.h"

int main(int argc, char** argv) {
  velkor::PrepareExecRunner();
  if (argc < 2) return 0;
  velkor::TExecEngine engine;
  engine.SetCmd(argv[1]);
  engine.Execute();
  std::string refused;
  const int err = velkor::platform::CheckRunView("", &refused);
  std::printf("%lld\n%s\n%s\n%d\n%s\n", static_cast<long long>(engine.ExitCode()), engine.ExitCodeMsg().c_str(),
              engine.ContainmentError().c_str(), err, refused.c_str());
  return 0;
}
