// Damaged and hostile RTF: every cut of small files, nesting bombs, and the public corpus.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "RtfTestUtil.h"
#include "platform/gfx/Graphics.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Streams.h"
#include "richdoc/rtf/RVRTF.h"
#include "richdoc/rtf/RVRTFTrace.h"

namespace {

namespace fs = std::filesystem;

TRVRTFErrorCode ParseAll(std::string_view Rtf) {
  TRVRTFReader r;
  TRVRTFEventTrace trace(r, true);
  TReadOnlyMemoryStream s(Rtf);
  return r.ParseStream(s);
}

std::vector<std::string> SmallDocuments() {
  const std::string png = rtftest::Hex(rtftest::PngBytes(4, 4));
  std::vector<std::string> docs = {
      "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\fcharset204 Times Cyr;}}"
      "{\\colortbl;\\red255\\green0\\blue0;}{\\stylesheet{\\s0 Normal;}}\\pard\\qc\\b\\cf1 Title\\par"
      "\\pard\\plain\\f1\\'e9\\u8364?\\uc2\\u8364\\'80\\'81 x\\tab y\\line z\\par}",
      "{\\rtf1\\trowd\\trgaph108\\cellx1000\\clvmgf\\cellx2000\\pard\\intbl a\\cell b\\cell\\row"
      "\\pard\\intbl\\itap2 c\\nestcell{\\*\\nesttableprops\\trowd\\cellx500\\nestrow}\\pard d\\par}",
      "{\\rtf1{\\*\\shppict{\\pict\\pngblip\\picwgoal100\\pichgoal100 " + png +
          "}}{\\nonshppict{\\pict\\wmetafile8 00}}{\\pict\\dibitmap0 00}{\\pict\\bin4 \\{}\\ }x}",
      "{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"http://a\"}{\\fldrslt link}}{\\field{\\*\\fldinst SYMBOL 183 \\\\f "
      "\"Symbol\" \\\\s 10}}{\\*\\listtable{\\list\\listid1{\\listlevel\\levelnfc0{\\leveltext\\'02\\'00.;}"
      "{\\levelnumbers\\'01;}}}}{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}}\\ls1\\ilvl0 item"
      "{\\*\\pn\\pnlvlblt\\pnf1{\\pntxtb\\u-3913 ?}}\\par{\\v hid}{\\header h}\\page}",
  };
  for (const fs::path &p : rtftest::CorpusFiles())
    if (fs::file_size(p) <= 4096) docs.push_back(rtftest::ReadFile(p));
  return docs;
}

TEST(RtfRobustness, EveryCutOfSmallFilesEndsWithAnAllowedResult) {
  for (const std::string &doc : SmallDocuments()) {
    const int full = ParseAll(doc);
    for (std::size_t n = 0; n <= doc.size(); ++n) {
      const int r = ParseAll(std::string_view(doc).substr(0, n));
      // A cut leaves groups open (3), or a backslash last (7); damage found before the cut
      // keeps its warning; a cut after the last brace changes nothing.
      const bool allowed = r == 0 || r == 3 || r == 7 || r == full || r == 9 || r == 10;
      EXPECT_TRUE(allowed) << "cut at " << n << " gives " << r << " of:\n" << doc.substr(0, 200);
      if (!allowed) break;
    }
  }
}

TEST(RtfRobustness, NestingBombsStayBounded) {
  // Groups: the depth limit stops the reading.
  EXPECT_EQ(ParseAll(std::string(1'000'000, '{')), rtf_ec_StackOverflow);
  EXPECT_EQ(ParseAll("{\\rtf1" + std::string(4000, '{') + "x" + std::string(4000, '}') + "}"), rtf_ec_OK);
  // Table nesting: at most the limit of table levels is opened.
  TRVRTFReader r;
  int starts = 0, ends = 0;
  r.OnTable = [&](TRVRTFReader &, TRVRTFTableEventKind K) {
    starts += K == rtf_te_TableStart;
    ends += K == rtf_te_TableEnd;
  };
  r.OnNewText = [](TRVRTFReader &, const std::string &, TRVRTFPosition) {};
  TReadOnlyMemoryStream s(std::string_view("{\\rtf1\\intbl\\itap2000000000 x\\pard\\intbl\\itap2000000000 y}"));
  EXPECT_EQ(r.ParseStream(s), rtf_ec_Exception);
  EXPECT_EQ(starts, RVRTF_MaxTableNesting);
  EXPECT_EQ(ends, RVRTF_MaxTableNesting);
  // Cells and tabs changed at every level of deep nesting copy bounded lists.
  std::string cells = "{\\rtf1\\trowd";
  for (int i = 0; i < 1000; ++i) cells += "\\cellx" + std::to_string(i);
  for (int i = 0; i < RVRTF_MaxGroupDepth - 2; ++i) cells += "{\\cellx1\\tx1";
  EXPECT_EQ(ParseAll(cells), rtf_ec_UnmatchedBrace);
  // A huge binary count reads to the end of the data.
  EXPECT_EQ(ParseAll("{\\rtf1{\\pict\\bin2147483647 abc}}"), rtf_ec_UnmatchedBrace);
}

TEST(RtfRobustness, PublicCorpusReadsWithPlausibleText) {
  const std::vector<fs::path> files = rtftest::CorpusFiles();
  if (files.empty()) GTEST_SKIP() << "the public RTF corpus is not present";
  for (const fs::path &p : files) {
    const std::string doc = rtftest::ReadFile(p);
    TRVRTFReader r;
    r.PixelsPerInch = 96;
    std::u16string text;
    r.OnNewText = [&](TRVRTFReader &R, const std::string &T, TRVRTFPosition) {
      text += plat::CodePageToUnicode(R.CodePage(), T);
    };
    r.OnNewUnicodeText = [&](TRVRTFReader &, const std::u16string &T, TRVRTFPosition) { text += T; };
    r.OnNewPicture = [](TRVRTFReader &, TRVRTFPicture *, std::unique_ptr<TGraphic> &G, TRVRTFPosition,
                        const std::string &, bool &Inserted) { Inserted = G != nullptr; };
    TReadOnlyMemoryStream s(doc);
    const int result = r.ParseStream(s);
    // Only the file whose binary data swallows its closing braces is cut short.
    EXPECT_TRUE(result == 0 || (result == 3 && p.filename() == "testBinControlWord.rtf")) << p << " gives " << result;
    // Plausible text: something was read, and no control word leaked into it.
    // (All the text of one file is in a header, which is skipped; another shows only embedded
    // objects, whose names are drawn in their pictures.)
    if (doc.find("\\par") != std::string::npos && p.filename() != "testRTFBoldPlain.rtf" &&
        p.filename() != "testRTFEmbeddedFiles.rtf")
      EXPECT_FALSE(text.empty()) << p;
    EXPECT_EQ(text.find(u"\\par"), std::u16string::npos) << p;
    EXPECT_EQ(text.find(u"fonttbl"), std::u16string::npos) << p;
    EXPECT_EQ(text.find(u"panose"), std::u16string::npos) << p;
  }
}

TEST(RtfRobustness, CorpusTextMatchesKnownContent) {
  const std::vector<fs::path> files = rtftest::CorpusFiles();
  if (files.empty()) GTEST_SKIP() << "the public RTF corpus is not present";
  struct TExpect {
    const char *File;
    std::u16string Contains;
  };
  const TExpect expects[] = {
      {"tika/testRTF-ms932.rtf", u"こんにちは"},
      {"pandoc/table_nested.rtf", u"Deep A"},
      {"pandoc/unicode.rtf", u"αä"},
  };
  for (const TExpect &e : expects) {
    for (const fs::path &p : files) {
      if (!p.string().ends_with(e.File)) continue;
      TRVRTFReader r;
      std::u16string text;
      r.OnNewText = [&](TRVRTFReader &R, const std::string &T, TRVRTFPosition) {
        text += plat::CodePageToUnicode(R.CodePage(), T);
      };
      r.OnNewUnicodeText = [&](TRVRTFReader &, const std::u16string &T, TRVRTFPosition) { text += T; };
      const std::string doc = rtftest::ReadFile(p);
      TReadOnlyMemoryStream s(doc);
      r.ParseStream(s);
      EXPECT_NE(text.find(e.Contains), std::u16string::npos) << p;
    }
  }
}

} // namespace
