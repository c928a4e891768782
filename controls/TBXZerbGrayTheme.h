#pragma once
// The gray toolbar and menu style: menu bar, menus, toolbars, grips, separators, status
// bar, push buttons, check boxes, radio buttons, tabs, headers, frames of lists and trees,
// splitters and scroll bars follow the colour scheme. In the system look (scBase =
// clBtnFace) every call goes to the base style unchanged. The colour decisions are the pure
// functions of GrayTheme.h.
#include <QProxyStyle>

class TTBXZerbGrayTheme : public QProxyStyle {
  Q_OBJECT
public:
  // The style's name, as the reader selects it.
  static constexpr const char *ThemeName = "ZerbGray";
  // Takes ownership of Base (null: the application's default style).
  explicit TTBXZerbGrayTheme(QStyle *Base = nullptr);

  void drawPrimitive(PrimitiveElement Element, const QStyleOption *Opt, QPainter *P,
                     const QWidget *W = nullptr) const override;
  void drawControl(ControlElement Element, const QStyleOption *Opt, QPainter *P,
                   const QWidget *W = nullptr) const override;
  void drawComplexControl(ComplexControl Control, const QStyleOptionComplex *Opt, QPainter *P,
                          const QWidget *W = nullptr) const override;
  int pixelMetric(PixelMetric Metric, const QStyleOption *Opt = nullptr, const QWidget *W = nullptr) const override;
  // The toolbar and menu bar extension buttons get their base-style icon read only when it is
  // first drawn or measured: reading it loads the image format plug-ins, which every start
  // would otherwise pay while building the window, though the buttons show only on overflow.
  QIcon standardIcon(StandardPixmap Icon, const QStyleOption *Opt = nullptr, const QWidget *W = nullptr) const override;
  void polish(QWidget *W) override;
  void unpolish(QWidget *W) override;
  using QProxyStyle::polish;
  using QProxyStyle::unpolish;

protected:
  bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
  void DrawMenuItem(const QStyleOption *Opt, QPainter *P, const QWidget *W) const;
  void DrawMenuBarItem(const QStyleOption *Opt, QPainter *P, const QWidget *W) const;
  void DrawCheck(bool Radio, const QStyleOption *Opt, QPainter *P) const;
  void DrawTabShape(const QStyleOption *Opt, QPainter *P) const;
  void DrawHeaderSection(const QStyleOption *Opt, QPainter *P, bool EmptyArea) const;
  void DrawToolbarHandle(const QStyleOption *Opt, QPainter *P) const;
  void DrawStatusBarBackground(QWidget *Bar) const;
  void DrawComboBox(const QStyleOptionComplex *Opt, QPainter *P, const QWidget *W) const;
  void DrawSpinBox(const QStyleOptionComplex *Opt, QPainter *P, const QWidget *W) const;
};
