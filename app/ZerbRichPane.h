#pragma once
// The note view's viewer with the scheme look: scheme scroll bars, middle-button panning,
// two border rings and a corner square in the button face colour where the bars meet. It
// lives beside the reader rather than among the themed controls, which sit below the viewer.
#include "controls/ZerbWrapped.h"
#include "app/RVPrintPreview.h"
#include "richdoc/widget/RichPane.h"
#include "richdoc/widget/RichPaneEdit.h"

// The rings: scBtnShadow / scBtnHighlight outside; inside sc3DDkShadow / scBase when the
// viewer fills its parent, else scBase all round.
TWrapLook RichPaneLook(bool FillsParent);

class TzerbRichPane : public TzerbWrapped<TRichPane> {
  Q_OBJECT
public:
  explicit TzerbRichPane(QWidget *Parent = nullptr, bool FillsParent = true)
      : TzerbWrapped(RichPaneLook(FillsParent), Parent) {}

protected:
  void ApplyBorder() override;
  // While the viewer has the focus its border rings are drawn in the highlight colour.
  bool event(QEvent *E) override;
};

// The rings: scBtnShadow / scBtnHighlight outside, scBase inside; a corner square in scBase.
TWrapLook RichPaneEditLook();

// The rich-text editor with the scheme look; it scrolls in steps of one pixel.
class TzerbRichPaneEdit : public TzerbWrapped<TRichPaneEdit> {
  Q_OBJECT
public:
  explicit TzerbRichPaneEdit(QWidget *Parent = nullptr);

protected:
  void ApplyBorder() override;
};

// The print preview with the scheme look of the rich-text editor.
class TzerbRVPrintPreview : public TzerbWrapped<TRVPrintPreview> {
  Q_OBJECT
public:
  explicit TzerbRVPrintPreview(QWidget *Parent = nullptr);
};
