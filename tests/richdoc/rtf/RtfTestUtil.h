#pragma once
// Helpers shared by the RTF reader tests: running the reader over bytes with the event
// trace attached, and small pictures as hex.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/rtf/RVRTFProps.h"

class TRVRTFReader;

namespace rtftest {

// A style sheet, a root document that uses it, and the reader properties its imports take.
struct TRtfDoc {
  TRVStyle Style;
  TRVRootData D{&Style};
  TRVRTFReaderProperties P;
  explicit TRtfDoc(int32_t PixelsPerInch = 96) {
    P.PixelsPerInch = PixelsPerInch;
    D.RTFReadProperties = &P;
  }
  TRtfDoc(const TRtfDoc &) = delete;
  TRtfDoc &operator=(const TRtfDoc &) = delete;
  // The reader's result for Rtf read into D.
  int Import(std::string_view Rtf);
};

// The trace of Rtf followed by "result N".
std::string Run(std::string_view Rtf, bool Props = false, const std::function<void(TRVRTFReader &)> &Setup = {});
std::string Hex(std::string_view Bytes);
// A W x H picture encoded as PNG, as BMP file bytes.
std::string PngBytes(int W, int H);
std::string BmpBytes(int W, int H);
// A Windows metafile without placeable header that draws nothing.
std::string EmptyWmf();
// Checks every table of D (nested ones too): the spans cover the grid without overlaps or
// holes, at most the column cap, every cell holds a paragraph.
void CheckTables(TCustomRVData &D, int Depth = 0);
// The text of D: paragraphs end with LF, table cells give their text in reading order.
std::u16string DocumentText(TCustomRVData &D);
// The public RTF files, when they are present next to the project (none otherwise), sorted.
std::vector<std::filesystem::path> CorpusFiles();
std::string ReadFile(const std::filesystem::path &P);

} // namespace rtftest
