// The modal form and the value edits, in real forms: keys, focus and drops.
#include "components/ValueEdits.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <stdexcept>
#include <utility>
#include <vector>

#include "ComponentsTestSupport.h"
#include "core/Dialogs.h"
#include "core/NumberFormat.h"
#include "toolkit/Forms.h"

namespace velkor {
namespace {

// Grouping "\3" puts a separator after every three digits counted from the right, so 1234 shows as
// "1,234" and 5000 as "5,000" in the display checks below.
TNumberLocale EnUs() {
  TNumberLocale L;
  L.DecimalPoint = ".";
  L.ThousandsSep = ",";
  L.Grouping = "\3";
  return L;
}

// A form with an OK (default, result 1) and a Cancel button, an integer
// edit and a plain line edit to move the focus to.
class EditForm : public ::testing::Test {
 protected:
  // The locale is set before any edit exists; TearDown resets it with TNumberLocale::Current() so
  // later tests do not inherit en-US formatting.
  void SetUp() override {
    SetProcessNumberLocale(EnUs());
    FForm.resize(320, 140);
    FOk = new TModalButton(&FForm);
    FOk->setText("OK");
    FOk->SetModalResult(mrOk);
    FOk->SetDefault(true);
    FOk->setGeometry(10, 100, 80, 28);
    FCancel = new TModalButton(&FForm);
    FCancel->setText("Cancel");
    FCancel->SetModalResult(mrCancel);
    FCancel->SetCancel(true);
    FCancel->setGeometry(100, 100, 80, 28);
    FEdit = new TVQR_IntegerEdit(&FForm);
    FEdit->setGeometry(10, 10, 150, 24);
    FOther = new QLineEdit(&FForm);
    FOther->setGeometry(10, 50, 150, 24);
  }
  void TearDown() override { SetProcessNumberLocale(TNumberLocale::Current()); }

  // Focus and key tests need an active window. ASSERT_TRUE inside this void helper only returns
  // from Show, so a window that never activates still lets the calling test go on.
  void Show() {
    FForm.show();
    FForm.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&FForm));
  }
  // Runs the form modally; Action runs once it is up.
  int ExecWith(std::function<void()> Action) {
    // The zero-delay timer queues Action to run inside the event loop that exec starts. exec
    // blocks until the form is done, so Action must end the form, by a key or done(), or the test
    // hangs.
    QTimer::singleShot(0, &FForm, [&] {
      FForm.activateWindow();
      EXPECT_TRUE(QTest::qWaitForWindowActive(&FForm));
      Action();
    });
    return FForm.exec();
  }

  // The raw pointers below are children of FForm, made in SetUp; none is deleted by the fixture.
  TForm FForm;
  TModalButton* FOk;
  TModalButton* FCancel;
  TVQR_IntegerEdit* FEdit;
  QLineEdit* FOther;
};

// Escape and Return pressed in the plain line edit reach the form: Escape yields the Cancel
// button's result and Return the default OK button's.
TEST_F(EditForm, EscapeAndEnterEndTheFormWithTheButtonsResults) {
  EXPECT_EQ(ExecWith([&] { FOther->setFocus(); QTest::keyClick(FOther, Qt::Key_Escape); }), mrCancel);
  EXPECT_EQ(ExecWith([&] { FOther->setFocus(); QTest::keyClick(FOther, Qt::Key_Return); }), mrOk);
  // Without a Cancel button Escape still ends the form as cancelled, not 0.
  FCancel->SetCancel(false);
  EXPECT_EQ(ExecWith([&] { FOther->setFocus(); QTest::keyClick(FOther, Qt::Key_Escape); }), mrCancel);
}

// Enter commits and Escape takes typed text back without the form
// reacting; Escape with nothing to take back is the form's Cancel.
TEST_F(EditForm, KeysGoToAFocusedValueEditNotToTheForm) {
  // Trace: the edit shows "7" while focused, and "12" is appended. Escape brings back "7". Then
  // "3" gives "73", which Return commits. Then "4" gives "734", which the keypad Enter commits.
  // The last Escape has nothing to take back, so it cancels the form.
  FEdit->SetValue(7);
  bool standing = false;
  QString reverted;
  const int Result = ExecWith([&] {
    FEdit->setFocus();
    QTest::keyClicks(FEdit, "12");
    QTest::keyClick(FEdit, Qt::Key_Escape);
    reverted = FEdit->text();
    QTest::keyClicks(FEdit, "3");
    QTest::keyClick(FEdit, Qt::Key_Return);
    QTest::keyClicks(FEdit, "4");
    QTest::keyClick(FEdit, Qt::Key_Enter, Qt::KeypadModifier);  // the keypad's Enter is Return
    standing = FForm.isVisible();
    QTest::keyClick(FEdit, Qt::Key_Escape);
    // Ending with 42 makes a swallowed Escape show up as a wrong result instead of a hung exec.
    if (FForm.isVisible()) FForm.done(42);  // Escape did not reach the form
  });
  EXPECT_EQ(reverted, "7");
  EXPECT_TRUE(standing) << "the form reacted to a key the edit took";
  EXPECT_EQ(FEdit->Value(), 734);
  EXPECT_EQ(Result, mrCancel);
}

// A form asks an edit for typed text that did not convert before it takes
// the values: text refused on Enter or when the focus left, once; never
// text the edit showed itself.
TEST_F(EditForm, RefusedTypedTextIsHandedToTheFormOnce) {
  // Trace: "7x" does not convert, so leaving the edit brings back "7" and stores "7x" for a single
  // TakeRefusedText. "1.5" is refused by Enter but stays shown. Ctrl+A then "9" replaces it with
  // text that converts, which clears the stored refusal.
  Show();
  FEdit->SetValue(7);
  FEdit->setFocus(Qt::TabFocusReason);
  QTest::keyClicks(FEdit, "7x");
  FOther->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(FEdit->text(), "7") << "the value shows again";
  EXPECT_EQ(FEdit->TakeRefusedText(), "7x");
  EXPECT_EQ(FEdit->TakeRefusedText(), "");

  FEdit->setFocus(Qt::TabFocusReason);
  QTest::keyClicks(FEdit, "1.5");
  QTest::keyClick(FEdit, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(FEdit->text(), "1.5");
  EXPECT_EQ(FEdit->TakeRefusedText(), "1.5");
  QTest::keyClick(FEdit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(FEdit, "9");
  EXPECT_EQ(FEdit->TakeRefusedText(), "") << "typed text that converts is committed";
  EXPECT_EQ(FEdit->Value(), 9);

  // setText counts as shown text, not typed text, so it neither changes the value nor stores a
  // refusal.
  FEdit->setText("shown");  // not typed
  EXPECT_EQ(FEdit->TakeRefusedText(), "");
  EXPECT_EQ(FEdit->Value(), 9);
}

// ShowHelpKeyword reports context 0. After the callback is cleared, ShowHelpContext(3) reaches
// nothing, so Context keeps 17. A widget never given help reads htContext with context 0.
TEST_F(EditForm, HelpGoesThroughTheInstalledCallback) {
  int Context = -1;
  QString Keyword;
  SetHelpCallback([&](int C, const QString& K) { Context = C; Keyword = K; });
  ShowHelpKeyword("judging");
  EXPECT_EQ(Context, 0);
  EXPECT_EQ(Keyword, "judging");
  ShowHelpContext(17);
  EXPECT_EQ(Context, 17);
  SetHelpCallback({});
  ShowHelpContext(3);  // the default shows nothing
  EXPECT_EQ(Context, 17);
  SetHelpType(FEdit, htKeyword);
  SetHelpKeyword(FEdit, "edit");
  EXPECT_EQ(HelpType(FEdit), htKeyword);
  EXPECT_EQ(HelpKeyword(FEdit), "edit");
  EXPECT_EQ(HelpType(FOther), htContext);
  EXPECT_EQ(HelpContext(FOther), 0);
}

// The first F1 adds no entry, because nothing has help yet. The second climbs from FOther to the
// form's keyword, and the third gives FEdit's own context 5. Shift+F1 adds nothing, since exactly
// two entries are expected. F1 never closes the form, so done(42) ends exec.
TEST_F(EditForm, F1ShowsTheHelpOfTheFocusedControlOrItsNearestParent) {
  std::vector<std::pair<int, QString>> Shown;
  SetHelpCallback([&](int C, const QString& K) { Shown.emplace_back(C, K); });
  SetHelpContext(FEdit, 5);
  const int Result = ExecWith([&] {
    FOther->setFocus();
    QTest::keyClick(FOther, Qt::Key_F1);  // nothing has help yet
    SetHelpKeyword(&FForm, "TaskConfig");
    QTest::keyClick(FOther, Qt::Key_F1);  // the form's, through the edit's parents
    FEdit->setFocus();
    QTest::keyClick(FEdit, Qt::Key_F1);   // the edit's own context
    QTest::keyClick(FEdit, Qt::Key_F1, Qt::ShiftModifier);
    EXPECT_TRUE(FForm.isVisible());
    FForm.done(42);
  });
  SetHelpCallback({});
  EXPECT_EQ(Result, 42);
  EXPECT_EQ(Shown, (std::vector<std::pair<int, QString>>{{0, "TaskConfig"}, {5, QString()}}));
}

// SetValue fires OnEditValueChange even when the value is unchanged, hence 2. The unfocused
// display is grouped and right-aligned, and focus switches to the ungrouped editing form "1234".
TEST_F(EditForm, IntegerShowsDisplayAndEditingForms) {
  Show();
  int Changes = 0;
  FEdit->OnEditValueChange = [&](QObject* Sender) { EXPECT_EQ(Sender, FEdit); ++Changes; };
  FEdit->SetValue(1234);
  FEdit->SetValue(1234);
  EXPECT_EQ(Changes, 2) << "every assignment fires";
  EXPECT_EQ(FEdit->text(), "1,234");
  EXPECT_TRUE(FEdit->alignment() & Qt::AlignRight);

  FEdit->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(FEdit->text(), "1234");
  FEdit->clear();
  QTest::keyClicks(FEdit, "12x");
  QTest::keyClick(FEdit, Qt::Key_Return);
  EXPECT_EQ(FEdit->Value(), 1234);
  EXPECT_EQ(FEdit->text(), "12x") << "a bad text stays until the focus leaves";
  QTest::keyClick(FEdit, Qt::Key_Escape);
  EXPECT_EQ(FEdit->text(), "1234");

  // Enter commits "-77". Leaving with "5000" commits it and regroups it to "5,000". Leaving with
  // "oops" keeps 5000 and restores its display form.
  FEdit->setText("-77");
  QTest::keyClick(FEdit, Qt::Key_Enter);
  EXPECT_EQ(FEdit->Value(), -77);
  FEdit->setText("5000");
  FOther->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(FEdit->Value(), 5000) << "leaving commits";
  EXPECT_EQ(FEdit->text(), "5,000");
  FEdit->setFocus(Qt::TabFocusReason);
  FEdit->setText("oops");
  FOther->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(FEdit->Value(), 5000);
  EXPECT_EQ(FEdit->text(), "5,000") << "leaving with a bad text restores the display form";
}

// IntOk and FloatOk mean the value moved away from its reset value (7 or 2.5); no accepted text
// converts back to either. "2147483648" is one past the 32-bit maximum, so only the float edit
// takes it. Grouped "1,000" is refused by both edits, while surrounding spaces are accepted.
TEST_F(EditForm, BadNumbersKeepTheOldValue) {
  Show();
  TVQR_ExtendedEdit Float(&FForm);
  Float.setGeometry(170, 10, 140, 24);
  Float.show();
  Float.SetValue(2.5L);
  FEdit->SetValue(7);
  struct {
    const char* Text;
    bool IntOk, FloatOk;
  } Cases[] = {
      {"", false, false},          {"abc", false, false},      {"NaN", false, false},
      {"INF", false, false},       {"1e999", false, false},    {"2147483648", false, true},
      {"-2147483648", true, true}, {"1,000", false, false},    {" 12 ", true, true},
  };
  for (const auto& C : Cases) {
    FEdit->SetValue(7);
    FEdit->setText(C.Text);
    FEdit->UpdateValueByText();
    EXPECT_EQ(FEdit->Value() != 7, C.IntOk) << C.Text;
    Float.SetValue(2.5L);
    Float.setText(C.Text);
    Float.UpdateValueByText();
    EXPECT_EQ(Float.Value() != 2.5L, C.FloatOk) << C.Text;
  }
  // The extended edit shows 1234.5 without a thousands separator, unlike the integer edit.
  Float.SetValue(1234.5L);
  EXPECT_EQ(Float.text(), "1234.5");
  Float.setFocus();
  Float.setText("0.125");
  QTest::keyClick(&Float, Qt::Key_Return);
  EXPECT_EQ(Float.Value(), 0.125L);
  EXPECT_EQ(Float.text(), "0.125");
}

// With OnTextToValue set, its result alone decides: "12x" becomes its length, 3. A throw keeps
// both the old value and the typed text. OnValueToText2 likewise replaces the display form, giving
// "<9>".
TEST_F(EditForm, TheTextEventAloneDecides) {
  Show();
  FEdit->OnTextToValue = [](QObject*, const QString& Text) -> std::int64_t {
    if (Text == "boom") throw std::runtime_error("boom");
    return Text.size();
  };
  FEdit->OnValueToText2 = [](QObject*, const std::int64_t& V) { return QString("<%1>").arg(V); };
  FEdit->SetValue(9);
  EXPECT_EQ(FEdit->text(), "<9>");
  FEdit->setText("12x");
  FEdit->UpdateValueByText();
  EXPECT_EQ(FEdit->Value(), 3);
  FEdit->setText("boom");
  FEdit->UpdateValueByText();
  EXPECT_EQ(FEdit->Value(), 3);
  EXPECT_EQ(FEdit->text(), "boom");
  // A throwing display conversion leaves whatever text was there.
  FEdit->OnValueToText2 = [](QObject*, const std::int64_t&) -> QString { throw std::runtime_error("no"); };
  FEdit->UpdateTextByValue();
  EXPECT_EQ(FEdit->text(), "boom") << "a failing display conversion leaves the text";
}

// Qt delivers drop events only during a drag of its own, so the test hands
// the event to the edit's handler as the drag would.
struct DropTarget : TVQR_FileNameEdit {
  using TVQR_FileNameEdit::TVQR_FileNameEdit;
  using TVQR_FileNameEdit::dropEvent;
};

// The file-name edit aligns left, unlike the numeric edits. Only the first URL of a drop counts: a
// non-local first URL is ignored even when a local one follows, and an empty drop changes nothing.
TEST_F(EditForm, FileNameTakesTheFirstLocalDropAndShortens) {
  Show();
  DropTarget Name(&FForm);
  Name.setGeometry(165, 10, 150, 24);
  Name.show();
  EXPECT_TRUE(Name.alignment() & Qt::AlignLeft);
  // The drop event keeps a pointer to Data, so both stay in the lambda's scope until dropEvent
  // returns. The point (20, 10) lies inside the edit.
  auto Drop = [&](const QList<QUrl>& Urls) {
    QMimeData Data;
    Data.setUrls(Urls);
    QDropEvent Event(QPointF(20, 10), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    Name.dropEvent(&Event);
  };
  Name.SetValue("/keep");
  Drop({QUrl("https://example.org/a.txt"), QUrl::fromLocalFile("/tmp/b.txt")});
  EXPECT_EQ(Name.Value(), "/keep") << "a non-local first file";
  Drop({});
  EXPECT_EQ(Name.Value(), "/keep") << "an empty drop";
  // The shown path is shortened to "/.../" plus its tail so it fits the contents width, while
  // Value keeps the full path; focus shows the full path for editing.
  const QString Long = "/home/jury/contests/spring-round/problems/alpha/tests/input-001.txt";
  Drop({QUrl::fromLocalFile(Long), QUrl::fromLocalFile("/tmp/2"), QUrl::fromLocalFile("/tmp/3")});
  EXPECT_EQ(Name.Value(), Long);
  EXPECT_TRUE(Name.text().startsWith("/.../")) << Name.text().toStdString();
  EXPECT_TRUE(Name.text().endsWith("input-001.txt"));
  EXPECT_LE(Name.fontMetrics().horizontalAdvance(Name.text()), Name.contentsRect().width());
  Name.setFocus();
  EXPECT_EQ(Name.text(), Long) << "the full path while editing";

  // Focusing FEdit and then FOther leaves 1234567 in its grouped display form ("1,234,567") before
  // the form's grab is handed to test::SaveShot.
  TVQR_ExtendedEdit Float(&FForm);
  Float.setGeometry(165, 50, 150, 24);
  Float.SetValue(3.25L);
  Float.show();
  FEdit->SetValue(1234567);
  FEdit->setFocus();
  FOther->setFocus();
  test::SaveShot(FForm.grab().toImage(), "value_edits");
}

}  // namespace
}  // namespace velkor
