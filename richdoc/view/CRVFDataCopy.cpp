// Copying the selection to the clipboard as RVF, text, picture, Unicode text and RTF; a
// selection of table cells goes as a table of those cells.
#include <memory>
#include <string>

#include "platform/gfx/Clipboard.h"
#include "platform/gfx/Graphics.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Streams.h"
#include "richdoc/view/CRVFData.h"
#include "richdoc/view/RVLayoutRoot.h"
#include "richdoc/view/RVTable.h"

namespace {

// The RTF writer that both copy paths call; while it is null, no RTF goes to the clipboard,
// whether the selection is text or table cells.
TRVRtfSelectionWriter GRtfWriter = nullptr;

} // namespace

// Passing nullptr switches RTF copying off again; the writer is shared by every document in the
// program.
void SetRtfSelectionWriter(TRVRtfSelectionWriter Writer) { GRtfWriter = Writer; }
TRVRtfSelectionWriter GetRtfSelectionWriter() { return GRtfWriter; }

// Only the selection save scope is answered here: its bounds are the selection taken as items,
// with no sub-document parts at either end. Every other scope goes to the base class.
void TCustomRVFormattedData::GetSelectionBounds(int32_t Scope, int32_t &StartNo, int32_t &StartOffs, int32_t &EndNo,
                                                int32_t &EndOffs, TRVStoreSubRVData *&StartPart,
                                                TRVStoreSubRVData *&EndPart) {
  if (Scope != GetSaveScope(true)) {
    TCustomRVData::GetSelectionBounds(Scope, StartNo, StartOffs, EndNo, EndOffs, StartPart, EndPart);
    return;
  }
  StartPart = EndPart = nullptr;
  GetSelectionAsItems(StartNo, EndNo, StartOffs, EndOffs, true);
}

// A chosen inner document answers for itself, and a cell selection gives the text of its cells.
// Otherwise the plain-text writer fills a memory stream. The result is empty when nothing is
// selected or when writing fails.
std::string TCustomRVFormattedData::GetSelectionText(bool Unicode) {
  if (TCustomRVFormattedData *chosen = GetChosenFormattedDocument()) return chosen->GetSelectionText(Unicode);
  if (TRVTableItemInfo *cells = GetCellSelectionTable()) return cells->GetSelectedCellsText(Unicode);
  if (!HasSelection(false, true)) return {};
  TMemoryStream ms;
  if (!WritePlainText("", ms, 80, true, true, Unicode, false)) return {};
  return std::string(ms.View());
}

bool TCustomRVFormattedData::CopySelection(TColor Color, const TRVBackground *Background) {
  // The inner document gets clNone and no background, so the Color and Background given here do
  // not reach it.
  if (TCustomRVFormattedData *chosen = GetChosenFormattedDocument()) return chosen->CopySelection(clNone, nullptr);
  const TRVOptions opts = GetOptions();
  const TRVOptions all = rvoAutoCopyText | rvoAutoCopyRVF | rvoAutoCopyUnicodeText | rvoAutoCopyRTF | rvoAutoCopyImage;
  // The result says whether copying is enabled at all: any auto-copy option, or a copy handler. It
  // does not say whether anything was put on the clipboard.
  const bool enabled = (opts & all) != 0 || HasCopyHandler();
  TRVTableItemInfo *cells = enabled ? GetCellSelectionTable() : nullptr;
  // With nothing selected the clipboard is left untouched, but the caller still gets true when
  // copying is enabled.
  if (!enabled || (!cells && !HasSelection(true, true))) return enabled;
  TClipboard *clip = plat::Clipboard();
  if (!clip) return enabled;
  clip->Clear();
  clip->Open();
  // Once the clipboard is open, this guard closes it on every way out, including an exception
  // thrown from DoCopy or from a writer.
  struct TClose {
    TClipboard *C;
    ~TClose() { C->Close(); }
  } close{clip};
  DoCopy();
  if (cells) {
    CopyCells(*clip, *cells, Color, Background);
    return enabled;
  }
  // Each enabled format adds its own entry. If a writer writes nothing, the other formats still
  // go.
  if (opts & rvoAutoCopyRVF) CopyRVF(*clip, Color, Background);
  // The system derives single-byte text from Unicode text.
  if ((opts & rvoAutoCopyText) && !(opts & rvoAutoCopyUnicodeText)) CopyText(*clip);
  if (opts & rvoAutoCopyImage) CopyPicture(*clip);
  if (opts & rvoAutoCopyUnicodeText) CopyTextW(*clip);
  if (opts & rvoAutoCopyRTF) CopyRTF(*clip, Color, Background);
  return enabled;
}

namespace {
// The RVF clipboard block: the byte count of the RVF, then the RVF.
std::string RvfBlock(TCustomRVData &Doc, bool SelectionOnly, TColor Color, const TRVBackground *Background) {
  TMemoryStream ms;
  ms.WriteInt32(0);
  Doc.SaveRvf(ms, SelectionOnly, nullptr, Background, Color);
  std::string block(ms.View());
  // The prefix counts only the RVF after it. For example, 1000 bytes of RVF make a block of 1004
  // bytes whose first four bytes, least significant first, hold 1000.
  const int32_t n = static_cast<int32_t>(block.size()) - 4;
  for (int k = 0; k < 4; ++k)
    block[static_cast<size_t>(k)] = static_cast<char>((static_cast<uint32_t>(n) >> (8 * k)) & 0xFF);
  return block;
}

// A document holding only a table made of selected cells, with the style sheet, the options
// and a copy of the document properties of the document it was copied from; the whole of it
// counts as its selection, so that the selection writers write it all.
class TRVCellsCopyData : public TRVLayoutRootData {
public:
  // The property strings are copied into a list this object owns, so they do not depend on the
  // source list afterwards. If there is no outer root document, or it has no properties, the list
  // stays null.
  TRVCellsCopyData(TCustomRVFormattedData &Source)
      : TRVLayoutRootData(Source.GetRVStyle(), Source.GetCanvas()), FSource(Source) {
    if (TCustomRVData *outer = Source.GetOuterRootDocument())
      if (TStringList *props = outer->GetDocProperties()) {
        FDocProperties = std::make_unique<TStringList>();
        for (int i = 0; i < props->Count(); ++i) FDocProperties->Add(props->Strings(i));
      }
  }
  TStringList *GetDocProperties() override { return FDocProperties.get(); }
  TRVOptions GetOptions() override { return FSource.GetOptions(); }
  TRVFOptions GetRVFOptions() override { return FSource.GetRVFOptions(); }
  TRVRTFOptions GetRTFOptions() override { return FSource.GetRTFOptions(); }
  TRVBiDiMode GetBiDiMode() override { return FSource.GetBiDiMode(); }
  std::string GetDelimiters() override { return FSource.GetDelimiters(); }
  // For the selection save scope, the selection runs from the start offset of the first item to
  // the end offset of the last, so the writers take the whole table. An empty copy falls back to
  // the base class.
  void GetSelectionBounds(int32_t Scope, int32_t &StartNo, int32_t &StartOffs, int32_t &EndNo, int32_t &EndOffs,
                          TRVStoreSubRVData *&StartPart, TRVStoreSubRVData *&EndPart) override {
    if (Scope != GetSaveScope(true) || ItemCount() == 0) {
      TRVLayoutRootData::GetSelectionBounds(Scope, StartNo, StartOffs, EndNo, EndOffs, StartPart, EndPart);
      return;
    }
    StartPart = EndPart = nullptr;
    StartNo = 0;
    StartOffs = ItemStartOffset(0);
    EndNo = ItemCount() - 1;
    EndOffs = ItemEndOffset(EndNo);
  }

private:
  // The source is held by reference, so it must outlive the copy; CopyCells keeps the copy on its
  // own stack.
  TCustomRVFormattedData &FSource;
  std::unique_ptr<TStringList> FDocProperties;
};

} // namespace

void TCustomRVFormattedData::CopyCells(TClipboard &Clipboard, TRVTableItemInfo &Table, TColor Color,
                                       const TRVBackground *Background) {
  const TRVOptions opts = GetOptions();
  // The rich formats carry a table of the selected cells.
  TRVCellsCopyData copy(*this);
  // The cells table is built only when a rich format is wanted. If it cannot be created, rich
  // stays false and only text goes to the clipboard.
  if (opts & (rvoAutoCopyRVF | rvoAutoCopyRTF))
    if (std::unique_ptr<TRVTableItemInfo> t = Table.CreateSelectedCellsTable(&copy)) {
      // The new table keeps the paragraph style number of the table it comes from.
      t->ParaNo = Table.ParaNo;
      copy.AddItem("", std::move(t));
    }
  const bool rich = copy.ItemCount() > 0;
  if ((opts & rvoAutoCopyRVF) && rich) Clipboard.SetAsHandle(cfRichPaneFormat, RvfBlock(copy, true, Color, Background));
  // Text formats are read from the source table, not from the copy.
  if ((opts & rvoAutoCopyText) && !(opts & rvoAutoCopyUnicodeText))
    Clipboard.SetTextBuf(Table.GetSelectedCellsText(false));
  // The two zero bytes end the UTF-16 text.
  if (opts & rvoAutoCopyUnicodeText)
    Clipboard.SetAsHandle(cfUnicodeText, Table.GetSelectedCellsText(true) + std::string(2, '\0'));
  TMemoryStream ms;
  // RTF goes to the clipboard only if a writer is set and it reports success; partial output is
  // dropped.
  if ((opts & rvoAutoCopyRTF) && rich && GRtfWriter && GRtfWriter(copy, ms, Color, Background))
    Clipboard.SetAsHandle(cfRichTextFormat, std::string(ms.View()));
}

void TCustomRVFormattedData::CopyRVF(TClipboard &Clipboard, TColor Color, const TRVBackground *Background) {
  Clipboard.SetAsHandle(cfRichPaneFormat, RvfBlock(*this, true, Color, Background));
}

void TCustomRVFormattedData::CopyText(TClipboard &Clipboard) {
  // This check repeats CopySelection's, so the method can also be called on its own.
  if (!HasSelection(true, true)) return;
  Clipboard.SetTextBuf(GetSelectionText(false));
}

void TCustomRVFormattedData::CopyPicture(TClipboard &Clipboard) {
  TGraphic *g = GetSelectedImage();
  if (!g) return;
  // A picture the clipboard refuses with an exception is skipped, and the other formats still go.
  try {
    Clipboard.Assign(*g);
  } catch (const std::exception &) {
    // The copy goes on without the picture.
  }
}

void TCustomRVFormattedData::CopyTextW(TClipboard &Clipboard) {
  if (!HasSelection(true, true)) return;
  std::string s = GetSelectionText(true);
  s.append(2, '\0');
  Clipboard.SetAsHandle(cfUnicodeText, s);
}

void TCustomRVFormattedData::CopyRTF(TClipboard &Clipboard, TColor Color, const TRVBackground *Background) {
  if (!GRtfWriter) return;
  TMemoryStream ms;
  // The stream reaches the clipboard only when the writer reports success.
  if (!GRtfWriter(*this, ms, Color, Background)) return;
  Clipboard.SetAsHandle(cfRichTextFormat, std::string(ms.View()));
}
