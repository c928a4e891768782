#pragma once
// Writing one bzip2 stream as its bytes come, compressed on several threads: the bytes are cut
// into pieces, each piece is compressed as a stream of its own by a worker, and the pieces'
// blocks are joined in order into one stream (TBZipStreamJoiner) written to the output as soon
// as the pieces before them are. Only a few pieces are ever held, never the whole input. Also
// the number of worker threads for such work: the CPUs the process may run on.
#include <sched.h>
#include <sys/mman.h>

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "platform/rtl/Streams.h"

// Workers for work that splits well over Allowed's CPUs: their count, at least 1 and at most Max.
int32_t ACRWorkersFor(const cpu_set_t &Allowed, int32_t Max);
// ACRWorkersFor the CPUs this thread may run on (its affinity; the processors online when that
// cannot be read).
int32_t ACRWorkers(int32_t Max);

// Blocks for compressed pieces kept a while and freed on another thread, outside the C heap
// (freed blocks of a thread's heap stay resident until the heap's top shrinks): small blocks are
// laid one after another in shared mappings of a few MB, each unmapped once every block in it is
// freed; large ones have a mapping of their own. Unmapping costs the process's other CPUs a TLB
// flush each time, so one per shared mapping rather than one per piece.
void *ACRMapPieceBlock(std::size_t Bytes);
void ACRUnmapPieceBlock(void *P, std::size_t Bytes);
// The shared mappings made so far and those still mapped (tests).
int64_t ACRPieceMappingsMade();
int64_t ACRPieceMappingsLive();

template <class T>
struct TACRMappedAllocator {
  using value_type = T;
  TACRMappedAllocator() = default;
  template <class U>
  TACRMappedAllocator(const TACRMappedAllocator<U> &) {}
  T *allocate(std::size_t N) { return static_cast<T *>(ACRMapPieceBlock(N * sizeof(T))); }
  void deallocate(T *P, std::size_t N) { ACRUnmapPieceBlock(P, N * sizeof(T)); }
  template <class U>
  bool operator==(const TACRMappedAllocator<U> &) const {
    return true;
  }
};
// A compressed piece kept by a writer (a whole bzip2 stream).
using TBZipPiece = std::vector<uint8_t, TACRMappedAllocator<uint8_t>>;

struct TBZipWriterOptions {
  int32_t Workers = 0; // 0: ACRWorkers(8)
  // Bytes of input per piece; 0: Level x 79,000, which one block always holds (the first
  // stage of bzip2 makes at most 5 bytes of 4), so the stream has the blocks of one compressor
  // that ends a block every piece.
  int32_t PieceSize = 0;
  // When set, each compressed piece (a whole stream of its own, its blocks certain) is kept here
  // in order instead of being joined into Out, which gets nothing; AppendStreams joins them into
  // another writer's stream later.
  std::vector<TBZipPiece> *KeepPieces = nullptr;
  // With KeepPieces: the input bytes of each piece kept, in the same order.
  std::vector<int64_t> *KeepPieceSizes = nullptr;
};

// A write-only stream: what is written goes to Out as one bzip2 stream of block size Level
// (1 to 9; another raises). Its position is the bytes written; it cannot move elsewhere.
// Finish must be called to end the stream; without it, nothing more goes to Out.
class TACRBZipStreamWriter : public TStream {
public:
  TACRBZipStreamWriter(TStream &Out, uint8_t Level, TBZipWriterOptions Options = {});
  ~TACRBZipStreamWriter() override;

  int32_t Read(void *, int32_t) override { return 0; }
  int32_t Write(const void *Buffer, int32_t Count) override;
  // Only the position itself may be asked for or sought to; anything else raises.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override;

  // Ends the piece being filled (handed on to be compressed): the next byte starts a new piece,
  // so that what is written from here on is kept in pieces of its own.
  void EndPiece();

  // Compresses what is left and ends the stream (nothing at all when no byte was written);
  // the compressed bytes written to Out. Raises when a piece cannot be compressed.
  int64_t Finish();

  // Adds whole bzip2 streams of this block size (the pieces a writer kept), made apart from
  // RawSize bytes, as if those bytes were written now: what was written before is compressed
  // first and the streams' blocks follow it in order, each stream freed once it is added. False,
  // with nothing of them added or freed, when one is not exactly one stream of this block size
  // with certain block starts; the caller then writes the bytes themselves.
  bool AppendStreams(std::vector<TBZipPiece> &Streams, int64_t RawSize);

  // Pieces held at most at any time (filling, waiting, compressing or compressed, not yet
  // written), and the pieces compressed.
  int32_t PeakPiecesHeld() const;
  int32_t PiecesCompressed() const;

private:
  struct TState;
  std::unique_ptr<TState> F;
};

// CPU time (nanoseconds, every thread) spent so far in bzip2 compression by the writers.
int64_t ACRBZipWriterCompressNs();
