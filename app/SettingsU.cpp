/*
 * The environment settings dialog: three folder rows, a decimal format with a live preview, a
 * style and toolbar choice, and a GUI font. EditSettings drives it: LoadFromConfig fills the
 * fields from EnvConfig, exec runs the dialog, and only an OK leads to SaveToConfig. SaveToConfig
 * writes the fields back, applies a changed style and font, and saves the configuration file. OK
 * passes through done first, which checks the font size, the number format and the submission
 * folder in that order. A failed check keeps the dialog open with the faulty field focused.
 */
#include "app/SettingsU.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <numbers>
#include <stdexcept>
#include <tuple>

#include "app/FormParts.h"
#include "app/MainFormLink.h"
#include "judging/SubmissionFolder.h"
#include "components/DefaultFonts.h"
#include "core/Dialogs.h"
#include "core/FileUtils.h"
#include "core/NameCompare.h"
#include "core/NumberFormat.h"
#include "judging/EnvConfig.h"
#include "toolkit/DesktopOpen.h"
#include "toolkit/VisualStyles.h"

namespace velkor {
namespace {

// The fixed client size that FormCreate hands to SetFixedDialogSize.
constexpr int kClientWidth = 384;
constexpr int kClientHeight = 344;
// The bounds SaveToConfig clamps the font size to: a typed 40 is stored as 32, and a typed 3 as 6.
constexpr int kMinFontSize = 6;
constexpr int kMaxFontSize = 32;

QLabel* Caption(const char* Text, QWidget* Parent) { return new QLabel(QString::fromUtf8(Text), Parent); }

}  // namespace

TSettingsForm::TSettingsForm(QWidget* Parent) : TForm(Parent) {
  setObjectName("SettingsForm");
  setWindowTitle(QString::fromUtf8("Thiết lập môi trường"));

  VQR_Panel1 = new TVQR_Panel(this);
  auto* rows = new QVBoxLayout(VQR_Panel1);
  rows->setContentsMargins(10, 8, 10, 8);
  rows->setSpacing(2);

  // Writes the new widgets through the reference parameters, so the members named at each call are
  // set. The edit gets stretch 1, so spare width goes to it rather than to the two buttons.
  auto folderRow = [&](const char* Label, TVQR_FileNameEdit*& Edit, TSmartBtn*& Browse, TSmartBtn*& Open) {
    rows->addWidget(Caption(Label, VQR_Panel1));
    auto* line = new QHBoxLayout;
    line->setSpacing(2);
    Edit = new TVQR_FileNameEdit(VQR_Panel1);
    Browse = NewDialogButton("...", VQR_Panel1);
    Open = NewDialogButton("Mở", VQR_Panel1);
    line->addWidget(Edit, 1);
    line->addWidget(Browse);
    line->addWidget(Open);
    rows->addLayout(line);
    rows->addSpacing(4);
  };
  folderRow("Thư mục nộp bài trực tuyến:", edtSubmitFolder, btnBrowse1, btnOpen1);
  folderRow("Thư mục chứa kỳ thi giải nén:", edtDecompresedFolder, btnBrowse2, btnOpen2);
  folderRow("Thư mục chứa \"phòng thi\":", edtContestHouse, btnBrowse3, btnOpen3);

  rows->addWidget(Caption("Khuôn dạng số thập phân: ", VQR_Panel1));
  auto* formatLine = new QHBoxLayout;
  edtNumberFormat = new QLineEdit(VQR_Panel1);
  edtNumberFormat->setFixedWidth(90);
  labFormat = new QLabel(VQR_Panel1);
  formatLine->addWidget(edtNumberFormat);
  formatLine->addWidget(labFormat, 1);
  rows->addLayout(formatLine);
  rows->addSpacing(4);

  auto* themeLine = new QHBoxLayout;
  comboThemes = new QComboBox(VQR_Panel1);
  checkToolBar = new QCheckBox(QString::fromUtf8("Hiện thanh công cụ"), VQR_Panel1);
  themeLine->addWidget(Caption("Giao diện:", VQR_Panel1));
  themeLine->addWidget(comboThemes, 1);
  themeLine->addSpacing(8);
  themeLine->addWidget(checkToolBar);
  rows->addLayout(themeLine);
  rows->addSpacing(4);

  auto* fontLine = new QHBoxLayout;
  comboFontNames = new QComboBox(VQR_Panel1);
  edtFontSize = new TVQR_IntegerEdit(VQR_Panel1);
  edtFontSize->setFixedWidth(44);
  fontLine->addWidget(Caption("Font:", VQR_Panel1));
  fontLine->addWidget(comboFontNames, 1);
  fontLine->addSpacing(8);
  fontLine->addWidget(Caption("Cỡ:", VQR_Panel1));
  fontLine->addWidget(edtFontSize);
  rows->addLayout(fontLine);
  rows->addStretch(1);

  btnOK = NewOkButton(this);
  btnCancel = NewCancelButton(this);

  // No parent is passed; the row is owned once it is added to outer below.
  QHBoxLayout* buttons = NewButtonRow(nullptr, {btnOK, btnCancel});
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(6, 6, 6, 8);
  outer->addWidget(VQR_Panel1, 1);
  outer->addLayout(buttons);

  connect(btnBrowse1, &QPushButton::clicked, this, [this] { btnBrowse1Click(); });
  connect(btnBrowse2, &QPushButton::clicked, this, [this] { btnBrowse2Click(); });
  connect(btnBrowse3, &QPushButton::clicked, this, [this] { btnBrowse3Click(); });
  connect(btnOpen1, &QPushButton::clicked, this, [this] { btnOpen1Click(); });
  connect(btnOpen2, &QPushButton::clicked, this, [this] { btnOpen2Click(); });
  connect(btnOpen3, &QPushButton::clicked, this, [this] { btnOpen3Click(); });
  connect(edtNumberFormat, &QLineEdit::textChanged, this, [this] { edtNumberFormatChange(); });
  // Runs last because it reads the size hints of the widgets made above.
  FormCreate();
}

void TSettingsForm::FormCreate() {
  SetFixedDialogSize(this, kClientWidth, kClientHeight);
  for (auto [edit, browse, open] : {std::tuple{edtSubmitFolder, btnBrowse1, btnOpen1},
                                    std::tuple{edtDecompresedFolder, btnBrowse2, btnOpen2},
                                    std::tuple{edtContestHouse, btnBrowse3, btnOpen3}}) {
    // Both buttons take the edit's height. Browse is 4 px wider than tall, and Open is at least as
    // wide as its caption plus 12 px. With h = 22 and a 30 px caption, Open is max(26, 42) = 42
    // wide and 22 high.
    const int h = edit->sizeHint().height();
    browse->setFixedSize(h + 4, h);
    open->setFixedSize(std::max(h + 4, open->fontMetrics().horizontalAdvance(open->Caption()) + 12),
                       browse->height());
  }
}

void TSettingsForm::done(int Result) {
  // Enter does not leave an edit, so one may still hold typed text; the
  // others show their values (a folder shortened with "..."), which are
  // never read back. A size that was not a whole number is told, not
  // silently replaced by the old one.
  if (Result == mrOk) {
    for (TVQR_FileNameEdit* edit : {edtSubmitFolder, edtDecompresedFolder, edtContestHouse})
      edit->TakeRefusedText();  // any text is a name
    // Non-empty only when the typed text could not be read as an integer. Returning before
    // TForm::done keeps the dialog open, with the text put back to the value the edit still holds.
    if (const QString refused = edtFontSize->TakeRefusedText(); !refused.isEmpty()) {
      VQRMsgDlg("Không đọc được \"" + refused.toStdString() + "\" thành một số nguyên, nên cỡ font vẫn là " +
                    std::to_string(edtFontSize->Value()) + ".",
                mtError, {mbOK});
      edtFontSize->setFocus();
      edtFontSize->UpdateTextByValue();
      edtFontSize->selectAll();
      return;
    }
  }
  // Reached only once the font size has passed. Like the other checks, a failure returns without
  // closing.
  if (Result == mrOk && !IsValidNumberFormat(edtNumberFormat->text().toStdString())) {
    VQRMsgDlg("Khuôn dạng số thập phân \"" + edtNumberFormat->text().toStdString() +
                  "\" không dùng được: khuôn dạng cần đúng một chỗ đặt số, gồm \"%\", số chữ số sau dấu "
                  "thập phân nếu muốn và một chữ f, n, m, e hoặc g (ví dụ \"%.2n\", \"%.3f\").",
              mtError, {mbOK});
    edtNumberFormat->setFocus();
    edtNumberFormat->selectAll();
    return;
  }
  if (Result == mrOk && !ConfirmSubmitFolder()) {
    edtSubmitFolder->setFocus();
    edtSubmitFolder->selectAll();
    return;
  }
  TForm::done(Result);
}

bool TSettingsForm::ConfirmSubmitFolder() {
  // A folder still to be made (a share not mounted yet) may be kept; a
  // mistyped one is better caught now than by a scan that finds nothing.
  const std::string folder = edtSubmitFolder->Value().toStdString();
  // An empty folder is accepted as is: UpdateOnlineJudging keeps online judging off while
  // SubmitDir is empty.
  if (folder.empty()) return true;
  // Empty when the folder exists; otherwise the sentence is shown and a Yes answer keeps the
  // folder anyway.
  const std::string missing = MissingSubmissionFolder(folder);
  return missing.empty() ||
         VQRMsgDlg(missing + " Bài nộp trực tuyến chỉ được chấm khi có thư mục này. Vẫn ghi nhận?",
                   mtConfirmation, {mbYes, mbNo}) == mrYes;
}

void TSettingsForm::LoadFromConfig() {
  edtSubmitFolder->SetValue(Q(EnvConfig->SubmitDir));
  edtDecompresedFolder->SetValue(Q(EnvConfig->DecompressDir));
  edtContestHouse->SetValue(Q(EnvConfig->ContestHouse));
  // Blocks textChanged while setText runs, so the preview is refreshed exactly once by the
  // explicit call that follows.
  const QSignalBlocker quiet(edtNumberFormat);
  edtNumberFormat->setText(Q(EnvConfig->NumberFormat));
  edtNumberFormatChange();

  comboThemes->clear();
  int selected = -1;
  for (const std::string& name : StyleNames()) {
    // Set to the count before addItem, which is the index the first SameText match receives.
    if (selected < 0 && SameText(name, EnvConfig->StyleName)) selected = comboThemes->count();
    comboThemes->addItem(Q(name));
  }
  // Lets every style show without scrolling; max keeps at least 1 when StyleNames is empty.
  comboThemes->setMaxVisibleItems(std::max(1, comboThemes->count()));
  // Without a match the first style is shown, and with no styles at all there is no selection.
  comboThemes->setCurrentIndex(selected >= 0 ? selected : (comboThemes->count() > 0 ? 0 : -1));

  checkToolBar->setChecked(EnvConfig->ToolBarVisible);

  comboFontNames->clear();
  comboFontNames->addItems(QFontDatabase::families());
  // MatchFixedString compares case-insensitively.
  int font = comboFontNames->findText(Q(EnvConfig->GUIFontName), Qt::MatchFixedString);
  // A stored name this machine lacks (or a "/GUIFONT" one) is drawn in a
  // substitute: show the font the program really uses rather than none.
  if (font < 0) font = comboFontNames->findText(QFontInfo(QApplication::font()).family(), Qt::MatchFixedString);
  // May still be -1 when neither name is listed; SaveToConfig then leaves the font name and size
  // untouched.
  comboFontNames->setCurrentIndex(font);
  edtFontSize->SetValue(EnvConfig->GUIFontSize);
}

void TSettingsForm::SaveToConfig() {
  EnvConfig->SubmitDir = edtSubmitFolder->Value().toStdString();
  EnvConfig->DecompressDir = edtDecompresedFolder->Value().toStdString();
  EnvConfig->ContestHouse = edtContestHouse->Value().toStdString();
  EnvConfig->NumberFormat = edtNumberFormat->text().toStdString();

  // With no selection "Default" is stored. The style is applied only when it differs from the
  // stored name, so an unchanged choice does not restyle the program.
  const std::string style = comboThemes->currentIndex() >= 0 ? comboThemes->currentText().toStdString() : "Default";
  if (!SameText(style, EnvConfig->StyleName)) {
    EnvConfig->StyleName = style;
    ApplyStyle(style);
  }
  EnvConfig->ToolBarVisible = checkToolBar->isChecked();

  // The size edit is saved only together with a selected family.
  if (comboFontNames->currentIndex() >= 0) {
    EnvConfig->GUIFontName = comboFontNames->currentText().toStdString();
    EnvConfig->GUIFontSize =
        static_cast<int>(std::clamp<std::int64_t>(edtFontSize->Value(), kMinFontSize, kMaxFontSize));
    // Starts from the current GUI font so that its other attributes carry over; only the family
    // and the point size change.
    QFont font = CurrentGuiFont().Font;
    font.setFamily(comboFontNames->currentText());
    font.setPointSize(EnvConfig->GUIFontSize);
    ApplyDefaultFont(&font);
  }

  // The result is ignored here: a failed save has already been reported, and the new values stay
  // in memory.
  SaveConfigurationReporting();
}

void TSettingsForm::edtNumberFormatChange() {
  // The preview never raises while the user is still typing. It shows what
  // the grid will show, so a pattern the grid cannot use is said to be one
  // rather than previewed as the fallback the grid would silently take.
  const std::string pattern = edtNumberFormat->text().toStdString();
  if (IsValidNumberFormat(pattern))
    labFormat->setText(QString::fromUtf8("Ví dụ: π = ") + Q(GridScoreText(pattern, std::numbers::pi)));
  else
    labFormat->setText(QString::fromUtf8("Khuôn dạng không dùng được"));
}

// The picker opens at the edit's current value; a cancelled picker leaves the edit as it was.
void TSettingsForm::Browse(TVQR_FileNameEdit* Edit, const char* Title) {
  TSelectDirectory picker(this);
  picker.SetTitle(Title);
  picker.SetDirectory(Edit->Value().toStdString());
  if (picker.Execute()) Edit->SetValue(Q(picker.Directory()));
}

void TSettingsForm::OpenFolder(TVQR_FileNameEdit* Edit) {
  const std::string folder = Edit->Value().toStdString();
  std::error_code error;
  // The error_code overload keeps an unreadable path from throwing; an empty name and a missing
  // folder get the same message.
  if (folder.empty() || !std::filesystem::is_directory(folder, error)) {
    VQRMsgDlg("Không tìm thấy thư mục \"" + folder + "\".", mtError, {mbOK});
    return;
  }
  if (!DesktopOpen(folder)) {
    const std::string why = DesktopOpenError();
    // The platform's reason is appended only when DesktopOpenError gives one.
    VQRMsgDlg("Không mở được thư mục \"" + folder + "\"" + (why.empty() ? "" : ": " + why) + ".", mtError, {mbOK});
  }
}

// Turns any std::exception from SaveConfiguration into a message naming the configuration file,
// and returns false.
bool SaveConfigurationReporting() {
  try {
    SaveConfiguration();
    return true;
  } catch (const std::exception& e) {
    VQRMsgDlg("Không thể ghi file cấu hình \"" + ConfigFileName() + "\": " + e.what(), mtError, {mbOK});
  }
  return false;
}

void EditSettings() {
  // Window() may be null, in which case the dialog has no parent; the check on the next line
  // covers that case.
  TSettingsForm form(MainFormLink::Window());
  form.LoadFromConfig();
  // rect() is in the dialog's own coordinates, so moving to the difference of the two centres puts
  // the dialog's centre on the main window's centre.
  if (QWidget* main = MainFormLink::Window()) form.move(main->geometry().center() - form.rect().center());
  // SaveToConfig runs only on OK, after done has passed all its checks.
  if (form.exec() == mrOk) form.SaveToConfig();
}

}  // namespace velkor
