// Tests of the gray style: the colour decision tables, and rendered toolbars, menus, buttons and
// scroll bars in the scheme and in the system look.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>
#include <QTest>
#include <QTabBar>
#include <QToolBar>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <memory>

#include "SchemeScope.h"
#include "controls/GrayTheme.h"
#include "controls/SchemeForm.h"
#include "controls/TBXZerbGrayTheme.h"

namespace {
// Starts from the startup scheme and rebuilds it around the given base colour, passing an empty
// set as the third argument, so every slot is derived from that one colour.
TColorScheme SchemeOf(TColor Base) {
  TColorScheme S = StartupColorScheme();
  BuildColorScheme(S, Base, {});
  return S;
}
// Built once, when the program starts, and shared read-only by the table tests. Its scBase shows
// up as (214, 230, 245) in the rendered checks below, which is why the pixel tests can compare it
// against literal colours.
const TColorScheme Default = SchemeOf(0xF5E6D6);

// A widget rendered with a style into an image.
QImage Render(QWidget &W, QStyle *Style) {
  // A style set on a widget does not pass to its existing children in Qt, so the loop below hands
  // the style to every descendant as well. Without it, child widgets would keep the application
  // style and the two renders could not be compared.
  W.setStyle(Style);
  for (QWidget *C : W.findChildren<QWidget *>()) C->setStyle(Style);
  W.ensurePolished();
  // Both renders are converted to RGB32, so QImage equality compares pixels only and not the
  // formats grab happens to return.
  return W.grab().toImage().convertToFormat(QImage::Format_RGB32);
}
} // namespace

// Each case builds an item from a view type, option bits, an enabled flag and a hover kind. The
// expected value is a scheme slot, so the table checks which slot is chosen, not a literal colour.
TEST(GrayTheme, ItemTextColourTable) {
  const TColorScheme &S = Default;
  struct Case {
    const char *Name;
    TGrayItem I;
    TSchemeSlot Slot;
  };
  auto Item = [](uint32_t VT, uint32_t Opt, bool En, THover H) {
    TGrayItem I;
    I.ViewType = VT;
    I.Options = Opt;
    I.Enabled = En;
    I.Hover = H;
    return I;
  };
  // A disabled item under keyboard hover is the one disabled case that gets scBtnShadow, and only
  // when it is not toolbar-style; every other disabled case is scGrayText. A menu-bar item without
  // IO_APPACTIVE reads grey, while the same item with it reads scMenuText.
  const Case Cases[] = {
      {"toolbar button", Item(VT_NORMALTOOLBAR, IO_TOOLBARSTYLE, true, hoMouse), scBtnText},
      {"toolbar-style in a menu bar, hot", Item(VT_MENUBAR, IO_TOOLBARSTYLE | IO_APPACTIVE, true, hoMouse),
       scHighlightText},
      {"menu item hot", Item(VT_POPUPMENU, 0, true, hoKeyboard), scHighlightText},
      {"menu bar item, inactive window", Item(VT_MENUBAR, 0, true, hoNone), scGrayText},
      {"menu bar item, active window", Item(VT_MENUBAR, IO_APPACTIVE, true, hoNone), scMenuText},
      {"menu item", Item(VT_POPUPMENU, 0, true, hoNone), scMenuText},
      {"disabled, mouse-hovered", Item(VT_POPUPMENU, 0, false, hoMouse), scGrayText},
      {"disabled, keyboard-hovered", Item(VT_POPUPMENU, 0, false, hoKeyboard), scBtnShadow},
      {"disabled, keyboard, toolbar-style", Item(VT_NORMALTOOLBAR, IO_TOOLBARSTYLE, false, hoKeyboard), scGrayText},
      {"disabled", Item(VT_POPUPMENU, 0, false, hoNone), scGrayText},
  };
  // The slot is looked up in the same scheme that is passed to the function, so a wrong slot fails
  // even when two slots happen to share a colour only by coincidence of the base.
  for (const Case &C : Cases) EXPECT_EQ(GetItemTextColor(C.I, S), S[C.Slot]) << C.Name;
}

TEST(GrayTheme, ViewBorderAndColourTables) {
  // Frame and Dlg are given different sizes so the table can tell which one a floating view takes:
  // resizable floating views get Frame (4, 4) and non-resizable ones get Dlg (3, 3).
  const TSize Frame{4, 4}, Dlg{3, 3};
  struct B {
    uint32_t VT;
    TSize Out;
  };
  // Docked toolbars, dock panels and list boxes get a fixed border of 2. Popup and chevron menus
  // get 3 whatever Frame and Dlg are, and a zero view type gets no border at all.
  for (B C : {B{VT_NORMALTOOLBAR | VT_FLOATING | VT_RESIZABLE, Frame}, B{VT_NORMALTOOLBAR | VT_FLOATING, Dlg},
              B{VT_DOCKPANEL | VT_FLOATING | VT_RESIZABLE, Frame}, B{VT_NORMALTOOLBAR, {2, 2}}, B{VT_DOCKPANEL, {2, 2}},
              B{VT_LISTBOX, {2, 2}}, B{VT_POPUPMENU, {3, 3}}, B{VT_CHEVRONMENU, {3, 3}}, B{0, {0, 0}}})
    EXPECT_EQ(GetViewBorder(C.VT, Frame, Dlg), C.Out) << std::hex << C.VT;

  const TColorScheme &S = Default;
  struct V {
    uint32_t VT;
    TSchemeSlot Slot;
  };
  // Menus take scMenu, list boxes and toolboxes take scWindow, and everything else falls back to
  // scBase. That includes a plain popup combined with the toolbar bit, so the popup bit alone does
  // not select the menu colour.
  for (V C : {V{VT_POPUPMENU, scMenu}, V{VT_CHEVRONMENU, scMenu}, V{VT_LISTBOX, scWindow}, V{VT_TOOLBOX, scWindow},
              V{VT_POPUP, scBase}, V{VT_NORMALTOOLBAR, scBase}, V{VT_POPUP | VT_TOOLBAR, scBase}, V{0, scBase}})
    EXPECT_EQ(GetViewColor(C.VT, S), S[C.Slot]) << std::hex << C.VT;
}

TEST(GrayTheme, GradientsFrameAndGripColours) {
  const TColorScheme &S = Default;
  EXPECT_EQ(GrayFrameColor(S), RGB(173, 189, 204));
  // These are the base (214, 230, 245) shifted by +16 and -16 per channel. On top, 245 + 16 clamps
  // to 255; at the bottom, 214 - 16 = 198, 230 - 16 = 214 and 245 - 16 = 229.
  EXPECT_EQ(ToolbarGradient(S), (TGradient{RGB(230, 246, 255), RGB(198, 214, 229)}));
  // blend(scMenu, scBtnShadow, 64) = (177, 193, 208) at the top of the menu bar.
  EXPECT_EQ(MenuBarGradient(S), (TGradient{RGB(177, 193, 208), 0xF5E6D6}));
  // 0xFFFFF6 is the colour that renders as scBtnHighlight (246, 255, 255) in the pixel tests. The
  // status bar therefore runs from the base down to the highlight, while the bar face runs from
  // the highlight to the darker 0xD5C6B6.
  EXPECT_EQ(StatusBarGradient(S), (TGradient{0xF5E6D6, 0xFFFFF6}));
  EXPECT_EQ(BarFaceGradient(S), (TGradient{0xFFFFF6, 0xD5C6B6}));

  struct F {
    bool Pushed, Hot;
    TGradient G;
  };
  // Hot brightens both ends, to pure white over the base. Pushed swaps the two ends, so a pushed
  // face runs dark at the top to light at the bottom, and a pushed hot face runs base to white.
  for (F C : {F{false, false, {0xFFFFF6, 0xD5C6B6}}, F{false, true, {0xFFFFFF, 0xF5E6D6}},
              F{true, false, {0xD5C6B6, 0xFFFFF6}}, F{true, true, {0xF5E6D6, 0xFFFFFF}}})
    EXPECT_EQ(ButtonFaceGradient(S, C.Pushed, C.Hot), C.G) << C.Pushed << C.Hot;

  // The normal header uses the highlight over the toolbar's top colour, hot uses the highlight
  // over the base, and pressed reuses the toolbar gradient unchanged.
  EXPECT_EQ(HeaderGradient(S, hsNormal), (TGradient{0xFFFFF6, RGB(230, 246, 255)}));
  EXPECT_EQ(HeaderGradient(S, hsHot), (TGradient{0xFFFFF6, 0xF5E6D6}));
  EXPECT_EQ(HeaderGradient(S, hsPressed), (TGradient{RGB(230, 246, 255), RGB(198, 214, 229)}));

  // Dock grip: shadow (166, 182, 197), light (246, 255, 255), blended with the base.
  auto Dock = GripDotPixels(S, false);
  // The first dock dot is the shadow blended into the base at weight 64. Both the formula and the
  // literal are checked, so the blend itself is pinned down as well as the table.
  EXPECT_EQ(Dock[0].Color, ColorBlend(0xF5E6D6, RGB(166, 182, 197), 64));
  EXPECT_EQ(Dock[0].Color, RGB(177, 193, 208));
  // Index 5 is a dot placed 2 pixels across, and it takes the light colour at weight 128, so the
  // grip alternates dark and light dots.
  EXPECT_EQ(Dock[5].Color, RGB(229, 241, 249)); // (2, 2): blend with light, 128
  EXPECT_EQ(Dock[5].DX, 2);
  auto Status = GripDotPixels(S, true);
  // The status-bar grip uses the scheme shadow with weights rising from 16 on the first dot to 64
  // on the fourth, so its dots fade toward one end.
  EXPECT_EQ(Status[0].Color, ColorBlend(0xF5E6D6, S[scBtnShadow], 16));
  EXPECT_EQ(Status[3].Color, ColorBlend(0xF5E6D6, S[scBtnShadow], 64));

  // With 11 steps the colour moves in tenths. Step 0 is the first colour, step 5 is half way (100,
  // 50, 10) / 2 = (50, 25, 5), and step 10 is exactly the second colour.
  EXPECT_EQ(GradientColorAt({clBlack, RGB(100, 50, 10)}, 0, 11), clBlack);
  EXPECT_EQ(GradientColorAt({clBlack, RGB(100, 50, 10)}, 5, 11), RGB(50, 25, 5));
  EXPECT_EQ(GradientColorAt({clBlack, RGB(100, 50, 10)}, 10, 11), RGB(100, 50, 10));
}

TEST(GrayTheme, CheckTickAndButtonLookTables) {
  const TColorScheme &S = Default;
  // Only the integer argument varies: 1 gives button text, 2 and 3 both give the shadow, and 5
  // gives the base colour.
  EXPECT_EQ(CheckTickColor(1, S), S[scBtnText]);
  EXPECT_EQ(CheckTickColor(2, S), S[scBtnShadow]);
  EXPECT_EQ(CheckTickColor(3, S), S[scBtnShadow]);
  EXPECT_EQ(CheckTickColor(5, S), S[scBase]);

  // Every item this helper makes carries IO_TOOLBARSTYLE, so the looks below are the toolbar-style
  // branch. Only pushed, selected, hover and view type change.
  auto Btn = [](bool Pushed, bool Sel, THover H, uint32_t VT = VT_NORMALTOOLBAR) {
    TGrayItem I;
    I.ViewType = VT;
    I.Options = IO_TOOLBARSTYLE;
    I.Pushed = Pushed;
    I.Selected = Sel;
    I.Hover = H;
    return I;
  };
  // Pushed wins over hover. The look is a dither whose second colour is the highlight and base
  // mixed half and half (weight 128), outlined in the darkest 3-D shadow.
  TButtonLook Pushed = ToolButtonLook(Btn(true, false, hoMouse), S);
  EXPECT_EQ(Pushed.Fill, fkDither);
  EXPECT_EQ(Pushed.Fill2, ColorBlend(S[scBtnHighlight], S[scBase], 128));
  EXPECT_EQ(Pushed.Outline, S[sc3DDkShadow]);
  // A checked but idle button gets a plain fill in the info background colour.
  TButtonLook Checked = ToolButtonLook(Btn(false, true, hoNone), S);
  EXPECT_EQ(Checked.Fill, fkPlain);
  EXPECT_EQ(Checked.Fill1, S[scInfoBk]);
  // Mouse hover without pushing dithers from the base, and the outline is the shadow blended
  // toward the base at 192.
  TButtonLook Hot = ToolButtonLook(Btn(false, false, hoMouse), S);
  EXPECT_EQ(Hot.Fill, fkDither);
  EXPECT_EQ(Hot.Fill1, S[scBase]);
  EXPECT_EQ(Hot.Outline, ColorBlend(S[scBtnShadow], S[scBase], 192));
  // An idle, unchecked button must equal a default-constructed look, so any fill or outline set in
  // that case fails the comparison.
  EXPECT_EQ(ToolButtonLook(Btn(false, false, hoNone), S), TButtonLook{});
  // The same hover on a menu bar gives a plain highlight fill instead of the dither used on
  // toolbars.
  TButtonLook MenuBar = ToolButtonLook(Btn(false, false, hoMouse, VT_MENUBAR), S);
  EXPECT_EQ(MenuBar.Fill, fkPlain);
  EXPECT_EQ(MenuBar.Fill1, S[scHighlight]);
  // With the raw view type 0x1201 the hot look becomes a gradient whose first colour is
  // scBtnHighlight shifted by 32.
  TButtonLook Own = ToolButtonLook(Btn(false, false, hoMouse, 0x1201), S);
  EXPECT_EQ(Own.Fill, fkGradient);
  EXPECT_EQ(Own.Fill1, ColorShift(S[scBtnHighlight], 32));

  // The item is changed step by step, so each check inherits the earlier settings. The two
  // disabled cases keep IO_SUBMENUITEM and differ only in the hover kind: mouse gives the frame
  // colour, keyboard gives the shadow.
  TGrayItem Sub;
  Sub.Options = IO_SUBMENUITEM;
  EXPECT_EQ(SubmenuArrowColor(Sub, S), S[scMenuText]);
  Sub.Hover = hoMouse;
  EXPECT_EQ(SubmenuArrowColor(Sub, S), S[scHighlightText]);
  Sub.Enabled = false;
  EXPECT_EQ(SubmenuArrowColor(Sub, S), GrayFrameColor(S));
  Sub.Hover = hoKeyboard;
  EXPECT_EQ(SubmenuArrowColor(Sub, S), S[scBtnShadow]);
}

TEST(GrayThemeStyle, RendersToolbarMenuHighlightAndScrollThumb) {
  // The rendered expectations in this test assume the scheme built from 0xF5E6D6 is the current
  // one while Scope lives.
  TSchemeScope Scope(0xF5E6D6);
  // The theme wraps a freshly created Fusion style. Controls the theme does not draw itself are
  // left to that base.
  auto Style = std::make_unique<TTBXZerbGrayTheme>(QStyleFactory::create("Fusion"));
  EXPECT_EQ(Style->objectName(), QString("ZerbGray"));

  // Toolbar background: shift(+16) at the top row, shift(-16) at the bottom row.
  QImage Img(40, 20, QImage::Format_RGB32);
  // Filling with black first means any pixel the style leaves unpainted stays black and fails the
  // colour checks.
  Img.fill(Qt::black);
  {
    QPainter P(&Img);
    QStyleOptionToolBar Opt;
    Opt.rect = Img.rect();
    Opt.state = QStyle::State_Enabled | QStyle::State_Horizontal;
    Style->drawControl(QStyle::CE_ToolBar, &Opt, &P);
  }
  // The middle column is sampled on the first and last of the 20 rows. This shows that the toolbar
  // gradient spans the full height with the ±16 colours from the table test.
  EXPECT_EQ(Img.pixelColor(20, 0), QColor(230, 246, 255));
  EXPECT_EQ(Img.pixelColor(20, 19), QColor(198, 214, 229));

  // A highlighted menu item is filled with scHighlight (114, 130, 145).
  Img.fill(Qt::black);
  {
    QPainter P(&Img);
    QStyleOptionMenuItem Opt;
    Opt.rect = Img.rect();
    Opt.state = QStyle::State_Enabled | QStyle::State_Selected;
    Opt.menuItemType = QStyleOptionMenuItem::Normal;
    Opt.text = "";
    Opt.maxIconWidth = 0;
    Style->drawControl(QStyle::CE_MenuItem, &Opt, &P);
  }
  // The point (38, 1) lies near the right end of the item, away from any text or icon column, so
  // it only sees the highlighted background.
  EXPECT_EQ(Img.pixelColor(38, 1), QColor(114, 130, 145));

  // The scroll-bar thumb of a vertical bar runs left to right from highlight to face dark.
  QScrollBar Bar(Qt::Vertical);
  Bar.setRange(0, 100);
  // With range 0–100 and a page step of 50, the thumb is a large part of the track. That keeps it
  // wide enough for the three samples below.
  Bar.setPageStep(50);
  Bar.resize(16, 200);
  Bar.setStyle(Style.get());
  QImage Grab = Bar.grab().toImage();
  // The option is filled in with the bar's own values, so subControlRect returns the same thumb
  // rectangle the style painted in the grab.
  QStyleOptionSlider SO;
  SO.initFrom(&Bar);
  SO.orientation = Qt::Vertical;
  SO.minimum = 0;
  SO.maximum = 100;
  SO.pageStep = 50;
  SO.sliderPosition = SO.sliderValue = 0;
  QRect Thumb = Style->subControlRect(QStyle::CC_ScrollBar, &SO, QStyle::SC_ScrollBarSlider, &Bar);
  // Six pixels is the least that keeps left, left + 2 and right - 2 inside the thumb and apart
  // from one another.
  ASSERT_GT(Thumb.width(), 6);
  const int Y = Thumb.center().y();
  EXPECT_EQ(Grab.pixelColor(Thumb.left(), Y), QColor(166, 182, 197));      // outer frame
  EXPECT_EQ(Grab.pixelColor(Thumb.left() + 2, Y), QColor(246, 255, 255));  // gradient start
  EXPECT_EQ(Grab.pixelColor(Thumb.right() - 2, Y), QColor(182, 198, 213)); // gradient end
  // Detaches the bar from the theme, so it goes back to the application style before the test
  // ends.
  Bar.setStyle(nullptr);
}

TEST(GrayThemeStyle, SystemLookRendersExactlyAsTheBaseStyle) {
  // Built from clBtnFace, the scheme is the system look. In that look the theme must hand every
  // control to its Fusion base untouched.
  TSchemeScope Scope(clBtnFace);
  auto Themed = std::make_unique<TTBXZerbGrayTheme>(QStyleFactory::create("Fusion"));
  std::unique_ptr<QStyle> Plain(QStyleFactory::create("Fusion"));

  // Two forms are built by the same code, so any pixel difference comes from the style alone. The
  // form holds a menu bar, a button, a tree with a header, a tab bar, a splitter and a status bar.
  auto MakeForm = [] {
    auto Form = std::make_unique<QWidget>();
    Form->resize(300, 200);
    auto *Bar = new QMenuBar(Form.get());
    Bar->addMenu("&File");
    Bar->setGeometry(0, 0, 300, 22);
    auto *Button = new QPushButton("OK", Form.get());
    Button->setGeometry(10, 30, 80, 26);
    auto *Tree = new QTreeWidget(Form.get());
    Tree->setGeometry(10, 60, 200, 100);
    Tree->setHeaderLabels({"Title"});
    auto *Tabs = new QTabBar(Form.get());
    Tabs->addTab("One");
    Tabs->addTab("Two");
    Tabs->setGeometry(100, 30, 150, 26);
    auto *Split = new QSplitter(Form.get());
    Split->addWidget(new QWidget);
    Split->addWidget(new QWidget);
    Split->setGeometry(220, 60, 70, 100);
    auto *Status = new QStatusBar(Form.get());
    Status->setGeometry(0, 170, 300, 24);
    return Form;
  };
  auto A = MakeForm(), B = MakeForm();
  QImage WithTheme = Render(*A, Themed.get());
  QImage WithBase = Render(*B, Plain.get());
  // An exact image comparison: a single differing pixel anywhere on the form fails the test.
  EXPECT_TRUE(WithTheme == WithBase);
  // Destroys both forms explicitly while the two styles they use still exist.
  A.reset();
  B.reset();
}

TEST(GrayThemeStyle, SchemeChangesTheRenderAndBackAgain) {
  auto Themed = std::make_unique<TTBXZerbGrayTheme>(QStyleFactory::create("Fusion"));
  QPushButton Button("OK");
  Button.resize(80, 26);
  // The global scheme is saved by hand here and put back at the end, because this test switches it
  // twice.
  TColorScheme Saved = ColorScheme();
  BuildColorScheme(0xF5E6D6);
  QImage Schemed = Render(Button, Themed.get());
  // Released face: scBtnHighlight at the top of the face, one pixel inside the outline.
  EXPECT_EQ(Schemed.pixelColor(40, 1), QColor(246, 255, 255));
  EXPECT_EQ(Schemed.pixelColor(40, 24), QColor(182, 198, 213));
  // Switching to the system scheme must change the render. This shows that the theme reads the
  // scheme each time it paints instead of keeping the first one.
  BuildColorScheme(clBtnFace);
  QImage System = Render(Button, Themed.get());
  EXPECT_FALSE(System == Schemed);
  ColorScheme() = Saved;
  Button.setStyle(nullptr);
}

TEST(GrayThemeStyle, MenuCheckTickShowsOnTheInfoBackgroundInDarkSchemes) {
  // A dark base colour, (40, 60, 120), is used for this test.
  TSchemeScope Scope(RGB(40, 60, 120));
  auto Style = std::make_unique<TTBXZerbGrayTheme>(QStyleFactory::create("Fusion"));
  QImage Img(120, 24, QImage::Format_RGB32);
  // Red marks unpainted pixels. Neither colour that is counted below is red, so untouched pixels
  // never add to a count.
  Img.fill(Qt::red);
  {
    QPainter P(&Img);
    QStyleOptionMenuItem Opt;
    Opt.rect = Img.rect();
    Opt.state = QStyle::State_Enabled;
    Opt.menuItemType = QStyleOptionMenuItem::Normal;
    Opt.checkType = QStyleOptionMenuItem::NonExclusive;
    Opt.checked = true;
    Opt.text = "Checked";
    Style->drawControl(QStyle::CE_MenuItem, &Opt, &P);
  }
  // Only the left 24 × 24 square, where the check mark sits, is scanned. More than 50
  // info-background pixels and more than 5 black ones pass for any tick shape that is drawn on
  // that background.
  int InfoBk = 0, InfoText = 0;
  for (int Y = 0; Y < 24; ++Y)
    for (int X = 0; X < 24; ++X) {
      InfoBk += Img.pixelColor(X, Y) == QColor(255, 255, 225);
      InfoText += Img.pixelColor(X, Y) == QColor(0, 0, 0);
    }
  EXPECT_GT(InfoBk, 50);
  EXPECT_GT(InfoText, 5);
}

TEST(GrayTheme, DropDownArrowAndEditButtonTables) {
  const TColorScheme &S = Default;
  TGrayItem I;
  I.Options = IO_TOOLBARSTYLE;
  // The toolbar-style and menu cases return the fixed colours clBtnText and clMenuText, not scheme
  // slots. Only the disabled case reads the scheme's grey.
  EXPECT_EQ(DropDownArrowColor(I, S), clBtnText);
  I.Options = 0;
  EXPECT_EQ(DropDownArrowColor(I, S), clMenuText);
  // Options is still 0 from the line above, so this is the disabled menu case.
  I.Enabled = false;
  EXPECT_EQ(DropDownArrowColor(I, S), S[scGrayText]);

  // In the 16 × 20 rect the centre is (8, 9). The base of the arrow runs from x 6 to x 10 on row
  // 9, and the tip sits 2 rows below at (8, 11).
  auto P = DropDownArrowPoints(Rect(0, 0, 16, 20), false); // x = 8, y = 9
  EXPECT_EQ(P[0], (TPoint{6, 9}));
  EXPECT_EQ(P[1], (TPoint{10, 9}));
  EXPECT_EQ(P[2], (TPoint{8, 11}));
  P = DropDownArrowPoints(Rect(0, 0, 16, 20), true);
  // When pushed, the whole arrow moves one pixel right and one down, so the tip lands at (9, 12).
  EXPECT_EQ(P[2], (TPoint{9, 12}));

  // Released and hot match the button-face table. Pushed and hot, though, gives the pushed
  // gradient without the hot brightening: 0xD5C6B6 over the highlight.
  EXPECT_EQ(EditButtonGradient(S, false, false), (TGradient{0xFFFFF6, 0xD5C6B6}));
  EXPECT_EQ(EditButtonGradient(S, false, true), (TGradient{0xFFFFFF, 0xF5E6D6}));
  EXPECT_EQ(EditButtonGradient(S, true, true), (TGradient{0xD5C6B6, 0xFFFFF6}));
}

TEST(GrayThemeStyle, ComboBoxFieldAndButton) {
  TSchemeScope Scope(0xF5E6D6);
  auto Style = std::make_unique<TTBXZerbGrayTheme>(QStyleFactory::create("Fusion"));
  QComboBox Box;
  Box.addItem("cat");
  Box.resize(120, 24);
  Box.setStyle(Style.get());
  QImage Img = Box.grab().toImage();
  // In the 120-pixel-wide box, (0, 0) is the outer outline, (1, 1) the base-coloured ring inside
  // it, and (40, 3) the edit field. The point (117, 3) falls inside the drop-down button near the
  // right edge.
  EXPECT_EQ(Img.pixelColor(0, 0), QColor(166, 182, 197));  // scBtnShadow
  EXPECT_EQ(Img.pixelColor(1, 1), QColor(214, 230, 245));  // scBase ring
  EXPECT_EQ(Img.pixelColor(40, 3), QColor(255, 255, 255)); // scWindow field
  // The button's face starts at scBtnHighlight under its frame line.
  EXPECT_EQ(Img.pixelColor(117, 3), QColor(246, 255, 255));
  // Detaches the box from the theme before the style object is destroyed at scope end.
  Box.setStyle(nullptr);
}

TEST(GrayThemeStyle, PopupFrameStatusBarHeaderToolButtonAndSplitterPixels) {
  TSchemeScope Scope(0xF5E6D6);
  auto Style = std::make_unique<TTBXZerbGrayTheme>(QStyleFactory::create("Fusion"));
  // The helper paints onto a black image and ends the painter before returning it, so the copy
  // holds the finished painting. The size defaults to 40 × 20.
  auto Draw = [&](auto &&Paint, QSize Size = {40, 20}) {
    QImage Img(Size, QImage::Format_RGB32);
    Img.fill(Qt::black);
    QPainter P(&Img);
    Paint(P, Img.rect());
    P.end();
    return Img;
  };
  // Popup frame: blend(scBtnShadow, black, 127), then the menu colour inside.
  QImage Frame = Draw([&](QPainter &P, QRect R) {
    QStyleOptionFrame O;
    O.rect = R;
    O.state = QStyle::State_Enabled;
    Style->drawPrimitive(QStyle::PE_FrameMenu, &O, &P);
  });
  // The corner pixel is the shadow darkened toward black. One pixel in, the fill is (214, 230,
  // 245).
  EXPECT_EQ(Frame.pixelColor(0, 0), QColor(82, 90, 97));
  EXPECT_EQ(Frame.pixelColor(1, 1), QColor(214, 230, 245));

  // Header section, pressed: raised frame, then shift(+16) down to shift(-16).
  QImage Header = Draw([&](QPainter &P, QRect R) {
    QStyleOptionHeader O;
    O.rect = R;
    O.state = QStyle::State_Enabled | QStyle::State_Sunken;
    Style->drawControl(QStyle::CE_HeaderSection, &O, &P);
  });
  // Pressed still gets a raised frame: highlight on row 0 and shadow on row 19. Rows 1 and 18
  // carry the ±16 gradient, the same colours as the toolbar.
  EXPECT_EQ(Header.pixelColor(5, 0), QColor(246, 255, 255));
  EXPECT_EQ(Header.pixelColor(5, 19), QColor(166, 182, 197));
  EXPECT_EQ(Header.pixelColor(5, 1), QColor(230, 246, 255));
  EXPECT_EQ(Header.pixelColor(5, 18), QColor(198, 214, 229));

  // A hovered tool button: a checkerboard of scBase and blend(scBtnHighlight, scBase, 192).
  QImage Tool = Draw([&](QPainter &P, QRect R) {
    QStyleOptionToolButton O;
    O.rect = R;
    O.state = QStyle::State_Enabled | QStyle::State_MouseOver;
    Style->drawPrimitive(QStyle::PE_PanelButtonTool, &O, &P);
  });
  // Mixed is worked out with the same blend the theme uses, so only the choice of colours and
  // weight is checked. Neighbouring pixels (10, 10) and (11, 10) alternate, and the edge pixel at
  // x 0 takes the blended outline.
  const QColor Base(214, 230, 245), Mixed = ToQColor(ColorBlend(0xFFFFF6, 0xF5E6D6, 192));
  EXPECT_EQ(Tool.pixelColor(10, 10), Base);
  EXPECT_EQ(Tool.pixelColor(11, 10), Mixed);
  EXPECT_EQ(Tool.pixelColor(0, 10), ToQColor(ColorBlend(0xC5B6A6, 0xF5E6D6, 192)));

  // Splitter between side-by-side widgets: left to right, highlight to face dark.
  QImage Split = Draw(
      [&](QPainter &P, QRect R) {
        QStyleOption O;
        O.rect = R;
        O.state = QStyle::State_Enabled | QStyle::State_Horizontal;
        Style->drawControl(QStyle::CE_Splitter, &O, &P);
      },
      QSize(6, 30));
  // The 6-pixel-wide splitter is sampled at x 0 and x 5 on its middle row, which shows the
  // gradient running across the handle, not down it.
  EXPECT_EQ(Split.pixelColor(0, 15), QColor(246, 255, 255));
  EXPECT_EQ(Split.pixelColor(5, 15), QColor(182, 198, 213));

  // Status bar: scBtnShadow and scBtnHighlight lines on top of a base-to-highlight gradient.
  QWidget Host;
  // The status bar is placed in a host widget and grabbed on its own. Row 0 is the shadow line,
  // row 1 the highlight line, and row 23, the last row, is the highlight end of the gradient.
  auto *Status = new QStatusBar(&Host);
  Status->setStyle(Style.get());
  Status->setGeometry(0, 0, 200, 24);
  QImage Bar = Status->grab().toImage();
  EXPECT_EQ(Bar.pixelColor(100, 0), QColor(166, 182, 197));
  EXPECT_EQ(Bar.pixelColor(100, 1), QColor(246, 255, 255));
  EXPECT_EQ(Bar.pixelColor(100, 23), QColor(246, 255, 255));
  // Detaches the status bar before Host and the style go out of scope.
  Status->setStyle(nullptr);
}

TEST(GrayThemeStyle, MenuScrollerAndSplitButtonPart) {
  TSchemeScope Scope(0xF5E6D6);
  auto Style = std::make_unique<TTBXZerbGrayTheme>(QStyleFactory::create("Fusion"));
  QImage Img(60, 12, QImage::Format_RGB32);
  Img.fill(Qt::black);
  {
    QPainter P(&Img);
    QStyleOptionMenuItem O;
    O.rect = Img.rect();
    // State_DownArrow selects the down scroller. Its arrow is expected in black near the middle of
    // the 60-pixel width, at (30, 5).
    O.state = QStyle::State_Enabled | QStyle::State_DownArrow;
    Style->drawControl(QStyle::CE_MenuScroller, &O, &P);
  }
  EXPECT_EQ(Img.pixelColor(0, 0), QColor(240, 240, 240)); // the button face corner
  EXPECT_EQ(Img.pixelColor(5, 5), QColor(214, 230, 245)); // scBase inside
  // Along the top edge at x 10, white is blended with 0xC5B6A6 at 64.
  EXPECT_EQ(Img.pixelColor(10, 0), ToQColor(ColorBlend(clWhite, 0xC5B6A6, 64)));
  EXPECT_EQ(Img.pixelColor(30, 5), QColor(0, 0, 0)); // the arrow

  QImage Split(12, 20, QImage::Format_RGB32);
  Split.fill(Qt::black);
  {
    QPainter P(&Split);
    QStyleOptionToolButton O;
    O.rect = Split.rect();
    O.state = QStyle::State_Enabled | QStyle::State_MouseOver;
    // The drop-down part of a hovered split button is drawn into a 12 × 20 image. The top-right
    // pixel (11, 0) stays black, because the corner is cut there.
    Style->drawPrimitive(QStyle::PE_IndicatorButtonDropDown, &O, &P);
  }
  // The part reaches one pixel further left, so its top edge starts at x 0 (left corner
  // cut by 1); the right corner keeps its cut of 2.
  EXPECT_EQ(Split.pixelColor(0, 0), ToQColor(ColorBlend(0xC5B6A6, 0xF5E6D6, 192)));
  EXPECT_EQ(Split.pixelColor(11, 0), QColor(0, 0, 0));
  EXPECT_EQ(Split.pixelColor(1, 1), QColor(214, 230, 245));
}

TEST(GrayThemeStyle, MenuBarLabelsReadAsEnabledAndOnlyDisabledOnesAreGrey) {
  TSchemeScope Scope(0xF5E6D6);
  // Each pass builds a fresh bar with one menu. The darkest pixel is measured as the sum of its
  // three channels.
  auto Style = std::make_unique<TTBXZerbGrayTheme>(QStyleFactory::create("Fusion"));
  // The menu bar never reports the window's active state to the style: its labels are drawn
  // in the menu text colour (14, 30, 45) unless their menu is disabled.
  for (const bool enabled : {true, false}) {
    QMenuBar Bar;
    QMenu *m = Bar.addMenu("WWWW");
    m->setEnabled(enabled);
    Bar.resize(200, 24);
    const QImage Img = Render(Bar, Style.get());
    int darkest = 255 * 3;
    for (int y = 0; y < Img.height(); ++y)
      for (int x = 0; x < Img.width(); ++x) {
        const QColor c = Img.pixelColor(x, y);
        darkest = std::min(darkest, c.red() + c.green() + c.blue());
      }
    // The bounds allow 30 on the channel sum for anti-aliasing. An enabled label must reach 14 +
    // 30 + 45 + 30 = 119 or darker; a disabled one must stay at 114 + 130 + 145 - 30 = 359 or
    // lighter.
    if (enabled) EXPECT_LE(darkest, 14 + 30 + 45 + 30) << "an enabled label in the menu text colour";
    else EXPECT_GE(darkest, 114 + 130 + 145 - 30) << "a disabled label in the grey text colour";
  }
}

// A keyboard user sees which button has the focus and which one Enter presses: the default
// button has a doubled outline in the darker shadow colour, the focused one a ring in the
// highlight colour inside it; a disabled button is never marked as the default.
TEST(GrayThemeStyle, FocusedAndDefaultPushButtonsAreMarked) {
  TSchemeScope Scope(0xF5E6D6);
  auto Style = std::make_unique<TTBXZerbGrayTheme>(QStyleFactory::create("Fusion"));
  // Only Enabled and HasFocus are set in the state; default and menu are passed as button
  // features. The panel is painted into an 80 × 26 image.
  const auto Draw = [&](bool Default, bool Focused, bool Enabled, bool Menu) {
    QImage Img(80, 26, QImage::Format_RGB32);
    Img.fill(Qt::black);
    {
      QPainter P(&Img);
      QStyleOptionButton Opt;
      Opt.rect = Img.rect();
      Opt.state = (Enabled ? QStyle::State_Enabled : QStyle::State_None) |
                  (Focused ? QStyle::State_HasFocus : QStyle::State_None);
      if (Default) Opt.features |= QStyleOptionButton::DefaultButton;
      if (Menu) Opt.features |= QStyleOptionButton::HasMenu;
      Style->drawPrimitive(QStyle::PE_PanelButtonCommand, &Opt, &P);
    }
    return Img;
  };
  const QColor Dark = SchemeQColor(sc3DDkShadow), Highlight = SchemeQColor(scHighlight);
  // One pixel inside the outline (the default ring) and two pixels inside (the focus ring), on
  // each of the four sides.
  const QPoint Ring1[] = {{40, 1}, {1, 13}, {78, 13}, {40, 24}};
  const QPoint Ring2[] = {{40, 2}, {2, 13}, {77, 13}, {40, 23}};
  struct TCase {
    const char *Name;
    bool Default, Focused, Enabled;
  };
  const TCase Cases[] = {{"plain", false, false, true},
                         {"default", true, false, true},
                         {"focused", false, true, true},
                         {"focused default", true, true, true},
                         {"disabled default", true, false, false}};
  for (const bool Menu : {false, true}) {
    // A plain button with the same menu feature is the reference for every case, so the arrow area
    // of a menu button does not count as a mark.
    const QImage Plain = Draw(false, false, true, Menu);
    for (const TCase &C : Cases) {
      const std::string Name = std::string(C.Name) + (Menu ? " with a menu" : "");
      const QImage Img = Draw(C.Default, C.Focused, C.Enabled, Menu);
      // A disabled button never shows the default mark, even with DefaultButton set.
      const bool DefaultMark = C.Default && C.Enabled;
      for (const QPoint At : Ring1) {
        // This checks that the plain reference does not already show the mark colour at that
        // point. Otherwise the comparison below could pass without any mark being drawn.
        EXPECT_NE(Plain.pixelColor(At), Dark);
        EXPECT_EQ(Img.pixelColor(At), DefaultMark ? Dark : Plain.pixelColor(At))
            << Name << " " << At.x() << "," << At.y();
      }
      for (const QPoint At : Ring2) {
        EXPECT_NE(Plain.pixelColor(At), Highlight);
        EXPECT_EQ(Img.pixelColor(At), C.Focused ? Highlight : Plain.pixelColor(At))
            << Name << " " << At.x() << "," << At.y();
      }
      // The outline itself darkens on the default button.
      EXPECT_EQ(Img.pixelColor(40, 0), DefaultMark ? Dark : SchemeQColor(scBtnShadow)) << Name;
    }
  }
}

// The same marks on live buttons: Tab moves the focus ring from one button to the next, and the
// default button keeps its outline while another one has the focus.
TEST(GrayThemeStyle, TabMovesTheFocusMarkBetweenLiveButtons) {
  TSchemeScope Scope(0xF5E6D6);
  auto Style = std::make_unique<TTBXZerbGrayTheme>(QStyleFactory::create("Fusion"));
  QDialog Dialog;
  auto *Ok = new QPushButton("OK", &Dialog);
  auto *Other = new QPushButton("Other", &Dialog);
  // Auto-default is turned off on both buttons, because in a dialog an auto-default button becomes
  // the default when it gets the focus. That would move the mark and mix up the two checks.
  Ok->setAutoDefault(false);
  Other->setAutoDefault(false);
  Ok->setDefault(true);
  Ok->setGeometry(10, 10, 80, 26);
  Other->setGeometry(100, 10, 80, 26);
  Dialog.resize(200, 50);
  Dialog.setStyle(Style.get());
  for (QWidget *C : Dialog.findChildren<QWidget *>()) C->setStyle(Style.get());
  Dialog.show();
  Dialog.activateWindow();
  // Focus changes and key clicks are only delivered to an active window, so the test stops here if
  // activation fails.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Dialog));
  const QColor Dark = SchemeQColor(sc3DDkShadow), Highlight = SchemeQColor(scHighlight);
  // Returns a pair for one button: whether row 1 shows the default outline, and whether row 2
  // shows the focus ring, both at x 40.
  const auto Marks = [&](QPushButton *B) {
    const QImage Img = B->grab().toImage();
    return std::pair(Img.pixelColor(40, 1) == Dark, Img.pixelColor(40, 2) == Highlight);
  };
  Ok->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  ASSERT_TRUE(Ok->hasFocus());
  EXPECT_EQ(Marks(Ok), std::pair(true, true)) << "the default button with the focus";
  EXPECT_EQ(Marks(Other), std::pair(false, false));
  // Tab is sent to whichever widget has the focus, and Qt moves the focus to the other button.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_TRUE(Other->hasFocus());
  EXPECT_EQ(Marks(Ok), std::pair(true, false)) << "still the default, without the focus";
  EXPECT_EQ(Marks(Other), std::pair(false, true)) << "the focus ring moved";
  // Detaches the dialog and all its children before the style is destroyed.
  Dialog.setStyle(nullptr);
  for (QWidget *C : Dialog.findChildren<QWidget *>()) C->setStyle(nullptr);
}

// Focused combo boxes, editable and plain, show a ring in the highlight colour just inside their
// outline (over the field and the button); Tab moves it to the next box. A box without the
// focus keeps its base ring.
TEST(GrayThemeStyle, TabMovesTheFocusRingBetweenComboBoxes) {
  TSchemeScope Scope(0xF5E6D6);
  auto Style = std::make_unique<TTBXZerbGrayTheme>(QStyleFactory::create("Fusion"));
  QDialog Dialog;
  auto *Plain = new QComboBox(&Dialog);
  auto *Editable = new QComboBox(&Dialog);
  Editable->setEditable(true);
  for (QComboBox *B : {Plain, Editable}) B->addItems({"A4", "Letter", "Legal"});
  Plain->setGeometry(10, 10, 120, 24);
  Editable->setGeometry(10, 44, 120, 24);
  Dialog.resize(140, 80);
  Dialog.setStyle(Style.get());
  for (QWidget *C : Dialog.findChildren<QWidget *>()) C->setStyle(Style.get());
  Dialog.show();
  Dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Dialog));
  const QColor Highlight = SchemeQColor(scHighlight), Base = SchemeQColor(scBase);
  // The ring's four sides; the right one over the drop-down button.
  const QPoint Ring[] = {{1, 12}, {60, 1}, {60, 22}, {118, 12}};
  // Counts how many of the four ring points show the highlight: 4 means a full ring, 0 means none.
  const auto Marked = [&](QComboBox *B) {
    const QImage Img = B->grab().toImage();
    int On = 0;
    for (const QPoint At : Ring) On += Img.pixelColor(At) == Highlight;
    return On;
  };
  struct TCase {
    const char *Step;
    QComboBox *Focused, *Other;
  };
  Plain->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  // Each step checks the current focus and then presses Tab, so the three cases follow the focus
  // from the plain box to the editable one and back. The Tab after the last check is sent but
  // never checked.
  for (const TCase &C : {TCase{"plain box focused", Plain, Editable}, TCase{"Tab to the editable box", Editable, Plain},
                         TCase{"Tab back to the plain box", Plain, Editable}}) {
    SCOPED_TRACE(C.Step);
    ASSERT_TRUE(C.Focused->hasFocus());
    EXPECT_EQ(Marked(C.Focused), 4);
    EXPECT_EQ(Marked(C.Other), 0);
    // The unfocused box still shows the base colour just inside its outline.
    EXPECT_EQ(C.Other->grab().toImage().pixelColor(1, 12), Base) << "the base ring without the focus";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QApplication::processEvents();
  }
  Dialog.setStyle(nullptr);
  for (QWidget *C : Dialog.findChildren<QWidget *>()) C->setStyle(nullptr);
}
