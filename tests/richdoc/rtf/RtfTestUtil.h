#pragma once
// Helpers shared by the RTF reader tests: running the reader over bytes with the event
// trace attached, and small pictures as hex.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TRVRTFReader;
class TCustomRVData;

namespace rtftest {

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
