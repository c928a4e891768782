#pragma once
// The metafile formats as the player, the graphic classes and the RTF picture reader read them:
// the kinds of WMF and EMF records by name, the least size of each record played, the map
// modes and stock objects, the headers (placeable WMF, standard WMF, EMF) and walks over the
// records. Values are little-endian; every reader checks the bounds before it reads.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

namespace plat::mf {

// ---- little-endian values (the caller checks that At + size fits) ---------------------------

inline uint32_t U16(std::string_view B, std::size_t At) {
  return static_cast<uint8_t>(B[At]) | (static_cast<uint32_t>(static_cast<uint8_t>(B[At + 1])) << 8);
}
inline int32_t I16(std::string_view B, std::size_t At) { return static_cast<int16_t>(U16(B, At)); }
inline uint32_t U32(std::string_view B, std::size_t At) { return U16(B, At) | (U16(B, At + 2) << 16); }
inline int32_t I32(std::string_view B, std::size_t At) { return static_cast<int32_t>(U32(B, At)); }

// ---- record kinds ---------------------------------------------------------------------------

// WMF record functions (the low byte names the call, the high byte its count of parameters).
enum TWmfFunction : uint16_t {
  META_EOF = 0x0000,
  META_SAVEDC = 0x001E,
  META_REALIZEPALETTE = 0x0035,
  META_CREATEPALETTE = 0x00F7,
  META_SETBKMODE = 0x0102,
  META_SETMAPMODE = 0x0103,
  META_SETROP2 = 0x0104,
  META_SETPOLYFILLMODE = 0x0106,
  META_SETSTRETCHBLTMODE = 0x0107,
  META_RESTOREDC = 0x0127,
  META_SELECTCLIPREGION = 0x012C,
  META_SELECTOBJECT = 0x012D,
  META_SETTEXTALIGN = 0x012E,
  META_DIBCREATEPATTERNBRUSH = 0x0142,
  META_DELETEOBJECT = 0x01F0,
  META_CREATEPATTERNBRUSH = 0x01F9,
  META_SETBKCOLOR = 0x0201,
  META_SETTEXTCOLOR = 0x0209,
  META_SETWINDOWORG = 0x020B,
  META_SETWINDOWEXT = 0x020C,
  META_SETVIEWPORTORG = 0x020D,
  META_SETVIEWPORTEXT = 0x020E,
  META_LINETO = 0x0213,
  META_MOVETO = 0x0214,
  META_SETMAPPERFLAGS = 0x0231,
  META_SELECTPALETTE = 0x0234,
  META_CREATEPENINDIRECT = 0x02FA,
  META_CREATEFONTINDIRECT = 0x02FB,
  META_CREATEBRUSHINDIRECT = 0x02FC,
  META_POLYGON = 0x0324,
  META_POLYLINE = 0x0325,
  META_EXCLUDECLIPRECT = 0x0415,
  META_INTERSECTCLIPRECT = 0x0416,
  META_ELLIPSE = 0x0418,
  META_RECTANGLE = 0x041B,
  META_TEXTOUT = 0x0521,
  META_POLYPOLYGON = 0x0538,
  META_ESCAPE = 0x0626,
  META_ROUNDRECT = 0x061C,
  META_PATBLT = 0x061D,
  META_CREATEREGION = 0x06FF,
  META_ARC = 0x0817,
  META_PIE = 0x081A,
  META_CHORD = 0x0830,
  META_DIBBITBLT = 0x0940,
  META_EXTTEXTOUT = 0x0A32,
  META_DIBSTRETCHBLT = 0x0B41,
  META_SETDIBTODEV = 0x0D33,
  META_STRETCHDIB = 0x0F43,
};

// EMF record types.
enum TEmfType : uint32_t {
  EMR_HEADER = 1,
  EMR_POLYBEZIER = 2,
  EMR_POLYGON = 3,
  EMR_POLYLINE = 4,
  EMR_POLYBEZIERTO = 5,
  EMR_POLYLINETO = 6,
  EMR_POLYPOLYLINE = 7,
  EMR_POLYPOLYGON = 8,
  EMR_SETWINDOWEXTEX = 9,
  EMR_SETWINDOWORGEX = 10,
  EMR_SETVIEWPORTEXTEX = 11,
  EMR_SETVIEWPORTORGEX = 12,
  EMR_EOF = 14,
  EMR_SETMAPMODE = 17,
  EMR_SETBKMODE = 18,
  EMR_SETSTRETCHBLTMODE = 21,
  EMR_SETTEXTALIGN = 22,
  EMR_SETTEXTCOLOR = 24,
  EMR_SETBKCOLOR = 25,
  EMR_MOVETOEX = 27,
  EMR_EXCLUDECLIPRECT = 29,
  EMR_INTERSECTCLIPRECT = 30,
  EMR_SAVEDC = 33,
  EMR_RESTOREDC = 34,
  EMR_SETWORLDTRANSFORM = 35,
  EMR_MODIFYWORLDTRANSFORM = 36,
  EMR_SELECTOBJECT = 37,
  EMR_CREATEPEN = 38,
  EMR_CREATEBRUSHINDIRECT = 39,
  EMR_DELETEOBJECT = 40,
  EMR_ELLIPSE = 42,
  EMR_RECTANGLE = 43,
  EMR_ROUNDRECT = 44,
  EMR_ARC = 45,
  EMR_CHORD = 46,
  EMR_PIE = 47,
  EMR_SELECTPALETTE = 48,
  EMR_CREATEPALETTE = 49,
  EMR_LINETO = 54,
  EMR_BEGINPATH = 59,
  EMR_ENDPATH = 60,
  EMR_CLOSEFIGURE = 61,
  EMR_FILLPATH = 62,
  EMR_STROKEANDFILLPATH = 63,
  EMR_STROKEPATH = 64,
  EMR_SELECTCLIPPATH = 67,
  EMR_ABORTPATH = 68,
  EMR_GDICOMMENT = 70,
  EMR_EXTSELECTCLIPRGN = 75,
  EMR_BITBLT = 76,
  EMR_STRETCHBLT = 77,
  EMR_SETDIBITSTODEVICE = 80,
  EMR_STRETCHDIBITS = 81,
  EMR_EXTCREATEFONTINDIRECTW = 82,
  EMR_EXTTEXTOUTA = 83,
  EMR_EXTTEXTOUTW = 84,
  EMR_POLYBEZIER16 = 85,
  EMR_POLYGON16 = 86,
  EMR_POLYLINE16 = 87,
  EMR_POLYBEZIERTO16 = 88,
  EMR_POLYLINETO16 = 89,
  EMR_POLYPOLYLINE16 = 90,
  EMR_POLYPOLYGON16 = 91,
  EMR_CREATEMONOBRUSH = 93,
  EMR_CREATEDIBPATTERNBRUSHPT = 94,
  EMR_EXTCREATEPEN = 95,
  EMR_ALPHABLEND = 114,
};

// The least size in bytes, header included, of a record the player reads; records of other
// kinds have only their header's size (6 bytes for WMF, 8 for EMF). A shorter record is
// damaged. Variable parts (points, text, bitmaps) are checked by the record's reader.
std::size_t WmfMinSize(uint32_t Function);
std::size_t EmfMinSize(uint32_t Type);

// ---- values inside records ------------------------------------------------------------------

enum TMapMode : int32_t {
  MM_TEXT = 1,
  MM_LOMETRIC = 2,
  MM_HIMETRIC = 3,
  MM_LOENGLISH = 4,
  MM_HIENGLISH = 5,
  MM_TWIPS = 6,
  MM_ISOTROPIC = 7,
  MM_ANISOTROPIC = 8,
};

// Stock objects; an EMF names one with its index and the high bit set.
enum TStockObject : uint32_t {
  WHITE_BRUSH = 0,
  LTGRAY_BRUSH = 1,
  GRAY_BRUSH = 2,
  DKGRAY_BRUSH = 3,
  BLACK_BRUSH = 4,
  NULL_BRUSH = 5,
  WHITE_PEN = 6,
  BLACK_PEN = 7,
  NULL_PEN = 8,
  OEM_FIXED_FONT = 10,
  ANSI_FIXED_FONT = 11,
  ANSI_VAR_FONT = 12,
  SYSTEM_FONT = 13,
  DEVICE_DEFAULT_FONT = 14,
  SYSTEM_FIXED_FONT = 16,
  DEFAULT_GUI_FONT = 17,
};
inline constexpr uint32_t kStockObjectFlag = 0x80000000u;

enum TLogBrushStyle : uint32_t { BS_SOLID = 0, BS_NULL = 1, BS_HATCHED = 2 };
inline constexpr uint32_t PS_NULL = 5;            // pen style: draws nothing
inline constexpr uint32_t PS_GEOMETRIC = 0x10000; // pen type: width in logical units
inline constexpr int32_t OPAQUE = 2;              // background mode

enum TWorldTransformMode : uint32_t {
  MWT_IDENTITY = 1,
  MWT_LEFTMULTIPLY = 2,
  MWT_RIGHTMULTIPLY = 3,
  MWT_SET = 4,
};

// Compression of a device-independent bitmap.
enum TDibCompression : uint32_t {
  BI_RGB = 0,
  BI_RLE8 = 1,
  BI_RLE4 = 2,
  BI_BITFIELDS = 3,
  BI_JPEG = 4,
  BI_PNG = 5,
  BI_ALPHABITFIELDS = 6, // colour masks and an alpha mask
};

inline constexpr uint32_t ETO_PDY = 0x2000; // text advances in x and y pairs

// ---- headers --------------------------------------------------------------------------------

inline constexpr uint32_t kPlaceableKey = 0x9AC6CDD7u; // the placeable WMF header's first value
inline constexpr std::size_t kPlaceableSize = 22;      // the placeable header's size
inline constexpr std::size_t kWmfHeaderSize = 18;      // the standard WMF header's size
inline constexpr uint32_t kEmfSignature = 0x464D4520u; // " EMF" at offset 40 of the EMF header
inline constexpr std::size_t kEmfHeaderSize = 88;      // the EMF header's fixed part
inline constexpr std::size_t kEmfSignatureEnd = 44;    // the EMF header up to its signature

enum class TMetafileKind { None, Wmf, Emf };

struct TMetafileHeader {
  TMetafileKind Kind = TMetafileKind::None;
  // A placeable header in front (read whether or not a WMF follows it): its box and its units
  // a inch (0 as written).
  bool Placeable = false;
  int32_t BoxLeft = 0, BoxTop = 0, BoxRight = 0, BoxBottom = 0;
  uint32_t Inch = 0;
  // WMF: the metafile from its standard header on; EMF: all the bytes.
  std::string_view Body;
  // WMF: the header's size in 16-bit words and the object table's size.
  uint32_t HeaderWords = 0, Objects = 0;
  // EMF: the header's size, bounds (pixels, inclusive), frame (hundredths of a millimetre),
  // handle table's size and the reference device in pixels and in millimetres.
  uint32_t HeaderSize = 0, Handles = 0;
  int32_t BoundsLeft = 0, BoundsTop = 0, BoundsRight = 0, BoundsBottom = 0;
  int32_t FrameLeft = 0, FrameTop = 0, FrameRight = 0, FrameBottom = 0;
  int32_t DeviceWidth = 0, DeviceHeight = 0, MillimetersWidth = 0, MillimetersHeight = 0;
};

// The header of Bytes: an EMF (its fixed header whole, with the signature), else a WMF behind
// a placeable header or without one (type 1 or 2, a header of nine words); Kind None otherwise.
TMetafileHeader ReadMetafileHeader(std::string_view Bytes);

// True when the first bytes of a file show a metafile by their signature alone: the placeable
// WMF key, or an EMF's first record type and signature (the frame before it included).
bool HasMetafileSignature(std::string_view Head);

// The frame of an EMF whose header holds at least its signature (hundredths of a millimetre);
// false when Bytes are not such an EMF.
bool ReadEmfFrame(std::string_view Bytes, int32_t &Left, int32_t &Top, int32_t &Right, int32_t &Bottom);

// ---- walking the records --------------------------------------------------------------------

struct TMetafileRecord {
  uint32_t Kind = 0;      // WMF function or EMF type
  std::string_view Bytes; // the whole record, its header included
  std::size_t Offset = 0; // where it starts in the body
};

// The records one at a time. Next is false at the end-of-file record, where too few bytes are
// left for a record's header, or at a record that does not fit in the bytes or is shorter than
// its header (Damaged) or past the limit of records looked at (Damaged). Looked counts every
// record header read, the last one too.
class TWmfRecords {
public:
  explicit TWmfRecords(std::string_view Body, std::size_t Limit = std::numeric_limits<std::size_t>::max())
      : FBody(Body), FPos(Body.size() >= 4 ? U16(Body, 2) * std::size_t(2) : Body.size()), FLimit(Limit) {}
  bool Next(TMetafileRecord &R);
  bool Damaged() const { return FDamaged; }
  std::size_t Looked() const { return FLooked; }

private:
  std::string_view FBody;
  std::size_t FPos, FLimit, FLooked = 0;
  bool FDamaged = false, FEnded = false;
};

// EMF records: a size below 8 or not a multiple of four is damage too.
class TEmfRecords {
public:
  explicit TEmfRecords(std::string_view Bytes, std::size_t Limit = std::numeric_limits<std::size_t>::max())
      : FBytes(Bytes), FLimit(Limit) {}
  bool Next(TMetafileRecord &R);
  bool Damaged() const { return FDamaged; }
  std::size_t Looked() const { return FLooked; }

private:
  std::string_view FBytes;
  std::size_t FPos = 0, FLimit, FLooked = 0;
  bool FDamaged = false, FEnded = false;
};

// ---- comments -------------------------------------------------------------------------------

// The escape function of a comment, and a comment that carries (part of) an EMF: "WMFC", type 1.
inline constexpr uint32_t MFCOMMENT = 15;
inline constexpr uint32_t kWmfcIdentifier = 0x43464D57u;
inline constexpr uint32_t kWmfcEnhancedMetafile = 1;

} // namespace plat::mf
