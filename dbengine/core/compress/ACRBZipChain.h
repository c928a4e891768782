#pragma once
// Reading a bzip2-compressed body as it is decoded, on several threads. A body is one bzip2
// stream (this engine's writer joins its pieces' blocks into one) or a chain of whole streams one
// after the other (what the bzip2 tool writes for concatenated files). Streams are independent,
// and so are the blocks of one stream once their starts are certain, so streams and runs of
// blocks are decoded on several threads, a few ahead of the reader, and each one's output and
// compressed bytes are given back as soon as the reader has passed them. Only the reader's
// window of decoded bytes is ever held, never the whole body.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "dbengine/core/rooms/ACRRooms.h"
#include "platform/rtl/Streams.h"

// True where a bzip2 stream starts: "BZh", the block size digit and the first block's magic.
bool BZipStreamStartsAt(const uint8_t *P, int64_t Left);

// How a chain is read: threads that decode streams, how many streams may be decoded ahead of
// the one being read, and the size of each piece of decoded output.
struct TBZipChainOptions {
  int32_t Workers = 0; // 0: by the CPUs the process may use (ACRWorkers), at most 8
  int32_t Ahead = 0;   // 0: as many as there are workers
  // 2 MB: one huge page, and a run of four blocks of this engine's writer (474,000 bytes each at
  // mode 6) in one piece.
  int32_t ChunkSize = 2 << 20;
};

// A read-only, forward-only stream of the decoded bytes of Compressed, which must come to
// exactly Expected bytes. Decoding follows the single decoder's rules: stream after stream
// while another stream starts right after the previous one's end; bytes after a stream that
// are no stream start are left alone. One stream that fills the input is cut into runs of its
// blocks when its block starts are certain (their CRCs fold to the stream CRC). Other input
// (block starts that are not certain, a stream start inside a stream's data, trailing bytes) is
// decoded on the reading thread from the first stream that did not decode whole on its own.
// Fail is called (and must raise) when the bytes are damaged or decode to more or fewer than
// Expected bytes: by Read as soon as that shows, or by Finish. A read past Expected after a
// whole decode reads short, as a memory stream does.
class TACRBZipChainReader : public TStream {
public:
  TACRBZipChainReader(TACRPageBuffer Compressed, int64_t Expected, std::function<void()> Fail,
                      TBZipChainOptions Options = {});
  ~TACRBZipChainReader() override;

  int32_t Read(void *Buffer, int32_t Count) override;
  int32_t Write(const void *, int32_t) override { return 0; }
  // The position only moves forward (by reading); other moves leave it where it is.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override;

  // Decodes what the reads have left and calls Fail unless the whole came to Expected bytes.
  void Finish();

  // Decoded bytes held but not yet read, at most at any time (the reader's window).
  int64_t PeakHeldBytes() const;
  // Compressed bytes still held (those of streams not yet read through).
  int64_t HeldCompressedBytes() const;
  // Streams the input was cut into (1 when it is decoded on the reading thread throughout).
  int32_t StreamCount() const;
  // Chunks of new pages mapped for decoded output so far (the others were chunks read through
  // and used again).
  int64_t ChunksMapped() const;
  // Decoding threads started (0 when the reading thread decodes alone from the start).
  int32_t Workers() const;

private:
  struct TState;
  std::unique_ptr<TState> F;
};
