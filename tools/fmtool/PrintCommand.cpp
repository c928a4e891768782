// fmtool rvf-print: an RVF (or RTF) document printed on paper of a given size with the
// reader's 20 mm margins at 300 dpi with real fonts: the page count and, per page, the
// first and last item it shows (".K" when a split picture, control or table shows its
// part K there); optionally the pages as a PDF and one page as a PNG.
#include <iostream>
#include <optional>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include "platform/gfx/PngStream.h"
#include "platform/gfx/QtCanvas.h"
#include "platform/rtl/AtomicStreamWrite.h"
#include "platform/rtl/Streams.h"
#include "richdoc/print/RVPrint.h"
#include "richdoc/rtf/RVRTFProps.h"
#include "richdoc/view/RVTable.h"
#include "tools/fmtool/Commands.h"
#include "tools/fmtool/DocumentFiles.h"

namespace {

constexpr int32_t PrintDpi = 300;
constexpr const char *Usage =
    "usage: fmtool rvf-print [--string-tags] FILE --width-mm W --height-mm H [--pdf OUT.pdf] [--png PAGE OUT.png]\n";

std::optional<int32_t> ParseMM(const std::string &S) {
  try {
    size_t used = 0;
    const long v = std::stol(S, &used);
    if (used != S.size() || v < 1 || v > 10000) return std::nullopt;
    return static_cast<int32_t>(v);
  } catch (...) {
    return std::nullopt;
  }
}

int RvfPrint(fmtool::TArgs Args) {
  TakeFlag(Args, "--string-tags"); // text tags are always read
  std::string file, pdf, png;
  std::optional<int32_t> w, h, pngPage;
  for (size_t i = 0; i < Args.size(); ++i) {
    const std::string &a = Args[i];
    if ((a == "--width-mm" || a == "--height-mm") && i + 1 < Args.size()) {
      (a == "--width-mm" ? w : h) = ParseMM(Args[++i]);
      if (!(a == "--width-mm" ? w : h)) {
        std::cerr << Usage;
        return 2;
      }
    } else if (a == "--pdf" && i + 1 < Args.size()) {
      pdf = Args[++i];
    } else if (a == "--png" && i + 2 < Args.size()) {
      pngPage = ParseMM(Args[++i]);
      png = Args[++i];
      if (!pngPage) {
        std::cerr << Usage;
        return 2;
      }
    } else if (!a.empty() && a[0] == '-') {
      std::cerr << Usage;
      return 2;
    } else if (file.empty()) {
      file = a;
    } else {
      std::cerr << Usage;
      return 2;
    }
  }
  if (file.empty() || !w || !h) {
    std::cerr << Usage;
    return 2;
  }
  const int32_t pageW = static_cast<int32_t>(int64_t{*w} * PrintDpi * 10 / 254);
  const int32_t pageH = static_cast<int32_t>(int64_t{*h} * PrintDpi * 10 / 254);
  TRVPrint print;
  // Paper no larger than its margins prints nothing, and no file is written.
  if (!print.HasRoom(pageW, pageH, PrintDpi, PrintDpi)) {
    std::cerr << "fmtool rvf-print: a page of " << *w << " x " << *h << " mm has no room inside its "
              << print.LeftMarginMM << " mm margins\n";
    return 1;
  }
  const auto app = EnsureGuiApplication();

  TRVStyle style;
  style.SetName("RVStyle1");
  QImage probe(1, 1, QImage::Format_RGB32);
  TQtCanvas measuring(probe, PrintDpi);
  TRVLayoutRootData doc(&style, &measuring);
  if (!LoadNoteDocument(file, doc)) return 1;

  if (!print.AssignSource(doc, style)) {
    std::cerr << "fmtool rvf-print: the document cannot be copied for printing\n";
    return 1;
  }
  const int32_t pages = print.FormatPages(measuring, pageW, pageH);
  std::cout << "pages " << pages << "\n";
  TRVPrintableRVData &d = *print.Document();
  for (int32_t n = 0; n < pages; ++n) {
    const TRVPrintPage &p = print.Pages()[static_cast<size_t>(n)];
    auto one = [&](int32_t DrawItem, int32_t Part) {
      std::string s = std::to_string(d.DrawLines[DrawItem]->ItemNo);
      if (Part >= 0) s += "." + std::to_string(Part);
      return s;
    };
    std::cout << "page " << n + 1 << " first " << one(p.FirstDrawItem, p.FirstPart) << " last "
              << one(p.LastDrawItem, p.LastPart) << "\n";
  }
  if (!pdf.empty()) {
    // The pages are made in memory and replace the file whole through the atomic writer: a
    // failed write leaves the old file and says so.
    QBuffer bytes;
    bytes.open(QIODevice::WriteOnly);
    {
      QPdfWriter writer(&bytes);
      writer.setResolution(PrintDpi);
      writer.setPageSize(QPageSize(QSizeF(*w, *h), QPageSize::Millimeter));
      writer.setPageMargins(QMarginsF(0, 0, 0, 0));
      writer.setTitle("eBook printing");
      QPainter painter;
      if (!painter.begin(&writer)) {
        std::cerr << "fmtool rvf-print: cannot write " << pdf << "\n";
        return 1;
      }
      TQtCanvas canvas(painter, {pageW, pageH}, PrintDpi);
      for (int32_t n = 1; n <= pages; ++n) {
        if (n > 1) writer.newPage();
        print.DrawPage(n, canvas);
      }
      painter.end();
    }
    try {
      plat::WriteFileAtomically(pdf, std::string_view(bytes.data().constData(), static_cast<size_t>(bytes.size())));
    } catch (const std::exception &e) {
      std::cerr << "fmtool rvf-print: " << e.what() << "\n";
      return 1;
    }
  }
  if (!png.empty()) {
    // A page the document does not have is no blank picture.
    if (*pngPage > pages) {
      std::cerr << "fmtool rvf-print: there is no page " << *pngPage << " to write to " << png << " (the document has "
                << pages << (pages == 1 ? " page" : " pages") << ")\n";
      return 1;
    }
    QImage image(pageW, pageH, QImage::Format_RGB32);
    if (image.isNull()) {
      std::cerr << "fmtool rvf-print: out of memory for a page of " << pageW << " x " << pageH << " pixels\n";
      return 1;
    }
    image.fill(Qt::white);
    {
      TQtCanvas canvas(image, PrintDpi);
      print.DrawPage(*pngPage, canvas);
    }
    // Through the atomic writer as every other output: a target that is no regular file is
    // refused unopened, and a failed write leaves the old file.
    try {
      plat::WriteFileAtomically(png, [&](const plat::TByteSink &Write) {
        plat::TPngStreamWriter writer(pageW, pageH, Write, image.dotsPerMeterX());
        writer.AddRows(image, pageH);
        writer.Finish();
      });
    } catch (const std::exception &e) {
      std::cerr << "fmtool rvf-print: " << e.what() << "\n";
      return 1;
    }
  }
  return 0;
}

} // namespace

FM_TOOL_COMMAND("rvf-print",
                "rvf-print [--string-tags] FILE --width-mm W --height-mm H [--pdf OUT.pdf] [--png PAGE OUT.png]",
                "print an RVF or RTF document on paper of W x H mm (20 mm margins, 300 dpi): the page count and each "
                "page's first and last item",
                RvfPrint);
