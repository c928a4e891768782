#pragma once
// The note view's viewer with the scheme look: scheme scroll bars, middle-button panning,
// two border rings and a corner square in the button face colour where the bars meet. It
// lives beside the reader rather than among the themed controls, which sit below the viewer.
#include "controls/ZerbWrapped.h"
#include "richdoc/widget/RichPane.h"

// The rings: scBtnShadow / scBtnHighlight outside; inside sc3DDkShadow / scBase when the
// viewer fills its parent, else scBase all round.
TWrapLook RichPaneLook(bool FillsParent);

class TzerbRichPane : public TzerbWrapped<TRichPane> {
  Q_OBJECT
public:
  explicit TzerbRichPane(QWidget *Parent = nullptr, bool FillsParent = true)
      : TzerbWrapped(RichPaneLook(FillsParent), Parent) {}

protected:
  // A single border is the two rings; without one the rings fall outside the control.
  void ApplyBorder() override;
};
