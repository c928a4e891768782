// One word rule for the three searches: the word index, the linear search and the note view's
// whole-word search take their words from the same document, where a word runs on across the
// text items of one paragraph and ends at delimiters, paragraph starts and table cells.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/gfx/TestCanvas.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Strings.h"
#include "richdoc/model/RVUni.h"
#include "richdoc/view/RVLayoutRoot.h"
#include "richdoc/view/RVTable.h"
#include "search/DocumentWords.h"
#include "search/LinearSearch.h"
#include "search/PhraseSearch.h"
#include "search/WordIndex.h"
#include "support/SystemCodePage.h"

namespace {

// One text item: its text, its style (0 normal, 1 bold, 2 italic) and whether it starts a
// paragraph.
struct TRun {
  const char16_t *Text;
  int32_t Style = 0;
  bool NewPara = false;
};
using TRuns = std::vector<TRun>;

struct TDoc {
  TRVStyle Style;
  TTestCanvas Canvas;
  TRVLayoutRootData Doc{&Style, &Canvas};
  TDoc() {
    auto *styles = Style.TextStyles();
    while (styles->Count() < 3) styles->AddItem();
    for (int32_t i = 0; i < 3; ++i) styles->ItemAt(i)->Unicode = true;
    Doc.Width = 500;
    Doc.Height = 1000;
  }
  static void Add(TCustomRVData &D, const TRuns &Runs) {
    for (const TRun &r : Runs)
      D.AddTextRaw(WideToRawBytes(r.Text), r.Style, {}, r.NewPara || D.ItemCount() == 0 ? 0 : -1);
  }
};

class TEditor : public TRVWordEnumEditor {
public:
  explicit TEditor(TCustomRVData &D) : Doc(D) {}
  TCustomRVData &Doc;
  TCustomRVData &TopDocument() override { return Doc; }
};

class TOneNote : public ISearchNoteSource {
public:
  std::u16string Body;
  int32_t NoteCount() const override { return 1; }
  bool NoteSearchable(int32_t) const override { return true; }
  TSearchNote Note(int32_t) const override { return {1, 2, -1, u"Note", {}, {}, {}, true}; }
  std::u16string BodyText(int32_t) override { return Body; }
};

std::u16string Upper(std::u16string_view S) { return plat::WideUpperCase(S); }

// How often each search finds Word in the document.
struct THits {
  int32_t Index = 0, Linear = 0, Page = 0;
};

THits CountHits(TDoc &D, const std::u16string &Word) {
  THits h;
  // The word index: occurrences of the word (a word it cannot hold is searched linearly).
  TWordIndexGatherer gatherer;
  TLEXWordEnumHelper helper;
  helper.NoteId = 1;
  helper.Gatherer = &gatherer;
  TEditor editor(D.Doc);
  helper.IndexEditor(editor);
  if (WordIndexCanHold({Word})) {
    for (const TWordIndexOccurrence &o : gatherer.Occurrences)
      if (Upper(plat::CodePageToUnicode(plat::CP_ACP, gatherer.Words[static_cast<std::size_t>(o.WordId - 1)])) ==
          Upper(Word))
        ++h.Index;
  } else {
    h.Index = -1;
  }
  // The linear search: its occurrence rows.
  TOneNote note;
  note.Body = DocumentSearchText(D.Doc);
  const TSearchResults r = LinearSearch(note, {Word});
  if (!r.Rows.empty()) h.Linear = r.Rows[0].Data.Score;
  // The note view's whole-word search, from the start, each hit selecting the word.
  D.Doc.Deselect();
  while (h.Page < 20 && D.Doc.FindText(true, false, true, WideToRawBytes(Word), false)) {
    ++h.Page;
    const std::string sel = D.Doc.GetSelectionText(true);
    EXPECT_EQ(Upper(plat::LEBytesToUtf16(sel)), Upper(Word)) << "the hit selects the word";
  }
  return h;
}

TEST(DocumentWords, IndexLinearAndPageSearchFindTheSameWords) {
  RegisterTableClasses();
  const int before = plat::SystemCodePage();
  struct TWord {
    const char16_t *Word;
    int32_t Hits;
  };
  struct TCase {
    const char *Name;
    TRuns Runs;
    std::vector<TRuns> Cells; // a table of one row after the runs, then "after"
    std::vector<TWord> Words;
  };
  const TCase cases[] = {
      {"a bold start runs on into the word",
       {{u"bold", 1}, {u"face.", 0}},
       {},
       {{u"boldface", 1}, {u"bold", 0}, {u"face", 0}}},
      {"three styles in one word",
       {{u"super", 0}, {u"mar", 1}, {u"ket", 2}, {u" stall", 0}},
       {},
       {{u"supermarket", 1}, {u"market", 0}, {u"super", 0}, {u"stall", 1}}},
      {"a delimiter at the edge of an item ends the word",
       {{u"bold ", 1}, {u"face", 0}, {u" peas-", 1}, {u"beans", 0}, {u"(one", 2}, {u")two", 0}},
       {},
       {{u"bold", 1}, {u"face", 1}, {u"boldface", 0}, {u"peas", 1}, {u"beans", 1}, {u"one", 1}, {u"two", 1}}},
      {"a paragraph start ends the word",
       {{u"bold", 1}, {u"face", 0, true}, {u"bold", 0}},
       {},
       {{u"bold", 1}, {u"face", 0}, {u"facebold", 1}, {u"boldface", 0}}},
      {"cells are words of their own, runs inside them are not",
       {{u"before", 0}},
       {{{u"cellone", 0}}, {{u"two", 0}, {u"fold", 1}, {u" more", 0}}},
       {{u"before", 1},
        {u"cellone", 1},
        {u"celloneafter", 0},
        {u"twofold", 1},
        {u"fold", 0},
        {u"more", 1},
        {u"after", 1}}},
      {"letters of any script, in any code page",
       {{u"\u043A\u043B\u0438", 1}, {u"\u0435\u043D\u0442 ", 0}, {u"\u65E5\u672C", 2}, {u"\u8A9E", 0}},
       {},
       {{u"\u041A\u041B\u0418\u0415\u041D\u0422", 1}, {u"\u0435\u043D\u0442", 0}, {u"\u65E5\u672C\u8A9E", 1}}},
  };
  for (int page : {1252, 1251, 932}) {
    plat::SetSystemCodePage(page);
    for (const TCase &c : cases) {
      TDoc d;
      TDoc::Add(d.Doc, c.Runs);
      if (!c.Cells.empty()) {
        auto t = TRVTableItemInfo::CreateWithSize(1, static_cast<int32_t>(c.Cells.size()), &d.Doc);
        TRVTableItemInfo *table = t.get();
        t->ParaNo = 0;
        d.Doc.AddItem("", std::move(t));
        // Filled in place, where the cells see the document's (Unicode) styles.
        for (std::size_t k = 0; k < c.Cells.size(); ++k) {
          TRVTableCellData *cell = table->GetCell(0, static_cast<int32_t>(k));
          cell->ClearDocument();
          TDoc::Add(*cell, c.Cells[k]);
        }
        d.Doc.AddTextRaw(WideToRawBytes(u"after"), 0, {}, 0);
      }
      d.Doc.Format();
      for (const TWord &w : c.Words) {
        SCOPED_TRACE(std::string(c.Name) + ": " + plat::Utf16ToUtf8(w.Word) + " under " + std::to_string(page));
        const THits h = CountHits(d, w.Word);
        if (h.Index >= 0) EXPECT_EQ(h.Index, w.Hits) << "the word index";
        EXPECT_EQ(h.Linear, w.Hits) << "the linear search";
        EXPECT_EQ(h.Page, w.Hits) << "the note view's search";
      }
    }
  }
  plat::SetSystemCodePage(before);
}

} // namespace

namespace {

// The body text the linear search reads: each text item as it reads (ANSI text through its
// style's code page, Unicode text as stored), CR LF before a paragraph, symbol-font text as a
// blank; written into a buffer, the buffer's old text is gone.
TEST(DocumentWords, SearchTextIsEachItemAsItReads) {
  struct TCase {
    int Page;
    const char16_t *Expected;
  };
  // 0x98 is a small tilde in 1252 and no character in 1251 (read as U+0098).
  const TCase cases[] = {
      {1252, u"caf\u00E9 \u043F\u0440\u0438\u65E5\u672C\r\n x\r\n\u02DC"},
      {1251, u"caf\u0439 \u043F\u0440\u0438\u65E5\u672C\r\n x\r\n\u0098"},
      {932, nullptr}, // a double-byte page: the reference alone
  };
  for (const TCase &c : cases) {
    const TSystemPage page(c.Page);
    TRVStyle style;
    auto *styles = style.TextStyles();
    while (styles->Count() < 4) styles->AddItem();
    styles->ItemAt(1)->Charset = 204; // Cyrillic: read through 1251 under any system page
    styles->ItemAt(2)->Unicode = true;
    styles->ItemAt(3)->Charset = SYMBOL_CHARSET;
    TRVRootData doc(&style);
    doc.AddTextRaw("caf\xE9 ", 0, {}, 0);
    doc.AddTextRaw("\xEF\xF0\xE8", 1, {}, -1);
    doc.AddTextRaw(WideToRawBytes(u"\u65E5\u672C"), 2, {}, -1);
    doc.AddTextRaw("abc", 3, {}, 0);
    doc.AddTextRaw("x", 0, {}, -1);
    doc.AddTextRaw("\x98", 0, {}, 0);
    // The reference: the items' texts as the document gives them one by one.
    std::u16string reference;
    int64_t referenceUnits = 0;
    for (int32_t i = 0; i < doc.ItemCount(); ++i) {
      if (i > 0 && doc.ItemStartsLine(i)) reference += u"\r\n";
      if (doc.ItemStyleNo(i) == 3) {
        reference += u' ';
        continue;
      }
      const std::u16string t = doc.GetItemTextW(i);
      referenceUnits += static_cast<int64_t>(t.size());
      reference += t;
    }
    if (c.Expected) EXPECT_EQ(reference, c.Expected) << c.Page;
    int64_t units = 0;
    EXPECT_EQ(DocumentSearchText(doc, &units), reference) << c.Page;
    EXPECT_EQ(units, referenceUnits) << c.Page;
    std::u16string buffer = u"the text of the note before, longer than this one's";
    DocumentSearchText(doc, buffer);
    EXPECT_EQ(buffer, reference) << c.Page;
  }
}

} // namespace
