#include "app/ZerbRichPane.h"

TWrapLook RichPaneLook(bool FillsParent) {
  TWrapLook L;
  if (!FillsParent) L.InnerTL = scBase;
  L.Corner = clBtnFace;
  return L;
}

void TzerbRichPane::ApplyBorder() {
  if (BorderStyle() == bsNone) {
    setFrameStyle(QFrame::NoFrame);
  } else {
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(2);
  }
}
