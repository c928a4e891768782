// Style sheet: defaults, fallbacks, tab stops, templates, matching and merging, the stream
// form of style collections and drawing through the style sheet.
#include <gtest/gtest.h>

#include "platform/gfx/Graphics.h"
#include "platform/gfx/TestCanvas.h"
#include "richdoc/model/RVFMisc.h"
#include "richdoc/model/RVStyle.h"

namespace {

// Prefixes the text with a single byte holding its length, as the stream form of style collections
// expects; the cast to char means it only fits strings of up to 255 bytes.
std::string S(std::string_view s) { return std::string(1, static_cast<char>(s.size())) + std::string(s); }
// Packs each int into one byte of the result, so every value is taken modulo 256 by the char cast.
std::string B(std::initializer_list<int> bytes) {
  std::string r;
  for (int b : bytes) r.push_back(static_cast<char>(b));
  return r;
}

// A new sheet comes with six named text styles, two paragraph styles, and no list styles or
// templates.
TEST(RVStyleSheet, FreshSheetDefaults) {
  TRVStyle st;
  const char *texts[] = {"Normal text", "Heading", "Subheading", "Keywords", "Jump 1", "Jump 2"};
  ASSERT_EQ(st.TextStyles()->Count(), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(st.TextStyles()->Items(i)->StyleName(), texts[i]);
  EXPECT_EQ(st.TextStyles()->Items(1)->Color, clBlue);
  EXPECT_TRUE(st.TextStyles()->Items(1)->Style.Contains(fsBold));
  EXPECT_TRUE(st.TextStyles()->Items(5)->Jump);
  EXPECT_EQ(st.TextStyles()->Items(5)->JumpCursor, 101);
  ASSERT_EQ(st.ParaStyles()->Count(), 2);
  EXPECT_EQ(st.ParaStyles()->Items(0)->StyleName(), "Paragraph Style");
  EXPECT_EQ(st.ParaStyles()->Items(1)->StyleName(), "Centered");
  EXPECT_EQ(st.ParaStyles()->Items(1)->Alignment, rvaCenter);
  EXPECT_EQ(st.ListStyles()->Count(), 0);
  EXPECT_EQ(st.StyleTemplates()->Count(), 0);
  EXPECT_EQ(st.DefTabWidth, 48);
  EXPECT_EQ(st.Color, clWindow);
}

TEST(RVStyleSheet, FallbackStylesForOutOfRangeNumbers) {
  TRVStyle st;
  // An index below zero and an index equal to Count both return the same shared fallback style,
  // not a copy.
  TFontInfo *a = st.TextStyles()->ItemAt(-1);
  EXPECT_EQ(a, st.TextStyles()->ItemAt(st.TextStyles()->Count()));
  EXPECT_EQ(a->Color, clWhite);
  EXPECT_EQ(a->BackColor, clRed);
  EXPECT_EQ(a->FontName, "Arial");
  st.TextStyles()->Items(0)->Size = 30; // later changes to style 0 do not reach it
  // The fallback keeps its own size of 10 even after style 0 is set to 30.
  EXPECT_EQ(st.TextStyles()->ItemAt(99)->Size, 10);
  // Paragraph numbers out of range share one fallback too, drawn with a red single border of width
  // 2.
  TParaInfo *p = st.ParaStyles()->ItemAt(7);
  EXPECT_EQ(p, st.ParaStyles()->ItemAt(-5));
  EXPECT_EQ(p->Border().Style, rvbSingle);
  EXPECT_EQ(p->Border().Color, clRed);
  EXPECT_EQ(p->Border().Width, 2);
  EXPECT_EQ(p->Border().BorderOffsets().Bottom, 1);
  EXPECT_EQ(p->LeftIndent, 1);
  // The list collection has no fallback, so asking an empty collection for item 0 throws.
  EXPECT_THROW(st.ListStyles()->ItemAt(0), Exception);
}

TEST(RVStyleSheet, FindNextTabStop) {
  TRVStyle st;
  TRVTabDeviceScale scale;
  // The lambda seeds align, leader and pos with values FindNextTabStop must overwrite, and returns
  // only the position.
  auto next = [&](int para, int x, int indent, int mirror = 0, TRVBiDiMode bidi = rvbdUnspecified) {
    TRVTabAlign align = rvtaCenter;
    std::string leader = "?";
    int32_t pos = -1;
    st.FindNextTabStop(para, x, indent, mirror, bidi, align, leader, pos, scale);
    return pos;
  };
  EXPECT_EQ(next(0, 48, 0), 96); // a stop exactly at x is not taken
  // From x 0 the first default stop at DefTabWidth, 48, is taken.
  EXPECT_EQ(next(0, 0, 0), 48);
  st.DefTabWidth = 0;
  // With a zero default width there is no step to repeat, and the result is one pixel past x: 48
  // gives 49.
  EXPECT_EQ(next(0, 48, 0), 49);
  st.DefTabWidth = 48;
  TParaInfo *p = st.ParaStyles()->Items(0);
  // A custom right-aligned stop at 100 with a dot leader; stops before it fall back to the default
  // grid.
  TRVTabInfo *t = p->Tabs().AddItem();
  t->SetPosition(100);
  t->Align = rvtaRight;
  t->Leader = ".";
  TRVTabAlign align;
  std::string leader;
  int32_t pos;
  // From x 10 the custom stop at 100 comes first, and its align and leader are reported along with
  // it.
  st.FindNextTabStop(0, 10, 0, 0, rvbdUnspecified, align, leader, pos, scale);
  EXPECT_EQ(pos, 100);
  EXPECT_EQ(align, rvtaRight);
  EXPECT_EQ(leader, ".");
  // An indent of 50 lies between x 10 and the stop at 100, so the indent is returned, reported as
  // a left stop.
  st.FindNextTabStop(0, 10, 50, 0, rvbdUnspecified, align, leader, pos, scale);
  EXPECT_EQ(pos, 50); // the indent acts as a stop
  EXPECT_EQ(align, rvtaLeft);
  EXPECT_EQ(next(0, 100, 0), 144); // past the last stop: default stops
  // With origin 20, x 30 is 10 past the origin, so the custom stop at 100 is found and returned as
  // 20 + 100 = 120.
  scale.Origin = 20;
  EXPECT_EQ(next(0, 30, 0), 120); // positions are relative to the origin
  // Under this scale the stored stop at 100 comes back as 200, twice its value, and x 10 still
  // lies before it.
  scale = TRVTabDeviceScale{{96, 96, 192, 192}, 0};
  EXPECT_EQ(next(0, 10, 0), 200); // stops scaled to the device
}

// Tabs stay ordered by position, and moving one re-sorts it together with its other properties.
TEST(RVStyleSheet, TabsStaySorted) {
  TParaInfo p;
  for (int v : {10, 50, 100}) p.Tabs().AddItem()->SetPosition(v);
  p.Tabs().Items(0)->Leader = "-";
  // Moving the first tab from 10 to 200 carries it to the end, so the order becomes 50, 100, 200
  // and its dash leader goes with it.
  p.Tabs().Items(0)->SetPosition(200);
  ASSERT_EQ(p.Tabs().Count(), 3);
  EXPECT_EQ(p.Tabs().Items(0)->Position(), 50);
  EXPECT_EQ(p.Tabs().Items(2)->Position(), 200);
  EXPECT_EQ(p.Tabs().Items(2)->Leader, "-");
  EXPECT_EQ(p.Tabs().Items(2)->DisplayName(), "left at 200 (------)");
  TParaInfo q;
  // Assign copies the tabs, and EqualsStyle compares them down to the leader, so changing one
  // leader makes the styles unequal.
  q.Assign(p);
  EXPECT_TRUE(q.EqualsStyle(p, false));
  q.Tabs().Items(2)->Leader = "_";
  EXPECT_FALSE(q.EqualsStyle(p, false));
}

TEST(RVStyleSheet, BordersAndListLevels) {
  TRVBorder b;
  b.Style = rvbDouble;
  // At its default width a double border has a total width of 3.
  EXPECT_EQ(b.GetTotalWidth(), 3);
  b.Style = rvbThickOutside;
  b.Width = 2;
  // A thick-outside border of width 2 has a total width of 7.
  EXPECT_EQ(b.GetTotalWidth(), 7);
  TRVListLevel lvl;
  EXPECT_EQ(lvl.FirstIndent, 10);
  EXPECT_EQ(lvl.StartFrom, 1);
  EXPECT_EQ(lvl.FormatString, "\xB7");
  EXPECT_TRUE(lvl.Options.Contains(rvloContinuous) && lvl.Options.Contains(rvloLevelReset));
  TRVListLevel other;
  EXPECT_TRUE(lvl.IsEqual(other));
  // GetFont reports the default font, Arial at 8, so the level still equals one that never asked
  // for a font.
  EXPECT_EQ(lvl.GetFont()->Name(), "Arial");
  EXPECT_EQ(lvl.GetFont()->Size(), 8);
  EXPECT_TRUE(lvl.GetFont()->IsDefault());
  EXPECT_TRUE(lvl.IsEqual(other)); // no font equals the default font
  // Any change to the font makes it non-default, and IsEqual then tells the two levels apart.
  lvl.GetFont()->SetSize(12);
  EXPECT_FALSE(lvl.IsEqual(other));
  EXPECT_EQ(other.DisplayName(), "bullet 0/0/10");
}

TEST(RVStyleSheet, ListIdsAreStableAndNotCopied) {
  TRVListInfo a;
  // GetListID gives a nonzero id and returns the same one each later time.
  const int32_t id = a.GetListID();
  EXPECT_NE(id, 0);
  EXPECT_EQ(a.GetListID(), id);
  TRVListInfo b;
  b.SetListID(id + 1);
  // Assign leaves the target's own list id in place, so b keeps id + 1.
  b.Assign(a);
  EXPECT_EQ(b.GetListID(), id + 1);
}

// ---- templates ----

TEST(RVStyleTemplates, GeneratedNamesAndNormalTemplate) {
  TRVStyle st;
  TRVStyleTemplateCollection &c = *st.StyleTemplates();
  // Templates get generated names of the form Style N.
  EXPECT_EQ(c.AddItem()->Name(), "Style 1");
  EXPECT_EQ(c.AddItem()->Name(), "Style 2");
  c.Delete(1);
  c.Delete(0);
  // Once both templates are deleted the next generated name is Style 1 again, so the number is not
  // taken from a running counter.
  TRVStyleTemplate *t = c.AddItem();
  EXPECT_EQ(t->Name(), "Style 1");
  t->SetName("Normal");
  // The Normal template is found by its name, so renaming it away leaves the collection with none.
  EXPECT_EQ(c.NormalStyleTemplate(), t);
  t->SetName("Other");
  EXPECT_EQ(c.NormalStyleTemplate(), nullptr);
  // A template's text style cannot be renamed on its own; the attempt throws ERichPaneError.
  EXPECT_THROW(t->TextStyle().SetStyleName("x"), ERichPaneError);
}

TEST(RVStyleTemplates, ParentCyclesAreRefused) {
  TRVStyle st;
  TRVStyleTemplate *a = st.StyleTemplates()->AddItem();
  TRVStyleTemplate *b = st.StyleTemplates()->AddItem();
  TRVStyleTemplate *c = st.StyleTemplates()->AddItem();
  EXPECT_NE(a->GetId(), b->GetId());
  // The chain is a to b to c; closing it back to a must fail.
  a->SetParentId(b->GetId());
  b->SetParentId(c->GetId());
  EXPECT_EQ(a->Parent(), b);
  try {
    // The refused link leaves c without a parent, id -1, rather than half set.
    c->SetParentId(a->GetId());
    FAIL() << "no error";
  } catch (const ERichPaneError &e) {
    EXPECT_STREQ(e.what(), "Circular references are not allowed");
  }
  EXPECT_EQ(c->ParentId(), -1);
  EXPECT_EQ(c->Parent(), nullptr);
  // Deleting a template clears every parent link that pointed at it.
  st.StyleTemplates()->Delete(1); // b goes: a loses its parent
  EXPECT_EQ(a->Parent(), nullptr);
  EXPECT_EQ(a->ParentId(), -1);
}

TEST(RVStyleTemplates, ParentCycleReadFromAStreamIsBrokenWhenLoadingEnds) {
  // While the sheet is being read parent ids are stored as read; the end of loading links
  // them and breaks a cycle instead of linking it.
  TRVStyle st;
  TRVStyleTemplate *a = st.StyleTemplates()->AddItem();
  TRVStyleTemplate *b = st.StyleTemplates()->AddItem();
  // ReadState puts the sheet into loading mode, where SetParentId stores ids without the cycle
  // check, so a to b and b to a both go in.
  st.ReadState();
  a->SetParentId(b->GetId());
  b->SetParentId(a->GetId());
  // Loaded links the stored ids: a keeps b as parent, while b's link is reset to -1 and the cycle
  // is gone.
  st.Loaded();
  EXPECT_EQ(a->Parent(), b);
  EXPECT_EQ(b->Parent(), nullptr);
  EXPECT_EQ(b->ParentId(), -1);
}

TEST(RVStyleTemplates, ApplyChainAndReset) {
  TRVStyle st;
  TRVStyleTemplate *base = st.StyleTemplates()->AddItem();
  TRVStyleTemplate *child = st.StyleTemplates()->AddItem();
  child->SetParentId(base->GetId());
  base->TextStyle().Size = 20;
  base->TextStyle().Color = clRed;
  // ValidTextProperties choose which of the template's values are applied; the base supplies size
  // and colour, the child only size.
  base->ValidTextProperties = {rvfiSize, rvfiColor};
  child->TextStyle().Size = 30;
  child->ValidTextProperties = {rvfiSize};
  TFontInfo f;
  // Colour is marked as modified in the style, so an apply that does not reset keeps the style's
  // own blue.
  f.ModifiedProperties = {rvfiColor};
  f.Color = clBlue;
  // A false last argument keeps modified properties, while the size comes from the nearest
  // template that supplies it, here the child's 30.
  child->ApplyToTextStyle(f, nullptr, false);
  EXPECT_EQ(f.Size, 30);      // the child's own value wins
  EXPECT_EQ(f.Color, clBlue); // modified in the style itself
  // A true last argument overrides modified properties too, so the colour red is taken from the
  // base through the child's parent.
  child->ApplyToTextStyle(f, nullptr, true);
  EXPECT_EQ(f.Color, clRed);
  EXPECT_EQ(f.StyleTemplateId(), child->GetId());
  // Resetting with no template puts the style back to defaults and clears its template id to -1.
  st.StyleTemplates()->ResetTextStyle(f, nullptr);
  EXPECT_EQ(f.Size, 10);
  EXPECT_EQ(f.StyleTemplateId(), -1);
}

// ---- matching and merging ----

TEST(RVStyleMerge, MergingReusesEqualStylesAndAppendsOthers) {
  TRVStyle st;
  TRVStyle src;
  TFontInfos &in = *src.TextStyles();
  // The source is cleared so that it holds only the three styles added below.
  in.Clear();
  in.AddItem()->Assign(*st.TextStyles()->Items(3)); // equal to sheet style 3
  in.AddItem()->Assign(*st.TextStyles()->Items(1)); // index 1 equal to sheet style 1
  TFontInfo *n = in.AddItem();
  n->Size = 33;
  // NextStyleNo counts in the source's numbering and is renumbered through the map when the style
  // is appended.
  n->NextStyleNo = 0; // points at inserted style 0, which maps to 3
  TRVIntegerList map;
  // With false, a source style equal to a sheet style reuses its index and any other is appended:
  // map[0] = 3, map[1] = 1, and the new style lands at 6, after the six defaults.
  st.TextStyles()->TranslateStyles(in, false, nullptr, map);
  EXPECT_EQ(map.Values(), (std::vector<int32_t>{3, 1, 6}));
  ASSERT_EQ(st.TextStyles()->Count(), 7);
  EXPECT_EQ(st.TextStyles()->Items(6)->Size, 33);
  // The appended style's NextStyleNo 0 was renumbered through the map as map[0] = 3.
  EXPECT_EQ(st.TextStyles()->Items(6)->NextStyleNo, 3);
  EXPECT_FALSE(st.TextStyles()->Items(6)->Standard());

  TRVIntegerList same;
  TRVStyle fresh;
  // Translating a fresh sheet's six defaults against them maps each to itself and adds nothing, so
  // the count stays at 7.
  st.TextStyles()->TranslateStyles(*fresh.TextStyles(), false, nullptr, same);
  EXPECT_EQ(same.Values(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(st.TextStyles()->Count(), 7);
}

TEST(RVStyleMerge, NumberedListsNeverShareATarget) {
  TRVStyle st;
  // One numbered list with a single decimal level.
  TRVListInfo *sheet = st.ListStyles()->AddItem();
  sheet->Levels().AddItem()->ListType = rvlstDecimal;
  TRVStyle src;
  for (int i = 0; i < 2; ++i) src.ListStyles()->AddItem()->Assign(*sheet);
  TRVIntegerList map;
  // Both source lists equal sheet list 0, yet only the first reuses it; the second is appended as
  // 1.
  st.ListStyles()->TranslateStyles(*src.ListStyles(), false, nullptr, map);
  EXPECT_EQ(map.Values(), (std::vector<int32_t>{0, 1}));
  ASSERT_EQ(st.ListStyles()->Count(), 2);
  // The appended list takes the list id of its source.
  EXPECT_EQ(st.ListStyles()->Items(1)->GetListID(), src.ListStyles()->Items(1)->GetListID());
}

TEST(RVStyleMerge, AppendedParagraphReferencesAreRenumbered) {
  TRVStyle st;
  TRVStyle src;
  TParaInfos &in = *src.ParaStyles();
  in.Items(0)->LeftIndent = 7; // appended as 2
  in.Items(0)->NextParaNo = 1; // inserted 1 ("Centered") maps to 1
  in.Items(0)->DefStyleNo = 0;
  TRVIntegerList textMap;
  // The text map sends source text style 0 to 5, and it is used to renumber DefStyleNo.
  textMap.AddValue(5);
  TRVIntegerList map;
  st.ParaStyles()->TranslateStyles(in, false, &textMap, map);
  // Source style 0 differs by its indent and is appended as 2; source 1, Centered, equals sheet
  // style 1 and reuses it.
  EXPECT_EQ(map.Values(), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(st.ParaStyles()->Items(2)->NextParaNo, 1);
  EXPECT_EQ(st.ParaStyles()->Items(2)->DefStyleNo, 5);
  // A reference beyond the mapping is an error of the stream.
  TRVStyle bad;
  bad.ParaStyles()->Items(0)->LeftIndent = 9;
  // 40 lies beyond the two source styles, so it has no entry in the map and TranslateStyles
  // throws.
  bad.ParaStyles()->Items(0)->NextParaNo = 40;
  TRVIntegerList m2;
  EXPECT_THROW(st.ParaStyles()->TranslateStyles(*bad.ParaStyles(), false, nullptr, m2), Exception);
}

TEST(RVStyleMerge, MappingPicksTheMostSimilarStyle) {
  TRVStyle st;
  TRVStyle src;
  TFontInfos &in = *src.TextStyles();
  in.Clear();
  TFontInfo *uniJump = in.AddItem(); // Unicode hypertext: no Unicode styles in the sheet
  uniJump->Unicode = true;
  uniJump->Jump = true;
  uniJump->Style = {fsUnderline};
  uniJump->Color = clGreen;
  TFontInfo *big = in.AddItem();
  big->Size = 11;
  big->Style = {fsBold};
  big->Color = clNavy;
  TRVIntegerList map;
  // With true, no styles are added; each source style is mapped to the most similar existing one,
  // here 4 and 2.
  st.TextStyles()->TranslateStyles(in, true, nullptr, map);
  EXPECT_EQ(map.Values(), (std::vector<int32_t>{4, 2}));
  EXPECT_EQ(st.TextStyles()->Count(), 6); // nothing added
  TRVStyle empty;
  // With no paragraph styles in the target there is nothing to match, so each source style maps to
  // -1.
  empty.ParaStyles()->Clear();
  TRVIntegerList none;
  empty.ParaStyles()->TranslateStyles(*src.ParaStyles(), true, nullptr, none);
  EXPECT_EQ(none.Values(), (std::vector<int32_t>{-1, -1}));
}

TEST(RVStyleMerge, ReaderStep) {
  TRVStyle st;
  TRVStyle src;
  src.TextStyles()->Items(0)->Size = 40;
  std::unique_ptr<TRVIntegerList> mapping;
  // rvf_sIgnore merges nothing and leaves the mapping unset.
  MergeStyleCollection(*st.TextStyles(), *src.TextStyles(), mapping, rvf_sIgnore, true);
  EXPECT_FALSE(mapping);
  // Insert-merge makes a mapping; the changed style 0, size 40, matches no sheet style and is
  // appended at 6.
  MergeStyleCollection(*st.TextStyles(), *src.TextStyles(), mapping, rvf_sInsertMerge, true);
  ASSERT_TRUE(mapping);
  EXPECT_EQ(mapping->GetValue(0), 6);
  const int32_t count = st.TextStyles()->Count();
  // Once a mapping exists a further block of the same kind is skipped.
  MergeStyleCollection(*st.TextStyles(), *src.TextStyles(), mapping, rvf_sInsertMerge, true);
  EXPECT_EQ(st.TextStyles()->Count(), count); // a second block of the kind is ignored
  std::unique_ptr<TRVIntegerList> none;
  // With false as the last argument the collection is replaced by the source and no mapping is
  // made.
  MergeStyleCollection(*st.TextStyles(), *src.TextStyles(), none, rvf_sInsertMerge, false);
  EXPECT_FALSE(none);
  EXPECT_EQ(st.TextStyles()->Count(), 6); // a whole-document load replaces the collection
  EXPECT_EQ(st.TextStyles()->Items(0)->Size, 40);
}

// ---- the stream form ----

TEST(RVStyleStreaming, FreshStylesByteExact) {
  TRVStyle st;
  // A stand-alone collection bound to the sheet, so only what it holds is written.
  TFontInfos text(&st);
  text.AddItem();
  // A fresh style writes only StyleName and FontName; the other properties, at their defaults, do
  // not appear in the bytes.
  EXPECT_EQ(WriteStyleCollection(text),
            B({14, 1}) + S("StyleName") + B({6}) + S("Font Style") + S("FontName") + B({6}) + S("Arial") + B({0, 0}));
  TParaInfos para(&st);
  para.AddItem();
  EXPECT_EQ(WriteStyleCollection(para),
            B({14, 1}) + S("StyleName") + B({6}) + S("Paragraph Style") + S("Tabs") + B({14, 0, 0, 0}));
  TRVListInfos lists(&st);
  // The id 1234 is 0x04D2 and is written least significant byte first as D2 04 00 00 under the
  // LstID key.
  lists.AddItem()->SetListID(1234);
  EXPECT_EQ(WriteStyleCollection(lists), B({14, 1}) + S("StyleName") + B({6}) + S("List Style") + S("Levels") +
                                             B({14, 0}) + S("LstID") + B({3, 0xD2, 0x04, 0, 0}));
  // OmitListIds is global, so the test turns it off again after use.
  OmitListIds = true;
  EXPECT_EQ(WriteStyleCollection(lists).find("LstID"), std::string::npos);
  OmitListIds = false;
}

TEST(RVStyleStreaming, EveryPropertyChangedReadsBackEqual) {
  TRVStyle st;
  TFontInfos text(&st);
  TFontInfo *f = text.AddItem();
  f->SetStyleName("Changed");
  f->SetBaseStyleNo(2);
  f->SetStandard(false);
  f->SetStyleTemplateId(77);
  f->Charset = 204;
  f->FontName = "Courier New";
  f->Size = 300;
  f->Style = {fsBold, fsStrikeOut};
  f->VShift = -40;
  f->Color = clBlue;
  f->BackColor = 0x123456;
  f->HoverBackColor = clYellow;
  f->HoverColor = clBtnFace;
  f->StyleEx = {rvfsOverline, rvfsAllCaps};
  f->Jump = true;
  f->JumpCursor = -21;
  f->CharScale = 150;
  f->CharSpacing = 70000;
  f->BiDiMode = rvbdRightToLeft;
  f->Protection = {rvprModifyProtect, rvprStickToBottom};
  f->Options = {rvteoRTFCode};
  f->NextStyleNo = 4;
  f->Unicode = true;
  f->ModifiedProperties = {rvfiSize, rvfiCustom};
  const std::string bytes = WriteStyleCollection(text);
  // Named colours and charsets are written as identifiers, while an unnamed colour such as
  // 0x123456 is written as the integer bytes 56 34 12 00.
  EXPECT_NE(bytes.find(S("Color") + B({7}) + S("clBlue")), std::string::npos);
  EXPECT_NE(bytes.find(S("Charset") + B({7}) + S("RUSSIAN_CHARSET")), std::string::npos);
  EXPECT_NE(bytes.find(S("JumpCursor") + B({7}) + S("crHandPoint")), std::string::npos);
  EXPECT_NE(bytes.find(S("BackColor") + B({4, 0x56, 0x34, 0x12, 0})), std::string::npos);
  uint32_t warnings = 0;
  std::unique_ptr<TCustomRVInfos> read;
  // With false as the fourth argument the payload is read as hex text, hence BytesToHex here and
  // raw bytes in the later calls that pass true.
  ASSERT_TRUE(ReadStyleCollection(st, 1, BytesToHex(bytes), false, rvf_sInsertMerge, warnings, read));
  EXPECT_EQ(warnings, 0u);
  ASSERT_TRUE(read);
  auto *g = static_cast<TFontInfos *>(read.get())->Items(0);
  EXPECT_TRUE(g->EqualsStyle(*f, false));
  EXPECT_EQ(g->StyleName(), "Changed");
  EXPECT_EQ(g->BaseStyleNo(), 2);
  EXPECT_FALSE(g->Standard());
  EXPECT_EQ(g->HoverColor, clBtnFace);
  // Writing the collection that was read gives the same bytes, so nothing is lost or reordered on
  // the way.
  EXPECT_EQ(WriteStyleCollection(*read), bytes);

  TParaInfos para(&st);
  TParaInfo *p = para.AddItem();
  p->FirstIndent = -5;
  p->LeftIndent = 1000;
  p->RightIndent = 3;
  p->SpaceBefore = 4;
  p->SpaceAfter = 5;
  p->Alignment = rvaJustify;
  p->Border().Style = rvbTriple;
  p->Border().Width = 2;
  p->Border().InternalWidth = 3;
  p->Border().Color = clRed;
  // Hiding the top border writes the Border.VisibleBorders.Top key.
  p->Border().VisibleBorders().Top = false;
  p->Border().BorderOffsets().Left = 6;
  p->Background().Color = clAqua;
  p->Background().BorderOffsets().Bottom = 7;
  p->LineSpacing = 12;
  p->LineSpacingType = rvlsSpaceBetween;
  p->Options = {rvpaoNoWrap, rvpaoKeepWithNext};
  p->BiDiMode = rvbdLeftToRight;
  for (int pos : {30, 90}) p->Tabs().AddItem()->SetPosition(pos);
  p->Tabs().Items(1)->Align = rvtaCenter;
  p->Tabs().Items(1)->Leader = ".";
  p->NextParaNo = 1;
  p->DefStyleNo = 2;
  // Both sets of modified paragraph properties go through the stream as well.
  p->ModifiedProperties1 = {rvpiFirstIndent, rvpiBorder_Vis_Bottom};
  p->ModifiedProperties2 = {rvpiNoWrap, rvpiBiDiMode};
  const std::string pbytes = WriteStyleCollection(para);
  EXPECT_NE(pbytes.find(S("Border.VisibleBorders.Top") + B({8})), std::string::npos);
  ASSERT_TRUE(ReadStyleCollection(st, 2, pbytes, true, rvf_sInsertMerge, warnings, read));
  auto *q = static_cast<TParaInfos *>(read.get())->Items(0);
  EXPECT_TRUE(q->EqualsStyle(*p, false));
  EXPECT_EQ(WriteStyleCollection(*read), pbytes);

  TRVListInfos lists(&st);
  TRVListInfo *l = lists.AddItem();
  l->OneLevelPreview = true;
  TRVListLevel *lv = l->Levels().AddItem();
  lv->ListType = rvlstUnicodeBullet;
  lv->StartFrom = 3;
  lv->ImageIndex = 2;
  lv->FormatString = "abc";
  lv->FormatStringW = u"\u2022x";
  lv->LeftIndent = 20;
  lv->FirstIndent = -10;
  lv->MarkerIndent = 4;
  lv->MarkerAlignment = rvmaRight;
  lv->GetFont()->SetName("Symbol");
  lv->GetFont()->SetSize(12);
  lv->GetFont()->SetColor(clRed);
  lv->Options = {rvloLegalStyleNumbering};
  l->Levels().AddItem(); // a default level
  const std::string lbytes = WriteStyleCollection(lists);
  // FormatString is written as hex of its bytes, "abc" as 616263, and FormatStringW as four hex
  // digits for each UTF-16 unit, 2022 then 0078.
  EXPECT_NE(lbytes.find(S("FormatStringCode") + B({6}) + S("616263")), std::string::npos);
  EXPECT_NE(lbytes.find(S("FormatStringWCode") + B({6}) + S("20220078")), std::string::npos);
  // The plain FormatString key does not appear; only the hex form is written.
  EXPECT_EQ(lbytes.find(S("FormatString") + B({6})), std::string::npos);
  ASSERT_TRUE(ReadStyleCollection(st, 4, lbytes, true, rvf_sInsertMerge, warnings, read));
  auto *m = static_cast<TRVListInfos *>(read.get())->Items(0);
  EXPECT_TRUE(m->EqualsStyle(*l, false)); // ids included
  EXPECT_EQ(WriteStyleCollection(*read), lbytes);
}

TEST(RVStyleStreaming, DamagedAndUnknownInput) {
  TRVStyle st;
  uint32_t warnings = 0;
  std::unique_ptr<TCustomRVInfos> read;
  // An unknown property is skipped with the warning; the rest is read.
  const std::string unknown =
      B({14, 1}) + S("Bogus") + B({2, 5}) + S("StyleName") + B({6}) + S("X") + S("SingleSymbols") + B({9}) + B({0, 0});
  // The block sets Protection to rvprDeleteProtect alone.
  const std::string withProt =
      B({14, 1}) + S("Protection") + B({11}) + S("rvprDeleteProtect") + B({0}) + S("SingleSymbols") + B({9, 0, 0});
  ASSERT_TRUE(ReadStyleCollection(st, 1, unknown, true, rvf_sInsertMerge, warnings, read));
  // An unknown property only sets the warning flag; the properties after it are still read.
  EXPECT_EQ(warnings, rvfwUnknownStyleProperties);
  EXPECT_EQ(static_cast<TFontInfos *>(read.get())->Items(0)->StyleName(), "X");
  warnings = 0;
  ASSERT_TRUE(ReadStyleCollection(st, 1, withProt, true, rvf_sInsertMerge, warnings, read));
  // After reading, rvprStyleProtect and rvprDoNotAutoSwitch stand beside the one value that was
  // written.
  EXPECT_EQ(static_cast<TFontInfos *>(read.get())->Items(0)->Protection,
            (TRVProtectOptions{rvprDeleteProtect, rvprStyleProtect, rvprDoNotAutoSwitch}));
  // A block that is not a collection fails; empty and odd-length hex payloads are ignored.
  EXPECT_FALSE(ReadStyleCollection(st, 1, B({1, 0}), true, rvf_sInsertMerge, warnings, read));
  // An odd-length hex payload returns true and yields no collection.
  EXPECT_TRUE(ReadStyleCollection(st, 1, "0E0", false, rvf_sInsertMerge, warnings, read));
  EXPECT_FALSE(read);
  // Under rvf_sIgnore even this payload leaves the result unset.
  EXPECT_TRUE(ReadStyleCollection(st, 1, "0E00", false, rvf_sIgnore, warnings, read));
  EXPECT_FALSE(read);
  // Every truncation of a valid block fails cleanly.
  TRVListInfos lists(&st);
  lists.AddItem()->Levels().AddItem()->FormatString = "x";
  const std::string full = WriteStyleCollection(lists);
  // Each prefix shorter than the full block must return false; n is printed with any failure.
  for (std::size_t n = 1; n < full.size(); ++n)
    EXPECT_FALSE(ReadStyleCollection(st, 4, full.substr(0, n), true, rvf_sInsertMerge, warnings, read)) << n;
  // Deep nesting of lists does not exhaust the stack.
  std::string deep = B({14, 1}) + S("X");
  for (int i = 0; i < 100000; ++i) deep += B({1});
  EXPECT_FALSE(ReadStyleCollection(st, 1, deep, true, rvf_sInsertMerge, warnings, read));
}

// ---- drawing ----

TEST(RVStyleDrawing, PageBreakSpansTheGivenClientWidthAndBrokenPictureIsDrawn) {
  // The model has no control to ask, so the caller passes the client width.
  TRVStyle st;
  TTestCanvas canvas;
  // With a client width of 300 and an offset of 5 the right end is 295; the arrow takes the last 8
  // pixels, so the line stops at 287.
  st.DrawPageBreak(canvas, 40, 5, rvpbtHard, nullptr, 300);
  ASSERT_EQ(canvas.Records().size(), 2u);
  EXPECT_EQ(canvas.Records()[0].Op, TCanvasOp::Line);
  // The line starts at minus the offset and is drawn at the given y of 40.
  EXPECT_EQ(canvas.Records()[0].Points, (std::vector<TPoint>{{-5, 40}, {287, 40}}));
  EXPECT_EQ(canvas.Records()[1].Op, TCanvasOp::Polygon);
  EXPECT_EQ(canvas.Records()[1].Points, (std::vector<TPoint>{{287, 40}, {295, 48}, {287, 48}}));
  // The picture shown for a picture that cannot be drawn is made in code, not loaded.
  TPicture *broken = st.GetInvalidPicture();
  ASSERT_TRUE(broken && broken->Graphic());
  EXPECT_GT(broken->Graphic()->Width(), 0);
  EXPECT_GT(broken->Graphic()->Height(), 0);
}

TEST(RVStyleDrawing, DrawStyleTextEventAndDefault) {
  TRVStyle st;
  TTestCanvas canvas;
  // The font and colours are applied first, since DrawTextRun draws with what the canvas already
  // holds.
  st.ApplyTextStyle(canvas, 0, rvbdUnspecified, false);
  st.ApplyTextStyleColor(canvas, 0, {}, false, rvcmColor);
  std::vector<std::string> calls;
  st.OnDrawStyleText = [&](TRVStyle &, std::string_view s, TCanvas &c, int32_t, int32_t, int32_t l, int32_t t, int32_t,
                           int32_t, TRVTextDrawStates, bool &doDefault) {
    calls.push_back(std::string(s));
    c.Pen().Color = clRed;
    c.MoveTo(l, t);
    c.LineTo(l + 5, t);
    // Clearing doDefault stops the built-in text drawing, so the handler's line is the only
    // record.
    doDefault = false;
  };
  st.DrawTextRun("abc", canvas, 3, 1, 0, nullptr, 0, 10, 20, 30, 13, {}, false, false, rvcmColor, rvbdUnspecified);
  ASSERT_EQ(canvas.Records().size(), 1u);
  EXPECT_EQ(canvas.Records()[0].Op, TCanvasOp::Line);
  // DrawingItemNo holds the item number passed to DrawTextRun, 3 here.
  EXPECT_EQ(st.DrawingItemNo, 3);
  // This handler leaves doDefault alone, so the default drawing runs after it.
  st.OnDrawStyleText = [](TRVStyle &, std::string_view, TCanvas &c, int32_t, int32_t, int32_t l, int32_t t, int32_t,
                          int32_t, TRVTextDrawStates, bool &) {
    c.MoveTo(l, t);
    c.LineTo(l + 5, t);
  };
  st.DrawTextRun("abc", canvas, 3, 1, 0, nullptr, 0, 10, 20, 30, 13, {}, false, false, rvcmColor, rvbdUnspecified);
  ASSERT_EQ(canvas.Records().size(), 3u);
  EXPECT_EQ(canvas.Records()[1].Op, TCanvasOp::Line); // the handler first
  EXPECT_EQ(canvas.Records()[2].Op, TCanvasOp::Text); // then the text
  EXPECT_EQ(canvas.Records()[2].Text, u"abc");
  // The text is placed at the left coordinate passed in, 10.
  EXPECT_EQ(canvas.Records()[2].Rect.Left, 10);
}

TEST(RVStyleDrawing, FontsAndColoursOnTheCanvas) {
  TRVStyle st;
  TTestCanvas canvas;
  TFontInfo &f = *st.TextStyles()->Items(1);
  f.CharSpacing = 3;
  // CharSpacing becomes the canvas's extra spacing between characters.
  f.ApplyToCanvas(canvas, rvbdUnspecified, true);
  EXPECT_EQ(canvas.Font().Size(), 10);
  EXPECT_TRUE(canvas.Font().Style().Contains(fsBold));
  EXPECT_EQ(canvas.TextCharacterExtra(), 3);
  f.BiDiMode = rvbdRightToLeft;
  // With right-to-left text the extra spacing is set to 0.
  f.ApplyToCanvas(canvas, rvbdUnspecified, true);
  EXPECT_EQ(canvas.TextCharacterExtra(), 0);
  // At 96 pixels per inch a 10 point font gets height -13, since 10 × 96 / 72 = 13.3 is cut to 13.
  st.TextStyles()->PixelsPerInch = 96;
  st.TextStyles()->Items(0)->ApplyToCanvas(canvas, rvbdUnspecified, true);
  EXPECT_EQ(canvas.Font().Height(), -13);
  st.SelTextColor = clNone;
  // With SelTextColor set to clNone, selected text keeps its own colour and only the brush turns
  // to the highlight colour.
  f.ApplyColorToCanvas(canvas, st, {rvtdsSelected, rvtdsControlFocused}, false, rvcmColor);
  EXPECT_EQ(canvas.Font().Color(), clBlue); // keeps its own colour
  EXPECT_EQ(canvas.Brush().Color, clHighlight);
  // With no draw states the brush is left clear.
  f.ApplyColorToCanvas(canvas, st, {}, false, rvcmColor);
  EXPECT_EQ(canvas.Brush().Style, bsClear);
}

TEST(RVStyleDrawing, CharScaleNarrowsOrWidensTheFont) {
  TRVStyle st;
  st.TextStyles()->PixelsPerInch = 96;
  TFontInfo &f = *st.TextStyles()->Items(0); // height -13: natural advance 6
  struct Case {
    int32_t Scale, Width, TextWidth;
  };
  // The width is the natural advance 6 scaled by CharScale / 100: 50 gives 3 and 200 gives 12,
  // while 100 leaves width 0 and the natural 6. Three characters then measure 18, 9 and 36.
  for (const Case &K : {Case{100, 0, 18}, Case{50, 3, 9}, Case{200, 12, 36}}) {
    TTestCanvas canvas;
    f.CharScale = K.Scale;
    f.ApplyToCanvas(canvas, rvbdUnspecified, true);
    SCOPED_TRACE(K.Scale);
    EXPECT_EQ(canvas.Font().Height(), -13);
    EXPECT_EQ(canvas.Font().Width(), K.Width);
    EXPECT_EQ(canvas.TextWidth(u"abc"), K.TextWidth);
  }
}

TEST(RVStyleDrawing, FitModeSpreadsTheDifference) {
  TRVStyle st; // style 0: 10 points at 96 ppi, height -13, advance 6
  // "abc" measures 18; widths 22 and 14 are 4 pixels short and too wide.
  const std::pair<int, std::vector<int32_t>> cases[] = {{22, {7, 7, 8}}, {14, {5, 5, 4}}};
  for (const auto &[width, advances] : cases) {
    TTestCanvas c;
    st.ApplyTextStyle(c, 0, rvbdUnspecified, false);
    st.ApplyTextStyleColor(c, 0, {}, true, rvcmColor); // transparent background: no fill
    // The run is drawn as a single text record that carries an advance for each character.
    st.DrawTextRun("abc", c, 0, 1, 0, nullptr, 0, 0, 0, width, 13, {}, true, true, rvcmColor, rvbdUnspecified);
    ASSERT_EQ(c.Records().size(), 1u);
    EXPECT_EQ(c.Records()[0].Advances, advances) << width;
  }
}

} // namespace
