#pragma once
// Compressed note bodies (TChunkedNoteStream): a sequence of blocks, each a signed int32
// header H and abs(H) bytes; H >= 0 is one zlib stream that inflates to at most 65536 bytes,
// H < 0 is -H stored bytes. A body of more than 2 bytes that begins with "-8" is plain RVF.
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"

FM_DECLARE_EXCEPTION(ECompressionError, Exception);

inline constexpr const char *SCannotUncompress = "Cannot Uncompress.";
inline constexpr int32_t NoteBlockSize = 65536;

// Receives the coder's Tag and the percentage done.
using TProgressEvent = std::function<void(int32_t Tag, int32_t Percent)>;

class TDataProcessAlgo {
public:
  explicit TDataProcessAlgo(int32_t ATag) : Tag(ATag) {}
  virtual ~TDataProcessAlgo() = default;
  TDataProcessAlgo(const TDataProcessAlgo &) = delete;
  TDataProcessAlgo &operator=(const TDataProcessAlgo &) = delete;

  // Both take Count bytes from the input's start; Input and Output may be the same stream.
  virtual void EncodeStream(TStream &Input, TMemoryStream &Output, int64_t Count) = 0;
  virtual void DecodeStream(TStream &Input, TMemoryStream &Output, int64_t Count) = 0;

  int32_t Tag;
  TProgressEvent OnEncodeProgress;
  TProgressEvent OnDecodeProgress;
};

class TCompressAlgo : public TDataProcessAlgo {
public:
  using TDataProcessAlgo::TDataProcessAlgo;
  virtual void SetCompressionLevel(uint8_t Code) {}
  virtual uint8_t GetCompressionLevel() { return 1; }
};

class TCompAlgo_Zip : public TCompressAlgo {
public:
  explicit TCompAlgo_Zip(int32_t ATag);
  // Cuts the input into blocks of BlockSize bytes; a block that zlib does not make smaller
  // is stored.
  void EncodeStream(TStream &Input, TMemoryStream &Output, int64_t Count) override;
  // Raises ECompressionError "Cannot Uncompress." for a block zlib refuses, a block longer
  // than 65536 bytes, or a header or block cut short by the end of the input.
  void DecodeStream(TStream &Input, TMemoryStream &Output, int64_t Count) override;
  // Level code to zlib level: 0 -> 9, 2 -> 5, 3 -> 1, any other -> zlib's default.
  void SetCompressionLevel(uint8_t Code) override { FLevelCode = Code; }
  uint8_t GetCompressionLevel() override { return FLevelCode; }

private:
  int ZlibLevel() const;
  void NeedBuffers();
  uint8_t FLevelCode = 1;
  int32_t FBlockSize = NoteBlockSize;
  // One input and one output block, made on first use and kept for later passes.
  std::unique_ptr<uint8_t[]> FInBlock, FOutBlock;
};

// False only when the stream holds more than 2 bytes beginning with "-8" (it is then
// rewound); a missing stream, 2 bytes or fewer, or other first bytes count as compressed.
bool IsCompressedNoteStream(TStream *Stream);

// Decodes a compressed body into Dest. True when it was decoded; false when the body was
// plain or did not decode, and Dest then receives the raw bytes (at its position as it was).
// Source and Dest may be the same stream.
bool DecompressNoteStream(TStream *Source, TMemoryStream &Dest);
