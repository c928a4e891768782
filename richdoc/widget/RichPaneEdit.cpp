// The minimal editor control, usually never shown: documents are loaded into it to take their
// text, walk their words or be laid out at a chosen width.
#include "richdoc/widget/RichPaneEdit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QResizeEvent>
#include <QScrollBar>

TCustomRichPaneEdit::TCustomRichPaneEdit(QWidget *Parent) : TCustomRichPane(Parent) {
  // An editor keeps its vertical bar: disabled rather than hidden when nothing scrolls.
  SetKeepVScrollBar(true);
}

TCustomRichPaneEdit::~TCustomRichPaneEdit() { EndRun(); }

void TCustomRichPaneEdit::SetClientWidth(int32_t Width) {
  // A hidden control gets its resizes only when shown: they are delivered here at once, so
  // that the viewport (and the width the document is laid out for) follows.
  auto layOut = [this](const QSize &Old) {
    if (isVisible()) return;
    QResizeEvent e(size(), Old);
    QApplication::sendEvent(this, &e);
  };
  layOut(size());
  const QSize old = size();
  const int32_t extra = width() - viewport()->width();
  resize(std::max(Width + extra, 1), height());
  layOut(old);
}

void TCustomRichPaneEdit::GetCaret(TCustomRVData *&Document, int32_t &ItemNo, int32_t &Offset, bool &InCellEditor) {
  TRVWordEnumEditor::GetCaret(Document, ItemNo, Offset, InCellEditor);
  TRichPaneRVData &d = RVData();
  if (d.SelStartDrawItem < 0 || d.SelEndDrawItem < 0) return;
  int32_t sNo = -1, eNo = -1, sOffs = 0, eOffs = 0;
  d.GetSelectionAsItems(sNo, eNo, sOffs, eOffs, false);
  if (eNo < 0 || eNo >= d.ItemCount()) return;
  ItemNo = eNo;
  Offset = eOffs;
}

void TCustomRichPaneEdit::BeginRun() {
  QWidget *w = window();
  if (!w || w == this || FGuardedWindow) return;
  FGuardedWindow = w;
  w->installEventFilter(this);
}

void TCustomRichPaneEdit::EndRun() {
  if (FGuardedWindow) FGuardedWindow->removeEventFilter(this);
  FGuardedWindow = nullptr;
}

void TCustomRichPaneEdit::ProcessMessages() { QCoreApplication::processEvents(); }

bool TCustomRichPaneEdit::eventFilter(QObject *Watched, QEvent *Event) {
  if (Watched == FGuardedWindow && Event->type() == QEvent::Close) {
    QApplication::beep();
    Event->ignore();
    return true;
  }
  return TCustomRichPane::eventFilter(Watched, Event);
}

std::u16string GetEditorPlainText(TCustomRichPaneEdit &Editor, int32_t MaxLength, bool ParaBreaks) {
  return GetEditorPlainTextOfData(Editor.RVData(), MaxLength, ParaBreaks);
}
