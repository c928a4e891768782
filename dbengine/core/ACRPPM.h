#pragma once
// PPM block compressor (algorithm 3 of the engine's block compression).
#include <cstdint>

// Compresses InSize bytes into Out (capacity OutCapacity): a 4-byte parameter word, then the
// range coder's bytes. Returns the bytes written, or 0 when the model memory cannot be had or
// the output would pass OutCapacity.
int32_t PPMCompressBuffer(const void *In, int32_t InSize, void *Out, int32_t OutCapacity,
                          int32_t MemoryMB, int32_t MaxOrder);
// Decompresses into Out, which holds exactly OutSize (the expected size). Returns the bytes
// produced, or 0 for a foreign parameter word, missing memory, damaged input or input that
// would decode past OutSize.
int32_t PPMDecompressBuffer(const void *In, int32_t InSize, void *Out, int32_t OutSize);
