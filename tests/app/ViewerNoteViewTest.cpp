// The note view over the viewer control: bodies of every format load, the zoom scales the
// text styles once per showing, links give their target text, checkpoints scroll into view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPrinter>
#include <QPointer>
#include <QTest>

#include "app/Compress_Zip.h"
#include "app/ViewerNoteView.h"
#include "app/ZerbRichPane.h"
#include "controls/SchemeForm.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Streams.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/print/RVPrint.h"
#include "richdoc/widget/RichPane.h"
#include "tests/app/ViewerBodies.h"
#include "tests/support/PrivateTempDir.h"
#include "tests/support/SystemCodePage.h"

namespace {

// A body written by a viewer: Lines lines, a checkpoint before line Checkpoint and, when
// LinkTarget is set, a last line that links to it.
std::string MakeBody(int Lines, int Checkpoint, const std::string &LinkTarget, int TextSize = 10) {
  TViewerNoteView source(nullptr);
  TRVStyle &style = source.Style();
  style.TextStyles()->ItemAt(0)->Size = TextSize;
  TFontInfo *link = style.TextStyles()->AddItem();
  link->Jump = true;
  link->Size = TextSize;
  TRichPaneRVData &d = source.Viewer().RVData();
  for (int i = 0; i < Lines; ++i) {
    if (i == Checkpoint) d.AddCheckpoint("Here", false, {});
    d.AddTextRaw("line " + std::to_string(i), 0, {}, 0);
  }
  if (!LinkTarget.empty()) d.AddTextRaw("the link", style.TextStyles()->Count() - 1, {0, LinkTarget}, 0);
  return TakeViewerBody(source);
}

struct TShownPane {
  QWidget Parent;
  TViewerNoteView Pane{&Parent};
  TShownPane() {
    Parent.resize(400, 200);
    Pane.Widget()->setGeometry(0, 0, 400, 200);
    Parent.show();
    QApplication::processEvents();
  }
};

TEST(ViewerNoteView, BodiesOfEveryFormatLoadAndDamageIsReported) {
  const std::string plain = MakeBody(3, -1, "");
  TMemoryStream packed;
  {
    TReadOnlyMemoryStream in(plain);
    TCompAlgo_Zip(0).EncodeStream(in, packed, static_cast<int64_t>(plain.size()));
  }
  const struct {
    const char *Name;
    std::string Body;
    TBodyFormat Format;
    bool Ok;
  } cases[] = {
      {"plain", plain, bfPlainRvf, true},
      {"compressed", packed.ToString(), bfChunkedRvf, true},
      {"cut short", plain.substr(0, plain.size() / 2), bfPlainRvf, false},
      {"garbage packed", "xyzxyzxyz", bfChunkedRvf, false},
  };
  TShownPane p;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(p.Pane.LoadBody(c.Body, c.Format), c.Ok);
    if (c.Ok) EXPECT_TRUE(p.Pane.Text().contains("line 2"));
  }
}

TEST(ViewerNoteView, TablesOfTheSampleLoadWithTheirCellText) {
  TShownPane p;
  const std::string body = plat::ReadFileBytes(std::string(FM_SOURCE_DIR) + "/samples/planting.rvf");
  ASSERT_TRUE(p.Pane.LoadBody(body, bfPlainRvf));
  bool table = false;
  TRichPaneRVData &d = p.Pane.Viewer().RVData();
  for (int32_t i = 0; i < d.ItemCount(); ++i) table |= d.ItemStyleNo(i) == StyleNoTable;
  EXPECT_TRUE(table);
  EXPECT_GT(p.Pane.MaxVPos(), 0);
}

// The plain text of a body is read as the note view reads it: RTF bodies and pages whose
// links carry their targets as tag texts give the whole text the view shows.
TEST(ViewerNoteView, PlainTextOfABodyIsWhatTheViewShows) {
  const struct {
    const char *File;
    TBodyFormat Format;
    const char *Part; // a text the view shows
  } cases[] = {
      {"calendar.rtf", bfRtf, nullptr},
      {"guide.rvf", bfPlainRvf, "Happy gardening!"},
      {"planting.rvf", bfPlainRvf, "Peas"},
      {"objects.rvf", bfPlainRvf, nullptr},
  };
  TShownPane p;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.File);
    const std::string body = plat::ReadFileBytes(std::string(FM_SOURCE_DIR) + "/samples/" + c.File);
    ASSERT_TRUE(p.Pane.LoadBody(body, c.Format));
    bool ok = false;
    const QString text = NoteBodyPlainText(body, c.Format, &ok);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(text.trimmed().isEmpty());
    EXPECT_EQ(text, p.Pane.Text());
    if (c.Part) EXPECT_TRUE(text.contains(c.Part));
  }
  bool ok = true;
  NoteBodyPlainText("-8 1", bfPlainRvf, &ok);
  EXPECT_FALSE(ok);
}

// A failed search script: the script's lines, a rule, then the message, in text style 0.
TEST(ViewerNoteView, TextWithARuleShowsBothPartsAroundTheRule) {
  TShownPane p;
  p.Pane.ShowTextWithRule("drop table t1; \r\ncreate table t1 (id AutoInc); ", "No such table (30021)");
  const QString text = p.Pane.Text();
  EXPECT_TRUE(text.contains("drop table t1;")) << text.toStdString();
  EXPECT_TRUE(text.contains("create table t1 (id AutoInc);")) << text.toStdString();
  EXPECT_TRUE(text.contains("No such table (30021)")) << text.toStdString();
  EXPECT_LT(text.indexOf("create table"), text.indexOf("No such table"));
  TRichPaneRVData &d = p.Pane.Viewer().RVData();
  int breaks = 0, breakAt = -1, lastText = -1;
  for (int32_t i = 0; i < d.ItemCount(); ++i) {
    const int32_t style = d.ItemAt(i)->StyleNo;
    if (style == StyleNoBreak) {
      ++breaks;
      breakAt = i;
    } else {
      EXPECT_EQ(style, 0);
      lastText = i;
    }
  }
  EXPECT_EQ(breaks, 1);
  EXPECT_EQ(lastText, d.ItemCount() - 1);
  EXPECT_GT(breakAt, 1);
}

TEST(ViewerNoteView, ZoomScalesTheLoadedStylesOncePerShowing) {
  TShownPane p;
  const std::string body = MakeBody(2, -1, "", 10);
  const struct { int Zoom, Size; } cases[] = {{100, 10}, {110, 11}, {50, 5}, {30, 4}, {110, 11}};
  for (const auto &c : cases) {
    p.Pane.SetZoom(c.Zoom);
    ASSERT_TRUE(p.Pane.LoadBody(body, bfPlainRvf));
    EXPECT_EQ(p.Pane.Style().TextStyles()->ItemAt(0)->Size, c.Size) << c.Zoom;
  }
}

TEST(ViewerNoteView, CheckpointsScrollIntoViewAndUnknownNamesAreRefused) {
  TShownPane p;
  const std::string body = MakeBody(200, 150, "");
  if (getenv("DUMPBODY")) plat::WriteFileAtomically(getenv("DUMPBODY"), body);
  ASSERT_TRUE(p.Pane.LoadBody(body, bfPlainRvf));
  EXPECT_EQ(p.Pane.VPos(), 0);
  EXPECT_FALSE(p.Pane.ScrollToCheckpoint("here"));
  EXPECT_EQ(p.Pane.VPos(), 0);
  EXPECT_TRUE(p.Pane.ScrollToCheckpoint("Here"));
  EXPECT_GT(p.Pane.VPos(), 0);
  const int pos = p.Pane.VPos();
  p.Pane.ScrollToVPos(0);
  p.Pane.ScrollToVPos(pos);
  EXPECT_EQ(p.Pane.VPos(), pos);
}

TEST(ViewerNoteView, ClickedLinksAndTheirHintsCarryTheTagText) {
  TShownPane p;
  ASSERT_TRUE(p.Pane.LoadBody(MakeBody(1, -1, "note:7#Here"), bfPlainRvf));
  QStringList jumps;
  p.Pane.OnJump = [&](const QString &T) { jumps << T; };
  p.Pane.OnLinkHint = [](const QString &H, const QString &T) { return H + "to " + T + "|long"; };
  TRichPaneRVData &d = p.Pane.Viewer().RVData();
  ASSERT_EQ(d.JumpList.size(), 1u);
  const TRVJumpInfo &j = d.JumpList[0];
  const QPoint on(j.Left + 3, j.Top - d.GetVScrollOffset() + 3);
  QWidget *vp = p.Pane.Viewer().viewport();
  QMouseEvent move(QEvent::MouseMove, on, vp->mapToGlobal(on), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(vp, &move);
  EXPECT_EQ(vp->toolTip(), "to note:7#Here");
  QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, on);
  EXPECT_EQ(jumps, QStringList{"note:7#Here"});
}

// A body of 200 lines with the checkpoint Near before line 20 and Far before line 150, ending in
// a link whose tag is Tag (all single-byte texts, stored as they are).
std::string CheckpointBody(const std::string &Near, const std::string &Far, const std::string &Tag) {
  TViewerNoteView source(nullptr);
  TRVStyle &style = source.Style();
  TFontInfo *link = style.TextStyles()->AddItem();
  link->Jump = true;
  TRichPaneRVData &d = source.Viewer().RVData();
  for (int i = 0; i < 200; ++i) {
    if (i == 20) d.AddCheckpoint(Near, false, {});
    if (i == 150) d.AddCheckpoint(Far, false, {});
    d.AddTextRaw("line " + std::to_string(i), 0, {}, 0);
  }
  d.AddTextRaw("the link", style.TextStyles()->Count() - 1, {0, Tag}, 0);
  return TakeViewerBody(source);
}

// Link tags, checkpoint names and item hints are single-byte texts in the system code page:
// an accented target reads as the title it names, and checkpoints that differ only in an
// accented letter stay apart.
TEST(ViewerNoteView, SingleByteTargetsCheckpointsAndHintsReadInTheSystemCodePage) {
  const TSystemPage keep(plat::SystemCodePage()); // given back when the test ends, also early
  const struct {
    int CodePage;
    std::string Near, Far; // checkpoint names as stored
    QString Text;          // Far as the reader shows it
  } cases[] = {
      {1252, "Soim", "Soil", "Soil"},
      {1252, "Caf\xE8", "Caf\xE9", QString::fromUtf8("Caf\u00E9")},
      {1251, "\xCF\xF0\xE8\xE2\xE5\xF3", "\xCF\xF0\xE8\xE2\xE5\xF2",
       QString::fromUtf8("\u041F\u0440\u0438\u0432\u0435\u0442")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Text.toStdString());
    plat::SetSystemCodePage(c.CodePage);
    TShownPane p;
    ASSERT_TRUE(p.Pane.LoadBody(CheckpointBody(c.Near, c.Far, "folimark://go." + c.Far), bfPlainRvf));
    ASSERT_TRUE(p.Pane.ScrollToCheckpoint(QString::fromStdU16String(plat::CodePageToUnicode(c.CodePage, c.Near))));
    const int nearPos = p.Pane.VPos();
    ASSERT_TRUE(p.Pane.ScrollToCheckpoint(c.Text));
    EXPECT_GT(p.Pane.VPos(), nearPos + 50);

    QStringList jumps;
    p.Pane.OnJump = [&](const QString &T) { jumps << T; };
    p.Pane.OnLinkHint = [](const QString &H, const QString &T) { return H + ">" + T + "|long"; };
    TRichPaneRVData &d = p.Pane.Viewer().RVData();
    d.ItemAt(d.ItemCount() - 1)->Hint = c.Far;
    p.Pane.ScrollToVPos(p.Pane.MaxVPos());
    ASSERT_EQ(d.JumpList.size(), 1u);
    const TRVJumpInfo &j = d.JumpList[0];
    const QPoint on(j.Left + 3, j.Top - d.GetVScrollOffset() + 3);
    QWidget *vp = p.Pane.Viewer().viewport();
    QMouseEvent move(QEvent::MouseMove, on, vp->mapToGlobal(on), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    EXPECT_EQ(vp->toolTip(), c.Text + ">folimark://go." + c.Text);
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, on);
    EXPECT_EQ(jumps, QStringList{"folimark://go." + c.Text});
  }
}

// Document information counts the shown document's items: paragraph starts (a line break
// inside a paragraph is none), text items of a hyperlink style, and the trimmed text and
// words of every text item.
TEST(ViewerNoteView, FiguresCountTheDocumentsItems) {
  TViewerNoteView source(nullptr);
  TRVStyle &style = source.Style();
  TFontInfo *link = style.TextStyles()->AddItem();
  link->Jump = true;
  const int32_t linkStyle = style.TextStyles()->Count() - 1;
  TRichPaneRVData &d = source.Viewer().RVData();
  d.AddTextRaw("Basil and thyme", 0, {}, 0);
  d.AddTextRaw(" don't ", linkStyle, {0, "folimark://id.3"}, -1);
  d.AddTextRaw("  much-water  ", 0, {}, 0);
  d.AddTextRaw("42", 0, {}, 0);
  d.ItemAt(3)->SetLineBreakBefore(true);
  d.ItemAt(3)->SetContinuation(false);
  d.AddTextRaw("see", linkStyle, {0, "http://example.com"}, -1);
  d.SetRVFOptions(d.GetRVFOptions() | rvfoSaveTextStyles | rvfoSaveParaStyles);
  TMemoryStream s;
  ASSERT_TRUE(d.SaveRvf(s, false, nullptr, nullptr, clNone));
  delete source.Widget();

  TShownPane p;
  ASSERT_TRUE(p.Pane.LoadBody(s.ToString(), bfPlainRvf));
  ASSERT_EQ(p.Pane.Viewer().RVData().ItemCount(), 5);
  const TDocumentFigures f = p.Pane.Figures();
  EXPECT_EQ(f.Paragraphs, 2);
  EXPECT_EQ(f.Hyperlinks, 2);
  EXPECT_EQ(f.Words, 3 + 1 + 1 + 0 + 1);
  EXPECT_EQ(f.Characters, 15 + 5 + 10 + 2 + 3);
}

TEST(ViewerNoteView, SearchSelectionAndCopy) {
  TShownPane p;
  ASSERT_TRUE(p.Pane.LoadBody(MakeBody(5, -1, ""), bfPlainRvf));
  TFindOptions caseFromStart;
  caseFromStart.MatchCase = caseFromStart.FromStart = true;
  TFindOptions caseNext = caseFromStart;
  caseNext.FromStart = false;
  TFindOptions wordsFromStart;
  wordsFromStart.WholeWords = wordsFromStart.FromStart = true;
  EXPECT_TRUE(p.Pane.FindText("line 3", caseFromStart));
  EXPECT_FALSE(p.Pane.FindText("line 3", caseNext));
  EXPECT_TRUE(p.Pane.FindText("LINE 1", wordsFromStart));
  EXPECT_FALSE(p.Pane.FindText("LINE 1", caseFromStart));
  p.Pane.SetSelectionAllowed(false);
  p.Pane.SelectAll();
  EXPECT_EQ(p.Pane.Viewer().GetSelText(), "");
  p.Pane.SetSelectionAllowed(true);
  p.Pane.SelectAll();
  EXPECT_NE(p.Pane.Viewer().GetSelText(), "");
}

// A print copy shares the style sheet of the note it was made of: it goes when another note
// loads, and printing then prepares the note now shown.
TEST(ViewerNoteView, APrintCopyGoesWithItsNote) {
  TPrivateTempDir dir;
  TShownPane p;
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(dir / "note.pdf"));
  ASSERT_TRUE(p.Pane.LoadBody(MakeBody(3, -1, ""), bfPlainRvf));
  ASSERT_GT(p.Pane.PreparePrint(printer), 0);
  ASSERT_NE(p.Pane.Printing(), nullptr);
  ASSERT_TRUE(p.Pane.LoadBody(MakeBody(7, -1, ""), bfPlainRvf));
  EXPECT_EQ(p.Pane.Printing(), nullptr);
  p.Pane.Print(printer);
  ASSERT_NE(p.Pane.Printing(), nullptr);
  ASSERT_NE(p.Pane.Printing()->Document(), nullptr);
  EXPECT_EQ(p.Pane.Printing()->Document()->ItemCount(), p.Pane.Viewer().RVData().ItemCount());
  ASSERT_GT(p.Pane.PreparePrint(printer), 0);
  p.Pane.ClearDocument();
  EXPECT_EQ(p.Pane.Printing(), nullptr);
}

// The viewer uses the pane's style sheet: it goes with the pane, also when the pane goes
// before the parent it was made for, and a viewer deleted first is not deleted again.
TEST(ViewerNoteView, TheViewerGoesWithTheNoteView) {
  QWidget parent;
  auto pane = std::make_unique<TViewerNoteView>(&parent);
  QPointer<QWidget> viewer = pane->Widget();
  parent.show();
  viewer->setFocus();
  ASSERT_TRUE(pane->LoadBody(MakeBody(3, -1, ""), bfPlainRvf));
  pane.reset();
  EXPECT_TRUE(viewer.isNull());
  EXPECT_TRUE(parent.findChildren<TRichPane *>().empty());

  TViewerNoteView other(nullptr);
  delete other.Widget();
}

} // namespace

namespace {

TEST(ZerbRichPane, RingsFollowWhetherTheViewerFillsItsParent) {
  const struct {
    bool Fills;
    TSchemeSlot InnerTopLeft;
  } cases[] = {{true, sc3DDkShadow}, {false, scBase}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Fills);
    TRVStyle style;
    TzerbRichPane pane(nullptr, c.Fills);
    pane.Style = &style;
    pane.resize(120, 80);
    pane.setFocusPolicy(Qt::NoFocus); // the focus mark is below
    pane.show();
    QApplication::processEvents();
    const QImage img = pane.grab().toImage();
    EXPECT_EQ(img.pixelColor(0, 0), ToQColor(SchemeColor(scBtnShadow)));
    EXPECT_EQ(img.pixelColor(119, 79), ToQColor(SchemeColor(scBtnHighlight)));
    EXPECT_EQ(img.pixelColor(1, 1), ToQColor(SchemeColor(c.InnerTopLeft)));
    EXPECT_EQ(img.pixelColor(118, 78), ToQColor(SchemeColor(scBase)));
    // With the focus both rings take the highlight colour.
    pane.setFocusPolicy(Qt::StrongFocus);
    pane.activateWindow();
    pane.setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(pane.hasFocus());
    {
      const QImage marked = pane.grab().toImage();
      const QColor highlight = pane.palette().color(QPalette::Active, QPalette::Highlight);
      for (const QPoint at : {QPoint(0, 0), QPoint(1, 1), QPoint(118, 78), QPoint(119, 79)})
        EXPECT_EQ(marked.pixelColor(at), highlight) << at.x() << "," << at.y();
    }
  }
}

TEST(ZerbRichPane, WithoutABorderNoRingShows) {
  TRVStyle style;
  TzerbRichPane pane;
  pane.Style = &style;
  pane.resize(120, 80);
  pane.setFocusPolicy(Qt::NoFocus); // the border's focus mark aside
  pane.show();
  pane.SetBorderStyle(bsNone);
  QApplication::processEvents();
  EXPECT_EQ(pane.frameWidth(), 0);
  QImage img = pane.grab().toImage();
  EXPECT_EQ(img.pixelColor(0, 0), QColor(Qt::white));
  EXPECT_EQ(img.pixelColor(1, 1), QColor(Qt::white));
  pane.SetBorderStyle(bsSingle);
  QApplication::processEvents();
  EXPECT_EQ(pane.frameWidth(), 2);
  img = pane.grab().toImage();
  EXPECT_EQ(img.pixelColor(0, 0), ToQColor(SchemeColor(scBtnShadow)));
}

} // namespace
