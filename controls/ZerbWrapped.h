#pragma once
// Standard list, memo, grid and list-view controls with the scheme look: scheme scroll bars,
// a 2-pixel scheme border of two rings, a corner square where the bars meet, a background
// colour taken at creation, middle-button panning, and empty mouse enter and leave hooks.
#include <QListWidget>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTreeWidget>

#include "controls/ColorScheme.h"
#include "controls/ZerbScroll.h"
#include "platform/gfx/Canvas.h"

// The colours of a wrapped control's border: outer ring top-left / bottom-right, inner
// ring top-left / bottom-right, the corner square (clNone: none), the background slot taken
// at creation.
struct TWrapLook {
  TSchemeSlot OuterTL = scBtnShadow, OuterBR = scBtnHighlight, InnerTL = sc3DDkShadow, InnerBR = scBase;
  TColor Corner = clNone;
  bool CornerIsBase = false; // the corner square takes scBase
  int BackgroundSlot = -1;   // a TSchemeSlot, or -1 for none
  bool FillStrip = false;    // list view: the strip inside the rings in the background colour
};
TWrapLook ListBoxLook();
TWrapLook MemoLook();
TWrapLook ListViewLook();
TWrapLook DrawGridLook();

// Paints the border rings on R (the whole control rectangle).
void PaintWrappedBorder(TCanvas &Canvas, TRect R, const TWrapLook &Look, TColor StripColour);

namespace wrapped {
void Setup(QAbstractScrollArea &Area, const TWrapLook &Look);
void PaintFrame(QAbstractScrollArea &Area, const TWrapLook &Look);
} // namespace wrapped

template <class Base>
class TzerbWrapped : public Base {
public:
  explicit TzerbWrapped(const TWrapLook &Look, QWidget *Parent = nullptr) : Base(Parent), FLook(Look) {
    wrapped::Setup(*this, FLook);
    FPanner = new TzerbPanner(*this);
  }
  TzerbPanner &Panner() { return *FPanner; }
  const TWrapLook &Look() const { return FLook; }

protected:
  virtual void MouseEntered() {}
  virtual void MouseLeft() {}
  bool event(QEvent *E) override {
    // The control's own paint event only draws the frame around the viewport.
    if (E->type() == QEvent::Paint) {
      wrapped::PaintFrame(*this, FLook);
      return true;
    }
    const bool Result = Base::event(E);
    if (E->type() == QEvent::Enter) MouseEntered();
    if (E->type() == QEvent::Leave) MouseLeft();
    return Result;
  }

private:
  TWrapLook FLook;
  TzerbPanner *FPanner = nullptr;
};

class TzerbListBox : public TzerbWrapped<QListWidget> {
  Q_OBJECT
public:
  explicit TzerbListBox(QWidget *Parent = nullptr) : TzerbWrapped(ListBoxLook(), Parent) {}
};

// A list box whose items carry check boxes.
class TzerbCheckListBox : public TzerbWrapped<QListWidget> {
  Q_OBJECT
public:
  explicit TzerbCheckListBox(QWidget *Parent = nullptr) : TzerbWrapped(ListBoxLook(), Parent) {}
  QListWidgetItem *AddItem(const QString &Text, bool Checked = false);
};

class TzerbMemo : public TzerbWrapped<QPlainTextEdit> {
  Q_OBJECT
public:
  explicit TzerbMemo(QWidget *Parent = nullptr) : TzerbWrapped(MemoLook(), Parent) {}
};

class TzerbListView : public TzerbWrapped<QTreeWidget> {
  Q_OBJECT
public:
  explicit TzerbListView(QWidget *Parent = nullptr) : TzerbWrapped(ListViewLook(), Parent) {}
};

class TzerbDrawGrid : public TzerbWrapped<QTableWidget> {
  Q_OBJECT
public:
  explicit TzerbDrawGrid(QWidget *Parent = nullptr) : TzerbWrapped(DrawGridLook(), Parent) {}
};
