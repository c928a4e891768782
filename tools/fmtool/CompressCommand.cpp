// fmtool compress / decompress: the engine's block compression over whole files.
//
// File format (little-endian): one byte algorithm (1 zlib, 2 bzip2, 3 ppm), one byte mode,
// then the engine's 20-byte block header (compressed size C, uncompressed size U, CRC-32 of the
// U bytes, distance C + 20) and the C compressed bytes. An empty input is stored with C = U = 0.
#include <iostream>
#include <limits>

#include "dbengine/core/ACRCompression.h"
#include "dbengine/core/ACRMemory.h"
#include "platform/rtl/Endian.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "tools/fmtool/Commands.h"

namespace {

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
  if (algo == caNone || mode < 0 || files.size() != 2) return Fail("compress", "missing arguments" + usage);

  const std::string input = plat::ReadFileBytes(files[0]);
  if (input.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() / 2))
    return Fail("compress", "input too large for one block");
  TACRBlockHeader h;
  std::string packed;
  if (!input.empty()) {
    void *out = nullptr;
    int32_t outSize = 0;
    if (!CompressBuffer(algo, static_cast<uint8_t>(mode), input.data(), static_cast<int32_t>(input.size()), out,
                        outSize))
      return Fail("compress", "compression failed (algorithm " + CompressionAlgorithmToName(algo) + ", mode " +
                                  std::to_string(mode) + ")");
    TACRMemBlock owned(static_cast<uint8_t *>(out));
    packed.assign(reinterpret_cast<const char *>(owned.get()), static_cast<std::size_t>(outSize));
    h.UncompSize = static_cast<int32_t>(input.size());
    h.Crc32 = UpdateCRC32(0, input.data(), h.UncompSize);
  }
  h.CompSize = static_cast<int32_t>(packed.size());
  h.Distance = static_cast<int64_t>(h.CompSize) + TACRBlockHeader::StoredSize;
  std::string frame(FrameSize, '\0');
  frame[0] = static_cast<char>(algo);
  frame[1] = static_cast<char>(mode);
  h.Store(frame.data() + 2);
  plat::WriteFileBytes(files[1], frame + packed);
  return 0;
}

int RunDecompress(const fmtool::TArgs &Args) {
  if (Args.size() != 2) return Fail("decompress", "usage: fmtool decompress IN OUT");
  const std::string input = plat::ReadFileBytes(Args[0]);
  if (input.size() < FrameSize) return Fail("decompress", "not a compressed file (too short)");
  const auto algo = static_cast<uint8_t>(input[0]);
  const TACRBlockHeader h = TACRBlockHeader::Load(input.data() + 2);
  const std::size_t dataSize = input.size() - FrameSize;
  if (algo < caZLib || algo > caPPM) return Fail("decompress", "unknown algorithm " + std::to_string(algo));
  if (h.CompSize < 0 || static_cast<std::size_t>(h.CompSize) != dataSize ||
      h.Distance != static_cast<int64_t>(h.CompSize) + TACRBlockHeader::StoredSize || h.UncompSize < 0 ||
      h.UncompSize > ACRMaxDecompressedSize || (h.CompSize == 0) != (h.UncompSize == 0))
    return Fail("decompress", "damaged block header");
  std::string output;
  if (h.CompSize > 0) {
    int32_t size = h.UncompSize;
    void *out = nullptr;
    if (!DecompressBuffer(algo, input.data() + FrameSize, h.CompSize, size, out))
      return Fail("decompress", "decompression failed");
    TACRMemBlock owned(static_cast<uint8_t *>(out));
    if (size != h.UncompSize) return Fail("decompress", "size mismatch");
    if (UpdateCRC32(0, owned.get(), size) != h.Crc32) return Fail("decompress", "CRC-32 mismatch");
    output.assign(reinterpret_cast<const char *>(owned.get()), static_cast<std::size_t>(size));
  }
  plat::WriteFileBytes(Args[1], output);
  return 0;
}

} // namespace

FM_TOOL_COMMAND("compress", "compress --algo zlib|bzip2|ppm --mode N IN OUT",
                "compress IN as one engine block; OUT = algorithm byte, mode byte, 20-byte block header, data "
                "(mode 0..9; 0 only for zlib)",
                RunCompress);
FM_TOOL_COMMAND("decompress", "decompress IN OUT",
                "decompress a file written by 'fmtool compress', checking its size and CRC-32", RunDecompress);
