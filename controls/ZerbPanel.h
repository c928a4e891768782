#pragma once
// The themed panel: bevels drawn from its own colour (which follows the parent's window
// colour by default, and so the scheme base), an optional 2-pixel border ring and a
// vertically centred caption.
#include <QString>
#include <QWidget>

#include "platform/gfx/Canvas.h"

enum TBevelCut : uint8_t { bvNone = 0, bvLowered = 1, bvRaised = 2, bvSpace = 3 };
enum TAlignment : uint8_t { taLeftJustify = 0, taRightJustify = 1, taCenter = 2 };

class TzerbPanel : public QWidget {
  Q_OBJECT
public:
  explicit TzerbPanel(QWidget *Parent = nullptr);

  // The panel colour: its own when set, else (ParentColor) the parent's window colour.
  TColor Color() const;
  void SetColor(TColor C);
  bool ParentColor() const { return FParentColor; }
  void SetParentColor(bool On);
  TBevelCut BevelOuter() const { return FBevelOuter; }
  void SetBevelOuter(TBevelCut B) {
    FBevelOuter = B;
    update();
  }
  TBevelCut BevelInner() const { return FBevelInner; }
  void SetBevelInner(TBevelCut B) {
    FBevelInner = B;
    update();
  }
  int BevelWidth() const { return FBevelWidth; }
  void SetBevelWidth(int W) {
    FBevelWidth = W < 1 ? 1 : W;
    update();
  }
  // A single border: a 2-pixel ring around the client area.
  bool BorderStyle() const { return FBorder; }
  void SetBorderStyle(bool Single);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment A) {
    FAlignment = A;
    update();
  }
  QString Caption() const { return FCaption; }
  void SetCaption(const QString &S) {
    FCaption = S;
    update();
  }

  // The client area (inside the border ring), in widget coordinates.
  TRect ClientRect() const;
  // Paints the client area: bevels, fill and caption, into R.
  void Paint(TCanvas &Canvas, TRect R);
  // Paints the border ring on the widget rectangle (nothing without a border).
  void PaintBorderRing(TCanvas &Canvas);

protected:
  // Lets a subclass change the rectangle the panel paints in; does nothing here.
  virtual void AdjustPaintRect(TRect &R) {}
  void paintEvent(QPaintEvent *Event) override;

private:
  TColor FColor = clBtnFace;
  bool FParentColor = true;
  TBevelCut FBevelOuter = bvRaised;
  TBevelCut FBevelInner = bvNone;
  int FBevelWidth = 1;
  bool FBorder = false;
  TAlignment FAlignment = taCenter;
  QString FCaption;
};
