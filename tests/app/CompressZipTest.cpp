// Compressed note bodies: block layout, stored blocks, the "-8" rule and the raw-bytes
// fallback for bodies that do not decode.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <libdeflate.h>
#include <zlib.h>

#include "app/Compress_Zip.h"
#include "platform/rtl/Endian.h"

namespace {

std::string Encode(const std::string &Plain, uint8_t Level = 1) {
  TMemoryStream in(Plain);
  TMemoryStream out;
  TCompAlgo_Zip zip(0);
  zip.SetCompressionLevel(Level);
  zip.EncodeStream(in, out, in.Size());
  return out.ToString();
}

// Decodes through DecompressNoteStream; Decoded tells whether it decoded.
std::string Decompress(const std::string &Body, bool &Decoded) {
  TMemoryStream src(Body);
  TMemoryStream dest;
  Decoded = DecompressNoteStream(&src, dest);
  return dest.ToString();
}

std::string Block(int32_t Header, const std::string &Data) {
  std::string out;
  plat::AppendLE<int32_t>(out, Header);
  return out + Data;
}

std::string ZlibStream(const std::string &Plain) {
  uLongf n = compressBound(static_cast<uLong>(Plain.size()));
  std::string out(n, '\0');
  compress2(reinterpret_cast<Bytef *>(out.data()), &n, reinterpret_cast<const Bytef *>(Plain.data()),
            static_cast<uLong>(Plain.size()), Z_DEFAULT_COMPRESSION);
  out.resize(n);
  return out;
}

// Random bytes, except the first: a body decodes only when it begins as RVF does.
std::string RandomBytes(std::size_t N, uint32_t Seed) {
  std::mt19937 gen(Seed);
  std::string s(N, '\0');
  for (auto &c : s) c = static_cast<char>(gen() & 0xFF);
  if (!s.empty()) s[0] = '0';
  return s;
}

std::vector<int32_t> Headers(const std::string &Body) {
  std::vector<int32_t> out;
  std::size_t pos = 0;
  while (pos + 4 <= Body.size()) {
    const int32_t h = plat::GetLE<int32_t>(Body.data() + pos);
    out.push_back(h);
    pos += 4 + static_cast<std::size_t>(h < 0 ? -static_cast<int64_t>(h) : h);
  }
  EXPECT_EQ(pos, Body.size());
  return out;
}

TEST(ChunkedNoteStream, EncodesFullBlocksAndRoundTrips) {
  std::string text = "-8 1 3\r\n";
  while (text.size() < 65536 * 2 + 1) text += "The quick brown fox jumps over the lazy dog. ";
  text.resize(65536 * 2 + 1);
  const std::string body = Encode(text);
  const auto headers = Headers(body);
  ASSERT_EQ(headers.size(), 3u);
  EXPECT_GT(headers[0], 0);
  EXPECT_GT(headers[1], 0);
  EXPECT_EQ(headers[2], -1); // one byte does not compress: stored
  bool decoded = false;
  EXPECT_EQ(Decompress(body, decoded), text);
  EXPECT_TRUE(decoded);
}

TEST(ChunkedNoteStream, IncompressibleBlocksAreStored) {
  const std::string data = RandomBytes(70000, 7);
  const std::string body = Encode(data);
  EXPECT_EQ(Headers(body), (std::vector<int32_t>{-65536, -(70000 - 65536)}));
  bool decoded = false;
  EXPECT_EQ(Decompress(body, decoded), data);
  EXPECT_TRUE(decoded);
}

TEST(ChunkedNoteStream, EveryLevelCodeRoundTrips) {
  const std::string text(5000, '0');
  for (uint8_t code : {0, 1, 2, 3, 9}) {
    bool decoded = false;
    EXPECT_EQ(Decompress(Encode(text, code), decoded), text) << int(code);
    EXPECT_TRUE(decoded);
  }
}

TEST(ChunkedNoteStream, PlainRvfAndShortBodies) {
  struct TCase {
    const char *Name;
    std::string Body;
    std::string Expected;
    bool Decoded;
  };
  const std::string rvf = "-8 1 3\r\n0 1 0 0 0 0\r\nHello\r\n";
  const std::string tenBytes = "0123456789";
  const TCase cases[] = {
      {"plain RVF is passed through", rvf, rvf, false},
      {"empty body decodes to nothing", "", "", true},
      {"\"-8\" alone counts as compressed and does not decode", "-8", "-8", false},
      {"one byte does not decode", "x", "x", false},
      {"one stored block", Block(-10, tenBytes), tenBytes, true},
      {"stored then compressed",
       Block(-3, "123") + Block(static_cast<int32_t>(ZlibStream("def").size()), ZlibStream("def")), "123def", true},
  };
  for (const auto &c : cases) {
    bool decoded = !c.Decoded;
    EXPECT_EQ(Decompress(c.Body, decoded), c.Expected) << c.Name;
    EXPECT_EQ(decoded, c.Decoded) << c.Name;
  }
}

// Blocks outside the format: each is refused and the raw bytes are handed back.
TEST(ChunkedNoteStream, BadBlocksFallBackToRawBytes) {
  std::string corrupt = ZlibStream(std::string(1000, 'a'));
  corrupt[corrupt.size() / 2] ^= 0x55;
  corrupt[2] ^= 0xFF;
  const std::string tooLong = ZlibStream(std::string(65537, 'a'));
  const struct {
    const char *Name;
    std::string Body;
  } cases[] = {
      {"corrupt zlib data", Block(static_cast<int32_t>(corrupt.size()), corrupt)},
      {"inflates to 65537 bytes", Block(static_cast<int32_t>(tooLong.size()), tooLong)},
      {"stored block longer than 65536", Block(-70000, std::string(70000, 'z'))},
      {"compressed length above 65536", Block(70000, std::string(70000, 'z'))},
      {"length INT32_MIN", Block(INT32_MIN, "abcd")},
      {"block cut short", Block(-100, "only a few bytes")},
      {"header cut short", Block(-3, "abc") + "\x01\x02"},
      {"empty compressed block", Block(0, "")},
  };
  for (const auto &c : cases) {
    bool decoded = true;
    EXPECT_EQ(Decompress(c.Body, decoded), c.Body) << c.Name;
    EXPECT_FALSE(decoded) << c.Name;
  }
}

// A body made to inflate without end: one block of a letter repeated Blocks times after Head.
std::string Bomb(const std::string &Head, int Blocks, char Letter = 'a') {
  const std::string packed = ZlibStream(std::string(65536, Letter));
  std::string body = Head.empty() ? std::string() : Block(-static_cast<int32_t>(Head.size()), Head);
  for (int i = 0; i < Blocks; ++i) body += Block(static_cast<int32_t>(packed.size()), packed);
  return body;
}

// Bombs are refused as damaged, with the reason, and the raw body comes back as for any other
// body that does not decode: one that does not begin as RVF at its first block, one that passes
// the limit (a small one given here, the default of 192 MB below).
TEST(ChunkedNoteStream, BodiesThatInflateWithoutEndAreRefused) {
  const std::string rvfHead = "-8 1 3\r\n0 1 0 0 0 0\r\n";
  const struct {
    const char *Name;
    std::string Body;
    int64_t Limit;
    std::string Problem;
  } cases[] = {
      {"a run of one letter", Bomb("", 100), MaxNoteBodySize, SNoteBodyNotRvf},
      {"a stored block of text first", Bomb("Hello", 3), MaxNoteBodySize, SNoteBodyNotRvf},
      {"RVF, then past the limit", Bomb(rvfHead, 40), int64_t{2} << 20, std::string(SNoteBodyTooLarge) + "2 MB."},
      {"damaged", Block(-70000, "short"), MaxNoteBodySize, SNoteBodyDamaged},
  };
  for (const auto &c : cases) {
    for (bool inPlace : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (inPlace ? " in place" : ""));
      TMemoryStream src(c.Body);
      TMemoryStream other;
      TMemoryStream &dest = inPlace ? src : other;
      std::string problem = "left over";
      EXPECT_FALSE(DecompressNoteStream(&src, dest, &problem, c.Limit));
      EXPECT_EQ(problem, c.Problem);
      EXPECT_TRUE(dest.ToString() == c.Body);
    }
  }
  // Within the limit the same body decodes, and a good body leaves no problem behind.
  TMemoryStream src(Bomb(rvfHead, 40));
  TMemoryStream dest;
  std::string problem = "left over";
  EXPECT_TRUE(DecompressNoteStream(&src, dest, &problem, int64_t{3} << 20));
  EXPECT_EQ(dest.Size(), static_cast<int64_t>(rvfHead.size() + 40 * 65536));
  EXPECT_EQ(problem, "");
}

TEST(ChunkedNoteStream, DefaultLimitStopsABombBeforeItIsHeld) {
  // 3200 blocks of 64 KB: 200 MB decoded from about 300 KB.
  const std::string body = Bomb("-8 1 3\r\n", 3200);
  TMemoryStream src(body);
  TMemoryStream dest;
  std::string problem;
  EXPECT_FALSE(DecompressNoteStream(&src, dest, &problem));
  EXPECT_EQ(problem, std::string(SNoteBodyTooLarge) + "192 MB.");
  EXPECT_EQ(dest.Size(), static_cast<int64_t>(body.size()));
  // The coder itself stops before the block that would pass the limit.
  TCompAlgo_Zip zip(0);
  zip.DecodeLimit = 1000000;
  TMemoryStream in(body), out;
  EXPECT_THROW(zip.DecodeStream(in, out, in.Size()), EDecodeTooLarge);
  EXPECT_LE(out.Size(), 1000000);
  EXPECT_LE(out.Capacity(), 2 * 1000000);
}

TEST(ChunkedNoteStream, DecodeRaisesCannotUncompress) {
  TMemoryStream in(Block(-70000, std::string(70000, 'z')));
  TMemoryStream out;
  TCompAlgo_Zip zip(0);
  try {
    zip.DecodeStream(in, out, in.Size());
    FAIL() << "no error";
  } catch (const ECompressionError &e) {
    EXPECT_STREQ(e.what(), "Cannot Uncompress.");
  }
}

TEST(ChunkedNoteStream, InPlaceDecodeAndFallbackKeepTheStream) {
  const std::string text(100000, '7');
  TMemoryStream s(Encode(text));
  EXPECT_TRUE(DecompressNoteStream(&s, s));
  EXPECT_EQ(s.ToString(), text);

  const std::string bad = Block(-70000, "short");
  TMemoryStream t(bad);
  EXPECT_FALSE(DecompressNoteStream(&t, t));
  EXPECT_EQ(t.ToString(), bad);
}

TEST(ChunkedNoteStream, IsCompressedRule) {
  EXPECT_TRUE(IsCompressedNoteStream(nullptr));
  TMemoryStream plain(std::string("-8 1 3"));
  plain.SetPosition(4);
  EXPECT_FALSE(IsCompressedNoteStream(&plain));
  EXPECT_EQ(plain.Position(), 0);
  TMemoryStream other(std::string("-9 1 3"));
  EXPECT_TRUE(IsCompressedNoteStream(&other));
}

TEST(ChunkedNoteStream, ProgressReportsEachBlockThenEnds) {
  TMemoryStream in(std::string(65536 * 3, 'p'));
  TMemoryStream out;
  TCompAlgo_Zip zip(42);
  std::vector<int32_t> seen;
  zip.OnEncodeProgress = [&](int32_t Tag, int32_t Percent) {
    EXPECT_EQ(Tag, 42);
    seen.push_back(Percent);
  };
  zip.EncodeStream(in, out, in.Size());
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 33, 67, 100, 0}));
}

} // namespace

// One thread decodes body after body with the same block buffers: large, small, failing and
// in-place bodies in a row each come out exactly, with nothing left over from the one before.
TEST(ChunkedNoteStream, BodiesInARowDecodeExactly) {
  const std::string big = RandomBytes(150000, 7) + std::string(90000, 'b');
  const std::string bad = Block(-70000, "short");
  const struct {
    std::string Body, Expected;
    bool Decodes;
  } rows[] = {
      {Encode(big), big, true}, {Encode("0 tiny"), "0 tiny", true},
      {bad, bad, false},        {Encode(std::string(70000, '2')), std::string(70000, '2'), true},
      {Encode(""), "", true},   {Encode(big.substr(0, 65537)), big.substr(0, 65537), true},
  };
  TMemoryStream dest(std::string(300000, '#'));
  for (int round = 0; round < 2; ++round)
    for (const auto &r : rows) {
      SCOPED_TRACE(r.Expected.size());
      TMemoryStream src(r.Body);
      dest.SetPosition(0);
      EXPECT_EQ(DecompressNoteStream(&src, dest), r.Decodes);
      EXPECT_EQ(dest.ToString(), r.Expected);
      TMemoryStream inPlace(r.Body);
      EXPECT_EQ(DecompressNoteStream(&inPlace, inPlace), r.Decodes);
      EXPECT_EQ(inPlace.ToString(), r.Expected);
    }
}

// The block decoder beside zlib's uncompress: a table of made streams, then mutated ones.
namespace {

constexpr std::size_t DecoderCapacity = NoteBlockSize;

// DEFLATE bits, least significant first; Huffman codes go most significant bit first.
struct TBitWriter {
  std::string Bytes;
  int Used = 8;
  void Bit(uint32_t B) {
    if (Used == 8) {
      Bytes.push_back('\0');
      Used = 0;
    }
    if (B & 1) Bytes.back() = static_cast<char>(Bytes.back() | (1 << Used));
    ++Used;
  }
  void Bits(uint32_t Value, int Count) {
    for (int i = 0; i < Count; ++i) Bit(Value >> i);
  }
  void Code(uint32_t Code, int Length) {
    for (int i = Length - 1; i >= 0; --i) Bit(Code >> i);
  }
  void Align() { Used = 8; }
};

// The fixed code of a literal/length symbol, 0 .. 287 (286 and 287 are not valid symbols).
void FixedSymbol(TBitWriter &W, int Sym) {
  if (Sym < 144) W.Code(0x30 + Sym, 8);
  else if (Sym < 256) W.Code(0x190 + Sym - 144, 9);
  else if (Sym < 280) W.Code(Sym - 256, 7);
  else W.Code(0xC0 + Sym - 280, 8);
}

void StoredBlock(TBitWriter &W, bool Final, const std::string &Data) {
  W.Bits(Final ? 1 : 0, 1);
  W.Bits(0, 2);
  W.Align();
  W.Bits(static_cast<uint32_t>(Data.size()), 16);
  W.Bits(static_cast<uint32_t>(~Data.size()) & 0xFFFF, 16);
  W.Bytes += Data;
}

// Canonical codes for the given code lengths (as the format assigns them).
std::vector<uint32_t> CanonicalCodes(const std::vector<int> &Lengths) {
  int count[16] = {};
  for (int l : Lengths) ++count[l];
  count[0] = 0;
  uint32_t next[16] = {};
  uint32_t code = 0;
  for (int bits = 1; bits < 16; ++bits) {
    code = (code + static_cast<uint32_t>(count[bits - 1])) << 1;
    next[bits] = code;
  }
  std::vector<uint32_t> codes(Lengths.size(), 0);
  for (std::size_t i = 0; i < Lengths.size(); ++i)
    if (Lengths[i] != 0) codes[i] = next[Lengths[i]]++;
  return codes;
}

// A final dynamic block header: every code length sent as itself through a code-length code
// that gives each of 0 .. 15 four bits (16, 17, 18 unused).
void DynamicHeader(TBitWriter &W, const std::vector<int> &LitLen, const std::vector<int> &Dist) {
  W.Bits(1, 1);
  W.Bits(2, 2);
  W.Bits(static_cast<uint32_t>(LitLen.size() - 257), 5);
  W.Bits(static_cast<uint32_t>(Dist.size() - 1), 5);
  W.Bits(19 - 4, 4);
  static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  for (int sym : order) W.Bits(sym < 16 ? 4 : 0, 3);
  for (int l : LitLen) W.Code(static_cast<uint32_t>(l), 4);
  for (int l : Dist) W.Code(static_cast<uint32_t>(l), 4);
}

// A final dynamic block header whose code lengths are sent through a code-length code of the
// given lengths (symbols 0 .. 18) as Steps: a code-length symbol and, for the repeats 16, 17 and
// 18, the value of its extra bits.
void DynamicHeaderSteps(TBitWriter &W, int LitLenCount, int DistCount, const std::vector<int> &CodeLengthCode,
                        const std::vector<std::pair<int, uint32_t>> &Steps) {
  W.Bits(1, 1);
  W.Bits(2, 2);
  W.Bits(static_cast<uint32_t>(LitLenCount - 257), 5);
  W.Bits(static_cast<uint32_t>(DistCount - 1), 5);
  W.Bits(19 - 4, 4);
  static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  for (int sym : order) W.Bits(static_cast<uint32_t>(CodeLengthCode[static_cast<std::size_t>(sym)]), 3);
  const auto codes = CanonicalCodes(CodeLengthCode);
  for (const auto &[sym, extra] : Steps) {
    W.Code(codes[static_cast<std::size_t>(sym)], CodeLengthCode[static_cast<std::size_t>(sym)]);
    if (sym == 16) W.Bits(extra, 2);
    else if (sym == 17) W.Bits(extra, 3);
    else if (sym == 18) W.Bits(extra, 7);
  }
}

// What libdeflate alone makes of a raw DEFLATE stream (empty when it refuses it).
std::string RawInflate(const std::string &Raw) {
  std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor *)> d(libdeflate_alloc_decompressor(),
                                                                                  libdeflate_free_decompressor);
  std::string out(DecoderCapacity, '\0');
  std::size_t made = 0;
  if (libdeflate_deflate_decompress(d.get(), Raw.data(), Raw.size(), out.data(), out.size(), &made) !=
      LIBDEFLATE_SUCCESS)
    return {};
  out.resize(made);
  return out;
}

uLong Adler32(const std::string &Bytes) {
  return adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef *>(Bytes.data()),
                 static_cast<uInt>(Bytes.size()));
}

// A zlib stream around a raw one, whose checksum is that of what libdeflate decodes from it:
// a stream zlib refuses then differs from what zlib accepts only in how it is decoded.
std::string ZlibAround(const std::string &Raw) {
  const uLong sum = Adler32(RawInflate(Raw));
  std::string out = "\x78\x9C" + Raw;
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((sum >> shift) & 0xFF));
  return out;
}

// zlib's reason for refusing a whole stream (its inflate's message), empty when it takes it.
std::string ZlibRefusal(const std::string &In) {
  z_stream z{};
  inflateInit(&z);
  std::string out(DecoderCapacity, '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(In.data()));
  z.avail_in = static_cast<uInt>(In.size());
  z.next_out = reinterpret_cast<Bytef *>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  std::string reason = rc == Z_STREAM_END ? "" : z.msg ? z.msg : "stream cut short (" + std::to_string(rc) + ")";
  inflateEnd(&z);
  return reason;
}

// zlib's refusals where libdeflate reads the stream: a symbol the format leaves unused, given
// lengths for or used (length symbols 286 and 287, distance symbols 30 and 31), a code that does
// not fill its code space used where it has no codeword, and a code-length repeat running past
// the lengths the header counts.
bool IsKeptDifference(const std::string &ZlibReason) {
  return ZlibReason == "invalid literal/length code" || ZlibReason == "invalid distance code" ||
         ZlibReason == "too many length or distance symbols" || ZlibReason == "invalid bit length repeat";
}

enum class TReading { Zlibs, BothRefuse, Libdeflates };

// How the decoder read In, checked against the rule: a stream zlib's uncompress takes decodes to
// the bytes it gives; one it refuses is refused, unless libdeflate reads it, zlib's reason is a
// kept difference and the stream's checksum is that of libdeflate's reading, which then stands.
TReading ReadsByTheRule(TZlibBlockDecoder &Decoder, const std::string &In, const std::string &Label) {
  const auto *in = reinterpret_cast<const uint8_t *>(In.data());
  std::string expected(DecoderCapacity, '\0');
  uLongf n = DecoderCapacity;
  const bool zlibOk =
      uncompress(reinterpret_cast<Bytef *>(expected.data()), &n, in, static_cast<uLong>(In.size())) == Z_OK;
  expected.resize(zlibOk ? n : 0);
  std::string got(DecoderCapacity, '\0');
  std::size_t m = 0;
  const bool ok = Decoder.Decode(in, In.size(), reinterpret_cast<uint8_t *>(got.data()), got.size(), m);
  got.resize(ok ? m : 0);
  if (zlibOk) {
    EXPECT_TRUE(ok) << Label;
    EXPECT_EQ(got, expected) << Label;
    return TReading::Zlibs;
  }
  if (!ok) return TReading::BothRefuse;
  const std::string reason = ZlibRefusal(In);
  EXPECT_TRUE(IsKeptDifference(reason)) << Label << ": zlib refuses it with \"" << reason << "\"";
  // The checksum closes the stream libdeflate read: the four bytes before the end it reports.
  std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor *)> d(libdeflate_alloc_decompressor(),
                                                                                  libdeflate_free_decompressor);
  std::string fast(DecoderCapacity, '\0');
  std::size_t used = 0, made = 0;
  EXPECT_EQ(libdeflate_zlib_decompress_ex(d.get(), in, In.size(), fast.data(), fast.size(), &used, &made),
            LIBDEFLATE_SUCCESS)
      << Label;
  fast.resize(made);
  EXPECT_EQ(got, fast) << Label;
  uLong stored = 0;
  for (std::size_t i = used - 4; i < used; ++i) stored = (stored << 8) | static_cast<uint8_t>(In[i]);
  EXPECT_EQ(stored, Adler32(got)) << Label;
  return TReading::Libdeflates;
}

} // namespace

TEST(ZlibBlockDecoder, MatchesUncompressOnMadeStreams) {
  const std::string text = RandomBytes(30000, 5) + std::string(20000, 'a') + RandomBytes(15536, 6);
  const std::string valid = ZlibStream(text.substr(0, 40000));
  std::string stored(text.size() + 64, '\0');
  uLongf storedLen = stored.size();
  compress2(reinterpret_cast<Bytef *>(stored.data()), &storedLen, reinterpret_cast<const Bytef *>(text.data()),
            static_cast<uLong>(text.size()), 0);
  stored.resize(storedLen);

  auto withByte = [](std::string S, std::size_t At, uint8_t Xor) {
    S[At] = static_cast<char>(S[At] ^ Xor);
    return S;
  };
  // Raw DEFLATE pieces: a literal 'a', then a copy of 3 at the given distance symbol.
  auto fixedCopy = [](int LengthSym, int DistSym, const std::string &Before) {
    TBitWriter w;
    if (!Before.empty()) StoredBlock(w, false, Before);
    w.Bits(1, 1);
    w.Bits(1, 2);
    FixedSymbol(w, 'a');
    FixedSymbol(w, LengthSym);
    w.Code(static_cast<uint32_t>(DistSym), 5);
    if (DistSym >= 4) w.Bits(0, (DistSym - 2) / 2);
    FixedSymbol(w, 256);
    return w.Bytes;
  };
  // A dynamic block coding 'a', a copy of 3 at distance 1 (or Bit for the distance), end.
  auto dynamicCopy = [](std::vector<int> Dist, uint32_t DistBit, bool Copy) {
    std::vector<int> litLen(257, 0);
    litLen['a'] = 2;
    litLen[256] = 2;
    litLen.push_back(2); // 257: length 3
    litLen.push_back(2); // 258: length 4, unused, so that the code is complete
    TBitWriter w;
    DynamicHeader(w, litLen, Dist);
    const auto codes = CanonicalCodes(litLen);
    w.Code(codes['a'], 2);
    if (Copy) {
      w.Code(codes[257], 2);
      w.Bits(DistBit, 1);
    }
    w.Code(codes[256], 2);
    return w.Bytes;
  };
  // A dynamic block whose literal/length code is only the end code, length 1, sent as Bit.
  auto onlyEnd = [](uint32_t Bit) {
    std::vector<int> litLen(257, 0);
    litLen[256] = 1;
    TBitWriter w;
    DynamicHeader(w, litLen, {1});
    w.Bits(Bit, 1);
    return w.Bytes;
  };

  const std::string far(40000, 'x');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"valid", valid},
      {"empty output", ZlibStream("")},
      {"exactly fills the block", ZlibStream(text)},
      {"one byte over the block", ZlibStream(text + "z")},
      {"stored blocks", stored},
      {"trailing garbage", valid + "garbage"},
      {"trailing zero", valid + std::string(1, '\0')},
      {"second stream after", valid + valid},
      {"no bytes", ""},
      {"header only", valid.substr(0, 2)},
      {"no checksum", valid.substr(0, valid.size() - 4)},
      {"checksum cut", valid.substr(0, valid.size() - 1)},
      {"bad checksum", withByte(valid, valid.size() - 1, 1)},
      {"method 7", withByte(valid, 0, 0x0F)},
      {"window 64K", "\x88\x98" + valid.substr(2)},
      {"bad header check", withByte(valid, 1, 1)},
      {"dictionary asked", "\x78\xBB" + valid.substr(2)},
      {"reserved block type", ZlibAround(std::string(1, '\x07'))},
      {"stored length mismatch", ZlibAround(std::string("\x01\x03\x00\x03\x00"
                                                        "abc",
                                                        8))},
      {"fixed copy", ZlibAround(fixedCopy(257, 0, ""))},
      {"fixed copy before the start", ZlibAround(fixedCopy(257, 1, ""))},
      {"dynamic copy", ZlibAround(dynamicCopy({1}, 0, true))},
      {"dynamic, empty distance code, no copy", ZlibAround(dynamicCopy({0}, 0, false))},
      {"dynamic, only the end code, bit 0", ZlibAround(onlyEnd(0))},
  };
  TZlibBlockDecoder decoder;
  for (const auto &[label, in] : cases) EXPECT_NE(ReadsByTheRule(decoder, in, label), TReading::Libdeflates) << label;
  for (std::size_t cut = 0; cut < valid.size(); cut += 97)
    EXPECT_EQ(ReadsByTheRule(decoder, valid.substr(0, cut), "cut"), TReading::BothRefuse);
  // The table holds streams zlib takes as well as ones it refuses.
  EXPECT_EQ(ReadsByTheRule(decoder, ZlibAround(dynamicCopy({1}, 0, true)), "dynamic copy"), TReading::Zlibs);
  EXPECT_EQ(ReadsByTheRule(decoder, ZlibAround(fixedCopy(257, 1, "")), "copy before the start"), TReading::BothRefuse);

  // A dynamic block of 'a' and the end code, each one bit long, with LitLen and Dist code lengths
  // sent, those after 256's by the code-length steps Tail. The code-length code gives 0, 1, 18
  // and Fourth two bits each.
  auto lengthsThen = [](int LitLen, int Dist, int Fourth, std::vector<std::pair<int, uint32_t>> Tail) {
    std::vector<int> codeLengthCode(19, 0);
    for (int sym : {0, 1, 18, Fourth}) codeLengthCode[static_cast<std::size_t>(sym)] = 2;
    // Zeros up to 'a', 'a', zeros up to 256, 256.
    std::vector<std::pair<int, uint32_t>> steps = {{18, 'a' - 11}, {1, 0}, {18, 127}, {18, 9}, {1, 0}};
    steps.insert(steps.end(), Tail.begin(), Tail.end());
    TBitWriter w;
    DynamicHeaderSteps(w, LitLen, Dist, codeLengthCode, steps);
    w.Code(0, 1); // 'a'
    w.Code(1, 1); // end
    return w.Bytes;
  };

  // What zlib refuses and libdeflate decodes: symbols the format leaves unused (given lengths or
  // used), codes that do not fill their code space used where they have no codeword, and a
  // code-length repeat running past the lengths the header counts (libdeflate drops the lengths
  // past the count). Only a hand-made stream holds them, and only one whose checksum is that of
  // libdeflate's reading decodes. Such a block reads as libdeflate reads it.
  const std::vector<std::pair<std::string, std::string>> unusedCodes = {
      {"fixed length symbol 286", fixedCopy(286, 0, "")},
      {"fixed length symbol 287", fixedCopy(287, 0, "")},
      {"fixed distance symbol 30", fixedCopy(257, 30, far)},
      {"fixed distance symbol 31", fixedCopy(257, 31, far)},
      {"dynamic, empty distance code, a copy", dynamicCopy({0}, 0, true)},
      {"dynamic, one distance code, bit 1", dynamicCopy({1}, 1, true)},
      {"dynamic, only the end code, bit 1", onlyEnd(1)},
      {"dynamic, 287 literal/length code lengths", lengthsThen(287, 1, 2, {{18, 30 - 11}, {1, 0}})},
      {"dynamic, 288 literal/length code lengths", lengthsThen(288, 1, 2, {{18, 31 - 11}, {1, 0}})},
      {"dynamic, 32 distance code lengths", lengthsThen(257, 32, 2, {{1, 0}, {18, 31 - 11}})},
      {"repeat of the last length past the count (16)", lengthsThen(257, 1, 16, {{16, 0}})},
      {"zeros past the count (17)", lengthsThen(257, 1, 17, {{17, 7}})},
      {"zeros past the count (18)", lengthsThen(257, 2, 2, {{18, 127}})},
  };
  for (const auto &[label, raw] : unusedCodes)
    EXPECT_EQ(ReadsByTheRule(decoder, ZlibAround(raw), label), TReading::Libdeflates) << label;
  // Past the count, not up to it: zlib takes a repeat that ends on the last length.
  EXPECT_EQ(ReadsByTheRule(decoder, ZlibAround(lengthsThen(257, 4, 17, {{1, 0}, {17, 0}})), "zeros to the count"),
            TReading::Zlibs);
}

// Mutated streams, of many seeds: the decoder reads every one by the rule, and both kinds of
// reading occur (zlib's where it takes a stream, libdeflate's where zlib refuses with a kept
// difference).
TEST(ZlibBlockDecoder, MutatedStreamsReadByTheRule) {
  TZlibBlockDecoder decoder;
  int zlibs = 0, libdeflates = 0;
  for (uint32_t seed = 70; seed < 86; ++seed) {
    std::mt19937 gen(seed);
    for (int i = 0; i < 600; ++i) {
      const std::string plain = RandomBytes(gen() % 3000, static_cast<uint32_t>(i)) + std::string(gen() % 2000, 'q') +
                                "the same words, the same words again";
      std::string stream = ZlibStream(plain);
      const int flips = 1 + static_cast<int>(gen() % 3);
      for (int f = 0; f < flips; ++f) {
        const std::size_t bit = gen() % (stream.size() * 8);
        stream[bit / 8] = static_cast<char>(stream[bit / 8] ^ (1 << (bit % 8)));
      }
      // Every other stream gets the checksum of what libdeflate decodes, so that the decoding
      // itself, not the checksum, decides.
      if (i % 2 == 1 && stream.size() > 6) stream = ZlibAround(stream.substr(2, stream.size() - 6));
      const TReading r =
          ReadsByTheRule(decoder, stream, "seed " + std::to_string(seed) + ", mutation " + std::to_string(i));
      zlibs += r == TReading::Zlibs;
      libdeflates += r == TReading::Libdeflates;
    }
  }
  EXPECT_GT(zlibs, 0);
  EXPECT_GT(libdeflates, 0);
}
