#pragma once
// The blocks of a bzip2 stream at bit level. A stream is "BZh" and a block size digit, then
// blocks (each starting with the 48-bit magic 0x314159265359 and its 32-bit CRC, at any bit
// offset), then the 48-bit end magic 0x177245385090, the stream CRC (every block CRC folded in
// order: rotated left by one, then xored) and zero bits up to a byte boundary. Blocks are
// independent, so streams compressed apart can be joined into one stream, and one stream can be
// cut into runs of blocks that decode apart, each wrapped as a stream of its own.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// A run of whole blocks of a stream: bits [BitBegin, BitEnd), their CRCs folded.
struct TBZipBlockRun {
  uint64_t BitBegin = 0, BitEnd = 0;
  uint32_t Crc = 0;
  int32_t Blocks = 0;
};

// Bit offsets in [FromBit, ToBit) at which the 48-bit Pattern starts (in P's N bytes), ascending.
std::vector<uint64_t> FindBZipBitPattern(const uint8_t *P, std::size_t N, uint64_t FromBit, uint64_t ToBit,
                                         uint64_t Pattern);

// The blocks of the one stream that fills P's N bytes exactly, cut into runs of at most
// BlocksPerRun blocks. Empty when that is not certain: no stream header, no end magic at the end,
// or block starts whose CRCs do not fold to the stream CRC (a magic found inside a block's data).
std::vector<TBZipBlockRun> SplitBZipStream(const uint8_t *P, std::size_t N, int32_t BlocksPerRun);

// A run of blocks of the stream at P (N bytes) as a stream of its own: the header with the
// stream's block size digit Level ('1' to '9'), the run's bits, the end magic and the run's CRC.
// Only the run's bytes of P are read.
std::vector<uint8_t> BZipRunAsStream(const uint8_t *P, std::size_t N, const TBZipBlockRun &Run, uint8_t Level);

// Joins whole streams of one block size into one stream as they come: the first stream's header,
// the blocks of each stream added in order, then the end magic and one stream CRC. The joined
// bytes go to Sink as soon as they are whole (all but the last few bits of each added stream).
class TBZipStreamJoiner {
public:
  using TSink = std::function<void(const uint8_t *, std::size_t)>;
  explicit TBZipStreamJoiner(TSink Sink) : FSink(std::move(Sink)) {}
  // Appends the blocks of the stream at P (N bytes); false, with nothing written, when it is not
  // exactly one stream (its block starts certain) of the first stream's block size.
  bool Add(const uint8_t *P, std::size_t N);
  // Ends the stream (nothing when no stream was added); the joined size.
  std::size_t End();
  int32_t Streams() const { return FStreams; }

private:
  void Flush(std::size_t N);
  TSink FSink;
  std::vector<uint8_t> FBuffer;
  uint64_t FAcc = 0;
  int FFill = 0;
  uint32_t FCrc = 0;
  uint8_t FLevel = 0;
  int32_t FStreams = 0;
  std::size_t FWritten = 0;
};

// Joins whole streams of the same block size into one stream at Out (room for the sum of their
// sizes): their blocks in order and one stream CRC. The joined size; 0 when a stream is not
// exactly one stream of that block size.
std::size_t JoinBZipStreams(const std::vector<const uint8_t *> &Streams, const std::vector<std::size_t> &Sizes,
                            uint8_t *Out);
