// Plain-text export of a document or its selection, and the entry of RTF import.
#include "platform/rtl/Streams.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/model/RVUni.h"

namespace {
// A function-local static is built on first use, so registration works whatever order globals are
// initialized in.
TRVRtfImportFunc &RtfImportFunc() {
  static TRVRtfImportFunc f;
  return f;
}
} // namespace

// A later registration replaces the earlier one; an empty function makes ImportRtf report that
// there is no reader.
void RegisterRtfImport(TRVRtfImportFunc Func) { RtfImportFunc() = std::move(Func); }

bool TCustomRVData::WritePlainText(const std::string &Path, TStream &Stream, int32_t LineWidth, bool SelectionOnly,
                                   bool TextOnly, bool Unicode, bool /*ByteOrderMark*/) {
  try {
    int32_t startNo = -1, startOffs = 0, endNo = -1, endOffs = 0;
    TRVStoreSubRVData *startPart = nullptr, *endPart = nullptr;
    GetSelectionBounds(GetSaveScope(SelectionOnly), startNo, startOffs, endNo, endOffs, startPart, endPart);
    // An empty or inverted selection writes nothing and still reports success.
    if (startNo < 0 || startNo > endNo || endNo >= ItemCount()) return true;

    auto write = [&](const std::string &S) { Stream.WriteBytes(S); };
    const TRVCodePage defCP = DefaultCodePage();
    // Single-byte text in UTF-16 output is converted with the default code page.
    auto fromDefault = [&](const std::string &S) { return Unicode ? AnsiToRawUnicode(defCP, S) : S; };

    // One piece of item I from From to To (caret offsets).
    auto piece = [&](int32_t I, int32_t From, int32_t To) {
      TCustomRVItemInfo *item = ItemAt(I);
      std::string text;
      if (item->IsText()) {
        const std::string &raw = ItemRawText(I);
        // An item fully covered is copied as it stands; a partial piece copies To - From
        // characters from From, and an empty range copies nothing.
        text = (From <= ItemStartOffset(I) && To >= ItemEndOffset(I))
                   ? raw
                   : (To > From ? CopyTextChars(raw, From, To - From, item->ItemOptions) : std::string());
        // When the save-item event handles the item, its text is written as the handler left it,
        // without code-page conversion.
        if (FireSaveItemToFile(Path, *this, I, 0, Unicode, text)) return text;
        const bool itemUnicode = (item->ItemOptions & rifUnicode) != 0;
        if (itemUnicode && !Unicode) return RawUnicodeToAnsi(defCP, text);
        if (!itemUnicode && Unicode) return AnsiToRawUnicode(StyleCodePage(ItemStyleNo(I)), text);
        return text;
      }
      // Non-text items give nothing for an empty range, and in text-only mode unless they have
      // text for that mode.
      if (From >= To || (TextOnly && !item->QueryTrait(rvitTextInTextOnly))) return std::string();
      if (FireSaveItemToFile(Path, *this, I, 0, Unicode, text)) return text;
      const bool asUnicode = Unicode && item->QueryTrait(rvitTextIsUnicode);
      text = item->SaveText(this, I, LineWidth, asUnicode);
      if (Unicode && !asUnicode) text = AnsiToRawUnicode(defCP, text);
      return text;
    };

    if (SelectionOnly) {
      const int32_t lineStart = LineStartOf(startNo);
      // A selection that starts on a line after a list marker still gets the marker's text first.
      if (lineStart < startNo && ItemAt(lineStart)->StyleNo == StyleNoListMarker)
        write(piece(lineStart, ItemStartOffset(lineStart), ItemEndOffset(lineStart)));
    }
    if (startNo == endNo) {
      write(piece(startNo, startOffs, endOffs));
      return true;
    }
    write(piece(startNo, startOffs, ItemEndOffset(startNo)));
    for (int32_t i = startNo + 1; i <= endNo; ++i) {
      // A line break goes before every item after the first that starts a line, in the output's
      // encoding.
      if (ItemStartsLine(i)) write(fromDefault("\r\n"));
      write(piece(i, ItemStartOffset(i), i < endNo ? ItemEndOffset(i) : endOffs));
    }
  } catch (const std::exception &) {
    // Any standard exception makes the write fail; bytes already written stay in the stream.
    return false;
  }
  return true;
}

int32_t TCustomRVData::ImportRtf(TStream &Stream) {
  const TRVRtfImportFunc &f = RtfImportFunc();
  if (!GetRTFReadProperties() || !f) return rtf_ec_NoReader;
  const int32_t n = ItemCount();
  const int32_t result = f(*this, Stream);
  // Normalizing from n - 1 lets the last item that was already there merge with the first imported
  // one; for an empty document n - 1 is -1 and is clamped to 0.
  NormalizeRange(n - 1, ItemCount() - 1);
  return result;
}
