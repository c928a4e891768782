// The viewer's own loading and saving: RVF with its layout block applied to the control and
// its colour, insertion, RTF with the hyperlink events; the item-action, paint and
// live-spelling events; hyperlinks read from RTF through the viewer's event; handlers taken
// over from another viewer. The control's own members over its document: content and item
// queries, RVF with the control's layout block, RTF imported with read settings made when the
// control has none, plain text, selection and search.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <string>
#include <vector>

#include "platform/rtl/Streams.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/rtf/RVRTFProps.h"
#include "richdoc/view/RVTable.h"
#include "richdoc/widget/RVQtClipboard.h"
#include "richdoc/widget/RichPane.h"

namespace {

struct TViewer {
  TRVStyle Style;
  TRichPane Pane;
  TViewer() {
    Pane.Style = &Style;
    Pane.resize(300, 200);
  }
};

TEST(ViewerWrappers, LoadRvfAppliesTheLayoutBlockAndColourInsertRvfAdds) {
  TViewer source;
  TRichPaneRVData &s = source.Pane.RVData();
  s.AddTextRaw("first", 0, {}, 0);
  s.AddTextRaw("second", 0, {}, 0);
  TRVLayoutInfo layout;
  layout.LeftMargin = 21;
  layout.RightMargin = 22;
  layout.TopMargin = 23;
  layout.BottomMargin = 24;
  layout.MinTextWidth = 50;
  layout.MaxTextWidth = 400;
  layout.BiDiMode = rvbdRightToLeft;
  s.SetRVFOptions(s.GetRVFOptions() | rvfoSaveLayout | rvfoSaveBack);
  TMemoryStream rvf;
  ASSERT_TRUE(s.SaveRvf(rvf, false, &layout, &source.Pane.Background(), clYellow));
  TViewer target;
  TRichPaneRVData &t = target.Pane.RVData();
  t.SetRVFOptions(t.GetRVFOptions() | rvfoLoadLayout | rvfoLoadBack);
  rvf.SetPosition(0);
  ASSERT_TRUE(target.Pane.LoadRvf(rvf));
  EXPECT_EQ(target.Pane.RVData().ItemCount(), 2);
  EXPECT_EQ(target.Pane.LeftMargin, 21);
  EXPECT_EQ(target.Pane.RightMargin, 22);
  EXPECT_EQ(target.Pane.TopMargin, 23);
  EXPECT_EQ(target.Pane.BottomMargin, 24);
  EXPECT_EQ(target.Pane.MinTextWidth, 50);
  EXPECT_EQ(target.Pane.MaxTextWidth, 400);
  EXPECT_EQ(target.Pane.BiDiMode(), rvbdRightToLeft);
  EXPECT_EQ(target.Pane.Color(), clYellow);
  // Inserting keeps what is there and adds the stream's items before the index.
  rvf.SetPosition(0);
  ASSERT_TRUE(target.Pane.InsertRvf(rvf, 1));
  ASSERT_EQ(target.Pane.RVData().ItemCount(), 4);
  EXPECT_EQ(target.Pane.RVData().ItemRawText(0), "first");
  EXPECT_EQ(target.Pane.RVData().ItemRawText(1), "first");
  EXPECT_EQ(target.Pane.RVData().ItemRawText(3), "second");
}

TEST(ViewerWrappers, SaveRtfToStreamWritesHyperlinksThroughTheViewersEvents) {
  TViewer v;
  v.Pane.Options |= rvoTagsArePChars; // link targets are the items' tag texts
  v.Style.TextStyles()->AddItem()->Jump = true;
  TRichPaneRVData &d = v.Pane.RVData();
  d.AddTextRaw("plain ", 0, {}, 0);
  d.AddTextRaw("the link", v.Style.TextStyles()->Count() - 1, {0, "tag-target"}, -1);
  v.Pane.Format();
  auto rtf = [&] {
    TMemoryStream s;
    EXPECT_TRUE(v.Pane.SaveRtfToStream(s, false));
    return std::string(s.View());
  };
  // Without handlers the string tag is the target.
  EXPECT_NE(rtf().find("HYPERLINK \"tag-target\""), std::string::npos);
  std::vector<int32_t> asked;
  v.Pane.OnURLNeeded = [&](int32_t Id, std::string &Url) {
    asked.push_back(Id);
    Url = "https://example.invalid/" + std::to_string(Id);
  };
  EXPECT_NE(rtf().find("HYPERLINK \"https://example.invalid/0\""), std::string::npos);
  EXPECT_EQ(asked, (std::vector<int32_t>{0}));
  v.Pane.OnWriteHyperlink = [&](int32_t Id, TCustomRVData &Doc, int32_t ItemNo, std::string &Target,
                                std::string &Extras) {
    EXPECT_EQ(&Doc, &d);
    EXPECT_EQ(ItemNo, 1);
    Target = "written";
    Extras = "\\\\o \"tip\"";
  };
  const std::string out = rtf();
  EXPECT_NE(out.find("HYPERLINK \"written\""), std::string::npos) << out;
  EXPECT_EQ(asked.size(), 1u); // the write handler answers alone
  // Copying the link writes it through the same events.
  d.SelectRange(1, 1, 1, 9);
  RVInstallRtfSelectionWriter();
  QApplication::clipboard()->clear();
  ASSERT_TRUE(v.Pane.CopySelection());
  const QByteArray copied = QApplication::clipboard()->mimeData()->data(mimeRichTextFormat);
  EXPECT_TRUE(copied.contains("HYPERLINK \"written\"")) << copied.toStdString();
  // The selection only.
  d.SelectRange(0, 1, 0, 6);
  TMemoryStream sel;
  ASSERT_TRUE(v.Pane.SaveRtfToStream(sel, true));
  EXPECT_EQ(std::string(sel.View()).find("HYPERLINK"), std::string::npos);
}

// RTF read into the viewer's document gives its hyperlinks to the viewer's OnReadHyperlink
// (the item already hot and its string tag the target), which serves instead of the read
// properties' own handler while it is set; without it the properties' handler, and without
// either the target as the string tag.
TEST(ViewerWrappers, HyperlinksReadFromRtfReachTheViewersEvent) {
  TViewer v;
  v.Pane.Options |= rvoTagsArePChars;
  TRVRTFReaderProperties props;
  props.TextStyleMode = rvrsAddIfNeeded;
  TRichPaneRVData &d = v.Pane.RVData();
  d.RTFReadProperties = &props;
  int ownCalls = 0;
  props.OnReadHyperlink = [&](const std::string &, const std::string &, std::string &, TRVTag &Tag, int32_t &) {
    ++ownCalls;
    Tag.Str = "own";
  };
  const std::string rtf =
      R"({\rtf1{\fonttbl{\f0 Arial;}}before {\field{\*\fldinst HYPERLINK "http://a.invalid/x" \\o "tip"})"
      R"({\fldrslt link}} {\field{\*\fldinst HYPERLINK "pic.htm"}{\fldrslt {\pict\macpict 0102}}}})";
  // The tag and kind of every item that carries a link, in order.
  auto read = [&] {
    d.ClearDocument();
    TMemoryStream s;
    s.Write(rtf.data(), static_cast<int64_t>(rtf.size()));
    s.SetPosition(0);
    EXPECT_EQ(d.ImportRtf(s), 0);
    std::vector<std::string> links;
    for (int32_t i = 0; i < d.ItemCount(); ++i) {
      TCustomRVItemInfo *it = d.ItemAt(i);
      if (it->Tag.Str) links.push_back(*it->Tag.Str + (it->StyleNo == StyleNoHotPicture ? " (hot picture)" : ""));
    }
    return links;
  };
  struct TCall {
    std::string Target, Extras, Name, TagOnEntry;
    int32_t Format, StyleOnEntry;
  };
  std::vector<TCall> calls;
  v.Pane.OnReadHyperlink = [&](const std::string &Target, const std::string &Extras, int32_t DocFormat,
                               int32_t &StyleNo, TRVTag &ItemTag, std::string &ItemName) {
    calls.push_back({Target, Extras, ItemName, ItemTag.Str.value_or("<none>"), DocFormat, StyleNo});
    ItemTag.Str = "viewer:" + Target;
  };
  EXPECT_EQ(read(), (std::vector<std::string>{"viewer:http://a.invalid/x", "viewer:pic.htm (hot picture)"}));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].Target, "http://a.invalid/x");
  EXPECT_NE(calls[0].Extras.find("\\o \"tip\""), std::string::npos) << calls[0].Extras;
  EXPECT_EQ(calls[0].Name, "link");
  EXPECT_EQ(calls[0].TagOnEntry, "http://a.invalid/x");
  EXPECT_EQ(calls[0].Format, rvlfRTF);
  EXPECT_GE(calls[0].StyleOnEntry, 0);
  EXPECT_EQ(calls[1].StyleOnEntry, StyleNoHotPicture); // made hot before the handler
  EXPECT_EQ(ownCalls, 0);
  ASSERT_TRUE(props.OnReadHyperlink); // the properties keep their own handler
  // Without the viewer's event, the properties' own handler; without either, the target.
  v.Pane.OnReadHyperlink = nullptr;
  EXPECT_EQ(read(), (std::vector<std::string>{"own", "own"}));
  EXPECT_EQ(ownCalls, 2);
  props.OnReadHyperlink = nullptr;
  EXPECT_EQ(read(), (std::vector<std::string>{"http://a.invalid/x", "pic.htm (hot picture)"}));
  // RTF read elsewhere, with the same properties, does not reach the viewer.
  v.Pane.OnReadHyperlink = [&](const std::string &, const std::string &, int32_t, int32_t &, TRVTag &, std::string &) {
    ADD_FAILURE() << "another document's link reached the viewer";
  };
  TViewer other;
  other.Pane.RVData().RTFReadProperties = &props;
  TMemoryStream s;
  s.Write(rtf.data(), static_cast<int64_t>(rtf.size()));
  s.SetPosition(0);
  EXPECT_EQ(other.Pane.RVData().ImportRtf(s), 0);
  d.RTFReadProperties = nullptr;
  other.Pane.RVData().RTFReadProperties = nullptr;
}

TEST(ViewerWrappers, ItemActionPaintAndLiveSpellingEvents) {
  RegisterTableClasses();
  TViewer v;
  std::vector<int32_t> actions;
  v.Pane.OnItemAction = [&](int32_t Action, TCustomRVItemInfo *Item, std::string &Text, TCustomRVData *Doc) {
    EXPECT_NE(Item, nullptr);
    EXPECT_EQ(Doc, &v.Pane.RVData());
    actions.push_back(Action);
    if (Action == rviaInserting) Text = "changed";
  };
  TRichPaneRVData &d = v.Pane.RVData();
  d.AddTextRaw("typed", 0, {}, 0);
  EXPECT_EQ(actions, (std::vector<int32_t>{rviaInserting, rviaInserted}));
  EXPECT_EQ(d.ItemRawText(0), "changed");
  actions.clear();
  v.Pane.Clear();
  EXPECT_EQ(actions, (std::vector<int32_t>{rviaDestroying}));
  // A table asks for live spelling at the top document's item that holds it.
  d.AddTextRaw("above", 0, {}, 0);
  auto t = TRVTableItemInfo::CreateWithSize(1, 1, &d);
  TRVTableItemInfo *table = t.get();
  d.AddItem("", std::move(t));
  std::vector<int32_t> restarts;
  v.Pane.OnLiveSpellRestart = [&](int32_t ItemNo) { restarts.push_back(ItemNo); };
  table->RestartLiveSpelling();
  EXPECT_EQ(restarts, (std::vector<int32_t>{1}));
  // OnPaint comes after the document was painted, with the control's canvas.
  v.Pane.Format();
  int paints = 0;
  v.Pane.OnPaint = [&](TCanvas &Canvas, bool Prepaint) {
    EXPECT_FALSE(Prepaint);
    Canvas.Brush().Style = bsSolid;
    Canvas.Brush().Color = clRed;
    Canvas.FillRect({0, 0, 4, 4});
    ++paints;
  };
  v.Pane.show();
  const QImage img = v.Pane.viewport()->grab().toImage();
  EXPECT_GT(paints, 0);
  EXPECT_EQ(img.pixelColor(1, 1), QColor(Qt::red));
}

TEST(ViewerWrappers, AssignEventsTakesTheHandlersOfAnotherViewer) {
  TViewer host, nested;
  int jumps = 0, urls = 0, hints = 0;
  host.Pane.OnJump = [&](int32_t) { ++jumps; };
  host.Pane.OnURLNeeded = [&](int32_t, std::string &) { ++urls; };
  host.Pane.OnItemHint = [&](TCustomRVData &, int32_t, std::string &) { ++hints; };
  host.Pane.OnReadHyperlink = [](const std::string &, const std::string &, int32_t, int32_t &, TRVTag &,
                                 std::string &) {};
  nested.Pane.AssignEvents(host.Pane);
  ASSERT_TRUE(nested.Pane.OnJump && nested.Pane.OnURLNeeded && nested.Pane.OnItemHint);
  EXPECT_TRUE(nested.Pane.OnReadHyperlink);
  std::string s;
  nested.Pane.OnJump(1);
  nested.Pane.OnURLNeeded(1, s);
  nested.Pane.OnItemHint(nested.Pane.RVData(), 0, s);
  EXPECT_EQ(jumps + urls + hints, 3);
  EXPECT_FALSE(nested.Pane.OnPaint); // not one of the handlers taken over
}

std::string Utf16(const std::string &Ascii) {
  std::string r;
  for (char c : Ascii) r += c, r += '\0';
  return r;
}

TEST(ViewerMembers, ContentAndItemQueriesAnswerForTheDocument) {
  TViewer v;
  // The first line continues the paragraph under way, the next ones start paragraphs.
  v.Pane.RVData().AddTextRaw("start ", 0, {}, 0);
  ASSERT_TRUE(v.Pane.AddTextBlock("one\r\ntwo", 0));
  v.Pane.AddDefaultBreak();
  ASSERT_EQ(v.Pane.ItemCount(), 4);
  EXPECT_EQ(v.Pane.ItemRawText(1), "one");
  EXPECT_FALSE(v.Pane.ItemStartsParagraph(1));
  EXPECT_TRUE(v.Pane.ItemStartsParagraph(2));
  EXPECT_TRUE(v.Pane.ItemStartsLine(2));
  EXPECT_EQ(v.Pane.ItemStartOffset(2), 1);
  EXPECT_EQ(v.Pane.ItemEndOffset(2), 4);
  EXPECT_EQ(v.Pane.ItemStartOffset(3), 0);
  EXPECT_EQ(v.Pane.ItemEndOffset(3), 1);
  EXPECT_EQ(v.Pane.ItemStyleNo(3), StyleNoBreak);
  EXPECT_EQ(v.Pane.GetItem(3), v.Pane.RVData().ItemAt(3));
  v.Pane.SetFirstJumpNo(7);
  EXPECT_EQ(v.Pane.GetFirstJumpNo(), 7);
  EXPECT_EQ(v.Pane.RVData().FirstJumpNo, 7);
  // Nothing is formatted until asked.
  EXPECT_EQ(v.Pane.RVData().DrawLines.Count(), 0);
  v.Pane.FormatDocument();
  EXPECT_GT(v.Pane.RVData().DrawLines.Count(), 0);
  EXPECT_EQ(v.Pane.GetDocumentHeight(), v.Pane.RVData().DocHeight);
  EXPECT_GT(v.Pane.GetDocumentHeight(), v.Pane.TopMargin + v.Pane.BottomMargin);
  v.Pane.ClearFormatting();
  EXPECT_EQ(v.Pane.RVData().DrawLines.Count(), 0);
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
  source.Pane.RVData().SetRVFOptions(source.Pane.RVData().GetRVFOptions() | rvfoSaveLayout);
  const TRVLayoutInfo layout = source.Pane.CreateLayoutInfo();
  EXPECT_EQ(layout.LeftMargin, 11);
  EXPECT_EQ(layout.TopMargin, 12);
  EXPECT_EQ(layout.MaxTextWidth, 300);
  TMemoryStream rvf;
  ASSERT_TRUE(source.Pane.SaveRvf(rvf, false));
  TViewer target;
  target.Pane.RVData().SetRVFOptions(target.Pane.RVData().GetRVFOptions() | rvfoLoadLayout);
  rvf.SetPosition(0);
  ASSERT_TRUE(target.Pane.LoadRvf(rvf));
  ASSERT_EQ(target.Pane.ItemCount(), 2);
  EXPECT_EQ(target.Pane.ItemRawText(1), "second");
  EXPECT_EQ(target.Pane.LeftMargin, 11);
  EXPECT_EQ(target.Pane.TopMargin, 12);
  EXPECT_EQ(target.Pane.MaxTextWidth, 300);
}

// The control keeps the document's properties of an RVF it loads: a whole save and a
// selection (saved, or copied to the clipboard) write the record back byte for byte, CR and
// LF inside a property as bytes 1 and 2. The list is emptied with the document and by each
// load; the RVF options decide whether it is read and written, and a viewer whose document
// is not a root keeps none.
TEST(ViewerMembers, DocPropertiesSurviveASaveAndASelectionsCopy) {
  const std::string record = "-9 2 0 0 0 0 5\r\nTitle=Planting\r\nNote=first\x01\x02second\r\n";
  const std::string hello = "-8 1 3\r\n" + record + "0 1 0 0 0 0\r\nHello\r\n";
  const auto Save = [](TCustomRichPane &Pane, bool SelectionOnly) {
    TMemoryStream out;
    EXPECT_TRUE(Pane.SaveRvf(out, SelectionOnly));
    return std::string(out.View());
  };
  const auto Load = [](TCustomRichPane &Pane, const std::string &Bytes) {
    TReadOnlyMemoryStream in(Bytes);
    return Pane.LoadRvf(in);
  };
  const std::vector<std::string> properties = {"Title=Planting", "Note=first\r\nsecond"};
  const auto List = [](TStringList &L) {
    std::vector<std::string> v;
    for (int i = 0; i < L.Count(); ++i) v.push_back(L.Strings(i));
    return v;
  };

  TViewer v;
  EXPECT_EQ(v.Pane.RVData().GetDocProperties(), &v.Pane.DocProperties());
  EXPECT_EQ(v.Pane.DocProperties().Count(), 0);
  ASSERT_TRUE(Load(v.Pane, hello));
  EXPECT_EQ(List(v.Pane.DocProperties()), properties);
  // A second load replaces the list.
  ASSERT_TRUE(Load(v.Pane, hello));
  EXPECT_EQ(List(v.Pane.DocProperties()), properties);
  EXPECT_EQ(Save(v.Pane, false), hello);

  v.Pane.Format();
  v.Pane.SelectRange(0, 2, 0, 5);
  ASSERT_EQ(v.Pane.GetSelText(), "ell");
  // A selection that starts inside a paragraph continues it (paragraph -1).
  const std::string ell = "-8 1 3\r\n" + record + "0 1 -1 0 0 0\r\nell\r\n";
  EXPECT_EQ(Save(v.Pane, true), ell);
  QApplication::clipboard()->clear();
  ASSERT_TRUE(v.Pane.CopySelection());
  const QByteArray block = QApplication::clipboard()->mimeData()->data(mimeRichPaneFormat);
  ASSERT_GE(block.size(), 4);
  EXPECT_EQ(block.mid(4).toStdString(), ell);
  TViewer pasted;
  ASSERT_TRUE(Load(pasted.Pane, block.mid(4).toStdString()));
  EXPECT_EQ(List(pasted.Pane.DocProperties()), properties);

  // Emptied with the document: nothing is written after a clear.
  v.Pane.ClearDocument();
  EXPECT_EQ(v.Pane.DocProperties().Count(), 0);
  v.Pane.AddTextBlock("Hello", 0);
  EXPECT_EQ(Save(v.Pane, false), "-8 1 3\r\n0 1 0 0 0 0\r\nHello\r\n");

  // The options: not read without rvfoLoadDocProperties, not written without
  // rvfoSaveDocProperties.
  TViewer noLoad;
  noLoad.Pane.RVData().SetRVFOptions(noLoad.Pane.RVData().GetRVFOptions() & ~rvfoLoadDocProperties);
  ASSERT_TRUE(Load(noLoad.Pane, hello));
  EXPECT_EQ(noLoad.Pane.DocProperties().Count(), 0);
  EXPECT_EQ(noLoad.Pane.ItemRawText(0), "Hello");
  TViewer noSave;
  ASSERT_TRUE(Load(noSave.Pane, hello));
  noSave.Pane.RVData().SetRVFOptions(noSave.Pane.RVData().GetRVFOptions() & ~rvfoSaveDocProperties);
  EXPECT_EQ(Save(noSave.Pane, false), "-8 1 3\r\n0 1 0 0 0 0\r\nHello\r\n");

  // A viewer whose document is not a root keeps no properties.
  TViewer nested;
  nested.Pane.Flags &= ~rvflRoot;
  EXPECT_EQ(nested.Pane.RVData().GetDocProperties(), nullptr);
  ASSERT_TRUE(Load(nested.Pane, hello));
  EXPECT_EQ(nested.Pane.DocProperties().Count(), 0);
}

TEST(ViewerMembers, SelectionSearchAndPlainText) {
  TViewer v;
  v.Pane.AddTextBlock("alpha beta\r\ngamma alpha", 0);
  v.Pane.Format();
  int selects = 0;
  v.Pane.OnSelect = [&] { ++selects; };
  v.Pane.SelectRange(0, 7, 0, 11);
  EXPECT_EQ(selects, 1);
  EXPECT_TRUE(v.Pane.HasSelection());
  EXPECT_EQ(v.Pane.GetSelText(), "beta");
  EXPECT_EQ(v.Pane.GetSelectedImage(), nullptr);
  TMemoryStream text;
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
  EXPECT_EQ(si, 1);
  EXPECT_FALSE(v.Pane.FindText(Utf16("ALPHA"), rvsfDown | rvsfMatchCase));
  EXPECT_FALSE(v.Pane.FindText(Utf16("alp"), rvsfWholeWord));
  EXPECT_TRUE(v.Pane.FindText(Utf16("g[a-z]+a"), rvsfRegExpr));
  EXPECT_EQ(v.Pane.GetSelText(), "gamma");
  v.Pane.SelectWholeDocument();
  EXPECT_TRUE(v.Pane.HasSelection());
  v.Pane.Deselect();
  EXPECT_FALSE(v.Pane.HasSelection());
}

} // namespace
