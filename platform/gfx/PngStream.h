#pragma once
// A PNG written a band of rows at a time, for pictures too tall to hold whole: 8 bits a channel,
// RGB (colour type 2), no interlace; the rows are filtered and deflated as they come and handed
// on in chunks of at most 64 KiB of compressed data, so memory stays one row's filters and the
// compressor's window whatever the height.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <QImage>

#include "platform/rtl/AtomicStreamWrite.h"

namespace plat {

// Largest width and height a PNG can state (a 31-bit count each).
inline constexpr int64_t kPngMaxSide = 0x7FFFFFFF;

// Why a Width x Height picture cannot be written as a PNG, or nothing when it can.
std::optional<std::string> PngSizeProblem(int64_t Width, int64_t Height);

class TPngStreamWriter {
public:
  // Writes the signature and the header through Sink (and pHYs when DotsPerMeter > 0). Raises
  // ERangeError with PngSizeProblem's words for a size a PNG cannot state.
  TPngStreamWriter(int32_t Width, int32_t Height, TByteSink Sink, int32_t DotsPerMeter = 0);
  ~TPngStreamWriter();
  TPngStreamWriter(const TPngStreamWriter &) = delete;
  TPngStreamWriter &operator=(const TPngStreamWriter &) = delete;

  // Adds the first Rows rows of Band (Format_RGB32 or ARGB32, as wide as the picture; alpha is
  // dropped). Raises ERangeError for a band of another width or format, or rows past the height.
  void AddRows(const QImage &Band, int32_t Rows);
  // Ends the compressed data and writes the end chunk. Raises ERangeError when rows are missing.
  void Finish();
  int64_t RowsWritten() const { return FRows; }

private:
  struct TState;
  void Chunk(const char *Type, const uint8_t *Data, std::size_t Size);
  void Deflate(const uint8_t *Data, std::size_t Size, bool Last);

  int32_t FWidth, FHeight;
  int64_t FRows = 0;
  TByteSink FSink;
  std::unique_ptr<TState> FState;
};

} // namespace plat
