// Opening a path with the desktop's application for it (a spreadsheet in
// the spreadsheet program, a folder in the file manager, the help page in
// the browser). One replaceable routine, so tests record what would have
// been opened instead of starting programs.
#pragma once

#include <functional>
#include <string>

namespace velkor {

// What the desktop made of a request to open a path.
enum class TOpenState {
  Opened,   // its application has it
  Failed,   // no application for it, or none could be started
  Pending,  // the opener had not answered at the end of the wait
};

// The answer of an opener that had not answered within the wait, once it
// comes (on the GUI thread): whether it opened the path, and if not why,
// in Vietnamese ("" when it gave no reason).
using TOpenLater = std::function<void(bool Opened, const std::string& Error)>;

// Opens Path (a local file or folder, or a URL with a scheme). The
// desktop's opener returns once the application runs; the wait for it
// keeps the windows painted but takes no input. When it fails,
// DesktopOpenError says why. When it is still busy at the end of the wait
// (a program slow to start, or one that stays until its application ends)
// the answer is Pending, and Later, when given, learns the outcome if the
// opener ever ends.
TOpenState DesktopOpenWatched(const std::string& Path, const TOpenLater& Later);

// The same without a late answer: false only when the opener failed.
bool DesktopOpen(const std::string& Path);

// Why the last failed DesktopOpen failed, in Vietnamese ("" when the
// opener gave no reason or the last one succeeded).
std::string DesktopOpenError();

// How long DesktopOpen waits for the desktop's opener, in milliseconds;
// returns the previous value. For tests.
int SetDesktopOpenWait(int Milliseconds);

// The URL the desktop is asked to open for Path: a URL with a scheme as it
// is, anything else a local file, a relative one taken from the current
// folder (the desktop's opener does not run there).
std::string DesktopUrl(const std::string& Path);

// A replacement for the desktop: what it did with Path, why it failed
// (Error), and for Pending the promise to call Later (when given) once.
struct TOpenAnswer {
  TOpenState State;
  std::string Error;
};
using TDesktopOpener = std::function<TOpenAnswer(const std::string& Path, const TOpenLater& Later)>;
// Replaces the routine; an empty one restores the desktop's. Returns the
// previous one, so a test can put it back.
TDesktopOpener SetDesktopOpener(TDesktopOpener Opener);

}  // namespace velkor
