#include "dbengine/core/compress/ACRBZipBlocks.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint64_t BlockMagic = 0x314159265359ull;
constexpr uint64_t EndMagic = 0x177245385090ull;
constexpr uint64_t HeaderBits = 32;

bool IsStreamHeader(const uint8_t *P, std::size_t N) {
  return N >= 4 && P[0] == 'B' && P[1] == 'Z' && P[2] == 'h' && P[3] >= '1' && P[3] <= '9';
}

// Count (at most 57) bits at bit offset Bit, the first bit highest; bits past the end read as 0.
uint64_t GetBits(const uint8_t *P, std::size_t N, uint64_t Bit, int Count) {
  const std::size_t byte = static_cast<std::size_t>(Bit >> 3);
  uint64_t v = 0;
  if (byte + 8 <= N) {
    std::memcpy(&v, P + byte, 8);
    v = __builtin_bswap64(v);
  } else {
    for (std::size_t i = 0; i < 8; ++i) v = (v << 8) | (byte + i < N ? P[byte + i] : 0);
  }
  return (v << (Bit & 7)) >> (64 - Count);
}

uint32_t Rotl(uint32_t V, int32_t K) {
  K &= 31;
  return K == 0 ? V : (V << K) | (V >> (32 - K));
}

// Writes bits, the first bit highest, into a buffer with room enough.
class TBitWriter {
public:
  // Acc and Fill: bits not yet written, left by an earlier writer (TBZipStreamJoiner's state).
  explicit TBitWriter(uint8_t *Out, uint64_t Acc = 0, int Fill = 0) : FOut(Out), FAcc(Acc), FFill(Fill) {}
  // Count <= 32.
  void Put(uint64_t V, int Count) {
    FAcc = (FAcc << Count) | (V & ((uint64_t{1} << Count) - 1));
    FFill += Count;
    while (FFill >= 8) {
      FFill -= 8;
      FOut[FAt++] = static_cast<uint8_t>(FAcc >> FFill);
    }
  }
  void PutBits(const uint8_t *P, std::size_t N, uint64_t From, uint64_t To) {
    // On a byte boundary of the output (a run wrapped as a stream), 8 bytes at a time: the 64
    // bits from From are the 8 bytes there shifted left, topped up from the ninth.
    if (FFill == 0) {
      const unsigned shift = static_cast<unsigned>(From & 7);
      for (std::size_t b = static_cast<std::size_t>(From >> 3); From + 64 <= To && b + 9 <= N; b += 8, From += 64) {
        uint64_t v = 0;
        std::memcpy(&v, P + b, 8);
        v = __builtin_bswap64(v);
        if (shift != 0) v = (v << shift) | (P[b + 8] >> (8 - shift));
        v = __builtin_bswap64(v);
        std::memcpy(FOut + FAt, &v, 8);
        FAt += 8;
      }
    }
    for (; From + 32 <= To; From += 32) Put(GetBits(P, N, From, 32), 32);
    if (From < To) Put(GetBits(P, N, From, static_cast<int>(To - From)), static_cast<int>(To - From));
  }
  void PutEnd(uint32_t Crc) {
    Put(EndMagic >> 24, 24);
    Put(EndMagic & 0xFFFFFF, 24);
    Put(Crc, 32);
    if (FFill > 0) FOut[FAt++] = static_cast<uint8_t>(FAcc << (8 - FFill));
    FFill = 0;
  }
  std::size_t Size() const { return FAt; }
  uint64_t Acc() const { return FAcc; }
  int Fill() const { return FFill; }

private:
  uint8_t *FOut;
  std::size_t FAt = 0;
  uint64_t FAcc = 0;
  int FFill = 0;
};

// The whole stream P as one run of all its blocks (none for an empty input); Blocks -1 when it
// is not certainly one stream.
TBZipBlockRun WholeRun(const uint8_t *P, std::size_t N, std::vector<uint64_t> *Starts) {
  TBZipBlockRun none;
  none.Blocks = -1;
  if (!IsStreamHeader(P, N) || N < 14) return none;
  const uint64_t total = uint64_t{N} * 8;
  // The end magic and CRC, then 0 to 7 zero bits.
  int found = 0;
  uint64_t end = 0;
  for (int pad = 0; pad < 8; ++pad) {
    const uint64_t e = total - 80 - static_cast<uint64_t>(pad);
    if (e < HeaderBits) break;
    if (GetBits(P, N, e, 48) == EndMagic && (pad == 0 || GetBits(P, N, total - static_cast<uint64_t>(pad), pad) == 0)) {
      ++found;
      end = e;
    }
  }
  if (found != 1) return none;
  std::vector<uint64_t> starts = FindBZipBitPattern(P, N, HeaderBits, end, BlockMagic);
  if (starts.empty() ? end != HeaderBits : starts[0] != HeaderBits) return none;
  uint32_t crc = 0;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const uint64_t next = i + 1 < starts.size() ? starts[i + 1] : end;
    if (starts[i] + 80 > next) return none;
    crc = Rotl(crc, 1) ^ static_cast<uint32_t>(GetBits(P, N, starts[i] + 48, 32));
  }
  if (crc != static_cast<uint32_t>(GetBits(P, N, end + 48, 32))) return none;
  if (Starts) *Starts = std::move(starts);
  return {HeaderBits, end, crc, static_cast<int32_t>(Starts ? Starts->size() : starts.size())};
}

} // namespace

std::vector<uint64_t> FindBZipBitPattern(const uint8_t *P, std::size_t N, uint64_t FromBit, uint64_t ToBit,
                                         uint64_t Pattern) {
  std::vector<uint64_t> hits;
  ToBit = std::min<uint64_t>(ToBit, uint64_t{N} * 8);
  if (FromBit + 48 > ToBit) return hits;
  // A pattern starting at bit S of byte B covers byte B + 2 whole: one of 8 values, looked for
  // with memchr in slices that stay in the cache, each hit checked whole.
  uint8_t second[8];
  for (int s = 0; s < 8; ++s) second[s] = static_cast<uint8_t>((Pattern >> (24 + s)) & 0xFF);
  const std::size_t first = static_cast<std::size_t>(FromBit >> 3);
  const std::size_t last = static_cast<std::size_t>((ToBit - 48) >> 3);
  if (first + 2 >= N) return hits;
  // Bytes B + 2 for B from first to last (and B + 2 inside the input).
  const std::size_t begin = first + 2, end = std::min(last + 2, N - 1) + 1;
  constexpr std::size_t Slice = 64 * 1024;
  for (std::size_t from = begin; from < end; from += Slice) {
    const std::size_t to = std::min(end, from + Slice);
    const std::size_t before = hits.size();
    for (int s = 0; s < 8; ++s) {
      for (std::size_t at = from; at < to;) {
        const void *hit = std::memchr(P + at, second[s], to - at);
        if (!hit) break;
        const auto h = static_cast<std::size_t>(static_cast<const uint8_t *>(hit) - P);
        const uint64_t bit = uint64_t{h - 2} * 8 + static_cast<uint64_t>(s);
        if (bit >= FromBit && bit + 48 <= ToBit && GetBits(P, N, bit, 48) == Pattern) hits.push_back(bit);
        at = h + 1;
      }
    }
    std::sort(hits.begin() + static_cast<std::ptrdiff_t>(before), hits.end());
  }
  return hits;
}

std::vector<TBZipBlockRun> SplitBZipStream(const uint8_t *P, std::size_t N, int32_t BlocksPerRun) {
  std::vector<uint64_t> starts;
  const TBZipBlockRun whole = WholeRun(P, N, &starts);
  std::vector<TBZipBlockRun> runs;
  if (whole.Blocks <= 0 || BlocksPerRun <= 0) return runs;
  for (std::size_t i = 0; i < starts.size(); i += static_cast<std::size_t>(BlocksPerRun)) {
    TBZipBlockRun r;
    const std::size_t j = std::min(starts.size(), i + static_cast<std::size_t>(BlocksPerRun));
    r.BitBegin = starts[i];
    r.BitEnd = j < starts.size() ? starts[j] : whole.BitEnd;
    for (std::size_t k = i; k < j; ++k)
      r.Crc = Rotl(r.Crc, 1) ^ static_cast<uint32_t>(GetBits(P, N, starts[k] + 48, 32));
    r.Blocks = static_cast<int32_t>(j - i);
    runs.push_back(r);
  }
  return runs;
}

std::vector<uint8_t> BZipRunAsStream(const uint8_t *P, std::size_t N, const TBZipBlockRun &Run, uint8_t Level) {
  std::vector<uint8_t> out(4 + static_cast<std::size_t>((Run.BitEnd - Run.BitBegin + 80 + 7) / 8) + 8);
  out[0] = 'B';
  out[1] = 'Z';
  out[2] = 'h';
  out[3] = Level;
  TBitWriter w(out.data() + 4);
  w.PutBits(P, N, Run.BitBegin, Run.BitEnd);
  w.PutEnd(Run.Crc);
  out.resize(4 + w.Size());
  return out;
}

bool TBZipStreamJoiner::Add(const uint8_t *P, std::size_t N) {
  const TBZipBlockRun run = WholeRun(P, N, nullptr);
  if (run.Blocks < 0 || (FStreams > 0 && P[3] != FLevel)) return false;
  std::size_t at = 0;
  if (FStreams == 0) {
    FLevel = P[3];
    FBuffer.assign(P, P + 4);
    at = 4;
  }
  ++FStreams;
  FBuffer.resize(at + static_cast<std::size_t>((run.BitEnd - run.BitBegin) / 8) + 16);
  TBitWriter w(FBuffer.data() + at, FAcc, FFill);
  w.PutBits(P, N, run.BitBegin, run.BitEnd);
  FAcc = w.Acc();
  FFill = w.Fill();
  FCrc = Rotl(FCrc, run.Blocks) ^ run.Crc;
  Flush(at + w.Size());
  return true;
}

void TBZipStreamJoiner::Flush(std::size_t N) {
  if (N > 0) FSink(FBuffer.data(), N);
  FWritten += N;
}

std::size_t TBZipStreamJoiner::End() {
  if (FStreams == 0) return 0;
  FBuffer.resize(16);
  TBitWriter w(FBuffer.data(), FAcc, FFill);
  w.PutEnd(FCrc);
  Flush(w.Size());
  FStreams = 0;
  FBuffer = {};
  return FWritten;
}

std::size_t JoinBZipStreams(const std::vector<const uint8_t *> &Streams, const std::vector<std::size_t> &Sizes,
                            uint8_t *Out) {
  if (Streams.empty() || Streams.size() != Sizes.size()) return 0;
  std::size_t at = 0;
  TBZipStreamJoiner joiner([&](const uint8_t *P, std::size_t N) {
    std::memcpy(Out + at, P, N);
    at += N;
  });
  for (std::size_t i = 0; i < Streams.size(); ++i)
    if (!joiner.Add(Streams[i], Sizes[i])) return 0;
  return joiner.End();
}
