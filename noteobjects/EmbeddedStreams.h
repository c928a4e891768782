#pragma once
// What the embedded note controls put into their component streams: the length-prefixed
// blob of three binary properties and the pixel data of the doodle picture. Both readers
// check every length against the bytes that are left before using it and raise EReadError
// on damaged data, which fails the control's read (the document reader decides the rest).
#include <cstdint>
#include <functional>
#include <string>

#include "platform/gfx/Bitmap32.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"

class TRVRootData;
class TRVStyle;

inline constexpr const char *SEmbeddedBlobDamaged = "Embedded control data is damaged";
inline constexpr const char *SDoodleDataDamaged = "Doodle picture data is damaged";
inline constexpr const char *SEmbeddedTooDeep = "Embedded documents are nested too deeply";

// Documents inside embedded controls inside documents: how deep they may nest.
inline constexpr int MaxEmbeddedDocumentDepth = 16;

// int32 N, then N payload bytes.
struct TEmbeddedControlBlob {
  // Writes a placeholder length, the payload through WritePayload, then patches the length
  // and leaves the stream at the end of the payload.
  static void Write(TStream &Stream, const std::function<void(TStream &)> &WritePayload);
  static void WriteBytes(TStream &Stream, std::string_view Payload);
  // Reads N and exactly N bytes; N < 0 or more than is left raises EReadError.
  static std::string Read(TStream &Stream);
};

// int32 W, int32 H, then W x H pixels 0xAARRGGBB row by row from the top.
struct TDoodlePixelData {
  // Largest side the reader accepts.
  static constexpr int32_t MaxSide = 32767;
  static void Write(TStream &Stream, const TBitmap32 &Bitmap, int32_t Width, int32_t Height);
  // Reads into Bitmap; Width and Height receive the sizes as stored (a side of 0 leaves
  // the bitmap empty). Negative sizes, sides above MaxSide or fewer pixel bytes than
  // announced raise EReadError and leave Bitmap unchanged.
  static void Read(TStream &Stream, TBitmap32 &Bitmap, int32_t &Width, int32_t &Height);
};

// Counts embedded documents being read on this thread; past MaxEmbeddedDocumentDepth the
// constructor raises EReadError.
class TEmbeddedDocumentDepth {
public:
  TEmbeddedDocumentDepth();
  ~TEmbeddedDocumentDepth();
  TEmbeddedDocumentDepth(const TEmbeddedDocumentDepth &) = delete;
  TEmbeddedDocumentDepth &operator=(const TEmbeddedDocumentDepth &) = delete;
};

// An RVF document that a control keeps inside its component stream, with its own style
// sheet. The reader only shows these documents, so the RVF read from the stream is kept and
// written back unchanged while the document has not been replaced; a document built or
// changed by the program is saved from the model.
class TEmbeddedDocument {
public:
  explicit TEmbeddedDocument(uint32_t RVFOptions);
  ~TEmbeddedDocument();
  TRVStyle &Style() { return *FStyle; }
  TRVRootData &Document() { return *FDocument; }
  // Loads RVF bytes; false when the model could not read them all (what was read stays).
  bool LoadRvf(std::string_view Bytes);
  // The RVF to store: the bytes read when unchanged, else the model's save.
  std::string SaveRvf();
  // Call after changing Document(): later saves come from the model.
  void Changed() { FHasStored = false; }
  // Reads / writes the blob property value.
  void ReadBlob(TStream &Stream);
  void WriteBlob(TStream &Stream);

private:
  std::unique_ptr<TRVStyle> FStyle;
  std::unique_ptr<TRVRootData> FDocument;
  std::string FStored;
  bool FHasStored = false;
};
