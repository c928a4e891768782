#pragma once
// Compressed note bodies (TChunkedNoteStream): a sequence of blocks, each a signed int32
// header H and abs(H) bytes; H >= 0 is one zlib stream that inflates to at most 65536 bytes,
// H < 0 is -H stored bytes. A body of more than 2 bytes that begins with "-8" is plain RVF.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"

FM_DECLARE_EXCEPTION(ECompressionError, Exception);
// Decoding stopped on purpose: the output would pass its limit, or it does not start as it must.
FM_DECLARE_EXCEPTION(EDecodeTooLarge, ECompressionError);
FM_DECLARE_EXCEPTION(EDecodeBadStart, ECompressionError);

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

struct libdeflate_decompressor;

// Inflates one whole zlib stream into a buffer of known capacity: libdeflate decodes it, and
// whatever libdeflate refuses goes through zlib's uncompress. Bytes after the end of the stream
// are ignored. A stream zlib takes reads as zlib reads it; only a hand-made stream that zlib
// refuses reads otherwise, as libdeflate reads it, when it carries the checksum of that
// reading: one giving lengths to or using a symbol the format leaves unused, one using a code
// that does not fill its code space where it has no codeword, or one whose code-length repeat
// runs past the lengths the header counts (libdeflate drops those past the count).
class TZlibBlockDecoder {
public:
  TZlibBlockDecoder();
  ~TZlibBlockDecoder();
  TZlibBlockDecoder(const TZlibBlockDecoder &) = delete;
  TZlibBlockDecoder &operator=(const TZlibBlockDecoder &) = delete;
  // True with OutLen set where uncompress returns Z_OK; false where it does not.
  bool Decode(const uint8_t *In, std::size_t InLen, uint8_t *Out, std::size_t Capacity, std::size_t &OutLen);

private:
  libdeflate_decompressor *FFast;
};

class TCompAlgo_Zip : public TCompressAlgo {
public:
  explicit TCompAlgo_Zip(int32_t ATag);
  // Cuts the input into blocks of BlockSize bytes; a block that zlib does not make smaller
  // is stored.
  void EncodeStream(TStream &Input, TMemoryStream &Output, int64_t Count) override;
  // Raises ECompressionError "Cannot Uncompress." for a block zlib refuses, a block longer
  // than 65536 bytes, or a header or block cut short by the end of the input; EDecodeTooLarge
  // when the output would pass DecodeLimit bytes (it then holds at most that many), and
  // EDecodeBadStart when the first bytes written fail AcceptsStart.
  void DecodeStream(TStream &Input, TMemoryStream &Output, int64_t Count) override;
  // Level code to zlib level: 0 -> 9, 2 -> 5, 3 -> 1, any other -> zlib's default.
  void SetCompressionLevel(uint8_t Code) override { FLevelCode = Code; }
  uint8_t GetCompressionLevel() override { return FLevelCode; }

  int64_t DecodeLimit = INT64_MAX;
  // Given the first decoded block that is not empty.
  std::function<bool(std::string_view FirstBytes)> AcceptsStart;

private:
  int ZlibLevel() const;
  void NeedBuffers();
  void NeedDecoder();
  uint8_t FLevelCode = 1;
  int32_t FBlockSize = NoteBlockSize;
  // One input and one output block, made on first use and kept for later passes.
  std::unique_ptr<uint8_t[]> FInBlock, FOutBlock;
  std::unique_ptr<TZlibBlockDecoder> FDecoder;
};

// False only when the stream holds more than 2 bytes beginning with "-8" (it is then
// rewound); a missing stream, 2 bytes or fewer, or other first bytes count as compressed.
bool IsCompressedNoteStream(TStream *Stream);

// The most a compressed note body may decode to: far above any real note, so that a body
// made to inflate without end (a run of one letter packs about 1000 to 1) is refused.
inline constexpr int64_t MaxNoteBodySize = int64_t{192} << 20;

// Why a compressed body did not decode, for the messages that name a damaged note.
inline constexpr const char *SNoteBodyNotRvf = "Its compressed text does not begin as a document.";
// Followed by the limit in MB and " MB.".
inline constexpr const char *SNoteBodyTooLarge = "Its compressed text decodes to more than ";
inline constexpr const char *SNoteBodyDamaged = "Its compressed text is damaged.";
// A body that decoded (or was stored plain) but does not read as a document.
inline constexpr const char *SNoteBodyUnreadable = "Its text is not a document this reader can read.";

// Decodes a compressed body into Dest. True when it was decoded; false when the body was
// plain or did not decode, and Dest then receives the raw bytes (at its position as it was).
// Source and Dest may be the same stream. The body holds an RVF document: decoding stops at
// the first block when that does not begin as RVF does, and before the decoded size passes
// Limit; no more than Limit decoded bytes are held at any time. Problem (when given)
// receives why a compressed body did not decode, empty otherwise.
bool DecompressNoteStream(TStream *Source, TMemoryStream &Dest, std::string *Problem = nullptr,
                          int64_t Limit = MaxNoteBodySize);
