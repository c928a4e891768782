// Line filling: every item is placed on the current line or starts a new one; text is
// broken at allowed positions so that each line fits; every draw item of a line shares
// one baseline.
#include <algorithm>

#include "platform/rtl/Arith.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/TextCodePage.h"
#include "richdoc/model/RVMarker.h"
#include "richdoc/model/RVUni.h"
#include "richdoc/view/CRVFData.h"

namespace {

// Text remainders up to this many characters are measured whole before a line is filled.
constexpr int32_t kWholeMeasureLimit = 256;

bool GKeepTextWidths = true;

// The text of a text item being placed, with its display and raw forms as characters.
struct TTextRef {
  bool Unicode = false;
  std::u16string_view Disp, Raw; // Unicode items
  std::string_view DispA;        // single-byte items
  int32_t Chars = 0;

  char16_t DispAt(int32_t I) const {
    return Unicode ? Disp[static_cast<size_t>(I)] : static_cast<unsigned char>(DispA[static_cast<size_t>(I)]);
  }
  char16_t RawAt(int32_t I) const { return Unicode ? Raw[static_cast<size_t>(I)] : DispAt(I); }
  bool IsSpace(int32_t I) const { return DispAt(I) == u' '; }
  TSize Measure(TCanvas &Canvas, int32_t From, int32_t Count) const {
    TSize sz;
    if (Count <= 0) {
      sz.cy = Canvas.GetTextMetrics().tmHeight;
      return sz;
    }
    if (Unicode) {
      MeasureTextW(Canvas, Disp.data() + From, Count, sz);
    } else {
      const std::string_view piece = DispA.substr(static_cast<size_t>(From), static_cast<size_t>(Count));
      // ASCII reads the same in every code page: widen it here, sparing the canvas' decoding
      // copy; other text is decoded by the canvas for its font's code page.
      char16_t buf[kWholeMeasureLimit];
      unsigned char high = 0;
      for (char c : piece) high |= static_cast<unsigned char>(c);
      if (high < 0x80) {
        thread_local std::u16string longer;
        char16_t *to = buf;
        if (piece.size() > std::size(buf)) {
          longer.resize(piece.size());
          to = longer.data();
        }
        std::copy(piece.begin(), piece.end(), to);
        sz = Canvas.TextExtent(std::u16string_view(to, piece.size()));
      } else {
        sz = Canvas.TextExtent(piece);
      }
    }
    return sz;
  }
};

bool IsTrailSurrogate(char16_t C) { return C >= 0xDC00 && C <= 0xDFFF; }

// Whether byte 0xAD of 8-bit text in this code page is the soft hyphen (the Windows pages of
// Latin, Cyrillic, Greek, Turkish, Hebrew, Arabic, Baltic and Vietnamese text, and ISO 8859).
bool SoftHyphenByte(TRVCodePage CodePage) {
  const int cp = plat::ResolveCodePage(static_cast<int>(CodePage));
  return (cp >= 1250 && cp <= 1258) || (cp >= 28591 && cp <= 28605);
}
bool IsLeadSurrogate(char16_t C) { return C >= 0xD800 && C <= 0xDBFF; }

// Widths of a text item's characters from one offset on, added up as the canvas adds them
// (a text's width is the sum of its characters' advances and spacing; zero-width characters
// take none), so that the fit search of each line measures any piece with two lookups
// instead of measuring the piece again. They hold while the canvas keeps the font and
// spacing they were read with; pieces that cut a surrogate pair, and single-byte text that
// is not ASCII (its decoding depends on where a piece starts), are measured directly.
struct TTextWidths {
  bool Tried = false, Usable = false;
  TFont Font;
  int32_t Extra = 0, Height = 0, Base = 0;
  std::vector<int64_t> Sum; // Sum[k]: the width of characters Base .. Base + k - 1

  TTextWidths() = default;
  TTextWidths(const TTextWidths &) = delete;
  TTextWidths &operator=(const TTextWidths &) = delete;
  // The sums' buffer goes back to the thread's spare one for the next text.
  ~TTextWidths() {
    if (Sum.capacity() > Spare().capacity()) Spare().swap(Sum);
  }
  static std::vector<int64_t> &Spare() {
    thread_local std::vector<int64_t> spare;
    return spare;
  }

  void Read(TCanvas &Canvas, const TTextRef &Text, int32_t From, int32_t End) {
    Tried = true;
    // Buffers kept by the thread: a layout reads one text after the other.
    thread_local std::u16string units;
    thread_local std::vector<int32_t> adv;
    if (Text.Unicode) {
      units.assign(Text.Disp.substr(static_cast<size_t>(From), static_cast<size_t>(End - From)));
    } else {
      const std::string_view bytes = Text.DispA.substr(static_cast<size_t>(From), static_cast<size_t>(End - From));
      unsigned char high = 0;
      for (char c : bytes) high |= static_cast<unsigned char>(c);
      if (high >= 0x80) return;
      units.assign(bytes.begin(), bytes.end());
    }
    if (adv.size() < units.size()) adv.resize(units.size());
    Canvas.GetCharAdvances(units, std::span<int32_t>(adv.data(), units.size()));
    Font = Canvas.Font();
    Extra = Canvas.TextCharacterExtra();
    Height = Canvas.GetTextMetrics().tmHeight;
    Base = From;
    Sum.swap(Spare()); // every entry is written below: no clearing
    Sum.resize(units.size() + 1);
    Sum[0] = 0;
    int32_t zw[3] = {-1, -1, -1};
    for (size_t i = 0; i < units.size(); ++i) {
      int64_t w = static_cast<int64_t>(adv[i]) + Extra;
      const char16_t c = units[i];
      if (Text.Unicode && (c == UNI_ZERO_WIDTH_SPACE || c == UNI_ZERO_WIDTH_JOINER || c == UNI_WORD_JOINER)) {
        const int k = c == UNI_ZERO_WIDTH_SPACE ? 0 : c == UNI_ZERO_WIDTH_JOINER ? 1 : 2;
        if (zw[k] < 0) zw[k] = Canvas.TextWidth(std::u16string(1, c));
        w -= zw[k];
      }
      Sum[i + 1] = Sum[i] + w;
    }
    Usable = true;
  }
  // The size of characters [From, From + Count), when the kept widths answer it.
  bool Lookup(TCanvas &Canvas, const TTextRef &Text, int32_t From, int32_t Count, TSize &Size) const {
    if (!Usable || Count <= 0 || From < Base || From + Count - Base >= static_cast<int32_t>(Sum.size())) return false;
    if (Text.Unicode) {
      if (From > 0 && IsTrailSurrogate(Text.Disp[static_cast<size_t>(From)]) &&
          IsLeadSurrogate(Text.Disp[static_cast<size_t>(From - 1)]))
        return false;
      const size_t last = static_cast<size_t>(From + Count - 1);
      if (IsLeadSurrogate(Text.Disp[last]) && last + 1 < Text.Disp.size() && IsTrailSurrogate(Text.Disp[last + 1]))
        return false;
    }
    if (Canvas.TextCharacterExtra() != Extra || !(Canvas.Font() == Font)) return false;
    const int64_t w = Sum[static_cast<size_t>(From + Count - Base)] - Sum[static_cast<size_t>(From - Base)];
    // The canvas clamps a sum beyond 32 bits per piece; such pieces are measured directly.
    if (w > INT32_MAX || w < INT32_MIN) return false;
    Size.cx = static_cast<int32_t>(w);
    Size.cy = Height;
    return true;
  }
};

} // namespace

void SetKeepTextWidths(bool Keep) { GKeepTextWidths = Keep; }

bool TCustomRVFormattedData::PrevItemIsMarker(int32_t ItemNo) const {
  return ItemNo > 0 && ItemAt(ItemNo - 1)->StyleNo == StyleNoListMarker;
}

void TCustomRVFormattedData::InsertDrawItem(int32_t ItemNo, std::unique_ptr<TRVDrawLineInfo> D, TRVLineFillState &State,
                                            bool SetItemDrawItemNo) {
  if (SetItemDrawItemNo && !SharesItemList()) ItemAt(ItemNo)->DrawItemNo = State.DrawItemCount;
  DrawLines.Insert(State.DrawItemCount, std::move(D));
  ++State.DrawItemCount;
}

void TCustomRVFormattedData::RaiseLine(int32_t A, TRVLineFillState &State) {
  if (A <= State.Ascent) return;
  const int32_t delta = A - State.Ascent;
  for (int32_t i = State.DrawItemCount - 1; i >= 0; --i) {
    TRVDrawLineInfo *d = DrawLines[i];
    d->Top += delta;
    if (d->StartsLine) break;
  }
  State.Baseline += delta;
  State.Ascent = A;
}

void TCustomRVFormattedData::StartTextLine(TRVDrawLineInfo &D, int32_t Ascent, TRVLineFillState &State) {
  State.X = 0;
  State.Baseline += State.PrevLineGap;
  D.Top = State.Baseline + State.Descent;
  State.Ascent = Ascent;
  State.Baseline += State.Ascent + State.Descent;
  D.StartsLine = 255;
}

void TCustomRVFormattedData::GetLineIndents(int32_t ItemNo, bool FirstLineOfPara, int32_t &ParaStartItem,
                                            int32_t &ThisLineLeft, int32_t &RightIndent, int32_t &NextLeftIndent) {
  TRVStyle *style = GetRVStyle();
  TCustomRVItemInfo *item = ItemAt(ItemNo);
  const TCustomRVParaInfo *p = style->ParaStyles()->ItemAt(item->ParaNo);
  const bool rtl = ParaBiDiMode(item->ParaNo) == rvbdRightToLeft;
  if (ParaStartItem < 0) ParaStartItem = ParagraphStartOf(ItemNo);
  const bool continuedList = (StateFlags & dsContinuesList) && ParaStartItem == 0;
  if (continuedList) FirstLineOfPara = false;

  auto markerLevel = [&](int32_t I) -> const TRVListLevel * {
    if (ItemAt(I)->StyleNo != StyleNoListMarker) return nullptr;
    return static_cast<TRVMarkerItemInfo *>(ItemAt(I))->GetLevelInfo(style);
  };
  // A line of a list: Indent on the paragraph's leading side (the right in right-to-left text),
  // the paragraph's own indent on the other side.
  auto listLine = [&](int32_t Indent) {
    ThisLineLeft = rtl ? p->LeftIndent : Indent;
    RightIndent = rtl ? Indent : p->RightIndent;
    NextLeftIndent = ThisLineLeft;
  };
  auto followingLine = [&]() {
    const TRVListLevel *level = markerLevel(ParaStartItem);
    if (!level && continuedList) {
      int32_t listNo, levelNo;
      bool cont;
      GetContinuedListLevel(listNo, levelNo, cont);
      level = FindListLevel(style, listNo, levelNo);
    }
    if (level) {
      listLine(level->LeftIndent);
    } else {
      ThisLineLeft = p->LeftIndent;
      RightIndent = p->RightIndent;
      NextLeftIndent = ThisLineLeft;
    }
  };

  if (FirstLineOfPara) {
    if (const TRVListLevel *level = markerLevel(ItemNo)) {
      listLine(level->MarkerIndent);
    } else if (markerLevel(ParaStartItem)) {
      followingLine();
    } else {
      ThisLineLeft = p->LeftIndent;
      if (!item->HasLineBreakBefore() && !item->QueryTrait(rvitFullLine)) ThisLineLeft += p->FirstIndent;
      NextLeftIndent = p->LeftIndent;
      RightIndent = p->RightIndent;
    }
  } else {
    followingLine();
  }
}

// The new-line step: trims the trailing space of the line being left, finishes it, and
// sets up the indents and width of the next line.
void TCustomRVFormattedData::NewLine(int32_t ItemNo, bool Wraps, TCanvas &Canvas, const TRVFormatScale &Scale,
                                     TRVLineFillState &State) {
  TRVStyle *style = GetRVStyle();
  TCustomRVItemInfo *item = ItemAt(ItemNo);
  const uint32_t flags = GetFlags();
  // 1. One trailing space of the previous line is dropped.
  if (Wraps && !State.SpaceConsumed && (flags & rvflDropWrapSpace) && State.DrawItemCount > 0) {
    TRVDrawLineInfo *prev = DrawLines[State.DrawItemCount - 1];
    TCustomRVItemInfo *pitem = ItemAt(prev->ItemNo);
    // The previous draw item is its item's first (the items' numbers are another document's
    // when the item list is shared).
    const TRVDrawLineInfo *before = State.DrawItemCount > 1 ? DrawLines[State.DrawItemCount - 2] : nullptr;
    const bool itemsFirst =
        SharesItemList() ? pitem->DrawItemNo == State.DrawItemCount - 1 : !before || before->ItemNo != prev->ItemNo;
    const bool firstAfterMarker = PrevItemIsMarker(prev->ItemNo) && itemsFirst;
    if (pitem->IsText() && prev->Length > 0 && !prev->StartsLine && !firstAfterMarker) {
      const std::string &raw = ItemRawText(prev->ItemNo);
      const bool uni = (pitem->ItemOptions & rifUnicode) != 0;
      const int32_t lastIdx = prev->Offset - 1 + prev->Length - 1;
      if (IsSpaceAt(raw, lastIdx + 1, pitem->ItemOptions)) {
        const bool sameItemBefore =
            State.DrawItemCount >= 2 && DrawLines[State.DrawItemCount - 2]->ItemNo == prev->ItemNo;
        if (prev->Length == 1 && sameItemBefore) {
          DrawLines.Delete(State.DrawItemCount - 1);
          --State.DrawItemCount;
        } else {
          --prev->Length;
          const int32_t ps = ItemStyleNo(prev->ItemNo);
          style->ApplyTextStyle(Canvas, ps, ParaBiDiMode(pitem->ParaNo), (flags & rvflCanUseCustomPPI) != 0);
          const std::string disp = ItemDisplayText(prev->ItemNo);
          if (uni) {
            const std::u16string w = RawToWide(disp);
            TSize sz;
            MeasureTextW(Canvas, w.data() + (prev->Offset - 1), prev->Length, sz);
            prev->Width = sz.cx + prev->SpaceExtra;
          } else {
            prev->Width = Canvas.TextWidth(std::string_view(disp).substr(static_cast<size_t>(prev->Offset - 1),
                                                                         static_cast<size_t>(prev->Length))) +
                          prev->SpaceExtra;
          }
          if (State.CurTextStyle >= 0 && State.CurTextStyle != ps)
            style->ApplyTextStyle(Canvas, State.CurTextStyle, ParaBiDiMode(item->ParaNo),
                                  (flags & rvflCanUseCustomPPI) != 0);
        }
        State.SpaceConsumed = 1;
      }
    }
  }
  // 2. A line ending in a soft hyphen shows it.
  if (Wraps && State.DrawItemCount > 0) {
    TRVDrawLineInfo *prev = DrawLines[State.DrawItemCount - 1];
    TCustomRVItemInfo *pitem = ItemAt(prev->ItemNo);
    if (pitem->IsText() && prev->Length > 0 &&
        !((GetOptions() & rvoShowSpecialCharacters) && (VisibleSpecialCharacters & rvscSoftHyphen))) {
      const std::string &raw = ItemRawText(prev->ItemNo);
      const size_t last = static_cast<size_t>(prev->Offset - 1 + prev->Length - 1);
      const size_t at = last * 2;
      const bool soft = (pitem->ItemOptions & rifUnicode)
                            ? at + 1 < raw.size() && static_cast<char16_t>(static_cast<unsigned char>(raw[at]) |
                                                                           (static_cast<unsigned char>(raw[at + 1])
                                                                            << 8)) == UNI_SOFT_HYPHEN
                            : last < raw.size() && static_cast<unsigned char>(raw[last]) == 0xAD &&
                                  SoftHyphenByte(StyleCodePage(ItemStyleNo(prev->ItemNo)));
      if (soft) {
        const int32_t ps = ItemStyleNo(prev->ItemNo);
        TRVFontInfoCacheItem &fi = State.FontCache->Items(ps);
        prev->Width += fi.EmptyStrSize.cx;
        if (State.CurTextStyle >= 0 && State.CurTextStyle != ps) {
          TRVFontInfoCacheItem &cur = State.FontCache->Items(State.CurTextStyle);
          State.TextMetric = cur.TextMetric;
        }
      }
    }
  }
  // 3. Finish the line being left.
  FinishPendingTab(State);
  int32_t gap = 0;
  FinishLine(Scale, State.LineLeft + State.LineWidth, Canvas, State.FirstLine, gap, State.NewPara != 0,
             State.DrawItemCount);
  State.PrevLineGap = gap;
  // 4. Indents.
  State.CurParaNo = item->ParaNo;
  const TCustomRVParaInfo *p = style->ParaStyles()->ItemAt(item->ParaNo);
  int32_t thisLeft = 0, right = 0, nextLeft = 0;
  if (State.ParaStartItem > ItemNo) State.ParaStartItem = -1;
  GetLineIndents(ItemNo, State.NewPara != 0, State.ParaStartItem, thisLeft, right, nextLeft);
  thisLeft = ScreenToDeviceX(thisLeft, Scale.Scale);
  State.RightIndent = ScreenToDeviceX(right, Scale.Scale);
  State.NextLeftIndent = ScreenToDeviceX(nextLeft, Scale.Scale);
  // 5. Paragraph spacing.
  if (State.NewPara && !item->HasLineBreakBefore()) {
    int32_t sp = p->SpaceBefore;
    if (ItemNo > 0) sp += style->ParaStyles()->ItemAt(ItemAt(ItemNo - 1)->ParaNo)->SpaceAfter;
    State.Descent += ScreenToDeviceY(sp, Scale.Scale);
  }
  // 6. Width and start of the line.
  State.LineWidth = (p->Options.Contains(rvpaoNoWrap) ? TextWidth : WrapWidth) - State.RightIndent - thisLeft;
  State.LineLeft = Scale.Origin + thisLeft;
}

void TCustomRVFormattedData::FormatJustifiedText(int32_t ItemNo, TCanvas &Canvas, const TRVFormatScale &Scale,
                                                 TRVLineFillState &State) {
  const std::string disp = ItemDisplayText(ItemNo);
  const std::string &raw = ItemRawText(ItemNo);
  const TRVItemFlags f = ItemAt(ItemNo)->ItemOptions;
  const int32_t n = TextCharCount(raw, f);
  if (n == 0) {
    FormatItemPart(&disp, &raw, 0, 0, ItemNo, Canvas, Scale, State);
    return;
  }
  int32_t start = 0;
  while (start < n) {
    int32_t end = start;
    if (IsSpaceAt(disp, end + 1, f)) ++end;
    while (end < n && !IsSpaceAt(disp, end + 1, f)) ++end;
    FormatItemPart(&disp, &raw, start, end - start, ItemNo, Canvas, Scale, State);
    start = end;
  }
}

void TCustomRVFormattedData::FormatItemPart(const std::string *DisplayText, const std::string *RawText,
                                            int32_t StartOffset, int32_t Count, int32_t ItemNo, TCanvas &Canvas,
                                            const TRVFormatScale &Scale, TRVLineFillState &State) {
  TCustomRVItemInfo *item = ItemAt(ItemNo);
  if (!item->IsContinuation() && StartOffset == 0) {
    State.NewPara = 1;
    State.SpaceConsumed = 0;
  }
  if (item->IsText()) {
    FormatText(*DisplayText, *RawText, StartOffset, Count, ItemNo, Canvas, Scale, State);
  } else if (item->QueryTrait(rvitFullLine) || !dynamic_cast<TRVRectItemInfo *>(item)) {
    FormatFullLineItem(ItemNo, Canvas, Scale, State);
  } else {
    FormatRectItem(ItemNo, Canvas, Scale, State);
  }
}

void TCustomRVFormattedData::FormatFullLineItem(int32_t ItemNo, TCanvas &Canvas, const TRVFormatScale &Scale,
                                                TRVLineFillState &State) {
  TRVStyle *style = GetRVStyle();
  TCustomRVItemInfo *item = ItemAt(ItemNo);
  const uint32_t flags = GetFlags();
  const TCustomRVParaInfo *p = style->ParaStyles()->ItemAt(item->ParaNo);
  // 1.
  FinishPendingTab(State);
  int32_t gap = 0;
  FinishLine(Scale, State.LineLeft + State.LineWidth, Canvas, State.FirstLine, gap, true, State.DrawItemCount);
  // 2.
  int32_t sp = p->SpaceBefore;
  if (ItemNo > 0) sp += style->ParaStyles()->ItemAt(ItemAt(ItemNo - 1)->ParaNo)->SpaceAfter;
  if (item->StyleNo == StyleNoBreak) sp += style->ParaStyles()->ItemAt(0)->SpaceBefore;
  State.Descent += ScreenToDeviceY(sp, Scale.Scale);
  State.CurParaNo = item->ParaNo;
  // 3.
  std::unique_ptr<TRVDrawLineInfo> d;
  int32_t h = 0;
  if (item->StyleNo == StyleNoBreak) {
    h = plat::MulDiv(5, Scale.Scale.DevicePpiY, Scale.Scale.ScreenPpiY);
    d = std::make_unique<TRVDrawLineInfo>(Scale.Origin, State.Baseline + State.Descent, WrapWidth, 2 * h + 1, ItemNo,
                                          true);
  } else {
    State.LineWidth = WrapWidth - ScreenToDeviceX(p->LeftIndent + p->RightIndent, Scale.Scale);
    State.LineLeft = Scale.Origin + ScreenToDeviceX(p->LeftIndent, Scale.Scale);
    if (flags & rvflPrintDrawItems) d = item->CreatePrintInfo(this, Scale.Scale);
    if (!d) d = std::make_unique<TRVDrawLineInfo>();
    int32_t xoff = 0, desc = 0;
    MeasureSwitches = {State.ForceItemLayout != 0, State.RefreshEditors != 0};
    item->MeasureItem(*d, State.LineWidth, (flags & rvflPrintMeasuring) != 0, Canvas, this, &Scale.Scale, xoff, desc);
    if (item->QueryTrait(rvitChangesCanvasFont)) State.CurTextStyle = -1;
    auto *nt = static_cast<TRVNonTextItemInfo *>(item);
    const int32_t w = ScreenToDeviceX(nt->GetWidth(), Scale.Scale);
    h = ScreenToDeviceY(nt->GetHeight(), Scale.Scale);
    int32_t x = Scale.Origin + ScreenToDeviceX(p->LeftIndent, Scale.Scale);
    if (p->Alignment == rvaRight) x += State.LineWidth - w;
    else if (p->Alignment == rvaCenter) x += std::max(0, (State.LineWidth - w) / 2);
    d->SetData(x + xoff, State.Baseline + State.Descent, ItemNo, true);
    d->SetSize(w, h);
  }
  d->Offset = 0;
  d->Length = 0;
  // 4.
  InsertDrawItem(ItemNo, std::move(d), State, true);
  // 5.
  if (item->StyleNo == StyleNoBreak) {
    State.Baseline += h + State.Descent + 1;
    State.Descent = h;
    State.Ascent = h;
  } else {
    State.Baseline += State.Descent + h;
    State.Ascent = h;
    State.Descent = 0;
  }
  State.X = 0;
}

void TCustomRVFormattedData::FormatRectItem(int32_t ItemNo, TCanvas &Canvas, const TRVFormatScale &Scale,
                                            TRVLineFillState &State) {
  TRVStyle *style = GetRVStyle();
  auto *item = static_cast<TRVRectItemInfo *>(ItemAt(ItemNo));
  const uint32_t flags = GetFlags();
  const TCustomRVParaInfo *p = style->ParaStyles()->ItemAt(item->ParaNo);
  const bool isTab = item->StyleNo == StyleNoTab;
  // 1.
  std::unique_ptr<TRVDrawLineInfo> d;
  if (flags & rvflPrintDrawItems) d = item->CreatePrintInfo(this, Scale.Scale);
  if (!d) d = std::make_unique<TRVDrawLineInfo>();
  const int32_t avail = WrapWidth - ScreenToDeviceX(p->LeftIndent + p->RightIndent + p->FirstIndent, Scale.Scale);
  int32_t xoff = 0, desc = 0;
  MeasureSwitches = {State.ForceItemLayout != 0, State.RefreshEditors != 0};
  item->MeasureItem(*d, avail, (flags & rvflPrintMeasuring) != 0, Canvas, this, &Scale.Scale, xoff, desc);
  if (item->QueryTrait(rvitChangesCanvasFont)) State.CurTextStyle = -1;
  // 2.
  int32_t w, h;
  if (item->QueryStyleTrait(rvstWidthFollows, style)) {
    w = d->Width;
    h = d->Height;
  } else {
    w = ScreenToDeviceX(item->GetWidth(), Scale.Scale);
    h = ScreenToDeviceY(item->GetHeight(), Scale.Scale);
    desc = ScreenToDeviceY(desc, Scale.Scale);
  }
  // 3. A tab's width for the fit test.
  if (isTab) {
    FinishPendingTab(State);
    TRVTabAlign align;
    std::string leader;
    int32_t stop = 0;
    const int32_t x = State.X + State.LineLeft;
    style->FindNextTabStop(item->ParaNo, x, State.NextLeftIndent, State.RightIndent, GetBiDiMode(), align, leader, stop,
                           Scale);
    w = stop - x;
    if (State.LineWidth >= stop - State.LineLeft) {
      if (align == rvtaRight) w = 0;
      else if (align == rvtaCenter) w = std::max(0, w - (State.LineLeft + State.LineWidth - stop));
    }
  }
  // 4. Vertical shift.
  int32_t v;
  const int32_t assoc = item->GetAssociatedTextStyleNo();
  if (assoc >= 0 && isTab) v = plat::MulDiv(h, style->TextStyles()->ItemAt(assoc)->VShift, 100);
  else if (item->VShiftAbs) v = ScreenToDeviceY(item->VShift, Scale.Scale);
  else v = plat::MulDiv(h, item->VShift, 100);
  const int32_t a = item->VAlign == 0 ? h - desc : h / 2;
  // 5./6.
  const bool stays = item->IsContinuation() && !dynamic_cast<TRVMultiDrawItemInfo *>(d.get()) &&
                     (State.X + w <= State.LineWidth || p->Options.Contains(rvpaoNoWrap) || PrevItemIsMarker(ItemNo));
  if (stays) {
    RaiseLine(a + v, State);
    d->Top = State.Baseline - a - v;
    State.Descent = std::max(State.Descent, h - a - v);
    d->StartsLine = 0;
  } else {
    const bool wraps = item->IsContinuation();
    if (wraps) State.NewPara = 0;
    NewLine(ItemNo, wraps, Canvas, Scale, State);
    State.X = 0;
    State.Baseline += State.PrevLineGap;
    d->Top = State.Baseline + State.Descent;
    State.Ascent = a + v;
    State.Baseline += State.Descent + State.Ascent;
    State.Descent = h - State.Ascent;
    d->StartsLine = 255;
  }
  // 7.
  d->Left = State.X + State.LineLeft + xoff;
  if (isTab) {
    TRVTabAlign align;
    std::string leader;
    int32_t stop = 0;
    style->FindNextTabStop(item->ParaNo, d->Left, State.NextLeftIndent, State.RightIndent, GetBiDiMode(), align, leader,
                           stop, Scale);
    static_cast<TRVTabItemInfo *>(static_cast<TCustomRVItemInfo *>(item))->Leader = leader;
    w = stop - d->Left;
    if (align == rvtaRight) w = 0;
    else if (align == rvtaCenter) w = std::max(0, w - (State.LineLeft + State.LineWidth - stop));
    if (align == rvtaRight || align == rvtaCenter) {
      State.PendingTab = State.DrawItemCount;
      State.PendingTabAlign = align;
      State.PendingTabPos = stop;
    }
  }
  // 8.
  State.X += w + xoff;
  d->Width = w;
  d->Height = h;
  d->ItemNo = ItemNo;
  d->Offset = 0;
  d->Length = 0;
  const int32_t index = State.DrawItemCount;
  const int32_t top = d->Top;
  InsertDrawItem(ItemNo, std::move(d), State, true);
  // The paragraph's first line has begun: a wrap after this item is not a new paragraph.
  State.NewPara = 0;
  // 9.
  if (item->QueryStyleTrait(rvstJump, style)) {
    if (flags & rvflActiveJumps) {
      TRVJumpInfo j;
      j.Document = this;
      j.Left = DrawLines[index]->Left;
      j.Top = top;
      j.Width = w;
      j.Height = h;
      j.JumpId = NextJumpId;
      j.DrawItemNo = index;
      j.Cursor = static_cast<int16_t>(item->GetJumpCursor(*style));
      JumpList.push_back(j);
    }
    item->JumpId = NextJumpId++;
  }
}

void TCustomRVFormattedData::FormatText(const std::string &DisplayText, const std::string &RawText, int32_t StartOffset,
                                        int32_t Count, int32_t ItemNo, TCanvas &Canvas, const TRVFormatScale &Scale,
                                        TRVLineFillState &State) {
  TRVStyle *style = GetRVStyle();
  TCustomRVItemInfo *item = ItemAt(ItemNo);
  const uint32_t flags = GetFlags();
  const int32_t styleNo = ItemStyleNo(ItemNo);
  const TFontInfo *ts = style->TextStyles()->ItemAt(styleNo);
  const TCustomRVParaInfo *p = style->ParaStyles()->ItemAt(item->ParaNo);
  // 1.
  TTextRef text;
  text.Unicode = (item->ItemOptions & rifUnicode) != 0;
  if (text.Unicode) {
    // Justified text comes word by word: the item's text is converted once.
    if (State.TextCacheItem != ItemNo) {
      State.TextCacheDisp = RawToWide(std::string_view(DisplayText).substr(0, DisplayText.size() & ~size_t(1)));
      State.TextCacheRaw = RawToWide(std::string_view(RawText).substr(0, RawText.size() & ~size_t(1)));
      State.TextCacheItem = ItemNo;
    }
    text.Disp = State.TextCacheDisp;
    text.Raw = State.TextCacheRaw;
    text.Chars = static_cast<int32_t>(std::min(text.Disp.size(), text.Raw.size()));
  } else {
    text.DispA = DisplayText;
    text.Chars = static_cast<int32_t>(DisplayText.size());
  }
  // 8-bit text of a double-byte code page: its characters and the byte each starts at (one
  // more entry: the end), so that lines break between whole characters, where the same text
  // as Unicode would break.
  std::u16string dbcsChars;
  std::vector<int32_t> dbcsStart;
  if (!text.Unicode && plat::IsDBCSCodePage(StyleCodePage(styleNo)) &&
      std::any_of(DisplayText.begin(), DisplayText.end(),
                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    const int cp = StyleCodePage(styleNo);
    for (size_t i = 0; i < DisplayText.size(); i += plat::AnsiCharLength(cp, DisplayText, i))
      dbcsStart.push_back(static_cast<int32_t>(i));
    dbcsStart.push_back(text.Chars);
    dbcsChars = plat::CodePageToUnicode(cp, DisplayText);
    if (dbcsChars.size() + 1 != dbcsStart.size()) {
      dbcsChars.clear();
      for (size_t k = 0; k + 1 < dbcsStart.size(); ++k) {
        const std::u16string c = plat::CodePageToUnicode(
            cp, std::string_view(DisplayText)
                    .substr(static_cast<size_t>(dbcsStart[k]), static_cast<size_t>(dbcsStart[k + 1] - dbcsStart[k])));
        dbcsChars.push_back(c.empty() ? u'?' : c[0]);
      }
    }
  }
  // The character of a double-byte text that byte Byte belongs to.
  auto dbcsCharAt = [&](int32_t Byte) {
    return static_cast<int32_t>(std::upper_bound(dbcsStart.begin(), dbcsStart.end(), Byte) - dbcsStart.begin()) - 1;
  };
  // 2. The style's font.
  auto selectStyle = [&]() {
    State.FontCache->CurParaBiDiMode = ParaBiDiMode(item->ParaNo);
    TRVFontInfoCacheItem &fi = State.FontCache->Items(styleNo);
    State.CurTextStyle = styleNo;
    State.TextMetric = fi.TextMetric;
    State.VShift = fi.VerticalOffs;
    State.Canvas = fi.Canvas;
    State.DC = fi.Canvas;
    if (ts->CharSpacing != 0 && Scale.Scale.DevicePpiX != Scale.Scale.ScreenPpiX && ts->BiDiMode == rvbdUnspecified)
      fi.Canvas->SetTextCharacterExtra(ScreenToDeviceX(ts->CharSpacing, Scale.Scale));
  };
  if (State.CurTextStyle != styleNo) selectStyle();
  TCanvas &mc = *State.Canvas;
  // 3. Leading.
  const int32_t L = (flags & rvflExternalLeading) ? State.TextMetric.tmExternalLeading : 0;
  const TTextMetric &tm = State.TextMetric;
  const int32_t ascentOfText = tm.tmAscent + L + State.VShift;
  auto addJump = [&](int32_t Index, const TRVDrawLineInfo &D) {
    if (!(flags & rvflActiveJumps) || !ts->Jump) return;
    TRVJumpInfo j;
    j.Document = this;
    j.Left = D.Left;
    j.Top = D.Top;
    j.Width = D.Width;
    j.Height = D.Height;
    j.JumpId = NextJumpId - (StartOffset > 0 ? 1 : 0);
    j.DrawItemNo = Index;
    j.Cursor = static_cast<int16_t>(ts->JumpCursor);
    JumpList.push_back(j);
  };

  // 4. Empty text.
  if (Count == 0) {
    TRVFontInfoCacheItem &fi = State.FontCache->Items(styleNo);
    State.TextMetric = fi.TextMetric;
    auto d = std::make_unique<TRVDrawLineInfo>();
    d->Width = 0;
    d->Height = fi.EmptyStrSize.cy;
    d->ItemNo = ItemNo;
    d->Offset = StartOffset + 1;
    d->Length = 0;
    if (item->IsContinuation()) {
      RaiseLine(ascentOfText, State);
      d->Top = State.Baseline - tm.tmAscent - L - State.VShift;
      State.Descent = std::max(State.Descent, tm.tmDescent - State.VShift);
    } else {
      NewLine(ItemNo, false, Canvas, Scale, State);
      StartTextLine(*d, ascentOfText, State);
      State.Descent = tm.tmDescent - State.VShift;
    }
    d->Left = State.X + State.LineLeft;
    InsertDrawItem(ItemNo, std::move(d), State, true);
    if (ts->Jump) item->JumpId = -3;
    return;
  }

  // 5. Pieces.
  const bool noWrap = p->Options.Contains(rvpaoNoWrap);
  const bool afterMarker = PrevItemIsMarker(ItemNo);
  bool needLine = StartOffset == 0 && !item->IsContinuation();
  bool firstPiece = true;
  int32_t pos = StartOffset;
  const int32_t end = std::min(StartOffset + Count, text.Chars);

  // Sizes measured for the piece being placed: the fit search measures the rest of the text
  // and prefixes of it, and the piece taken is often one of them. Emptied before each piece,
  // as starting a line may select another font.
  struct TMeasured {
    int32_t From, Count;
    TSize Size;
  };
  TMeasured measured[8];
  int32_t measuredCount = 0;
  TTextWidths widths;
  auto measureText = [&](int32_t From, int32_t Count) -> TSize {
    for (int32_t i = 0; i < measuredCount; ++i)
      if (measured[i].From == From && measured[i].Count == Count) return measured[i].Size;
    TSize sz;
    // Texts longer than a few words read their widths once; short ones are measured as
    // they come.
    if (!widths.Tried && GKeepTextWidths && end - StartOffset > kWholeMeasureLimit / 4)
      widths.Read(mc, text, StartOffset, end);
    if (widths.Lookup(mc, text, From, Count, sz)) return sz;
    sz = text.Measure(mc, From, Count);
    if (measuredCount < static_cast<int32_t>(std::size(measured))) measured[measuredCount++] = {From, Count, sz};
    return sz;
  };

  auto fitSearchUnits = [&](int32_t From, int32_t Rem, int32_t Avail) -> int32_t {
    if (noWrap) return Rem;
    if (text.Unicode && (flags & rvflPrintMeasuring)) {
      // Exact measuring for printing: character positions of the raw text.
      // A long remainder is measured through windows of doubling length until one holds
      // more than fits, so a long unbroken word is not measured whole again for each line.
      std::vector<int> positions;
      int fit = 0;
      for (int32_t win = std::min(Rem, kWholeMeasureLimit);; win = std::min<int64_t>(Rem, 2LL * win)) {
        const std::string raw = WideToRawBytes(std::u16string_view(text.Raw).substr(From, win));
        positions.assign(static_cast<size_t>(win), 0);
        TSize sz;
        fit = 0;
        MeasureTextFitRaw(mc, raw.data(), win, sz, rifUnicode, positions.data(), fit, Avail);
        if (win == Rem || fit < win - 1) break;
      }
      int32_t r = fit;
      if (r > 0 && text.Raw[From + r - 1] == UNI_SOFT_HYPHEN && text.Disp[From + r - 1] == UNI_ZERO_WIDTH_SPACE &&
          positions[static_cast<size_t>(r - 1)] + State.FontCache->Items(styleNo).EmptyStrSize.cx > Avail)
        --r;
      if (r >= 1 && r <= Rem - 1 && text.Raw[From + r] == UNI_SOFT_HYPHEN) --r;
      while (r > 0 && r < Rem && IsTrailSurrogate(text.Raw[From + r])) ++r;
      return r;
    }
    auto measure = [&](int32_t k) {
      int32_t w = measureText(From, k).cx;
      if (text.Unicode && k > 0 && text.Raw[From + k - 1] == UNI_SOFT_HYPHEN &&
          text.Disp[From + k - 1] == UNI_ZERO_WIDTH_SPACE)
        w += State.FontCache->Items(styleNo).EmptyStrSize.cx;
      return w;
    };
    // A long remainder is not measured whole: prefixes of doubling length are measured until
    // one is too wide, so a long unbroken word costs each of its lines about the line's length
    // rather than the rest of the word.
    int32_t lo = 0, hi = Rem;
    int64_t wLo = 0, wHi = 0;
    for (int32_t k = std::min(Rem, kWholeMeasureLimit);; k = std::min<int64_t>(Rem, 2LL * k)) {
      if (k == Rem) {
        const int32_t whole = measureText(From, Rem).cx;
        if (whole <= Avail && whole >= 0) return Rem;
        wHi = whole;
        break;
      }
      const int32_t w = measure(k);
      if (w == Avail) {
        lo = hi = k;
        break;
      }
      if (w > 0 && w < Avail) {
        lo = k;
        wLo = w;
        continue;
      }
      hi = k;
      wHi = w;
      break;
    }
    while (lo + 1 < hi) {
      if (wHi == wLo) ++wHi;
      int64_t probe = lo + (static_cast<int64_t>(Avail) - wLo) * (hi - lo) / (wHi - wLo);
      probe = std::clamp<int64_t>(probe, lo + 1, hi - 1);
      const int32_t w = measure(static_cast<int32_t>(probe));
      if (w == Avail) {
        lo = hi = static_cast<int32_t>(probe);
      } else if (w > 0 && w < Avail) {
        lo = static_cast<int32_t>(probe);
        wLo = w;
      } else {
        hi = static_cast<int32_t>(probe);
        wHi = w;
      }
    }
    int32_t r = lo;
    if (text.Unicode) {
      if (r >= 1 && r <= Rem - 1 && text.Raw[From + r] == UNI_SOFT_HYPHEN) --r;
      int32_t moved = r;
      while (moved > 0 && moved < Rem && IsTrailSurrogate(text.Raw[From + moved])) ++moved;
      if (moved != r) {
        if (measureText(From, moved).cx <= Avail) r = moved;
        else r = moved - 2 >= 0 ? moved - 2 : 0;
      }
    }
    return r;
  };

  // Double-byte text fits whole characters: a piece that ends on a lead byte measures a "?"
  // in place of its character, so the characters after the cut are measured as they are.
  auto fitSearch = [&](int32_t From, int32_t Rem, int32_t Avail) -> int32_t {
    int32_t r = fitSearchUnits(From, Rem, Avail);
    if (dbcsStart.empty() || r >= Rem) return r;
    int32_t c = dbcsCharAt(From + r);
    r = dbcsStart[static_cast<size_t>(c)] - From;
    for (int step = 0; step < 4 && dbcsStart[static_cast<size_t>(c + 1)] - From <= Rem; ++step, ++c) {
      const int32_t next = dbcsStart[static_cast<size_t>(c + 1)] - From;
      if (measureText(From, next).cx > Avail) break;
      r = next;
    }
    return r;
  };

  while (pos < end) {
    // a.
    if (needLine) {
      NewLine(ItemNo, State.NewPara == 0, Canvas, Scale, State);
      if (State.CurTextStyle != styleNo) selectStyle();
      State.X = 0;
      if ((flags & rvflDropWrapSpace) && !State.SpaceConsumed && !State.NewPara && end - pos > 1 && text.IsSpace(pos))
        ++pos;
      State.SpaceConsumed = 0;
    }
    const int32_t rem = end - pos;
    // b.
    const int32_t avail = std::max(State.LineWidth - State.X, 0);
    measuredCount = 0;
    int32_t n = fitSearch(pos, rem, avail);
    int32_t take = 0;
    bool dropSpace = false;
    // c.
    if (n == 0) {
      if (needLine || (firstPiece && afterMarker)) {
        take = 1;
        if (text.Unicode)
          while (take < rem && IsTrailSurrogate(text.Raw[pos + take])) ++take;
        if (!dbcsStart.empty()) take = std::min(dbcsStart[static_cast<size_t>(dbcsCharAt(pos) + 1)] - pos, rem);
      } else {
        State.X = 0;
        State.NewPara = 0;
        needLine = true;
        continue;
      }
    } else if (n < rem) {
      // d. A break.
      const bool oneShort = rem - n == 1;
      int32_t s = -1;
      int32_t forced = n;
      if (text.Unicode) {
        s = FindLineBreakBefore(std::u16string_view(text.Raw).substr(pos, rem), n, oneShort);
      } else if (!dbcsStart.empty()) {
        // Whole characters: the break is looked for among the characters that fit, and a
        // forced cut takes whole characters (the first one at least).
        const int32_t c0 = dbcsCharAt(pos), fit = dbcsCharAt(pos + n) - c0, all = dbcsCharAt(pos + rem) - c0;
        const int32_t c = FindLineBreakBefore(std::u16string_view(dbcsChars).substr(static_cast<size_t>(c0), all), fit,
                                              all - fit == 1);
        if (c >= 0) s = dbcsStart[static_cast<size_t>(c0 + c + 1)] - 1 - pos;
        forced = std::min(dbcsStart[static_cast<size_t>(c0 + std::max(fit, 1))] - pos, rem);
      } else {
        // A space, or a soft hyphen after which the piece and its drawn hyphen fit.
        const bool softHyphens = SoftHyphenByte(StyleCodePage(styleNo));
        const int32_t lim = oneShort ? n : n + 1;
        for (int32_t i = std::min(lim, rem) - 1; i >= 0; --i)
          if (text.IsSpace(pos + i) ||
              (softHyphens && i + 1 < rem && text.DispAt(pos + i) == UNI_SOFT_HYPHEN &&
               measureText(pos, i + 1).cx + State.FontCache->Items(styleNo).EmptyStrSize.cx <= avail)) {
            s = i;
            break;
          }
      }
      if (s < 0 && (flags & rvflDropWrapSpace) &&
          (rem - n > 1 || (ItemNo + 1 < ItemCount() && !ItemStartsLine(ItemNo + 1))) && text.IsSpace(pos + n))
        s = n;
      if (s >= 0) {
        if ((flags & rvflDropWrapSpace) && text.IsSpace(pos + s)) {
          if (s == 0) {
            take = 1;
          } else {
            take = s;
            dropSpace = true;
          }
        } else {
          take = s + 1;
        }
      } else if (!needLine && !(firstPiece && afterMarker)) {
        State.X = 0;
        State.NewPara = 0;
        needLine = true;
        continue;
      } else {
        take = forced;
      }
    } else {
      take = rem;
    }
    // e.
    auto d = std::make_unique<TRVDrawLineInfo>();
    d->Offset = pos + 1;
    const int32_t pieceFrom = pos;
    pos += take;
    if (dropSpace) {
      // The mark holds until the next line has started, so that a break at a run of
      // spaces drops exactly one of them.
      State.SpaceConsumed = 1;
      ++pos;
    }
    // f.
    const TSize sz = measureText(pieceFrom, take);
    d->Width = sz.cx;
    d->Height = sz.cy;
    // g.
    if (needLine) StartTextLine(*d, ascentOfText, State);
    else {
      RaiseLine(ascentOfText, State);
      d->Top = State.Baseline - tm.tmAscent - L - State.VShift;
    }
    // h.
    d->Left = State.X + State.LineLeft;
    d->Length = take;
    d->ItemNo = ItemNo;
    const int32_t index = State.DrawItemCount;
    const TRVDrawLineInfo &ref = *d;
    InsertDrawItem(ItemNo, std::move(d), State, firstPiece && StartOffset == 0);
    // i.
    addJump(index, ref);
    // j.
    if (needLine || State.Descent < tm.tmDescent - State.VShift) State.Descent = tm.tmDescent - State.VShift;
    State.X += sz.cx;
    State.NewPara = 0;
    firstPiece = false;
    needLine = true;
  }
  // 6.
  if (ts->Jump && StartOffset == 0) item->JumpId = NextJumpId++;
}
