#pragma once
// A bevel line, box or frame in the scheme's shadow and highlight colours.
#include <QWidget>

#include "platform/gfx/Canvas.h"

enum TBevelStyle : uint8_t { bsLowered = 0, bsRaised = 1 };
enum TBevelShape : uint8_t {
  bsBox = 0,
  bsFrame = 1,
  bsTopLine = 2,
  bsBottomLine = 3,
  bsLeftLine = 4,
  bsRightLine = 5,
  bsSpacer = 6
};

class TzerbBevel : public QWidget {
  Q_OBJECT
public:
  explicit TzerbBevel(QWidget *Parent = nullptr);
  TBevelStyle Style() const { return FStyle; }
  void SetStyle(TBevelStyle S);
  TBevelShape Shape() const { return FShape; }
  void SetShape(TBevelShape S);
  // Paints the bevel for a control of Width x Height.
  void Paint(TCanvas &Canvas, int32_t Width, int32_t Height) const;

protected:
  void paintEvent(QPaintEvent *Event) override;

private:
  TBevelStyle FStyle = bsLowered;
  TBevelShape FShape = bsBox;
};
