// PPM block compressor (algorithm 3 of the engine's block compression).
//
// Prediction by partial matching, variant G: contexts of order 0..MaxOrder with information
// inheritance, binary (one-symbol) contexts with an adaptive escape table, secondary escape
// estimation (SEE) for contexts with masked symbols, a unit sub-allocator inside one model
// block and a carry-less range coder. The model is rebuilt from scratch when its memory runs
// out. Every call owns its own model object and memory block, so calls may run concurrently.
//
// All links inside the model block are 32-bit offsets from the block start and every field is
// read and written through memcpy, so the layout is exactly the 12-byte units (6-byte states,
// 12-byte contexts) the memory accounting, and with it the restart points, depends on: the
// coded form is the same on every machine.
#include "dbengine/core/compress/ACRPPM.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

// The model block is a room (ACRMapRoom): watched (ACRRoomsWatched), a read or write past its
// size is reported.
#include "dbengine/core/rooms/ACRRooms.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

constexpr uint32_t kUnitSize = 12;
constexpr unsigned kNumIndexes = 38;
constexpr unsigned kMaxFreq = 124;
constexpr unsigned kIntBits = 7;
constexpr unsigned kPeriodBits = 7;
constexpr unsigned kTotBits = kIntBits + kPeriodBits;
constexpr unsigned kInterval = 1u << kIntBits;
constexpr unsigned kBinScale = 1u << kTotBits;
constexpr uint32_t kTop = 1u << 24;
constexpr uint32_t kBot = 1u << 15;
constexpr unsigned kVariant = 'G' - 'A';
constexpr unsigned kMaxOrderLimit = 16;
// Reads past the end of the compressed input yield zero bytes; a valid stream needs none, so
// a few are tolerated and more mean damage.
constexpr unsigned kMaxReadsPastEnd = 8;
// From this many uncompressed bytes on, the model block is asked for in huge pages and
// faulted in ahead by a filler thread; with a model of kBigModelMB or more, huge pages already
// from kMidData on. A big model spreads even a short input over megabytes of its block, and
// faulting those in small pages costs more than zeroing whole huge pages; a small model or a
// tiny input touches too little for it to pay.
constexpr int32_t kBigData = 1 << 20;
constexpr int32_t kMidData = 32 << 10;
constexpr unsigned kBigModelMB = 16;
// Most streams PPMDecompressBuffers decodes in turn.
constexpr int32_t kMaxTogether = 8;

// Initial binary escape estimates by table column (previous-success flag + suffix map). The
// even columns (no previous success) rise with the suffix's symbol count; the order is part of
// the coded form.
constexpr uint16_t kInitBinEsc[16] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x5FFB, 0x5545, 0x63D1, 0x5D9D,
                                      0x64A1, 0x5ABC, 0x6632, 0x6051, 0x68F6, 0x549B, 0x6BCA, 0x3AB0};
constexpr uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

inline uint16_t Rd16(const uint8_t *p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline uint32_t Rd32(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Wr16(uint8_t *p, unsigned v) {
  uint16_t x = static_cast<uint16_t>(v);
  std::memcpy(p, &x, 2);
}
inline void Wr32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }

// A symbol's state: 6 bytes, two per unit. Byte members only, so it may overlay any unit.
struct State {
  uint8_t Symbol;
  uint8_t Freq;
  uint8_t Succ[4]; // successor: offset of a context (possibly a placeholder), or 0
};
static_assert(sizeof(State) == 6, "state must be 6 bytes");

inline uint32_t Successor(const State *s) { return Rd32(s->Succ); }
inline void SetSuccessor(State *s, uint32_t v) { Wr32(s->Succ, v); }

// Context fields: NumStats u16 @0, SummFreq u16 @2, Stats u32 @4, Suffix u32 @8;
// a one-symbol context (and a placeholder) keeps its state at @2 instead of SummFreq and Stats.
//
// The hot steps read the block through a local copy of this view: stores into the block are
// byte stores, so the compiler must assume that each may change any member of the model
// object, the block pointer among them, and would reload them after every store.
struct Block {
  uint8_t *B = nullptr;
  uint8_t *P(uint32_t off) const { return B + off; }
  unsigned NumStats(uint32_t c) const { return Rd16(B + c); }
  void SetNumStats(uint32_t c, unsigned v) const { Wr16(B + c, v); }
  unsigned SummFreq(uint32_t c) const { return Rd16(B + c + 2); }
  void SetSummFreq(uint32_t c, unsigned v) const { Wr16(B + c + 2, v); }
  uint32_t StatsRef(uint32_t c) const { return Rd32(B + c + 4); }
  void SetStats(uint32_t c, uint32_t v) const { Wr32(B + c + 4, v); }
  State *Stats(uint32_t c) const { return reinterpret_cast<State *>(B + StatsRef(c)); }
  uint32_t Suffix(uint32_t c) const { return Rd32(B + c + 8); }
  void SetSuffix(uint32_t c, uint32_t v) const { Wr32(B + c + 8, v); }
  State *OneState(uint32_t c) const { return reinterpret_cast<State *>(B + c + 2); }
  // Asks for the cache line at a model offset ahead of its use: the model's walks are reads
  // from far parts of a big block, and this lets several of them be under way at once.
  void Prefetch(uint32_t off) const { __builtin_prefetch(B + off); }
};

// The decoder's range coder, a local of the decoding loop so that it stays in registers
// across the model's byte stores. Reads past the end of the input yield zero bytes; more
// than a few, or an empty range, mark the stream as damaged.
struct RangeDecoder {
  uint32_t Low = 0, Range = 0xFFFFFFFFu, Code = 0;
  const uint8_t *In;
  size_t InPos = 0, InSize;
  unsigned PastEnd = 0;
  bool Failed = false;

  uint8_t NextByte() {
    if (InPos < InSize) [[likely]]
      return In[InPos++];
    if (++PastEnd > kMaxReadsPastEnd) Failed = true;
    return 0;
  }
  // Scales the range to the total; the count of the coded value within it is
  // (Code - Low) / Range.
  void Scale(uint32_t total) {
    Range /= total;
    if (Range == 0) [[unlikely]] {
      Failed = true;
      Range = 1;
    }
  }
  void ScaleBin() {
    Range >>= kTotBits;
    if (Range == 0) [[unlikely]] {
      Failed = true;
      Range = 1;
    }
  }
  uint32_t Count() const { return (Code - Low) / Range; }
  // Whether the count lies below hi, without the division.
  bool CountBelow(uint32_t hi) const { return Code - Low < static_cast<uint64_t>(hi) * Range; }
  void Take(uint32_t start, uint32_t size) {
    Low += start * Range;
    Range *= size;
  }
  void Normalize() {
    for (;;) {
      if ((Low ^ (Low + Range)) >= kTop) {
        if (Range >= kBot) [[likely]]
          break;
        Range = (0u - Low) & (kBot - 1);
      }
      if (Range == 0 || Failed) {
        Failed = true;
        Range = kBot;
        break;
      }
      Code = (Code << 8) | NextByte();
      Range <<= 8;
      Low <<= 8;
    }
  }
};

// Table shared by every call: units per size class and its inverse.
struct UnitTables {
  uint8_t Indx2Units[kNumIndexes];
  uint8_t Units2Indx[128];
  uint8_t NS2Indx[256];   // SEE row by (unmasked symbols - 1)
  uint8_t NS2BSIndx[256]; // binary column by (suffix symbols - 1)
  UnitTables() {
    unsigned i, k;
    for (i = 0, k = 1; i < 4; i++, k += 1) Indx2Units[i] = static_cast<uint8_t>(k);
    for (k++; i < 8; i++, k += 2) Indx2Units[i] = static_cast<uint8_t>(k);
    for (k++; i < 12; i++, k += 3) Indx2Units[i] = static_cast<uint8_t>(k);
    for (k++; i < kNumIndexes; i++, k += 4) Indx2Units[i] = static_cast<uint8_t>(k);
    for (k = 0, i = 0; k < 128; k++) {
      i += (Indx2Units[i] < k + 1);
      Units2Indx[k] = static_cast<uint8_t>(i);
    }
    for (unsigned n = 0; n < 256; n++) {
      unsigned r;
      if (n < 4) r = n;
      else if (n < 12) r = n / 2 + 2;
      else if (n < 44) r = n / 4 + 5;
      else r = (n - 44) / 8 + 16;
      NS2Indx[n] = static_cast<uint8_t>(r);
      unsigned b;
      if (n < 6) b = 2 * n;
      else if (n < 50) b = 12;
      else b = 14;
      NS2BSIndx[n] = static_cast<uint8_t>(b);
    }
  }
};
const UnitTables kTab;

inline unsigned I2U(unsigned indx) { return kTab.Indx2Units[indx]; }
inline unsigned U2I(unsigned nu) { return kTab.Units2Indx[nu - 1]; }
inline uint32_t U2B(unsigned nu) { return nu * kUnitSize; }

struct See {
  uint16_t Summ;
  uint8_t Shift;
  uint8_t Count;
  void Init(unsigned v) {
    Shift = kPeriodBits - 4;
    Summ = static_cast<uint16_t>(v << Shift);
    Count = 3;
  }
  // The escape estimate: the mean of the sum, kept to 10 bits, at least 1.
  unsigned Mean() {
    unsigned r = Summ >> Shift;
    Summ = static_cast<uint16_t>(Summ - r);
    r &= 0x3FF;
    return r + (r == 0);
  }
  void Update() {
    if (Shift < kPeriodBits && --Count == 0) {
      Summ = static_cast<uint16_t>(Summ + Summ);
      Count = static_cast<uint8_t>(3 << Shift++);
    }
  }
};

// The model, its memory block and the coder state of one call.
//
// Memory block: one null unit at offset 0, then the heap of Size / 12 units. The low
// kHeldBackUnits units are held back; above them is the free gap up to the top of the heap.
// State arrays and contexts are both cut from the low end of the gap, in the order they are
// asked for, so that what the model builds at one time lies together (the coder comes back to
// it together); the gap shrinks by the same units wherever they are cut, so when memory runs
// out does not depend on it. When the gap is used up, the held-back units are handed out once
// as free blocks of 128 units; after that a request is served from its size class or by
// splitting a larger free block. Free blocks are never merged. When nothing can be had, the
// model restarts.
//
// A successor is always a context reference. A context with no symbols is a placeholder for
// a context not yet built: it stands for the position after a coded symbol, and once the next
// symbol is coded it keeps that symbol and what followed it (the next placeholder, or the
// context the coder went on in) in its in-place state. Placeholders become real contexts, with
// the kept symbol as their first state, when the model comes back to them; one that the coder
// enters at the top order is itself turned into that context.
// The model reaches its block through the view it extends; the hot steps take a local copy.
class Model : Block {
public:
  ~Model() {
    StopFiller();
    FreeBlock();
  }

  // dataBytes: how many bytes the call codes. A call that spreads over megabytes of the block
  // asks for it in huge pages (fewer page faults and TLB misses on the model's scattered
  // reads), and from kBigData on its pages are also faulted in ahead of the model on another
  // thread; a small call keeps small pages, so only the few pages it touches are zeroed.
  bool Start(unsigned memoryMB, unsigned maxOrder, int32_t dataBytes) {
    Size = static_cast<uint32_t>(memoryMB) << 20;
    MaxOrder = maxOrder;
    const bool huge = dataBytes >= kBigData || (dataBytes >= kMidData && memoryMB >= kBigModelMB);
    if (!AllocBlock(static_cast<size_t>(Size) + kUnitSize, huge)) return false;
    B = Mem;
    InitEsc = 0;
    Restart();
    if (dataBytes >= kBigData) StartFiller();
    return true;
  }

  int32_t Encode(const uint8_t *in, int32_t n, uint8_t *out, int32_t cap);
  int32_t Decode(const uint8_t *in, int32_t n, uint8_t *out, int32_t outSize);
  // One symbol of a stream decoded in turn with others (see Interleaved below): 0 while it
  // goes on, 1 at its regular end, -1 when it fails.
  int Step(struct Interleaved &job);

private:
  // The model block comes zero-filled from the system; pages are zeroed as they are touched.
  bool AllocBlock(size_t bytes, bool huge) {
    MemFlags = huge ? unsigned{rfHuge} : 0u;
    MemBytes = bytes;
    Mem = ACRMapRoom(bytes, MemFlags);
    return Mem != nullptr;
  }
  void FreeBlock() { ACRFreeRoom(Mem, MemBytes, MemFlags); }
  size_t MemBytes = 0;
  unsigned MemFlags = 0;

  // The system zeroes each page of the block when it is first touched, which takes a tenth
  // of a big call's time. A filler thread faults the pages in (without writing to them) a
  // few megabytes ahead of the highest offset the model has reached, as the coding loops
  // publish it, so that the coding thread rarely waits for a zeroed page. Where the system
  // cannot populate pages this way, or no thread can be had, the coder faults them itself.
  static constexpr size_t kFillChunk = size_t{2} << 20;
  static constexpr uint32_t kFillAhead = 8u << 20;
  std::thread Filler;
  std::atomic<bool> FillerStop{false};
  std::atomic<uint32_t> Reach{0};
  void StartFiller() {
    const size_t end = static_cast<size_t>(Size) + kUnitSize;
    Reach.store(LoUnit, std::memory_order_relaxed);
    try {
      Filler = std::thread([this, end] {
        for (size_t at = 0; at < end && !FillerStop.load(std::memory_order_relaxed);) {
          if (at > Reach.load(std::memory_order_relaxed) + size_t{kFillAhead}) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
          }
          if (madvise(Mem + at, std::min(kFillChunk, end - at), MADV_POPULATE_WRITE) != 0) return;
          at += kFillChunk;
        }
      });
    } catch (const std::system_error &) {
    }
  }
  void StopFiller() {
    FillerStop.store(true, std::memory_order_relaxed);
    if (Filler.joinable()) Filler.join();
  }
  void PublishReach() { Reach.store(LoUnit, std::memory_order_relaxed); }

  // --- memory block ------------------------------------------------------------------------
  static constexpr uint32_t kHeldBackUnits = 128 * 128;
  uint8_t *Mem = nullptr;
  uint32_t Size = 0;
  uint32_t FreeList[kNumIndexes];
  uint32_t HeapStart = 0, LoUnit = 0, HiUnit = 0;
  bool HeldBackGiven = false;

  // --- model -------------------------------------------------------------------------------
  unsigned MaxOrder = 0;
  uint32_t MinContext = 0, MaxContext = 0;
  uint32_t Cell = 0; // the placeholder that receives the next coded symbol
  State *FoundState = nullptr;
  int OrderFall = 0;
  unsigned InitEsc = 0, PrevSuccess = 0, NumMasked = 0;
  uint8_t EscCount = 1;
  uint8_t CharMask[256];
  uint16_t BinSumm[128][16];
  See SEE2Cont[43][8];
  See DummySee;

  // --- range encoder (the decoder's is a local of Decode) ----------------------------------
  uint32_t Low = 0, Range = 0;
  uint8_t *Out = nullptr;
  size_t OutPos = 0, OutCap = 0;
  bool Failed = false;

  Block Blk() const { return Block{B}; }

  // --- sub-allocator -----------------------------------------------------------------------
  // A free block's first 4 bytes link its size class's list.
  void InsertNode(uint32_t node, unsigned indx) {
    Wr32(P(node), FreeList[indx]);
    FreeList[indx] = node;
  }
  uint32_t RemoveNode(unsigned indx) {
    uint32_t node = FreeList[indx];
    FreeList[indx] = Rd32(P(node));
    return node;
  }
  void SplitBlock(uint32_t ptr, unsigned oldIndx, unsigned newIndx) {
    unsigned nu = I2U(oldIndx) - I2U(newIndx);
    uint32_t p = ptr + U2B(I2U(newIndx));
    unsigned i = U2I(nu);
    if (I2U(i) != nu) {
      unsigned k = I2U(--i);
      InsertNode(p, i);
      p += U2B(k);
      nu -= k;
    }
    InsertNode(p, U2I(nu));
  }
  uint32_t AllocUnitsRare(unsigned indx) {
    if (!HeldBackGiven) {
      HeldBackGiven = true;
      for (uint32_t i = 0; i < kHeldBackUnits / 128; i++) InsertNode(HeapStart + U2B(128) * i, kNumIndexes - 1);
      if (FreeList[indx]) return RemoveNode(indx);
    }
    unsigned i = indx;
    do {
      if (++i == kNumIndexes) return 0;
    } while (!FreeList[i]);
    uint32_t r = RemoveNode(i);
    SplitBlock(r, i, indx);
    return r;
  }
  uint32_t AllocUnits(unsigned indx) {
    if (FreeList[indx]) return RemoveNode(indx);
    uint32_t bytes = U2B(I2U(indx));
    if (bytes <= HiUnit - LoUnit) {
      uint32_t r = LoUnit;
      LoUnit += bytes;
      return r;
    }
    return AllocUnitsRare(indx);
  }
  uint32_t AllocContext() {
    if (HiUnit != LoUnit) {
      uint32_t r = LoUnit;
      LoUnit += kUnitSize;
      return r;
    }
    return AllocUnits(0);
  }
  uint32_t ExpandUnits(uint32_t old, unsigned oldNU) {
    unsigned i0 = U2I(oldNU), i1 = U2I(oldNU + 1);
    if (i0 == i1) return old;
    uint32_t ptr = AllocUnits(i1);
    if (ptr) {
      std::memcpy(P(ptr), P(old), U2B(oldNU));
      InsertNode(old, i0);
    }
    return ptr;
  }
  uint32_t ShrinkUnits(uint32_t old, unsigned oldNU, unsigned newNU) {
    unsigned i0 = U2I(oldNU), i1 = U2I(newNU);
    if (i0 == i1) return old;
    if (FreeList[i1]) {
      uint32_t ptr = RemoveNode(i1);
      std::memcpy(P(ptr), P(old), U2B(newNU));
      InsertNode(old, i0);
      return ptr;
    }
    SplitBlock(old, i0, i1);
    return old;
  }
  // A placeholder: no symbols, nothing kept yet.
  uint32_t NewPlaceholder() {
    uint32_t c = AllocContext();
    if (c) {
      SetNumStats(c, 0);
      OneState(c)->Symbol = 0;
      OneState(c)->Freq = 0;
      SetSuccessor(OneState(c), 0);
      SetSuffix(c, 0);
    }
    return c;
  }

  // --- model -------------------------------------------------------------------------------
  void Restart();
  void Rescale();
  uint32_t CreateSuccessors(bool skip, State *p1);
  void UpdateModel();
  See *MakeEscFreq2(unsigned diff, unsigned &escFreq);
  uint16_t &BinProb(uint32_t mc) {
    // Frequencies of one-symbol contexts stay at 128 or below; the clamp only guards the table.
    unsigned freq = OneState(mc)->Freq;
    unsigned row = freq > 128 ? 127 : (freq ? freq - 1 : 0);
    return BinSumm[row][PrevSuccess + kTab.NS2BSIndx[NumStats(Suffix(mc)) - 1]];
  }
  void Update1(State *p) {
    uint32_t mc = MinContext;
    FoundState = p;
    p->Freq = static_cast<uint8_t>(p->Freq + 4);
    SetSummFreq(mc, SummFreq(mc) + 4);
    if (p[0].Freq > p[-1].Freq) {
      std::swap(p[0], p[-1]);
      FoundState = --p;
      if (p->Freq > kMaxFreq) Rescale();
    }
  }
  void Update2(State *p) {
    uint32_t mc = MinContext;
    FoundState = p;
    p->Freq = static_cast<uint8_t>(p->Freq + 4);
    SetSummFreq(mc, SummFreq(mc) + 4);
    if (p->Freq > kMaxFreq) Rescale();
    EscCount++;
  }
  // After a symbol: at the top order, move straight into a successor that is already built;
  // otherwise update the model.
  void NextContext() {
    uint32_t succ = Successor(FoundState);
    if (OrderFall == 0) {
      if (const unsigned ns = NumStats(succ); ns != 0) {
        // What the next step reads first: the symbol list, or the suffix of a binary context.
        Blk().Prefetch(ns != 1 ? StatsRef(succ) : Suffix(succ));
        MinContext = MaxContext = succ;
        return;
      }
    }
    UpdateModel();
    if (EscCount == 0) {
      EscCount = 1;
      std::memset(CharMask, 0, sizeof(CharMask));
    }
  }

  // --- coding steps --------------------------------------------------------------------------
  void EncodeBinSymbol(int symbol);
  void EncodeSymbol1(int symbol);
  void EncodeSymbol2(int symbol);
  // Each returns the found symbol's state, or null for an escape.
  [[gnu::always_inline]] State *DecodeBinSymbol(RangeDecoder &rc, Block m, uint32_t mc);
  [[gnu::always_inline]] State *DecodeSymbol1(RangeDecoder &rc, Block m, uint32_t mc);
  [[gnu::always_inline]] State *DecodeSymbol2(RangeDecoder &rc, Block m, uint32_t mc);
  // The next symbol's state, escapes included; null at the end of the stream.
  [[gnu::always_inline]] State *DecodeNext(RangeDecoder &rc, Block m);

  void EncRange(uint32_t start, uint32_t size, uint32_t total) {
    Range /= total;
    Low += start * Range;
    Range *= size;
  }
  void EncBin(uint32_t start, uint32_t size) {
    Range >>= kTotBits;
    Low += start * Range;
    Range *= size;
  }
  void EncNormalize() {
    for (;;) {
      if ((Low ^ (Low + Range)) >= kTop) {
        if (Range >= kBot) break;
        Range = (0u - Low) & (kBot - 1);
      }
      if (Range == 0) {
        Failed = true;
        Range = kBot;
        break;
      }
      if (OutPos < OutCap) Out[OutPos++] = static_cast<uint8_t>(Low >> 24);
      else Failed = true;
      Range <<= 8;
      Low <<= 8;
    }
  }
};

// Order-0 context with every symbol; from its symbol 0 a chain of one-symbol contexts for
// symbol 0 up to order MaxOrder - 1, whose symbol leads to an empty placeholder of the
// maximum order that receives the first coded symbol. Coding starts in the chain's context of
// order MaxOrder - 1.
void Model::Restart() {
  std::memset(CharMask, 0, sizeof(CharMask));
  EscCount = 1;
  std::memset(FreeList, 0, sizeof(FreeList));
  HeapStart = kUnitSize;
  LoUnit = HeapStart + U2B(kHeldBackUnits);
  HiUnit = HeapStart + U2B(Size / kUnitSize);
  HeldBackGiven = false;

  uint32_t root = AllocContext();
  SetSuffix(root, 0);
  SetNumStats(root, 256);
  SetSummFreq(root, 256 + 1);
  uint32_t stats = AllocUnits(U2I(256 / 2));
  SetStats(root, stats);
  State *s = Stats(root);
  for (unsigned i = 0; i < 256; i++) {
    s[i].Symbol = static_cast<uint8_t>(i);
    s[i].Freq = 1;
    SetSuccessor(&s[i], 0);
  }
  State *p = &s[0];
  uint32_t ctx = root;
  for (unsigned order = 1; order < MaxOrder; order++) {
    uint32_t c = AllocContext();
    SetNumStats(c, 1);
    State *one = OneState(c);
    one->Symbol = 0;
    one->Freq = 1;
    SetSuffix(c, ctx);
    SetSuccessor(p, c);
    p = one;
    ctx = c;
  }
  Cell = NewPlaceholder();
  SetSuffix(Cell, ctx);
  SetSuccessor(p, Cell);
  MinContext = MaxContext = ctx;
  OrderFall = 1;
  FoundState = &s[0];
  PrevSuccess = 0;

  for (unsigned i = 0; i < 128; i++)
    for (unsigned k = 0; k < 16; k++) BinSumm[i][k] = static_cast<uint16_t>(kBinScale - kInitBinEsc[k] / (i + 2));
  for (unsigned i = 0; i < 43; i++)
    for (unsigned k = 0; k < 8; k++) SEE2Cont[i][k].Init(4 * i + 10);
  DummySee.Shift = kPeriodBits;
  DummySee.Summ = 0;
  DummySee.Count = 64;
}

void Model::Rescale() {
  uint32_t mc = MinContext;
  uint32_t statsRef = StatsRef(mc);
  State *stats = Stats(mc);
  State *s = FoundState;
  {
    State tmp = *s;
    for (; s != stats; s--) s[0] = s[-1];
    *s = tmp;
  }
  int escFreq = static_cast<int>(SummFreq(mc)) - s->Freq;
  s->Freq = static_cast<uint8_t>(s->Freq + 4);
  unsigned adder = (OrderFall != 0);
  s->Freq = static_cast<uint8_t>((s->Freq + adder) >> 1);
  unsigned sumFreq = s->Freq;
  unsigned numStats = NumStats(mc);
  unsigned i = numStats - 1;
  do {
    escFreq -= (++s)->Freq;
    s->Freq = static_cast<uint8_t>((s->Freq + adder) >> 1);
    sumFreq += s->Freq;
    if (s[0].Freq > s[-1].Freq) {
      State *s1 = s;
      State tmp = *s1;
      do s1[0] = s1[-1];
      while (--s1 != stats && tmp.Freq > s1[-1].Freq);
      *s1 = tmp;
    }
  } while (--i);
  if (s->Freq == 0) {
    do {
      i++;
    } while ((--s)->Freq == 0);
    escFreq += static_cast<int>(i);
    SetNumStats(mc, numStats - i);
    if (numStats - i == 1) {
      State tmp = *stats;
      do {
        tmp.Freq = static_cast<uint8_t>(tmp.Freq - (tmp.Freq >> 1));
        escFreq >>= 1;
      } while (escFreq > 1);
      InsertNode(statsRef, U2I((numStats + 1) >> 1));
      *(FoundState = OneState(mc)) = tmp;
      return;
    }
    unsigned n0 = (numStats + 1) >> 1, n1 = (numStats - i + 1) >> 1;
    if (n0 != n1) SetStats(mc, ShrinkUnits(statsRef, n0, n1));
  }
  SetSummFreq(mc, sumFreq + static_cast<unsigned>(escFreq - (escFreq >> 1)));
  FoundState = Stats(mc);
}

// Builds the contexts one order above the found symbol's suffix chain, as far as its states
// still lead to the same placeholder; the placeholder's kept symbol becomes their first state.
// p1, when set, is the found symbol's state in the first suffix (already located).
uint32_t Model::CreateSuccessors(bool skip, State *p1) {
  const Block m = Blk();
  State *const found = FoundState;
  uint32_t pc = MinContext;
  const uint32_t upBranch = Successor(found);
  const uint8_t sym = found->Symbol;
  State *ps[kMaxOrderLimit + 1];
  unsigned n = 0;
  if (!skip) ps[n++] = found;
  bool first = true;
  for (uint32_t next; (next = m.Suffix(pc)) != 0;) {
    pc = next;
    // The next suffix is read while this one's symbol is looked for.
    m.Prefetch(m.Suffix(pc));
    State *p;
    if (first && p1) {
      p = p1;
    } else if (m.NumStats(pc) != 1) {
      p = m.Stats(pc);
      while (p->Symbol != sym) p++;
    } else {
      p = m.OneState(pc);
    }
    first = false;
    const uint32_t succ = Successor(p);
    if (succ != upBranch) {
      pc = succ;
      break;
    }
    ps[n++] = p;
  }
  if (n == 0) return pc;
  // Only a placeholder can be built on; a missing successor here would be a broken model, and
  // restarting is the safe answer that coder and decoder share.
  if (upBranch == 0) return 0;

  const uint8_t upSym = m.OneState(upBranch)->Symbol;
  const uint32_t upSucc = Successor(m.OneState(upBranch));
  unsigned upFreq;
  const unsigned pcStats = m.NumStats(pc);
  if (pcStats != 1) {
    // The kept symbol is in the suffix; the bounded search only guards the block.
    State *p = m.Stats(pc), *end = p + pcStats;
    while (p != end && p->Symbol != upSym) p++;
    if (p == end) {
      upFreq = 1;
    } else {
      unsigned cf = p->Freq - 1u;
      unsigned s0 = m.SummFreq(pc) - pcStats - cf;
      if (2 * cf <= s0) upFreq = 1 + (5 * cf > s0);
      else upFreq = 1 + (2 * cf + 3 * s0 - 1) / (s0 ? 2 * s0 : 1);
    }
  } else {
    upFreq = m.OneState(pc)->Freq;
  }
  // When the coder is (or is about to be) back at the top order, the placeholder itself
  // becomes the context the found symbol leads to.
  const bool inPlace = skip || OrderFall == 1;
  do {
    uint32_t c = inPlace && n == 1 ? upBranch : AllocContext();
    if (!c) return 0;
    m.SetNumStats(c, 1);
    State *one = m.OneState(c);
    one->Symbol = upSym;
    one->Freq = static_cast<uint8_t>(upFreq);
    SetSuccessor(one, upSucc);
    m.SetSuffix(c, pc);
    SetSuccessor(ps[--n], c);
    pc = c;
  } while (n);
  return pc;
}

void Model::UpdateModel() {
  const Block m = Blk();
  State *const found = FoundState;
  const uint32_t minCtx = MinContext;
  const State fs = *found;
  const unsigned fsFreq = fs.Freq;
  uint32_t fSucc = Successor(&fs);
  // The context the coder goes on in, and the suffix a successor build walks to next, are
  // read while the suffix learns the symbol.
  m.Prefetch(fSucc);
  State *p = nullptr;
  uint32_t pc = m.Suffix(minCtx);
  if (pc) m.Prefetch(m.Suffix(pc));

  // The suffix learns the symbol too (frequency step 2, capped at 7/8 of the rescale point).
  if (fsFreq < kMaxFreq / 4 && pc) {
    if (m.NumStats(pc) != 1) {
      p = m.Stats(pc);
      if (p->Symbol != fs.Symbol) {
        do {
          p++;
        } while (p->Symbol != fs.Symbol);
        if (p[0].Freq >= p[-1].Freq) {
          std::swap(p[0], p[-1]);
          p--;
        }
      }
      if (p->Freq < 7 * kMaxFreq / 8) {
        p->Freq = static_cast<uint8_t>(p->Freq + 2);
        m.SetSummFreq(pc, m.SummFreq(pc) + 2);
      }
    } else {
      p = m.OneState(pc);
      p->Freq = static_cast<uint8_t>(p->Freq + (p->Freq < 32));
    }
  }

  int orderFall = OrderFall;
  if (orderFall == 0) {
    uint32_t c = CreateSuccessors(true, p);
    if (!c) {
      Restart();
      return;
    }
    MinContext = MaxContext = c;
    SetSuccessor(found, c);
    return;
  }

  // The symbol goes into the placeholder handed out by the previous step. What follows it is
  // a new placeholder, unless the order climbs back to the top, where the found symbol's
  // successor context is the one to continue in.
  const bool fresh = !(fSucc && orderFall == 1);
  uint32_t successor = 0;
  if (fresh) {
    successor = NewPlaceholder();
    if (!successor) {
      Restart();
      return;
    }
  }
  const uint32_t filled = Cell;
  if (filled) {
    m.OneState(filled)->Symbol = fs.Symbol;
    SetSuccessor(m.OneState(filled), successor);
  }
  Cell = successor;

  if (fSucc) {
    if (m.NumStats(fSucc) == 0) {
      uint32_t c = CreateSuccessors(false, p);
      if (!c) {
        Restart();
        return;
      }
      fSucc = c;
    }
    OrderFall = --orderFall;
    if (orderFall == 0) {
      successor = fSucc;
      if (filled) SetSuccessor(m.OneState(filled), fSucc);
    }
  } else {
    SetSuccessor(found, successor);
    fSucc = minCtx;
  }

  const unsigned ns = m.NumStats(minCtx);
  const unsigned s0 = m.SummFreq(minCtx) - ns - (fsFreq - 1);
  const unsigned initEsc = InitEsc;
  for (pc = MaxContext; pc != minCtx; pc = m.Suffix(pc)) {
    unsigned ns1 = m.NumStats(pc);
    if (ns1 != 1) {
      if ((ns1 & 1) == 0) {
        uint32_t st = ExpandUnits(m.StatsRef(pc), ns1 >> 1);
        if (!st) {
          Restart();
          return;
        }
        m.SetStats(pc, st);
      }
      unsigned sf = m.SummFreq(pc);
      m.SetSummFreq(pc, sf + (2 * ns1 < ns) + 2 * ((4 * ns1 <= ns) & (sf <= 8 * ns1)));
    } else {
      uint32_t st = AllocUnits(0);
      if (!st) {
        Restart();
        return;
      }
      State *q = reinterpret_cast<State *>(m.P(st));
      *q = *m.OneState(pc);
      m.SetStats(pc, st);
      if (q->Freq < kMaxFreq / 4 - 1) q->Freq = static_cast<uint8_t>(q->Freq * 2);
      else q->Freq = kMaxFreq - 4;
      m.SetSummFreq(pc, q->Freq + initEsc + (ns > 3));
    }
    unsigned summ = m.SummFreq(pc);
    uint32_t cf = 2 * fsFreq * (summ + 6);
    uint32_t sf = s0 + summ;
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf) + (cf >= 4 * sf);
      m.SetSummFreq(pc, summ + 3);
    } else {
      cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
      m.SetSummFreq(pc, summ + cf);
    }
    State *q = m.Stats(pc) + ns1;
    SetSuccessor(q, successor);
    q->Symbol = fs.Symbol;
    q->Freq = static_cast<uint8_t>(cf);
    m.SetNumStats(pc, ns1 + 1);
  }
  MaxContext = MinContext = fSucc;
  // What the next step reads first: the symbol list, or the suffix of a binary context.
  m.Prefetch(m.NumStats(fSucc) != 1 ? m.StatsRef(fSucc) : m.Suffix(fSucc));
}

See *Model::MakeEscFreq2(unsigned diff, unsigned &escFreq) {
  uint32_t mc = MinContext;
  int ns = static_cast<int>(NumStats(mc));
  if (ns != 256) {
    int d = static_cast<int>(diff);
    See *see = &SEE2Cont[kTab.NS2Indx[diff - 1]][(d < static_cast<int>(NumStats(Suffix(mc))) - ns) +
                                                 2 * (static_cast<int>(SummFreq(mc)) < 11 * ns) +
                                                 4 * (static_cast<int>(NumMasked) > d)];
    escFreq = see->Mean();
    return see;
  }
  escFreq = 1;
  return &DummySee;
}

// --- encoder ---------------------------------------------------------------------------------

void Model::EncodeBinSymbol(int symbol) {
  State *rs = OneState(MinContext);
  uint16_t &bs = BinProb(MinContext);
  unsigned b = bs;
  if (rs->Symbol == symbol) {
    FoundState = rs;
    rs->Freq = static_cast<uint8_t>(rs->Freq + (rs->Freq < 128));
    EncBin(0, b);
    bs = static_cast<uint16_t>(b + kInterval - ((b + 32) >> 7));
    PrevSuccess = 1;
  } else {
    EncBin(b, kBinScale - b);
    bs = static_cast<uint16_t>(b - ((b + 32) >> 7));
    InitEsc = kExpEscape[bs >> 10];
    NumMasked = 1;
    CharMask[rs->Symbol] = EscCount;
    PrevSuccess = 0;
    FoundState = nullptr;
  }
}

void Model::EncodeSymbol1(int symbol) {
  uint32_t mc = MinContext;
  State *p = Stats(mc);
  unsigned scale = SummFreq(mc);
  if (p->Symbol == symbol) {
    PrevSuccess = (2 * p->Freq > scale);
    EncRange(0, p->Freq, scale);
    FoundState = p;
    p->Freq = static_cast<uint8_t>(p->Freq + 4);
    SetSummFreq(mc, scale + 4);
    if (p->Freq > kMaxFreq) Rescale();
    return;
  }
  PrevSuccess = 0;
  unsigned lo = p->Freq;
  unsigned i = NumStats(mc) - 1;
  while ((++p)->Symbol != symbol) {
    lo += p->Freq;
    if (--i == 0) {
      EncRange(lo, scale - lo, scale);
      CharMask[p->Symbol] = EscCount;
      i = (NumMasked = NumStats(mc)) - 1;
      FoundState = nullptr;
      do {
        CharMask[(--p)->Symbol] = EscCount;
      } while (--i);
      return;
    }
  }
  EncRange(lo, p->Freq, scale);
  Update1(p);
}

void Model::EncodeSymbol2(int symbol) {
  uint32_t mc = MinContext;
  unsigned i = NumStats(mc) - NumMasked;
  unsigned escFreq;
  See *see = MakeEscFreq2(i, escFreq);
  State *p = Stats(mc) - 1;
  unsigned hi = 0;
  do {
    do {
      ++p;
    } while (CharMask[p->Symbol] == EscCount);
    hi += p->Freq;
    if (p->Symbol == symbol) {
      unsigned lo = hi - p->Freq;
      State *p1 = p;
      while (--i) {
        do {
          ++p1;
        } while (CharMask[p1->Symbol] == EscCount);
        hi += p1->Freq;
      }
      EncRange(lo, p->Freq, hi + escFreq);
      see->Update();
      Update2(p);
      return;
    }
    CharMask[p->Symbol] = EscCount;
  } while (--i);
  unsigned scale = hi + escFreq;
  EncRange(hi, escFreq, scale);
  see->Summ = static_cast<uint16_t>(see->Summ + scale);
  NumMasked = NumStats(mc);
}

int32_t Model::Encode(const uint8_t *in, int32_t n, uint8_t *out, int32_t cap) {
  Out = out;
  OutPos = 0;
  OutCap = static_cast<size_t>(cap);
  Low = 0;
  Range = 0xFFFFFFFFu;
  Failed = false;
  for (int32_t pos = 0;;) {
    // Past the last byte comes a symbol no context holds: it escapes below order 0.
    int c = pos < n ? in[pos++] : -1;
    if ((pos & 4095) == 0) PublishReach();
    if (NumStats(MinContext) != 1) EncodeSymbol1(c);
    else EncodeBinSymbol(c);
    while (!FoundState) {
      EncNormalize();
      do {
        OrderFall++;
        MinContext = Suffix(MinContext);
        if (!MinContext) goto done;
      } while (NumStats(MinContext) == NumMasked);
      EncodeSymbol2(c);
    }
    NextContext();
    EncNormalize();
    if (Failed) return 0;
  }
done:
  for (int i = 0; i < 4; i++) {
    if (OutPos >= OutCap) return 0;
    Out[OutPos++] = static_cast<uint8_t>(Low >> 24);
    Low <<= 8;
  }
  if (Failed) return 0;
  return static_cast<int32_t>(OutPos);
}

// --- decoder ---------------------------------------------------------------------------------

inline State *Model::DecodeBinSymbol(RangeDecoder &rc, const Block m, uint32_t mc) {
  State *rs = m.OneState(mc);
  // The symbol is most often found: the context it leads to is asked for now.
  m.Prefetch(Successor(rs));
  // Frequencies of one-symbol contexts stay at 128 or below; the clamp only guards the table.
  unsigned freq = rs->Freq;
  unsigned row = freq > 128 ? 127 : (freq ? freq - 1 : 0);
  const uint32_t suffix = m.Suffix(mc);
  const unsigned ns = m.NumStats(suffix);
  // The suffix holds the symbol too: when it is binary, the context its state leads to is
  // most often the suffix of the context the coder goes to next; otherwise the model update
  // looks the symbol up in its list.
  m.Prefetch(ns == 1 ? Successor(m.OneState(suffix)) : m.StatsRef(suffix));
  uint16_t &bs = BinSumm[row][PrevSuccess + kTab.NS2BSIndx[ns - 1]];
  unsigned b = bs;
  rc.ScaleBin();
  if (rc.CountBelow(b)) {
    rs->Freq = static_cast<uint8_t>(freq + (freq < 128));
    rc.Take(0, b);
    bs = static_cast<uint16_t>(b + kInterval - ((b + 32) >> 7));
    PrevSuccess = 1;
    return rs;
  }
  rc.Take(b, kBinScale - b);
  bs = static_cast<uint16_t>(b - ((b + 32) >> 7));
  InitEsc = kExpEscape[bs >> 10];
  NumMasked = 1;
  CharMask[rs->Symbol] = EscCount;
  PrevSuccess = 0;
  return nullptr;
}

inline State *Model::DecodeSymbol1(RangeDecoder &rc, const Block m, uint32_t mc) {
  State *p = m.Stats(mc);
  // The suffix is read by an escape and by the model update; the first symbol is the
  // likeliest, and the context it leads to is read next.
  m.Prefetch(m.Suffix(mc));
  unsigned scale = m.SummFreq(mc);
  rc.Scale(scale);
  unsigned hi = p->Freq;
  m.Prefetch(Successor(p));
  if (rc.CountBelow(hi)) {
    PrevSuccess = (2 * hi > scale);
    rc.Take(0, hi);
    p->Freq = static_cast<uint8_t>(hi + 4);
    m.SetSummFreq(mc, scale + 4);
    if (p->Freq > kMaxFreq) {
      FoundState = p;
      Rescale();
      p = FoundState;
    }
    return p;
  }
  const uint32_t count = rc.Count();
  PrevSuccess = 0;
  unsigned i = m.NumStats(mc) - 1;
  while ((hi += (++p)->Freq) <= count) {
    if (--i == 0) {
      rc.Take(hi, scale - hi);
      CharMask[p->Symbol] = EscCount;
      i = (NumMasked = m.NumStats(mc)) - 1;
      do {
        CharMask[(--p)->Symbol] = EscCount;
      } while (--i);
      return nullptr;
    }
  }
  rc.Take(hi - p->Freq, p->Freq);
  p->Freq = static_cast<uint8_t>(p->Freq + 4);
  m.SetSummFreq(mc, m.SummFreq(mc) + 4);
  if (p[0].Freq > p[-1].Freq) {
    std::swap(p[0], p[-1]);
    --p;
    if (p->Freq > kMaxFreq) {
      FoundState = p;
      Rescale();
      p = FoundState;
    }
  }
  return p;
}

inline State *Model::DecodeSymbol2(RangeDecoder &rc, const Block m, uint32_t mc) {
  unsigned i = m.NumStats(mc) - NumMasked;
  const unsigned diff = i;
  State *p = m.Stats(mc) - 1;
  // The symbol list is read while the escape estimate looks at the suffix.
  m.Prefetch(m.StatsRef(mc));
  unsigned escFreq;
  See *see = MakeEscFreq2(i, escFreq);
  State *ps[256];
  unsigned hi = 0, n = 0;
  const uint8_t esc = EscCount;
  do {
    do {
      ++p;
    } while (CharMask[p->Symbol] == esc);
    hi += p->Freq;
    ps[n++] = p;
  } while (--i);
  unsigned scale = hi + escFreq;
  rc.Scale(scale);
  if (rc.CountBelow(hi)) {
    const uint32_t count = rc.Count();
    unsigned k = 0;
    hi = 0;
    p = ps[0];
    while ((hi += p->Freq) <= count) p = ps[++k];
    rc.Take(hi - p->Freq, p->Freq);
    see->Update();
    p->Freq = static_cast<uint8_t>(p->Freq + 4);
    m.SetSummFreq(mc, m.SummFreq(mc) + 4);
    if (p->Freq > kMaxFreq) {
      FoundState = p;
      Rescale();
      p = FoundState;
    }
    EscCount++;
    return p;
  }
  rc.Take(hi, escFreq);
  for (unsigned k = 0; k < diff; k++) CharMask[ps[k]->Symbol] = esc;
  see->Summ = static_cast<uint16_t>(see->Summ + scale);
  NumMasked = m.NumStats(mc);
  return nullptr;
}

RangeDecoder StartDecoder(const uint8_t *in, int32_t n) {
  RangeDecoder rc;
  rc.In = in;
  rc.InSize = static_cast<size_t>(n);
  for (int i = 0; i < 4; i++) rc.Code = (rc.Code << 8) | rc.NextByte();
  return rc;
}

inline State *Model::DecodeNext(RangeDecoder &rc, const Block m) {
  uint32_t mc = MinContext;
  State *fs = m.NumStats(mc) != 1 ? DecodeSymbol1(rc, m, mc) : DecodeBinSymbol(rc, m, mc);
  while (!fs) {
    rc.Normalize();
    do {
      OrderFall++;
      mc = m.Suffix(mc);
      if (!mc) return nullptr;
    } while (m.NumStats(mc) == NumMasked);
    MinContext = mc;
    fs = DecodeSymbol2(rc, m, mc);
  }
  return fs;
}

int32_t Model::Decode(const uint8_t *in, int32_t n, uint8_t *out, int32_t outSize) {
  RangeDecoder rc = StartDecoder(in, n);
  const Block m = Blk();
  int32_t produced = 0;
  for (;;) {
    State *fs = DecodeNext(rc, m);
    if (!fs) return rc.Failed ? 0 : produced;
    if (rc.Failed || produced >= outSize) return 0;
    out[produced++] = fs->Symbol;
    if ((produced & 4095) == 0) PublishReach();
    FoundState = fs;
    NextContext();
    rc.Normalize();
    if (rc.Failed) return 0;
  }
}

// A stream decoded in turn with others in one thread. Each step ends once its symbol is
// known and only asks for the context that symbol leads to; the step that reads it comes
// after the other streams' steps, so that the wait for one model's far read overlaps the
// work of the others. The model's own steps run in the same order as in Decode, so every
// stream gives the bytes it gives alone.
struct Interleaved {
  std::unique_ptr<Model> M;
  RangeDecoder Rc;
  uint8_t *Out = nullptr;
  int32_t OutSize = 0;
  int32_t Produced = 0;
  bool Pending = false; // the last symbol's move to the next context is still to be made
};

int Model::Step(Interleaved &job) {
  RangeDecoder rc = job.Rc;
  const Block m = Blk();
  if (job.Pending) NextContext();
  State *fs = DecodeNext(rc, m);
  int status = 0;
  if (!fs) {
    status = rc.Failed ? -1 : 1;
  } else if (rc.Failed || job.Produced >= job.OutSize) {
    status = -1;
  } else {
    job.Out[job.Produced++] = fs->Symbol;
    if ((job.Produced & 4095) == 0) PublishReach();
    FoundState = fs;
    m.Prefetch(Successor(fs));
    job.Pending = true;
    rc.Normalize();
    if (rc.Failed) status = -1;
  }
  job.Rc = rc;
  return status;
}

// The parameter word: order and model memory, or false for a foreign word.
bool ReadParameters(const uint8_t *in, unsigned &maxOrder, unsigned &memoryMB) {
  uint32_t word = static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
                  (static_cast<uint32_t>(in[2]) << 16) | (static_cast<uint32_t>(in[3]) << 24);
  if (((word >> 12) & 0xF) != kVariant || (word >> 16) != 0) return false;
  maxOrder = (word & 0xF) + 1;
  memoryMB = ((word >> 4) & 0xFF) + 1;
  return true;
}

} // namespace

int32_t PPMCompressBuffer(const void *In, int32_t InSize, void *Out, int32_t OutCapacity, int32_t MemoryMB,
                          int32_t MaxOrder) {
  if (!In || !Out || InSize <= 0 || OutCapacity < 4) return 0;
  if (MemoryMB < 1 || MemoryMB > 256 || MaxOrder < 1 || MaxOrder > 16) return 0;
  auto model = std::make_unique<Model>();
  if (!model->Start(static_cast<unsigned>(MemoryMB), static_cast<unsigned>(MaxOrder), InSize)) return 0;
  uint32_t word = static_cast<uint32_t>(MaxOrder - 1) | (static_cast<uint32_t>(MemoryMB - 1) << 4) | (kVariant << 12);
  auto *out = static_cast<uint8_t *>(Out);
  for (int i = 0; i < 4; i++) out[i] = static_cast<uint8_t>(word >> (8 * i));
  int32_t coded = model->Encode(static_cast<const uint8_t *>(In), InSize, out + 4, OutCapacity - 4);
  return coded > 0 ? coded + 4 : 0;
}

int32_t PPMDecompressBuffer(const void *In, int32_t InSize, void *Out, int32_t OutSize) {
  if (!In || !Out || InSize < 4 || OutSize <= 0) return 0;
  const auto *in = static_cast<const uint8_t *>(In);
  unsigned maxOrder = 0, memoryMB = 0;
  if (!ReadParameters(in, maxOrder, memoryMB)) return 0;
  auto model = std::make_unique<Model>();
  if (!model->Start(memoryMB, maxOrder, OutSize)) return 0;
  return model->Decode(in + 4, InSize - 4, static_cast<uint8_t *>(Out), OutSize);
}

void PPMDecompressBuffers(TPPMBuffer *Buffers, int32_t Count, int32_t Together) {
  if (!Buffers || Count <= 0) return;
  Together = std::clamp<int32_t>(Together, 1, kMaxTogether);
  if (Together == 1) {
    for (int32_t i = 0; i < Count; i++) {
      TPPMBuffer &b = Buffers[i];
      b.Produced = PPMDecompressBuffer(b.In, b.InSize, b.Out, b.OutSize);
    }
    return;
  }
  for (int32_t i = 0; i < Count; i++) Buffers[i].Produced = 0;
  Interleaved jobs[kMaxTogether];
  int32_t owner[kMaxTogether];
  int32_t live = 0, next = 0;
  for (;;) {
    // Free places take the next buffers. A buffer whose model memory cannot be had while
    // others run waits until one of them is done; alone, it fails as in PPMDecompressBuffer.
    while (live < Together && next < Count) {
      TPPMBuffer &b = Buffers[next];
      const auto *in = static_cast<const uint8_t *>(b.In);
      unsigned maxOrder = 0, memoryMB = 0;
      if (!in || !b.Out || b.InSize < 4 || b.OutSize <= 0 || !ReadParameters(in, maxOrder, memoryMB)) {
        next++;
        continue;
      }
      Interleaved &job = jobs[live];
      job.M = std::make_unique<Model>();
      if (!job.M->Start(memoryMB, maxOrder, b.OutSize)) {
        job.M.reset();
        if (live > 0) break;
        next++;
        continue;
      }
      job.Rc = StartDecoder(in + 4, b.InSize - 4);
      job.Out = static_cast<uint8_t *>(b.Out);
      job.OutSize = b.OutSize;
      job.Produced = 0;
      job.Pending = false;
      owner[live++] = next++;
    }
    if (live == 0) return;
    // A symbol of each running buffer in turn, until one of them ends.
    for (int32_t k = 0;; k = k + 1 == live ? 0 : k + 1) {
      const int status = jobs[k].M->Step(jobs[k]);
      if (status == 0) continue;
      Buffers[owner[k]].Produced = status > 0 ? jobs[k].Produced : 0;
      jobs[k].M.reset();
      // The last place moves into this one, so the running buffers stay at the front.
      if (k != --live) {
        jobs[k] = std::move(jobs[live]);
        owner[k] = owner[live];
      }
      break;
    }
  }
}
