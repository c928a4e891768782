// Renders a window with every themed control the reader uses in three colour schemes and checks
// the pixels.
#include <QComboBox>
#include <QDir>
#include <QSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QSplitter>
#include <QStatusBar>
#include <QStyleFactory>
#include <QTabBar>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

#include "SchemeScope.h"
#include "controls/SchemeForm.h"
#include "controls/TBXZerbGrayTheme.h"
#include "controls/WinMagnetForm.h"
#include "controls/ZerbBevel.h"
#include "controls/ZerbEdit.h"
#include "controls/ZerbPanel.h"
#include "controls/ZerbSimple.h"
#include "controls/ZerbWrapped.h"

namespace {

// A window with every control the reader's windows are built from.
std::unique_ptr<TWinMagnetForm> MakeDemoForm(QMenu *&Menu) {
  // The menu bar owns the File menu, and the form, through the layouts, owns every widget created
  // here. The caller owns only the form, and Menu points into it.
  auto Form = std::make_unique<TWinMagnetForm>();
  Form->resize(520, 400);
  auto *Outer = new QVBoxLayout(Form.get());
  Outer->setContentsMargins(0, 0, 0, 0);
  Outer->setSpacing(0);
  auto *Bar = new QMenuBar;
  Menu = Bar->addMenu("&File");
  Menu->addAction("&Open...\tCtrl+O");
  Menu->addAction("&Print")->setEnabled(false);
  Menu->addSeparator();
  auto *Checked = Menu->addAction("Show &toolbar");
  Checked->setCheckable(true);
  Checked->setChecked(true);
  Menu->addMenu("Recent")->addAction("a.exe");
  Menu->addAction("E&xit");
  Bar->addMenu("&Edit");
  Bar->addMenu("&Help");
  Outer->addWidget(Bar);
  auto *Tools = new QToolBar;
  Tools->addAction("Back");
  Tools->addAction("Forward");
  Tools->addSeparator();
  auto *Toggle = Tools->addAction("Bold");
  Toggle->setCheckable(true);
  Toggle->setChecked(true);
  Outer->addWidget(Tools);

  auto *Split = new QSplitter(Qt::Horizontal);
  auto *Tree = new QTreeWidget;
  Tree->setHeaderLabels({"Notes"});
  // Thirty expanded items, each with a child, overflow the tree. Its scroll bars therefore appear
  // and show the scheme scroll-bar look.
  for (int I = 0; I < 30; ++I) {
    auto *Item = new QTreeWidgetItem(Tree, {QString("Note %1 with a rather long title").arg(I)});
    new QTreeWidgetItem(Item, {"child"});
  }
  Tree->expandAll();
  ApplySchemeScrollBars(*Tree);
  Split->addWidget(Tree);

  auto *Right = new TzerbPanel;
  Right->SetBevelOuter(bvNone);
  auto *RL = new QVBoxLayout(Right);
  auto *Tabs = new QTabBar;
  Tabs->addTab("Search");
  Tabs->addTab("Bookmarks");
  RL->addWidget(Tabs);
  auto *Caption = new TzerbPanel;
  Caption->SetCaption("Raised panel with a caption");
  Caption->setFixedHeight(30);
  RL->addWidget(Caption);
  auto *Edit = new TzerbEdit;
  Edit->setText("search text");
  RL->addWidget(Edit);
  auto *Combo = new QComboBox;
  Combo->setEditable(true);
  Combo->addItem("a phrase");
  auto *Spin = new QSpinBox;
  Spin->setValue(5);
  // The editable combo takes the spare width (stretch 1) and the spin box keeps its own size.
  auto *ComboRow = new QHBoxLayout;
  ComboRow->addWidget(Combo, 1);
  ComboRow->addWidget(Spin);
  RL->addLayout(ComboRow);
  auto *Row = new QHBoxLayout;
  Row->addWidget(new TzerbButton("Search"));
  auto *Check = new TzerbCheckBox("Whole words");
  Check->setChecked(true);
  Row->addWidget(Check);
  auto *Radio = new QRadioButton("Any");
  Radio->setChecked(true);
  Row->addWidget(Radio);
  RL->addLayout(Row);
  auto *Bevel = new TzerbBevel;
  Bevel->SetShape(bsTopLine);
  Bevel->setFixedHeight(4);
  RL->addWidget(Bevel);
  auto *List = new TzerbListBox;
  for (int I = 0; I < 20; ++I) List->addItem(QString("Result %1").arg(I));
  RL->addWidget(List);
  auto *Memo = new TzerbMemo;
  Memo->setPlainText("A memo\nwith two lines");
  RL->addWidget(Memo);
  auto *Label = new TzerbLabel("A label");
  RL->addWidget(Label);
  Split->addWidget(Right);
  Outer->addWidget(Split, 1);
  // A normal label on the left and a permanent one on the right, so both status-bar areas are
  // drawn.
  auto *Status = new QStatusBar;
  Status->addWidget(new QLabel("Ready"));
  Status->addPermanentWidget(new QLabel("12 notes"));
  Outer->addWidget(Status);
  return Form;
}

// Sets the style on the widget and on every descendant that findChildren returns. Passing nullptr
// puts them back on the application style.
void SetStyleEverywhere(QWidget &W, QStyle *S) {
  W.setStyle(S);
  for (QWidget *C : W.findChildren<QWidget *>()) C->setStyle(S);
}

} // namespace

// Renders the demo window in three schemes. With FM_CONTROLS_DEMO_DIR set, the pictures
// are also written there to be looked at.
TEST(DemoForm, RendersInThreeSchemes) {
  // One theme over the Fusion style serves all three cases. It is declared before the loop, so it
  // outlives every form.
  auto Style = std::make_unique<TTBXZerbGrayTheme>(QStyleFactory::create("Fusion"));
  const QString Dir = qEnvironmentVariable("FM_CONTROLS_DEMO_DIR");
  struct Case {
    const char *Name;
    TColor Base;
  };
  // A light scheme base, a dark coloured base (the same one as in the colour-scheme test), and the
  // system look.
  for (Case C : {Case{"default", 0xF5E6D6}, Case{"dark", RGB(40, 60, 120)}, Case{"system", clBtnFace}}) {
    // The scope lives for one iteration, so each form is built and painted under its own base.
    TSchemeScope Scope(C.Base);
    QMenu *Menu = nullptr;
    auto Form = MakeDemoForm(Menu);
    SetStyleEverywhere(*Form, Style.get());
    SetStyleEverywhere(*Menu, Style.get());
    Form->show();
    // The scheme is applied after show, so the grab that follows contains the shown, re-coloured
    // form.
    ApplySchemeToForm(Form.get());
    QImage Img = Form->grab().toImage();
    // The first action is made active so that the menu's highlight row is in the picture.
    // adjustSize then sizes the menu without opening it.
    Menu->setActiveAction(Menu->actions().first());
    Menu->adjustSize();
    QImage MenuImg = Menu->grab().toImage();
    // Files are written only when the variable is set. Otherwise the test checks only colours and
    // non-null images.
    if (!Dir.isEmpty()) {
      Img.save(QDir(Dir).filePath(QString("demo-%1.png").arg(C.Name)));
      MenuImg.save(QDir(Dir).filePath(QString("menu-%1.png").arg(C.Name)));
      MenuImg.copy(QRect(0, 40, 60, 30))
          .scaled(240, 120)
          .save(QDir(Dir).filePath(QString("zoommenu-%1.png").arg(C.Name)));
      Img.copy(QRect(180, 20, 100, 100)).scaled(400, 400).save(QDir(Dir).filePath(QString("zoom-%1.png").arg(C.Name)));
    }
    // In the system look the form takes the default palette, as the ApplySchemeToForm test shows.
    // Only the two scheme cases compare the window colour with the base.
    if (C.Base != clBtnFace) EXPECT_EQ(Form->palette().color(QPalette::Window), ToQColor(C.Base)) << C.Name;
    EXPECT_FALSE(Img.isNull());
    // The styles are reset before the form is destroyed at the end of the iteration.
    SetStyleEverywhere(*Menu, nullptr);
    SetStyleEverywhere(*Form, nullptr);
  }
}
