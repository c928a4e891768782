// Similarity scores of styles and the translation of inserted styles into a style sheet.
#include <set>

#include "platform/rtl/Arith.h"
#include "platform/rtl/CodePage.h"
#include "richdoc/model/RVMapWht.h"
#include "richdoc/model/RVStyle.h"

// Scores how alike two text styles are by adding fixed bonuses for each matching property and
// subtracting for a protection mismatch. The map mode of TranslateStyles picks the existing style
// with the highest score.
int32_t TCustomRVFontInfo::SimilarityTo(const TCustomRVInfo &Value) const {
  const auto *e = dynamic_cast<const TCustomRVFontInfo *>(&Value);
  // Any other kind of style scores 0, whatever its properties.
  if (!e) return 0;
  const TCustomRVFontInfo &S = *this;
  // The parts are summed in 64 bits and passed through ClampSimilarity at the end for the int32
  // result.
  int64_t r = 0;
  r += ValueSimilarity(e->Size, S.Size, 10000);
  r += ValueSimilarity(e->VShift, S.VShift, 1000);
  r += ValueSimilarity(e->CharScale, S.CharScale, 300);
  r += ValueSimilarity(e->CharSpacing, S.CharSpacing, 1000);
  r += ColorSimilarity(e->Color, S.Color, 3333, 3000);
  r += ColorSimilarity(e->BackColor, S.BackColor, 10000, 50000);
  if (e->BiDiMode == S.BiDiMode) r += 10000;
  if (plat::AnsiSameText(e->FontName, S.FontName)) r += 10000;
  // Each of the four font style flags earns 50000 when both styles have it or both lack it, so
  // full agreement adds 200000.
  for (TFontStyle f : {fsBold, fsItalic, fsUnderline, fsStrikeOut})
    if (e->Style.Contains(f) == S.Style.Contains(f)) r += 50000;
  if (e->StyleEx.Contains(rvfsOverline) == S.StyleEx.Contains(rvfsOverline)) r += 50000;
  if (e->StyleEx.Contains(rvfsAllCaps) == S.StyleEx.Contains(rvfsAllCaps)) r += 50000;
  // Rewards agreement on being plain, meaning no style or extended style flags at all. Bold
  // against italic still earns this 50000, while bold against plain does not.
  const bool plainE = e->Style.Empty() && e->StyleEx.Empty(), plainS = S.Style.Empty() && S.StyleEx.Empty();
  if (plainE == plainS) r += 50000;
  // Hover cursor and hover colours count only when both styles are jumps, and the hover colours
  // count at half weight.
  if (e->Jump && S.Jump) {
    if (e->JumpCursor == S.JumpCursor) r += 5000;
    r += ColorSimilarity(e->HoverColor, S.HoverColor, 3333, 3000) / 2;
    r += ColorSimilarity(e->HoverBackColor, S.HoverBackColor, 10000, 50000) / 2;
  }
  // A different protection set costs 100000, which cancels the bonus of two matching flags.
  if (e->Protection != S.Protection) r -= 100000;
  if (e->Options.Contains(rvteoHTMLCode) == S.Options.Contains(rvteoHTMLCode)) r += 50000;
  if (e->Options.Contains(rvteoRTFCode) == S.Options.Contains(rvteoRTFCode)) r += 50000;
  // An exact charset match earns 50000. If the charsets differ but one side is DEFAULT_CHARSET,
  // the match earns 12500; otherwise it earns nothing.
  if (e->Charset == S.Charset) r += 50000;
  else if (e->Charset == DEFAULT_CHARSET || S.Charset == DEFAULT_CHARSET) r += 12500;
  return ClampSimilarity(r);
}

namespace {
// Scores two borders for TCustomRVParaInfo::SimilarityTo. Shared properties count once per side
// visible in both, and each side gains or loses by whether its visibility matches.
int64_t BorderSimilarity(const TRVBorder &S, const TRVBorder &E) {
  auto visible = [](const TRVBorder &b, int side) {
    // A border with style rvbNone counts as hidden on every side, whatever VisibleBorders says.
    if (b.Style == rvbNone) return false;
    const TRVBooleanRect &v = b.VisibleBorders();
    return side == 0 ? v.Left : side == 1 ? v.Top : side == 2 ? v.Right : v.Bottom;
  };
  auto offset = [](const TRVBorder &b, int side) {
    const TRVRect &o = b.BorderOffsets();
    return side == 0 ? o.Left : side == 1 ? o.Top : side == 2 ? o.Right : o.Bottom;
  };
  int k = 0;
  for (int side = 0; side < 4; ++side)
    if (visible(S, side) && visible(E, side)) ++k;
  int64_t r = 0;
  // Colour, widths and style are compared only if some side is visible in both, and their part is
  // multiplied by that count. With all four sides shared, it counts four times.
  if (k > 0) {
    int64_t part = ColorSimilarity(S.Color, E.Color, 3333, 3000);
    part += ValueSimilarity(S.Width, E.Width, 1000);
    part += ValueSimilarity(S.InternalWidth, E.InternalWidth, 1000);
    if (S.Style == E.Style) part += 1000;
    r += part * k;
  }
  // For each side, hidden in both adds 20000 and visible in only one subtracts 20000. Visible in
  // both is scored by the closeness of that side's offset.
  for (int side = 0; side < 4; ++side) {
    const bool vs = visible(S, side), ve = visible(E, side);
    if (!vs && !ve) r += 20000;
    else if (vs != ve) r -= 20000;
    else r += ValueSimilarity(offset(S, side), offset(E, side), 100);
  }
  return r;
}
} // namespace

// Scores paragraph styles by adding parts for indents, spacing, background, tabs, border,
// alignment, options and line spacing.
int32_t TCustomRVParaInfo::SimilarityTo(const TCustomRVInfo &Value) const {
  const auto *ep = dynamic_cast<const TCustomRVParaInfo *>(&Value);
  if (!ep) return 0;
  const TCustomRVParaInfo &S = *this, &E = *ep;
  int64_t r = 0;
  r += ValueSimilarity(S.FirstIndent, E.FirstIndent, 1000);
  r += ValueSimilarity(S.LeftIndent, E.LeftIndent, 1000);
  r += ValueSimilarity(S.RightIndent, E.RightIndent, 1000);
  r += ValueSimilarity(S.SpaceBefore, E.SpaceBefore, 1000);
  r += ValueSimilarity(S.SpaceAfter, E.SpaceAfter, 1000);
  const TRVBackgroundRect &sb = S.Background(), &eb = E.Background();
  r += ColorSimilarity(sb.Color, eb.Color, 10000, 50000);
  r += ValueSimilarity(sb.BorderOffsets().Left, eb.BorderOffsets().Left, 100);
  r += ValueSimilarity(sb.BorderOffsets().Top, eb.BorderOffsets().Top, 100);
  r += ValueSimilarity(sb.BorderOffsets().Right, eb.BorderOffsets().Right, 100);
  r += ValueSimilarity(sb.BorderOffsets().Bottom, eb.BorderOffsets().Bottom, 100);
  // Tabs are compared position by position, up to the shorter tab list.
  const TRVTabInfos &st = S.Tabs(), &et = E.Tabs();
  const int32_t n = std::min(st.Count(), et.Count());
  for (int32_t i = 0; i < n; ++i) {
    r += ValueSimilarity(st.Items(i)->Position(), et.Items(i)->Position(), 200);
    if (st.Items(i)->Align == et.Items(i)->Align) r += 100;
    if (st.Items(i)->Leader == et.Items(i)->Leader) r += 50;
  }
  // Each unmatched tab costs 400. Equal counts give 800n - 400n - 400n = 0, while 3 tabs against 5
  // give 2400 - 1200 - 2000 = -800.
  r += 800 * static_cast<int64_t>(n) - 400 * static_cast<int64_t>(st.Count()) - 400 * static_cast<int64_t>(et.Count());
  r += BorderSimilarity(S.Border(), E.Border());
  if (S.Alignment == E.Alignment) r += 50000;
  if (S.BiDiMode == E.BiDiMode) r += 10000;
  // Each option adds its weight when both styles have it or both lack it. Agreement on read-only
  // weighs the most, at 100000.
  const std::pair<TRVParaOption, int> opts[] = {{rvpaoNoWrap, 1000},           {rvpaoReadOnly, 100000},
                                                {rvpaoStyleProtect, 1000},     {rvpaoDoNotWantReturns, 10000},
                                                {rvpaoKeepLinesTogether, 500}, {rvpaoKeepWithNext, 500}};
  for (auto [o, w] : opts)
    if (S.Options.Contains(o) == E.Options.Contains(o)) r += w;
  // With the same spacing type, the spacing values are compared. With different types, a mismatch
  // in HasNonDefaultLineSpacing costs 20000 and anything else adds nothing.
  if (S.LineSpacingType == E.LineSpacingType) r += ValueSimilarity(S.LineSpacing, E.LineSpacing, 5000);
  else if (S.HasNonDefaultLineSpacing() != E.HasNonDefaultLineSpacing()) r -= 20000;
  return ClampSimilarity(r);
}

// Scores list styles by an equal list ID, an equal OneLevelPreview, and level-by-level similarity.
int32_t TRVListInfo::SimilarityTo(const TCustomRVInfo &Value) const {
  const auto *e = dynamic_cast<const TRVListInfo *>(&Value);
  if (!e) return 0;
  int64_t r = 0;
  if (GetListID() == e->GetListID()) r += 50;
  if (OneLevelPreview == e->OneLevelPreview) r += 100;
  const int32_t c1 = Levels().Count(), c2 = e->Levels().Count();
  const int32_t n = std::min(c1, c2);
  // Levels are paired by index and scored with each level's own SimilarityTo.
  for (int32_t i = 0; i < n; ++i) r += Levels().Items(i)->SimilarityTo(*e->Levels().Items(i));
  // Each level present in only one of the lists costs 100; for example, 3 levels against 5 costs
  // 200.
  r -= 100 * static_cast<int64_t>(std::max(c1, c2) - n);
  return ClampSimilarity(r);
}

namespace {
// A reference of an appended style renumbered through a mapping; a reference beyond the
// mapping is an error of the stream.
int32_t MapRef(const TRVIntegerList &Mapping, int32_t Ref) {
  // Negative references, such as -1, pass through unchanged.
  if (Ref < 0) return Ref;
  plat::CheckIndex(Ref, Mapping.Count());
  return Mapping.GetValue(Ref);
}
} // namespace

// Fills Mapping with one entry per Source style, giving the index in this collection that stands
// for it. In map mode nothing is added, and each source style goes to the most similar existing
// style. Otherwise an equal style is reused or a copy is appended, and the references inside
// appended copies are renumbered.
void TCustomRVInfos::TranslateStyles(const TCustomRVInfos &Source, bool MapMode, const TRVIntegerList *TextMapping,
                                     TRVIntegerList &Mapping) {
  // Entry i of Mapping always belongs to source style i.
  Mapping.Clear();
  const bool lists = dynamic_cast<TRVListInfos *>(this) != nullptr;
  if (MapMode) {
    // Text-style preferences apply only when this is a text style collection.
    const bool text = dynamic_cast<TFontInfos *>(this) != nullptr;
    for (int32_t i = 0; i < Source.Count(); ++i) {
      const TCustomRVInfo *s = Source.Info(i);
      // Stays -1 when this collection is empty, so the mapping then holds -1.
      int32_t best = -1;
      // Scans every candidate that passes accept and keeps the highest score in best. Ties keep
      // the lower index, because only a strictly larger score replaces the current best. Returns
      // whether any candidate passed; if none did, best is left untouched.
      auto consider = [&](auto &&accept) {
        int32_t bestScore = 0;
        bool any = false;
        for (int32_t j = 0; j < Count(); ++j) {
          if (!accept(j)) continue;
          const int32_t score = s->SimilarityTo(*Info(j));
          if (!any || score > bestScore) {
            best = j;
            bestScore = score;
            any = true;
          }
        }
        return any;
      };
      if (const auto *sf = dynamic_cast<const TFontInfo *>(s); text && sf) {
        auto fi = [&](int32_t j) { return static_cast<const TFontInfo *>(Info(j)); };
        // Tries widening filters for text styles: same Jump and Unicode, then same Jump, then same
        // Unicode, then any. The || chain stops at the first filter that has a candidate, so
        // matching Jump is preferred over matching Unicode.
        consider([&](int32_t j) { return fi(j)->Jump == sf->Jump && fi(j)->Unicode == sf->Unicode; }) ||
            consider([&](int32_t j) { return fi(j)->Jump == sf->Jump; }) ||
            consider([&](int32_t j) { return fi(j)->Unicode == sf->Unicode; }) ||
            consider([](int32_t) { return true; });
      } else {
        consider([](int32_t) { return true; });
      }
      Mapping.AddValue(best);
    }
    return;
  }

  // Target indices already taken by a numbered source list. No later source list may reuse them,
  // so separate numbered lists never share one target list.
  std::set<int32_t> usedLists;
  // Styles at or past this index are the ones appended by this call.
  const int32_t oldCount = Count();
  for (int32_t i = 0; i < Source.Count(); ++i) {
    const TCustomRVInfo *s = Source.Info(i);
    int32_t result = -1;
    auto usable = [&](int32_t j) { return !lists || usedLists.count(j) == 0; };
    // The same index is tried first, so that matching sheets map onto themselves. Then every style
    // is scanned from 0, including copies appended earlier in this call. EqualsStyleMapped
    // receives the mapping as built so far.
    if (i < Count() && usable(i) && s->EqualsStyleMapped(*Info(i), Mapping)) result = i;
    for (int32_t j = 0; result < 0 && j < Count(); ++j)
      if (usable(j) && s->EqualsStyleMapped(*Info(j), Mapping)) result = j;
    // When no usable equal style exists, a copy is appended and the source style maps to its
    // index.
    if (result < 0) {
      result = Count();
      auto &added = static_cast<TCustomRVInfo &>(Add());
      added.Assign(*s);
      // A list copy takes the source's list ID explicitly.
      if (lists) static_cast<TRVListInfo &>(added).SetListID(static_cast<const TRVListInfo *>(s)->GetListID());
    }
    Mapping.AddValue(result);
    if (lists && static_cast<const TRVListInfo *>(s)->HasNumbering()) usedLists.insert(result);
  }
  // Runs as a second pass, after Mapping is complete, so that references to later source styles
  // resolve. Each reference in an appended copy is still a source index and is turned into a
  // target index here.
  for (int32_t i = oldCount; i < Count(); ++i) {
    TCustomRVInfo *a = Info(i);
    if (MergeClearsStandard) a->SetStandard(false);
    a->SetBaseStyleNo(MapRef(Mapping, a->BaseStyleNo()));
    if (auto *f = dynamic_cast<TFontInfo *>(a)) f->NextStyleNo = MapRef(Mapping, f->NextStyleNo);
    if (auto *p = dynamic_cast<TParaInfo *>(a)) {
      p->NextParaNo = MapRef(Mapping, p->NextParaNo);
      // DefStyleNo names a text style, so it goes through the text collection's mapping. It is
      // left as it was when no text mapping is given.
      if (TextMapping) p->DefStyleNo = MapRef(*TextMapping, p->DefStyleNo);
    }
  }
}

// Brings the styles of a read collection into Target. Target is replaced wholesale when not
// inserting, and translated through a new mapping when inserting.
void MergeStyleCollection(TCustomRVInfos &Target, const TCustomRVInfos &Source,
                          std::unique_ptr<TRVIntegerList> &Mapping, TRVFReaderStyleMode Mode, bool Inserting,
                          const TRVIntegerList *TextMapping) {
  // Nothing happens for an empty source, in ignore mode, or when a mapping already exists, so a
  // collection is translated at most once per mapping.
  if (Source.Count() == 0 || Mode == rvf_sIgnore || Mapping) return;
  // Replacing leaves Mapping null, because source indices then stand unchanged in Target.
  if (!Inserting) {
    Target.Assign(Source);
    return;
  }
  Mapping = std::make_unique<TRVIntegerList>();
  // Only rvf_sInsertMap selects the similarity mapping; every other inserting mode merges by
  // equality.
  Target.TranslateStyles(Source, Mode == rvf_sInsertMap, TextMapping, *Mapping);
}
