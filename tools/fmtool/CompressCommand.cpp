// fmtool compress / decompress: the engine's block compression over whole files.
//
// File format (little-endian): one byte algorithm (1 zlib, 2 bzip2, 3 ppm), one byte mode,
// then the engine's 20-byte block header (compressed size C, uncompressed size U, CRC-32 of the
// U bytes, distance C + 20) and the C compressed bytes. An empty input is stored with C = U = 0.
#include <iostream>
#include <limits>

#include "dbengine/core/base/ACRCompression.h"
#include "dbengine/core/base/ACRMemory.h"
#include "platform/rtl/Endian.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "tools/fmtool/Commands.h"

namespace {

// The algorithm and mode bytes plus the 20-byte header make the 22-byte frame that comes before
// the data.
constexpr std::size_t FrameSize = 2 + TACRBlockHeader::StoredSize;

int Fail(const std::string &Command, const std::string &Message) {
  std::cerr << "fmtool " << Command << ": " << Message << "\n";
  return 1;
}

int RunCompress(const fmtool::TArgs &Args) {
  const std::string usage = " (usage: fmtool compress --algo zlib|bzip2|ppm --mode N IN OUT)";
  uint8_t algo = caNone;
  int mode = -1;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < Args.size(); ++i) {
    const std::string &a = Args[i];
    if (a == "--algo" && i + 1 < Args.size()) {
      const std::string &v = Args[++i];
      // Any name other than the three maps to caNone, which is then rejected.
      algo = v == "zlib" ? caZLib : v == "bzip2" ? caBZip : v == "ppm" ? caPPM : caNone;
      if (algo == caNone) return Fail("compress", "unknown algorithm '" + v + "'" + usage);
    } else if (a == "--mode" && i + 1 < Args.size()) {
      if (!plat::TryStrToInt(Args[++i], mode) || mode < 0 || mode > 9)
        return Fail("compress", "mode must be 0..9" + usage);
    } else if (!a.empty() && a[0] == '-') {
      return Fail("compress", "invalid argument '" + a + "'" + usage);
    } else {
      files.push_back(a);
    }
  }
  // Exactly two files are needed, IN then OUT, together with both flags.
  if (algo == caNone || mode < 0 || files.size() != 2) return Fail("compress", "missing arguments" + usage);

  // One block holds at most half of the int32 range.
  const std::string input = plat::ReadFileBytes(files[0], std::numeric_limits<int32_t>::max() / 2);
  TACRBlockHeader h;
  TACRMemBlock packed;
  int32_t packedSize = 0;
  // For an empty input, compression is skipped: the header keeps zero sizes and zero CRC, and no
  // data bytes follow.
  if (!input.empty()) {
    void *out = nullptr;
    if (!CompressBuffer(algo, static_cast<uint8_t>(mode), input.data(), static_cast<int32_t>(input.size()), out,
                        packedSize))
      return Fail("compress", "compression failed (algorithm " + CompressionAlgorithmToName(algo) + ", mode " +
                                  std::to_string(mode) + ")");
    // packed takes ownership of the buffer that CompressBuffer allocated.
    packed.reset(static_cast<uint8_t *>(out));
    h.UncompSize = static_cast<int32_t>(input.size());
    // The CRC-32 is computed over the uncompressed bytes, seeded with 0.
    h.Crc32 = UpdateCRC32(0, input.data(), h.UncompSize);
  }
  h.CompSize = packedSize;
  // Widened to 64 bits before the 20 is added. For example, C = 100 gives a distance of 120.
  h.Distance = static_cast<int64_t>(h.CompSize) + TACRBlockHeader::StoredSize;
  // The frame starts as 22 zero bytes; the header is stored from offset 2.
  std::string frame(FrameSize, '\0');
  frame[0] = static_cast<char>(algo);
  frame[1] = static_cast<char>(mode);
  h.Store(frame.data() + 2);
  frame.append(reinterpret_cast<const char *>(packed.get()), static_cast<std::size_t>(packedSize));
  plat::WriteFileAtomically(files[1], frame);
  return 0;
}

int RunDecompress(const fmtool::TArgs &Args) {
  if (Args.size() != 2) return Fail("decompress", "usage: fmtool decompress IN OUT");
  const std::string &inName = Args[0];
  const std::string where = "\"" + inName + "\": ";
  // The frame header is read and checked first; the data is read only when it fits it.
  TFileStream in(inName, fmOpenRead | fmShareDenyWrite);
  const int64_t fileSize = in.Size();
  // A file shorter than the 22-byte frame cannot hold a header.
  if (fileSize < static_cast<int64_t>(FrameSize))
    return Fail("decompress", where + "not a compressed file (too short)");
  char head[FrameSize];
  in.ReadBuffer(head, FrameSize);
  const auto algo = static_cast<uint8_t>(head[0]);
  const TACRBlockHeader h = TACRBlockHeader::Load(head + 2);
  // Only algorithm bytes 1 to 3 are accepted. The mode byte is not used for decoding.
  if (algo < caZLib || algo > caPPM) return Fail("decompress", where + "unknown algorithm " + std::to_string(algo));
  // The data must exactly fill the rest of the file. For example, a 122-byte file needs C = 100
  // and a distance of 120. U must be within the engine's decompression limit, and C is zero
  // exactly when U is zero.
  if (h.CompSize < 0 || h.CompSize != fileSize - static_cast<int64_t>(FrameSize) ||
      h.Distance != static_cast<int64_t>(h.CompSize) + TACRBlockHeader::StoredSize || h.UncompSize < 0 ||
      h.UncompSize > ACRMaxDecompressedSize || (h.CompSize == 0) != (h.UncompSize == 0))
    return Fail("decompress", where + "damaged block header");
  TACRMemBlock decoded;
  int32_t size = 0;
  if (h.CompSize > 0) {
    std::string data(static_cast<std::size_t>(h.CompSize), '\0');
    in.ReadBuffer(data.data(), data.size());
    // The expected size goes into the decoder and comes back as the size actually decoded.
    size = h.UncompSize;
    void *out = nullptr;
    if (!DecompressBuffer(algo, data.data(), h.CompSize, size, out))
      return Fail("decompress", where + "decompression failed");
    decoded.reset(static_cast<uint8_t *>(out));
    if (size != h.UncompSize) return Fail("decompress", where + "size mismatch");
    // The CRC is checked over the decoded bytes, the same way compress computed it.
    if (UpdateCRC32(0, decoded.get(), size) != h.Crc32) return Fail("decompress", where + "CRC-32 mismatch");
  }
  // The decoded block is written from where the decoder left it.
  plat::WriteFileAtomically(
      Args[1], std::string_view(reinterpret_cast<const char *>(decoded.get()), static_cast<std::size_t>(size)));
  // For an empty block nothing is decoded, so OUT is written with zero bytes.
  return 0;
}

} // namespace

FM_TOOL_COMMAND("compress", "compress --algo zlib|bzip2|ppm --mode N IN OUT",
                "compress IN as one engine block; OUT = algorithm byte, mode byte, 20-byte block header, data "
                "(mode 0..9; 0 only for zlib)",
                RunCompress);
FM_TOOL_COMMAND("decompress", "decompress IN OUT",
                "decompress a file written by 'fmtool compress', checking its size and CRC-32", RunDecompress);
