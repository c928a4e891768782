// Makes the main window's actions, menus, toolbars and widgets and lays them out.
#include "app/uMainReaderForm_Ui.h"

#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include "app/ItemFocusLook.h"
#include "app/ReaderIcons.h"

// Creates an empty view: it stays at no size until SetBitmap gives it an image.
TImage32View::TImage32View(QWidget *Parent) : QWidget(Parent) {}

// A null image leaves an empty bitmap, so the view shrinks to 0 by 0 and paints nothing. Any other
// image is converted to 32-bit ARGB once here, so every paint draws the same format.
void TImage32View::SetBitmap(const QImage &Bitmap) {
  FBitmap = Bitmap.isNull() ? QImage() : Bitmap.convertToFormat(QImage::Format_ARGB32);
  // The scroll area around this view does not resize it, so this size alone decides the scroll
  // bars; the minimum size keeps a layout from squeezing it below the image.
  resize(FBitmap.size());
  setMinimumSize(FBitmap.size());
  update();
}

void TImage32View::paintEvent(QPaintEvent *) {
  QPainter p(this);
  // The image is drawn at its natural size from the top-left corner, with no scaling; an empty
  // bitmap leaves the widget unpainted.
  if (!FBitmap.isNull()) p.drawImage(0, 0, FBitmap);
}

// The order matters. The actions come first because the menus, toolbars and note area add them.
// The menu bar exists before MakeMenus fills it. The navigator and note area exist before the
// splitter takes them in.
void TMainReaderFormUi::SetupUi(QWidget *Form, QWidget *NoteView, int NavigatorWidth) {
  MakeActions(Form);
  MenuBar = new QMenuBar(Form);
  MakeMenus();
  MakeToolbars(Form);
  MakeNavigator(Form);
  MakeNoteArea(Form, NoteView);

  Splitter = new QSplitter(Qt::Horizontal, Form);
  Splitter->addWidget(Navigator);
  Splitter->addWidget(NoteArea);
  // The navigator can be dragged shut to nothing, but the note area never can; the stretch factor
  // gives the note area all the width the window gains or loses.
  Splitter->setCollapsible(0, true);
  Splitter->setCollapsible(1, false);
  Splitter->setStretchFactor(1, 1);
  // For example, a navigator width of 250 gives {250, 650}. A width of 900 or more still leaves
  // the note area 1 pixel, since a zero size would hide it.
  Splitter->setSizes({NavigatorWidth, qMax(1, 900 - NavigatorWidth)}); // the window is 900 wide

  StatusBar = new QStatusBar(Form);
  // Starts with one page of one until the form reports the shown note's pages.
  PageStatus = new QLabel("1 of 1", StatusBar);
  StatusBar->addPermanentWidget(PageStatus);

  auto *layout = new QVBoxLayout(Form);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // As the layout's menu bar it sits above every other row. The splitter alone has a stretch of 1,
  // so it takes all the height the bars do not need.
  layout->setMenuBar(MenuBar);
  layout->addWidget(LogoBar);
  layout->addWidget(MainToolbar);
  layout->addWidget(Splitter, 1);
  layout->addWidget(StatusBar);
  // This matches the 900 the splitter sizes above were worked out for.
  Form->resize(900, 640);
}

void TMainReaderFormUi::MakeActions(QWidget *Form) {
  // Every action is owned by the form, and it gets a shortcut only when a key is given, so an
  // empty sequence means none.
  auto make = [Form](const QString &Text, const QKeySequence &Key = {}) {
    auto *a = new QAction(Text, Form);
    if (!Key.isEmpty()) a->setShortcut(Key);
    return a;
  };
  actOpen = make("&Open an Existing File...", QKeySequence("Ctrl+O"));
  actSaveAsExe = make("Save as an EXE...");
  actExit = make("E&xit");
  actPrint = make("&Print Current Page", QKeySequence("Ctrl+P"));
  actPrinterSetup = make("P&rinter Setup", QKeySequence("Ctrl+Shift+P"));
  actFullScreen = make("Full Screen", QKeySequence(Qt::Key_F12));
  actNormalWindow = make("Back to Normal Window");
  actNormalWindow->setVisible(false);
  actNavigator = make("Show or Hide the Navigator", QKeySequence(Qt::Key_F2));
  actNavigator->setCheckable(true);
  actShowToolbar = make("Show &Main Toolbar");
  actShowToolbar->setCheckable(true);
  actDocInfo = make("Document Information", QKeySequence("Ctrl+I"));
  actPageSearch = make("Search for Text on Current Page", QKeySequence("Ctrl+F"));
  actAbout = make("&About E-Book Reader", QKeySequence(Qt::Key_F1));
  actWebSite = make("Web Site");
  actEmail = make("Customer &Support E-mail");
  actCopy = make("&Copy Selected Text to Clipboard");
  actSelectAll = make("&Select All Text");
  actThemeDefault = make("Zerb Default");
  actThemeWindows = make("Windows Style");
  actThemeOther = make("Other Color...");
  const char *zoomTexts[] = {"Increase Font Size", "Decrease Font Size", "Set Font Size to Normal"};
  const char *bookmarkTexts[] = {"Add a Bookmark", "Delete Selected Bookmark", "Rename Selected Bookmark"};
  for (int i = 0; i < 3; ++i) {
    // The menu and toolbar copies are separate actions with the same texts. Only the menu copies
    // get the F7 to F9 keys below, so each key belongs to one action.
    actZoom[i] = make(zoomTexts[i]);
    tbZoom[i] = make(zoomTexts[i]);
    actBookmark[i] = make(bookmarkTexts[i]);
    tbBookmark[i] = make(bookmarkTexts[i]);
  }
  actCopy->setShortcut(QKeySequence("Ctrl+C"));
  actSelectAll->setShortcut(QKeySequence("Ctrl+A"));
  actZoom[0]->setShortcut(QKeySequence(Qt::Key_F9));
  actZoom[1]->setShortcut(QKeySequence(Qt::Key_F8));
  actZoom[2]->setShortcut(QKeySequence(Qt::Key_F7));
  actNextNote = make("Next Note", QKeySequence("Ctrl+PgDown"));
  actPrevNote = make("Previous Note", QKeySequence("Ctrl+PgUp"));
  actFirstNote = make("First Note", QKeySequence("Ctrl+Home"));
  actLastNote = make("Last Note", QKeySequence("Ctrl+End"));
  actTopOfPage = make("Go to Top of Page", QKeySequence(Qt::Key_Home));
  actBottomOfPage = make("Go to Bottom of Page", QKeySequence(Qt::Key_End));
  actPageUp = make("Page Up", QKeySequence(Qt::Key_PageUp));
  actPageDown = make("Page Down", QKeySequence(Qt::Key_PageDown));
  // Page keys act in the note area only; the trees keep theirs.
  for (QAction *a : {actTopOfPage, actBottomOfPage, actPageUp, actPageDown})
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  // The history actions appear in both the Go menu and the main toolbar, so one action's enabled
  // state shows in both places.
  actHistoryBack = make("Back", QKeySequence("Alt+Left"));
  actHistoryBack->setToolTip("Back to Previous Item in History");
  actHistoryBack->setStatusTip("Back to Previous Item in History");
  actHistoryForward = make("Forward", QKeySequence("Alt+Right"));
  actHistoryForward->setToolTip("Forward to Next Item in History");
  actHistoryForward->setStatusTip("Forward to Next Item in History");
  const std::pair<const char *, int> speeds[] = {{"Snails Pace", 1}, {"Very Slow", 2}, {"Slow", 4},
                                                 {"Medium", 8},      {"Fast", 16},     {"Jack Rabbit", 32}};
  // The loop follows the size of actSpeed and reads speeds by the same index, so actSpeed must
  // hold no more than the six entries listed. Each speed doubles the one before, from 1 to 32, and
  // is kept as the action's data for later reading.
  for (std::size_t i = 0; i < actSpeed.size(); ++i) {
    actSpeed[i] = make(speeds[i].first);
    actSpeed[i]->setCheckable(true);
    actSpeed[i]->setData(speeds[i].second);
  }
  actStopScrolling = make("Stop Scrolling");
  actMouseMoveScrolling = make("Use Mouse Move Scrolling");
  actMouseMoveScrolling->setCheckable(true);

  // The pm actions belong to the note's popup menu, the tb actions to the main toolbar, and the
  // logo actions to the logo bar. Each is a separate QAction from its menu counterpart.
  pmCopy = make("Copy selected text to clipboard");
  pmOpen = make("Open a file...");
  tbOpen = make("Open");
  tbPrint = make("Print...");
  tbNavigator = make("Show or Hide the Navigator");
  tbSearch = make("Search for Text");
  tbFullScreen = make("Full Screen");
  tbNormalWindow = make("Back to Normal Window");
  // Like its menu twin, this stays hidden until the window goes full screen.
  tbNormalWindow->setVisible(false);
  tbExit = make("Close and Exit the Reader");
  logoWeb = make("Web Site");
  logoEmail = make("Customer &Support E-mail");

  // Toolbar buttons show icons; their labels are the tooltips.
  const std::pair<QAction *, TToolIcon> icons[] = {{tbOpen, TToolIcon::Open},
                                                   {tbPrint, TToolIcon::Print},
                                                   {actHistoryBack, TToolIcon::Back},
                                                   {actHistoryForward, TToolIcon::Forward},
                                                   {actFirstNote, TToolIcon::First},
                                                   {actPrevNote, TToolIcon::Previous},
                                                   {actNextNote, TToolIcon::Next},
                                                   {actLastNote, TToolIcon::Last},
                                                   {actTopOfPage, TToolIcon::Top},
                                                   {actBottomOfPage, TToolIcon::Bottom},
                                                   {tbNavigator, TToolIcon::Navigator},
                                                   {tbSearch, TToolIcon::Search},
                                                   {tbZoom[0], TToolIcon::ZoomIn},
                                                   {tbZoom[1], TToolIcon::ZoomOut},
                                                   {tbZoom[2], TToolIcon::ZoomNormal},
                                                   {tbBookmark[0], TToolIcon::BookmarkAdd},
                                                   {tbBookmark[1], TToolIcon::BookmarkDelete},
                                                   {tbBookmark[2], TToolIcon::BookmarkRename},
                                                   {tbFullScreen, TToolIcon::FullScreen},
                                                   {tbNormalWindow, TToolIcon::NormalWindow},
                                                   {tbExit, TToolIcon::Exit}};
  // Every action in the table gets a drawn icon. Any '&' mnemonic mark is removed from its text,
  // so it does not show in the tooltip.
  for (const auto &[action, icon] : icons) {
    action->setIcon(DrawToolIcon(icon));
    // The history commands keep their hints.
    if (action != actHistoryBack && action != actHistoryForward)
      action->setToolTip(QString(action->text()).remove('&'));
  }
}

void TMainReaderFormUi::MakeMenus() {
  QMenu *file = MenuBar->addMenu("&File");
  file->addAction(actOpen);
  file->addSeparator();
  file->addAction(actPrint);
  file->addAction(actPrinterSetup);
  file->addSeparator();
  file->addAction(actExit);
  QMenu *edit = MenuBar->addMenu("&Edit");
  edit->addAction(actCopy);
  edit->addAction(actSelectAll);
  edit->addSeparator();
  edit->addAction(actPageSearch);
  QMenu *view = MenuBar->addMenu("&View");
  view->addAction(actFullScreen);
  view->addAction(actNormalWindow);
  view->addAction(actNavigator);
  view->addAction(actShowToolbar);
  view->addSeparator();
  // The Go, Auto scroll and Theme menus are all submenus of View, not entries on the menu bar.
  for (QAction *a : actZoom) view->addAction(a);
  view->addSeparator();
  QMenu *go = view->addMenu("&Go");
  for (QAction *a : {actFirstNote, actPrevNote, actNextNote, actLastNote}) go->addAction(a);
  go->addSeparator();
  for (QAction *a : {actTopOfPage, actPageUp, actPageDown, actBottomOfPage}) go->addAction(a);
  go->addSeparator();
  go->addAction(actHistoryBack);
  go->addAction(actHistoryForward);
  QMenu *autoScroll = view->addMenu("Auto scroll");
  for (QAction *a : actSpeed) autoScroll->addAction(a);
  autoScroll->addSeparator();
  autoScroll->addAction(actStopScrolling);
  autoScroll->addAction(actMouseMoveScrolling);
  QMenu *theme = view->addMenu("Theme");
  theme->addAction(actThemeDefault);
  theme->addAction(actThemeWindows);
  theme->addAction(actThemeOther);
  theme->addSeparator();
  // The palette: 37 colours, 6 to a row.
  static const int palette[37][3] = {
      {214, 230, 245}, {248, 248, 248}, {208, 197, 193}, {192, 209, 192}, {255, 255, 128}, {128, 255, 128},
      {179, 255, 255}, {255, 193, 255}, {255, 206, 206}, {149, 163, 255}, {255, 165, 121}, {200, 208, 224},
      {255, 249, 215}, {255, 235, 215}, {234, 251, 210}, {175, 224, 152}, {222, 226, 205}, {241, 234, 190},
      {237, 240, 191}, {251, 235, 198}, {234, 138, 106}, {255, 234, 234}, {216, 237, 241}, {183, 222, 230},
      {217, 227, 230}, {200, 239, 247}, {223, 251, 255}, {179, 234, 255}, {125, 206, 255}, {183, 211, 247},
      {225, 217, 244}, {231, 194, 239}, {241, 221, 244}, {225, 216, 254}, {206, 255, 217}, {238, 255, 206},
      {242, 236, 255}};
  QMenu *row = nullptr;
  // The 37 colours fill seven submenus: six full rows and a last one with a single colour (index
  // 36 gives 36 / 6 = 6, so "Colours 7"). The row is made whenever i % 6 is 0, so it is never null
  // when used.
  for (int i = 0; i < 37; ++i) {
    if (i % 6 == 0) row = theme->addMenu(QString("Colours %1").arg(i / 6 + 1));
    QPixmap swatch(16, 16);
    swatch.fill(QColor(palette[i][0], palette[i][1], palette[i][2]));
    // Red goes in the low byte, then green, then blue. For example, {214, 230, 245} packs as 214 +
    // 230·256 + 245·65536 = 16115414.
    const TColor color = palette[i][0] | (palette[i][1] << 8) | (palette[i][2] << 16);
    QAction *a = row->addAction(QIcon(swatch),
                                QString("RGB %1, %2, %3").arg(palette[i][0]).arg(palette[i][1]).arg(palette[i][2]));
    // Each colour action is paired with its packed colour, in the same order as the palette.
    actThemeColors.emplace_back(a, color);
  }
  // Alt+B belongs to the navigator's Bookmarks tab; every Alt key of the window is its own.
  QMenu *bookmarks = MenuBar->addMenu("Boo&kmarks");
  for (QAction *a : actBookmark) bookmarks->addAction(a);
  QMenu *help = MenuBar->addMenu("&Help");
  help->addAction(actDocInfo);
  help->addAction(actWebSite);
  help->addAction(actEmail);
  help->addSeparator();
  help->addAction(actAbout);
}

void TMainReaderFormUi::MakeToolbars(QWidget *Form) {
  LogoBar = new QToolBar("Logo", Form);
  LogoImage = new QLabel(LogoBar);
  LogoBar->addWidget(LogoImage);
  auto *spacer = new QWidget(LogoBar);
  // The expanding spacer pushes the web and e-mail buttons to the far right of the logo bar.
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  LogoBar->addWidget(spacer);
  LogoBar->addAction(logoWeb);
  LogoBar->addAction(logoEmail);

  MainToolbar = new QToolBar("Main", Form);
  // The main toolbar shows icons only, so the tooltips set in MakeActions are the only labels its
  // buttons have.
  MainToolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  MainToolbar->setIconSize(QSize(16, 16));
  MainToolbar->addAction(tbOpen);
  MainToolbar->addAction(tbPrint);
  MainToolbar->addSeparator();
  MainToolbar->addAction(actHistoryBack);
  MainToolbar->addAction(actHistoryForward);
  MainToolbar->addSeparator();
  for (QAction *a : {actFirstNote, actPrevNote, actNextNote, actLastNote}) MainToolbar->addAction(a);
  MainToolbar->addAction(actTopOfPage);
  MainToolbar->addAction(actBottomOfPage);
  MainToolbar->addSeparator();
  MainToolbar->addAction(tbNavigator);
  MainToolbar->addAction(tbSearch);
  MainToolbar->addSeparator();
  for (QAction *a : tbZoom) MainToolbar->addAction(a);
  MainToolbar->addSeparator();
  for (QAction *a : tbBookmark) MainToolbar->addAction(a);
  MainToolbar->addSeparator();
  MainToolbar->addAction(tbFullScreen);
  MainToolbar->addAction(tbNormalWindow);
  MainToolbar->addSeparator();
  MainToolbar->addAction(tbExit);
}

void TMainReaderFormUi::MakeNavigator(QWidget *Form) {
  Navigator = new QTabWidget(Form);
  vstNotes = new TFocusTree(Navigator);
  vstNotes->setHeaderHidden(true);
  vstNotes->setDragEnabled(false);
  vstBookmarks = new QTreeWidget(Navigator);
  vstBookmarks->setHeaderHidden(true);
  vstBookmarks->setRootIsDecorated(false);
  // Several bookmarks can be selected at once. No click or key starts editing a bookmark's text in
  // place.
  vstBookmarks->setSelectionMode(QAbstractItemView::ExtendedSelection);
  vstBookmarks->setEditTriggers(QAbstractItemView::NoEditTriggers);
  vstBookmarks->setAlternatingRowColors(true);
  {
    // Bookmark rows alternate between white and a light grey, whatever palette the style would
    // give.
    QPalette p = vstBookmarks->palette();
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(238, 238, 238));
    vstBookmarks->setPalette(p);
  }
  // Which of the lists, if any, has the focus shows in its selection.
  ShowFocusInSelection(vstNotes);
  ShowFocusInSelection(vstBookmarks);
  SearchPanel = new TSearchPanel(Navigator);
  // These fields are aliases for widgets the search panel makes and owns, so the form reaches them
  // without going through the panel.
  cbAdvSearchFor = SearchPanel->cbAdvSearchFor;
  btnSearch = SearchPanel->btnSearch;
  cbHighlightFound = SearchPanel->cbHighlightFound;
  cbShowInstantResults = SearchPanel->cbShowInstantResults;
  Panel5 = SearchPanel->Panel5;
  vstSearch = SearchPanel->vstSearch;
  SearchResults = SearchPanel->Results;
  SearchTimer = SearchPanel->SearchTimer;
  ShowFocusInSelection(vstSearch);
  // The tab order fixes the indexes: Contents is 0, Bookmarks is 1 and Search is 2, the index the
  // search start switch selects. The &B of the Bookmarks tab is the Alt+B the menu bar avoids.
  Navigator->addTab(vstNotes, "&Contents");
  Navigator->addTab(vstBookmarks, "&Bookmarks");
  Navigator->addTab(SearchPanel, "&Search");
}

void TMainReaderFormUi::MakeNoteArea(QWidget *Form, QWidget *NoteView) {
  NoteArea = new QStackedWidget(Form);
  // The pages' indexes follow the order they are added: blank first, then the note view, map,
  // picture and drawing. The first widget added is current, so the blank panel shows until a note
  // is chosen.
  BlankPanel = new QWidget(NoteArea);
  MapView = new TMindscapeWidget(NoteArea);
  // MapPanel and MapView are the same widget, stored under two names.
  MapPanel = MapView;
  DrawingPanel = new QWidget(NoteArea);
  PicturePanel = new QScrollArea(NoteArea);
  PictureView = new TImage32View(PicturePanel);
  PicturePanel->setWidget(PictureView);
  // The scroll area keeps the view at the size SetBitmap gave it, so a large picture scrolls
  // rather than shrinks.
  PicturePanel->setWidgetResizable(false);
  NoteArea->addWidget(BlankPanel);
  NoteArea->addWidget(NoteView);
  NoteArea->addWidget(MapPanel);
  NoteArea->addWidget(PicturePanel);
  NoteArea->addWidget(DrawingPanel);
  // The page actions work only through their place on the note area. With their
  // widget-with-children context, Home, End and the page keys fire only while the focus is in the
  // note area or inside it.
  for (QAction *a : {actTopOfPage, actBottomOfPage, actPageUp, actPageDown}) NoteArea->addAction(a);
  NotePopup = new QMenu(Form);
  NotePopup->addAction(pmCopy);
  NotePopup->addAction(pmOpen);
  // The speed actions are shared with the View menu's Auto scroll submenu, so a checked speed
  // shows the same in both menus.
  QMenu *popupScroll = NotePopup->addMenu("Auto scroll");
  for (QAction *a : actSpeed) popupScroll->addAction(a);
  popupScroll->addSeparator();
  popupScroll->addAction(actStopScrolling);
  popupScroll->addAction(actMouseMoveScrolling);
  NotePopup->addAction(actSaveAsExe);
  // With a custom policy, neither widget shows a default menu; each emits
  // customContextMenuRequested instead.
  NoteArea->setContextMenuPolicy(Qt::CustomContextMenu);
  NoteView->setContextMenuPolicy(Qt::CustomContextMenu);
}
