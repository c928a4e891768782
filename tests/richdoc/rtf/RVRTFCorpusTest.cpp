// The public RTF files (when present next to the project) through the document builder and
// the writer: no crash in any style mode, the words other readers find, and the same text
// after a trip through RTF and back.
#include <gtest/gtest.h>

#include "RtfTestUtil.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/rtf/RVRTFProps.h"
#include "richdoc/rtf/RVRTFWriter.h"

namespace fs = std::filesystem;

namespace {

struct TDoc : rtftest::TRtfDoc {
  TDoc(TRVReaderStyleMode Mode, TRVReaderUnicode Unicode) {
    P.TextStyleMode = P.ParaStyleMode = Mode;
    P.UnicodeMode = Unicode;
  }
  std::u16string Text() { return rtftest::DocumentText(D); }
};

// The Str tokens of a pandoc native file, in order.
std::vector<std::string> NativeWords(const std::string &Native) {
  // Collects the quoted string after each Str token. A backslash before digits is a decimal
  // character code, turned into one UTF-16 unit and then UTF-8, so \233 becomes "é". Any other
  // escaped character is kept without its backslash, so \" stays inside the word.
  std::vector<std::string> words;
  for (std::size_t p = Native.find("Str \""); p != std::string::npos; p = Native.find("Str \"", p)) {
    // Skips the five characters of Str followed by a space and a quote.
    p += 5;
    std::string w;
    while (p < Native.size() && Native[p] != '"') {
      if (Native[p] == '\\' && p + 1 < Native.size()) {
        ++p;
        if (std::isdigit(static_cast<unsigned char>(Native[p]))) {
          std::size_t e = p;
          while (e < Native.size() && std::isdigit(static_cast<unsigned char>(Native[e]))) ++e;
          w += plat::Utf16ToUtf8(std::u16string(1, static_cast<char16_t>(std::stoi(Native.substr(p, e - p)))));
          p = e;
          continue;
        }
      }
      w.push_back(Native[p++]);
    }
    // A string with no closing quote still yields a word made of the rest of the input.
    words.push_back(w);
  }
  return words;
}

TEST(RtfCorpus, EveryFileImportsInEveryModeAndSurvivesTheWriter) {
  const auto files = rtftest::CorpusFiles();
  if (files.empty()) GTEST_SKIP() << "the public RTF corpus is not present";
  for (const fs::path &f : files) {
    // Each file is imported under all nine pairs of style mode and Unicode mode. Every item's text
    // style and paragraph style must index into the sheets the import left.
    SCOPED_TRACE(f.string());
    const std::string rtf = rtftest::ReadFile(f);
    for (TRVReaderStyleMode mode : {rvrsUseSpecified, rvrsUseClosest, rvrsAddIfNeeded})
      for (TRVReaderUnicode uni : {rvruNoUnicode, rvruMixed, rvruOnlyUnicode}) {
        TDoc a(mode, uni);
        a.Import(rtf);
        rtftest::CheckTables(a.D);
        for (int32_t i = 0; i < a.D.ItemCount(); ++i) {
          TCustomRVItemInfo *it = a.D.ItemAt(i);
          if (it->IsText()) ASSERT_LT(it->StyleNo, a.Style.TextStyles()->Count());
          ASSERT_LT(it->ParaNo, a.Style.ParaStyles()->Count());
        }
        // Only the add-if-needed, only-Unicode pass is written and read back, so each file makes
        // one round trip.
        if (mode != rvrsAddIfNeeded || uni != rvruOnlyUnicode) continue;
        TMemoryStream out;
        ASSERT_TRUE(SaveRtfToStream(a.D, out));
        TDoc b(mode, uni);
        EXPECT_EQ(b.Import(out.View()), 0);
        // Known loss: an empty line after the last line break (RTF has no run for it).
        auto trimmed = [](std::u16string T) {
          while (!T.empty() && T.back() == u'\n') T.pop_back();
          return plat::Utf16ToUtf8(T);
        };
        // Trailing line breaks are dropped from both texts before comparing, so "a\nb\n\n" and
        // "a\nb" count as equal.
        EXPECT_EQ(trimmed(b.Text()), trimmed(a.Text()));
      }
  }
}

TEST(RtfCorpus, PandocWordsAppearInOrder) {
  const auto files = rtftest::CorpusFiles();
  if (files.empty()) GTEST_SKIP() << "the public RTF corpus is not present";
  int checked = 0;
  for (const fs::path &f : files) {
    fs::path native = f;
    native.replace_extension(".native");
    // Files without a sibling .native file are skipped. The final check fails if no file had one.
    if (!fs::exists(native)) continue;
    SCOPED_TRACE(f.string());
    TDoc d(rvrsAddIfNeeded, rvruOnlyUnicode);
    d.Import(rtftest::ReadFile(f));
    const std::string text = plat::Utf16ToUtf8(d.Text());
    std::size_t pos = 0;
    for (const std::string &w : NativeWords(rtftest::ReadFile(native))) {
      // Each search starts after the previous match, so the words must appear in order. A missing
      // word leaves pos unchanged, so later words can still be found.
      const std::size_t at = text.find(w, pos);
      EXPECT_NE(at, std::string::npos) << "missing word \"" << w << "\" in\n" << text;
      if (at != std::string::npos) pos = at + w.size();
    }
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

} // namespace
