// Compressed note bodies: block layout, stored blocks, the "-8" rule and the raw-bytes
// fallback for bodies that do not decode.
#include <gtest/gtest.h>

#include <random>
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
