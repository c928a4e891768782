#pragma once
// The minimal editor control on top of the viewer: a control that is usually never shown,
// into which documents are loaded to take their text, walk their words or lay them out at a
// chosen width. It keeps its vertical bar (shown disabled when there is nothing to scroll)
// and answers the word enumerator as its editor.
#include <QPointer>
#include <string>

#include "richdoc/view/RVWordEnum.h"
#include "richdoc/widget/RichPane.h"

class TCustomRichPaneEdit : public TCustomRichPane, public TRVWordEnumEditor {
  Q_OBJECT
public:
  explicit TCustomRichPaneEdit(QWidget *Parent = nullptr);
  ~TCustomRichPaneEdit() override;

  // Sizes the control so that its client area is Width pixels wide (the height stays) and
  // lays its child areas out at once, also while it is hidden.
  void SetClientWidth(int32_t Width);

  // ---- the word enumerator's editor ----
  TCustomRVData &TopDocument() override { return RVData(); }
  std::string Delimiters() override { return RVData().GetDelimiters(); }
  // The caret is the end of the selection (the first item's start without one).
  void GetCaret(TCustomRVData *&Document, int32_t &ItemNo, int32_t &Offset, bool &InCellEditor) override;
  // While a run lasts, the window holding the editor refuses to close (with a beep).
  void BeginRun() override;
  void EndRun() override;
  void ProcessMessages() override;

protected:
  bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
  QPointer<QWidget> FGuardedWindow;
};

class TRichPaneEdit : public TCustomRichPaneEdit {
  Q_OBJECT
public:
  using TCustomRichPaneEdit::TCustomRichPaneEdit;
};

// The text of the editor's top document as UTF-16: items joined by CR LF where an item starts
// a line (ParaBreaks) or by a space; cut to MaxLength characters when MaxLength > 0.
std::u16string GetEditorPlainText(TCustomRichPaneEdit &Editor, int32_t MaxLength, bool ParaBreaks);
