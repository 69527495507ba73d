/*
 * Implements the value edits. ValueEditBase turns Enter, Escape and control focus changes into
 * commits of typed text or into a fresh view of the stored value. Commit remembers typed text that
 * failed to convert, and TakeRefusedText hands it to a dialog once. The integer, floating-point
 * and file-name edits supply only the text conversions. The file-name edit also accepts local-file
 * drops, and MinimizeName shortens its display form to the current width.
 */
#include "components/ValueEdits.h"

#include <QDropEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>

#include <cmath>
#include <string>
#include <utility>

#include "core/ConvertError.h"
#include "core/NumberFormat.h"

namespace velkor {

namespace {

// Activation of the window and popups move no focus between controls.
bool IsControlFocusChange(const QFocusEvent* Event) {
  // Window activation and popups neither commit nor reformat, so switching windows keeps
  // half-typed text as it is.
  return Event->reason() != Qt::ActiveWindowFocusReason && Event->reason() != Qt::PopupFocusReason;
}

// The first dropped URL when it names a local file, else an empty string.
QString FirstLocalFile(const QMimeData* Data) {
  if (!Data || !Data->hasUrls() || Data->urls().isEmpty()) return {};
  const QUrl First = Data->urls().first();
  return First.isLocalFile() ? First.toLocalFile() : QString();
}

}  // namespace

ValueEditBase::ValueEditBase(QWidget* Parent) : QLineEdit(Parent) {}

void ValueEditBase::EditValueChanged() {
  if (OnEditValueChange) OnEditValueChange(this);
}

bool ValueEditBase::Commit() {
  const QString typed = text();
  // Read before converting: SetEditValue's setText clears the modified flag, and only text the
  // jury typed is remembered as refused.
  const bool byJury = isModified();
  if (TryUpdateValueByText()) {
    // A successful commit drops any earlier refusal, so TakeRefusedText answers "" afterwards.
    FRefused.clear();
    return true;
  }
  if (byJury) FRefused = typed;
  return false;
}

void ValueEditBase::UpdateValueByText() { Commit(); }

QString ValueEditBase::TakeRefusedText() {
  // Text shown by the edit itself is never modified; only typed text waits.
  if (isModified()) Commit();
  // Answers the refusal and empties it, so a second call returns "" until another typed text
  // fails.
  return std::exchange(FRefused, QString());
}

void ValueEditBase::keyPressEvent(QKeyEvent* Event) {
  // The keypad's Enter is Return: both commit, neither reaches the form.
  if (hasFocus() && (Event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    // Any modifier other than the keypad's, such as Ctrl+Return, falls through to QLineEdit below.
    switch (Event->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        UpdateValueByText();
        Event->accept();
        return;
      case Qt::Key_Escape: {
        // Escape takes back what was typed; with nothing typed it is the
        // form's, so a dialog that opens with the focus in an edit still
        // closes on Escape.
        const QString typed = text();
        // Abandoned text is taken back, not refused, so a dialog asking later is not told of it.
        FRefused.clear();
        UpdateTextByValue();
        // Typed text differs from the value's view, so Escape did something and is consumed;
        // identical text means the event propagates to the parent.
        if (text() != typed) {
          Event->accept();
          return;
        }
        Event->ignore();
        return;
      }
      default:
        break;
    }
  }
  QLineEdit::keyPressEvent(Event);
}

void ValueEditBase::focusInEvent(QFocusEvent* Event) {
  QLineEdit::focusInEvent(Event);
  if (!IsControlFocusChange(Event)) return;
  UpdateTextByValue();
  // Keyboard arrival selects everything so typing replaces the value; a mouse click keeps the
  // caret where it landed.
  if (Event->reason() == Qt::TabFocusReason || Event->reason() == Qt::BacktabFocusReason ||
      Event->reason() == Qt::ShortcutFocusReason)
    selectAll();
}

void ValueEditBase::focusOutEvent(QFocusEvent* Event) {
  if (!IsControlFocusChange(Event)) {
    QLineEdit::focusOutEvent(Event);
    return;
  }
  // The commit runs first, then the base handler, and then the value is shown again, so refused
  // text is kept in FRefused while the edit displays the old value.
  Commit();
  QLineEdit::focusOutEvent(Event);
  UpdateTextByValue();
}

TVQR_IntegerEdit::TVQR_IntegerEdit(QWidget* Parent) : TVQR_ValueEdit(Parent) { UpdateTextByValue(); }

std::int64_t TVQR_IntegerEdit::TextToValue(const QString& Text) {
  int Value = 0;
  // Parses into an int, so a text such as "3000000000" fails; the EConvertError is caught by
  // TryUpdateValueByText, which keeps the old value.
  if (!TryStrToInt(Text.toStdString(), Value))
    throw EConvertError("'" + Text.toStdString() + "' is not a valid integer value");
  return Value;
}

QString TVQR_IntegerEdit::ValueToText1(const std::int64_t& Value) { return QString::number(Value); }

QString TVQR_IntegerEdit::ValueToText2(const std::int64_t& Value) {
  return QString::fromStdString(FormatNumber("%.0n", double(Value), ProcessNumberLocale()));
}

TVQR_ExtendedEdit::TVQR_ExtendedEdit(QWidget* Parent) : TVQR_ValueEdit(Parent) { UpdateTextByValue(); }

long double TVQR_ExtendedEdit::TextToValue(const QString& Text) {
  double Value = 0;
  // Parsed as a double, so the long double holds only double precision; a non-finite result such
  // as an overflowing exponent is rejected.
  if (!TryStrToFloatTyped(Text.toStdString(), Value, ProcessFormatSettings()) || !std::isfinite(Value))
    throw EConvertError("'" + Text.toStdString() + "' is not a valid floating point value");
  return Value;
}

QString TVQR_ExtendedEdit::ValueToText1(const long double& Value) {
  return QString::fromStdString(FloatToStr(double(Value), ProcessFormatSettings()));
}

QString TVQR_ExtendedEdit::ValueToText2(const long double& Value) {
  return QString::fromStdString(FormatNumber("%g", double(Value), ProcessNumberLocale()));
}

TVQR_FileNameEdit::TVQR_FileNameEdit(QWidget* Parent) : TVQR_ValueEdit(Parent) {
  setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setAcceptDrops(true);
  UpdateTextByValue();
}

QString TVQR_FileNameEdit::TextToValue(const QString& Text) { return Text; }

QString TVQR_FileNameEdit::ValueToText1(const QString& Value) { return Value; }

QString TVQR_FileNameEdit::ValueToText2(const QString& Value) {
  return MinimizeName(Value, fontMetrics(), contentsRect().width());
}

void TVQR_FileNameEdit::dragEnterEvent(QDragEnterEvent* Event) {
  if (Event->mimeData() && Event->mimeData()->hasUrls()) {
    // URL drags whose first URL is not a local file are refused outright; other drags, such as
    // plain text, keep QLineEdit's handling.
    if (FirstLocalFile(Event->mimeData()).isEmpty()) Event->ignore();
    else Event->acceptProposedAction();
    return;
  }
  QLineEdit::dragEnterEvent(Event);
}

void TVQR_FileNameEdit::dragMoveEvent(QDragMoveEvent* Event) {
  if (Event->mimeData() && Event->mimeData()->hasUrls()) {
    if (FirstLocalFile(Event->mimeData()).isEmpty()) Event->ignore();
    else Event->acceptProposedAction();
    return;
  }
  QLineEdit::dragMoveEvent(Event);
}

void TVQR_FileNameEdit::dropEvent(QDropEvent* Event) {
  if (Event->mimeData() && Event->mimeData()->hasUrls()) {
    const QString Name = FirstLocalFile(Event->mimeData());
    if (Name.isEmpty()) {
      Event->ignore();
      return;
    }
    // Goes through SetEditValue, so the dropped name is displayed and OnEditValueChange fires.
    SetEditValue(Name);
    Event->acceptProposedAction();
    return;
  }
  QLineEdit::dropEvent(Event);
}

void TVQR_FileNameEdit::resizeEvent(QResizeEvent* Event) {
  QLineEdit::resizeEvent(Event);
  // The display form depends on the width.
  if (!hasFocus()) UpdateTextByValue();
}

QString MinimizeName(const QString& Path, const QFontMetrics& Metrics, int MaxWidth) {
  auto Fits = [&](const QString& S) { return Metrics.horizontalAdvance(S) <= MaxWidth; };
  // Example: "/home/a/b/c.txt" too wide tries "/.../a/b/c.txt", "/.../b/c.txt", "/.../c.txt", then
  // ".../c.txt", and finally "c.txt" even if it still does not fit.
  if (Fits(Path)) return Path;
  const qsizetype Slash = Path.lastIndexOf('/');
  const QString Name = Slash < 0 ? Path : Path.mid(Slash + 1);
  const QString Dir = Slash < 0 ? QString() : Path.left(Slash + 1);
  // Keeps the leading "/" of an absolute path in every shortened form tried by the loop.
  const QString Root = Dir.startsWith('/') ? QStringLiteral("/") : QString();
  QStringList Folders = Dir.mid(Root.size()).split('/', Qt::SkipEmptyParts);
  while (!Folders.isEmpty()) {
    Folders.removeFirst();
    QString Candidate = Root + QStringLiteral(".../");
    for (const QString& F : Folders) Candidate += F + '/';
    Candidate += Name;
    if (Fits(Candidate)) return Candidate;
  }
  if (Slash >= 0) {
    const QString Short = QStringLiteral(".../") + Name;
    if (Fits(Short)) return Short;
  }
  return Name;
}

}  // namespace velkor
