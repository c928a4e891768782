// The publication loader: every version read back field by field, records made byte by byte
// from the format's offsets, tree placement by level, passwords, size gates, and a failed
// load leaving the previous publication in place.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "app/Compress_Zip.h"
#include "app/PublicationWriter.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Endian.h"
#include "tests/app/PubTestSupport.h"

namespace {

using namespace pubtest;

// Reads a note's whole body stream as bytes.
std::string Body(const TNoteData &N) { return N.BodyStream->ToString(); }

class PublicationVersions : public testing::TestWithParam<TPublicationVersion> {};

TEST_P(PublicationVersions, ReadsBackWhatTheVersionCarries) {
  const TPublicationVersion v = GetParam();
  TPublication pub;
  // The failure starts as Damaged so the test sees a successful load set it to None.
  TLoadFailure failure = TLoadFailure::Damaged;
  ASSERT_TRUE(Load(Build("all-fields.pubdesc", v), pub, &failure));
  EXPECT_EQ(failure, TLoadFailure::None);
  EXPECT_EQ(pub.Version, v);
  // extras covers 3.0 and later (options, pictures, tree appearance, bookmarks, flags), and v4
  // covers the map box fields only 4.0 stores.
  const bool extras = v >= pv30, v4 = v == pv40, v2 = v >= pv21 && v < pv40;

  // Header, options and pictures.
  EXPECT_EQ(pub.FirstNoteId, v == pv10 ? -1 : 12);
  EXPECT_EQ(pub.FirstNoteIndex, v == pv10 ? -1 : 2);
  EXPECT_TRUE(pub.FilePassword.empty());
  EXPECT_EQ(pub.HasOptions, extras);
  const TPublicationOptions &o = pub.Options;
  EXPECT_EQ(o.Title(), extras ? "Garden Notes" : "");
  EXPECT_EQ(o.Author(), extras ? "A. Gardener" : "");
  EXPECT_EQ(o.Copyright(), extras ? "(c) 2024 Caf\xE9 Press" : "");
  EXPECT_EQ(o.LogoAction(), extras ? 3 : 0);
  EXPECT_EQ(o.Url1(), extras ? "http://www.example.com/garden" : "");
  EXPECT_EQ(o.Url2(), extras ? "mailto:gardener@example.com" : "");
  EXPECT_EQ(o.ShowToolbar(), extras);
  EXPECT_TRUE(o.NavigatorCollapsed());
  EXPECT_EQ(o.AllowSelectCopy(), extras);
  EXPECT_FALSE(o.AllowPrint()); // 2 is not 1
  EXPECT_EQ(o.AllowNavigatorToggle(), extras);
  EXPECT_EQ(o.AllowSearch(), extras);
  EXPECT_EQ(o.AllowBookmarks(), extras);
  EXPECT_FALSE(o.AllowZoom());
  EXPECT_EQ(o.SplashFades(), extras);
  EXPECT_EQ(pub.SplashPicture, extras ? std::string("\xFF\xD8\xFF\xE0\x00\x10", 6) : "");
  EXPECT_EQ(pub.LogoPicture, extras ? "BM-logo" : "");

  // Tree appearance (defaults below 3.0), bookmarks and flags.
  const TTreeAppearance &t = pub.TreeAppearance;
  // Below 3.0 the tree appearance keeps its defaults: Verdana at size 8, clWindowText on clWindow.
  EXPECT_EQ(t.FontName, extras ? "Tahoma" : "Verdana");
  EXPECT_EQ(t.FontSize, extras ? 10 : 8);
  EXPECT_EQ(t.FontColor, extras ? 0xFF : clWindowText);
  EXPECT_EQ(t.BackgroundColor, clWindow);
  EXPECT_EQ(t.Bold, extras);
  EXPECT_FALSE(t.Italic);
  EXPECT_EQ(t.Underline, extras);
  EXPECT_FALSE(t.StrikeOut);
  EXPECT_EQ(pub.HasTreeBackground, extras);
  EXPECT_EQ(pub.TreeBackground, extras ? "BM-background" : "");
  ASSERT_EQ(pub.Bookmarks.size(), extras ? 2u : 0u);
  ASSERT_EQ(pub.Flags.size(), extras ? 1u : 0u);
  if (extras) {
    EXPECT_EQ(pub.Bookmarks[0].Name(), "Start here");
    EXPECT_EQ(pub.Bookmarks[0].NoteId(), 12);
    EXPECT_EQ(pub.Bookmarks[0].TopRow(), 120);
    EXPECT_FALSE(pub.Bookmarks[0].IsUserBookmark());
    EXPECT_TRUE(pub.Bookmarks[1].IsUserBookmark());
    EXPECT_EQ(pub.Bookmarks[1].Kind(), 1);
    EXPECT_EQ(pub.Flags[0].A, 7);
    EXPECT_EQ(pub.Flags[0].B, -3);
    EXPECT_EQ(pub.Flags[0].Text, u"Flagged \u2713");
  }

  // The tree, ids, types, page numbers.
  ASSERT_EQ(pub.Notes.size(), 5u);
  const char16_t *titles[] = {u"Garden", u"Caf\u00E9 corner", u"Compost", u"Photo", u"Imported"};
  // The expected tree: Garden is on top with two children, Compost holds Photo, and Imported is a
  // second top-level note. The page numbers match a running count of rich-text notes, so the
  // picture note shares page 2 with Compost and the map stays at 0.
  const int32_t depths[] = {0, 1, 1, 2, 0}, parents[] = {-1, 0, 0, 2, -1};
  const int32_t types[] = {ntMap, ntRichText, ntRichText, ntPicture, ntRichText};
  const int32_t pages[] = {0, 1, 2, 2, 3};
  for (int i = 0; i < 5; ++i) {
    const TNoteNode &n = *pub.Notes[static_cast<std::size_t>(i)];
    EXPECT_EQ(n.Data.Title, titles[i]) << i;
    EXPECT_EQ(n.Depth, depths[i]) << i;
    EXPECT_EQ(n.Parent, parents[i]) << i;
    EXPECT_EQ(n.Data.NoteType, types[i]) << i;
    EXPECT_EQ(n.Data.PageNumber, pages[i]) << i;
    // Version 1.0 numbers notes by position (0 to 4), while later versions keep the stored ids 10
    // to 14.
    EXPECT_EQ(n.Data.NoteId, v == pv10 ? i : 10 + i) << i;
  }
  EXPECT_EQ(pub.RichTextCount, 3);
  EXPECT_EQ(pub.OtherCount, 2);

  const TNoteData &map = pub.Notes[0]->Data;
  const TNoteData &rvf = pub.Notes[1]->Data;
  const TNoteData &chunked = pub.Notes[2]->Data;
  const TNoteData &picture = pub.Notes[3]->Data;
  const TNoteData &rtf = pub.Notes[4]->Data;
  EXPECT_TRUE(map.Expanded);
  // In 1.0 the expected image indexes are 0 for the map and 16 for the rich-text note, not the
  // stored ones.
  EXPECT_EQ(map.ImageIndex, v == pv10 ? 0 : 3);
  EXPECT_EQ(rvf.ImageIndex, v == pv10 ? 16 : 0);

  // Fields of 2.1 and later records.
  EXPECT_EQ(map.FontName, v >= pv21 ? "Georgia" : "");
  EXPECT_EQ(map.FontSize, v >= pv21 ? 11 : 8);
  EXPECT_EQ(map.FontColor, v >= pv21 ? 0x00112233 : clWindowText);
  EXPECT_EQ(map.FontBold && map.FontItalic && map.FontUnderline && map.FontStrikeOut, v >= pv21);
  EXPECT_EQ(map.MapBackgroundPlacement, v >= pv21 ? 4 : 0);
  // Where a version stores no first date, the date is the context's Now (LoadTime); the rich-text
  // note expects LoadTime in every version.
  EXPECT_DOUBLE_EQ(map.FirstDateTime, v >= pv21 ? plat::EncodeDate(2024, 3, 5) + 0.5 : LoadTime);
  EXPECT_DOUBLE_EQ(map.SecondDateTime, v >= pv21 ? 45000.25 : 0);
  EXPECT_DOUBLE_EQ(map.LastShown, v >= pv21 ? 45001.5 : 0);
  EXPECT_DOUBLE_EQ(rvf.FirstDateTime, LoadTime);
  // Note passwords are kept scrambled with the reader's settings, never as entered.
  EXPECT_EQ(rvf.Password, v >= pv21 ? ScramblePasswordWith("rose", ScramblerSettings()) : "");
  // Below 2.1 no bodies are carried: the format stays bfPlainRvf and every body stream is empty.
  EXPECT_EQ(chunked.BodyFormat, v >= pv21 ? bfChunkedRvf : bfPlainRvf);
  EXPECT_EQ(rtf.BodyFormat, v >= pv21 ? bfRtf : bfPlainRvf);
  if (v >= pv21) {
    EXPECT_EQ(Body(rvf), "-8 1 3\r\n0 1 0 0 0 0\r\nHello\r\n");
    EXPECT_EQ(Body(rtf), "{\\rtf1 Hello}");
    // The chunked body decompresses to 3000 copies of the 15-character text, 45000 bytes in all.
    TMemoryStream decoded;
    EXPECT_TRUE(DecompressNoteStream(chunked.BodyStream.get(), decoded));
    std::string expected;
    for (int i = 0; i < 3000; ++i) expected += "1 Compost heap.";
    EXPECT_EQ(decoded.ToString(), expected);
  } else {
    for (const auto &n : pub.Notes) EXPECT_EQ(n->Data.BodyStream->Size(), 0);
  }

  // Fields only version 4.0 carries; older notes take the map's box defaults.
  const TMapBoxDefaults box;
  EXPECT_EQ(map.Text2, v4 ? u"second text" : u"");
  EXPECT_EQ(map.Text3, v4 ? u"third text" : u"");
  EXPECT_EQ(map.Text4, v4 ? u"Box body text" : u"");
  EXPECT_EQ(map.MapBackgroundColor, v4 ? static_cast<int32_t>(0xFFEEDDCC) : 0);
  EXPECT_EQ(map.MapAutoArrange, v4 ? 1 : 0);
  EXPECT_EQ(map.BoxLeft, v4 ? 30 : 0);
  EXPECT_EQ(map.BoxTop, v4 ? 40 : 0);
  EXPECT_EQ(map.BoxWidth, v4 ? 120 : box.Width);
  EXPECT_EQ(map.BoxHeight, v4 ? 90 : box.Height);
  EXPECT_EQ(map.BoxTitleColor, v4 ? static_cast<int32_t>(0xFF102030) : box.TitleColor);
  EXPECT_EQ(map.BoxBodyColor, v4 ? static_cast<int32_t>(0xFF405060) : box.BodyColor);
  EXPECT_EQ(map.BoxBorderColor, v4 ? static_cast<int32_t>(0xFF708090) : box.BorderColor);
  EXPECT_EQ(map.BoxBorderWidth, v4 ? 3 : box.BorderWidth);
  EXPECT_EQ(map.BoxShowBorder, v4 ? false : box.ShowBorder);
  EXPECT_EQ(map.BoxShowShadow, v4 ? true : box.ShowShadow);
  EXPECT_EQ(map.BoxShadowColor, v4 ? static_cast<int32_t>(0xFF111111) : box.ShadowColor);
  EXPECT_EQ(map.BoxShadowOffsetX, v4 ? 5 : box.ShadowOffsetX);
  EXPECT_EQ(map.BoxShadowOffsetY, v4 ? 6 : box.ShadowOffsetY);
  EXPECT_EQ(map.BoxShadowBlur, v4 ? 7 : box.ShadowBlur);
  EXPECT_EQ(map.BoxShadowAlpha, v4 ? 99 : box.ShadowAlpha);
  EXPECT_EQ(map.TreeCellColor, v4 ? 0x00F0E0D0 : 0);
  // Only 4.0 carries the picture (the PNG signature bytes) and a 7-byte icon.
  EXPECT_EQ(picture.PictureFormat, v4 ? pfPng : pfNone);
  EXPECT_EQ(picture.PictureStream->ToString(), v4 ? "\x89PNG\r\n\x1A\n" : "");
  EXPECT_EQ(picture.IconStream->Size(), v4 ? 7 : 0);
  (void)v2;
}

// The suite runs once per version, named "v" plus the enum's integer value.
INSTANTIATE_TEST_SUITE_P(EveryVersion, PublicationVersions, testing::Values(pv10, pv15, pv21, pv25, pv30, pv36, pv40),
                         [](const auto &Info) { return "v" + std::to_string(static_cast<int>(Info.param)); });

// Records made byte by byte at the format's offsets, independent of the writer.
void Put32(std::string &S, std::size_t Ofs, int32_t V) { plat::PutLE<int32_t>(S.data() + Ofs, V); }
// Writes a little-endian double in place; the string must already be long enough at Ofs.
void PutF64(std::string &S, std::size_t Ofs, double V) { plat::PutLE<double>(S.data() + Ofs, V); }
// Writes a short string as one length byte followed by the bytes, so Text must be at most 255
// bytes and fit its field.
void PutStr(std::string &S, std::size_t Ofs, const std::string &Text) {
  S[Ofs] = static_cast<char>(Text.size());
  std::memcpy(S.data() + Ofs + 1, Text.data(), Text.size());
}
// A 32-bit little-endian integer as 4 bytes.
std::string I32(int32_t V) {
  std::string s;
  plat::AppendLE<int32_t>(s, V);
  return s;
}
// A 32-bit byte count followed by the bytes, the form that counted fields and bodies take.
std::string Counted(const std::string &B) { return I32(static_cast<int32_t>(B.size())) + B; }

TEST(PublicationRecords, Version21RecordOffsets) {
  // In this fixed 320-byte 2.1 record, the id is at offset 4 and the title (short string) at 8.
  // The type is at 104, the image index at 108, the map placement at 120 and the font name at 140.
  // Font colour and size sit at 208 and 212, and the three dates at 288, 296 and 304.
  std::string rec(320, '\0');
  rec[0] = 1;
  Put32(rec, 4, 77);
  PutStr(rec, 8, "Caf\xE9");
  Put32(rec, 92, 0);
  Put32(rec, 104, ntRichText);
  Put32(rec, 108, 16);
  Put32(rec, 120, 9);
  PutStr(rec, 140, "Arial");
  Put32(rec, 208, 0x123456);
  Put32(rec, 212, 12);
  rec[216] = 1;
  rec[218] = 1;
  PutStr(rec, 219, "\x01\x02");
  PutF64(rec, 288, 40000.5);
  PutF64(rec, 296, 40001);
  PutF64(rec, 304, 40002);
  Put32(rec, 312, 25);
  rec[316] = 1;
  // The file is the 23-byte version banner, the first-note id, the record, and a counted body. The
  // id 77 matches the only note, so FirstNoteIndex is 0.
  const std::string bytes = "Zerb - Folimark v2.1 - " + I32(77) + rec + Counted("body");

  TPublication pub;
  ASSERT_TRUE(Load(bytes, pub));
  ASSERT_EQ(pub.Notes.size(), 1u);
  const TNoteData &n = pub.Notes[0]->Data;
  EXPECT_TRUE(n.Expanded);
  EXPECT_EQ(n.NoteId, 77);
  // The single byte 0xE9 in the title comes back as é through the code page conversion.
  EXPECT_EQ(n.Title, u"Caf\u00E9");
  EXPECT_EQ(n.NoteType, ntRichText);
  EXPECT_EQ(n.ImageIndex, 16);
  EXPECT_EQ(n.MapBackgroundPlacement, 9);
  EXPECT_EQ(n.FontName, "Arial");
  EXPECT_EQ(n.FontColor, 0x123456);
  EXPECT_EQ(n.FontSize, 12);
  EXPECT_TRUE(n.FontBold);
  EXPECT_FALSE(n.FontItalic);
  EXPECT_TRUE(n.FontUnderline);
  EXPECT_TRUE(n.FontStrikeOut);
  EXPECT_EQ(n.Password, "\x01\x02");
  EXPECT_DOUBLE_EQ(n.FirstDateTime, 40000.5);
  EXPECT_DOUBLE_EQ(n.SecondDateTime, 40001);
  EXPECT_DOUBLE_EQ(n.LastShown, 40002);
  EXPECT_EQ(n.BodyFormat, bfChunkedRvf);
  EXPECT_EQ(Body(n), "body");
  EXPECT_EQ(pub.FirstNoteIndex, 0);
}

TEST(PublicationRecords, Version40RecordOffsets) {
  // Offsets in the 183-byte fixed part: the id is at 1, the type at 9 and the image index at 13.
  // The map and box fields run from 33 to 87, with the placement at 115 and the box position at
  // 119 and 123. Font colour and size are at 139 and 143, italic and strikeout at 148 and 150, and
  // the three dates at 151, 159 and 167.
  std::string fixed(183, '\0');
  fixed[0] = 1;
  Put32(fixed, 1, 501);
  Put32(fixed, 9, ntMap);
  Put32(fixed, 13, 44);
  Put32(fixed, 33, 0x11);
  Put32(fixed, 37, 1);
  Put32(fixed, 41, 150);
  Put32(fixed, 45, 60);
  Put32(fixed, 49, 0x21);
  Put32(fixed, 53, 0x22);
  Put32(fixed, 57, 0x23);
  Put32(fixed, 61, 4);
  fixed[65] = 1;
  fixed[66] = 1;
  Put32(fixed, 67, 0x24);
  Put32(fixed, 71, 8);
  Put32(fixed, 75, 9);
  Put32(fixed, 79, 10);
  Put32(fixed, 83, 200);
  Put32(fixed, 87, 0x300);
  Put32(fixed, 115, 2);
  Put32(fixed, 119, 17);
  Put32(fixed, 123, 18);
  Put32(fixed, 127, 999); // page number: recomputed
  Put32(fixed, 139, 0x0000FF);
  Put32(fixed, 143, 14);
  fixed[148] = 1;
  fixed[150] = 1;
  PutF64(fixed, 151, 2.5);
  PutF64(fixed, 159, 3.5);
  PutF64(fixed, 167, 4.5);
  Put32(fixed, 175, 35);
  Put32(fixed, 179, 101);
  const std::string longText(300, 'p');
  // After the fixed part come counted fields. The font name is read as "Arial" and the password
  // from the 300-byte text. The title and Text2 are UTF-16. Text3 has count 0 and Text4 has count
  // -5, and both must read as empty while loading goes on. Then come the empty icon, the picture
  // "pi" and the body "bod".
  const std::string record = I32(0) + fixed + Counted("extra") + Counted("Arial") + Counted(longText) +
                             Counted(std::string("T\0", 2)) + Counted(std::string("X\0!", 3)) + I32(0) + I32(-5) +
                             I32(0) + Counted("pi") + Counted("bod");
  // Zero-filled header fields around the first-note id 501 leave the options, pictures and counts
  // empty.
  std::string header = "Zerb - Folimark v4.0 - " + std::string(129, '\0') + I32(501) + I32(0) + std::string(148, '\0') +
                       I32(0) + I32(0) + I32(0);
  TPublication pub;
  ASSERT_TRUE(Load(header + record, pub));
  ASSERT_EQ(pub.Notes.size(), 1u);
  const TNoteData &n = pub.Notes[0]->Data;
  EXPECT_TRUE(n.Expanded);
  EXPECT_EQ(n.NoteId, 501);
  EXPECT_EQ(n.NoteType, ntMap);
  EXPECT_EQ(n.ImageIndex, 44);
  EXPECT_EQ(n.MapBackgroundColor, 0x11);
  EXPECT_EQ(n.MapAutoArrange, 1);
  EXPECT_EQ(n.BoxWidth, 150);
  EXPECT_EQ(n.BoxHeight, 60);
  EXPECT_EQ(n.BoxTitleColor, 0x21);
  EXPECT_EQ(n.BoxBodyColor, 0x22);
  EXPECT_EQ(n.BoxBorderColor, 0x23);
  EXPECT_EQ(n.BoxBorderWidth, 4);
  EXPECT_TRUE(n.BoxShowBorder);
  EXPECT_TRUE(n.BoxShowShadow);
  EXPECT_EQ(n.BoxShadowColor, 0x24);
  EXPECT_EQ(n.BoxShadowOffsetX, 8);
  EXPECT_EQ(n.BoxShadowOffsetY, 9);
  EXPECT_EQ(n.BoxShadowBlur, 10);
  EXPECT_EQ(n.BoxShadowAlpha, 200);
  EXPECT_EQ(n.TreeCellColor, 0x300);
  EXPECT_EQ(n.MapBackgroundPlacement, 2);
  EXPECT_EQ(n.BoxLeft, 17);
  EXPECT_EQ(n.BoxTop, 18);
  EXPECT_EQ(n.PageNumber, 0);
  EXPECT_EQ(n.FontColor, 0xFF);
  EXPECT_EQ(n.FontSize, 14);
  EXPECT_FALSE(n.FontBold);
  EXPECT_TRUE(n.FontItalic);
  EXPECT_FALSE(n.FontUnderline);
  EXPECT_TRUE(n.FontStrikeOut);
  EXPECT_DOUBLE_EQ(n.FirstDateTime, 2.5);
  EXPECT_DOUBLE_EQ(n.SecondDateTime, 3.5);
  EXPECT_DOUBLE_EQ(n.LastShown, 4.5);
  EXPECT_EQ(n.BodyFormat, bfRtf);
  EXPECT_EQ(n.PictureFormat, pfJpeg);
  EXPECT_EQ(n.FontName, "Arial");
  EXPECT_EQ(n.Password, std::string(64, 'p')); // ANSI texts are cut to 64
  EXPECT_EQ(n.Title, u"T");
  EXPECT_EQ(n.Text2, u"X"); // an odd byte count loses its last byte
  EXPECT_EQ(n.Text3, u"");
  EXPECT_EQ(n.Text4, u"");
  EXPECT_EQ(n.IconStream->Size(), 0);
  EXPECT_EQ(n.PictureStream->ToString(), "pi");
  EXPECT_EQ(Body(n), "bod");
}

// A note's icon and picture streams are made when first used: until then they read as empty,
// and each note's are its own.
TEST(PublicationRecords, IconAndPictureStreamsAreMadeWhenFirstUsedAndEachNotesOwn) {
  // A default note reports an empty icon, and its picture stream can be used at once and reads 0
  // bytes. Writing to a's icon must not touch b's, which is a separate stream. Moving a into c
  // carries the icon bytes, and assigning a new stream replaces the picture.
  TNoteData a, b;
  EXPECT_TRUE(a.IconStream.Empty());
  EXPECT_TRUE(static_cast<bool>(a.PictureStream));
  EXPECT_EQ(a.PictureStream->Size(), 0);
  a.IconStream->WriteBytes("ic");
  EXPECT_FALSE(a.IconStream.Empty());
  EXPECT_TRUE(b.IconStream.Empty());
  EXPECT_NE(a.IconStream.get(), b.IconStream.get());
  TNoteData c = std::move(a);
  EXPECT_EQ(c.IconStream->ToString(), "ic");
  c.PictureStream = std::make_unique<TMemoryStream>("pic");
  EXPECT_EQ(c.PictureStream->ToString(), "pic");
}

TEST(PublicationRecords, Version10NumbersNotesAndDropsBodies) {
  // 1.0 records are 124 bytes. The first is followed by a counted body "abc" that is read past but
  // dropped. The second record has level 1 at offset 92, so it becomes a child of the first, and
  // is followed by a negative count that still loads.
  std::string a(124, '\0'), b(124, '\0');
  Put32(a, 4, 55);
  Put32(a, 104, ntRichText);
  PutStr(a, 8, "First");
  Put32(b, 4, 56);
  Put32(b, 92, 1);
  Put32(b, 104, ntPicture);
  Put32(b, 108, 7);
  PutStr(b, 8, "Second");
  const std::string bytes = "Zerb - Folimark v1.0 - " + I32(56) + a + Counted("abc") + b + I32(-4);
  TPublication pub;
  ASSERT_TRUE(Load(bytes, pub));
  ASSERT_EQ(pub.Notes.size(), 2u);
  // The stored ids 55 and 56 and the header's first-note id are not used: notes are numbered by
  // position and nothing is chosen to open.
  EXPECT_EQ(pub.FirstNoteId, -1);
  EXPECT_EQ(pub.FirstNoteIndex, -1);
  EXPECT_EQ(pub.Notes[0]->Data.NoteId, 0);
  EXPECT_EQ(pub.Notes[0]->Data.ImageIndex, 16);
  EXPECT_EQ(pub.Notes[0]->Data.Title, u"First");
  EXPECT_EQ(pub.Notes[0]->Data.BodyStream->Size(), 0);
  EXPECT_EQ(pub.Notes[1]->Data.NoteId, 1);
  EXPECT_EQ(pub.Notes[1]->Data.ImageIndex, 7);
  EXPECT_EQ(pub.Notes[1]->Depth, 1);
}

TEST(PublicationTree, PlacesNotesByLevel) {
  TPublication pub;
  ASSERT_TRUE(Load(Build("tree-levels.pubdesc"), pub));
  ASSERT_EQ(pub.Notes.size(), 7u); // the record two levels too deep is dropped
  const char16_t *titles[] = {u"A", u"A.1", u"A.1.a", u"A.2", u"A.2.a duplicate id", u"B", u"C negative level"};
  const int32_t depths[] = {0, 1, 2, 1, 2, 0, 0}, parents[] = {-1, 0, 1, 0, 3, -1, -1};
  const int32_t pages[] = {0, 1, 2, 2, 3, 4, 4};
  for (int i = 0; i < 7; ++i) {
    const TNoteNode &n = *pub.Notes[static_cast<std::size_t>(i)];
    // The note stored with a negative level is placed at depth 0, as a top-level note after B.
    EXPECT_EQ(n.Data.Title, titles[i]);
    EXPECT_EQ(n.Depth, depths[i]) << i;
    EXPECT_EQ(n.Parent, parents[i]) << i;
    EXPECT_EQ(n.Data.PageNumber, pages[i]) << i;
  }
  // Children(-1) lists the top-level indexes; Children(0) lists A's direct children in order.
  EXPECT_EQ(pub.Children(-1), (std::vector<int32_t>{0, 5, 6}));
  EXPECT_EQ(pub.Children(0), (std::vector<int32_t>{1, 3}));
  // Links reach the first note with an id; the opening selection ends on the last.
  EXPECT_EQ(pub.FindNoteById(5), 3);
  EXPECT_EQ(pub.FirstNoteIndex, 4);
  EXPECT_EQ(pub.RichTextCount, 4);
  EXPECT_EQ(pub.OtherCount, 3);
}

// Nesting is bounded: a chain of notes one below the other reads up to MaxNoteLevels levels;
// one level more is refused as damaged, in every record layout, and a record that the
// placement drops (two levels too deep) does not count.
TEST(PublicationTree, NestingIsBoundedAndDeeperTreesAreRefused) {
  // Each case builds a chain whose levels are 0 to Levels-1, one note below another. With Dropped
  // set, one extra record is placed at Levels+1, two levels below the last. A chain of
  // MaxNoteLevels loads with its deepest note at depth MaxNoteLevels-1. One level more fails as
  // TooDeep.
  const struct {
    TPublicationVersion Version;
    int32_t Levels;
    bool Dropped; // one extra record two levels below the deepest, which is dropped
    bool Ok;
  } cases[] = {
      {pv40, MaxNoteLevels, false, true},      {pv40, MaxNoteLevels + 1, false, false},
      {pv36, MaxNoteLevels, true, true},       {pv21, MaxNoteLevels + 1, false, false},
      {pv15, MaxNoteLevels + 1, false, false},
  };
  for (const auto &c : cases) {
    TPublicationDescription d;
    d.Pub.Version = c.Version;
    const int32_t count = c.Levels + (c.Dropped ? 1 : 0);
    for (int32_t i = 0; i < count; ++i) {
      auto node = std::make_unique<TNoteNode>();
      node->Data.NoteId = i + 1;
      node->Data.NoteType = ntRichText;
      d.Pub.Notes.push_back(std::move(node));
      d.Levels.push_back(i < c.Levels ? i : c.Levels + 1);
    }
    TPublication pub;
    TLoadFailure failure = TLoadFailure::None;
    EXPECT_EQ(Load(BuildPublication(d), pub, &failure), c.Ok) << c.Version << " " << c.Levels;
    EXPECT_EQ(failure, c.Ok ? TLoadFailure::None : TLoadFailure::TooDeep) << c.Version << " " << c.Levels;
    if (c.Ok) {
      ASSERT_EQ(pub.Notes.size(), static_cast<std::size_t>(c.Levels));
      EXPECT_EQ(pub.Notes.back()->Depth, MaxNoteLevels - 1);
    }
  }
}

TEST(PublicationPasswords, FilePasswordIsAskedAndChecked) {
  const std::string bytes = Build("passwords.pubdesc");
  std::vector<std::string> captions;
  auto ctx = Context();
  std::string entry;
  // The prompt records each caption and checks the prompt text. An empty entry returns false,
  // which the loader takes as a cancel.
  ctx.AskPassword = [&](const std::string &Caption, const std::string &Prompt, AnsiString &Entry) {
    captions.push_back(Caption);
    EXPECT_EQ(Prompt, "Enter the password:");
    if (entry.empty()) return false;
    Entry = entry;
    return true;
  };

  TPublication pub;
  // A publication with seven notes is loaded first, so the refused and cancelled loads can be seen
  // to leave it untouched.
  ASSERT_TRUE(Load(Build("tree-levels.pubdesc"), pub));
  TLoadFailure failure = TLoadFailure::None;
  entry = "wrong";
  EXPECT_FALSE(Load(bytes, pub, &failure, ctx));
  EXPECT_EQ(failure, TLoadFailure::PasswordRefused);
  entry.clear();
  EXPECT_FALSE(Load(bytes, pub, &failure, ctx));
  EXPECT_EQ(failure, TLoadFailure::PasswordCancelled);
  EXPECT_EQ(pub.Notes.size(), 7u); // the previous publication is still there

  entry = "open sesame";
  ASSERT_TRUE(Load(bytes, pub, &failure, ctx));
  EXPECT_EQ(pub.FilePassword, ScramblePasswordWith("open sesame", ScramblerSettings()));
  EXPECT_EQ(pub.Notes[0]->Data.Password, ScramblePasswordWith("rose", ScramblerSettings()));
  EXPECT_TRUE(pub.Notes[1]->Data.Password.empty());
  // There are three captions because each of the three loads asked once, all under the
  // file-password caption.
  EXPECT_EQ(captions, std::vector<std::string>(3, "Zerb eBook Reader - File Password"));

  // Version 2.5 asks under the note-password caption.
  TPublicationDescription d = Describe("passwords.pubdesc");
  d.Pub.Version = pv25;
  captions.clear();
  EXPECT_TRUE(Load(BuildPublication(d), pub, &failure, ctx));
  EXPECT_EQ(captions, std::vector<std::string>{"Zerb eBook Reader - Note Password"});
}

TEST(PublicationGates, SizeAndBanner) {
  const std::string v21 = "Zerb - Folimark v2.1 - ";
  const std::string v25 = "Zerb - Folimark v2.5 - ";
  const struct {
    const char *Name;
    std::string Bytes;
    bool Loads;
  } cases[] = {
      {"26 bytes", v21 + "abc", false},
      {"unknown banner", "Zerb - Folimark v9.9 - " + std::string(200, '\0'), false},
      {"lower-case banner", "zerb - folimark v4.0 - " + std::string(200, '\0'), false},
      {"2.5 of 155 bytes", v25 + std::string(132, '\0'), false},
      {"2.5 of 156 bytes, no notes", v25 + std::string(133, '\0'), true},
      {"2.1 header only", v21 + std::string(4, '\0'), true},
      {"empty", "", false},
  };
  for (const auto &c : cases) {
    TPublication pub;
    TLoadFailure failure = TLoadFailure::None;
    EXPECT_EQ(Load(c.Bytes, pub, &failure), c.Loads) << c.Name;
    if (!c.Loads) {
      EXPECT_EQ(failure, TLoadFailure::NotPublication) << c.Name;
    }
  }
  TPublication pub;
  TLoadFailure failure = TLoadFailure::None;
  // A null stream and a file that cannot be opened both report NoStream.
  EXPECT_FALSE(LoadPublication(nullptr, pub, Context(), &failure));
  EXPECT_EQ(failure, TLoadFailure::NoStream);
  EXPECT_FALSE(LoadPublicationFile("/nonexistent/book.fmp", pub, Context(), &failure));
  EXPECT_EQ(failure, TLoadFailure::NoStream);
}

// Bodies of a publication file stay in the file until first asked for; what they read, and
// every other field, is what the same bytes give when loaded from memory.
class PublicationFileBodies : public testing::TestWithParam<TPublicationVersion> {};

void WriteFile(const std::string &Name, const std::string &Bytes) {
  // The stream is closed when f leaves scope, so the file is complete before anything opens it.
  TFileStream f(Name, fmCreate);
  f.WriteBytes(Bytes);
}

TEST_P(PublicationFileBodies, ReadWhenFirstAskedForAndSameAsFromMemory) {
  const TPublicationVersion v = GetParam();
  // The same bytes are loaded from memory and from a file, and every compared field must agree.
  const std::string bytes = Build("all-fields.pubdesc", v);
  TScratchDir dir;
  const std::string name = dir.File("pub.fmp");
  WriteFile(name, bytes);
  TPublication fromMemory, fromFile;
  ASSERT_TRUE(Load(bytes, fromMemory));
  ASSERT_TRUE(LoadPublicationFile(name, fromFile, Context()));
  ASSERT_EQ(fromFile.Notes.size(), fromMemory.Notes.size());
  int inFile = 0;
  for (std::size_t i = 0; i < fromFile.Notes.size(); ++i) {
    const TNoteData &m = fromMemory.Notes[i]->Data, &f = fromFile.Notes[i]->Data;
    EXPECT_EQ(f.NoteId, m.NoteId) << i;
    EXPECT_EQ(f.Title, m.Title) << i;
    EXPECT_EQ(f.Password, m.Password) << i;
    EXPECT_EQ(f.BodyFormat, m.BodyFormat) << i;
    EXPECT_EQ(f.PageNumber, m.PageNumber) << i;
    EXPECT_EQ(f.PictureStream->ToString(), m.PictureStream->ToString()) << i;
    // Versions 1.x keep no bodies; empty bodies are not left in the file.
    const bool kept = v >= pv21 && m.BodyStream->Size() > 0;
    EXPECT_FALSE(m.BodyStream.InFile()) << i;
    EXPECT_EQ(f.BodyStream.InFile(), kept) << i;
    inFile += kept;
    ASSERT_TRUE(static_cast<bool>(f.BodyStream)) << i;
    // Reading the body pulls it out of the file, after which InFile is false and the read must not
    // have failed.
    EXPECT_EQ(Body(f), Body(m)) << i;
    EXPECT_FALSE(f.BodyStream.InFile()) << i;
    EXPECT_FALSE(f.BodyStream.ReadFailed()) << i;
    // Read once: asking again gives the same stream.
    EXPECT_EQ(f.BodyStream.get(), f.BodyStream.get()) << i;
  }
  EXPECT_EQ(inFile > 0, v >= pv21);
}

TEST_P(PublicationFileBodies, CutFilesAreRefusedAsFromMemory) {
  const TPublicationVersion v = GetParam();
  const std::string bytes = Build("all-fields.pubdesc", v);
  TScratchDir dir;
  const std::string name = dir.File("pub.fmp");
  // Cuts every 7 bytes, starting with an empty file. The file loader must agree with the memory
  // loader on the result, the failure kind, the note count and each body.
  for (std::size_t cut = 0; cut <= bytes.size(); cut += 7) {
    const std::string part = bytes.substr(0, cut);
    WriteFile(name, part);
    TPublication fromMemory, fromFile;
    TLoadFailure memoryFailure = TLoadFailure::None, fileFailure = TLoadFailure::None;
    const bool memoryOk = Load(part, fromMemory, &memoryFailure);
    ASSERT_EQ(LoadPublicationFile(name, fromFile, Context(), &fileFailure), memoryOk) << cut;
    EXPECT_EQ(fileFailure, memoryFailure) << cut;
    ASSERT_EQ(fromFile.Notes.size(), fromMemory.Notes.size()) << cut;
    for (std::size_t i = 0; i < fromFile.Notes.size(); ++i)
      EXPECT_EQ(Body(fromFile.Notes[i]->Data), Body(fromMemory.Notes[i]->Data)) << cut << " " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryVersion, PublicationFileBodies, testing::Values(pv10, pv15, pv21, pv25, pv30, pv36, pv40),
                         [](const auto &Info) { return "v" + std::to_string(static_cast<int>(Info.param)); });

// The file changes after it was opened: a body it no longer holds reads as empty and says so;
// one read before stays; a file removed or replaced by another keeps giving its own bodies.
// The bodies are larger than the file stream's buffer, so that each is read from the file.
TEST(PublicationFileBodies, FileChangedAfterOpening) {
  TPublication written;
  // Four rich-text notes have bodies of 100000 plus i copies of the letters a to d, written by
  // WritePublication so each body is large.
  written.Version = pv40;
  for (int i = 0; i < 4; ++i) {
    auto node = std::make_unique<TNoteNode>();
    node->Data.NoteId = i;
    node->Data.NoteType = ntRichText;
    node->Data.Title = u"Note";
    node->Data.BodyStream->WriteBytes(std::string(100000 + i, static_cast<char>('a' + i)));
    written.Notes.push_back(std::move(node));
  }
  const std::string bytes = WritePublication(written);
  auto expected = [](std::size_t I) { return std::string(100000 + I, static_cast<char>('a' + I)); };
  TScratchDir dir;
  const std::string name = dir.File("pub.fmp");

  WriteFile(name, bytes);
  TPublication pub;
  ASSERT_TRUE(LoadPublicationFile(name, pub, Context()));
  ASSERT_EQ(pub.Notes.size(), 4u);
  // Only note 0's body is read before the file is cut.
  EXPECT_EQ(Body(pub.Notes[0]->Data), expected(0));
  // Cut inside the third body: the second is whole, the third and fourth are gone.
  std::filesystem::resize_file(name, static_cast<std::uintmax_t>(bytes.size() - 150000));
  for (std::size_t i = 1; i < 4; ++i) {
    const TNoteData &d = pub.Notes[i]->Data;
    const bool whole = i == 1;
    EXPECT_EQ(Body(d), whole ? expected(i) : "") << i;
    EXPECT_EQ(d.BodyStream.ReadFailed(), !whole) << i;
  }
  // Note 0's body, read before the cut, is still whole and not marked failed.
  EXPECT_EQ(Body(pub.Notes[0]->Data), expected(0));
  EXPECT_FALSE(pub.Notes[0]->Data.BodyStream.ReadFailed());

  // A fresh load each time. The file is then removed, or another publication is renamed over it.
  // All four bodies must still read as the originals without a failed read.
  for (const bool replace : {false, true}) {
    WriteFile(name, bytes);
    TPublication again;
    ASSERT_TRUE(LoadPublicationFile(name, again, Context()));
    if (replace) {
      WriteFile(dir.File("other.fmp"), Build("tree-levels.pubdesc", pv40));
      std::filesystem::rename(dir.File("other.fmp"), name);
    } else {
      std::filesystem::remove(name);
    }
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(Body(again.Notes[i]->Data), expected(i)) << replace << " " << i;
      EXPECT_FALSE(again.Notes[i]->Data.BodyStream.ReadFailed());
    }
  }
}

// A body given in memory replaces one still in the file.
TEST(PublicationFileBodies, AssignedBodyReplacesTheFilePlace) {
  // Assigning a memory stream to a body still in the file makes InFile false, and the body reads
  // the assigned bytes.
  TScratchDir dir;
  const std::string name = dir.File("pub.fmp");
  WriteFile(name, Build("all-fields.pubdesc", pv40));
  TPublication pub;
  ASSERT_TRUE(LoadPublicationFile(name, pub, Context()));
  for (auto &n : pub.Notes) {
    n->Data.BodyStream = std::make_unique<TMemoryStream>("given");
    EXPECT_FALSE(n->Data.BodyStream.InFile());
    EXPECT_EQ(Body(n->Data), "given");
  }
}

TEST(PublicationGates, EndsAfterFlagsWithoutNotes) {
  TPublication pub;
  // A publication that ends after its flags, with no notes, still loads its options. With nothing
  // to open, FirstNoteIndex is -1.
  ASSERT_TRUE(Load(Build("empty.pubdesc"), pub));
  EXPECT_TRUE(pub.Notes.empty());
  EXPECT_EQ(pub.Options.Title(), "Nothing inside");
  EXPECT_EQ(pub.FirstNoteIndex, -1);
}

} // namespace
