#include "dbengine/core/ACRBZipWriter.h"
#include "dbengine/core/ACRBZipEncode.h"
#include "dbengine/core/ACRBZipPieces.h"

#include <bzlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "dbengine/core/ACRBZipBlocks.h"
#include "dbengine/core/ACRCompression.h"
#include "dbengine/core/ACRExcept.h"

int32_t ACRWorkersFor(const cpu_set_t &Allowed, int32_t Max) {
  return std::clamp<int32_t>(CPU_COUNT(&Allowed), 1, std::max<int32_t>(Max, 1));
}

namespace {

cpu_set_t AllowedCpus() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) return allowed;
  const auto n = static_cast<int>(std::min<unsigned>(std::max(std::thread::hardware_concurrency(), 1u), CPU_SETSIZE));
  for (int c = 0; c < n; ++c) CPU_SET(c, &allowed);
  return allowed;
}

} // namespace

int32_t ACRWorkers(int32_t Max) { return ACRWorkersFor(AllowedCpus(), Max); }

namespace {

// A shared mapping of kept pieces: its blocks follow its header one after another; it is
// unmapped when it is no longer the one being filled and its last block is freed.
struct TPieceMapping {
  std::size_t Bytes = 0, Used = 0;
  int64_t Live = 0;
};
constexpr std::size_t PieceMappingBytes = std::size_t{4} << 20, PieceHead = 16;
std::mutex PieceLock;
TPieceMapping *PieceFilling = nullptr; // under PieceLock, as are the mappings' counts
int64_t PieceMappingsMade = 0, PieceMappingsLive = 0;

void *MapBytes(std::size_t Bytes) {
  void *p = ::mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return p;
}

// A mapping of Bytes (a multiple of 2 MB) starting on a 2 MB boundary, asked for as huge pages:
// one fault per 2 MB written instead of 512, which a virtual machine makes far cheaper.
void *MapHugeBytes(std::size_t Bytes) {
  constexpr std::size_t Huge = std::size_t{2} << 20;
  auto *p = static_cast<uint8_t *>(MapBytes(Bytes + Huge));
  const auto at = reinterpret_cast<uintptr_t>(p);
  auto *aligned = reinterpret_cast<uint8_t *>((at + Huge - 1) / Huge * Huge);
  if (aligned > p) ::munmap(p, static_cast<std::size_t>(aligned - p));
  const std::size_t tail = static_cast<std::size_t>(p + Bytes + Huge - (aligned + Bytes));
  if (tail > 0) ::munmap(aligned + Bytes, tail);
  ::madvise(aligned, Bytes, MADV_HUGEPAGE);
  return aligned;
}

} // namespace

TBZipRoom::~TBZipRoom() {
  if (FData) ::munmap(FData, FBytes);
}

void *TBZipRoom::Reserve(std::size_t Bytes) {
  if (Bytes <= FBytes) return FData;
  if (FData) ::munmap(FData, FBytes);
  FData = nullptr;
  FBytes = 0;
  // A quarter more, in whole MB: blocks a little larger than the last do not map a new room
  // (every page of which would be faulted in again); pages never touched cost nothing.
  constexpr std::size_t MB = std::size_t{1} << 20;
  const std::size_t bytes = (std::max<std::size_t>(Bytes, 1) + Bytes / 4 + MB - 1) / MB * MB;
  FData = MapBytes(bytes);
  FBytes = bytes;
  return FData;
}

void *ACRMapPieceBlock(std::size_t Bytes) {
  if (Bytes == 0) Bytes = 1;
  // Blocks start at a multiple of 16 after a header naming their mapping (nullptr: their own).
  const std::size_t need = (Bytes + PieceHead + 15) / 16 * 16;
  if (need > PieceMappingBytes / 4) {
    auto *p = static_cast<uint8_t *>(MapBytes(Bytes + PieceHead));
    *reinterpret_cast<TPieceMapping **>(p) = nullptr;
    return p + PieceHead;
  }
  std::lock_guard<std::mutex> g(PieceLock);
  if (!PieceFilling || PieceFilling->Used + need > PieceFilling->Bytes) {
    // The one filled before stays until its blocks are freed.
    PieceFilling = new (MapHugeBytes(PieceMappingBytes))
        TPieceMapping{PieceMappingBytes, (sizeof(TPieceMapping) + 15) / 16 * 16, 0};
    ++PieceMappingsMade;
    ++PieceMappingsLive;
  }
  uint8_t *p = reinterpret_cast<uint8_t *>(PieceFilling) + PieceFilling->Used;
  PieceFilling->Used += need;
  ++PieceFilling->Live;
  *reinterpret_cast<TPieceMapping **>(p) = PieceFilling;
  return p + PieceHead;
}

void ACRUnmapPieceBlock(void *P, std::size_t Bytes) {
  if (!P) return;
  uint8_t *head = static_cast<uint8_t *>(P) - PieceHead;
  TPieceMapping *m = *reinterpret_cast<TPieceMapping **>(head);
  if (!m) {
    ::munmap(head, (Bytes == 0 ? 1 : Bytes) + PieceHead);
    return;
  }
  std::lock_guard<std::mutex> g(PieceLock);
  if (--m->Live > 0) return;
  if (m == PieceFilling) PieceFilling = nullptr;
  const std::size_t bytes = m->Bytes;
  m->~TPieceMapping();
  ::munmap(m, bytes);
  --PieceMappingsLive;
}

int64_t ACRPieceMappingsMade() {
  std::lock_guard<std::mutex> g(PieceLock);
  return PieceMappingsMade;
}

int64_t ACRPieceMappingsLive() {
  std::lock_guard<std::mutex> g(PieceLock);
  return PieceMappingsLive;
}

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

// A thread's compressor: the block encoder for pieces of one block, libbz2 for the rest.
struct TCompressor {
  TBZipBlockEncoder Encoder;
  TBZipArena Arena;
};

// The compressed form of a piece: room for the bound, not cleared (only what is written is used).
struct TPacked {
  std::unique_ptr<uint8_t[]> Data;
  std::size_t Capacity = 0, Size = 0;
};

// Compresses N bytes at In as one stream into Out; false when it fails.
bool CompressPiece(uint8_t Level, const uint8_t *In, std::size_t N, TPacked &Out, TCompressor &With) {
  const int64_t t0 = ThreadNs();
  bool ok = false;
  try {
    const auto bound = static_cast<std::size_t>(CompressBufferBound(caBZip, static_cast<int32_t>(N)));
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
  int32_t Workers = 1;
  std::size_t PieceSize = 0;
  std::vector<TBZipPiece> *Keep = nullptr;
  std::vector<int64_t> *KeepSizes = nullptr;
  TBZipStreamJoiner Joiner{[this](const uint8_t *P, std::size_t N) {
    if (Keep) return; // the joiner only checks the pieces kept
    WriteStreamChecked(P, static_cast<int32_t>(N), *Out, 10156);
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
  // The compressor of the pieces compressed on the writing thread.
  TCompressor Compressor;

  ~TState() {
    {
      std::lock_guard<std::mutex> g(Lock);
      Stop = true;
    }
    Changed.notify_all();
    for (std::thread &t : Threads) t.join();
  }

  void Work() {
    TCompressor compressor;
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
      const bool ok = CompressPiece(Level, p->In.data(), p->In.size(), p->Out, compressor);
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
      if (Keep) Keep->emplace_back(Packed.Data.get(), Packed.Data.get() + Packed.Size);
      if (Keep && KeepSizes) KeepSizes->push_back(static_cast<int64_t>(N));
      ++Compressed;
      return;
    }
    if (N < 2) RaiseACRFmt(10156, {int(caBZip), int(Level)}, "Cannot compress table body. Algorithm = %d, Mode = %d");
    TPacked half;
    const std::size_t first = N / 2;
    AddCompressed(In, first, half, CompressPiece(Level, In, first, half, Compressor));
    AddCompressed(In + first, N - first, half, CompressPiece(Level, In + first, N - first, half, Compressor));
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
      p->Ok = CompressPiece(Level, p->In.data(), p->In.size(), p->Out, Compressor);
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

TACRBZipStreamWriter::TACRBZipStreamWriter(TStream &Out, uint8_t Level, TBZipWriterOptions Options)
    : F(std::make_unique<TState>()) {
  if (Level < 1 || Level > 9)
    RaiseACRFmt(10156, {int(caBZip), int(Level)}, "Cannot compress table body. Algorithm = %d, Mode = %d");
  F->Out = &Out;
  F->Keep = Options.KeepPieces;
  F->KeepSizes = Options.KeepPieceSizes;
  F->Level = Level;
  F->Workers = Options.Workers > 0 ? Options.Workers : ACRWorkers(8);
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
  RaiseACRFmt(10155, {Offset}, "Cannot seek in a compressing stream to %d");
}

int64_t TACRBZipStreamWriter::Size() { return F->TotalIn; }

void TACRBZipStreamWriter::EndPiece() {
  if (!F->Finished) F->Submit(false);
}

int64_t TACRBZipStreamWriter::Finish() {
  if (F->Finished) return F->Written;
  F->Submit(true);
  F->WriteFront(0);
  F->Finished = true;
  F->Joiner.End();
  return F->Written;
}

bool TACRBZipStreamWriter::AppendStreams(std::vector<TBZipPiece> &Streams, int64_t RawSize) {
  if (F->Finished || F->Keep || Streams.empty() || RawSize <= 0) return false;
  for (const TBZipPiece &s : Streams)
    if (s.size() < 4 || s[3] != '0' + F->Level) return false;
  F->Submit(true);
  F->WriteFront(0);
  for (std::size_t i = 0; i < Streams.size(); ++i)
    if (!F->Joiner.Add(Streams[i].data(), Streams[i].size())) {
      if (i == 0) return false;
      // Part of them joined already: the stream cannot be finished rightly.
      RaiseACRFmt(10156, {int(caBZip), int(F->Level)}, "Cannot compress table body. Algorithm = %d, Mode = %d");
    } else {
      TBZipPiece().swap(Streams[i]); // freed, not only emptied
    }
  F->TotalIn += RawSize;
  return true;
}

int32_t TACRBZipStreamWriter::PeakPiecesHeld() const { return F->PeakHeld; }

int32_t TACRBZipStreamWriter::PiecesCompressed() const { return F->Compressed; }

int64_t ACRBZipWriterCompressNs() { return CompressNs.load(); }
