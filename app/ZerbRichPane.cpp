#include "app/ZerbRichPane.h"

TWrapLook RichPaneLook(bool FillsParent) {
  TWrapLook L;
  if (!FillsParent) L.InnerTL = scBase;
  L.Corner = clBtnFace;
  return L;
}
