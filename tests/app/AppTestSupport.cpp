/*
 * Helpers shared by the window tests: screenshots saved under the build's shot folder, a
 * main-window link and a desktop opener that record calls instead of acting, start-up of the
 * process-wide model, and a submit clock set ahead of real time. The link, the opener and the
 * clock install themselves when made and restore the previous hook when destroyed. Each must
 * therefore outlive every call the code under test makes through them.
 */
#include "AppTestSupport.h"

#include <gtest/gtest.h>

#include <ctime>

#include "ComponentsTestEnvironment.h"
#include "core/FileUtils.h"
#include "core/SystemInfo.h"
#include "judging/Globals.h"
#include "judging/Results.h"

namespace velkor::test {

namespace {

// The windows' own controls draw through the raster library and the true
// images.
const ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new TComponentsTestEnvironment);

}  // namespace

std::filesystem::path AppShotsFolder() {
  // The folder is made on every call; when it already exists, create_directories leaves it as it
  // is.
  const std::filesystem::path folder = std::filesystem::path(VELKOR_GUI_SHOTS_DIR) / "app";
  std::filesystem::create_directories(folder);
  return folder;
}

void SaveShot(const QImage& Image, const std::string& Name) { SaveShotIn(AppShotsFolder(), Image, Name); }

void SaveShot(QWidget* Widget, const std::string& Name) { SaveShot(Widget->grab().toImage(), Name); }

TRecordingLink::TRecordingLink(QWidget* Window) : FWindow(Window) { MainFormLink::Install(this); }

TRecordingLink::~TRecordingLink() { MainFormLink::Remove(this); }

void TRecordingLink::ShowHelp(const std::string& Topic) { Calls.push_back("help:" + Topic); }

void TRecordingLink::UpdateMainTableC(TResultC* C, bool Focus) {
  Calls.push_back(std::string(Focus ? "row+focus:" : "row:") + (C ? C->Name() : "<none>"));
}

void TRecordingLink::ShowGridPage() { Calls.push_back("grid"); }
void TRecordingLink::ShowStatusNote(const std::string& Text) { Calls.push_back("status:" + Text); }

TRecordingOpener::TRecordingOpener(bool aResult) : Result(aResult) {
  // The previous opener is kept for the destructor to put back; the routine captures this, so it
  // must stop being installed before the object goes.
  FPrevious = SetDesktopOpener([this](const std::string& Path, const TOpenLater& Later) -> TOpenAnswer {
    Opened.push_back(Path);
    if (Pending) {
      Late.push_back(Later);
      return {TOpenState::Pending, ""};
    }
    // A success answers with an empty message, a failure with Error as it is at the moment of the
    // call.
    return {Result ? TOpenState::Opened : TOpenState::Failed, Result ? "" : Error};
  });
}

TRecordingOpener::~TRecordingOpener() { SetDesktopOpener(FPrevious); }

void StartProgramModel(const char* ProgramName) {
  // argv has static storage, so the array stays valid after this call returns; each call
  // overwrites its one slot.
  static const char* argv[1];
  argv[0] = ProgramName;
  SystemInfoInit(1, argv);
  FileUtilsInit();
  InitializeGlobals();
}

TShiftedSubmitClock::TShiftedSubmitClock(double Seconds_) : Seconds(Seconds_) {
  FPrevious = SetSubmitClock([this] {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Seconds is read on every call, so a change takes effect at once. Dividing by 86400 turns
    // seconds into days: the default 5 s adds about 0.0000579.
    return FileTimeToLocalDateTime(now) + Seconds / 86400.0;
  });
}

TShiftedSubmitClock::~TShiftedSubmitClock() { SetSubmitClock(FPrevious); }

}  // namespace velkor::test
