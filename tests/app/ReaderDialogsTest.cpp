// Small pieces of the reader: the command-line tokenizer, byte sizes and word counts, the
// message dialog, the password dialog, document information, the splash decision and the
// desktop registration of the file type.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/FMReader.h"
#include "app/InputPEBFrm.h"
#include "app/ReaderTexts.h"
#include "app/TreeImageList.h"
#include "app/rdr_utils.h"
#include "app/uEB_NoteInfoForm.h"
#include "app/ufmDynaMess.h"
#include "controls/ColorScheme.h"
#include "controls/SchemeForm.h"
#include "controls/TBXZerbGrayTheme.h"
#include "tests/app/ShellTestSupport.h"
#include "tests/support/FileModes.h"

namespace {

using namespace shelltest;

TEST(CommandTokens, SplitLikeACommandLine) {
  const struct {
    std::string Text;
    int N;
    std::string Token;
  } cases[] = {
      {"prog -goto Herbs", 1, "-goto"},
      {"prog -goto Herbs", 2, "Herbs"},
      {"prog -goto Herbs", 0, ""},
      {"prog -goto Herbs", -1, ""},
      {"prog -goto Herbs", 3, ""},
      {"prog \"two words\" x", 1, "two words"},
      {"   \"\" \"\"  prog  next", 1, "next"},
      {"prog a\"b c\"d", 1, "ab cd"},
      {"prog \"unterminated tail", 1, "unterminated tail"},
      {"first second", 1, "second"},
  };
  for (const auto &c : cases) EXPECT_EQ(GetCommandToken(c.Text, c.N), c.Token) << c.Text << " #" << c.N;
  EXPECT_EQ(CountCommandTokens("one two three"), 3);
  EXPECT_EQ(CountCommandTokens("  \"a b\"   c  "), 2);
  EXPECT_EQ(CountCommandTokens(""), 0);
}

// Recreating the tree's image list empties it and sets the colour depth of the code; the icons
// added after it come out in that depth with their transparent parts kept.
TEST(ImageLists, RecreateImageListEmptiesItAndSetsTheDepth) {
  // An icon with a transparent border around a colour no 16-bit or 8-bit pixel holds exactly.
  QImage art(16, 16, QImage::Format_ARGB32);
  art.fill(Qt::transparent);
  for (int y = 4; y < 12; ++y)
    for (int x = 4; x < 12; ++x) art.setPixelColor(x, y, QColor(0x13, 0x57, 0x9B));
  const QIcon icon(QPixmap::fromImage(art));
  const struct {
    int32_t Code;
    QImage::Format Depth;
    int Exact; // -1: a colour table may hold the colour or not
  } cases[] = {{0, QImage::Format_Indexed8, -1},
               {1, QImage::Format_RGB16, 0},
               {2, QImage::Format_RGB888, 1},
               {3, QImage::Format_ARGB32, 1},
               {7, QImage::Format_ARGB32, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Code);
    std::vector<QIcon> icons(3, icon);
    TTreeImageList list(icons);
    RecreateImageList(list, c.Code);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Width(), 16);
    EXPECT_EQ(list.ColorDepth(), c.Depth);
    icons.push_back(icon);
    const QImage img = list.Image(0);
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.pixelColor(1, 1).alpha(), 0) << "the mask is kept";
    const QColor inside = img.pixelColor(8, 8);
    EXPECT_EQ(inside.alpha(), 255);
    if (c.Exact >= 0) EXPECT_EQ(inside == QColor(0x13, 0x57, 0x9B), c.Exact == 1) << inside.name().toStdString();
    EXPECT_LE(std::abs(inside.red() - 0x13) + std::abs(inside.green() - 0x57) + std::abs(inside.blue() - 0x9B), 90);
  }
}

TEST(SizesAndWords, FormatByteSizeAndCountWords) {
  const QString dec = QLocale().decimalPoint();
  const struct {
    int64_t N;
    QString Text;
  } sizes[] = {
      {-1, ""},
      {0, "0 bytes"},
      {1023, "1023 bytes"},
      {1024, "1" + dec + "0 kb"},
      {1536, "1" + dec + "5 kb"},
      {1048576, "1" + dec + "0 MB"},
      {5LL * 1073741824, "5" + dec + "0 GB"},
  };
  for (const auto &s : sizes) EXPECT_EQ(FormatByteSize(s.N), s.Text) << s.N;
  EXPECT_EQ(NoteSizeText(1023), "1023 bytes");
  EXPECT_EQ(NoteSizeText(2048), "2" + dec + "0 kb (2048 bytes )");

  const struct {
    const char *Text;
    int Words;
  } words[] = {{"a b", 2},     {"don't stop", 2}, {"well-known", 1}, {"123 4567", 0},     {"back\\slash", 1},
               {"\\start", 1}, {"\\\\", 0},       {"", 0},           {"Umlaut-ü word", 2}};
  for (const auto &c : words) EXPECT_EQ(CountWords(QString::fromUtf8(c.Text)), c.Words) << c.Text;
}

TEST(MessageDialog, KindsSetCaptionHeadlineAndColour) {
  const struct {
    int Kind;
    const char *Caption, *Headline;
    QColor Color;
    bool Picture;
  } cases[] = {
      {0, "Zerb eBook Reader - Warning", "Warning", QColor(255, 0, 0), true},
      {1, "Zerb eBook Reader - Error", "Error", QColor(255, 128, 0), true},
      {2, "Zerb eBook Reader - Information", "Information", QColor(47, 175, 29), true},
      {3, "Zerb eBook Reader - Confirmation", "Confirmation", QColor(73, 142, 216), true},
      {4, "Message", "Confirmation", QColor(73, 142, 216), false},
  };
  for (const auto &c : cases) {
    TfmDynaMess dlg;
    const QString text(300, 'x');
    dlg.Prepare(c.Kind, text);
    EXPECT_EQ(dlg.windowTitle(), c.Caption) << c.Kind;
    EXPECT_EQ(dlg.LargeLabel->text(), c.Headline) << c.Kind;
    EXPECT_EQ(dlg.LargeLabel->palette().color(QPalette::WindowText), c.Color) << c.Kind;
    EXPECT_EQ(dlg.Picture->isVisibleTo(&dlg), c.Picture) << c.Kind;
    EXPECT_EQ(dlg.MessageLabel->text(), text);
    EXPECT_TRUE(dlg.MessageLabel->wordWrap());
    EXPECT_EQ(dlg.Button2->text(), "&OK");
    EXPECT_FALSE(dlg.MMButton1->isVisibleTo(&dlg));
    EXPECT_FALSE(dlg.Button3->isVisibleTo(&dlg));
    EXPECT_FALSE(dlg.MMButton4->isVisibleTo(&dlg)) << "no help program";
  }
}

// A box shows its text whole: the design's size for a text that fits, else wider and taller
// within the screen, and a text larger than the screen scrolls. Nothing is cut off, however
// long its words (file names) are.
TEST(MessageDialog, TheBoxHoldsItsWholeText) {
  const QString leftOut = QString(SWordIndexLeftOut).arg(600000).arg(1252);
  const QString built = QString(SWordIndexWritten)
                            .arg("/home/maker/books/A Russian garden book/gardenbook.fk_wrd",
                                 "/home/maker/books/A Russian garden book/gardenbook.fk_lex",
                                 "/home/maker/books/A Russian garden book/gardenbook.fk_sig",
                                 "(12 second/s) Words: 48213  Lexicon Entries: 1210442");
  QString many;
  for (int i = 0; i < 3000; ++i) many += QString("Line %1 of a very long message. ").arg(i);
  const struct {
    const char *Name;
    QString Text;
    bool DesignSize, Scrolls;
  } cases[] = {
      {"short", "Done.", true, false},
      {"the build with words left out", leftOut + built, false, false},
      {"one long word", QString(60, 'x'), false, false},
      {"a path wider than the screen", "/" + QString(400, 'w') + "/book.fk_wrd", false, true},
      {"longer than the screen", many, false, true},
  };
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TfmDynaMess dlg;
    dlg.Prepare(2, c.Text);
    dlg.show();
    ProcessEvents();
    EXPECT_EQ(dlg.size() == TfmDynaMess::DesignSize, c.DesignSize) << dlg.size().width() << "x" << dlg.size().height();
    EXPECT_LE(dlg.width(), screen.width());
    EXPECT_LE(dlg.height(), screen.height());
    QLabel *label = dlg.MessageLabel;
    // The label is as large as its wrapped text, and every word fits its width.
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    const QFontMetrics fm(label->font());
    for (const QString &word : c.Text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
      ASSERT_LE(fm.horizontalAdvance(word), label->contentsRect().width()) << word.toStdString();
    // What the box does not show at once it scrolls to.
    QWidget *view = dlg.MessageArea->viewport();
    const bool whole = label->width() <= view->width() && label->height() <= view->height();
    EXPECT_EQ(!whole, c.Scrolls) << label->width() << "x" << label->height() << " in " << view->width() << "x"
                                 << view->height() << " box " << dlg.width() << "x" << dlg.height();
    if (!whole) {
      const QScrollBar *h = dlg.MessageArea->horizontalScrollBar(), *v = dlg.MessageArea->verticalScrollBar();
      EXPECT_GE(h->maximum() + view->width(), label->width());
      EXPECT_GE(v->maximum() + view->height(), label->height());
    }
  }
}

TEST(MessageDialog, OkGivesSixAndHelpStartsOnlyAnExistingProgram) {
  TShellWorld w;
  SetMessageBoxHook(nullptr);
  QTimer::singleShot(0, [] {
    auto *dlg = qobject_cast<TfmDynaMess *>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    dlg->Button2->click();
  });
  EXPECT_EQ(ShowMessageBox(2, "Done."), mrYes);

  TfmDynaMess dlg;
  dlg.ExeDir = w.Dir.path();
  dlg.HelpTopic = "topic";
  dlg.MMButton4Click();
  EXPECT_TRUE(w.Shell.Programs.isEmpty());
  QDir(w.Dir.path()).mkpath("Help");
  QFile help(w.Dir.filePath("Help/doHelp.exe"));
  help.open(QIODevice::WriteOnly);
  help.close();
  help.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  dlg.MMButton4Click();
  EXPECT_EQ(w.Shell.Programs, QStringList{w.Dir.filePath("Help/doHelp.exe")});
  // Help is offered only where it opens something.
  dlg.Prepare(2, "Done.");
  EXPECT_TRUE(dlg.MMButton4->isVisibleTo(&dlg));
  help.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  dlg.Prepare(2, "Done.");
  EXPECT_FALSE(dlg.MMButton4->isVisibleTo(&dlg)) << "not an executable file";
}

// Every message box (a warning such as "no note has the title", an error) opens with the focus
// on OK: the gray theme marks it with the highlight ring inside the default outline, and Space
// presses it. Tab goes between the buttons only (OK and Help, where Help is offered), never to
// the text.
TEST(MessageDialog, TheFocusStartsOnOkAndTabGoesBetweenTheButtons) {
  const TColorScheme saved = ColorScheme();
  BuildColorScheme(0xF5E6D6);
  auto style = std::make_unique<TTBXZerbGrayTheme>(QStyleFactory::create("Fusion"));
  QTemporaryDir withHelp;
  ASSERT_TRUE(QDir(withHelp.path()).mkpath("Help"));
  QFile help(withHelp.filePath("Help/doHelp.exe"));
  ASSERT_TRUE(help.open(QIODevice::WriteOnly));
  help.close();
  ASSERT_TRUE(help.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  const struct {
    int Kind;
    bool Help;
    const char *Tabs; // the buttons Tab visits from OK
  } cases[] = {
      {0, false, "OK OK"},
      {1, false, "OK OK"},
      {1, true, "Help OK Help OK"},
      {0, true, "Help OK Help OK"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.Kind << (c.Help ? " with Help" : ""));
    TfmDynaMess dlg;
    dlg.setStyle(style.get());
    for (QWidget *w : dlg.findChildren<QWidget *>()) w->setStyle(style.get());
    dlg.ExeDir = c.Help ? withHelp.path() : QString();
    dlg.Prepare(c.Kind, QString(SNoteTitleMissing).arg("No such note"));
    dlg.show();
    dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    EXPECT_EQ(QApplication::focusWidget(), dlg.Button2);
    // The marks on the grabbed box: the default's dark outline, the focus's highlight ring.
    const QColor dark = SchemeQColor(sc3DDkShadow), highlight = SchemeQColor(scHighlight);
    const auto marks = [&](QPushButton *B) {
      const QImage shot = dlg.grab().toImage();
      const QPoint top = B->mapTo(&dlg, QPoint(B->width() / 2, 0));
      return std::pair(shot.pixelColor(top + QPoint(0, 1)) == dark, shot.pixelColor(top + QPoint(0, 2)) == highlight);
    };
    EXPECT_EQ(marks(dlg.Button2), std::pair(true, true)) << "OK is the default and has the focus";
    if (const char *dir = std::getenv("FM_MESSAGE_PNG"))
      dlg.grab().save(QString("%1/message-%2%3.png").arg(dir).arg(c.Kind).arg(c.Help ? "-help" : ""));
    QStringList tabs;
    for (int i = 0; i < QString(c.Tabs).count(' ') + 1; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      auto *button = qobject_cast<QPushButton *>(QApplication::focusWidget());
      tabs << (button ? button->text().remove('&') : QString("no button"));
    }
    EXPECT_EQ(tabs.join(' ').toStdString(), c.Tabs);
    ASSERT_EQ(QApplication::focusWidget(), dlg.Button2);
    QTest::keyClick(dlg.Button2, Qt::Key_Space);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), mrYes);
  }
  ColorScheme() = saved;
}

TEST(PasswordDialog, MaskedEntryInTheSystemCodePage) {
  SetAskPasswordHook(nullptr);
  QTimer::singleShot(0, [] {
    auto *dlg = qobject_cast<TInputPEBForm *>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->windowTitle(), "Zerb eBook Reader - Password");
    EXPECT_EQ(dlg->ValueEdit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dlg->ValueEdit->maxLength(), 100);
    EXPECT_FALSE(dlg->PromptLabel->isVisibleTo(dlg));
    dlg->ValueEdit->setText(QString::fromUtf8("café"));
    dlg->OkButton->click();
  });
  AnsiString value;
  EXPECT_TRUE(AskPassword(value, "Zerb eBook Reader - Password", "Enter the password:", true));
  EXPECT_EQ(value, "caf\xE9");

  QTimer::singleShot(0,
                     [] { qobject_cast<TInputPEBForm *>(QApplication::activeModalWidget())->CancelButton->click(); });
  AnsiString cancelled = "kept";
  EXPECT_FALSE(AskPassword(cancelled, "c", "p", true));
  EXPECT_EQ(cancelled, "kept");
}

TEST(OpenLink, WebAndMailOpenAtOnceEverythingElseOnlyWhenConfirmed) {
  TShellWorld w;
  OpenLink("http://www.example.com/a b");
  OpenLink("mailto:me@example.com");
  OpenLink("");
  EXPECT_EQ(w.Shell.Urls, (QStringList{"http://www.example.com/a b", "mailto:me@example.com"}));
  const QString script = w.Dir.filePath("run.sh");
  QFile(script).open(QIODevice::WriteOnly);
  const QString target = "file://" + script;
  for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
    QString shown;
    QTimer::singleShot(0, [&] {
      auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      shown = box->text();
      box->button(answer)->click();
    });
    OpenLink(target);
    EXPECT_TRUE(shown.contains(target));
  }
  EXPECT_EQ(w.Shell.Urls.size(), 3);
  EXPECT_EQ(w.Shell.Urls.last(), target);
  EXPECT_TRUE(w.Messages.empty());
}

// A link to a file that does not exist is said so at once, with the target as given: no
// question that would open nothing, and nothing handed to the desktop (whose opener runs on
// its own and shows nothing on screen for a missing file).
TEST(OpenLink, AMissingFileIsSaidSoInsteadOfAsked) {
  TShellWorld w;
  const QString gone = w.Dir.filePath("<b>gone</b> & co.pdf");
  for (const QString &target : {"file://" + gone, gone, QString("C:\\no folder\\gone.txt"),
                                QString("file:///") + w.Dir.filePath("no folder/gone.txt").mid(1)}) {
    SCOPED_TRACE(target.toStdString());
    w.Messages.clear();
    bool asked = false;
    QTimer answer;
    answer.setSingleShot(true);
    QObject::connect(&answer, &QTimer::timeout, [&] {
      if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
        asked = true;
        box->button(QMessageBox::No)->click();
      }
    });
    answer.start(0);
    OpenLink(target);
    answer.stop();
    EXPECT_FALSE(asked);
    ASSERT_EQ(w.Messages.size(), 1u);
    EXPECT_EQ(w.Messages[0].Kind, 1);
    EXPECT_EQ(w.Messages[0].Text, target + "\r\nThe specified file was not found.");
    EXPECT_TRUE(w.Shell.Urls.isEmpty());
  }
}

TEST(OpenLink, AWebOrMailTargetNoProgramOpensIsReported) {
  TShellWorld w;
  w.Shell.Refuse = true;
  for (const char *target :
       {"http://www.example.com/garden", "www.example.org", "mailto:garden@example.org", "garden@example.org"}) {
    w.Messages.clear();
    OpenLink(target);
    ASSERT_EQ(w.Messages.size(), 1u) << target;
    EXPECT_EQ(w.Messages[0].Kind, 1);
    EXPECT_EQ(w.Messages[0].Text, QString("No program on this system opens \"%1\".").arg(target));
  }
  // The logo bar's web and e-mail buttons go the same way.
  TReaderEnvironment env;
  env.Paths = w.Paths;
  env.Arguments = {FM_SAMPLE_PUB};
  TMainReaderForm form(env);
  w.Messages.clear();
  form.TBItem54Click();
  form.TBItem55Click();
  ASSERT_EQ(w.Messages.size(), 2u);
  EXPECT_TRUE(w.Messages[0].Text.contains("https://www.example.org/garden"));
  EXPECT_TRUE(w.Messages[1].Text.contains("mailto:garden@example.org"));
}

TEST(DocumentInformation, FiguresOfTheShownNote) {
  TEB_NoteInfoForm info;
  info.Fill("Garden", "Me", "Free", "Herbs", 1536, "Basil and thyme\n  don't need much-water  \n\n42");
  EXPECT_EQ(info.Value(TEB_NoteInfoForm::rTitle), "Garden");
  EXPECT_EQ(info.Value(TEB_NoteInfoForm::rName), "Herbs");
  EXPECT_EQ(info.Value(TEB_NoteInfoForm::rSize), NoteSizeText(1536));
  EXPECT_EQ(info.Value(TEB_NoteInfoForm::rParagraphs), "4");
  EXPECT_EQ(info.Value(TEB_NoteInfoForm::rWords), "6");
  EXPECT_EQ(info.Value(TEB_NoteInfoForm::rCharacters), QString::number(15 + 21 + 0 + 2));
}

// The dialog over the sample's "Finding your way" page: 12 paragraphs, four links.
TEST(DocumentInformation, TheSamplePageCountsItsParagraphsAndLinks) {
  TShellWorld w;
  TReaderEnvironment env;
  env.Paths = w.Paths;
  env.Arguments = {FM_SAMPLE_PUB};
  TMainReaderForm form(env); // the real note pane
  form.show();
  ProcessEvents();
  form.FollowLink("folimark://go.Finding your way");
  ASSERT_EQ(FocusedTitle(form), "Finding your way");
  QStringList values;
  QTimer::singleShot(0, [&] {
    auto *info = qobject_cast<TEB_NoteInfoForm *>(QApplication::activeModalWidget());
    ASSERT_NE(info, nullptr);
    for (int row = 0; row < TEB_NoteInfoForm::RowCount; ++row) values << info->Value(row);
    info->done(1);
  });
  form.MMButton1Click();
  ASSERT_EQ(values.size(), TEB_NoteInfoForm::RowCount);
  EXPECT_EQ(values[TEB_NoteInfoForm::rName], "Finding your way");
  EXPECT_EQ(values[TEB_NoteInfoForm::rParagraphs], "12");
  EXPECT_EQ(values[TEB_NoteInfoForm::rHyperlinks], "4");
}

TEST(StartUp, StockSplashAndFileTypeRegistration) {
  const struct {
    const char *Argv0;
    QStringList Args;
    bool Splash;
  } cases[] = {
      {"/usr/bin/fmreader", {}, true},
      {"/x/FMReader.EXE", {"book.fmp"}, true},
      {"/usr/bin/fmreader", {"book.fmp", "-nosplash"}, false},
      {"/usr/bin/fmreader", {"-NOSPLASH"}, true},
      {"/x/garden.exe", {}, false},
  };
  for (const auto &c : cases) {
    TAppPaths p;
    p.Argv0 = c.Argv0;
    EXPECT_EQ(StockSplashShown(p, c.Args), c.Splash) << c.Argv0;
  }

  TShellWorld w;
  w.Paths.Argv0 = "/opt/books/My Garden";
  w.MakeForm(); // not asked: nothing written
  EXPECT_FALSE(QFile::exists(w.Paths.DataHome));
  w.Paths.Argv0 = "/usr/bin/fmreader";
  w.MakeForm({"-register"}); // the stock reader never registers
  EXPECT_FALSE(QFile::exists(w.Paths.DataHome));
  w.Paths.Argv0 = "/opt/books/My Garden";
  w.MakeForm({"-register"});
  QFile mime(w.Paths.DataHome + "/mime/packages/zerb-folimark.xml");
  ASSERT_TRUE(mime.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(mime.readAll()), FileTypeMimePackage());
  QFile desktop(w.Paths.DataHome + "/applications/my-garden.desktop");
  ASSERT_TRUE(desktop.open(QIODevice::ReadOnly));
  const QString entry = QString::fromUtf8(desktop.readAll());
  EXPECT_TRUE(entry.contains("Exec=\"" + QFileInfo(w.Paths.ExePath).canonicalFilePath() + "\" %f\n"))
      << entry.toStdString();
  EXPECT_TRUE(entry.contains("MimeType=application/x-folimark-publication;"));
  EXPECT_TRUE(FileTypeDesktopEntry("/a/$b \"c\"", "n").contains("Exec=\"/a/\\$b \\\"c\\\"\" %f"));
}

// Under a umask of 000 what "-register" writes is its user's alone to change: the folders it
// makes under the data home (0755), the MIME package and the desktop entry, whose Exec line the
// desktop runs (0644), and the caches the desktop's tools write from them (the tools run with
// the group's and others' write bits in their umask). Entries already there that others may
// write are written anew without those bits; a folder the user had made keeps its mode.
TEST(StartUp, TheRegistrationIsTheUsersAloneWhateverTheUmask) {
  TShellWorld w;
  const QString home = w.Dir.filePath("home"), local = home + "/.local", data = local + "/share";
  ASSERT_TRUE(QDir().mkpath(local));
  ASSERT_EQ(::chmod(local.toLocal8Bit().constData(), 0777), 0);
  // Stand-ins for the desktop's tools: each writes a cache into the folder it is given.
  const QString bin = w.Dir.filePath("bin");
  ASSERT_TRUE(QDir().mkpath(bin));
  for (const char *tool : {"update-mime-database", "update-desktop-database"}) {
    QFile f(bin + "/" + tool);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("#!/bin/sh\necho cache > \"$1/") + tool + ".cache\"\n");
    f.close();
    ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  }
  const struct TPath {
    QByteArray Saved = qgetenv("PATH");
    ~TPath() { qputenv("PATH", Saved); }
  } path;
  qputenv("PATH", bin.toLocal8Bit() + ":" + path.Saved);
  w.Paths.DataHome = data;
  w.Paths.Argv0 = "/opt/books/My Garden";
  const QString mime = data + "/mime", apps = data + "/applications";
  const QStringList files{mime + "/packages/zerb-folimark.xml", apps + "/my-garden.desktop",
                          mime + "/update-mime-database.cache", apps + "/update-desktop-database.cache"};
  const TUmask open(0);
  for (const bool before : {false, true}) {
    SCOPED_TRACE(before ? "entries others may write" : "a first registration");
    if (before)
      for (const QString &file : files) {
        ASSERT_EQ(::chmod(file.toLocal8Bit().constData(), 0666), 0);
        if (file.endsWith(".cache")) ASSERT_TRUE(QFile::remove(file));
      }
    w.MakeForm({"-register"});
    for (const QString &folder : {data, apps, mime, mime + "/packages"})
      EXPECT_EQ(ModeOf(folder), 0755u) << folder.toStdString();
    EXPECT_EQ(ModeOf(local), 0777u) << "the user's own folder keeps its mode";
    for (const QString &file : files) EXPECT_EQ(ModeOf(file), 0644u) << file.toStdString();
  }
  QFile desktop(apps + "/my-garden.desktop");
  ASSERT_TRUE(desktop.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(desktop.readAll()),
            FileTypeDesktopEntry(QFileInfo(w.Paths.ExePath).canonicalFilePath(), "My Garden"));
}

} // namespace
