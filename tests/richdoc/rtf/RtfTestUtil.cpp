// Helpers of the RTF tests: the reader run with its event trace, small pictures, document text
// and the corpus files.
#include "RtfTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVItem.h"
#include "richdoc/rtf/RVRTFTypes.h"
#include "richdoc/view/RVTable.h"

#include "platform/gfx/Graphics.h"
#include "platform/rtl/Streams.h"
#include "richdoc/rtf/RVRTF.h"
#include "richdoc/rtf/RVRTFTrace.h"

namespace rtftest {

int TRtfDoc::Import(std::string_view Rtf) {
  TReadOnlyMemoryStream s(Rtf);
  return D.ImportRtf(s);
}

std::string Run(std::string_view Rtf, bool Props, const std::function<void(TRVRTFReader &)> &Setup) {
  TRVRTFReader reader;
  reader.PixelsPerInch = 96;
  TRVRTFEventTrace trace(reader, Props);
  if (Setup) Setup(reader);
  TReadOnlyMemoryStream stream(Rtf);
  const int code = reader.ParseStream(stream);
  return trace.Text() + "result " + std::to_string(code) + "\n";
}

std::string Hex(std::string_view Bytes) {
  static const char Digits[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : Bytes) {
    s.push_back(Digits[c >> 4]);
    s.push_back(Digits[c & 15]);
  }
  return s;
}

std::string PngBytes(int W, int H) {
  TBitmap bmp(W, H);
  std::unique_ptr<TGraphic> png = plat::CreateGraphic("TPNGObject");
  png->Assign(bmp);
  TMemoryStream out;
  png->SaveToStream(out);
  return out.ToString();
}

std::string BmpBytes(int W, int H) {
  TBitmap bmp(W, H);
  TMemoryStream out;
  bmp.SaveToStream(out);
  return out.ToString();
}

std::string EmptyWmf() {
  // header: type 1, 9 words, version 0x300, 12 words in all, no objects, largest record 3
  // words, no parameters; then the end-of-file record
  return std::string("\x01\x00\x09\x00\x00\x03\x0c\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00"
                     "\x03\x00\x00\x00\x00\x00",
                     24);
}

// What every imported table must satisfy: the spans cover the grid without overlaps or
// holes, every cell holds at least one paragraph that starts with its first item, and
// nested tables satisfy the same.
void CheckTables(TCustomRVData &D, int Depth) {
  ASSERT_LT(Depth, 100);
  for (int32_t i = 0; i < D.ItemCount(); ++i) {
    if (D.ItemAt(i)->StyleNo != StyleNoTable) continue;
    auto *t = static_cast<TRVTableItemInfo *>(D.ItemAt(i));
    SCOPED_TRACE("table at " + std::to_string(i) + " depth " + std::to_string(Depth));
    EXPECT_FALSE(t->IsContinuation());
    ASSERT_GT(t->RowCount(), 0);
    ASSERT_GT(t->ColCount(), 0);
    EXPECT_LE(t->ColCount(), RVRTF_MaxCellsPerRow);
    std::string err;
    EXPECT_TRUE(t->RowList.CheckGrid(&err)) << err;
    t->ForEachCell([&](TRVTableCellData &cell, int32_t, int32_t) {
      ASSERT_GT(cell.ItemCount(), 0);
      EXPECT_FALSE(cell.ItemAt(0)->IsContinuation());
      CheckTables(cell, Depth + 1);
    });
  }
}

std::u16string DocumentText(TCustomRVData &D) {
  std::u16string r;
  for (int32_t i = 0; i < D.ItemCount(); ++i) {
    TCustomRVItemInfo *it = D.ItemAt(i);
    if (i > 0 && !it->IsContinuation()) r += u'\n';
    if (it->IsText()) r += D.GetItemTextW(i);
    else if (it->StyleNo == StyleNoTable)
      static_cast<TRVTableItemInfo *>(it)->ForEachCell([&](TRVTableCellData &Cell, int32_t, int32_t) {
        r += DocumentText(Cell);
        r += u'\n';
      });
  }
  return r;
}

std::vector<std::filesystem::path> CorpusFiles() {
  std::vector<std::filesystem::path> files;
  for (const char *dir : {FM_SOURCE_DIR "/../shared/corpus/rtf", FM_SOURCE_DIR "/../../shared/corpus/rtf"}) {
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) continue;
    for (const auto &e : std::filesystem::recursive_directory_iterator(dir, ec))
      if (e.is_regular_file() && e.path().extension() == ".rtf") files.push_back(e.path());
    break;
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string ReadFile(const std::filesystem::path &P) {
  std::ifstream in(P, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

} // namespace rtftest
