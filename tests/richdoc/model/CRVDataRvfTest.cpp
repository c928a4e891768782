// RVF reading and writing: fixtures, round trips, versions and line ends, damage, the
// writer's run joining, insertion with style mapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/Endian.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVFMisc.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVMarker.h"
#include "platform/rtl/Strings.h"
#include "richdoc/model/RVStyle.h"

namespace {

std::string Fixture(const char *Name) { return plat::ReadFileBytes(std::string(FM_FIXTURES_DIR) + "/rvf/" + Name); }

std::string U16(std::u16string_view S) { return plat::Utf16ToLEBytes(S); }

// A style sheet and a root document that uses it.
struct TDoc {
  TRVStyle Style;
  TRVRootData D{&Style};
  TDoc() { Style.SetName("RVStyle1"); }
  bool Load(std::string_view Bytes) {
    TReadOnlyMemoryStream s(Bytes);
    TColor c = clNone;
    return D.LoadRvf(s, c, nullptr, nullptr);
  }
  bool Insert(std::string_view Bytes, int32_t Index) {
    TReadOnlyMemoryStream s(Bytes);
    TColor c = clNone;
    return D.InsertRvf(s, Index, false, nullptr, nullptr, c);
  }
  std::string Save(bool Selection = false) {
    TMemoryStream s;
    EXPECT_TRUE(D.SaveRvf(s, Selection, nullptr, nullptr, clNone));
    return s.ToString();
  }
};

// The items of a document as one comparable text.
std::string Describe(TCustomRVData &D) {
  std::string r;
  for (int32_t i = 0; i < D.ItemCount(); ++i) {
    const TCustomRVItemInfo *it = D.ItemAt(i);
    r += std::to_string(it->StyleNo) + "/" + std::to_string(it->ParaNo) + "/" + std::to_string(it->ItemOptions) + "/" +
         std::to_string(it->Tag.Int) + (it->Tag.Str ? "\"" + *it->Tag.Str + "\"" : std::string()) + "[" +
         D.ItemRawText(i) + "]" + it->Hint;
    if (it->Checkpoint)
      r += "{" + it->Checkpoint->Name + (it->Checkpoint->RaiseEvent ? "R" : "") +
           (it->Checkpoint->PersistFlag ? "P" : "") + "}";
    r += ";";
  }
  if (D.PendingCP) r += "{end:" + D.PendingCP->Name + "}";
  return r;
}

constexpr TRVFOptions TextStylesText =
    rvfoSaveTextStyles | rvfoSaveParaStyles | rvfoSavePicturesBody | rvfoSaveControlsBody;

std::string BinaryFixture() {
  const std::string hdr = "-8 1 3\r\n";
  // The text-style collection of styled.rvf ("Normal text" Unicode, bold blue "Heading").
  const std::string textBlock =
      HexToBytes("0E01095374796C654E616D65060B4E6F726D616C207465787408466F6E744E616D650605417269616C07556E69636F6465"
                 "090001095374796C654E616D65060748656164696E6708466F6E744E616D650605417269616C055374796C650B066673426F"
                 "6C640005436F6C6F720706636C426C75650000");
  std::string r = hdr + "-9 2 0 0 2 0 1\r\nRVStyle1\r\n";
  plat::AppendLE<int32_t>(r, static_cast<int32_t>(textBlock.size()));
  r += textBlock;
  r += "0 2 0 8 0 0\r\n" + U16(u"Hi!") + "\x29\x20" + U16(u"A\u00E9\u20AC") + "\x29\x20";
  return r;
}

// A document nested in Root (a table cell, say): Root is its parent and its root.
struct TSub : TCustomRVData {
  TCustomRVData *Root = nullptr;
  TCustomRVData *GetParentDocument() override { return Root; }
  TCustomRVData *GetRootDocument() override { return Root; }
  TCustomRVData *GetOuterParentDocument() override { return Root; }
  TCustomRVData *GetOuterRootDocument() override { return Root; }
  uint32_t GetFlags() override { return 0; }
  void SetFlags(uint32_t) override {}
};

} // namespace

TEST(CRVDataRvf, StyledFixtureLoadsToTheModelAndResavesByteExact) {
  TDoc d;
  const std::string bytes = Fixture("styled.rvf");
  ASSERT_TRUE(d.Load(bytes));
  EXPECT_EQ(d.D.GetRvfWarnings(), 0);
  ASSERT_EQ(d.D.ItemCount(), 4);
  EXPECT_EQ(d.Style.TextStyles()->Count(), 2);
  EXPECT_EQ(d.Style.TextStyles()->Items(1)->StyleName(), "Heading");
  EXPECT_EQ(Describe(d.D), "0/0/8/0[" + U16(u"Hi!") + "]{topRP};0/0/8/0[" + U16(u"A\u00E9\u20AC") +
                               "];1/1/0/0[Heading]a hint;-1/0/0/0[];");
  auto *br = static_cast<TRVBreakItemInfo *>(d.D.ItemAt(3));
  EXPECT_EQ(br->Color, clNone);
  EXPECT_EQ(br->LineWidth, 1);
  EXPECT_EQ(d.D.CPCount, 1);

  d.D.SetRVFOptions(TextStylesText);
  EXPECT_EQ(d.Save(), bytes);

  // Reloading what was written gives the same model.
  TDoc again;
  ASSERT_TRUE(again.Load(d.Save()));
  EXPECT_EQ(Describe(again.D), Describe(d.D));
}

// A memory stream is read in place from its position, any other stream through one copy: both
// give the same document and leave the stream at its end.
TEST(CRVDataRvf, ReadsFromThePositionOfMemoryAndFileStreams) {
  const std::string bytes = Fixture("styled.rvf");
  TDoc plain;
  ASSERT_TRUE(plain.Load(bytes));
  const std::string prefixed = "junk" + bytes;
  TMemoryStream memory(prefixed);
  memory.SetPosition(4);
  TDoc fromMemory;
  TColor c = clNone;
  ASSERT_TRUE(fromMemory.D.LoadRvf(memory, c, nullptr, nullptr));
  EXPECT_EQ(memory.Position(), memory.Size());
  EXPECT_EQ(Describe(fromMemory.D), Describe(plain.D));
  TFileStream file(std::string(FM_FIXTURES_DIR) + "/rvf/styled.rvf", fmOpenRead);
  TDoc fromFile;
  ASSERT_TRUE(fromFile.D.LoadRvf(file, c, nullptr, nullptr));
  EXPECT_EQ(file.Position(), file.Size());
  EXPECT_EQ(Describe(fromFile.D), Describe(plain.D));
}

TEST(CRVDataRvf, BinaryFormRoundTrips) {
  TDoc d;
  const std::string bytes = BinaryFixture();
  ASSERT_TRUE(d.Load(bytes));
  ASSERT_EQ(d.D.ItemCount(), 2);
  EXPECT_EQ(d.D.ItemRawText(1), U16(u"A\u00E9\u20AC"));
  d.D.SetRVFOptions(rvfoSaveTextStyles | rvfoSaveBinary);
  EXPECT_EQ(d.Save(), bytes);
  // Cross form: binary -> text -> same model.
  d.D.SetRVFOptions(rvfoSaveTextStyles);
  TDoc t;
  ASSERT_TRUE(t.Load(d.Save()));
  EXPECT_EQ(Describe(t.D), Describe(d.D));
}

TEST(CRVDataRvf, VersionAndLineEndMatrix) {
  struct Case {
    const char *Name;
    std::string Bytes;
    bool Ok;
    std::string Model;
  };
  const std::string hello = "0/0/0/0[Hello];";
  const std::vector<Case> cases = {
      {"1.3 CRLF", "-8 1 3\r\n0 1 0 0 0 0\r\nHello\r\n", true, hello},
      {"1.3 LF", "-8 1 3\n0 1 0 0 0 0\nHello\n", true, hello},
      {"1.3 CR", "-8 1 3\r0 1 0 0 0 0\rHello\r", true, hello},
      {"no version (1.0)", "0 1 0 0 0\r\nHello\r\n", true, hello},
      {"1.2 item options", "-8 1 2\r\n0 1 0 4 0 0\r\nA\r\n0 1 0 4 0 0\r\nB\r\n", true, "0/0/4/0[A];0/0/4/0[B];"},
      {"2.0 has no item options", "-8 2 0\r\n0 1 0 0 0\r\nHello\r\n", true, hello},
      {"empty", "", true, ""},
      {"version only", "-8 1 3\r\n", true, ""},
      {"two lines, two paragraphs", "-8 1 3\r\n0 2 0 0 0 0\r\na\r\nb\r\n", true, "0/0/0/0[a];0/0/0/0[b];"},
      {"LF before UTF-16 lines", "-8 1 3\r\n0 1 0 8 0 0\n" + U16(u"x") + "\x29\x20", false, ""},
      {"UTF-16 lines", "-8 1 3\r\n0 1 0 8 0 0\r\n" + U16(u"x") + "\x29\x20", true, "0/0/0/0[x];"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TDoc d;
    EXPECT_EQ(d.Load(c.Bytes), c.Ok);
    if (c.Ok) EXPECT_EQ(Describe(d.D), c.Model);
  }
}

TEST(CRVDataRvf, QuotedTagsDependOnVersion) {
  TDoc d;
  d.D.SetOptions(rvoTagsArePChars);
  ASSERT_TRUE(d.Load("-8 1 3\r\n0 1 0 0 0 \"a \"\"b\"\"\"\r\nx\r\n0 1 0 0 0 0\r\ny\r\n0 1 0 0 0 \"0\"\r\nz\r\n"));
  EXPECT_EQ(Describe(d.D), "0/0/0/0\"a \"b\"\"[x];0/0/0/0[y];0/0/0/0\"0\"[z];");
  EXPECT_EQ(d.Save(), "-8 1 3\r\n0 1 0 0 0 \"a \"\"b\"\"\"\r\nx\r\n0 1 0 0 0 0\r\ny\r\n0 1 0 0 0 \"0\"\r\nz\r\n");
  // In 1.2 a quote starts an ordinary token.
  TDoc old;
  old.D.SetOptions(rvoTagsArePChars);
  ASSERT_TRUE(old.Load("-8 1 2\r\n0 1 0 0 0 \"q\"\r\nx\r\n"));
  EXPECT_EQ(*old.D.ItemAt(0)->Tag.Str, "\"q\"");
}

TEST(CRVDataRvf, NamedCasesOfDamage) {
  struct Case {
    const char *Name;
    std::string Bytes;
    int Kept; // items kept after the failure
  };
  const std::string ok = "-8 1 3\r\n0 1 0 0 0 0\r\nok\r\n";
  std::string pastEnd = ok + "-9 2 0 0 2 0 1\r\nx\r\n";
  plat::AppendLE<int32_t>(pastEnd, 1000);
  pastEnd += "abc";
  std::string negative = ok + "-9 2 0 0 2 0 1\r\nx\r\n";
  plat::AppendLE<int32_t>(negative, -5);
  const std::vector<Case> cases = {
      {"binary length past the end", pastEnd, 1},
      {"negative binary length", negative, 1},
      {"negative DataCount", ok + "0 -1 0 0 0 0\r\n", 1},
      {"12-digit number", ok + "0 123456789012 0 0 0 0\r\nx\r\n", 1},
      {"odd UTF-16 hex", ok + "0 1 0 8 3 0\r\n4100E9\r\n", 1},
      {"bad hex digit", ok + "0 1 0 8 3 0\r\n41G0\r\n", 1},
      {"odd UTF-16 at the end",
       ok + "0 1 0 8 0 0\r\nA\x00"
            "B",
       1},
      {"text style out of range", ok + "7 1 0 0 0 0\r\nx\r\n", 1},
      {"paragraph below -1", ok + "0 1 -5 0 0 0\r\nx\r\n", 1},
      {"style block not a collection", ok + "-9 2 0 0 0 0 1\r\nRVStyle1\r\n0F00\r\n", 1},
      {"layout too short",
       "-8 1 3\r\n-9 2 0 0 0 0 3\r\n\r\n000000001800000005000000050000000500000005000000000000000000000000\r\n", 0},
      {"break with two of three extras", ok + "-1 0 0 0 0 0 536870911 0\r\n", 1},
      {"marker with three of four extras", ok + "-11 0 0 0 0 0 0 0 1\r\n", 1},
      {"record cut short", ok + "0 3 0 0 0 0\r\na\r\n", 2},
      {"ReadType out of range", ok + "0 1 0 0 9 0\r\nx\r\n", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TDoc d;
    TRVLayoutInfo layout;
    TReadOnlyMemoryStream s(c.Bytes);
    TColor color = clNone;
    d.D.SetRVFOptions(rvfoLoadLayout);
    EXPECT_FALSE(d.D.InsertRvf(s, 0, true, &layout, nullptr, color));
    EXPECT_EQ(d.D.ItemCount(), c.Kept);
    if (c.Kept > 0) EXPECT_EQ(d.D.ItemRawText(0), c.Kept == 1 ? "ok" : "ok");
  }
}

TEST(CRVDataRvf, StyleBlockAfterItemsFailsAndKeepsTheSheet) {
  // The text style block of the fixture (two styles), placed after an item that uses style 4
  // of the default sheet: replacing the sheet would leave that item pointing past it.
  const std::string fixture = Fixture("styled.rvf");
  const size_t from = fixture.find("-9 2 0 0 0 0 1\r\n");
  const size_t to = fixture.find("-9 2 0 0 0 0 2\r\n");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  const std::string block = fixture.substr(from, to - from);
  for (const char *item : {"4 1 0 0 0 0\r\nx\r\n", "0 1 1 0 0 0\r\nx\r\n"}) {
    SCOPED_TRACE(item);
    TDoc d;
    const int32_t styles = d.Style.TextStyles()->Count();
    EXPECT_FALSE(d.Load("-8 1 3\r\n" + std::string(item) + block + "0 1 0 0 0 0\r\ny\r\n"));
    EXPECT_TRUE(d.D.GetRvfWarnings() & rvfwStyleBlockError);
    ASSERT_EQ(d.D.ItemCount(), 1);
    EXPECT_EQ(d.Style.TextStyles()->Count(), styles);
    // What was kept saves and loads back whole.
    const std::string saved = d.Save();
    TDoc again;
    ASSERT_TRUE(again.Load(saved));
    EXPECT_EQ(Describe(again.D), Describe(d.D));
  }
}

TEST(CRVDataRvf, OptionsTurnBadNumbersIntoZeroWithWarnings) {
  TDoc d;
  d.D.SetRVFOptions(rvfoConvUnknownStylesToZero);
  ASSERT_TRUE(d.Load("-8 1 3\r\n7 1 3 0 0 0\r\nx\r\n-12 0 0 0 0 0 9\r\n"));
  EXPECT_EQ(d.D.GetRvfWarnings(), rvfwBadStyleNumber);
  EXPECT_EQ(Describe(d.D), "0/0/0/0[x];-12/0/0/0[];");
  EXPECT_EQ(static_cast<TRVTabItemInfo *>(d.D.ItemAt(1))->TextStyleNo, 0);
}

TEST(CRVDataRvf, LayoutBlockLengths) {
  const std::string fields = "050000000600000007000000080000000000000000000000";
  struct Case {
    std::string Hex;
    bool Ok;
    int32_t FirstMarkerListNo;
  };
  const std::vector<Case> cases = {
      {"0000000019000000" + fields + "00", true, -1},
      {"000000001E000000" + fields + "00" + "0102030405", true, -1}, // L = 30: 5 bytes skipped
      {"0000000029000000" + fields + "01" + "00000000010000000200000003000000", true, 2},
      {"0000000029000000" + fields + "01", false, -1}, // L beyond the element
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Hex);
    TDoc d;
    d.D.SetRVFOptions(rvfoLoadLayout);
    TRVLayoutInfo layout;
    const std::string bytes = "-8 1 3\r\n-9 2 0 0 0 0 3\r\n\r\n" + c.Hex + "\r\n0 1 0 0 0 0\r\nx\r\n";
    TReadOnlyMemoryStream s(bytes);
    TColor color = clNone;
    EXPECT_EQ(d.D.InsertRvf(s, 0, true, &layout, nullptr, color), c.Ok);
    if (!c.Ok) continue;
    EXPECT_TRUE(layout.LayoutLoaded);
    EXPECT_EQ(layout.LeftMargin, 5);
    EXPECT_EQ(layout.BottomMargin, 8);
    EXPECT_EQ(layout.FirstMarkerListNo, c.FirstMarkerListNo);
  }
}

TEST(CRVDataRvf, DamageSweepKeepsItemsAndNeverOverreads) {
  // Truncations at every byte and seeded byte flips of both fixture forms. Under the
  // sanitizers any over-read fails; here each read returns and keeps a prefix of the model.
  const std::vector<std::string> inputs = {Fixture("styled.rvf"), BinaryFixture()};
  for (const std::string &full : inputs) {
    TDoc ref;
    ASSERT_TRUE(ref.Load(full));
    const std::string model = Describe(ref.D);
    for (size_t n = 0; n < full.size(); ++n) {
      TDoc d;
      const std::string cut = full.substr(0, n);
      d.Load(cut);
      const std::string got = Describe(d.D);
      // What was read is the start of the full model (a cut text line may be shorter).
      const size_t lastItem = got.rfind(';', got.size() >= 2 ? got.size() - 2 : 0);
      const std::string settled = lastItem == std::string::npos ? std::string() : got.substr(0, lastItem + 1);
      EXPECT_EQ(model.compare(0, settled.size(), settled), 0) << "cut at " << n;
    }
    std::mt19937 rng(20240607);
    for (int round = 0; round < 400; ++round) {
      std::string bytes = full;
      for (int k = 0; k < 3; ++k) bytes[rng() % bytes.size()] = static_cast<char>(rng() & 0xFF);
      TDoc d;
      d.Load(bytes);
      for (int32_t i = 0; i < d.D.ItemCount(); ++i)
        if (d.D.ItemAt(i)->ItemOptions & rifUnicode) EXPECT_EQ(d.D.ItemRawText(i).size() % 2, 0u);
    }
  }
}

TEST(CRVDataRvf, DeepNestingIsRefused) {
  // A picture request that reads RVF again re-enters the reader; past the budget the read
  // fails instead of exhausting the stack.
  static int maxDepth = 0;
  static bool refused = false;
  struct TNested : TRVRootData {
    using TRVRootData::TRVRootData;
    int Depth = 0;
    std::unique_ptr<TGraphic> RVFPictureNeeded(const std::string &, const TRVTag &) override {
      maxDepth = std::max(maxDepth, Depth);
      if (Depth > 4 * RVFMaxNestingDepth) return nullptr;
      TNested inner(Style);
      inner.Depth = Depth + 1;
      const std::string bytes = "-8 1 3\r\n-3 1 0 0 1 0\r\npic\r\n";
      TReadOnlyMemoryStream s(bytes);
      TColor c = clNone;
      if (!inner.LoadRvf(s, c, nullptr, nullptr) && inner.ItemCount() == 0 && Depth + 1 >= RVFMaxNestingDepth)
        refused = true;
      return nullptr;
    }
  };
  TRVStyle style;
  TNested d(&style);
  const std::string bytes = "-8 1 3\r\n-3 1 0 0 1 0\r\npic\r\n";
  TReadOnlyMemoryStream s(bytes);
  TColor c = clNone;
  d.LoadRvf(s, c, nullptr, nullptr);
  EXPECT_TRUE(refused);
  EXPECT_LE(maxDepth, RVFMaxNestingDepth);
}

TEST(CRVDataRvf, WriterJoinsRunsOnlyWhenEverythingMatches) {
  struct Case {
    const char *Name;
    std::function<void(TCustomRVData &)> Build;
    std::string Expected;
  };
  const std::string v = "-8 1 3\r\n";
  const std::vector<Case> cases = {
      {"same style, paragraph, flags, tag, hint",
       [](TCustomRVData &D) {
         D.AddTextRaw("a", 0, {}, 0);
         D.AddTextRaw("b", 0, {}, 0);
       },
       v + "0 2 0 0 0 0\r\na\r\nb\r\n"},
      {"continuing item",
       [](TCustomRVData &D) {
         D.AddTextRaw("a", 0, {}, 0);
         D.AddTextRaw("b", 0, {}, -1);
       },
       v + "0 1 0 0 0 0\r\na\r\n0 1 -1 1 0 0\r\nb\r\n"},
      {"checkpoint on the second",
       [](TCustomRVData &D) {
         D.AddTextRaw("a", 0, {}, 0);
         D.AddCheckpoint("c", false, {});
         D.AddTextRaw("b", 0, {}, 0);
       },
       v + "0 1 0 0 0 0\r\na\r\n-2 1 0 0 0 0 0 0\r\nc\r\n0 1 0 0 0 0\r\nb\r\n"},
      {"different tag",
       [](TCustomRVData &D) {
         D.AddTextRaw("a", 0, {}, 0);
         D.AddTextRaw("b", 0, TRVTag{5, {}}, 0);
       },
       v + "0 1 0 0 0 0\r\na\r\n0 1 0 0 0 5\r\nb\r\n"},
      {"end checkpoint after a non-empty last item",
       [](TCustomRVData &D) {
         D.AddTextRaw("a", 0, {}, 0);
         D.AddCheckpoint("end", true, {});
       },
       v + "0 1 0 0 0 0\r\na\r\n-2 1 0 0 0 0 1 0\r\nend\r\n"},
      {"single-byte text with a line end goes as UTF-16 hex",
       [](TCustomRVData &D) { D.AddTextRaw(std::string("a\rb\0", 4), 0, {}, 0); },
       v + "0 1 0 8 3 0\r\n61000D0062000000\r\n"},
      {"empty document", [](TCustomRVData &) {}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TDoc d;
    d.D.SetRVFOptions(0);
    c.Build(d.D);
    const std::string bytes = d.Save();
    EXPECT_EQ(bytes, c.Expected);
    TDoc back;
    EXPECT_TRUE(back.Load(bytes));
  }
}

TEST(CRVDataRvf, UnicodeLinesFallBackToHexForSeparatorsAndNul) {
  TDoc d;
  d.Style.TextStyles()->Items(0)->Unicode = true;
  d.D.SetRVFOptions(rvfoSaveBinary);
  const std::string tricky = U16(u"a\u2029b") + std::string("\0\0", 2);
  d.D.AddTextRaw(U16(u"plain"), 0, {}, 0);
  d.D.AddTextRaw(tricky, 0, {}, 0);
  const std::string bytes = d.Save();
  // The run holding the separator is written as hexadecimal as a whole.
  EXPECT_EQ(bytes, "-8 1 3\r\n0 2 0 8 3 0\r\n70006C00610069006E00\r\n6100292062000000\r\n");
  TDoc back;
  back.Style.TextStyles()->Items(0)->Unicode = true;
  ASSERT_TRUE(back.Load(bytes));
  ASSERT_EQ(back.D.ItemCount(), 2);
  EXPECT_EQ(back.D.ItemRawText(1), tricky);
}

TEST(CRVDataRvf, SelectionWritesOnlyTheSelectedPart) {
  struct TSel : TRVRootData {
    using TRVRootData::TRVRootData;
    int32_t S0 = 0, O0 = 0, S1 = 0, O1 = 0;
    void GetSelectionBounds(int32_t Scope, int32_t &StartNo, int32_t &StartOffs, int32_t &EndNo, int32_t &EndOffs,
                            TRVStoreSubRVData *&SP, TRVStoreSubRVData *&EP) override {
      if (Scope == 0) return TRVRootData::GetSelectionBounds(Scope, StartNo, StartOffs, EndNo, EndOffs, SP, EP);
      StartNo = S0, StartOffs = O0, EndNo = S1, EndOffs = O1, SP = EP = nullptr;
    }
  };
  TRVStyle style;
  TSel d(&style);
  d.SetRVFOptions(0);
  d.AddTextRaw("abcd", 0, {}, 0);
  d.S0 = d.S1 = 0, d.O0 = 2, d.O1 = 4;
  TMemoryStream s;
  ASSERT_TRUE(d.SaveRvf(s, true, nullptr, nullptr, clNone));
  EXPECT_EQ(s.ToString(), "-8 1 3\r\n0 1 -1 0 0 0\r\nbc\r\n");
}

TEST(CRVDataRvf, InsertionMapsStylesAndHandsOverTheEndCheckpoint) {
  TDoc d;
  d.D.AddTextRaw("first", 0, {}, 0);
  d.D.AddCheckpoint("end", false, {});
  // A stream whose text style block holds "Normal text" (equal to ours in everything but
  // Unicode) and a new bold "Heading"; merging appends what is missing.
  const std::string bytes = Fixture("styled.rvf");
  ASSERT_TRUE(d.Insert(bytes, d.D.ItemCount()));
  ASSERT_EQ(d.D.ItemCount(), 5);
  // The document's end checkpoint went to the first item read; the stream's own
  // checkpoint record before it was ignored.
  ASSERT_TRUE(d.D.ItemAt(1)->Checkpoint);
  EXPECT_EQ(d.D.ItemAt(1)->Checkpoint->Name, "end");
  EXPECT_FALSE(d.D.PendingCP);
  EXPECT_EQ(d.D.CPCount, 1);
  // Style numbers were mapped into the sheet.
  const int32_t heading = d.D.ItemAt(3)->StyleNo;
  EXPECT_EQ(d.Style.TextStyles()->Items(heading)->StyleName(), "Heading");
  EXPECT_TRUE(d.Style.TextStyles()->Items(d.D.ItemAt(1)->StyleNo)->Unicode);
  EXPECT_NE(d.D.ItemAt(1)->StyleNo, 0);
}

TEST(CRVDataRvf, UnicodeTextIntoSingleByteStyleIsConverted) {
  TDoc d;
  ASSERT_TRUE(d.Load("-8 1 3\r\n0 1 0 8 3 0\r\n4100E900\r\n"));
  EXPECT_EQ(d.D.GetRvfWarnings(), rvfwTextFromUnicode);
  EXPECT_EQ(d.D.ItemRawText(0), "A\xE9");
  EXPECT_EQ(d.D.ItemFlags(0) & rifUnicode, 0);
}

TEST(CRVDataRvf, TrailingMarkerGetsAnEmptyTextItem) {
  TDoc d;
  d.Style.ListStyles()->AddItem()->Levels().AddItem();
  ASSERT_TRUE(d.Load("-8 1 3\r\n-11 0 0 0 0 0 0 0 1 0\r\n"));
  ASSERT_EQ(d.D.ItemCount(), 2);
  EXPECT_EQ(d.D.ItemAt(0)->StyleNo, StyleNoListMarker);
  EXPECT_TRUE(d.D.ItemAt(1)->IsText());
  EXPECT_TRUE(d.D.ItemAt(1)->IsContinuation());
  EXPECT_EQ(d.D.GetMarkerList(false)->Count(), 1);
}

namespace {
struct TTaggedImageList : TCustomImageList {
  int32_t FTag;
  explicit TTaggedImageList(int32_t Tag) : FTag(Tag) {}
  int32_t Width() const override { return 16; }
  int32_t Height() const override { return 16; }
  int32_t Count() const override { return 1; }
  int32_t Tag() const override { return FTag; }
  void DrawEx(TCanvas &, int32_t, int32_t, int32_t, TColor, TColor, uint32_t) override {}
};

// A root document that hands out image lists by tag.
struct TImageListDoc : TRVRootData {
  using TRVRootData::TRVRootData;
  std::vector<TCustomImageList *> Lists;
  std::vector<int32_t> Asked;
  TCustomImageList *RVFImageListNeeded(int32_t Tag) override {
    Asked.push_back(Tag);
    for (TCustomImageList *L : Lists)
      if (L->Tag() == Tag) return L;
    return nullptr;
  }
};
} // namespace

TEST(CRVDataRvf, ListLevelImageListsTravelByTag) {
  TTaggedImageList seven(7);
  TRVStyle style;
  style.ListStyles()->AddItem()->Levels().AddItem()->ImageList = &seven;
  TImageListDoc src(&style);
  TReadOnlyMemoryStream text(std::string_view("-8 1 3\r\n0 1 0 0 0 0\r\nhello\r\n"));
  TColor c = clNone;
  ASSERT_TRUE(src.LoadRvf(text, c, nullptr, nullptr));
  src.SetRVFOptions(rvfoSaveParaStyles);
  TMemoryStream out;
  ASSERT_TRUE(src.SaveRvf(out, false, nullptr, nullptr, clNone));
  const std::string saved = out.ToString();
  EXPECT_NE(saved.find("05494C546167"), std::string::npos); // the property name "ILTag" in hex

  // Read back into a document that knows the list: the level gets it again.
  TRVStyle style2;
  TImageListDoc dst(&style2);
  dst.Lists.push_back(&seven);
  dst.SetRVFParaStylesReadMode(rvf_sInsertMap);
  TReadOnlyMemoryStream in(saved);
  TColor color = clNone;
  ASSERT_TRUE(dst.LoadRvf(in, color, nullptr, nullptr));
  EXPECT_EQ(dst.Asked, std::vector<int32_t>{7});
  ASSERT_EQ(style2.ListStyles()->Count(), 1);
  EXPECT_EQ(style2.ListStyles()->Items(0)->Levels().Items(0)->ImageList, &seven);

  // Written outside a document (a plain collection), the level carries no tag.
  EXPECT_EQ(WriteStyleCollection(*style.ListStyles()).find("ILTag"), std::string::npos);
}

namespace {
// A root document whose selection is set by the test.
struct TSelDoc : TRVRootData {
  using TRVRootData::TRVRootData;
  int32_t S0 = 0, O0 = 0, S1 = 0, O1 = 0;
  void GetSelectionBounds(int32_t Scope, int32_t &StartNo, int32_t &StartOffs, int32_t &EndNo, int32_t &EndOffs,
                          TRVStoreSubRVData *&SP, TRVStoreSubRVData *&EP) override {
    if (Scope == 0) return TRVRootData::GetSelectionBounds(Scope, StartNo, StartOffs, EndNo, EndOffs, SP, EP);
    StartNo = S0, StartOffs = O0, EndNo = S1, EndOffs = O1, SP = EP = nullptr;
  }
};
} // namespace

TEST(CRVDataRvf, SelectionInsideAListParagraphCarriesItsMarker) {
  // Item 0 the marker of a "Centered" list paragraph, 1 "abcd" behind it, 2 "efgh" on a new
  // line of the same paragraph, 3 "ijkl" continuing that line in style 1, 4 "next" a plain
  // paragraph of its own.
  const std::string source =
      "-8 1 3\r\n-11 0 1 0 0 0 0 0 1 0\r\n0 1 -1 1 0 0\r\nabcd\r\n0 1 1 4 0 0\r\nefgh\r\n1 1 -1 1 0 0\r\nijkl\r\n"
      "0 1 0 0 0 0\r\nnext\r\n";
  const std::string v = "-8 1 3\r\n";
  const std::string marker = "-11 0 1 0 0 0 0 0 1 0\r\n";
  const std::string markerAhead = "-11 0 -1 0 0 0 0 0 1 0\r\n";
  const std::string tail = "1 1 -1 1 0 0\r\nijkl\r\n0 1 0 0 0 0\r\nnext\r\n";
  struct Case {
    const char *Name;
    bool Selection;
    int32_t S0, O0, S1, O1;
    std::string Bytes;
    std::string Model; // the saved bytes loaded into an empty document
  };
  const std::vector<Case> cases = {
      {"starts inside the text behind the marker", true, 1, 3, 4, 5,
       v + markerAhead + "0 1 -1 1 0 0\r\ncd\r\n0 1 1 4 0 0\r\nefgh\r\n" + tail,
       // The pasted paragraph takes the marker's paragraph style throughout.
       "-11/0/0/0[];0/0/1/0[cd];0/0/4/0[efgh];1/0/1/0[ijkl];0/0/0/0[next];"},
      // The first record after the marker continues its line: the line break is dropped.
      {"starts at a new line of the list paragraph", true, 2, 1, 4, 5,
       v + markerAhead + "0 1 -1 1 0 0\r\nefgh\r\n" + tail, "-11/0/0/0[];0/0/1/0[efgh];1/0/1/0[ijkl];0/0/0/0[next];"},
      {"starts at the end of the text behind the marker", true, 1, 5, 2, 3,
       v + markerAhead + "0 1 -1 1 0 0\r\n\r\n0 1 1 4 0 0\r\nef\r\n", "-11/0/0/0[];0/0/1/0[];0/0/4/0[ef];"},
      {"starts at the marker itself", true, 0, 0, 1, 5, v + marker + "0 1 -1 1 0 0\r\nabcd\r\n",
       "-11/1/0/0[];0/1/1/0[abcd];"},
      {"lies within one item", true, 3, 2, 3, 4, v + "1 1 -1 1 0 0\r\njk\r\n", "1/0/0/0[jk];"},
      {"starts in a paragraph without a marker", true, 4, 2, 4, 5, v + "0 1 -1 0 0 0\r\next\r\n", "0/0/0/0[ext];"},
      {"whole document", false, 0, 0, 0, 0, v + marker + "0 1 -1 1 0 0\r\nabcd\r\n0 1 1 4 0 0\r\nefgh\r\n" + tail,
       "-11/1/0/0[];0/1/1/0[abcd];0/1/4/0[efgh];1/1/1/0[ijkl];0/0/0/0[next];"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TRVStyle style;
    style.ListStyles()->AddItem()->Levels().AddItem();
    TSelDoc d(&style);
    TReadOnlyMemoryStream in(source);
    TColor color = clNone;
    ASSERT_TRUE(d.LoadRvf(in, color, nullptr, nullptr));
    ASSERT_EQ(d.ItemCount(), 5);
    d.SetRVFOptions(0);
    d.S0 = c.S0, d.O0 = c.O0, d.S1 = c.S1, d.O1 = c.O1;
    TMemoryStream out;
    ASSERT_TRUE(d.SaveRvf(out, c.Selection, nullptr, nullptr, clNone));
    const std::string bytes = out.ToString();
    EXPECT_EQ(bytes, c.Bytes);

    TDoc back;
    back.Style.ListStyles()->AddItem()->Levels().AddItem();
    ASSERT_TRUE(back.Load(bytes));
    EXPECT_EQ(Describe(back.D), c.Model);
    // A marker that came along stays the start of the pasted text's paragraph.
    if (back.D.ItemAt(0)->StyleNo == StyleNoListMarker) {
      EXPECT_EQ(back.D.GetMarkerList(false)->Count(), 1);
      for (int32_t i = 1; i < back.D.ItemCount() && !back.D.ItemStartsParagraph(i); ++i)
        EXPECT_EQ(back.D.ParagraphStartOf(i), 0);
    }
  }
}

TEST(CRVDataRvf, InsertedStylesAreMappedOrMergedByReadMode) {
  // The target sheet: text A (Arial 10) and B (Courier New 14 bold red); paragraphs P0
  // (left) and P1 (centered, indented 20).
  auto makeSheet = [](TRVStyle &S) {
    S.TextStyles()->Clear();
    TFontInfo *a = S.TextStyles()->AddItem();
    a->SetStyleName("A");
    TFontInfo *b = S.TextStyles()->AddItem();
    b->SetStyleName("B");
    b->FontName = "Courier New";
    b->Size = 14;
    b->Style = TFontStyles{fsBold};
    b->Color = clRed;
    S.ParaStyles()->Clear();
    S.ParaStyles()->AddItem()->SetStyleName("P0");
    TParaInfo *p1 = S.ParaStyles()->AddItem();
    p1->SetStyleName("P1");
    p1->Alignment = rvaCenter;
    p1->LeftIndent = 20;
  };
  // The stream's sheet: B' (like B, 16 points), A' (like A, 11 points), then an exact copy
  // of A; paragraphs P1' (like P1, indent 24) and P0' (like P0, space before 3).
  std::string stream;
  {
    TDoc src;
    makeSheet(src.Style);
    TRVStyle target;
    makeSheet(target);
    // A new style of the stream's sheet, a copy of the target's style No.
    auto copyText = [&](int32_t No) {
      TFontInfo *f = src.Style.TextStyles()->AddItem();
      f->Assign(*target.TextStyles()->Items(No));
      return f;
    };
    auto copyPara = [&](int32_t No) {
      TParaInfo *p = src.Style.ParaStyles()->AddItem();
      p->Assign(*target.ParaStyles()->Items(No));
      return p;
    };
    src.Style.TextStyles()->Clear();
    copyText(1)->Size = 16;
    copyText(0)->Size = 11;
    copyText(0);
    src.Style.ParaStyles()->Clear();
    copyPara(1)->LeftIndent = 24;
    copyPara(0)->SpaceBefore = 3;
    src.D.AddTextRaw("b", 0, {}, 0);
    src.D.AddTextRaw("a", 1, {}, 1);
    src.D.AddTextRaw("same", 2, {}, 1);
    src.D.SetRVFOptions(rvfoSaveTextStyles | rvfoSaveParaStyles);
    stream = src.Save();
  }
  struct Case {
    const char *Name;
    TRVFReaderStyleMode Mode;
    std::string Model; // after the document's own first item
    int32_t TextCount, ParaCount;
  };
  const std::vector<Case> cases = {
      // Each style goes to the most similar existing one; nothing is added.
      {"map", rvf_sInsertMap, "1/1/0/0[b];0/0/0/0[a];0/0/0/0[same];", 2, 2},
      // Styles without an equal are appended in the stream's order; the copy of A is reused.
      {"merge", rvf_sInsertMerge, "2/2/0/0[b];3/3/0/0[a];0/3/0/0[same];", 4, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TDoc d;
    makeSheet(d.Style);
    d.D.SetRVFTextStylesReadMode(c.Mode);
    d.D.SetRVFParaStylesReadMode(c.Mode);
    d.D.AddTextRaw("own", 1, {}, 1);
    ASSERT_TRUE(d.Insert(stream, 1));
    EXPECT_EQ(d.D.GetRvfWarnings(), 0);
    EXPECT_EQ(Describe(d.D), "1/1/0/0[own];" + c.Model);
    ASSERT_EQ(d.Style.TextStyles()->Count(), c.TextCount);
    ASSERT_EQ(d.Style.ParaStyles()->Count(), c.ParaCount);
    // The sheet's own styles are left as they were.
    EXPECT_EQ(d.Style.TextStyles()->Items(1)->Size, 14);
    EXPECT_EQ(d.Style.ParaStyles()->Items(1)->LeftIndent, 20);
    if (c.Mode == rvf_sInsertMerge) {
      EXPECT_EQ(d.Style.TextStyles()->Items(2)->Size, 16);
      EXPECT_EQ(d.Style.TextStyles()->Items(3)->Size, 11);
      EXPECT_EQ(d.Style.ParaStyles()->Items(2)->LeftIndent, 24);
      EXPECT_EQ(d.Style.ParaStyles()->Items(3)->SpaceBefore, 3);
    }
  }
}

TEST(CRVDataRvf, NestedReadKeepsTheOuterReadsMapsAndWarnings) {
  // A document nested in the root (a table cell, say) whose read runs inside the root's
  // read, started here from the picture request of a picture record without a body.
  struct TOuter : TRVRootData {
    using TRVRootData::TRVRootData;
    TSub Cell;
    bool InnerOk = false;
    std::unique_ptr<TGraphic> RVFPictureNeeded(const std::string &, const TRVTag &) override {
      Cell.Root = this;
      // Unicode text into the single-byte style 0: warns rvfwTextFromUnicode.
      const std::string bytes = "-8 1 3\r\n0 1 0 8 3 0\r\n4100E900\r\n";
      TReadOnlyMemoryStream s(bytes);
      TColor c = clNone;
      InnerOk = Cell.LoadRvf(s, c, nullptr, nullptr);
      return nullptr;
    }
  };
  // The stream's sheet holds one bold text style, new to the target sheet: merging appends
  // it, and every record of style 0 in the stream maps to the appended style.
  std::string stream;
  {
    TDoc src;
    src.Style.TextStyles()->Items(0)->Style = TFontStyles{fsBold};
    src.D.AddTextRaw("before", 0, {}, 0);
    src.D.SetRVFOptions(rvfoSaveTextStyles);
    stream = src.Save();
  }
  // An unknown text style 7 (warns rvfwBadStyleNumber), the picture, then text of style 0.
  stream += "7 1 0 0 0 0\r\nbad\r\n-3 1 0 0 1 0\r\npic\r\n0 1 0 0 0 0\r\nafter\r\n";
  TRVStyle style;
  TOuter d(&style);
  d.SetRVFOptions(rvfoConvUnknownStylesToZero);
  d.SetRVFTextStylesReadMode(rvf_sInsertMerge);
  TReadOnlyMemoryStream s(stream);
  TColor c = clNone;
  ASSERT_TRUE(d.InsertRvf(s, 0, false, nullptr, nullptr, c));
  ASSERT_TRUE(d.InnerOk);
  EXPECT_EQ(d.Cell.ItemRawText(0), "A\xE9");
  // The picture found no graphic and was dropped.
  ASSERT_EQ(d.ItemCount(), 3) << Describe(d);
  EXPECT_EQ(d.ItemRawText(2), "after");
  const int32_t bold = d.ItemAt(0)->StyleNo;
  EXPECT_NE(bold, 0);
  EXPECT_TRUE(style.TextStyles()->Items(bold)->Style.Contains(fsBold));
  EXPECT_EQ(d.ItemAt(2)->StyleNo, bold);
  // The warnings of both reads are kept by the root.
  EXPECT_EQ(d.GetRvfWarnings(), rvfwBadStyleNumber | rvfwTextFromUnicode);
  // The maps are gone once the outer read ended: a later insertion without a style block
  // keeps its numbers.
  TReadOnlyMemoryStream s2(std::string_view("-8 1 3\r\n0 1 0 0 0 0\r\nlater\r\n"));
  ASSERT_TRUE(d.InsertRvf(s2, d.ItemCount(), false, nullptr, nullptr, c));
  EXPECT_EQ(d.ItemAt(d.ItemCount() - 1)->StyleNo, 0);
  EXPECT_EQ(d.GetRvfWarnings(), 0);
}

TEST(CRVDataRvf, PendingCheckpointAcrossRecordsWithoutAnItem) {
  // Each case appends the stream to a document holding "first" and, when named, an end
  // checkpoint of its own.
  struct Case {
    const char *Name;
    const char *EndCheckpoint;
    std::string Stream;
    std::string Model;
    int32_t CPCount;
  };
  const std::string v = "-8 1 3\r\n", cp = "-2 1 0 0 0 0 0 0\r\nc\r\n", x = "0 1 0 0 0 0\r\nx\r\n";
  const std::vector<Case> cases = {
      {"stream checkpoint, then a record of an unknown kind: discarded", nullptr,
       v + cp + "-50 1 0 0 0 0\r\nzz\r\n" + x, "0/0/0/0[first];0/0/0/0[x];", 0},
      {"stream checkpoint, then a dropped item: kept for the next item", nullptr, v + cp + "-12 0 0 0 0 0 9\r\n" + x,
       "0/0/0/0[first];0/0/0/0[x]{c};", 1},
      {"the document's end checkpoint, then a record of an unknown kind: kept", "end",
       v + "-50 1 0 0 0 0\r\nzz\r\n" + x, "0/0/0/0[first];0/0/0/0[x]{end};", 1},
      {"the document's end checkpoint, and a stream that yields nothing: kept", "end", v + "-50 0 0 0 0 0\r\n",
       "0/0/0/0[first];{end:end}", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TDoc d;
    d.D.AddTextRaw("first", 0, {}, 0);
    if (c.EndCheckpoint) d.D.AddCheckpoint(c.EndCheckpoint, false, {});
    ASSERT_TRUE(d.Insert(c.Stream, d.D.ItemCount()));
    EXPECT_EQ(Describe(d.D), c.Model);
    EXPECT_EQ(d.D.CPCount, c.CPCount);
  }
}

TEST(CRVDataRvf, LineEndsAndNulInTagsNamesAndHintsAreWrittenAsSpaces) {
  TDoc d;
  d.D.SetOptions(rvoTagsArePChars);
  d.D.SetRVFOptions(0);
  TRVTag tag;
  tag.Str = std::string("a\r\nb\0c", 6);
  d.D.AddTextRaw("x", 0, tag, 0);
  d.D.ItemAt(0)->Hint = "h\ri";
  d.D.AddCheckpoint(std::string("c\np\0", 4), false, {});
  d.D.AddTextRaw("y", 0, {}, 0);
  const std::string bytes = d.Save();
  EXPECT_EQ(bytes, "-8 1 3\r\n0 1 0 0 0 \"a  b c\" \"h i\"\r\nx\r\n-2 1 0 0 0 0 0 0\r\nc p \r\n0 1 0 0 0 0\r\ny\r\n");
  // What was written reads back as one record each.
  TDoc back;
  back.D.SetOptions(rvoTagsArePChars);
  ASSERT_TRUE(back.Load(bytes));
  EXPECT_EQ(Describe(back.D), "0/0/0/0\"a  b c\"[x]h i;0/0/0/0[y]{c p };");
}

TEST(CRVDataRvf, SelectionOfASubDocumentWritesTheVersionAndStylesOnce) {
  TDoc d;
  d.D.SetRVFOptions(rvfoSaveTextStyles | rvfoSaveParaStyles);
  TSub sub;
  sub.Root = &d.D;
  sub.AddTextRaw("ab", 0, {}, 0);
  sub.AddTextRaw("cd", 0, {}, 0);
  TMemoryStream s;
  ASSERT_TRUE(sub.SaveRvf(s, true, nullptr, nullptr, clNone));
  const std::string bytes = s.ToString();
  const auto count = [&](const std::string &What) {
    size_t n = 0;
    for (size_t p = bytes.find(What); p != std::string::npos; p = bytes.find(What, p + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("-8 1 3\r\n"), 1u);
  EXPECT_EQ(count("\r\n-9 2 0 0 2 0 1\r\n") + count("\r\n-9 2 0 0 0 0 1\r\n"), 1u); // the text styles
  EXPECT_EQ(count("-9 2 0 0 0 0 2\r\n") + count("-9 2 0 0 2 0 2\r\n"), 0u);         // a cell keeps no paragraphs
  TDoc back;
  ASSERT_TRUE(back.Load(bytes));
  EXPECT_EQ(Describe(back.D), "0/0/0/0[ab];0/0/0/0[cd];");
}

TEST(CRVDataRvf, StreamsBeyondTwoGibibytesAreRefusedUnread) {
  // A stream that claims 3 GiB: the reader refuses it before reading a byte.
  struct THuge : TStream {
    int64_t Pos = 0;
    int32_t Reads = 0;
    int32_t Read(void *, int32_t) override { return ++Reads, 0; }
    int32_t Write(const void *, int32_t) override { return 0; }
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
      Pos = Origin == soBeginning ? Offset : Origin == soCurrent ? Pos + Offset : (int64_t(3) << 30) + Offset;
      return Pos;
    }
  };
  THuge s;
  TDoc d;
  TColor c = clNone;
  EXPECT_FALSE(d.D.LoadRvf(s, c, nullptr, nullptr));
  EXPECT_EQ(s.Reads, 0);
  EXPECT_EQ(d.D.ItemCount(), 0);
}

// Documents read one after another through one style block cache get the items, text and style
// sheets that reading each alone gives, whatever sheets they store (the same one, another one,
// a Unicode style, none), and each distinct block is parsed once.
TEST(RvfStyleBlockCache, DocumentsReadThroughItAreReadAsAlone) {
  // Sheets: the default, one with a second (Unicode) text style and another paragraph style.
  const auto make = [](int Sheet, const char *Text, TRVFOptions Options) {
    TDoc d;
    d.D.SetRVFOptions(Options);
    if (Sheet >= 1) {
      TFontInfo *u = d.Style.TextStyles()->AddItem();
      u->SetStyleName("Wide");
      u->FontName = "Courier New";
      u->Unicode = Sheet == 2;
      d.Style.ParaStyles()->AddItem()->SetStyleName("Indented");
      d.D.AddTextRaw(Text, 0, {}, 0);
      if (Sheet == 2) d.D.AddTextRaw(U16(u"wide \u00e9t\u00e9"), 1, {}, 1);
      else d.D.AddTextRaw(std::string(Text) + " again", 1, {}, 1);
    } else {
      d.D.AddTextRaw(Text, 0, {}, 0);
    }
    return d.Save();
  };
  const std::vector<std::string> docs = {make(0, "plain sheet", TextStylesText),
                                         make(1, "second sheet", TextStylesText),
                                         make(0, "plain again", TextStylesText),
                                         make(2, "unicode style", TextStylesText),
                                         make(1, "second again", TextStylesText),
                                         make(1, "no sheet stored", rvfoSavePicturesBody),
                                         make(2, "unicode again", TextStylesText),
                                         make(0, "binary", TextStylesText | rvfoSaveBinary),
                                         make(0, "binary again", TextStylesText | rvfoSaveBinary)};
  const auto read = [](const std::string &Bytes, TRVStyleBlockCache *Cache, std::string &Text, std::string &Sheets) {
    TDoc d;
    d.D.StyleBlockCache = Cache;
    EXPECT_TRUE(d.Load(Bytes));
    TMemoryStream plain;
    EXPECT_TRUE(d.D.WritePlainText("", plain, 80, false, false, true, false));
    Text = Describe(d.D) + "|" + plain.ToString();
    Sheets = WriteStyleCollection(*d.Style.TextStyles()) + "|" + WriteStyleCollection(*d.Style.ParaStyles());
  };
  TRVStyleBlockCache cache;
  for (std::size_t i = 0; i < docs.size(); ++i) {
    SCOPED_TRACE(i);
    std::string aloneText, aloneSheets, cachedText, cachedSheets;
    read(docs[i], nullptr, aloneText, aloneSheets);
    read(docs[i], &cache, cachedText, cachedSheets);
    EXPECT_EQ(aloneText, cachedText);
    EXPECT_EQ(aloneSheets, cachedSheets);
  }
  // Of the 16 blocks read: the text blocks of the three sheets and the paragraph blocks of two
  // (the second and third sheet share theirs) as hex text, the default sheet's two as binary.
  EXPECT_EQ(cache.Parsed(), 7);
}
