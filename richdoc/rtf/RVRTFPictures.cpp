// Decoding of RTF picture data: bitmaps (device-independent and device-dependent), PNG and
// JPEG through the graphic classes, and metafiles: one that only wraps a bitmap may become
// that bitmap; others are kept as they are, and the metafile class plays their records.
#include "richdoc/rtf/RVRTFPictures.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/Endian.h"
#include "platform/gfx/Graphics.h"
#include "platform/gfx/Metafile.h"
#include "platform/gfx/MetafileFormat.h"
#include "richdoc/model/RVFuncs.h"
#include "richdoc/rtf/RVRTFState.h"

namespace {

uint32_t LE16(std::string_view B, std::size_t At) {
  return static_cast<uint8_t>(B[At]) | (static_cast<uint32_t>(static_cast<uint8_t>(B[At + 1])) << 8);
}
uint32_t LE32(std::string_view B, std::size_t At) { return LE16(B, At) | (LE16(B, At + 2) << 16); }
uint32_t BE32(std::string_view B, std::size_t At) {
  uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(B[At + i]);
  return v;
}

void Put16(std::string &S, uint32_t V) { plat::AppendLE(S, static_cast<uint16_t>(V)); }
void Put32(std::string &S, uint32_t V) { plat::AppendLE(S, V); }

bool SizeOk(int64_t W, int64_t H) {
  return W > 0 && H > 0 && W <= RVRTF_MaxPictureSide && H <= RVRTF_MaxPictureSide && W * H <= RVRTF_MaxPicturePixels;
}

int32_t ClampDisplay(int32_t V) { return std::clamp<int32_t>(V, 0, 32767); }

std::unique_ptr<TGraphic> LoadAs(std::string_view ClassName, std::string_view Bytes) {
  if (Bytes.empty()) return nullptr;
  std::unique_ptr<TGraphic> g = RV_CreateGraphics(ClassName);
  if (!g) return nullptr;
  TReadOnlyMemoryStream s(Bytes.data(), Bytes.size());
  try {
    g->LoadFromStream(s);
  } catch (...) {
    return nullptr;
  }
  if (g->Empty() || g->Width() <= 0 || g->Height() <= 0) return nullptr;
  return g;
}

// A standard WMF without a placeable header, and an EMF, as the RTF picture kinds hold them.
bool IsWmf(std::string_view B) {
  const plat::mf::TMetafileHeader H = plat::mf::ReadMetafileHeader(B);
  return H.Kind == plat::mf::TMetafileKind::Wmf && !H.Placeable;
}
bool IsEmf(std::string_view B) { return plat::mf::ReadMetafileHeader(B).Kind == plat::mf::TMetafileKind::Emf; }

// Whether a packed bitmap is run-length encoded (RLE8 or RLE4).
bool IsRunLength(std::string_view PackedDib) {
  plat::TDibHeader D;
  return plat::ReadDibHeader(PackedDib, D) &&
         (D.Compression == plat::mf::BI_RLE8 || D.Compression == plat::mf::BI_RLE4);
}

// The packed bitmap (info header, colours, bits) of a WMF that only stretches one bitmap with
// an RGB colour table; empty otherwise.
std::string WmfBitmap(std::string_view B) {
  using namespace plat::mf;
  std::string_view dib;
  bool found = false;
  TWmfRecords records(B);
  for (TMetafileRecord rec; records.Next(rec);) {
    const std::string_view r = rec.Bytes;
    switch (rec.Kind) {
    case META_SETWINDOWEXT:
    case META_SETWINDOWORG:
    case META_SETVIEWPORTEXT:
    case META_SETMAPMODE:
    case META_SETSTRETCHBLTMODE:
    case META_SETTEXTCOLOR:
    case META_SETBKCOLOR:
    case META_SAVEDC:
    case META_RESTOREDC:
    case META_SELECTOBJECT:
    case META_SELECTPALETTE:
    case META_ESCAPE:
    case META_SELECTCLIPREGION: break; // extents, origins, modes, colours, DC state, selections, comments, clipping
    case META_STRETCHDIB:
    case META_SETDIBTODEV: {
      if (found) return {};
      const std::size_t usageAt = rec.Kind == META_STRETCHDIB ? 10 : 6;
      const std::size_t dibAt = WmfMinSize(rec.Kind);           // the bitmap follows the fixed parameters
      if (r.size() < dibAt || LE16(r, usageAt) != 0) return {}; // only RGB colour tables
      dib = r.substr(dibAt);
      found = true;
      break;
    }
    default: return {};
    }
  }
  if (records.Damaged()) return {};
  return found ? std::string(dib) : std::string();
}

// The same for an EMF (its records checked against the same list).
std::string EmfBitmap(std::string_view B) {
  using namespace plat::mf;
  std::string packed;
  bool found = false;
  TEmfRecords records(B);
  for (TMetafileRecord r; records.Next(r);) {
    const std::string_view rec = r.Bytes;
    switch (r.Kind) {
    case EMR_HEADER:
    case EMR_SETWINDOWEXTEX:
    case EMR_SETWINDOWORGEX:
    case EMR_SETVIEWPORTEXTEX:
    case EMR_SETMAPMODE:
    case EMR_SETSTRETCHBLTMODE:
    case EMR_SETTEXTCOLOR:
    case EMR_SETBKCOLOR:
    case EMR_SAVEDC:
    case EMR_RESTOREDC:
    case EMR_SELECTOBJECT:
    case EMR_SELECTPALETTE:
    case EMR_GDICOMMENT:
    case EMR_EXTSELECTCLIPRGN: break;
    case EMR_SETDIBITSTODEVICE:
    case EMR_STRETCHDIBITS: {
      if (found || rec.size() < 68) return {}; // up to the colour usage
      const uint64_t offBmi = LE32(rec, 48), cbBmi = LE32(rec, 52);
      const uint64_t offBits = LE32(rec, 56), cbBits = LE32(rec, 60);
      if (LE32(rec, 64) != 0) return {}; // only RGB colour tables
      if (offBmi + cbBmi > rec.size() || offBits + cbBits > rec.size() || cbBmi == 0) return {};
      packed.assign(rec.substr(static_cast<std::size_t>(offBmi), static_cast<std::size_t>(cbBmi)));
      packed.append(rec.substr(static_cast<std::size_t>(offBits), static_cast<std::size_t>(cbBits)));
      found = true;
      break;
    }
    default: return {};
    }
  }
  if (records.Damaged()) return {};
  return found ? packed : std::string();
}

// A placeable header so that the metafile stands alone (its size in pixels at 96 per inch).
std::string PlaceableWmf(std::string_view Wmf, int32_t Width, int32_t Height) {
  std::string s;
  Put32(s, 0x9AC6CDD7u);
  Put16(s, 0);
  Put16(s, 0);
  Put16(s, 0);
  Put16(s, static_cast<uint32_t>(std::clamp<int32_t>(Width, 0, 32767)));
  Put16(s, static_cast<uint32_t>(std::clamp<int32_t>(Height, 0, 32767)));
  Put16(s, 96);
  Put32(s, 0);
  uint32_t sum = 0;
  for (std::size_t i = 0; i < 20; i += 2) sum ^= LE16(s, i);
  Put16(s, sum);
  s.append(Wmf);
  return s;
}

// The metafile class of the graphic catalogue (it keeps the bytes and plays the records).
std::unique_ptr<TGraphic> RawMetafile(std::string Bytes) {
  if (std::unique_ptr<TGraphic> g = RV_CreateGraphics("TMetafile")) {
    TReadOnlyMemoryStream s(Bytes);
    try {
      g->LoadFromStream(s);
      return g;
    } catch (...) {
    }
  }
  auto g = std::make_unique<TRawGraphic>("TMetafile");
  g->SetData(std::move(Bytes));
  return g;
}

// A run-length bitmap of its own is kept as a metafile that stretches it over its size (the
// placeable header's box, the whole bitmap as the source), so that it is drawn as the metafiles
// holding one are: decoded at the size drawn, the skipped pixels showing what is below.
std::unique_ptr<TGraphic> RunLengthBitmap(std::string_view PackedDib) {
  plat::TDibHeader D;
  if (RVRTFPackedDibToBmp(PackedDib).empty() || !plat::ReadDibHeader(PackedDib, D)) return nullptr;
  const uint32_t w = static_cast<uint32_t>(std::min<int64_t>(D.Width, 32767));
  const uint32_t h = static_cast<uint32_t>(std::min<int64_t>(D.Height, 32767));
  std::string rec;
  Put32(rec, static_cast<uint32_t>((28 + PackedDib.size() + 1) / 2));
  Put16(rec, plat::mf::META_STRETCHDIB);
  for (uint32_t v : {0x0020u, 0x00CCu, 0u, 0u, 0u, 0u, 0u, h, w, 0u, 0u}) Put16(rec, v); // SRCCOPY, the whole bitmap
  rec.append(PackedDib);
  if (rec.size() % 2) rec.push_back('\0');
  std::string wmf;
  for (uint32_t v : {1u, 9u, 0x300u}) Put16(wmf, v);
  Put32(wmf, static_cast<uint32_t>((18 + rec.size() + 6) / 2));
  Put16(wmf, 0);
  Put32(wmf, static_cast<uint32_t>(rec.size() / 2));
  Put16(wmf, 0);
  wmf += rec;
  for (uint32_t v : {3u, 0u, 0u}) Put16(wmf, v); // the end
  return RawMetafile(PlaceableWmf(wmf, static_cast<int32_t>(w), static_cast<int32_t>(h)));
}

// The packed bitmap of a metafile (placeable header or not) that only stretches one bitmap.
std::string MetafileDib(std::string_view Metafile) {
  std::string_view b = Metafile;
  if (b.size() >= 22 && LE32(b, 0) == 0x9AC6CDD7u) b.remove_prefix(22);
  if (IsWmf(b)) return WmfBitmap(b);
  if (IsEmf(b)) return EmfBitmap(b);
  return {};
}

// A metafile that only stretches one bitmap as that bitmap. A run-length one becomes the
// metafile that stands for such a bitmap of its own, the same one a \dibitmap gives, and P
// notes that it shows at the bitmap's size as the uncompressed bitmap does. Null when the
// metafile draws anything else.
std::unique_ptr<TGraphic> MetafileBitmap(std::string_view Metafile, TRVRTFPicture &P) {
  const std::string dib = MetafileDib(Metafile);
  if (!IsRunLength(dib)) return LoadAs("TBitmap", RVRTFPackedDibToBmp(dib));
  std::unique_ptr<TGraphic> g = RunLengthBitmap(dib);
  if (g) P.SizedAsBitmap = true;
  return g;
}

std::unique_ptr<TGraphic> DecodeDDB(const TRVRTFPicture &P) {
  const int64_t w = P.PicW, h = P.PicH, bpp = P.WBMBitsPixel;
  if (!SizeOk(w, h) || P.WBMPlanes != 1 || (bpp != 1 && bpp != 4 && bpp != 24 && bpp != 32)) return nullptr;
  const int64_t minBytes = (w * bpp + 7) / 8;
  const int64_t srcStride = P.WBMWidthBytes > 0 ? P.WBMWidthBytes : ((w * bpp + 15) / 16) * 2;
  const std::string_view data = P.Data.View();
  if (srcStride < minBytes || srcStride * h > static_cast<int64_t>(data.size())) return nullptr;
  const int64_t dstStride = ((w * bpp + 31) / 32) * 4;
  const uint32_t colors = bpp == 1 ? 2 : bpp == 4 ? 16 : 0;
  std::string bmp;
  const uint32_t header = 14 + 40 + colors * 4;
  Put16(bmp, 0x4D42);
  Put32(bmp, static_cast<uint32_t>(header + dstStride * h));
  Put32(bmp, 0);
  Put32(bmp, header);
  Put32(bmp, 40);
  Put32(bmp, static_cast<uint32_t>(w));
  Put32(bmp, static_cast<uint32_t>(-h)); // rows top to bottom, as the device bitmap has them
  Put16(bmp, 1);
  Put16(bmp, static_cast<uint32_t>(bpp));
  for (int i = 0; i < 6; ++i) Put32(bmp, 0);
  if (colors == 2) {
    Put32(bmp, 0x000000);
    Put32(bmp, 0xFFFFFF);
  } else if (colors == 16) {
    static constexpr uint32_t Vga[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                         0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                         0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    for (uint32_t c : Vga) Put32(bmp, c);
  }
  for (int64_t y = 0; y < h; ++y) {
    bmp.append(data.substr(static_cast<std::size_t>(y * srcStride), static_cast<std::size_t>(minBytes)));
    bmp.append(static_cast<std::size_t>(dstStride - minBytes), '\0');
  }
  return LoadAs("TBitmap", bmp);
}

} // namespace

std::string RVRTFPackedDibToBmp(std::string_view B) {
  plat::TDibHeader D;
  if (!plat::ReadDibHeader(B, D)) return {};
  const int64_t w = D.Width, h = D.Height;
  const uint32_t planes = D.Planes, bpp = D.Bpp, compression = D.Compression, colors = D.Colors;
  if (!SizeOk(w, h) || planes != 1) return {};
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return {};
  if (colors > 256) return {};
  const uint64_t header = D.InfoBytes();
  if (header > B.size()) return {};
  if (compression == 0 || compression == 3) {
    const uint64_t stride = ((uint64_t(w) * bpp + 31) / 32) * 4;
    if (stride * uint64_t(h) > B.size() - header) return {};
  } else if (!((compression == 1 && bpp == 8) || (compression == 2 && bpp == 4))) {
    return {};
  }
  std::string bmp;
  Put16(bmp, 0x4D42);
  Put32(bmp, static_cast<uint32_t>(14 + B.size()));
  Put32(bmp, 0);
  Put32(bmp, static_cast<uint32_t>(14 + header));
  bmp.append(B);
  return bmp;
}

std::string RVRTFExtractMetafileBitmap(std::string_view Metafile) {
  const std::string dib = MetafileDib(Metafile);
  return IsRunLength(dib) ? std::string() : RVRTFPackedDibToBmp(dib);
}

std::unique_ptr<TGraphic> RVRTFDecodePicture(TRVRTFPicture &P, int32_t Ppi, bool ExtractMetafileBitmaps) {
  const std::string_view data = P.Data.View();
  std::unique_ptr<TGraphic> g;
  switch (P.PicType) {
  case rtf_pk_PNG:
    // Dimensions from the header are checked before the decoder allocates anything.
    if (data.size() >= 24 && data.substr(12, 4) == "IHDR" && !SizeOk(BE32(data, 16), BE32(data, 20))) break;
    g = LoadAs("TPNGObject", data);
    break;
  case rtf_pk_JPEG: g = LoadAs("TJPEGImage", data); break;
  case rtf_pk_MacPict:
  case rtf_pk_PmMetafile: return nullptr; // no decoder for these
  case rtf_pk_EMF:
    if (!IsEmf(data)) break;
    if (ExtractMetafileBitmaps) g = MetafileBitmap(data, P);
    if (!g) g = RawMetafile(std::string(data));
    break;
  case rtf_pk_WMF: {
    if (!IsWmf(data)) break;
    if (P.PicW > 0 && P.PicH > 0 && (P.WMFMapMode == 7 || P.WMFMapMode == 8)) {
      P.SuggestedWidth = ClampDisplay(RVRTFRoundDiv(int64_t(P.PicW) * Ppi, 2540));
      P.SuggestedHeight = ClampDisplay(RVRTFRoundDiv(int64_t(P.PicH) * Ppi, 2540));
    }
    if (ExtractMetafileBitmaps) g = MetafileBitmap(data, P);
    if (!g) {
      int32_t w = RVRTFRoundDiv(int64_t(P.PicW) * 96, 2540), h = RVRTFRoundDiv(int64_t(P.PicH) * 96, 2540);
      if (P.PicWGoal > 0 && P.PicHGoal > 0) {
        w = RVRTFRoundDiv(int64_t(P.PicWGoal) * 96, 1440);
        h = RVRTFRoundDiv(int64_t(P.PicHGoal) * 96, 1440);
      }
      g = RawMetafile(PlaceableWmf(data, w, h));
    }
    break;
  }
  case rtf_pk_DIB: {
    const std::string_view dib = data.substr(std::min<std::size_t>(14, data.size()));
    if (IsRunLength(dib)) {
      g = RunLengthBitmap(dib);
      P.SizedAsBitmap = g != nullptr;
    } else {
      g = LoadAs("TBitmap", RVRTFPackedDibToBmp(dib));
    }
    break;
  }
  case rtf_pk_DDB: g = DecodeDDB(P); break;
  default: break;
  }
  if (!g) {
    P.Invalid = true;
    return nullptr;
  }
  if (P.PicWGoal != 0 && P.PicHGoal != 0) {
    P.SuggestedWidth = ClampDisplay(RVRTFRoundDiv(int64_t(P.PicWGoal) * Ppi, 1440));
    P.SuggestedHeight = ClampDisplay(RVRTFRoundDiv(int64_t(P.PicHGoal) * Ppi, 1440));
  }
  return g;
}
