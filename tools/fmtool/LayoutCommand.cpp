// fmtool rvf-layout: an RVF document formatted on the test canvas (fixed metrics) at a
// client width, one line per draw item. fmtool rvf-render: the same on the Qt canvas with
// real fonts, painted into a PNG.
#include <iostream>
#include <optional>

#include <QGuiApplication>
#include <QImage>

#include "platform/gfx/QtCanvas.h"
#include "platform/gfx/TestCanvas.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/view/RVLayoutRoot.h"
#include "richdoc/rtf/RVRTFProps.h"
#include "tools/fmtool/Commands.h"

namespace {

struct TLayoutArgs {
  std::string File, Out;
  int32_t Width = 0;
  int32_t Zoom = 100;
};

std::optional<int32_t> ParseInt(const std::string &S) {
  try {
    size_t used = 0;
    const long v = std::stol(S, &used);
    if (used != S.size() || v < 1 || v > 100000) return std::nullopt;
    return static_cast<int32_t>(v);
  } catch (...) {
    return std::nullopt;
  }
}

// Positional file names, --width N and (rvf-layout) --zoom P.
bool ParseArgs(const fmtool::TArgs &Args, size_t Positional, bool AllowZoom, TLayoutArgs &R) {
  std::vector<std::string> pos;
  bool haveWidth = false;
  for (size_t i = 0; i < Args.size(); ++i) {
    if ((Args[i] == "--width" || (AllowZoom && Args[i] == "--zoom")) && i + 1 < Args.size()) {
      const auto v = ParseInt(Args[i + 1]);
      if (!v) return false;
      if (Args[i] == "--width") {
        R.Width = *v;
        haveWidth = true;
      } else {
        R.Zoom = *v;
      }
      ++i;
    } else if (!Args[i].empty() && Args[i][0] == '-') {
      return false;
    } else {
      pos.push_back(Args[i]);
    }
  }
  if (pos.size() != Positional || !haveWidth) return false;
  R.File = pos[0];
  if (Positional > 1) R.Out = pos[1];
  return true;
}

// Text sizes for a zoom percentage: the nearest integer to max(4, Size x zoom / 100),
// halves to even.
void ApplyZoom(TRVStyle &Style, int32_t Zoom) {
  if (Zoom == 100) return;
  TFontInfos *ts = Style.TextStyles();
  for (int32_t i = 0; i < ts->Count(); ++i) {
    const int64_t num = static_cast<int64_t>(ts->Items(i)->Size) * Zoom;
    int64_t q = num / 100;
    const int64_t r = num % 100;
    if (num <= 400) {
      q = 4;
    } else if (2 * r > 100 || (2 * r == 100 && (q & 1))) {
      ++q;
    }
    ts->Items(i)->Size = static_cast<int32_t>(q);
  }
}

// Reads the document into D; false with the reason on stderr.
bool Load(const std::string &Path, TCustomRVData &D) {
  std::string bytes;
  try {
    bytes = plat::ReadFileBytes(Path);
  } catch (const std::exception &e) {
    std::cerr << "cannot read " << Path << ": " << e.what() << "\n";
    return false;
  }
  TReadOnlyMemoryStream s(bytes);
  if (bytes.starts_with("{\\rtf")) {
    // An RTF note body, imported with the viewer's default settings.
    TRVRTFReaderProperties props;
    const int32_t n = D.ItemCount();
    const TRVRTFErrorCode result = props.ImportToDocument(s, D);
    D.NormalizeRange(n - 1, D.ItemCount() - 1);
    if (result != rtf_ec_OK) std::cerr << "RTF import of " << Path << " ended with code " << int(result) << "\n";
    return true;
  }
  TColor color = clNone;
  bool ok = false;
  try {
    ok = D.LoadRvf(s, color, nullptr, nullptr);
  } catch (const std::exception &e) {
    std::cerr << "cannot read " << Path << " as RVF: " << e.what() << "\n";
    return false;
  }
  if (!ok) {
    std::cerr << "cannot read " << Path << " as RVF\n";
    return false;
  }
  return true;
}

int RvfLayout(const fmtool::TArgs &Args) {
  TLayoutArgs a;
  if (!ParseArgs(Args, 1, true, a)) {
    std::cerr << "usage: fmtool rvf-layout FILE --width N [--zoom P]\n";
    return 2;
  }
  TRVStyle style;
  style.SetName("RVStyle1");
  TTestCanvas canvas;
  TRVLayoutRootData doc(&style, &canvas);
  if (!Load(a.File, doc)) return 1;
  ApplyZoom(style, a.Zoom);
  doc.Width = a.Width;
  doc.Format();
  std::string out;
  for (int32_t i = 0; i < doc.DrawLines.Count(); ++i) {
    const TRVDrawLineInfo *d = doc.DrawLines[i];
    out += std::to_string(i) + " item=" + std::to_string(d->ItemNo) + " off=" + std::to_string(d->Offset) +
           " len=" + std::to_string(d->Length) + " x=" + std::to_string(d->Left) + " y=" + std::to_string(d->Top) +
           " w=" + std::to_string(d->Width) + " h=" + std::to_string(d->Height);
    if (d->StartsLine) out += " line";
    if (d->SpaceExtra != 0) out += " extra=" + std::to_string(d->SpaceExtra);
    out += "\n";
  }
  out += "height " + std::to_string(doc.DocHeight) + " width " +
         std::to_string(doc.GetLeftMargin() + doc.TextWidth + doc.GetRightMargin()) + "\n";
  fmtool::WriteStdout(out);
  return 0;
}

// Until the document painter exists: the background, every text run through the style
// sheet's text drawing, and every other item drawn by itself.
void PaintDocument(TRVLayoutRootData &Doc, TCanvas &Canvas) {
  TRVStyle &style = *Doc.Style;
  Canvas.Brush().Color = clWhite;
  Canvas.Brush().Style = bsSolid;
  Canvas.FillRect({0, 0, Canvas.SurfaceSize().cx, Canvas.SurfaceSize().cy});
  const bool customPPI = (Doc.GetFlags() & rvflCanUseCustomPPI) != 0;
  for (int32_t i = 0; i < Doc.DrawLines.Count(); ++i) {
    TRVDrawLineInfo &d = *Doc.DrawLines[i];
    TCustomRVItemInfo *item = Doc.ItemAt(d.ItemNo);
    const TRVBiDiMode bidi = Doc.ParaBiDiMode(item->ParaNo);
    if (item->IsText()) {
      const int32_t styleNo = Doc.ItemStyleNo(d.ItemNo);
      const int32_t cs = (item->ItemOptions & rifUnicode) ? 2 : 1;
      const std::string disp = Doc.ItemDisplayText(d.ItemNo);
      const size_t from = static_cast<size_t>(d.Offset - 1) * static_cast<size_t>(cs);
      if (from > disp.size()) continue;
      const std::string run = disp.substr(from, static_cast<size_t>(d.Length) * static_cast<size_t>(cs));
      style.ApplyTextStyle(Canvas, styleNo, bidi, customPPI);
      style.ApplyTextStyleColor(Canvas, styleNo, {}, false, rvcmColor);
      Canvas.Brush().Style = bsClear;
      style.DrawTextRun(run, Canvas, d.ItemNo, d.Offset, styleNo, &Doc, d.SpaceExtra, d.Left, d.Top, d.Width, d.Height,
                        {}, false, false, rvcmColor, bidi);
    } else if (item->QueryTrait(rvitFullLine) || !dynamic_cast<TRVRectItemInfo *>(item)) {
      item->PaintFullWidth(d.Left, d.Left + d.Width, d.Top, Canvas, 0, style);
    } else {
      item->Paint(d.Left, d.Top, Canvas, bidi == rvbdRightToLeft ? rvidsRTL : 0, style, d);
    }
  }
}

int RvfRender(const fmtool::TArgs &Args) {
  TLayoutArgs a;
  if (!ParseArgs(Args, 2, false, a)) {
    std::cerr << "usage: fmtool rvf-render FILE OUT.png --width N\n";
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  int argc = 1;
  char name[] = "fmtool";
  char *argv[] = {name, nullptr};
  std::unique_ptr<QGuiApplication> app;
  if (!QGuiApplication::instance()) app = std::make_unique<QGuiApplication>(argc, argv);

  TRVStyle style;
  style.SetName("RVStyle1");
  QImage probe(a.Width, 1, QImage::Format_RGB32);
  TQtCanvas measuring(probe);
  TRVLayoutRootData doc(&style, &measuring);
  if (!Load(a.File, doc)) return 1;
  doc.Width = a.Width;
  doc.Format();
  // The same fonts give the same measures: paint on a surface as tall as the document.
  QImage image(a.Width, std::max(1, doc.DocHeight), QImage::Format_RGB32);
  {
    TQtCanvas canvas(image);
    doc.Canvas = &canvas;
    PaintDocument(doc, canvas);
    doc.Canvas = &measuring;
  }
  if (!image.save(QString::fromStdString(a.Out), "PNG")) {
    std::cerr << "cannot write " << a.Out << "\n";
    return 1;
  }
  return 0;
}

} // namespace

FM_TOOL_COMMAND("rvf-render", "rvf-render FILE OUT.png --width N",
                "format an RVF document with real fonts and paint it into a PNG", RvfRender);
FM_TOOL_COMMAND("rvf-layout", "rvf-layout FILE --width N [--zoom P]",
                "format an RVF document on the fixed-metrics canvas and list its draw items", RvfLayout);
