// The note view over the viewer control: loads bodies into the viewer's document, scales text
// styles by the zoom, reports link targets, scrolls to checkpoints, finds and prints.
#include "app/ViewerNoteView.h"

#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QTextDocument>
#include <algorithm>
#include <functional>

#include "app/AnnotationImages.h"
#include "app/Compress_Zip.h"
#include "app/NoteBody.h"
#include "app/ZerbRichPane.h"
#include "app/rdr_utils.h"
#include "noteobjects/NoteObjectClasses.h"
#include "platform/gfx/QtCanvas.h"
#include "noteobjects/NoteObjectWidgets.h"
#include "noteobjects/ZerbRVAnnotate.h"
#include "noteobjects/ZerbRVE.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Streams.h"
#include "richdoc/print/RVPrint.h"
#include "richdoc/rtf/RVRTFProps.h"
#include "platform/rtl/Strings.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/view/RVTable.h"
#include "richdoc/widget/RichPane.h"

namespace {

std::u16string Utf16(const std::string &Bytes) { return plat::LEBytesToUtf16(Bytes); }

// Single-byte texts of a document (tags, checkpoint names, hints) are in the system code page.
QString FromAnsi(const std::string &Bytes) {
  return QString::fromStdU16String(plat::CodePageToUnicode(plat::SystemCodePage(), Bytes));
}
std::string ToAnsi(const QString &Text) {
  return plat::UnicodeToCodePage(plat::SystemCodePage(), Text.toStdU16String());
}

std::string Utf16Bytes(const QString &S) {
  std::string out;
  out.reserve(S.size() * 2);
  for (QChar c : S) {
    out.push_back(static_cast<char>(c.unicode() & 0xFF));
    out.push_back(static_cast<char>(c.unicode() >> 8));
  }
  return out;
}

bool IsLinkItem(TCustomRVData &Document, int32_t ItemNo) {
  const int32_t style = Document.ItemStyleNo(ItemNo);
  if (style == StyleNoHotspot || style == StyleNoHotPicture) return true;
  if (style < 0) return false;
  TRVStyle *rvs = Document.GetRVStyle();
  return rvs && style < rvs->TextStyles()->Count() && rvs->TextStyles()->ItemAt(style)->Jump;
}

// Calls Visit for every document, the root first and then the cells of its items, depth-first;
// stops when Visit says so.
bool WalkDocuments(TCustomRVData &Document, const std::function<bool(TCustomRVData &)> &Visit) {
  if (Visit(Document)) return true;
  for (int32_t i = 0; i < Document.ItemCount(); ++i) {
    int32_t state = 0;
    while (TCustomRVData *sub = Document.ItemAt(i)->GetSubDocument(state)) {
      if (WalkDocuments(*sub, Visit)) return true;
      if (state == 0) break;
    }
  }
  return false;
}

} // namespace

TViewerNoteView::TViewerNoteView(QWidget *Parent) : FStyle(std::make_unique<TRVStyle>()) {
  RegisterTableClasses();
  RegisterNoteObjectClasses();
  RegisterNoteObjectWidgets();
  FPane = new TzerbRichPane(Parent);
  FPaneWidget = FPane;
  FPane->Style = FStyle.get();
  // Link targets are the items' tag texts.
  FPane->Options |= rvoTagsArePChars | rvoShowItemHints;
  // Copied text carries every character (the single-byte copy holds only the code page's).
  FPane->Options |= rvoAutoCopyUnicodeText;
  FPane->setContextMenuPolicy(Qt::NoContextMenu);
  FPane->OnJump = [this](int32_t Id) { Jump(Id); };
  FPane->OnItemHint = [this](TCustomRVData &D, int32_t ItemNo, std::string &H) { ItemHint(D, ItemNo, H); };
  FPane->OnControlAction = [this](int32_t Action, int32_t, TControl *&Ctrl) { ControlAction(Action, Ctrl); };
  // Bullets and hotspots draw from the window's image list, whatever list number they name.
  FPane->OnRVFImageListNeeded = [this](int32_t, TCustomImageList *&List) { List = FImages; };
  FRtfProps = std::make_unique<TRVRTFReaderProperties>();
  SetNoteBodyRtfProperties(*FRtfProps); // as note bodies are read (ReadNoteBody)
  FPane->RVData().RTFReadProperties = FRtfProps.get();
}

TViewerNoteView::~TViewerNoteView() {
  // The viewer is a child of the parent widget but uses this object's style sheet, RTF
  // settings and handlers: it goes with this object unless it is gone already.
  delete FPaneWidget.data();
}

QWidget *TViewerNoteView::Widget() { return FPane; }

void TViewerNoteView::ClearDocument() {
  DropPrint();
  FPane->Clear();
  FPane->Format();
}

void TViewerNoteView::ShowTextWithRule(const QString &Above, const QString &Below) {
  DropPrint();
  FPane->Clear();
  // Text style 0 holds text in the ANSI code page.
  const auto ansi = [](const QString &S) { return plat::UnicodeToCodePage(plat::CP_ACP, S.toStdU16String()); };
  FPane->RVData().AddTextBlock(ansi(Above), 0, {}, 0, 0);
  FPane->RVData().AddDefaultBreak({});
  FPane->RVData().AddTextBlock(ansi(Below), 0, {}, 0, 0);
  FPane->Format();
}

bool TViewerNoteView::LoadBody(const std::string &Body, TBodyFormat Format) {
  // A print copy shares the style sheet replaced below and shows the note that goes.
  DropPrint();
  FPane->Clear();
  // Every body starts from the default style sheet, so that a body without its own styles is
  // not scaled by the zoom once more for every showing.
  auto fresh = std::make_unique<TRVStyle>();
  fresh->OnDrawStyleText = OnDrawStyleText;
  FPane->Style = fresh.get();
  FStyle = std::move(fresh);
  bool ok = true;
  FLoadProblem.clear();
  try {
    // The one reading of a note body that printing, copying and the searches share; it says
    // why a damaged body did not read.
    ok = ReadNoteBody(FPane->RVData(), Format, Body, &FLoadProblem);
  } catch (const std::exception &) {
    ok = false;
    FLoadProblem = SNoteBodyUnreadable;
  }
  TFontInfos &styles = *FStyle->TextStyles();
  for (int32_t i = 0; i < styles.Count(); ++i) styles.ItemAt(i)->Size = ZoomedFontSize(styles.ItemAt(i)->Size, FZoom);
  FPane->SetVSmallStep(1);
  try {
    FPane->Format();
  } catch (const std::exception &) {
  }
  FPane->ScrollToVPos(0);
  try {
    FPane->RVData().DeleteUnusedStyles(true, true, true);
  } catch (const std::exception &) {
  }
  FPane->StartAnimation();
  FPane->viewport()->update();
  return ok;
}

void TViewerNoteView::SetSelectionAllowed(bool Allowed) {
  FSelectionAllowed = Allowed;
  if (Allowed) FPane->Options |= rvoAllowSelection;
  else {
    FPane->Deselect();
    FPane->Options &= ~rvoAllowSelection;
  }
}

QString TViewerNoteView::Text() const {
  TMemoryStream text;
  try {
    FPane->RVData().WritePlainText("", text, 80, false, false, true, false);
  } catch (const std::exception &) {
  }
  return QString::fromStdU16String(Utf16(text.ToString()));
}

TDocumentFigures TViewerNoteView::Figures() const {
  TDocumentFigures f;
  TCustomRVData &d = FPane->RVData();
  const TRVStyle *rvs = d.GetRVStyle();
  for (int32_t i = 0; i < d.ItemCount(); ++i) {
    const TCustomRVItemInfo *item = d.ItemAt(i);
    if (item->StartsParagraph()) ++f.Paragraphs;
    if (!item->IsText()) continue;
    const int32_t style = item->ResolveStyleNo(rvs);
    if (rvs && style >= 0 && style < rvs->TextStyles()->Count() && rvs->TextStyles()->ItemAt(style)->Jump)
      ++f.Hyperlinks;
    const QString text = QString::fromStdU16String(d.GetItemTextW(i));
    f.Characters += static_cast<int>(text.trimmed().size());
    f.Words += CountWords(text);
  }
  return f;
}

bool TViewerNoteView::FindText(const QString &Text, const TFindOptions &Options) {
  // Without a selection the viewer searches from the first (last, going up) visible item.
  if (Options.FromStart) {
    FPane->Deselect();
    FPane->ScrollToVPos(Options.Down ? 0 : FPane->GetMaxVPos());
  }
  try {
    return FPane->RVData().FindText(Options.Down, Options.MatchCase, Options.WholeWords, Utf16Bytes(Text),
                                    Options.RegExpr);
  } catch (const std::exception &) {
    return false;
  }
}

QRect TViewerNoteView::SelectionScreenRect() const {
  TCustomRVFormattedData &root = FPane->RVData();
  TCustomRVFormattedData *doc = root.GetChosenFormattedDocument();
  if (!doc) doc = &root;
  int32_t first = -1, last = -1, startOffset = 0, endOffset = 0;
  doc->GetSelectionDrawBounds(first, last, startOffset, endOffset, true);
  if (first < 0 || last < first || (first == last && startOffset == endOffset)) return {};
  QRect r;
  for (int32_t i = first; i <= last && i < doc->DrawLines.Count(); ++i) {
    const TRVDrawLineInfo *d = doc->DrawLines[i];
    r |= QRect(d->Left, d->Top, qMax(1, d->Width), qMax(1, d->Height));
  }
  // Document coordinates of the top document, then the viewport's.
  int32_t ox = 0, oy = 0;
  doc->GetOrigin(ox, oy);
  r.translate(ox - root.GetHScrollOffset(), oy - root.GetVScrollOffset());
  QWidget *view = FPane->viewport();
  r &= view->rect();
  return r.isEmpty() ? QRect() : QRect(view->mapToGlobal(r.topLeft()), r.size());
}

int TViewerNoteView::VPos() const { return FPane->VPos; }
int TViewerNoteView::MaxVPos() const { return FPane->GetMaxVPos(); }
int TViewerNoteView::ViewHeight() const { return FPane->viewport()->height() / qMax(1, FPane->VSmallStep()); }
void TViewerNoteView::ScrollToVPos(int Pos) { FPane->ScrollToVPos(Pos); }
void TViewerNoteView::ScrollVBySteps(int Units) { FPane->ScrollVBySteps(Units); }

bool TViewerNoteView::ScrollToCheckpoint(const QString &Name) {
  int32_t y = -1;
  WalkDocuments(FPane->RVData(), [&](TCustomRVData &D) {
    auto *fd = dynamic_cast<TCustomRVFormattedData *>(&D);
    if (!fd) return false;
    for (int32_t i = 0; i < D.ItemCount(); ++i) {
      TRVCPInfo *cp = D.ItemCheckpoint(i);
      if (!cp) continue;
      if (FromAnsi(cp->Name) != Name) continue;
      try {
        int32_t ox = 0, oy = 0;
        fd->GetOrigin(ox, oy);
        y = oy + fd->CheckpointTop(cp);
      } catch (const std::exception &) {
        continue;
      }
      return true;
    }
    return false;
  });
  if (y < 0) return false;
  FPane->ScrollToY(y);
  return true;
}

void TViewerNoteView::CopySelection() { FPane->CopySelection(); }

void TViewerNoteView::SelectAll() {
  if (FSelectionAllowed) FPane->SelectAll();
}

void TViewerNoteView::ClearSelection() {
  FPane->Deselect();
  FPane->viewport()->update();
}

void TViewerNoteView::DropPrint() {
  FPrint.reset();
  FPrintCanvas.reset();
  FPrintProbe.reset();
}

int TViewerNoteView::PreparePrint(QPrinter &Printer) {
  // 20 mm margins on all sides and no background behind the text.
  // The old canvas paints on the old probe: it goes first.
  FPrintCanvas.reset();
  FPrint = std::make_unique<TRVPrint>();
  FPrint->TransparentBackground = true;
  // A document that cannot be copied or laid out for the printer is not printed at all (an
  // empty one is: one blank page). No copy is kept, so that printing tries again.
  if (!FPrint->AssignSource(FPane->RVData(), *FStyle)) {
    DropPrint();
    return -1;
  }
  FPrintProbe = std::make_unique<QImage>(1, 1, QImage::Format_RGB32);
  FPrintCanvas = std::make_unique<TQtCanvas>(*FPrintProbe, Printer.resolution());
  const QRect paper = Printer.paperRect(QPrinter::DevicePixel).toRect();
  try {
    return FPrint->FormatPages(*FPrintCanvas, paper.width(), paper.height());
  } catch (const std::exception &) {
    DropPrint();
    return -1;
  }
}

bool TViewerNoteView::PrintHasRoom(const QPrinter &Printer) const {
  // The margins are those of a new print job, as PreparePrint makes it.
  const QRect paper = Printer.paperRect(QPrinter::DevicePixel).toRect();
  return TRVPrint().HasRoom(paper.width(), paper.height(), Printer.resolution(), Printer.resolution());
}

bool TViewerNoteView::Print(QPrinter &Printer) {
  // Paper without room prints nothing, not a blank page.
  if (!PrintHasRoom(Printer)) return false;
  if (!FPrint && PreparePrint(Printer) < 0) return false;
  // The pages are laid out on the paper; the printer's own margins are left to them.
  const bool fullPage = Printer.fullPage();
  Printer.setFullPage(true);
  QPainter painter;
  if (!painter.begin(&Printer)) {
    Printer.setFullPage(fullPage);
    return false;
  }
  const QRect paper = Printer.paperRect(QPrinter::DevicePixel).toRect();
  TQtCanvas canvas(painter, {paper.width(), paper.height()}, Printer.resolution());
  // Formatted again on the printer's own canvas, so that the text measures as it prints.
  int pages = 0;
  try {
    pages = FPrint->FormatPages(canvas, paper.width(), paper.height());
  } catch (const std::exception &) {
    painter.end();
    Printer.setFullPage(fullPage);
    DropPrint();
    return false;
  }
  int from = 1, to = pages;
  if (Printer.printRange() == QPrinter::PageRange) {
    from = std::max(1, Printer.fromPage());
    to = std::min(pages, Printer.toPage());
  }
  // Copies the printer cannot make itself are printed here, collated or not.
  const int copies = Printer.supportsMultipleCopies() ? 1 : std::max(1, Printer.copyCount());
  bool first = true;
  auto page = [&](int N) {
    if (!first) Printer.newPage();
    first = false;
    FPrint->DrawPage(N, canvas);
  };
  if (Printer.collateCopies()) {
    for (int c = 0; c < copies; ++c)
      for (int n = from; n <= to; ++n) page(n);
  } else {
    for (int n = from; n <= to; ++n)
      for (int c = 0; c < copies; ++c) page(n);
  }
  painter.end();
  Printer.setFullPage(fullPage);
  if (FPrint->Document()) FPrint->Document()->Canvas = FPrintCanvas.get();
  return true;
}

QString TViewerNoteView::LinkTarget(TCustomRVData &Document, int32_t ItemNo) {
  if (ItemNo < 0 || ItemNo >= Document.ItemCount()) return {};
  const TRVTag &tag = Document.ItemTag(ItemNo);
  if (tag.Str && !tag.Str->empty()) return FromAnsi(*tag.Str);
  if (Document.ItemStyleNo(ItemNo) < 0) return {};
  return QString::fromStdU16String(Document.GetItemTextW(ItemNo));
}

void TViewerNoteView::Jump(int32_t Id) {
  if (Id < 0 || !OnJump) return;
  TCustomRVData *doc = nullptr;
  int32_t item = -1;
  FPane->RVData().LocateJump(Id, doc, item);
  if (!doc || item < 0) return;
  OnJump(LinkTarget(*doc, item));
}

void TViewerNoteView::ControlAction(int32_t Action, TControl *Control) {
  // Only controls just read from a body are set up: markers get the window's icons, and the
  // documents inside markers and nested documents are read-only with links like the note's.
  if (Action != rvcaAfterRVFLoad || !Control) return;
  auto follow = [this](TCustomRVData &Doc, int32_t ItemNo) {
    if (OnJump) OnJump(LinkTarget(Doc, ItemNo));
  };
  if (auto *marker = dynamic_cast<TZerbRVAnnotate *>(Control)) {
    marker->LargeImages = &AnnotationLargeImages();
    marker->SmallImages = &AnnotationSmallImages();
    marker->Popup->ReadOnly = true;
    marker->Popup->OnJump = follow;
    marker->Popup->OnRVFImageListNeeded = [this](int32_t, TCustomImageList *&List) { List = FImages; };
  } else if (auto *nested = dynamic_cast<TZerbRVE *>(Control)) {
    nested->ReadOnly = true;
    nested->OnJump = follow;
  }
}

void TViewerNoteView::ItemHint(TCustomRVData &Document, int32_t ItemNo, std::string &Hint) {
  if (ItemNo < 0 || ItemNo >= Document.ItemCount()) return;
  const int32_t style = Document.ItemStyleNo(ItemNo);
  if (IsLinkItem(Document, ItemNo) && OnLinkHint) {
    // The tooltip shows the short part of the hint (before "|").
    const QString full = OnLinkHint(FromAnsi(Hint), LinkTarget(Document, ItemNo));
    Hint = ToAnsi(full.section('|', 0, 0));
  }
  if (style == StyleNoPicture || style == StyleNoHotPicture) {
    std::string alt;
    if (Document.GetItemStrProperty(ItemNo, rvespAlt, alt)) Hint = alt;
  }
}
