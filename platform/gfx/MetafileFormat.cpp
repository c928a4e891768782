// The metafile formats: least record sizes, headers and the walks over the records.
#include "platform/gfx/MetafileFormat.h"

namespace plat::mf {

namespace {

struct TMinSize {
  uint32_t Kind;
  uint16_t Size;
};

// WMF: the 6-byte header and the fixed parameters each record is read with.
constexpr TMinSize WmfMinSizes[] = {
    {META_SETMAPMODE, 6 + 2},
    {META_SETWINDOWORG, 6 + 4},
    {META_SETWINDOWEXT, 6 + 4},
    {META_SETVIEWPORTORG, 6 + 4},
    {META_SETVIEWPORTEXT, 6 + 4},
    {META_SETBKCOLOR, 6 + 4},
    {META_SETTEXTCOLOR, 6 + 4},
    {META_SETBKMODE, 6 + 2},
    {META_SETTEXTALIGN, 6 + 2},
    {META_RESTOREDC, 6 + 2},
    {META_CREATEPENINDIRECT, 6 + 10},  // style, width (x, y), colour
    {META_CREATEBRUSHINDIRECT, 6 + 8}, // style, colour, hatch
    {META_CREATEFONTINDIRECT, 6 + 18}, // the logical font up to its face name
    {META_SELECTOBJECT, 6 + 2},
    {META_DELETEOBJECT, 6 + 2},
    {META_MOVETO, 6 + 4},
    {META_LINETO, 6 + 4},
    {META_RECTANGLE, 6 + 8},
    {META_ELLIPSE, 6 + 8},
    {META_ROUNDRECT, 6 + 12},
    {META_ARC, 6 + 16},
    {META_CHORD, 6 + 16},
    {META_PIE, 6 + 16},
    {META_POLYGON, 6 + 2}, // the count; the points are checked against it
    {META_POLYLINE, 6 + 2},
    {META_POLYPOLYGON, 6 + 2}, // the count of polygons
    {META_TEXTOUT, 6 + 2},     // the count; the string and position are checked against it
    {META_EXTTEXTOUT, 6 + 8},  // y, x, count, options
    {META_INTERSECTCLIPRECT, 6 + 8},
    {META_EXCLUDECLIPRECT, 6 + 8},
    {META_PATBLT, 6 + 12},
    {META_STRETCHDIB, 6 + 22},    // up to the bitmap
    {META_DIBSTRETCHBLT, 6 + 20}, // up to the bitmap
    {META_DIBBITBLT, 6 + 16},     // up to the bitmap
    {META_SETDIBTODEV, 6 + 18},   // up to the bitmap
};

// EMF: the 8-byte header and the fixed fields each record is read with.
constexpr TMinSize EmfMinSizes[] = {
    {EMR_SETWINDOWEXTEX, 16},
    {EMR_SETWINDOWORGEX, 16},
    {EMR_SETVIEWPORTEXTEX, 16},
    {EMR_SETVIEWPORTORGEX, 16},
    {EMR_SETMAPMODE, 12},
    {EMR_SETBKMODE, 12},
    {EMR_SETTEXTALIGN, 12},
    {EMR_SETTEXTCOLOR, 12},
    {EMR_SETBKCOLOR, 12},
    {EMR_MOVETOEX, 16},
    {EMR_LINETO, 16},
    {EMR_INTERSECTCLIPRECT, 24},
    {EMR_EXCLUDECLIPRECT, 24},
    {EMR_RESTOREDC, 12},
    {EMR_SETWORLDTRANSFORM, 32},
    {EMR_MODIFYWORLDTRANSFORM, 36},
    {EMR_SELECTOBJECT, 12},
    {EMR_DELETEOBJECT, 12},
    {EMR_CREATEPEN, 28},
    {EMR_EXTCREATEPEN, 52},
    {EMR_CREATEBRUSHINDIRECT, 24},
    {EMR_CREATEMONOBRUSH, 12},
    {EMR_CREATEDIBPATTERNBRUSHPT, 12},
    {EMR_CREATEPALETTE, 12},
    {EMR_EXTCREATEFONTINDIRECTW, 104},
    {EMR_ELLIPSE, 24},
    {EMR_RECTANGLE, 24},
    {EMR_ROUNDRECT, 32},
    {EMR_ARC, 40},
    {EMR_CHORD, 40},
    {EMR_PIE, 40},
    {EMR_POLYBEZIER, 28}, // bounds and count; the points are checked against it
    {EMR_POLYGON, 28},
    {EMR_POLYLINE, 28},
    {EMR_POLYBEZIERTO, 28},
    {EMR_POLYLINETO, 28},
    {EMR_POLYBEZIER16, 28},
    {EMR_POLYGON16, 28},
    {EMR_POLYLINE16, 28},
    {EMR_POLYBEZIERTO16, 28},
    {EMR_POLYLINETO16, 28},
    {EMR_POLYPOLYLINE, 32}, // bounds and the two counts
    {EMR_POLYPOLYGON, 32},
    {EMR_POLYPOLYLINE16, 32},
    {EMR_POLYPOLYGON16, 32},
    {EMR_EXTTEXTOUTA, 76}, // up to the text record's advances offset
    {EMR_EXTTEXTOUTW, 76},
    {EMR_BITBLT, 100},
    {EMR_STRETCHBLT, 108},
    {EMR_SETDIBITSTODEVICE, 76},
    {EMR_STRETCHDIBITS, 80},
    {EMR_ALPHABLEND, 108},
};

template <std::size_t N>
std::size_t Find(const TMinSize (&Table)[N], uint32_t Kind, std::size_t Header) {
  for (const TMinSize &E : Table)
    if (E.Kind == Kind) return E.Size;
  return Header;
}

} // namespace

std::size_t WmfMinSize(uint32_t Function) { return Find(WmfMinSizes, Function, 6); }
std::size_t EmfMinSize(uint32_t Type) { return Find(EmfMinSizes, Type, 8); }

TMetafileHeader ReadMetafileHeader(std::string_view B) {
  TMetafileHeader H;
  if (B.size() >= kEmfHeaderSize && U32(B, 0) == EMR_HEADER && U32(B, 40) == kEmfSignature) {
    H.Kind = TMetafileKind::Emf;
    H.Body = B;
    H.HeaderSize = U32(B, 4);
    H.BoundsLeft = I32(B, 8);
    H.BoundsTop = I32(B, 12);
    H.BoundsRight = I32(B, 16);
    H.BoundsBottom = I32(B, 20);
    H.FrameLeft = I32(B, 24);
    H.FrameTop = I32(B, 28);
    H.FrameRight = I32(B, 32);
    H.FrameBottom = I32(B, 36);
    H.Handles = U16(B, 56);
    H.DeviceWidth = I32(B, 72);
    H.DeviceHeight = I32(B, 76);
    H.MillimetersWidth = I32(B, 80);
    H.MillimetersHeight = I32(B, 84);
    return H;
  }
  if (B.size() >= kPlaceableSize && U32(B, 0) == kPlaceableKey) {
    H.Placeable = true;
    H.BoxLeft = I16(B, 6);
    H.BoxTop = I16(B, 8);
    H.BoxRight = I16(B, 10);
    H.BoxBottom = I16(B, 12);
    H.Inch = U16(B, 14);
    B.remove_prefix(kPlaceableSize);
  }
  if (B.size() >= kWmfHeaderSize && (U16(B, 0) == 1 || U16(B, 0) == 2) && U16(B, 2) == 9) {
    H.Kind = TMetafileKind::Wmf;
    H.Body = B;
    H.HeaderWords = U16(B, 2);
    H.Objects = U16(B, 10);
  }
  return H;
}

bool HasMetafileSignature(std::string_view Head) {
  if (Head.size() >= 4 && U32(Head, 0) == kPlaceableKey) return true;
  return Head.size() >= kEmfSignatureEnd && U32(Head, 0) == EMR_HEADER && U32(Head, 40) == kEmfSignature;
}

bool ReadEmfFrame(std::string_view B, int32_t &Left, int32_t &Top, int32_t &Right, int32_t &Bottom) {
  if (B.size() < kEmfSignatureEnd || U32(B, 0) != EMR_HEADER || U32(B, 40) != kEmfSignature) return false;
  Left = I32(B, 24);
  Top = I32(B, 28);
  Right = I32(B, 32);
  Bottom = I32(B, 36);
  return true;
}

bool TWmfRecords::Next(TMetafileRecord &R) {
  if (FDamaged || FEnded || FPos > FBody.size() || FBody.size() - FPos < 6) return false;
  if (++FLooked > FLimit) {
    FDamaged = true;
    return false;
  }
  const uint64_t Len = uint64_t(U32(FBody, FPos)) * 2;
  if (Len < 6 || Len > FBody.size() - FPos) {
    FDamaged = true;
    return false;
  }
  const uint32_t F = U16(FBody, FPos + 4);
  if (F == META_EOF) {
    FEnded = true;
    return false;
  }
  R = {F, FBody.substr(FPos, static_cast<std::size_t>(Len)), FPos};
  FPos += static_cast<std::size_t>(Len);
  return true;
}

bool TEmfRecords::Next(TMetafileRecord &R) {
  if (FDamaged || FEnded || FBytes.size() - FPos < 8) return false;
  if (++FLooked > FLimit) {
    FDamaged = true;
    return false;
  }
  const uint32_t Type = U32(FBytes, FPos);
  const uint64_t Size = U32(FBytes, FPos + 4);
  if (Size < 8 || Size % 4 != 0 || Size > FBytes.size() - FPos) {
    FDamaged = true;
    return false;
  }
  if (Type == EMR_EOF) {
    FEnded = true;
    return false;
  }
  R = {Type, FBytes.substr(FPos, static_cast<std::size_t>(Size)), FPos};
  FPos += static_cast<std::size_t>(Size);
  return true;
}

} // namespace plat::mf
