// List markers: number texts, the bounded format-string formatter, multi-level renumbering and
// marker texts, the marker list, the marker-state record, the marker's RVF record, sizes,
// painting and plain text.
#include <gtest/gtest.h>

#include <array>
#include <climits>

#include "platform/gfx/TestCanvas.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVMarker.h"

namespace {

std::vector<std::string> Args(std::initializer_list<const char *> Values) {
  std::vector<std::string> a(RVMarkerArgCount);
  size_t i = 0;
  for (const char *v : Values) a[i++] = v;
  return a;
}

TEST(RVMarkerNumberText, ListTypes) {
  struct Case {
    int32_t N;
    TRVListType Type;
    const char *Text;
  } cases[] = {
      {1, rvlstLowerAlpha, "a"},
      {26, rvlstLowerAlpha, "z"},
      {27, rvlstLowerAlpha, "aa"},
      {28, rvlstLowerAlpha, "ab"},
      {702, rvlstLowerAlpha, "zz"},
      {703, rvlstUpperAlpha, "AAA"},
      {0, rvlstLowerAlpha, ""},
      {-4, rvlstUpperAlpha, ""},
      {1994, rvlstUpperRoman, "MCMXCIV"},
      {4000, rvlstUpperRoman, "MMMM"},
      {14, rvlstLowerRoman, "xiv"},
      {0, rvlstUpperRoman, "?"},
      {-7, rvlstLowerRoman, "?"},
      {-5, rvlstDecimal, "-5"},
      {7, rvlstImageListCounter, "7"},
      {5, rvlstBullet, ""},
      {5, rvlstPicture, ""},
      {5, rvlstImageList, ""},
      {5, rvlstUnicodeBullet, ""},
      {INT_MAX, rvlstLowerAlpha, "fxshrxw"},
  };
  for (const Case &c : cases) EXPECT_EQ(RVListNumberText(c.N, c.Type), c.Text) << c.N << " type " << int(c.Type);
  // No upper limit for Roman numerals, but the text stays bounded.
  const std::string huge = RVListNumberText(INT_MAX, rvlstUpperRoman);
  EXPECT_EQ(huge.substr(0, 5), "MMMMM");
  EXPECT_LE(huge.size(), size_t(RVMaxMarkerTextLength) + 16);
}

TEST(RVMarkerFormat, Placeholders) {
  const auto a = Args({"3", "1", "c", "IV"});
  struct Case {
    const char *Fmt;
    const char *Text;
  } cases[] = {
      {"%0:s.%1:s.", "3.1."},   {"%s-%s-%s", "3-1-c"}, // without index: the argument after the previous one
      {"%2:s%s", "cIV"},                               // an index moves the running argument
      {"100%% %1:S", "100% 1"},                        // %% and an upper-case S
      {"[%4s]", "[   3]"},      {"[%-4s]", "[3   ]"},  {"[%3:.1s]", "[I]"}, // precision cuts the argument
      {"[%3:5.1s]", "[    I]"}, {"[%.s]", "[]"},       {"%9:s|", "|"},      // arguments never set are empty
      {"plain", "plain"},
  };
  for (const Case &c : cases) EXPECT_EQ(RVFormatMarkerText(c.Fmt, a), c.Text) << c.Fmt;
}

TEST(RVMarkerFormat, HostileFormatsStayBoundedAndLiteral) {
  const auto a = Args({"7"});
  struct Case {
    const char *Fmt;
    const char *Text;
  } cases[] = {
      {"%d", "%d"},                               // not a string placeholder: copied as written
      {"%0:d.", "%0:d."},   {"%300:s", "%300:s"}, // no argument 300
      {"%256:s", "%256:s"}, {"%255:s%s", "%s"},   // the running argument would be 256
      {"%*s", "%*s"},       {"%n%p%x", "%n%p%x"},
      {"end %", "end %"}, // trailing percent sign
      {"%5", "%5"},         {"%99999999999999999999:s", "%99999999999999999999:s"},
  };
  for (const Case &c : cases) EXPECT_EQ(RVFormatMarkerText(c.Fmt, a), c.Text) << c.Fmt;

  // Padding is capped, and so is the whole text, however the string repeats placeholders.
  EXPECT_EQ(RVFormatMarkerText("%99999999s", a).size(), size_t(RVMaxMarkerFormatWidth));
  EXPECT_EQ(RVFormatMarkerText("%-2147483648s", a).size(), size_t(RVMaxMarkerFormatWidth));
  std::string many;
  for (int i = 0; i < 5000; ++i) many += "%0:1000s";
  EXPECT_EQ(RVFormatMarkerText(many, a).size(), size_t(RVMaxMarkerTextLength));
  // Only as many arguments as given are ever read.
  const std::vector<std::string> three{"a", "b", "c"};
  EXPECT_EQ(RVFormatMarkerText("%s%s%s%s|%3:s", three), "abc%s|%3:s");
}

// A style sheet with list 0 of the given levels (type, format, start, options).
struct TLevelSpec {
  TRVListType Type;
  const char *Format;
  int32_t StartFrom = 1;
  TRVListLevelOptions Options{rvloContinuous, rvloLevelReset};
};

std::unique_ptr<TRVStyle> MakeStyle(std::initializer_list<TLevelSpec> Levels, int Lists = 1) {
  auto st = std::make_unique<TRVStyle>();
  for (int l = 0; l < Lists; ++l) {
    TRVListInfo *list = st->ListStyles()->AddItem();
    for (const TLevelSpec &s : Levels) {
      TRVListLevel *lv = list->Levels().AddItem();
      lv->ListType = s.Type;
      lv->FormatString = s.Format;
      lv->StartFrom = s.StartFrom;
      lv->Options = s.Options;
    }
  }
  return st;
}

// Markers not in a document, numbered through a list.
struct TMarkers {
  std::vector<std::unique_ptr<TRVMarkerItemInfo>> Own;
  TRVMarkerList List;
  TRVMarkerItemInfo *Add(int32_t ListNo, int32_t Level, bool Reset = false, int32_t StartFrom = 0) {
    Own.push_back(TRVMarkerItemInfo::CreateForList(nullptr, ListNo, Level, StartFrom, Reset));
    List.Add(Own.back().get());
    return Own.back().get();
  }
  std::vector<int32_t> Counters() const {
    std::vector<int32_t> r;
    for (auto &m : Own) r.push_back(m->Counter);
    return r;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> r;
    for (auto &m : Own) r.push_back(m->MarkerText);
    return r;
  }
};

TEST(RVMarkerRenumber, LevelsWithAndWithoutLevelReset) {
  for (bool levelReset : {false, true}) {
    TRVListLevelOptions opts{rvloContinuous};
    if (levelReset) opts.Include(rvloLevelReset);
    auto st = MakeStyle({{rvlstDecimal, "%0:s.", 1, opts}, {rvlstLowerAlpha, "%0:s.%1:s)", 1, opts}});
    TMarkers m;
    for (int lvl : {0, 1, 1, 0, 1}) m.Add(0, lvl);
    m.List.Renumber(0, st.get());
    if (levelReset) {
      EXPECT_EQ(m.Counters(), (std::vector<int32_t>{1, 1, 2, 2, 1}));
      EXPECT_EQ(m.Texts(), (std::vector<std::string>{"1.", "1.a)", "1.b)", "2.", "2.a)"}));
    } else {
      EXPECT_EQ(m.Counters(), (std::vector<int32_t>{1, 1, 2, 2, 3}));
      EXPECT_EQ(m.Texts(), (std::vector<std::string>{"1.", "1.a)", "1.b)", "2.", "2.c)"}));
    }
  }
}

TEST(RVMarkerRenumber, StartsResetsOtherListsAndPartialRenumbering) {
  auto st = MakeStyle({{rvlstDecimal, "%0:s.", 5}, {rvlstDecimal, "%0:s.%1:s", 1}}, 2);
  TMarkers m;
  m.Add(0, 1);           // only a higher level before: none
  m.Add(0, 0);           // preceded only by a level 1 marker: StartFrom + 1
  m.Add(1, 0);           // another list, skipped
  m.Add(0, 0, true, 20); // restarts
  m.Add(0, 0);
  m.Add(0, 7); // beyond the levels: the last level is used
  m.List.Renumber(0, st.get());
  EXPECT_EQ(m.Counters(), (std::vector<int32_t>{1, 6, 1, 20, 21, 1}));
  EXPECT_EQ(m.Own[2]->Counter, 1); // renumbering list 0 did not touch list 1
  EXPECT_EQ(m.Own[5]->MarkerText, "21.1");

  // Renumbering from a position keeps the numbers before it.
  m.Own[3]->StartFrom = 30;
  m.List.Renumber(3, st.get());
  EXPECT_EQ(m.Counters(), (std::vector<int32_t>{1, 6, 1, 30, 31, 1}));

  // After a marker is removed, its list is renumbered from the removed position even when a
  // marker of another list stands there now.
  const int32_t pos = m.List.Remove(m.Own[1].get());
  ASSERT_EQ(pos, 1);
  m.Own[3]->Reset = false;
  m.List.Renumber(pos, st.get()); // list 1 only
  EXPECT_EQ(m.Own[3]->Counter, 30);
  m.List.RenumberList(pos, 0, st.get());
  EXPECT_EQ(m.Own[3]->Counter, 6); // after the first marker (level 1): StartFrom + 1
  EXPECT_EQ(m.Own[4]->Counter, 7);

  // A marker without a list stops Renumber at once.
  m.Own[0]->ListNo = -1;
  m.Own[0]->Counter = 99;
  m.List.Renumber(0, st.get());
  EXPECT_EQ(m.Own[0]->Counter, 99);
}

TEST(RVMarkerText, SkippedLevelsLegalNumberingAndHostileFormats) {
  // Level 2 directly under level 0: argument 1 comes from level 1's StartFrom in its type.
  {
    auto st = MakeStyle({{rvlstDecimal, "%0:s."}, {rvlstLowerAlpha, "%1:s", 2}, {rvlstLowerRoman, "%0:s.%1:s.%2:s"}});
    TMarkers m;
    m.Add(0, 0);
    m.Add(0, 0);
    m.Add(0, 2);
    m.List.Renumber(0, st.get());
    EXPECT_EQ(m.Own[2]->MarkerText, "2.b.i");
  }
  // Legal numbering writes the numbers of the levels above in decimal.
  for (bool legal : {true, false}) {
    TRVListLevelOptions opts{rvloContinuous, rvloLevelReset};
    if (legal) opts.Include(rvloLegalStyleNumbering);
    auto st = MakeStyle({{rvlstUpperRoman, "%0:s."}, {rvlstDecimal, "%0:s.%1:s", 1, opts}});
    TMarkers m;
    for (int i = 0; i < 3; ++i) m.Add(0, 0);
    m.Add(0, 1);
    m.List.Renumber(0, st.get());
    EXPECT_EQ(m.Own[2]->MarkerText, "III.");
    EXPECT_EQ(m.Own[3]->MarkerText, legal ? "3.1" : "III.1");
  }
  // Bullets keep their format string as it stands; pictures and Unicode bullets have none.
  {
    auto st = MakeStyle({{rvlstBullet, "%d\xB7"}, {rvlstUnicodeBullet, "x"}, {rvlstPicture, "x"}});
    TMarkers m;
    for (int lvl : {0, 1, 2}) m.Add(0, lvl);
    m.List.Renumber(0, st.get());
    EXPECT_EQ(m.Texts(), (std::vector<std::string>{"%d\xB7", "", ""}));
  }
  // Hostile numbering formats and levels: bounded text, no reads past the arguments.
  {
    auto st = MakeStyle({{rvlstDecimal, "%d%300:s%99999999s%"}, {rvlstDecimal, "%255:s%s%s"}});
    TMarkers m;
    m.Add(0, 0);
    m.Add(0, INT_MAX); // clamped to the last level; argument INT_MAX does not exist
    m.Add(0, 300);
    m.List.Renumber(0, st.get());
    EXPECT_EQ(m.Own[0]->MarkerText.substr(0, 8), "%d%300:s");
    EXPECT_EQ(m.Own[0]->MarkerText.size(), 8u + RVMaxMarkerFormatWidth + 1);
    // Argument 255 belongs to a skipped level (level 1's start); argument 256 does not exist.
    EXPECT_EQ(m.Own[1]->MarkerText, "1%s%s");
    EXPECT_EQ(m.Own[2]->MarkerText, "1%s%s");
  }
  // A list number beyond the list styles, or no style sheet: no level, empty text.
  {
    auto st = MakeStyle({{rvlstDecimal, "%0:s"}});
    TMarkers m;
    m.Add(5, 0)->MarkerText = "old";
    m.List.Renumber(0, st.get());
    EXPECT_EQ(m.Own[0]->MarkerText, "");
    EXPECT_EQ(m.Own[0]->Counter, 1);
    m.List.Renumber(0, nullptr);
    EXPECT_EQ(m.Own[0]->MarkerText, "");
  }
}

TEST(RVMarkerText, WalkContinuesIntoPrecedingMarkers) {
  auto st = MakeStyle({{rvlstUpperAlpha, "%0:s"}, {rvlstDecimal, "%0:s-%1:s"}});
  TMarkers before;
  before.Add(0, 0)->Counter = 4;
  TMarkers m;
  m.List.PrevMarkerList = &before.List;
  before.List.PrevMarkerList = &m.List; // a cycle ends the search instead of looping
  m.Add(0, 1);
  m.List.Renumber(0, st.get());
  EXPECT_EQ(m.Own[0]->MarkerText, "D-1");
  // Nothing found anywhere: the level above shows its start.
  before.Own[0]->ListNo = 1;
  m.List.Renumber(0, st.get());
  EXPECT_EQ(m.Own[0]->MarkerText, "A-1");
}

// The numbering rules written out plainly (whole list, nearest-first scans), to check the
// linked renumbering against while markers are added, inserted and removed.
struct TReference {
  const TRVStyle *Style;
  std::vector<int32_t> Counters;
  std::vector<std::string> Texts;
  void Run(const TRVMarkerList &L) {
    const int32_t n = L.Count();
    Counters.assign(static_cast<size_t>(n), 0);
    Texts.assign(static_cast<size_t>(n), "");
    for (int32_t i = 0; i < n; ++i) {
      const TRVMarkerItemInfo *m = L.Items(i);
      const TRVListLevel *v = m->GetLevelInfo(Style);
      int32_t c = v->StartFrom;
      if (m->Reset) {
        c = m->StartFrom;
      } else {
        for (int32_t j = i - 1; j >= 0; --j) {
          const TRVMarkerItemInfo *p = L.Items(j);
          if (p->ListNo != m->ListNo) continue;
          if (p->Level == m->Level) {
            c = Counters[size_t(j)] + 1;
            break;
          }
          if (p->Level < m->Level && v->Options.Contains(rvloLevelReset)) {
            c = v->StartFrom;
            break;
          }
          if (p->Level > m->Level) c = v->StartFrom + 1;
        }
      }
      Counters[size_t(i)] = c;
      std::vector<std::string> args(RVMarkerArgCount);
      args[size_t(m->Level)] = RVListNumberText(c, v->ListType);
      for (int32_t k = m->Level, at = i; k > 0;) {
        int32_t f = at - 1;
        while (f >= 0 && (L.Items(f)->ListNo != m->ListNo || L.Items(f)->Level >= k)) --f;
        const int32_t fl = f >= 0 ? L.Items(f)->Level : -1;
        for (int32_t j = k - 1; j > fl; --j) {
          const TRVListLevel *lj = FindListLevel(Style, m->ListNo, j);
          args[size_t(j)] = RVListNumberText(lj->StartFrom, lj->ListType);
        }
        if (f < 0) break;
        TRVListType t = FindListLevel(Style, m->ListNo, fl)->ListType;
        if (v->Options.Contains(rvloLegalStyleNumbering) && t >= rvlstLowerAlpha && t <= rvlstUpperRoman)
          t = rvlstDecimal;
        args[size_t(fl)] = RVListNumberText(Counters[size_t(f)], t);
        k = fl;
        at = f;
      }
      Texts[size_t(i)] = RVFormatMarkerText(v->FormatString, args);
    }
  }
};

TEST(RVMarkerRenumber, IncrementalUpkeepMatchesWholeListNumbering) {
  const TRVListLevelOptions keep{rvloContinuous}, reset{rvloContinuous, rvloLevelReset},
      legal{rvloContinuous, rvloLevelReset, rvloLegalStyleNumbering};
  auto st = MakeStyle({{rvlstUpperRoman, "%0:s", 1, keep},
                       {rvlstLowerAlpha, "%0:s.%1:s", 3, reset},
                       {rvlstDecimal, "%0:s.%1:s.%2:s", 1, legal},
                       {rvlstDecimal, "%1:s.%3:s", 1, keep}},
                      2);
  std::vector<std::unique_ptr<TRVMarkerItemInfo>> own;
  TRVMarkerList list;
  TReference ref{st.get(), {}, {}};
  uint32_t seed = 12345;
  auto rnd = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for (int step = 0; step < 400; ++step) {
    const uint32_t op = rnd(10);
    if (op < 2 && list.Count() > 0) {
      const int32_t pos = int32_t(rnd(uint32_t(list.Count())));
      const int32_t listNo = list.Items(pos)->ListNo;
      list.Delete(pos);
      list.RenumberList(pos, listNo, st.get());
    } else {
      own.push_back(TRVMarkerItemInfo::CreateForList(nullptr, int32_t(rnd(2)), int32_t(rnd(4)), 7, rnd(25) == 0));
      const int32_t pos = op < 5 ? int32_t(rnd(uint32_t(list.Count() + 1))) : list.Count();
      list.Insert(pos, own.back().get());
      list.Renumber(pos, st.get());
    }
    ref.Run(list);
    for (int32_t i = 0; i < list.Count(); ++i) {
      ASSERT_EQ(list.Items(i)->Counter, ref.Counters[size_t(i)]) << "step " << step << " marker " << i;
      ASSERT_EQ(list.Items(i)->MarkerText, ref.Texts[size_t(i)]) << "step " << step << " marker " << i;
    }
  }
}

TEST(RVMarkerList, PositionsAndInsertion) {
  TMarkers m;
  TRVMarkerItemInfo *a = m.Add(0, 0);
  TRVMarkerItemInfo *b = m.Add(0, 0);
  auto c = TRVMarkerItemInfo::CreateForList(nullptr, 0, 0, 0, false);
  auto d = TRVMarkerItemInfo::CreateForList(nullptr, 0, 0, 0, false);
  EXPECT_EQ(c->ListIndex, -1);
  EXPECT_EQ(c->Counter, 1);
  EXPECT_EQ(m.List.InsertAfter(c.get(), a), 1);
  EXPECT_EQ(m.List.InsertAfter(d.get(), nullptr), 0);
  EXPECT_EQ(m.List.IndexOfMarker(b), 3);
  b->ListIndex = 0; // a stale cache is refreshed by searching
  EXPECT_EQ(m.List.IndexOfMarker(b), 3);
  EXPECT_EQ(b->ListIndex, 3);
  EXPECT_EQ(m.List.IndexOfMarker(nullptr), -1);
  EXPECT_EQ(m.List.Remove(c.get()), 2);
  EXPECT_EQ(m.List.IndexOfMarker(c.get()), -1);
  EXPECT_EQ(m.List.IndexOfMarker(b), 2);
}

TEST(RVMarkerState, RoundTripsAndRejectsDamage) {
  TMarkers m;
  m.Add(2, 1, true, 7)->Counter = 9;
  m.Add(-1, 0)->Counter = -3;
  for (bool prefix : {false, true}) {
    TMemoryStream s;
    WriteMarkerState(m.List, s, 99, prefix);
    const std::string bytes(s.View());
    ASSERT_EQ(bytes.size(), (prefix ? 12u : 8u) + 2 * 17);
    if (prefix) {
      EXPECT_EQ(bytes.substr(0, 4), std::string("\x2A\0\0\0", 4));
    }
    TRVMarkerList back;
    s.SetPosition(0);
    ASSERT_TRUE(ReadMarkerState(back, s, nullptr, prefix));
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.Items(0)->ListNo, 2);
    EXPECT_EQ(back.Items(0)->Level, 1);
    EXPECT_TRUE(back.Items(0)->Reset);
    EXPECT_EQ(back.Items(0)->StartFrom, 7);
    EXPECT_EQ(back.Items(0)->Counter, 9);
    EXPECT_EQ(back.Items(0)->StyleNo, StyleNoListMarker);
    EXPECT_EQ(back.Items(1)->Counter, -3);
    // Every truncation fails and leaves the list empty.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      TReadOnlyMemoryStream t(bytes.data(), cut);
      EXPECT_FALSE(ReadMarkerState(back, t, nullptr, prefix)) << cut;
      EXPECT_EQ(back.Count(), 0);
    }
  }
  // The hex line form.
  TMemoryStream line;
  WriteMarkerStateHex(m.List, line);
  const std::string hex(line.View());
  ASSERT_EQ(hex.substr(hex.size() - 2), "\r\n");
  TRVMarkerList back;
  ASSERT_TRUE(ReadMarkerStateHex(back, hex.substr(0, hex.size() - 2), nullptr));
  EXPECT_EQ(back.Count(), 2);
  EXPECT_FALSE(ReadMarkerStateHex(back, hex.substr(0, hex.size() - 3), nullptr)); // odd length
  EXPECT_EQ(back.Count(), 0);
  // Counts that are negative or larger than the bytes, and a size prefix that disagrees.
  const std::string negative("\0\0\0\0\xFF\xFF\xFF\xFF", 8);
  const std::string huge("\0\0\0\0\xFF\xFF\xFF\x7F", 8);
  EXPECT_FALSE(ReadMarkerStateRaw(back, negative, nullptr));
  EXPECT_FALSE(ReadMarkerStateRaw(back, huge, nullptr));
  EXPECT_TRUE(ReadMarkerStateRaw(back, std::string(8, '\0'), nullptr));
  TReadOnlyMemoryStream wrongSize(std::string_view("\x09\0\0\0\0\0\0\0\0\0\0\0", 12));
  EXPECT_FALSE(ReadMarkerState(back, wrongSize, nullptr, true));
}

TEST(RVMarkerRvf, HeaderExtrasPropertiesAndRecord) {
  TRVMarkerItemInfo m(nullptr, 2, 1, 5, true);
  EXPECT_EQ(m.GetRvfHeaderExtras(nullptr), "2 1 5 1");
  m.NoHTMLImageSize = true;
  m.Hint = "a=b";
  m.ParaNo = 3;
  m.ItemOptions = rifPageBreakBefore;
  TMemoryStream s;
  m.WriteRvf(s, nullptr, 0, 3, "", true, nullptr);
  EXPECT_EQ(std::string(s.View()), "-11 2 3 2 0 0 2 1 5 1\r\nhint=a=b\r\nnohtmlsize=1\r\n");

  struct Case {
    const char *Extras;
    bool Ok;
    int32_t ListNo = 0, Level = 0, StartFrom = 0;
    bool Reset = false;
  } cases[] = {
      {"4 2 -3 7", true, 4, 2, -3, true}, // any value but 0 sets Reset
      {"0 0 1 0", true, 0, 0, 1, false},
      {"4 2 -3", false, 0, 0, 0, false}, // all four are required
      {"", false, 0, 0, 0, false},
      {"4 2 x 1", false, 0, 0, 0, false},
      {"4 2 99999999999 1", false, 0, 0, 0, false},
  };
  for (const Case &c : cases) {
    TRVMarkerItemInfo r(nullptr);
    std::string_view cursor = c.Extras;
    EXPECT_EQ(r.ReadRvfHeaderExtras(cursor, nullptr), c.Ok) << c.Extras;
    if (!c.Ok) continue;
    EXPECT_EQ(r.ListNo, c.ListNo);
    EXPECT_EQ(r.Level, c.Level);
    EXPECT_EQ(r.StartFrom, c.StartFrom);
    EXPECT_EQ(r.Reset, c.Reset);
  }

  TRVMarkerItemInfo p(nullptr);
  p.ApplyExtraPropertyLine("nohtmlsize=5");
  EXPECT_TRUE(p.NoHTMLImageSize);
  p.ApplyExtraPropertyLine("nohtmlsize=0");
  EXPECT_FALSE(p.NoHTMLImageSize);
  auto copy = CopyItem(m, nullptr, false);
  auto *mc = dynamic_cast<TRVMarkerItemInfo *>(copy.get());
  ASSERT_NE(mc, nullptr);
  EXPECT_EQ(mc->GetRvfHeaderExtras(nullptr), "2 1 5 1");
  EXPECT_TRUE(mc->NoHTMLImageSize);
  EXPECT_EQ(mc->Counter, 1);
}

// An image list that records what it draws.
class TRecordingImageList : public TCustomImageList {
public:
  int32_t Width() const override { return 16; }
  int32_t Height() const override { return 12; }
  int32_t Count() const override { return 5; }
  void DrawEx(TCanvas &, int32_t Index, int32_t X, int32_t Y, TColor, TColor, uint32_t) override {
    Drawn.push_back({Index, X, Y});
  }
  std::vector<std::array<int32_t, 3>> Drawn;
};

TEST(RVMarkerSize, AlignmentMinimumWidthReadingOrderAndScaling) {
  auto st = MakeStyle({{rvlstDecimal, "%0:s."}});
  TRVListLevel *lv = st->ListStyles()->Items(0)->Levels().Items(0);
  lv->FirstIndent = 20;
  lv->LeftIndent = 0;
  lv->MarkerIndent = 0;
  TRVRootData doc(st.get());
  TMarkers m;
  TRVMarkerItemInfo *mk = m.Add(0, 0);
  mk->Counter = 12;
  mk->UpdateMarkerText(st.get(), &m.List, 0);
  ASSERT_EQ(mk->MarkerText, "12.");
  // The level font is Arial 8 pt: 11 pixels high on the test canvas, 5 wide a character,
  // descent 2; "12." is 15 wide, the indents ask for 20.
  struct Case {
    TRVMarkerAlignment Align;
    bool RTL;
    int32_t Width, XOffset, SpaceExtra;
  } cases[] = {
      {rvmaLeft, false, 20, 0, 0}, {rvmaRight, false, 35, -15, 0}, {rvmaCenter, false, 28, -8, 0},
      {rvmaLeft, true, 20, 0, 5},  {rvmaRight, true, 35, 15, 20},
  };
  for (const Case &c : cases) {
    lv->MarkerAlignment = c.Align;
    st->ParaStyles()->Items(0)->BiDiMode = c.RTL ? rvbdRightToLeft : rvbdUnspecified;
    TTestCanvas canvas;
    TRVDrawLineInfo di;
    di.SpaceExtra = 77;
    int32_t x = 99, d = 99;
    mk->MeasureItem(di, 500, false, canvas, &doc, nullptr, x, d);
    EXPECT_EQ(di.Width, c.Width) << int(c.Align) << c.RTL;
    EXPECT_EQ(di.Height, 11);
    EXPECT_EQ(d, 2);
    EXPECT_EQ(x, c.XOffset);
    EXPECT_EQ(di.SpaceExtra, c.SpaceExtra);
    EXPECT_EQ(mk->GetWidth(), c.Width);
    EXPECT_EQ(mk->GetDrawOffset(), c.XOffset);
    EXPECT_EQ(mk->GetDescent(), 2);
    EXPECT_EQ(canvas.Font().Name(), "Arial");
  }
  st->ParaStyles()->Items(0)->BiDiMode = rvbdUnspecified;
  lv->MarkerAlignment = rvmaLeft;
  TTestCanvas canvas;
  EXPECT_EQ(mk->GetMinWidth(nullptr, &canvas, &doc), 20);
  // A device scale widens the minimum; the override resolution enlarges the font.
  const TRVDeviceScale twice{96, 96, 192, 192};
  EXPECT_EQ(mk->GetMinWidth(&twice, &canvas, &doc), 40);
  st->TextStyles()->PixelsPerInch = 192; // 8 pt -> 21 pixels, 10 wide a character
  TRVDrawLineInfo di;
  int32_t x = 0, d = 0;
  mk->MeasureItem(di, 500, true, canvas, &doc, nullptr, x, d);
  EXPECT_EQ(di.Width, 30);
  EXPECT_EQ(di.Height, 21);
  EXPECT_EQ(mk->GetHeight(), 11); // a dry run caches nothing
  st->TextStyles()->PixelsPerInch = 0;
  // Without a list or level the marker measures 0.
  for (auto [listNo, level] : {std::pair{-1, 0}, std::pair{0, -1}}) {
    mk->ListNo = listNo;
    mk->Level = level;
    mk->MeasureItem(di, 500, false, canvas, &doc, nullptr, x, d);
    EXPECT_EQ(di.Width, 0);
    EXPECT_EQ(di.Height, 0);
    EXPECT_EQ(mk->GetMinWidth(nullptr, &canvas, &doc), 0);
  }
}

TEST(RVMarkerPaint, TextAndImageListMarkers) {
  auto st = MakeStyle({{rvlstDecimal, "%0:s)"}, {rvlstImageListCounter, ""}, {rvlstUnicodeBullet, ""}});
  TRecordingImageList images;
  TRVListLevel *l0 = st->ListStyles()->Items(0)->Levels().Items(0);
  l0->GetFont()->SetColor(clRed);
  TRVListLevel *l1 = st->ListStyles()->Items(0)->Levels().Items(1);
  l1->ImageList = &images;
  l1->ImageIndex = 1;
  st->ListStyles()->Items(0)->Levels().Items(2)->FormatStringW = u"\u2022";
  TMarkers m;
  m.Add(0, 0);
  for (int i = 0; i < 5; ++i) m.Add(0, 1);
  m.Add(0, 2);
  m.List.Renumber(0, st.get());

  TTestCanvas canvas;
  TRVDrawLineInfo di;
  di.SpaceExtra = 3;
  m.Own[0]->Paint(10, 20, canvas, 0, *st, di);
  m.Own[6]->Paint(10, 20, canvas, 0, *st, di);
  ASSERT_EQ(canvas.Records().size(), 2u);
  EXPECT_EQ(canvas.RecordLines()[0], "text 13,20 w10 \"1)\" font=Arial,-11 fg=0000FF bg=clear");
  EXPECT_EQ(canvas.Records()[1].Text, u"\u2022");

  // Counter levels draw ImageIndex + Counter - 1; an index outside the list draws nothing.
  for (int i = 1; i <= 5; ++i) m.Own[static_cast<size_t>(i)]->Paint(0, 0, canvas, 0, *st, di);
  ASSERT_EQ(images.Drawn.size(), 4u);
  EXPECT_EQ(images.Drawn[0], (std::array<int32_t, 3>{1, 3, 0}));
  EXPECT_EQ(images.Drawn[3][0], 4);
  EXPECT_EQ(m.Own[1]->GetImageWidth(st.get()), 16);
  EXPECT_EQ(m.Own[1]->GetImageHeight(st.get()), 12);
  EXPECT_EQ(m.Own[0]->GetImageWidth(st.get()), 0);

  // Traits: the font changes, the text is Unicode-ready, the width follows MeasureItem; only
  // image and picture levels print as bitmaps.
  EXPECT_TRUE(m.Own[0]->QueryTrait(rvitChangesCanvasFont));
  EXPECT_TRUE(m.Own[0]->QueryTrait(rvitTextIsUnicode));
  EXPECT_FALSE(m.Own[0]->QueryTrait(rvitFullLine));
  EXPECT_TRUE(m.Own[0]->QueryStyleTrait(rvstWidthFollows, st.get()));
  EXPECT_FALSE(m.Own[0]->QueryStyleTrait(rvstPrintAsBitmap, st.get()));
  EXPECT_TRUE(m.Own[1]->QueryStyleTrait(rvstPrintAsBitmap, st.get()));
  EXPECT_FALSE(m.Own[1]->QueryStyleTrait(rvstJump, st.get()));
}

TEST(RVMarkerPlainText, PrefixesPerLevelType) {
  plat::SetSystemCodePage(1252);
  auto st = MakeStyle({{rvlstDecimal, "%0:s."},
                       {rvlstBullet, "\xB7\xDB\xDC\xDE\xAB\xAC\xAE\xE0q"},
                       {rvlstUnicodeBullet, ""},
                       {rvlstPicture, ""}});
  st->ListStyles()->Items(0)->Levels().Items(1)->GetFont()->SetName("SYMBOL");
  TRVListLevel *uni = st->ListStyles()->Items(0)->Levels().Items(2);
  TRVRootData doc(st.get());
  TMarkers m;
  for (int lvl : {0, 1, 2, 3}) m.Add(0, lvl);
  m.List.Renumber(0, st.get());
  EXPECT_EQ(m.Own[0]->SaveText(&doc, 0, 80, false), "1. ");
  EXPECT_EQ(m.Own[0]->SaveText(&doc, 0, 80, true), std::string("1\0.\0 \0", 6));
  EXPECT_EQ(m.Own[1]->SaveText(&doc, 0, 80, false), "*<=><==><-><-->*q ");
  EXPECT_EQ(m.Own[3]->SaveText(&doc, 0, 80, false), "* ");
  // Unicode bullets: a character the code page lacks becomes "*", a real "?" stays.
  uni->FormatStringW = u"\u2022?\u4E00";
  EXPECT_EQ(m.Own[2]->SaveText(&doc, 0, 80, false), "\x95?* ");
  EXPECT_EQ(m.Own[2]->SaveText(&doc, 0, 80, true), plat::Utf16ToLEBytes(u"\u2022?\u4E00 "));
  // Without a level: nothing.
  m.Own[0]->Level = -1;
  EXPECT_EQ(m.Own[0]->SaveText(&doc, 0, 80, false), "");
  plat::SetSystemCodePage(0);
}

TEST(RVMarkerStyles, UsedListStylesAreMarkedAndRenumbered) {
  auto st = MakeStyle({{rvlstDecimal, "%0:s"}}, 3);
  for (int i = 0; i < 3; ++i) st->ListStyles()->Items(i)->SetStandard(false);
  TRVMarkerItemInfo a(nullptr, 2, 0, 0, false), none(nullptr, -1, 0, 0, false);
  TRVDeleteUnusedStylesData data(false, false, true);
  data.Init(*st);
  a.MarkUsedStyles(data);
  none.MarkUsedStyles(data);
  data.ConvertFlagsToShifts(*st);
  a.RenumberStyles(data);
  none.RenumberStyles(data);
  EXPECT_EQ(st->ListStyles()->Count(), 1);
  EXPECT_EQ(a.ListNo, 0);
  EXPECT_EQ(none.ListNo, -1);
}

} // namespace

TEST(RVMarkerLevels, HugeAndNegativeLevelsAndListNumbersAreBounded) {
  TRVStyle st;
  TRVListInfo *list = st.ListStyles()->AddItem();
  list->Levels().AddItem();
  TRVListLevel *last = list->Levels().AddItem();
  const struct {
    int32_t ListNo, Level;
    TRVListLevel *Expected;
  } cases[] = {
      {0, 1, last}, {0, 1000000, last}, {0, INT32_MAX, last}, {0, -3, nullptr}, {5, 0, nullptr}, {-1, 0, nullptr},
  };
  for (const auto &c : cases) {
    auto m = TRVMarkerItemInfo::CreateForList(nullptr, c.ListNo, c.Level, 1, false);
    EXPECT_EQ(m->GetLevelInfo(&st), c.Expected) << c.ListNo << " " << c.Level;
  }
}
