#pragma once
// QPainter primitives of the scheme look, pixel exact (no antialiasing): gradients, dither,
// frames and outlines, and the scheme scroll bar.
#include <QColor>
#include <QRect>

#include "controls/GrayTheme.h"

class QPainter;
class QStyle;
class QStyleOptionSlider;
class QWidget;

namespace scheme {

// Kind 1 (Vertical) runs top to bottom, Kind 0 left to right; exact colours at both ends.
void GradientFill(QPainter &P, const QRect &R, const TGradient &G, bool Vertical);
// A checkerboard of two colours, anchored at the painter's origin.
void DitherFill(QPainter &P, const QRect &R, TColor C1, TColor C2);
void PlainFill(QPainter &P, const QRect &R, TColor C);
// One-pixel lines: top and left in TopLeft, bottom and right in BottomRight; with Shrink,
// R shrinks by one pixel on every side.
void Frame3D(QPainter &P, QRect &R, TColor TopLeft, TColor BottomRight, bool Shrink);
// A closed nine-point outline around R, corners cut by Corner (left) and Cut (right).
void NinePointOutline(QPainter &P, const QRect &R, int Corner, int Cut, TColor C);
void FilledTriangle(QPainter &P, QPoint A, QPoint B, QPoint C, TColor Colour);
// The sunken 2-pixel scheme border around R.
void SchemeBorder(QPainter &P, const QRect &R);
// Paints a tool button, menu image column or own button as the look says.
void PaintButtonLook(QPainter &P, const QRect &R, const TButtonLook &L);
// Grip dot with its top-left at (X, Y).
void GripDot(QPainter &P, int X, int Y, bool StatusBarGrip);

// The scheme scroll bar: face scBase, Mac-style arrow buttons and a handle with a
// gradient face. Base answers the sub-control rectangles.
void PaintScrollBar(QPainter &P, const QStyleOptionSlider &Opt, const QStyle &Base, const QWidget *W);

} // namespace scheme
