// The viewer's events behind the document's hooks: progress of an RTF import, pictures named
// by location, the text export of items and controls, extra RTF, and the picture and extra-code
// hooks of an HTML export; each with its arguments and the defaults a missing handler leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gfx/Graphics.h"
#include "platform/rtl/Streams.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/rtf/RVRTFProps.h"
#include "richdoc/view/RVTable.h"
#include "richdoc/widget/RichPane.h"

namespace {

// Fixture shared by every test here. It points the pane at its own style, sizes the pane, and
// gives the document a read-properties object set to 96 pixels per inch, so RTF can be imported
// straight through the document.
struct TViewer {
  TRVStyle Style;
  TRichPane Pane;
  TRVRTFReaderProperties Props;
  TViewer() {
    // Table classes are registered up front because AddTable creates a table item through
    // CreateWithSize.
    RegisterTableClasses();
    Pane.Style = &Style;
    Pane.resize(300, 200);
    Props.PixelsPerInch = 96;
    // The document only holds a raw pointer. The fixture owns Props, and it is a member declared
    // after Pane.
    Pane.RVData().RTFReadProperties = &Props;
  }
  // Members are destroyed in reverse order, so Props goes before Pane. Clearing the pointer first
  // keeps the document from holding a pointer to a destroyed object while Pane is torn down.
  ~TViewer() { Pane.RVData().RTFReadProperties = nullptr; }
  // Wraps the string in a read-only stream and returns the document's import code. The tests treat
  // 0 as success.
  int32_t Import(const std::string &Rtf) {
    TReadOnlyMemoryStream s(Rtf);
    return Pane.RVData().ImportRtf(s);
  }
  // A one-cell table after a line of text; the cell's document holds "inside".
  TRVTableCellData &AddTable() {
    // The table is owned by the document once AddItem takes it. The returned cell reference stays
    // valid for as long as the document keeps that table.
    TRichPaneRVData &d = Pane.RVData();
    auto t = TRVTableItemInfo::CreateWithSize(1, 1, &d);
    TRVTableCellData &cell = *t->GetCell(0, 0);
    // The cell is emptied first so that it holds exactly one text item, "inside".
    cell.ClearDocument();
    cell.AddTextRaw("inside", 0, {}, 0);
    d.AddItem("", std::move(t));
    return cell;
  }
};

// One OnProgress call. Percent is widened from uint8_t so the loop can compare it with an int32_t.
struct TProgress {
  int32_t Operation, Stage, Percent;
};

TEST(ViewerEvents, ProgressOfAnRtfImportReachesOnProgress) {
  TViewer v;
  // IsProgressWanted follows whether OnProgress is set: false before the handler is assigned, true
  // after.
  EXPECT_FALSE(v.Pane.RVData().IsProgressWanted());
  std::vector<TProgress> calls;
  v.Pane.OnProgress = [&](int32_t Operation, int32_t Stage, uint8_t Percent) {
    calls.push_back({Operation, Stage, Percent});
  };
  EXPECT_TRUE(v.Pane.RVData().IsProgressWanted());
  // Progress is reported for documents of more than 20 KB, in stages: starting, running, ending.
  std::string rtf = "{\\rtf1 ";
  while (rtf.size() < 100000) rtf += "Some words of a long document.\\par ";
  // Each repetition adds 35 characters, so the loop runs about 2858 times and the text reaches
  // 100000 bytes, far above the 20 KB threshold.
  rtf += "}";
  ASSERT_EQ(v.Import(rtf), 0);
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls.front().Stage, rtf_ps_Starting);
  EXPECT_EQ(calls.back().Stage, rtf_ps_Ending);
  int32_t last = 0;
  // Only the calls between the first and the last are checked here. Each must be a running stage
  // with a percentage that never goes down and never exceeds 100.
  for (std::size_t i = 1; i + 1 < calls.size(); ++i) {
    EXPECT_EQ(calls[i].Stage, rtf_ps_Running);
    EXPECT_GE(calls[i].Percent, last);
    EXPECT_LE(calls[i].Percent, 100);
    last = calls[i].Percent;
  }
  for (const TProgress &c : calls) EXPECT_EQ(c.Operation, 1);
  // The last running report must have passed the halfway mark, so the steps really spread across
  // the whole import.
  EXPECT_GT(last, 50);
}

TEST(ViewerEvents, PicturesNamedByAnImportCometFromOnImportPicture) {
  TViewer v;
  // One INCLUDEPICTURE field with an empty result, between the letters "a" and "b". The field
  // gives a location but no size.
  const std::string rtf = R"({\rtf1 a{\field{\*\fldinst INCLUDEPICTURE "pics/p.bmp"}{\fldrslt}}b})";
  // Without a handler the document's hook gives nothing and no picture is read.
  ASSERT_EQ(v.Import(rtf), 0);
  // Collects the image width of each graphic item. The count and the width show which handler
  // supplied the picture: 5, 7 or none.
  auto pictures = [&] {
    std::vector<int32_t> widths;
    TRichPaneRVData &d = v.Pane.RVData();
    for (int32_t i = 0; i < d.ItemCount(); ++i)
      if (auto *g = dynamic_cast<TRVGraphicItemInfo *>(d.ItemAt(i))) widths.push_back(g->Image->Width());
    return widths;
  };
  EXPECT_TRUE(pictures().empty());
  struct TAsk {
    std::string Location;
    int32_t Width, Height;
  };
  std::vector<TAsk> asked;
  v.Pane.OnImportPicture = [&](const std::string &Location, int32_t Width, int32_t Height,
                               std::unique_ptr<TGraphic> &Graphic) {
    // The graphic arrives empty. The handler fills it with a 5x4 bitmap, which is the width 5
    // checked below.
    EXPECT_EQ(Graphic, nullptr);
    asked.push_back({Location, Width, Height});
    Graphic = std::make_unique<TBitmap>(5, 4);
  };
  // Each import adds to what is there, so the document is emptied first to leave only this run's
  // items.
  v.Pane.RVData().ClearDocument();
  ASSERT_EQ(v.Import(rtf), 0);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].Location, "pics/p.bmp");
  // Zero width and height, because the field carries no size.
  EXPECT_EQ(asked[0].Width, 0);
  EXPECT_EQ(asked[0].Height, 0);
  EXPECT_EQ(pictures(), std::vector<int32_t>{5});
  // The properties' own handler still comes first.
  int32_t own = 0;
  // With the properties' handler filling the graphic, the viewer's handler is not asked at all:
  // asked keeps its single entry and the picture is 7 wide.
  v.Props.OnImportPicture = [&](const std::string &, std::unique_ptr<TGraphic> &Graphic, bool &) {
    ++own;
    Graphic = std::make_unique<TBitmap>(7, 7);
  };
  v.Pane.RVData().ClearDocument();
  ASSERT_EQ(v.Import(rtf), 0);
  EXPECT_EQ(own, 1);
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(pictures(), std::vector<int32_t>{7});
  // The invalid flag a handler sets is cleared before the call and handed back once; a nested
  // document asks the same handler.
  v.Pane.ImportPictureInvalid = true;
  v.Pane.OnImportPicture = [&](const std::string &Location, int32_t Width, int32_t Height,
                               std::unique_ptr<TGraphic> &Graphic) {
    // The pane's flag was set to true before the call, so seeing false here shows it is cleared
    // before the handler runs.
    EXPECT_FALSE(v.Pane.ImportPictureInvalid);
    asked.push_back({Location, Width, Height});
    Graphic = std::make_unique<TBitmap>(2, 2);
    v.Pane.ImportPictureInvalid = true;
  };
  TRVTableCellData &cell = v.AddTable();
  bool invalid = false;
  // Asked of the cell rather than the top document. Location and the 30x40 size pass unchanged to
  // the viewer's handler. The flag the handler set comes back through invalid, while the pane's
  // own flag is left false.
  std::unique_ptr<TGraphic> g = cell.ImportPicture("x.png", 30, 40, invalid);
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(invalid);
  EXPECT_FALSE(v.Pane.ImportPictureInvalid);
  EXPECT_EQ(asked.back().Location, "x.png");
  EXPECT_EQ(asked.back().Width, 30);
  EXPECT_EQ(asked.back().Height, 40);
}

TEST(ViewerEvents, OnSaveItemToFileSuppliesTheTextOfPlainTextAndRtfExports) {
  TViewer v;
  TRichPaneRVData &d = v.Pane.RVData();
  // Item 0 is "alpha" and item 1 is "beta". Only item 1 is replaced by the handler below.
  d.AddTextRaw("alpha", 0, {}, 0);
  d.AddTextRaw("beta", 0, {}, 0);
  struct TCall {
    std::string Path;
    TCustomRVData *Document;
    int32_t ItemNo, SaveFormat;
    bool Unicode;
    std::string In;
  };
  std::vector<TCall> calls;
  v.Pane.OnSaveItemToFile = [&](const std::string &Path, TCustomRVData &Document, int32_t ItemNo, int32_t SaveFormat,
                                bool Unicode, std::string &OutStr, bool &DoDefault) {
    // DoDefault enters true on every call, so a handler that does nothing keeps the default
    // output.
    EXPECT_TRUE(DoDefault);
    calls.push_back({Path, &Document, ItemNo, SaveFormat, Unicode, OutStr});
    if (ItemNo == 1) {
      // Format 2 is the RTF pass (see the check after SaveRtfToStream), so it gets RTF markup. The
      // plain-text pass, format 0, gets "BETA".
      OutStr = SaveFormat == 2 ? "\\b BETA\\b0 " : "BETA";
      DoDefault = false;
    }
  };
  TMemoryStream text;
  ASSERT_TRUE(d.WritePlainText("out.txt", text, 80, false, false, false, false));
  const std::string plain = text.ToString();
  EXPECT_NE(plain.find("alpha"), std::string::npos);
  EXPECT_NE(plain.find("BETA"), std::string::npos);
  EXPECT_EQ(plain.find("beta"), std::string::npos);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].Path, "out.txt");
  EXPECT_EQ(calls[0].Document, &d);
  EXPECT_EQ(calls[0].ItemNo, 0);
  EXPECT_EQ(calls[0].SaveFormat, 0);
  EXPECT_FALSE(calls[0].Unicode);
  EXPECT_EQ(calls[0].In, "alpha") << "OutStr starts as the item's text";
  // Cleared so the RTF export's calls are counted on their own: again one per item.
  calls.clear();
  TMemoryStream rtf;
  ASSERT_TRUE(v.Pane.SaveRtfToStream(rtf, false));
  const std::string r = rtf.ToString();
  EXPECT_NE(r.find("\\b BETA\\b0 "), std::string::npos);
  EXPECT_EQ(r.find("beta"), std::string::npos);
  ASSERT_EQ(calls.size(), 2u);
  // The second call is item 1's, made by the RTF writer with format 2.
  EXPECT_EQ(calls[1].SaveFormat, 2);
  // A cell's items reach the same handler with the cell as their document.
  TRVTableCellData &cell = v.AddTable();
  calls.clear();
  std::string out = "inside";
  // Returns false because the handler leaves DoDefault true for item 0. Out keeps the text it was
  // given.
  EXPECT_FALSE(cell.FireSaveItemToFile("p", cell, 0, 0, true, out)) << "DoDefault left true";
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Document, &cell);
  EXPECT_TRUE(calls[0].Unicode);
  EXPECT_EQ(out, "inside");
  v.Pane.OnSaveItemToFile = nullptr;
  // With no handler the result is also false.
  EXPECT_FALSE(cell.FireSaveItemToFile("p", cell, 0, 0, false, out));
}

TEST(ViewerEvents, ComponentsExtraRtfAndTheHtmlHooksReachTheirEvents) {
  TViewer v;
  TRichPaneRVData &d = v.Pane.RVData();
  d.AddTextRaw("text", 0, {}, 0);
  TRVTableCellData &cell = v.AddTable();

  // An embedded control's text: OutStr starts empty.
  std::string out = "stale";
  // No handler yet: the call returns false.
  EXPECT_FALSE(cell.FireSaveComponentToFile(cell, nullptr, 2, false, out));
  int32_t format = -1;
  v.Pane.OnSaveComponentToFile = [&](const std::string &, TControl *SaveMe, int32_t SaveFormat, std::string &OutStr) {
    EXPECT_EQ(SaveMe, nullptr);
    EXPECT_TRUE(OutStr.empty());
    format = SaveFormat;
    OutStr = "{\\b control}";
  };
  // With a handler the result is true and out holds the handler's text.
  EXPECT_TRUE(cell.FireSaveComponentToFile(cell, nullptr, 2, false, out));
  EXPECT_EQ(format, 2);
  EXPECT_EQ(out, "{\\b control}");

  // Extra RTF for the document header and for each row and cell of the table.
  std::vector<std::string> areas;
  // The handler checks that RTFCode starts empty on every call. Only the document area writes
  // code, and only the row and cell areas are logged.
  v.Pane.OnSaveRTFExtra = [&](TRVRTFSaveArea Area, const void *Obj, int32_t Index1, int32_t Index2, bool,
                              std::string &RTFCode) {
    EXPECT_TRUE(RTFCode.empty());
    if (Area == rv_rtfs_Doc) {
      EXPECT_EQ(Obj, nullptr);
      RTFCode = "\\docextra";
    }
    if (Area == rv_rtfs_RowProps || Area == rv_rtfs_CellProps) {
      EXPECT_NE(Obj, nullptr);
      areas.push_back(std::to_string(Area) + ":" + std::to_string(Index1) + "," + std::to_string(Index2));
    }
  };
  TMemoryStream rtf;
  ASSERT_TRUE(v.Pane.SaveRtfToStream(rtf, false));
  EXPECT_NE(rtf.ToString().find("\\docextra"), std::string::npos);
  // The 1x1 table gives exactly one row entry and one cell entry, in this order and with these
  // indices.
  EXPECT_EQ(areas, (std::vector<std::string>{"3:-1,0", "2:0,0"}));

  // The HTML hooks, asked of a cell, reach the viewer's events; the defaults stand without them.
  std::string html = "stale", location;
  bool doDefault = false;
  int32_t saveNo = 4;
  cell.SaveHTMLExtra(1, 2, html);
  EXPECT_TRUE(html.empty());
  cell.HTMLSaveImage(cell, 0, "dir/", clWhite, location, doDefault);
  EXPECT_TRUE(doDefault);
  doDefault = false;
  cell.SaveImage2(nullptr, 1, "dir/", "img", saveNo, location, doDefault);
  EXPECT_TRUE(doDefault);
  EXPECT_EQ(saveNo, 4);
  v.Pane.OnSaveHTMLExtra = [&](int32_t Area, int32_t CSSVersion, std::string &HTMLCode) {
    HTMLCode = "area " + std::to_string(Area) + " css " + std::to_string(CSSVersion);
  };
  v.Pane.OnHTMLSaveImage = [&](TCustomRVData &Document, int32_t ItemNo, const std::string &Path, TColor BackgroundColor,
                               std::string &Location, bool &DoDefault) {
    EXPECT_EQ(&Document, &cell);
    EXPECT_EQ(ItemNo, 0);
    EXPECT_EQ(BackgroundColor, clWhite);
    EXPECT_TRUE(DoDefault);
    Location = Path + "pic.png";
    DoDefault = false;
  };
  TBitmap picture(3, 3);
  v.Pane.OnSaveImage2 = [&](TGraphic *Graphic, int32_t SaveFormat, const std::string &Path,
                            const std::string &ImagePrefix, int32_t &ImageSaveNo, std::string &Location,
                            bool &DoDefault) {
    EXPECT_EQ(Graphic, &picture);
    EXPECT_EQ(SaveFormat, 1);
    EXPECT_TRUE(DoDefault);
    // Builds the name from path, prefix and counter, then advances the counter. For example "dir/"
    // + "img" + "4" + ".png" gives "dir/img4.png" and leaves saveNo at 5.
    Location = Path + ImagePrefix + std::to_string(ImageSaveNo++) + ".png";
    DoDefault = false;
  };
  // Area 4 and CSS version 2 come back as "area 4 css 2".
  cell.SaveHTMLExtra(4, 2, html);
  EXPECT_EQ(html, "area 4 css 2");
  doDefault = true;
  cell.HTMLSaveImage(cell, 0, "dir/", clWhite, location, doDefault);
  EXPECT_FALSE(doDefault);
  EXPECT_EQ(location, "dir/pic.png");
  doDefault = true;
  cell.SaveImage2(&picture, 1, "dir/", "img", saveNo, location, doDefault);
  EXPECT_FALSE(doDefault);
  EXPECT_EQ(location, "dir/img4.png");
  EXPECT_EQ(saveNo, 5);

  // A nested viewer takes the handlers over.
  TViewer nested;
  // Copies the handlers from v.Pane. The check covers three of those set in this test.
  nested.Pane.AssignEvents(v.Pane);
  EXPECT_TRUE(nested.Pane.OnSaveComponentToFile && nested.Pane.OnHTMLSaveImage && nested.Pane.OnSaveImage2);
}

} // namespace
