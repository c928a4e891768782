// RTF note bodies as their authors wrote them, on every path of the reader that reads a body:
// the note view (its text, its page search, its copy to the clipboard and its print copy) and
// the reading behind the publication searches (LoadBodyIntoEditor, NoteBodySearchText).
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QPrinter>

#include "app/PublicationSearch.h"
#include "app/NoteView.h"
#include "app/ViewerNoteView.h"
#include "platform/gfx/Clipboard.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVMarker.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/print/RVPrint.h"
#include "richdoc/rtf/RVRTFProps.h"
#include "richdoc/widget/RichPane.h"
#include "tests/support/PrivateTempDir.h"
#include "tests/support/SystemCodePage.h"

namespace {

QString U(const char *Utf8) { return QString::fromUtf8(Utf8); }

struct TShownPane {
  QWidget Parent;
  TViewerNoteView Pane{&Parent};
  TShownPane() {
    Parent.resize(500, 300);
    Pane.Widget()->setGeometry(0, 0, 500, 300);
    Parent.show();
    QApplication::processEvents();
  }
};

// The texts of a document's items, paragraphs ended by LF.
QString ItemsText(TCustomRVData &D) {
  QString out;
  for (int32_t i = 0; i < D.ItemCount(); ++i) {
    if (i > 0 && D.ItemAt(i)->StartsParagraph()) out += '\n';
    if (D.ItemAt(i)->IsText()) out += QString::fromStdU16String(D.GetItemTextW(i));
  }
  return out;
}

// What the note view shows, what its print copy holds, what the searches read, and what a
// copy of the whole note puts on the clipboard as text.
struct TPaths {
  QString View, Print, Search, Editor, Copied;
  QByteArray CopiedRtf;
};
TPaths ReadOnEveryPath(TShownPane &P, const std::string &Body) {
  TPaths r;
  EXPECT_TRUE(P.Pane.LoadBody(Body, bfRtf));
  r.View = ItemsText(P.Pane.Viewer().RVData());
  TPrivateTempDir dir;
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(dir / "note.pdf"));
  if (P.Pane.PreparePrint(printer) >= 0 && P.Pane.Printing() && P.Pane.Printing()->Document())
    r.Print = ItemsText(*P.Pane.Printing()->Document());
  r.Search = QString::fromStdU16String(NoteBodySearchText(Body, bfRtf)).trimmed().replace("\r\n", "\n");
  TRVStyle style;
  TRVRootData doc(&style);
  LoadBodyIntoEditor(doc, bfRtf, Body);
  r.Editor = ItemsText(doc);
  QApplication::clipboard()->clear();
  P.Pane.SelectAll();
  P.Pane.CopySelection();
  r.Copied = QApplication::clipboard()->text().trimmed().replace("\r\n", "\n");
  if (const QMimeData *m = QApplication::clipboard()->mimeData()) r.CopiedRtf = m->data(mimeRichTextFormat);
  return r;
}

// Every path but the clipboard's RTF gives Want (the search's text too unless told otherwise).
void ExpectEveryPathReads(const TPaths &R, const QString &Want, bool WithSearch = true) {
  EXPECT_EQ(R.View, Want);
  EXPECT_EQ(R.Print, Want);
  EXPECT_EQ(R.Editor, Want);
  if (WithSearch) EXPECT_EQ(R.Search, Want);
  EXPECT_EQ(R.Copied, Want);
}

// RTF read back as another program reads it, keeping every character (Unicode styles).
QString ReadBack(const QByteArray &Rtf) {
  TRVStyle style;
  TRVRootData doc(&style);
  TRVRTFReaderProperties props;
  props.TextStyleMode = props.ParaStyleMode = rvrsAddIfNeeded;
  props.UnicodeMode = rvruOnlyUnicode;
  doc.RTFReadProperties = &props;
  const std::string bytes(Rtf.constData(), static_cast<std::size_t>(Rtf.size()));
  TReadOnlyMemoryStream s(bytes);
  doc.ImportRtf(s);
  return ItemsText(doc);
}

// Fault 1: a run in a font of another script than the system's keeps its letters wherever it
// lands; the copied RTF reads back as the same letters.
TEST(RtfNoteBody, TextOfAnotherCodePageKeepsItsLettersOnEveryPath) {
  const TSystemPage page(1252);
  TShownPane p;
  const struct {
    std::string Body;
    QString Text;
  } cases[] = {
      {"{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fcharset204 Arial;}}\\f0 "
       "\\'d3\\'e2\\'e0\\'e6\\'e0\\'e5\\'ec\\'fb\\'e9 "
       "\\'ea\\'eb\\'e8\\'e5\\'ed\\'f2\\par Unicode: \\u1082?\\u1083?\\par}",
       U("Уважаемый клиент\nUnicode: кл")},
      // Czech in a Central European font, Polish through \uN, Japanese in a Shift-JIS font.
      {"{\\rtf1\\ansi\\ansicpg1250{\\fonttbl{\\f0\\fcharset238 Arial;}{\\f1\\fcharset128 MS Mincho;}}"
       "\\f0 P\\'f8\\'edli\\'9a \\'9elu\\'9dou\\'e8k\\'fd k\\'f9\\'f2\\par \\u321?\\u243?d\\u378?\\par"
       "\\f1 \\'93\\'fa\\'96\\'7b\\'8c\\'ea\\par}",
       U("Příliš žluťoučký kůň\nŁódź\n日本語")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Body);
    const TPaths r = ReadOnEveryPath(p, c.Body);
    ExpectEveryPathReads(r, c.Text);
    EXPECT_EQ(ReadBack(r.CopiedRtf), c.Text) << r.CopiedRtf.toStdString();
  }
  // The page search finds a word of another script, and copying it gives its letters.
  ASSERT_TRUE(p.Pane.LoadBody(cases[0].Body, bfRtf));
  TFindOptions find;
  find.FromStart = true;
  ASSERT_TRUE(p.Pane.FindText(U("клиент"), find));
  QApplication::clipboard()->clear();
  p.Pane.CopySelection();
  EXPECT_EQ(QApplication::clipboard()->text(), U("клиент"));
  // The copied RTF says the letters in a way a reader that knows only \ansicpg reads too.
  const QByteArray rtf = QApplication::clipboard()->mimeData()->data(mimeRichTextFormat);
  EXPECT_TRUE(rtf.contains("\\u1082")) << rtf.toStdString();
}

// Fault 2: the body's own formatting, paragraphs and lists reach the note view and the
// searches' reading, not the nearest of the built-in styles.
TEST(RtfNoteBody, FormattingParagraphsAndListsAreKeptOnEveryPath) {
  const TSystemPage page(1252);
  TShownPane p;
  const std::string body =
      "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\froman Times New Roman;}}"
      "{\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc23\\levelstartat1{\\leveltext\\'01\\u8226 ?;}"
      "{\\levelnumbers;}\\fi-360\\li720}\\listid7}{\\list\\listtemplateid2{\\listlevel\\levelnfc0\\levelstartat1"
      "{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}\\fi-360\\li720}\\listid8}}"
      "{\\listoverridetable{\\listoverride\\listid7\\listoverridecount0\\ls1}{\\listoverride\\listid8"
      "\\listoverridecount0\\ls2}}"
      "\\pard\\f0\\fs20 plain {\\b bold} {\\i italic} {\\ul under} {\\strike struck} x{\\super 2} "
      "{\\f1\\fs40 big}\\par"
      "\\pard\\qr right\\par\\pard\\qj justified\\par"
      "\\pard\\ls1\\li720\\fi-360 first bullet\\par\\pard\\ls1\\li720\\fi-360 second bullet\\par"
      "\\pard\\ls2\\li720\\fi-360 one\\par\\pard\\ls2\\li720\\fi-360 two\\par}";
  ASSERT_TRUE(p.Pane.LoadBody(body, bfRtf));
  TRVStyle style;
  TRVRootData editor(&style);
  ASSERT_TRUE(LoadBodyIntoEditor(editor, bfRtf, body));
  for (TCustomRVData *d :
       {static_cast<TCustomRVData *>(&p.Pane.Viewer().RVData()), static_cast<TCustomRVData *>(&editor)}) {
    TRVStyle &s = *d->GetRVStyle();
    const auto font = [&](const char16_t *Word) -> const TFontInfo * {
      for (int32_t i = 0; i < d->ItemCount(); ++i)
        if (d->ItemAt(i)->IsText() && d->GetItemTextW(i) == Word) return s.TextStyles()->ItemAt(d->ItemStyleNo(i));
      return nullptr;
    };
    const auto para = [&](const char16_t *Word) -> const TParaInfo * {
      for (int32_t i = 0; i < d->ItemCount(); ++i)
        if (d->ItemAt(i)->IsText() && d->GetItemTextW(i) == Word) return s.ParaStyles()->ItemAt(d->ItemAt(i)->ParaNo);
      return nullptr;
    };
    const TFontInfo *plain = font(u"plain ");
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->Style.Empty());
    EXPECT_EQ(plain->FontName, "Arial");
    for (const auto &[word, bit] :
         {std::pair{u"bold", fsBold}, {u"italic", fsItalic}, {u"under", fsUnderline}, {u"struck", fsStrikeOut}}) {
      const TFontInfo *f = font(word);
      ASSERT_NE(f, nullptr) << plat::Utf16ToUtf8(word);
      EXPECT_TRUE(f->Style.Contains(bit)) << plat::Utf16ToUtf8(word);
      // The text's own colour, not that of a built-in heading or link style.
      EXPECT_EQ(f->Color, plain->Color) << plat::Utf16ToUtf8(word);
      EXPECT_FALSE(f->Jump);
    }
    ASSERT_NE(font(u"2"), nullptr);
    EXPECT_GT(font(u"2")->VShift, 0);
    ASSERT_NE(font(u"big"), nullptr);
    EXPECT_EQ(font(u"big")->FontName, "Times New Roman");
    EXPECT_EQ(font(u"big")->Size, 2 * plain->Size);
    ASSERT_NE(para(u"right"), nullptr);
    EXPECT_EQ(para(u"right")->Alignment, rvaRight);
    ASSERT_NE(para(u"justified"), nullptr);
    EXPECT_EQ(para(u"justified")->Alignment, rvaJustify);
    // Every list paragraph starts with its marker: bullets, then 1. and 2.
    std::vector<std::u16string> markers;
    for (int32_t i = 0; i < d->ItemCount(); ++i) {
      auto *m = dynamic_cast<TRVMarkerItemInfo *>(d->ItemAt(i));
      if (!m) continue;
      const TRVListLevel *l = m->GetLevelInfo(&s);
      ASSERT_NE(l, nullptr);
      markers.push_back(l->ListType == rvlstUnicodeBullet ? l->FormatStringW : plat::Utf8ToUtf16(m->MarkerText));
    }
    EXPECT_EQ(markers, (std::vector<std::u16string>{u"\u2022", u"\u2022", u"1.", u"2."}));
  }
}

// Fault 3: \ucN holds in its group only; after the group the enclosing count is back.
TEST(RtfNoteBody, TheFallbackCountEndsWithItsGroup) {
  const TSystemPage page(1252);
  TShownPane p;
  const std::string body = "{\\rtf1\\ansi\\ansicpg1252\\uc1 {\\uc2\\u12478\\'83\\'5d} caf\\u233\\'e9 bar\\par}";
  const TPaths r = ReadOnEveryPath(p, body);
  const QString want = U("ゾ café bar");
  ExpectEveryPathReads(r, want);
}

// The text of each line of a laid-out document, each piece read on its own (a piece that starts
// or ends inside a character reads as something else).
std::vector<QString> LinesOf(TCustomRVFormattedData &D) {
  std::vector<QString> lines;
  for (int32_t j = 0; j < D.DrawLines.Count(); ++j) {
    const TRVDrawLineInfo *d = D.DrawLines[j];
    if (d->StartsLine || lines.empty()) lines.emplace_back();
    if (!D.ItemAt(d->ItemNo)->IsText()) continue;
    const std::string &raw = D.ItemRawText(d->ItemNo);
    const bool unicode = D.ItemAt(d->ItemNo)->ItemOptions & rifUnicode;
    const std::size_t unit = unicode ? 2 : 1;
    const std::string piece =
        raw.substr(static_cast<std::size_t>(d->Offset - 1) * unit, static_cast<std::size_t>(d->Length) * unit);
    lines.back() +=
        QString::fromStdU16String(unicode ? plat::LEBytesToUtf16(piece)
                                          : plat::CodePageToUnicode(D.StyleCodePage(D.ItemStyleNo(d->ItemNo)), piece));
  }
  return lines;
}

// The lines joined, blanks left out (a blank where a line wraps is not drawn).
QString Joined(const std::vector<QString> &Lines) {
  QString all;
  for (const QString &l : Lines) all += l;
  return all.remove(' ');
}

// Text in a font of a double-byte charset (Japanese, Korean, Chinese) wraps between whole
// characters, whether the body holds its bytes or \uN, under every system code page, in the
// note view at every width and in the print copy.
TEST(RtfNoteBody, DoubleByteTextWrapsBetweenWholeCharacters) {
  const struct {
    int Charset;
    std::u16string Text;
  } scripts[] = {
      {0, u"Gr\u00FC\u00DFe aus K\u00F6ln und \u00E9t\u00E9s \u00E0 la ma\u00EEtresse d'\u00E9cole"},
      {128, u"\u65B0\u805E\u8A18\u8005\u306F\u65E5\u672C\u8A9E\u306E\u6587\u7AE0\u3092\u66F8\u304D\u307E"
            u"\u3059\u3002\u6E21\u90E8\u5BCC\u54C9\u3001\u8868\u73FE\u3068\u80FD\u529B\u3002ABC"},
      {129, u"\uD55C\uAD6D\uC5B4\uB85C\uB41C\uBB38\uC7A5\uC744\uC501\uB2C8\uB2E4\uB3C4\uC11C\uAD00\uC5D0"
            u"\uC11C\uCC45\uC744\uC77D\uC5C8\uC2B5\uB2C8\uB2E4"},
      {134, u"\u4E2D\u6587\u62A5\u7EB8\u8BB0\u8005\u5199\u6587\u7AE0\u3002\u6211\u4EEC\u5728\u56FE\u4E66"
            u"\u9986\u8BFB\u4E66\u5B66\u4E60\u6C49\u8BED"},
      {136, u"\u4E2D\u6587\u5831\u7D19\u8A18\u8005\u5BEB\u6587\u7AE0\u3002\u6211\u5011\u5728\u5716\u66F8"
            u"\u9928\u8B80\u66F8\u5B78\u7FD2\u4E2D\u6587"},
  };
  const int widths[] = {90, 137, 173, 251, 333};
  for (int system : {1252, 932}) {
    const TSystemPage page(system);
    TShownPane p;
    for (const auto &s : scripts) {
      for (bool bytes : {true, false}) {
        // The body: the text twice, as bytes of the charset's code page or as \uN.
        std::string body;
        const int cp = plat::CodePageOfCharset(s.Charset);
        for (int k = 0; k < 2; ++k) {
          for (char16_t c : s.Text) {
            if (c < 0x80) body.push_back(static_cast<char>(c));
            else if (!bytes) body += "\\u" + std::to_string(static_cast<int16_t>(c)) + "?";
            else
              for (char b : plat::UnicodeToCodePage(cp, std::u16string(1, c))) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\'%02x", static_cast<unsigned char>(b));
                body += hex;
              }
          }
          body += " ";
        }
        body = "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fcharset" + std::to_string(s.Charset) + " Mincho;}}\\f0 " +
               body + "\\par}";
        const QString want = QString::fromStdU16String(s.Text + s.Text).remove(' ');
        SCOPED_TRACE(body + " under " + std::to_string(system));
        ASSERT_TRUE(p.Pane.LoadBody(body, bfRtf));
        EXPECT_EQ(ItemsText(p.Pane.Viewer().RVData()).remove(' '), want);
        for (int w : widths) {
          SCOPED_TRACE("width " + std::to_string(w));
          p.Pane.Widget()->setGeometry(0, 0, w, 300);
          QApplication::processEvents();
          const std::vector<QString> lines = LinesOf(p.Pane.Viewer().RVData());
          EXPECT_GT(lines.size(), 1u);
          EXPECT_EQ(Joined(lines), want);
        }
        p.Pane.Widget()->setGeometry(0, 0, 500, 300);
        // The print copy: its lines hold whole characters too.
        TPrivateTempDir dir;
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(dir / "note.pdf"));
        ASSERT_GE(p.Pane.PreparePrint(printer), 1);
        ASSERT_TRUE(p.Pane.Printing() && p.Pane.Printing()->Document());
        EXPECT_EQ(Joined(LinesOf(*p.Pane.Printing()->Document())), want);
      }
    }
  }
}

// Fault 6: Hebrew and Vietnamese bodies keep a letter and the mark after it as two
// characters, as the system's conversion gives them, so that copied text and typed searches
// meet the note's text.
TEST(RtfNoteBody, HebrewAndVietnameseMarksStayApartOnEveryPath) {
  const TSystemPage page(1252);
  TShownPane p;
  const struct {
    std::string Body;
    QString Text;
    QString Word;
  } cases[] = {
      {"{\\rtf1\\ansi\\ansicpg1255{\\fonttbl{\\f0\\fcharset177 Arial;}}\\f0 \\'e0\\'c8\\'e1 "
       "\\'f9\\'d1\\'ec\\'e5\\'ed\\par}",
       QString::fromStdU16String(u"\u05D0\u05B8\u05D1 \u05E9\u05C1\u05DC\u05D5\u05DD"),
       QString::fromStdU16String(u"\u05D0\u05B8\u05D1")},
      {"{\\rtf1\\ansi\\ansicpg1258{\\fonttbl{\\f0\\fcharset163 Arial;}}\\f0 Vi\\'ea\\'f2t a\\'cc\\par}",
       QString::fromStdU16String(u"Vi\u00EA\u0323t a\u0300"), QString::fromStdU16String(u"Vi\u00EA\u0323t")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Body);
    const TPaths r = ReadOnEveryPath(p, c.Body);
    ExpectEveryPathReads(r, c.Text);
    ASSERT_TRUE(p.Pane.LoadBody(c.Body, bfRtf));
    TFindOptions find;
    find.FromStart = true;
    EXPECT_TRUE(p.Pane.FindText(c.Word, find));
  }
}

QImage Shown(TShownPane &P, const std::string &Body) {
  EXPECT_TRUE(P.Pane.LoadBody(Body, bfRtf));
  QApplication::processEvents();
  return P.Pane.Widget()->grab().toImage();
}

// Fault 7: \_ is a non-breaking hyphen; a soft hyphen inside a line draws nothing; a bullet
// level whose text holds a placeholder is a bullet, not the text "%s*".
TEST(RtfNoteBody, HyphensAndBulletLevelsReadAsWritten) {
  const TSystemPage page(1252);
  TShownPane p;
  const TPaths r = ReadOnEveryPath(p, "{\\rtf1\\ansi\\ansicpg1252 a non\\_breaking hyphen\\par}");
  const QString want = QString::fromStdU16String(u"a non\u2011breaking hyphen");
  ExpectEveryPathReads(r, want, false);
  // A soft hyphen within a line that does not wrap there is not seen.
  const QImage without = Shown(p, "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}}\\f0 a hyphenation\\par}");
  const QImage with = Shown(p, "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}}\\f0 a hy\\-phen\\-ation\\par}");
  EXPECT_TRUE(without == with);
  // Bullet levels: a placeholder in the level text (8-bit or Unicode) gives no "%s".
  for (const std::string levelText : {"\\'02\\'00*", "\\'01\\'00", "\\'02\\u9679 ?\\'00"}) {
    SCOPED_TRACE(levelText);
    const std::string body =
        "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}}{\\listtable{\\list{\\listlevel\\levelnfc23"
        "{\\leveltext" +
        levelText +
        ";}{\\levelnumbers;}\\fi-360\\li720}\\listid5}}"
        "{\\listoverridetable{\\listoverride\\listid5\\listoverridecount0\\ls1}}"
        "\\pard\\ls1\\li720\\fi-360\\f0 item\\par}";
    ASSERT_TRUE(p.Pane.LoadBody(body, bfRtf));
    TCustomRVData &d = p.Pane.Viewer().RVData();
    int markers = 0;
    for (int32_t i = 0; i < d.ItemCount(); ++i) {
      auto *m = dynamic_cast<TRVMarkerItemInfo *>(d.ItemAt(i));
      if (!m) continue;
      ++markers;
      const TRVListLevel *l = m->GetLevelInfo(d.GetRVStyle());
      ASSERT_NE(l, nullptr);
      const std::u16string shown =
          l->ListType == rvlstUnicodeBullet ? l->FormatStringW : plat::Utf8ToUtf16(m->MarkerText);
      EXPECT_EQ(shown.find(u'%'), std::u16string::npos) << plat::Utf16ToUtf8(shown);
      EXPECT_FALSE(shown.empty());
    }
    EXPECT_EQ(markers, 1);
  }
}

} // namespace
