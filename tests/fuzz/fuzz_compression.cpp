// Block decompression and the compressed BLOB chain on arbitrary bytes: every call either
// succeeds within its stated sizes or fails through its documented error, never reading or
// writing outside its buffers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dbengine/core/base/ACRCompression.h"
#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/base/ACRMemory.h"
#include "dbengine/core/compress/ACRPPM.h"
#include "dbengine/core/storage/ACRStreams.h"
#include "platform/rtl/Endian.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 4) return 0;
  const uint8_t algo = Data[0] & 3;
  // Expected sizes stay small so that the fuzzer explores the decoders, not the allocator; PPM
  // decodes symbol by symbol up to the expected size (restarting its model as it fills), so it
  // gets at most 64 KiB.
  const int32_t expected =
      static_cast<int32_t>(plat::GetLE<uint16_t>(Data + 1)) * ((Data[3] & 1) && algo != caPPM ? 16 : 1);
  const uint8_t *in = Data + 4;
  const auto n = static_cast<int32_t>(Size - 4);

  int32_t size = expected;
  void *out = nullptr;
  if (DecompressBuffer(algo, in, n, size, out)) {
    if (size <= 0 || MemoryManager.GetMemSize(out) != size) __builtin_trap();
    MemoryManager.FreeAndNillMem(out);
  } else if (out != nullptr) {
    __builtin_trap();
  }

  // The same bytes as a BLOB chain of up to 4 blocks of 4096 bytes. Every PPM block sets up a
  // model of its own (at least 1 MB): PPM chains are read, not rewritten, which the other
  // algorithms cover.
  TACRMemoryStream under;
  under.Write(in, n);
  TACRBLOBDescriptor d;
  d.Algorithm = algo;
  d.Mode = 1;
  d.BlockSize = 4096;
  d.BlockCount = (Data[3] >> 1) & 3;
  d.UncompressedSize = algo == caNone ? n / 2 : 0;
  try {
    TACRCompressedBLOBStream blob(under, (Data[3] & 0x80) != 0, false, d);
    uint8_t buf[5000];
    while (blob.Read(buf, sizeof buf) > 0) {
    }
    if (algo != caPPM) {
      blob.Seek(0, soEnd);
      blob.Write("tail", 4);
      blob.SetSize(blob.Size() / 2);
    }
  } catch (const EACRException &) {
  } catch (const ERangeError &) {
    // positions beyond what the underlying memory stream can address
  }

  // PPM: the bytes cut into up to three buffers (models of 1 MB), decoded one by one and in
  // turn, must give the same results and the same output bytes.
  if (algo == caPPM && n >= 12) {
    const int32_t count = 2 + (Data[3] & 0x40 ? 1 : 0);
    const int32_t piece = n / count;
    std::vector<std::vector<uint8_t>> ins, alone, turn;
    std::vector<TPPMBuffer> buffers(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; i++) {
      const int32_t size = i + 1 == count ? n - piece * i : piece;
      ins.emplace_back(in + piece * i, in + piece * i + size);
      if (size >= 4) ins.back()[1] &= 0xF0; // model memory field (bits 4-11) at 1 MB
      if (size >= 4) ins.back()[0] &= 0x0F;
      const int32_t outSize = 1 + (expected + i * 977) % 4096;
      alone.emplace_back(static_cast<size_t>(outSize), 0);
      turn.emplace_back(static_cast<size_t>(outSize), 0);
    }
    std::vector<int32_t> results;
    for (int32_t i = 0; i < count; i++) {
      results.push_back(PPMDecompressBuffer(ins[i].data(), static_cast<int32_t>(ins[i].size()), alone[i].data(),
                                            static_cast<int32_t>(alone[i].size())));
      buffers[i] = TPPMBuffer{ins[i].data(), static_cast<int32_t>(ins[i].size()), turn[i].data(),
                              static_cast<int32_t>(turn[i].size()), -1};
    }
    PPMDecompressBuffers(buffers.data(), count, count);
    for (int32_t i = 0; i < count; i++)
      if (buffers[i].Produced != results[i] || turn[i] != alone[i]) __builtin_trap();
  }
  return 0;
}
