// Widgets of the note objects inside a viewer, and the pop-up note window.
#include "noteobjects/NoteObjectWidgets.h"

#include <QApplication>
#include <QStyle>
#include <algorithm>
#include <QCloseEvent>
#include <QHideEvent>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include "noteobjects/BalloonWindow.h"
#include "noteobjects/DoodleWidget.h"
#include "noteobjects/ZerbFlash.h"
#include "noteobjects/ZerbRVAnnotate.h"
#include "noteobjects/ZerbRVE.h"
#include "platform/gfx/QtCanvas.h"
#include "platform/rtl/Streams.h"
#include "richdoc/model/RVStyle.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

// The marker widgets alive, to find the one of the marker holding the hover.
std::vector<TAnnotateWidget *> &AnnotateWidgets() {
  static std::vector<TAnnotateWidget *> list;
  return list;
}

// The options of the pop-up's and the nested document's editor.
constexpr TRVOptions EmbeddedViewOptions = rvoAllowSelection | rvoScrollToEnd | rvoClientTextWidth |
                                           rvoShowCheckpoints | rvoShowPageBreaks | rvoTagsArePChars | rvoAutoCopyText |
                                           rvoAutoCopyUnicodeText | rvoAutoCopyRVF | rvoAutoCopyImage | rvoAutoCopyRTF |
                                           rvoFormatInvalidate | rvoDblClickSelectsWord | rvoRClickDeselects;

} // namespace

// ---- read-only document view ----------------------------------------------------------------

TEmbeddedDocumentView::TEmbeddedDocumentView(QWidget *Parent)
    : TRichPane(Parent), FDocStyle(std::make_unique<TRVStyle>()) {
  Style = FDocStyle.get();
  Options = EmbeddedViewOptions;
  setFrameShape(QFrame::StyledPanel);
  setContextMenuPolicy(Qt::NoContextMenu);
  OnJump = [this](int32_t Id) {
    TCustomRVData *doc = nullptr;
    int32_t item = -1;
    RVData().LocateJump(Id, doc, item);
    if (doc && item >= 0 && OnLinkItem) OnLinkItem(*doc, item);
  };
}

TEmbeddedDocumentView::~TEmbeddedDocumentView() {
  Clear(); // the items go before their style sheet
}

bool TEmbeddedDocumentView::LoadDocument(const std::string &Rvf) {
  Clear();
  bool ok = false;
  try {
    TReadOnlyMemoryStream s(Rvf);
    TColor color = clNone;
    ok = RVData().LoadRvf(s, color, nullptr, nullptr);
  } catch (const std::exception &) {
    ok = false;
  }
  try {
    Format();
  } catch (const std::exception &) {
  }
  return ok;
}

// ---- pop-up note ----------------------------------------------------------------------------

TPopupNoteWindow::TPopupNoteWindow(TPopupRVE &Popup, QWidget *Anchor) : QWidget(Anchor, Qt::Tool), FPopup(&Popup) {
  // A tool window of the note's window (transient for it, see Sync): kept above that window
  // but not above the dialogs opened over it, as a window that stays on top would be.
  setAttribute(Qt::WA_ShowWithoutActivating);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  FTitleEdit = new QLineEdit(this);
  FSpacer = new QWidget(this);
  FSpacer->setFixedHeight(6);
  FEditor = new TEmbeddedDocumentView(this);
  layout->addWidget(FTitleEdit);
  layout->addWidget(FSpacer);
  layout->addWidget(FEditor, 1);
  QObject::connect(FTitleEdit, &QLineEdit::textEdited, this, [this](const QString &Text) {
    if (!FPopup) return;
    FPopup->TitleText = Text.toStdU16String();
    FPopup->TitleChanged();
  });
  FEditor->OnLinkItem = [this](TCustomRVData &Doc, int32_t ItemNo) {
    if (FPopup && FPopup->OnJump) FPopup->OnJump(Doc, ItemNo);
  };
  FEditor->OnRVFImageListNeeded = [this](int32_t Tag, TCustomImageList *&List) {
    if (FPopup && FPopup->OnRVFImageListNeeded) FPopup->OnRVFImageListNeeded(Tag, List);
  };
  resize(350, 300);
}

void TPopupNoteWindow::Sync() {
  if (!FPopup) return;
  if (!FPopup->Visible) {
    if (isVisible()) hide();
    return;
  }
  if (isVisible()) return;
  setWindowTitle(Q(FPopup->Caption));
  FTitleEdit->setText(Q(FPopup->TitleText));
  FTitleEdit->setReadOnly(FPopup->ReadOnly);
  // Where the note's viewer may not copy, a read-only title line takes neither the focus nor
  // the mouse, so its text cannot be selected or copied either.
  const bool sealed = FPopup->ReadOnly && !FEditor->CopyAllowed();
  FTitleEdit->setFocusPolicy(sealed ? Qt::NoFocus : Qt::StrongFocus);
  FTitleEdit->setAttribute(Qt::WA_TransparentForMouseEvents, sealed);
  FTitleEdit->setContextMenuPolicy(sealed ? Qt::NoContextMenu : Qt::DefaultContextMenu);
  if (sealed) FTitleEdit->deselect();
  if (!FLoaded) {
    FEditor->LoadDocument(FPopup->Editor.SaveRvf());
    FLoaded = true;
  }
  if (QWidget *anchor = parentWidget(); anchor && anchor->window()->windowHandle()) {
    // Placed relative to its parent where the platform does not let a program place windows.
    winId();
    if (windowHandle()) windowHandle()->setTransientParent(anchor->window()->windowHandle());
  }
  const int32_t w = FPopup->Width, h = FPopup->Height;
  resize(std::max(w, 1), std::max(h, 1));
  move(FPopup->Position.X, FPopup->Position.Y);
  show();
}

void TPopupNoteWindow::closeEvent(QCloseEvent *Event) {
  // Closing goes through the marker, which hides the window and keeps its size.
  Event->ignore();
  if (FPopup) FPopup->Close();
}

void TPopupNoteWindow::resizeEvent(QResizeEvent *Event) {
  QWidget::resizeEvent(Event);
  if (FPopup && isVisible()) {
    FPopup->Width = width();
    FPopup->Height = height();
  }
}

// ---- annotation marker ----------------------------------------------------------------------

std::function<QWidget *()> TAnnotateWidget::WidgetUnderPointer;

QTimer &TAnnotateWidget::HoverTimer() {
  static QTimer *const timer = [] {
    auto *t = new QTimer(QCoreApplication::instance());
    t->setInterval(125);
    QObject::connect(t, &QTimer::timeout, [] { HoverTick(); });
    return t;
  }();
  return *timer;
}

void TAnnotateWidget::HoverTick() {
  TZerbRVAnnotate *marker = TZerbRVAnnotate::HoverMarker();
  if (!marker || !TZerbRVAnnotate::HoverTimerEnabled()) {
    HoverTimer().stop();
    return;
  }
  TAnnotateWidget *owner = nullptr;
  for (TAnnotateWidget *w : AnnotateWidgets())
    if (w->FMarker == marker) owner = w;
  QWidget *under = WidgetUnderPointer ? WidgetUnderPointer() : QApplication::widgetAt(QCursor::pos());
  marker->HoverTimerTick(owner && under == owner);
  if (!TZerbRVAnnotate::HoverTimerEnabled()) HoverTimer().stop();
}

TAnnotateWidget::TAnnotateWidget(TZerbRVAnnotate &Marker, QWidget *Parent) : QWidget(Parent), FMarker(&Marker) {
  AnnotateWidgets().push_back(this);
  setCursor(Qt::PointingHandCursor);
  setMouseTracking(true);
  FBalloonWindow = new TBalloonWindow(this);
  FPopupWindow = new TPopupNoteWindow(*Marker.Popup, this);
  Marker.ClientToScreen = [this](TPoint P) {
    const QPoint g = mapToGlobal(QPoint(P.X, P.Y));
    return TPoint{g.x(), g.y()};
  };
  Marker.MeasureText = [this](const std::u16string &Text, bool Bold) {
    return FBalloonWindow ? FBalloonWindow->MeasureLabel(Text, Bold) : TSize{};
  };
  if (const QScreen *screen = QGuiApplication::primaryScreen()) {
    const QRect a = screen->availableGeometry();
    Marker.Desktop = TRect{a.left(), a.top(), a.right() + 1, a.bottom() + 1};
  }
  Marker.OnStateChanged = [this](TZerbRVAnnotate &) { Sync(); };
}

TAnnotateWidget::~TAnnotateWidget() {
  auto &list = AnnotateWidgets();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  Unhook();
  delete FPopupWindow.data();
  delete FBalloonWindow.data();
}

void TAnnotateWidget::Unhook() {
  if (!FMarker) return;
  FMarker->ClientToScreen = nullptr;
  FMarker->MeasureText = nullptr;
  FMarker->OnStateChanged = nullptr;
  FMarker = nullptr;
}

void TAnnotateWidget::ControlGone() {
  // The marker is being destroyed: its windows go with it.
  FMarker = nullptr;
  if (FPopupWindow) {
    FPopupWindow->PopupGone();
    FPopupWindow->hide();
  }
  if (FBalloonWindow) FBalloonWindow->hide();
}

void TAnnotateWidget::Sync() {
  update();
  if (!FMarker) return;
  if (FPopupWindow) FPopupWindow->Sync();
  if (FBalloonWindow && FMarker->Balloon) FBalloonWindow->Sync(*FMarker->Balloon);
  if (TZerbRVAnnotate::HoverTimerEnabled() && !HoverTimer().isActive()) HoverTimer().start();
}

void TAnnotateWidget::paintEvent(QPaintEvent *) {
  if (!FMarker || width() <= 0 || height() <= 0) return;
  QImage image(width(), height(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    TQtCanvas canvas(image, 96);
    FMarker->Paint(canvas);
  }
  QPainter(this).drawImage(0, 0, image);
}

void TAnnotateWidget::mousePressEvent(QMouseEvent *Event) {
  if (!FMarker || Event->button() != Qt::LeftButton) return;
  FMarker->Click();
}

void TAnnotateWidget::mouseMoveEvent(QMouseEvent *Event) {
  if (!FMarker) return;
  const bool under = rect().contains(Event->position().toPoint());
  FMarker->MouseMove(under, Event->buttons() != Qt::NoButton);
  Sync();
}

void TAnnotateWidget::hideEvent(QHideEvent *Event) {
  QWidget::hideEvent(Event);
  // The pop-up is a window of its own and would outlive the view of its marker: when the
  // marker's document is hidden (another panel, another note) the pop-up closes the way the
  // user closes it, so the marker shows closed and keeps the size. Hiding the whole window
  // by the platform (minimising) leaves it to the platform.
  if (Event->spontaneous() || !FMarker || !FMarker->PopupOpen) return;
  FMarker->Popup->Close();
}

// ---- nested document ------------------------------------------------------------------------

TNestedDocumentWidget::TNestedDocumentWidget(TZerbRVE &Control, QWidget *Parent)
    : TEmbeddedDocumentView(Parent), FControl(&Control) {
  OnLinkItem = [this](TCustomRVData &Doc, int32_t ItemNo) {
    if (FControl && FControl->OnJump) FControl->OnJump(Doc, ItemNo);
  };
  resize(Control.Width(), Control.Height());
  LoadDocument(Control.Doc().SaveRvf());
}

// ---- Flash placeholder ----------------------------------------------------------------------

TFlashWidget::TFlashWidget(TZerbFlashInner &Control, QWidget *Parent) : QWidget(Parent), FControl(&Control) {
  resize(Control.Width(), Control.Height());
}

void TFlashWidget::paintEvent(QPaintEvent *) {
  if (!FControl || width() <= 0 || height() <= 0) return;
  QImage image(width(), height(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    TQtCanvas canvas(image, 96);
    FControl->Paint(canvas);
  }
  QPainter(this).drawImage(0, 0, image);
}

// ---- registration ---------------------------------------------------------------------------

void RegisterNoteObjectWidgets() {
  RVRegisterControlWidgetFactory("noteobjects", [](TControl &C, QWidget *Parent) -> QWidget * {
    if (auto *a = dynamic_cast<TZerbRVAnnotate *>(&C)) return new TAnnotateWidget(*a, Parent);
    if (auto *d = dynamic_cast<TZerbRVE *>(&C)) return new TNestedDocumentWidget(*d, Parent);
    if (QWidget *d = MakeDoodleWidget(C, Parent)) return d;
    if (auto *f = dynamic_cast<TZerbFlashInner *>(&C)) return new TFlashWidget(*f, Parent);
    return nullptr;
  });
}
