// Texts that come from publications and users (a "-goto" title, a file name, a link's target, a
// title, an address) show in the reader's messages, questions, captions and tool tips as they
// stand: no tag changes the type, no <img> loads a picture from the disk, no entity is replaced.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QToolBar>

#include "app/rdr_utils.h"
#include "app/uEB_NoteInfoForm.h"
#include "app/uEB_customSplashForm.h"
#include "app/ufmDynaMess.h"
#include "tests/app/ShellTestSupport.h"
#include "tests/support/ShownText.h"

namespace {

using namespace shelltest;
using namespace showntext;

// What one window shows of a text handed to it: the label's characters and a picture of the
// window.
struct TShown {
  QString Text;
  QPixmap Grab;
};

// The modal window Show opens, looked at by Look once it is up, then closed by Close.
template <typename TWindow>
TShown ShownInModal(const std::function<void()> &Show, const std::function<QLabel *(TWindow &)> &Look,
                    const std::function<void(TWindow &)> &Close) {
  TShown shown;
  QTimer::singleShot(0, [&] {
    QWidget *modal = QApplication::activeModalWidget();
    auto *window = qobject_cast<TWindow *>(modal);
    if (!window) {
      ADD_FAILURE() << "no such window: " << (modal ? modal->metaObject()->className() : "none");
      if (modal) modal->close();
      return;
    }
    ProcessEvents();
    shown = {Shown(Look(*window)), window->grab()};
    Close(*window);
  });
  Show();
  return shown;
}

TEST(ShownTexts, MessagesQuestionsAndCaptionsShowTheirTextAsGiven) {
  TShellWorld w;
  TPictureFile picture;
  struct TSurface {
    const char *Name;
    // Shows Text; what it shows and the text it should show.
    std::function<TShown(const QString &Text)> Show;
    std::function<QString(const QString &Text)> Expected;
  };
  const auto same = [](const QString &Text) { return Text; };
  const TSurface surfaces[] = {
      {"the message box",
       [](const QString &Text) {
         SetMessageBoxHook(nullptr);
         return ShownInModal<TfmDynaMess>([&] { ShowMessageBox(1, Text); },
                                          [](TfmDynaMess &D) { return D.MessageLabel; },
                                          [](TfmDynaMess &D) { D.Button2->click(); });
       },
       same},
      {"the question before a link opens",
       [](const QString &Text) {
         return ShownInModal<QMessageBox>([&] { OpenLink("news:" + Text); },
                                          [](QMessageBox &B) { return B.findChild<QLabel *>("qt_msgbox_label"); },
                                          [](QMessageBox &B) { B.button(QMessageBox::No)->click(); });
       },
       [](const QString &Text) { return "Open \"news:" + Text.trimmed() + "\"?"; }},
      {"the error of a link to a missing file",
       [](const QString &Text) {
         return ShownInModal<TfmDynaMess>([&] { OpenLink(Text); }, [](TfmDynaMess &D) { return D.MessageLabel; },
                                          [](TfmDynaMess &D) { D.Button2->click(); });
       },
       [](const QString &Text) { return Text.trimmed() + "\r\nThe specified file was not found."; }},
      {"the publication's title on its splash",
       [](const QString &Text) {
         SetPublicationSplashHook(nullptr);
         return ShownInModal<TcustomSplashForm>([&] { ShowPublicationSplash(nullptr, Text, {}, false); },
                                                [](TcustomSplashForm &S) { return S.TitlePanel; },
                                                [](TcustomSplashForm &S) { S.done(2); });
       },
       same},
      {"document information",
       [](const QString &Text) {
         TEB_NoteInfoForm info;
         info.Fill(Text, "Author", "Copyright", "Note", 10, QString("words"));
         info.show();
         ProcessEvents();
         for (QLabel *label : info.findChildren<QLabel *>())
           if (label->text() == Text) return TShown{Shown(label), info.grab()};
         return TShown{};
       },
       same},
  };
  for (const QString &text : MarkupTexts(picture.Path))
    for (const TSurface &s : surfaces) {
      SCOPED_TRACE(std::string(s.Name) + ": " + text.toStdString());
      const TShown shown = s.Show(text);
      EXPECT_EQ(shown.Text, s.Expected(text));
      ASSERT_FALSE(shown.Grab.isNull());
      EXPECT_FALSE(TPictureFile::DrawnIn(shown.Grab)) << "a picture was loaded from the disk";
    }
}

// The publication's addresses in the logo's and the logo bar's tool tips.
TEST(ShownTexts, ToolTipsOfThePublicationsAddressesShowThemAsGiven) {
  TShellWorld w;
  TPictureFile picture;
  for (const QString &text : MarkupTexts(picture.Path)) {
    if (text.contains('\n')) continue; // an address is one line
    SCOPED_TRACE(text.toStdString());
    const std::string desc = "version = 4.0\nfirst-note = 1\n[options]\ntitle = Garden\ntoolbar = 1\nlogo-action = 1\n"
                             "url1 = " +
                             text.toStdString() + "\nurl2 = " + text.toStdString() +
                             "\n[note]\nid = 1\ntitle = Seeds\ntype = rich-text\nbody-format = rtf\n"
                             "body = text:{\\\\rtf1\\\\ansi Seeds.\\\\par}\n";
    auto form = w.MakeForm({w.Publication("garden.fmp", desc)});
    form->show();
    ProcessEvents();
    for (QWidget *widget : {static_cast<QWidget *>(form->LogoImage), form->LogoBar->widgetForAction(form->logoWeb),
                            form->LogoBar->widgetForAction(form->logoEmail)}) {
      ASSERT_NE(widget, nullptr);
      QLabel *tip = ShowToolTip(widget);
      ASSERT_NE(tip, nullptr) << widget->metaObject()->className();
      EXPECT_EQ(Shown(tip), text) << widget->metaObject()->className();
      EXPECT_FALSE(TPictureFile::DrawnIn(tip->grab()));
    }
    QToolTip::hideText();
  }
}

} // namespace
