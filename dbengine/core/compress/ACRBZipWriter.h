#pragma once
// Writing one bzip2 stream as its bytes come, compressed on several threads: the bytes are cut
// into pieces, each piece is compressed as a stream of its own by a worker, and the pieces'
// blocks are joined in order into one stream (TBZipStreamJoiner) written to the output as soon
// as the pieces before them are. Only a few pieces are ever held, never the whole input.
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/rtl/Streams.h"

struct TBZipWriterOptions {
  int32_t Workers = 0; // 0: ACRBZipCompressorLimit()
  // Bytes of input per piece; 0: Level x 79,000, which one block always holds (the first
  // stage of bzip2 makes at most 5 bytes of 4), so the stream has the blocks of one compressor
  // that ends a block every piece.
  int32_t PieceSize = 0;
};

// A write-only stream: what is written goes to Out as one bzip2 stream of block size Level
// (1 to 9). Its position is the bytes written; it cannot move elsewhere. Finish must be called
// to end the stream; without it, nothing more goes to Out. Fail is called, and must raise, when
// the stream cannot be made: a level out of 1 to 9, a piece that cannot be compressed, Out
// taking fewer bytes than it is given, a move elsewhere than the position.
class TACRBZipStreamWriter : public TStream {
public:
  TACRBZipStreamWriter(TStream &Out, uint8_t Level, std::function<void()> Fail, TBZipWriterOptions Options = {});
  ~TACRBZipStreamWriter() override;

  int32_t Read(void *, int32_t) override { return 0; }
  int32_t Write(const void *Buffer, int32_t Count) override;
  // Only the position itself may be asked for or sought to; anything else fails.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override;

  // Compresses what is left and ends the stream (nothing at all when no byte was written);
  // the compressed bytes written to Out.
  int64_t Finish();

  // Pieces held at most at any time (filling, waiting, compressing or compressed, not yet
  // written), and the pieces compressed.
  int32_t PeakPiecesHeld() const;
  int32_t PiecesCompressed() const;

private:
  struct TState;
  std::unique_ptr<TState> F;
};

// The compressors (each with several MB of work rooms) that every writer of the process shares:
// at most ACRBZipCompressorLimit() at once, by default as many as the CPUs the process may use
// and at most 3, so that what compression holds does not grow with the CPUs. A piece waits for
// one while all are in use. Setting 0 goes back to the default; returns the one set before
// (tests and benchmarks).
int32_t ACRBZipCompressorLimit();
int32_t ACRSetBZipCompressorLimit(int32_t Limit);
// The most compressors there have been at once since the limit was last set.
int32_t ACRBZipCompressorsPeak();

// CPU time (nanoseconds, every thread) spent so far in bzip2 compression by the writers.
int64_t ACRBZipWriterCompressNs();
