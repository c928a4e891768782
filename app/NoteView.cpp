// What every note view shares (zoomed text sizes, a body's plain text and its figures) and the
// plain-text pane, a simple note view that the tests and benches set beside the full viewer.
#include "app/NoteView.h"

#include <QRegularExpression>

#include <QPrinter>
#include <QScrollBar>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

#include "app/Compress_Zip.h"
#include "app/PublicationSearch.h"
#include "app/rdr_utils.h"
#include "platform/rtl/Strings.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVStyle.h"

int ZoomedFontSize(int Size, int Zoom) {
  const double v = std::max(4.0, static_cast<double>(Size) * Zoom / 100.0);
  return static_cast<int>(std::nearbyint(v)); // the default rounding takes halves to even
}

TDocumentFigures PlainTextFigures(const QString &Text) {
  TDocumentFigures f;
  if (Text.isEmpty()) return f;
  for (const QString &line : Text.split(QRegularExpression("\r\n|\n|\r"))) {
    ++f.Paragraphs;
    f.Characters += static_cast<int>(line.trimmed().size());
    f.Words += CountWords(line);
  }
  return f;
}

QString NoteBodyPlainText(const std::string &Body, TBodyFormat Format, bool *Ok) {
  // Read as the note view and the search read bodies: RTF settings, tag texts as link targets.
  bool ok = true;
  TRVStyle style;
  TRVRootData doc(&style);
  try {
    ok = LoadBodyIntoEditor(doc, Format, Body);
  } catch (const std::exception &) {
    ok = false;
  }
  TMemoryStream text;
  try {
    doc.WritePlainText("", text, 80, false, false, true, false);
  } catch (const std::exception &) {
    ok = false;
  }
  if (Ok) *Ok = ok;
  return QString::fromStdU16String(plat::LEBytesToUtf16(text.View()));
}

TPlainTextPane::TPlainTextPane(QWidget *Parent) : FEdit(new QPlainTextEdit(Parent)) {
  FEdit->setReadOnly(true);
  FEdit->setFrameShape(QFrame::NoFrame);
  FEdit->setContextMenuPolicy(Qt::NoContextMenu);
  FBaseFontSize = qMax(1, FEdit->font().pointSize());
}

void TPlainTextPane::ClearDocument() { FEdit->clear(); }

void TPlainTextPane::ShowTextWithRule(const QString &Above, const QString &Below) {
  FEdit->setPlainText(Above + "\n" + QString(40, QChar(0x2500)) + "\n" + Below);
}

bool TPlainTextPane::LoadBody(const std::string &Body, TBodyFormat Format) {
  bool ok = false;
  FEdit->setPlainText(NoteBodyPlainText(Body, Format, &ok));
  return ok;
}

void TPlainTextPane::SetSelectionAllowed(bool Allowed) {
  FSelectionAllowed = Allowed;
  FEdit->setTextInteractionFlags(Allowed ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                         : Qt::NoTextInteraction);
}

bool TPlainTextPane::FindText(const QString &Text, const TFindOptions &Options) {
  if (Options.FromStart) FEdit->moveCursor(Options.Down ? QTextCursor::Start : QTextCursor::End);
  QTextDocument::FindFlags flags;
  if (Options.MatchCase) flags |= QTextDocument::FindCaseSensitively;
  if (Options.WholeWords) flags |= QTextDocument::FindWholeWords;
  if (!Options.Down) flags |= QTextDocument::FindBackward;
  if (!Options.RegExpr) return FEdit->find(Text, flags);
  const QRegularExpression re(Text, Options.MatchCase ? QRegularExpression::NoPatternOption
                                                      : QRegularExpression::CaseInsensitiveOption);
  return re.isValid() && FEdit->find(re, flags);
}

QRect TPlainTextPane::SelectionScreenRect() const {
  const QTextCursor c = FEdit->textCursor();
  if (!c.hasSelection()) return {};
  QTextCursor start(c), end(c);
  start.setPosition(c.selectionStart());
  end.setPosition(c.selectionEnd());
  QWidget *view = FEdit->viewport();
  const QRect r = (FEdit->cursorRect(start) | FEdit->cursorRect(end)) & view->rect();
  return r.isEmpty() ? QRect() : QRect(view->mapToGlobal(r.topLeft()), r.size());
}

void TPlainTextPane::SetZoom(int Percent) {
  QFont f = FEdit->font();
  f.setPointSize(ZoomedFontSize(FBaseFontSize, Percent));
  FEdit->setFont(f);
}

int TPlainTextPane::VPos() const { return FEdit->verticalScrollBar()->value(); }
int TPlainTextPane::MaxVPos() const { return FEdit->verticalScrollBar()->maximum(); }
int TPlainTextPane::ViewHeight() const { return FEdit->verticalScrollBar()->pageStep(); }
void TPlainTextPane::ScrollToVPos(int Pos) { FEdit->verticalScrollBar()->setValue(Pos); }
void TPlainTextPane::CopySelection() {
  if (FSelectionAllowed) FEdit->copy();
}
void TPlainTextPane::SelectAll() { FEdit->selectAll(); }
void TPlainTextPane::ClearSelection() {
  QTextCursor c = FEdit->textCursor();
  c.clearSelection();
  FEdit->setTextCursor(c);
}

int TPlainTextPane::PreparePrint(QPrinter &Printer) {
  QTextDocument doc;
  doc.setDefaultFont(FEdit->font());
  doc.setPlainText(FEdit->toPlainText());
  doc.setPageSize(Printer.pageRect(QPrinter::Point).size());
  return doc.pageCount();
}

bool TPlainTextPane::Print(QPrinter &Printer) {
  QTextDocument doc;
  doc.setDefaultFont(FEdit->font());
  doc.setPlainText(FEdit->toPlainText());
  doc.print(&Printer);
  return true;
}
