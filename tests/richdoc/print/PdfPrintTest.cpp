// Printing with real fonts: the sample publication's tables page and a long document written
// to PDF offscreen, and a printed page painted into an image.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/Graphics.h"
#include "platform/gfx/QtCanvas.h"
#include "platform/rtl/Streams.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/print/RVPrint.h"
#include "richdoc/rtf/RVRTFProps.h"
#include "richdoc/view/RVLayoutRoot.h"
#include "richdoc/view/RVTable.h"

namespace {

constexpr int32_t Dpi = 300;

int32_t MMToDots(int32_t MM) { return static_cast<int32_t>(int64_t{MM} * Dpi * 10 / 254); }

struct TQtPrintFixture : ::testing::Test {
  QImage Probe{1, 1, QImage::Format_RGB32};
  std::unique_ptr<TQtCanvas> Measuring;
  TRVStyle Style;
  std::unique_ptr<TRVLayoutRootData> Doc;
  void SetUp() override {
    static int argc = 1;
    static char name[] = "test";
    static char *argv[] = {name, nullptr};
    // One application for the whole run: Qt's font caches do not survive a second one.
    if (!QGuiApplication::instance()) new QGuiApplication(argc, argv);
    Measuring = std::make_unique<TQtCanvas>(Probe, Dpi);
    Doc = std::make_unique<TRVLayoutRootData>(&Style, Measuring.get());
    RegisterTableClasses();
  }
  void LoadSample(const std::string &Name) {
    TMemoryStream s(plat::ReadFileBytes(std::string(FM_SOURCE_DIR) + "/samples/" + Name));
    TColor color = clNone;
    ASSERT_TRUE(Doc->LoadRvf(s, color, nullptr, nullptr));
  }
  // Prints every page of P on paper of W x H mm into a PDF; answers the PDF's bytes.
  QByteArray WritePdf(TRVPrint &P, int32_t W, int32_t H) {
    QTemporaryDir dir;
    const QString path = dir.filePath("out.pdf");
    {
      QPdfWriter writer(path);
      writer.setResolution(Dpi);
      writer.setPageSize(QPageSize(QSizeF(W, H), QPageSize::Millimeter));
      writer.setPageMargins(QMarginsF(0, 0, 0, 0));
      QPainter painter(&writer);
      TQtCanvas canvas(painter, {MMToDots(W), MMToDots(H)}, Dpi);
      P.FormatPages(canvas, MMToDots(W), MMToDots(H));
      for (int32_t n = 1; n <= P.PagesCount(); ++n) {
        if (n > 1) writer.newPage();
        P.DrawPage(n, canvas);
      }
    }
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
  }
};

int PdfPageCount(const QByteArray &Pdf) {
  return static_cast<int>(Pdf.count("/Type /Page\n") + Pdf.count("/Type /Page\r") + Pdf.count("/Type /Page "));
}

TEST_F(TQtPrintFixture, TheTablesPageOfTheSamplePrintsOnOnePageOrSplitsBetweenRows) {
  LoadSample("planting.rvf");
  TRVPrint p;
  ASSERT_TRUE(p.AssignSource(*Doc, Style));
  // A5 holds the whole page; on a small card the table is split between its rows.
  EXPECT_EQ(p.FormatPages(*Measuring, MMToDots(148), MMToDots(210)), 1);
  const QByteArray a5 = WritePdf(p, 148, 210);
  EXPECT_TRUE(a5.startsWith("%PDF"));
  EXPECT_EQ(PdfPageCount(a5), 1);
  const int32_t small = p.FormatPages(*Measuring, MMToDots(100), MMToDots(80));
  EXPECT_GE(small, 2);
  const TRVPrintPage &first = p.Pages().front();
  EXPECT_GE(first.LastPart, 0) << "the table's first rows end the first page";
  EXPECT_EQ(PdfPageCount(WritePdf(p, 100, 80)), small);
}

TEST_F(TQtPrintFixture, ALongDocumentGivesAMultiPagePdf) {
  for (int i = 0; i < 200; ++i) Doc->AddTextRaw("Line " + std::to_string(i) + " of a long printed document.", 0, {}, 0);
  TRVPrint p;
  ASSERT_TRUE(p.AssignSource(*Doc, Style));
  const QByteArray pdf = WritePdf(p, 148, 210);
  EXPECT_GT(p.PagesCount(), 2);
  EXPECT_EQ(PdfPageCount(pdf), p.PagesCount());
  // Every line is printed once: the pages follow each other without gaps or repeats.
  for (int32_t n = 1; n < p.PagesCount(); ++n) EXPECT_EQ(p.Pages()[n].FirstDrawItem, p.Pages()[n - 1].LastDrawItem + 1);
  EXPECT_EQ(p.Pages().back().LastDrawItem, p.Document()->DrawLines.Count() - 1);
}

TEST_F(TQtPrintFixture, APrintedPageInAnImageShowsTheTextInsideTheMargins) {
  LoadSample("planting.rvf");
  TRVPrint p;
  p.TransparentBackground = true;
  ASSERT_TRUE(p.AssignSource(*Doc, Style));
  const int32_t w = MMToDots(148), h = MMToDots(210);
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    TQtCanvas canvas(image, Dpi);
    ASSERT_EQ(p.FormatPages(canvas, w, h), 1);
    p.DrawPage(1, canvas);
  }
  // Ink only inside the 20 mm margins; the table's first row has its green cells.
  const int32_t margin = MMToDots(20);
  int inkOutside = 0, inkInside = 0, green = 0;
  for (int y = 0; y < h; y += 2)
    for (int x = 0; x < w; x += 2) {
      const QRgb c = image.pixel(x, y);
      if (c == qRgb(255, 255, 255)) continue;
      const bool inside = x >= margin && x < w - margin && y >= margin && y < h - margin;
      (inside ? inkInside : inkOutside)++;
      if (c == qRgb(0xD8, 0xEE, 0xD8)) ++green;
    }
  EXPECT_EQ(inkOutside, 0);
  EXPECT_GT(inkInside, 1000);
  EXPECT_GT(green, 1000);
}

// The reader's canvas counting the text runs it draws on a page whose baseline lies inside the
// clip: a run cut above its baseline shows no more than the tops of its letters, one cut below
// it only their descenders.
class TTextNotingCanvas : public TQtCanvas {
public:
  using TQtCanvas::TQtCanvas;
  int Drawn = 0;

protected:
  void DrawTextRun(const TTextRun &Run) override {
    const TRect clip = ClipRect();
    if (!Run.Text.empty() && Run.Baseline >= clip.Top && Run.Baseline < clip.Bottom && Run.Left < clip.Right) ++Drawn;
    TQtCanvas::DrawTextRun(Run);
  }
};

// The sample's planting plan (a row-spanning cell with a centred line, a nested table) printed
// with the fonts the reader prints with, on cards as wide as the table and down to a printable
// height that holds one line of it (46 mm): every page shows a line of text down to its
// baseline; none holds only the borders and padding of a cut row or of the nested table, with
// at most a sliver of a cut line.
TEST_F(TQtPrintFixture, EveryPageOfTheSamplePlanShowsTextWithTheReadersFonts) {
  LoadSample("planting.rvf");
  TRVPrint p;
  p.TransparentBackground = true;
  ASSERT_TRUE(p.AssignSource(*Doc, Style));
  struct TCase {
    int32_t Width, Height, Ppi; // millimetres, and the printer's resolution
  };
  std::vector<TCase> cases = {
      {120, 50, 300},  {150, 52, 300},  {100, 46, 300},  {120, 46, 300},  {200, 47, 300}, {100, 60, 300},
      {148, 210, 300}, {120, 50, 1200}, {100, 46, 1200}, {150, 52, 1200}, {80, 55, 1200},
  };
  // And a sweep over card sizes at the resolution fmtool prints with.
  for (int32_t w : {70, 80, 96, 100, 120, 150, 200})
    for (int32_t h = 46; h <= 70; ++h) cases.push_back({w, h, 300});
  QImage surface(1, 1, QImage::Format_RGB32);
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height) + " mm at " + std::to_string(c.Ppi));
    const int32_t w = static_cast<int32_t>(int64_t{c.Width} * c.Ppi * 10 / 254),
                  h = static_cast<int32_t>(int64_t{c.Height} * c.Ppi * 10 / 254);
    QPainter painter(&surface);
    TTextNotingCanvas canvas(painter, {w, h}, c.Ppi);
    const int32_t pages = p.FormatPages(canvas, w, h);
    ASSERT_GE(pages, 1);
    for (int32_t n = 1; n <= pages; ++n) {
      canvas.Drawn = 0;
      p.DrawPage(n, canvas);
      EXPECT_GT(canvas.Drawn, 0) << "page " << n << " of " << pages << " holds no text";
    }
  }
}

// ---- pictures in a PDF --------------------------------------------------------------------------

// A 2 x 2 picture: red, green above blue, white.
QImage RedGreenBlueWhite() {
  QImage I(2, 2, QImage::Format_RGB32);
  I.setPixel(0, 0, qRgb(255, 0, 0));
  I.setPixel(1, 0, qRgb(0, 255, 0));
  I.setPixel(0, 1, qRgb(0, 0, 255));
  I.setPixel(1, 1, qRgb(255, 255, 255));
  return I;
}

// The picture in a graphic of the class, through the bytes of its format.
std::unique_ptr<TGraphic> GraphicOf(const QImage &Image, const char *ClassName, const char *Format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  Image.save(&buffer, Format, 100);
  std::unique_ptr<TGraphic> g = plat::CreateGraphic(ClassName);
  TReadOnlyMemoryStream in(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  g->LoadFromStream(in);
  return g;
}

// Pixels of the first page of a PDF at 96 dpi, as pdftoppm draws it.
QImage PdfPage(const QByteArray &Pdf) {
  QTemporaryDir dir;
  QFile f(dir.filePath("page.pdf"));
  if (!f.open(QIODevice::WriteOnly) || f.write(Pdf) != Pdf.size()) return {};
  f.close();
  QProcess p;
  p.start("pdftoppm", {"-png", "-r", "96", "-f", "1", "-l", "1", "-singlefile", f.fileName(), dir.filePath("page")});
  if (!p.waitForFinished(30000) || p.exitCode() != 0) return {};
  return QImage(dir.filePath("page.png"));
}

// The box of the pixels of exactly this colour (empty when there are none).
QRect PixelsOf(const QImage &Image, QRgb Color) {
  QRect box;
  for (int y = 0; y < Image.height(); ++y)
    for (int x = 0; x < Image.width(); ++x)
      if ((Image.pixel(x, y) & 0xFFFFFF) == Color) box = box.united(QRect(x, y, 1, 1));
  return box;
}

// A picture printed to PDF keeps its pixels: Qt's PDF engine stores images as JPEGs unless the
// painter asks it not to, and a 2 x 2 picture of four colours came out as shades of grey. A
// picture that came as a JPEG may be stored as one again.
TEST_F(TQtPrintFixture, PicturesPrintToPdfWithTheirOwnPixels) {
  if (QStandardPaths::findExecutable("pdftoppm").isEmpty()) GTEST_SKIP() << "pdftoppm is not installed";
  struct Case {
    const char *ClassName, *Format;
    bool Jpeg;
  };
  for (const Case &c :
       {Case{"TPNGObject", "png", false}, Case{"TBitmap", "bmp", false}, Case{"TJPEGImage", "jpeg", true}}) {
    SCOPED_TRACE(c.ClassName);
    Doc->ClearDocument();
    auto item =
        TRVGraphicItemInfo::CreateWithImage(Doc.get(), GraphicOf(RedGreenBlueWhite(), c.ClassName, c.Format), 0);
    item->ImageWidth = item->ImageHeight = 100;
    item->ParaNo = 0;
    Doc->AddItem("", std::move(item));
    TRVPrint p;
    p.TransparentBackground = true;
    ASSERT_TRUE(p.AssignSource(*Doc, Style));
    const QByteArray pdf = WritePdf(p, 100, 100);
    EXPECT_EQ(pdf.contains("/DCTDecode"), c.Jpeg);
    if (c.Jpeg) continue;
    const QImage page = PdfPage(pdf);
    ASSERT_FALSE(page.isNull());
    if (const char *dir = std::getenv("FM_PRINT_PNG")) page.save(QString(dir) + "/picture-" + c.Format + ".png");
    // 100 pixels at 96 dpi on the screen are about 100 at 96 dpi on paper: quadrants of 50.
    const QRect red = PixelsOf(page, 0xFF0000), green = PixelsOf(page, 0x00FF00), blue = PixelsOf(page, 0x0000FF);
    for (const QRect &q : {red, green, blue}) {
      EXPECT_NEAR(q.width(), 50, 3);
      EXPECT_NEAR(q.height(), 50, 3);
    }
    EXPECT_NEAR(green.left(), red.right() + 1, 2);
    EXPECT_NEAR(green.top(), red.top(), 1);
    EXPECT_NEAR(blue.top(), red.bottom() + 1, 2);
    EXPECT_NEAR(blue.left(), red.left(), 1);
    EXPECT_EQ(page.pixel(green.center().x(), blue.center().y()) & 0xFFFFFF, 0xFFFFFFu);
  }
}

// ---- an embedded object's result picture ----------------------------------------------------

void Put16(std::string &S, int V) {
  S.push_back(static_cast<char>(V & 0xFF));
  S.push_back(static_cast<char>((V >> 8) & 0xFF));
}

// A metafile in a window of 2000 x 1000 units: a red rectangle (100..1000, 100..900) without
// outline and "Hello" 400 units high at (1100, 300), as a word processor keeps for an object.
std::string ResultWmf() {
  std::string R;
  auto Rec = [&](int Function, std::initializer_list<int> Params, const std::string &Tail = {}) {
    const std::string Padded = Tail.size() % 2 ? Tail + '\0' : Tail;
    Put16(R, static_cast<int>(3 + Params.size() + Padded.size() / 2));
    Put16(R, 0);
    Put16(R, Function);
    for (int P : Params) Put16(R, P);
    R += Padded;
  };
  Rec(0x0103, {8});
  Rec(0x020B, {0, 0});
  Rec(0x020C, {1000, 2000});
  Rec(0x02FA, {5, 0, 0, 0, 0});                                             // no pen
  Rec(0x02FC, {0, 0x00FF, 0, 0});                                           // red brush
  Rec(0x02FB, {-400, 0, 0, 0, 400}, std::string(8, '\0') + "Arial" + '\0'); // font
  Rec(0x012D, {0});
  Rec(0x012D, {1});
  Rec(0x041B, {900, 1000, 100, 100});
  Rec(0x012D, {2});
  Rec(0x0102, {1});
  Rec(0x0521, {5}, std::string("Hello\0", 6) + std::string("\x2C\x01\x4C\x04", 4)); // y 300, x 1100
  Rec(0, {});
  std::string H;
  for (int V : {1, 9, 0x300}) Put16(H, V);
  Put16(H, static_cast<int>((18 + R.size()) / 2));
  Put16(H, 0);
  Put16(H, 3);
  for (int V : {0, 0, 0}) Put16(H, V);
  return H + R;
}

std::string EmbeddedObjectRtf() {
  std::string Hex;
  for (unsigned char C : ResultWmf()) {
    char B[3];
    std::snprintf(B, sizeof B, "%02x", C);
    Hex += B;
  }
  return "{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs20 Before "
         "{\\object\\objemb\\objw3000\\objh1500{\\*\\objclass Package}{\\*\\objdata 01050000}"
         "{\\result {\\pict\\wmetafile8\\picw5292\\pich2646\\picwgoal3000\\pichgoal1500 " +
         Hex + "}}} after\\par}";
}

// Where the red rectangle lies, and whether the text beside it has ink: the picture's box is
// 200 x 100 px at 96 per inch (Scale times that on a printer), the rectangle 90 x 80 of it
// from (10, 10), the text at (110, 30).
void ExpectResultPictureDrawn(const QImage &Image, double Scale) {
  QRect red;
  for (int y = 0; y < Image.height(); ++y)
    for (int x = 0; x < Image.width(); ++x)
      if ((Image.pixel(x, y) & 0xFFFFFF) == 0xFF0000) red = red.united(QRect(x, y, 1, 1));
  ASSERT_FALSE(red.isEmpty()) << "the picture's rectangle is not drawn";
  EXPECT_NEAR(red.width(), 90 * Scale, 2 * Scale);
  EXPECT_NEAR(red.height(), 80 * Scale, 2 * Scale);
  const int left = red.left() - static_cast<int>(10 * Scale), top = red.top() - static_cast<int>(10 * Scale);
  int ink = 0;
  for (int y = top + static_cast<int>(25 * Scale); y < top + static_cast<int>(65 * Scale); ++y)
    for (int x = left + static_cast<int>(105 * Scale); x < left + static_cast<int>(195 * Scale); ++x)
      if (qGray(Image.pixel(x, y)) < 100) ++ink;
  EXPECT_GT(ink, 40 * Scale * Scale) << "no text in the picture";
}

// An RTF object that cannot be shown here yields to its result picture, and a metafile result
// draws its records on the screen and on the printed page (not an empty frame).
TEST_F(TQtPrintFixture, AnEmbeddedObjectsResultMetafileDrawsOnScreenAndInPrint) {
  TRVRTFReaderProperties props;
  props.PixelsPerInch = 96;
  const std::string rtf = EmbeddedObjectRtf();
  // On the screen.
  QImage screen(600, 200, QImage::Format_RGB32);
  screen.fill(Qt::white);
  {
    TQtCanvas canvas(screen, 96);
    TRVStyle style;
    TRVLayoutRootData doc(&style, &canvas);
    doc.RTFReadProperties = &props;
    TReadOnlyMemoryStream in(rtf);
    ASSERT_EQ(doc.ImportRtf(in), 0);
    bool metafile = false;
    for (int32_t i = 0; i < doc.ItemCount(); ++i)
      if (auto *g = dynamic_cast<const TRVGraphicItemInfo *>(doc.ItemAt(i)))
        metafile = metafile || (g->Image && g->Image->ClassName() == "TMetafile");
    ASSERT_TRUE(metafile);
    doc.Width = 600;
    doc.Format();
    doc.DrawDocument(canvas, TRect{0, 0, 600, 200});
  }
  ExpectResultPictureDrawn(screen, 1.0);
  // On a printed page at 300 dots per inch.
  Doc->RTFReadProperties = &props;
  TReadOnlyMemoryStream in(rtf);
  ASSERT_EQ(Doc->ImportRtf(in), 0);
  TRVPrint p;
  p.TransparentBackground = true;
  ASSERT_TRUE(p.AssignSource(*Doc, Style));
  const int32_t w = MMToDots(148), h = MMToDots(105);
  QImage page(w, h, QImage::Format_RGB32);
  page.fill(Qt::white);
  {
    TQtCanvas canvas(page, Dpi);
    ASSERT_EQ(p.FormatPages(canvas, w, h), 1);
    p.DrawPage(1, canvas);
  }
  ExpectResultPictureDrawn(page, Dpi / 96.0);
}

} // namespace
