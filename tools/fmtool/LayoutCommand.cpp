// fmtool rvf-layout: an RVF document formatted on the test canvas (fixed metrics) at a
// client width, one line per draw item. fmtool rvf-render: the same on the Qt canvas with
// real fonts, painted into a PNG.
#include <algorithm>
#include <iostream>
#include <optional>

#include <QGuiApplication>
#include <QImage>

#include "noteobjects/NoteObjectClasses.h"
#include "platform/gfx/PngStream.h"
#include "platform/gfx/QtCanvas.h"
#include "platform/gfx/TestCanvas.h"
#include "platform/rtl/AtomicStreamWrite.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/model/RVUni.h"
#include "richdoc/view/RVLayoutRoot.h"
#include "richdoc/rtf/RVRTFProps.h"
#include "richdoc/view/RVTable.h"
#include "tools/fmtool/Commands.h"
#include "tools/fmtool/DocumentFiles.h"

namespace {

struct TLayoutArgs {
  std::string File, Out;
  int32_t Width = 0;
  int32_t Zoom = 100;
  int32_t SelFrom = -1, SelTo = -1; // rvf-render --select
  bool Marks = false;               // rvf-render --marks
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
  const bool render = Positional == 2;
  for (size_t i = 0; i < Args.size(); ++i) {
    if (render && Args[i] == "--select" && i + 2 < Args.size()) {
      auto pos0 = [](const std::string &S) -> std::optional<int32_t> {
        if (S == "0") return 0;
        return ParseInt(S);
      };
      const auto a = pos0(Args[i + 1]), b = pos0(Args[i + 2]);
      if (!a || !b) return false;
      R.SelFrom = *a;
      R.SelTo = *b;
      i += 2;
    } else if (render && Args[i] == "--marks") {
      R.Marks = true;
    } else if ((Args[i] == "--width" || (AllowZoom && Args[i] == "--zoom")) && i + 1 < Args.size()) {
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

// One line per draw item; under a table's draw item each cell with its rectangle in the
// document (x, y of the table's draw item + the cell's box), then the cell's own draw items
// (in the cell's coordinates) indented below it.
void ListDrawItems(TCustomRVFormattedData &Doc, const std::string &Indent, std::string &Out) {
  for (int32_t i = 0; i < Doc.DrawLines.Count(); ++i) {
    const TRVDrawLineInfo *d = Doc.DrawLines[i];
    Out += Indent + std::to_string(i) + " item=" + std::to_string(d->ItemNo) + " off=" + std::to_string(d->Offset) +
           " len=" + std::to_string(d->Length) + " x=" + std::to_string(d->Left) + " y=" + std::to_string(d->Top) +
           " w=" + std::to_string(d->Width) + " h=" + std::to_string(d->Height);
    if (d->StartsLine) Out += " line";
    if (d->SpaceExtra != 0) Out += " extra=" + std::to_string(d->SpaceExtra);
    Out += "\n";
    auto *table = dynamic_cast<TRVTableItemInfo *>(Doc.ItemAt(d->ItemNo));
    if (!table) continue;
    table->ForEachCell([&](TRVTableCellData &cell, int32_t r, int32_t c) {
      Out += Indent + "  cell " + std::to_string(r) + "," + std::to_string(c) +
             " x=" + std::to_string(d->Left + cell.Left) + " y=" + std::to_string(d->Top + cell.Top) +
             " w=" + std::to_string(cell.Width) + " h=" + std::to_string(cell.Height) + "\n";
      ListDrawItems(cell, Indent + "    ", Out);
    });
  }
}

int RvfLayout(fmtool::TArgs Args) {
  TakeFlag(Args, "--string-tags"); // text tags are always read
  TLayoutArgs a;
  if (!ParseArgs(Args, 1, true, a)) {
    std::cerr << "usage: fmtool rvf-layout [--string-tags] FILE --width N [--zoom P]\n";
    return 2;
  }
  TRVStyle style;
  style.SetName("RVStyle1");
  TTestCanvas canvas;
  TRVLayoutRootData doc(&style, &canvas);
  if (!LoadNoteDocument(a.File, doc)) return 1;
  ApplyZoom(style, a.Zoom);
  doc.Width = a.Width;
  doc.Format();
  std::string out;
  ListDrawItems(doc, "", out);
  out += "height " + std::to_string(doc.DocHeight) + " width " +
         std::to_string(doc.GetLeftMargin() + doc.TextWidth + doc.GetRightMargin()) + "\n";
  fmtool::WriteStdout(out);
  return 0;
}

// The item and caret offset at a linear character position of the top document: every
// item that does not continue the previous one's line is preceded by one break character
// (except the first), a text item counts its characters, any other item one.
bool LinearToItem(TCustomRVData &D, int32_t Pos, int32_t &ItemNo, int32_t &Offset) {
  for (int32_t i = 0; i < D.ItemCount(); ++i) {
    TCustomRVItemInfo *item = D.ItemAt(i);
    const bool brk = i > 0 && !item->IsContinuation();
    const int32_t len = (item->IsText() ? D.ItemEndOffset(i) - 1 : 1) + (brk ? 1 : 0);
    if (len >= Pos) {
      if (brk) Pos -= 1;
      Offset = std::clamp(Pos + (item->IsText() ? 1 : 0), D.ItemStartOffset(i), D.ItemEndOffset(i));
      ItemNo = i;
      return true;
    }
    Pos -= len;
  }
  return false;
}

int RvfRender(fmtool::TArgs Args) {
  TakeFlag(Args, "--string-tags"); // text tags are always read
  TLayoutArgs a;
  if (!ParseArgs(Args, 2, false, a)) {
    std::cerr << "usage: fmtool rvf-render [--string-tags] FILE OUT.png --width N [--select FROM TO] [--marks]\n";
    return 2;
  }
  const auto app = EnsureGuiApplication();

  TRVStyle style;
  style.SetName("RVStyle1");
  QImage probe(a.Width, 1, QImage::Format_RGB32);
  TQtCanvas measuring(probe);
  TRVLayoutRootData doc(&style, &measuring);
  TRVBackground background;
  TColor color = clNone;
  if (!LoadNoteDocument(a.File, doc, &color, &background)) return 1;
  doc.Background = &background;
  doc.BackgroundColor = color == clNone ? clWindow : color;
  if (a.Marks) doc.SetOptions(doc.GetOptions() | rvoShowCheckpoints | rvoShowPageBreaks | rvoShowSpecialCharacters);
  doc.Width = a.Width;
  doc.Format();
  if (a.SelFrom >= 0) {
    int32_t si = 0, so = 0, ei = 0, eo = 0;
    if (!LinearToItem(doc, a.SelFrom, si, so) || !LinearToItem(doc, a.SelTo, ei, eo)) {
      std::cerr << "selection outside the document\n";
      return 1;
    }
    doc.SelectRange(si, so, ei, eo);
  }
  // The same fonts give the same measures. The document is painted a band at a time, as a
  // window paints what it shows, into one band-sized image moved down the document, and each
  // band's rows go to the PNG as they are painted: memory stays a band's whatever the height.
  const int32_t height = std::max(1, doc.DocHeight);
  doc.Height = height;
  if (const auto problem = plat::PngSizeProblem(a.Width, height)) {
    std::cerr << "fmtool rvf-render: " << *problem << "\n";
    return 1;
  }
  // 2,048 rows a band, fewer for a picture wider than 4,096 pixels: a band is at most 8 M pixels.
  const int32_t bandRows = std::max<int32_t>(1, std::min<int32_t>(2048, (int32_t(1) << 23) / a.Width));
  QImage band(a.Width, std::min(height, bandRows), QImage::Format_RGB32);
  if (band.isNull()) {
    std::cerr << "fmtool rvf-render: out of memory for a band of " << a.Width << " x " << bandRows << " pixels\n";
    return 1;
  }
  std::string paintError;
  try {
    plat::WriteFileAtomically(a.Out, [&](const plat::TByteSink &Write) {
      plat::TPngStreamWriter png(a.Width, height, Write, band.dotsPerMeterX());
      TQtCanvas canvas(band);
      struct TRestore {
        TRVLayoutRootData &Doc;
        TCanvas *Measuring;
        ~TRestore() { Doc.Canvas = Measuring; }
      } restore{doc, &measuring};
      doc.Canvas = &canvas;
      for (int32_t top = 0; top < height; top += bandRows) {
        const int32_t rows = std::min(bandRows, height - top);
        const TRect shown{0, top, a.Width, top + rows};
        canvas.SetWindowOrg({0, top});
        canvas.SelectClipRect(&shown);
        doc.PaintBuffered(canvas);
        if (paintError.empty()) paintError = doc.LastPaintError();
        png.AddRows(band, rows);
      }
      png.Finish();
    });
  } catch (const std::exception &e) {
    std::cerr << "fmtool rvf-render: " << e.what() << "\n";
    return 1;
  }
  if (!paintError.empty()) std::cerr << "paint error: " << paintError << "\n";
  return 0;
}

// Every match of TEXT, found by repeated searches from the document's start (or end,
// backward), one "<item>:<offset> <length>" line each.
// The selected match as "item:offset length"; a match inside a table cell is prefixed by
// "item@row,col/" for every table on the way down (the table's item and the cell's row and
// column), e.g. "4@1,0/2:5 3". Empty when nothing is selected.
std::string FoundLocation(TCustomRVFormattedData &Doc) {
  std::string path;
  TCustomRVFormattedData *d = &Doc;
  for (;;) {
    auto *table = dynamic_cast<TRVTableItemInfo *>(d->PartialSelItem);
    if (!table || table->ChosenRow < 0) break;
    auto *cell = dynamic_cast<TCustomRVFormattedData *>(table->GetCell(table->ChosenRow, table->ChosenCol));
    if (!cell) break;
    path += std::to_string(d->IndexOfItem(table)) + "@" + std::to_string(table->ChosenRow) + "," +
            std::to_string(table->ChosenCol) + "/";
    d = cell;
  }
  int32_t si, ei, so, eo;
  d->GetSelectionAsItems(si, ei, so, eo, true);
  if (si < 0) return {};
  return path + std::to_string(si) + ":" + std::to_string(so) + " " + std::to_string(eo - so);
}

int RvfFind(fmtool::TArgs Args) {
  TakeFlag(Args, "--string-tags"); // text tags are always read
  std::vector<std::string> pos;
  bool matchCase = false, word = false, regex = false, backward = false;
  for (const std::string &a : Args) {
    if (a == "--case") matchCase = true;
    else if (a == "--word") word = true;
    else if (a == "--regex") regex = true;
    else if (a == "--backward") backward = true;
    else if (a.size() > 2 && a.rfind("--", 0) == 0) pos.push_back("\x01");
    else pos.push_back(a);
  }
  if (pos.size() != 2 || pos[0] == "\x01" || pos[1] == "\x01" || pos[1].empty()) {
    std::cerr << "usage: fmtool rvf-find [--string-tags] FILE TEXT [--case] [--word] [--regex] [--backward]\n";
    return 2;
  }
  TRVStyle style;
  style.SetName("RVStyle1");
  TTestCanvas canvas;
  TRVLayoutRootData doc(&style, &canvas);
  if (!LoadNoteDocument(pos[0], doc)) return 1;
  doc.Width = 600;
  doc.Format();
  doc.Height = std::max(doc.DocHeight, 1); // every item visible: the search covers the document
  const std::string text = WideToRawBytes(plat::Utf8ToUtf16(pos[1]));
  std::string out, prev;
  while (doc.FindText(!backward, matchCase, word, text, regex)) {
    const std::string at = FoundLocation(doc);
    if (at.empty() || at == prev) break; // no progress
    prev = at;
    out += at + "\n";
  }
  fmtool::WriteStdout(out);
  return 0;
}

} // namespace

FM_TOOL_COMMAND(
    "rvf-find", "rvf-find [--string-tags] FILE TEXT [--case] [--word] [--regex] [--backward]",
    "list every match of a text in an RVF document as item:offset length (in a table cell: item@row,col/ before it)",
    RvfFind);
FM_TOOL_COMMAND("rvf-render", "rvf-render [--string-tags] FILE OUT.png --width N [--select FROM TO] [--marks]",
                "format an RVF document with real fonts and paint it into a PNG", RvfRender);
FM_TOOL_COMMAND("rvf-layout", "rvf-layout [--string-tags] FILE --width N [--zoom P]",
                "format an RVF document on the fixed-metrics canvas and list its draw items", RvfLayout);
