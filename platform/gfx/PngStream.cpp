/*
 * Writes a PNG one band at a time. The constructor sends the signature, IHDR and an optional pHYs
 * through the sink. AddRows turns each row into packed RGB, picks a filter for it and feeds it to
 * one zlib deflate stream, and Deflate sends each full output buffer on as an IDAT chunk. Finish
 * flushes the stream and writes the last IDAT and IEND. TState keeps the row above between calls,
 * so rows must come top to bottom, and Finish must come after the last one.
 */
#include "platform/gfx/PngStream.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "platform/rtl/Exceptions.h"

namespace plat {

namespace {

// Size of the compressed-output buffer: each IDAT that Deflate writes while the stream is open
// holds exactly this many bytes, and only the last one can be shorter.
constexpr std::size_t kChunkData = 64 * 1024;

// PNG stores lengths, sizes and CRCs big-endian, most significant byte first.
void Put32(uint8_t *P, uint32_t V) {
  P[0] = static_cast<uint8_t>(V >> 24);
  P[1] = static_cast<uint8_t>(V >> 16);
  P[2] = static_cast<uint8_t>(V >> 8);
  P[3] = static_cast<uint8_t>(V);
}

// Picks the neighbour nearest to the gradient guess p, with ties going to A, then B. Example:
// A=10, B=20, C=5 gives p=25, pa=15, pb=5, pc=20, so B is returned.
uint8_t Paeth(int A, int B, int C) {
  const int p = A + B - C, pa = std::abs(p - A), pb = std::abs(p - B), pc = std::abs(p - C);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(A);
  return static_cast<uint8_t>(pb <= pc ? B : C);
}

} // namespace

// Both sides must be 1..kPngMaxSide; zero, a negative side or a larger one gives the message
// instead.
std::optional<std::string> PngSizeProblem(int64_t Width, int64_t Height) {
  if (Width >= 1 && Height >= 1 && Width <= kPngMaxSide && Height <= kPngMaxSide) return std::nullopt;
  return "the picture would be " + std::to_string(Width) + " x " + std::to_string(Height) +
         " pixels; a PNG holds 1 to " + std::to_string(kPngMaxSide) + " pixels each way";
}

struct TPngStreamWriter::TState {
  z_stream Z{};
  bool ZOpen = false;
  // Prior starts as zeros, so the first row's Up, Average and Paeth filters see zeros above it, as
  // PNG defines for the top row.
  std::vector<uint8_t> Prior, Raw;              // the row above and this row, unfiltered
  std::array<std::vector<uint8_t>, 5> Filtered; // this row under each filter, its type first
  std::vector<uint8_t> Out = std::vector<uint8_t>(kChunkData);
};

TPngStreamWriter::TPngStreamWriter(int32_t Width, int32_t Height, TByteSink Sink, int32_t DotsPerMeter)
    : FWidth(Width), FHeight(Height), FSink(std::move(Sink)), FState(std::make_unique<TState>()) {
  if (const auto problem = PngSizeProblem(Width, Height)) throw ERangeError(*problem);
  // Three bytes a pixel: a width of 100 gives rows of 300 bytes and filtered rows of 301, with the
  // filter type byte first.
  const std::size_t rowBytes = static_cast<std::size_t>(Width) * 3;
  FState->Prior.assign(rowBytes, 0);
  FState->Raw.assign(rowBytes, 0);
  for (std::size_t f = 0; f < FState->Filtered.size(); ++f) {
    FState->Filtered[f].assign(rowBytes + 1, 0);
    FState->Filtered[f][0] = static_cast<uint8_t>(f); // the filter type leads each row
  }
  if (deflateInit(&FState->Z, Z_DEFAULT_COMPRESSION) != Z_OK) throw EOutOfMemory("Out of memory while compressing");
  // ZOpen tells the destructor that deflateEnd is still owed.
  FState->ZOpen = true;
  static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  FSink(std::string_view(reinterpret_cast<const char *>(signature), sizeof signature));
  uint8_t ihdr[13] = {};
  Put32(ihdr, static_cast<uint32_t>(Width));
  Put32(ihdr + 4, static_cast<uint32_t>(Height));
  ihdr[8] = 8; // bits a channel
  ihdr[9] = 2; // RGB; compression, filter method and interlace 0
  Chunk("IHDR", ihdr, sizeof ihdr);
  if (DotsPerMeter > 0) {
    uint8_t phys[9] = {};
    Put32(phys, static_cast<uint32_t>(DotsPerMeter));
    Put32(phys + 4, static_cast<uint32_t>(DotsPerMeter));
    phys[8] = 1; // per metre
    Chunk("pHYs", phys, sizeof phys);
  }
}

// Finish ends the stream and clears ZOpen, so this only ends a stream that was never finished.
TPngStreamWriter::~TPngStreamWriter() {
  if (FState->ZOpen) deflateEnd(&FState->Z);
}

// Chunk layout: length, type, data, then a CRC over the type and data but not the length.
void TPngStreamWriter::Chunk(const char *Type, const uint8_t *Data, std::size_t Size) {
  uint8_t head[8];
  Put32(head, static_cast<uint32_t>(Size));
  std::memcpy(head + 4, Type, 4);
  uLong crc = crc32(0L, head + 4, 4);
  if (Size > 0) crc = crc32(crc, Data, static_cast<uInt>(Size));
  uint8_t tail[4];
  Put32(tail, static_cast<uint32_t>(crc));
  FSink(std::string_view(reinterpret_cast<const char *>(head), sizeof head));
  if (Size > 0) FSink(std::string_view(reinterpret_cast<const char *>(Data), Size));
  FSink(std::string_view(reinterpret_cast<const char *>(tail), sizeof tail));
}

// Compresses Data, writing an IDAT chunk each time the output buffer fills (and the rest when
// Last ends the stream).
void TPngStreamWriter::Deflate(const uint8_t *Data, std::size_t Size, bool Last) {
  z_stream &z = FState->Z;
  z.next_in = const_cast<Bytef *>(Data);
  z.avail_in = static_cast<uInt>(Size);
  for (;;) {
    if (z.avail_out == 0) {
      // next_out is null only on the first call (z_stream starts zeroed), so no empty IDAT goes
      // out before the buffer is first set up.
      if (z.next_out) Chunk("IDAT", FState->Out.data(), FState->Out.size());
      z.next_out = FState->Out.data();
      z.avail_out = static_cast<uInt>(FState->Out.size());
    }
    const int r = deflate(&z, Last ? Z_FINISH : Z_NO_FLUSH);
    if (r == Z_STREAM_END) break;
    // Z_BUF_ERROR only means no progress could be made this pass, so it is not treated as an
    // error.
    if (r != Z_OK && r != Z_BUF_ERROR) throw EWriteError("PNG compression failed");
    // Without Last, the loop stops once all input is taken and the buffer has room; the compressed
    // bytes wait in Out for later calls.
    if (z.avail_out != 0 && z.avail_in == 0 && !Last) break;
  }
  if (Last) {
    // With Last, whatever part of the buffer is filled goes out as the final IDAT.
    const std::size_t used = FState->Out.size() - z.avail_out;
    if (used > 0) Chunk("IDAT", FState->Out.data(), used);
  }
}

void TPngStreamWriter::AddRows(const QImage &Band, int32_t Rows) {
  if (Band.width() != FWidth || (Band.format() != QImage::Format_RGB32 && Band.format() != QImage::Format_ARGB32) ||
      Rows < 0 || Rows > Band.height())
    throw ERangeError("PNG rows of another size or format");
  // Example: Height 100 with 90 rows written rejects a band of 20 rows.
  if (Rows > FHeight - FRows) throw ERangeError("PNG rows past the picture's height");
  TState &s = *FState;
  const std::size_t n = s.Raw.size();
  for (int32_t y = 0; y < Rows; ++y) {
    const auto *px = reinterpret_cast<const uint32_t *>(Band.constScanLine(y));
    for (int32_t x = 0; x < FWidth; ++x) {
      // A 32-bit QImage pixel is 0xAARRGGBB: these shifts take R, G and B, and alpha is dropped.
      s.Raw[3 * x] = static_cast<uint8_t>(px[x] >> 16);
      s.Raw[3 * x + 1] = static_cast<uint8_t>(px[x] >> 8);
      s.Raw[3 * x + 2] = static_cast<uint8_t>(px[x]);
    }
    // A row like the one above (most of a page's background) is all zeros under the Up filter,
    // which no other filter beats.
    const uint8_t *raw = s.Raw.data(), *up = s.Prior.data();
    if (FRows + y > 0 && std::memcmp(raw, up, n) == 0) {
      std::memset(s.Filtered[2].data() + 1, 0, n);
      Deflate(s.Filtered[2].data(), n + 1, false);
      // Prior is not swapped, as Raw equals it.
      continue; // the row above stays the same
    }
    // Each filter tried, the one of the least sum of bytes read as signed kept.
    uint8_t *none = s.Filtered[0].data() + 1, *sub = s.Filtered[1].data() + 1, *above = s.Filtered[2].data() + 1,
            *average = s.Filtered[3].data() + 1, *paeth = s.Filtered[4].data() + 1;
    for (std::size_t i = 0; i < n; ++i) {
      // a is the same channel one pixel left and c the one above-left, both zero at the left edge;
      // b is directly above.
      const uint8_t a = i >= 3 ? raw[i - 3] : 0, b = up[i], c = i >= 3 ? up[i - 3] : 0;
      none[i] = raw[i];
      sub[i] = static_cast<uint8_t>(raw[i] - a);
      above[i] = static_cast<uint8_t>(raw[i] - b);
      average[i] = static_cast<uint8_t>(raw[i] - ((a + b) >> 1));
      paeth[i] = static_cast<uint8_t>(raw[i] - Paeth(a, b, c));
    }
    std::size_t best = 0;
    uint64_t bestSum = UINT64_MAX;
    for (std::size_t f = 0; f < 5; ++f) {
      const uint8_t *v = s.Filtered[f].data() + 1;
      uint64_t sum = 0;
      // Each byte counts as its distance from zero read as signed, so 255 counts 1 and 3 counts 3.
      // The strict comparison keeps the lower filter number on a tie.
      for (std::size_t i = 0; i < n; ++i) sum += v[i] < 128 ? v[i] : 256 - v[i];
      if (sum < bestSum) {
        bestSum = sum;
        best = f;
      }
    }
    Deflate(s.Filtered[best].data(), n + 1, false);
    // This row becomes Prior; the old Prior's buffer is reused for the next row.
    std::swap(s.Prior, s.Raw);
  }
  FRows += Rows;
}

void TPngStreamWriter::Finish() {
  // A short picture throws here, and the open stream is then ended by the destructor.
  if (FRows != FHeight) throw ERangeError("PNG ended before its last row");
  Deflate(nullptr, 0, true);
  deflateEnd(&FState->Z);
  FState->ZOpen = false;
  Chunk("IEND", nullptr, 0);
}

} // namespace plat
