// The main window's result grid: the texts and colours of its cells, the
// model that reads the open contest, the view, and what the jury's clicks,
// keys and drops on it do.
#include "app/MainUnit.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTimer>
#include <QToolTip>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

#include "app/FormParts.h"
#include "app/MainUnit_Internal.h"
#include "components/ImageLists.h"
#include "core/Dialogs.h"
#include "core/NameCompare.h"
#include "core/NumberFormat.h"
#include "judging/EnvConfig.h"
#include "toolkit/DesktopOpen.h"
#include "toolkit/VisualStyles.h"

namespace velkor {

using namespace mainunit;

namespace {

const char* const kContestantColumn = "Thí sinh";
const char* const kTotalColumn = "Tổng điểm";
const char* const kContestantsHint =
    "Nạp nhanh danh sách thí sinh:\r\nKéo thư mục chứa các bài làm của thí sinh thả vào cột này";
const char* const kExamsHint = "Nạp nhanh danh sách bài thi\r\nKéo thư mục chứa các bài thi thả vào cột này";

// The number format is read from the environment settings on each call, falling back to the
// built-in default while there are none, so a changed setting shows at the next repaint.
std::string NumberPattern() { return EnvConfig ? EnvConfig->NumberFormat : std::string(kDefaultNumberFormat); }

// Clamping keeps a shaded channel inside 0..255, so a shade past white or black saturates instead
// of wrapping: 250 + 8 gives 255, and 3 - 8 gives 0.
int Channel(int V) { return std::clamp(V, 0, 255); }

// All three channels move by the same amount, lighter for a positive Delta and darker for a
// negative one; the result is always opaque.
QColor Shade(const QColor& C, int Delta) {
  return QColor(Channel(C.red() + Delta), Channel(C.green() + Delta), Channel(C.blue() + Delta));
}

// The extension test of a dropped contest file ignores ASCII letter case.
bool IsContestFileName(const std::string& Path) {
  // extension() keeps the leading dot, so "a.Contest" yields ".Contest", and a name with no dot
  // yields an empty text that matches neither test. Zip archives are also loaded as contests.
  const std::string ext = std::filesystem::path(Path).extension().string();
  return SameText(ext, ".contest") || SameText(ext, ".zip");
}

// A file counts as executable when any one of the owner, group or other execute bits is set. A
// failing stat, such as for a missing or unreadable file, counts as not executable.
bool IsExecutableFile(const std::string& Path) {
  struct stat st {};
  return ::stat(Path.c_str(), &st) == 0 && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

}  // namespace

// --- cell texts, colours, auto-scroll -------------------------------------

std::string ResultCellText(const TResultE& E, std::string_view Pattern) {
  // Only a judged result shows a number, formatted with Pattern. A result not yet judged gives an
  // empty text, so its cell looks blank, and any state not listed shows "?".
  switch (E.state) {
    case jsNotyetJudged: return {};
    case jsJudged: return "✓ " + GridScoreText(Pattern, E.Evaluation);
    case jsCompileError: return "ℱ";
    case jsNoSource: return "∄";
    case jsFailure: return "⚠";
    default: return "?";
  }
}

// Even rows are 8 lighter and odd rows 8 darker in every channel, for both the background and the
// text. For example, a white background stays white on row 0 (clamped) and becomes (247,247,247)
// on row 1.
TRowColors RowColors(int Row, const QColor& Background, const QColor& Text) {
  const int delta = Row % 2 == 0 ? 8 : -8;
  return {Shade(Background, delta), Shade(Text, delta)};
}

// Pos moves one step in Dir and bounces at the ends. With Count 3, Pos 2 and Dir +1, Pos becomes
// 3, is clamped back to 2 and Dir turns to -1, so the end row is shown for two steps. With Count
// 1, Pos stays 0.
void AutoScrollStep(int Count, int& Pos, int& Dir) {
  if (Count <= 0) return;
  Pos += Dir;
  if (Pos < 0 || Pos > Count - 1) {
    Pos = std::clamp(Pos, 0, Count - 1);
    Dir = -Dir;
  }
}

// --- the grid model ---------------------------------------------------------

TMainListModel::TMainListModel(TResultSet& aResults, TExamSet& aExams, QObject* Parent)
    : QAbstractTableModel(Parent), FResults(aResults), FExams(aExams) {}

// Only the invisible root has children. FRowCount is a cached count set through SetRowCount, so
// the model may differ from the result set until UpdateItemList runs.
int TMainListModel::rowCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : FRowCount;
}

// FColumnCount is cached in the same way and is changed only through SetColumnCount.
int TMainListModel::columnCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : FColumnCount;
}

// The two alternating brushes are worked out once here, so data() does no colour arithmetic per
// cell; index 0 is for even rows and index 1 for odd rows.
void TMainListModel::SetBaseColors(const QColor& Background, const QColor& Text) {
  FBackground = Background;
  FText = Text;
  for (int i = 0; i < 2; ++i) {
    const TRowColors c = RowColors(i, FBackground, FText);
    FRowBrush[i] = c.Background;
    FTextBrush[i] = c.Text;
  }
}

// Image 0 is shown for a contestant who is not enabled and image 1 for one who is, as data() picks
// them by Enabled. A missing list or image leaves a null pixmap, which draws nothing.
void TMainListModel::SetStateImages(const TVQR_ImageList* Images) {
  for (int i = 0; i < 2; ++i) {
    const TTrueImage* image = Images ? Images->Image(i) : nullptr;
    FStateIcons[i] = image ? QPixmap::fromImage(image->ExportPNG()) : QPixmap();
  }
}

// Column 0 is the contestant, columns 1..N are the exams in set order, and column N+1 is the
// total. For example, with 3 exams column 2 reads exam index 1 and column 4 reads the total.
QVariant TMainListModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid()) return {};
  const int row = Index.row(), col = Index.column();
  switch (Role) {
    case Qt::DisplayRole: {
      const TResultC* C = FResults.ObjI(row);
      if (!C) return {};
      if (col == 0) return Q(C->Name());
      const std::ptrdiff_t exams = FExams.Count();
      if (col - 1 < exams) {
        const TExamInfo* E = FExams.ObjI(col - 1);
        if (!E) return {};
        const TResultE* R = C->Obj(E->Name());  // an absent result reads as not judged
        return R ? Q(ResultCellText(*R, NumberPattern())) : QString();
      }
      // The column just after the last exam holds the contestant's total, formatted with the same
      // pattern as the exam cells.
      if (col - 1 == exams) return Q(GridScoreText(NumberPattern(), C->Evaluation));
      return {};
    }
    case Qt::DecorationRole: {
      if (col != 0) return {};
      const TResultC* C = FResults.ObjI(row);
      if (!C) return {};
      // Only column 0 carries an icon, and it shows whether the contestant is enabled for judging.
      return FStateIcons[C->Enabled ? 1 : 0];
    }
    case Qt::TextAlignmentRole:
      // Names read from the left; scores and totals line up on the right.
      return QVariant::fromValue(Qt::Alignment(Qt::AlignVCenter | (col == 0 ? Qt::AlignLeft : Qt::AlignRight)));
    // Before SetBaseColors has run, both colours are invalid and the view's own palette is used;
    // after that, row parity picks one of the two stored brushes.
    case Qt::BackgroundRole:
      return FBackground.isValid() ? QVariant(FRowBrush[row % 2]) : QVariant();
    case Qt::ForegroundRole:
      return FText.isValid() ? QVariant(FTextBrush[row % 2]) : QVariant();
    default:
      return {};
  }
}

// Only horizontal display headers are served. The first and last sections have fixed captions, and
// each section between them reads the exam at Section - 1.
QVariant TMainListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole) return {};
  if (Section == 0) return QString::fromUtf8(kContestantColumn);
  if (Section == FColumnCount - 1) return QString::fromUtf8(kTotalColumn);
  const TExamInfo* E = FExams.ObjI(Section - 1);
  return E ? Q(E->ColumnHeader()) : QVariant();
}

// Only the columns added or removed at the end are announced, so the view keeps the others.
// Headers are re-sent even when the count is unchanged, because exam captions can change on their
// own.
void TMainListModel::SetColumnCount(int Count) {
  if (Count < FColumnCount) {
    beginRemoveColumns({}, Count, FColumnCount - 1);
    FColumnCount = Count;
    endRemoveColumns();
  } else if (Count > FColumnCount) {
    beginInsertColumns({}, FColumnCount, Count - 1);
    FColumnCount = Count;
    endInsertColumns();
  }
  HeadersChanged();
}

// After resizing, every cell is marked changed: a row shows whichever contestant is at its index,
// so an insertion or removal anywhere in the set shifts what every row shows.
void TMainListModel::SetRowCount(int Count) {
  if (Count < FRowCount) {
    beginRemoveRows({}, Count, FRowCount - 1);
    FRowCount = Count;
    endRemoveRows();
  } else if (Count > FRowCount) {
    beginInsertRows({}, FRowCount, Count - 1);
    FRowCount = Count;
    endInsertRows();
  }
  if (FRowCount > 0 && FColumnCount > 0) emit dataChanged(index(0, 0), index(FRowCount - 1, FColumnCount - 1));
}

// Rows out of range are ignored, so a caller may pass the result of a failed lookup.
void TMainListModel::RowChanged(int Row) {
  if (Row >= 0 && Row < FRowCount && FColumnCount > 0)
    emit dataChanged(index(Row, 0), index(Row, FColumnCount - 1));
}

void TMainListModel::HeadersChanged() {
  if (FColumnCount > 0) emit headerDataChanged(Qt::Horizontal, 0, FColumnCount - 1);
}

// --- the grid view ----------------------------------------------------------

namespace {

// Exposes the option a cell is painted with, so that the hit test finds
// the state icon where the style puts it. Marks the current cell while the
// grid has the focus: the whole row is highlighted, yet the arrow keys, Enter
// and the Menu key act on one cell of it.
class TMainListDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The frame is drawn after the default painting, so it lies over the cell's background and its
  // selection highlight.
  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    QStyledItemDelegate::paint(Painter, Option, Index);
    if (Option.state & QStyle::State_HasFocus) PaintCurrentCellMark(Painter, Option);
  }
  // A frame in the colour of the cell's text, inside the grid lines.
  static void PaintCurrentCellMark(QPainter* Painter, const QStyleOptionViewItem& Option) {
    const bool selected = Option.state & QStyle::State_Selected;
    // On a selected row the frame takes the highlighted-text colour, so it stays visible against
    // the highlight.
    const QColor colour = Option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    Painter->save();
    Painter->setRenderHint(QPainter::Antialiasing, false);
    Painter->setPen(QPen(colour, kCurrentCellFrame, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    Painter->setBrush(Qt::NoBrush);
    // The frame is inset by half the pen width plus one pixel, and by one more on the right and
    // bottom for QRect's inclusive far edges. For a 100 by 26 cell at the origin, the frame runs
    // from (2,2) to (96,22).
    const int inset = kCurrentCellFrame / 2 + 1;
    Painter->drawRect(Option.rect.adjusted(inset, inset, -inset - 1, -inset - 1));
    Painter->restore();
  }
  static constexpr int kCurrentCellFrame = 2;
  // The option is filled as it would be for painting, and the style is then asked where the
  // decoration goes, so the hit test and the painted icon agree under any style.
  QRect DecorationRect(const QStyleOptionViewItem& ViewOption, const QModelIndex& Index, const QWidget* View) const {
    QStyleOptionViewItem opt = ViewOption;
    initStyleOption(&opt, Index);
    QStyle* style = View ? View->style() : QApplication::style();
    return style->subElementRect(QStyle::SE_ItemViewItemDecoration, &opt, View);
  }
};

}  // namespace

// Rows are selected whole and one at a time, cells are never edited, and the view only accepts
// drops. Because of the custom context-menu policy, right clicks on the header arrive as a signal
// instead of opening a default menu.
TMainListView::TMainListView(TMainForm* Form) : QTableView(Form), FForm(Form) {
  FDelegate = new TMainListDelegate(this);
  setItemDelegate(FDelegate);
  setSelectionBehavior(SelectRows);
  setSelectionMode(SingleSelection);
  setEditTriggers(NoEditTriggers);
  setShowGrid(true);
  setWordWrap(false);
  setTabKeyNavigation(false);
  setIconSize(QSize(24, 24));
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setDragDropMode(DropOnly);
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(26);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setSectionsClickable(true);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setStretchLastSection(false);
  horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
}

// The view's own item option, placed on the cell's rectangle, makes the result viewport-relative,
// the same coordinates the mouse points are compared in.
QRect TMainListView::StateIconRect(const QModelIndex& Index) const {
  QStyleOptionViewItem opt;
  initViewItemOption(&opt);
  opt.rect = visualRect(Index);
  return static_cast<const TMainListDelegate*>(FDelegate)->DecorationRect(opt, Index, this);
}

// A double click toggles a state icon once: the press that completes a
// double click (some platforms deliver it before the double-click event,
// some instead of it) only sets the clicked cell.
void TMainListView::mousePressEvent(QMouseEvent* Event) {
  // The base handler runs first, so the current cell and the selection already follow the press
  // when the form reacts to it.
  QTableView::mousePressEvent(Event);
  const QPoint p = Event->position().toPoint();
  // A press counts as the second of a pair when it uses the same button within the double-click
  // interval and moves no more than the drag distance. Resetting the button afterwards makes a
  // third quick press start a new pair.
  const bool second = Event->button() == FLastPressButton &&
                      Event->timestamp() - FLastPressTime < static_cast<quint64>(QApplication::doubleClickInterval()) &&
                      (p - FLastPressPos).manhattanLength() <= QApplication::startDragDistance();
  FLastPressButton = second ? Qt::NoButton : Event->button();
  FLastPressTime = Event->timestamp();
  FLastPressPos = p;
  FForm->MainListMouseDown(Event->button(), p, second);
}

void TMainListView::mouseDoubleClickEvent(QMouseEvent* Event) {
  // The base handler is not called, so only the form decides what a double click does.
  if (Event->button() == Qt::LeftButton) FForm->MainListDblClick(Event->position().toPoint());
}

void TMainListView::keyPressEvent(QKeyEvent* Event) {
  // The form gets the key first; when it returns true, the key is consumed.
  if (FForm->MainListKeyDown(Event->key(), Event->modifiers())) return;
  // The keypad modifier is dropped, so keypad Enter and the main Return key act alike.
  const Qt::KeyboardModifiers mods = Event->modifiers() & ~Qt::KeypadModifier;
  if ((Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
    FForm->MainListEnterKey();
    return;
  }
  if ((Event->key() == Qt::Key_Menu && mods == Qt::NoModifier) ||
      (Event->key() == Qt::Key_F10 && mods == Qt::ShiftModifier)) {
    FForm->MainListContextKey();
    return;
  }
  if (Event->key() == Qt::Key_Space && (Event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    FForm->MainListKeyPress(Event->key());
    return;
  }
  // Select-all belongs to the contestants' action, never to the view.
  if (Event->matches(QKeySequence::SelectAll)) {
    // ignore() passes the key on to the parent widgets instead of letting the view run its own
    // select-all.
    Event->ignore();
    return;
  }
  QTableView::keyPressEvent(Event);
}

void TMainListView::contextMenuEvent(QContextMenuEvent* Event) {
  // Clicks open the popup on their press; this is the keyboard's request.
  if (Event->reason() == QContextMenuEvent::Keyboard) FForm->MainListContextKey();
  // The event is accepted in every case, so no parent widget opens a second menu.
  Event->accept();
}

void TMainListView::dragEnterEvent(QDragEnterEvent* Event) {
  // Only URL drags are taken. Enter and move must both accept, or the drop is refused.
  if (Event->mimeData()->hasUrls()) Event->acceptProposedAction();
  else Event->ignore();
}

void TMainListView::dragMoveEvent(QDragMoveEvent* Event) {
  if (Event->mimeData()->hasUrls()) Event->acceptProposedAction();
  else Event->ignore();
}

void TMainListView::dropEvent(QDropEvent* Event) {
  // Non-local URLs are skipped; MainListDrop uses only the first path.
  std::vector<std::string> paths;
  for (const QUrl& url : Event->mimeData()->urls())
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  Event->acceptProposedAction();
  // Acted on once the drag is over: loading may ask questions, and a modal
  // window inside the drop would keep the dragging program waiting.
  const QPoint at = Event->position().toPoint();
  // The lambda holds its own copies of the paths and the point, because the event is gone by the
  // time the queued call runs. The form is the context object, so the call is dropped if the form
  // is destroyed first.
  QMetaObject::invokeMethod(
      FForm, [form = FForm, paths = std::move(paths), at] { form->MainListDrop(paths, at); }, Qt::QueuedConnection);
}

bool TMainListView::viewportEvent(QEvent* Event) {
  if (Event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(Event);
    // The tip depends only on the horizontal position and disappears after kHintHideMs. Returning
    // true skips the default tooltip handling.
    QToolTip::showText(help->globalPos(), FForm->MainListHint(help->pos()), viewport(), {}, kHintHideMs);
    return true;
  }
  return QTableView::viewportEvent(Event);
}

// --- refreshing -----------------------------------------------------------------

int TMainForm::GetTotalCol() const { return static_cast<int>(Exams().Count()) + 1; }

void TMainForm::UpdateColumnHeaders() {
  const int before = MainListModel->columnCount();
  // There is one column per exam plus the contestant and total columns; for example, 4 exams give
  // 6 columns.
  MainListModel->SetColumnCount(static_cast<int>(Exams().Count()) + 2);
  // Only growth needs the selection widened, so a shrink or an unchanged count returns here.
  if (MainListModel->columnCount() <= before) return;
  // A selection covers the columns it was made over: a row selected before
  // more exams came would be highlighted only over its first columns.
  QItemSelectionModel* selection = MainList->selectionModel();
  if (!selection || !selection->hasSelection()) return;
  QItemSelection rows;
  // Each selected range is reduced to the first cells of its rows, then reselected with the Rows
  // flag, which spans all the current columns.
  for (const QItemSelectionRange& range : selection->selection())
    rows.select(MainListModel->index(range.top(), 0), MainListModel->index(range.bottom(), 0));
  selection->select(rows, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TMainForm::UpdateItemList() {
  MainListModel->SetRowCount(static_cast<int>(Results().Count()));
  MainList->viewport()->update();
}

void TMainForm::UpdateMainTableC(TResultC* C, bool Focus) {
  if (!C) return;
  // The contestant is found by name, so one no longer in the set, or a row beyond the model's
  // cached count, is ignored.
  const std::ptrdiff_t row = Results().IndexOf(C->Name());
  if (row < 0 || row >= MainListModel->rowCount()) return;
  MainListModel->RowChanged(static_cast<int>(row));
  if (Focus) {
    const QModelIndex index = MainListModel->index(static_cast<int>(row), 0);
    MainList->scrollTo(index, QAbstractItemView::EnsureVisible);
    MainList->selectRow(static_cast<int>(row));
  }
}

void TMainForm::ShowGridPage() {
  WorkSpace->setCurrentWidget(tabSummary);
  MainList->setFocus();
}

void TMainForm::ShowStatusNote(const std::string& Text) { ShowStatusNote(Text, Text); }

void TMainForm::ShowStatusNote(const std::string& Text, const std::string& Tip, Qt::TextElideMode Elide) {
  // A long text is shortened (by default in its middle, keeping a path's
  // file name); the whole of it is in the tip. The note never widens the
  // window, and the legend beside it stays.
  const QString text = QString::fromStdString(Text);
  // The note gets half the window, or less when the rest of the status bar plus a 40-pixel margin
  // needs the room, but never under 120 pixels. For example, a 1000-pixel window with a 300-pixel
  // status bar gives 500.
  const int room = std::max(120, std::min(width() / 2, width() - StatusBar1->sizeHint().width() - 40));
  StatusNote->setText(StatusNote->fontMetrics().elidedText(text, Elide, room));
  StatusNote->setToolTip(QString::fromStdString(Tip));
  StatusNote->setVisible(!text.isEmpty());
}

void TMainForm::AlignColumns() {
  const int count = MainListModel->columnCount();
  if (count == 0) return;
  const int client = MainList->width() - 2 * MainList->frameWidth();
  // Every column gets an equal share of the client width minus a scrollbar, but never less than
  // its caption plus the state icon. For example, 700 pixels, a 16-pixel scrollbar and 6 columns
  // give 114 each.
  const int w = (client - MainList->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, MainList)) / count;
  const QFontMetrics metrics(font());
  for (int i = 0; i < count; ++i) {
    const QString caption = MainListModel->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
    MainList->setColumnWidth(i, std::max(metrics.horizontalAdvance(caption) + StateImages1->Width(), w));
  }
}

void TMainForm::RefreshBaseColors() {
  QColor background = MainList->palette().color(QPalette::Base);
  QColor text = MainList->palette().color(QPalette::Text);
  // Under the custom style, the system window colours are used instead of the view's palette.
  if (IsCustomStyleActive()) {
    background = TColorToQColor(GetSystemColor(clWindow));
    text = TColorToQColor(GetSystemColor(clWindowText));
  }
  MainListModel->SetBaseColors(background, text);
}

void TMainForm::SetExamHeader(const TExamInfo* Exam) {
  if (!Exam) return;
  const std::ptrdiff_t i = Exams().IndexOf(Exam->Name());
  // Only this exam's header is repainted, and an exam not found by name changes nothing.
  if (i >= 0) MainListModel->headerDataChanged(Qt::Horizontal, GetExamCol(int(i)), GetExamCol(int(i)));
}

// --- hit test, popup ---------------------------------------------------------------

TListHit TMainForm::ListHitTest(const QPoint& P) const {
  TListHit hit;
  const int row = MainList->rowAt(P.y());
  const int col = MainList->columnAt(P.x());
  // A point outside every cell returns a default hit. Exam is the column minus one, so column 0
  // gives -1 and the total column gives the exam count; callers range-check it.
  if (row < 0 || col < 0) return hit;
  hit.Row = row;
  hit.Exam = col - 1;
  if (col == 0) hit.OnStateIcon = MainList->StateIconRect(MainListModel->index(row, 0)).contains(P);
  return hit;
}

void TMainForm::PopupListMenu(const QPoint& ScreenPoint) {
  // The exam-settings item shows only when an exam is active without a contestant, which a right
  // click on an exam's header sets up.
  actExamConfig->setVisible(ActiveC == nullptr && ActiveE != nullptr);
  PopMainList->popup(ScreenPoint);
}

void TMainForm::PopupListMenu() { PopupListMenu(QCursor::pos()); }

QModelIndex TMainForm::SetActiveFromCurrentCell() {
  const QModelIndex cell = MainList->currentIndex();
  // Mouse presses follow the same rule: with no contestant there is no exam either, and the
  // contestant or total column leaves ActiveE null. An invalid cell has column -1, so exam becomes
  // -2.
  ActiveC = cell.isValid() && cell.row() < Results().Count() ? Results().ObjI(cell.row()) : nullptr;
  const int exam = cell.column() - 1;
  ActiveE = ActiveC && exam >= 0 && exam < Exams().Count() ? Exams().ObjI(exam) : nullptr;
  return cell;
}

void TMainForm::MainListContextKey() {
  // The platform may report the Menu key both as a key and as a context
  // menu request: one popup.
  if (PopMainList->isVisible()) return;
  const QModelIndex cell = SetActiveFromCurrentCell();
  QPoint at;  // the grid's corner when no cell has the focus
  if (cell.isValid()) {
    MainList->scrollTo(cell);
    at = MainList->visualRect(cell).center();
  }
  // The point is mapped from viewport coordinates, since visualRect is relative to the viewport.
  PopupListMenu(MainList->viewport()->mapToGlobal(at));
}

// --- grid input ---------------------------------------------------------------------

void TMainForm::ToggleContestant(int Row) {
  TResultC* C = Results().ObjI(Row);
  if (!C) return;
  C->Enabled = !C->Enabled;
  // Only this row is repainted, since only its icon changed.
  MainListModel->RowChanged(Row);
}

void TMainForm::MainListMouseDown(Qt::MouseButton Button, const QPoint& P, bool SecondOfDouble) {
  const TListHit hit = ListHitTest(P);
  // A press outside the rows leaves both pointers null. A press on the contestant or total column
  // leaves only ActiveE null. Commands such as details and deleting marks then cover every
  // contestant or every exam.
  ActiveC = hit.Row >= 0 && hit.Row < Results().Count() ? Results().ObjI(hit.Row) : nullptr;
  ActiveE = ActiveC && hit.Exam >= 0 && hit.Exam < Exams().Count() ? Exams().ObjI(hit.Exam) : nullptr;
  // Only the first press of a pair toggles, so a double click on the icon flips it once.
  if (Button == Qt::LeftButton && ActiveC && hit.OnStateIcon && !SecondOfDouble) ToggleContestant(hit.Row);
  if (Button == Qt::RightButton) PopupListMenu();
}

void TMainForm::MainListDblClick(const QPoint& P) {
  // A double click on the icon was already handled by its presses, so it opens no details.
  if (ListHitTest(P).OnStateIcon) return;
  if (actDetails->isEnabled()) actDetailsExecute();
}

void TMainForm::MainListEnterKey() {
  SetActiveFromCurrentCell();
  if (actDetails->isEnabled()) actDetailsExecute();
}

void TMainForm::MainListColumnClick(int Column) {
  TExamInfo* E = Exams().ObjI(Column - 1);
  // Clicking an exam's header flips whether that exam is judged; columns without an exam change
  // nothing.
  if (!E || Column == 0) return;
  E->Enabled = !E->Enabled;
  SetExamHeader(E);
}

void TMainForm::MainListColumnRightClick(int Column) {
  // The header's exam becomes active with no contestant, so the popup's commands cover that whole
  // column.
  ActiveE = Column > 0 ? Exams().ObjI(Column - 1) : nullptr;
  ActiveC = nullptr;
  PopupListMenu();
}

bool TMainForm::MainListKeyDown(int Key, Qt::KeyboardModifiers Modifiers) {
  // Only Ctrl, Alt and Shift are compared, so other modifiers do not block Ctrl+Alt+S. The
  // shortcut stops auto-scroll at once but asks before starting it.
  const Qt::KeyboardModifiers mods = Modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
  if (Key != Qt::Key_S || mods != (Qt::ControlModifier | Qt::AltModifier)) return false;
  if (TimerScroll->isActive()) TimerScroll->stop();
  else if (VQRMsgDlg("Bật chế độ cuộn tự động?", mtConfirmation, {mbYes, mbNo}) == mrYes) TimerScroll->start();
  return true;
}

void TMainForm::MainListKeyPress(int Key) {
  if (Key != Qt::Key_Space) return;
  // With single selection there is at most one selected row.
  const QModelIndexList rows = MainList->selectionModel() ? MainList->selectionModel()->selectedRows() : QModelIndexList();
  if (rows.isEmpty()) return;
  ToggleContestant(rows.first().row());
}

void TMainForm::MainListDrop(const std::vector<std::string>& Paths, const QPoint& P) {
  if (Paths.empty()) return;
  const std::string& path = Paths.front();
  std::error_code ec;
  // status() follows symbolic links. On an error it reports no file, so the drop ends at the
  // directory test below.
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  if (std::filesystem::is_regular_file(st)) {
    if (IsContestFileName(path)) LoadContest(path);
    else if (!IsExecutableFile(path)) DesktopOpen(path);  // a contestant's program never runs from a drop
    return;
  }
  if (!std::filesystem::is_directory(st)) return;  // gone, a socket, a device
  // This is the right edge of the contestant column in viewport coordinates. With a width of 150
  // scrolled by 40, the edge is at 110; a column scrolled fully out of view gives a negative edge,
  // so every drop goes to the exams.
  const int column0 = MainList->columnWidth(0) - MainList->horizontalHeader()->offset();
  const int x = P.x();
  if (x >= 0 && x < column0) SetContestantsDir(path);
  else if (x >= column0 && x < MainList->width()) SetExamsDir(path);
}

QString TMainForm::MainListHint(const QPoint& P) const {
  // The hint uses the same split as a drop, so it names what a folder dropped at that point would
  // load.
  const int column0 = MainList->columnWidth(0) - MainList->horizontalHeader()->offset();
  return QString::fromUtf8(P.x() >= 0 && P.x() < column0 ? kContestantsHint : kExamsHint);
}

void TMainForm::TimerScrollTimer() {
  const int count = MainListModel->rowCount();
  // Nothing moves while the grid is empty or the window is not active. Only every second tick
  // scrolls, and because judging resets ScrollIdleCount, the first tick after a judging run waits.
  if (count == 0 || !IsMainFormActive()) return;
  if (++ScrollIdleCount < 2) return;
  ScrollIdleCount = 0;
  AutoScrollStep(count, ScrollPos, ScrollDir);
  MainList->scrollTo(MainListModel->index(ScrollPos, 0), QAbstractItemView::EnsureVisible);
}

}  // namespace velkor
