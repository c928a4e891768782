// The main window: takes the events of its parts and of the user and calls the units that do the
// work (publication loading, the notes tree, history, bookmarks, links). Its start-up, hand-over
// and settings are in uMainReaderForm_Start, its search and word index in
// uMainReaderForm_Search, its printing in uMainReaderForm_Print.
#include "app/uMainReaderForm.h"

#include "app/ViewerNoteView.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QKeyEvent>
#include <QShortcutEvent>
#include <QTabBar>
#include <QWheelEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QTimer>
#include <chrono>

#include "app/ExeTrailer.h"
#include "app/FMReader.h"
#include "app/InputPEBFrm.h"
#include "app/NoteLinks.h"
#include "app/NoteMapFill.h"
#include "app/NotesTree.h"
#include "app/PasswordScrambler.h"
#include "app/ReaderTexts.h"
#include "app/UserBookmarks.h"
#include "app/uEB_AboutUnit.h"
#include "app/uEB_NoteInfoForm.h"
#include "app/RunningExecutable.h"
#include "app/uEB_customSplashForm.h"
#include "app/uEB_eSearchForm.h"
#include "app/rdr_utils.h"
#include "app/ufmDynaMess.h"
#include "controls/SchemeForm.h"
#include "controls/TBXZerbGrayTheme.h"
#include "platform/gfx/Graphics.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateTime.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/FileNames.h"
#include "platform/ui/PlainText.h"
#include "platform/ui/Shell.h"
#include "search/SearchHighlight.h"

namespace {

// Where the note view's wheel events arrive: its viewport, or the view itself.
QObject *WheelTarget(QWidget *View) {
  if (auto *area = qobject_cast<QAbstractScrollArea *>(View)) return area->viewport();
  return View;
}
QString FromWide(const WideString &S) { return QString::fromStdU16String(S); }

} // namespace

void LoadPicture(TPictureFormat Format, const std::string &Bytes, QImage &Bitmap) {
  if (Bytes.empty()) return;
  switch (Format) {
  case pfBitmap:
  case pfJpeg:
  case pfPng:
  case pfGif:
  case pfPsd:
  case pfPsp: break;
  default: return;
  }
  TReadOnlyMemoryStream s(Bytes);
  TPicture picture;
  picture.LoadFromStream(s);
  const QImage *pixels = picture.Graphic() ? picture.Graphic()->Pixels() : nullptr;
  // Formats kept as bytes only (no decoder here) show an empty picture.
  Bitmap = pixels ? pixels->convertToFormat(QImage::Format_ARGB32) : QImage();
}

TMainReaderForm::TMainReaderForm(TReaderEnvironment Env, QWidget *Parent)
    : TWinMagnetForm(Parent, Qt::Window), FEnv(std::move(Env)),
      FExeFile(plat::DecodeFileName(RealExecutablePath(plat::EncodeFileName(FEnv.Paths.ExePath)))) {
  // Creation: captions, defaults, the trees, the switches, the settings, the first publication.
  qApp->setApplicationName(GetExeBaseName(FEnv.Paths).toLower());
  setWindowTitle(GetExeBaseName(FEnv.Paths));
  SnapToEdges = true;
  SnapDistance = 8;
  FNoteView = FEnv.MakeNoteView ? FEnv.MakeNoteView(this) : std::make_unique<TViewerNoteView>(this);
  TReaderSessionEnvironment session;
  session.Paths = FEnv.Paths;
  session.ExeFile = FExeFile;
  session.BuildWordIndexSwitch = HasCommandLineSwitch(SwitchBuildLexicon);
  session.TickSeconds = FEnv.TickSeconds;
  session.MakePhraseScriptRunner = FEnv.MakePhraseScriptRunner;
  session.MakePhrasePostingsSource = FEnv.MakePhrasePostingsSource;
  session.OnWordIndexLoad = FEnv.OnWordIndexLoad;
  FSession = std::make_unique<TReaderSession>(std::move(session));
  // The window is built under the reader's style: setting it afterwards would restyle every
  // widget once more.
  if (!qobject_cast<TTBXZerbGrayTheme *>(QApplication::style())) QApplication::setStyle(new TTBXZerbGrayTheme);
  SetupUi(this, FNoteView->Widget(), FNavigatorWidth);
  FNotes = std::make_unique<TNotesTree>(vstNotes, FSession->Publication());
  FBookmarks = std::make_unique<TBookmarksTree>(vstBookmarks, *FSession, [this] {
    FNotes->EnsureIcons();
    return FNotes->NoteIcon(UserBookmarkImage);
  });
  FNoteView->SetImageList(&FNotes->Images());
  FSession->AddObserver(this);
  // History moves show their notes in the tree.
  FSession->GoToNote = [this](int32_t NoteId) {
    QTreeWidgetItem *node = FindNoteById(NoteId);
    if (!node) return false;
    vstNotes->clearSelection();
    FNotes->Focus(node);
    return true;
  };
  ConnectParts();
  // An empty start has every switch on.
  for (std::size_t ofs : {TPublicationOptions::OfsShowToolbar, TPublicationOptions::OfsNavigatorShown,
                          TPublicationOptions::OfsAllowSelectCopy, TPublicationOptions::OfsAllowPrint,
                          TPublicationOptions::OfsAllowNavigatorToggle, TPublicationOptions::OfsAllowSearch,
                          TPublicationOptions::OfsAllowBookmarks, TPublicationOptions::OfsAllowZoom})
    FSession->Publication().Options.SetInt(ofs, 1);
  if (!IsStockExecutableName(FEnv.Paths) && HasCommandLineSwitch(SwitchRegister)) {
    TAppPaths named = FEnv.Paths;
    named.ExePath = FExeFile;
    RegisterFileType(named);
  }
  actSaveAsExe->setVisible(HasCommandLineSwitch(SwitchCanExe));
  LoadSettings();
  ApplyThemeColor();

  // The publication named is the first argument that is no switch ("-nosplash FILE" opens FILE).
  const QString first = ReadStartArguments(FEnv.Arguments).File;
  const QString problem = first.isEmpty() ? QString() : plat::RegularFileProblem(first);
  if (!first.isEmpty() && problem.isEmpty()) {
    if (OpenPublicationFile(first)) {
      FSession->SetFileName(first);
      FSession->LoadUserBookmarks();
    }
  } else if (!problem.isEmpty()) {
    // A named file that cannot be opened (missing, a folder, a FIFO) is not passed over in
    // silence: told once the window is shown, in front of it (a splash may cover the screen
    // until then).
    FStartProblem = QString(SFileCannotBeOpened).arg(first, problem);
    if (FSession->ExecutableCarriesPublication() && OpenOwnPublication()) FSession->LoadUserBookmarks();
  } else if (FSession->ExecutableCarriesPublication()) {
    if (OpenOwnPublication()) FSession->LoadUserBookmarks();
  }
  OpenDialogDir = QFileInfo(FSession->FileName()).absolutePath();
  UpdatePageStatus();
  // Titled from the start: a message at start (a settings folder refused, a file that cannot be
  // opened) shows over the window of the publication it concerns.
  ShowPublicationTitle();
}

TMainReaderForm::~TMainReaderForm() {
  // The session tells the window nothing more; the trees go before the publication they show,
  // and a word index load still running ends with the session.
  FSession->RemoveObserver(this);
  FSession->GoToNote = nullptr;
  FBookmarks.reset();
  if (TeSearchForm *f = eSearchForm(); f && f->parent() == this) delete f;
  FNotes.reset();
  FSession.reset();
  if (SchemeMainForm() == this) SetSchemeMainForm(nullptr);
}

TDateTime TMainReaderForm::CurrentDateTime() const { return FEnv.Now ? FEnv.Now() : plat::Now(); }

int64_t TMainReaderForm::TickSeconds() const {
  if (FEnv.TickSeconds) return FEnv.TickSeconds();
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void TMainReaderForm::ConnectParts() {
  // Commands.
  connect(actOpen, &QAction::triggered, this, &TMainReaderForm::MMButton25Click);
  connect(tbOpen, &QAction::triggered, this, &TMainReaderForm::MMButton25Click);
  connect(pmOpen, &QAction::triggered, this, &TMainReaderForm::MMButton25Click);
  connect(actSaveAsExe, &QAction::triggered, this, &TMainReaderForm::TBItem18Click);
  connect(actExit, &QAction::triggered, this, &QWidget::close);
  connect(tbExit, &QAction::triggered, this, &QWidget::close);
  connect(actPrint, &QAction::triggered, this, &TMainReaderForm::MMButton13Click);
  connect(tbPrint, &QAction::triggered, this, &TMainReaderForm::MMButton13Click);
  connect(actPrinterSetup, &QAction::triggered, this, &TMainReaderForm::TBItem81Click);
  connect(actCopy, &QAction::triggered, this, &TMainReaderForm::TBItem17Click);
  connect(pmCopy, &QAction::triggered, this, &TMainReaderForm::TBItem17Click);
  connect(actSelectAll, &QAction::triggered, this, &TMainReaderForm::Paste2Click);
  connect(actNextNote, &QAction::triggered, this, &TMainReaderForm::TBItem11Click);
  connect(actPrevNote, &QAction::triggered, this, &TMainReaderForm::TBItem12Click);
  connect(actFirstNote, &QAction::triggered, this, &TMainReaderForm::TBItem9Click);
  connect(actLastNote, &QAction::triggered, this, &TMainReaderForm::TBItem10Click);
  connect(actTopOfPage, &QAction::triggered, this, &TMainReaderForm::TBItem7Click);
  connect(actBottomOfPage, &QAction::triggered, this, &TMainReaderForm::TBItem8Click);
  connect(actPageUp, &QAction::triggered, this, &TMainReaderForm::TBItem46Click);
  connect(actPageDown, &QAction::triggered, this, &TMainReaderForm::TBItem47Click);
  connect(actHistoryBack, &QAction::triggered, this, &TMainReaderForm::actHistoryBackExecute);
  connect(actHistoryForward, &QAction::triggered, this, &TMainReaderForm::actHistoryForwardExecute);
  for (QAction *a : actSpeed) {
    const int speed = a->data().toInt();
    connect(a, &QAction::triggered, this, [this, speed] { TBItem3Click(speed); });
  }
  connect(actStopScrolling, &QAction::triggered, this, &TMainReaderForm::TBItem13Click);
  connect(actMouseMoveScrolling, &QAction::toggled, this, [this](bool On) {
    if (!On) StopScrolling();
  });
  using THandler = void (TMainReaderForm::*)();
  const THandler zoomHandlers[] = {&TMainReaderForm::MMButton19Click, &TMainReaderForm::MMButton20Click,
                                   &TMainReaderForm::MMButton22Click};
  const THandler bookmarkHandlers[] = {&TMainReaderForm::MMButton4Click, &TMainReaderForm::MMButton5Click,
                                       &TMainReaderForm::MMButton6Click};
  for (int i = 0; i < 3; ++i) {
    connect(actZoom[i], &QAction::triggered, this, zoomHandlers[i]);
    connect(tbZoom[i], &QAction::triggered, this, zoomHandlers[i]);
    connect(actBookmark[i], &QAction::triggered, this, bookmarkHandlers[i]);
    connect(tbBookmark[i], &QAction::triggered, this, bookmarkHandlers[i]);
  }
  connect(actFullScreen, &QAction::triggered, this, &TMainReaderForm::MMButton14Click);
  connect(tbFullScreen, &QAction::triggered, this, &TMainReaderForm::MMButton14Click);
  connect(actNormalWindow, &QAction::triggered, this, &TMainReaderForm::MMButton15Click);
  connect(tbNormalWindow, &QAction::triggered, this, &TMainReaderForm::MMButton15Click);
  connect(actNavigator, &QAction::triggered, this, &TMainReaderForm::MMButton18Click);
  connect(tbNavigator, &QAction::triggered, this, &TMainReaderForm::MMButton18Click);
  connect(actShowToolbar, &QAction::triggered, this, &TMainReaderForm::TBItem21Click);
  connect(actDocInfo, &QAction::triggered, this, &TMainReaderForm::MMButton1Click);
  connect(actAbout, &QAction::triggered, this, &TMainReaderForm::MMButton7Click);
  connect(actPageSearch, &QAction::triggered, this, &TMainReaderForm::MMButton17Click);
  connect(tbSearch, &QAction::triggered, this, &TMainReaderForm::MMButton17Click);
  connect(actWebSite, &QAction::triggered, this, &TMainReaderForm::TBItem54Click);
  connect(logoWeb, &QAction::triggered, this, &TMainReaderForm::TBItem54Click);
  connect(actEmail, &QAction::triggered, this, &TMainReaderForm::TBItem55Click);
  connect(logoEmail, &QAction::triggered, this, &TMainReaderForm::TBItem55Click);
  connect(actThemeDefault, &QAction::triggered, this, [this] { SetThemeColor(DefaultThemeColor); });
  connect(actThemeWindows, &QAction::triggered, this, [this] { SetThemeColor(clBtnFace); });
  connect(actThemeOther, &QAction::triggered, this, [this] {
    QColor c = ToQColor(FThemeColor);
    if (Dialogs().PickColor(this, c)) SetThemeColor(static_cast<TColor>(c.red() | (c.green() << 8) | (c.blue() << 16)));
  });
  for (const auto &[action, color] : actThemeColors)
    connect(action, &QAction::triggered, this, [this, color = color] { SetThemeColor(color); });
  Timer1 = new QTimer(this);
  Timer1->setInterval(50);
  connect(Timer1, &QTimer::timeout, this, &TMainReaderForm::Timer1Timer);
  LogoImage->installEventFilter(this);

  // The navigator.
  FNotes->OnFocusChanging = [this](QTreeWidgetItem *Old, QTreeWidgetItem *New, bool &Allowed) {
    vstFocusChanging(Old, New, Allowed);
  };
  FNotes->OnFocusChanged = [this](QTreeWidgetItem *Node) { vstFocusChanged(Node); };
  connect(vstBookmarks, &QTreeWidget::itemDoubleClicked, this, [this] { vstBookmarksDblClick(); });
  SearchResults->Images = [this](int Index) { return FNotes->NoteIcon(Index); };
  connect(SearchPanel, &TSearchPanel::SearchRequested, this, &TMainReaderForm::btnSearchClick);
  connect(SearchPanel, &TSearchPanel::ResultFocused, this, &TMainReaderForm::GoToSearchResult);
  connect(SearchPanel, &TSearchPanel::HighlightChanged, this, &TMainReaderForm::RepaintNoteView);
  // The note view underlines the search words while it draws.
  FNoteView->OnDrawStyleText = MakeSearchHighlighter([this]() -> const TSearchWords & { return SearchPanel->Words(); },
                                                     [this] { return cbHighlightFound->isChecked(); });

  // The note area.
  MapView->Map().CellImages = &FNotes->Images(); // the boxes show their notes' tree icons
  // The chosen box's note is shown once the map has finished with the click.
  MapView->Map().OnMouseUp = [this](TMindscape &) {
    QMetaObject::invokeMethod(this, &TMainReaderForm::SelectMapNote, Qt::QueuedConnection);
  };
  MapView->Map().OnDoubleClick = MapView->Map().OnMouseUp;
  FNoteView->OnJump = [this](const QString &Target) { FollowLink(Target); };
  FNoteView->OnLinkHint = [this](const QString &Hint, const QString &Target) { return rvItemHint(Hint, Target); };
  FNoteView->Widget()->installEventFilter(this);
  // Mouse-move scrolling follows the pointer over the view.
  FNoteView->Widget()->setMouseTracking(true);
  if (auto *area = qobject_cast<QAbstractScrollArea *>(FNoteView->Widget())) {
    area->viewport()->setMouseTracking(true);
    area->viewport()->installEventFilter(this);
  }
  connect(Navigator, &QTabWidget::currentChanged, this, &TMainReaderForm::FocusNavigatorView);
  // A tab's Alt key also reaches the tab that is current already; Enter opens a bookmark.
  Navigator->tabBar()->installEventFilter(this);
  vstBookmarks->installEventFilter(this);
  // A navigator hidden or shown by dragging the splitter.
  connect(Splitter, &QSplitter::splitterMoved, this, [this] { NavigatorKeysFollowItsShowing(); });
  connect(NoteArea, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &P) { NotePopup->popup(NoteArea->mapToGlobal(P)); });
  connect(FNoteView->Widget(), &QWidget::customContextMenuRequested, this, [this](const QPoint &P) {
    // A scroll area gives the point of a mouse request in its viewport's coordinates.
    const QWidget *from = FMenuRequestedOf ? FMenuRequestedOf.data() : FNoteView->Widget();
    NotePopup->popup(from->mapToGlobal(P));
  });
}

// ---------------------------------------------------------------- publications

bool TMainReaderForm::OpenWith(const std::function<bool(const TPublicationLoadContext &, TLoadFailure *)> &Open,
                               const QString &Source) {
  TPublicationLoadContext ctx;
  ctx.AskPassword = [](const std::string &Caption, const std::string &Prompt, AnsiString &Entry) {
    return AskPassword(Entry, Caption, Prompt, true);
  };
  ctx.Now = [this] { return CurrentDateTime(); };
  TLoadFailure failure = TLoadFailure::None;
  // The wait cursor shows while the file is read; it goes before the trees are filled.
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  FReading = true;
  bool opened = false;
  {
    struct TReadingEnd {
      TMainReaderForm *Form;
      ~TReadingEnd() { Form->EndReading(); }
    } readingEnd{this};
    opened = Open(ctx, &failure);
  }
  if (opened) return true;
  // The shown publication stays; the user learns why the new one did not open.
  switch (failure) {
  case TLoadFailure::PasswordRefused: ShowMessageBox(1, SPasswordIncorrect); break;
  case TLoadFailure::PasswordCancelled: break;
  case TLoadFailure::NotPublication: ShowMessageBox(1, QString(SNotAPublication).arg(Source)); break;
  case TLoadFailure::Damaged: ShowMessageBox(1, QString(SPublicationDamaged).arg(Source)); break;
  case TLoadFailure::TooDeep:
    ShowMessageBox(1, QString(SPublicationDamaged).arg(Source) + "\r\n\r\n" +
                          QString(SPublicationTooDeep).arg(MaxNoteLevels));
    break;
  default: ShowMessageBox(1, QString(SPublicationUnreadable).arg(Source)); break;
  }
  return false;
}

void TMainReaderForm::EndReading() {
  if (!std::exchange(FReading, false)) return;
  QGuiApplication::restoreOverrideCursor();
}

bool TMainReaderForm::OpenPublicationStream(TStream *Stream) {
  return OpenWith(
      [this, Stream](const TPublicationLoadContext &C, TLoadFailure *F) { return FSession->OpenStream(Stream, C, F); },
      "");
}

bool TMainReaderForm::OpenPublicationFile(const QString &FileName) {
  if (const QString problem = plat::RegularFileProblem(FileName); !problem.isEmpty()) {
    ShowMessageBox(1, QString(SFileCannotBeOpened).arg(FileName, problem));
    return false;
  }
  return OpenWith([this, &FileName](const TPublicationLoadContext &C,
                                    TLoadFailure *F) { return FSession->OpenFile(FileName, C, F); },
                  FileName);
}

bool TMainReaderForm::OpenOwnPublication() {
  return OpenWith(
      [this](const TPublicationLoadContext &C, TLoadFailure *F) { return FSession->OpenOwnPublication(C, F); },
      GetExeBaseName(FEnv.Paths));
}

void TMainReaderForm::PublicationLoaded() {
  EndReading();
  FillTrees();
}

void TMainReaderForm::HistoryChanged() { UpdateHistoryActions(); }

void TMainReaderForm::BookmarksNotSaved(const QString &Error) {
  // Said once: every later change of the list would say it again. A settings folder refused
  // at start was said then, the bookmarks named.
  if (SettingsFolderRefusalTold() || std::exchange(FBookmarksNotSavedTold, true)) return;
  ShowMessageBox(1, QString(SBookmarksNotSaved).arg(Error));
}

// The notes tree of a big publication takes longer to build than its first note takes to show,
// so the note is shown first and the tree's items are built once it has been painted. Until
// then the tree is empty and "pending": every command that needs its items completes it first
// (CompleteNotesTree), as input reaching it does, so nothing finds it other than it would be
// after building it at once.
void TMainReaderForm::FillTrees() {
  FLoading = true;
  FBlocked = false;
  FNoteShown = -1;
  // An earlier publication's tree still to be built is dropped with it.
  FNotes->Reset();
  SearchResults->Clear();
  TNoteNode *first = FNotes->FirstNote();
  // A first note behind a password asks for it with the tree filled and the note focused, as
  // any note does.
  if (first && !first->Data.Password.empty()) {
    FNotes->Build();
    FLoading = false;
    HideNoteView(3);
    QTreeWidgetItem *node = vstNotes->FocusedNode();
    vstNotes->ScrollIntoViewCentered(node);
    // A note that is refused here stays unshown by every later path until the focus moves.
    if (CheckNotePassword(node)) vstFocusChanged(node);
    else FBlocked = true;
    return;
  }
  // The note is shown first; the tree is built once the widget now showing it (or the blank
  // panel) has been painted.
  FNotes->BuildAfterPaint();
  FLoading = false;
  HideNoteView(3);
  if (first) {
    ShowNote(first, Pub().FirstNoteIndex);
    UpdatePageStatus();
  }
  FNotes->WatchFirstPaintOf(NoteArea->currentWidget());
}

void TMainReaderForm::CompleteNotesTree() { FNotes->Complete(); }

void TMainReaderForm::ApplyPublicationOptions() {
  const TPublicationOptions &o = Pub().Options;
  const QString url1 = AnsiText(o.Url1()).trimmed(), url2 = AnsiText(o.Url2()).trimmed();
  switch (o.LogoAction()) {
  case 1:
    LogoImage->setCursor(Qt::PointingHandCursor);
    LogoImage->setToolTip(PlainToolTip(url1));
    break;
  case 2:
    LogoImage->setCursor(Qt::PointingHandCursor);
    LogoImage->setToolTip(PlainToolTip(url2));
    break;
  case 3:
    LogoImage->setCursor(Qt::PointingHandCursor);
    LogoImage->setToolTip("About...");
    break;
  default:
    LogoImage->unsetCursor();
    LogoImage->setToolTip({});
    break;
  }
  logoWeb->setVisible(!url1.isEmpty());
  logoWeb->setToolTip(PlainToolTip(url1));
  logoEmail->setVisible(!url2.isEmpty());
  logoEmail->setToolTip(PlainToolTip(url2));

  MainToolbar->setVisible(o.ShowToolbar());
  if (o.NavigatorCollapsed()) SetNavigatorCollapsed(true);
  actShowToolbar->setChecked(o.ShowToolbar());
  actNavigator->setChecked(!NavigatorCollapsed());

  FNoteView->SetSelectionAllowed(o.AllowSelectCopy());
  pmCopy->setVisible(o.AllowSelectCopy());
  tbPrint->setVisible(o.AllowPrint());
  actPrinterSetup->setVisible(o.AllowPrint());
  actPrint->setVisible(o.AllowPrint());
  tbNavigator->setVisible(o.AllowNavigatorToggle());
  tbSearch->setVisible(o.AllowSearch());
  for (QAction *a : tbBookmark) a->setVisible(o.AllowBookmarks());
  for (QAction *a : tbZoom) a->setEnabled(o.AllowZoom());

  // The menu follows the toolbar.
  for (int i = 0; i < 3; ++i) actZoom[i]->setEnabled(tbZoom[i]->isEnabled());
  actPrinterSetup->setEnabled(tbPrint->isVisible());
  actPrint->setEnabled(tbPrint->isVisible());
  actNavigator->setEnabled(tbNavigator->isVisible());
  actPageSearch->setEnabled(tbSearch->isVisible());
  if (!tbSearch->isVisible() && Navigator->currentIndex() == 2) Navigator->setCurrentIndex(0);
  Navigator->setTabEnabled(2, tbSearch->isVisible());
  Navigator->setTabVisible(2, tbSearch->isVisible());
  actCopy->setEnabled(pmCopy->isVisible());
  actSelectAll->setEnabled(pmCopy->isVisible());
  for (int i = 0; i < 3; ++i) actBookmark[i]->setEnabled(tbBookmark[i]->isVisible());
  if (!o.AllowZoom()) Zoom = 100;
  // An empty reader (no notes) has no page to move in, print, search, copy, zoom or bookmark,
  // and no history: those commands are off and the page status shows no page.
  const bool anyNote = !Pub().Notes.empty();
  for (QAction *a :
       {tbPrint, tbSearch, tbBookmark[0], actDocInfo, actTopOfPage, actBottomOfPage, actPageUp, actPageDown})
    a->setEnabled(anyNote);
  if (!anyNote) {
    for (QAction *a : {actPrint, actPageSearch, actCopy, actSelectAll, actBookmark[0], actFirstNote, actPrevNote,
                       actNextNote, actLastNote})
      a->setEnabled(false);
    for (int i = 0; i < 3; ++i) {
      actZoom[i]->setEnabled(false);
      tbZoom[i]->setEnabled(false);
    }
  }
  PageStatus->setEnabled(anyNote);
  if (!anyNote) PageStatus->clear();
  UpdateHistoryActions();

  if (Pub().LogoPicture.size() > 2) {
    QPixmap logo;
    if (logo.loadFromData(reinterpret_cast<const uchar *>(Pub().LogoPicture.data()),
                          static_cast<uint>(Pub().LogoPicture.size()), "BMP"))
      LogoImage->setPixmap(logo);
  } else {
    LogoImage->clear();
  }

  if (Pub().SplashPicture.size() > 2) {
    FReentry = true;
    if (!FShowing) hide();
    const int result = ShowPublicationSplash(this, AnsiText(o.Title()), Pub().SplashPicture, o.SplashFades());
    if (!FShowing) show();
    FReentry = false;
    if (result == 2) {
      // "&Close" on the splash ends the reader.
      QTimer::singleShot(0, this, &QWidget::close);
    }
  }
  ShowPublicationTitle();
}

void TMainReaderForm::ShowPublicationTitle() {
  const QString title = AnsiText(Pub().Options.Title());
  setWindowTitle(title.isEmpty() ? QString(SReaderCaption) : title);
}

// ---------------------------------------------------------------- notes and the gate

TNoteNode *TMainReaderForm::NoteOf(QTreeWidgetItem *Node) const { return FNotes->NoteOf(Node); }

int32_t TMainReaderForm::ShownNoteId() const {
  return FNoteShown >= 0 ? Pub().Notes[static_cast<std::size_t>(FNoteShown)]->Data.NoteId : -1;
}

bool TMainReaderForm::CheckNotePassword(QTreeWidgetItem *Node) {
  if (FLoading) return false;
  TNoteNode *n = NoteOf(Node);
  if (!n) return false;
  const AnsiString &stored = n->Data.Password;
  if (FSession->NotePasswordGiven(n->Data)) return true;
  AnsiString entry;
  if (!AskPassword(entry, SNotePasswordCaption, SPasswordPrompt, true)) return false;
  AnsiString scrambled = ScramblePasswordWith(entry, ScramblerSettings());
  WipePassword(entry);
  const bool same = SamePassword(scrambled, stored);
  WipePassword(scrambled);
  if (!same) {
    ShowMessageBox(1, SPasswordIncorrect);
    return false;
  }
  FSession->AcceptNotePassword(stored);
  return true;
}

void TMainReaderForm::vstFocusChanging(QTreeWidgetItem *Old, QTreeWidgetItem *New, bool &Allowed) {
  // The gate also runs when nothing was focused before.
  if (FLoading) return;
  FInsideGate = true;
  FBlocked = false;
  TNoteNode *n = NoteOf(New);
  if (n && !n->Data.Password.empty()) {
    if (!FSession->NotePasswordGiven(n->Data)) {
      if (Old) Old->setSelected(false);
      New->setSelected(true);
      HideNoteView(3);
    }
    if (!CheckNotePassword(New)) FBlocked = true;
  }
  FInsideGate = false;
  Allowed = true;
}

void TMainReaderForm::vstFocusChanged(QTreeWidgetItem *Node) {
  if (FLoading || !Node || FBlocked) return;
  TNoteNode *n = NoteOf(Node);
  if (!n) {
    UpdatePageStatus();
    return;
  }
  // However the note was reached, a protected one shows only once its password was given.
  if (!FSession->NotePasswordGiven(n->Data)) {
    if (!CheckNotePassword(Node)) {
      FBlocked = true;
      HideNoteView(3);
      return;
    }
  }
  for (QTreeWidgetItem *s : vstNotes->selectedItems())
    if (s != Node) s->setSelected(false);
  Node->setSelected(true);
  ShowNote(n, TNotesTree::NoteIndexOf(Node));
  UpdatePageStatus();
}

void TMainReaderForm::ShowNote(TNoteNode *Note, int32_t Index) {
  TNoteData &d = Note->Data;
  FNoteShown = Index;
  FShownAt = TickSeconds();
  const std::string body = d.BodyStream ? d.BodyStream->ToString() : std::string();
  // A body is read from the publication file when first shown; one the file no longer holds
  // (cut or changed since it was opened) shows empty, after saying so.
  if (d.BodyStream.ReadFailed()) ShowMessageBox(1, QString(SPublicationUnreadable).arg(FSession->FileName()));
  switch (d.NoteType) {
  case ntRichText:
    NoteArea->setCurrentWidget(FNoteView->Widget());
    FNoteLoading = true;
    if (d.BodyStream) {
      FNoteView->ClearDocument();
      d.LastShown = CurrentDateTime();
      FNoteView->SetZoom(Zoom);
      if (!body.empty()) {
        if (d.BodyFormat == bfChunkedRvf) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        const bool loaded = FNoteView->LoadBody(body, d.BodyFormat);
        if (d.BodyFormat == bfChunkedRvf) QGuiApplication::restoreOverrideCursor();
        if (!loaded && !FNoteView->LoadProblem().empty())
          FNoteView->ShowTextWithRule(QString(SNoteDamaged).arg(QString::fromStdU16String(d.Title)),
                                      QString::fromStdString(FNoteView->LoadProblem()));
      }
      FNoteView->ScrollToVPos(0);
    }
    FNoteLoading = false;
    break;
  case ntMap:
    NoteArea->setCurrentWidget(MapPanel);
    ShowMap(Index);
    break;
  case ntDrawing: NoteArea->setCurrentWidget(DrawingPanel); break;
  case ntPicture:
    NoteArea->setCurrentWidget(PicturePanel);
    if (d.BodyStream) {
      QImage bitmap;
      try {
        LoadPicture(d.PictureFormat, body, bitmap);
      } catch (...) {
        bitmap = QImage(); // a picture that does not decode shows nothing
      }
      PictureView->SetBitmap(bitmap);
    }
    break;
  case ntPngPicture: {
    NoteArea->setCurrentWidget(PicturePanel);
    QImage bitmap(400, 400, QImage::Format_ARGB32);
    bitmap.fill(0);
    if (!body.empty()) {
      QImage png;
      if (png.loadFromData(reinterpret_cast<const uchar *>(body.data()), static_cast<int>(body.size()), "PNG")) {
        QPainter p(&bitmap);
        p.drawImage(0, 0, png);
      }
    }
    PictureView->SetBitmap(bitmap);
    break;
  }
  default:
    // A note type with nothing to show shows nothing.
    NoteArea->setCurrentWidget(BlankPanel);
    break;
  }
  FSession->NoteShown(d.NoteId);
  Timer1->start();
}

void TMainReaderForm::HideNoteView(int Mode) {
  if (Mode == 1) {
    CompleteNotesTree();
    vstNotes->clearSelection();
  } else if (Mode == 3) {
    NoteArea->setCurrentWidget(BlankPanel);
    FNoteView->ClearDocument();
    FNoteShown = -1;
  } else {
    return;
  }
  UpdatePageStatus();
}

void TMainReaderForm::UpdatePageStatus() {
  TNoteNode *n = FNotes->FocusedNote();
  if (!n) return;
  PageStatus->setText(QString("%1 of %2").arg(n->Data.PageNumber).arg(Pub().RichTextCount));
  actFirstNote->setEnabled(n->Data.PageNumber > 1);
  actPrevNote->setEnabled(n->Data.PageNumber > 1);
  actNextNote->setEnabled(n->Data.PageNumber < Pub().RichTextCount);
  actLastNote->setEnabled(n->Data.PageNumber < Pub().RichTextCount);
}

void TMainReaderForm::ShowMap(int32_t Index) {
  TMapFill fill = BuildMapFill(Pub(), Index);
  // Boxes of protected notes whose password was not given show their title only.
  std::size_t cell = 0;
  for (int32_t child : Pub().Children(Index)) {
    const TNoteData &c = Pub().Notes[static_cast<std::size_t>(child)]->Data;
    if (c.NoteType != ntMap && c.NoteType != ntRichText && c.NoteType != ntPicture && c.NoteType != ntPngPicture &&
        c.NoteType != ntDrawing)
      continue;
    if (cell >= fill.Cells.size()) break;
    if (!FSession->NotePasswordGiven(c)) {
      fill.Cells[cell].Text.clear();
      fill.Cells[cell].PictureBytes.clear();
    }
    ++cell;
  }
  const QFont treeFont = vstNotes->font();
  FillMindscape(MapView->Map(), fill, treeFont.family().toStdString(), treeFont.pointSize());
  MapView->MapChanged();
}

void TMainReaderForm::SelectMapNote() {
  const TmmObjectBase *cell = MapView->Map().FocusedCell;
  if (!cell || cell->Id == -1) return;
  const int32_t id = cell->Id;
  CompleteNotesTree();
  vstNotes->clearSelection();
  FNotes->Focus(FindNoteById(id));
}

QTreeWidgetItem *TMainReaderForm::FindNoteById(int32_t NoteId, bool RichTextOnly) const {
  return FNotes->FindNoteById(NoteId, RichTextOnly);
}

QString TMainReaderForm::GetNoteTitle(int32_t NoteId) const {
  QTreeWidgetItem *i = FindNoteById(NoteId);
  return i ? i->text(0) : QString();
}

QTreeWidgetItem *TMainReaderForm::FindNodeById(int32_t NoteId) const { return FindNoteById(NoteId); }

QTreeWidgetItem *TMainReaderForm::FindNodeByTitle(const QString &Title, bool UnicodeTarget) const {
  return FNotes->FindNodeByTitle(Title, UnicodeTarget);
}

QString TMainReaderForm::rvItemHint(const QString &Hint, const QString &Target) const {
  return QString::fromStdU16String(NoteLinkHint(Hint.toStdU16String(), Target.toStdU16String(),
                                                [this](int32_t Id) { return GetNoteTitle(Id).toStdU16String(); }));
}

void TMainReaderForm::FollowLink(const QString &Target, bool UnicodeTarget) {
  const std::u16string text = TrimLinkText(Target.toStdU16String());
  const TNoteLinkKind kind = NoteLinkKind(text);
  if (kind == TNoteLinkKind::None) {
    const QString other = QString::fromStdU16String(text);
    if (!other.isEmpty() && GetLinkKind(other) != lkNone) OpenLink(other);
    return;
  }
  const TNoteLinkParts link = SplitNoteLink(text, kind);
  QTreeWidgetItem *node = nullptr;
  CompleteNotesTree();
  if (kind == TNoteLinkKind::Id) {
    const int32_t id = LinkNoteId(link.Name);
    if (id < 0) return;
    vstNotes->clearSelection();
    node = FindNoteById(id, true);
    if (!node) return;
  } else {
    vstNotes->clearSelection();
    node = FindNodeByTitle(QString::fromStdU16String(link.Name), UnicodeTarget);
    if (!node) {
      ShowMessageBox(0, Target + "\r\n\r\n" + SLinkTargetMissing);
      return;
    }
  }
  FNotes->Focus(node);
  TNoteNode *n = NoteOf(node);
  if (!link.Checkpoint.empty() && n && ShownNoteId() == n->Data.NoteId && n->Data.NoteType == ntRichText)
    FNoteView->ScrollToCheckpoint(QString::fromStdU16String(link.Checkpoint));
}

// ---------------------------------------------------------------- navigation

void TMainReaderForm::StepToRichTextNote(int Step) {
  CompleteNotesTree();
  TFocusTree *tree = vstNotes;
  if (tree->topLevelItemCount() == 0) return;
  QTreeWidgetItem *start = tree->FocusedNode() ? tree->FocusedNode() : tree->topLevelItem(0);
  tree->clearSelection();
  QTreeWidgetItem *found = FNotes->RichTextNoteFrom(start, Step);
  if (found) FNotes->Focus(found);
  if (!found || !vstNotes->FocusedNode()) StopScrolling();
  UpdatePageStatus();
}

void TMainReaderForm::TBItem11Click() { StepToRichTextNote(1); }
void TMainReaderForm::TBItem12Click() { StepToRichTextNote(-1); }

void TMainReaderForm::TBItem9Click() {
  CompleteNotesTree();
  vstNotes->clearSelection();
  FNotes->Focus(FNotes->RichTextNoteFrom(nullptr, 1));
  UpdatePageStatus();
}

void TMainReaderForm::TBItem10Click() {
  CompleteNotesTree();
  vstNotes->clearSelection();
  FNotes->Focus(FNotes->RichTextNoteFrom(nullptr, -1));
  UpdatePageStatus();
}

void TMainReaderForm::TBItem7Click() { FNoteView->ScrollToVPos(0); }
void TMainReaderForm::TBItem8Click() { FNoteView->ScrollToVPos(FNoteView->MaxVPos()); }
void TMainReaderForm::TBItem46Click() { FNoteView->ScrollToVPos(FNoteView->VPos() - FNoteView->ViewHeight()); }
void TMainReaderForm::TBItem47Click() { FNoteView->ScrollToVPos(FNoteView->VPos() + FNoteView->ViewHeight()); }

void TMainReaderForm::UpdateHistoryActions() {
  actHistoryBack->setEnabled(FSession->History().CanGoBack());
  actHistoryForward->setEnabled(FSession->History().CanGoForward());
}

void TMainReaderForm::actHistoryBackExecute() { FSession->MoveInHistory(-1); }

void TMainReaderForm::actHistoryForwardExecute() { FSession->MoveInHistory(1); }

void TMainReaderForm::MMButton19Click() {
  if (Zoom < 1000) Zoom += 10;
  RedisplayNote();
}

void TMainReaderForm::MMButton20Click() {
  if (Zoom > 20) Zoom -= 10;
  RedisplayNote();
}

void TMainReaderForm::MMButton22Click() {
  Zoom = 100;
  RedisplayNote();
}

void TMainReaderForm::TBItem3Click(int Speed) {
  FScrollSpeed = Speed;
  FScrolling = true;
  Timer1->start();
  for (QAction *a : actSpeed) a->setChecked(a->data().toInt() == Speed);
}

void TMainReaderForm::TBItem13Click() { StopScrolling(); }

void TMainReaderForm::StopScrolling() {
  FScrolling = false;
  FScrollSpeed = 0;
  Timer1->stop();
  for (QAction *a : actSpeed) a->setChecked(false);
  actMouseMoveScrolling->setChecked(false);
}

void TMainReaderForm::Timer1Timer() {
  if (!FScrolling || FNoteLoading) return;
  const int pos = FNoteView->VPos(), max = FNoteView->MaxVPos();
  if (pos != max) {
    FNoteView->ScrollVBySteps(FScrollSpeed);
  } else if (TickSeconds() - FShownAt > 2) {
    TBItem11Click();
  }
}

void TMainReaderForm::rvMouseMove(int Y) {
  if (!actMouseMoveScrolling->isChecked()) return;
  const int h = FNoteView->Widget()->height(), a = h / 3;
  if (Y > 0 && Y < a && !FScrolling) {
    TBItem3Click(-1);
  } else if (Y > a && Y < h - a && FScrolling) {
    // The middle third stops; the timer keeps running idle.
    FScrolling = false;
    FScrollSpeed = 0;
  } else if (Y > h - a && Y < h && !FScrolling) {
    TBItem3Click(1);
  }
}

void TMainReaderForm::TBItem17Click() { FNoteView->CopySelection(); }
void TMainReaderForm::Paste2Click() { FNoteView->SelectAll(); }

// ---------------------------------------------------------------- bookmarks

void TMainReaderForm::MMButton4Click() {
  CompleteNotesTree();
  TNoteNode *n = NoteOf(vstNotes->FocusedNode());
  if (!n || n->Data.NoteType != ntRichText) return;
  FSession->AddBookmark(n->Data.NoteId, FNoteView->VPos(), FromWide(n->Data.Title));
  FBookmarks->SelectLast();
}

void TMainReaderForm::MMButton5Click() { FSession->DeleteBookmarks(FBookmarks->SelectedRows()); }

void TMainReaderForm::MMButton6Click() {
  QTreeWidgetItem *item = vstBookmarks->currentItem();
  if (item && vstBookmarks->isVisible()) vstBookmarks->editItem(item, 0);
}

void TMainReaderForm::vstBookmarksDblClick() {
  const TReaderBookmark *b = FBookmarks->BookmarkOf(vstBookmarks->currentItem());
  if (!b || b->Data.NoteId() == -1) return;
  const TBookmarkData d = b->Data; // the list may change while the note is shown
  CompleteNotesTree();
  vstNotes->clearSelection();
  QTreeWidgetItem *node = FindNoteById(d.NoteId(), true);
  if (!node) return;
  FNotes->Focus(node);
  if (ShownNoteId() == d.NoteId()) FNoteView->ScrollToVPos(d.TopRow());
}

// ---------------------------------------------------------------- commands

void TMainReaderForm::MMButton25Click() {
  TFileDialogRequest r;
  r.Title = SOpenDialogTitle;
  r.InitialDir = OpenDialogDir;
  r.Filter = SOpenFilter;
  r.FilterIndex = OpenFilterIndex;
  r.DefaultExt = "fmp";
  if (Dialogs().OpenFile(this, r)) {
    const QString chosen = WithDefaultExt(r.FileName, r.DefaultExt);
    OpenDialogDir = QFileInfo(chosen).absolutePath();
    OpenFilterIndex = r.FilterIndex;
    if (OpenPublicationFile(chosen)) {
      FSession->SetFileName(QFileInfo(chosen).absoluteFilePath());
      ApplyPublicationOptions();
      FSession->LoadUserBookmarks();
    }
  }
  UpdatePageStatus();
}

void TMainReaderForm::TBItem18Click() {
  const QString file = FSession->FileName();
  const QFileInfo pub(file);
  if (file.isEmpty() || file == SUntitledFile || !pub.isFile()) return;
  TFileDialogRequest r;
  // Programs here need no ".exe": a second filter keeps a name without it.
  r.Filter = QString(SExeFilter) + "|" + SProgramFilter;
  r.DefaultExt = "exe";
  r.OverwritePrompt = true;
  r.InitialDir = pub.absolutePath();
  r.FileName = pub.absolutePath() + "/" + pub.completeBaseName() + ".exe";
  if (!Dialogs().SaveFile(this, r)) return;
  const QString out = ChosenFileName(r);
  try {
    SaveAppendedPublication(FEnv.Paths.ExePath.toStdString(), pub.absoluteFilePath().toStdString(), out.toStdString());
  } catch (const std::exception &e) {
    ShowMessageBox(1, QString::fromStdString(e.what()));
    return;
  }
  ShowMessageBox(2, QString(SEbookWritten).arg(QFileInfo(out).absoluteFilePath()));
}

void TMainReaderForm::MMButton14Click() {
  FReentry = true;
  actFullScreen->setEnabled(false);
  FNormalBounds = geometry();
  FNormalFramePos = pos();
  showFullScreen();
  actFullScreen->setVisible(false);
  tbFullScreen->setVisible(false);
  actNormalWindow->setVisible(true);
  tbNormalWindow->setVisible(true);
  actNormalWindow->setShortcut(QKeySequence(Qt::Key_F12));
  actFullScreen->setShortcut({});
  actFullScreen->setEnabled(true);
  FReentry = false;
}

void TMainReaderForm::MMButton15Click() {
  FReentry = true;
  showNormal();
  // The client geometry the window had: right after full screen the window has no frame yet,
  // so a frame position would be taken for the client's and the title bar would climb.
  if (FNormalBounds.isValid()) setGeometry(FNormalBounds);
  actNormalWindow->setVisible(false);
  tbNormalWindow->setVisible(false);
  actFullScreen->setVisible(true);
  tbFullScreen->setVisible(true);
  actNormalWindow->setShortcut({});
  actFullScreen->setShortcut(QKeySequence(Qt::Key_F12));
  FReentry = false;
}

bool TMainReaderForm::NavigatorCollapsed() const { return Splitter->sizes().value(0) == 0; }

int TMainReaderForm::NavigatorWidth() const {
  return NavigatorCollapsed() ? FNavigatorWidth : Splitter->sizes().value(0);
}

void TMainReaderForm::SetNavigatorCollapsed(bool Collapsed) {
  if (Collapsed == NavigatorCollapsed()) return;
  const int total = qMax(Splitter->width(), width());
  if (Collapsed) {
    FNavigatorWidth = Splitter->sizes().value(0);
    Splitter->setSizes({0, total});
  } else {
    int w = FNavigatorWidth;
    if (w <= 4) w = width() / 4;
    if (w < 5) w = width() / 8;
    FNavigatorWidth = w;
    Splitter->setSizes({w, qMax(1, total - w)});
  }
  actNavigator->setChecked(!Collapsed);
  NavigatorKeysFollowItsShowing();
}

void TMainReaderForm::NavigatorKeysFollowItsShowing() {
  // A hidden navigator keeps no keys: a focus inside it would move its lists out of sight.
  const bool hidden = NavigatorCollapsed();
  QWidget *focus = focusWidget();
  if (hidden && focus && (focus == Navigator || Navigator->isAncestorOf(focus))) {
    QWidget *to = NoteArea->currentWidget();
    if (to && to->focusPolicy() != Qt::NoFocus) to->setFocus(Qt::OtherFocusReason);
    else focus->clearFocus();
  }
  // Its parts take no Tab stop; each gets back its own policy when it is shown. The tab widget
  // comes last, as it passes its policy on to its tab bar.
  static const char *const kept = "fmKeptFocusPolicy";
  QList<QWidget *> parts = Navigator->findChildren<QWidget *>();
  parts.append(Navigator);
  for (QWidget *w : parts) {
    const QVariant policy = w->property(kept);
    if (hidden && !policy.isValid() && w->focusPolicy() != Qt::NoFocus) {
      w->setProperty(kept, static_cast<int>(w->focusPolicy()));
      w->setFocusPolicy(Qt::NoFocus);
    } else if (!hidden && policy.isValid()) {
      w->setFocusPolicy(static_cast<Qt::FocusPolicy>(policy.toInt()));
      w->setProperty(kept, QVariant());
    }
  }
}

void TMainReaderForm::MMButton18Click() { SetNavigatorCollapsed(!NavigatorCollapsed()); }

void TMainReaderForm::TBItem21Click() {
  MainToolbar->setVisible(!MainToolbar->isVisibleTo(this));
  actShowToolbar->setChecked(MainToolbar->isVisibleTo(this));
}

void TMainReaderForm::MMButton1Click() {
  CompleteNotesTree();
  TNoteNode *n = NoteOf(vstNotes->FocusedNode());
  if (!n) return;
  TEB_NoteInfoForm info(this);
  const TPublicationOptions &o = Pub().Options;
  const int64_t size = n->Data.NoteType == ntRichText && n->Data.BodyStream ? n->Data.BodyStream->Size() : 0;
  info.Fill(AnsiText(o.Title()), AnsiText(o.Author()), AnsiText(o.Copyright()), FromWide(n->Data.Title), size,
            FNoteView->Figures());
  info.exec();
}

void TMainReaderForm::MMButton17Click() {
  TeSearchForm *f = eSearchForm();
  if (!f) {
    f = new TeSearchForm(this, [this] { return FNoteView.get(); });
    // Over the note's top right corner, not over the middle of the page it searches, at the
    // size it shows at.
    f->adjustSize();
    f->PlaceOver(NoteArea);
  }
  f->show();
  f->raise();
  f->activateWindow();
}

void TMainReaderForm::MMButton7Click() {
  TAboutForm about(this);
  about.exec();
}

void TMainReaderForm::TBItem54Click() { OpenLink(AnsiText(Pub().Options.Url1()).trimmed()); }
void TMainReaderForm::TBItem55Click() { OpenLink(AnsiText(Pub().Options.Url2()).trimmed()); }

void TMainReaderForm::PanelLogoClick() {
  switch (Pub().Options.LogoAction()) {
  case 1: TBItem54Click(); break;
  case 2: TBItem55Click(); break;
  case 3: MMButton1Click(); break;
  default: break;
  }
}

void TMainReaderForm::FocusNavigatorView(int Tab) {
  // The chosen tab's view takes the focus (the notes tree with its items); a hidden navigator
  // takes none.
  if (NavigatorCollapsed()) return;
  if (Tab == 0) CompleteNotesTree();
  QWidget *target = Tab == 0   ? static_cast<QWidget *>(vstNotes)
                    : Tab == 1 ? static_cast<QWidget *>(vstBookmarks)
                               : static_cast<QWidget *>(cbAdvSearchFor);
  if (!target->isVisible()) return;
  target->setFocus();
  // What is typed next replaces the last search.
  if (target == cbAdvSearchFor) cbAdvSearchFor->selectAll();
}

bool TMainReaderForm::NavigatorTabKey(const QKeySequence &Key) {
  // The tab bar's own handling chooses a tab only when it is not current and leaves the
  // focus where it was; here the key always shows its tab and focuses the tab's view.
  for (int i = 0; i < Navigator->count(); ++i) {
    if (Key != QKeySequence::mnemonic(Navigator->tabText(i)) || !Navigator->isTabEnabled(i) ||
        !Navigator->isTabVisible(i))
      continue;
    if (NavigatorCollapsed()) {
      // A navigator hidden by the publication stays hidden, and its tabs stay as they are.
      if (!actNavigator->isEnabled()) return true;
      SetNavigatorCollapsed(false);
    }
    if (Navigator->currentIndex() == i) FocusNavigatorView(i);
    else Navigator->setCurrentIndex(i); // focuses the view
    return true;
  }
  return false;
}

bool TMainReaderForm::eventFilter(QObject *Watched, QEvent *Event) {
  if (Watched == Navigator->tabBar() && Event->type() == QEvent::Shortcut) {
    const auto *shortcut = static_cast<QShortcutEvent *>(Event);
    if (!shortcut->isAmbiguous() && NavigatorTabKey(shortcut->key())) return true;
  }
  if (Watched == vstBookmarks && Event->type() == QEvent::KeyPress) {
    const auto *key = static_cast<QKeyEvent *>(Event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && vstBookmarks->currentItem() &&
        vstBookmarks->hasFocus()) {
      // Enter on the list opens the focused bookmark as a double click does; the Enter that
      // ends a rename comes up from the name's editor and only ends the rename.
      vstBookmarksDblClick();
      return true;
    }
  }
  if (Event->type() == QEvent::ContextMenu && Watched->isWidgetType())
    FMenuRequestedOf = static_cast<QWidget *>(Watched);
  if (Event->type() == QEvent::MouseMove && actMouseMoveScrolling->isChecked()) {
    QWidget *view = FNoteView->Widget();
    if (Watched == view ||
        (qobject_cast<QAbstractScrollArea *>(view) && Watched == static_cast<QAbstractScrollArea *>(view)->viewport()))
      rvMouseMove(view->mapFromGlobal(static_cast<QMouseEvent *>(Event)->globalPosition().toPoint()).y());
  }
  if (Watched == FNoteView->Widget() && Event->type() == QEvent::KeyPress &&
      (static_cast<QKeyEvent *>(Event)->key() == Qt::Key_Up ||
       static_cast<QKeyEvent *>(Event)->key() == Qt::Key_Down)) {
    // The arrows move the note by 16 units and go no further.
    const int step = static_cast<QKeyEvent *>(Event)->key() == Qt::Key_Up ? -16 : 16;
    FNoteView->ScrollVBySteps(step);
    return true;
  }
  if (Event->type() == QEvent::Wheel && Watched == WheelTarget(FNoteView->Widget())) {
    // 32 units a notch; the view then scrolls by its own wheel step as well.
    FWheelRemainder += static_cast<QWheelEvent *>(Event)->angleDelta().y();
    const int notches = FWheelRemainder / 120;
    FWheelRemainder %= 120;
    if (notches != 0) FNoteView->ScrollVBySteps(-32 * notches);
    return false;
  }
  if (Watched == FNoteView->Widget() && Event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent *>(Event)->key() == Qt::Key_Space &&
      static_cast<QKeyEvent *>(Event)->modifiers() == Qt::NoModifier) {
    TBItem11Click();
    return true;
  }
  if (Watched == LogoImage && Event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent *>(Event)->button() == Qt::LeftButton) {
    PanelLogoClick();
    return true;
  }
  return TWinMagnetForm::eventFilter(Watched, Event);
}

void TMainReaderForm::SetThemeColor(TColor Color) {
  FThemeColor = Color;
  ApplyThemeColor();
}

void TMainReaderForm::ApplyThemeColor() {
  if (!qobject_cast<TTBXZerbGrayTheme *>(QApplication::style())) QApplication::setStyle(new TTBXZerbGrayTheme);
  SetSchemeMainForm(this);
  SetColorScheme(FThemeColor);
  if (TeSearchForm *f = eSearchForm()) ApplySchemeToForm(f);
}
