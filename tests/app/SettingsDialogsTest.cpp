// The settings and security windows, driven for real: what they show from
// the environment settings, what OK writes back (and into Velkor.cfg), what
// Cancel leaves alone, and the buttons that leave the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QTest>

#include <filesystem>
#include <functional>
#include <numbers>
#include <memory>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "app/SecurityU.h"
#include "app/SettingsU.h"
#include "components/DefaultFonts.h"
#include "core/Dialogs.h"
#include "core/FileUtils.h"
#include "app/FormParts.h"
#include "core/NumberFormat.h"
#include "core/SystemInfo.h"
#include "judging/EnvConfig.h"
#include "toolkit/VisualStyles.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;

// Only the ASCII letters A to Z are lowered, so other bytes, such as those of UTF-8 letters, pass
// through unchanged. The tests use it to store a style name in a letter case other than the one
// StyleNames gives.
std::string Lower(std::string S) {
  for (char& c : S)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return S;
}

// A style name as part of a picture's file name.
std::string Slug(const std::string& Name) {
  // Spaces become hyphens after lowering and nothing else changes, so "Dark Blue" gives
  // "dark-blue".
  std::string s = Lower(Name);
  for (char& c : s)
    if (c == ' ') c = '-';
  return s;
}

// The security window plays Velkor run by the account Obstacle says of,
// for as long as it lives.
struct TPlayedAccount {
  // The static hook is shared by every TSecurityForm, so while this object lives each security
  // window consults Obstacle instead of SecurityModeObstacle.
  explicit TPlayedAccount(std::function<std::string()> Obstacle) { TSecurityForm::ModeObstacle = std::move(Obstacle); }
  // Puts the standard hook back, so a later test sees the real check even if this one fails part
  // way.
  ~TPlayedAccount() { TSecurityForm::ModeObstacle = SecurityModeObstacle; }
};

// Every test starts with fresh compiler and environment settings, no Velkor.cfg, and a scripted
// message dialog in place of the real one. TearDown undoes these steps in reverse, along with the
// application font and style.
class SettingsDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    CompilerConfig = std::make_unique<TCompilerConfig>();
    EnvConfig = std::make_unique<TEnvConfig>();
    // remove_all also clears a folder left at the file's path, such as the one made by
    // AFailedSaveIsReportedNamingTheFileAndKeepsTheSettings.
    fs::remove_all(ConfigFileName());
    // SetMessageDialog hands back the dialog it replaces, so TearDown can reinstall it.
    FPreviousDialog = SetMessageDialog(FMessages);
    // OK in the settings window applies its font to the whole application, so the font in use
    // beforehand is kept for TearDown.
    FFont = QApplication::font();
  }
  void TearDown() override {
    SetMessageDialog(FPreviousDialog);
    ApplyDefaultFont(&FFont);
    // Several tests apply styles through ApplyStyle or through OK, and the next test must not
    // start under one of them.
    RestoreSystemStyle();
    fs::remove_all(ConfigFileName());
    EnvConfig.reset();
    CompilerConfig.reset();
  }

  // What Velkor.cfg holds, read back into fresh settings.
  TEnvConfig Stored() {
    // LoadConfiguration overwrites *EnvConfig from the file. The copy taken before it lets the
    // test compare the in-memory settings and the stored ones without the load disturbing the
    // former.
    const TEnvConfig kept = *EnvConfig;
    LoadConfiguration();
    TEnvConfig stored = *EnvConfig;
    *EnvConfig = kept;
    return stored;
  }

  // Answers queued with AddAnswer are given, in order, to the messages the code shows, and
  // Requests lists every message shown. Tests count the requests to prove whether something was
  // asked.
  std::shared_ptr<TScriptedMessageDialog> FMessages = std::make_shared<TScriptedMessageDialog>();
  std::shared_ptr<IMessageDialog> FPreviousDialog;
  QFont FFont;
};

TEST_F(SettingsDialogs, SettingsShowTheConfigurationAndOkWritesItBackAndSaves) {
  // Index 3 needs at least four styles, which StyleIsAppliedOnlyWhenItChanges asserts.
  const std::string style = StyleNames().at(3);
  // The folder is made so that it exists and OK asks no confirmation, which the empty request list
  // at the end relies on.
  const std::string online = (fs::temp_directory_path() / "online").string();
  fs::create_directories(online);
  EnvConfig->SubmitDir = "/srv/submit";
  EnvConfig->DecompressDir = "/srv/unpacked";
  EnvConfig->ContestHouse = "/srv/house";
  // With %.2n, π shows to two places, as "3.14".
  EnvConfig->NumberFormat = "%.2n";
  // The stored name differs from the listed one only in letter case.
  EnvConfig->StyleName = Lower(style);
  EnvConfig->ToolBarVisible = false;
  EnvConfig->GUIFontName = "dejavu sans";  // found ignoring letter case
  EnvConfig->GUIFontSize = 11;

  // The callback drives the modal window that EditSettings opens below. Its checks run while that
  // window is open.
  test::WhenModal([&](QWidget* Dialog) {
    auto* form = dynamic_cast<TSettingsForm*>(Dialog);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle().toStdString(), "Thiết lập môi trường");
    EXPECT_EQ(form->size(), QSize(384, 344));
    EXPECT_EQ(form->edtSubmitFolder->Value(), "/srv/submit");
    EXPECT_EQ(form->edtDecompresedFolder->Value(), "/srv/unpacked");
    EXPECT_EQ(form->edtContestHouse->Value(), "/srv/house");
    EXPECT_EQ(form->labFormat->text().toStdString(), "Ví dụ: π = 3.14");
    // The box shows the listed spelling although the settings hold the name in lower case.
    EXPECT_EQ(form->comboThemes->currentText().toStdString(), style) << "found ignoring letter case";
    EXPECT_EQ(form->comboThemes->count(), static_cast<int>(StyleNames().size()));
    // Every style is visible in the drop-down without scrolling.
    EXPECT_EQ(form->comboThemes->maxVisibleItems(), form->comboThemes->count());
    EXPECT_FALSE(form->checkToolBar->isChecked());
    EXPECT_EQ(form->comboFontNames->currentText(), "DejaVu Sans");
    EXPECT_EQ(form->edtFontSize->Value(), 11);
    // The browse and open buttons take the height of the edit beside them.
    EXPECT_EQ(form->btnBrowse1->height(), form->edtSubmitFolder->sizeHint().height());
    EXPECT_EQ(form->btnOpen1->height(), form->btnBrowse1->height());

    form->edtSubmitFolder->SetValue(QString::fromStdString(online));
    // Selecting all first makes the typed text replace the pattern instead of adding to it.
    form->edtNumberFormat->selectAll();
    QTest::keyClicks(form->edtNumberFormat, "%.4f");
    // The preview follows each keystroke: %.4f shows π to four places.
    EXPECT_EQ(form->labFormat->text().toStdString(), "Ví dụ: π = 3.1416");
    form->checkToolBar->click();
    // 40 lies above the largest size allowed, and OK stores 32 (see
    // FontSizeIsClampedAndNoFontChosenChangesNoFont).
    form->edtFontSize->SetValue(40);
    test::SaveShot(form, "settings-form");
    // Return on the window works as OK.
    QTest::keyClick(form, Qt::Key_Return);
  });
  EditSettings();

  EXPECT_EQ(EnvConfig->SubmitDir, online);
  EXPECT_EQ(EnvConfig->NumberFormat, "%.4f");
  EXPECT_TRUE(EnvConfig->ToolBarVisible);
  EXPECT_EQ(EnvConfig->GUIFontSize, 32);
  // Saving the same style under another letter case leaves the stored spelling alone.
  EXPECT_EQ(EnvConfig->StyleName, Lower(style)) << "the same style in other case is kept as it was";
  // OK applies the chosen family and size to the application at once.
  EXPECT_EQ(QApplication::font().family(), "DejaVu Sans");
  EXPECT_EQ(QApplication::font().pointSize(), 32);

  const TEnvConfig stored = Stored();
  EXPECT_EQ(stored.SubmitDir, online);
  EXPECT_EQ(stored.DecompressDir, "/srv/unpacked");
  EXPECT_EQ(stored.NumberFormat, "%.4f");
  EXPECT_EQ(stored.GUIFontSize, 32);
  // The folder exists and the pattern is usable, so nothing was asked.
  EXPECT_TRUE(FMessages->Requests().empty());
}

// A submission folder that does not exist is asked about on OK: No keeps
// the window open at that field, Yes keeps the folder (one still to be
// made); an existing or empty folder asks nothing.
TEST_F(SettingsDialogs, AMissingSubmissionFolderIsAskedAboutOnOk) {
  const fs::path root = fs::temp_directory_path() / "settings-submit";
  fs::remove_all(root);
  // Only "there" exists; "not-yet" is the missing folder typed below.
  fs::create_directories(root / "there");
  const std::string missing = (root / "not-yet").string();
  EnvConfig->SubmitDir = (root / "there").string();
  test::WhenModal([&](QWidget* Dialog) {
    auto* form = dynamic_cast<TSettingsForm*>(Dialog);
    ASSERT_NE(form, nullptr);
    // Focus and key events reach the form only once its window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    form->edtSubmitFolder->setFocus();
    form->edtSubmitFolder->selectAll();
    QTest::keyClicks(form->edtSubmitFolder, QString::fromStdString(missing));
    // The answer is queued before Return because the scripted dialog answers the confirmation as
    // soon as OK shows it.
    FMessages->AddAnswer(mrNo);
    QTest::keyClick(form, Qt::Key_Return);
    EXPECT_TRUE(form->isVisible()) << "No: the jury corrects the folder";
    EXPECT_EQ(QApplication::focusWidget(), form->edtSubmitFolder);
    // No left the settings untouched as well.
    EXPECT_EQ(EnvConfig->SubmitDir, (root / "there").string());
    FMessages->AddAnswer(mrYes);
    // The queued Yes accepts the missing folder, and this OK closes the window.
    form->btnOK->click();
  });
  EditSettings();
  EXPECT_EQ(EnvConfig->SubmitDir, missing);
  EXPECT_EQ(Stored().SubmitDir, missing);
  const auto asked = FMessages->Requests();
  // Two asks, one for each OK.
  ASSERT_EQ(asked.size(), 2u);
  for (const TMsgDlgRequest& r : asked) {
    EXPECT_EQ(r.DlgType, mtConfirmation);
    EXPECT_EQ(r.Buttons, (TMsgDlgButtons{mbYes, mbNo}));
    EXPECT_EQ(r.Msg, "Không tìm thấy thư mục nộp bài trực tuyến \"" + missing +
                         "\". Bài nộp trực tuyến chỉ được chấm khi có thư mục này. Vẫn ghi nhận?");
  }

  // An existing folder and an empty field each close on OK without a question. The count stays at
  // the two from above.
  for (const std::string& folder : {(root / "there").string(), std::string()}) {
    EnvConfig->SubmitDir = folder;
    test::WhenModal([](QWidget* Dialog) { dynamic_cast<TSettingsForm*>(Dialog)->btnOK->click(); });
    EditSettings();
    EXPECT_EQ(FMessages->Requests().size(), 2u) << "nothing asked for \"" << folder << "\"";
  }
  fs::remove_all(root);
}

TEST_F(SettingsDialogs, FontSizeIsClampedAndNoFontChosenChangesNoFont) {
  EnvConfig->GUIFontName = "DejaVu Sans";
  // Each pair is (typed, stored). 40 goes down to 32 and 2 goes up to 6, while 6 and 32 themselves
  // are kept, so stored sizes lie in 6..32.
  for (auto [typed, stored] : {std::pair{40, 32}, {2, 6}, {6, 6}, {32, 32}, {12, 12}}) {
    // The form is never shown. LoadFromConfig and SaveToConfig are called directly, without OK.
    TSettingsForm form;
    form.LoadFromConfig();
    form.edtFontSize->SetValue(typed);
    form.SaveToConfig();
    EXPECT_EQ(EnvConfig->GUIFontSize, stored) << typed;
  }
  EnvConfig->GUIFontName = "No Such Family";
  EnvConfig->GUIFontSize = 9;
  const QFont before = QApplication::font();
  TSettingsForm form;
  form.LoadFromConfig();
  // Index -1 leaves no family chosen.
  form.comboFontNames->setCurrentIndex(-1);
  form.edtFontSize->SetValue(20);
  form.SaveToConfig();
  EXPECT_EQ(EnvConfig->GUIFontName, "No Such Family");
  // The typed 20 is dropped too: with no family chosen, neither the name nor the size is written.
  EXPECT_EQ(EnvConfig->GUIFontSize, 9);
  EXPECT_EQ(QApplication::font(), before);
}

// A font name this machine lacks (from another machine's configuration, or
// "/GUIFONT") is drawn in a substitute; the box shows that one, not nothing.
TEST_F(SettingsDialogs, FontBoxShowsTheFontInUseWhenTheStoredOneIsMissing) {
  // Applying a family the machine lacks makes Qt draw in a substitute. QFontInfo reports the
  // family actually used.
  QFont missing(QStringLiteral("No Such Family"));
  missing.setPointSize(9);
  ApplyDefaultFont(&missing);
  EnvConfig->GUIFontName = "No Such Family";
  const QString drawnWith = QFontInfo(QApplication::font()).family();
  // The test means something only when the substitute differs from the missing name.
  ASSERT_NE(drawnWith, "No Such Family");
  TSettingsForm form;
  form.LoadFromConfig();
  EXPECT_GE(form.comboFontNames->currentIndex(), 0);
  // The box selects the family in use rather than showing an empty entry.
  EXPECT_EQ(form.comboFontNames->currentText(), drawnWith);
  form.SaveToConfig();
  // Saving then stores the substitute's name in place of the missing one.
  EXPECT_EQ(EnvConfig->GUIFontName, drawnWith.toStdString());
}

// The window opens with the focus in its first field, which takes Escape
// only to take typed text back: Escape closes the window from there.
TEST_F(SettingsDialogs, EscapeClosesTheWindowFromItsFirstField) {
  EnvConfig->SubmitDir = "/a";
  QWidget* focused = nullptr;
  QWidget* first = nullptr;
  // Each flag starts at the result the test rejects, so a callback that stops early fails the
  // checks after EditSettings.
  bool closedByTypedEscape = true, closedByEscape = false;
  test::WhenModal([&](QWidget* Dialog) {
    auto* form = dynamic_cast<TSettingsForm*>(Dialog);
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowActive(form));
    first = form->edtSubmitFolder;
    // The window has just become active, so the focus widget is the one it opened with.
    focused = QApplication::focusWidget();
    QTest::keyClicks(form->edtSubmitFolder, "/b");
    QTest::keyClick(form->edtSubmitFolder, Qt::Key_Escape);
    // The first Escape takes back the typed "/b". The window stays.
    closedByTypedEscape = !form->isVisible();
    // With nothing typed left to take back, this Escape reaches the window and closes it.
    QTest::keyClick(form->edtSubmitFolder, Qt::Key_Escape);
    closedByEscape = !form->isVisible();
    // Without this, a window that ignored Escape would keep EditSettings from returning.
    if (!closedByEscape) form->reject();
  });
  EditSettings();
  EXPECT_EQ(focused, first);
  EXPECT_FALSE(closedByTypedEscape);
  EXPECT_TRUE(closedByEscape);
  EXPECT_EQ(EnvConfig->SubmitDir, "/a");
  // No Velkor.cfg was written, because SetUp removed it and Escape ends the window as Cancel.
  EXPECT_FALSE(fs::exists(ConfigFileName())) << "Escape closes as Cancel, writing nothing";
}

TEST_F(SettingsDialogs, StyleIsAppliedOnlyWhenItChanges) {
  const std::vector<std::string>& names = StyleNames();
  ASSERT_GE(names.size(), 4u);
  // The active style and the configured one differ on purpose. A save that re-applied the
  // configured name would show in ActiveStyleName.
  ApplyStyle(names[1]);
  EnvConfig->StyleName = Lower(names[2]);  // not the active one, on purpose
  {
    TSettingsForm form;
    form.LoadFromConfig();
    // A save with no change neither rewrites the name nor applies it, so names[1] stays active.
    form.SaveToConfig();  // same name, other case: neither stored nor applied
    EXPECT_EQ(EnvConfig->StyleName, Lower(names[2]));
    EXPECT_EQ(ActiveStyleName(), names[1]);
  }
  {
    TSettingsForm form;
    form.LoadFromConfig();
    // Choosing another style stores it with its listed spelling and applies it.
    form.comboThemes->setCurrentIndex(3);
    form.SaveToConfig();
    EXPECT_EQ(EnvConfig->StyleName, names[3]);
    EXPECT_EQ(ActiveStyleName(), names[3]);
  }
  {
    TSettingsForm form;
    form.LoadFromConfig();
    // With no style chosen, "Default" is both stored and applied.
    form.comboThemes->setCurrentIndex(-1);
    form.SaveToConfig();
    EXPECT_EQ(EnvConfig->StyleName, "Default");
    EXPECT_EQ(ActiveStyleName(), "Default");
  }
  EnvConfig->StyleName = "Unknown";
  TSettingsForm form;
  form.LoadFromConfig();
  // An unknown stored name selects index 0 when the form loads.
  EXPECT_EQ(form.comboThemes->currentIndex(), 0) << "an unknown style selects the first";
}

TEST_F(SettingsDialogs, PreviewShowsTheGridsTextAndUnusablePatternsAreRefused) {
  const char* const refused = "Khuôn dạng không dùng được";
  // The preview already refuses the stored pattern when the window opens.
  EnvConfig->NumberFormat = "%d";  // stored by an older version: shown as unusable at once
  test::WhenModal([&](QWidget* Dialog) {
    auto* form = dynamic_cast<TSettingsForm*>(Dialog);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->labFormat->text().toStdString(), refused);
    // Each pattern is typed alone. A usable one shows π at its precision, and any other shows the
    // refusal text.
    const struct {
      const char* Pattern;
      const char* Preview;
    } cases[] = {{"%.2n", "Ví dụ: π = 3.14"},
                 {"%.4f", "Ví dụ: π = 3.1416"},
                 {"%d", refused},  // the grid would show "3.14" instead
                 {"%s%s%s", refused},
                 {"%.2f%.2f", refused},
                 {"", refused}};
    for (const auto& c : cases) {
      // Clearing first keeps each pattern from being appended to the last.
      form->edtNumberFormat->clear();
      QTest::keyClicks(form->edtNumberFormat, QString::fromUtf8(c.Pattern));
      EXPECT_EQ(form->labFormat->text().toStdString(), c.Preview) << c.Pattern;
    }
    test::SaveShot(form, "settings-refused-number-format");
    // OK with an unusable pattern: said, naming it, and the dialog stays.
    form->edtNumberFormat->setText("%d");
    // The error message needs an answer before OK returns.
    FMessages->AddAnswer(mrOk);
    form->btnOK->click();
    ASSERT_EQ(FMessages->Requests().size(), 1u);
    // rfind at position 0 tests for a prefix: the message starts by naming the pattern and may go
    // on.
    EXPECT_EQ(FMessages->Requests()[0].Msg.rfind("Khuôn dạng số thập phân \"%d\" không dùng được", 0), 0u)
        << FMessages->Requests()[0].Msg;
    EXPECT_EQ(FMessages->Requests()[0].DlgType, mtError);
    EXPECT_TRUE(form->isVisible());
    // Offscreen, the window may not be active, so either the focus is back in the pattern field or
    // the window is inactive.
    EXPECT_TRUE(form->edtNumberFormat->hasFocus() || !form->isActiveWindow());
    // The preview and the grid format alike, in the separators the grid uses.
    const TNumberLocale saved = ProcessNumberLocale();
    TNumberLocale comma;
    comma.DecimalPoint = ",";
    comma.ThousandsSep = ".";
    // "\3" groups digits in threes, with "." between groups and "," as the decimal point.
    comma.Grouping = "\3";
    SetProcessNumberLocale(comma);
    form->edtNumberFormat->setText("%.3f");
    EXPECT_EQ(form->labFormat->text().toStdString(), "Ví dụ: π = 3,142");
    // The preview and the grid agree: π with three places under this locale gives "3,142".
    EXPECT_EQ(GridScoreText("%.3f", std::numbers::pi), "3,142");
    form->edtNumberFormat->setText("%.1n");
    EXPECT_EQ(form->labFormat->text().toStdString(), "Ví dụ: π = 3,1");
    // Restoring before OK keeps the locale out of what gets stored.
    SetProcessNumberLocale(saved);
    form->btnOK->click();
  });
  EditSettings();
  // The count is still one because OK with the usable "%.1n" showed nothing.
  EXPECT_EQ(FMessages->Requests().size(), 1u);
  EXPECT_EQ(EnvConfig->NumberFormat, "%.1n");
  EXPECT_EQ(Stored().NumberFormat, "%.1n");

  // Cancel with an unusable pattern typed asks nothing and keeps the old one.
  test::WhenModal([&](QWidget* Dialog) {
    auto* form = dynamic_cast<TSettingsForm*>(Dialog);
    form->edtNumberFormat->setText("%x");
    // Escape cancels without checking "%x", so nothing is asked and the stored pattern stays.
    QTest::keyClick(form, Qt::Key_Escape);
  });
  EditSettings();
  EXPECT_EQ(FMessages->Requests().size(), 1u);
  EXPECT_EQ(EnvConfig->NumberFormat, "%.1n");
}

TEST_F(SettingsDialogs, TextStillBeingTypedAtOkCounts) {
  EnvConfig->GUIFontName = "DejaVu Sans";
  EnvConfig->GUIFontSize = 9;
  EnvConfig->ContestHouse = "/srv/house";
  // One pass edits the font size and the other the contest folder.
  for (const bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "folder" : "font size");
    test::WhenModal([&](QWidget* Dialog) {
      auto* form = dynamic_cast<TSettingsForm*>(Dialog);
      ASSERT_NE(form, nullptr);
      ASSERT_TRUE(QTest::qWaitForWindowActive(form));
      // The cast gives both sides of the conditional the common base type.
      ValueEditBase* edit = folder ? static_cast<ValueEditBase*>(form->edtContestHouse) : form->edtFontSize;
      edit->setFocus();
      edit->selectAll();
      // Font pass: "1" is typed, Return commits it, then "5" follows, giving "15". Folder pass:
      // "/srv/other-house", then "0".
      QTest::keyClicks(edit, folder ? "/srv/other-house" : "1");
      QTest::keyClick(edit, Qt::Key_Return);  // stays in the edit
      EXPECT_TRUE(form->isVisible());
      QTest::keyClicks(edit, folder ? "0" : "5");  // typed after Enter, before OK
      // OK reads what the edit holds at that moment, not only what Return committed.
      form->btnOK->click();
    });
    EditSettings();
  }
  // 15 is the committed "1" followed by the "5" typed before OK.
  EXPECT_EQ(EnvConfig->GUIFontSize, 15);
  EXPECT_EQ(EnvConfig->ContestHouse, "/srv/other-house0");
  EXPECT_EQ(Stored().ContestHouse, "/srv/other-house0");
}

// In the jury's own locale: the keypad's Enter commits a value field as
// Return does and never closes the window; a size that is not a whole
// number keeps the old one, shows it, and is told at OK.
TEST_F(SettingsDialogs, KeypadEnterCommitsAndASizeSlipIsTold) {
  VELKOR_REQUIRE_JURY_LOCALE(locale, "vi_VN.UTF-8");
  EnvConfig->GUIFontName = "DejaVu Sans";
  EnvConfig->GUIFontSize = 9;
  EnvConfig->ContestHouse = "/srv/house";
  std::vector<std::string> seen;
  test::WhenModal([&](QWidget* Dialog) {
    auto* form = dynamic_cast<TSettingsForm*>(Dialog);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    // Both the text field and the number field are tried with the keypad's Enter.
    for (ValueEditBase* edit : {static_cast<ValueEditBase*>(form->edtContestHouse),
                                static_cast<ValueEditBase*>(form->edtFontSize)}) {
      edit->setFocus();
      edit->selectAll();
      QTest::keyClicks(edit, edit == form->edtFontSize ? "12" : "/srv/other");
      QTest::keyClick(edit, Qt::Key_Enter, Qt::KeypadModifier);
      // A second press, with nothing new to commit, must not close the window either.
      QTest::keyClick(edit, Qt::Key_Enter, Qt::KeypadModifier);
      ASSERT_TRUE(form->isVisible()) << "the keypad's Enter closed the window";
    }
    EXPECT_EQ(form->edtContestHouse->Value().toStdString(), "/srv/other");
    EXPECT_EQ(form->edtFontSize->Value(), 12);
    form->edtFontSize->selectAll();
    // "12.5" is not a whole number, so leaving the field with Tab shows the old 12 again.
    QTest::keyClicks(form->edtFontSize, "12.5");
    QTest::keyClick(form->edtFontSize, Qt::Key_Tab);
    seen.push_back(form->edtFontSize->text().toStdString());
    test::SaveShot(form, "settings-vi");
    // The message about the slip needs an answer. OK then keeps the window open with the focus on
    // the size field.
    FMessages->AddAnswer(mrOk);
    form->btnOK->click();
    ASSERT_TRUE(form->isVisible());
    EXPECT_EQ(form->focusWidget(), form->edtFontSize);
    // The slip has been told once, so this OK closes without a second message.
    form->btnOK->click();
  });
  EditSettings();
  EXPECT_EQ(seen, std::vector<std::string>{"12"});
  ASSERT_EQ(FMessages->Requests().size(), 1u);
  // The message quotes the rejected text and the size that was kept.
  EXPECT_EQ(FMessages->Requests()[0].Msg, "Không đọc được \"12.5\" thành một số nguyên, nên cỡ font vẫn là 12.");
  EXPECT_EQ(EnvConfig->GUIFontSize, 12);
  EXPECT_EQ(Stored().ContestHouse, "/srv/other");
}

TEST_F(SettingsDialogs, CancelWritesNothingInEitherWindow) {
  EnvConfig->SubmitDir = "/a";
  EnvConfig->AdminUserName = "judge";
  EnvConfig->GUIFontSize = 9;
  test::WhenModal([](QWidget* Dialog) {
    auto* form = dynamic_cast<TSettingsForm*>(Dialog);
    ASSERT_NE(form, nullptr);
    form->edtSubmitFolder->SetValue("/b");
    form->edtFontSize->SetValue(40);
    // Escape ends the settings window as Cancel.
    QTest::keyClick(form, Qt::Key_Escape);
  });
  EditSettings();
  test::WhenModal([](QWidget* Dialog) {
    auto* form = dynamic_cast<TSecurityForm*>(Dialog);
    ASSERT_NE(form, nullptr);
    form->edtUserName->setText("other");
    // In the security window the Cancel button does the same.
    form->btnCancel->click();
  });
  EditSecurity();
  EXPECT_EQ(EnvConfig->SubmitDir, "/a");
  EXPECT_EQ(EnvConfig->GUIFontSize, 9);
  EXPECT_EQ(EnvConfig->AdminUserName, "judge");
  // Neither window wrote Velkor.cfg.
  EXPECT_FALSE(fs::exists(ConfigFileName()));
}

TEST_F(SettingsDialogs, FolderButtonsPickAndOpenTheEditsFolders) {
  const fs::path root = fs::temp_directory_path() / "settings-folders";
  fs::create_directories(root / "picked");
  std::vector<std::string> asked;
  // SetFolderPicker returns the picker it replaces, which is reinstalled below. The replacement
  // records "Title|Dir", declines for the decompress folder and answers "picked" for the others.
  const TFolderPicker previous = SetFolderPicker([&](void*, const std::string& Title, std::string& Dir) {
    asked.push_back(Title + "|" + Dir);
    if (Title == "Chọn thư mục giải nén") return false;  // the user gave up
    Dir = (root / "picked").string();
    return true;
  });
  // The recording opener collects each folder handed to it instead of opening it. Its Result
  // decides whether the open succeeds.
  test::TRecordingOpener opener;
  EnvConfig->SubmitDir = "/s";
  // The decompress folder is the test's root, so it exists when btnOpen2 opens it.
  EnvConfig->DecompressDir = root.string();
  EnvConfig->ContestHouse = "/h";
  TSettingsForm form;
  form.LoadFromConfig();
  // Browse buttons 1, 2 and 3 ask in that order, each with its own title and its edit's current
  // folder.
  for (TSmartBtn* b : {form.btnBrowse1, form.btnBrowse2, form.btnBrowse3}) QTest::mouseClick(b, Qt::LeftButton);
  SetFolderPicker(previous);
  EXPECT_EQ(asked, (std::vector<std::string>{"Chọn thư mục nộp bài trực tuyến|/s", "Chọn thư mục giải nén|" + root.string(),
                                             "Chọn thư mục chứa phòng thi|/h"}));
  const QString picked = QString::fromStdString((root / "picked").string());
  EXPECT_EQ(form.edtSubmitFolder->Value(), picked);
  // A declined pick leaves the edit as it was.
  EXPECT_EQ(form.edtDecompresedFolder->Value().toStdString(), root.string());
  EXPECT_EQ(form.edtContestHouse->Value(), picked);

  // Clicked in the order 2, then 1, which is the order Opened records.
  for (TSmartBtn* b : {form.btnOpen2, form.btnOpen1}) QTest::mouseClick(b, Qt::LeftButton);
  EXPECT_EQ(opener.Opened, (std::vector<std::string>{root.string(), picked.toStdString()}));
  EXPECT_TRUE(FMessages->Requests().empty());

  // A folder that is not there, or that the desktop cannot open, is told.
  FMessages->AddAnswer(mrOk);
  FMessages->AddAnswer(mrOk);
  form.edtContestHouse->SetValue("/no/such/folder");
  // The folder does not exist, so a message tells so and the opener is never called.
  QTest::mouseClick(form.btnOpen3, Qt::LeftButton);
  // From here the opener reports failure, so opening the existing folder is told as well.
  opener.Result = false;
  QTest::mouseClick(form.btnOpen1, Qt::LeftButton);
  const auto requests = FMessages->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Msg, "Không tìm thấy thư mục \"/no/such/folder\".");
  EXPECT_EQ(requests[1].Msg, "Không mở được thư mục \"" + picked.toStdString() + "\".");
  // Three means the two earlier opens plus the failed one. The missing folder never reached the
  // opener.
  EXPECT_EQ(opener.Opened.size(), 3u) << "a missing folder is never handed to the desktop";
  fs::remove_all(root);
}

TEST_F(SettingsDialogs, AFailedSaveIsReportedNamingTheFileAndKeepsTheSettings) {
  // A folder at the file's path makes writing Velkor.cfg fail.
  fs::create_directories(fs::path(ConfigFileName()) / "in-the-way");  // a folder where the file belongs
  // The error message needs an answer.
  FMessages->AddAnswer(mrOk);
  TSecurityForm form;
  form.LoadFromConfig();
  form.edtUserName->setText("judge");
  form.SaveToConfig();
  // The failed write leaves the typed value in the settings in memory.
  EXPECT_EQ(EnvConfig->AdminUserName, "judge");
  const auto requests = FMessages->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].DlgType, mtError);
  // The error names the configuration file.
  EXPECT_NE(requests[0].Msg.find(ConfigFileName()), std::string::npos) << requests[0].Msg;
}

TEST_F(SettingsDialogs, SecurityStoresTheTypedTextsAndShowsThePasswordOnRequest) {
  // The hook replaced here lasts for the whole test.
  const TPlayedAccount plainAccount([] { return std::string(); });
  EnvConfig->ActiveSecurity = false;
  EnvConfig->AdminPassword = "secret";
  // The link records each help request as "help:<topic>". SetHelpCallback(nullptr) below clears
  // the route again.
  test::TRecordingLink link;
  MainFormLink::InstallHelpRoute();
  test::WhenModal([&](QWidget* Dialog) {
    auto* form = dynamic_cast<TSecurityForm*>(Dialog);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle().toStdString(), "Bảo mật");
    EXPECT_EQ(form->size(), QSize(384, 228));
    EXPECT_EQ(form->edtPassword->text(), "secret");
    EXPECT_EQ(form->edtPassword->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(form->edtPassword->styleSheet().contains("9679"));
    // Walking the focus chain from the checkbox and keeping only widgets that take Tab focus
    // yields the tab order, which is compared whole.
    std::vector<QWidget*> tabs{form->chkActiveSecurity};
    for (QWidget* w = tabs[0]->nextInFocusChain(); w != tabs[0]; w = w->nextInFocusChain())
      if (w->focusPolicy() & Qt::TabFocus) tabs.push_back(w);
    EXPECT_EQ(tabs, (std::vector<QWidget*>{form->chkActiveSecurity, form->edtUserName, form->edtPassword,
                                           form->chkShowPassword, form->edtDomain, form->btnHelp, form->btnOK,
                                           form->btnCancel}));
    test::SaveShot(form, "security-form");
    // Show password switches the field to plain text, and a second click hides it again.
    form->chkShowPassword->click();
    EXPECT_EQ(form->edtPassword->echoMode(), QLineEdit::Normal);
    test::SaveShot(form, "security-form-password-shown");
    form->chkShowPassword->click();
    EXPECT_EQ(form->edtPassword->echoMode(), QLineEdit::Password);

    // The window stays open after Help.
    QTest::mouseClick(form->btnHelp, Qt::LeftButton);
    EXPECT_TRUE(form->isVisible()) << "help leaves the window open";
    form->edtPassword->setFocus();
    // F1 from the password field asks for the same topic as the button.
    QTest::keyClick(form->edtPassword, Qt::Key_F1);
    form->chkActiveSecurity->click();
    form->edtUserName->setText("");  // switched on with no account: the engine decides
    // The spaces around the password and the domain are kept as typed, both in memory and in the
    // file.
    form->edtPassword->setText(" pass word ");
    form->edtDomain->setText(" WORKGROUP ");
    QTest::mouseClick(form->btnOK, Qt::LeftButton);
  });
  EditSecurity();
  SetHelpCallback(nullptr);
  EXPECT_EQ(link.Calls, (std::vector<std::string>{"help:Security", "help:Security"})) << "the button, then F1";

  const TEnvConfig stored = Stored();
  // The same checks run on the settings in memory and on those read back from Velkor.cfg.
  for (const TEnvConfig* c : {static_cast<const TEnvConfig*>(EnvConfig.get()), &stored}) {
    EXPECT_TRUE(c->ActiveSecurity);
    EXPECT_EQ(c->AdminUserName, "");
    EXPECT_EQ(c->AdminPassword, " pass word ");
    EXPECT_EQ(c->AdminDomain, " WORKGROUP ");
  }
}

// As the super-user the mode can never hold: the jury hears so the moment
// it is switched on, by mouse or key, and the switch stays off; a setting
// stored on earlier is shown as it is, without a word.
TEST_F(SettingsDialogs, SecurityModeSwitchedOnAsTheSuperUserIsRefusedAtOnce) {
  // The refusal happens only for the super-user, so any other account skips the test.
  if (!IsUserAdmin()) GTEST_SKIP() << "the tests do not run as the super-user";
  EnvConfig->ActiveSecurity = true;
  TSecurityForm form;
  form.LoadFromConfig();
  form.show();
  EXPECT_TRUE(form.chkActiveSecurity->isChecked());
  // A mode stored as on is shown checked without a message.
  EXPECT_TRUE(FMessages->Requests().empty());

  // Switching the mode off says nothing.
  form.chkActiveSecurity->click();  // off: nothing to say
  EXPECT_TRUE(FMessages->Requests().empty());
  // One answer for each attempt below: a mouse click and then Space.
  FMessages->AddAnswer(mrOk);
  FMessages->AddAnswer(mrOk);
  QTest::mouseClick(form.chkActiveSecurity, Qt::LeftButton);
  form.chkActiveSecurity->setFocus();
  QTest::keyClick(form.chkActiveSecurity, Qt::Key_Space);
  const auto requests = FMessages->Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const TMsgDlgRequest& r : requests) {
    EXPECT_EQ(r.DlgType, mtWarning);
    EXPECT_EQ(r.Msg,
              "Không bật được chế độ bảo mật.\r\nVelkor đang chạy với quyền root (siêu người dùng), quyền mà không "
              "danh sách quyền truy cập nào ràng buộc được.\r\nHãy chạy Velkor bằng một tài khoản thường để dùng "
              "chế độ bảo mật (xem Hướng dẫn).");
  }
  // Both attempts were refused, so the box stays unchecked.
  EXPECT_FALSE(form.chkActiveSecurity->isChecked());
  form.SaveToConfig();
  EXPECT_FALSE(EnvConfig->ActiveSecurity);
  // The refusal reaches the file too: saving stores the mode as off.
  EXPECT_FALSE(Stored().ActiveSecurity);
}

TEST_F(SettingsDialogs, PicturesUnderSeveralStyles) {
  EnvConfig->SubmitDir = "/home/jury/contest/online-submissions";
  EnvConfig->DecompressDir = "/home/jury/contest/unpacked";
  EnvConfig->ContestHouse = "/home/jury/contest-house";
  EnvConfig->NumberFormat = "%.2n";
  EnvConfig->GUIFontName = "DejaVu Sans";
  EnvConfig->GUIFontSize = 9;
  const std::vector<std::string>& names = StyleNames();
  // Three styles are tried: the first, the middle and the last. With 9 names, for example, these
  // are 0, 4 and 8.
  for (std::size_t i : {std::size_t{0}, names.size() / 2, names.size() - 1}) {
    ASSERT_TRUE(ApplyStyle(names[i]));
    // The settings name the active style, so the box shows the style the pictures are drawn in.
    EnvConfig->StyleName = names[i];
    TSettingsForm settings;
    settings.LoadFromConfig();
    settings.show();
    test::SaveShot(&settings, "settings-form-" + Slug(names[i]));
    TSecurityForm security;
    security.LoadFromConfig();
    security.show();
    test::SaveShot(&security, "security-form-" + Slug(names[i]));
  }
}

}  // namespace
}  // namespace velkor
