#include "dbengine/core/compress/ACRBZipChain.h"

#include "dbengine/core/compress/ACRBZipBlocks.h"
#include "dbengine/core/compress/ACRBZipPieces.h"
#include "dbengine/core/rooms/ACRRooms.h"
#include "dbengine/core/rooms/ACRWorkers.h"

#include <bzlib.h>

#include <algorithm>
#include <cstdint>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

bool BZipStreamStartsAt(const uint8_t *P, int64_t Left) {
  static constexpr uint8_t BlockMagic[6] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
  return Left >= 10 && P[0] == 'B' && P[1] == 'Z' && P[2] == 'h' && P[3] >= '1' && P[3] <= '9' &&
         std::memcmp(P + 4, BlockMagic, 6) == 0;
}

// ---- TACRBZipChainReader ------------------------------------------------------------------------

namespace {

// A piece of decoded output in a room of its own (ACRMapRoom, ChunkFlags), given back as soon
// as it has been read.
constexpr unsigned ChunkFlags = rfHuge | rfPopulate;
struct TChunk {
  uint8_t *Data = nullptr;
  std::size_t Mapped = 0, Used = 0;
};

enum class TPieceState { Waiting, Decoding, Done, Failed };

// The decoder's work areas (libbz2's allocation hooks) are mapped once a thread, the large one
// in huge pages: the heap gives them back to the system between runs and when the thread ends,
// so that each run wrote new small pages. Whole pages: the room past a block's (its last part
// below 2 MB in small pages) is never written.
struct TDecodeMemory {
  static constexpr unsigned Flags = rfHuge | rfPopulate | rfTailInPages;
  static void *Get(std::size_t Size, std::size_t &Held) {
    Held = Size;
    return ACRMapRoom(Size, Flags);
  }
  static void Put(void *Data, std::size_t Held) { ACRFreeRoom(Data, Held, Flags); }
};
using TDecodeArena = TBZipWorkArena<TDecodeMemory>;

// What a worker decodes: one bzip2 stream of the chain, or a run of blocks of one stream
// (decoded as a stream of its own); its compressed bytes and, once decoded, its output.
struct TPiece {
  std::size_t Begin = 0, End = 0;
  bool IsRun = false;
  TBZipBlockRun Run;
  std::vector<TChunk> Out;
  TPieceState State = TPieceState::Waiting;
};

} // namespace

struct TACRBZipChainReader::TState {
  TACRPageBuffer In;
  int64_t Expected = 0;
  std::function<void()> Fail;
  TBZipChainOptions Options;
  int32_t Ahead = 1;

  std::vector<TPiece> Pieces;
  // Blocks of one stream decoded as one piece: 4 blocks of 900 KB at most give pieces of a few
  // MB, enough to keep the workers busy and the window small.
  static constexpr int32_t BlocksPerRun = 4;
  // The stream's block size digit (its first bytes go back to the system once read).
  uint8_t Level = '9';
  std::vector<std::thread> Threads;
  int32_t Workers = 0; // threads started
  std::mutex Lock;
  std::condition_variable Changed;
  std::size_t NextToDecode = 0; // under Lock
  std::size_t Current = 0;      // the piece being read; under Lock when changed
  std::atomic<bool> Stop{false};

  std::size_t ChunkAt = 0, ByteAt = 0; // the reading place within the current piece
  int64_t Pos = 0;
  bool Verified = false; // nothing follows the Expected bytes

  // From the first piece that did not decode whole on, the reading thread decodes alone.
  bool Sequential = false;
  bool SeqStarted = false;
  std::size_t SeqNext = 0; // where the next stream would start
  std::vector<TChunk> SeqOut;
  std::size_t SeqChunk = 0, SeqAt = 0;
  TDecodeArena SeqArena; // the reading thread's work areas

  // Mapped chunks (in use or kept free) and their most at any time.
  std::atomic<int64_t> Held{0}, PeakHeld{0}, Mapped{0};
  std::mutex PoolLock;
  std::vector<TChunk> Pool;
  // Output of every piece decoded so far, against Expected (a chain that decodes to more is
  // not read further in pieces).
  std::atomic<int64_t> Budget{0};

  ~TState() {
    StopWorkers();
    for (TPiece &p : Pieces)
      for (TChunk &c : p.Out) Unmap(c);
    for (TChunk &c : SeqOut) Unmap(c);
    for (TChunk &c : Pool) Free(c);
  }

  [[noreturn]] void Failed() {
    if (Fail) Fail();
    throw std::runtime_error("Cannot decompress the body");
  }

  // Chunks are taken from the ones kept free before new pages are mapped: mapping and
  // unmapping each piece of output costs page faults and, with several threads, the other
  // cores' address caches, and pages written for the first time cost far more than pages
  // written again.
  bool Map(TChunk &C, std::size_t Bytes) {
    const std::size_t mapped = ACRRoomBytes(Bytes, ChunkFlags);
    {
      std::lock_guard<std::mutex> g(PoolLock);
      if (!Pool.empty() && Pool.back().Mapped == mapped) {
        C = Pool.back();
        Pool.pop_back();
        C.Used = 0;
        FM_ROOMS_UNPOISON(C.Data, C.Mapped);
        return true;
      }
    }
    C.Data = ACRMapRoom(mapped, ChunkFlags);
    if (!C.Data) return false;
    ++Mapped;
    C.Mapped = mapped;
    C.Used = 0;
    const int64_t now = Held += static_cast<int64_t>(mapped);
    for (int64_t peak = PeakHeld.load(); now > peak && !PeakHeld.compare_exchange_weak(peak, now);) {
    }
    return true;
  }

  // While pieces are decoded side by side, a chunk read through is kept for the output still
  // to come (the decoded bytes not yet counted against Expected): the chunks of the reader's
  // window go round instead of new pages for every piece, and none is kept that no output will
  // fill. The reading thread decoding alone holds a whole stream's output at once and gives it
  // back as it is read. Watched (ACRRoomsWatched), a kept chunk is poisoned until it is taken.
  void Unmap(TChunk &C) {
    if (!C.Data) return;
    {
      std::lock_guard<std::mutex> g(PoolLock);
      if (!Sequential && static_cast<int64_t>((Pool.size() + 1) * C.Mapped) <= Expected - Budget.load()) {
        FM_ROOMS_POISON(C.Data, C.Mapped);
        Pool.push_back(C);
        C = TChunk{};
        return;
      }
    }
    Free(C);
  }

  void Free(TChunk &C) {
    ACRFreeRoom(C.Data, C.Mapped, ChunkFlags);
    Held -= static_cast<int64_t>(C.Mapped);
    C = TChunk{};
  }

  // Decodes the stream at Begin (its bytes end by Limit) into Out, at most Cap bytes: true when
  // the stream ended (its checksums held), with End the offset behind it. Budget, when given,
  // counts the output of every stream decoded so far against Expected.
  bool DecodeStream(std::size_t Begin, std::size_t Limit, int64_t Cap, std::vector<TChunk> &Out, std::size_t &End,
                    std::atomic<int64_t> *Budget, TDecodeArena &Arena) {
    std::size_t used = 0;
    const bool ended = DecodeBytes(In.Data() + Begin, Limit - Begin, Cap, Out, used, Budget, Arena);
    End = Begin + used;
    return ended;
  }

  // DecodeStream on the Size bytes at Data; Used: the bytes of the stream.
  bool DecodeBytes(const uint8_t *Data, std::size_t Size, int64_t Cap, std::vector<TChunk> &Out, std::size_t &Used,
                   std::atomic<int64_t> *Budget, TDecodeArena &Arena) {
    bz_stream b{};
    b.bzalloc = &TDecodeArena::Alloc;
    b.bzfree = &TDecodeArena::Free;
    b.opaque = &Arena;
    if (BZ2_bzDecompressInit(&b, 0, 0) != BZ_OK) return false;
    b.next_in = const_cast<char *>(reinterpret_cast<const char *>(Data));
    b.avail_in = static_cast<unsigned>(Size);
    int64_t total = 0;
    bool ended = false;
    const auto chunkSize = static_cast<std::size_t>(Options.ChunkSize);
    while (!Stop) {
      TChunk c;
      if (!Map(c, chunkSize)) break;
      b.next_out = reinterpret_cast<char *>(c.Data);
      b.avail_out = static_cast<unsigned>(chunkSize);
      const int rc = BZ2_bzDecompress(&b);
      c.Used = chunkSize - b.avail_out;
      total += static_cast<int64_t>(c.Used);
      if (c.Used > 0) Out.push_back(c);
      else Unmap(c);
      if (total > Cap || (Budget && (*Budget += static_cast<int64_t>(c.Used)) > Expected)) break;
      if (rc == BZ_STREAM_END) {
        ended = true;
        Used = static_cast<std::size_t>(reinterpret_cast<const uint8_t *>(b.next_in) - Data);
        break;
      }
      if (rc != BZ_OK || b.avail_out != 0) break; // damaged, or the input ended inside the stream
    }
    BZ2_bzDecompressEnd(&b);
    return ended;
  }

  // A piece decodes whole when it is exactly one stream and the chain so far is not longer
  // than Expected. A run of blocks is wrapped as a stream of its own first: the decoder checks
  // each block's CRC and the run's.
  bool DecodePiece(TPiece &P, TDecodeArena &Arena) {
    std::size_t end = 0;
    if (!P.IsRun) return DecodeStream(P.Begin, P.End, Expected, P.Out, end, &Budget, Arena) && end == P.End;
    const std::vector<uint8_t> run = BZipRunAsStream(In.Data(), In.Size(), P.Run, Level);
    return DecodeBytes(run.data(), run.size(), Expected, P.Out, end, &Budget, Arena) && end == run.size();
  }

  void Work() {
    TDecodeArena arena;
    for (;;) {
      std::size_t i;
      {
        std::unique_lock<std::mutex> g(Lock);
        Changed.wait(g, [&] { return Stop || NextToDecode >= Pieces.size() || NextToDecode <= Current + Ahead; });
        if (Stop || NextToDecode >= Pieces.size()) return;
        i = NextToDecode++;
        Pieces[i].State = TPieceState::Decoding;
      }
      bool ok = false;
      try {
        ok = DecodePiece(Pieces[i], arena);
      } catch (...) {
        ok = false;
      }
      {
        std::lock_guard<std::mutex> g(Lock);
        Pieces[i].State = ok ? TPieceState::Done : TPieceState::Failed;
      }
      Changed.notify_all();
    }
  }

  void StopWorkers() {
    {
      std::lock_guard<std::mutex> g(Lock);
      Stop = true;
    }
    Changed.notify_all();
    for (std::thread &t : Threads) t.join();
    Threads.clear();
    Stop = false; // no worker is left; the reading thread may decode
  }

  void Start() {
    const std::size_t n = In.Size();
    std::vector<std::size_t> starts;
    if (BZipStreamStartsAt(In.Data(), static_cast<int64_t>(n))) {
      // A stream start is "BZh", the digit and the first block's magic: the places of the
      // magic's first byte (memchr, far quicker over tens of MB than a substring search) are
      // checked whole.
      static constexpr uint8_t BlockMagic[6] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
      starts.push_back(0);
      for (std::size_t p = 5; p + 6 <= n;) {
        const void *hit = std::memchr(In.Data() + p, BlockMagic[0], n - 5 - p);
        if (!hit) break;
        const auto at = static_cast<std::size_t>(static_cast<const uint8_t *>(hit) - In.Data());
        if (std::memcmp(In.Data() + at, BlockMagic, sizeof BlockMagic) == 0 &&
            BZipStreamStartsAt(In.Data() + at - 4, static_cast<int64_t>(n - at + 4)))
          starts.push_back(at - 4);
        p = at + 1;
      }
    }
    if (starts.size() < 2) {
      // One stream that fills the input: runs of its blocks, when their starts are certain (a
      // block magic can stand anywhere in the bits, and inside a block's data by chance).
      const std::vector<TBZipBlockRun> runs =
          starts.empty() ? std::vector<TBZipBlockRun>{} : SplitBZipStream(In.Data(), n, BlocksPerRun);
      if (runs.size() < 2) {
        // One stream (or none that looks like one): the reading thread decodes it.
        Pieces.resize(1);
        Pieces[0].End = n;
        Sequential = true;
        return;
      }
      Level = In.Data()[3];
      Pieces.resize(runs.size());
      for (std::size_t i = 0; i < runs.size(); ++i) {
        Pieces[i].IsRun = true;
        Pieces[i].Run = runs[i];
        Pieces[i].Begin = static_cast<std::size_t>(runs[i].BitBegin / 8);
        Pieces[i].End = i + 1 < runs.size() ? static_cast<std::size_t>(runs[i].BitEnd / 8) : n;
      }
    } else {
      Pieces.resize(starts.size());
      for (std::size_t i = 0; i < starts.size(); ++i) {
        Pieces[i].Begin = starts[i];
        Pieces[i].End = i + 1 < starts.size() ? starts[i + 1] : n;
      }
    }
    int32_t workers = Options.Workers;
    if (workers <= 0) workers = ACRWorkers(8);
    workers = static_cast<int32_t>(std::min<std::size_t>(static_cast<std::size_t>(workers), Pieces.size()));
    Ahead = Options.Ahead > 0 ? Options.Ahead : workers;
    Workers = workers;
    Threads.reserve(static_cast<std::size_t>(workers));
    for (int32_t k = 0; k < workers; ++k) Threads.emplace_back([this] { Work(); });
  }

  // The reading thread takes over from the current piece, which did not decode whole. The runs
  // of a stream are its blocks for certain (their CRCs fold to the stream's), and blocks decode
  // alone as they do in their stream: a run that does not decode is damage the single decoder
  // meets as well (or output beyond Expected).
  void BecomeSequential() {
    StopWorkers();
    for (std::size_t i = Current; i < Pieces.size(); ++i)
      for (TChunk &c : Pieces[i].Out) Unmap(c);
    if (Pieces[Current].IsRun) Failed();
    Sequential = true;
  }

  // Up to Max (> 0) bytes at the reading place Chunk, At of Out, giving back the chunks passed;
  // 0 when Out has been read through.
  std::size_t FromChunks(std::vector<TChunk> &Out, std::size_t &Chunk, std::size_t &At, const uint8_t *&P,
                         std::size_t Max) {
    for (; Chunk < Out.size(); ++Chunk, At = 0) {
      TChunk &c = Out[Chunk];
      if (At < c.Used) {
        P = c.Data + At;
        return std::min(Max, c.Used - At);
      }
      Unmap(c);
    }
    return 0;
  }

  // Up to Max bytes of decoded output at the reading place; 0 when the output has ended.
  std::size_t Next(const uint8_t *&P, std::size_t Max) {
    for (;;) {
      if (Sequential) return SequentialNext(P, Max);
      if (Current >= Pieces.size()) return 0;
      TPiece &pc = Pieces[Current];
      {
        std::unique_lock<std::mutex> g(Lock);
        Changed.wait(g, [&] { return pc.State == TPieceState::Done || pc.State == TPieceState::Failed; });
      }
      if (pc.State == TPieceState::Failed) {
        BecomeSequential();
        continue;
      }
      if (const std::size_t n = FromChunks(pc.Out, ChunkAt, ByteAt, P, Max)) return n;
      // The piece has been read through: its compressed bytes go, the next one may start.
      In.ReleaseBefore(pc.End);
      {
        std::lock_guard<std::mutex> g(Lock);
        ++Current;
      }
      ChunkAt = ByteAt = 0;
      Changed.notify_all();
    }
  }

  // From the current piece on, stream after stream as the single decoder goes: each stream is
  // decoded whole (its checksums checked) before any of its bytes are read.
  std::size_t SequentialNext(const uint8_t *&P, std::size_t Max) {
    for (;;) {
      if (const std::size_t n = FromChunks(SeqOut, SeqChunk, SeqAt, P, Max)) return n;
      SeqOut.clear();
      SeqChunk = 0;
      if (!SeqStarted) {
        SeqStarted = true;
        SeqNext = Pieces[Current].Begin;
      } else {
        // Another stream right after the previous one belongs to the body; anything else is
        // left alone.
        In.ReleaseBefore(SeqNext);
        if (!BZipStreamStartsAt(In.Data() + SeqNext, static_cast<int64_t>(In.Size() - SeqNext))) return 0;
      }
      std::size_t end = 0;
      if (!DecodeStream(SeqNext, In.Size(), Expected - Pos, SeqOut, end, nullptr, SeqArena)) Failed();
      SeqNext = end;
    }
  }

  void Skip(std::size_t N) {
    if (Sequential) SeqAt += N;
    else ByteAt += N;
    Pos += static_cast<int64_t>(N);
  }

  // Reads and drops up to Target; then (at Expected) makes sure that nothing follows.
  void SkipTo(int64_t Target) {
    while (Pos < Target) {
      const uint8_t *p = nullptr;
      const std::size_t n = Next(p, static_cast<std::size_t>(Target - Pos));
      if (n == 0) Failed(); // fewer bytes than Expected
      Skip(n);
    }
    if (Pos >= Expected && !Verified) {
      const uint8_t *p = nullptr;
      if (Next(p, 1) != 0) Failed(); // more bytes than Expected
      Verified = true;
      StopWorkers();
    }
  }
};

TACRBZipChainReader::TACRBZipChainReader(TACRPageBuffer Compressed, int64_t Expected, std::function<void()> Fail,
                                         TBZipChainOptions Options)
    : F(std::make_unique<TState>()) {
  F->In = std::move(Compressed);
  F->Expected = Expected;
  F->Fail = std::move(Fail);
  if (Options.ChunkSize <= 0) Options.ChunkSize = 2 << 20;
  Options.ChunkSize = static_cast<int32_t>(ACRRoomBytes(static_cast<std::size_t>(Options.ChunkSize), rfTailInPages));
  F->Options = Options;
  F->Start();
}

TACRBZipChainReader::~TACRBZipChainReader() = default;

int32_t TACRBZipChainReader::Read(void *Buffer, int32_t Count) {
  auto *out = static_cast<uint8_t *>(Buffer);
  int32_t done = 0;
  while (done < Count) {
    if (F->Pos >= F->Expected) {
      F->SkipTo(F->Expected);
      break;
    }
    const uint8_t *p = nullptr;
    const std::size_t n = F->Next(p, static_cast<std::size_t>(std::min<int64_t>(Count - done, F->Expected - F->Pos)));
    if (n == 0) F->Failed(); // fewer bytes than Expected
    std::memcpy(out + done, p, n);
    F->Skip(n);
    done += static_cast<int32_t>(n);
  }
  return done;
}

int64_t TACRBZipChainReader::Seek(int64_t Offset, TSeekOrigin Origin) {
  const int64_t target = Origin == soBeginning ? Offset : Origin == soCurrent ? F->Pos + Offset : F->Expected + Offset;
  if (target > F->Pos) F->SkipTo(std::min(target, F->Expected));
  return F->Pos;
}

int64_t TACRBZipChainReader::Size() { return F->Expected; }

void TACRBZipChainReader::Finish() { F->SkipTo(F->Expected); }

int64_t TACRBZipChainReader::PeakHeldBytes() const { return F->PeakHeld; }

int64_t TACRBZipChainReader::HeldCompressedBytes() const {
  return static_cast<int64_t>(F->In.Size() - std::min(F->In.Size(), F->In.Released()));
}

int32_t TACRBZipChainReader::StreamCount() const { return static_cast<int32_t>(F->Pieces.size()); }

int64_t TACRBZipChainReader::ChunksMapped() const { return F->Mapped; }

int32_t TACRBZipChainReader::Workers() const { return static_cast<int32_t>(F->Workers); }
