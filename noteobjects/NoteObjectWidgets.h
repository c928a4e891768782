#pragma once
// The note objects on screen, as child widgets of the viewer that shows the note: the
// annotation marker (hover balloon, click opens the pop-up note), the pop-up note window, the
// nested document (a read-only viewer of its own), the doodle canvas with its bars, and the
// Flash placeholder. Each widget draws and steers its control; the control keeps the state.
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "noteobjects/BalloonWindow.h"
#include "richdoc/widget/RVControlHost.h"
#include "richdoc/widget/RichPane.h"

class TZerbRVAnnotate;
class TPopupRVE;
class TZerbRVE;
class TZerbFlashInner;
class TRVStyle;

// Registers the widget factory of the note objects with the viewer (idempotent).
void RegisterNoteObjectWidgets();

// A read-only viewer of an RVF document kept as bytes (the nested document and the pop-up
// note), with its own style sheet; a clicked link reports its document and item.
class TEmbeddedDocumentView : public TRichPane {
  Q_OBJECT
public:
  explicit TEmbeddedDocumentView(QWidget *Parent = nullptr);
  ~TEmbeddedDocumentView() override;
  // Loads the RVF and formats it; false when it did not read whole.
  bool LoadDocument(const std::string &Rvf);
  std::function<void(TCustomRVData &Document, int32_t ItemNo)> OnLinkItem;

private:
  std::unique_ptr<TRVStyle> FDocStyle;
};

// The pop-up note: a title line, a spacer of 6 pixels and the annotation's document. Closing
// it goes through its marker, which records the size for the next opening.
class TPopupNoteWindow : public QWidget {
  Q_OBJECT
public:
  TPopupNoteWindow(TPopupRVE &Popup, QWidget *Anchor);
  // Shows, hides and fills the window as the pop-up's state says.
  void Sync();
  void PopupGone() { FPopup = nullptr; }
  TEmbeddedDocumentView &Editor() { return *FEditor; }
  QLineEdit &TitleEdit() { return *FTitleEdit; }

protected:
  void closeEvent(QCloseEvent *Event) override;
  void resizeEvent(QResizeEvent *Event) override;

private:
  TPopupRVE *FPopup;
  QLineEdit *FTitleEdit;
  QWidget *FSpacer;
  TEmbeddedDocumentView *FEditor;
  bool FLoaded = false;
};

class TAnnotateWidget : public QWidget, public IRVControlWidget {
  Q_OBJECT
public:
  TAnnotateWidget(TZerbRVAnnotate &Marker, QWidget *Parent);
  ~TAnnotateWidget() override;
  void ControlGone() override;
  TZerbRVAnnotate *Marker() const { return FMarker; }
  TPopupNoteWindow *PopupWindow() const { return FPopupWindow; }
  TBalloonWindow *BalloonWindow() const { return FBalloonWindow; }
  // Follows the marker: repaint, pop-up window and balloon.
  void Sync();

  // The class-wide hover timer (125 ms) and what it asks for the widget under the pointer
  // (tests answer it; by default the widget at the cursor position).
  static QTimer &HoverTimer();
  static std::function<QWidget *()> WidgetUnderPointer;
  // One tick of the hover timer (the timer's handler).
  static void HoverTick();

protected:
  void paintEvent(QPaintEvent *Event) override;
  void mousePressEvent(QMouseEvent *Event) override;
  void mouseMoveEvent(QMouseEvent *Event) override;
  void hideEvent(QHideEvent *Event) override;

private:
  TZerbRVAnnotate *FMarker;
  QPointer<TPopupNoteWindow> FPopupWindow;
  QPointer<TBalloonWindow> FBalloonWindow;
  void Unhook();
};

class TNestedDocumentWidget : public TEmbeddedDocumentView, public IRVControlWidget {
  Q_OBJECT
public:
  TNestedDocumentWidget(TZerbRVE &Control, QWidget *Parent);
  void ControlGone() override { FControl = nullptr; }

private:
  TZerbRVE *FControl;
};

class TFlashWidget : public QWidget, public IRVControlWidget {
  Q_OBJECT
public:
  TFlashWidget(TZerbFlashInner &Control, QWidget *Parent);
  void ControlGone() override { FControl = nullptr; }

protected:
  void paintEvent(QPaintEvent *Event) override;

private:
  TZerbFlashInner *FControl;
};
