/*
 * The exam settings dialog. EditExamConfig builds a TExamEditForm, fills it with UpdateInfo, runs
 * it modally, and on OK, Next or Previous copies the controls back with UpdateInfoBack and saves
 * the exam. UpdateInfo builds the grid: gGeneral for the exam and one row per test in g, all
 * inside FRows. UpdateInfoBack reads those rows back by index, so it depends on UpdateInfo having
 * run on the same exam. The grid edits convert through TextToLimit and the LimitTo*Text pair,
 * where -1 means an empty field. done checks the file lists and the typed values before the dialog
 * may close.
 */
#include "app/ExamEditU.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>
#include <exception>
#include <utility>

#include "app/FormParts.h"
#include "app/MainFormLink.h"
#include "components/Btns.h"
#include "components/ListBoxes.h"
#include "components/Labels.h"
#include "components/Panels.h"
#include "components/ValueEdits.h"
#include "core/ConvertError.h"
#include "core/Dialogs.h"
#include "core/NumberFormat.h"
#include "judging/Checkers.h"
#include "judging/Contests.h"
#include "judging/Exams.h"

namespace velkor {
namespace {

// The dialog keeps this fixed client size; the test group box width and the button row below are
// computed from these two numbers.
constexpr int kClientWidth = 600;
constexpr int kClientHeight = 328;
// Narrower than a classic 88 so that "Thiết lập chung" fits left of the row in
// the GUI font.
constexpr int kEditWidth = 80;
// The gap between the three edits of a row, and between one row and the next.
constexpr int kRowGap = 2;
// The top of the general row inside FRows, which leaves room above it for the column titles and
// the test count label.
constexpr int kFirstRowTop = 40;
// The floor for the title shrinking loop in UpdateInfo, which stops once the size is no longer
// above this.
constexpr double kSmallestTitlePoints = 6;
constexpr const char* kHelpTopic = "TaskConfig";
// MissingFileNames returns one of these two pointers, and done compares the pointer itself to
// choose the edit that gets the focus.
constexpr const char* kNoInputFiles =
    "Chưa có tên file dữ liệu. Bài thi không dùng luồng vào chuẩn nên chương trình của thí sinh đọc dữ liệu "
    "từ file: hãy nhập tên file đó (nhiều file thì cách nhau bởi \"|\").";
constexpr const char* kNoOutputFiles =
    "Chưa có tên file kết quả. Kết quả của chương trình (kể cả khi ghi ra luồng ra chuẩn) được chấm qua file "
    "có tên này: hãy nhập tên file đó (nhiều file thì cách nhau bởi \"|\").";

// A function-local static, so the default dialog is built on first use; returning a reference lets
// SetOpenFilesDialog assign through it.
TOpenFilesDialog& OpenFilesDialog() {
  static TOpenFilesDialog dialog = [](QWidget* Parent, const QString& Title, const QString& Folder) {
    return QFileDialog::getOpenFileNames(Parent, Title, Folder);
  };
  return dialog;
}

// Folds only ASCII A–Z, so "Diff" equals "diff", while other bytes, including those of UTF-8
// letters, must match exactly.
bool SameIgnoringAsciiCase(const std::string& A, const std::string& B) {
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i) {
    char a = A[i], b = B[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// A value as the row shows it: the edit's text committed first, since
// Enter does not leave an edit.
double CommittedValue(TVQR_ExtendedEdit* Edit) {
  // Reads the text into the value first, so a value typed just before Enter is not missed.
  Edit->UpdateValueByText();
  return static_cast<double>(Edit->Value());
}

// A file list from its first name on; the whole list in the tip when the
// edit is too narrow for it.
void ShowFileList(QLineEdit* Edit, const QString& Files) {
  Edit->setText(Files);
  Edit->setCursorPosition(0);
  Edit->setToolTip(Files);
}

}  // namespace

// Returns the dialog in place before the call, so a caller can put it back later; an empty Dialog
// changes nothing and only reports the current one.
TOpenFilesDialog SetOpenFilesDialog(TOpenFilesDialog Dialog) {
  TOpenFilesDialog previous = OpenFilesDialog();
  if (Dialog) OpenFilesDialog() = std::move(Dialog);
  return previous;
}

// Surrounding spaces are trimmed, so "  " gives -1 and " 2.5 " gives 2.5; "-1", an infinity or
// unreadable text throws.
double TextToLimit(const QString& Text) {
  const std::string text = Text.trimmed().toStdString();
  if (text.empty()) return -1;
  double value = 0;
  if (!TryStrToFloatTyped(text, value, ProcessFormatSettings()) || !std::isfinite(value) || value < 0)
    throw EConvertError("'" + text + "' is not a limit");
  return value;
}

// Any negative value, such as the -1 for "not set", shows as empty text, which TextToLimit reads
// back as -1.
QString LimitToEditText(double Value) { return Value >= 0 ? Q(FloatToStr(Value, ProcessFormatSettings())) : QString(); }

QString LimitToDisplayText(double Value) {
  // Uses 15 significant digits with the process's decimal separator; a negative value shows as
  // empty, as in the edit text.
  return Value >= 0 ? Q(FormatGeneral(Value, 15, std::string(1, ProcessFormatSettings().DecimalSeparator)))
                    : QString();
}

// mrOk gives erOK, and kMoveModalResult gives erNext or erPrevious according to FNextTag. Any
// other result gives erCancel and leaves the exam untouched.
int EditExamConfig(TExamInfo* Exam) {
  TExamEditForm form(MainFormLink::Window());
  form.UpdateInfo(Exam);
  const int result = form.exec();
  int code = erCancel;
  if (result == mrOk) code = erOK;
  else if (result == kMoveModalResult) code = form.NextClicked() ? erNext : erPrevious;
  if (code == erCancel) return code;
  // The exam gets the edited values before it is saved, so a failed save still leaves them in
  // memory.
  form.UpdateInfoBack(Exam);
  try {
    // In a contest opened from an archive the settings live only in its
    // unpack folder until the contest is saved: a crash must not lose them.
    if (ContestInfo) ContestInfo->NoteUnsavedExamChange();
    Exam->FileSave();
  } catch (const std::exception& e) {
    // The values stay in memory; the jury learns the file was not written.
    VQRMsgDlg("Không ghi được cấu hình bài thi \"" + Exam->Name() + "\": " + e.what(), mtError, {mbOK});
  }
  return code;
}

// Only the fixed controls are made here; the grid rows depend on the exam and are created in
// UpdateInfo.
TExamEditForm::TExamEditForm(QWidget* Parent) : TForm(Parent) {
  setObjectName("ExamEditForm");
  SetHelpKeyword(this, kHelpTopic);
  // The controls are placed, not laid out: the window keeps its size.
  SetFixedDialogSize(this, kClientWidth, kClientHeight);

  VQR_GroupBox1 = new TVQR_GroupBox(this);
  VQR_GroupBox1->SetCaption("Cấu hình bài thi");
  VQR_GroupBox1->setGeometry(8, 8, 196, 272);
  auto* left = new QVBoxLayout(VQR_GroupBox1);
  left->setContentsMargins(10, 32, 10, 10);
  left->setSpacing(4);
  // Adds a caption, then an edit with a "..." button on one line, then a check box; the reference
  // parameters store the new widgets into the members passed in.
  auto fileRow = [&](const char* Label, QLineEdit*& Edit, TSmartBtn*& Browse, QCheckBox*& Check, const char* CheckText) {
    left->addWidget(new QLabel(QString::fromUtf8(Label), VQR_GroupBox1));
    auto* line = new QHBoxLayout;
    Edit = new QLineEdit(VQR_GroupBox1);
    Browse = NewDialogButton("...", VQR_GroupBox1);
    // The browse button takes the edit's height, so the two line up on the same line.
    Browse->setFixedSize(28, Edit->sizeHint().height());
    line->addWidget(Edit, 1);
    line->addWidget(Browse);
    left->addLayout(line);
    Check = new QCheckBox(QString::fromUtf8(CheckText), VQR_GroupBox1);
    left->addWidget(Check);
  };
  fileRow("Tên (các) file dữ liệu:", edtInputFiles, btnBrowseInput, checkStdIn, "Dùng luồng vào chuẩn");
  fileRow("Tên (các) file kết quả:", edtOutputFiles, btnBrowseOutput, checkStdOut, "Dùng luồng ra chuẩn");
  left->addWidget(new QLabel(QString::fromUtf8("Trình chấm:"), VQR_GroupBox1));
  comboJudger = new TSmartCombobox(VQR_GroupBox1);
  left->addWidget(comboJudger);
  checkValid = new QCheckBox(QString::fromUtf8("Có chấm bài này"), VQR_GroupBox1);
  left->addWidget(checkValid);
  left->addStretch(1);
  // The combo lists the checkers in Checkers order; when there is no list it stays empty, and
  // UpdateInfo then selects index -1.
  for (int i = 0; Checkers && i < Checkers->Count(); ++i) comboJudger->addItem(Q(Checkers->ObjI(i)->Name()));

  VQR_GroupBox2 = new TVQR_GroupBox(this);
  VQR_GroupBox2->SetCaption("Bộ test");
  // Fills the client width to the right of the first box and leaves an 8 px margin on the right.
  VQR_GroupBox2->setGeometry(212, 8, kClientWidth - 212 - 8, 272);
  scrollTestSet = new QScrollArea(VQR_GroupBox2);
  scrollTestSet->setGeometry(6, 30, VQR_GroupBox2->width() - 12, VQR_GroupBox2->height() - 36);
  scrollTestSet->setFrameShape(QFrame::NoFrame);
  scrollTestSet->setFocusPolicy(Qt::NoFocus);  // the edits in it are the stops
  scrollTestSet->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The bar always shows, so its width can be taken off the row's right edge in UpdateInfo
  // whatever the number of tests.
  scrollTestSet->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  FRows = new QWidget;
  scrollTestSet->setWidget(FRows);
  // FRows keeps the size UpdateInfo gives it, so the scroll range follows the height of the rows.
  scrollTestSet->setWidgetResizable(false);
  // Wheel events over the viewport go to eventFilter below.
  scrollTestSet->viewport()->installEventFilter(this);

  btnHelp = NewHelpButton(kHelpTopic, this);
  btnPrev = NewDialogButton("◀", this);
  btnPrev->setToolTip(QString::fromUtf8("Ghi nhận và chuyển bài trước"));
  btnPrev->SetModalResult(kMoveModalResult);
  // Next and Previous share one modal result, so this tag is all that tells them apart when
  // NextClicked is read after exec.
  connect(btnPrev, &QPushButton::clicked, this, [this] { FNextTag = 0; });
  btnOK = NewOkButton(this);
  btnNext = NewDialogButton("▶", this);
  btnNext->setToolTip(QString::fromUtf8("Ghi nhận và chuyển bài sau"));
  btnNext->SetModalResult(kMoveModalResult);
  connect(btnNext, &QPushButton::clicked, this, [this] { FNextTag = 1; });
  btnCancel = NewCancelButton(this);
  // The button row sits 8 px above the bottom edge and is 32 px high.
  const int buttonTop = kClientHeight - 8 - 32;
  btnHelp->setGeometry(8, buttonTop, 96, 32);
  btnCancel->setGeometry(kClientWidth - 8 - 96, buttonTop, 96, 32);
  // Placed right to left from Cancel: with a width of 600, Cancel is at 496, Next at 448, OK at
  // 348 and Previous at 304, while Help stays alone at the left.
  btnNext->setGeometry(btnCancel->x() - 8 - 40, buttonTop, 40, 32);
  btnOK->setGeometry(btnNext->x() - 4 - 96, buttonTop, 96, 32);
  btnPrev->setGeometry(btnOK->x() - 4 - 40, buttonTop, 40, 32);

  // Each browse button fills its own edit.
  connect(btnBrowseInput, &QPushButton::clicked, this, [this] { Browse(edtInputFiles, "Chọn các file dữ liệu"); });
  connect(btnBrowseOutput, &QPushButton::clicked, this, [this] { Browse(edtOutputFiles, "Chọn các file kết quả"); });
}

// Creates the three edits and the label of one row as children of FRows; SetRowTop and SetRowRight
// give them their positions afterwards.
TEdit3 TExamEditForm::CreateRow() {
  TEdit3 row;
  auto edit = [this] {
    auto* e = new TVQR_ExtendedEdit(FRows);
    e->setFixedWidth(kEditWidth);
    // TextToLimit throws on text it cannot read; the form relies on the edit then keeping its old
    // value, and AllValuesRead reports that text later.
    e->OnTextToValue = [](QObject*, const QString& Text) { return static_cast<long double>(TextToLimit(Text)); };
    e->OnValueToText1 = [](QObject*, const long double& V) { return LimitToEditText(static_cast<double>(V)); };
    e->OnValueToText2 = [](QObject*, const long double& V) { return LimitToDisplayText(static_cast<double>(V)); };
    return e;
  };
  row.edtMark = edit();
  row.edtTime = edit();
  row.edtMemory = edit();
  row.labTest = new TSmartLab(FRows);
  row.labTest->SetLabelPosition(atMiddleofLeft);
  // The label is tied to the mark edit and placed at its middle left; the Adjust calls after each
  // move keep it there.
  row.labTest->SetFocusControl(row.edtMark);
  return row;
}

// Changes only y, so it may come before or after SetRowRight.
void TExamEditForm::SetRowTop(const TEdit3& Row, int Y) {
  for (QWidget* e : {static_cast<QWidget*>(Row.edtMark), static_cast<QWidget*>(Row.edtTime),
                     static_cast<QWidget*>(Row.edtMemory)})
    e->move(e->x(), Y);
  Row.labTest->Adjust();
}

void TExamEditForm::SetRowRight(const TEdit3& Row, int X) {
  // Right-aligns the row at X. With X=300, edits 80 wide and a gap of 2, memory starts at 218,
  // time at 136 and mark at 54.
  Row.edtMemory->move(X - kRowGap - Row.edtMemory->width(), Row.edtMemory->y());
  Row.edtTime->move(Row.edtMemory->x() - kRowGap - Row.edtTime->width(), Row.edtTime->y());
  Row.edtMark->move(Row.edtTime->x() - kRowGap - Row.edtMark->width(), Row.edtMark->y());
  Row.labTest->Adjust();
}

// A value of -1 shows as an empty edit through the row's conversions.
void TExamEditForm::SetRowValues(const TEdit3& Row, double Mark, double Time, double Memory) {
  Row.edtMark->SetValue(Mark);
  Row.edtTime->SetValue(Time);
  Row.edtMemory->SetValue(Memory);
}

void TExamEditForm::UpdateInfo(TExamInfo* Exam) {
  setWindowTitle(QString::fromUtf8("Cấu hình bài thi: %1").arg(Q(Exam->Name())));
  const int testCount = static_cast<int>(Exam->Count());
  // The rows' right edge: the scroll box less its scroll bar and frame.
  const int x = scrollTestSet->width() - scrollTestSet->verticalScrollBar()->sizeHint().width() -
                2 * scrollTestSet->frameWidth() - 8;
  // Rows stack downward from here; each row adds its edit height plus kRowGap.
  int y = kFirstRowTop;

  gGeneral = CreateRow();
  SetRowTop(gGeneral, y);
  SetRowRight(gGeneral, x);
  gGeneral.labTest->SetCaption("Thiết lập chung");
  SetRowValues(gGeneral, Exam->Mark, Exam->TimeLimit, Exam->MemoryLimit);
  y += gGeneral.edtMark->height() + kRowGap;

  // The rows are pushed in the exam's test order, so g[i] matches Exam->ObjI(i) for
  // UpdateInfoBack.
  g.clear();
  for (int i = 0; i < testCount; ++i) {
    const TTestInfo* test = Exam->ObjI(i);
    TEdit3 row = CreateRow();
    SetRowTop(row, y);
    SetRowRight(row, x);
    row.labTest->SetCaption(test->Name());
    SetRowValues(row, test->Mark, test->TimeLimit, test->MemoryLimit);
    y += row.edtMark->height() + kRowGap;
    g.push_back(row);
  }
  // 8 px past the right edge and 4 px below the last row; this size sets the scroll range.
  FRows->resize(x + 8, y + 4);

  // A two-line title centred above the edit it names; "\r\n" becomes "\n" for the label.
  auto title = [this](const char* Text, QWidget* Over) {
    auto* l = new TSmartLab(FRows);
    l->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    l->SetLabelPosition(atCenterofTop);
    l->SetLabelSpacing(2);
    l->SetCaption(QString::fromUtf8(Text).replace("\r\n", "\n").toStdString());
    l->SetFocusControl(Over);
    return l;
  };
  TSmartLab* titles[] = {title("Điểm\r\ncủa test", gGeneral.edtMark),
                         title("Giới hạn\r\nthời gian (giây)", gGeneral.edtTime),
                         title("Giới hạn\r\nbộ nhớ (MiB)", gGeneral.edtMemory)};
  // In most GUI fonts the titles are wider than the edits they stand over: a
  // smaller font keeps neighbouring titles from running into each other.
  auto overlapping = [&titles] {
    return titles[0]->geometry().intersects(titles[1]->geometry()) ||
           titles[1]->geometry().intersects(titles[2]->geometry());
  };
  // Shrinks all three titles by 0.5 pt until no neighbours overlap. Starting at 9 pt, the sizes go
  // 8.5, 8, and so on down to at most 6, where the loop stops even if the titles still overlap.
  for (QFont font = titles[0]->font(); overlapping() && font.pointSizeF() > kSmallestTitlePoints;) {
    font.setPointSizeF(font.pointSizeF() - 0.5);
    for (TSmartLab* t : titles) {
      t->setFont(font);
      // Each title is resized to its new text size and then placed again over its edit.
      t->adjustSize();
      t->Adjust();
    }
  }
  // The count label sits diagonally up and to the left of the general mark edit, by one label
  // spacing on each axis.
  auto* count = new TSmartLab(FRows);
  count->SetCaption(QString::fromUtf8("Tên %1 test▼").arg(testCount).toStdString());
  count->move(gGeneral.edtMark->x() - count->LabelSpacing() - count->width(),
              gGeneral.edtMark->y() - count->LabelSpacing() - count->height());
  // Qt does not show a child added under a parent that is already visible, so every grid widget is
  // shown explicitly.
  for (QWidget* w : FRows->findChildren<QWidget*>()) w->show();
  // Tab goes from the exam's controls into the grid, row by row, and on to
  // the buttons (the rows are made after the buttons).
  QWidget* previous = checkValid;
  // Links the three edits of a row, in order, after the last widget chained so far.
  auto chain = [&previous](const TEdit3& Row) {
    for (QWidget* e : {static_cast<QWidget*>(Row.edtMark), static_cast<QWidget*>(Row.edtTime),
                       static_cast<QWidget*>(Row.edtMemory)}) {
      setTabOrder(previous, e);
      previous = e;
    }
  };
  chain(gGeneral);
  for (const TEdit3& row : g) chain(row);

  ShowFileList(edtInputFiles, Q(Exam->InputFile));
  checkStdIn->setChecked(Exam->UseStdIn);
  ShowFileList(edtOutputFiles, Q(Exam->OutputFile));
  checkStdOut->setChecked(Exam->UseStdOut);
  // Picks the checker whose name matches the exam's, ignoring ASCII case. With no match it takes
  // the first item, and with an empty combo it stays at -1.
  int judger = -1;
  for (int i = 0; i < comboJudger->count(); ++i)
    if (SameIgnoringAsciiCase(comboJudger->itemText(i).toStdString(), Exam->EvaluatorName)) {
      judger = i;
      break;
    }
  if (judger < 0 && comboJudger->count() > 0) judger = 0;
  comboJudger->setCurrentIndex(judger);
  checkValid->setChecked(Exam->Enabled);
  // The browse dialogs open in the exam's folder when there are fewer than two tests, and in the
  // first test's folder otherwise.
  FBrowseFolder = Q(testCount < 2 ? Exam->Dir() : Exam->ObjI(0)->Dir());
}

void TExamEditForm::UpdateInfoBack(TExamInfo* Exam) {
  Exam->InputFile = edtInputFiles->text().toStdString();
  Exam->UseStdIn = checkStdIn->isChecked();
  Exam->OutputFile = edtOutputFiles->text().toStdString();
  Exam->UseStdOut = checkStdOut->isChecked();
  // With no checker selected, the exam's checker name becomes empty.
  Exam->EvaluatorName = comboJudger->currentIndex() >= 0 ? comboJudger->currentText().toStdString() : "";
  // An exam's own limits have nothing to inherit from: an empty field
  // keeps the value the exam had.
  auto own = [](TVQR_ExtendedEdit* Edit, double& Field) {
    const double v = CommittedValue(Edit);
    if (v >= 0) Field = v;
  };
  own(gGeneral.edtMark, Exam->Mark);
  own(gGeneral.edtTime, Exam->TimeLimit);
  own(gGeneral.edtMemory, Exam->MemoryLimit);
  Exam->Enabled = checkValid->isChecked();
  // Only rows that still have a test are written, even if the exam's test count changed after
  // UpdateInfo.
  const int count = std::min(static_cast<int>(g.size()), static_cast<int>(Exam->Count()));
  for (int i = 0; i < count; ++i) {
    TTestInfo* test = Exam->ObjI(i);
    // Tests take -1 as it is, since an empty test field means the test uses the exam's value.
    test->Mark = CommittedValue(g[i].edtMark);
    test->TimeLimit = CommittedValue(g[i].edtTime);
    test->MemoryLimit = CommittedValue(g[i].edtMemory);
  }
}

// Cancel closes at once. The other two results first check the file names, then the grid values,
// then the required lists; the first check that fails keeps the dialog open.
void TExamEditForm::done(int Result) {
  if (Result == mrOk || Result == kMoveModalResult) {
    // A name with a folder in it would reach outside the test's folder; the
    // test run refuses it, and the next load of "Settings.cfg" drops it.
    for (auto [edit, what] : {std::pair{edtInputFiles, "dữ liệu"}, std::pair{edtOutputFiles, "kết quả"}}) {
      const std::string list = edit->text().toStdString();
      if (IsSafeFileList(list)) continue;
      VQRMsgDlg(std::string("Tên (các) file ") + what + " \"" + list +
                    "\" không dùng được: mỗi tên là một file trong thư mục test, không chứa \"/\", \"\\\" "
                    "và không được là \".\" hay \"..\".",
                mtError, {mbOK});
      edit->setFocus();
      edit->selectAll();
      return;
    }
    // AllValuesRead has already shown its own message and set the focus.
    if (!AllValuesRead()) return;
    if (const char* missing = MissingFileNames()) {
      VQRMsgDlg(missing, mtError, {mbOK});
      QLineEdit* edit = missing == kNoInputFiles ? edtInputFiles : edtOutputFiles;
      edit->setFocus();
      edit->selectAll();
      return;
    }
  }
  TForm::done(Result);
}

// The general row is checked first, then the tests in order; only the first refused text is
// reported.
bool TExamEditForm::AllValuesRead() {
  std::vector<const TEdit3*> rows{&gGeneral};
  for (const TEdit3& row : g) rows.push_back(&row);
  for (const TEdit3* row : rows)
    for (TVQR_ExtendedEdit* edit : {row->edtMark, row->edtTime, row->edtMemory}) {
      const QString refused = edit->TakeRefusedText();
      if (refused.isEmpty()) continue;
      const std::string point = ProcessNumberLocale().DecimalPoint;
      VQRMsgDlg("Không đọc được \"" + refused.toStdString() + "\" thành một số không âm, nên ô vẫn giữ giá trị cũ. " +
                    "Số thập phân viết với dấu \"" + point + "\" (ví dụ 1" + point + "5); để trống ô của một test " +
                    "thì test dùng giá trị của bài thi.",
                mtError, {mbOK});
      edit->setFocus();
      // The edit shows its held value again in place of the refused text.
      edit->UpdateTextByValue();
      edit->selectAll();
      return false;
    }
  return true;
}

// A program that reads a file gets it under the name the exam gives it, so
// an empty name leaves it without input; only a program reading standard
// input may have none (its input is then empty). The output is always
// read back by name, standard output included: it is written into the file
// named first, and the checker compares the files the list names.
const char* TExamEditForm::MissingFileNames() const {
  // An input list is needed only when standard input is unchecked; an output list is needed in
  // every case.
  if (!checkStdIn->isChecked() && IsEmptyFileList(edtInputFiles->text().toStdString())) return kNoInputFiles;
  if (IsEmptyFileList(edtOutputFiles->text().toStdString())) return kNoOutputFiles;
  return nullptr;
}

bool TExamEditForm::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == scrollTestSet->viewport() && Event->type() == QEvent::Wheel) {
    QScrollBar* bar = scrollTestSet->verticalScrollBar();
    // angleDelta is positive when the wheel turns away from the user, so a notch of 120 moves the
    // bar 120 units up.
    bar->setValue(bar->value() - static_cast<QWheelEvent*>(Event)->angleDelta().y());
    Event->accept();
    return true;
  }
  return TForm::eventFilter(Watched, Event);
}

void TExamEditForm::Browse(QLineEdit* Edit, const char* Title) {
  // An empty answer means the jury gave up, and the edit keeps its text.
  const QStringList files = OpenFilesDialog()(this, QString::fromUtf8(Title), FBrowseFolder);
  if (files.isEmpty()) return;
  QStringList names;
  for (const QString& file : files) {
    // Only the file name is kept and the folder is dropped, so every chosen name passes the folder
    // check in done.
    const QString name = QFileInfo(file).fileName();
    // The names are joined with "|" and the test run splits them there.
    if (name.contains('|')) {
      VQRMsgDlg("Tên file \"" + name.toStdString() + "\" chứa ký tự \"|\", không dùng được.", mtError, {mbOK});
      // One bad name rejects the whole selection and leaves the edit unchanged.
      return;
    }
    names << name;
  }
  // The names are joined with "|" in the order the dialog returned them, and the list is shown
  // from its first name.
  ShowFileList(Edit, names.join('|'));
}

}  // namespace velkor
