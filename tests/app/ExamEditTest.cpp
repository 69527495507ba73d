// The exam settings dialog, driven for real: the limit conversions, the
// four ways out and what "Settings.cfg" holds after each, the checker
// choice, the browse buttons and the help topic.
#include "app/ExamEditU.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <memory>
#include <string>

#include "AppTestSupport.h"
#include "components/Btns.h"
#include "components/Labels.h"
#include "components/ListBoxes.h"
#include "components/ValueEdits.h"
#include "core/ConvertError.h"
#include "core/Dialogs.h"
#include "core/FileUtils.h"
#include "core/NumberFormat.h"
#include "judging/Checkers.h"
#include "judging/Contests.h"
#include "judging/Exams.h"
#include "judging/Globals.h"
#include "tests/judging/ContestTree.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;
using testing::TContestTree;

// A default-made number locale is set so the cases do not depend on the machine's locale; the
// caller's locale is put back at the end.
TEST(ExamLimits, TextAndValuesConvertBothWays) {
  const TNumberLocale saved = ProcessNumberLocale();
  TNumberLocale dot;
  SetProcessNumberLocale(dot);
  // Empty is "not set"; text that is no limit is refused, so the edit
  // keeps the value it had.
  constexpr double kRefused = -99;
  // In the point locale both "2.5" and "2,5" read as 2.5. Refused: NaN, infinities, overflow
  // ("1e999"), "1e-400" (below the smallest double), hex, a second point and a blank inside the
  // number.
  struct Case {
    const char* Text;
    double Value;
  } reads[] = {{"", -1}, {"  ", -1}, {"abc", kRefused}, {"-5", kRefused}, {"1e999", kRefused}, {"2.5", 2.5},
               {" 3 ", 3}, {"0", 0}, {"1,5", 1.5}, {"-0", 0}, {"+2", 2}, {".5", 0.5}, {"5.", 5}, {"1E-3", 0.001},
               {"1e308", 1e308}, {"nan", kRefused}, {"NAN", kRefused}, {"inf", kRefused}, {"-INF", kRefused},
               {"1e-400", kRefused}, {"0x10", kRefused}, {"1.5.2", kRefused}, {"1 000", kRefused}, {"2,5", 2.5}};
  // Turns the EConvertError that TextToLimit throws for refused text into kRefused, so that every
  // case compares as a number.
  auto read = [](const char* Text) {
    try {
      return TextToLimit(Text);
    } catch (const EConvertError&) {
      return kRefused;
    }
  };
  for (const Case& c : reads) EXPECT_EQ(read(c.Text), c.Value) << c.Text;
  // Huge and tiny limits, and a zero typed with a sign, show as numbers.
  struct Shown {
    // Edit is the text an edit starts with, Display the text shown elsewhere. 0.1 + 0.2 is
    // 0.30000000000000004 as a double but shows as "0.3" at fifteen significant digits.
    // 123456789012345678 rounds to 1.23456789012346E17 the same way.
    double Value;
    const char* Edit;
    const char* Display;
  } shown[] = {{1e20, "1E20", "1E20"},
               {1e-7, "1E-7", "1E-7"},
               {123456789012345678.0, "1.23456789012346E17", "1.23456789012346E17"},
               {0.1 + 0.2, "0.3", "0.3"},
               {TextToLimit("-0"), "0", "0"}};
  // The last case feeds back whatever TextToLimit made of "-0", possibly a negative zero, which
  // must still print as "0".
  for (const Shown& c : shown) {
    EXPECT_EQ(LimitToEditText(c.Value).toStdString(), c.Edit) << c.Value;
    EXPECT_EQ(LimitToDisplayText(c.Value).toStdString(), c.Display) << c.Value;
  }
  // -1 means "not set" and shows as empty in both forms, the reverse of reading "" above.
  EXPECT_EQ(LimitToEditText(-1), "");
  EXPECT_EQ(LimitToEditText(0.1), "0.1");
  EXPECT_EQ(LimitToDisplayText(-1), "");
  EXPECT_EQ(LimitToDisplayText(1024), "1024");
  // 1/3 is cut to fifteen significant digits.
  EXPECT_EQ(LimitToDisplayText(1.0 / 3), "0.333333333333333");
  // The user's decimal comma reads and writes both ways.
  TNumberLocale comma;
  // A comma locale that groups thousands with a point. A point is ambiguous only before three
  // digits: "1.5" still reads as 1.5, but "1.500" is refused.
  comma.DecimalPoint = ",";
  comma.ThousandsSep = ".";
  SetProcessNumberLocale(comma);
  EXPECT_EQ(TextToLimit("1,5"), 1.5);
  EXPECT_EQ(TextToLimit("1,5e3"), 1500);
  EXPECT_EQ(TextToLimit("1.5"), 1.5) << "a point cannot group here";
  EXPECT_EQ(read("1.500"), kRefused) << "fifteen hundred or one and a half";
  // Writing follows the locale: 2.5e-7 keeps the comma in exponent form.
  EXPECT_EQ(LimitToEditText(2.5e-7), "2,5E-7");
  EXPECT_EQ(LimitToEditText(1.5), "1,5");
  EXPECT_EQ(LimitToDisplayText(0.25), "0,25");
  // Restored without an ASSERT before it, so the restore runs even when a check fails.
  SetProcessNumberLocale(saved);
}

// Exam "A" with tests 1..3 and a settings file; the process-wide objects
// as the program has them.
class ExamDialog : public ::testing::Test {
 protected:
  // The globals are made once for the suite and ended in TearDownTestSuite; ContestInfo is reset
  // around each test instead.
  static void SetUpTestSuite() {
    test::StartProgramModel("app_dialogs_exam_test");
  }
  static void TearDownTestSuite() { FinalizeGlobals(); }
  // Each test starts with test 2 (index 1) at a 2.5 s time limit and a checker name that matches
  // no loaded checker.
  void SetUp() override {
    tree.AddExam("A", {"1", "2", "3"});
    ContestInfo->Reset();
    ContestInfo->LoadExams(tree.TasksDir());
    exam = ContestInfo->ExamSet().Obj("A");
    exam->ObjI(1)->TimeLimit = 2.5;
    exam->EvaluatorName = "no-such-checker.dll";
    // Message and file dialogs are replaced. messages gives the answers queued with AddAnswer and
    // keeps every request. The file hook records "title@folder" and returns whatever chosen holds
    // at that moment.
    previous = SetMessageDialog(messages);
    previousFiles = SetOpenFilesDialog([this](QWidget*, const QString& Title, const QString& Folder) {
      fileDialogs.push_back(Title.toStdString() + "@" + Folder.toStdString());
      return chosen;
    });
    // link records the main-window calls the dialog makes, such as the help topic.
    link = std::make_unique<test::TRecordingLink>();
    MainFormLink::InstallHelpRoute();
  }
  void TearDown() override {
    // The real dialogs come back; link goes with the fixture, and its destructor removes it.
    SetMessageDialog(previous);
    SetOpenFilesDialog(previousFiles);
    ContestInfo->Reset();
  }
  // The exam as its folder and "Settings.cfg" give it now.
  TExamInfo* Reloaded() {
    ContestInfo->LoadExams(tree.TasksDir());
    return ContestInfo->ExamSet().Obj("A");
  }
  // Select-all then typing replaces the text. An empty Text needs Delete, since typing nothing
  // would leave the old text selected.
  static void Type(TVQR_ExtendedEdit* Edit, const QString& Text) {
    Edit->setFocus();
    Edit->selectAll();
    if (Text.isEmpty()) QTest::keyClick(Edit, Qt::Key_Delete);
    QTest::keyClicks(Edit, Text);
  }

  TContestTree tree;
  TExamInfo* exam = nullptr;
  std::shared_ptr<TScriptedMessageDialog> messages = std::make_shared<TScriptedMessageDialog>();
  std::shared_ptr<IMessageDialog> previous;
  TOpenFilesDialog previousFiles;
  QStringList chosen;
  std::vector<std::string> fileDialogs;
  std::unique_ptr<test::TRecordingLink> link;
};

TEST_F(ExamDialog, ShowsTheExamAndOkWritesBackAndSaves) {
  test::WhenModal([&](QWidget* Dialog) {
    auto* form = dynamic_cast<TExamEditForm*>(Dialog);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle().toStdString(), "Cấu hình bài thi: A");
    ASSERT_EQ(form->g.size(), 3u);
    EXPECT_EQ(form->gGeneral.labTest->text().toStdString(), "Thiết lập chung");
    EXPECT_EQ(form->g[1].labTest->text().toStdString(), "2");
    // Test 2's own 2.5 shows with a point; test 1 has no limit of its own, so its edit is empty.
    EXPECT_EQ(form->g[1].edtTime->text().toStdString(), "2.5");
    EXPECT_EQ(form->g[0].edtTime->text().toStdString(), "");  // inherits
    EXPECT_EQ(form->gGeneral.edtMemory->text().toStdString(), "1024");
    // Tab runs from the exam's controls through the grid to the buttons.
    std::vector<QWidget*> tabs{form->checkValid};
    // Follows the focus chain from checkValid, keeping only widgets that take Tab, until it has
    // 14: the check box, three edits in the exam row, three in each of the three test rows, then
    // Help.
    for (QWidget* w = form->checkValid->nextInFocusChain(); tabs.size() < 14; w = w->nextInFocusChain())
      if (w->focusPolicy() & Qt::TabFocus) tabs.push_back(w);
    const std::vector<QWidget*> expected{form->checkValid,       form->gGeneral.edtMark, form->gGeneral.edtTime,
                                         form->gGeneral.edtMemory, form->g[0].edtMark,     form->g[0].edtTime,
                                         form->g[0].edtMemory,     form->g[1].edtMark,     form->g[1].edtTime,
                                         form->g[1].edtMemory,     form->g[2].edtMark,     form->g[2].edtTime,
                                         form->g[2].edtMemory,     form->btnHelp};
    EXPECT_EQ(tabs, expected);
    // A checker no longer loaded: the first one is chosen.
    EXPECT_EQ(form->comboJudger->currentIndex(), 0);
    test::SaveShot(form, "exam-dialog");

    // Help is pressed first, so the link's only call is "help:TaskConfig".
    form->btnHelp->click();
    Type(form->g[0].edtMark, "2");
    Type(form->g[1].edtTime, "");           // empty: inherits
    Type(form->g[2].edtMemory, " ");        // blank: inherits as well
    // An empty exam-row field is not "inherit": the exam keeps its value, which the check below
    // expects to be 1.
    Type(form->gGeneral.edtTime, "");       // the exam keeps its own value
    // Neither Tab nor Enter commits this field, so OK itself must take the text.
    Type(form->gGeneral.edtMemory, "256");  // still being edited at OK
    form->checkStdIn->setChecked(true);
    // chosen is set before each browse because the hook returns it then. The picked files are kept
    // by name only and joined with "|".
    chosen = {"/x/a.inp", "/x/b.dat"};
    form->btnBrowseInput->click();
    EXPECT_EQ(form->edtInputFiles->text().toStdString(), "a.inp|b.dat");
    // A name containing "|" would split the list. It is refused with one message, answered by the
    // queued mrOk, and the output field keeps A.OUT.
    chosen = {"/x/bad|name.out"};
    messages->AddAnswer(mrOk);
    form->btnBrowseOutput->click();
    EXPECT_EQ(form->edtOutputFiles->text().toStdString(), "A.OUT");
    form->btnOK->click();
  });
  // EditExamConfig runs the dialog modally; the WhenModal routine above runs inside that loop, and
  // OK gives erOK.
  EXPECT_EQ(EditExamConfig(exam), erOK);
  EXPECT_EQ(link->Calls, std::vector<std::string>{"help:TaskConfig"});
  ASSERT_EQ(messages->Requests().size(), 1u);
  EXPECT_NE(messages->Requests()[0].Msg.find("bad|name.out"), std::string::npos);
  const std::string folder = tree.TasksDir() + "/A/1";
  // Both file dialogs open in the first test's folder, A/1, each with its own title.
  EXPECT_EQ(fileDialogs, (std::vector<std::string>{"Chọn các file dữ liệu@" + folder, "Chọn các file kết quả@" + folder}));

  // Checked on the edited object and on one reloaded from disk, so OK must both write back and
  // save.
  auto check = [](const TExamInfo* e) {
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->ObjI(0)->Mark, 2);
    // The emptied field and the blank one were both stored as -1, inheriting.
    EXPECT_EQ(e->ObjI(1)->TimeLimit, -1);
    EXPECT_EQ(e->ObjI(2)->MemoryLimit, -1);
    EXPECT_EQ(e->Mark, 1);
    EXPECT_EQ(e->TimeLimit, 1);
    EXPECT_EQ(e->MemoryLimit, 256);
    EXPECT_TRUE(e->UseStdIn);
    EXPECT_EQ(e->InputFile, "a.inp|b.dat");
    // The first loaded checker replaced the unknown name, as the combo showed.
    EXPECT_EQ(e->EvaluatorName, Checkers->ObjI(0)->Name());
  };
  check(exam);
  check(Reloaded());
}

// A typing slip is never stored as another value: the field keeps its
// value and shows it again, and OK tells the jury before anything is taken.
TEST_F(ExamDialog, TypingSlipsKeepTheValueAndAreToldAtOk) {
  std::vector<std::string> shown;
  test::WhenModal([&](QWidget* Dialog) {
    auto* form = dynamic_cast<TExamEditForm*>(Dialog);
    ASSERT_NE(form, nullptr);
    // Waits until the dialog is the active window, so that the focus changes below take effect.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    Type(form->g[1].edtTime, "abc");
    // Tab moves the focus away, and the refused "abc" is replaced by the kept 2.5.
    QTest::keyClick(form->g[1].edtTime, Qt::Key_Tab);
    EXPECT_EQ(form->g[1].edtTime->text().toStdString(), "2.5") << "shown again when the focus leaves";
    Type(form->g[2].edtMemory, "-5");
    // Enter commits valid text but leaves refused text in the field.
    QTest::keyClick(form->g[2].edtMemory, Qt::Key_Return);
    EXPECT_EQ(form->g[2].edtMemory->text().toStdString(), "-5") << "Enter leaves the text to be mended";
    // Left uncommitted; OK is the first to read it.
    Type(form->gGeneral.edtMark, "1e999");

    // Each slip stops OK once, in the grid's order, with its field showing
    // its value and holding the focus.
    messages->AddAnswer(mrOk);
    messages->AddAnswer(mrOk);
    messages->AddAnswer(mrOk);
    for (TVQR_ExtendedEdit* edit : {form->gGeneral.edtMark, form->g[1].edtTime, form->g[2].edtMemory}) {
      form->btnOK->click();
      ASSERT_TRUE(form->isVisible());
      EXPECT_EQ(form->focusWidget(), edit);
      // The value shown again is the kept one: mark 1, time 2.5, and an empty memory for a test
      // that inherits.
      shown.push_back(edit->text().toStdString());
    }
    // With every slip shown again as its kept value, this fourth OK closes.
    form->btnOK->click();
  });
  EXPECT_EQ(EditExamConfig(exam), erOK);
  EXPECT_EQ(shown, (std::vector<std::string>{"1", "2.5", ""}));
  ASSERT_EQ(messages->Requests().size(), 3u);
  // The message quotes the refused text and, in the point locale, writes its example with a point.
  EXPECT_EQ(messages->Requests()[0].Msg,
            "Không đọc được \"1e999\" thành một số không âm, nên ô vẫn giữ giá trị cũ. Số thập phân viết với dấu "
            "\".\" (ví dụ 1.5); để trống ô của một test thì test dùng giá trị của bài thi.");
  EXPECT_NE(messages->Requests()[1].Msg.find("\"abc\""), std::string::npos);
  EXPECT_NE(messages->Requests()[2].Msg.find("\"-5\""), std::string::npos);
  const TExamInfo* e = Reloaded();
  // Nothing typed wrongly was stored: every value is the one the exam had.
  EXPECT_EQ(e->Mark, 1);
  EXPECT_EQ(e->ObjI(1)->TimeLimit, 2.5);
  EXPECT_EQ(e->ObjI(2)->MemoryLimit, -1);
}

// In the jury's locale with a decimal comma: the locale's "1,5" and the
// point where it cannot be misread both give the number, in the exam's row
// and a test's; the keypad's Enter commits as Return does and never closes
// the dialog; the file keeps the point.
class ExamDialogInLocale : public ExamDialog, public ::testing::WithParamInterface<const char*> {};

// When no comma locale can be made, the macro fails and returns. Otherwise the locale lasts to the
// end of the test, the file check included.
TEST_P(ExamDialogInLocale, BothSeparatorsAndBothEnterKeys) {
  VELKOR_REQUIRE_JURY_LOCALE(locale, GetParam());
  // A mark of 1.5 shows the locale's comma in the test's row.
  exam->ObjI(1)->Mark = 1.5;
  std::string typedAway, afterKeypadEnter, refusedLeft;
  bool openAfterKeypadEnter = false;
  test::WhenModal([&](QWidget* Dialog) {
    auto* form = dynamic_cast<TExamEditForm*>(Dialog);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    EXPECT_EQ(form->g[1].edtMark->text().toStdString(), "1,5");
    EXPECT_EQ(form->g[1].edtTime->text().toStdString(), "2,5");
    test::SaveShot(form, std::string("exam-dialog-") + GetParam());
    // A point before a single digit cannot group thousands, so "2.5" reads as 2.5 and shows again
    // as "2,5" once the focus leaves.
    Type(form->gGeneral.edtTime, "2.5");
    QTest::keyClick(form->gGeneral.edtTime, Qt::Key_Tab);
    typedAway = form->gGeneral.edtTime->text().toStdString();
    Type(form->g[1].edtMark, "2.5");
    // The keypad's Enter arrives as Key_Enter with KeypadModifier. The first press commits and
    // rewrites the text; the second, on a field already committed, must still not close the
    // dialog.
    QTest::keyClick(form->g[1].edtMark, Qt::Key_Enter, Qt::KeypadModifier);
    afterKeypadEnter = form->g[1].edtMark->text().toStdString();
    QTest::keyClick(form->g[1].edtMark, Qt::Key_Enter, Qt::KeypadModifier);
    openAfterKeypadEnter = form->isVisible();
    // The locale's own comma reads as 0.75.
    Type(form->g[0].edtMark, "0,75");
    QTest::keyClick(form->g[0].edtMark, Qt::Key_Enter, Qt::KeypadModifier);
    // A point before three digits may group thousands: refused, told at OK.
    Type(form->g[2].edtMark, "1.500");
    QTest::keyClick(form->g[2].edtMark, Qt::Key_Enter, Qt::KeypadModifier);
    refusedLeft = form->g[2].edtMark->text().toStdString();
    // One refused field, one answer. The first OK is stopped and shows the kept value, empty
    // because the test inherits, so the second OK closes.
    messages->AddAnswer(mrOk);
    form->btnOK->click();
    EXPECT_TRUE(form->isVisible());
    form->btnOK->click();
  });
  EXPECT_EQ(EditExamConfig(exam), erOK);
  EXPECT_EQ(typedAway, "2,5");
  EXPECT_EQ(afterKeypadEnter, "2,5");
  EXPECT_TRUE(openAfterKeypadEnter) << "the keypad's Enter closed the dialog";
  EXPECT_EQ(refusedLeft, "1.500");
  ASSERT_EQ(messages->Requests().size(), 1u);
  EXPECT_NE(messages->Requests()[0].Msg.find("\"1.500\""), std::string::npos);
  // The example in the message follows the locale's comma here, unlike the point in the default
  // locale's message.
  EXPECT_NE(messages->Requests()[0].Msg.find("(ví dụ 1,5)"), std::string::npos) << messages->Requests()[0].Msg;
  const TExamInfo* e = Reloaded();
  EXPECT_EQ(e->TimeLimit, 2.5);
  EXPECT_EQ(e->ObjI(0)->Mark, 0.75);
  EXPECT_EQ(e->ObjI(1)->Mark, 2.5);
  EXPECT_EQ(e->ObjI(2)->Mark, -1) << "the refused text left the test inheriting";
  // Settings.cfg is compressed XML; it must hold the point and never the comma, whatever the
  // locale.
  const std::string settings = testing::ReadCompressedXML(tree.TasksDir() + "/A/Settings.cfg");
  EXPECT_NE(settings.find("TimeLimit=\"2.5\""), std::string::npos) << settings;
  EXPECT_EQ(settings.find("2,5"), std::string::npos) << settings;
}

// Instance names keep the first two letters of the locale, giving vi and de.
INSTANTIATE_TEST_SUITE_P(JuryLocales, ExamDialogInLocale, ::testing::Values("vi_VN.UTF-8", "de_DE.UTF-8"),
                         [](const ::testing::TestParamInfo<const char*>& Info) {
                           return std::string(Info.param).substr(0, 2);
                         });

TEST_F(ExamDialog, NextPreviousAndCancelCodes) {
  struct Case {
    const char* Button;
    int Code;
    bool Saved;
  } cases[] = {{"next", erNext, true}, {"prev", erPrevious, true}, {"cancel", erCancel, false}, {"esc", erCancel, false}};
  // Each round removes Settings.cfg and resets test 1's mark, so Saved shows whether this way out
  // wrote the file.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Button);
    fs::remove(tree.TasksDir() + "/A/Settings.cfg");
    exam->ObjI(0)->Mark = -1;
    test::WhenModal([&](QWidget* Dialog) {
      auto* form = dynamic_cast<TExamEditForm*>(Dialog);
      Type(form->g[0].edtMark, "7");
      const std::string b = c.Button;
      // Next and Previous save as OK does and return their own codes; Cancel and Escape save
      // nothing and leave the mark at -1.
      if (b == "next") form->btnNext->click();
      else if (b == "prev") form->btnPrev->click();
      else if (b == "cancel") form->btnCancel->click();
      else QTest::keyClick(form, Qt::Key_Escape);
    });
    EXPECT_EQ(EditExamConfig(exam), c.Code);
    EXPECT_EQ(fs::exists(tree.TasksDir() + "/A/Settings.cfg"), c.Saved);
    EXPECT_EQ(exam->ObjI(0)->Mark, c.Saved ? 7 : -1);
  }
}

TEST_F(ExamDialog, FileListsReachingOutsideTheTestFolderAreRefused) {
  const std::string before = exam->InputFile;
  test::WhenModal([&](QWidget* Dialog) {
    auto* form = dynamic_cast<TExamEditForm*>(Dialog);
    ASSERT_NE(form, nullptr);
    // Each case is refused through a different closing button, so OK, Next and Previous all check
    // the lists. The cases are a parent step, a sub-folder, ".." with blanks as a later item, and
    // a backslash.
    struct Case {
      const char* Input;
      const char* Output;
      TSmartBtn* Button;
    } refused[] = {{"../a.inp", "A.OUT", form->btnOK},
                   {"a.inp", "sub/a.out", form->btnNext},
                   {"a.inp| .. ", "A.OUT", form->btnPrev},
                   {"a\\b.inp", "A.OUT", form->btnOK}};
    for (const Case& c : refused) {
      SCOPED_TRACE(c.Input + std::string(" / ") + c.Output);
      form->edtInputFiles->setText(QString::fromUtf8(c.Input));
      form->edtOutputFiles->setText(QString::fromUtf8(c.Output));
      messages->AddAnswer(mrOk);
      // told counts the earlier requests, so each refused click must add exactly one error.
      const std::size_t told = messages->Requests().size();
      c.Button->click();
      EXPECT_TRUE(form->isVisible()) << "the dialog stays open";
      ASSERT_EQ(messages->Requests().size(), told + 1);
      EXPECT_EQ(messages->Requests().back().DlgType, mtError);
      // The input is the bad list whenever it is not plain "a.inp"; the message must then quote
      // the input, otherwise the output.
      const bool inputBad = std::string(c.Input) != "a.inp";
      EXPECT_NE(messages->Requests().back().Msg.find(inputBad ? c.Input : c.Output), std::string::npos)
          << messages->Requests().back().Msg;
    }
    // Blanks around names and empty items are harmless; the dialog closes.
    form->edtInputFiles->setText(" a.inp | b.inp |");
    form->edtOutputFiles->setText("a.out");
    form->btnNext->click();
  });
  EXPECT_EQ(EditExamConfig(exam), erNext);
  // Four refusals and no message for the closing click.
  EXPECT_EQ(messages->Requests().size(), 4u);
  EXPECT_NE(exam->InputFile, before);
  const TExamInfo* stored = Reloaded();
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->InputFile, " a.inp | b.inp |");
  EXPECT_EQ(stored->OutputFile, "a.out");
}

// An empty file list where the exam needs one keeps the dialog open with
// the field to fill focused; only a program on standard input may have no
// input file. Driven as a jury would: clear the field, press Enter.
TEST_F(ExamDialog, EmptyFileListsTheExamNeedsAreRefused) {
  // Blanks and separators alone count as empty. Standard output does not excuse an empty output
  // list, as the fourth case shows. Only the last case, on standard input with no input file,
  // closes.
  struct Case {
    const char* Input;
    bool StdIn;
    const char* Output;
    bool StdOut;
    const char* Refused;  // "input", "output" or nil when OK closes
  } cases[] = {{"", false, "A.OUT", false, "input"},
               {" | ", false, "A.OUT", true, "input"},
               {"A.INP", false, "", false, "output"},
               {"A.INP", true, "|", true, "output"},
               {"", true, "A.OUT", true, nullptr}};
  test::WhenModal([&](QWidget* Dialog) {
    auto* form = dynamic_cast<TExamEditForm*>(Dialog);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.Input) + " / " + c.Output);
      form->checkStdIn->setChecked(c.StdIn);
      form->checkStdOut->setChecked(c.StdOut);
      form->edtOutputFiles->setText(QString::fromUtf8(c.Output));
      form->edtInputFiles->setFocus();
      // Ctrl+A then Backspace clears the field by keys; an empty Input then types nothing.
      QTest::keyClick(form->edtInputFiles, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClick(form->edtInputFiles, Qt::Key_Backspace);
      QTest::keyClicks(form->edtInputFiles, QString::fromUtf8(c.Input));
      const std::size_t told = messages->Requests().size();
      // An answer is queued only where a message is expected.
      if (c.Refused) messages->AddAnswer(mrOk);
      QTest::keyClick(form->edtInputFiles, Qt::Key_Return);
      // The dialog has closed, so form must not be touched again.
      if (!c.Refused) break;  // closed
      EXPECT_TRUE(form->isVisible()) << "the dialog stays open";
      ASSERT_EQ(messages->Requests().size(), told + 1);
      const TMsgDlgRequest r = messages->Requests().back();
      EXPECT_EQ(r.DlgType, mtError);
      const bool input = std::string(c.Refused) == "input";
      EXPECT_NE(r.Msg.find(input ? "Chưa có tên file dữ liệu" : "Chưa có tên file kết quả"), std::string::npos)
          << r.Msg;
      // The refused field holds the focus for the jury to fill.
      EXPECT_EQ(QApplication::focusWidget(), input ? form->edtInputFiles : form->edtOutputFiles);
      test::SaveShot(form, std::string("exam-dialog-refused-") + c.Refused);
    }
  });
  EXPECT_EQ(EditExamConfig(exam), erOK);
  // Four refusals and none for the press that closed.
  EXPECT_EQ(messages->Requests().size(), 4u);
  const TExamInfo* stored = Reloaded();
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->InputFile, "");
  EXPECT_TRUE(stored->UseStdIn);
  EXPECT_EQ(stored->OutputFile, "A.OUT");
}

TEST_F(ExamDialog, AFailedSaveIsShownAndTheValuesStay) {
  // A folder at the file's path makes writing Settings.cfg fail.
  fs::create_directories(tree.TasksDir() + "/A/Settings.cfg");  // in the way of the file
  messages->AddAnswer(mrOk);
  test::WhenModal([&](QWidget* Dialog) {
    auto* form = dynamic_cast<TExamEditForm*>(Dialog);
    Type(form->g[0].edtMark, "3");
    form->btnOK->click();
  });
  // The dialog still ends with erOK. The error quotes the exam's name and the file's path, and the
  // mark in memory keeps the typed 3.
  EXPECT_EQ(EditExamConfig(exam), erOK);
  ASSERT_EQ(messages->Requests().size(), 1u);
  EXPECT_EQ(messages->Requests()[0].DlgType, mtError);
  EXPECT_NE(messages->Requests()[0].Msg.find("\"A\""), std::string::npos) << messages->Requests()[0].Msg;
  EXPECT_NE(messages->Requests()[0].Msg.find(tree.TasksDir() + "/A/Settings.cfg"), std::string::npos)
      << "names the file";
  EXPECT_EQ(exam->ObjI(0)->Mark, 3);
}

TEST_F(ExamDialog, LongNamesAndTitlesStayReadable) {
  // Eight tests, more rows than the box shows, so the rows must scroll.
  tree.AddExam("BaiThiCoTenRatDai", {"test01", "test02", "test03", "test04", "test05", "test06", "test07", "test08"});
  ContestInfo->LoadExams(tree.TasksDir());
  TExamInfo* longExam = ContestInfo->ExamSet().Obj("BaiThiCoTenRatDai");
  ASSERT_NE(longExam, nullptr);
  longExam->InputFile = "du_lieu_vao_cua_bai_thi_rat_dai.inp|du_lieu_phu.inp";
  longExam->OutputFile = "ket_qua_cua_bai_thi_rat_dai.out";
  // Seven significant digits, more than a six-digit default format would show.
  longExam->ObjI(3)->TimeLimit = 0.1234567;
  test::WhenModal([&](QWidget* Dialog) {
    auto* form = dynamic_cast<TExamEditForm*>(Dialog);
    ASSERT_NE(form, nullptr);
    // A long list shows from its first name, the whole of it in the tip.
    EXPECT_EQ(form->edtInputFiles->cursorPosition(), 0);
    EXPECT_EQ(form->edtInputFiles->toolTip().toStdString(), longExam->InputFile);
    // Fifteen significant digits, not six.
    EXPECT_EQ(form->g[3].edtTime->text().toStdString(), "0.1234567");
    QWidget* rows = form->scrollTestSet->widget();
    std::vector<TSmartLab*> titles;
    // The three column titles are found by how their text begins, and no two may overlap.
    for (TSmartLab* l : rows->findChildren<TSmartLab*>())
      if (l->text().startsWith(QString::fromUtf8("Giới hạn")) || l->text().startsWith(QString::fromUtf8("Điểm")))
        titles.push_back(l);
    ASSERT_EQ(titles.size(), 3u);
    for (std::size_t i = 0; i < titles.size(); ++i)
      for (std::size_t j = i + 1; j < titles.size(); ++j)
        EXPECT_FALSE(titles[i]->geometry().intersects(titles[j]->geometry()))
            << titles[i]->text().toStdString() << " / " << titles[j]->text().toStdString();
    std::vector<const TEdit3*> all{&form->gGeneral};
    for (const TEdit3& row : form->g) all.push_back(&row);
    // In the exam row and every test row, the name label lies inside the row and ends before the
    // mark edit. The memory edit ends within the viewport, so no sideways scrolling is needed.
    for (const TEdit3* row : all) {
      SCOPED_TRACE(row->labTest->text().toStdString());
      EXPECT_GE(row->labTest->x(), 0);
      EXPECT_LE(row->labTest->geometry().right(), row->edtMark->x());
      EXPECT_LE(row->edtMemory->geometry().right(), form->scrollTestSet->viewport()->width());
    }
    // More tests than the box shows: the rows scroll.
    EXPECT_GT(rows->height(), form->scrollTestSet->viewport()->height());
    test::SaveShot(form, "exam-dialog-long-names");
    form->scrollTestSet->verticalScrollBar()->setValue(form->scrollTestSet->verticalScrollBar()->maximum());
    test::SaveShot(form, "exam-dialog-scrolled");
    // The wheel scrolls the test set by its own distance: a third of a notch
    // is 40 pixels. (Over a row's edit the wheel reaches the box the same
    // way, passed on by the edit, which takes no wheel.)
    QScrollBar* bar = form->scrollTestSet->verticalScrollBar();
    QWidget* box = form->scrollTestSet->viewport();
    // Sends a wheel event at the viewport's centre with the given vertical angle delta and reports
    // whether the box accepted it.
    auto wheel = [box](int Delta) {
      const QPointF at(box->width() / 2.0, box->height() / 2.0);
      QWheelEvent event(at, box->mapToGlobal(at), QPoint(), QPoint(0, Delta), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
      QApplication::sendEvent(box, &event);
      return event.isAccepted();
    };
    bar->setValue(0);
    // -40 scrolls down 40 pixels and +20 back up 20: one pixel per unit, so a 120-unit notch would
    // be 120 pixels.
    EXPECT_TRUE(wheel(-40));
    EXPECT_EQ(bar->value(), 40);
    EXPECT_TRUE(wheel(20));
    EXPECT_EQ(bar->value(), 20);
    // A delta far beyond the range stops at the bar's maximum.
    wheel(-1200);
    EXPECT_EQ(bar->value(), bar->maximum());
    // The dialog has a fixed 600 by 328 size, its minimum equal to its maximum.
    EXPECT_EQ(form->size(), QSize(600, 328));
    EXPECT_EQ(form->minimumSize(), form->maximumSize()) << "a dialog border";
    form->btnCancel->click();
  });
  EXPECT_EQ(EditExamConfig(longExam), erCancel);
}

TEST_F(ExamDialog, AnExamWithoutTestsShowsTheGeneralRowOnly) {
  // An exam made with no test names has no test rows, only the general row.
  tree.AddExam("Empty");
  ContestInfo->LoadExams(tree.TasksDir());
  TExamInfo* empty = ContestInfo->ExamSet().Obj("Empty");
  ASSERT_NE(empty, nullptr);
  test::WhenModal([&](QWidget* Dialog) {
    auto* form = dynamic_cast<TExamEditForm*>(Dialog);
    EXPECT_TRUE(form->g.empty());
    bool countShown = false;
    for (TSmartLab* l : form->scrollTestSet->widget()->findChildren<TSmartLab*>())
      countShown |= l->text() == QString::fromUtf8("Tên 0 test▼");
    EXPECT_TRUE(countShown);
    form->btnNext->click();
  });
  EXPECT_EQ(EditExamConfig(empty), erNext);
}

}  // namespace
}  // namespace velkor
