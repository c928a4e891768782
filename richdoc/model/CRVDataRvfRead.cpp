// Reading RVF into a document: record framing, header lines, special records, placing the
// items read, style-number mapping and text conversion.
//
// Every length, count and number in the stream is checked against what is left before it is
// used; a read nested inside another read (table cells, control blobs) is bounded by
// RVFMaxNestingDepth. Damage fails the read and keeps the items read before it.
#include <array>
#include <cstring>
#include <limits>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/gfx/Graphics.h"
#include "platform/rtl/Endian.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVClasses.h"
#include "richdoc/model/RVFMisc.h"
#include "richdoc/model/RVFuncs.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVMarker.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/model/RVUni.h"

namespace {

constexpr const char *errInvalidRvf = "Invalid RVF format";

// The nesting depth of RVF reads on this thread.
thread_local int RvfReadDepth = 0;

struct TDepthGuard {
  bool Ok;
  TDepthGuard() : Ok(++RvfReadDepth <= RVFMaxNestingDepth) {}
  ~TDepthGuard() { --RvfReadDepth; }
};

// Strict hex decoding: false for an odd length or a character that is not a hex digit. The
// digits' values come from a table (-1: not a digit): Unicode text is stored as hex, and every
// search and display of a note decodes it.
constexpr std::array<int8_t, 256> HexDigits = [] {
  std::array<int8_t, 256> t{};
  t.fill(-1);
  for (int c = 0; c < 10; ++c) t['0' + c] = static_cast<int8_t>(c);
  for (int c = 0; c < 6; ++c) t['A' + c] = t['a' + c] = static_cast<int8_t>(10 + c);
  return t;
}();

bool DecodeHex(std::string_view Hex, std::string &Out) {
  if (Hex.size() % 2 != 0) return false;
  Out.resize(Hex.size() / 2);
  const auto *in = reinterpret_cast<const uint8_t *>(Hex.data());
  int bad = 0;
  for (size_t i = 0; i < Out.size(); ++i) {
    const int hi = HexDigits[in[2 * i]], lo = HexDigits[in[2 * i + 1]];
    bad |= hi | lo;
    Out[i] = static_cast<char>(hi * 16 + lo);
  }
  return bad >= 0;
}

// Thrown inside the reader to fail the read; caught by ReadRvfDocument.
struct TRvfFail {};

} // namespace

// =========================================================================================
// The reader's state for one read.

struct TCustomRVData::TRVFReader {
  TCustomRVData &D;
  TRVStyle *Style = nullptr;
  TRVFOptions Options = 0;
  bool StringTags = false;
  bool Loading = false;
  TRVLayoutInfo *Layout = nullptr;
  TRVBackground *Background = nullptr;
  TColor *Color = nullptr;

  std::string_view Buf;
  size_t Pos = 0;

  // The current header.
  int32_t StyleNo = 0;
  int32_t DataCount = 0;
  int32_t ParaNo = 0;
  int32_t ReadType = 0;
  int32_t Kind = 0;
  int32_t DataRead = 0;
  std::unique_ptr<TCustomRVItemInfo> Item;
  std::string ItemName;
  int32_t Version = 1;
  int32_t SubVersion = 0;
  bool RaiseEvent = false;
  bool Persistent = false;
  TRVTag Tag;

  TRVFReadMode Mode = rmText;
  TRVFReadState State = rstHeader;
  int32_t Index = 0;
  bool FirstItem = true;

  // The pending checkpoint: one made by a checkpoint record (owned here), or the document's
  // own end checkpoint (still held by the document) when appending.
  std::unique_ptr<TRVCPInfo> OwnPending;
  bool DocPending = false;
  TRVCPInfo *LinkPoint = nullptr;

  std::unique_ptr<TRVIntegerList> *TextMap = nullptr;
  std::unique_ptr<TRVIntegerList> *ParaMap = nullptr;
  std::unique_ptr<TRVIntegerList> *ListMap = nullptr;

  explicit TRVFReader(TCustomRVData &AD) : D(AD) {}

  void Warn(TRVFWarnings W) { D.SetRvfWarnings(static_cast<TRVFWarnings>(D.GetRvfWarnings() | W)); }
  bool ConvUnknownStyles() const { return (Options & rvfoConvUnknownStylesToZero) != 0; }
  bool HasPending() const { return OwnPending || DocPending; }

  // ---- elements ----
  bool ReadElement(std::string_view &Element, bool &EndsWithNul);
  void Advance(bool EndsWithNul);
  void Run();
  // ---- records ----
  bool ParseHeaderLine(std::string_view Line);
  bool CheckTextStyleNo(int32_t &N);
  bool CheckParaNo(int32_t &N);
  void HandleElement(std::string_view Element);
  void SkipElement();
  void EnterSkipState();
  void ReadDocumentBlock(std::string_view Element);
  void ReadBackgroundElement(std::string_view Element);
  void AddReadItem(std::string Text);
  void DiscardPending();
  void LinkPending(TCustomRVItemInfo &Item);
  void FinishList();
};

namespace {

// The first index at or after From where Buf holds CR, LF or NUL; Buf.size() when none. Sixteen
// bytes at a time.
size_t LineEnd(std::string_view Buf, size_t From) {
  size_t p = From;
#ifdef __SSE2__
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), nul = _mm_setzero_si128();
  for (; p + 16 <= Buf.size(); p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Buf.data() + p));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)), _mm_cmpeq_epi8(v, nul));
    if (const int mask = _mm_movemask_epi8(hit))
      return p + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  while (p < Buf.size() && Buf[p] != '\r' && Buf[p] != '\n' && Buf[p] != '\0') ++p;
  return p;
}

} // namespace

bool TCustomRVData::TRVFReader::ReadElement(std::string_view &Element, bool &EndsWithNul) {
  EndsWithNul = false;
  const size_t left = Buf.size() - Pos;
  if (Mode == rmBinary) {
    if (left < 4) return false;
    const int32_t n = plat::GetLE<int32_t>(Buf.data() + Pos);
    if (n < 0 || static_cast<size_t>(n) > left - 4) return false;
    Element = Buf.substr(Pos + 4, static_cast<size_t>(n));
    Pos += 4 + static_cast<size_t>(n);
    return true;
  }
  if (Mode == rmUnicode) {
    size_t p = Pos;
    while (true) {
      if (p == Buf.size()) break;
      if (Buf.size() - p < 2) return false; // an odd byte at the end: never odd UTF-16
      const auto u = static_cast<char16_t>(static_cast<uint8_t>(Buf[p]) | (static_cast<uint8_t>(Buf[p + 1]) << 8));
      if (u == 0x2029) break;
      if (u == 0) {
        EndsWithNul = true;
        break;
      }
      p += 2;
    }
    Element = Buf.substr(Pos, p - Pos);
    Pos = p;
    return true;
  }
  // Text line: up to CR, LF or NUL.
  const size_t p = LineEnd(Buf, Pos);
  EndsWithNul = p < Buf.size() && Buf[p] == '\0';
  Element = Buf.substr(Pos, p - Pos);
  Pos = p;
  return true;
}

void TCustomRVData::TRVFReader::Advance(bool EndsWithNul) {
  auto skipU2029 = [&] {
    if (Buf.size() - Pos >= 2 && Buf[Pos] == 0x29 && Buf[Pos + 1] == 0x20) Pos += 2;
  };
  switch (Mode) {
  case rmText:
    // A NUL ends a line too; it is passed so that it cannot stall the reader.
    if (EndsWithNul) {
      ++Pos;
      break;
    }
    if (Pos < Buf.size() && Buf[Pos] == '\r') ++Pos;
    if (Pos < Buf.size() && Buf[Pos] == '\n') ++Pos;
    break;
  case rmBeforeBinary:
  case rmBeforeUnicode:
    if (Buf.size() - Pos < 2 || Buf[Pos] != '\r' || Buf[Pos + 1] != '\n') throw TRvfFail{};
    Pos += 2;
    Mode = Mode == rmBeforeBinary ? rmBinary : rmUnicode;
    break;
  case rmBinary: Mode = rmText; break;
  case rmUnicode:
    if (EndsWithNul) Pos += 2;
    else skipU2029();
    break;
  case rmAfterUnicode:
    if (EndsWithNul) Pos += 2;
    else skipU2029();
    Mode = rmText;
    break;
  }
}

void TCustomRVData::TRVFReader::Run() {
  while (Pos < Buf.size()) {
    std::string_view element;
    bool nul = false;
    if (!ReadElement(element, nul)) throw TRvfFail{};
    switch (State) {
    case rstHeader:
      if (!ParseHeaderLine(element)) throw TRvfFail{};
      break;
    case rstData: HandleElement(element); break;
    case rstSkip: SkipElement(); break;
    }
    Advance(nul);
  }
}

// =========================================================================================
// Header lines.

bool TCustomRVData::TRVFReader::CheckTextStyleNo(int32_t &N) {
  if (TextMap && *TextMap) {
    if (N >= (*TextMap)->Count()) {
      Warn(rvfwBadStyleNumber);
      if (!ConvUnknownStyles()) return false;
      N = 0;
    } else {
      N = (*TextMap)->GetValue(N);
    }
  }
  if (N < 0 || N >= Style->TextStyles()->Count()) {
    Warn(rvfwBadStyleNumber);
    if (!ConvUnknownStyles()) return false;
    N = 0;
  }
  return true;
}

bool TCustomRVData::TRVFReader::CheckParaNo(int32_t &N) {
  if (ParaMap && *ParaMap) {
    if (N >= (*ParaMap)->Count()) {
      Warn(rvfwBadStyleNumber);
      return false;
    }
    N = (*ParaMap)->GetValue(N);
  }
  if (N < 0 || N >= Style->ParaStyles()->Count()) {
    Warn(rvfwBadStyleNumber);
    if (!ConvUnknownStyles()) return false;
    N = 0;
  }
  return true;
}

bool TCustomRVData::TRVFReader::ParseHeaderLine(std::string_view Line) {
  std::string_view c = Line;
  Item.reset();
  ItemName.clear();
  Tag = TRVTag{};
  RaiseEvent = Persistent = false;
  Kind = 0;
  DataRead = 0;
  ReadType = 0;
  // 1. StyleNo
  if (!c.empty() && c[0] == '"') {
    if (!ParseStyleRef(*Style, c, StyleNo)) return false;
  } else if (!ParseRvfNumber(c, StyleNo)) {
    return false;
  }
  // 2. version record
  if (StyleNo == StyleNoVersion) {
    int32_t v = 0, sv = 0;
    if (!ParseRvfNumber(c, v) || !ParseRvfNumber(c, sv)) return false;
    Version = v;
    SubVersion = sv;
    DataCount = 0;
    return true;
  }
  // 3. DataCount and ParaNo
  if (!ParseRvfNumber(c, DataCount) || DataCount < 0) return false;
  if (!c.empty() && c[0] == '"') {
    if (!ParseParaRef(*Style, c, ParaNo)) return false;
  } else if (!ParseRvfNumber(c, ParaNo)) {
    return false;
  }
  const bool special = StyleNo == StyleNoCheckpoint || StyleNo == StyleNoBackground || StyleNo == StyleNoDocData;
  // 4. the item
  if (!special) {
    Item = CreateItemForStyleNo(StyleNo, &D);
    if (Item) Item->BeforeLoading(rvlfRVF);
  }
  // 5. item options (low four bits only)
  if (Version >= 1 && SubVersion >= 2) {
    int32_t opts = 0;
    if (!ParseRvfNumber(c, opts)) return false;
    if (Item) Item->ItemOptions = static_cast<TRVItemFlags>(opts & 0x0F);
  }
  // 6. ReadType
  if (!ParseRvfNumber(c, ReadType) || ReadType < rvfbtText || ReadType > rvfbtUnicodeHex) return false;
  // 7. Tag
  TRVTag tag;
  if (!ParseRvfTag(c, StringTags, Version > 1 || SubVersion > 2, tag)) return false;
  // 8.
  if (StyleNo == StyleNoDocData) {
    if (!ParseRvfNumber(c, Kind)) return false;
  }
  if (StyleNo == StyleNoCheckpoint) Tag = std::move(tag);
  else if (Item) Item->Tag = std::move(tag);
  // 9. text style
  if (StyleNo >= 0 && StyleNo != StyleNoFromPara) {
    if (!CheckTextStyleNo(StyleNo)) return false;
    if (Item) Item->StyleNo = StyleNo;
  }
  // 10. paragraph style
  if (Item) {
    if (ParaNo < -1) {
      // Only -1 and style numbers are meaningful.
      Warn(rvfwBadStyleNumber);
      if (!ConvUnknownStyles()) return false;
      ParaNo = 0;
    }
    if (ParaNo >= 0 && !CheckParaNo(ParaNo)) return false;
    Item->ParaNo = ParaNo;
  }
  // 11. kind fields
  if (StyleNo == StyleNoBackground) {
    int32_t bstyle = 0, color = 0;
    if (!ParseRvfNumber(c, bstyle) || !ParseRvfNumber(c, color)) return false;
    if (Options & rvfoLoadBack) {
      if (Color) *Color = color;
      if (Background) {
        Background->Style =
            (bstyle >= 0 && bstyle <= bsBottomRight) ? static_cast<TBackgroundStyle>(bstyle) : bsNoBitmap;
        Background->Bitmap.reset();
      }
    }
  } else if (StyleNo == StyleNoCheckpoint) {
    int32_t v = 0;
    if (!c.empty()) {
      if (!ParseRvfNumber(c, v)) return false;
      RaiseEvent = v != 0;
    }
    if (!c.empty()) {
      if (!ParseRvfNumber(c, v)) return false;
      Persistent = v != 0;
    }
  } else if (Item) {
    if (!Item->ReadRvfHeaderExtras(c, &D)) return false;
  }

  // What follows the header.
  if (DataCount == 0) {
    AddReadItem(std::string());
    if (StyleNo >= 0) Item.reset();
    State = rstHeader;
    return true;
  }
  if (Item || special) {
    if (!Item || Item->QueryTrait(rvitReadsDataLines)) {
      State = rstData;
      if (Item && (Item->ItemOptions & rifUnicode) && ReadType != rvfbtUnicodeHex && StyleNo >= 0)
        Mode = rmBeforeUnicode;
      // A single binary element of a block directly after the header.
      if (Item == nullptr && ReadType == rvfbtBinary && DataCount == 1) Mode = rmBeforeBinary;
    } else {
      EnterSkipState();
    }
  } else {
    EnterSkipState();
  }
  return true;
}

void TCustomRVData::TRVFReader::EnterSkipState() {
  State = rstSkip;
  // When only the binary element is left, it must be read as one.
  if (DataCount - DataRead == 1 && ReadType == rvfbtBinary && Mode == rmText) Mode = rmBeforeBinary;
}

// =========================================================================================
// Data elements.

void TCustomRVData::TRVFReader::HandleElement(std::string_view Element) {
  const int32_t e = DataRead;
  if (StyleNo == StyleNoDocData) {
    ReadDocumentBlock(Element);
  } else if (StyleNo == StyleNoBackground) {
    ReadBackgroundElement(Element);
  } else if (StyleNo == StyleNoCheckpoint) {
    if (!HasPending()) {
      OwnPending = std::make_unique<TRVCPInfo>();
      OwnPending->Name.assign(Element);
      OwnPending->Tag = Tag;
      OwnPending->RaiseEvent = RaiseEvent;
      OwnPending->PersistFlag = Persistent;
    }
  } else if (StyleNo < 0) {
    TRVFReadState st = State;
    if (!Item->ReadRvfLine(Element, &D, ReadType, e, DataCount, ItemName, Mode, st)) throw TRvfFail{};
    if (e == DataCount - 1) {
      AddReadItem(ItemName);
    } else if (st == rstSkip) {
      ++DataRead;
      EnterSkipState();
      return;
    }
  } else {
    AddReadItem(std::string(Element));
  }
  ++DataRead;
  if (State == rstData && DataRead >= DataCount) {
    State = rstHeader;
    if (StyleNo >= 0) Item.reset();
    if (Mode == rmUnicode) Mode = rmAfterUnicode;
  }
}

void TCustomRVData::TRVFReader::SkipElement() {
  ++DataRead;
  if (DataRead >= DataCount) {
    AddReadItem(ItemName);
    State = rstHeader;
    return;
  }
  if (DataCount - DataRead == 1 && ReadType == rvfbtBinary) Mode = rmBeforeBinary;
}

void TCustomRVData::TRVFReader::ReadBackgroundElement(std::string_view Element) {
  const int32_t e = DataRead;
  if (e == 0) {
    if (ReadType == rvfbtBinary && DataCount > 1) Mode = rmBeforeBinary;
    return;
  }
  if (e == 1) {
    if (Options & rvfoLoadBack) {
      std::string bytes;
      if (ReadType == rvfbtBinary) bytes.assign(Element);
      else if (!DecodeHex(Element, bytes)) throw TRvfFail{};
      auto bmp = std::make_unique<TBitmap>();
      TReadOnlyMemoryStream ms(bytes);
      bmp->LoadFromStream(ms);
      if (Background) Background->Bitmap = std::move(bmp);
    }
  }
}

void TCustomRVData::TRVFReader::ReadDocumentBlock(std::string_view Element) {
  const int32_t e = DataRead;
  if (e == 0 && ReadType == rvfbtBinary && DataCount > 1 && Kind != dkDocProperties) Mode = rmBeforeBinary;
  if (Kind == dkDocProperties) {
    if (Loading && (Options & rvfoLoadDocProperties))
      if (TStringList *props = D.GetDocProperties()) props->Add(DecodeLineBreaks(Element));
    return;
  }
  if (e != 1) return;
  const bool binary = ReadType == rvfbtBinary;
  if (Kind == dkTextStyles || Kind == dkParaStyles || Kind == dkListStyles) {
    const TRVFReaderStyleMode mode = Kind == dkTextStyles ? D.GetRVFTextStylesReadMode() : D.GetRVFParaStylesReadMode();
    uint32_t warnings = 0;
    std::unique_ptr<TCustomRVInfos> read;
    const TCustomRVInfos *scratch = nullptr;
    TCustomRVData *root = D.GetRootDocument();
    TRVStyleBlockCache *cache = Kind != dkListStyles ? (root ? root : &D)->GetStyleBlockCache() : nullptr;
    bool ok;
    if (cache && cache->Serves(*Style)) {
      ok = cache->Read(Kind, Element, binary, mode, warnings, scratch);
    } else {
      ok = ReadStyleCollection(*Style, Kind, Element, binary, mode, warnings, read, &D);
      scratch = read.get();
    }
    Warn(static_cast<TRVFWarnings>(warnings & 0xFF));
    if (!ok) throw TRvfFail{};
    if (!scratch) return;
    // A load replaces the style sheet with the block's styles. Items already in the document
    // refer to the sheet they were read against; replacing it under them would leave style
    // numbers that point past the new sheet, so such a block counts as damage.
    const auto &map = Kind == dkTextStyles ? *TextMap : Kind == dkParaStyles ? *ParaMap : *ListMap;
    if (Loading && mode != rvf_sIgnore && scratch->Count() > 0 && !map) {
      if ((root ? root : &D)->ItemCount() > 0) {
        Warn(rvfwStyleBlockError);
        throw TRvfFail{};
      }
    }
    if (Kind == dkTextStyles) MergeStyleCollection(*Style->TextStyles(), *scratch, *TextMap, mode, !Loading);
    else if (Kind == dkParaStyles)
      MergeStyleCollection(*Style->ParaStyles(), *scratch, *ParaMap, mode, !Loading, TextMap->get());
    else MergeStyleCollection(*Style->ListStyles(), *scratch, *ListMap, mode, !Loading);
    return;
  }
  if (Kind == dkLayout) {
    if (!(Loading && Layout && (Options & rvfoLoadLayout))) return;
    std::string bytes;
    if (binary) bytes.assign(Element);
    else if (!DecodeHex(Element, bytes)) throw TRvfFail{};
    // int32 0, int32 L, then L bytes: 6 int32 + 1 byte, and an optional 4 x int32 extension.
    if (bytes.size() < 8) throw ERichPaneError(errInvalidRvf);
    const int32_t l = plat::GetLE<int32_t>(bytes.data() + 4);
    if (l < 25) throw ERichPaneError(errInvalidRvf);
    const size_t avail = bytes.size() - 8;
    if (static_cast<uint32_t>(l) > avail) throw ERichPaneError(errInvalidRvf);
    const char *p = bytes.data() + 8;
    TRVLayoutInfo &li = *Layout;
    li.LeftMargin = plat::GetLE<int32_t>(p);
    li.RightMargin = plat::GetLE<int32_t>(p + 4);
    li.TopMargin = plat::GetLE<int32_t>(p + 8);
    li.BottomMargin = plat::GetLE<int32_t>(p + 12);
    li.MinTextWidth = plat::GetLE<int32_t>(p + 16);
    li.MaxTextWidth = plat::GetLE<int32_t>(p + 20);
    const uint8_t bidi = static_cast<uint8_t>(p[24]);
    li.BiDiMode = bidi <= rvbdRightToLeft ? static_cast<TRVBiDiMode>(bidi) : rvbdUnspecified;
    if (l > 40) {
      li.FirstParaContinued = plat::GetLE<int32_t>(p + 25);
      li.LastParaContinued = plat::GetLE<int32_t>(p + 29);
      li.FirstMarkerListNo = plat::GetLE<int32_t>(p + 33);
      li.FirstMarkerLevel = plat::GetLE<int32_t>(p + 37);
    }
    li.LayoutLoaded = true;
    if (li.FirstParaContinued && li.FirstMarkerListNo >= 0 && ListMap && *ListMap) {
      if (li.FirstMarkerListNo < (*ListMap)->Count()) li.FirstMarkerListNo = (*ListMap)->GetValue(li.FirstMarkerListNo);
      else li.FirstMarkerListNo = -1;
    }
  }
  // Marker state (6): no document here keeps a previous marker list; skipped.
}

// =========================================================================================
// Placing items.

void TCustomRVData::TRVFReader::DiscardPending() {
  // The document's own end checkpoint stays with the document: only a checkpoint that a
  // record of this read made is dropped with an item that did not come.
  OwnPending.reset();
}

void TCustomRVData::TRVFReader::LinkPending(TCustomRVItemInfo &AItem) {
  if (DocPending) {
    std::unique_ptr<TRVCPInfo> cp = std::move(D.PendingCP);
    DocPending = false;
    D.LinkPendingCP(AItem, LinkPoint, cp); // counted already
  } else if (OwnPending) {
    D.LinkPendingCP(AItem, LinkPoint, OwnPending);
    ++D.CPCount;
  } else {
    return;
  }
  LinkPoint = AItem.Checkpoint.get();
}

void TCustomRVData::TRVFReader::AddReadItem(std::string Text) {
  if (StyleNo == StyleNoBackground || StyleNo == StyleNoVersion) return;
  if (!Item) {
    DiscardPending();
    return;
  }
  // 2. the item
  std::unique_ptr<TCustomRVItemInfo> item;
  if (StyleNo >= 0) {
    item = RVTextItemClass(&D);
    item->AssignItemProperties(*Item);
    item->Tag = CopyTag(Item->Tag, StringTags);
  } else {
    item = std::move(Item);
  }
  // 3. associated text style (tabs)
  int32_t assoc = item->GetAssociatedTextStyleNo();
  if (assoc >= 0) {
    if (!CheckTextStyleNo(assoc)) return; // dropped
    item->SetAssociatedTextStyleNo(assoc);
  }
  // 4. incomplete items are dropped
  if (!item->QueryTrait(rvitValidAfterRead)) return;
  // 5. paragraph
  if (ParaNo == -1 && D.ItemCount() > 0 && Index > 0 && !D.ItemAt(Index - 1)->QueryTrait(rvitFullLine)) {
    item->SetContinuation(true);
    item->ParaNo = D.ItemAt(Index - 1)->ParaNo;
  } else {
    item->ItemOptions &= static_cast<TRVItemFlags>(~rifContinuesPara);
    item->ParaNo = ParaNo == -1 ? 0 : ParaNo;
  }
  // The flag invariants: one break kind at most; full-line items start paragraphs.
  if (item->ItemOptions & rifPageBreakBefore) item->ItemOptions &= static_cast<TRVItemFlags>(~rifLineBreakBefore);
  if (item->QueryTrait(rvitFullLine)) item->ItemOptions &= static_cast<TRVItemFlags>(~rifLineBreakBefore);
  // 8. text conversion (before anything is linked to the item)
  if (item->IsText()) {
    const bool unicode = (item->ItemOptions & rifUnicode) != 0;
    if (unicode && ReadType == rvfbtUnicodeHex) {
      std::string raw;
      if (!DecodeHex(Text, raw)) throw TRvfFail{};
      Text = std::move(raw);
    }
    if (unicode && Text.size() % 2 != 0) throw TRvfFail{}; // UTF-16 text has even length
    const int32_t resolved = item->ResolveStyleNo(Style);
    const bool styleUnicode = D.IsUnicodeStyle(resolved);
    if (unicode && !styleUnicode) {
      Text = RawUnicodeToAnsi(D.StyleCodePage(resolved), Text);
      item->ItemOptions &= static_cast<TRVItemFlags>(~rifUnicode);
      Warn(rvfwTextFromUnicode);
    } else if (!unicode && styleUnicode) {
      Text = AnsiToRawUnicode(D.StyleCodePage(resolved), Text);
      item->ItemOptions |= rifUnicode;
      Warn(rvfwTextToUnicode);
    }
  }
  // 9. list markers
  int32_t oldListNo = -1;
  if (item->StyleNo == StyleNoListMarker) {
    auto *marker = static_cast<TRVMarkerItemInfo *>(item.get());
    if (ListMap && *ListMap && marker->ListNo >= 0) {
      if (marker->ListNo >= (*ListMap)->Count()) {
        Warn(rvfwBadStyleNumber);
        marker->ListNo = 0;
      } else {
        oldListNo = marker->ListNo;
        marker->ListNo = (*ListMap)->GetValue(marker->ListNo);
      }
    }
    if (marker->ListNo >= Style->ListStyles()->Count()) {
      Warn(rvfwBadStyleNumber);
      marker->ListNo = Style->ListStyles()->Count() > 0 ? 0 : -1;
    }
  }
  // 6. palette
  item->ApplyPaletteMode(D.GetDoInPaletteMode(), false, D.GetLogPalette(), true);
  // 7. checkpoint
  LinkPending(*item);
  // 10. insertion
  TCustomRVItemInfo *placed = item.get();
  const int32_t at = Index;
  try {
    if (FirstItem) {
      FirstItem = false;
      int32_t newListNo = -1;
      int32_t idx = Index;
      D.InsertReadItem(idx, Text, newListNo, item);
      if (newListNo >= 0 && oldListNo >= 0 && ListMap && *ListMap) (*ListMap)->SetValue(oldListNo, newListNo);
    } else {
      placed->BeforeInsert(&D, Text, false);
      D.FItemList->Insert(Index, std::move(Text), std::move(item));
      placed->AfterInsert(&D, Index);
      D.AddMarkerToList(Index);
    }
  } catch (...) {
    if (item && item->Checkpoint) {
      // Not placed: its checkpoint leaves the chain with it.
      if (LinkPoint == item->Checkpoint.get()) LinkPoint = item->Checkpoint->CPPrev;
      D.UnlinkCP(item->Checkpoint.get(), true);
    }
    throw;
  }
  ++Index;
  // 11.
  if (placed->StyleNo == StyleNoControl)
    D.ControlAction(rvcaAfterRVFLoad, at, static_cast<TRVControlItemInfo *>(placed)->Control.get());
  if (!(D.StateFlags & dsLoadingData)) placed->AfterLoading(rvlfRVF);
}

void TCustomRVData::TRVFReader::FinishList() {
  // A list marker never ends its paragraph: it gets an empty text item after it.
  if (Index > 0 && Index <= D.ItemCount() && D.ItemAt(Index - 1)->StyleNo == StyleNoListMarker &&
      (Index == D.ItemCount() || D.ItemStartsParagraph(Index))) {
    StyleNo = 0;
    ParaNo = -1;
    ReadType = rvfbtText;
    Item = RVTextItemClass(&D);
    Item->StyleNo = 0;
    Item->ParaNo = -1;
    AddReadItem(std::string());
    Item.reset();
  }
}

// =========================================================================================
// Entry points.

bool TCustomRVData::LoadRvf(TStream &Stream, TColor &Color, TRVBackground *Background, TRVLayoutInfo *Layout) {
  ClearDocument();
  int32_t index = 0;
  return ReadRvfDocument(Stream, index, true, Layout, Background, Color);
}

bool TCustomRVData::InsertRvf(TStream &Stream, int32_t Index, bool Loading, TRVLayoutInfo *Layout,
                              TRVBackground *Background, TColor &Color) {
  int32_t index = Index;
  return ReadRvfDocument(Stream, index, Loading, Layout, Background, Color);
}

bool TCustomRVData::ReadRvfDocument(TStream &Stream, int32_t &Index, bool Loading, TRVLayoutInfo *Layout,
                                    TRVBackground *Background, TColor &Color) {
  TDepthGuard depth;
  // Only the outermost read on a root resets the warnings and frees the style maps; a read
  // nested inside it (a cell, a nested document) adds to its warnings and uses its maps.
  TCustomRVData *root = GetRootDocument();
  if (!root) root = this;
  struct TRunning {
    int32_t &Count;
    explicit TRunning(int32_t &C) : Count(++C) {}
    ~TRunning() { --Count; }
  } running(root->FRvfReadsRunning);
  const bool outermost = running.Count == 1;
  if (outermost) SetRvfWarnings(0);
  if (!depth.Ok) return false;
  TRVStyle *style = GetRVStyle();
  if (!style) return false;

  TRVFReader r(*this);
  r.Style = style;
  r.Options = GetRVFOptions();
  r.StringTags = TagsArePChars();
  r.Loading = Loading;
  r.Layout = Layout;
  r.Background = Background;
  r.Color = &Color;
  if (Index > ItemCount()) Index = ItemCount();
  if (Index < 0) Index = 0;
  r.Index = Index;
  const int32_t firstIndex = Index;
  if (Index == ItemCount()) {
    r.LinkPoint = CPTail;
    r.DocPending = PendingCP != nullptr;
  } else {
    r.LinkPoint = FindCPBefore(Index);
  }
  if (Loading)
    if (TStringList *props = GetDocProperties()) props->Clear();
  GetStyleMaps(r.TextMap, r.ParaMap, r.ListMap);

  bool ok = true;
  std::string bytes;
  try {
    const int64_t left = Stream.Size() - Stream.Position();
    if (left > 0) {
      if (left > std::numeric_limits<int32_t>::max()) throw TRvfFail{};
      if (auto *memory = dynamic_cast<TCustomMemoryStream *>(&Stream)) {
        // Bytes already in memory are read where they are, not copied once more.
        r.Buf = memory->View().substr(static_cast<size_t>(Stream.Position()), static_cast<size_t>(left));
        Stream.Seek(0, soEnd);
      } else {
        bytes = Stream.ReadBytes(static_cast<size_t>(left));
        r.Buf = bytes;
      }
    }
    r.Run();
    ok = r.State == rstHeader;
  } catch (...) {
    ok = false;
  }
  // The document stays consistent even after a failed read.
  try {
    r.FinishList();
    NormalizeParaNo(firstIndex);
  } catch (...) {
    ok = false;
  }
  if (outermost) root->FreeStyleMaps();
  // Checkpoints: a checkpoint still pending at the end of a read that reached the end of
  // the document is the document's end checkpoint.
  if (ok && r.OwnPending && r.Index == ItemCount() && !PendingCP) {
    PendingCP = std::move(r.OwnPending);
    ++CPCount;
  }
  r.OwnPending.reset();
  Index = r.Index > 0 ? r.Index - 1 : 0;
  return ok;
}
