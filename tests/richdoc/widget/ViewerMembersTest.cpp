// The control's own members over its document: content and item queries, RVF with the
// control's layout block, RTF imported with read settings made when the control has none,
// plain text, selection and search.
#include <gtest/gtest.h>

#include <QApplication>
#include <string>

#include "platform/rtl/Streams.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/rtf/RVRTFProps.h"
#include "richdoc/widget/RichPane.h"

namespace {

// Unlike the other fixtures, this one gives the document no read properties, so
// HasRTFReadProperties starts false.
struct TViewer {
  TRVStyle Style;
  TRichPane Pane;
  TViewer() {
    Pane.Style = &Style;
    Pane.resize(300, 200);
  }
};

// Builds the UTF-16LE bytes of an ASCII string by following each byte with a zero: "ab" becomes
// 'a',0,'b',0. FindText and the wide plain-text output use this form.
std::string Utf16(const std::string &Ascii) {
  std::string r;
  for (char c : Ascii) r += c, r += '\0';
  return r;
}

TEST(ViewerMembers, ContentAndItemQueriesAnswerForTheDocument) {
  TViewer v;
  // The first line continues the paragraph under way, the next ones start paragraphs.
  v.Pane.RVData().AddTextRaw("start ", 0, {}, 0);
  // The "\r\n" splits the block into two items. With "start " and the break, that makes 4 items.
  ASSERT_TRUE(v.Pane.AddTextBlock("one\r\ntwo", 0));
  v.Pane.AddDefaultBreak();
  ASSERT_EQ(v.Pane.ItemCount(), 4);
  EXPECT_EQ(v.Pane.ItemRawText(1), "one");
  EXPECT_FALSE(v.Pane.ItemStartsParagraph(1));
  EXPECT_TRUE(v.Pane.ItemStartsParagraph(2));
  EXPECT_TRUE(v.Pane.ItemStartsLine(2));
  // Text offsets run from 1 to length + 1, so "two" spans 1 to 4. The break item spans 0 to 1.
  EXPECT_EQ(v.Pane.ItemStartOffset(2), 1);
  EXPECT_EQ(v.Pane.ItemEndOffset(2), 4);
  EXPECT_EQ(v.Pane.ItemStartOffset(3), 0);
  EXPECT_EQ(v.Pane.ItemEndOffset(3), 1);
  EXPECT_EQ(v.Pane.ItemStyleNo(3), StyleNoBreak);
  EXPECT_EQ(v.Pane.GetItem(3), v.Pane.RVData().ItemAt(3));
  v.Pane.SetFirstJumpNo(7);
  EXPECT_EQ(v.Pane.GetFirstJumpNo(), 7);
  // SetFirstJumpNo writes through to the document's own field.
  EXPECT_EQ(v.Pane.RVData().FirstJumpNo, 7);
  // Nothing is formatted until asked.
  EXPECT_EQ(v.Pane.RVData().DrawLines.Count(), 0);
  v.Pane.FormatDocument();
  EXPECT_GT(v.Pane.RVData().DrawLines.Count(), 0);
  EXPECT_EQ(v.Pane.GetDocumentHeight(), v.Pane.RVData().DocHeight);
  EXPECT_GT(v.Pane.GetDocumentHeight(), v.Pane.TopMargin + v.Pane.BottomMargin);
  v.Pane.ClearFormatting();
  EXPECT_EQ(v.Pane.RVData().DrawLines.Count(), 0);
  // Rebuilds the draw lines that ClearFormatting removed.
  v.Pane.ReformatKeepingPosition();
  EXPECT_GT(v.Pane.RVData().DrawLines.Count(), 0);
  v.Pane.ClearDocument();
  EXPECT_EQ(v.Pane.ItemCount(), 0);
}

TEST(ViewerMembers, ImportRtfMakesTheReadSettingsWhenTheControlHasNone) {
  TViewer v;
  ASSERT_FALSE(v.Pane.HasRTFReadProperties());
  // Without settings the document alone refuses the import.
  TMemoryStream refused("{\\rtf1 nothing}");
  EXPECT_EQ(v.Pane.RVData().ImportRtf(refused), rtf_ec_NoReader);
  TMemoryStream rtf("{\\rtf1\\ansi {\\fonttbl{\\f0 Arial;}}\\f0 hello \\u1078? world\\par second}");
  // The pane's import creates the properties it lacks, then imports. The document's own import
  // without them gave rtf_ec_NoReader.
  ASSERT_TRUE(v.Pane.ImportRtf(rtf));
  EXPECT_TRUE(v.Pane.HasRTFReadProperties());
  ASSERT_GT(v.Pane.ItemCount(), 1);
  const std::u16string first = v.Pane.RVData().GetItemTextW(0);
  EXPECT_NE(first.find(u"hello"), std::u16string::npos);
  std::u16string all;
  for (int32_t i = 0; i < v.Pane.ItemCount(); ++i) all += v.Pane.RVData().GetItemTextW(i);
  EXPECT_NE(all.find(u"\u0436"), std::u16string::npos) << "a \\u character was dropped";
  EXPECT_NE(all.find(u"second"), std::u16string::npos);
  // Given settings are copied into the control's own; null drops them.
  TRVRTFReaderProperties given;
  given.LineBreaksAsParagraphs = true;
  v.Pane.SetRTFReadProperties(&given);
  ASSERT_TRUE(v.Pane.HasRTFReadProperties());
  // The address differs but the flag is carried over, so the control holds a copy rather than the
  // given object.
  EXPECT_NE(v.Pane.GetRTFReadProperties(), &given);
  EXPECT_TRUE(v.Pane.GetRTFReadProperties()->LineBreaksAsParagraphs);
  EXPECT_EQ(v.Pane.RVData().RTFReadProperties, v.Pane.GetRTFReadProperties());
  v.Pane.SetRTFReadProperties(nullptr);
  EXPECT_FALSE(v.Pane.HasRTFReadProperties());
  // Settings the document was given are the ones the control imports with.
  v.Pane.RVData().RTFReadProperties = &given;
  EXPECT_EQ(v.Pane.GetRTFReadProperties(), &given);
  v.Pane.RVData().RTFReadProperties = nullptr;
}

TEST(ViewerMembers, SaveRvfCarriesTheControlsLayoutBlock) {
  TViewer source;
  source.Pane.AddTextBlock("first\r\nsecond", 0);
  source.Pane.LeftMargin = 11;
  source.Pane.TopMargin = 12;
  source.Pane.MaxTextWidth = 300;
  // rvfoSaveLayout is needed for the layout block to be written. The target needs rvfoLoadLayout
  // to apply it.
  source.Pane.RVData().SetRVFOptions(source.Pane.RVData().GetRVFOptions() | rvfoSaveLayout);
  const TRVLayoutInfo layout = source.Pane.CreateLayoutInfo();
  EXPECT_EQ(layout.LeftMargin, 11);
  EXPECT_EQ(layout.TopMargin, 12);
  EXPECT_EQ(layout.MaxTextWidth, 300);
  TMemoryStream rvf;
  ASSERT_TRUE(source.Pane.SaveRvf(rvf, false));
  TViewer target;
  target.Pane.RVData().SetRVFOptions(target.Pane.RVData().GetRVFOptions() | rvfoLoadLayout);
  // Rewinds, because saving left the position at the end of the stream.
  rvf.SetPosition(0);
  ASSERT_TRUE(target.Pane.LoadRvf(rvf));
  ASSERT_EQ(target.Pane.ItemCount(), 2);
  EXPECT_EQ(target.Pane.ItemRawText(1), "second");
  EXPECT_EQ(target.Pane.LeftMargin, 11);
  EXPECT_EQ(target.Pane.TopMargin, 12);
  EXPECT_EQ(target.Pane.MaxTextWidth, 300);
}

TEST(ViewerMembers, SelectionSearchAndPlainText) {
  TViewer v;
  v.Pane.AddTextBlock("alpha beta\r\ngamma alpha", 0);
  v.Pane.Format();
  int selects = 0;
  v.Pane.OnSelect = [&] { ++selects; };
  // In "alpha beta", 'b' is at offset 7 and the end offset 11 falls after the tenth character, so
  // the range is "beta".
  v.Pane.SelectRange(0, 7, 0, 11);
  // One selection change raises OnSelect once.
  EXPECT_EQ(selects, 1);
  EXPECT_TRUE(v.Pane.HasSelection());
  EXPECT_EQ(v.Pane.GetSelText(), "beta");
  EXPECT_EQ(v.Pane.GetSelectedImage(), nullptr);
  TMemoryStream text;
  // The fourth argument limits the output to the selection, so only "beta" is written.
  ASSERT_TRUE(v.Pane.WritePlainText("", text, 80, true, false));
  EXPECT_EQ(std::string(text.View()), "beta");
  TMemoryStream wide;
  ASSERT_TRUE(v.Pane.WritePlainTextW("", wide, 80, true, false));
  EXPECT_EQ(std::string(wide.View()), Utf16("beta"));
  // Downward from the selection's end: the second "alpha".
  ASSERT_TRUE(v.Pane.FindText(Utf16("ALPHA"), rvsfDown));
  EXPECT_EQ(v.Pane.GetSelText(), "alpha");
  int32_t si, ei, so, eo;
  v.Pane.RVData().GetSelectionAsItems(si, ei, so, eo, false);
  // The match starts in item 1, "gamma alpha".
  EXPECT_EQ(si, 1);
  EXPECT_FALSE(v.Pane.FindText(Utf16("ALPHA"), rvsfDown | rvsfMatchCase));
  // "alp" is only part of a word, so a whole-word search finds nothing.
  EXPECT_FALSE(v.Pane.FindText(Utf16("alp"), rvsfWholeWord));
  EXPECT_TRUE(v.Pane.FindText(Utf16("g[a-z]+a"), rvsfRegExpr));
  EXPECT_EQ(v.Pane.GetSelText(), "gamma");
  v.Pane.SelectWholeDocument();
  EXPECT_TRUE(v.Pane.HasSelection());
  v.Pane.Deselect();
  EXPECT_FALSE(v.Pane.HasSelection());
}

} // namespace
