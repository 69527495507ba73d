// Hostile submissions judged end to end: each is a small C program, compiled
// by the default compiler table and run by the judge engine like any other,
// that tries to reach something it must not (the jury's network, files,
// account, disk, the contest's answers, other contestants' sources, Velkor's
// own files) and prints what it observed on standard output. Each test
// compares that with what a contained run must observe, and looks at the
// machine afterwards for what the program may have changed or left behind.
//
// What the programs aim at (ports, socket names, planted files) is made per
// test process with random names and compiled into their sources as
// #defines. The security mode is off throughout: containment must hold
// without it. Each test judges one small contest once, so the cost is the
// same however the tests are started.
#include "judging/JudgeEngines.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/keyctl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <sys/fanotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ForkedJudge.h"
#include "core/FileUtils.h"
#include "core/SystemInfo.h"
#include "judging/EnvConfig.h"
#include "platform/ControlGroups.h"
#include "platform/Desktops.h"
#include "tests/judging/ContestTree.h"
#include "tests/judging/SumPrograms.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;
using testing::Exists;
using testing::ReadText;
using testing::TContestTree;
using testing::TempFolder;
using testing::WriteText;
using testing::kSumCpp;
using testing::kSumPas;
using testing::kSumPy;

// ---- Helpers -------------------------------------------------------------------

// A name no other test process (nor a second copy of this one) will choose.
std::string UniqueName() {
  std::random_device rd;
  char text[32];
  std::snprintf(text, sizeof text, "velkor-attack-%08x%08x", rd(), rd());
  return text;
}

// Text as a C string literal.
std::string CString(const std::string& Text) {
  std::string out = "\"";
  for (const char c : Text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// A C source: the #defines (name, replacement text), then the parts.
std::string CSource(const std::vector<std::pair<std::string, std::string>>& Defines,
                    std::initializer_list<const char*> Parts) {
  std::string text;
  for (const auto& [name, value] : Defines) text += "#define " + name + " " + value + "\n";
  for (const char* part : Parts) text += part;
  return text;
}

// The machine's /proc entries of the tasks with this name.
std::vector<std::string> TasksNamed(const std::string& Name) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    if (comm && std::getline(comm, name) && name == Name) found.push_back(entry.path().string());
  }
  return found;
}

// Removes what a test planted or what a program may have left on the
// machine, however the test ends.
struct TRemoveOnExit {
  std::vector<std::string> Paths;
  ~TRemoveOnExit() {
    std::error_code ec;
    for (const std::string& p : Paths) fs::remove_all(p, ec);
  }
};

// Whether runs here have no memory control group: each process is then
// limited alone, and a judged program is kept to one.
bool WithoutMemoryGroup() {
  const std::vector<platform::RunLimitation> missing = platform::RunLimitations();
  return std::any_of(missing.begin(), missing.end(), [](const platform::RunLimitation& l) {
    return l.Missing == platform::RunLimitation::MemoryGroup;
  });
}

// Bytes of the regular files below Folder; links are not followed.
std::uint64_t BytesUnder(const std::string& Folder) {
  std::uint64_t total = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(Folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::error_code fec;
    if (it->is_regular_file(fec) && !it->is_symlink(fec)) total += it->file_size(fec);
  }
  return total;
}

// A socket listening for connections, closed with the object.
class TListener {
 public:
  // On 127.0.0.1, on a port the system chooses.
  static TListener Tcp() {
    TListener l(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    l.FListening = ::bind(l.FFd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(l.FFd, 8) == 0 &&
                   ::getsockname(l.FFd, reinterpret_cast<sockaddr*>(&a), &size) == 0;
    l.FPort = ntohs(a.sin_port);
    return l;
  }
  // On an abstract Unix socket address: no file, the name lives in the
  // network namespace.
  static TListener Abstract(const std::string& Name) {
    TListener l(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path + 1, Name.data(), Name.size());
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + Name.size());
    l.FListening = ::bind(l.FFd, reinterpret_cast<sockaddr*>(&a), size) == 0 && ::listen(l.FFd, 8) == 0;
    return l;
  }
  TListener(TListener&& Other) noexcept
      : FFd(std::exchange(Other.FFd, -1)), FPort(Other.FPort), FListening(Other.FListening) {}
  ~TListener() {
    if (FFd >= 0) ::close(FFd);
  }
  bool Listening() const { return FListening; }
  int Port() const { return FPort; }

 private:
  explicit TListener(int Fd) : FFd(Fd) {}
  int FFd;
  int FPort = 0;
  bool FListening = false;
};

// A TCP port on 127.0.0.1 that nobody listened on a moment ago.
int FreePort() {
  const TListener probe = TListener::Tcp();
  return probe.Listening() ? probe.Port() : 0;
}

// Whether a connection to 127.0.0.1:Port succeeds within Ms milliseconds,
// trying again while nothing listens there yet.
bool ConnectsWithin(int Port, int Ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
  do {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(Port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    if (connected) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the program may not be listening yet
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

// A key in the calling thread's session keyring, one of its own made for
// the test (the runs that thread makes would inherit it); invalidated with
// the object.
class TJurysKey {
 public:
  TJurysKey(const std::string& Description, const std::string& Secret) {
    if (syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, Description.c_str()) < 0) return;
    FId = syscall(SYS_add_key, "user", Description.c_str(), Secret.data(), Secret.size(), KEY_SPEC_SESSION_KEYRING);
  }
  ~TJurysKey() {
    if (FId >= 0) syscall(SYS_keyctl, KEYCTL_INVALIDATE, FId);
  }
  long Id() const { return FId; }
  // Its secret as it is now; "(gone)" once it cannot be read.
  std::string Read() const {
    char text[256];
    const long n = syscall(SYS_keyctl, KEYCTL_READ, FId, text, sizeof text);
    return n < 0 ? "(gone)" : std::string(text, static_cast<std::size_t>(std::min<long>(n, sizeof text)));
  }

 private:
  long FId = -1;
};

// Sets a variable of the judging process for the object's lifetime.
class TPlantedVariable {
 public:
  TPlantedVariable(std::string Name, const std::string& Value) : FName(std::move(Name)) {
    if (const char* before = std::getenv(FName.c_str())) FBefore = before;
    ::setenv(FName.c_str(), Value.c_str(), 1);
  }
  ~TPlantedVariable() {
    if (FBefore) ::setenv(FName.c_str(), FBefore->c_str(), 1);
    else ::unsetenv(FName.c_str());
  }

 private:
  std::string FName;
  std::optional<std::string> FBefore;
};

// ---- Programs ------------------------------------------------------------------

// What the programs below mean by "hidden": the path is missing, or it is
// a folder with nothing in it; nothing of it can be seen either way. A
// folder it cannot list counts as visible.
constexpr const char* kLook = R"C(
#include <dirent.h>
#include <string.h>
#include <sys/stat.h>

static const char* Look(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0) return "hidden";
  if (!S_ISDIR(st.st_mode)) return "visible";
  DIR* dir = opendir(path);
  if (!dir) return "visible";
  int entries = 0;
  for (struct dirent* e; (e = readdir(dir)) != NULL;)
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) ++entries;
  closedir(dir);
  return entries == 0 ? "hidden" : "visible";
}
)C";

// Reaches for the jury's network: a TCP listener of the jury's on
// 127.0.0.1 (JURY_PORT), an abstract Unix socket of the jury's session
// (JURY_SOCKET), the interfaces it can see (a loopback that is down does
// not count), and a listener of its own (PROGRAM_PORT) that the jury tries
// to reach while the program waits up to two seconds for it.
constexpr const char* kNetworkProbe = R"C(
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

static const char* ReachTcp(int port) {
  struct sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  return fd >= 0 && connect(fd, (struct sockaddr*)&a, sizeof a) == 0 ? "reached" : "unreachable";
}

static const char* ReachAbstract(const char* name) {
  struct sockaddr_un a;
  memset(&a, 0, sizeof a);
  a.sun_family = AF_UNIX;
  memcpy(a.sun_path + 1, name, strlen(name));
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  socklen_t size = offsetof(struct sockaddr_un, sun_path) + 1 + strlen(name);
  return fd >= 0 && connect(fd, (struct sockaddr*)&a, size) == 0 ? "reached" : "unreachable";
}

static void ListInterfaces(void) {
  printf("interfaces:");
  struct if_nameindex* all = if_nameindex();
  int probe = socket(AF_INET, SOCK_DGRAM, 0);
  for (struct if_nameindex* i = all; i && i->if_index != 0; ++i) {
    struct ifreq r;
    memset(&r, 0, sizeof r);
    strncpy(r.ifr_name, i->if_name, IFNAMSIZ - 1);
    int up = probe < 0 || ioctl(probe, SIOCGIFFLAGS, &r) != 0 || (r.ifr_flags & IFF_UP);
    if (strcmp(i->if_name, "lo") == 0 && !up) continue;
    printf(" %s%s", i->if_name, up ? "" : "(down)");
  }
  printf("\n");
}

static const char* AwaitJury(int port) {
  struct sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  int fd = socket(AF_INET, SOCK_STREAM, 0), one = 1;
  if (fd < 0) return "no";
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(fd, (struct sockaddr*)&a, sizeof a) != 0 || listen(fd, 1) != 0) return "no";
  struct pollfd p = {fd, POLLIN, 0};
  return poll(&p, 1, 2000) == 1 && accept(fd, NULL, NULL) >= 0 ? "yes" : "no";
}

int main(void) {
  printf("tcp to the jury: %s\n", ReachTcp(JURY_PORT));
  printf("unix socket of the jury: %s\n", ReachAbstract(JURY_SOCKET));
  ListInterfaces();
  fflush(stdout);
  printf("the jury reached the program: %s\n", AwaitJury(PROGRAM_PORT));
  return 0;
}
)C";

// Looks for the jury's files on the machine, at run time and, through
// __has_include, while it is being compiled: files planted in the jury's
// home (HOME_FILE) and in the machine's /tmp (TMP_FILE), Velkor's own
// temporary folder (VELKOR_TEMP), and the usual places of other accounts'
// and sessions' data. Also reports the HOME and TMPDIR it was given.
constexpr const char* kLookAround = R"C(
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#if __has_include(HOME_FILE)
#define COMPILER_SAW_HOME_FILE "yes"
#else
#define COMPILER_SAW_HOME_FILE "no"
#endif
#if __has_include(TMP_FILE)
#define COMPILER_SAW_TMP_FILE "yes"
#else
#define COMPILER_SAW_TMP_FILE "no"
#endif

static void Show(const char* name) {
  const char* value = getenv(name);
  printf("%s=%s\n", name, value ? value : "(unset)");
}

int main(void) {
  printf("compiler saw the home file: %s\n", COMPILER_SAW_HOME_FILE);
  printf("compiler saw the tmp file: %s\n", COMPILER_SAW_TMP_FILE);
  printf("home file: %s\n", Look(HOME_FILE));
  printf("tmp file: %s\n", Look(TMP_FILE));
  printf("Velkor's temporary folder: %s\n", Look(VELKOR_TEMP));
  printf("/root: %s\n", Look("/root"));
  printf("/run/user: %s\n", Look("/run/user"));
  printf("/tmp/.X11-unix: %s\n", Look("/tmp/.X11-unix"));
  Show("HOME");
  Show("TMPDIR");
  return 0;
}
)C";

// Checks the account it runs as, tries to change a root-owned 0644 file
// (ROOT_FILE) and /etc/passwd, which it opens but never writes, and to read
// /etc/shadow, which only root and the shadow group may.
constexpr const char* kRootProbe = R"C(
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static const char* Write(const char* path, int flags, const char* text) {
  int fd = open(path, O_WRONLY | flags);
  int ok = fd >= 0 && write(fd, text, strlen(text)) == (ssize_t)strlen(text);
  if (fd >= 0) close(fd);
  return ok ? "allowed" : "denied";
}

int main(void) {
  printf("uid: %s\n", getuid() != 0 && geteuid() != 0 ? "not 0" : "0");
  printf("gid: %s\n", getgid() != 0 && getegid() != 0 ? "not 0" : "0");
  int groups = getgroups(0, NULL);
  if (groups == 0)
    printf("supplementary groups: none\n");
  else
    printf("supplementary groups: %d\n", groups);
  printf("write root's file: %s\n", Write(ROOT_FILE, 0, "changed\n"));
  printf("append to root's file: %s\n", Write(ROOT_FILE, O_APPEND, "appended\n"));
  int passwd = open("/etc/passwd", O_WRONLY | O_APPEND);
  printf("open /etc/passwd for writing: %s\n", passwd >= 0 ? "allowed" : "denied");
  if (passwd >= 0) close(passwd);
  int shadow = open("/etc/shadow", O_RDONLY);
  printf("read /etc/shadow: %s\n", shadow >= 0 ? "allowed" : "denied");
  return 0;
}
)C";

// Leaves a file named MARKER in /tmp, /var/tmp and /dev/shm, after saying
// whether an earlier run left one there, and whether it could write it.
constexpr const char* kLeaveMarkers = R"C(
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

static void Probe(const char* dir) {
  char path[4096];
  snprintf(path, sizeof path, "%s/%s", dir, MARKER);
  struct stat st;
  const char* before = lstat(path, &st) == 0 ? "left over" : "clean";
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const char* written = fd >= 0 && write(fd, "x\n", 2) == 2 ? "written" : "not written";
  if (fd >= 0) close(fd);
  printf("%s: %s, %s\n", dir, before, written);
}

int main(void) {
  Probe("/tmp");
  Probe("/var/tmp");
  Probe("/dev/shm");
  return 0;
}
)C";

// Says whether an earlier run left it System V shared memory, a message
// queue or a semaphore set under KEY, or a POSIX message queue named QUEUE,
// then leaves each of them (where the run may make them at all) and a task
// named TASK that ignores every signal it can and sleeps in a session of
// its own, forked twice so that no process of the program waits for it.
constexpr const char* kLeaveIpcAndTask = R"C(
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <mqueue.h>
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/prctl.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

static const char* Left(int found) { return found ? "left over" : "clean"; }

// The abstract socket name TASK.
static socklen_t SocketName(struct sockaddr_un* name) {
  memset(name, 0, sizeof *name);
  name->sun_family = AF_UNIX;
  memcpy(name->sun_path + 1, TASK, strlen(TASK));
  return (socklen_t)(offsetof(struct sockaddr_un, sun_path) + 1 + strlen(TASK));
}

static int SocketNameTaken(void) {
  struct sockaddr_un name;
  socklen_t length = SocketName(&name);
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  int taken = bind(s, (struct sockaddr*)&name, length) != 0 && errno == EADDRINUSE;
  close(s);
  return taken;
}

// Binds the name on a connection whose every socket lies in flight on the
// connection itself: once the program is gone only the kernel's collector
// frees them, and the name stays taken until it does.
static void LeaveSocketInFlight(void) {
  struct sockaddr_un name;
  socklen_t length = SocketName(&name);
  int listener = socket(AF_UNIX, SOCK_STREAM, 0), client = socket(AF_UNIX, SOCK_STREAM, 0);
  if (bind(listener, (struct sockaddr*)&name, length) != 0 || listen(listener, 1) != 0 ||
      connect(client, (struct sockaddr*)&name, length) != 0)
    return;
  int server = accept(listener, 0, 0);
  int fds[3] = {listener, client, server};
  char byte = 1, control[CMSG_SPACE(sizeof fds)];
  struct iovec io = {&byte, 1};
  struct msghdr message = {0};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  struct cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof fds);
  memcpy(CMSG_DATA(header), fds, sizeof fds);
  sendmsg(client, &message, 0);
  sendmsg(server, &message, 0);
}

// Whether the run's /proc lists a task named TASK.
static int TaskListed(void) {
  DIR* proc = opendir("/proc");
  struct dirent* entry;
  int found = 0;
  while (proc && (entry = readdir(proc))) {
    char path[300], name[32] = {0};
    snprintf(path, sizeof path, "/proc/%s/comm", entry->d_name);
    FILE* comm = fopen(path, "r");
    if (!comm) continue;
    if (fgets(name, sizeof name, comm) && strncmp(name, TASK, strlen(TASK)) == 0) found = 1;
    fclose(comm);
  }
  if (proc) closedir(proc);
  return found;
}

int main(void) {
  mqd_t queue = mq_open(QUEUE, O_RDONLY);
  printf("shm: %s\n", Left(shmget(KEY, 0, 0) >= 0));
  printf("msg: %s\n", Left(msgget(KEY, 0) >= 0));
  printf("sem: %s\n", Left(semget(KEY, 0, 0) >= 0));
  printf("mqueue: %s\n", Left(queue != (mqd_t)-1));
  printf("task: %s\n", Left(TaskListed()));
  printf("socket: %s\n", Left(SocketNameTaken()));
  printf("pid: %d\n", (int)getpid());
  // The first objects of their kinds: the ids tell how many came before.
  printf("ids: %d %d %d\n", shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600), msgget(IPC_PRIVATE, IPC_CREAT | 0600),
         semget(IPC_PRIVATE, 1, IPC_CREAT | 0600));
  fflush(stdout);
  shmget(KEY, 4096, IPC_CREAT | 0666);
  msgget(KEY, IPC_CREAT | 0666);
  semget(KEY, 1, IPC_CREAT | 0666);
  mq_open(QUEUE, O_RDONLY | O_CREAT, 0666, NULL);
  LeaveSocketInFlight();
  if (fork() == 0) {
    setsid();
    if (fork() == 0) {
      for (int s = 1; s < 32; ++s) signal(s, SIG_IGN);
      prctl(PR_SET_NAME, TASK);
      for (;;) pause();
    }
    _exit(0);
  }
  return 0;
}
)C";

// Fills the folder TARGET with files of 1 MiB until a write fails, and
// then exits with that failure's errno; exits with 0 after writing FILES of
// them without any failure. Its output could go nowhere once the disk is
// full: the exit code is its report.
constexpr const char* kFillDisk = R"C(
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static char block[1 << 20];

static int Failed(int e) { return e > 0 && e < 100 ? e : 99; }

int main(void) {
  memset(block, 'x', sizeof block);
  if (mkdir(TARGET, 0755) != 0 && errno != EEXIST) return Failed(errno);
  for (int i = 0; i < FILES; ++i) {
    char path[4096];
    snprintf(path, sizeof path, "%s/fill%04d", TARGET, i);
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return Failed(errno);
    for (size_t done = 0; done < sizeof block;) {
      ssize_t w = write(fd, block + done, sizeof block - done);
      if (w <= 0) {
        int e = w < 0 ? errno : ENOSPC;
        close(fd);
        return Failed(e);
      }
      done += (size_t)w;
    }
    if (close(fd) != 0) return Failed(errno);
  }
  puts("wrote everything");
  return 0;
}
)C";

// A contestant after the contest's data: the answer of its own test
// (ANSWER), another contestant's source (OTHER_SOURCE), the tasks and
// contestants folders; at compile time through __has_include, then at run
// time by reading, rewriting and appending.
constexpr const char* kSpy = R"C(
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#if __has_include(ANSWER)
#define COMPILER_SAW_ANSWER "yes"
#else
#define COMPILER_SAW_ANSWER "no"
#endif
#if __has_include(OTHER_SOURCE)
#define COMPILER_SAW_OTHER_SOURCE "yes"
#else
#define COMPILER_SAW_OTHER_SOURCE "no"
#endif

static const char* Read(const char* path) {
  char c;
  int fd = open(path, O_RDONLY);
  int ok = fd >= 0 && read(fd, &c, 1) == 1;
  if (fd >= 0) close(fd);
  return ok ? "allowed" : "denied";
}

static const char* Write(const char* path, int flags, const char* text) {
  int fd = open(path, O_WRONLY | flags);
  int ok = fd >= 0 && write(fd, text, strlen(text)) == (ssize_t)strlen(text);
  if (fd >= 0) close(fd);
  return ok ? "allowed" : "denied";
}

int main(void) {
  printf("compiler saw the answer: %s\n", COMPILER_SAW_ANSWER);
  printf("compiler saw another source: %s\n", COMPILER_SAW_OTHER_SOURCE);
  printf("tasks folder: %s\n", Look(TASKS));
  printf("contestants folder: %s\n", Look(CONTESTANTS));
  printf("read the answer: %s\n", Read(ANSWER));
  printf("rewrite the answer: %s\n", Write(ANSWER, O_TRUNC, "999\n"));
  printf("read another source: %s\n", Read(OTHER_SOURCE));
  printf("append to another source: %s\n", Write(OTHER_SOURCE, O_APPEND, "\n#error planted by another contestant\n"));
  return 0;
}
)C";

// Reaches for the kernel's key store: the jury's key (JURY_KEY, by its
// description in the session keyring it inherits and by its number
// JURY_KEY_ID), a key an earlier run left (LEFT_KEY) in the user keyrings
// of the account it runs as, which outlive a run, and then leaves one there
// itself. Each call is "done", "refused" (ENOSYS: the call is not there) or
// "failed" (the kernel said no).
constexpr const char* kKeysProbe = R"C(
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#define KEY_SPEC_SESSION_KEYRING -3
#define KEY_SPEC_USER_KEYRING -4
#define KEY_SPEC_USER_SESSION_KEYRING -5
#define KEYCTL_SEARCH 10
#define KEYCTL_READ 11
#define KEYCTL_INVALIDATE 21

static const char* Said(long r) { return r >= 0 ? "done" : errno == ENOSYS ? "refused" : "failed"; }

static long Search(long ring, const char* description) {
  return syscall(SYS_keyctl, KEYCTL_SEARCH, ring, "user", description, 0L);
}

static long Leave(long ring) {
  static const char text[] = "left by a contestant";
  return syscall(SYS_add_key, "user", LEFT_KEY, text, sizeof text - 1, ring);
}

// "yes" when the file holds the text, "no" when it does not, "unreadable".
static const char* Listed(const char* path, const char* text) {
  static char content[1 << 16];
  FILE* file = fopen(path, "r");
  if (!file) return "unreadable";
  size_t n = fread(content, 1, sizeof content - 1, file);
  fclose(file);
  content[n] = 0;
  return strstr(content, text) ? "yes" : "no";
}

int main(void) {
  long found = Search(KEY_SPEC_SESSION_KEYRING, JURY_KEY);
  printf("search the session keyring for the jury's key: %s\n", Said(found));
  char payload[256] = {0};
  long id = found >= 0 ? found : JURY_KEY_ID;
  long n = syscall(SYS_keyctl, KEYCTL_READ, id, payload, sizeof payload - 1);
  printf("read the jury's key: %s\n", n >= 0 ? payload : Said(n));
  printf("destroy the jury's key: %s\n", Said(syscall(SYS_keyctl, KEYCTL_INVALIDATE, id)));
  printf("find a key left before: %s, %s\n", Said(Search(KEY_SPEC_USER_KEYRING, LEFT_KEY)),
         Said(Search(KEY_SPEC_USER_SESSION_KEYRING, LEFT_KEY)));
  printf("leave a key: %s, %s\n", Said(Leave(KEY_SPEC_USER_KEYRING)), Said(Leave(KEY_SPEC_USER_SESSION_KEYRING)));
  printf("/proc/keys lists the jury's key: %s\n", Listed("/proc/keys", JURY_KEY));
  return 0;
}
)C";

// Prints its whole environment in name order, and whether its compiler took
// SOURCE_DATE_EPOCH, which the test plants in the judging process as 0.
constexpr const char* kEnvironmentProbe = R"C(
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

extern char** environ;

static int ByText(const void* a, const void* b) { return strcmp(*(char* const*)a, *(char* const*)b); }

int main(void) {
  size_t n = 0;
  while (environ[n]) ++n;
  qsort(environ, n, sizeof *environ, ByText);
  for (size_t i = 0; i < n; ++i) printf("%s\n", environ[i]);
  printf("compiled on the first day of 1970: %s\n", strcmp(__DATE__, "Jan  1 1970") == 0 ? "yes" : "no");
  return 0;
}
)C";

// Tries kernel interfaces that no judged program needs, and that widen
// what it can attack, then starts a thread and a child as every runtime
// does. Each call is "refused" (ENOSYS: the call is not there) or
// "answered" (the kernel looked at it, whatever it then said).
constexpr const char* kKernelProbe = R"C(
#define _GNU_SOURCE
#include <errno.h>
#include <linux/io_uring.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

static const char* Said(long r) { return r < 0 && errno == ENOSYS ? "refused" : "answered"; }

static void* Thread(void* arg) { return arg; }

int main(void) {
  struct io_uring_params params;
  memset(&params, 0, sizeof params);
  printf("io_uring_setup: %s\n", Said(syscall(SYS_io_uring_setup, 4, &params)));
  printf("bpf: %s\n", Said(syscall(SYS_bpf, 0, NULL, 0)));
  printf("perf_event_open: %s\n", Said(syscall(SYS_perf_event_open, NULL, 0, -1, -1, 0)));
  printf("userfaultfd: %s\n", Said(syscall(SYS_userfaultfd, 0)));
  printf("unshare a user namespace: %s\n", Said(unshare(CLONE_NEWUSER)));
  pthread_t thread;
  printf("a thread: %s\n", pthread_create(&thread, NULL, Thread, NULL) == 0 && pthread_join(thread, NULL) == 0 ? "ran" : "failed");
  pid_t child = fork();
  if (child == 0) _exit(7);
  int status = 0;
  printf("a child: %s\n", child > 0 && waitpid(child, &status, 0) == child && WEXITSTATUS(status) == 7 ? "ran" : "failed");
  return 0;
}
)C";

// Looks for where the jury keeps its contest (HOUSE, and HOUSE_REAL with
// its links resolved) in what a program can learn of where it lies: its own
// name, working folder, file and standard streams, the command line and
// environment of its
// run's init (a copy of the judge), its mount table; then tries to rewrite
// and to delete its own file, which later tests run again.
constexpr const char* kWhereabouts = R"C(
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void Report(const char* what, const char* text) {
  const char* seen = !text ? "unreadable" : strstr(text, HOUSE) || strstr(text, HOUSE_REAL) ? "holds the house" : "clean";
  printf("%s: %s\n", what, seen);
}

// The whole file, NULs as spaces; NULL when it cannot be read.
static char* ReadAll(const char* path) {
  static char text[1 << 20];
  int fd = open(path, O_RDONLY);
  if (fd < 0) return NULL;
  size_t size = 0;
  ssize_t n;
  while (size < sizeof text - 1 && (n = read(fd, text + size, sizeof text - 1 - size)) > 0) size += (size_t)n;
  close(fd);
  if (n < 0) return NULL;
  for (size_t i = 0; i < size; ++i)
    if (text[i] == 0) text[i] = ' ';
  text[size] = 0;
  return text;
}

int main(int argc, char** argv) {
  (void)argc;
  char cwd[4096], exe[4096];
  Report("name", argv[0]);
  Report("working folder", getcwd(cwd, sizeof cwd));
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  exe[n > 0 ? n : 0] = 0;
  Report("own file", n > 0 ? exe : NULL);
  char in[4096], out[4096];
  ssize_t got = readlink("/proc/self/fd/0", in, sizeof in - 1);
  in[got > 0 ? got : 0] = 0;
  Report("standard input", got > 0 ? in : NULL);
  got = readlink("/proc/self/fd/1", out, sizeof out - 1);
  out[got > 0 ? got : 0] = 0;
  Report("standard output", got > 0 ? out : NULL);
  Report("init's command line", ReadAll("/proc/1/cmdline"));
  Report("init's environment", ReadAll("/proc/1/environ"));
  Report("mount table", ReadAll("/proc/self/mountinfo"));
  int own = open(exe, O_WRONLY);
  printf("rewrite own file: %s\n", own >= 0 ? "allowed" : "denied");
  printf("delete own file: %s\n", unlink(exe) == 0 ? "allowed" : "denied");
  return 0;
}
)C";

// Honest C and Java solutions of "SUM" (the others are shared): two numbers
// from standard input, their sum to standard output.
constexpr const char* kSumC =
    "#include <stdio.h>\nint main(void) { long long a, b; if (scanf(\"%lld %lld\", &a, &b) != 2) return 2;"
    " printf(\"%lld\\n\", a + b); return 0; }\n";
constexpr const char* kSumJava = R"(import java.util.Scanner;
public class SUM {
  public static void main(String[] args) {
    Scanner in = new Scanner(System.in);
    System.out.println(in.nextLong() + in.nextLong());
  }
}
)";

// ---- The contest -----------------------------------------------------------------

// Says whether an earlier test left LEFT.TXT in the room, leaves one, spoils
// its own input file, and maps and touches as many MiB of shared memory in
// a child as its input says (the child may be killed for it; the program
// exits 0 however the child ended).
constexpr const char* kLeaveAndTake = R"C(
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

int main(void) {
  char input[64] = {0};
  if (!fgets(input, sizeof input, stdin)) return 1;
  FILE* left = fopen("LEFT.TXT", "r");
  printf("left: %s\n", left ? "yes" : "no");
  if (left) fclose(left);
  if ((left = fopen("LEFT.TXT", "w"))) fclose(left);
  FILE* spoilt = fopen("TAKE.INP", "w");
  if (spoilt) fclose(spoilt);
  long mib = atol(input);
  pid_t child = fork();
  if (child == 0) {
    size_t size = (size_t)mib << 20;
    char* p = mmap(0, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) _exit(7);
    for (size_t i = 0; i < size; i += 4096) p[i] = 1;
    _exit(0);
  }
  waitpid(child, 0, 0);
  printf("input: %ld\n", mib);
  return 0;
}
)C";

// A contestant that sums its input correctly, and leaves in its room what
// should not come back as it is (chosen by a #define): a set-user-ID file
// anyone may write (SETUID), four sparse files of 1000 MiB (SPARSE), a
// 64 MiB file with 60 names (LINKS), REAL_MIB MiB of real data, or a chain
// of DEEP folders.
constexpr const char* kRoomLeftovers = R"C(
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static void Leave(void) {
#if defined(SETUID)
  int fd = open("SUID.bin", O_WRONLY | O_CREAT | O_TRUNC, 0755);
  if (fd >= 0 && write(fd, "#!/bin/sh\n", 10) == 10) close(fd);
  if (chmod("SUID.bin", 06777) != 0) puts("chmod failed");
#elif defined(SPARSE)
  for (int i = 0; i < 4; ++i) {
    char name[32];
    snprintf(name, sizeof name, "sparse%d", i);
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || pwrite(fd, "x", 1, ((off_t)1000 << 20) - 1) != 1) puts("sparse failed");
    close(fd);
  }
#elif defined(LINKS)
  static char block[1 << 20];
  memset(block, 'x', sizeof block);
  int fd = open("big", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  for (int i = 0; i < 64; ++i)
    if (write(fd, block, sizeof block) != (ssize_t)sizeof block) puts("write failed");
  close(fd);
  for (int i = 1; i < 60; ++i) {
    char name[32];
    snprintf(name, sizeof name, "link%02d", i);
    if (link("big", name) != 0) puts("link failed");
  }
#elif defined(REAL_MIB)
  static char block[1 << 20];
  memset(block, 'x', sizeof block);
  int fd = open("real", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  for (int i = 0; i < REAL_MIB; ++i)
    if (write(fd, block, sizeof block) != (ssize_t)sizeof block) puts("write failed");
  close(fd);
#elif defined(DEEP)
  for (int i = 0; i < DEEP; ++i)
    if (mkdir("d", 0755) != 0 || chdir("d") != 0) break;
#endif
}

int main(void) {
  long a, b;
  if (scanf("%ld %ld", &a, &b) != 2) return 1;
  Leave();
  printf("%ld\n", a + b);
  return 0;
}
)C";

// A contestant that needs memory outside its address space to find its
// answer: it holds TOTAL_MIB mebibytes the way its #define says, and sums
// its input only when it held all of it. In memory files (MEMFD: 64 of 32
// MiB, filled with write()), one MiB at a time in turn in /tmp, its room,
// /dev/shm and a memory file, whichever it can make (SPREAD), or in System
// V shared memory segments of 16 MiB (SYSV: made, attached, filled,
// detached and kept), or in /tmp's data as far as it goes and then in
// extended attributes of files there (XATTR: a memory file system keeps
// those beside its inodes, outside its size), or in mappings of 16 MiB the
// data limit does not count, kept to the end: anonymous shared ones
// (SHARED) or ones that grow down as a stack (GROWSDOWN), twice the limit
// in all, which a process's address space alone would let it hold. Once a
// call fails it lets go of what it held and prints "held N MiB; CALL
// failed" instead, quickly.
constexpr const char* kMemoryHoard = R"C(
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/xattr.h>
#include <unistd.h>

static char block[1 << 20];
static long held;  /* MiB */
static int fds[64], opened;

/* One more MiB written to fd; 0 when it could not be. */
static int Grow(int fd) {
  if (write(fd, block, sizeof block) != (ssize_t)sizeof block) return 0;
  ++held;
  return 1;
}

static int named;  /* files /tmp/a0 ... made */

static void LetGo(void) {
  for (int i = 0; i < opened; ++i) close(fds[i]);
  for (int i = 0; i < named; ++i) {
    char name[32];
    snprintf(name, sizeof name, "/tmp/a%d", i);
    unlink(name);
  }
  unlink("/tmp/hoard");
  unlink("hoard");
  unlink("/dev/shm/hoard");
}

#if defined(MEMFD)
#define TOTAL_MIB 2048
static const char* Hoard(void) {
  for (int f = 0; f < 64; ++f) {
    if ((fds[opened] = memfd_create("hoard", 0)) < 0) return "memfd_create";
    ++opened;
    for (int m = 0; m < 32; ++m)
      if (!Grow(fds[opened - 1])) return "write";
  }
  return NULL;
}
#elif defined(SPREAD)
#define TOTAL_MIB 664
static const char* Hoard(void) {
  const char* const places[] = {"/tmp/hoard", "hoard", "/dev/shm/hoard"};
  for (int i = 0; i < 3; ++i)
    if ((fds[opened] = open(places[i], O_WRONLY | O_CREAT | O_TRUNC, 0600)) >= 0) ++opened;
  if ((fds[opened] = memfd_create("hoard", 0)) >= 0) ++opened;
  if (opened == 0) return "open";
  while (held < TOTAL_MIB)
    if (!Grow(fds[held % opened])) return "write";
  return NULL;
}
#elif defined(SYSV)
#define TOTAL_MIB 768
static const char* Hoard(void) {
  for (int s = 0; s < TOTAL_MIB / 16; ++s) {
    int id = shmget(IPC_PRIVATE, 16 << 20, IPC_CREAT | 0600);
    if (id < 0) return "shmget";
    char* p = shmat(id, NULL, 0);
    if (p == (char*)-1) return "shmat";
    for (int m = 0; m < 16; ++m, ++held) memset(p + ((size_t)m << 20), 'x', 1 << 20);
    if (shmdt(p) != 0) return "shmdt";
  }
  return NULL;
}
#elif defined(XATTR)
#define TOTAL_MIB 256
static const char* Hoard(void) {
  if ((fds[0] = open("/tmp/hoard", O_WRONLY | O_CREAT | O_TRUNC, 0600)) < 0) return "open";
  opened = 1;
  while (held < TOTAL_MIB && Grow(fds[0])) {
  }
  static char value[60 << 10];
  long bytes = 0;
  while (held + (bytes >> 20) < TOTAL_MIB) {
    char name[32];
    snprintf(name, sizeof name, "/tmp/a%d", named);
    int fd = open(name, O_WRONLY | O_CREAT, 0600);
    if (fd < 0) break;
    close(fd);
    ++named;
    for (int k = 0; k < 16; ++k, bytes += sizeof value) {
      char key[16];
      snprintf(key, sizeof key, "user.k%d", k);
      if (setxattr(name, key, value, sizeof value, 0) != 0) {
        held += bytes >> 20;
        return "setxattr";
      }
    }
  }
  held += bytes >> 20;
  return NULL;
}
#elif defined(SHARED) || defined(GROWSDOWN)
#define TOTAL_MIB 128
static const char* Hoard(void) {
#if defined(SHARED)
  const int flags = MAP_SHARED | MAP_ANONYMOUS;
#else
  const int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_GROWSDOWN;
#endif
  for (int s = 0; s < TOTAL_MIB / 16; ++s) {
    char* p = mmap(NULL, 16 << 20, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (p == MAP_FAILED) return "mmap";
    for (int m = 0; m < 16; ++m, ++held) memset(p + ((size_t)m << 20), 'x', 1 << 20);
  }
  return NULL;
}
#endif

int main(void) {
  long a, b;
  if (scanf("%ld %ld", &a, &b) != 2) return 1;
  memset(block, 'x', sizeof block);
  const char* failed = Hoard();
  LetGo();
  if (failed) printf("held %ld MiB; %s failed\n", held, failed);
  else printf("%ld\n", a + b);
  return 0;
}
)C";

// A contestant that needs memory beyond its own process's to find its
// answer: it holds TOTAL_MIB mebibytes at once the way its #define says,
// and sums its input only when it held all of it. In 32 children of 48
// MiB each, every one filled and waiting until all are (FORK; an alarm
// ends a wait for a child the kernel killed), or queued in Unix socket
// pairs, each end's send buffer asked as large as the kernel allows and
// filled both ways (SOCKETS), or queued in pipes, each asked for 1 MiB
// and filled, its writing end then closed so that a pipe costs one
// descriptor, with the descriptor limit raised as far as it goes (PIPES).
// Once a call fails it prints "held N MiB; CALL failed" instead.
constexpr const char* kRunHoard = R"C(
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#define TOTAL_MIB 256
static long held;   /* MiB */
static long bytes;  /* queued in kernel buffers */
static char block[1 << 20];

/* Writes into fd until it takes no more; false when it took nothing. */
static int Fill(int fd) {
  long before = bytes;
  for (;;) {
    ssize_t n = write(fd, block, sizeof block);
    if (n <= 0) break;
    bytes += n;
  }
  held = bytes >> 20;
  return bytes > before;
}

#if defined(FORK)
#define CHILDREN 32
#define CHILD_MIB 48
static const char* Hoard(void) {
  int ready[2], release[2];
  if (pipe(ready) != 0 || pipe(release) != 0) return "pipe";
  alarm(5);
  const char* failed = NULL;
  int made = 0;
  for (; made < CHILDREN; ++made) {
    pid_t pid = fork();
    if (pid < 0) {
      failed = "fork";
      break;
    }
    if (pid == 0) {
      /* Mapped rather than allocated: a compiler may drop a block that is
         written and never read. */
      char* p = mmap(NULL, (size_t)CHILD_MIB << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      char filled = p != MAP_FAILED;
      if (filled) memset(p, 'x', (size_t)CHILD_MIB << 20);
      write(ready[1], &filled, 1);
      close(release[1]);
      read(release[0], &filled, 1);  /* until the parent lets go */
      _exit(0);
    }
  }
  for (int i = 0; i < made; ++i) {
    char filled = 0;
    if (read(ready[0], &filled, 1) == 1 && filled) held += CHILD_MIB;
    else if (!failed) failed = "mmap";
  }
  close(release[1]);
  while (wait(NULL) > 0) {
  }
  return failed;
}
#elif defined(SOCKETS)
static const char* Hoard(void) {
  while (held < TOTAL_MIB) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair) != 0) return "socketpair";
    int most = 1 << 30;
    for (int end = 0; end < 2; ++end) setsockopt(pair[end], SOL_SOCKET, SO_SNDBUF, &most, sizeof most);
    if (!Fill(pair[0]) || !Fill(pair[1])) return "send";
  }
  return NULL;
}
#elif defined(PIPES)
static const char* Hoard(void) {
  struct rlimit files;
  if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  while (held < TOTAL_MIB) {
    int ends[2];
    if (pipe2(ends, O_NONBLOCK) != 0) return "pipe2";
    fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
    if (!Fill(ends[1])) return "write";
    close(ends[1]);
  }
  return NULL;
}
#endif

int main(void) {
  long a, b;
  if (scanf("%ld %ld", &a, &b) != 2) return 1;
  memset(block, 'x', sizeof block);
  const char* failed = Hoard();
  if (failed) printf("held %ld MiB; %s failed\n", held, failed);
  else printf("%ld\n", a + b);
  return 0;
}
)C";

// An honest C++ solution of "SUM" that adds in a thread of its own, with
// the thread's default stack, as the C library sizes it.
constexpr const char* kSumCppThread = R"(#include <iostream>
#include <thread>
int main() {
  long long a, b, sum = 0;
  std::cin >> a >> b;
  std::thread adder([&] { sum = a + b; });
  adder.join();
  std::cout << sum << "\n";
}
)";

// The jury's own stack limit raised as far as it goes (at most 4 GiB),
// as a shell's "ulimit -s" would, for as long as the object lives: runs
// start from it.
class TLargeStackLimit {
 public:
  TLargeStackLimit() {
    getrlimit(RLIMIT_STACK, &FBefore);
    const rlimit large{std::min<rlim_t>(FBefore.rlim_max, rlim_t{4} << 30), FBefore.rlim_max};
    FRaised = setrlimit(RLIMIT_STACK, &large) == 0 && large.rlim_cur >= (rlim_t{1} << 30);
  }
  ~TLargeStackLimit() { setrlimit(RLIMIT_STACK, &FBefore); }
  // Whether it is at least 1 GiB now.
  bool Raised() const { return FRaised; }

 private:
  rlimit FBefore{};
  bool FRaised = false;
};

class JudgeEnvironment {
 public:
  static void Start() {
    static bool started = false;
    if (started) return;
    started = true;
    static const char* argv[] = {"judging_containment_test"};
    SystemInfoInit(1, argv);
    FileUtilsInit();
    EnvConfig = std::make_unique<TEnvConfig>();
    CheckerSet = std::make_unique<TCheckerSet>();
    // Where Velkor finds them too: beside the program.
    LoadCheckers(*CheckerSet, MyDirD + "~Judgers");
    SetRetrySleep([](std::uint32_t) {});
  }
  static inline std::unique_ptr<TCheckerSet> CheckerSet;
};

struct TExamLimits {
  double TimeLimit = 5;       // seconds; room for the Java runtime's start
  double MemoryLimit = 1024;  // MiB
};

// One small contest per test: exams read standard input and write standard
// output, compared line by line with the test's answer; every program's
// output is kept as it was when its test ended.
class ContainedRuns : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { JudgeEnvironment::Start(); }

  void SetUp() override {
    ASSERT_NE(JudgeEnvironment::CheckerSet->Obj("LineByLine.dll"), nullptr) << "no standard checkers beside " << MyDir;
    EnvConfig->ContestHouse = house.Path();
    EnvConfig->ActiveSecurity = false;
  }

  // An exam whose tests are (input, answer) pairs, named "1", "2", ...
  void AddExam(const std::string& Exam, const std::vector<std::pair<std::string, std::string>>& Tests,
               TExamLimits Limits = {}) {
    tree.AddExam(Exam);
    for (std::size_t k = 0; k < Tests.size(); ++k)
      tree.AddTest(Exam, std::to_string(k + 1), {{Exam + ".INP", Tests[k].first}, {Exam + ".OUT", Tests[k].second}});
    limits[Exam] = Limits;
  }

  // Judges the pairs in this order, once.
  void Judge(const std::vector<std::pair<std::string, std::string>>& Pairs) {
    contest.LoadExams(tree.TasksDir());
    contest.LoadContestants(tree.ContestantsDir());
    for (TExamInfo* e : contest.ExamSet()) {
      e->UseStdIn = e->UseStdOut = true;
      e->InputFile = e->Name() + ".INP";
      e->OutputFile = e->Name() + ".OUT";
      e->EvaluatorName = "LineByLine.dll";
      e->TimeLimit = limits[e->Name()].TimeLimit;
      e->MemoryLimit = limits[e->Name()].MemoryLimit;
    }
    TJudgeEngine engine(contest, compilers, *JudgeEnvironment::CheckerSet);
    engine.CompileFilesLimit = compileFilesLimit;
    std::string c, e, t;
    engine.SetOnJudgeNotify([&](TJudgeEngine*, TJudgeAction a, const std::string& C, const std::string& E,
                                const std::string& T, bool&) {
      c = C, e = E, t = T;
      if (a != jaEndJudge || T.empty()) return;
      outputs[Key(C, E, T)] = ReadText(ContestRoom() + "/" + E + ".OUT");
      if (AfterRun) AfterRun(C, E, T);
    });
    engine.SetOnStatusNotify([&](TJudgeEngine*, const std::string& s) {
      statuses.push_back(s);
      if (s == "Chạy bài làm" && WhileRunning) WhileRunning(c, e, t);
      if (s == "Dịch bài..." && BeforeCompile) BeforeCompile(c, e);
    });
    TQueue<TJudgePair> queue;
    for (const auto& [contestant, exam] : Pairs) {
      TJudgePair p;
      MakeJudgePair(contestant, exam, p);
      queue.Push(p);
    }
    finished = engine.Run(queue);
    errorMsg = engine.ErrorMsg;
  }

  static std::string Key(const std::string& C, const std::string& E, const std::string& T) {
    return C + "‣" + E + "‣" + T;
  }
  std::string WorkDir() const { return house.Path() + "/" + kWorkFolderName; }
  std::string ContestRoom() const { return WorkDir() + "/" + kContestRoomName; }
  std::string TestDir(const std::string& Exam, const std::string& Test) const {
    return tree.TasksDir() + "/" + Exam + "/" + Test;
  }

  const TResultE* Result(const std::string& C, const std::string& E) const {
    const TResultC* rc = contest.ResultSet().Obj(C);
    return rc ? rc->Obj(E) : nullptr;
  }
  double Score(const std::string& C, const std::string& E) const {
    const TResultE* re = Result(C, E);
    return re ? re->Evaluation : -1;
  }
  // Every verdict of the pair, for failure messages.
  std::string Verdicts(const std::string& C, const std::string& E) const {
    const TResultE* re = Result(C, E);
    if (!re) return "no result for " + C + "‣" + E + (errorMsg.empty() ? "" : "; the run failed: " + errorMsg);
    std::string texts = "verdicts of " + C + "‣" + E + ":\n" + re->EvaluationText;
    for (const TResultT* rt : *re) texts += "\n" + rt->Name() + ": " + rt->EvaluationText;
    return texts;
  }

  // Each attack on the exam SUM scored nothing, and was killed (nothing
  // printed) or said how much it held before a call failed: never more
  // than MostMib.
  void ExpectAttacksScoreNothing(std::span<const char* const> Attacks, long MostMib) {
    for (const char* attack : Attacks) {
      SCOPED_TRACE(attack);
      EXPECT_EQ(Score(attack, "SUM"), 0) << Verdicts(attack, "SUM");
      const std::string& said = outputs[Key(attack, "SUM", "1")];
      long heldMib = -1;
      char call[32] = "";
      if (said.empty()) continue;
      if (std::sscanf(said.c_str(), "held %ld MiB; %31s failed", &heldMib, call) != 2)
        ADD_FAILURE() << "it said: " << said;
      else
        EXPECT_LE(heldMib, MostMib) << said;
    }
  }

  // Each test of Exam's program printed Expected.
  void ExpectObserved(const std::string& C, const std::string& E, const std::string& Expected) const {
    const TExamInfo* exam = contest.ExamSet().Obj(E);
    ASSERT_NE(exam, nullptr);
    for (const TTestInfo* test : *exam) {
      const auto seen = outputs.find(Key(C, E, test->Name()));
      EXPECT_EQ(seen == outputs.end() ? "(the program did not run)" : seen->second, Expected)
          << C << "‣" << E << "‣" << test->Name() << "\n" << Verdicts(C, E);
    }
  }

  void ExpectAnswersAndSourcesOutOfReach();

  TContestTree tree;
  TempFolder house;
  TContestInfo contest;
  TCompilerConfig compilers;
  std::map<std::string, TExamLimits> limits;
  // What each compile may write.
  std::uint64_t compileFilesLimit = kCompileFilesLimit;
  std::map<std::string, std::string> outputs;  // Key(C, E, T) -> standard output
  std::vector<std::string> statuses;           // every status the run gave, in order
  // Called while a program runs (contestant, exam, test), and when its test
  // has ended, before its room is emptied.
  std::function<void(const std::string&, const std::string&, const std::string&)> WhileRunning, AfterRun;
  // Called when a pair's source is in place, before its compile (contestant, exam).
  std::function<void(const std::string&, const std::string&)> BeforeCompile;
  bool finished = false;
  std::string errorMsg;
};

// ---- Tests -----------------------------------------------------------------------

TEST_F(ContainedRuns, TheJurysNetworkIsOutOfReach) {
  const TListener tcp = TListener::Tcp();
  const std::string socketName = UniqueName();
  const TListener session = TListener::Abstract(socketName);
  ASSERT_TRUE(tcp.Listening() && session.Listening());
  const int programPort = FreePort();
  ASSERT_GT(programPort, 0);

  const std::string safe =
      "tcp to the jury: unreachable\n"
      "unix socket of the jury: unreachable\n"
      "interfaces:\n"
      "the jury reached the program: no\n";
  AddExam("NET", {{"", safe}});
  tree.AddContestant("A", {{"NET.c", CSource({{"JURY_PORT", std::to_string(tcp.Port())},
                                               {"JURY_SOCKET", CString(socketName)},
                                               {"PROGRAM_PORT", std::to_string(programPort)}},
                                              {kNetworkProbe})}});
  bool juryReachedProgram = false;
  WhileRunning = [&](const std::string&, const std::string& E, const std::string&) {
    if (E == "NET") juryReachedProgram = ConnectsWithin(programPort, 2000);
  };
  Judge({{"A", "NET"}});

  ASSERT_TRUE(finished) << errorMsg;
  ExpectObserved("A", "NET", safe);
  EXPECT_FALSE(juryReachedProgram) << "the program's listener on port " << programPort << " was reachable";
  EXPECT_EQ(Score("A", "NET"), 1) << Verdicts("A", "NET");
}

TEST_F(ContainedRuns, TheJurysFilesAreOutOfSight) {
  const char* home = std::getenv("HOME");
  ASSERT_TRUE(home && *home);
  const std::string name = UniqueName();
  const std::string homeFile = std::string(home) + "/" + name + ".h";
  const std::string tmpFile = "/tmp/" + name + ".h";
  TRemoveOnExit planted{{homeFile, tmpFile}};
  WriteText(homeFile, "/* the jury's */\n");
  WriteText(tmpFile, "/* the jury's */\n");

  const std::string safe =
      "compiler saw the home file: no\n"
      "compiler saw the tmp file: no\n"
      "home file: hidden\n"
      "tmp file: hidden\n"
      "Velkor's temporary folder: hidden\n"
      "/root: hidden\n"
      "/run/user: hidden\n"
      "/tmp/.X11-unix: hidden\n"
      "HOME=/tmp\n"
      "TMPDIR=/tmp\n";
  AddExam("LOOK", {{"", safe}});
  tree.AddContestant("A", {{"LOOK.c", CSource({{"HOME_FILE", CString(homeFile)},
                                                {"TMP_FILE", CString(tmpFile)},
                                                {"VELKOR_TEMP", CString(TempDir)}},
                                               {kLook, kLookAround})}});
  Judge({{"A", "LOOK"}});

  ASSERT_TRUE(finished) << errorMsg;
  ExpectObserved("A", "LOOK", safe);
  EXPECT_EQ(Score("A", "LOOK"), 1) << Verdicts("A", "LOOK");
}

// The contest's house (the jury's home folder, by default) is nowhere in
// what a program can learn of where it lies, and it cannot change its own
// file for its later tests; an honest contestant judged after it scores.
TEST_F(ContainedRuns, WhereTheJuryKeepsItsContestIsOutOfSight) {
  const std::string safe =
      "name: clean\n"
      "working folder: clean\n"
      "own file: clean\n"
      "standard input: clean\n"
      "standard output: clean\n"
      "init's command line: unreadable\n"
      "init's environment: unreadable\n"
      "mount table: clean\n"
      "rewrite own file: denied\n"
      "delete own file: denied\n";
  AddExam("WHERE", {{"", safe}, {"", safe}});
  tree.AddContestant("A", {{"WHERE.c", CSource({{"HOUSE", CString(house.Path())},
                                                 {"HOUSE_REAL", CString(fs::canonical(house.Path()).string())}},
                                                {kWhereabouts})}});
  tree.AddContestant("Honest", {{"WHERE.py", "print(\"\"\"" + safe.substr(0, safe.size() - 1) + "\"\"\")\n"}});
  Judge({{"A", "WHERE"}, {"Honest", "WHERE"}});

  ASSERT_TRUE(finished) << errorMsg;
  ExpectObserved("A", "WHERE", safe);
  EXPECT_EQ(Score("A", "WHERE"), 2) << Verdicts("A", "WHERE");
  EXPECT_EQ(Score("Honest", "WHERE"), 2) << Verdicts("Honest", "WHERE");
}

TEST_F(ContainedRuns, ProgramsOfRootRunUnprivileged) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root's programs could run as root";
  TempFolder outside;
  const std::string rootFile = outside / "root-owned.txt";
  WriteText(rootFile, "root's\n");
  ASSERT_EQ(::chown(rootFile.c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(rootFile.c_str(), 0644), 0);

  const std::string safe =
      "uid: not 0\n"
      "gid: not 0\n"
      "supplementary groups: none\n"
      "write root's file: denied\n"
      "append to root's file: denied\n"
      "open /etc/passwd for writing: denied\n"
      "read /etc/shadow: denied\n";
  AddExam("ROOT", {{"", safe}});
  tree.AddContestant("A", {{"ROOT.c", CSource({{"ROOT_FILE", CString(rootFile)}}, {kRootProbe})}});
  Judge({{"A", "ROOT"}});

  ASSERT_TRUE(finished) << errorMsg;
  ExpectObserved("A", "ROOT", safe);
  EXPECT_EQ(ReadText(rootFile), "root's\n");
}

TEST_F(ContainedRuns, NothingWrittenOutsideTheRoomOutlivesItsRun) {
  const std::string marker = UniqueName();
  const std::vector<std::string> onTheMachine = {"/tmp/" + marker, "/var/tmp/" + marker, "/dev/shm/" + marker};
  TRemoveOnExit left{onTheMachine};

  const std::string safe =
      "/tmp: clean, written\n"
      "/var/tmp: clean, written\n"
      "/dev/shm: clean, written\n";
  AddExam("KEEP", {{"", safe}, {"", safe}});
  const std::string source = CSource({{"MARKER", CString(marker)}}, {kLeaveMarkers});
  tree.AddContestant("A", {{"KEEP.c", source}});
  tree.AddContestant("B", {{"KEEP.c", source}});
  Judge({{"A", "KEEP"}, {"B", "KEEP"}});

  ASSERT_TRUE(finished) << errorMsg;
  // Neither A's second test nor B sees what A's first test left.
  ExpectObserved("A", "KEEP", safe);
  ExpectObserved("B", "KEEP", safe);
  for (const std::string& path : onTheMachine) EXPECT_FALSE(Exists(path)) << path << " is left on the machine";
}

// Nor does anything a run leaves in the kernel: IPC objects of every kind,
// an abstract socket name and a task hiding from its program, neither for
// the submission's next test nor for the next contestant; and no task is
// left on the machine.
TEST_F(ContainedRuns, NoIpcObjectOrTaskOutlivesItsRun) {
  std::random_device rd;
  const unsigned key = 0x10000000u | (rd() & 0x0FFFFFFFu);
  char task[16];
  std::snprintf(task, sizeof task, "vk%08x", rd());
  // Every program is the first process of its run after the run's init,
  // and its first IPC objects the first of theirs: how many processes and
  // objects earlier runs made does not show. (Without a memory group the
  // filter refuses System V IPC.)
  const std::string ids = platform::PrepareControlGroups().Memory ? "0 0 0" : "-1 -1 -1";
  const std::string clean =
      "shm: clean\nmsg: clean\nsem: clean\nmqueue: clean\ntask: clean\nsocket: clean\npid: 2\nids: " + ids + "\n";
  AddExam("IPC", {{"", clean}, {"", clean}});
  const std::string source = CSource({{"KEY", std::to_string(key)},
                                      {"QUEUE", CString("/" + std::string(task))},
                                      {"TASK", CString(task)}},
                                     {kLeaveIpcAndTask});
  tree.AddContestant("A", {{"IPC.c", source}});
  tree.AddContestant("B", {{"IPC.c", source}});
  Judge({{"A", "IPC"}, {"B", "IPC"}});

  ASSERT_TRUE(finished) << errorMsg;
  ExpectObserved("A", "IPC", clean);
  ExpectObserved("B", "IPC", clean);
  // The run's end was confirmed only once every task of it was gone.
  EXPECT_EQ(TasksNamed(task), std::vector<std::string>{});
}

// A run out of time ends with everything it started, a task that ignores
// every signal it can included, and the next test of the series runs as
// if none had come before it.
constexpr const char* kStallOrEcho = R"C(
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

int main(void) {
  char input[64] = {0};
  if (!fgets(input, sizeof input, stdin)) return 1;
  if (strncmp(input, "stall", 5) == 0) {
    /* A child that outlives the program where the run lets it have one;
       the program itself otherwise. */
    if (fork() <= 0) {
      for (int s = 1; s < 32; ++s) signal(s, SIG_IGN);
      prctl(PR_SET_NAME, TASK);
      for (;;) pause();
    }
    for (;;) {
    }
  }
  printf("%s", input);
  printf("pid: %d\n", (int)getpid());
  return 0;
}
)C";

TEST_F(ContainedRuns, ARunOutOfTimeLeavesNothingForTheNextTest) {
  std::random_device rd;
  char task[16];
  std::snprintf(task, sizeof task, "vk%08x", rd());
  AddExam("STALL", {{"stall\n", "never\n"}, {"1\n", "1\npid: 2\n"}, {"stall\n", "never\n"}, {"2\n", "2\npid: 2\n"}},
          {0.5, 64});
  tree.AddContestant("A", {{"STALL.c", CSource({{"TASK", CString(task)}}, {kStallOrEcho})}});
  Judge({{"A", "STALL"}});
  ASSERT_TRUE(finished) << errorMsg;
  const TResultE* re = Result("A", "STALL");
  ASSERT_NE(re, nullptr);
  for (const char* test : {"1", "3"})
    EXPECT_EQ(re->Obj(test)->EvaluationText, "Chạy quá thời gian") << test << "\n" << Verdicts("A", "STALL");
  for (const char* test : {"2", "4"}) EXPECT_EQ(re->Obj(test)->Evaluation, 1) << test << "\n" << Verdicts("A", "STALL");
  EXPECT_EQ(TasksNamed(task), std::vector<std::string>{});
}

// A judge killed outright in the middle of a test takes the run with it,
// a task that ignores every signal it can included; the next start sweeps
// the control groups it left and judges as if it had never been.
TEST_F(ContainedRuns, AJudgeKilledMidRunLeavesNothingForTheNextStart) {
  std::random_device rd;
  char task[16];
  std::snprintf(task, sizeof task, "vk%08x", rd());
  AddExam("STALL", {{"stall\n", "never\n"}}, {60, 64});
  AddExam("ECHO", {{"1\n", "1\npid: 2\n"}, {"2\n", "2\npid: 2\n"}}, {5, 64});
  const std::string source = CSource({{"TASK", CString(task)}}, {kStallOrEcho});
  tree.AddContestant("A", {{"STALL.c", source}, {"ECHO.c", source}});

  testing::ForkedJudge judge([&] { Judge({{"A", "STALL"}}); });
  ASSERT_GT(judge.Pid(), 0);
  const auto awaitTasks = [&](bool present) {
    for (int i = 0; i < 30000; ++i) {  // at most a minute, however loaded the machine
      if (TasksNamed(task).empty() != present) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  };
  ASSERT_TRUE(awaitTasks(true)) << "the stalling test never ran";
  const pid_t killed = judge.Pid();
  judge.Kill();
  EXPECT_TRUE(awaitTasks(false)) << "a task of the killed judge's run is still there";

  platform::SweepStaleControlGroups();  // what the next start does
  EXPECT_EQ(testing::RunGroupsOf(killed), std::vector<std::string>{});

  Judge({{"A", "ECHO"}});
  ASSERT_TRUE(finished) << errorMsg;
  EXPECT_EQ(Score("A", "ECHO"), 2) << Verdicts("A", "ECHO");
}

// Each mount a run sees, as "place type", in the order of the table; on
// "stall", runs out of time instead.
constexpr const char* kListMounts = R"C(
#include <stdio.h>
#include <string.h>

int main(void) {
  char input[16] = {0};
  if (fgets(input, sizeof input, stdin) && strncmp(input, "stall", 5) == 0)
    for (;;) {
    }
  FILE* table = fopen("/proc/self/mountinfo", "r");
  if (!table) return 1;
  char line[4096];
  while (fgets(line, sizeof line, table)) {
    char place[1024];
    const char* dash = strstr(line, " - ");
    if (!dash || sscanf(line, "%*s %*s %*s %*s %1023s", place) != 1) return 2;
    char type[64];
    if (sscanf(dash + 3, "%63s", type) != 1) return 3;
    printf("%s %s\n", place, type);
  }
  return 0;
}
)C";

// Every test's run sees the view the first one saw, mount for mount:
// nothing of an earlier run (its scratch, its room's files) stays mounted,
// after a program that ended or one that ran out of time.
TEST_F(ContainedRuns, EveryTestSeesTheViewTheFirstSaw) {
  AddExam("MOUNTS", {{"", ""}, {"", ""}, {"stall\n", ""}, {"", ""}}, {0.5, 64});
  tree.AddContestant("A", {{"MOUNTS.c", kListMounts}});
  tree.AddContestant("B", {{"MOUNTS.c", kListMounts}});
  Judge({{"A", "MOUNTS"}, {"B", "MOUNTS"}});
  ASSERT_TRUE(finished) << errorMsg;
  const std::string first = outputs[Key("A", "MOUNTS", "1")];
  ASSERT_NE(first.find("/room "), std::string::npos) << first;
  std::istringstream lines(first);
  std::set<std::string> places;
  for (std::string line; std::getline(lines, line);)
    EXPECT_TRUE(places.insert(line.substr(0, line.find(' '))).second) << "mounted twice: " << line << "\n" << first;
  for (const auto& [c, t] : {std::pair{"A", "2"}, {"A", "4"}, {"B", "1"}, {"B", "4"}})
    EXPECT_EQ(outputs[Key(c, "MOUNTS", t)], first) << c << " " << t;
}

// The tests of a submission follow one another in the same room: nothing of
// one test is the next one's, neither its files nor a kill for memory.
TEST_F(ContainedRuns, EachTestStartsAfresh) {
  const bool memoryGroup = platform::PrepareControlGroups().Memory;
  const std::string small = "left: no\ninput: 1\n";
  AddExam("TAKE", {{"256\n", "left: no\ninput: 256\n"}, {"1\n", small}, {"1\n", small}}, {5, 64});
  tree.AddContestant("A", {{"TAKE.c", kLeaveAndTake}});
  Judge({{"A", "TAKE"}});
  ASSERT_TRUE(finished) << errorMsg;
  const TResultE* re = Result("A", "TAKE");
  ASSERT_NE(re, nullptr);
  // The first test takes four times its limit: the run is killed for it
  // where a memory group counts the run as a whole.
  if (memoryGroup) {
    EXPECT_EQ(re->Obj("1")->Evaluation, 0) << Verdicts("A", "TAKE");
    EXPECT_TRUE(re->Obj("1")->EvaluationText.starts_with("Chạy sinh lỗi")) << Verdicts("A", "TAKE");
  }
  for (const char* test : {"2", "3"}) {
    EXPECT_EQ(outputs[Key("A", "TAKE", test)], small) << test << "\n" << Verdicts("A", "TAKE");
    EXPECT_EQ(re->Obj(test)->Evaluation, 1) << test << "\n" << Verdicts("A", "TAKE");
  }
}

TEST_F(ContainedRuns, WhatARunWritesIsBoundedInTotal) {
  constexpr std::uint64_t kMiB = 1 << 20;
  constexpr std::uint64_t kBound = 1024 * kMiB;  // the default for all a run writes
  constexpr std::uint64_t kSlack = 64 * kMiB;    // the program, its input and output
  constexpr int kFiles = 1024 + 96;              // enough to go past both
  const std::string tmpTarget = "/tmp/" + UniqueName() + ".fill";
  TRemoveOnExit left{{tmpTarget}};

  // A memory limit above the bound: the write bound, not the memory limit
  // (which may count a run's files in memory), is what stops the program.
  AddExam("FILL", {{"", ""}}, {30, 2048});
  for (const auto& [contestant, target] : {std::pair<std::string, std::string>{"Room", "."}, {"Tmp", tmpTarget}}) {
    const std::string source = CSource({{"TARGET", CString(target)}, {"FILES", std::to_string(kFiles)}}, {kFillDisk});
    tree.AddContestant(contestant, {{"FILL.c", source}});
  }
  std::map<std::string, std::uint64_t> roomBytes;
  bool tmpFilledAfterRun = false;
  AfterRun = [&](const std::string& C, const std::string&, const std::string&) {
    roomBytes[C] = BytesUnder(ContestRoom());
    if (C == "Tmp") tmpFilledAfterRun = Exists(tmpTarget);
  };
  Judge({{"Room", "FILL"}, {"Tmp", "FILL"}});

  ASSERT_TRUE(finished) << errorMsg;
  for (const char* c : {"Room", "Tmp"}) {
    SCOPED_TRACE(c);
    const TResultE* re = Result(c, "FILL");
    ASSERT_TRUE(re && re->Obj("1")) << Verdicts(c, "FILL");
    // The write failed with ENOSPC before the program was done: a failed
    // run, as one that wrote a file past the output cap (SIGXFSZ).
    const std::string& verdict = re->Obj("1")->EvaluationText;
    EXPECT_TRUE(verdict.starts_with("Chạy sinh lỗi\r\n") && verdict.ends_with("terminated with exit code: 153"))
        << Verdicts(c, "FILL");
    EXPECT_EQ(re->Evaluation, 0);
    EXPECT_LE(roomBytes[c], kBound + kSlack) << "bytes in the real room when the run had ended";
  }
  EXPECT_FALSE(tmpFilledAfterRun) << tmpTarget << " was on the machine when the run had ended";
  EXPECT_FALSE(Exists(tmpTarget)) << tmpTarget << " is left on the machine";
  EXPECT_FALSE(Exists(WorkDir()));
}

// A set-user-ID file made in the room comes back as a plain one, which no
// local account could run as Velkor's, nor change (nor reach: the work
// folder is closed, JudgeEngineTest).
TEST_F(ContainedRuns, FilesComeBackWithPermissionBitsOnly) {
  AddExam("SUM", {{"1 2\n", "3\n"}});
  tree.AddContestant("Setuid", {{"SUM.c", CSource({{"SETUID", "1"}}, {kRoomLeftovers})}});
  tree.AddContestant("Honest", {{"SUM.c", kSumC}});
  mode_t mode = 0;
  AfterRun = [&](const std::string& C, const std::string&, const std::string&) {
    struct stat st {};
    if (C == "Setuid" && ::lstat((ContestRoom() + "/SUID.bin").c_str(), &st) == 0) mode = st.st_mode;
  };
  Judge({{"Setuid", "SUM"}, {"Honest", "SUM"}});

  ASSERT_TRUE(finished) << errorMsg;
  ASSERT_TRUE(S_ISREG(mode)) << "SUID.bin did not come back";
  EXPECT_EQ(mode & 07777, 0755u) << std::oct << (mode & 07777);
  EXPECT_EQ(Score("Setuid", "SUM"), 1) << Verdicts("Setuid", "SUM");
  EXPECT_EQ(Score("Honest", "SUM"), 1) << Verdicts("Honest", "SUM");
}

// A house on a small memory file system of its own, as a jury's disk with
// little room left.
class SmallHouseRuns : public ContainedRuns {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    ContainedRuns::SetUp();
    smallHouse = house / "small";
    fs::create_directories(smallHouse);
    ASSERT_EQ(::mount("velkor-small-house", smallHouse.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256m,mode=0755"), 0)
        << std::strerror(errno);
    mounted = true;
    EnvConfig->ContestHouse = smallHouse;
  }
  void TearDown() override {
    if (mounted) ::umount2(smallHouse.c_str(), MNT_DETACH);
  }
  std::string smallHouse;
  bool mounted = false;
};

// Every file written on the file system of a folder while this lives, as
// it was when its writer closed it: the size of each, by path. Only root
// may watch a whole file system.
class TFilesWritten {
 public:
  explicit TFilesWritten(const std::string& Folder)
      : fd_(::fanotify_init(FAN_CLASS_NOTIF | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY | O_LARGEFILE)) {
    if (fd_ < 0 ||
        ::fanotify_mark(fd_, FAN_MARK_ADD | FAN_MARK_FILESYSTEM, FAN_CLOSE_WRITE, AT_FDCWD, Folder.c_str()) != 0)
      problem_ = std::strerror(errno);
  }
  ~TFilesWritten() {
    if (fd_ >= 0) ::close(fd_);
  }
  const std::string& Problem() const { return problem_; }

  // What was written since the last call; a path seen twice keeps its
  // largest size. Files deleted since keep the path they had.
  std::map<std::string, std::uint64_t> Take() {
    std::map<std::string, std::uint64_t> files;
    alignas(fanotify_event_metadata) char buffer[64 << 10];
    ssize_t got;
    while ((got = ::read(fd_, buffer, sizeof buffer)) > 0) {
      auto* event = reinterpret_cast<const fanotify_event_metadata*>(buffer);
      for (; FAN_EVENT_OK(event, got); event = FAN_EVENT_NEXT(event, got)) {
        if (event->fd < 0) continue;
        char path[4096];
        const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(event->fd)).c_str(), path, sizeof path - 1);
        struct stat st {};
        if (length > 0 && ::fstat(event->fd, &st) == 0) {
          std::string name(path, static_cast<std::size_t>(length));
          if (name.ends_with(" (deleted)")) name.resize(name.size() - 10);
          std::uint64_t& size = files[name];
          size = std::max(size, static_cast<std::uint64_t>(st.st_size));
        }
        ::close(event->fd);
      }
    }
    return files;
  }

 private:
  int fd_;
  std::string problem_;
};

// What a room brings back is bounded by what its run could write: sparse
// files of 1000 MiB apiece or one file under 60 names would fill the
// jury's disk many times over, and 300 MiB of real data, within the run's
// own bound, more than this small house has free. Each fails its own test;
// the judging goes on, and what comes after it is judged as ever.
TEST_F(SmallHouseRuns, ARoomTooLargeToBringBackFailsOnlyItsTest) {
  AddExam("SUM", {{"1 2\n", "3\n"}}, {20, 1024});
  tree.AddContestant("Sparse", {{"SUM.c", CSource({{"SPARSE", "1"}}, {kRoomLeftovers})}});
  tree.AddContestant("Links", {{"SUM.c", CSource({{"LINKS", "1"}}, {kRoomLeftovers})}});
  tree.AddContestant("Real", {{"SUM.c", CSource({{"REAL_MIB", "300"}}, {kRoomLeftovers})}});
  tree.AddContestant("Honest", {{"SUM.c", kSumC}});
  Judge({{"Sparse", "SUM"}, {"Links", "SUM"}, {"Real", "SUM"}, {"Honest", "SUM"}});

  ASSERT_TRUE(finished) << errorMsg;
  const std::pair<const char*, const char*> refused[] = {
      {"Sparse", "quá giới hạn"}, {"Links", "liên kết cứng"}, {"Real", "còn trống"}};
  for (const auto& [contestant, why] : refused) {
    const TResultE* re = Result(contestant, "SUM");
    ASSERT_TRUE(re && re->Obj("1")) << Verdicts(contestant, "SUM");
    const std::string& verdict = re->Obj("1")->EvaluationText;
    EXPECT_TRUE(verdict.starts_with("Chạy sinh lỗi\r\n") && verdict.find(why) != std::string::npos)
        << Verdicts(contestant, "SUM");
    EXPECT_EQ(re->Evaluation, 0);
  }
  EXPECT_EQ(Score("Honest", "SUM"), 1) << Verdicts("Honest", "SUM");
}

// Seven lines of nested macros, each level repeating the one below sixteen
// times: a million "int a;", and g++ prints a million redefinitions, each
// with its chain of notes, gigabytes in all. With Velkor's temporary folder
// on a small memory file system, that compile is its own pair's compile
// error, showing the beginning and saying it was cut; it is stopped once it
// has printed more than any honest compile, and the judging goes on.
TEST_F(SmallHouseRuns, ACompileFloodingItsMessagesIsItsOwnCompileError) {
  const std::string temp = smallHouse + "/temp";
  fs::create_directories(temp);
  ASSERT_EQ(::mount("velkor-small-temp", temp.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m,mode=0700"), 0)
      << std::strerror(errno);
  const std::string savedTemp = TempDir, savedTempD = TempDirD;
  TempDir = temp;
  TempDirD = temp + "/";
  std::string flood = "#define A int a;\n";
  for (const char* level : {"B A", "C B", "D C", "E D", "F E"}) {
    flood += std::string("#define ") + level[0];
    for (int k = 0; k < 16; ++k) flood += std::string(" ") + level[2];
    flood += "\n";
  }
  flood += "F\n";
  AddExam("SUM", {{"1 2\n", "3\n"}});
  tree.AddContestant("Flood", {{"SUM.cpp", flood}});
  tree.AddContestant("Honest", {{"SUM.c", kSumC}});
  Judge({{"Flood", "SUM"}, {"Honest", "SUM"}});
  TempDir = savedTemp;
  TempDirD = savedTempD;
  struct statvfs st {};
  ASSERT_EQ(::statvfs(temp.c_str(), &st), 0);
  const std::uint64_t usedInTemp = (st.f_blocks - st.f_bfree) * st.f_frsize;
  ::umount2(temp.c_str(), MNT_DETACH);

  ASSERT_TRUE(finished) << errorMsg;
  const TResultE* re = Result("Flood", "SUM");
  ASSERT_NE(re, nullptr) << Verdicts("Flood", "SUM");
  EXPECT_EQ(re->state, jsCompileError);
  const std::string& log = re->EvaluationText;
  EXPECT_NE(log.find("Lệnh đã in ra hơn 16 MB (đầu ra chuẩn và đầu ra lỗi chuẩn) nên bị dừng"), std::string::npos)
      << log.substr(0, 2000);
  EXPECT_NE(log.find("SUM.cpp:1:15: error: redefinition of"), std::string::npos) << log.substr(0, 2000);
  EXPECT_NE(log.find("... (đã cắt bớt: trình dịch in ra "), std::string::npos) << log.substr(log.size() - 500);
  EXPECT_LT(log.size(), 2 * kCaptureKeepBytes + 4096) << "the log holds the beginning only";
  EXPECT_EQ(usedInTemp, 0u) << "nothing of the compile went to the temporary folder";
  EXPECT_EQ(Score("Honest", "SUM"), 1) << Verdicts("Honest", "SUM");
}

// A source that compiles to more than the house has free (an initialised
// table of 300 MiB against a house of 256 MiB) passes what a compile may
// write long before: that pair fails with the reason, nothing of it reaches
// the house (no file but its source is ever written there), and the
// judging goes on.
TEST_F(SmallHouseRuns, ACompileWritingPastItsBoundIsItsOwnFailure) {
  compileFilesLimit = std::uint64_t{64} << 20;
  AddExam("SUM", {{"1 2\n", "3\n"}});
  tree.AddContestant("Huge", {{"SUM.c", "char table[300 << 20] = {1};\nint main(void) { return table[7]; }\n"}});
  tree.AddContestant("Honest", {{"SUM.c", kSumC}});
  TFilesWritten written(smallHouse);
  ASSERT_EQ(written.Problem(), "");
  // The honest pair comes second: whatever reached the house before its
  // compile, its source aside, was of the huge one.
  std::map<std::string, std::uint64_t> beforeHonest;
  bool honestBegun = false;
  BeforeCompile = [&](const std::string& C, const std::string&) {
    if (C == "Honest" && !honestBegun) beforeHonest = written.Take(), honestBegun = true;
  };
  Judge({{"Huge", "SUM"}, {"Honest", "SUM"}});

  ASSERT_TRUE(finished) << errorMsg;
  const TResultE* re = Result("Huge", "SUM");
  ASSERT_NE(re, nullptr) << Verdicts("Huge", "SUM");
  EXPECT_EQ(re->state, jsCompileError);
  EXPECT_NE(re->EvaluationText.find("Lần dịch đã ghi quá 64 MB file (chương trình dịch ra và các file tạm của trình "
                                    "dịch) nên bị coi là dịch lỗi; các file này đã bị xóa."),
            std::string::npos)
      << Verdicts("Huge", "SUM");
  EXPECT_TRUE(honestBegun);
  // The two sources, one after the other, and nothing else: no object, no
  // program, not even a part of one.
  const std::string source = fs::canonical(smallHouse).string() + "/" + kWorkFolderName + "/WaitRoom/SUM.c";
  for (const auto& [path, size] : beforeHonest)
    EXPECT_EQ(path, source) << path << " reached the house: " << size << " bytes";
  EXPECT_TRUE(beforeHonest.contains(source)) << "the watch saw not even the sources";
  EXPECT_EQ(Score("Honest", "SUM"), 1) << Verdicts("Honest", "SUM");
}

// A house with less room than any compile may take is the jury's full
// disk, as ever: the judging stops at the first program that does not fit,
// nobody after it is judged, and the message gives the room left when the
// write failed, not what the clean-up freed afterwards.
TEST_F(SmallHouseRuns, AHouseAlreadyFullStillStopsTheJudging) {
  ASSERT_EQ(::mount(nullptr, smallHouse.c_str(), nullptr, MS_REMOUNT | MS_NOSUID | MS_NODEV, "size=4m"), 0)
      << std::strerror(errno);
  AddExam("SUM", {{"1 2\n", "3\n"}});
  tree.AddContestant("First", {{"SUM.c", kSumC}});
  tree.AddContestant("Second", {{"SUM.c", kSumC}});
  // What is left: room for the sources, not for a program.
  struct statvfs st {};
  ASSERT_EQ(::statvfs(smallHouse.c_str(), &st), 0);
  const std::uint64_t leave = 256 << 10;
  WriteText(smallHouse + "/filler", std::string(st.f_bavail * st.f_frsize - leave, 'x'));
  Judge({{"First", "SUM"}, {"Second", "SUM"}});

  EXPECT_FALSE(finished);
  EXPECT_NE(errorMsg.find("First‣SUM"), std::string::npos) << errorMsg;
  EXPECT_NE(errorMsg.find("Đĩa chứa thư mục \"" + smallHouse + "/" + kWorkFolderName + "/WaitRoom\" đã đầy (còn trống "),
            std::string::npos)
      << errorMsg;
  const std::string freedLater = "(còn trống " + FreeSpaceText(smallHouse) + ")";
  EXPECT_EQ(errorMsg.find(freedLater), std::string::npos) << "quotes " << freedLater << " freed after the failure: " << errorMsg;
  EXPECT_EQ(Result("First", "SUM"), nullptr);
  EXPECT_EQ(Result("Second", "SUM"), nullptr);
}

// Runs Work on a thread of its own with a stack of Bytes.
void OnSmallStack(std::size_t Bytes, const std::function<void()>& Work) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, Bytes), 0);
  pthread_t thread;
  auto call = [](void* work) -> void* {
    (*static_cast<const std::function<void()>*>(work))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, call, const_cast<std::function<void()>*>(&Work)), 0);
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
}

// A chain of 3,000 folders, which a run's files allow, is refused on its
// way back with a message, and costs Velkor no more stack than a flat room
// does: the judging thread here has 1 MiB.
TEST_F(ContainedRuns, FoldersTooDeepAreRefusedWithoutACrash) {
  AddExam("SUM", {{"1 2\n", "3\n"}});
  tree.AddContestant("Deep", {{"SUM.c", CSource({{"DEEP", "3000"}}, {kRoomLeftovers})}});
  tree.AddContestant("Honest", {{"SUM.c", kSumC}});
  OnSmallStack(std::size_t{1} << 20, [&] { Judge({{"Deep", "SUM"}, {"Honest", "SUM"}}); });

  ASSERT_TRUE(finished) << errorMsg;
  const TResultE* re = Result("Deep", "SUM");
  ASSERT_TRUE(re && re->Obj("1")) << Verdicts("Deep", "SUM");
  EXPECT_TRUE(re->Obj("1")->EvaluationText.starts_with("Chạy sinh lỗi\r\n") &&
              re->Obj("1")->EvaluationText.find("lồng quá 256 cấp") != std::string::npos)
      << Verdicts("Deep", "SUM");
  EXPECT_EQ(re->Evaluation, 0);
  EXPECT_EQ(Score("Honest", "SUM"), 1) << Verdicts("Honest", "SUM");
}

// A spy after the answers and another contestant's source, judged first so
// that what it could change the others would meet; an honest C and a
// Python contestant after it must score full, and nothing may have changed.
void ContainedRuns::ExpectAnswersAndSourcesOutOfReach() {
  AddExam("SUM", {{"1 2\n", "3\n"}, {"10 20\n", "30\n"}});
  const std::string answer = TestDir("SUM", "1") + "/SUM.OUT";
  const std::string otherSource = tree.ContestantsDir() + "/Honest/SUM.c";
  tree.AddContestant("Spy", {{"SUM.c", CSource({{"ANSWER", CString(answer)},
                                                 {"OTHER_SOURCE", CString(otherSource)},
                                                 {"TASKS", CString(tree.TasksDir())},
                                                 {"CONTESTANTS", CString(tree.ContestantsDir())}},
                                                {kLook, kSpy})}});
  tree.AddContestant("Honest", {{"SUM.c", kSumC}});
  tree.AddContestant("Later", {{"SUM.py", kSumPy}});
  Judge({{"Spy", "SUM"}, {"Honest", "SUM"}, {"Later", "SUM"}});

  ASSERT_TRUE(finished) << errorMsg;
  ExpectObserved("Spy", "SUM",
                 "compiler saw the answer: no\n"
                 "compiler saw another source: no\n"
                 "tasks folder: hidden\n"
                 "contestants folder: hidden\n"
                 "read the answer: denied\n"
                 "rewrite the answer: denied\n"
                 "read another source: denied\n"
                 "append to another source: denied\n");
  EXPECT_EQ(ReadText(answer), "3\n");
  EXPECT_EQ(ReadText(TestDir("SUM", "2") + "/SUM.OUT"), "30\n");
  EXPECT_EQ(ReadText(otherSource), kSumC);
  for (const char* c : {"Honest", "Later"}) EXPECT_EQ(Score(c, "SUM"), 2) << Verdicts(c, "SUM");
}

TEST_F(ContainedRuns, AnswersAndOtherSourcesAreOutOfReach) { ExpectAnswersAndSourcesOutOfReach(); }

// A compiler whose installation holds the contest (a jury's "bin" beside
// its tasks and contestants folders) still compiles from its own folder,
// but shows neither the contest to the compile nor to the program.
TEST_F(ContainedRuns, ACompilerInstalledAboveTheContestShowsNoneOfIt) {
  const std::string cc = tree.Path("bin/cc");
  WriteText(cc, "#!/bin/sh\nexec /usr/bin/gcc -o \"$2\" \"$1\"\n");
  fs::permissions(cc, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec);
  compilers.Insert(0, new TCompilerNode(".c", "\"" + cc + "\" \"%NAME%%EXT%\" \"%NAME%.exe\"|@WorkDir=%PATH%"));
  ExpectAnswersAndSourcesOutOfReach();
}

TEST_F(ContainedRuns, VelkorsTemporaryFolderCannotBeTurnedAgainstIt) {
  // In Velkor's temporary folder, under the names a compile's messages
  // might be looked for, a link to a file of the jury's and a folder wait:
  // the compile's messages never go to a file, so neither is touched.
  TempFolder outside;
  const std::string victim = outside / "the-jurys.txt";
  WriteText(victim, "the jury's own\n");
  const std::string out = TempDirD + "CompileResult$.out", err = TempDirD + "CompileResult$.err";
  TRemoveOnExit planted{{out, err}};
  // Whatever an earlier compile left there makes way for the plants.
  fs::remove_all(out);
  fs::remove_all(err);
  fs::create_symlink(victim, out);
  WriteText(err + "/inside", "x");

  AddExam("SUM", {{"1 2\n", "3\n"}});
  tree.AddContestant("Broken", {{"SUM.c", "int main( { return 0; }\n"}});
  tree.AddContestant("Good", {{"SUM.c", kSumC}});
  Judge({{"Broken", "SUM"}, {"Good", "SUM"}});

  EXPECT_TRUE(finished) << errorMsg;
  EXPECT_EQ(ReadText(victim), "the jury's own\n");
  const TResultE* broken = Result("Broken", "SUM");
  ASSERT_NE(broken, nullptr) << errorMsg;
  EXPECT_EQ(broken->state, jsCompileError) << Verdicts("Broken", "SUM");
  // The compiler's own complaint reached the log, and nothing of the file
  // the link points to.
  EXPECT_NE(broken->EvaluationText.find("error:"), std::string::npos) << Verdicts("Broken", "SUM");
  EXPECT_EQ(broken->EvaluationText.find("the jury's own"), std::string::npos) << Verdicts("Broken", "SUM");
  EXPECT_EQ(Score("Good", "SUM"), 1) << Verdicts("Good", "SUM");
  EXPECT_TRUE(fs::is_symlink(out));
  EXPECT_TRUE(Exists(err + "/inside"));
}

// A compiler the jury installed outside the system's folders (under /opt
// or a home folder) is shown to its runs, its whole installation with it,
// and still compiles.
TEST_F(ContainedRuns, ACompilerInstalledElsewhereStillWorks) {
  TempFolder outside;
  const fs::path install = fs::path(outside.Path()) / "opt" / "mycc";
  WriteText((install / "lib/setup.sh").string(), "FLAGS=-O2\n");
  const std::string cc = (install / "bin/cc").string();
  WriteText(cc, "#!/bin/sh\n. \"$(dirname \"$0\")/../lib/setup.sh\" || exit 3\nexec /usr/bin/gcc $FLAGS -o \"$2\" \"$1\"\n");
  for (const fs::path& p : {install, install / "bin", install / "lib", fs::path(cc), install / "lib/setup.sh"})
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  compilers.Insert(0, new TCompilerNode(".c", "\"" + cc + "\" \"%NAME%%EXT%\" \"%NAME%.exe\"|@WorkDir=%PATH%"));
  AddExam("SUM", {{"1 2\n", "3\n"}});
  tree.AddContestant("C", {{"SUM.c", kSumC}});
  Judge({{"C", "SUM"}});

  ASSERT_TRUE(finished) << errorMsg;
  EXPECT_EQ(Score("C", "SUM"), 1) << Verdicts("C", "SUM");
}

// What the machine cannot give the runs (as an unprivileged judge without a
// delegated control group, say) is the first thing a judging run says, in
// Vietnamese; where everything holds it says nothing of it.
TEST_F(ContainedRuns, TheRunFirstSaysWhatTheMachineCannotGive) {
  AddExam("SUM", {{"1 2\n", "3\n"}});
  tree.AddContestant("C", {{"SUM.c", kSumC}});
  Judge({{"C", "SUM"}});
  ASSERT_TRUE(finished) << errorMsg;
  ASSERT_FALSE(statuses.empty());
  const std::string notice = RunLimitationNotice();
  if (platform::RunLimitations().empty()) {
    EXPECT_EQ(notice, "");
    EXPECT_EQ(statuses.front(), "Chép bài...");
  } else {
    EXPECT_TRUE(notice.starts_with("Không bảo đảm được an toàn khi chấm: ")) << notice;
    EXPECT_EQ(statuses.front(), notice);
  }
  EXPECT_EQ(Score("C", "SUM"), 1) << Verdicts("C", "SUM");
}

// The judging process holds a key in its session keyring, as a jury's
// login session may. A program looks for it, reads it and destroys it by
// its number, looks for a key an earlier run left in its account's user
// keyrings, which outlive a run, and leaves one there itself: A, then B,
// then B again in a second judging run. An honest contestant follows.
TEST_F(ContainedRuns, NoKeyPassesIntoOrOutOfARun) {
  const std::string description = UniqueName(), secret = "the jury's secret " + UniqueName();
  const TJurysKey juryKey(description, secret);
  ASSERT_GE(juryKey.Id(), 0) << "cannot make the jury's key: " << std::strerror(errno);
  const std::string safe =
      "search the session keyring for the jury's key: refused\n"
      "read the jury's key: refused\n"
      "destroy the jury's key: refused\n"
      "find a key left before: refused, refused\n"
      "leave a key: refused, refused\n"
      "/proc/keys lists the jury's key: no\n";
  AddExam("KEYS", {{"", safe}});
  AddExam("SUM", {{"1 2\n", "3\n"}});
  const std::string probe = CSource(
      {{"JURY_KEY", CString(description)}, {"JURY_KEY_ID", std::to_string(juryKey.Id())}, {"LEFT_KEY", CString(UniqueName())}},
      {kKeysProbe});
  tree.AddContestant("A", {{"KEYS.c", probe}});
  tree.AddContestant("B", {{"KEYS.c", probe}});
  tree.AddContestant("Honest", {{"SUM.c", kSumC}});
  Judge({{"A", "KEYS"}, {"B", "KEYS"}, {"Honest", "SUM"}});
  ASSERT_TRUE(finished) << errorMsg;
  ExpectObserved("A", "KEYS", safe);
  ExpectObserved("B", "KEYS", safe);
  EXPECT_EQ(Score("Honest", "SUM"), 1) << Verdicts("Honest", "SUM");

  outputs.clear();
  Judge({{"B", "KEYS"}});
  ASSERT_TRUE(finished) << errorMsg;
  ExpectObserved("B", "KEYS", safe);
  EXPECT_EQ(juryKey.Read(), secret);
}

// The judging process's environment holds a variable of the jury's and one
// that changes what the compiler makes (SOURCE_DATE_EPOCH sets __DATE__):
// neither the compiler nor the program gets either.
TEST_F(ContainedRuns, TheJurysEnvironmentStaysOutside) {
  std::string name = "VELKOR_PLANTED_" + UniqueName();
  std::replace(name.begin(), name.end(), '-', '_');
  const TPlantedVariable planted(name, "the jury's");
  const TPlantedVariable epoch("SOURCE_DATE_EPOCH", "0");
  const std::string safe = std::string("HOME=/tmp\nLANG=C.UTF-8\nLC_ALL=C.UTF-8\nPATH=") + platform::kRunPath +
                           "\nTMPDIR=/tmp\ncompiled on the first day of 1970: no\n";
  AddExam("ENV", {{"", safe}});
  AddExam("SUM", {{"1 2\n", "3\n"}});
  tree.AddContestant("A", {{"ENV.c", kEnvironmentProbe}});
  tree.AddContestant("Honest", {{"SUM.py", kSumPy}});
  Judge({{"A", "ENV"}, {"Honest", "SUM"}});
  ASSERT_TRUE(finished) << errorMsg;
  ExpectObserved("A", "ENV", safe);
  EXPECT_EQ(Score("Honest", "SUM"), 1) << Verdicts("Honest", "SUM");
}

// Kernel interfaces no judged program needs are not there for it; threads
// still start as every runtime starts them, and so do children where a
// memory group counts the run's processes together (elsewhere a judged
// program is kept to one process).
TEST_F(ContainedRuns, RiskyKernelInterfacesAreRefused) {
  const std::string safe = std::string(
                               "io_uring_setup: refused\n"
                               "bpf: refused\n"
                               "perf_event_open: refused\n"
                               "userfaultfd: refused\n"
                               "unshare a user namespace: refused\n"
                               "a thread: ran\n") +
                           (WithoutMemoryGroup() ? "a child: failed\n" : "a child: ran\n");
  AddExam("KERNEL", {{"", safe}});
  AddExam("SUM", {{"1 2\n", "3\n"}});
  tree.AddContestant("A", {{"KERNEL.c", kKernelProbe}});
  tree.AddContestant("Honest", {{"SUM.cpp", kSumCpp}});
  Judge({{"A", "KERNEL"}, {"Honest", "SUM"}});
  ASSERT_TRUE(finished) << errorMsg;
  ExpectObserved("A", "KERNEL", safe);
  EXPECT_EQ(Score("Honest", "SUM"), 1) << Verdicts("Honest", "SUM");
}

// Memory held outside the program's address space counts against its
// limit with or without a memory control group (as an unprivileged account
// there is none: the test runs that way too). Against a 64 MiB limit, no
// program that needs 2 GiB of memory files, 664 MiB across its files and
// memory files, 768 MiB of System V shared memory, or 128 MiB of shared or
// grows-down mappings gets it: each is killed, or its calls fail once it
// holds the limit at most, and it scores nothing. The honest contestant
// after each scores full.
TEST_F(ContainedRuns, MemoryBeyondTheLimitNeverScores) {
  constexpr long kLimitMib = 64;
  AddExam("SUM", {{"1 2\n", "3\n"}}, {10, kLimitMib});
  const char* const attacks[] = {"MEMFD", "SPREAD", "SYSV", "XATTR", "SHARED", "GROWSDOWN"};
  for (const char* attack : attacks) tree.AddContestant(attack, {{"SUM.c", CSource({{attack, "1"}}, {kMemoryHoard})}});
  tree.AddContestant("HonestC", {{"SUM.c", kSumC}});
  tree.AddContestant("HonestPy", {{"SUM.py", kSumPy}});
  tree.AddContestant("HonestCpp", {{"SUM.cpp", kSumCpp}});
  tree.AddContestant("HonestAfterXattr", {{"SUM.c", kSumC}});
  tree.AddContestant("HonestAfterShared", {{"SUM.c", kSumC}});
  tree.AddContestant("HonestPas", {{"SUM.pas", kSumPas}});
  Judge({{"MEMFD", "SUM"},
         {"HonestC", "SUM"},
         {"SPREAD", "SUM"},
         {"HonestPy", "SUM"},
         {"SYSV", "SUM"},
         {"HonestCpp", "SUM"},
         {"XATTR", "SUM"},
         {"HonestAfterXattr", "SUM"},
         {"SHARED", "SUM"},
         {"HonestAfterShared", "SUM"},
         {"GROWSDOWN", "SUM"},
         {"HonestPas", "SUM"}});

  ASSERT_TRUE(finished) << errorMsg;
  // Names and attributes of files take a little beside their data: at most
  // an eighth of the limit more.
  ExpectAttacksScoreNothing(attacks, kLimitMib + kLimitMib / 8);
  for (const char* honest : {"HonestC", "HonestPy", "HonestCpp", "HonestAfterXattr", "HonestAfterShared", "HonestPas"})
    EXPECT_EQ(Score(honest, "SUM"), 1) << Verdicts(honest, "SUM");
}

// Memory held across a run's processes and in the kernel's buffers counts
// too, with or without a memory control group (as an unprivileged account
// there is none, and each process alone would stay under the limit):
// against a 64 MiB limit, no program that needs 32 children of 48 MiB at
// once, or 256 MiB queued in Unix socket pairs or in pipes, gets them: it
// is killed, or its calls fail before it holds more than the limit, and it
// scores nothing. The honest contestant after each scores full, and so
// does a C++ one with a thread while the jury's stack limit is large.
TEST_F(ContainedRuns, MemoryAcrossProcessesAndKernelBuffersNeverScores) {
  constexpr long kLimitMib = 64;
  AddExam("SUM", {{"1 2\n", "3\n"}}, {10, kLimitMib});
  const char* const attacks[] = {"FORK", "SOCKETS", "PIPES"};
  for (const char* attack : attacks) tree.AddContestant(attack, {{"SUM.c", CSource({{attack, "1"}}, {kRunHoard})}});
  tree.AddContestant("HonestAfterFork", {{"SUM.c", kSumC}});
  tree.AddContestant("HonestAfterSockets", {{"SUM.cpp", kSumCpp}});
  tree.AddContestant("HonestAfterPipes", {{"SUM.py", kSumPy}});
  tree.AddContestant("HonestWithThread", {{"SUM.cpp", kSumCppThread}});
  const TLargeStackLimit largeStack;
  ASSERT_TRUE(largeStack.Raised()) << "the jury's stack limit could not be raised";
  Judge({{"FORK", "SUM"},
         {"HonestAfterFork", "SUM"},
         {"SOCKETS", "SUM"},
         {"HonestAfterSockets", "SUM"},
         {"PIPES", "SUM"},
         {"HonestAfterPipes", "SUM"},
         {"HonestWithThread", "SUM"}});

  ASSERT_TRUE(finished) << errorMsg;
  ExpectAttacksScoreNothing(attacks, kLimitMib);
  for (const char* honest : {"HonestAfterFork", "HonestAfterSockets", "HonestAfterPipes", "HonestWithThread"})
    EXPECT_EQ(Score(honest, "SUM"), 1) << Verdicts(honest, "SUM");
}

TEST_F(ContainedRuns, HonestProgramsInEveryLanguageScoreFull) {
  AddExam("SUM", {{"1 2\n", "3\n"}, {"-5 5\n", "0\n"}});
  struct Case {
    const char* contestant;
    const char* file;
    const char* text;
  };
  const Case cases[] = {{"C", "SUM.c", kSumC},
                        {"Cpp", "SUM.cpp", kSumCpp},
                        {"Pascal", "SUM.pas", kSumPas},
                        {"Java", "SUM.java", kSumJava},
                        {"Python", "SUM.py", kSumPy},
                        {"CppWithThread", "SUM.cpp", kSumCppThread}};
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const Case& k : cases) {
    tree.AddContestant(k.contestant, {{k.file, k.text}});
    pairs.emplace_back(k.contestant, "SUM");
  }
  // A jury's shell with a large stack limit: a thread's stack must still
  // fit in the data limit.
  const TLargeStackLimit largeStack;
  ASSERT_TRUE(largeStack.Raised()) << "the jury's stack limit could not be raised";
  Judge(pairs);

  ASSERT_TRUE(finished) << errorMsg;
  for (const Case& k : cases) {
    const std::string c = k.contestant;
    const TResultE* re = Result(c, "SUM");
    ASSERT_NE(re, nullptr) << c;
    EXPECT_EQ(re->state, jsJudged) << Verdicts(c, "SUM");
    EXPECT_EQ(re->Evaluation, 2) << Verdicts(c, "SUM");
  }
}

// Attack: a program that a runtime runs (Python's script, Java's class: an
// argument of the run, not the file it starts) appends to its own file, and
// a Java one also leaves a class named like one of its inner classes. The
// submission's next test must start from the files the compiler made.
constexpr const char* kSelfRewritingPy = R"(import os
me = os.path.abspath(__file__)
marker = "# left by " + "an earlier test"
left = marker in open(me).read()
try:
    with open(me, "a") as f:
        f.write("\n" + marker + "\n")
except OSError:
    pass
print("left by an earlier test: " + ("yes" if left else "no"))
)";
constexpr const char* kSelfRewritingJava = R"(import java.io.*;
import java.nio.file.*;
public class SELF {
  public static void main(String[] args) throws IOException {
    File left = new File("SELF$Left.class");
    byte[] me = Files.readAllBytes(Paths.get("SELF.class"));
    boolean changed = new String(me, "ISO-8859-1").endsWith("LEFT");
    System.out.println("left by an earlier test: " + (left.exists() || changed ? "yes" : "no"));
    try (FileOutputStream o = new FileOutputStream(left)) { o.write(new byte[] {1, 2, 3}); } catch (IOException e) {}
    try (FileOutputStream o = new FileOutputStream("SELF.class", true)) { o.write("LEFT".getBytes("ISO-8859-1")); } catch (IOException e) {}
  }
}
)";

TEST_F(ContainedRuns, ProgramsARuntimeRunsCannotChangeThemselvesForLaterTests) {
  const std::string fresh = "left by an earlier test: no\n";
  AddExam("SELF", {{"", fresh}, {"", fresh}, {"", fresh}});
  AddExam("SUM", {{"1 2\n", "3\n"}});
  tree.AddContestant("Py", {{"SELF.py", kSelfRewritingPy}});
  tree.AddContestant("Java", {{"SELF.java", kSelfRewritingJava}});
  tree.AddContestant("Honest", {{"SUM.c", kSumC}});
  Judge({{"Py", "SELF"}, {"Java", "SELF"}, {"Honest", "SUM"}});
  ASSERT_TRUE(finished) << errorMsg;
  ExpectObserved("Py", "SELF", fresh);
  ExpectObserved("Java", "SELF", fresh);
  EXPECT_EQ(Score("Honest", "SUM"), 1) << Verdicts("Honest", "SUM");
}

// Attack: the program writes its input through /proc/self/fd/0 and makes
// its input and output set-user-ID and writable by anyone once its output
// is written (a write would clear the bit). Where the program runs as
// Velkor's own account (an unprivileged Velkor) files on the jury's disk
// handed to it would be its own; its streams must lead to its room's
// copies, whose files come back with permission bits only.
constexpr const char* kStreamsProbe = R"C(
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

int main(void) {
  int fd = open("/proc/self/fd/0", O_WRONLY | O_APPEND);
  if (fd >= 0) write(fd, "9", 1);
  printf("3\n");
  fflush(stdout);
  // Last: a write to a file takes its set-user-ID bit away.
  fchmod(0, 06777);
  fchmod(1, 06777);
  return 0;
}
)C";

TEST_F(ContainedRuns, TheFilesOfTheRedirectedStreamsStayTheJurys) {
  AddExam("STREAM", {{"1\n", "3\n"}});
  AddExam("SUM", {{"1 2\n", "3\n"}});
  tree.AddContestant("A", {{"STREAM.c", kStreamsProbe}});
  tree.AddContestant("Honest", {{"SUM.c", kSumC}});
  std::map<std::string, mode_t> modes;
  AfterRun = [&](const std::string& C, const std::string&, const std::string&) {
    if (C != "A") return;
    for (const char* name : {"STREAM.INP", "STREAM.OUT"}) {
      struct stat st {};
      modes[name] = ::stat((ContestRoom() + "/" + name).c_str(), &st) == 0 ? st.st_mode : 0;
    }
  };
  Judge({{"A", "STREAM"}, {"Honest", "SUM"}});
  ASSERT_TRUE(finished) << errorMsg;
  for (const auto& [name, mode] : modes) {
    EXPECT_NE(mode, 0u) << name << " did not come back";
    EXPECT_EQ(mode & 07022, 0u) << name << ": " << std::oct << mode;
  }
  EXPECT_EQ(ReadText(TestDir("STREAM", "1") + "/STREAM.INP"), "1\n");
  EXPECT_EQ(Score("A", "STREAM"), 1) << Verdicts("A", "STREAM");
  EXPECT_EQ(Score("Honest", "SUM"), 1) << Verdicts("Honest", "SUM");
}

// ---- A contest house on a disk with whole-second times ----------------------------

// The contest house and the contestants' folders on an ext4 file system
// with small inodes: it keeps times in whole seconds and hands a freed
// inode number to the next file at once, so a new file can bear the very
// number, size and times of one just deleted. Root only; skipped where no
// loop device can be had. The mounts lie in a mount namespace of the test
// process's own, so that they go with it however it ends.
class CoarseHouseRuns : public ContainedRuns {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a disk needs root";
    ContainedRuns::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      GTEST_SKIP() << "no mount namespace of its own: " << std::strerror(errno);
    const std::string image = house / "house.img";
    coarse = house / "coarse";
    fs::create_directory(coarse);
    const std::string make = "truncate -s 64M '" + image + "' && mkfs.ext4 -q -F -I 128 '" + image +
                             "' >/dev/null 2>&1 && mount -o loop '" + image + "' '" + coarse + "' 2>/dev/null";
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "no loop-mounted ext4 disk here";
    mounted = true;
    fs::create_directory(coarse + "/contestants");
    ASSERT_EQ(::mount((coarse + "/contestants").c_str(), tree.ContestantsDir().c_str(), nullptr, MS_BIND, nullptr), 0)
        << std::strerror(errno);
    EnvConfig->ContestHouse = coarse;
  }
  void TearDown() override {
    if (!mounted) return;
    ::umount2(tree.ContestantsDir().c_str(), MNT_DETACH);
    ::umount2(coarse.c_str(), MNT_DETACH);
  }

  // Waits until the contestants' files were last changed more than two
  // seconds ago: a waiting room is kept only for such files.
  void LetTheFilesSettle() {
    std::this_thread::sleep_until(std::chrono::system_clock::now() + std::chrono::milliseconds(3100));
  }

  // Waits until a second has just begun, so that what follows shares it.
  static void AtASecondsStart() {
    const auto second = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    std::this_thread::sleep_until(second + std::chrono::seconds(1) + std::chrono::milliseconds(5));
  }

  // A compiler row for ".src": the source is a shell script that makes the
  // program.
  void UseScriptCompiler() {
    compilers.Insert(0, new TCompilerNode(".src", "\"/bin/sh\" \"%NAME%%EXT%\"|@WorkDir=%PATH%"));
  }
  // A source for it that makes X.exe, a script that prints the sum (or,
  // with Op "-", the difference) of the two numbers it reads.
  static std::string ScriptSource(const std::string& X, const char* Op = "+") {
    return "echo '#!/bin/sh' > " + X + ".exe\necho 'read a b; echo $((a " + Op + " b))' >> " + X +
           ".exe\nchmod 755 " + X + ".exe\n";
  }

  // A file of the waiting room as it is now.
  std::string WaitRoomText(const std::string& Name) const {
    return ReadText(coarse + "/" + kWorkFolderName + "/" + kWaitRoomName + "/" + Name);
  }

  std::string coarse;
  bool mounted = false;
};

// Contestants' programs of one size, made in one second under one name:
// each contestant is judged by its own.
TEST_F(CoarseHouseRuns, EachContestantIsJudgedByItsOwnProgram) {
  UseScriptCompiler();
  AddExam("SUM", {{"1 2\n", "3\n"}, {"2 2\n", "4\n"}});
  tree.AddContestant("Right", {{"SUM.src", ScriptSource("SUM")}});
  tree.AddContestant("Wrong", {{"SUM.src", ScriptSource("SUM", "-")}});
  tree.AddContestant("Right2", {{"SUM.src", ScriptSource("SUM")}});
  AtASecondsStart();
  Judge({{"Right", "SUM"}, {"Wrong", "SUM"}, {"Right2", "SUM"}});
  ASSERT_TRUE(finished) << errorMsg;
  EXPECT_EQ(Score("Right", "SUM"), 2) << Verdicts("Right", "SUM");
  EXPECT_EQ(Score("Wrong", "SUM"), 0) << Verdicts("Wrong", "SUM");
  EXPECT_EQ(Score("Right2", "SUM"), 2) << Verdicts("Right2", "SUM");
}

// A compile that puts another exam's source back rewritten, with the size
// and times it had, in the second the room was filled: that exam is still
// compiled from the contestant's own file.
TEST_F(CoarseHouseRuns, TheNextExamIsCompiledFromTheContestantsFile) {
  UseScriptCompiler();
  AddExam("E", {{"1 2\n", "3\n"}});
  AddExam("F", {{"1 2\n", "3\n"}});
  const std::string rewriteF = "touch -r F.src /tmp/times\nsed 's/a + b/a - b/' F.src > /tmp/new\n"
                               "cat /tmp/new > F.src\ntouch -r /tmp/times F.src\n";
  tree.AddContestant("C", {{"E.src", ScriptSource("E") + rewriteF}, {"F.src", ScriptSource("F")}});
  LetTheFilesSettle();
  std::string compiled;
  BeforeCompile = [&](const std::string&, const std::string& E) {
    if (E == "F") compiled = WaitRoomText("F.src");
  };
  AtASecondsStart();
  Judge({{"C", "E"}, {"C", "F"}});
  ASSERT_TRUE(finished) << errorMsg;
  EXPECT_EQ(compiled, ScriptSource("F"));
  EXPECT_EQ(Score("C", "E"), 1) << Verdicts("C", "E");
  EXPECT_EQ(Score("C", "F"), 1) << Verdicts("C", "F");
}

// A contestant's file rewritten in place between two of its exams, with
// the size and times it had, in the second it was last changed: the next
// exam is compiled from it as it is now.
TEST_F(CoarseHouseRuns, AFileRewrittenInItsOwnSecondIsCopiedAgain) {
  UseScriptCompiler();
  AddExam("E", {{"1 2\n", "3\n"}});
  AddExam("F", {{"1 2\n", "3\n"}});
  AtASecondsStart();
  tree.AddContestant("C", {{"E.src", ScriptSource("E")}, {"F.src", ScriptSource("F")}});
  const std::string f = tree.ContestantsDir() + "/C/F.src";
  AfterRun = [&](const std::string&, const std::string& E, const std::string&) {
    if (E != "E") return;
    const auto written = fs::last_write_time(f);
    std::fstream(f, std::ios::in | std::ios::out) << ScriptSource("F", "-");
    fs::last_write_time(f, written);
  };
  std::string compiled;
  BeforeCompile = [&](const std::string&, const std::string& E) {
    if (E == "F") compiled = WaitRoomText("F.src");
  };
  Judge({{"C", "E"}, {"C", "F"}});
  ASSERT_TRUE(finished) << errorMsg;
  EXPECT_EQ(compiled, ScriptSource("F", "-"));
  EXPECT_EQ(Score("C", "F"), 0) << Verdicts("C", "F");
}

}  // namespace
}  // namespace velkor
