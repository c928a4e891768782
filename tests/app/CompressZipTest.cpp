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

std::string RandomBytes(std::size_t N, uint32_t Seed) {
  std::mt19937 gen(Seed);
  std::string s(N, '\0');
  for (auto &c : s) c = static_cast<char>(gen() & 0xFF);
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
  std::string text;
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
  const std::string text(5000, 'x');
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
      {"stored then compressed", Block(-3, "abc") + Block(static_cast<int32_t>(ZlibStream("def").size()), ZlibStream("def")),
       "abcdef", true},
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
  const std::string text(100000, 'q');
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
      {Encode(big), big, true},
      {Encode("tiny"), "tiny", true},
      {bad, bad, false},
      {Encode(std::string(70000, 'c')), std::string(70000, 'c'), true},
      {Encode(""), "", true},
      {Encode(big.substr(0, 65537)), big.substr(0, 65537), true},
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
