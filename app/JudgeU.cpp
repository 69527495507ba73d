/*
 * Runs one judging pass inside a frameless modal window. RunJudge builds a TJudgeForm and enters
 * its loop, showEvent posts a single start, and StartJudging creates the engine, binds its events
 * to this form and runs it on the GUI thread. JudgeInit lowers the priority class and suppresses
 * crash reporting, either through the process error mode or through the error-reporting registry
 * values. RestoreRunSettings puts both back and may be called several times. Stop, Esc and a
 * window close only set ManualCancel, which JudgeNotify hands to the engine. Messages go into the
 * caller's Problems and Notices vectors when these are given, else into message windows.
 */
#include "app/JudgeU.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <exception>

#include "app/MainFormLink.h"
#include "app/TickClock.h"
#include "components/AlignRoutines.h"
#include "components/Btns.h"
#include "components/FastGauges.h"
#include "components/Labels.h"
#include "components/Panels.h"
#include "core/Dialogs.h"
#include "judging/Checkers.h"
#include "judging/Contests.h"
#include "judging/EnvConfig.h"
#include "judging/Results.h"
#include "platform/CurrentProcess.h"
#include "platform/ErrorMode.h"
#include "platform/Registry.h"

namespace velkor {

// Read by JudgeInit and RestoreRunSettings to choose between the process error mode and the
// registry values; false until InitErrorModeAPI runs.
bool ErrorModeAPI = false;
// Set while StartJudging runs and cleared by it or by the destructor, each time only while it
// still points at that same form.
TJudgeForm* JudgeForm = nullptr;

namespace {

constexpr int kClientWidth = 384;
constexpr int kClientHeight = 144;
constexpr int kGroupBoxHeight = 100;
constexpr int kButtonTop = 106;
constexpr int kButtonWidth = 120;
constexpr int kButtonHeight = 32;
constexpr int kNoticeMargin = 8;
// The gauge maximum, set both at construction and at each JudgeInit, which also resets the
// position to 0.
constexpr int kGaugeMax = 65536;
// 204/255 is about 0.8: the window is partly see-through while a run's settings are in effect, and
// fully opaque again in RestoreRunSettings.
constexpr double kOpacity = 204.0 / 255.0;
// Fail critical errors, no fault error box, no alignment fault exception,
// no open-file error box.
constexpr std::uint32_t kRunErrorMode = platform::SEM_FAILCRITICALERRORS | platform::SEM_NOGPFAULTERRORBOX |
                                        platform::SEM_NOALIGNMENTFAULTEXCEPT | platform::SEM_NOOPENFILEERRORBOX;
// Joins the contestant, exam and test names in the name label, e.g. "C1‣E1‣t03", or "C1‣E1" when
// no test name is given.
constexpr const char* kSeparator = "‣";

// The values under the error-reporting key that a run sets to 1; the consent key has its one value
// listed apart.
const char* const kReportingNames[] = {"Disabled", "DontShowUI", "ForceQueue"};
const char* const kConsentNames[] = {"DefaultConsent"};

// One registry key together with the value names the run overrides under it.
struct TReportingKey {
  const char* Key;
  const char* const* Names;
  std::size_t Count;
};
const TReportingKey kReportingKeys[] = {
    {kErrorReportingKey, kReportingNames, std::size(kReportingNames)},
    {kErrorReportingConsentKey, kConsentNames, std::size(kConsentNames)},
};

// Only integer values are carried over, as ReadInteger reads them; the copy is written before From
// is deleted.
void RenameValue(platform::Registry& Reg, const std::string& From, const std::string& To) {
  Reg.WriteInteger(To, Reg.ReadInteger(From));
  Reg.DeleteValue(From);
}

// Message windows turned into notices: each text is kept on one line and
// answered with the button a window nobody clicks would give.
class TNoticeDialog : public IMessageDialog {
 public:
  // Keeps a reference to the caller's vector, which must outlive the time this dialog is
  // installed.
  explicit TNoticeDialog(std::vector<std::string>& Into) : FInto(Into) {}
  int Show(const TMsgDlgRequest& Request) override {
    std::string text = Request.Msg;
    // Each CR LF pair becomes one space, so "a\r\nb" gives "a b"; the search goes on from the
    // replaced position, and a lone CR or LF stays as it is.
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.replace(at, 2, " ");
    FInto.push_back(text);
    return HeadlessAnswer(Request.Buttons);
  }

 private:
  std::vector<std::string>& FInto;
};

}  // namespace

void InitErrorModeAPI() {
  // The error mode is always there; the system-wide setting older systems
  // needed has no counterpart.
  ErrorModeAPI = true;
}

// Afterwards the runs fall back to writing the registry values.
void DoneErrorModeAPI() { ErrorModeAPI = false; }

std::string FormatJudgeTime(std::int64_t StartTick, std::int64_t NowTick) {
  std::int64_t elapsed = NowTick - StartTick;
  // The tick is taken as 32-bit: a start of 4294967000 and a now of 704 give -4294966296, plus
  // 2^32 that is 1000 ms, shown as 00:00:01.
  if (elapsed < 0) elapsed += std::int64_t{1} << 32;
  const std::int64_t seconds = elapsed / 1000;
  char text[16];
  // 90061 s is 25 h 1 min 1 s and shows as 01:01:01; the buffer holds the eight characters and the
  // terminator.
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(seconds / 3600 % 24),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return text;
}

void RunJudge(TQueue<TJudgePair>& Queue, std::vector<std::string>* Problems, std::vector<std::string>* Notices) {
  // The grid page comes forward first, so the rows refreshed during the run are seen.
  MainFormLink::ShowGridPage();
  // The parent lets the window centre on the main window; the unique_ptr deletes the form when
  // exec returns, and its destructor clears JudgeForm.
  auto form = std::make_unique<TJudgeForm>(MainFormLink::Window());
  form->List = &Queue;
  form->Problems = Problems;
  form->Notices = Notices;
  // Blocks in the modal loop; judging starts from showEvent, and done() ends the loop.
  form->exec();
}

TJudgeForm::TJudgeForm(QWidget* Parent) : TForm(Parent) {
  setObjectName("JudgeForm");
  // Frameless, so the window is moved by dragging the group box through eventFilter.
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setFixedSize(kClientWidth, kClientHeight);

  VQR_GroupBox1 = new TVQR_GroupBox(this);
  VQR_GroupBox1->SetCaption("Chấm bài");
  VQR_GroupBox1->SetHeaderHeight(24);
  VQR_GroupBox1->SetInsideBevelWidth(2);
  VQR_GroupBox1->setGeometry(0, 0, kClientWidth, kGroupBoxHeight);
  // The form filters the group box's mouse events in order to drag itself.
  VQR_GroupBox1->installEventFilter(this);

  Gauge1 = new TVQR_FastGauge(VQR_GroupBox1);
  Gauge1->setGeometry(8, 48, 368, 20);
  Gauge1->Set3(0, kGaugeMax, 0);

  // Every label is tied to the gauge and placed by a position relative to it.
  auto label = [this](TControlPosition Position) {
    auto* l = new TSmartLab(VQR_GroupBox1);
    l->SetFocusControl(Gauge1);
    l->SetLabelPosition(Position);
    l->SetCaption("");
    return l;
  };
  labName1 = label(atLeftofTop);
  labTime = label(atRightofBottom);
  labStatus = label(atLeftofBottom);

  btnStop = new TSmartBtn(this);
  btnStop->SetCaption(QString::fromUtf8("Ngừng chấm"));
  // As the cancel button it makes Esc reach reject(), which during a run only sets the stop flag.
  btnStop->SetCancel(true);
  btnStop->setGeometry((kClientWidth - kButtonWidth) / 2, kButtonTop, kButtonWidth, kButtonHeight);
  // The button ends nothing by itself: a stop takes effect when the engine
  // reaches its next step, and the window closes once the engine returned.
  connect(btnStop, &QPushButton::clicked, this, [this] { btnStopClick(); });

  labNotice = new QLabel(this);
  labNotice->setObjectName("labNotice");
  labNotice->setWordWrap(true);
  labNotice->setTextFormat(Qt::PlainText);
  // Read through the replaceable RunNotice, so tests choose the text; an empty text hides the
  // line.
  SetRunNotice(RunNotice());

  // Centred on the parent's frame, else on the primary screen's free area; with neither, the
  // window stays where the system puts it.
  if (Parent) {
    move(Parent->frameGeometry().center() - rect().center());
  } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

// Example: a notice label 32 px high gives noticeHeight 32 + (106 - 100) = 38, so the button moves
// to y = 144 and the window becomes 384 x 182. An empty notice puts the button back at 106 and the
// size back to 384 x 144, so a second call undoes an earlier notice.
void TJudgeForm::SetRunNotice(const std::string& Notice) {
  int noticeHeight = 0;
  if (!Notice.empty()) {
    labNotice->setText(QString::fromUtf8("⚠ ") + QString::fromStdString(Notice));
    const int width = kClientWidth - 2 * kNoticeMargin;
    noticeHeight = labNotice->heightForWidth(width);
    labNotice->setGeometry(kNoticeMargin, kButtonTop, width, noticeHeight);
    noticeHeight += kButtonTop - kGroupBoxHeight;
  }
  labNotice->setVisible(!Notice.empty());
  btnStop->move(btnStop->x(), kButtonTop + noticeHeight);
  setFixedSize(kClientWidth, kClientHeight + noticeHeight);
}

TJudgeForm::~TJudgeForm() {
  // Another form may have taken the global since; only this form's own entry is cleared.
  if (JudgeForm == this) JudgeForm = nullptr;
}

void TJudgeForm::showEvent(QShowEvent* Event) {
  TForm::showEvent(Event);
  // A later show of the window must not start a second run.
  if (FStartPosted) return;
  FStartPosted = true;
  // Queued, so the run starts from inside exec()'s event loop, after the window has been shown and
  // can paint.
  QMetaObject::invokeMethod(this, [this] { WMStartJudging(); }, Qt::QueuedConnection);
}

void TJudgeForm::WMStartJudging() {
  StartJudging();
  // Whatever happened, the results are in and the window goes.
  done(mrOk);
}

void TJudgeForm::StartJudging() {
  // Set first, so that code reached from the engine's events can find the running window.
  JudgeForm = this;
  // What the engine would show in a window of its own (the security mode
  // switched off, a logon that failed, a folder it cannot delete) becomes a
  // notice while judging online, answered as nobody were there to click.
  const std::shared_ptr<IMessageDialog> windows =
      Notices ? SetMessageDialog(std::make_shared<TNoticeDialog>(*Notices)) : nullptr;
  struct TWindowsBack {
    const std::shared_ptr<IMessageDialog>& Saved;
    bool Swapped;
    ~TWindowsBack() {
      if (Swapped) SetMessageDialog(Saved);
    }
  } windowsBack{windows, Notices != nullptr};
  try {
    // Engine is non-null from here until the reset below, which is what Running() reports to
    // reject and closeEvent.
    Engine = std::make_unique<TJudgeEngine>(*ContestInfo, *CompilerConfig, *Checkers);
    Engine->SetOnJudgeNotify([this](TJudgeEngine* Sender, TJudgeAction Action, const std::string& CName,
                                    const std::string& EName, const std::string& tname,
                                    bool& UserCancel) { JudgeNotify(Sender, Action, CName, EName, tname, UserCancel); });
    Engine->SetOnProgressNotify([this](TJudgeEngine* Sender, double prg) { ProgressNotify(Sender, prg); });
    Engine->SetOnStatusNotify([this](TJudgeEngine* Sender, const std::string& S) { StatusNotify(Sender, S); });
    Engine->SetOnInit([this](TJudgeEngine* Sender) { JudgeInit(Sender); });
    Engine->SetOnFinish([this](TJudgeEngine* Sender) { JudgeFinish(Sender); });
    // A null List runs an empty queue instead.
    static const TQueue<TJudgePair> kNothing;
    Engine->Run(List ? *List : kNothing);
  } catch (const std::exception& e) {
    // Restored before Tell, so the settings are back while a message window waits for its click.
    RestoreRunSettings();
    Tell(e.what(), mtError);
  }
  // A run that raised never reached its finish event.
  RestoreRunSettings();
  // The engine is destroyed only after Run has returned, so none of its handlers is still on the
  // stack.
  Engine.reset();
  if (JudgeForm == this) JudgeForm = nullptr;
}

void TJudgeForm::JudgeInit(TJudgeEngine*) {
  // Reset on each run, so a restore never reuses an earlier run's saved mode or list of created
  // values.
  BackupErrorMode = 0;
  FCreatedValues.clear();
  if (ErrorModeAPI) {
    BackupErrorMode = platform::GetErrorMode();
    platform::SetErrorMode(kRunErrorMode);
  } else {
    SuppressErrorReporting();
  }
  BackupPr = platform::GetPriorityClass();
  platform::SetPriorityClass(platform::BELOW_NORMAL_PRIORITY_CLASS);
  // From here on RestoreRunSettings has something to put back; before JudgeInit has run it returns
  // at once.
  FSettingsChanged = true;
  setWindowOpacity(kOpacity);
  Gauge1->Set3(0, kGaugeMax, 0);
  // The start tick for the elapsed time that ProgressNotify shows.
  StartTime = GetTickCount();
}

void TJudgeForm::JudgeNotify(TJudgeEngine* Sender, TJudgeAction Action, const std::string& CName,
                             const std::string& EName, const std::string& tname, bool& UserCancel) {
  // With the engine on the GUI thread, this is where clicks on Stop and repaints are handled
  // during a run.
  if (Sender && Sender->RunInMainThread) QCoreApplication::processEvents();
  // It only ever sets the flag: a stop, once asked for, stays asked for.
  if (ManualCancel) UserCancel = true;
  if (Action == jaBeginJudge) {
    std::string text = CName + kSeparator + EName;
    if (!tname.empty()) text += kSeparator + tname;
    labName1->SetCaption(text);
  } else if (Action == jaEndJudge && tname.empty() && !CName.empty()) {
    if (TResultC* C = ContestInfo->ResultSet().Obj(CName)) MainFormLink::UpdateMainTableC(C, true);
  }
}

void TJudgeForm::ProgressNotify(TJudgeEngine*, double prg) {
  Gauge1->SetRealPos(prg);
  labTime->SetCaption("Thời gian chấm: " + FormatJudgeTime(StartTime, GetTickCount()));
}

void TJudgeForm::StatusNotify(TJudgeEngine*, const std::string& Status) {
  // A long status (the pairs a run left out, what the machine cannot give a
  // run) stops short of the time at its right; the whole text is its tip.
  const QString full = QString::fromStdString(Status);
  // Measured on the widest time caption, so the status never runs into the time however long the
  // run takes.
  const int timeWidth = labTime->fontMetrics().horizontalAdvance(QString::fromUtf8("Thời gian chấm: 00:00:00"));
  // Example: a gauge of 368 px, a time caption of 170 px and an average character of 6 px leave
  // 368 - 170 - 12 = 186 px for the status; the room is never negative.
  const int room = std::max(0, Gauge1->width() - timeWidth - 2 * labStatus->fontMetrics().averageCharWidth());
  const QString shown = labStatus->fontMetrics().elidedText(full, Qt::ElideRight, room);
  labStatus->SetCaption(shown.toStdString());
  // The tip is set only when text was cut off, and cleared otherwise.
  labStatus->setToolTip(shown == full ? QString() : full);
  // Painted at once: during the run the event loop is reached only through JudgeNotify.
  labStatus->repaint();
}

void TJudgeForm::JudgeFinish(TJudgeEngine* Sender) {
  RestoreRunSettings();
  // The engine's bindings are cleared once Run has returned: clearing them
  // here would free the handler that is running.
  if (Sender && Sender->ErrorCode != 0) Tell(Sender->ErrorMsg, mtError);
  // The window closes with the run: who was left out must be said where
  // the jury cannot miss it.
  if (Sender && !Sender->SkippedPairs.empty()) Tell(Sender->SkippedPairsMessage(), mtWarning);
}

void TJudgeForm::Tell(const std::string& Text, TMsgDlgType Type) {
  if (Problems) Problems->push_back(Text);
  else VQRMsgDlg(Text, Type, {mbOK});
}

void TJudgeForm::Note(const std::string& Text, TMsgDlgType Type) {
  if (Notices) Notices->push_back(Text);
  else VQRMsgDlg(Text, Type, {mbOK});
}

void TJudgeForm::RestoreRunSettings() {
  // Guarded, so the several callers (the finish event, the exception path, the end of
  // StartJudging) restore only once.
  if (!FSettingsChanged) return;
  FSettingsChanged = false;
  platform::SetPriorityClass(BackupPr);
  if (ErrorModeAPI) {
    platform::SetErrorMode(BackupErrorMode);
  } else {
    try {
      RestoreErrorReporting();
    } catch (const platform::ERegistryError& e) {
      // A registry failure leaves the results good, so it goes to Note rather than Tell; the
      // opacity is still restored after it.
      Note(e.what(), mtError);
    }
  }
  setWindowOpacity(1.0);
}

void TJudgeForm::SuppressErrorReporting() {
  // For every value: one that did not exist is recorded in FCreatedValues. One that exists is
  // moved to name + "Backup" unless a backup already exists, so an older saved value is not
  // replaced by a 1 left from an earlier run. Then 1 is written.
  for (const TReportingKey& key : kReportingKeys) {
    platform::Registry reg;
    // Opened with creation, so a missing key is made.
    reg.OpenKey(key.Key, true);
    for (std::size_t i = 0; i < key.Count; ++i) {
      const std::string name = key.Names[i];
      const std::string backup = name + "Backup";
      if (!reg.ValueExists(name)) {
        FCreatedValues.emplace_back(key.Key, name);
      } else if (!reg.ValueExists(backup)) {
        RenameValue(reg, name, backup);
      }
      reg.WriteInteger(name, 1);
    }
  }
}

void TJudgeForm::RestoreErrorReporting() {
  for (const TReportingKey& key : kReportingKeys) {
    platform::Registry reg;
    // A key that cannot be opened has nothing to put back.
    if (!reg.OpenKey(key.Key, false)) continue;
    for (std::size_t i = 0; i < key.Count; ++i) {
      const std::string name = key.Names[i];
      const std::string backup = name + "Backup";
      // A backup goes back under the name, replacing the 1; otherwise a value the run created is
      // removed, and any other value is left as it is.
      if (reg.ValueExists(backup)) {
        reg.DeleteValue(name);
        RenameValue(reg, backup, name);
      } else if (std::find(FCreatedValues.begin(), FCreatedValues.end(), std::pair<std::string, std::string>(
                               key.Key, name)) != FCreatedValues.end()) {
        reg.DeleteValue(name);
      }
    }
  }
  // Emptied, so a later restore does not delete values this run no longer accounts for.
  FCreatedValues.clear();
}

void TJudgeForm::btnStopClick() {
  // The engine sees the stop at its next step; the window closes when the
  // engine has returned.
  ManualCancel = true;
}

// Esc during a run turns into a stop; after the run the dialog rejects as usual.
void TJudgeForm::reject() {
  if (Running()) {
    ManualCancel = true;
    return;
  }
  TForm::reject();
}

void TJudgeForm::closeEvent(QCloseEvent* Event) {
  // A close request during a run is a stop; the window stays until the
  // engine returns.
  if (Running()) {
    ManualCancel = true;
    Event->ignore();
    return;
  }
  TForm::closeEvent(Event);
}

// A left press records the cursor and the window corner, and each move puts the window at the
// corner plus the cursor's travel. For example, a press at (500, 300) with the corner at (400,
// 200), then a move to (520, 310), moves the window to (420, 210).
bool TJudgeForm::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == VQR_GroupBox1) {
    switch (Event->type()) {
      case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(Event);
        if (e->button() == Qt::LeftButton) {
          MDown = true;
          LastP = e->globalPosition().toPoint();
          LastCorner = pos();
        }
        break;
      }
      case QEvent::MouseMove:
        if (MDown) move(LastCorner + (static_cast<QMouseEvent*>(Event)->globalPosition().toPoint() - LastP));
        break;
      case QEvent::MouseButtonRelease:
        MDown = false;
        break;
      default:
        break;
    }
  }
  // No event is eaten here, so the group box still receives every one.
  return TForm::eventFilter(Watched, Event);
}

}  // namespace velkor
