#pragma once
// PPM block compressor (algorithm 3 of the engine's block compression).
#include <cstdint>

// Every call builds its own model in its own zero-filled block of MemoryMB MB, released before
// it returns, so calls may run on several threads at once.
//
// Compresses InSize bytes into Out (capacity OutCapacity): a 4-byte parameter word, then the
// range coder's bytes. MaxOrder 1..16, MemoryMB 1..256. Returns the bytes written, or 0 when
// the model memory cannot be had, the output would pass OutCapacity (nothing is written past
// it), or an argument is out of range (no input, InSize <= 0).
int32_t PPMCompressBuffer(const void *In, int32_t InSize, void *Out, int32_t OutCapacity, int32_t MemoryMB,
                          int32_t MaxOrder);
// Decompresses into Out, which holds exactly OutSize (the expected size). Returns the bytes
// produced, or 0 for a foreign parameter word (left without touching Out), missing memory,
// damaged input or input that would decode past OutSize. Never reads past In + InSize.
int32_t PPMDecompressBuffer(const void *In, int32_t InSize, void *Out, int32_t OutSize);

// One buffer of PPMDecompressBuffers: the arguments of PPMDecompressBuffer and its result.
struct TPPMBuffer {
  const void *In = nullptr;
  int32_t InSize = 0;
  void *Out = nullptr;
  int32_t OutSize = 0;
  int32_t Produced = 0; // set by the call: what PPMDecompressBuffer would have returned
};
// Decodes Count independent buffers in the calling thread, up to Together (1..8) of them in
// turn, a symbol of each at a time, so that their models' memory reads may overlap; Together
// 1 (or less) decodes them one after the other. Each buffer gets exactly the bytes and the
// result PPMDecompressBuffer gives it; a damaged buffer fails alone. Every running buffer has
// its own model memory: Together models are held at once (a buffer whose model cannot be had
// waits until the others are done). Decoding in turn shares the caches among the models and
// has so far measured slower than one after the other (bench_ppm, BM_BlocksSideBySide), so
// the engine decodes its blocks one by one.
void PPMDecompressBuffers(TPPMBuffer *Buffers, int32_t Count, int32_t Together);
