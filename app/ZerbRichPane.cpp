// The viewer, editor and print preview with the scheme look: scheme scroll bars, panning and
// the two-ring border.
#include "app/ZerbRichPane.h"

#include <QPainter>

TWrapLook RichPaneLook(bool FillsParent) {
  TWrapLook L;
  if (!FillsParent) L.InnerTL = scBase;
  L.Corner = clBtnFace;
  return L;
}

namespace {

// A single border is the two rings; without one the rings fall outside the control.
void ApplyRingBorder(QAbstractScrollArea &Area, bool Border) {
  if (!Border) {
    Area.setFrameStyle(QFrame::NoFrame);
  } else {
    Area.setFrameStyle(QFrame::Box | QFrame::Plain);
    Area.setLineWidth(2);
  }
}

} // namespace

void TzerbRichPane::ApplyBorder() { ApplyRingBorder(*this, BorderStyle() != bsNone); }

bool TzerbRichPane::event(QEvent *E) {
  const bool result = TzerbWrapped::event(E);
  // The mark of the focus, whether or not a link of the note is framed (a focus change
  // repaints the control): both border rings in the highlight colour.
  if (E->type() == QEvent::Paint && frameWidth() >= 2 && hasFocus()) {
    QPainter p(this);
    p.setPen(Qt::NoPen);
    p.setBrush(palette().color(QPalette::Active, QPalette::Highlight));
    const QRect r = rect();
    p.drawRect(r.left(), r.top(), r.width(), 2);
    p.drawRect(r.left(), r.bottom() - 1, r.width(), 2);
    p.drawRect(r.left(), r.top(), 2, r.height());
    p.drawRect(r.right() - 1, r.top(), 2, r.height());
  }
  return result;
}

TWrapLook RichPaneEditLook() {
  TWrapLook L;
  L.InnerTL = L.InnerBR = scBase;
  L.CornerIsBase = true;
  return L;
}

TzerbRichPaneEdit::TzerbRichPaneEdit(QWidget *Parent) : TzerbWrapped(RichPaneEditLook(), Parent) { SetVSmallStep(1); }

void TzerbRichPaneEdit::ApplyBorder() { ApplyRingBorder(*this, BorderStyle() != bsNone); }

TzerbRVPrintPreview::TzerbRVPrintPreview(QWidget *Parent) : TzerbWrapped(RichPaneEditLook(), Parent) {
  ApplyRingBorder(*this, true);
}
