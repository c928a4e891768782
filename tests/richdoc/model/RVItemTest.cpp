// Item classes: flags, registry and copying, extra properties, the per-kind RVF records
// (written bytes and reading them back), sizes and clamping, painting on the test canvas,
// plain text and unused-style renumbering.
#include <gtest/gtest.h>

#include "platform/gfx/TestCanvas.h"
#include "platform/rtl/Streams.h"
#include "richdoc/model/RVFMisc.h"
#include "richdoc/model/RVItem.h"

namespace {

// ---- test doubles ----------------------------------------------------------------------

class TFakeImageList : public TCustomImageList {
public:
  // Image list double with a fixed size, count and tag. Each DrawEx call is logged as "index@x,y
  // fg=... style=...", so tests can compare exactly what was drawn.
  TFakeImageList(int32_t W, int32_t H, int32_t N, int32_t ATag) : FW(W), FH(H), FN(N), FTag(ATag) {}
  int32_t Width() const override { return FW; }
  int32_t Height() const override { return FH; }
  int32_t Count() const override { return FN; }
  int32_t Tag() const override { return FTag; }
  void DrawEx(TCanvas &, int32_t Index, int32_t X, int32_t Y, TColor, TColor Fg, uint32_t Style) override {
    Calls.push_back(std::to_string(Index) + "@" + std::to_string(X) + "," + std::to_string(Y) +
                    " fg=" + std::to_string(Fg) + " style=" + std::to_string(Style));
  }
  // One entry per DrawEx call, in call order.
  std::vector<std::string> Calls;

private:
  int32_t FW, FH, FN, FTag;
};

// Control class registered under its own name, so the document reader may create it from a record.
class TFakeCtl : public TControl {
public:
  FM_CLASS_META
};
const TClassMeta &TFakeCtl::StaticClassMeta() {
  static const TClassMeta M = TClassBuilder<TFakeCtl>("TFakeCtl", TControl::StaticClassMeta()).Build();
  return M;
}

// Registered under the OLE container's name: it must still never be created from a document.
class TOleLike : public TControl {
public:
  FM_CLASS_META
};
const TClassMeta &TOleLike::StaticClassMeta() {
  static const TClassMeta M = TClassBuilder<TOleLike>("TOleContainer", TControl::StaticClassMeta()).Build();
  return M;
}

// Registers both classes. A function-local static in TTestDoc's constructor runs this once,
// however many documents the tests make.
struct TRegisterOnce {
  TRegisterOnce() {
    RegisterClass(TFakeCtl::StaticClassMeta());
    RegisterClass(TOleLike::StaticClassMeta());
  }
};

// Document double. It supplies List only when its tag matches the requested one, gives one fixed
// parent control, and logs every picture request by name; only "known" yields a 4x3 bitmap. It
// also logs control action codes.
class TTestDoc : public TRVRootData {
public:
  explicit TTestDoc(TRVStyle *S) : TRVRootData(S) { static TRegisterOnce once; }
  // Not owned. Tests point it at a stack-allocated list that outlives the document's use of it.
  TFakeImageList *List = nullptr;
  TControl ParentCtl;
  TCustomImageList *RVFImageListNeeded(int32_t ImageListTag) override {
    return List && List->Tag() == ImageListTag ? List : nullptr;
  }
  TControl *GetParentControl() override { return &ParentCtl; }
  std::unique_ptr<TGraphic> RVFPictureNeeded(const std::string &Name, const TRVTag &) override {
    Requests.push_back(Name);
    return Name == "known" ? std::make_unique<TBitmap>(4, 3) : nullptr;
  }
  void ControlAction(int32_t Code, int32_t, TControl *) override { Actions.push_back(Code); }
  std::vector<std::string> Requests;
  std::vector<int32_t> Actions;
};

// Builds a byte string from values 0..255, each cast to char.
std::string Bytes(std::initializer_list<int> b) {
  std::string r;
  for (int x : b) r.push_back(static_cast<char>(x));
  return r;
}
// Low byte first, so 58 becomes 3A 00 00 00.
std::string Int32LE(int32_t v) { return Bytes({v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, (v >> 24) & 0xFF}); }
// A 1 x 1 24-bit BMP file (white), 58 bytes.
const std::string kBmp = HexToBytes(
    "424D3A000000000000003600000028000000010000000100000001001800000000000400000000000000000000000000000000000000"
    "FFFFFF00");

// Writes one item's record as item index 0 of Doc into memory and returns the bytes. Force and
// ParaNo are passed straight to WriteRvf.
std::string Written(TCustomRVItemInfo &Item, TCustomRVData &Doc, const std::string &Name, bool Force = false,
                    int32_t ParaNo = 0) {
  TMemoryStream m;
  Item.WriteRvf(m, &Doc, 0, ParaNo, Name, Force, nullptr);
  return std::string(m.View());
}

// Reads one item record through the document's own RVF reader, after a text item so that a
// record that continues its paragraph has one to continue, and takes the item it placed out
// of the document. Returns the reader's result; Item stays empty when the reader placed no
// item (an item it dropped).
bool ReadBack(std::string_view Rec, TCustomRVData &Doc, std::unique_ptr<TCustomRVItemInfo> &Item, std::string &Name) {
  Item.reset();
  Name.clear();
  // A text item record comes first, so the record under test becomes item index 1.
  const std::string bytes = "-8 1 3\r\n0 1 0 0 0 0\r\nx\r\n" + std::string(Rec);
  TReadOnlyMemoryStream s(bytes);
  TColor color = clNone;
  const bool ok = Doc.LoadRvf(s, color, nullptr, nullptr);
  // Index 1 exists only if the reader placed the tested item. Release hands over ownership, and
  // Delete then removes the emptied slot from the list.
  if (Doc.ItemCount() > 1) {
    Name = Doc.ItemRawText(1);
    Item = Doc.ItemList().Release(1);
    Doc.ItemList().Delete(1);
  }
  // The document is emptied so the next call starts fresh. Warnings are not reset here: later
  // checks read them after this call, and tests clear them with SetRvfWarnings.
  Doc.ClearDocument();
  return ok;
}

// ---- flags, registry, copying ------------------------------------------------------------

TEST(RVItemFlags, SettersKeepOneBreakFlagAndFullLineItemsRefuseLineBreaks) {
  TRVTextItemInfo t(nullptr);
  // The three break flags exclude each other: setting one replaces the others, so page break plus
  // continuation leaves only continuation.
  t.SetPageBreakBefore(true);
  t.SetContinuation(true);
  EXPECT_EQ(t.ItemOptions, rifContinuesPara);
  t.SetLineBreakBefore(true);
  EXPECT_EQ(t.ItemOptions, rifLineBreakBefore);
  // A line break does not start a paragraph, but a page break does.
  EXPECT_FALSE(t.StartsParagraph());
  t.SetPageBreakBefore(true);
  EXPECT_EQ(t.ItemOptions, rifPageBreakBefore);
  EXPECT_TRUE(t.StartsParagraph());
  t.SetContinuation(false); // clearing leaves the others
  EXPECT_EQ(t.ItemOptions, rifPageBreakBefore);

  // A break item fills its whole line, so setting the line-break flag leaves its options at 0.
  TRVBreakItemInfo b(nullptr);
  b.SetLineBreakBefore(true);
  EXPECT_EQ(b.ItemOptions, 0);
}

TEST(RVItemRegistry, CreatesEveryKindAndRegistersOnlyFreeNumbersBelowMinus9) {
  // Each built-in style number is paired with a type check. Picture and bullet use typeid so that
  // their hot subclasses do not pass.
  const struct {
    int32_t StyleNo;
    bool (*Is)(TCustomRVItemInfo *);
  } kinds[] = {
      {StyleNoTab, [](TCustomRVItemInfo *i) { return dynamic_cast<TRVTabItemInfo *>(i) != nullptr; }},
      {StyleNoHotPicture, [](TCustomRVItemInfo *i) { return dynamic_cast<TRVHotGraphicItemInfo *>(i) != nullptr; }},
      {StyleNoBullet, [](TCustomRVItemInfo *i) { return typeid(*i) == typeid(TRVBulletItemInfo); }},
      {StyleNoControl, [](TCustomRVItemInfo *i) { return dynamic_cast<TRVControlItemInfo *>(i) != nullptr; }},
      {StyleNoHotspot, [](TCustomRVItemInfo *i) { return dynamic_cast<TRVHotspotItemInfo *>(i) != nullptr; }},
      {StyleNoPicture, [](TCustomRVItemInfo *i) { return typeid(*i) == typeid(TRVGraphicItemInfo); }},
      {StyleNoBreak, [](TCustomRVItemInfo *i) { return dynamic_cast<TRVBreakItemInfo *>(i) != nullptr; }},
      {0, [](TCustomRVItemInfo *i) { return dynamic_cast<TRVTextItemInfo *>(i) != nullptr; }},
      {StyleNoFromPara, [](TCustomRVItemInfo *i) { return dynamic_cast<TRVTextItemInfo *>(i) != nullptr; }},
  };
  for (const auto &k : kinds) {
    auto item = CreateItemForStyleNo(k.StyleNo, nullptr);
    ASSERT_TRUE(item) << k.StyleNo;
    EXPECT_TRUE(k.Is(item.get())) << k.StyleNo;
    // The created item carries the requested style number, including StyleNoFromPara for text.
    EXPECT_EQ(item->StyleNo, k.StyleNo);
  }
  // An unregistered number and the checkpoint number create nothing.
  EXPECT_FALSE(CreateItemForStyleNo(-33, nullptr));
  EXPECT_FALSE(CreateItemForStyleNo(StyleNoCheckpoint, nullptr));

  RegisterItemClass(-33, &RVItemClassOf<TRVTabItemInfo>);
  // Registering the same class for the same number again is accepted without error.
  RegisterItemClass(-33, &RVItemClassOf<TRVTabItemInfo>); // the same class again
  auto reg = CreateItemForStyleNo(-33, nullptr);
  ASSERT_TRUE(dynamic_cast<TRVTabItemInfo *>(reg.get()));
  EXPECT_EQ(reg->StyleNo, -33);
  // A different class for a taken number throws. Built-in numbers and -9 are refused too, since
  // only free numbers below -9 may be registered.
  EXPECT_THROW(RegisterItemClass(-33, &RVItemClassOf<TRVBreakItemInfo>), ERichPaneError);
  EXPECT_THROW(RegisterItemClass(StyleNoControl, &RVItemClassOf<TRVBreakItemInfo>), ERichPaneError);
  EXPECT_THROW(RegisterItemClass(-9, &RVItemClassOf<TRVBreakItemInfo>), ERichPaneError);
}

TEST(RVItemCopy, CopiesClassPropertiesImageTagAndCheckpoint) {
  TRVGraphicItemInfo src(nullptr, std::make_unique<TBitmap>(7, 5), 1);
  src.Hint = "h";
  src.Alt = "alt";
  src.ImageWidth = 30;
  src.Interval = 40; // not copied
  src.Spacing = 3;
  src.DeleteProtect = true;
  src.Tag.Str = "tag";
  src.Checkpoint = std::make_unique<TRVCPInfo>();
  src.Checkpoint->Name = "cp";
  src.Checkpoint->RaiseEvent = true;
  src.Checkpoint->Tag.Str = "cptag";
  // The third argument true copies the checkpoint. With false the copy has none, as the last check
  // shows.
  auto copy = CopyItem(src, nullptr, true);
  auto *g = dynamic_cast<TRVGraphicItemInfo *>(copy.get());
  ASSERT_TRUE(g);
  EXPECT_EQ(g->StyleNo, StyleNoPicture);
  EXPECT_EQ(g->Hint, "h");
  EXPECT_EQ(g->Alt, "alt");
  EXPECT_EQ(g->ImageWidth, 30);
  EXPECT_EQ(g->Interval, 0);
  EXPECT_EQ(g->Spacing, 3);
  // VAlign comes from the source constructor's third argument.
  EXPECT_EQ(g->VAlign, 1);
  EXPECT_TRUE(g->DeleteProtect);
  ASSERT_TRUE(g->Image);
  // The image is a separate object with the same size, not a shared pointer.
  EXPECT_NE(g->Image.get(), src.Image.get());
  EXPECT_EQ(g->Image->Width(), 7);
  EXPECT_EQ(g->Tag, src.Tag);
  ASSERT_TRUE(g->Checkpoint);
  EXPECT_EQ(g->Checkpoint->Name, "cp");
  EXPECT_TRUE(g->Checkpoint->RaiseEvent);
  EXPECT_EQ(g->Checkpoint->Tag, src.Checkpoint->Tag);
  // The copied checkpoint is not yet attached to any item.
  EXPECT_EQ(g->Checkpoint->OwnerItem, nullptr);
  EXPECT_FALSE(CopyItem(src, nullptr, false)->Checkpoint);
}

TEST(RVItemText, ResolvesStyleFromParagraphAndRefusesOddUnicodeText) {
  TRVStyle st;
  TRVTextItemInfo t(nullptr);
  // StyleNoFromPara takes the paragraph's DefStyleNo; a value of -1 there falls back to style 0.
  t.StyleNo = StyleNoFromPara;
  t.ParaNo = 0; // DefStyleNo -1
  EXPECT_EQ(t.ResolveStyleNo(&st), 0);
  st.ParaStyles()->Items(1)->DefStyleNo = 3;
  t.ParaNo = 1;
  EXPECT_EQ(t.ResolveStyleNo(&st), 3);

  TTestDoc doc(&st);
  // With rifUnicode set, text must have an even byte length. BeforeInsert throws on odd text and
  // IsValidItemText reports it invalid; without the flag any length is valid.
  t.ItemOptions = rifUnicode;
  std::string odd("A\0B", 3), even("A\0", 2);
  EXPECT_THROW(t.BeforeInsert(&doc, odd, false), ERichPaneError);
  EXPECT_NO_THROW(t.BeforeInsert(&doc, even, false));
  EXPECT_FALSE(IsValidItemText(t, odd));
  t.ItemOptions = 0;
  EXPECT_TRUE(IsValidItemText(t, odd));

  // A text item's header extras are one quoted hint with doubled inner quotes.
  std::string_view cur = "\"a \"\"quoted\"\" hint\"";
  EXPECT_TRUE(t.ReadRvfHeaderExtras(cur, &doc));
  EXPECT_EQ(t.Hint, "a \"quoted\" hint");
}

TEST(RVItemMisspellings, MarksMoveAndDrop) {
  TRVTextItemInfo t(nullptr);
  t.AddMisspelling(5, 3); // 5..7
  t.AddMisspelling(12, 2);
  EXPECT_TRUE(t.IsMisspelledAt(7));
  EXPECT_FALSE(t.IsMisspelledAt(8));
  // FindMisspelling succeeds from offset 8 even though 8 lies outside both marks.
  EXPECT_TRUE(t.FindMisspelling(8));
  // Inserting one character at 6 falls inside the first mark, which is dropped. The mark at 12
  // shifts to 13, and the call returns true.
  EXPECT_TRUE(t.AdjustMisspellingsOnInsert(6, false)); // inside the first: dropped
  ASSERT_TRUE(t.WordPainters);
  EXPECT_EQ((*t.WordPainters)[0].StartOffs, 13);
  // Deleting two characters at 1, before the remaining mark, shifts it from 13 to 11 and returns
  // false.
  EXPECT_FALSE(t.AdjustMisspellingsOnDelete(1, 2)); // before it: moves left
  EXPECT_EQ((*t.WordPainters)[0].StartOffs, 11);
  t.ClearMisspellingsFrom(12); // ends beyond 12: dropped, the list goes away
  EXPECT_FALSE(t.WordPainters);
}

// ---- extra properties --------------------------------------------------------------------

TEST(RVItemProperties, LinesSplitAtFirstEqualsAndValuesParseLeniently) {
  // Each line goes to a fresh bullet whose Spacing defaults to 1. A negative or non-numeric
  // spacing ends up 0, and a huge value clamps to RVMaxItemSize. Negative vshift is kept and huge
  // vshift clamps. Hint keeps everything after the first '='. A line without '=', or with an
  // unknown name, changes nothing.
  TRVBulletItemInfo b(nullptr);
  const struct {
    const char *Line;
    int32_t Spacing, VShift;
    bool Abs, Protect;
    const char *Hint;
  } cases[] = {
      {"spacing=-5", 0, 0, false, false, ""},    {"spacing=7", 7, 0, false, false, ""},
      {"spacing=abc", 0, 0, false, false, ""},   {"spacing=99999999", RVMaxItemSize, 0, false, false, ""},
      {"vshift=-40", 1, -40, false, false, ""},  {"vshift=2000000000", 1, RVMaxItemSize, false, false, ""},
      {"vshiftabs=2", 1, 0, true, false, ""},    {"unremovable=1", 1, 0, false, true, ""},
      {"hint=a=b", 1, 0, false, false, "a=b"},   {"no equals sign", 1, 0, false, false, ""},
      {"unknownname=5", 1, 0, false, false, ""},
  };
  for (const auto &c : cases) {
    TRVBulletItemInfo i(nullptr);
    i.ApplyExtraPropertyLine(c.Line);
    EXPECT_EQ(i.Spacing, c.Spacing) << c.Line;
    EXPECT_EQ(i.VShift, c.VShift) << c.Line;
    EXPECT_EQ(i.VShiftAbs, c.Abs) << c.Line;
    EXPECT_EQ(i.DeleteProtect, c.Protect) << c.Line;
    EXPECT_EQ(i.Hint, c.Hint) << c.Line;
  }
  // Property names compare case-sensitively, so "Spacing" is unknown.
  EXPECT_EQ(FindIntPropertyName("ainterval"), rvepAnimationInterval);
  EXPECT_EQ(FindIntPropertyName("Spacing"), rvepUnknown); // names compare exactly
  EXPECT_EQ(FindStrPropertyName("filename"), rvespImageFileName);
}

// ---- breaks and tabs ---------------------------------------------------------------------

TEST(RVItemBreak, HeaderExtrasAllOrNoneAndWrittenWithStoredFlags) {
  TRVStyle st;
  TTestDoc doc(&st);
  // Break extras are colour, style and width, all three or none. An empty list leaves clNone,
  // style 0 and width 1; a partial list or a bad number fails the read.
  const struct {
    const char *Extras;
    bool Ok;
    TColor Color;
    uint8_t Style, Width;
  } cases[] = {
      {"", true, clNone, 0, 1}, {"255 2 3", true, 255, 2, 3}, {"0 1", false, 0, 0, 0}, {"0 x 1", false, 0, 0, 0}};
  for (const auto &c : cases) {
    TRVBreakItemInfo b(nullptr);
    std::string_view cur = c.Extras;
    ASSERT_EQ(b.ReadRvfHeaderExtras(cur, &doc), c.Ok) << c.Extras;
    if (!c.Ok) continue;
    EXPECT_EQ(b.Color, c.Color);
    EXPECT_EQ(b.Style, c.Style);
    EXPECT_EQ(b.LineWidth, c.Width);
  }
  // The hint has no place in a break record and is not written, while the page-break flag is.
  TRVBreakItemInfo b(nullptr);
  b.Hint = "lost";
  b.SetPageBreakBefore(true);
  // Forced continuation is ignored by breaks.
  EXPECT_EQ(Written(b, doc, "", true), "-1 0 0 2 0 0 536870911 0 1\r\n");
  // Breaks read no data lines after their header and occupy a full line.
  EXPECT_FALSE(b.QueryTrait(rvitReadsDataLines));
  EXPECT_TRUE(b.QueryTrait(rvitFullLine));
}

TEST(RVItemBreak, PlainTextRtfAndPainting) {
  TRVBreakItemInfo thin(nullptr, 1, 0, clNone), thick(nullptr, 3, 0, clRed);
  // Plain text uses '-' for width 1 and '=' for thicker lines, repeated the given count of times.
  // A count of 0 gives one character, and Unicode output writes each one as UTF-16 little-endian.
  EXPECT_EQ(thin.SaveText(nullptr, 0, 0, false), "-");
  EXPECT_EQ(thick.SaveText(nullptr, 0, 4, false), "====");
  EXPECT_EQ(thin.SaveText(nullptr, 0, 2, true), std::string("-\0-\0", 4));

  TRVColorList colors;
  TRVRtfSaveContext ctx;
  ctx.ColorList = &colors;
  ctx.Level = 2;
  // Only a real colour enters the RTF colour table, so thick's red becomes entry 0, referenced as
  // brdrcf0. Level 2 brackets the output with itap2.
  thick.CollectRtfTables(ctx);
  thin.CollectRtfTables(ctx); // clNone is not added
  EXPECT_EQ(colors.Count(), 1);
  TMemoryStream m;
  thick.SaveRtf(m, nullptr, 0, ctx);
  EXPECT_EQ(m.View(), "\\pard\\itap2\\plain\\fs6\\brdrb\\brdrs\\brdrw45\\brdrcf0\\par\\pard\\itap2");

  TRVStyle st;
  st.SelColor = clBlue;
  TTestCanvas c;
  // The selected thick break records two lines, first in the selection colour and then in its own
  // red. Both are inset 5 from each side (15..205) at y = 20 + 5. Thin with style 1 and width 4
  // draws a rectangle from 43 to 47 instead.
  thick.PaintFullWidth(10, 210, 20, c, rvidsSelected | rvidsControlFocused, st);
  thin.Style = 1;
  thin.LineWidth = 4;
  thin.PaintFullWidth(10, 210, 40, c, 0, st); // clNone: text style 0's colour
  const std::vector<std::string> expected = {
      "line 15,25-205,25 pen=0000FF,3,insideframe",
      "line 15,25-205,25 pen=FF0000,3,insideframe",
      "rect 15,43,205,47 pen=80000008,1,insideframe brush=clear",
  };
  EXPECT_EQ(c.RecordLines(), expected);
}

TEST(RVItemTab, LeaderCopiesKeepOneLeaderWidthFreeAtEachEnd) {
  TRVStyle st;
  TTestDoc doc(&st);
  TTestCanvas c;
  // With '.' 4 wide in a 30-wide tab at x 100, copies start at 104 and continue while a copy ends
  // by 126 (130 minus 4). That gives 104, 108, 112, 116 and 120.
  c.SetCharAdvance(u'.', 4);
  TRVTabItemInfo tab(nullptr);
  tab.Leader = ".";
  TRVDrawLineInfo di;
  di.Width = 30;
  di.Height = 16;
  tab.Paint(100, 50, c, 0, st, di);
  std::vector<int32_t> xs;
  for (const TCanvasRecord &r : c.Records())
    if (r.Op == TCanvasOp::Text) xs.push_back(r.Rect.Left);
  EXPECT_EQ(xs, (std::vector<int32_t>{104, 108, 112, 116, 120}));

  int32_t xo = -1, descent = -1;
  // Measuring sets the width to 0 and takes height and descent from the canvas text metrics.
  tab.MeasureItem(di, 500, false, c, &doc, nullptr, xo, descent);
  EXPECT_EQ(di.Width, 0);
  EXPECT_EQ(di.Height, c.GetTextMetrics().tmHeight);
  EXPECT_EQ(descent, c.GetTextMetrics().tmDescent);
  EXPECT_EQ(tab.SaveText(nullptr, 0, 0, false), "\t");
  EXPECT_TRUE(tab.QueryTrait(rvitTextInTextOnly));
}

TEST(RVItemTab, ExtrasOptionalAndStoredFlagsWritten) {
  TRVStyle st;
  TTestDoc doc(&st);
  TRVTabItemInfo tab(nullptr);
  tab.TextStyleNo = 4;
  tab.SetContinuation(true);
  tab.Leader = "...";
  // The record ends with the text style number, 4. The leader is not written, so it reads back
  // empty.
  EXPECT_EQ(Written(tab, doc, "", true, -1), "-12 0 -1 1 0 0 4\r\n");
  std::unique_ptr<TCustomRVItemInfo> item;
  std::string name;
  // The trailing style number is optional: without it the associated text style reads as 0.
  ASSERT_TRUE(ReadBack("-12 0 -1 1 0 0\r\n", doc, item, name));
  EXPECT_EQ(item->GetAssociatedTextStyleNo(), 0);
  ASSERT_TRUE(ReadBack("-12 0 -1 1 0 0 4\r\n", doc, item, name));
  EXPECT_EQ(item->GetAssociatedTextStyleNo(), 4);
  EXPECT_TRUE(static_cast<TRVTabItemInfo *>(item.get())->Leader.empty());
}

// ---- unused styles -----------------------------------------------------------------------

TEST(RVItemUnusedStyles, RemovedStylesShiftReferencesOfItemsAndStyles) {
  TRVStyle st;
  // Text styles are made non-standard so that unused ones can be removed. Items use 0, 2 and 5,
  // and the paragraph default uses 4, so 1 and 3 are unused.
  for (int i = 0; i < 6; ++i) st.TextStyles()->Items(i)->SetStandard(false);
  st.ParaStyles()->Items(0)->DefStyleNo = 4;
  st.TextStyles()->Items(5)->NextStyleNo = 1; // names a removed style
  TRVDeleteUnusedStylesData data(true, false, false);
  data.Init(st);
  TRVTextItemInfo t0(nullptr), t2(nullptr);
  t0.StyleNo = 0;
  t2.StyleNo = 2;
  TRVTabItemInfo tab(nullptr);
  tab.TextStyleNo = 5;
  t0.MarkUsedStyles(data);
  t2.MarkUsedStyles(data);
  tab.MarkUsedStyles(data);
  // No item uses style 4, so the paragraph's default must be marked by hand or it would be
  // removed.
  TRVDeleteUnusedStylesData::Mark(data.UsedTextStyles, 4); // the paragraph's default
  data.ConvertFlagsToShifts(st);
  // Renumbering subtracts the number of removed styles below each reference: 2 becomes 1, 5
  // becomes 3 and the default 4 becomes 2. A reference to a removed style becomes -1.
  t2.RenumberStyles(data);
  tab.RenumberStyles(data);
  EXPECT_EQ(st.TextStyles()->Count(), 4); // 1 and 3 removed
  EXPECT_EQ(t2.StyleNo, 1);
  EXPECT_EQ(tab.TextStyleNo, 3);
  EXPECT_EQ(st.ParaStyles()->Items(0)->DefStyleNo, 2);
  EXPECT_EQ(st.TextStyles()->Items(3)->NextStyleNo, -1);
}

// ---- pictures ----------------------------------------------------------------------------

TEST(RVItemPicture, SizesSpacingAndClamping) {
  TRVGraphicItemInfo p(nullptr);
  p.Image = std::make_unique<TBitmap>(100, 50);
  // Picture size adds Spacing on both sides: 100 + 2 * 1 = 102 and 50 + 2 * 1 = 52.
  EXPECT_EQ(p.GetWidth(), 102);
  EXPECT_EQ(p.GetHeight(), 52);
  EXPECT_EQ(p.GetMinWidth(nullptr, nullptr, nullptr), 102);
  TRVDeviceScale sc{96, 96, 192, 192};
  // The minimum width scales by the device ratio 192/96, so 102 becomes 204.
  EXPECT_EQ(p.GetMinWidth(&sc, nullptr, nullptr), 204);
  // Width and spacing each clamp to RVMaxItemSize, so the total is RVMaxItemSize + 2 *
  // RVMaxItemSize.
  p.ApplyExtraPropertyLine("width=2147483647");
  p.ApplyExtraPropertyLine("spacing=2147483647");
  EXPECT_EQ(p.GetWidth(), 3 * RVMaxItemSize);
  // A negative width does not replace the bitmap's own width of 100.
  p.ApplyExtraPropertyLine("width=-3");
  EXPECT_EQ(p.GetImageWidth(nullptr), 100);
  // CreateWithImage starts with spacing 0, while the plain constructor starts with 1.
  auto made = TRVGraphicItemInfo::CreateWithImage(nullptr, std::make_unique<TBitmap>(1, 1), 0);
  EXPECT_EQ(made->Spacing, 0);
  EXPECT_EQ(TRVGraphicItemInfo(nullptr).Spacing, 1);
}

TEST(RVItemPicture, PageSplitting) {
  TRVGraphicItemInfo p(nullptr);
  p.Image = std::make_unique<TBitmap>(1, 1000);
  // With 1000 pixels and at least 100 per page, a split must leave 100 or more on each side: 950
  // and 90 fail, 800 works.
  p.MinHeightOnPage = 100;
  TRVDeviceScale sc;
  auto info = p.CreatePrintInfo(nullptr, sc);
  ASSERT_TRUE(dynamic_cast<TRVMultiImagePrintInfo *>(info.get()));
  EXPECT_FALSE(info->CanSplitAt(950));
  EXPECT_TRUE(info->CanSplitAt(800));
  EXPECT_FALSE(info->CanSplitAt(90));
  // SplitLast throws until InitSplit has been called.
  EXPECT_THROW(info->SplitLast(500), ERichPaneError);
  ASSERT_TRUE(info->InitSplit(sc));
  EXPECT_TRUE(info->SplitLast(400));
  auto &parts = static_cast<TRVMultiImagePrintInfo *>(info.get())->PartsList;
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[1]->GetImageTop(), 400);
  // The last part, from 400 to 1000, cannot split at 550 because the rest would be 50.
  EXPECT_FALSE(info->SplitLast(550)); // the rest, 50, would be too short
  p.MinHeightOnPage = 0;
  // With no minimum height on a page the picture does not get the multi-part print info.
  EXPECT_FALSE(dynamic_cast<TRVMultiImagePrintInfo *>(p.CreatePrintInfo(nullptr, sc).get()));
}

TEST(RVItemPicture, BinaryRecordReadsBodyAsLengthPrefixedBytes) {
  TRVStyle st;
  TTestDoc doc(&st);
  // In the binary form the picture body is a four-byte little-endian length followed by that many
  // bytes.
  const std::string rec = "-3 3 0 0 2 0\r\n\r\nTBitmap\r\n" + Int32LE(58) + kBmp;
  std::unique_ptr<TCustomRVItemInfo> item;
  std::string name;
  ASSERT_TRUE(ReadBack(rec, doc, item, name));
  auto *p = static_cast<TRVGraphicItemInfo *>(item.get());
  ASSERT_TRUE(p->Image);
  EXPECT_EQ(p->Image->ClassName(), "TBitmap");
  EXPECT_EQ(p->Image->Width(), 1);
  EXPECT_EQ(p->VAlign, 0); // header ended after the tag
  EXPECT_EQ(doc.GetRvfWarnings(), 0);

  // Written again in both forms and read back to the same picture and properties.
  p->Alt = "a picture";
  p->ImageWidth = 200;
  p->VShift = -10;
  // Both the hex and the binary body forms must read back to the same picture and properties.
  for (TRVFOptions opts : {TRVFOptions(rvfoSavePicturesBody), TRVFOptions(rvfoSavePicturesBody | rvfoSaveBinary)}) {
    doc.SetRVFOptions(opts);
    const std::string out = Written(*p, doc, "pic", true);
    // The loaded BMP goes back out as the bytes it came from.
    EXPECT_NE(out.find((opts & rvfoSaveBinary) ? kBmp : BytesToHex(kBmp)), std::string::npos);
    std::unique_ptr<TCustomRVItemInfo> again;
    std::string name2;
    ASSERT_TRUE(ReadBack(out, doc, again, name2)) << out;
    auto *q = static_cast<TRVGraphicItemInfo *>(again.get());
    EXPECT_EQ(name2, "pic");
    EXPECT_EQ(q->ParaNo, 0); // the paragraph of the text before it
    EXPECT_EQ(q->ItemOptions, rifContinuesPara);
    EXPECT_EQ(q->Alt, "a picture");
    EXPECT_EQ(q->ImageWidth, 200);
    EXPECT_EQ(q->VShift, -10);
    ASSERT_TRUE(q->Image);
    EXPECT_EQ(q->Image->Height(), 1);
  }
  // Only the first 40 bytes are compared: the header line, the name, the class and the start of
  // the first property line.
  doc.SetRVFOptions(rvfoSavePicturesBody);
  EXPECT_EQ(Written(*p, doc, "pic").substr(0, 40),
            std::string("-3 6 0 0 0 0 0\r\npic\r\nTBitmap\r\nvshift=-10").substr(0, 40));
}

TEST(RVItemPicture, PropertyLinesInOrderAndTransparencyOnlyForBitmaps) {
  TRVStyle st;
  TTestDoc doc(&st);
  // With options 0 no picture body is written, so the record ends after its property lines. These
  // appear in the fixed order expected below.
  doc.SetRVFOptions(0);
  TRVGraphicItemInfo p(nullptr);
  p.Image = std::make_unique<TBitmap>(2, 2);
  p.Hint = "h";
  p.DeleteProtect = true;
  p.Spacing = 0;
  p.ImageHeight = 9;
  p.MinHeightOnPage = 5;
  p.NoHTMLImageSize = true;
  p.Interval = 100;
  p.ApplyExtraPropertyLine("transparent=1");
  p.ApplyExtraPropertyLine("tmode=0");
  p.ApplyExtraPropertyLine("tcolor=255"); // not written while the mode is automatic
  p.ImageFileName = "f.bmp";
  p.Alt = "x";
  EXPECT_EQ(Written(p, doc, "n"), "-3 12 0 0 1 0 0\r\nn\r\nhint=h\r\nunremovable=1\r\nspacing=0\r\nheight=9\r\n"
                                  "minheightonpage=5\r\nnohtmlsize=1\r\nainterval=100\r\ntransparent=1\r\ntmode=0\r\n"
                                  "filename=f.bmp\r\nalt=x\r\n");
  TRVGraphicItemInfo png(nullptr);
  // A non-bitmap graphic refuses the transparency property and reports no extra properties.
  png.Image = plat::CreateGraphic("TPNGObject");
  EXPECT_FALSE(png.SetIntProperty(rvepTransparent, 1));
  EXPECT_EQ(png.GetExtraPropertyCount(), 0);
}

TEST(RVItemPicture, UnknownClassBadBodyAndPictureRequests) {
  TRVStyle st;
  TTestDoc doc(&st);
  std::unique_ptr<TCustomRVItemInfo> item;
  std::string name;
  const std::string unknown = "-3 3 0 0 0 0 0\r\n\r\nTNoSuchPicture\r\n00\r\n";
  doc.SetRVFOptions(0);
  // An unknown picture class fails the read with a warning. With rvfoIgnoreUnknownPicFmt set, the
  // read succeeds and the item is dropped.
  EXPECT_FALSE(ReadBack(unknown, doc, item, name));
  EXPECT_EQ(doc.GetRvfWarnings(), rvfwUnknownPictureClass);
  doc.SetRvfWarnings(0);
  doc.SetRVFOptions(rvfoIgnoreUnknownPicFmt);
  ASSERT_TRUE(ReadBack(unknown, doc, item, name));
  EXPECT_FALSE(item); // dropped

  doc.SetRvfWarnings(0);
  // Hex that decodes but is no valid bitmap still succeeds; the picture-replaced warning is raised
  // and the item keeps an image.
  ASSERT_TRUE(ReadBack("-3 3 0 0 0 0 0\r\n\r\nTBitmap\r\n0102\r\n", doc, item, name));
  EXPECT_EQ(doc.GetRvfWarnings(), rvfwPictureReplaced);
  EXPECT_TRUE(static_cast<TRVGraphicItemInfo *>(item.get())->Image);
  EXPECT_FALSE(ReadBack("-3 3 0 0 0 0 0\r\n\r\nTBitmap\r\n010\r\n", doc, item, name)); // odd hex

  // The record carries no picture body. The document is asked first for the item name and then for
  // the filename property, and only "known" supplies a 4x3 bitmap.
  ASSERT_TRUE(ReadBack("-3 2 0 0 1 0 0\r\nunknown\r\nfilename=known\r\n", doc, item, name));
  EXPECT_EQ(doc.Requests, (std::vector<std::string>{"unknown", "known"}));
  EXPECT_EQ(static_cast<TRVGraphicItemInfo *>(item.get())->Image->Width(), 4);
}

TEST(RVItemPicture, PaintDrawsAtSpacingWithFrames) {
  TRVStyle st;
  st.CurrentItemColor = clRed;
  st.InactiveSelColor = clGreen;
  TRVGraphicItemInfo p(nullptr);
  p.Image = std::make_unique<TBitmap>(10, 6);
  p.Spacing = 2;
  TTestCanvas c;
  TRVDrawLineInfo di;
  // The image is drawn at the spacing offset, 20 + 2 and 30 + 2. The current-item frame in red
  // lies one pixel outside the 14x10 item box. Since the control is not focused, the selection
  // frame uses the inactive green on the box itself.
  p.Paint(20, 30, c, rvidsSelected | rvidsCurrent, st, di);
  const std::vector<std::string> expected = {
      "image 22,32,32,38 10x6",
      "rect 19,29,35,41 pen=0000FF,1,solid brush=clear",
      "rect 20,30,34,40 pen=008000,1,solid brush=clear",
  };
  EXPECT_EQ(c.RecordLines(), expected);
}

// ---- bullets and hotspots ----------------------------------------------------------------

TEST(RVItemBullet, ImageIndexChecksAndHotspotDefaults) {
  TRVStyle st;
  TTestDoc doc(&st);
  // The list is 16x16 with 10 images and tag 2, so indices 0..9 are valid. A hotspot without a hot
  // index reuses its image index. Out-of-range indices fail with a warning unless
  // rvfoConvLargeImageIdxToZero turns them into 0. A missing index fails without a warning.
  TFakeImageList list(16, 16, 10, 2);
  doc.List = &list;
  const struct {
    const char *Rec;
    TRVFOptions Options;
    bool Ok;
    int32_t Index, Hot;
    TRVFWarnings Warnings;
  } cases[] = {
      {"-4 1 0 0 0 0 2 5\r\nhs\r\n", 0, true, 5, 5, 0},
      {"-4 1 0 0 0 0 2 5 7\r\nhs\r\n", 0, true, 5, 7, 0},
      {"-4 1 0 0 0 0 2 5 10\r\nhs\r\n", 0, false, 0, 0, rvfwBadImageIndex},
      {"-6 1 0 0 0 0 2 12\r\nb\r\n", 0, false, 0, 0, rvfwBadImageIndex},
      {"-6 1 0 0 0 0 2 12\r\nb\r\n", rvfoConvLargeImageIdxToZero, true, 0, 0, rvfwBadImageIndex},
      {"-6 1 0 0 0 0 2 -1\r\nb\r\n", rvfoConvLargeImageIdxToZero, true, 0, 0, rvfwBadImageIndex},
      {"-6 1 0 0 0 0 2\r\nb\r\n", 0, false, 0, 0, 0},
  };
  for (const auto &c : cases) {
    doc.SetRVFOptions(c.Options);
    doc.SetRvfWarnings(0);
    std::unique_ptr<TCustomRVItemInfo> item;
    std::string name;
    EXPECT_EQ(ReadBack(c.Rec, doc, item, name), c.Ok) << c.Rec;
    EXPECT_EQ(doc.GetRvfWarnings(), c.Warnings) << c.Rec;
    if (!c.Ok) continue;
    auto *b = static_cast<TRVBulletItemInfo *>(item.get());
    EXPECT_EQ(b->ImageList, &list);
    EXPECT_EQ(b->ImageIndex, c.Index) << c.Rec;
    EXPECT_EQ(b->GetImageIndex(true), c.Hot) << c.Rec;
  }
  // An image list the application does not supply leaves the item invalid (dropped).
  std::unique_ptr<TCustomRVItemInfo> item;
  std::string name;
  // Tag 9 matches no list the document supplies: the record still reads, but the item is dropped.
  ASSERT_TRUE(ReadBack("-6 1 0 0 0 0 9 1\r\nb\r\n", doc, item, name));
  EXPECT_FALSE(item); // dropped
}

TEST(RVItemBullet, RecordsAltSurvivesHotspotHintIsLost) {
  TRVStyle st;
  TTestDoc doc(&st);
  TFakeImageList list(16, 16, 10, 2);
  doc.List = &list;
  TRVBulletItemInfo b(nullptr);
  b.ImageList = &list;
  b.ImageIndex = 3;
  b.Alt = "alt text";
  // The bullet's alt text is written as a property line after the name and read back intact.
  const std::string out = Written(b, doc, "bul", true);
  EXPECT_EQ(out, "-6 2 -1 1 0 0 2 3\r\nbul\r\nalt=alt text\r\n");
  std::unique_ptr<TCustomRVItemInfo> item;
  std::string name;
  ASSERT_TRUE(ReadBack(out, doc, item, name));
  EXPECT_EQ(static_cast<TRVBulletItemInfo *>(item.get())->Alt, "alt text");

  TRVHotspotItemInfo h(nullptr);
  h.ImageList = &list;
  h.ImageIndex = 1;
  h.HotImageIndex = 2;
  h.Hint = "gone";
  // The hotspot record has no line for its hint, so the hint reads back empty.
  const std::string hs = Written(h, doc, "hot");
  EXPECT_EQ(hs, "-4 1 0 0 0 0 2 1 2\r\nhot\r\n");
  ASSERT_TRUE(ReadBack(hs, doc, item, name));
  EXPECT_TRUE(item->Hint.empty());
  EXPECT_TRUE(item->QueryStyleTrait(rvstHoverRedraw, &st));
}

TEST(RVItemBullet, PaintBlendsOnlyWithASelectionColour) {
  TRVStyle st;
  TFakeImageList list(16, 12, 10, 2);
  TRVHotspotItemInfo h(nullptr);
  h.ImageList = &list;
  h.ImageIndex = 1;
  h.HotImageIndex = 4;
  TTestCanvas c;
  TRVDrawLineInfo di;
  // Without a selection colour the image is drawn with foreground -1 and style 1. With blue and
  // hover, the hot index 4 is drawn in blue with style 5. Both are offset by one pixel, to 11,21.
  st.SelColor = clNone;
  h.Paint(10, 20, c, rvidsSelected | rvidsControlFocused, st, di);
  st.SelColor = clBlue;
  h.Paint(10, 20, c, rvidsSelected | rvidsControlFocused | rvidsHover, st, di);
  EXPECT_EQ(list.Calls,
            (std::vector<std::string>{"1@11,21 fg=-1 style=1", "4@11,21 fg=" + std::to_string(clBlue) + " style=5"}));
  EXPECT_TRUE(c.Records().empty()); // no selection frame
  st.CurrentItemColor = clRed;
  // The current-item frame surrounds the 16x12 image plus one pixel each side: 10,20 to 28,34.
  h.Paint(10, 20, c, rvidsCurrent, st, di);
  EXPECT_EQ(c.RecordLines(), (std::vector<std::string>{"rect 10,20,28,34 pen=0000FF,1,solid brush=clear"}));
}

// ---- controls ----------------------------------------------------------------------------

TEST(RVItemControl, SizesPercentWidthAndPosition) {
  TRVControlItemInfo ci(nullptr);
  auto ctl = std::make_unique<TFakeCtl>();
  ctl->SetWidth(100);
  ctl->SetHeight(20);
  ci.Control = std::move(ctl);
  // A control's size adds one pixel on each side: 102 x 22.
  EXPECT_EQ(ci.GetWidth(), 102);
  EXPECT_EQ(ci.GetHeight(), 22);
  TTestCanvas c;
  TRVDrawLineInfo di;
  int32_t xo = -1, d = -1;
  ci.PercentWidth = 50;
  EXPECT_TRUE(ci.QueryStyleTrait(rvstWidthFollows, nullptr));
  // At 50 percent of 300 the item becomes 150 wide and the control 148, leaving the one-pixel
  // border on each side.
  ci.MeasureItem(di, 300, false, c, nullptr, nullptr, xo, d);
  EXPECT_EQ(ci.Control->Width(), 148);
  EXPECT_EQ(di.Width, 150);
  EXPECT_EQ(di.Height, 22);
  EXPECT_EQ(d, 1);
  // With PercentWidth above 100 the width no longer follows the layout, and measuring leaves
  // di.Width unchanged.
  ci.PercentWidth = 101; // a fixed width
  EXPECT_FALSE(ci.QueryStyleTrait(rvstWidthFollows, nullptr));
  di.Width = 7;
  ci.MeasureItem(di, 300, false, c, nullptr, nullptr, xo, d);
  EXPECT_EQ(di.Width, 7);
  ci.Control->SetWidth(2000000000); // a hostile size is clamped before layout arithmetic
  EXPECT_EQ(ci.GetWidth(), RVMaxItemSize + 2);

  ci.SetDrawPosition(5, 20000, true);
  // Left is the given x plus the one-pixel border.
  EXPECT_EQ(ci.Control->Left(), 6);
  EXPECT_EQ(ci.Control->Tag(), 20001);
  EXPECT_EQ(ci.Control->Top(), 10000);
  EXPECT_TRUE(ci.Control->Visible());
}

TEST(RVItemControl, BodyRoundTripsThroughComponentStreamingInBothForms) {
  TRVStyle st;
  TTestDoc doc(&st);
  TRVControlItemInfo ci(nullptr);
  auto ctl = std::make_unique<TFakeCtl>();
  ctl->SetWidth(80);
  ctl->SetHeight(30);
  ci.Control = std::move(ctl);
  ci.Visible = false;
  ci.Resizable = false;
  // Both the hex and the binary body forms must round-trip. Each write reports control actions 5
  // and then 6 to the document.
  for (TRVFOptions opts : {TRVFOptions(rvfoSaveControlsBody), TRVFOptions(rvfoSaveControlsBody | rvfoSaveBinary)}) {
    doc.SetRVFOptions(opts);
    doc.Actions.clear();
    const std::string out = Written(ci, doc, "ctl");
    EXPECT_EQ(doc.Actions, (std::vector<int32_t>{5, 6}));
    EXPECT_NE(out.find("visible=0\r\n"), std::string::npos);
    std::unique_ptr<TCustomRVItemInfo> item;
    std::string name;
    ASSERT_TRUE(ReadBack(out, doc, item, name)) << out;
    auto *r = static_cast<TRVControlItemInfo *>(item.get());
    ASSERT_TRUE(r->Control);
    EXPECT_EQ(r->Control->ClassName(), "TFakeCtl");
    EXPECT_EQ(r->Control->Width(), 80);
    EXPECT_FALSE(r->Visible);
    EXPECT_FALSE(r->Resizable);
    // The read-back control is hidden and parented to the document's parent control.
    EXPECT_FALSE(r->Control->Visible()); // hidden until formatting places it
    EXPECT_EQ(r->Control->Parent(), &doc.ParentCtl);
  }
}

TEST(RVItemControl, OnlyRegisteredClassesAreMadeNeverTheOleContainer) {
  TRVStyle st;
  TTestDoc doc(&st);
  TFakeCtl ctl;
  // The body is a real component streamed to hex. Only classes registered as controls are created.
  // The OLE container name is refused although a class is registered under it, and a non-control
  // class is refused too. A damaged body fails without any warning.
  const std::string body = ComponentToHex(ctl);
  const struct {
    std::string Class, Body;
    TRVFOptions Options;
    bool Ok, HasControl;
    TRVFWarnings Warnings;
  } cases[] = {
      {"TFakeCtl", body, 0, true, true, 0},
      {"TNoSuchControl", body, 0, false, false, rvfwUnknownControlClass},
      {"TNoSuchControl", body, rvfoIgnoreUnknownCtrls, true, false, rvfwUnknownControlClass},
      {"TOleContainer", body, 0, false, false, rvfwUnknownControlClass},
      {"TBitmap", body, 0, false, false, rvfwUnknownControlClass},
      {"TFakeCtl", "54504630FF", 0, false, false, 0},
  };
  for (const auto &c : cases) {
    doc.SetRVFOptions(c.Options);
    doc.SetRvfWarnings(0);
    std::unique_ptr<TCustomRVItemInfo> item;
    std::string name;
    const std::string rec = "-5 3 0 0 0 0 0\r\nn\r\n" + c.Class + "\r\n" + c.Body + "\r\n";
    EXPECT_EQ(ReadBack(rec, doc, item, name), c.Ok) << c.Class;
    EXPECT_EQ(doc.GetRvfWarnings(), c.Warnings) << c.Class;
    EXPECT_EQ(item != nullptr, c.HasControl) << c.Class;
  }
}

// ---- damaged records ----------------------------------------------------------------------

// Every truncation and a fixed-seed set of byte flips of each kind's record: the reader answers
// true or false, never crashes or reads past what it is given (run under the sanitizers).
TEST(RVItemDamage, TruncatedAndFlippedRecordsAreRefusedOrReadSafely) {
  TRVStyle st;
  TTestDoc doc(&st);
  TFakeImageList list(16, 16, 10, 2);
  doc.List = &list;
  TFakeCtl ctl;
  const std::vector<std::string> records = {
      "-1 0 0 0 0 0 536870911 0 1\r\n",
      "-12 0 -1 1 0 0 4\r\n",
      "-3 5 0 0 2 0 1\r\npic\r\nTBitmap\r\nwidth=20\r\nalt=a\r\n" + Int32LE(58) + kBmp,
      "-3 4 0 0 0 0 0\r\npic\r\nTBitmap\r\nspacing=4\r\n" + BytesToHex(kBmp) + "\r\n",
      "-4 1 0 0 0 0 2 5 7\r\nhs\r\n",
      "-6 3 0 0 0 0 2 3\r\nb\r\nnohtmlsize=1\r\nalt=x\r\n",
      "-5 4 0 0 0 0 0\r\nc\r\nTFakeCtl\r\nresizable=1\r\n" + ComponentToHex(ctl) + "\r\n",
  };
  // A fixed-seed linear congruential generator makes the byte flips the same on every run.
  uint32_t seed = 12345;
  const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (TRVFOptions opts :
       {TRVFOptions(0), TRVFOptions(rvfoIgnoreUnknownPicFmt | rvfoIgnoreUnknownCtrls | rvfoConvLargeImageIdxToZero)}) {
    doc.SetRVFOptions(opts);
    for (const std::string &rec : records) {
      std::vector<std::string> variants;
      // Every proper prefix of the record, from empty up to one byte short of the full record.
      for (std::size_t n = 0; n < rec.size(); ++n) variants.push_back(rec.substr(0, n));
      for (int k = 0; k < 200; ++k) {
        std::string v = rec;
        // One draw picks the position, and a second draw's high bits give the new byte.
        v[next() % v.size()] = static_cast<char>(next() >> 16);
        variants.push_back(v);
      }
      for (const std::string &v : variants) {
        std::unique_ptr<TCustomRVItemInfo> item;
        std::string name;
        ReadBack(v, doc, item, name);
        if (item) {
          // Whatever was read measures within bounds.
          if (auto *nt = dynamic_cast<TRVNonTextItemInfo *>(item.get())) {
            // Even a damaged record must measure within the clamped bounds.
            EXPECT_LE(nt->GetWidth(), 3 * RVMaxItemSize);
            EXPECT_LE(nt->GetHeight(), 3 * RVMaxItemSize);
          }
        }
      }
    }
  }
}

} // namespace
