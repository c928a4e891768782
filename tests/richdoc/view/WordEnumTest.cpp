// The word walk over documents with grid cells, word replacement, and the plain text of
// one document.
#include <gtest/gtest.h>

#include <functional>

#include "platform/rtl/Strings.h"
#include "richdoc/model/RVUni.h"
#include "richdoc/view/RVWordEnum.h"
#include "tests/richdoc/view/NestedDocSupport.h"

using namespace nesteddoc;

namespace {

struct TDocFixture {
  TRVStyle Style;
  TRVRootData Doc{&Style};
  void Add(const std::string &Text, int32_t ParaNo = 0, int32_t StyleNo = 0) {
    Doc.AddTextRaw(Text, StyleNo, {}, ParaNo);
  }
};

// An editor over one document with a settable caret.
class TFakeEditor : public TRVWordEnumEditor {
public:
  explicit TFakeEditor(TCustomRVData &D) : Doc(D) {}
  TCustomRVData &Doc;
  TCustomRVData *CaretDoc = nullptr;
  int32_t CaretItem = 0, CaretOffset = 1;
  bool InCell = false;
  int Pumps = 0, Begins = 0, Ends = 0;
  TCustomRVData &TopDocument() override { return Doc; }
  void GetCaret(TCustomRVData *&D, int32_t &ItemNo, int32_t &Offset, bool &InCellEditor) override {
    D = CaretDoc ? CaretDoc : &Doc;
    ItemNo = CaretItem;
    Offset = CaretOffset;
    InCellEditor = InCell;
  }
  void BeginRun() override { ++Begins; }
  void EndRun() override { ++Ends; }
  void ProcessMessages() override { ++Pumps; }
};

// Collects the words; an optional hook decides per word.
class TCollector : public TRVWordEnumerator {
public:
  std::vector<std::string> Words;
  std::function<bool(TCollector &)> Hook;
  bool ProcessWord() override {
    Words.push_back(CurrentWord);
    return Hook ? Hook(*this) : true;
  }
};

std::vector<std::string> WordsOf(TFakeEditor &E, bool FromStart = true) {
  TCollector c;
  EXPECT_TRUE(c.Run(E, FromStart));
  return c.Words;
}

using TWords = std::vector<std::string>;

TEST(WordEnumerator, SplitsTextAtTheDelimiters) {
  struct TCase {
    const char *Text;
    TWords Words;
  };
  const TCase cases[] = {
      {"one two", {"one", "two"}},
      {"  lead and trail  ", {"lead", "and", "trail"}},
      {"a,,b..c", {"a", "b", "c"}},
      {"(x)[y]{z}", {"x", "y", "z"}},
      {"q?r!s;t:u", {"q", "r", "s", "t", "u"}},
      {"well-known a+b=c*d", {"well", "known", "a", "b", "c", "d"}},
      {"path/to\\file \"quoted\" <tag>", {"path", "to", "file", "quoted", "tag"}},
      {"don't", {"don't"}},
      {"\x93smart\x94 nb\xA0sp", {"smart", "nb", "sp"}},
      {"", {}},
      {" ;; ", {}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Text);
    TDocFixture f;
    f.Add(c.Text);
    TFakeEditor e(f.Doc);
    EXPECT_EQ(WordsOf(e), c.Words);
  }
}

TEST(WordEnumerator, VisitsCellsBetweenTheWordsAroundTheTable) {
  TDocFixture f;
  f.Add("before table");
  TGridItem &g = AddGrid(f.Doc);
  g.AddCell().AddText("first cell");
  TCellDoc &second = g.AddCell();
  second.AddText("second");
  TGridItem &inner = AddGrid(second);
  inner.AddCell().AddText("nested");
  f.Add("after");
  TFakeEditor e(f.Doc);
  EXPECT_EQ(WordsOf(e), (TWords{"before", "table", "first", "cell", "second", "nested", "after"}));
  TCollector c;
  c.Hook = [&](TCollector &C) {
    if (C.CurrentWord == "nested") {
      EXPECT_EQ(C.CurrentRVData, inner.Cells[0].get());
      EXPECT_EQ(C.CurrentItemNo, 0);
      EXPECT_EQ(C.WordStart, 1);
      EXPECT_EQ(C.WordEnd, 7);
    }
    return true;
  };
  EXPECT_TRUE(c.Run(e, true));
}

TEST(WordEnumerator, SymbolCharsetTextAndNonTextItemsYieldNoWords) {
  TDocFixture f;
  f.Style.TextStyles()->AddItem()->Charset = 2; // SYMBOL_CHARSET
  const int32_t symbolStyle = f.Style.TextStyles()->Count() - 1;
  f.Add("plain");
  f.Add("symbols here", -1, symbolStyle);
  AddBox(f.Doc, -1);
  f.Add("end", -1);
  TFakeEditor e(f.Doc);
  EXPECT_EQ(WordsOf(e), (TWords{"plain", "end"}));
}

TEST(WordEnumerator, StartsAtTheWordUnderTheCaret) {
  TDocFixture f;
  f.Add("alpha beta");
  f.Add("gamma");
  TFakeEditor e(f.Doc);
  struct TCase {
    int32_t Item, Offset;
    TWords Words;
  };
  const TCase cases[] = {
      {0, 8, {"beta", "gamma"}},          // inside beta: back to its start
      {0, 6, {"alpha", "beta", "gamma"}}, // right after alpha, before the space
      {0, 11, {"gamma"}},                 // end of an item: the next one
      {1, 3, {"gamma"}},
      {1, 6, {"alpha", "beta", "gamma"}}, // end of the document: from the beginning
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Offset);
    e.CaretItem = c.Item;
    e.CaretOffset = c.Offset;
    EXPECT_EQ(WordsOf(e, false), c.Words);
  }
}

TEST(WordEnumerator, FromACellCaretGoesOnOutwards) {
  TDocFixture f;
  f.Add("before");
  TGridItem &g = AddGrid(f.Doc);
  g.AddCell().AddText("one two");
  g.AddCell().AddText("three");
  f.Add("after");
  TFakeEditor e(f.Doc);
  e.CaretDoc = g.Cells[0].get();
  e.InCell = true;
  e.CaretOffset = 6;
  EXPECT_EQ(WordsOf(e, false), (TWords{"two", "three", "after"}));
  // At the end of the cell's last item the walk continues after that cell.
  e.CaretOffset = 8;
  EXPECT_EQ(WordsOf(e, false), (TWords{"three", "after"}));
}

TEST(WordEnumerator, ReplacesWordsAndContinuesAfterTheReplacement) {
  TDocFixture f;
  f.Add("teh cat sat on teh mat");
  TFakeEditor e(f.Doc);
  TCollector c;
  c.Hook = [](TCollector &C) {
    if (C.CurrentWord == "teh") {
      C.CurrentWord = "thee";
      C.ReplaceCurrentWord = true;
    } else if (C.CurrentWord == "cat") {
      C.CurrentWord = "x";
      C.ReplaceCurrentWord = true;
    }
    return true;
  };
  ASSERT_TRUE(c.Run(e, true));
  EXPECT_EQ(c.Words, (TWords{"teh", "cat", "sat", "on", "teh", "mat"}));
  EXPECT_EQ(f.Doc.GetItemTextA(0), "thee x sat on thee mat");
}

TEST(WordEnumerator, StopsWhenTheWordOperationSaysSoAndRefusesReentry) {
  TDocFixture f;
  f.Add("a b c d");
  TFakeEditor e(f.Doc);
  TCollector c;
  bool nested = true;
  c.Hook = [&](TCollector &C) {
    EXPECT_TRUE(C.Running);
    nested = C.Run(e, true); // a second run from inside the first is refused
    return C.CurrentWord != "b";
  };
  EXPECT_TRUE(c.Run(e, true));
  EXPECT_FALSE(nested);
  EXPECT_FALSE(c.Running);
  EXPECT_EQ(c.Words, (TWords{"a", "b"}));
  EXPECT_EQ(e.Begins, 1);
  EXPECT_EQ(e.Ends, 1);
}

TEST(WordEnumerator, PumpsMessagesEveryIntervalAndEndsRunOnException) {
  TDocFixture f;
  f.Add("w w w w w w w");
  TFakeEditor e(f.Doc);
  TCollector c;
  c.ProcessMessagesInterval = 3;
  ASSERT_TRUE(c.Run(e, true));
  EXPECT_EQ(e.Pumps, 2);
  c.Hook = [](TCollector &) -> bool { throw std::runtime_error("stop"); };
  EXPECT_THROW(c.Run(e, true), std::runtime_error);
  EXPECT_FALSE(c.Running);
  EXPECT_EQ(e.Begins, e.Ends);
}

TEST(EditorPlainText, JoinsItemsAndCutsToTheMaximum) {
  TDocFixture f;
  f.Add("abcdefghijklmnopqrstuvwxyz1234");
  EXPECT_EQ(GetEditorPlainTextOfData(f.Doc, 10, true), u"abcdefghij");
  EXPECT_EQ(GetEditorPlainTextOfData(f.Doc, 0, true), u"abcdefghijklmnopqrstuvwxyz1234");

  TDocFixture g;
  g.Add("one");
  AddTab(g.Doc, -1);
  g.Add("two", -1);
  g.Add("three");
  AddBox(g.Doc, -1);
  AddGrid(g.Doc).AddCell().AddText("cell");
  g.Style.TextStyles()->AddItem()->Unicode = true;
  g.Doc.AddTextRaw(WideToRawBytes(u"\u043c\u0438\u0440"), g.Style.TextStyles()->Count() - 1, {}, 0);
  g.Doc.ItemAt(g.Doc.ItemCount() - 1)->ItemOptions |= rifUnicode;
  EXPECT_EQ(GetEditorPlainTextOfData(g.Doc, 0, true), u"one \t two\r\nthree \r\n\r\n\u043c\u0438\u0440");
  EXPECT_EQ(GetEditorPlainTextOfData(g.Doc, 0, false), u"one \t two three   \u043c\u0438\u0440");
  EXPECT_EQ(GetEditorPlainTextOfData(g.Doc, 12, false), u"one \t two th");
  TDocFixture empty;
  EXPECT_EQ(GetEditorPlainTextOfData(empty.Doc, 5, true), u"");
}

} // namespace

namespace {

std::string ParagraphOf(int32_t Words) {
  std::string text;
  for (int32_t i = 0; i < Words; ++i) text += i % 7 ? "garden " : "blossoming ";
  return text;
}

} // namespace

// The walk of one long paragraph reads its text a fixed number of times, whatever its length:
// the bytes of item text read grow as the paragraph (reading the text again after every word made
// them grow with its square), and every word is still found.
TEST(WordEnumerator, OneLongParagraphIsWalkedInLinearTime) {
  struct TCase {
    int32_t Words;
    int64_t TextBytes = 0, BytesRead = 0, WordsSeen = 0;
  } cases[] = {{30000}, {120000}};
  for (TCase &c : cases) {
    TDocFixture doc;
    const std::string text = ParagraphOf(c.Words);
    doc.Add(text);
    TFakeEditor editor(doc.Doc);
    struct TCounter : TRVWordEnumerator {
      int64_t Words = 0;
      bool ProcessWord() override {
        ++Words;
        return true;
      }
    } walk;
    EXPECT_TRUE(walk.Run(editor, true));
    c.TextBytes = static_cast<int64_t>(text.size());
    c.BytesRead = walk.ItemTextBytesRead;
    c.WordsSeen = walk.Words;
    EXPECT_EQ(c.WordsSeen, c.Words);
    // The starting item is read once to place the caret and once to be walked.
    EXPECT_LE(c.BytesRead, 2 * c.TextBytes) << c.Words << " words";
    EXPECT_GE(c.BytesRead, c.TextBytes) << c.Words << " words";
  }
  EXPECT_LE(cases[1].BytesRead, 5 * cases[0].BytesRead);
}

// A replaced word makes the walk read its item again, and only then.
TEST(WordEnumerator, TheItemIsReadAgainOnlyAfterAReplacement) {
  TDocFixture doc;
  doc.Add("one two three four");
  TFakeEditor editor(doc.Doc);
  TCollector c;
  c.Hook = [](TCollector &C) {
    if (C.CurrentWord == "two") {
      C.CurrentWord = "2";
      C.ReplaceCurrentWord = true;
    }
    return true;
  };
  EXPECT_TRUE(c.Run(editor, true));
  EXPECT_EQ(c.Words, (std::vector<std::string>{"one", "two", "three", "four"}));
  // Twice at the start (caret, walk), once after the replacement ("one 2 three four").
  EXPECT_EQ(c.ItemTextBytesRead, 18 + 18 + 16);
}
