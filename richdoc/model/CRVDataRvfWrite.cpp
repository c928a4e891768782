// Writing a document, or its selection, as RVF: the version, background, style, property
// and layout records, then the items, joining consecutive one-item paragraphs of the same
// text style into one text record.
//
// Text that the line framing cannot carry is written in a form that reads back: UTF-16
// text holding U+2029 or U+0000 as hexadecimal, and single-byte text holding CR, LF or NUL
// as UTF-16 hexadecimal (the reader turns it back into single-byte text for its style).
#include <limits>

#include "platform/gfx/Graphics.h"
#include "platform/rtl/Endian.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVFMisc.h"
#include "richdoc/model/RVFuncs.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVMarker.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/model/RVUni.h"

namespace {

// Header fields and name lines never carry line ends or NUL.
std::string SafeLine(std::string_view S) {
  // Copies the text and swaps each CR, LF and NUL for a space, so "a\nb" becomes "a b" and the
  // line keeps its single-line framing.
  std::string r(S);
  for (char &c : r)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  return r;
}

// Reads the raw bytes as little-endian UTF-16 code units, pairing bytes i and i+1; an odd trailing
// byte is ignored. The bytes 0x29 0x20 give 0x2029 and make the result true.
bool UnicodeNeedsHex(std::string_view Raw) {
  for (size_t i = 0; i + 1 < Raw.size(); i += 2) {
    const auto u = static_cast<char16_t>(static_cast<uint8_t>(Raw[i]) | (static_cast<uint8_t>(Raw[i + 1]) << 8));
    if (u == 0x2029 || u == 0) return true;
  }
  return false;
}

bool AnsiNeedsHex(std::string_view Text) {
  // The view is built with an explicit length of 3 so that the NUL is one of the searched
  // characters; a plain literal would end before it.
  return Text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

} // namespace

// Writes one document's records to the stream. The T-prefixed fields hold the first item of the
// current run of joinable text items, and Run counts how many items that run has. MarkerAhead
// holds the index of a list marker already written, so that the next record is marked as
// continuing its paragraph.
struct TCustomRVData::TRVFWriter {
  TCustomRVData &D;
  TStream &S;
  TRVStyle *Style;
  TRVFOptions Options;
  bool StringTags;
  int32_t Scope;
  bool UseNames;

  // The template of the current run.
  bool TmplValid = false;
  bool TmplIsText = false;
  int32_t TStyleNo = 0;
  int32_t TParaNo = 0;
  TRVItemFlags TFlags = 0;
  TRVTag TTag;
  std::string THint;
  const TRVCPInfo *TCP = nullptr;
  // Number of items in the open run; 0 means no run is open.
  int32_t Run = 0;
  // -1 means no marker was written ahead of the next record.
  int32_t MarkerAhead = -1;

  TRVFWriter(TCustomRVData &AD, TStream &AS, int32_t AScope)
      : D(AD), S(AS), Style(AD.GetRVStyle()), Options(AD.GetRVFOptions()), StringTags(AD.TagsArePChars()),
        Scope(AScope), UseNames((Options & rvfoUseStyleNames) != 0) {}

  // In binary mode an element is an int32 length followed by raw bytes; otherwise it is one
  // hexadecimal line.
  bool Binary() const { return (Options & rvfoSaveBinary) != 0; }
  std::string TagField(const TRVTag &Tag) const {
    // String tags pass through SafeLine so that a tag holding a line end cannot split the header
    // line.
    if (StringTags && Tag.Str) {
      TRVTag t;
      t.Str = SafeLine(*Tag.Str);
      return FormatRvfTag(true, t);
    }
    return FormatRvfTag(StringTags, Tag);
  }
  std::string StyleField(int32_t N) const {
    // StyleNoFromPara, or a document without a style, is written as a plain number and never as a
    // name.
    if (N == StyleNoFromPara || !Style) return plat::IntToStr(N);
    return FormatRvfStyleRef(*Style, UseNames, N);
  }
  std::string ParaField(int32_t N) const {
    if (!Style) return plat::IntToStr(N);
    return FormatRvfParaRef(*Style, UseNames, N);
  }

  void WriteCheckpoint(const TRVCPInfo *CP) {
    if (!CP) return;
    // A checkpoint takes two lines: a -2 header with its tag, raise-event flag and persist flag,
    // then its name on a line of its own.
    WriteRvfLine(S, "-2 1 0 0 0 " + TagField(CP->Tag) + " " + (CP->RaiseEvent ? "1" : "0") + " " +
                        (CP->PersistFlag ? "1" : "0"));
    WriteRvfLine(S, SafeLine(CP->Name));
  }

  void WriteElement(std::string_view Bytes) {
    if (Binary()) {
      // The length prefix is an int32, so a larger element throws instead of writing a truncated
      // length.
      if (Bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw EWriteError("Stream write error");
      S.WriteInt32(static_cast<int32_t>(Bytes.size()));
      S.WriteBytes(Bytes);
    } else {
      WriteRvfLine(S, BytesToHex(Bytes));
    }
  }

  void WriteBackground(const TRVBackground *Background, TColor Color) {
    const int32_t style = Background ? Background->Style : 0;
    // Without a picture, only the style and colour go into a -7 record. With a picture, the record
    // is followed by the bitmap's class name and its saved bytes as one element; the fifth field
    // is 2 in binary mode and 0 in hex mode.
    if (!Background || !Background->HasPicture()) {
      WriteRvfLine(S, "-7 0 -1 0 0 0 " + plat::IntToStr(style) + " " + plat::IntToStr(Color));
      return;
    }
    WriteRvfLine(S, std::string("-7 2 0 0 ") + (Binary() ? "2" : "0") + " 0 " + plat::IntToStr(style) + " " +
                        plat::IntToStr(Color));
    WriteRvfLine(S, Background->Bitmap->ClassName());
    TMemoryStream ms;
    Background->Bitmap->SaveToStream(ms);
    WriteElement(ms.View());
  }

  void WriteStyleBlock(int Kind, TCustomRVInfos &Collection) {
    // A style block takes three parts: a -9 header whose last field is the collection kind, the
    // style's name line, and the serialized collection as one element.
    WriteRvfLine(S, std::string("-9 2 0 0 ") + (Binary() ? "2" : "0") + " 0 " + plat::IntToStr(Kind));
    WriteRvfLine(S, SafeLine(Style->Name()));
    WriteElement(WriteStyleCollection(Collection, &D));
  }

  void WriteDocProperties(TStringList &Props) {
    // The header carries the property count, then one line per property, with line breaks encoded
    // and NULs replaced so each fits on a single line.
    WriteRvfLine(S, "-9 " + plat::IntToStr(Props.Count()) + " 0 0 0 0 5");
    for (int i = 0; i < Props.Count(); ++i) {
      std::string line = EncodeLineBreaks(Props.Strings(i));
      TCustomRVData::ReplaceNulChars(line);
      WriteRvfLine(S, line);
    }
  }

  void WriteLayout(const TRVLayoutInfo &L) {
    // The block holds two int32 values (0 and the length), six int32 margins and widths, and one
    // byte of BiDiMode, so len is 6*4+1 = 25. When either paragraph-continued value is nonzero,
    // four more int32 values make it 41.
    const bool ext = L.FirstParaContinued != 0 || L.LastParaContinued != 0;
    const int32_t len = ext ? 41 : 25;
    std::string block;
    plat::AppendLE<int32_t>(block, 0);
    plat::AppendLE<int32_t>(block, len);
    for (int32_t v : {L.LeftMargin, L.RightMargin, L.TopMargin, L.BottomMargin, L.MinTextWidth, L.MaxTextWidth})
      plat::AppendLE<int32_t>(block, v);
    block.push_back(static_cast<char>(L.BiDiMode));
    if (ext)
      for (int32_t v : {L.FirstParaContinued, L.LastParaContinued, L.FirstMarkerListNo, L.FirstMarkerLevel})
        plat::AppendLE<int32_t>(block, v);
    WriteRvfLine(S, std::string("-9 2 0 0 ") + (Binary() ? "2" : "0") + " 0 3");
    // Layout records carry an empty name line.
    WriteRvfLine(S, "");
    WriteElement(block);
  }

  // ---- items ----
  TCustomRVItemInfo *It(int32_t I) const { return D.ItemAt(I); }

  bool CanJoinRun(int32_t I) const {
    const TCustomRVItemInfo *item = It(I);
    // An item joins the run only if a text run is open and the item is text that starts its own
    // paragraph. It must also match the template's style, paragraph, low four option bits, tag and
    // hint, and have no checkpoint, since only the run's first checkpoint is written.
    if (Run == 0 || !TmplIsText || item->IsContinuation() || !item->IsText()) return false;
    if (item->StyleNo != TStyleNo || item->ParaNo != TParaNo) return false;
    if ((item->ItemOptions & 0x0F) != (TFlags & 0x0F)) return false;
    return TagsEqual(item->Tag, TTag, StringTags) && item->Hint == THint && !item->Checkpoint;
  }

  void LoadTemplate(int32_t I) {
    const TCustomRVItemInfo *item = It(I);
    TmplValid = true;
    TmplIsText = item->IsText();
    TCP = item->Checkpoint.get();
    TFlags = item->ItemOptions;
    TStyleNo = item->StyleNo;
    THint = item->Hint;
    TTag = item->Tag;
    // A continuation item gets -1 as its paragraph. Run is reset here, and the caller sets it to 1
    // when the item is text.
    TParaNo = item->IsContinuation() ? -1 : item->ParaNo;
    Run = 0;
  }

  // Writes a text record header and its lines. Texts are the items' stored texts (or
  // parts); Unicode tells their form.
  void WriteTextRecord(int32_t StyleNo, int32_t ParaNo, TRVItemFlags Flags, const TRVTag &Tag, const std::string &Hint,
                       std::vector<std::string> Texts, bool Unicode) {
    bool hex = false;
    if (Unicode) {
      // In hex mode UTF-16 text is always hexadecimal; in binary mode it becomes hexadecimal only
      // when some line holds U+2029 or NUL.
      hex = !Binary();
      for (const std::string &t : Texts) hex = hex || UnicodeNeedsHex(t);
    } else {
      bool escape = false;
      for (const std::string &t : Texts) escape = escape || AnsiNeedsHex(t);
      if (escape) {
        // Single-byte text with line ends or NUL travels as UTF-16 hexadecimal.
        const TRVCodePage cp = D.StyleCodePage(StyleNo == StyleNoFromPara ? 0 : StyleNo);
        for (std::string &t : Texts) t = AnsiToRawUnicode(cp, t);
        Unicode = true;
        hex = true;
      }
    }
    // rifUnicode is set from the form finally chosen, because the escape path above can turn
    // single-byte text into UTF-16.
    Flags = static_cast<TRVItemFlags>(Unicode ? (Flags | rifUnicode) : (Flags & ~rifUnicode));
    // The header fields are: style, line count, paragraph, low four flag bits, 3 for hexadecimal
    // or 0, tag, and then the quoted hint if there is one.
    std::string header = StyleField(StyleNo) + " " + plat::IntToStr(static_cast<int32_t>(Texts.size())) + " " +
                         ParaField(ParaNo) + " " + plat::IntToStr(Flags & 0x0F) + " " + (hex ? "3" : "0") + " " +
                         TagField(Tag);
    if (!Hint.empty()) header += " " + QuotedStr(SafeLine(Hint));
    WriteRvfLine(S, header);
    for (const std::string &t : Texts) WriteTextLine(S, t, Unicode, hex);
  }

  void FlushRun(int32_t End) {
    // The run covers items End-Run to End-1. For example, End=10 with Run=3 writes items 7, 8 and
    // 9.
    int32_t n = Run;
    if (n <= 0) return;
    int32_t first = End - n;
    const bool unicode = (TFlags & rifUnicode) != 0;
    WriteCheckpoint(TCP);
    // After a marker, the run's first item goes out alone as a continuation record, with no page
    // or line break and no hint. The remaining items follow as one record.
    if (MarkerAhead >= 0) {
      TRVItemFlags f =
          static_cast<TRVItemFlags>((TFlags | rifContinuesPara) & ~(rifPageBreakBefore | rifLineBreakBefore));
      WriteTextRecord(TStyleNo, -1, f, TTag, std::string(), {D.ItemRawText(first)}, unicode);
      ++first;
      --n;
      MarkerAhead = -1;
    }
    if (n > 0) {
      std::vector<std::string> texts;
      texts.reserve(static_cast<size_t>(n));
      for (int32_t k = first; k < End; ++k) texts.push_back(D.ItemRawText(k));
      // The joined record uses the hint of its own first item, which CanJoinRun guarantees matches
      // every later item.
      WriteTextRecord(TStyleNo, TParaNo, TFlags, TTag, It(first)->Hint, std::move(texts), unicode);
    }
    Run = 0;
  }

  void WriteTextPart(int32_t I, int32_t From, int32_t To) {
    const TCustomRVItemInfo *item = It(I);
    // The item counts as started when the selection reaches its start. A part that begins later is
    // written as a continuation, with paragraph -1 and no checkpoint.
    const bool atStart = D.ItemStartOffset(I) >= From;
    const int32_t styleNo = item->IsText() ? item->StyleNo : item->GetAssociatedTextStyleNo();
    const bool unicode = item->IsText() ? (item->ItemOptions & rifUnicode) != 0
                                        : D.IsUnicodeStyle(styleNo == StyleNoFromPara ? 0 : styleNo);
    const int32_t paraNo = (!atStart || item->IsContinuation()) ? -1 : item->ParaNo;
    if (atStart) WriteCheckpoint(item->Checkpoint.get());
    std::string text;
    // Only text items carry characters. Other items with an associated text style become an empty
    // text record in that style.
    if (item->IsText() && To > From) text = CopyTextChars(D.ItemRawText(I), From, To - From, item->ItemOptions);
    TRVItemFlags flags = item->ItemOptions;
    if (!item->IsText()) flags &= static_cast<TRVItemFlags>(~rifUnicode);
    WriteTextRecord(styleNo, paraNo, flags, item->Tag, item->Hint, {std::move(text)}, unicode);
    MarkerAhead = -1;
  }

  void WriteNonText(int32_t I, TRVStoreSubRVData *Part) {
    TCustomRVItemInfo *item = It(I);
    WriteCheckpoint(item->Checkpoint.get());
    // The item writes its own records, given the current paragraph, whether a marker precedes it,
    // and the selected part of its sub-document, if any.
    item->WriteRvf(S, &D, I, TParaNo, D.ItemRawText(I), MarkerAhead >= 0, Part);
    MarkerAhead = -1;
  }

  bool StartsWithEmptyStyledText(int32_t StartNo, int32_t StartOffs) const {
    const TCustomRVItemInfo *item = It(StartNo);
    // True when a selection in scope 1 starts at or past the end of an empty styled-text item that
    // ends its line, either as the last item or with the next item starting a line.
    return Scope == 1 && item->GetAssociatedTextStyleNo() >= 0 && StartOffs >= D.ItemEndOffset(StartNo) &&
           item->QueryTrait(rvitEmptyStyledText) && (StartNo == D.ItemCount() - 1 || D.ItemStartsLine(StartNo + 1));
  }

  bool EndsWithEmptyStyledText(int32_t EndNo, int32_t EndOffs) const {
    const TCustomRVItemInfo *item = It(EndNo);
    // The end-side counterpart: the selection ends at or before the start of such an item, and the
    // item starts a line.
    return Scope == 1 && item->GetAssociatedTextStyleNo() >= 0 && EndOffs <= D.ItemStartOffset(EndNo) &&
           item->QueryTrait(rvitEmptyStyledText) && D.ItemStartsLine(EndNo);
  }

  // Steps 2-5: version, background, blocks, properties, layout.
  void WritePreamble(const TRVLayoutInfo *Layout, const TRVBackground *Background, TColor Color) {
    // The version record always comes first. The background is written only for scope 0.
    WriteRvfLine(S, "-8 1 3");
    if (Scope == 0 && (Options & rvfoSaveBack) && Background) WriteBackground(Background, Color);
    const bool ownRoot = D.GetRootDocument() == &D;
    if ((D.GetFlags() & rvflRoot) || Scope == 1) {
      if (Options & rvfoSaveTextStyles) WriteStyleBlock(dkTextStyles, *Style->TextStyles());
      // Paragraph and list styles are written only when this document is its own root. Document
      // properties are read from the outer root.
      if ((Options & rvfoSaveParaStyles) && ownRoot) {
        WriteStyleBlock(dkParaStyles, *Style->ParaStyles());
        WriteStyleBlock(dkListStyles, *Style->ListStyles());
      }
      if (Options & rvfoSaveDocProperties) {
        TCustomRVData *outer = D.GetOuterRootDocument();
        TStringList *props = outer ? outer->GetDocProperties() : nullptr;
        if (props && props->Count() > 0) WriteDocProperties(*props);
      }
    }
    if (Scope == 0 && (Options & rvfoSaveLayout) && Layout && ownRoot) WriteLayout(*Layout);
  }

  void WriteItems() {
    int32_t startNo = -1, startOffs = 0, endNo = -1, endOffs = 0;
    TRVStoreSubRVData *startPart = nullptr, *endPart = nullptr;
    // An empty or out-of-range selection writes no items.
    D.GetSelectionBounds(Scope, startNo, startOffs, endNo, endOffs, startPart, endPart);
    if (startNo < 0 || endNo < startNo || endNo >= D.ItemCount()) return;
    // A selection inside one item, with no sub-document part, is written as a single text part.
    if (startNo == endNo && !startPart && !endPart &&
        (startOffs > D.ItemStartOffset(startNo) || endOffs < D.ItemEndOffset(startNo))) {
      WriteTextPart(startNo, startOffs, endOffs);
      return;
    }
    if (startPart) {
      TParaNo = It(startNo)->ParaNo;
      WriteNonText(startNo, startPart);
      ++startNo;
    } else if (Scope == 1) {
      // In scope 1, when the paragraph begins with a list marker before the selection, the marker
      // is written first. MarkerAhead is set again because WriteNonText clears it, so the first
      // record that follows continues the marker's paragraph.
      const int32_t p = D.ParagraphStartOf(startNo);
      if (p < startNo && It(p)->StyleNo == StyleNoListMarker) {
        MarkerAhead = p;
        TParaNo = -1;
        WriteNonText(p, nullptr);
        MarkerAhead = p;
      }
    }
    if (endPart) --endNo;
    for (int32_t i = startNo; i <= endNo; ++i) {
      if (i == startNo) {
        // A first text item that starts before the selection offset contributes only its tail. A
        // first non-text item that starts before the offset is skipped.
        if (It(i)->IsText() || StartsWithEmptyStyledText(i, startOffs)) {
          if (D.ItemStartOffset(i) < startOffs) {
            WriteTextPart(i, startOffs, D.ItemEndOffset(i));
            continue;
          }
        }
        if (D.ItemStartOffset(i) < startOffs) continue;
      }
      if (i > startNo && CanJoinRun(i)) {
        ++Run;
        continue;
      }
      if (Run > 0) FlushRun(i);
      LoadTemplate(i);
      if (!It(i)->IsText()) {
        // A non-text item at the end is written only when endOffs is 1.
        if (i < endNo || endOffs == 1) WriteNonText(i, nullptr);
      } else {
        Run = 1;
      }
    }
    if (endNo < startNo) {
      // Only the parts were selected.
    } else if (TmplValid && !TmplIsText && EndsWithEmptyStyledText(endNo, endOffs)) {
      WriteTextPart(endNo, D.ItemStartOffset(endNo), endOffs);
    } else if (TmplValid && TmplIsText && Run > 0 && endOffs < D.ItemEndOffset(endNo)) {
      --Run;
      if (Run > 0) FlushRun(endNo);
      Run = 0;
      WriteTextPart(endNo, D.ItemStartOffset(endNo), endOffs);
    } else {
      if (Run > 0) FlushRun(endNo + 1);
      // The end checkpoint goes with a range that ends at the end of the last item.
      if (endNo == D.ItemCount() - 1 && endOffs == D.ItemEndOffset(endNo)) WriteCheckpoint(D.PendingCP.get());
    }
    if (endPart) {
      // The end item's selected sub-document part is written after every other item.
      LoadTemplate(endNo + 1);
      WriteNonText(endNo + 1, endPart);
    }
  }
};

bool TCustomRVData::SaveRvf(TStream &Stream, bool SelectionOnly, const TRVLayoutInfo *Layout,
                            const TRVBackground *Background, TColor Color) {
  // The scope comes from GetSaveScope.
  return WriteRvfDocument(Stream, GetSaveScope(SelectionOnly), Layout, Background, Color);
}

namespace {
// The nesting depth of RVF writes on this thread: a document nested deeper than the reader
// follows (RVFMaxNestingDepth) is not written.
thread_local int RvfWriteDepth = 0;
} // namespace

bool TCustomRVData::WriteRvfDocument(TStream &Stream, int32_t Scope, const TRVLayoutInfo *Layout,
                                     const TRVBackground *Background, TColor Color) {
  // The counter goes up on entry and comes back down on every exit, including the early returns
  // and thrown exceptions.
  struct TDepth {
    TDepth() { ++RvfWriteDepth; }
    ~TDepth() { --RvfWriteDepth; }
  } depth;
  if (RvfWriteDepth > RVFMaxNestingDepth) return false;
  // An empty document writes nothing and counts as success.
  if (ItemCount() == 0) return true;
  if (!GetRVStyle()) return false;
  try {
    TRVFWriter w(*this, Stream, Scope);
    w.WritePreamble(Layout, Background, Color);
    TCustomRVData *chosen = Scope == 1 ? GetChosenDocument() : nullptr;
    if (chosen && chosen != this) {
      // The selection lies in a sub-document: its items follow the records written above
      // (the version and style records are not repeated).
      TRVFWriter sub(*chosen, Stream, 1);
      sub.WriteItems();
    } else {
      w.WriteItems();
    }
  } catch (const std::exception &) {
    return false;
  }
  return true;
}

std::string FormatItemParaRef(TCustomRVData &Document, int32_t ParaNo, bool ForceContinuation) {
  // ForceContinuation writes -1 whatever ParaNo holds.
  const int32_t n = ForceContinuation ? -1 : ParaNo;
  TRVStyle *style = Document.GetRVStyle();
  if (!style) return plat::IntToStr(n);
  return FormatRvfParaRef(*style, (Document.GetRVFOptions() & rvfoUseStyleNames) != 0, n);
}
