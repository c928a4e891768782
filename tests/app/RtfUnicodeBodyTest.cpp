// RTF note bodies whose characters are written as \uN: the note view, its page search and
// copy, and the hidden editor behind both publication searches get every character.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>

#include "app/PublicationSearch.h"
#include "app/NoteView.h"
#include "app/ViewerNoteView.h"

namespace {

TEST(RtfUnicodeBody, EveryCharacterReachesTheViewTheSearchesAndTheClipboard) {
  const struct {
    const char *Body;
    QString Text;
    QStringList Words; // found by the page search and copied
  } cases[] = {
      {"{\\rtf1\\ansi\\uc1 cr\\u232?me caf\\u233? \\u8364? euro\\par}",
       QString::fromUtf8("cr\xC3\xA8me caf\xC3\xA9 \xE2\x82\xAC euro"),
       {QString::fromUtf8("cr\xC3\xA8me"), QString::fromUtf8("\xE2\x82\xAC")}},
      {"{\\rtf1\\ansi\\uc0 cr\\u232 me caf\\u233  \\u8364  euro\\par}",
       QString::fromUtf8("cr\xC3\xA8me caf\xC3\xA9 \xE2\x82\xAC euro"),
       {QString::fromUtf8("caf\xC3\xA9")}},
      // Letters no ANSI code page of the body holds.
      {"{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 alpha \\u945? omega \\u969?\\par}",
       QString::fromUtf8("alpha \xCE\xB1 omega \xCF\x89"),
       {QString::fromUtf8("\xCE\xB1"), QString::fromUtf8("\xCF\x89")}},
  };
  QWidget parent;
  parent.resize(400, 200);
  TViewerNoteView pane(&parent);
  pane.Widget()->setGeometry(0, 0, 400, 200);
  parent.show();
  QApplication::processEvents();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Body);
    ASSERT_TRUE(pane.LoadBody(c.Body, bfRtf));
    EXPECT_EQ(pane.Text().trimmed(), c.Text);
    EXPECT_EQ(QString::fromStdU16String(NoteBodySearchText(c.Body, bfRtf)).trimmed(), c.Text);
    bool ok = false;
    EXPECT_EQ(NoteBodyPlainText(c.Body, bfRtf, &ok).trimmed(), c.Text);
    EXPECT_TRUE(ok);
    // The page search finds each word with a Unicode letter, and copying gives it.
    TFindOptions find;
    find.FromStart = true;
    for (const QString &word : c.Words) {
      ASSERT_TRUE(pane.FindText(word, find)) << word.toStdString();
      QApplication::clipboard()->clear();
      pane.CopySelection();
      EXPECT_EQ(QApplication::clipboard()->text(), word);
    }
  }
}

} // namespace
