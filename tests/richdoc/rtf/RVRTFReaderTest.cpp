// The RTF reader through its API: keyword table, result codes, group scoping, progress,
// properties handed to handlers, pictures, objects and fields.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>

#include "RtfTestUtil.h"
#include "platform/gfx/Graphics.h"
#include "platform/gfx/QtCanvas.h"
#include "platform/rtl/Streams.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/rtf/RVRTF.h"
#include "richdoc/rtf/RVRTFKeywords.h"
#include "richdoc/rtf/RVRTFProps.h"
#include "richdoc/rtf/RVRTFTrace.h"

using rtftest::Hex;

namespace {

// Wraps the text in a read-only memory stream that lives only for this call and returns
// ParseStream's numeric result code, which the tests compare against the values 0 to 11.
TRVRTFErrorCode Parse(TRVRTFReader &R, std::string_view Rtf) {
  TReadOnlyMemoryStream s(Rtf);
  return R.ParseStream(s);
}

TEST(RtfKeywords, TableHasItsVocabularySortedByKeyword) {
  const auto table = RVRTFKeywordTable();
  // The five kind counts checked below add up to this size (275 + 57 + 10 + 8 + 3 = 353), so no
  // entry has any other kind.
  ASSERT_EQ(table.size(), 353u);
  std::map<int, int> kinds;
  for (const TRVRTFsymbol &s : table) ++kinds[s.Kind];
  EXPECT_EQ(kinds[rtf_kwd_Prop], 275);
  EXPECT_EQ(kinds[rtf_kwd_Dest], 57);
  EXPECT_EQ(kinds[rtf_kwd_Char], 10);
  EXPECT_EQ(kinds[rtf_kwd_UnicodeChar], 8);
  EXPECT_EQ(kinds[rtf_kwd_Special], 3);
  // Order is checked pairwise with less-or-equal, so equal neighbours would pass; the loop after
  // it requires each keyword to be found by RVRTFFindKeyword with that same keyword.
  for (std::size_t i = 1; i < table.size(); ++i) EXPECT_LE(table[i - 1].Keyword, table[i].Keyword);
  for (const TRVRTFsymbol &s : table) {
    const TRVRTFsymbol *found = RVRTFFindKeyword(s.Keyword);
    ASSERT_NE(found, nullptr) << s.Keyword;
    EXPECT_EQ(found->Keyword, s.Keyword);
  }
  EXPECT_EQ(RVRTFFindKeyword("B"), nullptr); // case-sensitive
  // A word that is not in the table gives null instead of a near match.
  EXPECT_EQ(RVRTFFindKeyword("parx"), nullptr);
  const TRVRTFsymbol *ul = RVRTFFindKeyword("ulnone");
  ASSERT_NE(ul, nullptr);
  EXPECT_TRUE(ul->UseDef);
  EXPECT_EQ(ul->Flush, rtf_fl_Char);
}

// One row of the result-code table: a label printed on failure, the RTF text, and the code
// ParseStream must return.
struct TResultCase {
  const char *Name;
  std::string Rtf;
  int Expected;
};

// Codes 5 (keyword of unknown kind) and 6 (reading mode out of range) cannot come from input:
// the keyword table and the reading modes are fixed.
TEST(RtfReader, OneInputPerResultCode) {
  // Each input targets one code. For example, "too deep" is RVRTF_MaxGroupDepth + 1 opening braces
  // and gives 2, while "{\rtf1{\b a}" leaves one group open at the end and gives 3. Code 9 is
  // reached by several kinds of damage.
  const TResultCase cases[] = {
      {"ok", "{\\rtf1 a}", 0},
      {"unmatched close", "}", 1},
      {"too deep", std::string(RVRTF_MaxGroupDepth + 1, '{'), 2},
      {"open group at end", "{\\rtf1{\\b a}", 3},
      {"bad hex", "{\\rtf1\\'zz}", 4},
      {"backslash at end", "{\\rtf1\\", 7},
      {"parameter beyond 32 bits", "{\\rtf1\\fs4294967296 a}", 9},
      {"over-long keyword", "{\\rtf1\\" + std::string(200, 'a') + " x}", 9},
      {"table nesting beyond the limit", "{\\rtf1\\intbl\\itap100 a}", 9},
      {"font text before the first font", "{\\rtf1{\\fonttbl x{\\f0 A;}}a}", 9},
      {"symbol code not a number", "{\\rtf1{\\field{\\*\\fldinst SYMBOL x \\\\f \"S\" \\\\s 9}}}", 9},
      {"undecodable picture", "{\\rtf1{\\pict\\jpegblip 0102}}", 10},
  };
  for (const TResultCase &c : cases) {
    // A fresh reader per case, so no state from one input reaches the next; the trace is attached
    // to it for the case.
    TRVRTFReader r;
    TRVRTFEventTrace trace(r);
    EXPECT_EQ(Parse(r, c.Rtf), c.Expected) << c.Name;
  }
  // 11: a handler raised.
  TRVRTFReader r;
  // The first text handed out raises, so ParseStream reports 11 as its return value and does not
  // let the exception escape.
  r.OnNewText = [](TRVRTFReader &, const std::string &, TRVRTFPosition) { throw std::runtime_error("stop"); };
  EXPECT_EQ(Parse(r, "{\\rtf1 a\\par b}"), 11);
}

TEST(RtfReader, HandlerExceptionsGiveTheirCodes) {
  // A picture handler that raises aborts (11); other handlers count as damage (9).
  TRVRTFReader r;
  r.OnNewPicture = [](TRVRTFReader &, TRVRTFPicture *, std::unique_ptr<TGraphic> &, TRVRTFPosition, const std::string &,
                      bool &) { throw std::runtime_error("no"); };
  // Even a one-byte macpict picture reaches the picture handler, and its exception gives the abort
  // code.
  EXPECT_EQ(Parse(r, "{\\rtf1{\\pict\\macpict 00}}"), 11);
  TRVRTFReader t;
  t.OnTable = [](TRVRTFReader &, TRVRTFTableEventKind) { throw std::runtime_error("no"); };
  // \intbl alone is enough to fire the table handler; the same exception there gives 9, not 11.
  EXPECT_EQ(Parse(t, "{\\rtf1\\intbl a}"), 9);
}

TEST(RtfReader, BackgroundsDefaultFontAndHighlightModes) {
  struct TCase {
    TRVRTFHighlightConvert Mode;
    const char *Rtf;
    TColor Back;
    int32_t Font;
  };
  // \deff1 makes font 1 the default, and colour table entry 0 is the empty auto entry while entry
  // 1 is RGB(1, 2, 3); every case appends its body to this prefix.
  const char *prefix = "{\\rtf1\\deff1{\\fonttbl{\\f0 A;}{\\f1 B;}}{\\colortbl;\\red1\\green2\\blue3;}";
  // With fixed colours, \highlight7 maps to yellow and 17 to no colour; with the colour table, the
  // number indexes \colortbl; with Ignore, no highlight gives a background.
  const TCase cases[] = {
      {rtf_hl_FixedColors, "\\highlight7 x}", RGB(255, 255, 0), 0},
      {rtf_hl_FixedColors, "\\highlight17 x}", clNone, 0},
      {rtf_hl_ColorTable, "\\highlight1 x}", RGB(1, 2, 3), 0},
      {rtf_hl_ColorTable, "\\chcbpat1\\highlight0 x}", clNone, 0}, // an auto entry is no background
      {rtf_hl_Ignore, "\\highlight7 x}", clNone, 0},
      {rtf_hl_Ignore, "\\f0\\chcbpat1\\plain x}", clNone, 1}, // \plain takes the default font
      {rtf_hl_Ignore, "\\f7 x}", clNone, 1},                  // unknown numbers too
  };
  for (const TCase &c : cases) {
    TRVRTFReader r;
    r.ConvertHighlight = c.Mode;
    TColor back = 0;
    // The font starts at -1, which is neither expected value (0 or 1), so a text event that never
    // fired shows up as a failure.
    int32_t font = -1;
    // Reads the character properties that are current when the text run is handed out, not when
    // the keywords were seen.
    r.OnNewText = [&](TRVRTFReader &R, const std::string &, TRVRTFPosition) {
      back = R.CharProps().BackColor;
      font = R.CharProps().FontIndex;
    };
    ASSERT_EQ(Parse(r, std::string(prefix) + c.Rtf), 0) << c.Rtf;
    EXPECT_EQ(back, c.Back) << c.Rtf;
    EXPECT_EQ(font, c.Font) << c.Rtf;
  }
}

TEST(RtfReader, GroupsRestoreFormattingButNotLanguageOrFieldInstruction) {
  TRVRTFReader r;
  struct TRun {
    std::string Text;
    bool Bold;
    int32_t Lang;
    std::string Field;
  };
  std::vector<TRun> runs;
  r.OnNewText = [&](TRVRTFReader &R, const std::string &T, TRVRTFPosition) {
    // Records, for each run, the bold bit, the language and the field instruction collected so
    // far.
    runs.push_back({T, (R.CharProps().Style & rtf_fs_Bold) != 0, R.CharProps().Language, R.FieldCode()});
  };
  // The runs are "a" (inside the bold group), "b" (after it), "c" (the field result) and "d"
  // (after the field); the instruction "X" in its own group plus "Y" gives "XY".
  ASSERT_EQ(Parse(r, "{\\rtf1{\\b\\lang1049 a}b{\\field{\\*\\fldinst{X}Y}{\\fldrslt c}}d}"), 0);
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_TRUE(runs[0].Bold);
  EXPECT_FALSE(runs[1].Bold);
  EXPECT_EQ(runs[1].Lang, 1049);  // the language outlives its group
  EXPECT_EQ(runs[2].Field, "XY"); // the inner group's instruction text stays
  EXPECT_EQ(runs[3].Field, "");   // cleared when the field ends
}

TEST(RtfReader, GroupScopeOfEachRecord) {
  // Character, paragraph (border, tabs) and row values come back when their group closes.
  EXPECT_EQ(rtftest::Run("{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}\\qc"
                         "{\\b\\i\\ul\\fs40\\cf1\\ql\\li720\\brdrt\\brdrs\\tx100\\tx200 x}y}",
                         true),
            "T2 \"x\"\n  char: 20pt b i ul color #FF0000\n  para: li 720 border-t 1/0/none tabs 100/0/0 200/0/0\n"
            "END\nT0 \"y\"\n  char: 12pt\n  para: center\nresult 0\n");
  // The second half checks that row properties are also group-scoped, via the cell count seen at
  // each text event.
  TRVRTFReader r;
  std::vector<int> rowCells;
  r.OnNewText = [&](TRVRTFReader &R, const std::string &, TRVRTFPosition) {
    rowCells.push_back(R.RowProps() ? static_cast<int>(R.RowProps()->Cells.size()) : -1);
  };
  // One \cellx gives 2 cells and three give 4, so the row holds one cell more than its boundaries.
  // The group adds two cells and closing it brings the count back to 2.
  ASSERT_EQ(Parse(r, "{\\rtf1\\trowd\\cellx100{\\cellx200\\cellx300 a}b}"), 0);
  EXPECT_EQ(rowCells, (std::vector<int>{4, 2}));
}

TEST(RtfReader, MarkerFollowsTextAroundBreaks) {
  TRVRTFReader r;
  std::vector<std::string> seen;
  r.OnNewText = [&](TRVRTFReader &, const std::string &T, TRVRTFPosition) { seen.push_back("T:" + T); };
  r.OnUpdateMarker = [&](TRVRTFReader &R) {
    const auto &m = R.ParaProps().Marker;
    // Records the marker's Size and an optional "b" for bold, or "M-" when the paragraph has no
    // marker.
    seen.push_back(m ? "M" + std::to_string(m->Size) + ((m->FontStyle & rtf_fs_Bold) ? "b" : "") : "M-");
  };
  // The marker is defined before \b\fs30, yet reports size 15 (half of \fs30) and bold, so it
  // takes the character formatting current at the text.
  ASSERT_EQ(Parse(r, "{\\rtf1{\\*\\pn\\pnlvlblt}\\b\\fs30 a\\par}"), 0);
  // Before and after the break, at the outermost brace, and at the end (outside all groups).
  EXPECT_EQ(seen, (std::vector<std::string>{"M15b", "T:a", "M15b", "M15b", "M-"}));
}

TEST(RtfReader, SupportedHeaderIsReadAndTabsCanBeRunsOfTheirOwn) {
  TRVRTFReader r;
  TRVRTFEventTrace trace(r);
  r.OnHeaderFooter = [&](TRVRTFReader &, TRVRTFHeaderFooterType T, bool Starting, bool &Supported) {
    trace.Lines.push_back(std::string(Starting ? "HF+ " : "HF- ") + std::to_string(T));
    // Setting Supported makes the reader hand out the footer's text, framed by start and end
    // events for type 2.
    Supported = true;
  };
  // With this flag the tab is handed out as its own "\t" run between "a" and "b".
  r.TabAsSeparateChar = true;
  ASSERT_EQ(Parse(r, "{\\rtf1{\\footer f}a\\tab b}"), 0);
  EXPECT_EQ(trace.Text(), "HF+ 2\nT2 \"f\"\nHF- 2\nT0 \"a\"\nT0 \"\\t\"\nEND\nT0 \"b\"\n");
}

TEST(RtfReader, ProgressOnlyAboveThreshold) {
  // Builds a document of exactly Size bytes: 7 for "{\rtf1 ", then Size - 8 letters, then the
  // closing brace.
  auto stages = [](std::size_t Size) {
    std::string rtf = "{\\rtf1 ";
    rtf += std::string(Size - rtf.size() - 1, 'x');
    rtf += "}";
    TRVRTFReader r;
    std::vector<int> seen;
    // Encodes each report as stage times 1000 plus percent, so 1019 is stage 1 at 19 percent.
    r.OnProgress = [&](TRVRTFReader &, TRVRTFProgressStage S, uint8_t P) { seen.push_back(S * 1000 + P); };
    EXPECT_EQ(Parse(r, rtf), 0);
    return seen;
  };
  // 20480 bytes (exactly five 4096-byte buffers) gives no progress events at all.
  EXPECT_TRUE(stages(20480).empty());
  // 20481 bytes: start, one per 4096-byte refill (6 of them), end.
  EXPECT_EQ(stages(20481), (std::vector<int>{0, 1000, 1019, 1039, 1059, 1079, 1099, 2000}));
}

TEST(RtfReader, RowWidthsInPercentAndTwips) {
  TRVRTFReader r;
  std::vector<int32_t> widths;
  r.OnTable = [&](TRVRTFReader &R, TRVRTFTableEventKind K) {
    // BestWidth is read at row end, after all row keywords have been applied.
    if (K == rtf_te_RowEnd) widths.push_back(R.RowProps()->BestWidth);
  };
  ASSERT_EQ(Parse(r, "{\\rtf1\\trowd\\trftsWidth2\\trwWidth5000\\cellx100\\intbl a\\cell\\row"
                     "\\trowd\\trftsWidth3\\trwWidth7000\\cellx100\\intbl b\\cell\\row}"),
            0);
  // A \trftsWidth2 width comes back negated (5000 becomes -5000), while \trftsWidth3 keeps 7000 as
  // it is.
  EXPECT_EQ(widths, (std::vector<int32_t>{-5000, 7000}));
}

TEST(RtfReader, RowEndDropsSpareCellAndMixesCellShading) {
  TRVRTFReader r;
  std::vector<TRVRTFCellProperties> cells;
  r.OnTable = [&](TRVRTFReader &R, TRVRTFTableEventKind K) {
    if (K == rtf_te_RowEnd) cells = R.RowProps()->Cells;
  };
  // Colour 1 is white and 2 is black; the first cell has white background, black pattern and
  // \clshdng2500 shading, and the second cell has \clmgf given twice.
  ASSERT_EQ(Parse(r, "{\\rtf1{\\colortbl;\\red255\\green255\\blue255;\\red0\\green0\\blue0;}"
                     "\\trowd\\clcbpat1\\clcfpat2\\clshdng2500\\cellx1000\\clmgf\\clmgf\\cellx2000"
                     "\\intbl a\\cell b\\cell\\row}"),
            0);
  // The row held a spare cell beyond the two \cellx boundaries; it is gone at row end.
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[0].Right, 1000);
  // 2500 mixes 25 percent black into white: 255 * (10000 - 2500) / 10000 = 191.25, kept as 191 in
  // each channel.
  EXPECT_EQ(cells[0].Color, RGB(191, 191, 191));
  // Two \clmgf keywords still give HMerge 1.
  EXPECT_EQ(cells[1].HMerge, 1);
}

TEST(RtfReader, CellBoundaryAfterRowEndStartsACell) {
  TRVRTFReader r;
  std::vector<int32_t> rights;
  int alignAtStart = -2;
  r.OnTable = [&](TRVRTFReader &R, TRVRTFTableEventKind K) {
    if (K == rtf_te_TableStart) alignAtStart = R.RowAlignment();
    if (K == rtf_te_RowEnd)
      for (const TRVRTFCellProperties &c : R.RowProps()->Cells) rights.push_back(c.Right);
  };
  // The empty "\trowd \row" ends a row; the \cellx keywords after it start the next row's cells,
  // so only 1000 and 2000 are reported at its end.
  ASSERT_EQ(Parse(r, "{\\rtf1\\trowd \\row\\trqc\\cellx1000\\cellx2000\\intbl a\\cell b\\cell\\row}"), 0);
  EXPECT_EQ(rights, (std::vector<int32_t>{1000, 2000}));
  EXPECT_EQ(alignAtStart, 2); // the row alignment is there for the table-start handler
  // After parsing, the alignment reads -1, so it does not outlive the table.
  EXPECT_EQ(r.RowAlignment(), -1);
}

TEST(RtfReader, TabsFinalisedWhenTextIsHandedOut) {
  // The tab with \jclisttab does not appear in the output; \tqr\tldot show up as the 1/1 after
  // position 1440.
  EXPECT_EQ(rtftest::Run("{\\rtf1\\tx720\\tqr\\tldot\\tx1440\\jclisttab\\tx2000 a}", true),
            "END\nT2 \"a\"\n  char: 12pt\n  para: tabs 720/0/0 1440/1/1\nresult 0\n");
}

TEST(RtfReader, ListTablesAndOverrides) {
  TRVRTFReader r;
  int32_t override = -2;
  r.OnNewText = [&](TRVRTFReader &R, const std::string &, TRVRTFPosition) {
    override = R.ParaProps().ListOverrideIndex;
  };
  r.OnNewUnicodeText = [](TRVRTFReader &, const std::u16string &, TRVRTFPosition) {};
  ASSERT_EQ(
      Parse(r, "{\\rtf1{\\*\\listtable{\\list\\listid5{\\listlevel\\levelnfc23\\leveljc1\\fs20"
               "{\\leveltext\\'01\\u8226 ?;}{\\levelnumbers;}}{\\listname L;}}}"
               "{\\*\\listoverridetable{\\listoverride\\listid5\\ls1{\\lfolevel\\listoverridestartat\\levelstartat3}}}"
               "\\ls1 x}"),
      0);
  // One \list group gives one entry, whose name, levels and level text are checked below.
  ASSERT_EQ(r.ListTable().size(), 1u);
  const TRVRTFList97 &list = r.ListTable()[0];
  EXPECT_EQ(list.ListID, 5);
  EXPECT_EQ(list.Name, "L;"); // the name is kept as written
  ASSERT_EQ(list.Levels.size(), 1u);
  // \levelnfc23 gives a bullet list type, \leveljc1 gives Alignment 2, and \fs20 gives Size 10 in
  // points.
  EXPECT_EQ(list.Levels[0].ListType, rtf_pn_Bullet);
  EXPECT_EQ(list.Levels[0].Alignment, 2);
  EXPECT_EQ(list.Levels[0].Size, 10);
  EXPECT_EQ(list.Levels[0].TextW, std::u16string(u"\x01\u2022"));
  ASSERT_EQ(r.ListOverrideTable().size(), 1u);
  // The override's \listid5 is resolved to index 0 in ListTable, not kept as the ID.
  EXPECT_EQ(r.ListOverrideTable()[0].ListIndex, 0);
  ASSERT_EQ(r.ListOverrideTable()[0].Levels.size(), 1u);
  EXPECT_EQ(r.ListOverrideTable()[0].Levels[0].StartAt, 3);
  // \ls1 is turned into the index of the first override, 0.
  EXPECT_EQ(override, 0);
}

TEST(RtfReader, OldStyleNumberingBecomesParagraphMarker) {
  TRVRTFReader r;
  std::optional<TRVRTFMarkerProperties> marker;
  r.OnNewText = [&](TRVRTFReader &R, const std::string &, TRVRTFPosition) {
    if (R.ParaProps().Marker) marker = *R.ParaProps().Marker;
  };
  // \pnlvlbody gives level 10, \pnstart4 the start value, and {\pntxta .} the text after the
  // number; the {\pntext 1.} group comes before and its text is not what the handler checks.
  ASSERT_EQ(Parse(r, "{\\rtf1{\\pntext 1.}{\\*\\pn\\pnlvlbody\\pndec\\pnstart4{\\pntxta .}}x}"), 0);
  ASSERT_TRUE(marker);
  EXPECT_EQ(marker->Level, 10);
  EXPECT_EQ(marker->ListType, rtf_pn_Decimal);
  EXPECT_EQ(marker->Start, 4);
  EXPECT_EQ(marker->TextAfter, ".");
  // A level outside 1..11 while section defaults exist addresses nothing: dropped, reported.
  TRVRTFReader r2;
  // \pnlvl40 lies outside 1..11 while \pnseclvl1 defaults exist, so parsing still ends but reports
  // 9.
  EXPECT_EQ(Parse(r2, "{\\rtf1{\\*\\pnseclvl1\\pnucrm{\\*\\pn\\pnlvl40\\pndec}}x}"), 9);
  // A section level of 12 is just as out of range and gives 9 too.
  EXPECT_EQ(Parse(r2, "{\\rtf1{\\*\\pnseclvl12\\pnucrm}x}"), 9);
}

TEST(RtfReader, StyleSheetEntriesTakeStateAtTheirEnd) {
  TRVRTFReader r;
  ASSERT_EQ(Parse(r, "{\\rtf1{\\stylesheet{\\s0\\b Normal;}{\\*\\cs10\\additive\\sbasedon0 Char;}}x}"), 0);
  ASSERT_EQ(r.StyleSheet().size(), 2u);
  // The trailing semicolon is stripped from style names, unlike list names, which keep theirs.
  EXPECT_EQ(r.StyleSheet()[0].Name, "Normal");
  // A \s entry has StyleType 1 and a \cs entry StyleType 0.
  EXPECT_EQ(r.StyleSheet()[0].StyleType, 1);
  EXPECT_EQ(r.StyleSheet()[0].CharProps.Style, 0); // \b inside an entry is ignored
  EXPECT_EQ(r.StyleSheet()[1].Number, 10);
  EXPECT_EQ(r.StyleSheet()[1].StyleType, 0);
  EXPECT_TRUE(r.StyleSheet()[1].Additive);
  // \sbasedon0 resolves to index 0, the "Normal" entry read before it.
  EXPECT_EQ(r.StyleSheet()[1].BasedOn, 0);
}

TEST(RtfReader, StyleSheetReferencesFindTheFirstEntryOfANumber) {
  TRVRTFReader r;
  // 7 appears twice: the first one is meant; only entries read so far count, the entry itself
  // included.
  ASSERT_EQ(Parse(r, "{\\rtf1{\\stylesheet{\\s7 A;}{\\s3\\sbasedon7\\snext9 B;}{\\s7\\snext3 C;}"
                     "{\\s4\\sbasedon4\\snext0 D;}{\\s9\\sbasedon5 E;}}x}"),
            0);
  const TRVRTFStyleSheet &ss = r.StyleSheet();
  ASSERT_EQ(ss.size(), 5u);
  // Entry 1's \sbasedon7 finds entry 0, the first 7. Entry 3's \sbasedon4 finds itself at index 3.
  // Entry 4's \sbasedon5 finds nothing, so -1.
  const int32_t basedOn[] = {-1, 0, -1, 3, -1};
  // Entry 1's \snext9 gives -1 because the 9 (entry 4) comes later; entry 2's \snext3 gives 1;
  // entry 3's \snext0 gives -1 because no style 0 exists.
  const int32_t next[] = {0, -1, 1, -1, 4}; // without \snext an entry is its own next
  for (std::size_t i = 0; i < ss.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ss[i].BasedOn, basedOn[i]);
    EXPECT_EQ(ss[i].Next, next[i]);
  }
}

TEST(RtfReader, StyleSheetReferencesCostLinearWork) {
  auto steps = [](int N) {
    std::string rtf = "{\\rtf1{\\stylesheet";
    for (int i = 0; i < N; ++i) {
      const std::string k = std::to_string(i);
      // Style i is based on i / 2 and is its own next, so numbers equal indices and every
      // reference points back to an entry already read.
      rtf += "{\\s" + k + "\\sbasedon" + std::to_string(i / 2) + "\\snext" + k + " S" + k + ";}";
    }
    rtf += "}x}";
    TRVRTFReader r;
    EXPECT_EQ(Parse(r, rtf), 0);
    EXPECT_EQ(r.StyleSheet().back().BasedOn, (N - 1) / 2);
    EXPECT_EQ(r.StyleSheet().back().Next, N - 1);
    return r.StyleSheetLookupSteps();
  };
  // 8000 entries may cost at most five times the steps of 2000, and 2000 entries at most three
  // steps each.
  const uint64_t small = steps(2000), large = steps(8000);
  EXPECT_LE(small, 3u * 2000);
  EXPECT_LE(large, 5 * small); // four times the entries, about four times the work
}

// ---- pictures -----------------------------------------------------------------------------

std::string Dib(int W, int H) {
  const std::string bmp = rtftest::BmpBytes(W, H);
  // Drops the 14-byte bitmap file header, leaving the info header, palette and bits as a
  // device-independent bitmap expects.
  return bmp.substr(14); // the packed bitmap without its file header
}

TEST(RtfPictures, BitmapKindsDecodeAndBadSizesGiveNoGraphic) {
  struct TCase {
    const char *Name;
    std::string Rtf;
    std::string Expected;
  };
  const std::string wmfBitmap = [] {
    // A metafile that only stretches one bitmap onto the page.
    const std::string dib = Dib(5, 4);
    std::string rec;
    // The record has 28 bytes before the bitmap, and the total is rounded up to 16-bit words: 4
    // size bytes, 2 function bytes, 4 raster-operation bytes, 2 colour-usage bytes and 16
    // coordinate bytes.
    const uint32_t words = static_cast<uint32_t>((28 + dib.size() + 1) / 2);
    auto put16 = [&rec](uint32_t v) {
      rec.push_back(char(v & 0xFF));
      rec.push_back(char((v >> 8) & 0xFF));
    };
    put16(words & 0xFFFF);
    put16(words >> 16);
    put16(0x0F43);
    put16(0x0020);
    put16(0x00CC); // SRCCOPY
    put16(0);      // RGB colours
    for (int i = 0; i < 8; ++i) put16(i < 2 ? 4 : 0);
    rec += dib;
    // Pads to an even length, since the record size was counted in 16-bit words.
    if (rec.size() % 2) rec.push_back('\0');
    std::string wmf = rtftest::EmptyWmf();
    // Offset 18 is just past the standard 18-byte metafile header, so the record goes between that
    // header and the rest of EmptyWmf.
    wmf.insert(18, rec);
    return wmf;
  }();
  const std::string emfBitmap = [] {
    const std::string dib = Dib(5, 4);
    std::string e;
    auto put32 = [&e](uint32_t v) {
      for (int i = 0; i < 4; ++i) e.push_back(char((v >> (8 * i)) & 0xFF));
    };
    // header record (88 bytes)
    put32(1);
    put32(88);
    for (int i = 0; i < 8; ++i) put32(0);
    // The signature sits at offset 40, after type, size and two 16-byte rectangles; with 11 more
    // words the header is 4 + 4 + 32 + 4 + 44 = 88 bytes.
    put32(0x464D4520); // " EMF"
    for (int i = 0; i < 11; ++i) put32(0);
    // StretchDIBits: the bitmap info at 80, the bits after it
    const uint32_t bmi = 40, bits = static_cast<uint32_t>(dib.size()) - 40;
    put32(81);
    put32(80 + static_cast<uint32_t>(dib.size()));
    for (int i = 0; i < 10; ++i) put32(0);
    // Offsets count from the record start: 8 bytes of type and size, 40 zero bytes, then eight
    // 4-byte fields, so the bitmap info begins at 8 + 40 + 32 = 80.
    put32(80);
    put32(bmi);
    put32(80 + bmi);
    put32(bits);
    put32(0); // RGB colours
    put32(0x00CC0020);
    put32(5);
    put32(4);
    e += dib;
    // end of file
    put32(14);
    put32(20);
    put32(0);
    put32(0);
    put32(20);
    return e;
  }();
  // A case gives "none" when the bytes cannot be decoded, and the result becomes 10 for the bitmap
  // kinds. A macpict has no decoder, yet the result stays 0.
  const TCase cases[] = {
      {"dib", "{\\rtf1{\\pict\\dibitmap0\\picw4\\pich3 " + Hex(Dib(4, 3)) + "}}", "PIC dib 4x3\nEND\nresult 0\n"},
      {"ddb", "{\\rtf1{\\pict\\wbitmap0\\picw8\\pich2\\wbmbitspixel1\\wbmplanes1\\wbmwidthbytes2 0f0ff0f0}}",
       "PIC ddb 8x2\nEND\nresult 0\n"},
      {"ddb larger than its data", "{\\rtf1{\\pict\\wbitmap0\\picw30000\\pich30000\\wbmbitspixel32 00}}",
       "PIC ddb none\nEND\nresult 10\n"},
      {"dib header larger than data", "{\\rtf1{\\pict\\dibitmap0 " + Hex(Dib(40, 30).substr(0, 60)) + "}}",
       "PIC dib none\nEND\nresult 10\n"},
      {"metafile wrapping a bitmap", "{\\rtf1{\\pict\\wmetafile8 " + Hex(wmfBitmap) + "}}",
       "PIC wmf 5x4\nEND\nresult 0\n"},
      {"enhanced metafile wrapping a bitmap", "{\\rtf1{\\pict\\emfblip " + Hex(emfBitmap) + "}}",
       "PIC emf 5x4\nEND\nresult 0\n"},
      {"enhanced metafile drawing more", "{\\rtf1{\\pict\\emfblip " + Hex(emfBitmap.substr(0, 88)) + "}}",
       "PIC emf 0x0\nEND\nresult 0\n"},
      {"macintosh picture has no decoder", "{\\rtf1{\\pict\\macpict 0102}}", "PIC pict none\nEND\nresult 0\n"},
      {"goal size", "{\\rtf1{\\pict\\dibitmap0\\picwgoal720\\pichgoal1440 " + Hex(Dib(4, 3)) + "}}",
       "PIC dib 48x96\nEND\nresult 0\n"},
  };
  // Each case compares the whole text trace from rtftest::Run, including the final result code.
  for (const TCase &c : cases) EXPECT_EQ(rtftest::Run(c.Rtf), c.Expected) << c.Name;
}

TEST(RtfPictures, MetafileWithoutBitmapKeepsItsBytes) {
  TRVRTFReader r;
  // Pixels per inch are fixed here so the result does not depend on the default.
  r.PixelsPerInch = 96;
  std::string cls;
  std::string saved;
  r.OnNewPicture = [&](TRVRTFReader &, TRVRTFPicture *, std::unique_ptr<TGraphic> &G, TRVRTFPosition,
                       const std::string &, bool &Inserted) {
    ASSERT_TRUE(G);
    cls = G->ClassName();
    TMemoryStream out;
    G->SaveToStream(out);
    saved = out.ToString();
    Inserted = true;
  };
  // The metafile holds no bitmap, so the handler must receive a TMetafile and not a bitmap.
  ASSERT_EQ(Parse(r, "{\\rtf1{\\pict\\wmetafile8\\picw2540\\pich2540 " + Hex(rtftest::EmptyWmf()) + "}}"), 0);
  EXPECT_EQ(cls, "TMetafile");
  ASSERT_EQ(saved.size(), 22 + rtftest::EmptyWmf().size()); // placeable header added
  // After the 22 added bytes, the original metafile follows byte for byte.
  EXPECT_EQ(saved.substr(22), rtftest::EmptyWmf());
}

// A run-length bitmap, the only record of a WMF or EMF or of its own, becomes a metafile that
// stretches it over its box: the metafile player decodes the bitmap at the size drawn and
// leaves the pixels the runs skip showing what is below (yellow here). A metafile's bitmap
// without run-length encoding becomes a picture of its own.
TEST(RtfPictures, RunLengthBitmapsAreDrawnByTheMetafilePlayer) {
  auto put16 = [](std::string &S, uint32_t V) {
    S.push_back(char(V & 0xFF));
    S.push_back(char((V >> 8) & 0xFF));
  };
  auto put32 = [&](std::string &S, uint32_t V) {
    put16(S, V & 0xFFFF);
    put16(S, V >> 16);
  };
  // 6 x 4, 8 bits a pixel, colours red, green, blue, black; rows from the top: "...GG.",
  // "K.....", "BBBBBB", "RRRGBG" (. skipped by a move or an end of line).
  const std::string bits("\x03\x00\x00\x03\x01\x02\x01\x00\x00\x00"
                         "\x0A\x02\x00\x00"
                         "\x01\x03\x00\x02\x02\x01"
                         "\x02\x01\x00\x01",
                         24);
  std::string rle;
  // Info header: 40 bytes, 6 by 4 pixels, one plane, 8 bits a pixel. The next fields give
  // compression 1, the size of the bits, four palette entries and the palette itself.
  for (uint32_t v : {40u, 6u, 4u}) put32(rle, v);
  put16(rle, 1);
  put16(rle, 8);
  // Each palette value is written little-endian, so 0xFF0000 lands as blue 0, green 0, red FF, and
  // the colours come out red, green, blue, black.
  for (uint32_t v : {1u, uint32_t(bits.size()), 0u, 0u, 4u, 0u, 0xFF0000u, 0x00FF00u, 0x0000FFu, 0u}) put32(rle, v);
  rle += bits;
  // A WMF of one StretchDIB of the whole bitmap over 60 x 40 (the placeable box the goal gives).
  auto wmf = [&](const std::string &Dib, int W, int H) {
    std::string rec;
    // As above, 28 header bytes plus the DIB, counted in 16-bit words rounded up.
    put32(rec, static_cast<uint32_t>((28 + Dib.size() + 1) / 2));
    put16(rec, 0x0F43);
    // Raster operation in two words, colour usage, then the source height and width, then the
    // destination 40 high and 60 wide at the origin.
    for (int v : {0x0020, 0x00CC, 0, H, W, 0, 0, 40, 60, 0, 0}) put16(rec, static_cast<uint32_t>(v));
    rec += Dib;
    if (rec.size() % 2) rec.push_back('\0');
    std::string w = rtftest::EmptyWmf();
    w.insert(18, rec);
    return w;
  };
  // An EMF of one StretchDIBits of the bitmap (bounds and frame left empty).
  auto emf = [&](const std::string &Dib) {
    std::string e;
    put32(e, 1);
    put32(e, 88);
    for (int i = 0; i < 8; ++i) put32(e, 0);
    put32(e, 0x464D4520);
    for (int i = 0; i < 11; ++i) put32(e, 0);
    put32(e, 81);
    put32(e, 80 + static_cast<uint32_t>(Dib.size()));
    for (int i = 0; i < 10; ++i) put32(e, 0);
    // The bitmap info here is 40 bytes plus four 4-byte palette entries (56 bytes), so the bits
    // start at 80 + 56 = 136 and take the DIB's length minus 56.
    for (uint32_t v : {80u, 40u + 16u, 80u + 56u, uint32_t(Dib.size()) - 56u, 0u, 0x00CC0020u, 6u, 4u}) put32(e, v);
    e += Dib;
    // A closing record of type 14 and 20 bytes ends the metafile.
    for (uint32_t v : {14u, 20u, 0u, 0u, 20u}) put32(e, v);
    return e;
  };
  struct TCase {
    const char *Name;
    std::string Rtf;
    std::string Class;
  };
  // 900 and 600 twips at 96 pixels per inch give 900 / 1440 * 96 = 60 and 600 / 1440 * 96 = 40,
  // the box the metafiles draw into.
  const std::string goal = "\\picwgoal900\\pichgoal600 ";
  const TCase cases[] = {
      {"wmf, run-length bitmap", "{\\rtf1{\\pict\\wmetafile8" + goal + Hex(wmf(rle, 6, 4)) + "}}", "TMetafile"},
      {"emf, run-length bitmap", "{\\rtf1{\\pict\\emfblip" + goal + Hex(emf(rle)) + "}}", "TMetafile"},
      {"dib, run-length bitmap", "{\\rtf1{\\pict\\dibitmap0" + goal + Hex(rle) + "}}", "TMetafile"},
      {"wmf, bitmap of its own", "{\\rtf1{\\pict\\wmetafile8" + goal + Hex(wmf(Dib(6, 4), 6, 4)) + "}}", "TBitmap"},
  };
  int argc = 1;
  char name[] = "test_richdoc_rtf";
  char *argv[] = {name, nullptr};
  std::unique_ptr<QGuiApplication> app;
  // The Qt application object is created only when none exists yet, and it is destroyed when this
  // test ends.
  if (!QGuiApplication::instance()) app = std::make_unique<QGuiApplication>(argc, argv);
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TRVRTFReader r;
    r.PixelsPerInch = 96;
    std::unique_ptr<TGraphic> picture;
    r.OnNewPicture = [&](TRVRTFReader &, TRVRTFPicture *, std::unique_ptr<TGraphic> &G, TRVRTFPosition,
                         const std::string &, bool &Inserted) {
      // Takes ownership of the graphic so it can be drawn after the parse; setting Inserted
      // reports it as used.
      picture = std::move(G);
      Inserted = true;
    };
    ASSERT_EQ(Parse(r, c.Rtf), 0);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->ClassName(), c.Class);
    // Only the metafile results are drawn and checked pixel by pixel.
    if (c.Class != "TMetafile") continue;
    QImage image(60, 40, QImage::Format_RGB32);
    // Yellow is the background, so any pixel the runs skip stays yellow and reads as ".".
    image.fill(qRgb(255, 255, 0));
    {
      // The canvas is confined to this block, so it is gone before any pixel is read.
      TQtCanvas canvas(image);
      picture->Draw(canvas, {0, 0, 60, 40});
    }
    const std::vector<std::string> rows = {"...GG.", "K.....", "BBBBBB", "RRRGBG"};
    for (int y = 0; y < 4; ++y) {
      std::string row;
      for (int x = 0; x < 6; ++x) {
        // Samples the centre of each 10 by 10 cell (60 / 6 and 40 / 4) and masks off the alpha
        // byte.
        const QRgb p = image.pixel(x * 10 + 5, y * 10 + 5) & 0xFFFFFF;
        row += p == 0xFF0000   ? 'R'
               : p == 0x00FF00 ? 'G'
               : p == 0x0000FF ? 'B'
               : p == 0        ? 'K'
               : p == 0xFFFF00 ? '.'
                               : '?';
      }
      EXPECT_EQ(row, rows[static_cast<std::size_t>(y)]) << "row " << y;
    }
  }
}

// ---- objects ------------------------------------------------------------------------------

TEST(RtfObjects, DataHandedOutAndResultReadUnlessInserted) {
  // The first object's data "0102zz" is not valid hex; the second is a link with three good bytes.
  const std::string rtf = "{\\rtf1{\\object\\objemb\\objw100{\\*\\objdata 0102zz}{\\result r}}"
                          "{\\object\\objlink{\\*\\objdata 010203}{\\result s}}}";
  for (bool insert : {false, true}) {
    TRVRTFReader r;
    TRVRTFEventTrace trace(r);
    std::vector<std::string> objects;
    r.OnNewObject = [&](TRVRTFReader &, TRVRTFObject &O, TRVRTFPosition, bool &Inserted) {
      // Records each object handed out as its type and its data in hex.
      objects.push_back(std::to_string(O.ObjType) + ":" + Hex(O.Data.View()));
      Inserted = insert;
    };
    EXPECT_EQ(Parse(r, rtf), 10); // the damaged data of the first object
    // Only the linked object reaches the handler, with type 1; the damaged one is never handed
    // out.
    EXPECT_EQ(objects, std::vector<std::string>{"1:010203"});
    // The first object's result "r" is read in both runs; "s" appears only when the handler leaves
    // Inserted false.
    EXPECT_EQ(trace.Text(), insert ? "T2 \"r\"\nEND\n" : "T2 \"r\"\nT0 \"s\"\nEND\n");
  }
}

// ---- fields -------------------------------------------------------------------------------

class RtfIncludePicture : public testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/fmrtfXXXXXX";
    // mkdtemp replaces the X's in place, so tmpl holds the new directory's path afterwards.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    Root = tmpl;
    std::filesystem::create_directories(Root + "/base/pics");
    Write(Root + "/base/pics/a.png", rtftest::PngBytes(96, 48));
    Write(Root + "/outside.png", rtftest::PngBytes(10, 10));
    // base/link.png is a symbolic link that leads out of the base to outside.png.
    std::filesystem::create_symlink(Root + "/outside.png", Root + "/base/link.png");
  }
  // Removes the whole temporary tree, including the link.
  void TearDown() override { std::filesystem::remove_all(Root); }
  static void Write(const std::string &Path, const std::string &Bytes) {
    std::ofstream(Path, std::ios::binary) << Bytes;
  }
  std::string Field(const std::string &Argument) {
    // The field's result holds a 3 by 3 PNG; the traces below show it whenever the included file
    // is not read.
    return "{\\rtf1{\\field{\\*\\fldinst INCLUDEPICTURE " + Argument +
           " \\\\* MERGEFORMAT}{\\fldrslt{\\pict\\pngblip " + Hex(rtftest::PngBytes(3, 3)) + "}}}}";
  }
  std::string Run(const std::string &Rtf, const std::string &Base) {
    // Sets BasePath on the reader through the setup callback before the parse.
    return rtftest::Run(Rtf, false, [&](TRVRTFReader &R) { R.BasePath = Base; });
  }
  std::string Root;
};

TEST_F(RtfIncludePicture, ReadsOnlyRegularFilesInsideTheBaseDirectory) {
  const std::string base = Root + "/base/";
  // Found: the field's picture replaces the pictures of its result.
  EXPECT_EQ(Run(Field("\"pics/a.png\""), base), "PIC file 96x48 \"" + base + "pics/a.png\"\nEND\nresult 0\n");
  // Leading backslashes in the quoted argument do not leave the base: the picture is still found
  // under it.
  EXPECT_EQ(Run(Field("\"\\\\\\\\pics\\\\\\\\a.png\""), base),
            "PIC file 96x48 \"" + base + "pics\\\\a.png\"\nEND\nresult 0\n");
  // %2E is decoded to a dot before the file is looked up.
  EXPECT_EQ(Run(Field("pics/a%2Epng"), base), "PIC file 96x48 \"" + base + "pics/a.png\"\nEND\nresult 0\n");
  // Not read: outside the base, through a symbolic link, a directory, a URL, no base at all.
  const std::string fallback = "PIC png 3x3\nEND\nresult 0\n";
  EXPECT_EQ(Run(Field("../outside.png"), base), fallback);
  EXPECT_EQ(Run(Field("link.png"), base), fallback);
  EXPECT_EQ(Run(Field("pics"), base), fallback);
  EXPECT_EQ(Run(Field("\"" + Root + "/outside.png\""), base), fallback);
  EXPECT_EQ(Run(Field("http://example.com/a.png"), base), fallback);
  // An empty BasePath blocks even an absolute path that points inside the base directory.
  EXPECT_EQ(Run(Field("\"" + base + "pics/a.png\""), ""), fallback);
  EXPECT_EQ(Run(Field("pics/a.png"), ""), fallback);
}

TEST_F(RtfIncludePicture, ImportHandlerAskedFirst) {
  TRVRTFReader r;
  r.BasePath = "/docs/";
  std::vector<std::string> asked;
  r.OnImportPicture = [&](TRVRTFReader &, const std::string &Location, std::unique_ptr<TGraphic> &, bool &) {
    asked.push_back(Location);
  };
  r.OnNewPicture = [](TRVRTFReader &, TRVRTFPicture *, std::unique_ptr<TGraphic> &, TRVRTFPosition, const std::string &,
                      bool &) {};
  // The handler fills nothing and the file does not exist, so every candidate location is asked in
  // turn.
  EXPECT_EQ(Parse(r, "{\\rtf1{\\field{\\*\\fldinst IMPORT \"\\\\\\\\pics\\\\\\\\a%20b.png\"}{\\fldrslt x}}}"), 0);
  // The location is asked first as written, with the base added, and then with %20 decoded to a
  // space.
  EXPECT_EQ(asked, (std::vector<std::string>{"/docs/pics\\a%20b.png", "/docs/pics\\a b.png"}));
}

TEST(RtfFields, FirstArgumentOfAnInstruction) {
  struct TCase {
    const char *Instruction;
    const char *Argument;
    // Position in the instruction just past the argument, returned through the pointer.
    std::size_t After;
  };
  const TCase cases[] = {
      {"HYPERLINK \"http://a b/\" \\o \"tip\"", "http://a b/", 23},
      {"HYPERLINK \\l \"anchor\"", "anchor", 21},
      {"INCLUDEPICTURE c:\\x.png \\d", "c:\\x.png", 23},
      {"X", "", 1},
      {"X  ", "", 3},
      {"X \"", "\"", 3},
  };
  for (const TCase &c : cases) {
    std::size_t after = 0;
    // The function is static and needs no reader.
    EXPECT_EQ(TRVRTFReader::GetFieldCommandValue(c.Instruction, &after), c.Argument) << c.Instruction;
    EXPECT_EQ(after, c.After) << c.Instruction;
  }
}

} // namespace

// \ucN holds within its group and a control symbol is one fallback character; \_ is the
// non-breaking hyphen.
TEST(RtfReader, FallbackCountIsScopedToItsGroupAndHyphensAreRead) {
  TRVStyle style;
  TRVRootData doc(&style);
  TRVRTFReaderProperties props;
  props.UnicodeMode = rvruOnlyUnicode;
  // The document keeps only the address of props, so props must outlive ImportRtf.
  doc.RTFReadProperties = &props;
  TReadOnlyMemoryStream s(
      std::string_view("{\\rtf1\\ansi\\ansicpg1252\\uc1 {\\uc2\\u12478\\'83\\'5d} caf\\u233\\'e9 bar "
                       "non\\_breaking {\\uc2\\u26412 \\'96\\{}\\par}"));
  ASSERT_EQ(doc.ImportRtf(s), 0);
  // A control symbol is one fallback character (the writer's fallback of U+672C in 932 ends in "{").
  EXPECT_EQ(rtftest::DocumentText(doc), u"\u30BE caf\u00E9 bar non\u2011breaking \u672C");
}

// The two halves of a character beyond U+FFFF written as two \uN: the second is the
// character's other half, never the first one's fallback, even when the file gives no fallback
// and \uc counts 1. Everything else after \uN is skipped as before.
TEST(RtfReader, LowSurrogateAfterItsHighOneIsNoFallback) {
  struct TCase {
    const char *Body;
    std::u16string Text;
  } const cases[] = {
      {"has \\u55357 \\u56835  emojis", u"has \U0001F603emojis"},
      {"has \\u-10179 ?\\u-8701 ?!", u"has \U0001F603!"},
      {"{\\uc2\\u-10179 ??\\u-8701 ??}!", u"\U0001F603!"},
      {"a\\u945 \\u56835 b", u"a\u03B1b"}, // a low surrogate after another letter is skipped
      {"a\\u55357 \\u945 b", u"a\xD83D"
                             u"b"}, // anything else after a high one is skipped
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Body);
    TRVStyle style;
    TRVRootData doc(&style);
    TRVRTFReaderProperties props;
    props.UnicodeMode = rvruOnlyUnicode;
    doc.RTFReadProperties = &props;
    // Each body gets the same ANSI code page 1252 header and a closing \par.
    const std::string rtf = std::string("{\\rtf1\\ansi\\ansicpg1252 ") + c.Body + "\\par}";
    TReadOnlyMemoryStream s(rtf);
    ASSERT_EQ(doc.ImportRtf(s), 0);
    EXPECT_EQ(rtftest::DocumentText(doc), c.Text);
  }
}
