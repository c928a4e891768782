#pragma once
// The main window's parts: the menus, the logo bar, the main toolbar and their actions, the
// navigator (notes tree, bookmarks tree, search panel), the note area's panels, the splitter and
// the status bar. TMainReaderFormUi makes them and lays them out; the window connects them.
#include <QAction>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <array>
#include <utility>
#include <vector>

#include "noteobjects/MindscapeWidget.h"
#include "platform/gfx/Colors.h"
#include "platform/ui/TreeView.h"
#include "search/SearchPanel.h"

// A 32-bit picture shown at its own size from the top left corner.
class TImage32View : public QWidget {
public:
  explicit TImage32View(QWidget *Parent = nullptr);
  const QImage &Bitmap() const { return FBitmap; }
  void SetBitmap(const QImage &Bitmap);

protected:
  void paintEvent(QPaintEvent *Event) override;

private:
  QImage FBitmap;
};

struct TMainReaderFormUi {
  // Makes the actions (children of Form) and the widgets, and lays them out in Form: the menu
  // bar, the logo bar, the main toolbar, the splitter between the navigator (NavigatorWidth
  // wide) and the note area, which holds NoteView among its panels, and the status bar.
  void SetupUi(QWidget *Form, QWidget *NoteView, int NavigatorWidth);

  QMenuBar *MenuBar = nullptr;
  QToolBar *MainToolbar = nullptr, *LogoBar = nullptr;
  QLabel *LogoImage = nullptr;
  QTabWidget *Navigator = nullptr;
  // The notes tree's widget, which the notes tree fills (empty while its filling is pending).
  TFocusTree *vstNotes = nullptr;
  QTreeWidget *vstBookmarks = nullptr;
  TSearchPanel *SearchPanel = nullptr; // the Search tab; the pointers below are its parts
  QLineEdit *cbAdvSearchFor = nullptr; // the search box
  QCheckBox *cbHighlightFound = nullptr, *cbShowInstantResults = nullptr;
  QPushButton *btnSearch = nullptr;
  QLabel *Panel5 = nullptr; // the results caption
  QTreeView *vstSearch = nullptr;
  TSearchResultsModel *SearchResults = nullptr;
  QTimer *SearchTimer = nullptr;
  QSplitter *Splitter = nullptr;
  QStackedWidget *NoteArea = nullptr;
  QWidget *BlankPanel = nullptr, *MapPanel = nullptr, *DrawingPanel = nullptr;
  TMindscapeWidget *MapView = nullptr; // the map panel
  QScrollArea *PicturePanel = nullptr;
  TImage32View *PictureView = nullptr;
  QStatusBar *StatusBar = nullptr;
  QLabel *PageStatus = nullptr;

  QAction *actOpen = nullptr, *actSaveAsExe = nullptr, *actExit = nullptr, *actPrint = nullptr,
          *actPrinterSetup = nullptr, *actFullScreen = nullptr, *actNormalWindow = nullptr, *actNavigator = nullptr,
          *actShowToolbar = nullptr, *actDocInfo = nullptr, *actPageSearch = nullptr, *actAbout = nullptr,
          *actWebSite = nullptr, *actEmail = nullptr, *actCopy = nullptr, *actSelectAll = nullptr,
          *actThemeDefault = nullptr, *actThemeWindows = nullptr, *actThemeOther = nullptr;
  std::array<QAction *, 3> actZoom{}, actBookmark{};
  QAction *actNextNote = nullptr, *actPrevNote = nullptr, *actFirstNote = nullptr, *actLastNote = nullptr,
          *actTopOfPage = nullptr, *actBottomOfPage = nullptr, *actPageUp = nullptr, *actPageDown = nullptr,
          *actHistoryBack = nullptr, *actHistoryForward = nullptr, *actStopScrolling = nullptr,
          *actMouseMoveScrolling = nullptr;
  std::array<QAction *, 6> actSpeed{}; // Snails Pace .. Jack Rabbit; data: the speed
  // The theme menu's palette: each colour's item and the colour.
  std::vector<std::pair<QAction *, TColor>> actThemeColors;
  QAction *pmCopy = nullptr, *pmOpen = nullptr;
  // Toolbar buttons that the publication's switches show or hide.
  QAction *tbOpen = nullptr, *tbPrint = nullptr, *tbNavigator = nullptr, *tbSearch = nullptr, *tbFullScreen = nullptr,
          *tbNormalWindow = nullptr, *tbExit = nullptr;
  std::array<QAction *, 3> tbZoom{}, tbBookmark{};
  QAction *logoWeb = nullptr, *logoEmail = nullptr;
  QMenu *NotePopup = nullptr;

private:
  void MakeActions(QWidget *Form);
  void MakeMenus();
  void MakeToolbars(QWidget *Form);
  void MakeNavigator(QWidget *Form);
  void MakeNoteArea(QWidget *Form, QWidget *NoteView);
};
