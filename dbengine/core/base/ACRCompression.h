#pragma once
// Whole-buffer compression (zlib, bzip2, PPM), the 20-byte block header of compressed BLOB
// chains, the engine's CRC-32, temporary file names and the strict stream operations.
#include <cstdint>
#include <string>

#include "platform/rtl/Endian.h"

class TStream;

// Stored as one byte in table streams and BLOB descriptors.
enum TCompressionAlgorithm : uint8_t { caNone = 0, caZLib = 1, caBZip = 2, caPPM = 3 };

// "NONE", "ZLIB", "BZIP", "PPM" compared after upper-casing; no match gives 0.
uint8_t CompressionAlgorithmFromName(const std::string &Name);
// Ordinals above 3 raise ERangeError.
std::string CompressionAlgorithmToName(uint8_t Algorithm);

// The piece size of whole-buffer bzip2 compression: inputs larger than it are compressed in pieces
// of it on several threads and joined into one stream; bodies expected larger are decoded side
// by side.
inline constexpr int32_t ACRDefaultBZipPieceSize = 16 << 20;
int32_t ACRBZipPieceSize();
// Sets the piece size (tests, so that a few MB show what pieces do); returns the one before.
int32_t ACRSetBZipPieceSize(int32_t Bytes);

// Largest output a decompression may produce; protects against decompression bombs.
inline constexpr int32_t ACRMaxDecompressedSize = 1 << 30;

// Compresses InSize bytes. On true Out is a new MemoryManager block of exactly OutSize bytes,
// owned by the caller; on false nothing stays allocated. Never raises.
bool CompressBuffer(uint8_t Algorithm, uint8_t Mode, const void *In, int32_t InSize, void *&Out, int32_t &OutSize);
// Room that always holds the compressed form of InSize bytes (0 for an unknown algorithm).
int64_t CompressBufferBound(uint8_t Algorithm, int32_t InSize);
// CompressBuffer into the caller's buffer of OutCapacity bytes, for callers that reuse one:
// false, with OutSize 0, when it fails or the result does not fit. Never raises.
bool CompressBufferTo(uint8_t Algorithm, uint8_t Mode, const void *In, int32_t InSize, void *Out, int32_t OutCapacity,
                      int32_t &OutSize);
// Size holds the expected uncompressed size on entry (0 = unknown for zlib and bzip2) and the
// bytes produced on return. On true Out is a new MemoryManager block owned by the caller; on
// false nothing stays allocated. Never raises.
bool DecompressBuffer(uint8_t Algorithm, const void *In, int32_t InSize, int32_t &Size, void *&Out);

// The 20 little-endian bytes before each compressed block of a BLOB.
struct TACRBlockHeader {
  int32_t CompSize = 0;   // compressed bytes after the header
  int32_t UncompSize = 0; // uncompressed bytes of the block
  uint32_t Crc32 = 0;     // UpdateCRC32(0, block)
  int64_t Distance = 0;   // from this header to the next one; CompSize + 20 when written

  static constexpr int32_t StoredSize = 20;
  static TACRBlockHeader Load(const void *P);
  void Store(void *P) const;
};

// Reflected CRC-32 (polynomial 0xEDB88320) without initial or final inversion, so a chain
// starts from 0. Crc is returned unchanged for a nil buffer or Length <= 0.
uint32_t UpdateCRC32(uint32_t Crc, const void *Buffer, int32_t Length);

// The system temporary folder, read once.
const std::string &InitTempDirectory();
// Creates a new, empty, private (mode 0600) file named "ACR" + a random tail in the temporary
// folder and returns its full path; "" when the folder cannot be written. The caller deletes it.
std::string MakeTempFileName();

// Exact transfers that raise EACRException with the caller's code on a short transfer.
void WriteStreamChecked(const void *Buffer, int32_t Count, TStream &Stream, int32_t Code);
void ReadStreamChecked(void *Buffer, int32_t Count, TStream &Stream, int32_t Code);
void SeekStreamChecked(TStream &Stream, int32_t Code, int64_t Target);

// A little-endian integer moved by the checked transfers above.
template <class T>
void WriteLEChecked(TStream &Stream, T Value, int32_t Code) {
  uint8_t B[sizeof(T)];
  plat::PutLE<T>(B, Value);
  WriteStreamChecked(B, static_cast<int32_t>(sizeof(T)), Stream, Code);
}
template <class T>
T ReadLEChecked(TStream &Stream, int32_t Code) {
  uint8_t B[sizeof(T)];
  ReadStreamChecked(B, static_cast<int32_t>(sizeof(T)), Stream, Code);
  return plat::GetLE<T>(B);
}
