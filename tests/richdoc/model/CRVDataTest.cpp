// The document: appending, text blocks, checkpoints, merging, unused styles, plain text.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/Streams.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVMarker.h"
#include "platform/rtl/Strings.h"
#include "richdoc/model/RVStyle.h"

namespace {

// Converts UTF-16 text to its little-endian byte string, the form in which these tests feed
// Unicode text into the document and compare it back.
std::string U16(std::u16string_view S) { return plat::Utf16ToLEBytes(S); }

// Style is declared before D, so it is built first and its address is valid when D is constructed
// with it.
struct TDoc {
  TRVStyle Style;
  TRVRootData D{&Style};
};

// "text/para/flags" per item, with checkpoints in braces.
std::string Items(TCustomRVData &D) {
  std::string r;
  for (int32_t i = 0; i < D.ItemCount(); ++i) {
    const TCustomRVItemInfo *it = D.ItemAt(i);
    // ItemOptions is printed as a raw number. In the expectations below, 1 marks an item that
    // continues the previous paragraph, 2 comes with a page break, and 4 with a line break. Tab
    // items print as <tab>, so a tab kept as its own item is told apart from one expanded into
    // spaces.
    r += (it->StyleNo == StyleNoTab ? std::string("<tab>") : D.ItemRawText(i)) + "/" + std::to_string(it->ParaNo) +
         "/" + std::to_string(it->ItemOptions);
    if (it->Checkpoint) r += "{" + it->Checkpoint->Name + "}";
    r += ";";
  }
  return r;
}

// Writes the whole document into a memory stream with width 80. A failed write marks the test
// failed but still returns whatever was written.
std::string PlainText(TCustomRVData &D, bool Unicode = false, bool TextOnly = false) {
  TMemoryStream s;
  EXPECT_TRUE(D.WritePlainText("", s, 80, false, TextOnly, Unicode, false));
  return s.ToString();
}

} // namespace

// Each case is appended after an item "x" in paragraph 0. With ParaNoFirst -1 the first line
// continues x's paragraph ("a" gets flag 1). With 0 it starts a new paragraph. Empty text adds an
// empty item only when a new paragraph is asked for.
TEST(CRVData, AddTextBlockSplitsLinesAndParagraphs) {
  struct Case {
    const char *Name;
    std::string Text;
    int32_t ParaNoFirst;
    bool TabsAsItems;
    bool Cell; // page breaks not allowed
    std::string Expected;
  };
  const std::vector<Case> cases = {
      {"CR LF", "a\r\nb", -1, false, false, "x/0/0;a/0/1;b/0/0;"},
      {"LF CR is one break", "a\n\rb", -1, false, false, "x/0/0;a/0/1;b/0/0;"},
      {"CR CR gives an empty paragraph", "a\r\rb", -1, false, false, "x/0/0;a/0/1;/0/0;b/0/0;"},
      {"empty text, new paragraph", "", 0, false, false, "x/0/0;/0/0;"},
      {"empty text, continuing", "", -1, false, false, "x/0/0;"},
      {"form feed breaks the page", "a\fb", 0, false, false, "x/0/0;a/0/0;b/0/2;"},
      {"form feed in a cell", "a\fb", 0, false, true, "x/0/0;a/0/0;b/0/0;"},
      {"tab as an item", "a\tb", 0, true, false, "x/0/0;a/0/0;<tab>/0/1;b/0/1;"},
      {"tab expanded", "a\tb", 0, false, false, "x/0/0;a b/0/0;"},
  };
  // Each case builds its own style sheet and document, because SpacesInTab differs between cases.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    // Overriding AllowsPageBreaks lets one case act like a table cell. There a form feed gives "b"
    // flag 0, a plain paragraph start, instead of 2.
    struct TCell : TRVRootData {
      using TRVRootData::TRVRootData;
      bool Cell = false;
      bool AllowsPageBreaks() override { return !Cell; }
    };
    TRVStyle style;
    // With 0 spaces, a tab stays a separate item. With 1, "a\tb" becomes the single item "a b".
    style.SpacesInTab = c.TabsAsItems ? 0 : 1;
    TCell d(&style);
    d.Cell = c.Cell;
    // Gives the document a paragraph for ParaNoFirst -1 to continue.
    d.AddTextRaw("x", 0, {}, 0);
    EXPECT_TRUE(d.AddTextBlock(c.Text, 0, {}, 0, c.ParaNoFirst));
    EXPECT_EQ(Items(d), c.Expected);
  }
}

TEST(CRVData, AddItemRules) {
  TDoc d;
  // One list style with one level, so the marker created for list 0, level 0 has a level to point
  // at.
  d.Style.ListStyles()->AddItem()->Levels().AddItem();
  // ParaNo -1 in an empty document starts paragraph 0.
  d.D.AddTextRaw("a", 0, {}, -1);
  // A marker never ends its paragraph: an empty text item follows it before a new paragraph.
  d.D.AddItem("", TRVMarkerItemInfo::CreateForList(&d.D, 0, 0, 1, false));
  d.D.AddTextRaw("b", 0, {}, 0);
  // Without AddParaMode a new paragraph becomes a line break.
  d.D.SetAddParaMode(false);
  d.D.AddTextRaw("c", 0, {}, 0);
  d.D.SetAddParaMode(true);
  d.D.AddDefaultBreak({});
  d.D.AddTextRaw("d", 0, {}, -1); // after a full-line item: a new paragraph
  // The seven items are a, the marker, the empty item after it, b, c (flag 4), the default break,
  // and d.
  ASSERT_EQ(d.D.ItemCount(), 7);
  EXPECT_EQ(d.D.ItemAt(1)->StyleNo, StyleNoListMarker);
  EXPECT_EQ(Items(d.D), "a/0/0;/0/0;/0/1;b/0/0;c/0/4;/0/0;d/0/0;");
  EXPECT_FALSE(d.D.ItemHasPageBreak(2));
  d.D.SetItemPageBreak(1, true);
  EXPECT_TRUE(d.D.ItemHasPageBreak(2)); // the marker's flag counts for the item after it
  // Index 7 equals ItemCount, so it is out of range and throws instead of returning false.
  EXPECT_THROW(d.D.ItemHasPageBreak(7), ERichPaneError);
  // Odd UTF-16 never enters the document.
  d.Style.TextStyles()->Items(0)->Unicode = true;
  // "abc" is three bytes, an odd length for UTF-16 in the now-Unicode style 0. The add throws and
  // the item count stays at 7.
  EXPECT_THROW(d.D.AddTextRaw("abc", 0, {}, 0), ERichPaneError);
  EXPECT_EQ(d.D.ItemCount(), 7);
}

TEST(CRVData, CheckpointsLinkInOrderAndClear) {
  TDoc d;
  // With no item yet, the checkpoint waits and attaches to the next item added, here "a".
  EXPECT_EQ(d.D.AddCheckpoint("one", true, {}), 0);
  EXPECT_EQ(d.D.AddCheckpoint("again", false, {}), 0); // already pending: nothing new
  d.D.AddTextRaw("a", 0, {}, 0);
  d.D.AddTextRaw("b", 0, {}, 0);
  d.D.AddCheckpoint("two", false, {});
  d.D.AddTextRaw("c", 0, {}, 0);
  d.D.AddCheckpoint("end", false, {});
  // The count is 3 although only two items carry checkpoints: "end" is counted while it has no
  // item to attach to. The chain from CPHead, checked below, holds "one" then "two".
  EXPECT_EQ(d.D.CPCount, 3);
  EXPECT_EQ(Items(d.D), "a/0/0{one};b/0/0;c/0/0{two};");
  ASSERT_TRUE(d.D.CPHead && d.D.CPTail);
  EXPECT_EQ(d.D.CPHead->Name, "one");
  EXPECT_EQ(d.D.CPHead->CPNext, d.D.CPTail);
  // "two" sits on item 2 itself, so the nearest checkpoint strictly before index 2 is "one".
  // Nothing precedes index 0.
  EXPECT_EQ(d.D.FindCPBefore(2)->Name, "one");
  EXPECT_EQ(d.D.FindCPBefore(0), nullptr);
  TRVTag tag;
  std::string name;
  bool raise = false;
  EXPECT_TRUE(d.D.GetCheckpointInfo(d.D.CPHead, tag, name, raise));
  EXPECT_THROW(d.D.GetCheckpointInfo(nullptr, tag, name, raise), ERichPaneError);
  // Deleting item "a" removes its checkpoint with it. The count drops to 2 and the head moves to
  // "two".
  d.D.DeleteItems(0, 1);
  EXPECT_EQ(d.D.CPCount, 2);
  EXPECT_EQ(d.D.CPHead->Name, "two");
  // Clearing drops the attached checkpoints and the pending one as well.
  d.D.ClearDocument();
  EXPECT_EQ(d.D.CPCount, 0);
  EXPECT_EQ(d.D.CPHead, nullptr);
  EXPECT_EQ(d.D.PendingCP, nullptr);
}

TEST(CRVData, NormalizeRangeMergesWithoutLosingCheckpointsOrMixingEncodings) {
  struct Case {
    const char *Name;
    std::function<void(TCustomRVData &)> Build;
    std::string Expected;
  };
  const std::vector<Case> cases = {
      {"continuing items merge",
       [](TCustomRVData &D) {
         D.AddTextRaw("ab", 0, {}, 0);
         D.AddTextRaw("cd", 0, {}, -1);
       },
       "abcd/0/0;"},
      {"a new paragraph does not merge",
       [](TCustomRVData &D) {
         D.AddTextRaw("ab", 0, {}, 0);
         D.AddTextRaw("cd", 0, {}, 0);
       },
       "ab/0/0;cd/0/0;"},
      {"an empty item keeps the checkpoint of the item it absorbs",
       [](TCustomRVData &D) {
         D.AddTextRaw("ab", 0, {}, 0);
         D.AddCheckpoint("anchor", false, {});
         D.AddTextRaw("", 0, {}, -1);
       },
       "ab/0/0{anchor};"},
      {"an empty first item takes the second's style and text",
       [](TCustomRVData &D) {
         // The empty first item takes style 0 and the text "cd", but keeps its own flag 0, so the
         // merged item still starts the paragraph.
         D.AddTextRaw("", 1, {}, 0);
         D.AddTextRaw("cd", 0, {}, -1);
       },
       "cd/0/0;"},
      {"single-byte and UTF-16 never merge",
       [](TCustomRVData &D) {
         D.AddTextRaw("", 0, {}, 0);
         D.AddTextRaw(U16(u"cd"), 2, {}, -1);
       },
       "/0/0;" + U16(u"cd") + "/0/9;"},
      {"a checkpoint on the second blocks the merge",
       [](TCustomRVData &D) {
         D.AddTextRaw("ab", 0, {}, 0);
         D.AddCheckpoint("x", false, {});
         // "cd" still continues the paragraph (flag 1) but stays a separate item, so "x" keeps its
         // own owner.
         D.AddTextRaw("cd", 0, {}, -1);
       },
       "ab/0/0;cd/0/1{x};"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TDoc d;
    // Style 2 is made Unicode, so the encoding case has a UTF-16 style to use.
    d.Style.TextStyles()->Items(2)->Unicode = true;
    c.Build(d.D);
    // Taken before normalizing: merging may move checkpoints between items but must not drop any.
    const int32_t cps = d.D.CPCount;
    d.D.NormalizeRange(0, d.D.ItemCount() - 1);
    EXPECT_EQ(Items(d.D), c.Expected);
    EXPECT_EQ(d.D.CPCount, cps);
    // When a checkpoint survives on a merged item, its back-pointer must name that item, not the
    // one absorbed.
    if (d.D.ItemCount() > 0 && d.D.ItemAt(0)->Checkpoint)
      EXPECT_EQ(d.D.ItemAt(0)->Checkpoint->OwnerItem, d.D.ItemAt(0));
  }
}

TEST(CRVData, DeleteUnusedStylesRenumbersItemsAndKeepsReferencedStyles) {
  TDoc d;
  // Text styles: 0..5 by default, all Standard; make 1..5 non-standard.
  for (int i = 0; i < d.Style.TextStyles()->Count(); ++i) d.Style.TextStyles()->Items(i)->SetStandard(false);
  for (int i = 0; i < d.Style.ParaStyles()->Count(); ++i) d.Style.ParaStyles()->Items(i)->SetStandard(false);
  d.Style.TextStyles()->Items(3)->SetBaseStyleNo(2); // 2 is kept as 3's base
  d.Style.ParaStyles()->Items(1)->DefStyleNo = 5;    // 5 is kept as a DefStyleNo
  d.D.AddTextRaw("a", 0, {}, 0);
  d.D.AddTextRaw("b", 3, {}, 1);
  // Text styles 0 (item a) and 3 (item b) are used. 2 is kept as 3's base and 5 through paragraph
  // style 1. Styles 1 and 4 go, so 2 becomes 1, 3 becomes 2 and 5 becomes 3, and every reference
  // is renumbered.
  d.D.DeleteUnusedStyles(true, true, false);
  ASSERT_EQ(d.Style.TextStyles()->Count(), 4); // 0, 2, 3, 5
  EXPECT_EQ(d.D.ItemAt(1)->StyleNo, 2);
  EXPECT_EQ(d.Style.TextStyles()->Items(2)->BaseStyleNo(), 1);
  EXPECT_EQ(d.Style.ParaStyles()->Items(1)->DefStyleNo, 3);
}

TEST(CRVData, PlainTextExport) {
  TDoc d;
  // The byte 0xC0 in style 1 is read in this charset when Unicode output is asked for, giving
  // U+0410.
  d.Style.TextStyles()->Items(1)->Charset = 204;
  d.Style.ParaStyles()->AddItem();
  d.D.AddTextRaw("ab", 0, {}, 0);
  d.D.AddTextRaw("cd", 0, {}, 0);
  d.D.SetAddParaMode(false);
  d.D.AddTextRaw("\xC0", 1, {}, 0); // line break inside the paragraph; 0xC0 is U+0410 in 1251
  d.D.SetAddParaMode(true);
  auto pic = std::make_unique<TRVGraphicItemInfo>(&d.D);
  pic->StyleNo = StyleNoPicture;
  // ParaNo -1 keeps the picture in the same paragraph. With TextOnly it writes nothing, so the
  // output ends at the 0xC0 character.
  pic->ParaNo = -1;
  d.D.AddItem("pic", std::move(pic));
  // Both the paragraph break and the line break are written as CR LF.
  EXPECT_EQ(PlainText(d.D, false, true), "ab\r\ncd\r\n\xC0");
  EXPECT_EQ(PlainText(d.D, true, true), U16(u"ab\r\ncd\r\n\u0410"));
}

TEST(CRVData, ImportRtfWithoutReaderFails) {
  TDoc d;
  TMemoryStream s;
  EXPECT_EQ(d.D.ImportRtf(s), 6);
}

TEST(CRVData, ReplaceAllSubstringsNeverLoops) {
  const struct {
    const char *Text, *Find, *Replacement, *Expected;
  } cases[] = {
      {"aXbX", "X", "XX", "aXXbXX"}, // the replacement holds what is searched
      {"abc", "", "x", "abc"},       // nothing to find
      {"aaaa", "aa", "a", "aa"},
  };
  for (const auto &c : cases) {
    std::string s = c.Text;
    // Searching resumes after each inserted replacement. So "X" to "XX" cannot loop, and "aaaa"
    // with "aa" to "a" gives "aa", because replaced text is not searched again. An empty search
    // string leaves the text unchanged.
    TCustomRVData::ReplaceAllSubstrings(s, c.Find, c.Replacement);
    EXPECT_EQ(s, c.Expected) << c.Text << " " << c.Find;
  }
}

// Each graphic class is listed once however often it is registered, in the order first given.
TEST(CRVData, HtmlGraphicClassesAreListedOnce) {
  // The registry is shared across tests, so results are compared against the list as it stood
  // before.
  const auto before = TCustomRVData::HtmlGraphicClasses();
  TCustomRVData::RegisterHtmlGraphicClass("TTestHtmlA");
  TCustomRVData::RegisterHtmlGraphicClass("TTestHtmlB");
  TCustomRVData::RegisterHtmlGraphicClass("TTestHtmlA");
  auto after = TCustomRVData::HtmlGraphicClasses();
  ASSERT_EQ(after.size(), before.size() + 2);
  EXPECT_EQ(after[before.size()], "TTestHtmlA");
  EXPECT_EQ(after[before.size() + 1], "TTestHtmlB");
}

TEST(CRVData, RemovingAMarkerRenumbersItsOwnList) {
  TDoc d;
  d.Style.ListStyles()->AddItem()->Levels().AddItem();
  d.Style.ListStyles()->AddItem()->Levels().AddItem();
  // Markers of list 0, list 1, list 0, each with its paragraph's text.
  const std::string m0 = "-11 0 0 0 0 0 0 0 1 0\r\n", m1 = "-11 0 0 0 0 0 1 0 1 0\r\n";
  const std::string bytes =
      "-8 1 3\r\n" + m0 + "0 1 -1 1 0 0\r\na\r\n" + m1 + "0 1 -1 1 0 0\r\nb\r\n" + m0 + "0 1 -1 1 0 0\r\nc\r\n";
  TReadOnlyMemoryStream s(bytes);
  TColor color = clNone;
  // Loads six items: three markers, each followed by its paragraph's text.
  ASSERT_TRUE(d.D.LoadRvf(s, color, nullptr, nullptr));
  ASSERT_EQ(d.D.ItemCount(), 6);
  auto marker = [&](int32_t I) { return static_cast<TRVMarkerItemInfo *>(d.D.ItemAt(I)); };
  // The third marker is the second one of list 0, so its counter is 2.
  EXPECT_EQ(marker(4)->Counter, 2);
  // The first marker of list 0 goes: the other one of list 0 now counts 1; list 1 keeps 1.
  d.D.DeleteItems(0, 2);
  ASSERT_EQ(d.D.ItemCount(), 4);
  EXPECT_EQ(marker(2)->ListNo, 0);
  EXPECT_EQ(marker(2)->Counter, 1);
  EXPECT_EQ(marker(0)->Counter, 1);
}

TEST(CRVData, ListParagraphsAreDeletedAndClearedInLinearWork) {
  // Steps of the marker list while N numbered paragraphs are added, the first half deleted and
  // the rest cleared.
  struct TWork {
    uint64_t Add = 0, Delete = 0, Clear = 0;
  };
  auto run = [](int32_t N) {
    TDoc d;
    TRVListLevel *level = d.Style.ListStyles()->AddItem()->Levels().AddItem();
    level->ListType = rvlstDecimal;
    level->FormatString = "%0:s.";
    // A global counter of steps done by the marker list. It is reset before each phase so that
    // phase's work is measured alone.
    uint64_t &steps = TRVMarkerList::WorkSteps();
    TWork w;
    steps = 0;
    for (int32_t i = 0; i < N; ++i) {
      d.D.AddItem("", TRVMarkerItemInfo::CreateForList(&d.D, 0, 0, 1, false));
      d.D.AddMarkerToList(d.D.ItemCount() - 1);
      d.D.AddTextItem("p", 0, -1);
    }
    w.Add = steps;
    steps = 0;
    // Each paragraph is two items (marker and "p"), so N items are the first N / 2 paragraphs.
    d.D.DeleteItems(0, N); // the first N / 2 paragraphs: the others count from 1 again
    w.Delete = steps;
    EXPECT_EQ(d.D.ItemCount(), N);
    const TRVMarkerList *list = d.D.GetMarkerList(false);
    EXPECT_EQ(list ? list->Count() : 0, N / 2);
    auto *first = static_cast<TRVMarkerItemInfo *>(d.D.ItemAt(0));
    // The remaining N items alternate marker and text, so index N - 2 is the last marker.
    auto *last = static_cast<TRVMarkerItemInfo *>(d.D.ItemAt(N - 2));
    EXPECT_EQ(first->Counter, 1);
    EXPECT_EQ(first->MarkerText, "1.");
    EXPECT_EQ(last->Counter, N / 2);
    EXPECT_EQ(last->ListIndex, N / 2 - 1);
    steps = 0;
    d.D.ClearDocument();
    w.Clear = steps;
    EXPECT_EQ(d.D.GetMarkerList(false), nullptr);
    return w;
  };
  // Going from 2000 to 8000 paragraphs means linear work grows about fourfold. A bound of 5 allows
  // some overhead, while quadratic work, about sixteenfold, fails.
  const TWork small = run(2000), large = run(8000);
  // Four times the paragraphs, about four times the work.
  EXPECT_LE(large.Add, 5 * small.Add);
  EXPECT_LE(large.Delete, 5 * small.Delete);
  EXPECT_LE(large.Clear, 5 * small.Clear);
  // Deleting and clearing 8000 items together must stay under four steps per item.
  EXPECT_LE(large.Delete + large.Clear, 4u * 8000);
}
