// The gray toolbar and menu style: paints menus, toolbars, buttons, tabs, headers, frames and
// scroll bars in the scheme's colours, and leaves everything to the base style in the system look.
#include "controls/TBXZerbGrayTheme.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QStyleOption>
#include <QToolButton>

#include "controls/SchemeForm.h"
#include "controls/SchemePaint.h"
#include "platform/ui/DeferredIcon.h"

using namespace scheme;

namespace {

THover HoverOf(const QStyleOption *Opt) {
  // Mouse hover wins; State_Selected without mouse-over is taken as keyboard hover.
  if (Opt->state & QStyle::State_MouseOver) return hoMouse;
  if (Opt->state & QStyle::State_Selected) return hoKeyboard;
  return hoNone;
}

// Maps Qt option state onto the pure item description used by the GrayTheme functions: Enabled,
// Sunken to Pushed, On to Selected, and hover as HoverOf decides. ComboPart, Vertical and
// CustomValue keep their defaults.
TGrayItem ItemOf(const QStyleOption *Opt, uint32_t ViewType, uint32_t Options) {
  TGrayItem I;
  I.ViewType = ViewType;
  I.Options = Options;
  I.Enabled = Opt->state & QStyle::State_Enabled;
  I.Pushed = Opt->state & QStyle::State_Sunken;
  I.Selected = Opt->state & QStyle::State_On;
  I.Hover = HoverOf(Opt);
  return I;
}

// A one-pixel dotted line (every other pixel) from X1 to X2 at Y.
void DottedLine(QPainter &P, int X1, int X2, int Y, TColor C) {
  // X2 is exclusive: X1 = 3, X2 = 10 paints x = 3, 5, 7 and 9.
  for (int X = X1; X < X2; X += 2) P.fillRect(X, Y, 1, 1, ToQColor(C));
}

} // namespace

QIcon TTBXZerbGrayTheme::standardIcon(StandardPixmap Icon, const QStyleOption *Opt, const QWidget *W) const {
  // Extension-button icons are deferred: the lambda holds the base style through a QPointer and
  // the layout direction by value, and yields an empty icon if the base style is gone by then.
  if (Icon == SP_ToolBarHorizontalExtensionButton || Icon == SP_ToolBarVerticalExtensionButton) {
    const QPointer<QStyle> base = baseStyle();
    // With no option the application's layout direction is used.
    const Qt::LayoutDirection direction = Opt ? Opt->direction : QGuiApplication::layoutDirection();
    return plat::DeferredIcon([base, Icon, direction] {
      QStyleOption opt;
      opt.direction = direction;
      return base ? base->standardIcon(Icon, &opt) : QIcon();
    });
  }
  return QProxyStyle::standardIcon(Icon, Opt, W);
}

TTBXZerbGrayTheme::TTBXZerbGrayTheme(QStyle *Base) : QProxyStyle(Base) {
  setObjectName(QString::fromLatin1(ThemeName));
}

int TTBXZerbGrayTheme::pixelMetric(PixelMetric M, const QStyleOption *Opt, const QWidget *W) const {
  if (!IsSystemLook()) {
    switch (M) {
    // Scheme look only: 3 matches the three one-pixel rings of PE_FrameMenu, 2 the two rings of
    // SchemeBorder; the system look always takes the base style's metrics.
    case PM_MenuPanelWidth: return 3;
    case PM_MenuBarPanelWidth: return 0;
    case PM_DefaultFrameWidth: return 2;
    case PM_ToolBarHandleExtent: return 9;
    default: break;
    }
  }
  return QProxyStyle::pixelMetric(M, Opt, W);
}

void TTBXZerbGrayTheme::polish(QWidget *W) {
  QProxyStyle::polish(W);
  // Status bars get this style as an event filter, so their paint events reach eventFilter;
  // buttons get WA_Hover so Qt sets State_MouseOver and hot faces repaint.
  if (qobject_cast<QStatusBar *>(W)) W->installEventFilter(this);
  if (qobject_cast<QPushButton *>(W) || qobject_cast<QToolButton *>(W) || qobject_cast<QAbstractButton *>(W))
    W->setAttribute(Qt::WA_Hover);
}

void TTBXZerbGrayTheme::unpolish(QWidget *W) {
  // Mirrors polish: the filter is removed before the base style unpolishes.
  if (qobject_cast<QStatusBar *>(W)) W->removeEventFilter(this);
  QProxyStyle::unpolish(W);
}

bool TTBXZerbGrayTheme::eventFilter(QObject *Watched, QEvent *Event) {
  // The status bar paints only its item frames; its background comes first, from here.
  if (Event->type() == QEvent::Paint && !IsSystemLook())
    if (auto *Bar = qobject_cast<QStatusBar *>(Watched)) DrawStatusBarBackground(Bar);
  // The event is not consumed: the background is painted first and the status bar's own painting
  // then draws over it.
  return QProxyStyle::eventFilter(Watched, Event);
}

void TTBXZerbGrayTheme::DrawStatusBarBackground(QWidget *Bar) const {
  QPainter P(Bar);
  const QRect R = Bar->rect();
  GradientFill(P, R, StatusBarGradient(ColorScheme()), true);
  // A shadow line over a highlight line forms an etched top edge above the gradient.
  P.fillRect(R.left(), R.top(), R.width(), 1, SchemeQColor(scBtnShadow));
  P.fillRect(R.left(), R.top() + 1, R.width(), 1, SchemeQColor(scBtnHighlight));
}

void TTBXZerbGrayTheme::drawPrimitive(PrimitiveElement E, const QStyleOption *Opt, QPainter *P,
                                      const QWidget *W) const {
  // In the system look every primitive goes to the base style.
  if (IsSystemLook()) return QProxyStyle::drawPrimitive(E, Opt, P, W);
  const TColorScheme &S = ColorScheme();
  const QRect R = Opt->rect;
  switch (E) {
  case PE_PanelMenuBar: GradientFill(*P, R, MenuBarGradient(S), true); return;
  case PE_PanelToolBar: GradientFill(*P, R, ToolbarGradient(S), true); return;
  case PE_IndicatorToolBarHandle: DrawToolbarHandle(Opt, P); return;
  case PE_IndicatorToolBarSeparator:
    if (Opt->state & State_Horizontal) { // a separator between items of a horizontal bar
      // The etched line sits at the middle: width 6 gives shadow at left + 3 and highlight at left
      // + 4, each one pixel short at top and bottom.
      const int X = R.left() + R.width() / 2;
      P->fillRect(X, R.top() + 1, 1, R.height() - 2, SchemeQColor(scBtnShadow));
      P->fillRect(X + 1, R.top() + 1, 1, R.height() - 2, SchemeQColor(scBtnHighlight));
    } else {
      DottedLine(*P, R.left() + 3, R.right() - 2, R.top() + R.height() / 2, S[scBtnShadow]);
    }
    return;
  case PE_PanelButtonTool: {
    // Tool buttons are described as toolbar-style items of a normal toolbar; ToolButtonLook
    // chooses fill, inset and outline from that description.
    TGrayItem I = ItemOf(Opt, VT_NORMALTOOLBAR, IO_TOOLBARSTYLE);
    PaintButtonLook(*P, R, ToolButtonLook(I, S));
    return;
  }
  case PE_IndicatorButtonDropDown: {
    // The menu part of a split tool button.
    TGrayItem I = ItemOf(Opt, VT_NORMALTOOLBAR, IO_TOOLBARSTYLE);
    // ComboPart 3 asks ToolButtonLook for the split right part; the rectangle is widened one pixel
    // to the left.
    I.ComboPart = 3;
    PaintButtonLook(*P, R.adjusted(-1, 0, 0, 0), ToolButtonLook(I, S));
    return;
  }
  case PE_PanelButtonCommand: {
    // A checked toggle button (State_On) shows the pushed face like a held one.
    const bool Pushed = Opt->state & (State_Sunken | State_On);
    const bool Enabled = Opt->state & State_Enabled;
    const bool Hot = (Opt->state & State_MouseOver) && Enabled;
    auto *B = qstyleoption_cast<const QStyleOptionButton *>(Opt);
    const bool HasMenu = B && (B->features & QStyleOptionButton::HasMenu);
    // The default button (the one Enter presses) has a doubled, darker outline; the focused
    // button a ring in the highlight colour inside it, so a keyboard user sees both.
    const bool Default = B && (B->features & QStyleOptionButton::DefaultButton) && Enabled;
    const bool Focused = Opt->state & State_HasFocus;
    const QColor Outline = SchemeQColor(Default ? sc3DDkShadow : scBtnShadow);
    P->save();
    // With a menu: square corners, cosmetic pen, no antialiasing. Without: an antialiased 1-pixel
    // pen on a rect inset half a pixel, so the stroke centres on the outermost pixel ring.
    P->setRenderHint(QPainter::Antialiasing, !HasMenu);
    P->setPen(QPen(Outline, HasMenu ? 0 : 1));
    P->setBrush(SchemeQColor(scBase));
    if (HasMenu) // a button with a drop-down arrow has square corners
      P->drawRect(R.adjusted(0, 0, -1, -1));
    else P->drawRoundedRect(QRectF(R).adjusted(0.5, 0.5, -0.5, -0.5), 1.5, 1.5);
    P->restore();
    // The face gradient covers everything inside the one-pixel outline, over the scBase brush.
    GradientFill(*P, R.adjusted(1, 1, -1, -1), ButtonFaceGradient(S, Pushed, Hot), true);
    // Ring draws a one-pixel rectangle Inset pixels in, and nothing when it would be under 2
    // pixels wide or high; Default at 1 overwrites the face edge, focus at 2 sits inside that.
    auto Ring = [&](int Inset, const QColor &C) {
      const QRect In = R.adjusted(Inset, Inset, -Inset, -Inset);
      if (In.width() < 2 || In.height() < 2) return;
      P->fillRect(In.left(), In.top(), In.width(), 1, C);
      P->fillRect(In.left(), In.bottom(), In.width(), 1, C);
      P->fillRect(In.left(), In.top(), 1, In.height(), C);
      P->fillRect(In.right(), In.top(), 1, In.height(), C);
    };
    if (Default) Ring(1, Outline);
    if (Focused) Ring(2, SchemeQColor(scHighlight));
    return;
  }
  case PE_FrameButtonBevel:
  case PE_FrameDefaultButton:
  // Drawn as nothing, so the base style adds no bevel or frame on top of the scheme faces.
  case PE_FrameButtonTool: return;
  case PE_PanelMenu: PlainFill(*P, R, S[scMenu]); return;
  case PE_FrameMenu: {
    QRect F = R;
    // A dark ring from a blend of scBtnShadow and black, then two scMenu rings; the last call need
    // not shrink, giving three pixels, as PM_MenuPanelWidth says.
    const TColor Frame = ColorBlend(S[scBtnShadow], clBlack, 127);
    Frame3D(*P, F, Frame, Frame, true);
    Frame3D(*P, F, S[scMenu], S[scMenu], true);
    Frame3D(*P, F, S[scMenu], S[scMenu], false);
    return;
  }
  case PE_IndicatorCheckBox: DrawCheck(false, Opt, P); return;
  case PE_IndicatorRadioButton: DrawCheck(true, Opt, P); return;
  case PE_PanelLineEdit:
    // Disabled edits get no fill; the border is drawn only for a frame option with a positive line
    // width.
    if (Opt->state & State_Enabled) PlainFill(*P, R, S[scWindow]);
    if (auto *F = qstyleoption_cast<const QStyleOptionFrame *>(Opt); F && F->lineWidth > 0) SchemeBorder(*P, R);
    return;
  case PE_FrameLineEdit: SchemeBorder(*P, R); return;
  case PE_Frame:
    // Only scroll-area frames get the scheme border; other PE_Frame uses fall through to the base
    // style.
    if (qobject_cast<const QAbstractScrollArea *>(W)) {
      SchemeBorder(*P, R);
      return;
    }
    break;
  case PE_FrameStatusBarItem: {
    // An etched separator at the item's right edge (R.right() - 1 and R.right()), inset 4 pixels
    // from the top and 3 from the bottom.
    const int X = R.right() - 1;
    P->fillRect(X, R.top() + 4, 1, R.height() - 7, SchemeQColor(scBtnShadow));
    P->fillRect(X + 1, R.top() + 4, 1, R.height() - 7, SchemeQColor(scBtnHighlight));
    return;
  }
  case PE_IndicatorArrowDown: {
    // Arrows of QToolButtons are toolbar style (clBtnText when enabled), others take clMenuText.
    // The TRect is built with exclusive right and bottom.
    TGrayItem I = ItemOf(Opt, VT_POPUPMENU, qobject_cast<const QToolButton *>(W) ? IO_TOOLBARSTYLE : 0);
    const auto Pts = DropDownArrowPoints(TRect{R.left(), R.top(), R.left() + R.width(), R.top() + R.height()},
                                         I.Pushed || I.Selected);
    FilledTriangle(*P, {Pts[0].X, Pts[0].Y}, {Pts[1].X, Pts[1].Y}, {Pts[2].X, Pts[2].Y}, DropDownArrowColor(I, S));
    return;
  }
  case PE_FrameTabBarBase:
  case PE_PanelScrollAreaCorner: PlainFill(*P, R, S[scBase]); return;
  default: break;
  }
  // Reached by unhandled primitives and by PE_Frame outside scroll areas.
  QProxyStyle::drawPrimitive(E, Opt, P, W);
}

void TTBXZerbGrayTheme::DrawToolbarHandle(const QStyleOption *Opt, QPainter *P) const {
  // Pairs of dots (the second 3 across and 4 along) every 8 pixels.
  const QRect R = Opt->rect;
  if (Opt->state & State_Horizontal) {
    const int X = R.left() + 1;
    // R.bottom() + 1 is the exclusive bottom, and a pair starts only if it ends 5 pixels before
    // it: top 0 and height 30 give pairs at Y = 4, 12 and 20.
    for (int Y = R.top() + 4; Y < R.bottom() + 1 - 2 - 3; Y += 8) {
      GripDot(*P, X, Y, false);
      GripDot(*P, X + 3, Y + 4, false);
    }
  } else {
    const int Y = R.top() + 1;
    for (int X = R.left() + 4; X < R.right() + 1 - 2 - 3; X += 8) {
      GripDot(*P, X, Y, false);
      GripDot(*P, X + 4, Y + 3, false);
    }
  }
}

void TTBXZerbGrayTheme::DrawCheck(bool Radio, const QStyleOption *Opt, QPainter *P) const {
  const TColorScheme &S = ColorScheme();
  const bool Disabled = !(Opt->state & State_Enabled);
  const bool Mixed = Opt->state & State_NoChange;
  const bool Checked = Opt->state & State_On;
  // The bits CheckTickColor expects: checked and disabled gives 5, mixed and enabled gives 2.
  const int State = (Checked ? 1 : 0) | (Mixed ? 2 : 0) | (Disabled ? 4 : 0);
  const TColor Tick = CheckTickColor(State, S);
  const TColor Fill = Disabled ? S[scBase] : S[scWindow];
  QRect R = Opt->rect;
  if (!Radio) {
    // A sunken two-ring border like SchemeBorder, then the fill; the tick is centred on the full
    // option rect, and a mixed box draws the same tick in CheckTickColor's mixed colour.
    Frame3D(*P, R, S[scBtnShadow], S[scBtnHighlight], true);
    Frame3D(*P, R, S[scBase], S[scBase], true);
    PlainFill(*P, R, Fill);
    if (Checked || Mixed) {
      const QRect O = Opt->rect;
      const int cx = O.left() + O.width() / 2, cy = O.top() + O.height() / 2;
      // Seven points, the last repeating the first, span 7 by 7 pixels around the centre (cx - 3
      // to cx + 3, cy - 3 to cy + 3).
      const QPoint Pts[7] = {{cx - 3, cy + 1}, {cx - 1, cy + 3}, {cx + 3, cy - 1}, {cx + 3, cy - 3},
                             {cx - 1, cy + 1}, {cx - 3, cy - 1}, {cx - 3, cy + 1}};
      P->save();
      P->setRenderHint(QPainter::Antialiasing, false);
      P->setPen(QPen(ToQColor(Tick), 0));
      P->setBrush(ToQColor(Tick));
      P->drawPolygon(Pts, 7);
      P->restore();
    }
    return;
  }
  P->save();
  P->setRenderHint(QPainter::Antialiasing, true);
  // Radio: an antialiased scBtnShadow ring, one pixel further in an scBase ring around the fill,
  // and, when checked, a tick-coloured dot two pixels further in.
  R.adjust(1, 1, -1, -1);
  P->setPen(QPen(ToQColor(S[scBtnShadow]), 1));
  P->setBrush(Qt::NoBrush);
  P->drawEllipse(QRectF(R).adjusted(0.5, 0.5, -0.5, -0.5));
  R.adjust(1, 1, -1, -1);
  P->setPen(QPen(ToQColor(S[scBase]), 1));
  P->setBrush(ToQColor(Fill));
  P->drawEllipse(QRectF(R).adjusted(0.5, 0.5, -0.5, -0.5));
  if (Checked) {
    R.adjust(2, 2, -2, -2);
    P->setPen(Qt::NoPen);
    P->setBrush(ToQColor(Tick));
    P->drawEllipse(QRectF(R));
  }
  P->restore();
}

void TTBXZerbGrayTheme::DrawTabShape(const QStyleOption *Opt, QPainter *P) const {
  const TColorScheme &S = ColorScheme();
  const QRect R = Opt->rect;
  PlainFill(*P, R, S[scBase]);
  // Selected or hovered tabs get a filled sc3DLight shape with a dark outline; others an etched
  // outline, a highlight copy one pixel right and down under the shadow outline.
  const bool Lit = Opt->state & (State_Selected | State_MouseOver);
  P->save();
  P->setRenderHint(QPainter::Antialiasing, true);
  // The right and bottom are inset by 1.5 so the translated highlight copy still fits inside R.
  const QRectF Shape = QRectF(R).adjusted(0.5, 0.5, -1.5, -1.5);
  if (Lit) {
    P->setPen(QPen(ToQColor(S[sc3DDkShadow]), 1));
    P->setBrush(ToQColor(S[sc3DLight]));
    P->drawRoundedRect(Shape, 3, 3);
  } else {
    P->setBrush(Qt::NoBrush);
    P->setPen(QPen(ToQColor(S[scBtnHighlight]), 1));
    P->drawRoundedRect(Shape.translated(1, 1), 3, 3);
    P->setPen(QPen(ToQColor(S[scBtnShadow]), 1));
    P->drawRoundedRect(Shape, 3, 3);
  }
  P->restore();
}

void TTBXZerbGrayTheme::DrawHeaderSection(const QStyleOption *Opt, QPainter *P, bool EmptyArea) const {
  const TColorScheme &S = ColorScheme();
  QRect R = Opt->rect;
  // A raised bevel first; the empty area is then flat scBase, a section a gradient by state, where
  // Sunken wins over MouseOver.
  Frame3D(*P, R, S[scBtnHighlight], S[scBtnShadow], true);
  if (EmptyArea) {
    PlainFill(*P, R, S[scBase]);
    return;
  }
  const THeaderState State = (Opt->state & State_Sunken)      ? hsPressed
                             : (Opt->state & State_MouseOver) ? hsHot
                                                              : hsNormal;
  GradientFill(*P, R, HeaderGradient(S, State), true);
}

void TTBXZerbGrayTheme::DrawMenuBarItem(const QStyleOption *Opt, QPainter *P, const QWidget *W) const {
  const TColorScheme &S = ColorScheme();
  auto *MI = qstyleoption_cast<const QStyleOptionMenuItem *>(Opt);
  const QRect R = Opt->rect;
  // Gradient rows are indexed from the bar's top, so an item matches the bar behind it: with a bar
  // 22 high, item rows 2 to 19 take indices 2 to 19 of N = 22.
  const QRect Bar = W ? W->rect() : R;
  // The item shares the bar's gradient, row by row.
  const TGradient G = MenuBarGradient(S);
  for (int Y = R.top(); Y <= R.bottom(); ++Y)
    P->fillRect(R.left(), Y, R.width(), 1, ToQColor(GradientColorAt(G, Y - Bar.top(), Bar.height())));
  // The menu bar gives its items no active state: taken for an inactive application, every
  // label would read as disabled. Only a disabled menu's label is grey.
  TGrayItem I = ItemOf(Opt, VT_MENUBAR, IO_APPACTIVE);
  // Only State_Selected counts as hover here, and as mouse hover.
  I.Hover = (Opt->state & State_Selected) ? hoMouse : hoNone;
  // The highlight is painted when the item is hot, or enabled and sunken.
  if (IsHot(I) || (I.Enabled && (Opt->state & State_Sunken))) PlainFill(*P, R, S[scHighlight]);
  if (!MI) return;
  P->save();
  P->setPen(ToQColor(GetItemTextColor(I, S)));
  P->setFont(MI->font);
  P->drawText(R, Qt::AlignCenter | Qt::TextShowMnemonic | Qt::TextSingleLine, MI->text);
  P->restore();
}

void TTBXZerbGrayTheme::DrawMenuItem(const QStyleOption *Opt, QPainter *P, const QWidget *W) const {
  const TColorScheme &S = ColorScheme();
  auto *MI = qstyleoption_cast<const QStyleOptionMenuItem *>(Opt);
  // Without a menu-item option the base style draws the item.
  if (!MI) return QProxyStyle::drawControl(CE_MenuItem, Opt, P, W);
  const QRect R = Opt->rect;
  PlainFill(*P, R, S[scMenu]);
  if (MI->menuItemType == QStyleOptionMenuItem::Separator) {
    DottedLine(*P, R.left() + 3, R.right() - 2, R.top() + R.height() / 2, S[scBtnShadow]);
    return;
  }
  TGrayItem I = ItemOf(Opt, VT_POPUPMENU, MI->menuItemType == QStyleOptionMenuItem::SubMenu ? IO_SUBMENUITEM : 0);
  I.Hover = (Opt->state & State_Selected) ? hoMouse : hoNone;
  I.Selected = MI->checked;
  const int CheckW = QProxyStyle::pixelMetric(PM_IndicatorWidth, Opt, W);
  // The image column is the wider of the icon and indicator width, plus 6: icons 16 and indicator
  // 13 give 22.
  const int Column = std::max(MI->maxIconWidth, CheckW) + 6;
  const bool HasImage = !MI->icon.isNull() || MI->checked;
  QRect Frame = R;
  // With an image the highlight starts after the column, which gets its own button look below.
  if (HasImage) Frame.setLeft(R.left() + Column);
  if (IsHot(I)) PlainFill(*P, Frame, S[scHighlight]);
  const QRect ImageRect(R.left(), R.top(), Column, R.height());
  // The image column looks like a pushed or checked tool button only when the item is hovered or
  // checked.
  if (HasImage && (I.Hover != hoNone || I.Selected)) {
    TGrayItem Img = I;
    Img.Options &= ~IO_TOOLBARSTYLE;
    PaintButtonLook(*P, ImageRect.adjusted(1, 1, -1, -1), ToolButtonLook(Img, S));
  }
  if (!MI->icon.isNull()) {
    const int Size = pixelMetric(PM_SmallIconSize, Opt, W);
    const QPixmap Pm = MI->icon.pixmap(Size, I.Enabled ? QIcon::Normal : QIcon::Disabled);
    // The icon is centred on the image column at the small-icon size of this style.
    P->drawPixmap(ImageRect.center() - QPoint(Size / 2, Size / 2), Pm);
  } else if (MI->checked) {
    QStyleOption Check = *Opt;
    // A 13 by 13 box centred on the image column, whose centre places the tick drawn below.
    Check.rect = QRect(ImageRect.center() - QPoint(6, 6), QSize(13, 13));
    Check.state = (Opt->state & State_Enabled) | State_On;
    const int cx = Check.rect.center().x(), cy = Check.rect.center().y();
    const QPoint Pts[7] = {{cx - 3, cy + 1}, {cx - 1, cy + 3}, {cx + 3, cy - 1}, {cx + 3, cy - 3},
                           {cx - 1, cy + 1}, {cx - 3, cy - 1}, {cx - 3, cy + 1}};
    // On the info-background fill of a checked, not hovered item the tick takes the info
    // text colour, so that it shows in dark schemes too.
    const TColor Tick = I.Hover == hoNone ? clInfoText : GetItemTextColor(I, S);
    P->save();
    P->setPen(QPen(ToQColor(Tick), 0));
    P->setBrush(ToQColor(Tick));
    P->drawPolygon(Pts, 7);
    P->restore();
  }
  QString Text = MI->text, Shortcut;
  // Text after the first tab is the shortcut, drawn right-aligned in the same rectangle.
  if (int Tab = Text.indexOf(u'\t'); Tab >= 0) {
    Shortcut = Text.mid(Tab + 1);
    Text = Text.left(Tab);
  }
  // Text runs from 4 pixels past the image column to CheckW + 4 before the right edge, which
  // leaves room for the submenu arrow.
  const QRect TextRect = R.adjusted(Column + 4, 0, -(CheckW + 4), 0);
  P->save();
  P->setFont(MI->font);
  P->setPen(ToQColor(GetItemTextColor(I, S)));
  P->drawText(TextRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextShowMnemonic | Qt::TextSingleLine, Text);
  if (!Shortcut.isEmpty()) P->drawText(TextRect, Qt::AlignVCenter | Qt::AlignRight | Qt::TextSingleLine, Shortcut);
  P->restore();
  if (MI->menuItemType == QStyleOptionMenuItem::SubMenu) {
    // The arrow's left edge is two thirds of the indicator width from the right: CheckW 13 gives
    // 26 / 3 = 8 pixels; the triangle is 3 wide and 6 high.
    const int X = R.right() + 1 - (2 * CheckW) / 3, Y = R.top() + R.height() / 2;
    FilledTriangle(*P, {X, Y - 3}, {X, Y + 3}, {X + 3, Y}, SubmenuArrowColor(I, S));
  }
}

void TTBXZerbGrayTheme::drawControl(ControlElement E, const QStyleOption *Opt, QPainter *P, const QWidget *W) const {
  // In the system look every control goes to the base style.
  if (IsSystemLook()) return QProxyStyle::drawControl(E, Opt, P, W);
  const TColorScheme &S = ColorScheme();
  const QRect R = Opt->rect;
  switch (E) {
  case CE_MenuBarEmptyArea: GradientFill(*P, R, MenuBarGradient(S), true); return;
  case CE_MenuBarItem: DrawMenuBarItem(Opt, P, W); return;
  case CE_MenuItem: DrawMenuItem(Opt, P, W); return;
  case CE_MenuScroller: {
    // Inside: a dither of scBase and scBtnHighlight when hot, else scBase; an outline; the
    // corner pixels in the button face colour; a triangle pointing the scroll direction.
    const bool Hot = Opt->state & State_MouseOver;
    const QRect In = R.adjusted(1, 1, -1, -1);
    if (Hot) DitherFill(*P, In, S[scBase], S[scBtnHighlight]);
    else PlainFill(*P, In, S[scBase]);
    NinePointOutline(*P, R, 1, 1, ColorBlend(S[scWindow], S[scBtnShadow], 64));
    for (QPoint C : {R.topLeft(), R.topRight(), R.bottomRight(), R.bottomLeft()})
      P->fillRect(C.x(), C.y(), 1, 1, ToQColor(clBtnFace));
    // Integer steps: a 20 by 40 scroller gives 20 / 2 * 3 / 4 = 7, so the triangle is 14 wide and
    // 7 high.
    const int Size = std::min(R.width(), R.height()) / 2 * 3 / 4;
    const QPoint C = R.center();
    if (Opt->state & State_DownArrow)
      FilledTriangle(*P, {C.x() - Size, C.y() - Size / 2}, {C.x() + Size, C.y() - Size / 2}, {C.x(), C.y() + Size / 2},
                     clBtnText);
    else
      FilledTriangle(*P, {C.x() - Size, C.y() + Size / 2}, {C.x() + Size, C.y() + Size / 2}, {C.x(), C.y() - Size / 2},
                     clBtnText);
    return;
  }
  case CE_MenuEmptyArea: PlainFill(*P, R, S[scMenu]); return;
  case CE_ToolBar: GradientFill(*P, R, ToolbarGradient(S), true); return;
  case CE_HeaderSection: DrawHeaderSection(Opt, P, false); return;
  case CE_HeaderEmptyArea: DrawHeaderSection(Opt, P, true); return;
  case CE_Splitter:
    // A handle between side-by-side widgets runs left to right, else top to bottom.
    GradientFill(*P, R, BarFaceGradient(S), !(Opt->state & State_Horizontal));
    return;
  case CE_TabBarTabShape: DrawTabShape(Opt, P); return;
  case CE_SizeGrip: {
    // Right and bottom are exclusive; six dots form a staircase on a 4-pixel pitch, anchored at
    // the bottom-right corner.
    const int Rt = R.right() + 1, B = R.bottom() + 1;
    const QPoint Dots[6] = {{Rt - 12, B - 4}, {Rt - 8, B - 4}, {Rt - 4, B - 4},
                            {Rt - 8, B - 8},  {Rt - 4, B - 8}, {Rt - 4, B - 12}};
    for (QPoint D : Dots) GripDot(*P, D.x(), D.y(), true);
    return;
  }
  case CE_ComboBoxLabel:
    if (auto *Box = qstyleoption_cast<const QStyleOptionComboBox *>(Opt)) {
      // All three text roles are set to scWindowText on a copy, then the base style draws the
      // label.
      QStyleOptionComboBox Copy = *Box;
      for (QPalette::ColorRole Role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
        Copy.palette.setColor(Role, SchemeQColor(scWindowText));
      return QProxyStyle::drawControl(E, &Copy, P, W);
    }
    break;
  case CE_PushButtonLabel:
  case CE_ToolButtonLabel:
  case CE_CheckBoxLabel:
  case CE_RadioButtonLabel:
  case CE_TabBarTabLabel:
  case CE_HeaderLabel: {
    // Text in the scheme's button text colour, drawn from a copy of the option of its own type
    // (the option classes have no virtual destructor).
    auto Draw = [&](auto Copy) {
      const QColor Text = SchemeQColor(scBtnText);
      Copy.palette.setColor(QPalette::ButtonText, Text);
      Copy.palette.setColor(QPalette::WindowText, Text);
      Copy.palette.setColor(QPalette::Disabled, QPalette::ButtonText, SchemeQColor(scGrayText));
      Copy.palette.setColor(QPalette::Disabled, QPalette::WindowText, SchemeQColor(scGrayText));
      QProxyStyle::drawControl(E, &Copy, P, W);
    };
    // The casts are tried in order; an option of none of these types falls through to the base
    // style with its palette unchanged.
    if (auto *B = qstyleoption_cast<const QStyleOptionButton *>(Opt)) return Draw(*B);
    if (auto *T = qstyleoption_cast<const QStyleOptionToolButton *>(Opt)) return Draw(*T);
    if (auto *Tab = qstyleoption_cast<const QStyleOptionTab *>(Opt)) return Draw(*Tab);
    if (auto *H = qstyleoption_cast<const QStyleOptionHeader *>(Opt)) return Draw(*H);
    break;
  }
  default: break;
  }
  QProxyStyle::drawControl(E, Opt, P, W);
}

void TTBXZerbGrayTheme::DrawComboBox(const QStyleOptionComplex *Opt, QPainter *P, const QWidget *W) const {
  const TColorScheme &S = ColorScheme();
  const QRect Whole = Opt->rect;
  QRect R = Whole;
  Frame3D(*P, R, S[scBtnShadow], S[scBtnHighlight], true);
  Frame3D(*P, R, S[scBase], S[scBase], true);
  const QRect Arrow = QProxyStyle::subControlRect(CC_ComboBox, Opt, SC_ComboBoxArrow, W);
  // The button spans from the arrow's left to one pixel inside the right edge: right 99 and arrow
  // left 80 give 18; an invalid arrow rect gives 0, no button and a full-width field.
  const int ButtonW = Arrow.isValid() ? Whole.right() - 1 - Arrow.left() : 0;
  if (Opt->state & State_Enabled) PlainFill(*P, R.adjusted(0, 0, -ButtonW, 0), S[scWindow]);
  if (ButtonW > 0) {
    // The drop-down button fills the right end inside the border.
    QRect B(Whole.right() - 1 - ButtonW + 1, Whole.top() + 2, ButtonW, Whole.height() - 4);
    const bool Pressed = (Opt->state & State_Sunken) && (Opt->activeSubControls & SC_ComboBoxArrow);
    const bool Hot = (Opt->state & State_MouseOver) && (Opt->state & State_Enabled);
    // A sunken one-pixel bevel, then the gradient face inside it.
    Frame3D(*P, B, S[scBtnShadow], S[scBtnHighlight], true);
    GradientFill(*P, B, EditButtonGradient(S, Pressed, Hot), true);
    // No options, so an enabled arrow takes clMenuText and a disabled one scGrayText.
    TGrayItem I = ItemOf(Opt, VT_POPUPMENU, 0);
    const auto Pts = DropDownArrowPoints(TRect{B.left(), B.top(), B.left() + B.width(), B.top() + B.height()}, Pressed);
    FilledTriangle(*P, {Pts[0].X, Pts[0].Y}, {Pts[1].X, Pts[1].Y}, {Pts[2].X, Pts[2].Y}, DropDownArrowColor(I, S));
  }
  // The focused box (editable or not) has a ring in the highlight colour just inside its
  // outline, over the field and the button, as a focused push button has.
  if (Opt->state & State_HasFocus) {
    const QRect In = Whole.adjusted(1, 1, -1, -1);
    // A box too small for a ring is left without one.
    if (In.width() < 2 || In.height() < 2) return;
    const QColor C = SchemeQColor(scHighlight);
    P->fillRect(In.left(), In.top(), In.width(), 1, C);
    P->fillRect(In.left(), In.bottom(), In.width(), 1, C);
    P->fillRect(In.left(), In.top(), 1, In.height(), C);
    P->fillRect(In.right(), In.top(), 1, In.height(), C);
  }
}

void TTBXZerbGrayTheme::DrawSpinBox(const QStyleOptionComplex *Opt, QPainter *P, const QWidget *W) const {
  const TColorScheme &S = ColorScheme();
  QRect R = Opt->rect;
  Frame3D(*P, R, S[scBtnShadow], S[scBtnHighlight], true);
  Frame3D(*P, R, S[scBase], S[scBase], true);
  const bool Enabled = Opt->state & State_Enabled;
  if (Enabled) PlainFill(*P, R, S[scWindow]);
  const QRect Up = QProxyStyle::subControlRect(CC_SpinBox, Opt, SC_SpinBoxUp, W);
  const QRect Down = QProxyStyle::subControlRect(CC_SpinBox, Opt, SC_SpinBoxDown, W);
  const TColor Glyph = Enabled ? clMenuText : S[scBtnShadow];
  const bool Sunken = Opt->state & State_Sunken;
  for (int Half = 0; Half < 2; ++Half) {
    // Each half is clipped to the area inside the border and skipped when nothing is left.
    const QRect H = (Half == 0 ? Up : Down).intersected(R);
    if (H.isEmpty()) continue;
    if (Enabled) GradientFill(*P, H, BarFaceGradient(S), true);
    const bool Pressed = Sunken && (Opt->activeSubControls & (Half == 0 ? SC_SpinBoxUp : SC_SpinBoxDown));
    // A pressed half moves its glyph one pixel right and down.
    const int cx = H.left() + H.width() / 2 + (Pressed ? 1 : 0), cy = H.top() + H.height() / 2 + (Pressed ? 1 : 0);
    if (Half == 0) FilledTriangle(*P, {cx - 2, cy + 1}, {cx + 2, cy + 1}, {cx, cy - 1}, Glyph);
    else FilledTriangle(*P, {cx - 2, cy - 1}, {cx + 2, cy - 1}, {cx, cy + 1}, Glyph);
  }
}

void TTBXZerbGrayTheme::drawComplexControl(ComplexControl C, const QStyleOptionComplex *Opt, QPainter *P,
                                           const QWidget *W) const {
  if (!IsSystemLook() && C == CC_ScrollBar)
    if (auto *Slider = qstyleoption_cast<const QStyleOptionSlider *>(Opt)) {
      // This style is passed as Base, so sub-control rectangles go through the proxy and on to the
      // base style.
      PaintScrollBar(*P, *Slider, *this, W);
      return;
    }
  // Combo and spin boxes use their own painters; all other complex controls, and the system look,
  // go to the base style.
  if (!IsSystemLook() && C == CC_ComboBox) return DrawComboBox(Opt, P, W);
  if (!IsSystemLook() && C == CC_SpinBox) return DrawSpinBox(Opt, P, W);
  QProxyStyle::drawComplexControl(C, Opt, P, W);
}
