#include "dbengine/core/compress/ACRBZipWriter.h"
#include "dbengine/core/compress/ACRBZipEncode.h"
#include "dbengine/core/compress/ACRBZipPieces.h"

#include <bzlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "dbengine/core/compress/ACRBZipBlocks.h"
#include "dbengine/core/rooms/ACRWorkers.h"

namespace {

std::atomic<int64_t> CompressNs{0};

int64_t ThreadNs() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// The compressor's work areas (libbz2's allocation hooks) come from the heap and are kept for
// the thread's next piece.
struct THeapMemory {
  static void *Get(std::size_t Size, std::size_t &Held) {
    Held = Size;
    return std::malloc(Size);
  }
  static void Put(void *Data, std::size_t) { std::free(Data); }
};
using TBZipArena = TBZipWorkArena<THeapMemory>;

// A compressor: the block encoder for pieces of one block, libbz2 for the rest.
struct TCompressor {
  TBZipBlockEncoder Encoder;
  TBZipArena Arena;
};

// The compressors of every writer of the process, at most ACRBZipCompressorLimit() at once
// however many writers and workers there are: each holds several MB of work rooms once it has
// compressed a block, so the memory of compression is bounded for the process, not per worker.
// A piece is compressed with one taken for it (waiting while all are in use) and given back;
// idle ones keep their rooms for the next piece, and go when the last writer ends.
class TCompressorPool {
public:
  std::unique_ptr<TCompressor> Take() {
    std::unique_lock<std::mutex> g(Lock);
    Given.wait(g, [&] { return !Idle.empty() || Made < Limit(); });
    if (!Idle.empty()) {
      std::unique_ptr<TCompressor> c = std::move(Idle.back());
      Idle.pop_back();
      return c;
    }
    Peak = std::max(Peak, ++Made);
    g.unlock();
    try {
      return std::make_unique<TCompressor>();
    } catch (...) {
      Forget();
      throw;
    }
  }
  void Give(std::unique_ptr<TCompressor> C) {
    {
      std::lock_guard<std::mutex> g(Lock);
      Idle.push_back(std::move(C));
    }
    Given.notify_one();
  }
  void WriterStarted() {
    std::lock_guard<std::mutex> g(Lock);
    ++Writers;
  }
  // The last writer gone: the idle compressors and their rooms go too.
  void WriterEnded() {
    std::vector<std::unique_ptr<TCompressor>> gone;
    {
      std::lock_guard<std::mutex> g(Lock);
      if (--Writers > 0) return;
      Made -= static_cast<int32_t>(Idle.size());
      gone.swap(Idle);
    }
    Given.notify_all();
  }
  int32_t Limit() const {
    const int32_t set = LimitSet.load();
    return set > 0 ? set : std::min<int32_t>(ACRWorkers(8), 3);
  }
  int32_t PeakMade() {
    std::lock_guard<std::mutex> g(Lock);
    return Peak;
  }
  // Sets the limit (0: the default) and counts the peak from the compressors there are now.
  int32_t SetLimit(int32_t Value) {
    std::lock_guard<std::mutex> g(Lock);
    Peak = Made;
    return LimitSet.exchange(Value);
  }

private:
  std::atomic<int32_t> LimitSet{0};
  void Forget() {
    {
      std::lock_guard<std::mutex> g(Lock);
      --Made;
    }
    Given.notify_one();
  }
  std::mutex Lock;
  std::condition_variable Given;
  std::vector<std::unique_ptr<TCompressor>> Idle;
  int32_t Made = 0, Writers = 0, Peak = 0;
};

TCompressorPool &Compressors() {
  static TCompressorPool Pool;
  return Pool;
}

// The compressed form of a piece: room for the bound, not cleared (only what is written is used).
struct TPacked {
  std::unique_ptr<uint8_t[]> Data;
  std::size_t Capacity = 0, Size = 0;
};

// Compresses N bytes at In as one stream into Out, with a compressor of the pool; false when it
// fails.
bool CompressPiece(uint8_t Level, const uint8_t *In, std::size_t N, TPacked &Out) {
  const int64_t t0 = ThreadNs();
  bool ok = false;
  try {
    struct TTaken {
      std::unique_ptr<TCompressor> C = Compressors().Take();
      ~TTaken() { Compressors().Give(std::move(C)); }
    } taken;
    TCompressor &With = *taken.C;
    // libbz2's bound: 1% more and 600 bytes.
    const std::size_t bound = N + N / 100 + 600;
    if (Out.Capacity < bound) {
      Out.Data.reset(new uint8_t[bound]);
      Out.Capacity = bound;
    }
    Out.Size = With.Encoder.Encode(Level, In, N, Out.Data.get(), Out.Capacity);
    ok = Out.Size > 0;
    bz_stream b{};
    b.bzalloc = &TBZipArena::Alloc;
    b.bzfree = &TBZipArena::Free;
    b.opaque = &With.Arena;
    // What the encoder does not take (more than one block, a block it cannot sort) goes to libbz2.
    if (!ok && BZ2_bzCompressInit(&b, Level, 0, 0) == BZ_OK) {
      b.next_in = const_cast<char *>(reinterpret_cast<const char *>(In));
      b.avail_in = static_cast<unsigned>(N);
      b.next_out = reinterpret_cast<char *>(Out.Data.get());
      b.avail_out = static_cast<unsigned>(Out.Capacity);
      ok = BZ2_bzCompress(&b, BZ_FINISH) == BZ_STREAM_END;
      Out.Size = ok ? Out.Capacity - b.avail_out : 0;
      BZ2_bzCompressEnd(&b);
    }
  } catch (const std::bad_alloc &) {
    ok = false;
  }
  CompressNs += ThreadNs() - t0;
  return ok;
}

enum class TPieceState { Waiting, Working, Done };

struct TPiece {
  std::vector<uint8_t> In;
  TPacked Out;
  TPieceState State = TPieceState::Waiting;
  bool Ok = false;
};

} // namespace

struct TACRBZipStreamWriter::TState {
  TStream *Out = nullptr;
  uint8_t Level = 6;
  std::function<void()> Fail;
  int32_t Workers = 1;
  std::size_t PieceSize = 0;
  TBZipStreamJoiner Joiner{[this](const uint8_t *P, std::size_t N) {
    if (Out->Write(P, static_cast<int32_t>(N)) != static_cast<int32_t>(N)) Failed();
    Written += static_cast<int64_t>(N);
  }};
  int64_t Written = 0, TotalIn = 0;
  bool Finished = false;

  // The piece being filled, and the pieces handed on, in order (under Lock).
  std::unique_ptr<TPiece> Filling;
  std::deque<std::unique_ptr<TPiece>> Pieces;
  // Buffers of pieces written out, for the next pieces.
  std::vector<std::unique_ptr<TPiece>> Spare;
  std::vector<std::thread> Threads;
  std::mutex Lock;
  std::condition_variable Changed;
  bool Stop = false;
  int32_t PeakHeld = 0, Compressed = 0;

  TState() { Compressors().WriterStarted(); }
  ~TState() {
    StopWorkers();
    Compressors().WriterEnded();
  }
  void StopWorkers() {
    {
      std::lock_guard<std::mutex> g(Lock);
      Stop = true;
    }
    Changed.notify_all();
    for (std::thread &t : Threads) t.join();
  }

  [[noreturn]] void Failed() {
    Fail();
    throw std::runtime_error("Cannot compress the stream");
  }

  void Work() {
    for (;;) {
      TPiece *p = nullptr;
      {
        std::unique_lock<std::mutex> g(Lock);
        Changed.wait(g, [&] {
          if (Stop) return true;
          for (auto &q : Pieces)
            if (q->State == TPieceState::Waiting) return true;
          return false;
        });
        if (Stop) return;
        for (auto &q : Pieces)
          if (q->State == TPieceState::Waiting) {
            p = q.get();
            break;
          }
        p->State = TPieceState::Working;
      }
      const bool ok = CompressPiece(Level, p->In.data(), p->In.size(), p->Out);
      {
        std::lock_guard<std::mutex> g(Lock);
        p->Ok = ok;
        p->State = TPieceState::Done;
      }
      Changed.notify_all();
    }
  }

  void NoteHeld() {
    const auto held = static_cast<int32_t>(Pieces.size() + (Filling && !Filling->In.empty() ? 1 : 0));
    PeakHeld = std::max(PeakHeld, held);
  }

  std::unique_ptr<TPiece> NewPiece() {
    std::unique_ptr<TPiece> p;
    if (!Spare.empty()) {
      p = std::move(Spare.back());
      Spare.pop_back();
      p->In.clear();
      p->Out.Size = 0;
      p->State = TPieceState::Waiting;
      p->Ok = false;
    } else {
      p = std::make_unique<TPiece>();
      p->In.reserve(PieceSize);
    }
    return p;
  }

  // Adds the blocks of N bytes at In, compressed on this thread; a piece whose blocks cannot
  // be told apart for certain (a block magic inside a block's data, by chance) goes in halves.
  void AddCompressed(const uint8_t *In, std::size_t N, const TPacked &Packed, bool Ok) {
    if (Ok && Joiner.Add(Packed.Data.get(), Packed.Size)) {
      ++Compressed;
      return;
    }
    if (N < 2) Failed();
    TPacked half;
    const std::size_t first = N / 2;
    AddCompressed(In, first, half, CompressPiece(Level, In, first, half));
    AddCompressed(In + first, N - first, half, CompressPiece(Level, In + first, N - first, half));
  }

  // Writes out the pieces at the front, in order: those compressed already, and then, while
  // more than Keep are held, the front one once it is.
  void WriteFront(std::size_t Keep) {
    for (;;) {
      std::unique_ptr<TPiece> p;
      {
        std::unique_lock<std::mutex> g(Lock);
        if (Pieces.empty()) return;
        if (Pieces.size() > Keep) Changed.wait(g, [&] { return Pieces.front()->State == TPieceState::Done; });
        else if (Pieces.front()->State != TPieceState::Done) return;
        p = std::move(Pieces.front());
        Pieces.pop_front();
      }
      AddCompressed(p->In.data(), p->In.size(), p->Out, p->Ok);
      Spare.push_back(std::move(p));
    }
  }

  // Hands the filled piece on: queued for the workers once fewer than Workers pieces are held;
  // compressed here with one worker, and when the last piece is the only one (no worker started).
  // The workers take the last piece of a longer stream too: one compressor's work areas fewer.
  void Submit(bool Last) {
    if (!Filling || Filling->In.empty()) return;
    NoteHeld();
    std::unique_ptr<TPiece> p = std::move(Filling);
    if (Workers <= 1 || (Last && Threads.empty())) {
      p->Ok = CompressPiece(Level, p->In.data(), p->In.size(), p->Out);
      WriteFront(0);
      AddCompressed(p->In.data(), p->In.size(), p->Out, p->Ok);
      Spare.push_back(std::move(p));
      return;
    }
    WriteFront(static_cast<std::size_t>(Workers - 1));
    if (Threads.empty())
      for (int32_t k = 0; k < Workers; ++k) Threads.emplace_back([this] { Work(); });
    {
      std::lock_guard<std::mutex> g(Lock);
      Pieces.push_back(std::move(p));
    }
    Changed.notify_all();
  }
};

TACRBZipStreamWriter::TACRBZipStreamWriter(TStream &Out, uint8_t Level, std::function<void()> Fail,
                                           TBZipWriterOptions Options)
    : F(std::make_unique<TState>()) {
  F->Fail = std::move(Fail);
  if (Level < 1 || Level > 9) F->Failed();
  F->Out = &Out;
  F->Level = Level;
  F->Workers = Options.Workers > 0 ? Options.Workers : Compressors().Limit();
  F->PieceSize = static_cast<std::size_t>(Options.PieceSize > 0 ? std::min<int32_t>(Options.PieceSize, 64 << 20)
                                                                : int32_t{Level} * 79000);
}

TACRBZipStreamWriter::~TACRBZipStreamWriter() = default;

int32_t TACRBZipStreamWriter::Write(const void *Buffer, int32_t Count) {
  if (Count <= 0 || F->Finished) return 0;
  const auto *p = static_cast<const uint8_t *>(Buffer);
  std::size_t left = static_cast<std::size_t>(Count);
  while (left > 0) {
    if (!F->Filling) F->Filling = F->NewPiece();
    std::vector<uint8_t> &in = F->Filling->In;
    const std::size_t n = std::min(left, F->PieceSize - in.size());
    in.insert(in.end(), p, p + n);
    p += n;
    left -= n;
    if (in.size() == F->PieceSize) F->Submit(false);
  }
  F->TotalIn += Count;
  return Count;
}

int64_t TACRBZipStreamWriter::Seek(int64_t Offset, TSeekOrigin Origin) {
  if ((Origin == soBeginning && Offset == F->TotalIn) || (Origin != soBeginning && Offset == 0)) return F->TotalIn;
  F->Failed();
}

int64_t TACRBZipStreamWriter::Size() { return F->TotalIn; }

int64_t TACRBZipStreamWriter::Finish() {
  if (F->Finished) return F->Written;
  F->Submit(true);
  F->WriteFront(0);
  F->Finished = true;
  F->Joiner.End();
  return F->Written;
}

int32_t TACRBZipStreamWriter::PeakPiecesHeld() const { return F->PeakHeld; }

int32_t TACRBZipStreamWriter::PiecesCompressed() const { return F->Compressed; }

int64_t ACRBZipWriterCompressNs() { return CompressNs.load(); }

int32_t ACRSetBZipCompressorLimit(int32_t Limit) { return Compressors().SetLimit(Limit); }

int32_t ACRBZipCompressorLimit() { return Compressors().Limit(); }

int32_t ACRBZipCompressorsPeak() { return Compressors().PeakMade(); }
