#include "toolkit/DesktopOpen.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTimer>
#include <QUrl>

namespace velkor {

namespace {

QUrl UrlFor(const std::string& Path) {
  const QString text = QString::fromStdString(Path);
  // A path is a local file; anything with a scheme of two letters or more
  // (file:, http:, mailto:) is already a URL.
  const QUrl asUrl(text);
  if (!text.startsWith('/') && asUrl.isValid() && asUrl.scheme().size() > 1) return asUrl;
  return QUrl::fromLocalFile(text.isEmpty() ? text : QFileInfo(text).absoluteFilePath());
}

std::string& LastError() {
  static std::string error;
  return error;
}

int& WaitMs() {
  static int wait = 15000;
  return wait;
}

// What the exit codes of the desktop's opener mean.
std::string OpenerExitText(int Code) {
  switch (Code) {
    case 1: return "lệnh mở sai cú pháp";
    case 2: return "file hoặc thư mục không tồn tại";
    case 3: return "máy không có chương trình nào mở được loại file này";
    case 4: return "chương trình mở file báo lỗi";
    default: return "lỗi không rõ";
  }
}

// Why an opener that ended did not open the path, "" when it did.
std::string ExitError(const QProcess& Process) {
  if (Process.exitStatus() == QProcess::CrashExit) return "xdg-open bị dừng đột ngột";
  if (Process.exitCode() == 0) return "";
  return OpenerExitText(Process.exitCode()) + " (xdg-open trả về mã " + std::to_string(Process.exitCode()) + ")";
}

TOpenAnswer OpenWithDesktop(const std::string& Path, const TOpenLater& Later) {
  const QUrl url = UrlFor(Path);
  const QString opener = QStandardPaths::findExecutable("xdg-open");
  if (opener.isEmpty()) return {TOpenState::Failed, "không tìm thấy chương trình xdg-open (gói xdg-utils)"};
  // Owned by nobody: an opener still running when the wait ends must not be
  // killed with its owner; it deletes itself once it exits.
  auto* process = new QProcess;
  process->setProgram(opener);
  process->setArguments({url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded)});
  // The application it starts inherits these: no pipe of ours that closes
  // under it.
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());

  enum { Running, Exited, FailedToStart } state = Running;
  QEventLoop loop;
  QObject::connect(process, &QProcess::finished, &loop, [&] {
    state = Exited;
    loop.quit();
  });
  QObject::connect(process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError Error) {
    if (Error == QProcess::FailedToStart) {
      state = FailedToStart;
      loop.quit();
    }
  });
  QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
  QTimer::singleShot(WaitMs(), &loop, &QEventLoop::quit);
  process->start();
  if (state == Running) loop.exec(QEventLoop::ExcludeUserInputEvents);

  switch (state) {
    case FailedToStart: {
      const std::string error = "không chạy được " + opener.toStdString() + ": " + process->errorString().toStdString();
      process->deleteLater();
      return {TOpenState::Failed, error};
    }
    case Exited: {
      const std::string error = ExitError(*process);
      return {error.empty() ? TOpenState::Opened : TOpenState::Failed, error};
    }
    case Running:
      break;
  }
  // Still busy: a program slow to start, or an opener that stays until the
  // application it started ends. Its answer, if it ever comes, goes to
  // Later.
  if (Later)
    QObject::connect(process, &QProcess::finished, process, [process, Later] {
      const std::string error = ExitError(*process);
      Later(error.empty(), error);
    });
  return {TOpenState::Pending, ""};
}

TDesktopOpener& Opener() {
  static TDesktopOpener opener = OpenWithDesktop;
  return opener;
}

}  // namespace

TOpenState DesktopOpenWatched(const std::string& Path, const TOpenLater& Later) {
  LastError().clear();
  TOpenAnswer answer = Opener()(Path, Later);
  if (answer.State == TOpenState::Failed) LastError() = std::move(answer.Error);
  return answer.State;
}

bool DesktopOpen(const std::string& Path) { return DesktopOpenWatched(Path, nullptr) != TOpenState::Failed; }

std::string DesktopOpenError() { return LastError(); }

int SetDesktopOpenWait(int Milliseconds) {
  const int previous = WaitMs();
  WaitMs() = Milliseconds;
  return previous;
}

std::string DesktopUrl(const std::string& Path) { return UrlFor(Path).toString(QUrl::FullyEncoded).toStdString(); }

TDesktopOpener SetDesktopOpener(TDesktopOpener NewOpener) {
  TDesktopOpener previous = std::move(Opener());
  Opener() = NewOpener ? std::move(NewOpener) : TDesktopOpener(OpenWithDesktop);
  return previous;
}

}  // namespace velkor
