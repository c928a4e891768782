// Tests of the engine's streams: memory, file, temporary and compressed BLOB streams, copies with
// progress and cancel, and damaged BLOB chains.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>

#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/base/ACRMemory.h"
#include "dbengine/core/storage/ACRStreams.h"
#include "support/PrivateTempDir.h"
#include "tests/dbengine/core/EngineTestSupport.h"

namespace {

// Pattern draws from a Mersenne Twister seeded with Seed, so one seed always gives the same bytes.
// Each run repeats one of the letters 'a' to 'f' between 1 and 9 times. For example, a draw of 2
// picks 'c', and a next draw of 3 gives a run of 1 + 3 % 9 = 4, so "cccc".
std::string Pattern(std::size_t N, uint32_t Seed) {
  std::mt19937 rng(Seed);
  std::string s(N, '\0');
  // Compressible but not trivial: runs of a few byte values.
  for (std::size_t i = 0; i < N;) {
    const char c = static_cast<char>('a' + rng() % 6);
    // The i < N test in the loop condition cuts the last run short, so the string is filled to
    // exactly N bytes.
    for (std::size_t k = 1 + rng() % 9; k-- > 0 && i < N;) s[i++] = c;
  }
  return s;
}

// ReadAll rewinds, then reads Size() bytes in a single Read call and records a failure if fewer
// come back. It leaves the position after the bytes read.
std::string ReadAll(TStream &S) {
  S.Seek(0, soBeginning);
  std::string out(static_cast<std::size_t>(S.Size()), '\0');
  // For an empty stream no Read is made and the empty string is returned.
  if (!out.empty()) {
    EXPECT_EQ(S.Read(out.data(), static_cast<int32_t>(out.size())), static_cast<int32_t>(out.size()));
  }
  return out;
}

// Only the four fields the tests vary are set; every other field keeps the value a
// default-constructed TACRBLOBDescriptor gives it.
TACRBLOBDescriptor NewDescriptor(uint8_t Alg, uint8_t Mode, int32_t BlockSize, int64_t Start = 0) {
  TACRBLOBDescriptor d;
  d.Algorithm = Alg;
  d.Mode = Mode;
  d.BlockSize = BlockSize;
  d.StartPosition = Start;
  return d;
}

} // namespace

TEST(ACRMemoryStream, ReadWriteSeekAndSize) {
  TACRMemoryStream s;
  EXPECT_EQ(s.Write("hello", 5), 5);
  EXPECT_EQ(s.Size(), 5);
  char buf[16] = {};
  // Seeking past the end returns the requested position unchanged, and a Read there returns 0.
  EXPECT_EQ(s.Seek(10, soBeginning), 10); // not clipped
  EXPECT_EQ(s.Read(buf, 4), 0);
  EXPECT_EQ(s.Write("!", 1), 1); // grows to position + count, the gap reads as zeros
  EXPECT_EQ(s.Size(), 11);
  // Bytes 5 to 9 were never written and come back as zeros, so the stream holds 11 bytes in all.
  EXPECT_EQ(ReadAll(s), std::string("hello\0\0\0\0\0!", 11));
  // Three back from the end of 11 bytes lands at 8, so a 16-byte read returns only the 3 bytes
  // left. A zero-count read returns 0.
  s.Seek(-3, soEnd);
  EXPECT_EQ(s.Read(buf, 16), 3);
  EXPECT_EQ(s.Read(buf, 0), 0);
  // Shrinking below the position, which is 11, pulls the position back to the new size of 4.
  s.SetSize(4);
  EXPECT_EQ(s.Position(), 4);
  EXPECT_EQ(ReadAll(s), "hell");
  // At size zero the stream keeps no block at all.
  s.SetSize(0);
  EXPECT_EQ(s.Memory(), nullptr);
  // 2^32 is beyond what the memory stream takes for size or position. Both calls throw ERangeError
  // instead of clipping.
  EXPECT_THROW(s.SetSize(int64_t{1} << 32), ERangeError);
  EXPECT_THROW(s.Seek(int64_t{1} << 32, soBeginning), ERangeError);
}

TEST(ACRMemoryStream, AdoptsABlock) {
  void *block = MemoryManager.GetMem(6);
  std::memcpy(block, "abcdef", 6);
  {
    // With -1 the stream takes all six bytes of the block. It owns the block and frees it at the
    // end of this scope.
    TACRMemoryStream whole(block, -1);
    EXPECT_EQ(ReadAll(whole), "abcdef");
  } // frees the block
  // A fresh block is needed because the first went with the stream above.
  block = MemoryManager.GetMem(6);
  std::memcpy(block, "abcdef", 6);
  // A count of 4 exposes only the first four of the six bytes.
  TACRMemoryStream part(block, 4);
  EXPECT_EQ(ReadAll(part), "abcd");
  // A null block gives an empty stream, whatever count is passed.
  TACRMemoryStream none(nullptr, 10);
  EXPECT_EQ(none.Size(), 0);
}

TEST(ACRMemoryStream, ManySmallAppendsGrowGeometrically) {
  TACRMemoryStream s;
  std::string model;
  int reallocations = 0;
  int32_t lastCapacity = 0;
  // The records "0;" to "99999;" total 20 + 270 + 3600 + 45000 + 540000 = 588890 bytes. Fewer than
  // 60 capacity changes for that much data means capacity must grow by a factor, not by a fixed
  // step.
  for (int i = 0; i < 100000; ++i) {
    const std::string rec = std::to_string(i) + ";";
    s.Write(rec.data(), static_cast<int32_t>(rec.size()));
    model += rec;
    // Each change in Capacity() is counted as one reallocation.
    if (s.Capacity() != lastCapacity) {
      ++reallocations;
      lastCapacity = s.Capacity();
    }
  }
  EXPECT_LT(reallocations, 60);
  EXPECT_EQ(ReadAll(s), model);
}

// A stream made over another stream's block with the block's size must see exactly the data,
// not the spare room left by geometric growth.
TEST(ACRMemoryStream, HandsOnItsBlockAtTheDataSize) {
  TACRMemoryStream s;
  std::string model;
  for (int i = 0; i < 1000; ++i) {
    const std::string rec = std::to_string(i) + ";";
    s.Write(rec.data(), static_cast<int32_t>(rec.size()));
    model += rec;
  }
  // After 1000 appends, capacity exceeds size. The next check then shows that asking for Memory()
  // leaves a block whose allocated size equals Size().
  ASSERT_GT(s.Capacity(), s.Size()); // spare room exists before the block is handed on
  EXPECT_EQ(MemoryManager.GetMemSize(s.Memory()), s.Size());
  {
    // Writing on after the block was looked at still works.
    s.Write("end", 3);
    model += "end";
    // The block is trimmed again after more data is written, so the rule holds on every look, not
    // just the first.
    EXPECT_EQ(MemoryManager.GetMemSize(s.Memory()), s.Size());
  }
  // ReleaseMemory hands the block over and empties s, as the checks below show. With -1, adopted
  // sees the whole block, which equals the data only because of the trimming.
  TACRMemoryStream adopted(s.ReleaseMemory(), -1);
  EXPECT_EQ(adopted.Size(), static_cast<int64_t>(model.size()));
  EXPECT_EQ(ReadAll(adopted), model);
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Memory(), nullptr);

  TACRMemoryStream shrunk;
  shrunk.Write("abcdef", 6);
  shrunk.SetSize(0);
  // A stream shrunk to zero has no block, so releasing yields nullptr.
  EXPECT_EQ(shrunk.ReleaseMemory(), nullptr);
}

TEST(ACRStream, CopiesWithProgressCancelAndErrors) {
  TACRMemoryStream src;
  const std::string data = Pattern(250000, 1);
  src.Write(data.data(), static_cast<int32_t>(data.size()));
  // The source sits at 17 and the destination at 2, after "xy". SaveToStream still copies the
  // whole source, writes it from the destination's position, and puts both positions back.
  src.Seek(17, soBeginning);
  std::vector<double> progress;
  // Every progress report is recorded. The first must be 0 and the last 100.
  src.OnProgress = [&](TACRStream &, bool &, double P) { progress.push_back(P); };
  TMemoryStream dst;
  dst.WriteBytes("xy");
  src.SaveToStream(dst);
  EXPECT_EQ(dst.ToString(), "xy" + data);
  EXPECT_EQ(src.Position(), 17); // positions restored
  EXPECT_EQ(dst.Position(), 2);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), 0);
  EXPECT_EQ(progress.back(), 100);

  // Part load from a range; cancelling after the first block keeps what was copied.
  TACRMemoryStream part;
  // This copies 1000 bytes from offset 2 of dst, skipping "xy", so it gets the first 1000 bytes of
  // data.
  part.LoadFromStreamPart(dst, 1000, 2);
  EXPECT_EQ(ReadAll(part), data.substr(0, 1000));
  TACRMemoryStream cancelled;
  // Cancel is set on every report after the 0% one, so the copy stops after its first block and
  // keeps exactly CopyBlockSize bytes.
  cancelled.OnProgress = [](TACRStream &, bool &Cancel, double P) { Cancel = P > 0; };
  cancelled.LoadFromStream(dst);
  EXPECT_EQ(cancelled.Size(), cancelled.CopyBlockSize);

  // A copy block size of zero makes saving and loading fail, each with its own code.
  src.CopyBlockSize = 0;
  EXPECT_EQ(CodeOf([&] { src.SaveToStream(dst); }), 10418);
  EXPECT_EQ(CodeOf([&] { src.LoadFromStream(dst); }), 10419);
  // A source that ends early.
  TACRMemoryStream shortRead;
  TReadOnlyMemoryStream tiny(std::string_view("abc"));
  // Asking for 10 bytes from offset 0 of a three-byte source fails with a code rather than
  // returning a short stream.
  EXPECT_EQ(CodeOf([&] { shortRead.LoadFromStreamPart(tiny, 10, 0); }), 10148);
  // A destination that refuses writes.
  TACRMemoryStream one;
  one.Write("a", 1);
  TReadOnlyMemoryStream readOnly(std::string_view("zz"));
  // TReadOnlyMemoryStream refuses writes, so SaveToStream throws EWriteError instead of reporting
  // a short count.
  EXPECT_THROW(one.SaveToStream(readOnly), EWriteError);
}

TEST(ACRFileStream, CreateOpenResize) {
  const TPrivateTempDir dir;
  const std::string name = dir / "table.dat";
  {
    TACRFileStream f(name, ACRFileCreate);
    EXPECT_EQ(f.Write("0123456789", 10), 10);
    f.Seek(8, soBeginning);
    // Shrinking to 5 while at 8 moves the position back to 5, as it does in the memory stream.
    f.SetSize(5);
    EXPECT_EQ(f.Position(), 5);
    EXPECT_EQ(f.Size(), 5);
  }
  {
    // Opened with mode 32, the file reads back the five bytes SetSize kept, and a write returns 0.
    TACRFileStream f(name, 32);
    EXPECT_EQ(ReadAll(f), "01234");
    EXPECT_EQ(f.Write("x", 1), 0); // read-only access writes nothing
  }
  std::remove(name.c_str());
  // Once the file is removed, opening with mode 0 fails with one code. Creating in a missing
  // directory fails with another.
  EXPECT_EQ(CodeOf([&] { TACRFileStream f(name, 0); }), 10105);
  EXPECT_EQ(CodeOf([&] { TACRFileStream f("/nonexistent-dir/x", ACRFileCreate); }), 10104);
  // Opening takes regular files only and never waits on a FIFO without a writer.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // A directory, a FIFO and a character device all fail with the same code as a missing file. The
  // << notAFile names the failing path in the output.
  for (const std::string &notAFile : {dir.Path(), dir / "fifo", std::string("/dev/zero")})
    EXPECT_EQ(CodeOf([&] { TACRFileStream f(notAFile, 0); }), 10105) << notAFile;
}

TEST(ACRTemporaryStream, SpillsPastOneMebibyteAndCleansUp) {
  std::string spill;
  {
    TACRTemporaryStream t;
    // Exactly 1048576 bytes still fit in memory. The stream spills only when a write would take
    // the total past that.
    const std::string data = Pattern(1048576, 2);
    EXPECT_EQ(t.Write(data.data(), static_cast<int32_t>(data.size())), 1048576);
    EXPECT_TRUE(t.InMemory());
    // The size plus the count decides, even for a write inside the stream.
    t.Seek(1000, soBeginning);
    // Size 1048576 plus count 1 passes the limit, so this overwrite moves the data to a file even
    // though the size stays 1048576. The position moves to 1001.
    EXPECT_EQ(t.Write("Z", 1), 1);
    EXPECT_FALSE(t.InMemory());
    EXPECT_EQ(t.Position(), 1001);
    EXPECT_EQ(t.Size(), 1048576);
    t.Seek(0, soEnd);
    // Writing at the end grows the size to 1048577.
    EXPECT_EQ(t.Write("!", 1), 1);
    spill = t.SpillFileName();
    // The spill file's name must begin with "ACR"; rfind with start 0 is a prefix test.
    EXPECT_EQ(std::filesystem::path(spill).filename().string().rfind("ACR", 0), 0u);
    // The spill file is unlinked as soon as it is open: a killed process leaves nothing.
    EXPECT_FALSE(std::filesystem::exists(spill));
    EXPECT_EQ(t.Position(), 1048577);
    EXPECT_EQ(t.Size(), 1048577);
    std::string expected = data;
    expected[1000] = 'Z';
    // The read shows the in-memory bytes were carried into the file, with the overwrite at 1000
    // and the appended '!'.
    EXPECT_EQ(ReadAll(t), expected + "!");
    t.SetSize(10);
    EXPECT_EQ(t.Size(), 10);
  }
  // After destruction there is still nothing at the spill path.
  EXPECT_FALSE(std::filesystem::exists(spill));
  {
    TACRTemporaryStream t;
    const std::string data = Pattern(1048576, 3);
    // Here an append crosses the limit instead of an overwrite, and the position stays at the end
    // after the spill.
    t.Write(data.data(), static_cast<int32_t>(data.size()));
    EXPECT_TRUE(t.InMemory());
    t.Write("!", 1);
    EXPECT_FALSE(t.InMemory());
    EXPECT_EQ(t.Position(), 1048577);
    EXPECT_EQ(ReadAll(t), data + "!");
    spill = t.SpillFileName();
  }
  EXPECT_FALSE(std::filesystem::exists(spill));
}

TEST(ACRCompressedBLOBStream, BlockLayoutOfFiveWrites) {
  TACRMemoryStream under;
  TACRCompressedBLOBStream b(under, false, true, NewDescriptor(caZLib, 6, 102400));
  const std::string data = Pattern(500000, 3);
  // Block boundaries follow the block size, not the writes. 500000 = 4 × 102400 + 90400, so five
  // writes of 100000 bytes give four full blocks and a fifth of 90400.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(b.Write(data.data() + i * 100000, 100000), 100000);
  ASSERT_EQ(b.HeaderCount(), 5);
  ASSERT_EQ(b.Descriptor().BlockCount, 5);
  EXPECT_EQ(b.Descriptor().UncompressedSize, 500000);
  int64_t pos = 0, compressed = 0;
  for (int i = 0; i < 5; ++i) {
    const TACRBlockHeader h = b.BlockHeader(i);
    EXPECT_EQ(h.UncompSize, i < 4 ? 102400 : 90400);
    // Each Distance is the compressed size plus 20 header bytes. Block i starts where block i-1's
    // distance ends, which pos accumulates.
    EXPECT_EQ(h.Distance, h.CompSize + 20);
    EXPECT_EQ(b.BlockPosition(i), pos);
    // Each CRC covers a block's uncompressed bytes and starts from 0.
    EXPECT_EQ(h.Crc32, UpdateCRC32(0, data.data() + i * 102400, h.UncompSize));
    pos += h.Distance;
    compressed += h.CompSize;
  }
  // The under stream ends exactly after the last block, so the blocks are packed with no gaps.
  EXPECT_EQ(under.Size(), pos);
  EXPECT_EQ(b.CompressedSize(), compressed);
  // CompressionRate is the percentage saved. For example, 200000 compressed bytes out of 500000
  // gives 60.
  EXPECT_NEAR(b.CompressionRate(), (1.0 - double(compressed) / 500000) * 100, 1e-9);
  EXPECT_EQ(ReadAll(b), data);

  // Reopen from the descriptor and read again.
  TACRCompressedBLOBStream again(under, false, false, b.Descriptor());
  EXPECT_EQ(again.Size(), 500000);
  EXPECT_EQ(ReadAll(again), data);
}

TEST(ACRCompressedBLOBStream, AppendOnlyPaddingAndShrink) {
  TACRMemoryStream under;
  under.Write("HEAD", 4); // the BLOB starts after other bytes
  // The BLOB starts at 4 with 1000-byte blocks, so block positions are offset by the "HEAD"
  // prefix.
  TACRCompressedBLOBStream b(under, false, true, NewDescriptor(caBZip, 1, 1000, 4));
  const std::string data = Pattern(3000, 4);
  ASSERT_EQ(b.Write(data.data(), 3000), 3000);
  b.Seek(100, soBeginning);
  EXPECT_EQ(b.Write("x", 1), 0); // before the end: nothing
  b.Seek(3005, soBeginning);
  ASSERT_EQ(b.Write("0123456789", 10), 10); // pads 5 zero bytes first
  // The padding counts toward the size, so the model holds 3000 + 5 + 10 = 3015 bytes.
  std::string model = data + std::string(5, '\0') + "0123456789";
  EXPECT_EQ(ReadAll(b), model);
  // Shrinking to 1500 leaves block 0 whole and a second block of 500 bytes. The under stream is
  // cut right after that block's distance.
  b.SetSize(1500); // 1.5 blocks
  model.resize(1500);
  EXPECT_EQ(b.HeaderCount(), 2);
  EXPECT_EQ(b.BlockHeader(1).UncompSize, 500);
  EXPECT_EQ(b.BlockPosition(1), 4 + b.BlockHeader(0).Distance);
  EXPECT_EQ(under.Size(), b.BlockPosition(1) + b.BlockHeader(1).Distance);
  EXPECT_EQ(ReadAll(b), model);
  // Neither writes nor SetSize touch the bytes before StartPosition.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(under.Memory()), 4), "HEAD");
}

TEST(ACRCompressedBLOBStream, MatchesAStringModelUnderRandomOperations) {
  std::mt19937 rng(5);
  for (uint8_t alg : {caNone, caZLib, caBZip}) {
    SCOPED_TRACE(int(alg));
    TACRMemoryStream under;
    // The 700-byte blocks are small, so writes of up to 1500 bytes span several blocks, and
    // resizes cut inside blocks.
    TACRBLOBDescriptor desc = NewDescriptor(alg, alg == caBZip ? 1 : 3, 700);
    auto blob = std::make_unique<TACRCompressedBLOBStream>(under, false, true, desc);
    std::string model;
    int64_t pos = 0;
    for (int step = 0; step < 400; ++step) {
      const int op = static_cast<int>(rng() % 10);
      if (op < 4) { // write at the position; compressed BLOBs append only
        const std::string bytes = Pattern(1 + rng() % 1500, static_cast<uint32_t>(step));
        blob->Seek(pos, soBeginning);
        const int32_t put = blob->Write(bytes.data(), static_cast<int32_t>(bytes.size()));
        // For compressed algorithms, a write that starts before the end returns 0 and changes
        // nothing, so the model is left alone. caNone takes overwrites anywhere.
        if (alg != caNone && pos < static_cast<int64_t>(model.size())) {
          ASSERT_EQ(put, 0);
        } else {
          ASSERT_EQ(put, static_cast<int32_t>(bytes.size()));
          // A write past the end pads with zeros, which the model mirrors here.
          if (pos > static_cast<int64_t>(model.size())) model.resize(static_cast<std::size_t>(pos), '\0');
          // replace overwrites up to the bytes left and inserts the rest. For example, with model
          // size 10, pos 8 and 5 bytes, 2 bytes are overwritten and 3 appended, giving 13.
          model.replace(static_cast<std::size_t>(pos), std::min(bytes.size(), model.size() - pos), bytes);
          pos += put;
        }
      } else if (op < 6) { // seek, sometimes past the end
        // The new position may lie up to 49 bytes past the end.
        pos = static_cast<int64_t>(rng() % (model.size() + 50));
      } else if (op < 8) { // read
        const int32_t want = static_cast<int32_t>(rng() % 2000);
        std::string got(static_cast<std::size_t>(want), '\0');
        blob->Seek(pos, soBeginning);
        const int32_t n = blob->Read(got.data(), want);
        // The expected count is clamped to zero past the end. With size 100, pos 90 and want 50,
        // it is 10; with pos 120 it is 0.
        const int64_t expect = std::max<int64_t>(0, std::min<int64_t>(want, int64_t(model.size()) - pos));
        ASSERT_EQ(n, expect);
        ASSERT_EQ(got.substr(0, static_cast<std::size_t>(n)),
                  model.substr(std::min<std::size_t>(pos, model.size()), n));
        pos += n;
      } else if (op < 9) { // resize
        // The new size may be up to 1999 bytes past the current one; growth reads as zeros.
        const int64_t newSize = static_cast<int64_t>(rng() % (model.size() + 2000));
        blob->SetSize(newSize);
        model.resize(static_cast<std::size_t>(newSize), '\0');
        pos = std::min<int64_t>(pos, newSize);
      } else { // reopen from the descriptor
        desc = blob->Descriptor();
        // The new stream sees only the descriptor and the under bytes, so any state kept only
        // inside the old stream would show up as a mismatch.
        blob = std::make_unique<TACRCompressedBLOBStream>(under, false, false, desc);
        pos = 0;
      }
      // After every step the size must match the model.
      ASSERT_EQ(blob->Size(), static_cast<int64_t>(model.size()));
    }
    EXPECT_EQ(ReadAll(*blob), model);
  }
}

TEST(ACRCompressedBLOBStream, DamagedChainsFailWithTheirCodes) {
  TACRMemoryStream under;
  const std::string data = Pattern(2500, 6);
  TACRBLOBDescriptor desc;
  {
    TACRCompressedBLOBStream b(under, false, true, NewDescriptor(caZLib, 6, 1000));
    b.Write(data.data(), 2500);
    desc = b.Descriptor();
  }
  // good is a byte copy of the valid chain; each case below mutates its own copy.
  const std::string good(reinterpret_cast<const char *>(under.Memory()), static_cast<std::size_t>(under.Size()));
  auto withBytes = [&](std::string bytes, bool tolerate, auto &&Check) {
    TACRMemoryStream s;
    s.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    Check(s, tolerate);
  };
  // A wrong CRC is found on the first read of that block, not when opening.
  std::string bad = good;
  // Byte 8 lies in the first 20-byte header, in the CRC the comment above names. Opening still
  // succeeds.
  bad[8] ^= 1;
  withBytes(bad, false, [&](TACRMemoryStream &s, bool t) {
    TACRCompressedBLOBStream b(s, t, false, desc);
    char buf[10];
    b.Seek(1500, soBeginning);
    // Offset 1500 falls in block 1, which starts at 1000 uncompressed bytes, so the damaged block
    // 0 is not checked yet.
    EXPECT_EQ(b.Read(buf, 10), 10); // block 1 is fine
    b.Seek(0, soBeginning);
    EXPECT_EQ(CodeOf([&] { b.Read(buf, 10); }), 10089);
  });
  // Truncated underlying stream: 10082 without tolerance, the complete blocks with it.
  const int64_t secondHeader = TACRBlockHeader::Load(good.data()).Distance;
  const std::string cut = good.substr(0, static_cast<std::size_t>(secondHeader + 10));
  withBytes(cut, false, [&](TACRMemoryStream &s, bool t) {
    // Without tolerance, the partial header fails when opening. With tolerance, the chain ends
    // after block 0 and only its 1000 bytes are read.
    EXPECT_EQ(CodeOf([&] { TACRCompressedBLOBStream b(s, t, false, desc); }), 10082);
  });
  withBytes(cut, true, [&](TACRMemoryStream &s, bool t) {
    TACRCompressedBLOBStream b(s, t, false, desc);
    EXPECT_EQ(b.HeaderCount(), 1);
    EXPECT_EQ(ReadAll(b), data.substr(0, 1000));
  });
  // Distances that loop or overlap, sizes that are not positive.
  struct Patch {
    int Offset;
    int64_t Value;
    int Width;
    int32_t Code;
  } patches[] = {{12, 0, 8, 10083}, {12, 19, 8, 10083}, {0, 0, 4, 10083}, {0, -5, 4, 10083}, {4, 0, 4, 10083}};
  for (const auto &p : patches) {
    std::string b2 = good;
    for (int i = 0; i < p.Width; ++i)
      b2[static_cast<std::size_t>(p.Offset + i)] = static_cast<char>(p.Value >> (8 * i));
    withBytes(b2, false, [&](TACRMemoryStream &s, bool t) {
      EXPECT_EQ(CodeOf([&] { TACRCompressedBLOBStream b(s, t, false, desc); }), p.Code) << p.Offset;
    });
  }
  // An uncompressed size claim larger than the block size, and a claim that does not match.
  for (int32_t claim : {5000, 999}) {
    std::string b2 = good;
    for (int i = 0; i < 4; ++i) b2[static_cast<std::size_t>(4 + i)] = static_cast<char>(claim >> (8 * i));
    withBytes(b2, false, [&](TACRMemoryStream &s, bool t) {
      TACRCompressedBLOBStream b(s, t, false, desc);
      char buf[4];
      EXPECT_EQ(CodeOf([&] { b.Read(buf, 4); }), 10088) << claim;
    });
  }
  // Mutations of the compressed bytes fail through 10087/10088/10089 or read correctly.
  std::mt19937 rng(8);
  for (int round = 0; round < 200; ++round) {
    std::string b2 = good;
    // Offsets from 20 on skip the first header, so the flip hits compressed bytes or a later
    // header.
    const std::size_t at = 20 + rng() % (good.size() - 20);
    b2[at] ^= static_cast<char>(1 + rng() % 255);
    withBytes(b2, false, [&](TACRMemoryStream &s, bool t) {
      try {
        TACRCompressedBLOBStream b(s, t, false, desc);
        // Either the whole read returns the original data, or the exception carries one of the
        // listed codes. Any other exception type escapes the catch and fails the test.
        EXPECT_EQ(ReadAll(b), data);
      } catch (const EACRException &E) {
        EXPECT_TRUE(E.NativeError == 10082 || E.NativeError == 10083 ||
                    (E.NativeError >= 10086 && E.NativeError <= 10089))
            << E.Message();
      }
    });
  }
  // An unusable block size in a descriptor.
  TACRBLOBDescriptor zero = desc;
  zero.BlockSize = 0;
  // A block size of zero is rejected at opening with its own code.
  EXPECT_EQ(CodeOf([&] { TACRCompressedBLOBStream b(under, false, false, zero); }), 10084);
}

TEST(ACRCompressedBLOBStream, UncompressedIsTheTailOfTheStream) {
  TACRMemoryStream under;
  under.Write("ABCD", 4);
  // caNone with block size 0 is accepted: the bytes are stored raw from StartPosition, with no
  // headers.
  TACRBLOBDescriptor d = NewDescriptor(caNone, 0, 0, 4);
  {
    TACRCompressedBLOBStream b(under, false, true, d);
    EXPECT_EQ(b.Write("hello", 5), 5);
    EXPECT_EQ(b.Size(), 5);
    d = b.Descriptor();
  }
  // under holds the prefix followed directly by the raw bytes.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(under.Memory()), 9), "ABCDhello");
  TACRCompressedBLOBStream b(under, false, false, d);
  EXPECT_EQ(ReadAll(b), "hello");
  d.UncompressedSize = 50;
  // Claiming 50 bytes when only 5 follow the start fails at opening. A negative start then fails
  // with another code.
  EXPECT_EQ(CodeOf([&] { TACRCompressedBLOBStream s(under, false, false, d); }), 10081);
  d.StartPosition = -1;
  EXPECT_EQ(CodeOf([&] { TACRCompressedBLOBStream s(under, false, false, d); }), 10103);
  // The default block size grows with the mode: 100 KiB at 0, 512 KiB at 3, 1 MiB at 4 and 1.5 MiB
  // at 9.
  EXPECT_EQ(TACRCompressedBLOBStream::DefaultBlockSize(0), 102400);
  EXPECT_EQ(TACRCompressedBLOBStream::DefaultBlockSize(3), 524288);
  EXPECT_EQ(TACRCompressedBLOBStream::DefaultBlockSize(4), 1048576);
  EXPECT_EQ(TACRCompressedBLOBStream::DefaultBlockSize(9), 1572864);
}

TEST(ACRCompressedBLOBStream, RefusedCompressionFailsThroughTheCompressError) {
  // PPM refuses mode 0; the stream must report the failure, not store the block.
  std::string probe = Pattern(1000, 1);
  TACRMemoryStream under;
  TACRCompressedBLOBStream b(under, false, true, NewDescriptor(caPPM, 0, 1000));
  // Construction succeeds; the refusal shows up on the Write itself, as a thrown code rather than
  // a short count.
  EXPECT_EQ(CodeOf([&] { b.Write(probe.data(), 1000); }), 10085);
}
