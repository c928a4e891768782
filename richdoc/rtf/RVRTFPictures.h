#pragma once
// Pictures and embedded objects read from RTF, and the decoders that turn picture data into
// graphics. Every size and count in the data is checked against the bytes present before
// anything is allocated; data that does not hold together gives no graphic.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/rtl/Streams.h"

class TGraphic;

enum TRVRTFPictureKind : uint8_t {
  rtf_pk_EMF = 0,
  rtf_pk_PNG = 1,
  rtf_pk_JPEG = 2,
  rtf_pk_MacPict = 3,
  rtf_pk_PmMetafile = 4,
  rtf_pk_WMF = 5,
  rtf_pk_DIB = 6,
  rtf_pk_DDB = 7,
};

class TRVRTFPicture {
public:
  TRVRTFPictureKind PicType = rtf_pk_EMF;
  int32_t WMFMapMode = 0;
  int32_t PicW = 0, PicH = 0;         // pixels for bitmaps, 0.01 mm for metafiles
  int32_t PicWGoal = 0, PicHGoal = 0; // twips
  int32_t PicScaleX = 100, PicScaleY = 100;
  int32_t WBMWidthBytes = 0, WBMBitsPixel = 1, WBMPlanes = 1;
  bool MetafileWithBitmap = false;
  bool ShpPict = false;
  TMemoryStream Data;
  // Display size in pixels, set when decoding; 0 means the graphic's own size.
  int32_t SuggestedWidth = 0, SuggestedHeight = 0;
  // Set when decoding gives a metafile that stands for one run-length bitmap: it is sized as
  // that bitmap would be (its pixels), not as a metafile (the goal size).
  bool SizedAsBitmap = false;
  // The data did not decode (or was damaged); the picture comes without a graphic.
  bool Invalid = false;
};

enum TRVRTFObjectKind : uint8_t {
  rtf_ok_Emb = 0,
  rtf_ok_Link = 1,
  rtf_ok_AutLink = 2,
  rtf_ok_Sub = 3,
  rtf_ok_Pub = 4,
  rtf_ok_ICEmb = 5,
  rtf_ok_HTML = 6,
  rtf_ok_OCX = 7,
};

// An embedded object's data; it is handed to the client as bytes and never activated.
class TRVRTFObject {
public:
  TRVRTFObjectKind ObjType = rtf_ok_Emb;
  TMemoryStream Data;
  int32_t Width = 0, Height = 0; // twips
};

// Largest picture a decoder accepts (pixels on a side, pixels in all).
inline constexpr int32_t RVRTF_MaxPictureSide = 32768;
inline constexpr int64_t RVRTF_MaxPicturePixels = int64_t(1) << 26;

// Decodes Picture by its kind (the display size is set as a side effect). Returns null for
// kinds without a decoder (Macintosh, OS/2) and for data that does not decode; in the
// latter case Picture.Invalid is set.
std::unique_ptr<TGraphic> RVRTFDecodePicture(TRVRTFPicture &Picture, int32_t PixelsPerInch,
                                             bool ExtractMetafileBitmaps);

// A BMP file made of a packed bitmap (info header, colour table, bits); empty when the
// header's sizes do not fit Packed.
std::string RVRTFPackedDibToBmp(std::string_view Packed);
// The single bitmap a Windows or enhanced metafile only wraps, as a BMP file; empty when
// the metafile draws anything else, holds no bitmap or is damaged.
std::string RVRTFExtractMetafileBitmap(std::string_view Metafile);
