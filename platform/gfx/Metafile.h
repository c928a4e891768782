#pragma once
// Playing metafiles: the records of a Windows metafile (WMF, with or without the placeable
// header) or an enhanced metafile (EMF) drawn onto any TCanvas, scaled into a rectangle.
//
// The common records are played: window and viewport origins and extents, map modes, the
// world transform (EMF), pens, brushes and fonts (stock objects too), lines, rectangles,
// rounded rectangles, ellipses, polygons, polylines, poly-polygons, Bézier curves, paths,
// text (8-bit text in the font's charset's code page), device-independent bitmaps (alpha
// blends too), saved states and clip rectangles. Other records are skipped. A WMF that carries
// the EMF it was written from (in comment escapes, whole and unchanged since) plays that EMF.
//
// Damaged input: every record's length and every count is checked against the bytes; a
// record that does not fit ends the playback, as do more than kMetafileMaxRecords records.
// Object tables hold at most kMetafileMaxObjects entries and saved states at most
// kMetafileMaxSavedStates. Bitmaps larger than kMetafileMaxBitmapPixels are not drawn, and the
// bitmaps of one playback count at most kMetafileMaxDecodedPixels pixels: a bitmap past what is
// left is sampled more coarsely (every n-th pixel of every n-th row) and drawn, whether its
// pixels are decoded now or kept from an earlier playback, so a playback draws the same
// whatever is kept. A run-length bitmap drawn smaller than it is is decoded at the size drawn,
// so that its few bytes cost what is drawn, not what they stand for. Of an uncompressed or
// run-length bitmap only the part that shows through the canvas's clip is decoded and kept,
// with the very pixels the whole bitmap would show there.
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/gfx/Canvas.h"

namespace plat {

inline constexpr int32_t kMetafileMaxRecords = 1000000;
inline constexpr int32_t kMetafileMaxObjects = 65536;
inline constexpr int32_t kMetafileMaxSavedStates = 1024;
inline constexpr int64_t kMetafileMaxBitmapPixels = int64_t(1) << 26;
inline constexpr int64_t kMetafileMaxDecodedPixels = kMetafileMaxBitmapPixels;

// The header of a device-independent bitmap (a BITMAPCOREHEADER or BITMAPINFOHEADER and its
// later forms), as metafiles and packed pictures hold it. Height is made positive; Colors is the
// colour table's entry count (from the header, else 2^Bpp up to 8 bits per pixel) and Masks the
// bytes of the masks that follow a 40-byte header with bit-field compression (three colour
// masks; a fourth, alpha, with BI_ALPHABITFIELDS). Every reader of a DIB's parts goes through
// this one header.
struct TDibHeader {
  uint32_t HeaderSize = 0;
  int64_t Width = 0, Height = 0;
  uint32_t Planes = 0, Bpp = 0, Compression = 0, Colors = 0, Entry = 0, Masks = 0;
  // The colour table's entries: none for more than 8 bits a pixel with a count past 256.
  uint32_t TableColors() const { return Bpp > 8 && Colors > 256 ? 0 : Colors; }
  // Header, masks and colour table: where the bits start in a packed bitmap.
  uint64_t InfoBytes() const { return uint64_t(HeaderSize) + Masks + uint64_t(TableColors()) * Entry; }
};
// False when Info is too short for its header or the header's size is not one of the known forms.
bool ReadDibHeader(std::string_view Info, TDibHeader &Header);

struct TMetafilePlayResult {
  int32_t Records = 0;  // records looked at
  int32_t Drawn = 0;    // records that drew something
  bool Damaged = false; // a record did not fit, or the header was not valid
  int64_t SlotsLooked = 0; // object-table slots looked at to place new WMF objects (for tests)
  int64_t PixelsDecoded = 0; // bitmap pixels decoded (bitmaps kept from earlier playbacks: none)
};

// True for a WMF (placeable or not) or an EMF header.
bool IsMetafile(std::string_view Bytes);

// Bitmaps of one metafile decoded once and kept for its next playbacks (at most
// kMetafileMaxCachedPixels in all). Whoever holds one drops it when the bytes change.
struct TMetafileImages;
inline constexpr int64_t kMetafileMaxCachedPixels = int64_t(1) << 25;
std::shared_ptr<TMetafileImages> NewMetafileImages();
// How many bitmaps the playbacks through Images have decoded (for tests).
int64_t MetafileImagesDecoded(const TMetafileImages &Images);
// The pixels of the bitmaps Images keeps.
int64_t MetafileImagesPixels(const TMetafileImages &Images);

// Plays Bytes onto Canvas into R (logical coordinates of the canvas): the metafile's frame
// (EMF: the header's frame; WMF: its window, else the placeable header's box) fills R. The
// canvas's drawing state and clipping are as before afterwards; nothing is drawn outside R.
// Images, when given, keeps the decoded bitmaps of these Bytes.
TMetafilePlayResult PlayMetafile(TCanvas &Canvas, const TRect &R, std::string_view Bytes,
                                 TMetafileImages *Images = nullptr);

} // namespace plat
