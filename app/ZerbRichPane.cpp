// The viewer, editor and print preview with the scheme look: scheme scroll bars, panning and
// the two-ring border.
#include "app/ZerbRichPane.h"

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
