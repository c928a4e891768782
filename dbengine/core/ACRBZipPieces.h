#pragma once
// The piece size of whole-buffer bzip2 compression (CompressBuffer, DecompressBuffer): inputs
// larger than it are compressed in pieces of it on several threads and joined into one stream;
// bodies expected larger are decoded side by side.
#include <cstdint>

inline constexpr int32_t ACRDefaultBZipPieceSize = 16 << 20;
int32_t ACRBZipPieceSize();
// Sets the piece size (tests, so that a few MB show what pieces do); returns the one before.
int32_t ACRSetBZipPieceSize(int32_t Bytes);
