#include "dbengine/core/compress/ACRBZipEncode.h"

#include "dbengine/core/compress/ACRBZipPieces.h"
#include "dbengine/core/compress/ACRBZipSort.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int32_t MaxAlpha = 258;
constexpr int32_t MaxGroups = 6;
constexpr int32_t GroupSize = 50;
constexpr int32_t Iterations = 4;
constexpr int32_t MaxCodeLen = 17;
constexpr int32_t RunA = 0, RunB = 1;

// The CRC table, and three more for eight bytes at a time.
struct TCrcTables {
  uint32_t T[8][256];
  TCrcTables() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i << 24;
      for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
      T[0][i] = c;
    }
    for (int t = 1; t < 8; ++t)
      for (uint32_t i = 0; i < 256; ++i) T[t][i] = (T[t - 1][i] << 8) ^ T[0][T[t - 1][i] >> 24];
  }
};
const TCrcTables Crc;

// Bits written most significant first, as bzip2 streams hold them, into Capacity bytes at Out;
// what does not fit is dropped and marks the writer full.
class TBitWriter {
public:
  TBitWriter(uint8_t *Out, std::size_t Capacity) : FOut(Out), FCapacity(Capacity) {}
  void Put(uint32_t Value, int Bits) {
    FAcc = (FAcc << Bits) | Value;
    FFill += Bits;
    while (FFill >= 8) {
      FFill -= 8;
      Byte(static_cast<uint8_t>(FAcc >> FFill));
    }
  }
  void Put48(uint64_t Value) {
    Put(static_cast<uint32_t>(Value >> 24), 24);
    Put(static_cast<uint32_t>(Value & 0xFFFFFF), 24);
  }
  void Flush() {
    if (FFill > 0) Byte(static_cast<uint8_t>(FAcc << (8 - FFill)));
    FFill = 0;
  }
  // The bytes written; 0 when they did not fit.
  std::size_t Size() const { return FSize <= FCapacity ? FSize : 0; }

private:
  void Byte(uint8_t B) {
    if (FSize < FCapacity) FOut[FSize] = B;
    ++FSize;
  }
  uint8_t *FOut;
  std::size_t FCapacity, FSize = 0;
  uint64_t FAcc = 0;
  int FFill = 0;
};

// Huffman code lengths of at most MaxLen bits for the frequencies, built as libbz2 builds them
// (its heap order decides ties, so the same lengths come out): weights carry the subtree depth in
// their low byte, and a tree too deep is built again with every weight about halved.
void MakeCodeLengths(uint8_t *Len, const int32_t *Freq, int32_t AlphaSize, int32_t MaxLen) {
  std::array<int32_t, MaxAlpha + 2> heap{};
  std::array<int32_t, MaxAlpha * 2> weight{}, parent{};
  for (int32_t i = 0; i < AlphaSize; ++i) weight[i + 1] = (Freq[i] == 0 ? 1 : Freq[i]) << 8;
  for (;;) {
    int32_t nNodes = AlphaSize, nHeap = 0;
    heap[0] = 0;
    weight[0] = 0;
    parent[0] = -2;
    auto up = [&](int32_t z) {
      const int32_t tmp = heap[z];
      while (weight[tmp] < weight[heap[z >> 1]]) {
        heap[z] = heap[z >> 1];
        z >>= 1;
      }
      heap[z] = tmp;
    };
    auto down = [&](int32_t z) {
      const int32_t tmp = heap[z];
      for (;;) {
        int32_t y = z << 1;
        if (y > nHeap) break;
        if (y < nHeap && weight[heap[y + 1]] < weight[heap[y]]) ++y;
        if (weight[tmp] < weight[heap[y]]) break;
        heap[z] = heap[y];
        z = y;
      }
      heap[z] = tmp;
    };
    for (int32_t i = 1; i <= AlphaSize; ++i) {
      parent[i] = -1;
      heap[++nHeap] = i;
      up(nHeap);
    }
    while (nHeap > 1) {
      const int32_t n1 = heap[1];
      heap[1] = heap[nHeap--];
      down(1);
      const int32_t n2 = heap[1];
      heap[1] = heap[nHeap--];
      down(1);
      ++nNodes;
      parent[n1] = parent[n2] = nNodes;
      const int32_t w1 = weight[n1], w2 = weight[n2];
      weight[nNodes] = ((w1 & ~0xFF) + (w2 & ~0xFF)) | (1 + std::max(w1 & 0xFF, w2 & 0xFF));
      parent[nNodes] = -1;
      heap[++nHeap] = nNodes;
      up(nHeap);
    }
    bool tooLong = false;
    for (int32_t i = 1; i <= AlphaSize; ++i) {
      int32_t j = 0;
      for (int32_t k = i; parent[k] >= 0; k = parent[k]) ++j;
      Len[i - 1] = static_cast<uint8_t>(j);
      if (j > MaxLen) tooLong = true;
    }
    if (!tooLong) return;
    for (int32_t i = 1; i <= AlphaSize; ++i) weight[i] = (1 + (weight[i] >> 8) / 2) << 8;
  }
}

// Moves Sym, which the list holds, to the front of the move-to-front list (256 bytes) and gives
// its place before: it is found and the places before it moved up by one, 16 bytes at a time.
inline int32_t MoveToFront(uint8_t *List, uint8_t Sym) {
#if defined(__SSE2__)
  const __m128i want = _mm_set1_epi8(static_cast<char>(Sym));
  const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  uint8_t carry = 0;
  for (int32_t o = 0;; o += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(List + o));
    const int hit = _mm_movemask_epi8(_mm_cmpeq_epi8(v, want));
    __m128i shifted = _mm_or_si128(_mm_slli_si128(v, 1), _mm_cvtsi32_si128(carry));
    if (hit) {
      const int p = __builtin_ctz(static_cast<unsigned>(hit));
      const __m128i keep = _mm_cmpgt_epi8(index, _mm_set1_epi8(static_cast<char>(p)));
      shifted = _mm_or_si128(_mm_and_si128(keep, v), _mm_andnot_si128(keep, shifted));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(List + o), shifted);
      List[0] = Sym;
      return o + p;
    }
    carry = static_cast<uint8_t>(_mm_extract_epi16(v, 7) >> 8);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(List + o), shifted);
  }
#else
  int32_t p = 0;
  while (List[p] != Sym) ++p;
  std::memmove(List + 1, List, static_cast<std::size_t>(p));
  List[0] = Sym;
  return p;
#endif
}

} // namespace

uint32_t BZipCrcUpdate(uint32_t c, const uint8_t *P, std::size_t N) {
  while (N >= 8) {
    const uint32_t hi = (uint32_t{P[0]} << 24 | uint32_t{P[1]} << 16 | uint32_t{P[2]} << 8 | P[3]) ^ c;
    c = Crc.T[7][hi >> 24] ^ Crc.T[6][(hi >> 16) & 0xFF] ^ Crc.T[5][(hi >> 8) & 0xFF] ^ Crc.T[4][hi & 0xFF] ^
        Crc.T[3][P[4]] ^ Crc.T[2][P[5]] ^ Crc.T[1][P[6]] ^ Crc.T[0][P[7]];
    P += 8;
    N -= 8;
  }
  while (N--) c = (c << 8) ^ Crc.T[0][(c >> 24) ^ *P++];
  return c;
}

struct TBZipBlockEncoder::TWork {
  TACRRoom Block;
  uint8_t *B = nullptr; // the run-coded block, then its first bytes again for the sort
  int32_t Size = 0;     // the run-coded block's bytes
  // The sorted rotations (4 bytes each), then, once the last column is taken from them, the
  // move-to-front values (2 bytes each, at most one more than the rotations), as libbz2 keeps them.
  TACRRoom Room;
  std::vector<uint8_t> Selector;
  TBZipSortWork Sort;
  bool InUse[256];
  uint8_t SeqOf[256];
  int32_t NInUse = 0;
  int32_t Freq[MaxAlpha];
  uint8_t Len[MaxGroups][MaxAlpha];
  int32_t Code[MaxGroups][MaxAlpha];
  int32_t RFreq[MaxGroups][MaxAlpha];

  // bzip2's first run coding: runs of 4 to 255 equal bytes become four of them and a count byte;
  // a longer run is cut at 255. False when libbz2 would begin a second block: the block is full
  // (MaxBlock bytes) before the last input byte is taken.
  bool RunCode(const uint8_t *In, std::size_t N, int32_t MaxBlock) {
    std::memset(InUse, 0, sizeof InUse);
    uint8_t *b = B;
    int32_t n = 0;
    auto add = [&](uint8_t ch, int32_t len) {
      InUse[ch] = true;
      if (len < 4) {
        for (int32_t k = 0; k < len; ++k) b[n++] = ch;
      } else {
        InUse[len - 4] = true;
        b[n] = b[n + 1] = b[n + 2] = b[n + 3] = ch;
        b[n + 4] = static_cast<uint8_t>(len - 4);
        n += 5;
      }
    };
    // libbz2 takes a byte only while its block is not full, and puts a run in when the byte
    // after it comes: before a run's first byte its block holds the runs up to the one before
    // last, before its second byte the runs up to the last.
    int32_t before = 0;
    std::size_t i = 0;
    while (i < N) {
      const uint8_t ch = In[i];
      std::size_t j = i + 1;
      while (j < N && j - i < 255 && In[j] == ch) ++j;
      if ((j - i >= 2 ? n : before) >= MaxBlock) return false;
      before = n;
      add(ch, static_cast<int32_t>(j - i));
      i = j;
    }
    Size = n;
    return true;
  }

  void Encode(TBitWriter &Out, int32_t N, int32_t OrigPtr, uint32_t BlockCrc);
};

TBZipBlockEncoder::TBZipBlockEncoder() : F(std::make_unique<TWork>()) {}
TBZipBlockEncoder::~TBZipBlockEncoder() = default;

std::size_t TBZipBlockEncoder::Encode(uint8_t Level, const uint8_t *In, std::size_t N, uint8_t *Out,
                                      std::size_t Capacity) {
  if (Level < 1 || Level > 9 || N == 0) return 0;
  TWork &w = *F;
  const int32_t maxBlock = 100000 * Level - 19;
  w.B = w.Block.Reserve<uint8_t>(static_cast<std::size_t>(maxBlock) + 5 + ACRBZipSortOvershoot);
  if (!w.RunCode(In, N, maxBlock)) return 0;
  const int32_t n = w.Size;
  for (int32_t k = 0; k < ACRBZipSortOvershoot; ++k) w.B[n + k] = w.B[k % n];
  int32_t *ptr = new (w.Room.Reserve<int32_t>(static_cast<std::size_t>(n) + 1)) int32_t[n];
  if (!BZipSortRotations(w.B, n, ptr, w.Sort)) return 0;
  int32_t origPtr = -1;
  for (int32_t i = 0; i < n; ++i)
    if (ptr[i] == 0) {
      origPtr = i;
      break;
    }
  if (origPtr < 0) return 0;
  const uint32_t crc = ~BZipCrcUpdate(0xFFFFFFFFu, In, N);

  TBitWriter bits(Out, Capacity);
  bits.Put('B', 8);
  bits.Put('Z', 8);
  bits.Put('h', 8);
  bits.Put('0' + Level, 8);
  w.Encode(bits, n, origPtr, crc);
  bits.Put48(0x177245385090ull);
  bits.Put(crc, 32); // one block: the stream CRC is the block's
  bits.Flush();
  return bits.Size();
}

void TBZipBlockEncoder::TWork::Encode(TBitWriter &Out, int32_t N, int32_t OrigPtr, uint32_t BlockCrc) {
  // The bytes in use, numbered in order.
  NInUse = 0;
  for (int32_t i = 0; i < 256; ++i)
    if (InUse[i]) SeqOf[i] = static_cast<uint8_t>(NInUse++);
  const int32_t alphaSize = NInUse + 2, eob = NInUse + 1;

  // Move-to-front over the last column of the sorted rotations (the byte before each), runs of
  // the first place as RUNA/RUNB digits. The values go where the rotations were: the I-th value
  // is written (bytes 2I to 2I+2) only once rotation I (bytes 4I to 4I+4) is read, as a run's
  // digits are never more than its bytes.
  std::fill(Freq, Freq + alphaSize, 0);
  alignas(16) uint8_t list[256] = {};
  for (int32_t i = 0; i < NInUse; ++i) list[i] = static_cast<uint8_t>(i);
  auto *room = static_cast<std::byte *>(Room.Data());
  const uint8_t *b = B;
  int32_t wr = 0, zPend = 0;
  auto put = [&](int32_t V) {
    const auto v = static_cast<uint16_t>(V);
    std::memcpy(room + 2 * static_cast<std::size_t>(wr++), &v, 2);
    ++Freq[V];
  };
  auto flushRun = [&] {
    --zPend;
    for (;;) {
      put((zPend & 1) ? RunB : RunA);
      if (zPend < 2) break;
      zPend = (zPend - 2) / 2;
    }
    zPend = 0;
  };
  for (int32_t i = 0; i < N; ++i) {
    int32_t r;
    std::memcpy(&r, room + 4 * static_cast<std::size_t>(i), 4);
    const uint8_t s = SeqOf[b[r == 0 ? N - 1 : r - 1]];
    if (list[0] == s) {
      ++zPend;
      continue;
    }
    if (zPend > 0) flushRun();
    put(MoveToFront(list, s) + 1);
  }
  if (zPend > 0) flushRun();
  put(eob);
  const int32_t nMtf = wr;
  auto mtf = [room](int32_t I) {
    uint16_t v;
    std::memcpy(&v, room + 2 * static_cast<std::size_t>(I), 2);
    return v;
  };

  // The tables: first cut by equal shares of the frequencies, then refined four times.
  const int32_t nGroups = nMtf < 200 ? 2 : nMtf < 600 ? 3 : nMtf < 1200 ? 4 : nMtf < 2400 ? 5 : 6;
  for (int32_t t = 0; t < MaxGroups; ++t) std::fill(Len[t], Len[t] + alphaSize, uint8_t{15});
  {
    int32_t nPart = nGroups, remF = nMtf, gs = 0;
    while (nPart > 0) {
      const int32_t tFreq = remF / nPart;
      int32_t ge = gs - 1, aFreq = 0;
      while (aFreq < tFreq && ge < alphaSize - 1) aFreq += Freq[++ge];
      if (ge > gs && nPart != nGroups && nPart != 1 && ((nGroups - nPart) % 2 == 1)) aFreq -= Freq[ge--];
      for (int32_t v = 0; v < alphaSize; ++v) Len[nPart - 1][v] = (v >= gs && v <= ge) ? 0 : 15;
      --nPart;
      gs = ge + 1;
      remF -= aFreq;
    }
  }
  const int32_t nSelectors = (nMtf + GroupSize - 1) / GroupSize;
  Selector.resize(static_cast<std::size_t>(nSelectors));
  for (int32_t iter = 0; iter < Iterations; ++iter) {
    for (int32_t t = 0; t < nGroups; ++t) std::fill(RFreq[t], RFreq[t] + alphaSize, 0);
    // Each symbol's lengths in the six tables, packed in 16-bit lanes: a group's six costs are
    // two sums (a group of 50 costs at most 50 x 255, no lane overflows).
    uint64_t packA[MaxAlpha], packB[MaxAlpha];
    for (int32_t v = 0; v < alphaSize; ++v) {
      uint64_t a = 0, c = 0;
      for (int32_t t = 0; t < nGroups; ++t) {
        if (t < 4) a |= uint64_t{Len[t][v]} << (16 * t);
        else c |= uint64_t{Len[t][v]} << (16 * (t - 4));
      }
      packA[v] = a;
      packB[v] = c;
    }
    for (int32_t sel = 0, gs = 0; gs < nMtf; ++sel, gs += GroupSize) {
      const int32_t ge = std::min(gs + GroupSize, nMtf);
      uint64_t a = 0, c = 0;
      for (int32_t i = gs; i < ge; ++i) {
        a += packA[mtf(i)];
        c += packB[mtf(i)];
      }
      int32_t bt = 0, bc = 999999999;
      for (int32_t t = 0; t < nGroups; ++t) {
        const auto cost = static_cast<int32_t>(((t < 4 ? a >> (16 * t) : c >> (16 * (t - 4)))) & 0xFFFF);
        if (cost < bc) {
          bc = cost;
          bt = t;
        }
      }
      Selector[sel] = static_cast<uint8_t>(bt);
      int32_t *rf = RFreq[bt];
      for (int32_t i = gs; i < ge; ++i) ++rf[mtf(i)];
    }
    for (int32_t t = 0; t < nGroups; ++t) MakeCodeLengths(Len[t], RFreq[t], alphaSize, MaxCodeLen);
  }

  // Codes in order of length, then of symbol.
  for (int32_t t = 0; t < nGroups; ++t) {
    int32_t minLen = 32, maxLen = 0;
    for (int32_t v = 0; v < alphaSize; ++v) {
      minLen = std::min<int32_t>(minLen, Len[t][v]);
      maxLen = std::max<int32_t>(maxLen, Len[t][v]);
    }
    int32_t vec = 0;
    for (int32_t l = minLen; l <= maxLen; ++l) {
      for (int32_t v = 0; v < alphaSize; ++v)
        if (Len[t][v] == l) Code[t][v] = vec++;
      vec <<= 1;
    }
  }

  Out.Put48(0x314159265359ull);
  Out.Put(BlockCrc, 32);
  Out.Put(0, 1); // not randomised
  Out.Put(static_cast<uint32_t>(OrigPtr), 24);
  // The bytes in use: sixteen ranges of sixteen.
  uint32_t ranges = 0;
  for (int32_t r = 0; r < 16; ++r)
    for (int32_t k = 0; k < 16; ++k)
      if (InUse[r * 16 + k]) ranges |= 1u << (15 - r);
  Out.Put(ranges, 16);
  for (int32_t r = 0; r < 16; ++r)
    if (ranges & (1u << (15 - r))) {
      uint32_t m = 0;
      for (int32_t k = 0; k < 16; ++k)
        if (InUse[r * 16 + k]) m |= 1u << (15 - k);
      Out.Put(m, 16);
    }
  // The selectors, move-to-front coded in unary.
  Out.Put(static_cast<uint32_t>(nGroups), 3);
  Out.Put(static_cast<uint32_t>(nSelectors), 15);
  {
    uint8_t pos[MaxGroups];
    for (int32_t t = 0; t < nGroups; ++t) pos[t] = static_cast<uint8_t>(t);
    for (int32_t i = 0; i < nSelectors; ++i) {
      const uint8_t s = Selector[i];
      int32_t j = 0;
      while (pos[j] != s) ++j;
      std::memmove(pos + 1, pos, static_cast<std::size_t>(j));
      pos[0] = s;
      if (j > 0) Out.Put((1u << j) - 1, j);
      Out.Put(0, 1);
    }
  }
  // The tables' lengths as differences.
  for (int32_t t = 0; t < nGroups; ++t) {
    int32_t cur = Len[t][0];
    Out.Put(static_cast<uint32_t>(cur), 5);
    for (int32_t v = 0; v < alphaSize; ++v) {
      for (; cur < Len[t][v]; ++cur) Out.Put(2, 2);
      for (; cur > Len[t][v]; --cur) Out.Put(3, 2);
      Out.Put(0, 1);
    }
  }
  // The symbols.
  for (int32_t sel = 0, gs = 0; gs < nMtf; ++sel, gs += GroupSize) {
    const int32_t ge = std::min(gs + GroupSize, nMtf);
    const uint8_t *len = Len[Selector[sel]];
    const int32_t *code = Code[Selector[sel]];
    for (int32_t i = gs; i < ge; ++i) Out.Put(static_cast<uint32_t>(code[mtf(i)]), len[mtf(i)]);
  }
}
