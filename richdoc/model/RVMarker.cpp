// List marker items: numbering, number texts, the bounded marker-text formatter, the marker
// list, the marker-state record, the marker's RVF record, measuring and painting.
#include "richdoc/model/RVMarker.h"

#include <algorithm>
#include <atomic>
#include <unordered_set>

#include "platform/rtl/Arith.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "richdoc/model/RVFMisc.h"
#include "richdoc/model/RVUni.h"

// =========================================================================================
// Number texts and the marker-text formatter.

std::string RVListNumberText(int32_t N, TRVListType ListType) {
  // Decimal types print the plain integer, including zero and negatives. A zero or negative N
  // gives an empty alphabetic text and "?" in Roman, and any other type gives an empty text.
  switch (ListType) {
  case rvlstDecimal:
  case rvlstImageListCounter: return plat::IntToStr(N);
  case rvlstLowerAlpha:
  case rvlstUpperAlpha: {
    // Bijective base 26: 1 -> a, 26 -> z, 27 -> aa.
    std::string r;
    const char base = ListType == rvlstLowerAlpha ? 'a' : 'A';
    // N is widened to 64 bits before the loop. For 28, the loop takes 27 % 26 = 1, giving 'b',
    // then n = 1 gives 'a', so the text is "ab".
    int64_t n = N;
    while (n > 0) {
      r.insert(r.begin(), static_cast<char>(base + (n - 1) % 26));
      n = (n - 1) / 26;
    }
    return r;
  }
  case rvlstLowerRoman:
  case rvlstUpperRoman: {
    if (N <= 0) return "?";
    static constexpr struct {
      int32_t Value;
      const char *Text;
    } Table[] = {{1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"}, {50, "L"},
                 {40, "XL"},  {10, "X"},   {9, "IX"},  {5, "V"},    {4, "IV"},  {1, "I"}};
    std::string r;
    int32_t n = N;
    // There is no upper limit, but the run of thousands is cut so that a huge number
    // cannot make a huge text.
    const int32_t thousands = n / 1000;
    // For 3999 the run is "MMM", n drops to 999, and the table adds "CM", "XC" and "IX".
    r.append(static_cast<size_t>(std::min<int32_t>(thousands, RVMaxMarkerTextLength)), 'M');
    n -= thousands * 1000;
    for (const auto &e : Table)
      while (n >= e.Value) {
        r += e.Text;
        n -= e.Value;
      }
    // The text is built in capitals and lowered at the end, so one table serves both cases.
    if (ListType == rvlstLowerRoman) r = plat::AsciiLower(r);
    return r;
  }
  default: return {};
  }
}

namespace {

// Reads decimal digits at Fmt[i]; the value saturates far beyond any cap that applies.
bool ReadFormatNumber(std::string_view Fmt, size_t &i, int64_t &Value) {
  // Without a digit at Fmt[i], it returns false and leaves both i and Value untouched. Extra
  // digits are still consumed, so "%99999999999s" still ends at the 's'.
  if (i >= Fmt.size() || Fmt[i] < '0' || Fmt[i] > '9') return false;
  Value = 0;
  while (i < Fmt.size() && Fmt[i] >= '0' && Fmt[i] <= '9') {
    if (Value < 1000000000) Value = Value * 10 + (Fmt[i] - '0');
    ++i;
  }
  return true;
}

} // namespace

// Formats a subset of %s placeholders: "%%" gives '%', "%1:s" takes Args[1], "%-4s" pads on the
// right to four characters, and "%.2s" keeps the first two bytes. With Args {"1", "2"},
// "%0:s.%1:s" gives "1.2". The loop stops once the output reaches RVMaxMarkerTextLength, and the
// final resize trims whatever the last argument carried past it, so the result never exceeds that
// length.
std::string RVFormatMarkerText(std::string_view Fmt, std::span<const std::string> Args) {
  std::string out;
  size_t next = 0; // the argument a placeholder without an index takes
  size_t i = 0;
  const size_t n = Fmt.size();
  while (i < n && out.size() < RVMaxMarkerTextLength) {
    const char c = Fmt[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    const size_t start = i++;
    if (i < n && Fmt[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // %[index:][-][width][.precision]s
    int64_t index = -1, width = -1, precision = -1, v = 0;
    bool leftAlign = false, valid = true;
    // A leading number is the index only when ':' follows it. Otherwise it is the width and no '-'
    // is looked for, so "%5-s" is not a placeholder and is copied as written.
    if (ReadFormatNumber(Fmt, i, v)) {
      if (i < n && Fmt[i] == ':') {
        index = v;
        ++i;
      } else {
        width = v;
      }
    }
    if (width < 0) {
      if (i < n && Fmt[i] == '-') {
        leftAlign = true;
        ++i;
      }
      if (ReadFormatNumber(Fmt, i, v)) width = v;
    }
    if (i < n && Fmt[i] == '.') {
      ++i;
      // A '.' without digits means precision 0, so "%.s" inserts nothing from its argument.
      precision = ReadFormatNumber(Fmt, i, v) ? v : 0;
    }
    if (i >= n || (Fmt[i] != 's' && Fmt[i] != 'S')) valid = false;
    // Unindexed placeholders take the argument after the last one used, so "%1:s%s" takes Args[1]
    // and then Args[2].
    const size_t argNo = index >= 0 ? static_cast<size_t>(index) : next;
    if (argNo >= Args.size()) valid = false;
    if (!valid) {
      // Anything but a string placeholder over an existing argument stays as written.
      const size_t end = std::min(n, i + 1);
      out.append(Fmt.substr(start, end - start));
      i = end;
      continue;
    }
    ++i;
    next = argNo + 1;
    std::string_view arg = Args[argNo];
    if (precision >= 0 && arg.size() > static_cast<uint64_t>(precision))
      arg = arg.substr(0, static_cast<size_t>(precision));
    // Width is capped at RVMaxMarkerFormatWidth. Padding is computed only when width > 0, so the
    // -1 meaning no width adds nothing, and "%3s" with "a" gives "  a".
    const size_t w = static_cast<size_t>(std::min<int64_t>(width, RVMaxMarkerFormatWidth));
    const size_t pad = width > 0 && w > arg.size() ? w - arg.size() : 0;
    if (!leftAlign) out.append(pad, ' ');
    out.append(arg);
    if (leftAlign) out.append(pad, ' ');
  }
  if (out.size() > RVMaxMarkerTextLength) out.resize(RVMaxMarkerTextLength);
  return out;
}

// =========================================================================================
// Level lookup.

TRVListLevel *FindListLevel(const TRVStyle *Style, int32_t ListNo, int32_t LevelNo) {
  // Returns null for a missing style, a negative number, a list number past the list styles, or a
  // list without levels. A level number past the last level is clamped to it, so level 7 of a
  // three-level list gives level 2.
  if (!Style || ListNo < 0 || LevelNo < 0) return nullptr;
  TRVListInfos *lists = Style->ListStyles();
  // A list number beyond the list styles (damaged or mismatched document) has no level.
  if (!lists || ListNo >= lists->Count()) return nullptr;
  const TRVListLevelCollection &levels = lists->Items(ListNo)->Levels();
  if (levels.Count() == 0) return nullptr;
  return levels.Items(std::min(LevelNo, levels.Count() - 1));
}

namespace {

// The counter is process-wide and atomic. Pre-increment makes the first serial 1, so the 0 that
// UpdateMarkerText stores when no lower marker exists matches no marker made through this counter.
uint64_t NextMarkerSerial() {
  static std::atomic<uint64_t> Counter{0};
  return ++Counter;
}

// The position a marker's lower link points at, or -1 for none; -2 when the link cannot be
// trusted (never made, made for another list or level, or its marker moved or is gone).
int32_t TrustedLowerLink(const TRVMarkerList &List, const TRVMarkerItemInfo &P, int32_t PIndex) {
  // LowerLink is trusted only while all of these hold: it was made for P's current list and level,
  // it points before P, and that slot still holds the same marker (same Serial) in that list at a
  // lower, non-negative level.
  const auto &k = P.LowerLink;
  if (!k.Known || k.ListNo != P.ListNo || k.Level != P.Level) return -2;
  if (k.Index < 0) return -1;
  if (k.Index >= PIndex) return -2;
  const TRVMarkerItemInfo *q = List.Items(k.Index);
  if (q->Serial != k.Serial || q->ListNo != P.ListNo || q->Level < 0 || q->Level >= P.Level) return -2;
  return k.Index;
}

// The nearest marker before position Index of List with ListNo and a level below Below, or -1.
// A marker met on the way at Below or higher lets the search jump to its own lower link:
// everything between the two stands at its level or higher.
int32_t FindLowerMarker(const TRVMarkerList &List, int32_t Index, int32_t ListNo, int32_t Below) {
  // Starting at min(Index, Count) - 1 lets Index = Count search the whole list from its end.
  // Markers of other lists or without a level are stepped over one at a time. A trusted link of -1
  // sets j to -1 and ends the search with -1, since that marker already knew nothing lower stands
  // before it.
  int32_t j = std::min(Index, List.Count()) - 1;
  while (j >= 0) {
    const TRVMarkerItemInfo *p = List.Items(j);
    if (p->ListNo != ListNo || p->Level < 0) {
      --j;
      continue;
    }
    if (p->Level < Below) return j;
    const int32_t link = TrustedLowerLink(List, *p, j);
    j = link == -2 ? j - 1 : link;
  }
  return -1;
}

// Text markers are the bullet and every type from rvlstDecimal through rvlstUpperRoman in
// declaration order.
bool IsTextMarkerType(TRVListType T) { return T == rvlstBullet || (T >= rvlstDecimal && T <= rvlstUpperRoman); }
bool IsImageListType(TRVListType T) { return T == rvlstImageList || T == rvlstImageListCounter; }

// Returns null for no picture object, no graphic, or an empty graphic, so callers measure and draw
// nothing for it.
TGraphic *LevelGraphic(TRVListLevel &Level) {
  if (!Level.HasPictureObject()) return nullptr;
  TGraphic *g = Level.GetPicture()->Graphic();
  return g && !g->Empty() ? g : nullptr;
}

// The level's font on the canvas, with the text styles' override resolution.
void ApplyLevelFont(TCanvas &Canvas, TRVListLevel &Level, const TRVStyle *Style) {
  const TFont &font = *Level.GetFont();
  Canvas.Font().Assign(font);
  const int32_t resolution = Style && Style->TextStyles() ? Style->TextStyles()->PixelsPerInch : 0;
  // Converts points to pixels at the text styles' resolution: 12 pt at 96 pixels per inch gives
  // height -16, the negative value selecting character height as in GDI. With no resolution or a
  // non-positive size, the assigned font's height stays.
  if (resolution != 0 && font.Size() > 0) Canvas.Font().SetHeight(-plat::MulDiv(font.Size(), resolution, 72));
  // Reset so that TextExtent and TextOut measure and place the marker from its top-left corner,
  // without extra spacing left over from earlier text.
  Canvas.SetTextCharacterExtra(0);
  Canvas.SetTextAlign(TA_LEFT | TA_TOP);
}

} // namespace

// =========================================================================================
// The marker item.

TRVMarkerItemInfo::TRVMarkerItemInfo(TCustomRVData *RVData) : TRVRectItemInfo(RVData), Serial(NextMarkerSerial()) {
  ItemOptions &= static_cast<TRVItemFlags>(~rifContinuesPara); // a marker always starts its paragraph
}

// Delegates to the one-argument constructor, so the marker still gets its serial and loses
// rifContinuesPara.
TRVMarkerItemInfo::TRVMarkerItemInfo(TCustomRVData *RVData, int32_t AListNo, int32_t ALevel, int32_t AStartFrom,
                                     bool AReset)
    : TRVMarkerItemInfo(RVData) {
  StyleNo = StyleNoListMarker;
  ListNo = AListNo;
  Level = ALevel;
  StartFrom = AStartFrom;
  Reset = AReset;
}

std::unique_ptr<TRVMarkerItemInfo> TRVMarkerItemInfo::CreateForList(TCustomRVData *RVData, int32_t AListNo,
                                                                    int32_t ALevel, int32_t AStartFrom, bool AReset) {
  return std::make_unique<TRVMarkerItemInfo>(RVData, AListNo, ALevel, AStartFrom, AReset);
}

std::unique_ptr<TCustomRVItemInfo> TRVMarkerItemInfo::CreateInstance(TCustomRVData *RVData) const {
  return std::make_unique<TRVMarkerItemInfo>(RVData);
}

// Builds the argument slots by level. This marker's counter text goes into slot Level. The walk
// then fills each lower slot with the counter of the nearest earlier marker of that level, or with
// the level's StartFrom when no such marker stands between. For levels 0, 1 and 2 with counters 1,
// 2 and 3 and format "%0:s.%1:s.%2:s", the text is "1.2.3". Bullets use FormatString as is, and
// types outside rvlstDecimal..rvlstUpperRoman keep an empty text.
void TRVMarkerItemInfo::UpdateMarkerText(const TRVStyle *Style, const TRVMarkerList *List, int32_t Index) {
  MarkerText.clear();
  TRVListLevel *own = GetLevelInfo(Style);
  if (!own) return;
  if (own->ListType == rvlstBullet) {
    MarkerText = own->FormatString;
    return;
  }
  if (own->ListType < rvlstDecimal || own->ListType > rvlstUpperRoman) return;

  std::vector<std::string> args(RVMarkerArgCount);
  // A Level at or past RVMarkerArgCount places nothing in the slots.
  if (Level < RVMarkerArgCount) args[static_cast<size_t>(Level)] = RVListNumberText(Counter, own->ListType);
  // With legal-style numbering, the earlier levels' alphabetic and Roman counters are shown as
  // decimal; this marker's own counter keeps its type.
  const bool legal = own->Options.Contains(rvloLegalStyleNumbering);

  // Walk up through the nearest earlier markers of lower levels.
  const TRVMarkerItemInfo *cur = this;
  const TRVMarkerList *curList = List && Index >= 0 && Index < List->Count() ? List : nullptr;
  int32_t curIndex = curList ? Index : 0;
  // LowerLink is recorded only when Index really holds this marker in List. A cached link is thus
  // made only from this marker's own position, together with the found marker's serial for later
  // trust checks.
  const bool ownList = curList && curList->Items(Index) == this;
  std::vector<const TRVMarkerList *> visited;
  while (cur->Level > 0) {
    const TRVMarkerItemInfo *found = nullptr;
    if (curList) {
      const int32_t f = FindLowerMarker(*curList, curIndex, ListNo, cur->Level);
      if (cur == this && ownList) LowerLink = {true, f, f >= 0 ? curList->Items(f)->Serial : 0, ListNo, Level};
      if (f >= 0) {
        found = curList->Items(f);
        curIndex = f;
      }
    }
    // Not in this list: the markers that precede it, from their end; a chain that comes back
    // to a list already searched ends the search.
    for (const TRVMarkerList *l = curList; !found && l;) {
      visited.push_back(l);
      l = l->PrevMarkerList;
      // visited holds every list searched, so a PrevMarkerList chain that loops back ends instead
      // of cycling.
      if (!l || std::find(visited.begin(), visited.end(), l) != visited.end()) break;
      const int32_t f = FindLowerMarker(*l, l->Count(), ListNo, cur->Level);
      if (f >= 0) {
        found = l->Items(f);
        curList = l;
        curIndex = f;
      }
    }
    // Slots strictly between the found marker's level and cur's level had no marker in between, so
    // they get their level's StartFrom. With nothing found, every slot below cur is filled this
    // way. The 64-bit bounds keep Level - 1 and Level + 1 from overflowing.
    const int64_t low = found ? int64_t(found->Level) + 1 : 0;
    for (int64_t j = std::min<int64_t>(int64_t(cur->Level) - 1, RVMarkerArgCount - 1); j >= low; --j) {
      const TRVListLevel *lj = FindListLevel(Style, ListNo, static_cast<int32_t>(j));
      args[static_cast<size_t>(j)] = lj ? RVListNumberText(lj->StartFrom, lj->ListType) : std::string();
    }
    if (!found) break;
    if (found->Level < RVMarkerArgCount) {
      const TRVListLevel *lf = FindListLevel(Style, ListNo, found->Level);
      // A level without style data counts as a bullet, which RVListNumberText turns into an empty
      // text.
      TRVListType t = lf ? lf->ListType : rvlstBullet;
      if (legal && t >= rvlstLowerAlpha && t <= rvlstUpperRoman) t = rvlstDecimal;
      args[static_cast<size_t>(found->Level)] = RVListNumberText(found->Counter, t);
    }
    // Each step moves to a strictly lower level, so the walk ends at level 0 or when nothing lower
    // is found.
    cur = found;
  }
  MarkerText = RVFormatMarkerText(own->FormatString, args);
}

// Images take the level's picture or image-list size, converted to device pixels when Scale is
// given; text types set the canvas font and measure the text. The content is split around the
// marker position by alignment. A right-aligned marker lies wholly left of it, a centred 7-pixel
// marker puts 4 pixels left and 3 right, and any other lies wholly right. MinWidth is the distance
// to the text, FirstIndent + LeftIndent - MarkerIndent, so 10 + 20 - 5 gives 25.
TRVMarkerItemInfo::TMarkerSize TRVMarkerItemInfo::CalcMarkerSize(TCanvas &Canvas, TCustomRVData *RVData,
                                                                 const TRVDeviceScale *Scale) const {
  TMarkerSize r;
  if (ListNo < 0 || Level < 0) return r;
  const TRVStyle *style = RVData ? RVData->GetRVStyle() : nullptr;
  TRVListLevel *lvl = GetLevelInfo(style);
  if (!lvl) return r;
  int32_t w = 0, h = 0, d = 0;
  switch (lvl->ListType) {
  case rvlstPicture:
  case rvlstImageList:
  case rvlstImageListCounter:
    w = GetImageWidth(style);
    h = GetImageHeight(style);
    if (Scale) {
      w = RVClampSize(ScreenToDeviceX(w, *Scale));
      h = RVClampSize(ScreenToDeviceY(h, *Scale));
    }
    break;
  case rvlstUnicodeBullet: {
    ApplyLevelFont(Canvas, *lvl, style);
    const TSize ext = Canvas.TextExtent(std::u16string_view(lvl->FormatStringW));
    w = ext.cx;
    h = ext.cy;
    d = Canvas.GetTextMetrics().tmDescent;
    break;
  }
  default: {
    ApplyLevelFont(Canvas, *lvl, style);
    const TSize ext = Canvas.TextExtent(std::string_view(MarkerText));
    w = ext.cx;
    h = ext.cy;
    d = Canvas.GetTextMetrics().tmDescent;
    break;
  }
  }
  // Sizes from style data are kept within what layout arithmetic accepts.
  r.ContentWidth = RVClampSize(w);
  r.Height = RVClampSize(h);
  r.Descent = RVClampSize(d);
  switch (lvl->MarkerAlignment) {
  case rvmaRight: r.LeftPart = r.ContentWidth; break;
  case rvmaCenter:
    r.RightPart = r.ContentWidth / 2;
    r.LeftPart = r.ContentWidth - r.RightPart;
    break;
  default: r.RightPart = r.ContentWidth; break;
  }
  int32_t minW = RVClampOffset(int64_t(lvl->FirstIndent) + lvl->LeftIndent - lvl->MarkerIndent);
  if (Scale) minW = RVClampOffset(ScreenToDeviceX(minW, *Scale));
  r.MinWidth = minW;
  return r;
}

// Without a canvas nothing can be measured, so 0 is returned. Otherwise the result is the part
// right of the marker position, widened to MinWidth.
int32_t TRVMarkerItemInfo::GetMinWidth(const TRVDeviceScale *Scale, TCanvas *Canvas, TCustomRVData *RVData) {
  if (!Canvas) return 0;
  const TMarkerSize s = CalcMarkerSize(*Canvas, RVData, Scale);
  return std::max(s.RightPart, s.MinWidth);
}

bool TRVMarkerItemInfo::QueryTrait(TRVItemTrait Trait) const {
  // Measuring and drawing replace the canvas font through ApplyLevelFont, hence
  // rvitChangesCanvasFont.
  if (Trait == rvitChangesCanvasFont || Trait == rvitTextIsUnicode) return true;
  return TRVRectItemInfo::QueryTrait(Trait);
}

bool TRVMarkerItemInfo::QueryStyleTrait(TRVItemStyleTrait Trait, TRVStyle *Style) const {
  if (Trait == rvstWidthFollows) return true;
  // Image-list markers always print through a bitmap, and picture markers do unless their graphic
  // is a metafile. A picture level with no graphic also answers true, and text markers answer
  // false.
  if (Trait == rvstPrintAsBitmap) {
    TRVListLevel *lvl = Level < 0 ? nullptr : GetLevelInfo(Style);
    if (!lvl) return false;
    if (IsImageListType(lvl->ListType)) return true;
    if (lvl->ListType == rvlstPicture) {
      const TGraphic *g = lvl->HasPictureObject() ? lvl->GetPicture()->Graphic() : nullptr;
      return !g || g->ClassName() != "TMetafile";
    }
    return false;
  }
  return TRVRectItemInfo::QueryStyleTrait(Trait, Style);
}

// Width is LeftPart + max(RightPart, MinWidth). A left-aligned 12-pixel text with MinWidth 25
// takes 25 with XOffset 0. A right-aligned one takes 12 + 25 = 37 with XOffset -12, so it starts
// left of the position. Right-to-left paragraphs mirror this: XOffset is LeftPart, and SpaceExtra
// holds the slack that Paint and Print add to X to push the content right. A DryRun fills only
// DrawItem and the outputs and leaves the item's own size fields alone.
void TRVMarkerItemInfo::MeasureItem(TRVDrawLineInfo &DrawItem, int32_t, bool DryRun, TCanvas &Canvas,
                                    TCustomRVData *RVData, const TRVDeviceScale *Scale, int32_t &XOffset,
                                    int32_t &ADescent) {
  const TMarkerSize s = CalcMarkerSize(Canvas, RVData, Scale);
  const int32_t right = std::max(s.RightPart, s.MinWidth);
  DrawItem.Width = s.LeftPart + right;
  DrawItem.Height = s.Height;
  ADescent = s.Descent;
  if (RVData && RVData->ParaBiDiMode(ParaNo) == rvbdRightToLeft) {
    XOffset = s.LeftPart;
    DrawItem.SpaceExtra = s.LeftPart + right - s.ContentWidth;
  } else {
    XOffset = -s.LeftPart;
    DrawItem.SpaceExtra = 0;
  }
  if (!DryRun) {
    Width = DrawItem.Width;
    Height = DrawItem.Height;
    Descent = ADescent;
    DrawOffset = XOffset;
  }
}

void TRVMarkerItemInfo::DrawMarker(TCanvas &Canvas, int32_t X, int32_t Y, TRVColorMode ColorMode, const TRVStyle &Style,
                                   const TRVDeviceScale *Scale) const {
  // Draws nothing for a marker with no list or level, or whose level is missing.
  if (ListNo < 0 || Level < 0) return;
  TRVListLevel *lvl = GetLevelInfo(&Style);
  if (!lvl) return;
  switch (lvl->ListType) {
  case rvlstPicture:
    if (TGraphic *g = LevelGraphic(*lvl)) {
      if (Scale) DrawGraphicScaled(Canvas, X, Y, true, *g, *Scale, -1, -1);
      else Canvas.Draw(X, Y, *g);
    }
    break;
  case rvlstImageList:
  case rvlstImageListCounter: {
    TCustomImageList *il = lvl->ImageList;
    if (!il) break;
    const int32_t index = lvl->ListType == rvlstImageListCounter
                              ? plat::WrapAdd32(lvl->ImageIndex, plat::WrapSub32(Counter, 1))
                              : lvl->ImageIndex;
    if (index < 0 || index >= il->Count()) break;
    if (Scale) {
      // When a scale is given, the image is stretched to its device size. If no bitmap comes back,
      // the unscaled DrawEx below is used instead.
      if (std::unique_ptr<TBitmap> bmp = il->GetBitmap(index)) {
        const TRect r{X, Y, X + RVClampSize(ScreenToDeviceX(il->Width(), *Scale)),
                      Y + RVClampSize(ScreenToDeviceY(il->Height(), *Scale))};
        Canvas.StretchDraw(r, *bmp);
        break;
      }
    }
    il->DrawEx(Canvas, index, X, Y, CLR_NONE, CLR_NONE, ILD_TRANSPARENT);
    break;
  }
  default:
    ApplyLevelFont(Canvas, *lvl, &Style);
    // The level font's colour is adjusted for the colour mode, and a clear brush leaves the
    // background unpainted behind the text.
    Canvas.Font().SetColor(ForeColorForMode(lvl->GetFont()->Color(), ColorMode));
    Canvas.Brush().Style = bsClear;
    if (lvl->ListType == rvlstUnicodeBullet) Canvas.TextOut(X, Y, std::u16string_view(lvl->FormatStringW));
    else Canvas.TextOut(X, Y, std::string_view(MarkerText));
    break;
  }
}

void TRVMarkerItemInfo::Paint(int32_t X, int32_t Y, TCanvas &Canvas, TRVItemDrawStates, TRVStyle &Style,
                              TRVDrawLineInfo &DrawItem) {
  // Screen painting uses no scale and full colour, shifted by the SpaceExtra that MeasureItem set
  // for right-to-left paragraphs.
  DrawMarker(Canvas, X + DrawItem.SpaceExtra, Y, rvcmColor, Style, nullptr);
}

bool TRVMarkerItemInfo::PrintToBitmap(TBitmap &Bitmap, bool, TRVColorMode ColorMode, int32_t,
                                      TRVDrawLineInfo *PrintInfo, TCustomRVData *RVData) {
  // Draws at the bitmap's top, shifted by SpaceExtra when PrintInfo is given. With no style
  // nothing is drawn, yet true is still returned.
  if (const TRVStyle *style = RVData ? RVData->GetRVStyle() : nullptr)
    DrawMarker(Bitmap.Canvas(), PrintInfo ? PrintInfo->SpaceExtra : 0, 0, ColorMode, *style, nullptr);
  return true;
}

void TRVMarkerItemInfo::Print(TCanvas &Canvas, int32_t X, int32_t Y, int32_t, TRVColorMode ColorMode,
                              TRVDrawLineInfo *DrawItem, TCustomRVData *RVData, const TRVDeviceScale &Scale) {
  // Printing passes Scale, so pictures and image lists are sized in device pixels.
  if (const TRVStyle *style = RVData ? RVData->GetRVStyle() : nullptr)
    DrawMarker(Canvas, X + (DrawItem ? DrawItem->SpaceExtra : 0), Y, ColorMode, *style, &Scale);
}

int32_t TRVMarkerItemInfo::GetImageWidth(const TRVStyle *Style) const {
  // Returns 0 for a missing level, a text type, an empty picture, or a missing image list;
  // GetImageHeight mirrors this rule.
  TRVListLevel *lvl = Level < 0 ? nullptr : GetLevelInfo(Style);
  if (!lvl) return 0;
  if (lvl->ListType == rvlstPicture) {
    TGraphic *g = LevelGraphic(*lvl);
    return g ? RVClampSize(g->Width()) : 0;
  }
  if (IsImageListType(lvl->ListType)) return lvl->ImageList ? RVClampSize(lvl->ImageList->Width()) : 0;
  return 0;
}

int32_t TRVMarkerItemInfo::GetImageHeight(const TRVStyle *Style) const {
  TRVListLevel *lvl = Level < 0 ? nullptr : GetLevelInfo(Style);
  if (!lvl) return 0;
  if (lvl->ListType == rvlstPicture) {
    TGraphic *g = LevelGraphic(*lvl);
    return g ? RVClampSize(g->Height()) : 0;
  }
  if (IsImageListType(lvl->ListType)) return lvl->ImageList ? RVClampSize(lvl->ImageList->Height()) : 0;
  return 0;
}

// ---- RVF ----

std::string TRVMarkerItemInfo::GetRvfHeaderExtras(TCustomRVData *) const {
  // Writes four space-separated numbers (list, level, start and reset flag), e.g. "2 1 1 0";
  // ReadRvfHeaderExtras reads them back in this order.
  return plat::IntToStr(ListNo) + " " + plat::IntToStr(Level) + " " + plat::IntToStr(StartFrom) + " " +
         (Reset ? "1" : "0");
}

bool TRVMarkerItemInfo::ReadRvfHeaderExtras(std::string_view &Cursor, TCustomRVData *) {
  int32_t listNo = 0, level = 0, startFrom = 0, reset = 0;
  // Fields change only after all four numbers parse, so a failed read leaves the marker's values
  // as they were.
  if (!ParseRvfNumber(Cursor, listNo) || !ParseRvfNumber(Cursor, level) || !ParseRvfNumber(Cursor, startFrom) ||
      !ParseRvfNumber(Cursor, reset))
    return false;
  ListNo = listNo;
  Level = level;
  StartFrom = startFrom;
  Reset = reset != 0;
  return true;
}

void TRVMarkerItemInfo::WriteRvf(TStream &Stream, TCustomRVData *RVData, int32_t, int32_t ParaNoToWrite,
                                 const std::string &, bool, TRVStoreSubRVData *) {
  // Markers ignore forced continuation: a marker always starts its paragraph.
  WriteRvfHeader(Stream, RVData, GetExtraPropertyCount(), ParaNoToWrite, rvfbtText, false);
  WriteExtraProperties(Stream);
}

// The count written into the header must match the lines WriteExtraProperties emits, so both add
// the NoHTMLImageSize line under the same condition.
int32_t TRVMarkerItemInfo::GetExtraPropertyCount() const {
  return TRVRectItemInfo::GetExtraPropertyCount() + (NoHTMLImageSize ? 1 : 0);
}

void TRVMarkerItemInfo::WriteExtraProperties(TStream &Stream) const {
  TRVRectItemInfo::WriteExtraProperties(Stream);
  if (NoHTMLImageSize) WriteIntPropertyLine(Stream, rvepNoHTMLImageSize, 1);
}

bool TRVMarkerItemInfo::SetIntProperty(TRVItemIntProperty Prop, int32_t Value) {
  if (Prop == rvepNoHTMLImageSize) {
    NoHTMLImageSize = Value != 0;
    return true;
  }
  return TRVRectItemInfo::SetIntProperty(Prop, Value);
}

bool TRVMarkerItemInfo::GetIntProperty(TRVItemIntProperty Prop, int32_t &Value) const {
  if (Prop == rvepNoHTMLImageSize) {
    Value = NoHTMLImageSize ? 1 : 0;
    return true;
  }
  return TRVRectItemInfo::GetIntProperty(Prop, Value);
}

void TRVMarkerItemInfo::AssignItemProperties(const TCustomRVItemInfo &Source) {
  // Marker fields are copied only from another marker, while base properties are assigned for any
  // source. Counter, serial and list position are not copied.
  if (auto *s = dynamic_cast<const TRVMarkerItemInfo *>(&Source)) {
    ListNo = s->ListNo;
    Level = s->Level;
    StartFrom = s->StartFrom;
    Reset = s->Reset;
    NoHTMLImageSize = s->NoHTMLImageSize;
  }
  TRVRectItemInfo::AssignItemProperties(Source);
}

// ---- plain text ----

std::string TRVMarkerItemInfo::SaveText(TCustomRVData *RVData, int32_t, int32_t, bool Unicode) const {
  // Produces the marker's plain text followed by a space, in the system code page or, when Unicode
  // is set, as UTF-16 little-endian bytes. Levels of other types give "* ", and a missing level
  // gives an empty text.
  const TRVStyle *style = RVData ? RVData->GetRVStyle() : nullptr;
  TRVListLevel *lvl = Level < 0 ? nullptr : GetLevelInfo(style);
  if (!lvl) return {};
  const int cp = plat::SystemCodePage();
  std::string ansi;
  if (lvl->ListType == rvlstUnicodeBullet) {
    // In Unicode mode the bullet is written directly, with no round trip through the code page.
    if (Unicode) return plat::Utf16ToLEBytes(lvl->FormatStringW + u" ");
    // Per character, so that a '?' standing for a character the code page lacks can be told
    // from a real '?'.
    const std::u16string &w = lvl->FormatStringW;
    for (size_t i = 0; i < w.size();) {
      size_t n = 1;
      // A high surrogate followed by a low one is converted as one character, so a pair is never
      // split.
      if (w[i] >= 0xD800 && w[i] < 0xDC00 && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] < 0xE000) n = 2;
      const std::u16string_view ch(w.data() + i, n);
      bool usedDefault = false;
      const std::string a = plat::UnicodeToCodePage(cp, ch, &usedDefault);
      // A character the code page lacks becomes '*', while a real '?' passes through.
      ansi += usedDefault && ch != u"?" ? std::string("*") : a;
      i += n;
    }
    ansi += ' ';
  } else if (IsTextMarkerType(lvl->ListType)) {
    if (plat::SameTextAscii(lvl->GetFont()->Name(), "Symbol")) {
      // For the Symbol font, the listed byte values become '*' or the ASCII sequences shown, and
      // all other bytes pass through.
      for (const char c : MarkerText) {
        switch (static_cast<uint8_t>(c)) {
        case 0xA7:
        case 0xA8:
        case 0xA9:
        case 0xAA:
        case 0xB7:
        case 0xD7:
        case 0xE0: ansi += '*'; break;
        case 0xDB: ansi += "<=>"; break;
        case 0xDC: ansi += "<="; break;
        case 0xDE: ansi += "=>"; break;
        case 0xAB: ansi += "<->"; break;
        case 0xAC: ansi += "<-"; break;
        case 0xAE: ansi += "->"; break;
        default: ansi += c; break;
        }
      }
    } else {
      ansi = MarkerText;
    }
    ansi += ' ';
  } else {
    ansi = "* ";
  }
  // The code-page text is widened back to UTF-16, so both modes carry the same characters.
  if (Unicode) return plat::Utf16ToLEBytes(plat::CodePageToUnicode(cp, ansi));
  return ansi;
}

// ---- list bookkeeping ----

void TRVMarkerItemInfo::BeforeMoveToUndo(int32_t ItemNo, TCustomRVData *RVData) {
  TRVRectItemInfo::BeforeMoveToUndo(ItemNo, RVData);
  // The marker leaves the marker list while it sits in undo; AfterMoveFromUndo adds it back at its
  // item number when it returns.
  if (RVData) RVData->RemoveMarkerFromList(this, false);
}

void TRVMarkerItemInfo::AfterMoveFromUndo(int32_t ItemNo, TCustomRVData *RVData) {
  TRVRectItemInfo::AfterMoveFromUndo(ItemNo, RVData);
  if (RVData) RVData->AddMarkerToList(ItemNo);
}

void TRVMarkerItemInfo::MarkUsedStyles(TRVDeleteUnusedStylesData &Data) const {
  TRVRectItemInfo::MarkUsedStyles(Data);
  // The list style is marked only when list styles take part, and RenumberStyles maps ListNo under
  // the same condition, so both calls must see the same Data.
  if (Data.Lists && ListNo >= 0) TRVDeleteUnusedStylesData::Mark(Data.UsedListStyles, ListNo);
}

void TRVMarkerItemInfo::RenumberStyles(const TRVDeleteUnusedStylesData &Data) {
  TRVRectItemInfo::RenumberStyles(Data);
  if (Data.Lists && ListNo >= 0) ListNo = TRVDeleteUnusedStylesData::NewNo(Data.UsedListStyles, ListNo);
}

// =========================================================================================
// The marker list.

TRVMarkerList::~TRVMarkerList() = default;

uint64_t &TRVMarkerList::WorkSteps() {
  // Keeps a thread-local count of elements touched by list scans and index refreshes. Each thread
  // has its own total, and this file only ever adds to it.
  thread_local uint64_t steps = 0;
  return steps;
}

void TRVMarkerList::RefreshIndexes(int32_t From) {
  From = std::max(From, 0);
  if (From < Count()) WorkSteps() += static_cast<uint64_t>(Count() - From);
  // Restores FItems[i]->ListIndex == i from From on; positions before From did not move.
  for (int32_t i = From; i < Count(); ++i) FItems[static_cast<size_t>(i)]->ListIndex = i;
}

void TRVMarkerList::Add(TRVMarkerItemInfo *Marker) {
  FItems.push_back(Marker);
  // Appending moves no other marker, so only the new index is set.
  Marker->ListIndex = Count() - 1;
}

void TRVMarkerList::Insert(int32_t I, TRVMarkerItemInfo *Marker) {
  // Positions outside 0..Count are clamped, so the marker always lands in the list.
  I = std::clamp(I, 0, Count());
  FItems.insert(FItems.begin() + I, Marker);
  RefreshIndexes(I);
}

void TRVMarkerList::InsertMarkers(int32_t Pos, std::span<TRVMarkerItemInfo *const> Markers) {
  if (Markers.empty()) return;
  Pos = std::clamp(Pos, 0, Count());
  FItems.insert(FItems.begin() + Pos, Markers.begin(), Markers.end());
  RefreshIndexes(Pos);
}

void TRVMarkerList::Delete(int32_t I) {
  if (I < 0 || I >= Count()) return;
  // A ListIndex of -1 lets IndexOfMarker report a removed marker without searching.
  FItems[static_cast<size_t>(I)]->ListIndex = -1;
  FItems.erase(FItems.begin() + I);
  RefreshIndexes(I);
}

int32_t TRVMarkerList::Remove(TRVMarkerItemInfo *Marker) {
  const int32_t i = IndexOfMarker(Marker);
  // Delete ignores -1, so removing an absent marker changes nothing and returns -1.
  Delete(i);
  return i;
}

// Markers whose cached ListIndex is right are blanked at once; the rest go into a set and are
// found by one scan of the list. The blanks are then squeezed out from the lowest removed position
// with a single index refresh. A null marker, one with ListIndex < 0, or a repeated one (its
// ListIndex already -1) is skipped. Returns the lowest removed position, or -1 when nothing was
// removed.
int32_t TRVMarkerList::RemoveMarkers(std::span<TRVMarkerItemInfo *const> Markers) {
  int32_t first = Count();
  std::unordered_set<const TRVMarkerItemInfo *> elsewhere; // a stale ListIndex: found by one pass
  for (TRVMarkerItemInfo *m : Markers) {
    if (!m || m->ListIndex < 0) continue;
    const int32_t i = m->ListIndex;
    if (i < Count() && FItems[static_cast<size_t>(i)] == m) {
      FItems[static_cast<size_t>(i)] = nullptr;
      m->ListIndex = -1;
      first = std::min(first, i);
    } else {
      elsewhere.insert(m);
    }
  }
  WorkSteps() += Markers.size();
  if (!elsewhere.empty()) {
    WorkSteps() += FItems.size();
    for (int32_t i = 0; i < Count(); ++i) {
      TRVMarkerItemInfo *&slot = FItems[static_cast<size_t>(i)];
      if (slot && elsewhere.count(slot)) {
        slot->ListIndex = -1;
        slot = nullptr;
        first = std::min(first, i);
      }
    }
  }
  if (first == Count()) return -1;
  FItems.erase(std::remove(FItems.begin() + first, FItems.end(), nullptr), FItems.end());
  RefreshIndexes(first);
  return first;
}

void TRVMarkerList::Clear() {
  // ListIndex values are reset before FOwned is cleared, while the owned markers still exist.
  for (TRVMarkerItemInfo *m : FItems) m->ListIndex = -1;
  FItems.clear();
  FOwned.clear();
}

int32_t TRVMarkerList::IndexOfMarker(TRVMarkerItemInfo *Marker) const {
  if (!Marker) return -1;
  const int32_t cached = Marker->ListIndex;
  // A negative ListIndex is taken as not in the list, without searching.
  if (cached < 0) return -1;
  if (cached < Count() && FItems[static_cast<size_t>(cached)] == Marker) return cached;
  WorkSteps() += FItems.size();
  const auto it = std::find(FItems.begin(), FItems.end(), Marker);
  if (it == FItems.end()) return -1;
  // A stale cache costs one linear scan and is then repaired; a marker not found keeps its old
  // ListIndex.
  Marker->ListIndex = static_cast<int32_t>(it - FItems.begin());
  return Marker->ListIndex;
}

int32_t TRVMarkerList::InsertAfter(TRVMarkerItemInfo *Marker, TRVMarkerItemInfo *After) {
  const int32_t pos = IndexOfMarker(After) + 1; // 0 when After is null or not here
  Insert(pos, Marker);
  return pos;
}

void TRVMarkerList::Renumber(int32_t From, const TRVStyle *Style) {
  // Renumbers, from From on, every marker of the list that the marker at From belongs to.
  if (From < 0 || From >= Count()) return;
  const int32_t listNo = Items(From)->ListNo;
  if (listNo < 0) return;
  RenumberList(From, listNo, Style);
}

void TRVMarkerList::RenumberList(int32_t From, int32_t ListNo, const TRVStyle *Style) {
  if (ListNo < 0) return;
  // Runs front to back because RenumberAt reads the Counter of earlier markers, which must already
  // be current.
  for (int32_t i = std::max(From, 0); i < Count(); ++i)
    if (Items(i)->ListNo == ListNo) RenumberAt(i, Style);
}

void TRVMarkerList::RenumberLists(int32_t From, std::span<const int32_t> ListNos, const TRVStyle *Style) {
  if (ListNos.empty()) return;
  for (int32_t i = std::max(From, 0); i < Count(); ++i) {
    const int32_t listNo = Items(i)->ListNo;
    // binary_search requires ListNos to be sorted ascending.
    if (listNo >= 0 && std::binary_search(ListNos.begin(), ListNos.end(), listNo)) RenumberAt(i, Style);
  }
}

// Applies the counter rules, with the level's StartFrom as start. A resetting marker takes its own
// StartFrom. Otherwise the scan goes back to the nearest marker of the same list at the same level
// and adds 1. A lower-level marker met first restarts at start when the level has rvloLevelReset,
// and is passed over otherwise. A higher-level marker sets start + 1, which stands unless a
// same-level marker is found further back. E.g. counters [L1 5][L0][this L1] give 1 with
// rvloLevelReset and 6 without.
void TRVMarkerList::RenumberAt(int32_t I, const TRVStyle *Style) {
  TRVMarkerItemInfo *m = Items(I);
  const int32_t ListNo = m->ListNo;
  uint64_t steps = 1;
  if (m->Reset) {
    m->Counter = m->StartFrom;
  } else {
    // A marker without a level (negative Level) counts from 1 and takes no part in the
    // numbering of the others.
    const TRVListLevel *v = m->GetLevelInfo(Style);
    const int32_t start = v ? v->StartFrom : 1;
    const bool levelReset = v && v->Options.Contains(rvloLevelReset);
    int32_t counter = start;
    for (int32_t j = I - 1; j >= 0 && m->Level >= 0;) {
      ++steps;
      const TRVMarkerItemInfo *p = Items(j);
      if (p->ListNo != ListNo || p->Level < 0) {
        --j;
        continue;
      }
      if (p->Level == m->Level) {
        counter = plat::WrapAdd32(p->Counter, 1);
        break;
      }
      if (p->Level < m->Level) {
        if (levelReset) {
          counter = start;
          break;
        }
        --j;
        continue;
      }
      counter = plat::WrapAdd32(start, 1);
      // Everything between p and its lower link is higher than m as well.
      const int32_t link = TrustedLowerLink(*this, *p, j);
      j = link == -2 ? j - 1 : link;
    }
    m->Counter = counter;
  }
  WorkSteps() += steps;
  m->UpdateMarkerText(Style, this, I);
}

void TRVMarkerList::AddOwned(std::unique_ptr<TRVMarkerItemInfo> Marker) {
  // The list both indexes and owns the marker; Clear destroys it.
  Add(Marker.get());
  FOwned.push_back(std::move(Marker));
}

// =========================================================================================
// The marker-state record.

namespace {
// Four 32-bit fields plus one reset byte: 4 * 4 + 1 = 17.
constexpr int64_t MarkerStateEntrySize = 17;
}

// Layout: an optional 32-bit size, a reserved 32-bit word, the count, then count entries of list,
// level, reset byte, start and counter. The list is cleared first, and any failed check or short
// read leaves it empty and returns false. Markers are created owned, with new serials.
bool ReadMarkerState(TRVMarkerList &List, TStream &Stream, TCustomRVData *RVData, bool HasSizePrefix) {
  List.Clear();
  try {
    const int64_t remaining = Stream.Size() - Stream.Position();
    int64_t size = -1;
    if (HasSizePrefix) size = Stream.ReadInt32();
    Stream.ReadInt32(); // reserved
    const int64_t count = Stream.ReadInt32();
    // The header after the position takes 12 bytes with a prefix and 8 without; the rest must hold
    // every entry before any marker is made.
    const int64_t body = remaining - (HasSizePrefix ? 12 : 8);
    if (count < 0 || count * MarkerStateEntrySize > body) return false;
    // A size prefix must equal 8 + 17 * count, e.g. 42 for two markers.
    if (HasSizePrefix && size != 8 + count * MarkerStateEntrySize) return false;
    for (int64_t k = 0; k < count; ++k) {
      const int32_t listNo = Stream.ReadInt32();
      const int32_t level = Stream.ReadInt32();
      const bool reset = Stream.ReadByte() != 0;
      const int32_t startFrom = Stream.ReadInt32();
      const int32_t counter = Stream.ReadInt32();
      auto m = TRVMarkerItemInfo::CreateForList(RVData, listNo, level, startFrom, reset);
      m->Counter = counter;
      List.AddOwned(std::move(m));
    }
  } catch (const EReadError &) {
    List.Clear();
    return false;
  }
  return true;
}

void WriteMarkerState(const TRVMarkerList &List, TStream &Stream, int32_t Count, bool WithSizePrefix) {
  // Count is clamped to 0..List.Count(), and the first Count markers are written. The size prefix
  // follows the same 8 + 17 * Count rule the reader checks.
  Count = std::clamp(Count, 0, List.Count());
  if (WithSizePrefix) Stream.WriteInt32(static_cast<int32_t>(8 + Count * MarkerStateEntrySize));
  Stream.WriteInt32(0);
  Stream.WriteInt32(Count);
  for (int32_t i = 0; i < Count; ++i) {
    const TRVMarkerItemInfo *m = List.Items(i);
    Stream.WriteInt32(m->ListNo);
    Stream.WriteInt32(m->Level);
    Stream.WriteByte(m->Reset ? 1 : 0);
    Stream.WriteInt32(m->StartFrom);
    Stream.WriteInt32(m->Counter);
  }
}

bool ReadMarkerStateRaw(TRVMarkerList &List, std::string_view Bytes, TCustomRVData *RVData) {
  TReadOnlyMemoryStream s(Bytes.data(), Bytes.size());
  // Raw records carry no size prefix and start at the reserved word.
  return ReadMarkerState(List, s, RVData, false);
}

bool ReadMarkerStateHex(TRVMarkerList &List, std::string_view Hex, TCustomRVData *RVData) {
  TMemoryStream s;
  // A bad hex text clears the list too, matching a failed ReadMarkerState.
  if (!HexToStream(Hex, s)) {
    List.Clear();
    return false;
  }
  // Reading starts at the beginning of the decoded bytes.
  s.SetPosition(0);
  return ReadMarkerState(List, s, RVData, false);
}

void WriteMarkerStateHex(const TRVMarkerList &List, TStream &Stream) {
  TMemoryStream s;
  // Writes all markers, without a size prefix, as one RVF line of hex that ReadMarkerStateHex
  // reads back.
  WriteMarkerState(List, s, List.Count(), false);
  WriteRvfLine(Stream, StreamToHex(s));
}

// =========================================================================================
// RTF.

void TRVMarkerItemInfo::SaveRtf(TStream &Stream, TCustomRVData *RVData, int32_t, TRVRtfSaveContext &Context) {
  // The context's style wins over the data's. Picture and image-list markers are written as
  // pictures and return. Text markers go into a \listtext group with the level font, the marker
  // text and a tab, followed by the \ls list number and the \ilvl level, with negative levels
  // written as 0.
  TRVStyle *style = Context.Style ? Context.Style : (RVData ? RVData->GetRVStyle() : nullptr);
  TRVListLevel *level = GetLevelInfo(style);
  if (!level) return;
  switch (level->ListType) {
  case rvlstPicture:
    // The level's picture, at its own size.
    if (level->HasPictureObject() && level->GetPicture()->Graphic())
      WriteRtfPicture(Stream, level->GetPicture()->Graphic(), 0, 0, Context.RTFOptions, Context.TwipsPerPixel);
    return;
  case rvlstImageList:
  case rvlstImageListCounter:
    WriteRtfImageListImage(Stream, level->ImageList,
                           level->ListType == rvlstImageListCounter ? level->ImageIndex + Counter - 1
                                                                    : level->ImageIndex,
                           Context.RTFOptions);
    return;
  default: break;
  }
  Stream.WriteBytes("{\\listtext\\pard\\plain");
  WriteRtfFontCodes(Stream, *level->GetFont(), Context.ColorList, style, Context.FontTable);
  Stream.WriteBytes(" ");
  if (level->ListType == rvlstUnicodeBullet)
    WriteRtfUnicodeText(Stream, WideToRawBytes(level->FormatStringW), Context.CodePage, false,
                        (Context.RTFOptions & rvrtfDuplicateUnicode) != 0);
  else Stream.WriteBytes(RtfEscapeText(MarkerText, false, true));
  int32_t ls = 1;
  // ListUsage supplies \ls, with 1 as the fallback. A resetting marker of a numbered level instead
  // takes the next number from ListOverrideNext for its list.
  if (Context.ListUsage && ListNo >= 0 && ListNo < static_cast<int32_t>(Context.ListUsage->size())) {
    ls = (*Context.ListUsage)[static_cast<std::size_t>(ListNo)];
    if (Reset && level->HasNumbering() && Context.ListOverrideNext &&
        ListNo < static_cast<int32_t>(Context.ListOverrideNext->size()))
      ls = ++(*Context.ListOverrideNext)[static_cast<std::size_t>(ListNo)];
  }
  Stream.WriteBytes("\\tab}\\ls" + plat::IntToStr(ls) + "\\ilvl" + plat::IntToStr(std::max(Level, 0)) + " ");
}

void TRVMarkerItemInfo::CollectRtfTables(TRVRtfSaveContext &Context) {
  // Counts in ListUsage, per list number, each resetting marker whose level is numbered and not an
  // image-list counter; SaveRtf reads the same entries for \ls.
  TRVListLevel *level = GetLevelInfo(Context.Style);
  if (!level) return;
  if (Reset && level->HasNumbering() && level->ListType != rvlstImageListCounter && Context.ListUsage && ListNo >= 0 &&
      ListNo < static_cast<int32_t>(Context.ListUsage->size()))
    ++(*Context.ListUsage)[static_cast<std::size_t>(ListNo)];
}
