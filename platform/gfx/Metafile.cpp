// The metafile player: reads WMF and EMF records and draws them through TCanvas, mapping
// every point from the metafile's logical space into the target rectangle.
#include "platform/gfx/Metafile.h"

#include "platform/gfx/MetafileFormat.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>
#include <optional>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/TextCodePage.h"

namespace plat {
struct TMetafileImages {
  struct TEntry {
    QImage Image;
    int64_t Step = 1;   // every Step-th pixel of every Step-th row
    int64_t Charge = 0; // what its decoding counted against the playback's pixels
    QRect Box;          // the part of the image at Step that Image holds
  };
  std::unordered_map<std::size_t, TEntry> Images; // by the offset of the bitmap's header
  int64_t Pixels = 0, Decoded = 0;
};
} // namespace plat

namespace {

using namespace plat::mf;

float F32(std::string_view B, std::size_t At) {
  const uint32_t Bits = U32(B, At);
  float F;
  std::memcpy(&F, &Bits, sizeof F);
  return std::isfinite(F) ? F : 0.0f;
}

TColor ColorRef(uint32_t C) { return static_cast<TColor>(C & 0xFFFFFF); }

// ---- bitmaps ------------------------------------------------------------------------------

// The bitmap's colour table as 256 opaque colours: entries past its Colors (or past the bytes
// there are) are black.
void ReadColorTable(const plat::TDibHeader &D, std::string_view Table, QRgb (&Colors)[256]) {
  for (uint32_t i = 0; i < 256; ++i) {
    const std::size_t At = std::size_t(i) * D.Entry;
    Colors[i] = i < D.Colors && At + 3 <= Table.size()
                    ? qRgb(static_cast<uint8_t>(Table[At + 2]), static_cast<uint8_t>(Table[At + 1]),
                           static_cast<uint8_t>(Table[At]))
                    : qRgb(0, 0, 0);
  }
}

// RLE8 or RLE4 bits (rows bottom up unless TopDown) decoded into every Step-th pixel of every
// Step-th row, counted from the top left (an image of ceil(W / Step) x ceil(H / Step)), of
// which only the pixels in Box are kept. Pixels no run sets (passed over by a delta, the end of
// a line or of the bitmap) stay transparent, as they leave the destination unchanged; runs past
// a row's end are cut. The work is the bits read and the pixels kept, whatever the bitmap's
// size. Table: Colors entries of Entry bytes.
QImage RleImage(const plat::TDibHeader &D, bool TopDown, std::string_view Table, std::string_view Bits, int64_t Step,
                const QRect &Box) {
  const int64_t W = D.Width, H = D.Height;
  const int OutW = Box.width(), OutH = Box.height();
  const int64_t FromX = int64_t(Box.left()) * Step, ToX = std::min<int64_t>(int64_t(Box.right() + 1) * Step, W);
  // Every pixel is opaque or transparent: alike whether premultiplied or not, and the
  // premultiplied form is the one drawn without a conversion.
  QImage Img(OutW, OutH, QImage::Format_ARGB32_Premultiplied);
  if (Img.isNull()) return {};
  Img.fill(0);
  QRgb Colors[256];
  ReadColorTable(D, Table, Colors);
  const bool Four = D.Compression == plat::mf::BI_RLE4;
  const auto *P = reinterpret_cast<const uint8_t *>(Bits.data());
  const std::size_t N = Bits.size();
  int64_t X = 0, Y = 0, Set = 0; // Y: rows from the first one stored
  // Count pixels from X on, the k-th of colour index Index(k); those on a kept row and column
  // are written.
  auto Put = [&](int64_t Count, auto Index) {
    const int64_t Row = TopDown ? Y : H - 1 - Y;
    if (Row >= 0 && Row < H && Row % Step == 0 && Row / Step >= Box.top() && Row / Step <= Box.bottom() && X < ToX) {
      auto *Line = reinterpret_cast<QRgb *>(Img.scanLine(static_cast<int>(Row / Step - Box.top())));
      const int64_t End = std::min(X + Count, ToX);
      for (int64_t C = (std::max(X, FromX) + Step - 1) / Step * Step; C < End; C += Step, ++Set)
        Line[C / Step - Box.left()] = Colors[Index(C - X)];
    }
    X += Count;
  };
  for (std::size_t i = 0; i + 1 < N && Y < H;) {
    const uint8_t Count = P[i], Code = P[i + 1];
    i += 2;
    if (Count > 0) { // a run of one index (RLE4: two, in turn)
      Put(Count, [&](int64_t k) { return Four ? (k & 1 ? Code & 0xF : Code >> 4) : Code; });
    } else if (Code == 0) { // end of the line
      X = 0;
      ++Y;
    } else if (Code == 1) { // end of the bitmap
      break;
    } else if (Code == 2) { // a move right and up
      if (i + 1 >= N) break;
      X += P[i];
      Y += P[i + 1];
      i += 2;
    } else { // Code indexes as they are, padded to a 16-bit boundary
      const std::size_t Bytes = Four ? (Code + 1u) / 2 : Code;
      if (Bytes > N - i) break;
      const uint8_t *Abs = P + i;
      Put(Code, [&](int64_t k) { return Four ? (k & 1 ? Abs[k / 2] & 0xF : Abs[k / 2] >> 4) : Abs[k]; });
      i += (Bytes + 1) & ~std::size_t(1);
    }
  }
  // A bitmap whose every pixel is set is opaque.
  if (Set == int64_t(OutW) * OutH) Img.reinterpretAsFormat(QImage::Format_RGB32);
  return Img;
}

// A W x H image of every K-th pixel of every K-th row of Img, from Origin on. RunLength: Img is
// RleImage's, and the result is opaque when its pixels are all set, as RleImage makes it.
QImage Sampled(const QImage &Img, int64_t K, bool RunLength, QPoint Origin, int W, int H) {
  if (Img.isNull()) return Img;
  const QImage Src = Img.depth() == 32 ? Img : Img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QImage Out(W, H, Src.format());
  if (Out.isNull()) return {};
  bool Opaque = true;
  for (int y = 0; y < H; ++y) {
    const auto *In =
        reinterpret_cast<const QRgb *>(Src.constScanLine(static_cast<int>(Origin.y() + y * K))) + Origin.x();
    auto *Line = reinterpret_cast<QRgb *>(Out.scanLine(y));
    for (int x = 0; x < W; ++x) {
      Line[x] = In[x * K];
      Opaque = Opaque && qAlpha(Line[x]) == 255;
    }
  }
  if (RunLength && Opaque) Out.reinterpretAsFormat(QImage::Format_RGB32);
  return Out;
}

// One colour or alpha field of a pixel: the bits under Mask, scaled to 0..255 (0 when empty).
struct TField {
  uint32_t Mask = 0, Max = 0;
  int Shift = 0;
  explicit TField(uint32_t M = 0)
      : Mask(M), Max(M ? M >> std::countr_zero(M) : 0), Shift(M ? std::countr_zero(M) : 0) {}
  int operator()(uint32_t V) const { return Max ? static_cast<int>(uint64_t((V & Mask) >> Shift) * 255 / Max) : 0; }
};

// Uncompressed bits (BI_RGB or colour masks; rows bottom up unless TopDown, each Stride bytes)
// decoded into every Step-th pixel of every Step-th row, counted from the top left (an image of
// ceil(W / Step) x ceil(H / Step)), of which only the pixels in Box are read and kept. Masks:
// red, green, blue and alpha of 16- and 32-bit pixels.
// With an alpha mask the pixels carry their alpha, their colours multiplied by it (a colour
// above its alpha is held to it); else they are opaque. Table: Colors entries of Entry bytes.
QImage PlainImage(const plat::TDibHeader &D, bool TopDown, std::string_view Table, const uint32_t (&Masks)[4],
                  std::string_view Bits, uint64_t Stride, int64_t Step, const QRect &Box) {
  const int64_t H = D.Height;
  const int OutW = Box.width(), OutH = Box.height();
  const bool Alpha = Masks[3] != 0;
  QImage Img(OutW, OutH, Alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  if (Img.isNull()) return {};
  QRgb Colors[256];
  ReadColorTable(D, Table, Colors);
  const TField R(Masks[0]), G(Masks[1]), B(Masks[2]), A(Masks[3]);
  const uint32_t Bpp = D.Bpp;
  for (int y = 0; y < OutH; ++y) {
    const int64_t Row = int64_t(y + Box.top()) * Step;
    const auto *Src = reinterpret_cast<const uint8_t *>(Bits.data()) + Stride * uint64_t(TopDown ? Row : H - 1 - Row);
    auto *Line = reinterpret_cast<QRgb *>(Img.scanLine(y));
    for (int x = 0; x < OutW; ++x) {
      const uint64_t X = uint64_t(x + Box.left()) * uint64_t(Step);
      if (Bpp <= 8) {
        const uint64_t Bit = X * Bpp;
        Line[x] = Colors[(Src[Bit / 8] >> (8 - Bpp - Bit % 8)) & ((1u << Bpp) - 1)];
      } else if (Bpp == 24) {
        const uint8_t *P = Src + X * 3;
        Line[x] = qRgb(P[2], P[1], P[0]);
      } else {
        const uint8_t *P = Src + X * (Bpp / 8);
        const uint32_t V = Bpp == 16 ? P[0] | uint32_t(P[1]) << 8
                                     : P[0] | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
        if (!Alpha) {
          Line[x] = qRgb(R(V), G(V), B(V));
        } else {
          const int Al = A(V);
          Line[x] = qRgba(std::min(R(V), Al), std::min(G(V), Al), std::min(B(V), Al), Al);
        }
      }
    }
  }
  return Img;
}

// A device-independent bitmap (its BITMAPINFO, then its bits) as an image; null when the
// header is not valid, the bits are too few or the picture too large. SourceAlpha: 32-bit
// pixels carry their alpha, their colours multiplied by it; the alpha is the header's alpha
// mask (a V4 or V5 header's, or the fourth of four masks), else the bits that the colour masks
// leave (the top byte of a BI_RGB pixel). Step: every Step-th pixel of every Step-th row is
// kept (RleImage, PlainImage); JPEG and PNG bits are read at that size. Box, when given, is the
// part of that image decoded (within it, not empty); JPEG and PNG bits are read whole.
QImage DibImage(std::string_view Info, std::string_view Bits, bool SourceAlpha = false, int64_t Step = 1,
                const QRect *Box = nullptr) {
  plat::TDibHeader D;
  if (!plat::ReadDibHeader(Info, D)) return {};
  const uint32_t HeaderSize = D.HeaderSize, Planes = D.Planes, Bpp = D.Bpp, Compression = D.Compression,
                 Entry = D.Entry, Masks = D.Masks;
  const int64_t W = D.Width, H = D.Height;
  const uint32_t Colors = D.Colors;
  Step = std::max<int64_t>(Step, 1);
  if (W <= 0 || H <= 0 || W > 32768 || H > 32768 || W * H > plat::kMetafileMaxBitmapPixels || Planes != 1) return {};
  if (Compression == BI_JPEG || Compression == BI_PNG) {
    // JPEG or PNG bits: the image is the bits themselves, read at the header's size / Step.
    QByteArray Data = QByteArray::fromRawData(Bits.data(), static_cast<qsizetype>(Bits.size()));
    QBuffer Buf(&Data);
    Buf.open(QIODevice::ReadOnly);
    QImageReader Reader(&Buf);
    const QSize Size = Reader.size();
    if (Size.isValid() && int64_t(Size.width()) * Size.height() > plat::kMetafileMaxBitmapPixels) return {};
    if (Step > 1)
      Reader.setScaledSize(QSize(static_cast<int>((W + Step - 1) / Step), static_cast<int>((H + Step - 1) / Step)));
    QImage Img = Reader.read();
    if (Img.isNull() || int64_t(Img.width()) * Img.height() > plat::kMetafileMaxBitmapPixels) return {};
    return Img;
  }
  if (Bpp != 1 && Bpp != 4 && Bpp != 8 && Bpp != 16 && Bpp != 24 && Bpp != 32) return {};
  if (Colors > 256 && Bpp <= 8) return {};
  if (D.InfoBytes() > Info.size()) return {};
  const bool TopDown = HeaderSize != 12 && I32(Info, 8) < 0;
  const std::string_view Table = Info.substr(HeaderSize + Masks, std::size_t(D.TableColors()) * Entry);
  const QRect Whole(0, 0, static_cast<int>((W + Step - 1) / Step), static_cast<int>((H + Step - 1) / Step));
  const QRect Part = Box ? *Box & Whole : Whole;
  if (Part.isEmpty()) return {};
  if ((Compression == BI_RLE8 && Bpp == 8) || (Compression == BI_RLE4 && Bpp == 4))
    return RleImage(D, TopDown, Table, Bits, Step, Part);
  // Red, green, blue and alpha masks.
  uint32_t M[4] = {0, 0, 0, 0};
  if (Compression == BI_RGB) {
    if (Bpp == 16) {
      M[0] = 0x7C00, M[1] = 0x3E0, M[2] = 0x1F;
    } else if (Bpp == 32) {
      M[0] = 0xFF0000, M[1] = 0xFF00, M[2] = 0xFF;
    }
  } else if (Compression == BI_BITFIELDS || Compression == BI_ALPHABITFIELDS) {
    if (Bpp != 16 && Bpp != 32) return {};
    // The masks: in a header of 52 bytes or more (alpha from 56), else after the header.
    const std::size_t At = HeaderSize >= 52 ? 40 : HeaderSize;
    const uint32_t Count = HeaderSize >= 56 ? 4 : HeaderSize >= 52 ? 3 : Masks / 4;
    if (Count < 3 || At + Count * 4 > Info.size()) return {};
    for (uint32_t i = 0; i < Count; ++i) M[i] = U32(Info, At + 4 * i);
  } else {
    return {};
  }
  if (SourceAlpha && Bpp == 32) {
    if (M[3] == 0) M[3] = ~(M[0] | M[1] | M[2]);
  } else {
    M[3] = 0;
  }
  const uint64_t Stride = ((uint64_t(W) * Bpp + 31) / 32) * 4;
  if (Stride * uint64_t(H) > Bits.size()) return {};
  return PlainImage(D, TopDown, Table, M, Bits, Stride, Step, Part);
}

// The header, masks and colour table at the start of a packed DIB, as ReadDibHeader reads them
// (0 when the header is not valid or its parts do not fit).
std::size_t DibHeaderSize(std::string_view Dib) {
  plat::TDibHeader D;
  if (!plat::ReadDibHeader(Dib, D)) return 0;
  const uint64_t Size = D.InfoBytes();
  return Size <= Dib.size() ? static_cast<std::size_t>(Size) : 0;
}

// The part of a bitmap that shows, along one side: of N image columns (or rows) drawn over the
// D pixels from Lo (mirrored: column 0 at the far end), those whose pixels may show in
// [VisLo, VisHi), and the pixels [DrawLo, DrawHi) they are drawn over. N / D in lowest terms is
// Q / DQ: every Q columns span exactly DQ pixels, so the part is whole runs of Q columns whose
// edges fall on whole pixels, one run more on each side than what shows. Drawn there it gives
// the pixels the whole image gives, at the same scale and on the same pixel grid. When
// nothing shows, one column drawn over all D pixels (none of which show).
struct TShownRun {
  int64_t From = 0, To = 0, DrawLo = 0, DrawHi = 0;
};
TShownRun ShownRun(int64_t N, int64_t D, int64_t Lo, int64_t VisLo, int64_t VisHi, bool Mirrored) {
  const int64_t From = std::clamp<int64_t>(Mirrored ? Lo + D - VisHi : VisLo - Lo, 0, std::max<int64_t>(D, 0));
  const int64_t To = std::clamp<int64_t>(Mirrored ? Lo + D - VisLo : VisHi - Lo, 0, std::max<int64_t>(D, 0));
  if (N <= 0 || D <= 0 || To <= From) return {0, std::min<int64_t>(N, 1), Lo, Lo + D};
  const int64_t G = std::gcd(N, D), Q = N / G, DQ = D / G;
  const int64_t U0 = std::max<int64_t>(From / DQ - 1, 0), U1 = std::min<int64_t>((To + DQ - 1) / DQ + 1, G);
  const int64_t P0 = U0 * DQ, P1 = U1 * DQ; // pixels from the end column 0 is drawn at
  return {U0 * Q, U1 * Q, Mirrored ? Lo + D - P1 : Lo + P0, Mirrored ? Lo + D - P0 : Lo + P1};
}

// ---- an enhanced metafile carried inside a WMF -----------------------------------------------

// The EMF that a WMF (Body: from its standard header on) carries in its comment escapes, joined
// in order; empty when it carries none, the pieces do not add up, or the WMF was changed after
// they were written (its 16-bit words no longer sum to zero, as the first piece's checksum made
// them). Each piece: escape MFCOMMENT, its byte count, "WMFC", comment type 1, version,
// checksum, flags, the pieces' count, this piece's size, the bytes still to come, the EMF's
// size, then this piece's bytes.
std::string EmbeddedEmf(std::string_view Body) {
  constexpr std::size_t PieceHead = 6 + 4 + 34; // record header, escape and count, comment head
  std::string Emf;
  uint32_t Pieces = 0, Count = 0, Total = 0;
  TWmfRecords Records(Body);
  for (TMetafileRecord Rec; Records.Next(Rec);) {
    const std::string_view R = Rec.Bytes;
    if (Rec.Kind != META_ESCAPE || R.size() < PieceHead || U16(R, 6) != MFCOMMENT || U32(R, 10) != kWmfcIdentifier ||
        U32(R, 14) != kWmfcEnhancedMetafile)
      continue;
    const uint32_t ByteCount = U16(R, 8), PieceCount = U32(R, 28), Size = U32(R, 32), Remaining = U32(R, 36),
                   EmfSize = U32(R, 40);
    if (Pieces == 0) {
      Count = PieceCount;
      Total = EmfSize;
      if (Total < kEmfHeaderSize || Total > Body.size()) return {};
    }
    if (PieceCount != Count || EmfSize != Total || Size > ByteCount - std::min<uint32_t>(ByteCount, 34) ||
        Size > R.size() - PieceHead || Size > Total - Emf.size() || Remaining != Total - Emf.size() - Size)
      return {};
    Emf.append(R.substr(PieceHead, Size));
    ++Pieces;
  }
  if (Pieces == 0 || Pieces != Count || Emf.size() != Total) return {};
  uint32_t Sum = 0;
  for (std::size_t i = 0; i + 1 < Body.size(); i += 2) Sum += U16(Body, i);
  if ((Sum & 0xFFFF) != 0) return {};
  return Emf;
}

// ---- the player ---------------------------------------------------------------------------

struct TXForm {
  double M11 = 1, M12 = 0, M21 = 0, M22 = 1, Dx = 0, Dy = 0;
  // This transform followed by Then.
  TXForm Then(const TXForm &T) const {
    return {M11 * T.M11 + M12 * T.M21, M11 * T.M12 + M12 * T.M22,      M21 * T.M11 + M22 * T.M21,
            M21 * T.M12 + M22 * T.M22, Dx * T.M11 + Dy * T.M21 + T.Dx, Dx * T.M12 + Dy * T.M22 + T.Dy};
  }
};

struct TLogPen {
  uint32_t Style = 0; // PS_* in the low four bits
  double Width = 0;   // logical units; 0 = one pixel
  bool Cosmetic = true;
  TColor Color = clBlack;
};
struct TLogBrush {
  uint32_t Style = 0; // BS_SOLID, BS_NULL, BS_HATCHED, else a pattern (drawn in its colour)
  TColor Color = clWhite;
  uint32_t Hatch = 0;
};
struct TLogFont {
  int32_t Height = 0, Width = 0, Weight = 400;
  bool Italic = false, Underline = false, StrikeOut = false;
  uint8_t Charset = 0, Pitch = 0;
  std::string Name; // in the system code page
};

enum TObjKind : uint8_t { okNone, okPen, okBrush, okFont, okOther };
struct TObj {
  TObjKind Kind = okNone;
  TLogPen Pen;
  TLogBrush Brush;
  TLogFont Font;
};

struct TDC {
  int32_t MapMode = MM_TEXT;
  double WOx = 0, WOy = 0, WEx = 1, WEy = 1, VOx = 0, VOy = 0, VEx = 1, VEy = 1;
  TXForm World;
  TLogPen Pen;
  TLogBrush Brush;
  TLogFont Font;
  TColor TextColor = clBlack, BkColor = clWhite;
  int32_t BkMode = OPAQUE;
  uint32_t TextAlign = 0;
  double CurX = 0, CurY = 0; // logical
};

struct TFigure {
  std::vector<TPoint> Points;
  bool Closed = false;
};

// Points of an ellipse inside the box (logical), as many as its size asks for.
std::vector<std::pair<double, double>> EllipsePoints(double L, double T, double R, double B, int N) {
  std::vector<std::pair<double, double>> P;
  const double Cx = (L + R) / 2, Cy = (T + B) / 2, Rx = (R - L) / 2, Ry = (B - T) / 2;
  P.reserve(static_cast<std::size_t>(N));
  for (int i = 0; i < N; ++i) {
    const double A = 2 * M_PI * i / N;
    P.emplace_back(Cx + Rx * std::cos(A), Cy + Ry * std::sin(A));
  }
  return P;
}

class TPlayer {
public:
  TPlayer(TCanvas &Canvas, const TRect &R, std::string_view Bytes, plat::TMetafileImages *Images)
      : C(Canvas), Dest(R), B(Bytes), All(Bytes), Cache(Images) {}

  bool IsEmf() const { return Emf; }
  // Reads the header (once); false when it is not valid.
  bool Open() {
    if (Opened) return Readable;
    Opened = true;
    Header = ReadMetafileHeader(B);
    if (Header.Kind == TMetafileKind::None) return false;
    Emf = Header.Kind == TMetafileKind::Emf;
    if (!Emf && Header.Placeable) Bbox = {Header.BoxLeft, Header.BoxTop, Header.BoxRight, Header.BoxBottom};
    B = Header.Body;
    Readable = Emf ? EmfHeader() : WmfHeader();
    return Readable;
  }

  plat::TMetafilePlayResult Play() {
    if (!Open()) {
      Result.Damaged = true;
      return Result;
    }
    const int32_t Level = C.SaveDC();
    try {
      TRect Clip{std::min(Dest.Left, Dest.Right), std::min(Dest.Top, Dest.Bottom), std::max(Dest.Left, Dest.Right),
                 std::max(Dest.Top, Dest.Bottom)};
      C.IntersectClipRect(Clip);
      if (Emf) PlayEmf();
      else PlayWmf();
    } catch (...) {
      // Out of memory while decoding a picture, or the canvas refusing: the playback ends.
      Result.Damaged = true;
    }
    C.RestoreDC(Level);
    return Result;
  }

private:
  TCanvas &C;
  TRect Dest;
  std::string_view B;
  std::string_view All; // the bytes as given (the cache's offsets are into these)
  bool Opened = false, Readable = false;
  TMetafileHeader Header;
  plat::TMetafileImages *Cache;
  bool Emf = false;
  std::optional<TRect> Bbox; // placeable header's box
  // The frame (reference space) that fills Dest.
  double FrameL = 0, FrameT = 0, FrameW = 1, FrameH = 1;
  double PxPerMmX = 96 / 25.4, PxPerMmY = 96 / 25.4; // the EMF's reference device
  TDC S;
  std::vector<TDC> Saved;
  std::vector<TObj> Objects;
  // WMF: the table's declared size (Objects grows to it as objects are made) and the freed
  // slots below Objects.size(), the lowest on top.
  std::size_t TableSize = 0;
  std::priority_queue<uint32_t, std::vector<uint32_t>, std::greater<>> FreeSlots;
  bool InPath = false;
  std::vector<TFigure> Path;
  bool FigureOpen = false;
  plat::TMetafilePlayResult Result;
  int64_t Spent = 0; // bitmap pixels counted against kMetafileMaxDecodedPixels

  // ---- coordinates ----

  // Logical to reference space: the world transform, then window to viewport.
  void ToPage(double X, double Y, double &PX, double &PY) const {
    const double Wx = X * S.World.M11 + Y * S.World.M21 + S.World.Dx;
    const double Wy = X * S.World.M12 + Y * S.World.M22 + S.World.Dy;
    const double Ex = S.WEx != 0 ? S.WEx : 1, Ey = S.WEy != 0 ? S.WEy : 1;
    switch (S.MapMode) {
    case MM_ISOTROPIC:
    case MM_ANISOTROPIC:
      PX = (Wx - S.WOx) * S.VEx / Ex + S.VOx;
      PY = (Wy - S.WOy) * S.VEy / Ey + S.VOy;
      return;
    case MM_LOMETRIC:
    case MM_HIMETRIC:
    case MM_LOENGLISH:
    case MM_HIENGLISH:
    case MM_TWIPS:
      if (Emf) {
        static constexpr double UnitsPerMm[MM_TWIPS + 1] = {0, 0, 10, 100, 100 / 25.4, 1000 / 25.4, 1440 / 25.4};
        PX = (Wx - S.WOx) * PxPerMmX / UnitsPerMm[S.MapMode] + S.VOx;
        PY = -(Wy - S.WOy) * PxPerMmY / UnitsPerMm[S.MapMode] + S.VOy;
        return;
      }
      [[fallthrough]];
    default: PX = Wx - S.WOx + S.VOx; PY = Wy - S.WOy + S.VOy;
    }
  }
  // Logical to the canvas's logical coordinates.
  void Map(double X, double Y, double &DX, double &DY) const {
    double PX, PY;
    ToPage(X, Y, PX, PY);
    DX = Dest.Left + (PX - FrameL) * (Dest.Right - Dest.Left) / FrameW;
    DY = Dest.Top + (PY - FrameT) * (Dest.Bottom - Dest.Top) / FrameH;
  }
  static int32_t Round(double V) {
    return std::isfinite(V) ? static_cast<int32_t>(std::lround(std::clamp(V, -1e9, 1e9))) : 0;
  }
  // A count from a length, held within [Lo, Hi] whatever the length is.
  static int Steps(double Length, int Lo, int Hi) {
    return std::isfinite(Length) ? static_cast<int>(std::clamp(Length, double(Lo), double(Hi))) : Lo;
  }

  // ---- clipping to the area around the box ----
  // Shapes are cut to the box grown by twice its size before they reach the canvas, so that
  // no line drawn is longer than a few box sizes whatever the metafile says.
  TRect Area() const {
    const int32_t W = std::abs(Dest.Right - Dest.Left), H = std::abs(Dest.Bottom - Dest.Top);
    const int32_t M = 2 * std::max(W, H) + 64;
    return {std::min(Dest.Left, Dest.Right) - M, std::min(Dest.Top, Dest.Bottom) - M,
            std::max(Dest.Left, Dest.Right) + M, std::max(Dest.Top, Dest.Bottom) + M};
  }
  static bool InArea(const TPoint &P, const TRect &A) {
    return P.X >= A.Left && P.X <= A.Right && P.Y >= A.Top && P.Y <= A.Bottom;
  }
  // The polygon cut to the area, one side at a time.
  static std::vector<TPoint> ClipPolygon(const std::vector<TPoint> &Points, const TRect &A) {
    std::vector<std::pair<double, double>> Poly;
    for (const TPoint &P : Points) Poly.emplace_back(P.X, P.Y);
    for (int Side = 0; Side < 4 && !Poly.empty(); ++Side) {
      auto In = [&](const std::pair<double, double> &P) {
        switch (Side) {
        case 0: return P.first >= A.Left;
        case 1: return P.first <= A.Right;
        case 2: return P.second >= A.Top;
        default: return P.second <= A.Bottom;
        }
      };
      auto Cross = [&](const std::pair<double, double> &P, const std::pair<double, double> &Q) {
        const double Edge = Side == 0 ? A.Left : Side == 1 ? A.Right : Side == 2 ? A.Top : A.Bottom;
        const double T = Side < 2 ? (Edge - P.first) / (Q.first - P.first) : (Edge - P.second) / (Q.second - P.second);
        return std::make_pair(P.first + (Q.first - P.first) * T, P.second + (Q.second - P.second) * T);
      };
      std::vector<std::pair<double, double>> Out;
      for (std::size_t i = 0; i < Poly.size(); ++i) {
        const auto &P = Poly[i], &Q = Poly[(i + 1) % Poly.size()];
        if (In(P)) {
          Out.push_back(P);
          if (!In(Q)) Out.push_back(Cross(P, Q));
        } else if (In(Q)) {
          Out.push_back(Cross(P, Q));
        }
      }
      Poly = std::move(Out);
    }
    std::vector<TPoint> Result;
    for (auto [X, Y] : Poly) Result.push_back({Round(X), Round(Y)});
    return Result;
  }
  // The parts of the polyline inside the area.
  static std::vector<std::vector<TPoint>> ClipPolyline(const std::vector<TPoint> &Points, const TRect &A) {
    std::vector<std::vector<TPoint>> Runs;
    bool Open = false;
    for (std::size_t i = 0; i + 1 < Points.size(); ++i) {
      const double X0 = Points[i].X, Y0 = Points[i].Y, DX = Points[i + 1].X - X0, DY = Points[i + 1].Y - Y0;
      double T0 = 0, T1 = 1;
      bool Visible = true;
      const double Ps[4] = {-DX, DX, -DY, DY};
      const double Qs[4] = {X0 - A.Left, A.Right - X0, Y0 - A.Top, A.Bottom - Y0};
      for (int k = 0; k < 4 && Visible; ++k) {
        if (Ps[k] == 0) {
          Visible = Qs[k] >= 0;
        } else {
          const double T = Qs[k] / Ps[k];
          if (Ps[k] < 0) T0 = std::max(T0, T);
          else T1 = std::min(T1, T);
          Visible = T0 <= T1;
        }
      }
      if (!Visible) {
        Open = false;
        continue;
      }
      const TPoint From{Round(X0 + DX * T0), Round(Y0 + DY * T0)}, To{Round(X0 + DX * T1), Round(Y0 + DY * T1)};
      if (!Open || T0 > 0) Runs.push_back({From});
      Runs.back().push_back(To);
      Open = T1 >= 1;
    }
    return Runs;
  }
  // Canvas output of a polygon (fill and outline as the canvas state says) and a polyline.
  void CanvasPolygon(const std::vector<TPoint> &Points) {
    const TRect A = Area();
    if (std::all_of(Points.begin(), Points.end(), [&](const TPoint &P) { return InArea(P, A); })) {
      C.Polygon(Points);
      return;
    }
    const std::vector<TPoint> Cut = ClipPolygon(Points, A);
    if (Cut.size() >= 2) C.Polygon(Cut);
  }
  void CanvasPolyline(const std::vector<TPoint> &Points) {
    const TRect A = Area();
    if (std::all_of(Points.begin(), Points.end(), [&](const TPoint &P) { return InArea(P, A); })) {
      C.Polyline(Points);
      return;
    }
    for (const auto &Run : ClipPolyline(Points, A))
      if (Run.size() >= 2) C.Polyline(Run);
  }
  TPoint Pt(double X, double Y) const {
    double DX, DY;
    Map(X, Y, DX, DY);
    return {Round(DX), Round(DY)};
  }
  // How long one logical unit is on the canvas along x and along y.
  double ScaleX() const {
    double X0, Y0, X1, Y1;
    Map(0, 0, X0, Y0);
    Map(1, 0, X1, Y1);
    return std::hypot(X1 - X0, Y1 - Y0);
  }
  double ScaleY() const {
    double X0, Y0, X1, Y1;
    Map(0, 0, X0, Y0);
    Map(0, 1, X1, Y1);
    return std::hypot(X1 - X0, Y1 - Y0);
  }
  // True when rectangles stay rectangles with sides along the axes.
  bool AxisAligned() const { return S.World.M12 == 0 && S.World.M21 == 0; }

  // ---- drawing state ----

  void ApplyPen() {
    TPen P;
    P.Color = S.Pen.Color;
    static constexpr TPenStyle Styles[7] = {psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame};
    const uint32_t Style = S.Pen.Style & 0xF;
    P.Style = Style < 7 ? Styles[Style] : psSolid;
    P.Width =
        S.Pen.Cosmetic || S.Pen.Width <= 0 ? 1 : std::clamp(Round(S.Pen.Width * (ScaleX() + ScaleY()) / 2), 1, 1000);
    C.Pen() = P;
  }
  void ApplyBrush(bool Fill = true) {
    TBrush Br{S.Brush.Color, bsSolid};
    if (!Fill || S.Brush.Style == BS_NULL) Br.Style = bsClear;
    else if (S.Brush.Style == BS_HATCHED) {
      static constexpr TBrushStyle Hatches[6] = {bsHorizontal, bsVertical, bsFDiagonal,
                                                 bsBDiagonal,  bsCross,    bsDiagCross};
      Br.Style = S.Brush.Hatch < 6 ? Hatches[S.Brush.Hatch] : bsSolid;
    }
    C.Brush() = Br;
  }

  // ---- shapes ----

  void AddToPath(std::vector<TPoint> Points, bool Closed) {
    FigureOpen = false;
    Path.push_back({std::move(Points), Closed});
  }
  // A closed (filled) or open figure, in canvas coordinates.
  void Figure(std::vector<TPoint> Points, bool Closed) {
    if (Points.size() < 2) return;
    if (InPath) {
      AddToPath(std::move(Points), Closed);
      return;
    }
    ApplyPen();
    if (Closed) {
      ApplyBrush();
      CanvasPolygon(Points);
    } else {
      CanvasPolyline(Points);
    }
    ++Result.Drawn;
  }
  // Several closed figures filled as one (holes stay holes), then their outlines.
  void Figures(const std::vector<std::vector<TPoint>> &Polys, bool Fill, bool Stroke) {
    if (Polys.empty()) return;
    if (Fill && S.Brush.Style != BS_NULL) {
      // One polygon that returns to a common point after each part: under the even-odd
      // rule the connecting edges cancel out.
      std::vector<TPoint> All;
      std::optional<TPoint> Anchor;
      for (const auto &P : Polys) {
        if (P.empty()) continue;
        if (!Anchor) Anchor = P.front();
        All.push_back(*Anchor);
        All.insert(All.end(), P.begin(), P.end());
        All.push_back(P.front());
      }
      if (Anchor) All.push_back(*Anchor);
      TPen Clear;
      Clear.Style = psClear;
      C.Pen() = Clear;
      ApplyBrush();
      CanvasPolygon(All);
    }
    if (Stroke && (S.Pen.Style & 0xF) != PS_NULL) {
      ApplyPen();
      ApplyBrush(false);
      for (const auto &P : Polys)
        if (P.size() >= 2) CanvasPolygon(P);
    }
    ++Result.Drawn;
  }
  std::vector<TPoint> MapAll(const std::vector<std::pair<double, double>> &Logical) const {
    std::vector<TPoint> Out;
    Out.reserve(Logical.size());
    for (auto [X, Y] : Logical) Out.push_back(Pt(X, Y));
    return Out;
  }
  void Rect(double L, double T, double R, double Bt) {
    if (InPath || !AxisAligned()) {
      Figure(MapAll({{L, T}, {R, T}, {R, Bt}, {L, Bt}}), true);
      return;
    }
    const TRect Ar = Area();
    TPoint A = Pt(L, T), Z = Pt(R, Bt);
    // Sides beyond the area are not seen: the corners move onto it.
    A = {std::clamp(A.X, Ar.Left, Ar.Right), std::clamp(A.Y, Ar.Top, Ar.Bottom)};
    Z = {std::clamp(Z.X, Ar.Left, Ar.Right), std::clamp(Z.Y, Ar.Top, Ar.Bottom)};
    ApplyPen();
    ApplyBrush();
    C.Rectangle(std::min(A.X, Z.X), std::min(A.Y, Z.Y), std::max(A.X, Z.X), std::max(A.Y, Z.Y));
    ++Result.Drawn;
  }
  int Segments(double L, double T, double R, double Bt) const {
    const double Size = std::abs(R - L) * ScaleX() + std::abs(Bt - T) * ScaleY();
    return Steps(Size / 4, 16, 256);
  }
  void Ellipse(double L, double T, double R, double Bt) {
    if (InPath || !AxisAligned() || !InArea(Pt(L, T), Area()) || !InArea(Pt(R, Bt), Area())) {
      Figure(MapAll(EllipsePoints(L, T, R, Bt, Segments(L, T, R, Bt))), true);
      return;
    }
    const TPoint A = Pt(L, T), Z = Pt(R, Bt);
    ApplyPen();
    ApplyBrush();
    C.Ellipse(std::min(A.X, Z.X), std::min(A.Y, Z.Y), std::max(A.X, Z.X), std::max(A.Y, Z.Y));
    ++Result.Drawn;
  }
  void RoundRect(double L, double T, double R, double Bt, double CW, double CH) {
    if (L > R) std::swap(L, R);
    if (T > Bt) std::swap(T, Bt);
    const double Rx = std::min(std::abs(CW) / 2, (R - L) / 2), Ry = std::min(std::abs(CH) / 2, (Bt - T) / 2);
    if (Rx <= 0 || Ry <= 0) {
      Rect(L, T, R, Bt);
      return;
    }
    std::vector<std::pair<double, double>> P;
    const int N = std::clamp(Segments(0, 0, Rx * 2, Ry * 2) / 4, 4, 64);
    const double Cx[4] = {R - Rx, L + Rx, L + Rx, R - Rx}, Cy[4] = {T + Ry, T + Ry, Bt - Ry, Bt - Ry};
    for (int Q = 0; Q < 4; ++Q)
      for (int i = 0; i <= N; ++i) {
        const double A = M_PI / 2 * (Q + double(i) / N);
        P.emplace_back(Cx[Q] + Rx * std::cos(A), Cy[Q] - Ry * std::sin(A));
      }
    Figure(MapAll(P), true);
  }
  // Arc (0), chord (1) or pie (2) of the ellipse in the box, counter-clockwise from the ray
  // through (X1, Y1) to the ray through (X2, Y2).
  void ArcShape(int Kind, double L, double T, double R, double Bt, double X1, double Y1, double X2, double Y2) {
    const double Cx = (L + R) / 2, Cy = (T + Bt) / 2, Rx = std::abs(R - L) / 2, Ry = std::abs(Bt - T) / 2;
    if (Rx <= 0 || Ry <= 0) return;
    const double A1 = std::atan2(-(Y1 - Cy) / Ry, (X1 - Cx) / Rx);
    double A2 = std::atan2(-(Y2 - Cy) / Ry, (X2 - Cx) / Rx);
    if (A2 <= A1) A2 += 2 * M_PI;
    const int N = Steps(Segments(L, T, R, Bt) * (A2 - A1) / (2 * M_PI), 2, 256);
    std::vector<std::pair<double, double>> P;
    for (int i = 0; i <= N; ++i) {
      const double A = A1 + (A2 - A1) * i / N;
      P.emplace_back(Cx + Rx * std::cos(A), Cy - Ry * std::sin(A));
    }
    if (Kind == 2) P.emplace_back(Cx, Cy);
    Figure(MapAll(P), Kind != 0);
  }
  void MoveTo(double X, double Y) {
    S.CurX = X;
    S.CurY = Y;
    FigureOpen = false;
  }
  void LineTo(double X, double Y) {
    const TPoint A = Pt(S.CurX, S.CurY), Z = Pt(X, Y);
    if (InPath) {
      if (!FigureOpen || Path.empty()) {
        Path.push_back({{A}, false});
        FigureOpen = true;
      }
      Path.back().Points.push_back(Z);
    } else {
      ApplyPen();
      if (InArea(A, Area()) && InArea(Z, Area())) {
        C.MoveTo(A.X, A.Y);
        C.LineTo(Z.X, Z.Y);
      } else {
        CanvasPolyline({A, Z});
      }
      ++Result.Drawn;
    }
    S.CurX = X;
    S.CurY = Y;
  }
  // A Bézier run (start point, then three points a segment), flattened on the canvas.
  std::vector<TPoint> Bezier(const std::vector<std::pair<double, double>> &P) const {
    std::vector<TPoint> Out;
    if (P.empty()) return Out;
    std::vector<std::pair<double, double>> D;
    for (auto [X, Y] : P) {
      double DX, DY;
      Map(X, Y, DX, DY);
      D.emplace_back(DX, DY);
    }
    Out.push_back({Round(D[0].first), Round(D[0].second)});
    for (std::size_t i = 1; i + 2 < D.size(); i += 3) {
      const auto [X0, Y0] = D[i - 1];
      const auto [X1, Y1] = D[i];
      const auto [X2, Y2] = D[i + 1];
      const auto [X3, Y3] = D[i + 2];
      const double Len = std::hypot(X1 - X0, Y1 - Y0) + std::hypot(X2 - X1, Y2 - Y1) + std::hypot(X3 - X2, Y3 - Y2);
      const int N = Steps(Len / 4, 4, 64);
      for (int k = 1; k <= N; ++k) {
        const double T = double(k) / N, U = 1 - T;
        const double X = U * U * U * X0 + 3 * U * U * T * X1 + 3 * U * T * T * X2 + T * T * T * X3;
        const double Y = U * U * U * Y0 + 3 * U * U * T * Y1 + 3 * U * T * T * Y2 + T * T * T * Y3;
        Out.push_back({Round(X), Round(Y)});
      }
    }
    return Out;
  }
  // Points appended from the current position (PolylineTo, PolyBezierTo).
  void ContinueFigure(const std::vector<TPoint> &Points) {
    if (Points.size() < 2) return;
    if (InPath) {
      if (!FigureOpen || Path.empty()) {
        Path.push_back({{Points.front()}, false});
        FigureOpen = true;
      }
      Path.back().Points.insert(Path.back().Points.end(), Points.begin() + 1, Points.end());
      return;
    }
    ApplyPen();
    CanvasPolyline(Points);
    ++Result.Drawn;
  }
  void EndPathDrawing(bool Fill, bool Stroke) {
    std::vector<std::vector<TPoint>> Closed;
    for (auto &F : Path)
      if (Fill || F.Closed) Closed.push_back(F.Points);
    if (Fill) Figures(Closed, true, false);
    if (Stroke) {
      ApplyPen();
      ApplyBrush(false);
      for (auto &F : Path) {
        if (F.Points.size() < 2) continue;
        if (F.Closed) CanvasPolygon(F.Points);
        else CanvasPolyline(F.Points);
      }
      ++Result.Drawn;
    }
    Path.clear();
    FigureOpen = false;
    InPath = false;
  }

  // ---- text ----

  void SelectFont() {
    TFont F = C.Font();
    F.SetName(S.Font.Name.empty() ? std::string("Arial") : S.Font.Name);
    int32_t H = Round(S.Font.Height * ScaleY());
    if (H == 0 && S.Font.Height != 0) H = S.Font.Height < 0 ? -1 : 1;
    if (S.Font.Height == 0) H = -12; // the default size, in pixels
    F.SetHeight(std::clamp(H, -2000, 2000));
    F.SetWidth(S.Font.Width ? std::clamp(Round(std::abs(S.Font.Width) * ScaleX()), 1, 2000) : 0);
    TFontStyles St;
    if (S.Font.Weight >= 600) St.Include(fsBold);
    if (S.Font.Italic) St.Include(fsItalic);
    if (S.Font.Underline) St.Include(fsUnderline);
    if (S.Font.StrikeOut) St.Include(fsStrikeOut);
    F.SetStyle(St);
    F.SetCharset(S.Font.Charset);
    F.SetPitch((S.Font.Pitch & 3) == 1 ? fpFixed : (S.Font.Pitch & 3) == 2 ? fpVariable : fpDefault);
    F.SetColor(S.TextColor);
    C.Font() = F;
  }
  // Text at (X, Y) (logical; the current position with TA_UPDATECP); Dx: logical advances.
  void Text(double X, double Y, std::u16string Str, std::vector<double> Dx, uint32_t Options, const double *Box) {
    if (S.TextAlign & 1) {
      X = S.CurX;
      Y = S.CurY;
    }
    const TPoint At = Pt(X, Y);
    std::optional<TRect> Clip;
    if (Box && (Options & (ETO_OPAQUE | ETO_CLIPPED))) {
      const TPoint A = Pt(Box[0], Box[1]), Z = Pt(Box[2], Box[3]);
      Clip = TRect{std::min(A.X, Z.X), std::min(A.Y, Z.Y), std::max(A.X, Z.X), std::max(A.Y, Z.Y)};
      if (Options & ETO_OPAQUE) {
        C.Brush() = {S.BkColor, bsSolid};
        C.FillRect(*Clip);
        ++Result.Drawn;
      }
    }
    if (Str.empty()) return;
    SelectFont();
    C.SetTextAlign(S.TextAlign & (TA_CENTER | TA_BASELINE | TA_RTLREADING));
    C.Brush() = {S.BkColor, S.BkMode == OPAQUE ? bsSolid : bsClear};
    std::vector<int32_t> Adv;
    if (Dx.size() == Str.size()) {
      const double Sx = ScaleX();
      double Sum = 0;
      int32_t Prev = 0;
      for (double D : Dx) {
        Sum += D;
        const int32_t Edge = Round(Sum * Sx);
        Adv.push_back(Edge - Prev);
        Prev = Edge;
      }
    }
    const uint32_t Opt = Clip && (Options & ETO_CLIPPED) ? ETO_CLIPPED : 0;
    C.ExtTextOut(At.X, At.Y, Opt, Clip ? &*Clip : nullptr, Str, Adv.empty() ? nullptr : Adv.data());
    if (S.TextAlign & 1) {
      double Width = 0;
      if (!Dx.empty())
        for (double D : Dx) Width += D;
      else if (ScaleX() > 0) Width = C.TextWidth(std::u16string_view(Str)) / ScaleX();
      S.CurX += Width;
    }
    ++Result.Drawn;
  }
  // 8-bit text in the font's code page, with one advance per byte (summed per character).
  void AnsiText(double X, double Y, std::string_view Bytes, const std::vector<double> &Dx, uint32_t Options,
                const double *Box) {
    SelectFont();
    const int Page = plat::TextCodePage(C.Font().Charset(), C.Font().DefaultCodePage());
    std::u16string Str;
    std::vector<double> CharDx;
    for (std::size_t i = 0; i < Bytes.size();) {
      const std::size_t Len =
          std::max<std::size_t>(1, std::min(plat::AnsiCharLength(Page, Bytes, i), Bytes.size() - i));
      const std::u16string Ch = C.DecodeAnsi(Bytes.substr(i, Len));
      double Adv = 0;
      for (std::size_t k = i; k < i + Len && k < Dx.size(); ++k) Adv += Dx[k];
      for (std::size_t k = 0; k < Ch.size(); ++k) {
        Str.push_back(Ch[k]);
        CharDx.push_back(k == 0 ? Adv : 0);
      }
      i += Len;
    }
    if (Dx.size() < Bytes.size()) CharDx.clear();
    Text(X, Y, std::move(Str), std::move(CharDx), Options, Box);
  }

  // ---- bitmaps ----

  // Draws the part (SX, SY, SW, SH) of the bitmap into the logical rectangle (X, Y, W, H).
  // Blend, when not negative, is the blend function of an alpha blend: its constant alpha in
  // bits 16-23, and bit 24 set when the pixels carry their own alpha.
  // A run-length bitmap whose part is larger than it is drawn keeps only every Step-th pixel
  // of every Step-th row, Step the fewest bitmap pixels a drawn pixel covers along either side:
  // its few bytes may stand for millions of pixels that would be decoded only to be dropped.
  // The pixels of one playback's bitmaps count up to kMetafileMaxDecodedPixels: a bitmap past
  // what is left is sampled more coarsely, down to a single pixel, and drawn. Every bitmap
  // counts (all its pixels at its sampling), whether decoded now or kept from an earlier
  // playback, and a kept image serves only when it holds the very pixels that decoding now
  // would give, so what a playback draws never depends on what is kept.
  // Of an uncompressed or run-length bitmap only the part that shows through the canvas's clip
  // is decoded, kept and drawn (ShownRun): a picture drawn far past its frame costs the pixels
  // that show, at every paint, and draws the pixels the whole image would.
  void Bitmap(std::string_view Info, std::string_view Bits, double X, double Y, double W, double H, int32_t SX,
              int32_t SY, int32_t SW, int32_t SH, uint32_t Rop, int64_t Blend = -1) {
    plat::TDibHeader D;
    if (!plat::ReadDibHeader(Info, D) || D.Width <= 0 || D.Height <= 0) return;
    if (D.Width > 32768 || D.Height > 32768 || D.Width * D.Height > plat::kMetafileMaxBitmapPixels) return;
    const TPoint A = Pt(X, Y), Z = Pt(X + W, Y + H);
    const bool RunLength = D.Compression == BI_RLE8 || D.Compression == BI_RLE4;
    int64_t Step = 1;
    if (RunLength) {
      const bool Whole = SW <= 0 || SH <= 0;
      const int64_t PartW = Whole ? D.Width : SW, PartH = Whole ? D.Height : SH;
      const int64_t DrawnW = std::max<int64_t>(std::abs(int64_t(Z.X) - A.X), 1),
                    DrawnH = std::max<int64_t>(std::abs(int64_t(Z.Y) - A.Y), 1);
      Step = std::clamp<int64_t>(std::min(PartW / DrawnW, PartH / DrawnH), 1, std::max(D.Width, D.Height));
    }
    auto Cost = [&](int64_t S) { return ((D.Width + S - 1) / S) * ((D.Height + S - 1) / S); };
    if (const int64_t Left = std::max<int64_t>(plat::kMetafileMaxDecodedPixels - Spent, 1); Cost(Step) > Left) {
      // The least step whose pixels fit what is left (one pixel always does).
      int64_t Lo = Step + 1, Hi = std::max(D.Width, D.Height);
      while (Lo < Hi) {
        const int64_t Mid = Lo + (Hi - Lo) / 2;
        if (Cost(Mid) <= Left) Hi = Mid;
        else Lo = Mid + 1;
      }
      Step = Lo;
    }
    const bool Packed = D.Compression == BI_JPEG || D.Compression == BI_PNG;
    const bool BottomUp = D.HeaderSize == 12 || I32(Info, 8) > 0;
    const bool SourceAlpha = Blend >= 0 && (Blend >> 24 & 1);
    // The source rectangle within a bitmap of FullW x FullH, counted in 64 bits (any 32-bit
    // values may come), then in the pixels of its image of ImgW x ImgH (every Step-th pixel).
    auto SourcePart = [&](int64_t FullW, int64_t FullH, int64_t ImgW, int64_t ImgH) {
      int64_t PX = SX, PY = SY, PW = SW, PH = SH;
      if (PW <= 0 || PH <= 0) PX = 0, PY = 0, PW = FullW, PH = FullH;
      const int64_t Top = BottomUp ? FullH - PY - PH : PY;
      int64_t L = std::max<int64_t>(PX, 0), T = std::max<int64_t>(Top, 0);
      int64_t R = std::min<int64_t>(PX + PW, FullW), Bt = std::min<int64_t>(Top + PH, FullH);
      if (R <= L || Bt <= T) return QRect();
      L /= Step;
      T /= Step;
      R = std::min<int64_t>((R + Step - 1) / Step, ImgW);
      Bt = std::min<int64_t>((Bt + Step - 1) / Step, ImgH);
      return QRect(static_cast<int>(L), static_cast<int>(T), static_cast<int>(R - L), static_cast<int>(Bt - T));
    };
    TRect Dest{std::min(A.X, Z.X), std::min(A.Y, Z.Y), std::max(A.X, Z.X), std::max(A.Y, Z.Y)};
    QImage Img;
    const std::size_t Key = static_cast<std::size_t>(Info.data() - All.data());
    auto It = Cache ? Cache->Images.find(Key) : decltype(Cache->Images.end()){};
    const bool Kept = Cache && It != Cache->Images.end();
    // Keeps Img, decoded at Step over Box, for the next playbacks in place of what was kept.
    auto KeepImage = [&](const QRect &Box, int64_t Charge) {
      if (!Cache) return;
      ++Cache->Decoded;
      if (Kept) {
        Cache->Pixels -= int64_t(It->second.Image.width()) * It->second.Image.height();
        Cache->Images.erase(It);
      }
      const int64_t Pixels = int64_t(Img.width()) * Img.height();
      if (Cache->Pixels + Pixels <= plat::kMetafileMaxCachedPixels) {
        Cache->Images.emplace(Key, plat::TMetafileImages::TEntry{Img, Step, Charge, Box});
        Cache->Pixels += Pixels;
      }
    };
    if (Packed) {
      // JPEG or PNG bits: read whole (at Step), then the part cut out.
      int64_t Charge = Cost(Step);
      if (Kept && It->second.Step == Step) {
        Img = It->second.Image;
        Charge = It->second.Charge;
      } else {
        Img = DibImage(Info, Bits, SourceAlpha, Step);
        Charge = std::max(Charge, int64_t(Img.width()) * Img.height());
        Result.PixelsDecoded += Charge;
        // None kept, or kept coarser than now drawn.
        if (!Kept || Step < It->second.Step) KeepImage(Img.rect(), Charge);
        else if (Cache) ++Cache->Decoded;
      }
      Spent += Charge;
      if (Img.isNull()) return;
      // The bitmap's size: the image's, or the header's when only every Step-th pixel was kept.
      const QRect Src =
          SourcePart(Step > 1 ? D.Width : Img.width(), Step > 1 ? D.Height : Img.height(), Img.width(), Img.height());
      if (Src.isEmpty()) return;
      if (Src != Img.rect()) Img = Img.copy(Src);
    } else {
      Spent += Cost(Step);
      const QRect Src = SourcePart(D.Width, D.Height, (D.Width + Step - 1) / Step, (D.Height + Step - 1) / Step);
      if (Src.isEmpty()) return;
      const TRect Clip = C.ClipRect();
      const TShownRun Cols =
          ShownRun(Src.width(), int64_t(Dest.Right) - Dest.Left, Dest.Left, Clip.Left, Clip.Right, Z.X < A.X);
      const TShownRun Rows =
          ShownRun(Src.height(), int64_t(Dest.Bottom) - Dest.Top, Dest.Top, Clip.Top, Clip.Bottom, Z.Y < A.Y);
      const QRect Box(Src.left() + static_cast<int>(Cols.From), Src.top() + static_cast<int>(Rows.From),
                      static_cast<int>(Cols.To - Cols.From), static_cast<int>(Rows.To - Rows.From));
      Dest = {static_cast<int32_t>(Cols.DrawLo), static_cast<int32_t>(Rows.DrawLo), static_cast<int32_t>(Cols.DrawHi),
              static_cast<int32_t>(Rows.DrawHi)};
      bool Served = false;
      if (Kept && It->second.Step == Step && It->second.Box.contains(Box)) {
        const plat::TMetafileImages::TEntry &E = It->second;
        Img = Box == E.Box ? E.Image : E.Image.copy(Box.translated(-E.Box.topLeft()));
        Served = true;
      } else if (Kept && It->second.Step < Step && Step % It->second.Step == 0) {
        // Kept finer: its every k-th pixel of every k-th row is what decoding at Step gives.
        const plat::TMetafileImages::TEntry &E = It->second;
        const int64_t K = Step / E.Step;
        const QRect Need(static_cast<int>(Box.left() * K), static_cast<int>(Box.top() * K),
                         static_cast<int>((Box.width() - 1) * K + 1), static_cast<int>((Box.height() - 1) * K + 1));
        if (E.Box.contains(Need)) {
          Img = Sampled(E.Image, K, RunLength, Need.topLeft() - E.Box.topLeft(), Box.width(), Box.height());
          Served = true;
        }
      }
      if (!Served) {
        Img = DibImage(Info, Bits, SourceAlpha, Step, &Box);
        Result.PixelsDecoded += int64_t(Box.width()) * Box.height();
        KeepImage(Box, Cost(Step));
      }
      if (Img.isNull()) return;
    }
    // Mirrored in place: a copy only when the image is shared with the one kept.
    if (Z.X < A.X || Z.Y < A.Y) Img.mirror(Z.X < A.X, Z.Y < A.Y);
    if (const int64_t Constant = Blend >> 16 & 0xFF; Blend >= 0 && Constant < 255) {
      Img = Img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
      for (int y = 0; y < Img.height(); ++y) {
        auto *Line = reinterpret_cast<uint8_t *>(Img.scanLine(y));
        for (int x = 0; x < Img.width() * 4; ++x) Line[x] = static_cast<uint8_t>(Line[x] * Constant / 255);
      }
    }
    // Masks and sprites: what the raster operation leaves unchanged is left transparent.
    const uint32_t Op = Rop >> 16 & 0xFF;
    if (Op == 0x88 || Op == 0xEE || Op == 0x66) {
      Img = Img.convertToFormat(QImage::Format_ARGB32);
      const QRgb Keep = Op == 0x88 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
      for (int y = 0; y < Img.height(); ++y) {
        auto *Line = reinterpret_cast<QRgb *>(Img.scanLine(y));
        for (int x = 0; x < Img.width(); ++x)
          if ((Line[x] & 0xFFFFFF) == (Keep & 0xFFFFFF)) Line[x] = 0;
      }
    } else if (Op == 0x33) {
      Img.invertPixels();
    } else if (Op == 0xAA) {
      return; // the destination unchanged
    }
    C.StretchDrawImage(Dest, Img);
    ++Result.Drawn;
  }
  // A raster operation without a source: the brush, black or white over the rectangle.
  void PatBlt(double X, double Y, double W, double H, uint32_t Rop) {
    const TPoint A = Pt(X, Y), Z = Pt(X + W, Y + H);
    const TRect R{std::min(A.X, Z.X), std::min(A.Y, Z.Y), std::max(A.X, Z.X), std::max(A.Y, Z.Y)};
    if (Rop == PATCOPY) {
      if (S.Brush.Style == BS_NULL) return;
      ApplyBrush();
    } else if (Rop == BLACKNESS || Rop == WHITENESS) {
      C.Brush() = {Rop == BLACKNESS ? clBlack : clWhite, bsSolid};
    } else {
      return;
    }
    C.FillRect(R);
    ++Result.Drawn;
  }

  // ---- state ----

  // False past the cap of saved states (the playback ends there).
  bool SaveDC() {
    if (static_cast<int32_t>(Saved.size()) >= plat::kMetafileMaxSavedStates) return false;
    Saved.push_back(S);
    C.SaveDC();
    return true;
  }
  // N < 0: that many states back; N > 0: back to the N-th state saved. Counted in 64 bits, as N
  // may be any 32-bit value (the most negative one included).
  void RestoreDC(int32_t N) {
    const int64_t Count = static_cast<int64_t>(Saved.size());
    const int64_t Back = N < 0 ? -int64_t(N) : Count - N + 1;
    if (Back < 1 || Back > Count) return;
    S = Saved[static_cast<std::size_t>(Count - Back)];
    Saved.resize(static_cast<std::size_t>(Count - Back));
    C.RestoreDC(-static_cast<int32_t>(Back));
  }
  void ClipRect(double L, double T, double R, double Bt, bool Exclude) {
    const TPoint A = Pt(L, T), Z = Pt(R, Bt);
    const TRect Rc{std::min(A.X, Z.X), std::min(A.Y, Z.Y), std::max(A.X, Z.X), std::max(A.Y, Z.Y)};
    if (Exclude) C.ExcludeClipRect(Rc);
    else C.IntersectClipRect(Rc);
  }
  void Select(const TObj &O) {
    switch (O.Kind) {
    case okPen: S.Pen = O.Pen; break;
    case okBrush: S.Brush = O.Brush; break;
    case okFont: S.Font = O.Font; break;
    default: break;
    }
  }
  void SelectStock(uint32_t Index) {
    TObj O;
    switch (Index) {
    case WHITE_BRUSH:
    case LTGRAY_BRUSH:
    case GRAY_BRUSH:
    case DKGRAY_BRUSH:
    case BLACK_BRUSH: {
      static constexpr TColor Grays[BLACK_BRUSH + 1] = {clWhite, 0xC0C0C0, 0x808080, 0x404040, clBlack};
      O.Kind = okBrush;
      O.Brush.Color = Grays[Index];
      break;
    }
    case NULL_BRUSH:
      O.Kind = okBrush;
      O.Brush.Style = BS_NULL;
      break;
    case WHITE_PEN:
    case BLACK_PEN:
    case NULL_PEN:
      O.Kind = okPen;
      O.Pen.Color = Index == WHITE_PEN ? clWhite : clBlack;
      O.Pen.Style = Index == NULL_PEN ? PS_NULL : 0;
      break;
    case OEM_FIXED_FONT:
    case ANSI_FIXED_FONT:
    case ANSI_VAR_FONT:
    case SYSTEM_FONT:
    case DEVICE_DEFAULT_FONT:
    case SYSTEM_FIXED_FONT:
    case DEFAULT_GUI_FONT:
      O.Kind = okFont;
      O.Font.Name =
          Index == OEM_FIXED_FONT || Index == ANSI_FIXED_FONT || Index == SYSTEM_FIXED_FONT ? "Courier New" : "Arial";
      O.Font.Height = Index == DEFAULT_GUI_FONT ? -11 : 16;
      O.Font.Weight = Index == SYSTEM_FONT ? 700 : 400;
      break;
    default: return;
    }
    Select(O);
  }
  static TLogPen PenOf(uint32_t Style, double Width, TColor Color, bool Cosmetic) {
    TLogPen P;
    P.Style = Style;
    P.Width = Width;
    P.Color = Color;
    P.Cosmetic = Cosmetic || Width <= 0;
    return P;
  }

  // ---- WMF ----

  bool WmfHeader() {
    if (Header.HeaderWords * 2 > B.size()) return false;
    TableSize = static_cast<std::size_t>(std::min<uint32_t>(Header.Objects, plat::kMetafileMaxObjects));
    // The viewport or window set before the first drawing record is the frame; else the
    // placeable header's box.
    std::optional<std::pair<double, double>> Org, Ext, VOrg, VExt;
    TWmfRecords Records(B);
    for (TMetafileRecord R; Records.Next(R);) {
      const uint32_t F = R.Kind;
      const bool Whole = R.Bytes.size() >= WmfMinSize(F);
      auto Value = [&] { return std::make_pair(double(I16(R.Bytes, 8)), double(I16(R.Bytes, 6))); }; // (x, y)
      if (F == META_SETWINDOWORG && Whole) Org = Value();
      else if (F == META_SETWINDOWEXT && Whole) Ext = Value();
      else if (F == META_SETVIEWPORTORG && Whole) VOrg = Value();
      else if (F == META_SETVIEWPORTEXT && Whole) VExt = Value();
      else if (!WmfStateRecord(F)) break;
    }
    if (Ext && VExt && VExt->first != 0 && VExt->second != 0) {
      // Window and viewport both given: the viewport is the frame.
      FrameL = VOrg ? VOrg->first : 0;
      FrameT = VOrg ? VOrg->second : 0;
      FrameW = VExt->first;
      FrameH = VExt->second;
    } else if (Ext && Ext->first != 0 && Ext->second != 0) {
      FrameL = Org ? Org->first : 0;
      FrameT = Org ? Org->second : 0;
      FrameW = Ext->first;
      FrameH = Ext->second;
      // The viewport starts as that window, so that its first mapping is one to one.
      S.VOx = FrameL;
      S.VOy = FrameT;
      S.VEx = FrameW;
      S.VEy = FrameH;
    } else if (Bbox && Bbox->Right != Bbox->Left && Bbox->Bottom != Bbox->Top) {
      FrameL = Bbox->Left;
      FrameT = Bbox->Top;
      FrameW = Bbox->Right - Bbox->Left;
      FrameH = Bbox->Bottom - Bbox->Top;
    } else {
      FrameW = std::max(1, Dest.Right - Dest.Left);
      FrameH = std::max(1, Dest.Bottom - Dest.Top);
    }
    return true;
  }
  static bool WmfStateRecord(uint32_t F) {
    switch (F) {
    case META_SETMAPMODE:
    case META_SETBKMODE:
    case META_SETROP2:
    case META_SETPOLYFILLMODE:
    case META_SETSTRETCHBLTMODE:
    case META_SETTEXTALIGN:
    case META_SETBKCOLOR:
    case META_SETTEXTCOLOR:
    case META_SETVIEWPORTORG:
    case META_SETVIEWPORTEXT:
    case META_SAVEDC:
    case META_RESTOREDC:
    case META_SELECTOBJECT:
    case META_DELETEOBJECT:
    case META_CREATEPENINDIRECT:
    case META_CREATEFONTINDIRECT:
    case META_CREATEBRUSHINDIRECT:
    case META_CREATEPALETTE:
    case META_SELECTPALETTE:
    case META_REALIZEPALETTE:
    case META_ESCAPE:
    case META_SETMAPPERFLAGS:
    case META_INTERSECTCLIPRECT:
    case META_EXCLUDECLIPRECT:
    case META_SELECTCLIPREGION: return true;
    default: return false;
    }
  }
  // A new object goes into the lowest free slot: a freed one, else the next never used; none
  // when the table is full. Every slot below Objects.size() not in FreeSlots holds an object.
  void WmfCreate(TObj O) {
    ++Result.SlotsLooked;
    if (!FreeSlots.empty()) {
      Objects[FreeSlots.top()] = std::move(O);
      FreeSlots.pop();
    } else if (Objects.size() < TableSize) {
      Objects.push_back(std::move(O));
    }
  }
  void WmfDelete(uint32_t I) {
    if (I >= Objects.size() || Objects[I].Kind == okNone) return;
    Objects[I] = TObj{};
    FreeSlots.push(I);
  }

  void PlayWmf() {
    TWmfRecords Records(B, plat::kMetafileMaxRecords);
    for (TMetafileRecord R; Records.Next(R);) {
      Result.Records = static_cast<int32_t>(Records.Looked());
      if (R.Bytes.size() < WmfMinSize(R.Kind) || !WmfRecord(R.Kind, R.Bytes)) {
        Result.Damaged = true;
        return;
      }
    }
    Result.Records = static_cast<int32_t>(Records.Looked());
    if (Records.Damaged()) Result.Damaged = true;
  }

  // One record; false when its parameters do not fit in it.
  bool WmfRecord(uint32_t F, std::string_view R) {
    const std::size_t N = R.size();
    auto Need = [&](std::size_t Bytes) { return N >= 6 + Bytes; };
    auto P = [&](std::size_t i) { return I16(R, 6 + 2 * i); }; // the i-th 16-bit parameter
    switch (F) {
    case META_SETMAPMODE: // SetMapMode
      S.MapMode = P(0);
      break;
    case META_SETWINDOWORG: // SetWindowOrg (y, x)
      S.WOx = P(1);
      S.WOy = P(0);
      break;
    case META_SETWINDOWEXT: // SetWindowExt
      S.WEx = P(1);
      S.WEy = P(0);
      break;
    case META_SETVIEWPORTORG: // SetViewportOrg
      S.VOx = P(1);
      S.VOy = P(0);
      break;
    case META_SETVIEWPORTEXT: // SetViewportExt
      S.VEx = P(1);
      S.VEy = P(0);
      break;
    case META_SETBKCOLOR: // SetBkColor
      S.BkColor = ColorRef(U32(R, 6));
      break;
    case META_SETTEXTCOLOR: // SetTextColor
      S.TextColor = ColorRef(U32(R, 6));
      break;
    case META_SETBKMODE: // SetBkMode
      S.BkMode = P(0);
      break;
    case META_SETTEXTALIGN: // SetTextAlign
      S.TextAlign = U16(R, 6);
      break;
    case META_SAVEDC:
      if (!SaveDC()) return false;
      break;
    case META_RESTOREDC: // RestoreDC
      RestoreDC(P(0));
      break;
    case META_CREATEPENINDIRECT: { // CreatePenIndirect: style, width (x, y), colour
      TObj O;
      O.Kind = okPen;
      O.Pen = PenOf(U16(R, 6), P(1), ColorRef(U32(R, 12)), false);
      WmfCreate(std::move(O));
      break;
    }
    case META_CREATEBRUSHINDIRECT: { // CreateBrushIndirect: style, colour, hatch
      TObj O;
      O.Kind = okBrush;
      O.Brush = {U16(R, 6), ColorRef(U32(R, 8)), U16(R, 12)};
      WmfCreate(std::move(O));
      break;
    }
    case META_CREATEFONTINDIRECT: { // CreateFontIndirect
      TObj O;
      O.Kind = okFont;
      TLogFont &Fn = O.Font;
      Fn.Height = P(0);
      Fn.Width = P(1);
      Fn.Weight = P(4);
      Fn.Italic = R[16] != 0;
      Fn.Underline = R[17] != 0;
      Fn.StrikeOut = R[18] != 0;
      Fn.Charset = static_cast<uint8_t>(R[19]);
      Fn.Pitch = static_cast<uint8_t>(R[23]);
      const std::string_view Face = R.substr(24, std::min<std::size_t>(32, N - 24));
      Fn.Name = std::string(Face.substr(0, Face.find('\0')));
      WmfCreate(std::move(O));
      break;
    }
    case META_CREATEPALETTE:         // CreatePalette
    case META_CREATEREGION:          // CreateRegion
    case META_DIBCREATEPATTERNBRUSH: // DibCreatePatternBrush
    case META_CREATEPATTERNBRUSH: {  // CreatePatternBrush
      TObj O;
      O.Kind = F == META_DIBCREATEPATTERNBRUSH || F == META_CREATEPATTERNBRUSH ? okBrush : okOther;
      O.Brush.Color = clGray;
      WmfCreate(std::move(O));
      break;
    }
    case META_SELECTOBJECT: { // SelectObject
      const uint32_t I = U16(R, 6);
      if (I < Objects.size()) Select(Objects[I]);
      break;
    }
    case META_DELETEOBJECT: // DeleteObject
      WmfDelete(U16(R, 6));
      break;
    case META_MOVETO: // MoveTo (y, x)
      MoveTo(P(1), P(0));
      break;
    case META_LINETO: // LineTo
      LineTo(P(1), P(0));
      break;
    case META_RECTANGLE: // Rectangle (bottom, right, top, left)
    case META_ELLIPSE:   // Ellipse
      if (F == META_RECTANGLE) Rect(P(3), P(2), P(1), P(0));
      else Ellipse(P(3), P(2), P(1), P(0));
      break;
    case META_ROUNDRECT: // RoundRect (height, width, bottom, right, top, left)
      RoundRect(P(5), P(4), P(3), P(2), P(1), P(0));
      break;
    case META_ARC:   // Arc (end y, x, start y, x, bottom, right, top, left)
    case META_CHORD: // Chord
    case META_PIE:   // Pie
      ArcShape(F == META_ARC ? 0 : F == META_CHORD ? 1 : 2, P(7), P(6), P(5), P(4), P(3), P(2), P(1), P(0));
      break;
    case META_POLYGON:    // Polygon
    case META_POLYLINE: { // Polyline
      const std::size_t Count = U16(R, 6);
      if (!Need(2 + Count * 4)) return false;
      std::vector<std::pair<double, double>> Pts;
      for (std::size_t i = 0; i < Count; ++i) Pts.emplace_back(P(1 + 2 * i), P(2 + 2 * i));
      Figure(MapAll(Pts), F == META_POLYGON);
      break;
    }
    case META_POLYPOLYGON: { // PolyPolygon: count, the point counts, the points
      const std::size_t Polys = U16(R, 6);
      if (!Need(2 + Polys * 2)) return false;
      std::size_t Total = 0;
      for (std::size_t i = 0; i < Polys; ++i) Total += U16(R, 8 + 2 * i);
      if (!Need(2 + Polys * 2 + Total * 4)) return false;
      std::vector<std::vector<TPoint>> All;
      std::size_t At = 1 + Polys;
      for (std::size_t i = 0; i < Polys; ++i) {
        std::vector<std::pair<double, double>> Pts;
        for (std::size_t k = U16(R, 8 + 2 * i); k > 0; --k, At += 2) Pts.emplace_back(P(At), P(At + 1));
        All.push_back(MapAll(Pts));
      }
      if (InPath)
        for (auto &Poly : All) AddToPath(std::move(Poly), true);
      else Figures(All, true, true);
      break;
    }
    case META_TEXTOUT: { // TextOut: count, string, y, x
      const std::size_t Count = U16(R, 6);
      const std::size_t Padded = (Count + 1) & ~std::size_t(1);
      if (!Need(2 + Padded + 4)) return false;
      AnsiText(I16(R, 8 + Padded + 2), I16(R, 8 + Padded), R.substr(8, Count), {}, 0, nullptr);
      break;
    }
    case META_EXTTEXTOUT: { // ExtTextOut: y, x, count, options, [rectangle], string, [advances]
      const std::size_t Count = U16(R, 10);
      const uint32_t Options = U16(R, 12);
      std::size_t At = 14;
      double Box[4];
      const bool HasBox = Options & (ETO_OPAQUE | ETO_CLIPPED);
      if (HasBox) {
        if (N < At + 8) return false;
        for (int i = 0; i < 4; ++i) Box[i] = I16(R, At + 2 * i);
        At += 8;
      }
      if (N < At + Count) return false;
      const std::string_view Str = R.substr(At, Count);
      At += (Count + 1) & ~std::size_t(1);
      std::vector<double> Dx;
      if (N >= At + Count * 2)
        for (std::size_t i = 0; i < Count; ++i) Dx.push_back(I16(R, At + 2 * i));
      AnsiText(P(1), P(0), Str, Dx, Options, HasBox ? Box : nullptr);
      break;
    }
    case META_INTERSECTCLIPRECT: // IntersectClipRect (bottom, right, top, left)
    case META_EXCLUDECLIPRECT:   // ExcludeClipRect
      ClipRect(P(3), P(2), P(1), P(0), F == META_EXCLUDECLIPRECT);
      break;
    case META_PATBLT: // PatBlt: rop, height, width, y, x
      PatBlt(P(5), P(4), P(3), P(2), U32(R, 6));
      break;
    case META_STRETCHDIB: {       // StretchDIB: rop, usage, source h, w, y, x, destination h, w, y, x, DIB
      if (U16(R, 10) != 0) break; // palette indexes
      const std::string_view Dib = R.substr(28);
      const std::size_t H = DibHeaderSize(Dib);
      if (H) Bitmap(Dib.substr(0, H), Dib.substr(H), P(10), P(9), P(8), P(7), P(6), P(5), P(4), P(3), U32(R, 6));
      break;
    }
    case META_DIBSTRETCHBLT: { // DIBStretchBlt: rop, source h, w, y, x, destination h, w, y, x, DIB
      if (N == 28) {           // without a bitmap: rop, reserved, then as above
        PatBlt(P(10), P(9), P(8), P(7), U32(R, 6));
        break;
      }
      const std::string_view Dib = R.substr(26);
      const std::size_t H = DibHeaderSize(Dib);
      if (H) Bitmap(Dib.substr(0, H), Dib.substr(H), P(9), P(8), P(7), P(6), P(5), P(4), P(3), P(2), U32(R, 6));
      break;
    }
    case META_DIBBITBLT: { // DIBBitBlt: rop, source y, x, height, width, destination y, x, DIB
      if (N == 24) {
        PatBlt(P(8), P(7), P(6), P(5), U32(R, 6));
        break;
      }
      const std::string_view Dib = R.substr(22);
      const std::size_t H = DibHeaderSize(Dib);
      if (H) Bitmap(Dib.substr(0, H), Dib.substr(H), P(7), P(6), P(5), P(4), P(3), P(2), P(5), P(4), U32(R, 6));
      break;
    }
    case META_SETDIBTODEV: { // SetDIBitsToDevice: usage, scans, start, y, x (in the DIB), h, w, destination y, x, DIB
      if (U16(R, 6) != 0) break;
      const std::string_view Dib = R.substr(24);
      const std::size_t H = DibHeaderSize(Dib);
      if (H) Bitmap(Dib.substr(0, H), Dib.substr(H), P(8), P(7), P(6), P(5), P(4), P(3), P(6), P(5), SRCCOPY);
      break;
    }
    default: break; // other records are skipped
    }
    return true;
  }

  // ---- EMF ----

  bool EmfHeader() {
    const TMetafileHeader &H = Header;
    if (H.HeaderSize < kEmfHeaderSize || H.HeaderSize > B.size()) return false;
    const int32_t BL = H.BoundsLeft, BT = H.BoundsTop, BR = H.BoundsRight, BB = H.BoundsBottom;
    const int32_t FL = H.FrameLeft, FT = H.FrameTop, FR = H.FrameRight, FB = H.FrameBottom;
    const int32_t DevW = H.DeviceWidth, DevH = H.DeviceHeight, MmW = H.MillimetersWidth, MmH = H.MillimetersHeight;
    Objects.resize(static_cast<std::size_t>(std::min<uint32_t>(H.Handles, plat::kMetafileMaxObjects)));
    if (DevW > 0 && DevH > 0 && MmW > 0 && MmH > 0) {
      PxPerMmX = double(DevW) / MmW;
      PxPerMmY = double(DevH) / MmH;
    }
    if (FR > FL && FB > FT) {
      // The frame is in hundredths of a millimetre (inclusive); the reference space in pixels.
      FrameL = FL / 100.0 * PxPerMmX;
      FrameT = FT / 100.0 * PxPerMmY;
      FrameW = (double(FR) - FL) / 100.0 * PxPerMmX;
      FrameH = (double(FB) - FT) / 100.0 * PxPerMmY;
    } else if (BR >= BL && BB >= BT) {
      FrameL = BL;
      FrameT = BT;
      FrameW = double(BR) - BL + 1;
      FrameH = double(BB) - BT + 1;
    } else {
      return false;
    }
    return FrameW > 0 && FrameH > 0;
  }

  void PlayEmf() {
    TEmfRecords Records(B, plat::kMetafileMaxRecords);
    for (TMetafileRecord R; Records.Next(R);) {
      Result.Records = static_cast<int32_t>(Records.Looked());
      if (R.Bytes.size() < EmfMinSize(R.Kind) || !EmfRecord(R.Kind, R.Bytes)) {
        Result.Damaged = true;
        return;
      }
    }
    Result.Records = static_cast<int32_t>(Records.Looked());
    if (Records.Damaged()) Result.Damaged = true;
  }

  // Points of a poly record: 16-bit (Short) or 32-bit pairs, Count of them from At.
  std::vector<std::pair<double, double>> EmfPoints(std::string_view R, std::size_t At, std::size_t Count, bool Short) {
    std::vector<std::pair<double, double>> Pts;
    Pts.reserve(Count);
    for (std::size_t i = 0; i < Count; ++i)
      Pts.emplace_back(Short ? I16(R, At + 4 * i) : I32(R, At + 8 * i),
                       Short ? I16(R, At + 4 * i + 2) : I32(R, At + 8 * i + 4));
    return Pts;
  }
  static TXForm XForm(std::string_view R, std::size_t At) {
    return {F32(R, At), F32(R, At + 4), F32(R, At + 8), F32(R, At + 12), F32(R, At + 16), F32(R, At + 20)};
  }
  void EmfObject(uint32_t Index, TObj O) {
    if (Index > 0 && Index < Objects.size()) Objects[Index] = std::move(O);
  }
  // The DIB of a bitmap record: header at OffBmi (CbBmi bytes), bits at OffBits (CbBits).
  bool EmfDib(std::string_view R, std::size_t OffAt, std::string_view &Info, std::string_view &Bits) {
    const uint64_t OffBmi = U32(R, OffAt), CbBmi = U32(R, OffAt + 4), OffBits = U32(R, OffAt + 8),
                   CbBits = U32(R, OffAt + 12);
    if (CbBmi == 0 || OffBmi + CbBmi > R.size() || OffBits + CbBits > R.size()) return false;
    Info = R.substr(static_cast<std::size_t>(OffBmi), static_cast<std::size_t>(CbBmi));
    Bits = R.substr(static_cast<std::size_t>(OffBits), static_cast<std::size_t>(CbBits));
    return true;
  }

  bool EmfRecord(uint32_t Type, std::string_view R) {
    const std::size_t N = R.size();
    auto X = [&](std::size_t At) { return I32(R, At); };
    switch (Type) {
    case EMR_SETWINDOWEXTEX:   // SetWindowExtEx
    case EMR_SETWINDOWORGEX:   // SetWindowOrgEx
    case EMR_SETVIEWPORTEXTEX: // SetViewportExtEx
    case EMR_SETVIEWPORTORGEX: // SetViewportOrgEx
      if (Type == EMR_SETWINDOWEXTEX) S.WEx = X(8), S.WEy = X(12);
      else if (Type == EMR_SETWINDOWORGEX) S.WOx = X(8), S.WOy = X(12);
      else if (Type == EMR_SETVIEWPORTEXTEX) S.VEx = X(8), S.VEy = X(12);
      else S.VOx = X(8), S.VOy = X(12);
      break;
    case EMR_SETMAPMODE:   // SetMapMode
    case EMR_SETBKMODE:    // SetBkMode
    case EMR_SETTEXTALIGN: // SetTextAlign
    case EMR_SETTEXTCOLOR: // SetTextColor
    case EMR_SETBKCOLOR:   // SetBkColor
      if (Type == EMR_SETMAPMODE) S.MapMode = X(8);
      else if (Type == EMR_SETBKMODE) S.BkMode = X(8);
      else if (Type == EMR_SETTEXTALIGN) S.TextAlign = U32(R, 8);
      else if (Type == EMR_SETTEXTCOLOR) S.TextColor = ColorRef(U32(R, 8));
      else S.BkColor = ColorRef(U32(R, 8));
      break;
    case EMR_MOVETOEX: // MoveToEx
    case EMR_LINETO:   // LineTo
      if (Type == EMR_MOVETOEX) MoveTo(X(8), X(12));
      else LineTo(X(8), X(12));
      break;
    case EMR_INTERSECTCLIPRECT: // IntersectClipRect
    case EMR_EXCLUDECLIPRECT:   // ExcludeClipRect
      ClipRect(X(8), X(12), X(16), X(20), Type == EMR_EXCLUDECLIPRECT);
      break;
    case EMR_SAVEDC:
      if (!SaveDC()) return false;
      break;
    case EMR_RESTOREDC: RestoreDC(X(8)); break;
    case EMR_SETWORLDTRANSFORM: // SetWorldTransform
      S.World = XForm(R, 8);
      break;
    case EMR_MODIFYWORLDTRANSFORM: { // ModifyWorldTransform
      const TXForm M = XForm(R, 8);
      switch (U32(R, 32)) {
      case MWT_IDENTITY: S.World = TXForm{}; break;
      case MWT_LEFTMULTIPLY: S.World = M.Then(S.World); break;
      case MWT_RIGHTMULTIPLY: S.World = S.World.Then(M); break;
      case MWT_SET: S.World = M; break;
      default: break;
      }
      break;
    }
    case EMR_SELECTOBJECT: { // SelectObject
      const uint32_t I = U32(R, 8);
      if (I & kStockObjectFlag) SelectStock(I & ~kStockObjectFlag);
      else if (I < Objects.size()) Select(Objects[I]);
      break;
    }
    case EMR_DELETEOBJECT: { // DeleteObject
      const uint32_t I = U32(R, 8);
      if (I < Objects.size()) Objects[I] = TObj{};
      break;
    }
    case EMR_CREATEPEN: { // CreatePen: index, style, width (x, y), colour
      TObj O;
      O.Kind = okPen;
      O.Pen = PenOf(U32(R, 12), X(16), ColorRef(U32(R, 24)), false);
      EmfObject(U32(R, 8), std::move(O));
      break;
    }
    case EMR_EXTCREATEPEN: { // ExtCreatePen: index, DIB offsets, style, width, brush style, colour, ...
      TObj O;
      O.Kind = okPen;
      const uint32_t Style = U32(R, 28);
      O.Pen = PenOf(Style, X(32), ColorRef(U32(R, 40)), (Style & PS_GEOMETRIC) == 0);
      if (U32(R, 36) == BS_NULL) O.Pen.Style = PS_NULL; // a hollow brush draws nothing
      EmfObject(U32(R, 8), std::move(O));
      break;
    }
    case EMR_CREATEBRUSHINDIRECT: { // CreateBrushIndirect: index, style, colour, hatch
      TObj O;
      O.Kind = okBrush;
      O.Brush = {U32(R, 12), ColorRef(U32(R, 16)), U32(R, 20)};
      EmfObject(U32(R, 8), std::move(O));
      break;
    }
    case EMR_CREATEMONOBRUSH:         // CreateMonoBrush
    case EMR_CREATEDIBPATTERNBRUSHPT: // CreateDIBPatternBrushPt
    case EMR_CREATEPALETTE: {         // CreatePalette
      TObj O;
      O.Kind = Type == EMR_CREATEPALETTE ? okOther : okBrush;
      O.Brush.Color = clGray;
      EmfObject(U32(R, 8), std::move(O));
      break;
    }
    case EMR_EXTCREATEFONTINDIRECTW: { // ExtCreateFontIndirectW: index, then the logical font
      TObj O;
      O.Kind = okFont;
      TLogFont &Fn = O.Font;
      Fn.Height = X(12);
      Fn.Width = X(16);
      Fn.Weight = X(28);
      Fn.Italic = R[32] != 0;
      Fn.Underline = R[33] != 0;
      Fn.StrikeOut = R[34] != 0;
      Fn.Charset = static_cast<uint8_t>(R[35]);
      Fn.Pitch = static_cast<uint8_t>(R[39]);
      std::u16string Face;
      for (std::size_t i = 0; i < 32; ++i) {
        const char16_t Ch = static_cast<char16_t>(U16(R, 40 + 2 * i));
        if (!Ch) break;
        Face.push_back(Ch);
      }
      Fn.Name = plat::UnicodeToCodePage(plat::SystemCodePage(), Face);
      EmfObject(U32(R, 8), std::move(O));
      break;
    }
    case EMR_ELLIPSE:   // Ellipse
    case EMR_RECTANGLE: // Rectangle
      if (Type == EMR_ELLIPSE) Ellipse(X(8), X(12), X(16), X(20));
      else Rect(X(8), X(12), X(16), X(20));
      break;
    case EMR_ROUNDRECT: // RoundRect
      RoundRect(X(8), X(12), X(16), X(20), X(24), X(28));
      break;
    case EMR_ARC:   // Arc: box, start, end
    case EMR_CHORD: // Chord
    case EMR_PIE:   // Pie
      ArcShape(Type - EMR_ARC, X(8), X(12), X(16), X(20), X(24), X(28), X(32), X(36));
      break;
    case EMR_POLYBEZIER:   // PolyBezier
    case EMR_POLYGON:      // Polygon
    case EMR_POLYLINE:     // Polyline
    case EMR_POLYBEZIERTO: // PolyBezierTo
    case EMR_POLYLINETO:   // PolylineTo
    case EMR_POLYBEZIER16: // the same with 16-bit points
    case EMR_POLYGON16:
    case EMR_POLYLINE16:
    case EMR_POLYBEZIERTO16:
    case EMR_POLYLINETO16: {
      const bool Short = Type >= EMR_POLYBEZIER16;
      const uint32_t Kind = Short ? Type - (EMR_POLYBEZIER16 - EMR_POLYBEZIER) : Type;
      const std::size_t Count = U32(R, 24);
      if (Count > (N - 28) / (Short ? 4 : 8)) return false;
      std::vector<std::pair<double, double>> Pts = EmfPoints(R, 28, Count, Short);
      if (Kind == EMR_POLYBEZIERTO || Kind == EMR_POLYLINETO) {
        Pts.insert(Pts.begin(), std::make_pair(S.CurX, S.CurY));
        if (!Pts.empty()) S.CurX = Pts.back().first, S.CurY = Pts.back().second;
        ContinueFigure(Kind == EMR_POLYBEZIERTO ? Bezier(Pts) : MapAll(Pts));
      } else if (Kind == EMR_POLYBEZIER) {
        Figure(Bezier(Pts), false);
      } else {
        Figure(MapAll(Pts), Kind == EMR_POLYGON);
      }
      break;
    }
    case EMR_POLYPOLYLINE:   // PolyPolyline
    case EMR_POLYPOLYGON:    // PolyPolygon
    case EMR_POLYPOLYLINE16: // the same with 16-bit points
    case EMR_POLYPOLYGON16: {
      const bool Short = Type >= EMR_POLYPOLYLINE16;
      const bool Closed = Type == EMR_POLYPOLYGON || Type == EMR_POLYPOLYGON16;
      const std::size_t Polys = U32(R, 24), Total = U32(R, 28);
      if (Polys > (N - 32) / 4) return false;
      const std::size_t PointsAt = 32 + Polys * 4;
      if (Total > (N - PointsAt) / (Short ? 4 : 8)) return false;
      const std::vector<std::pair<double, double>> Pts = EmfPoints(R, PointsAt, Total, Short);
      std::vector<std::vector<TPoint>> All;
      std::size_t At = 0;
      for (std::size_t i = 0; i < Polys; ++i) {
        const std::size_t Count = U32(R, 32 + 4 * i);
        if (Count > Total - At) return false;
        All.push_back(MapAll(
            {Pts.begin() + static_cast<std::ptrdiff_t>(At), Pts.begin() + static_cast<std::ptrdiff_t>(At + Count)}));
        At += Count;
      }
      if (InPath || !Closed)
        for (auto &Poly : All) Figure(std::move(Poly), Closed);
      else Figures(All, true, true);
      break;
    }
    case EMR_BEGINPATH: // BeginPath
      Path.clear();
      InPath = true;
      FigureOpen = false;
      break;
    case EMR_ENDPATH: InPath = false; break; // EndPath
    case EMR_CLOSEFIGURE:                    // CloseFigure
      if (FigureOpen && !Path.empty()) Path.back().Closed = true;
      FigureOpen = false;
      break;
    case EMR_FILLPATH: EndPathDrawing(true, false); break;         // FillPath
    case EMR_STROKEANDFILLPATH: EndPathDrawing(true, true); break; // StrokeAndFillPath
    case EMR_STROKEPATH: EndPathDrawing(false, true); break;       // StrokePath
    case EMR_SELECTCLIPPATH:                                       // SelectClipPath
    case EMR_ABORTPATH:                                            // AbortPath
      Path.clear();
      InPath = false;
      FigureOpen = false;
      break;
    case EMR_EXTTEXTOUTA:   // ExtTextOutA
    case EMR_EXTTEXTOUTW: { // ExtTextOutW: bounds, mode, scales, then the text record
      const std::size_t Count = U32(R, 44), OffString = U32(R, 48), OffDx = U32(R, 72);
      const uint32_t Options = U32(R, 52);
      const std::size_t Unit = Type == EMR_EXTTEXTOUTW ? 2 : 1;
      if (Count > N || OffString > N || Count * Unit > N - OffString) return false;
      double Box[4] = {double(X(56)), double(X(60)), double(X(64)), double(X(68))};
      std::vector<double> Dx;
      const std::size_t Step = (Options & ETO_PDY) ? 8 : 4; // x and y advances
      if (OffDx && OffDx <= N && Count <= (N - OffDx) / Step)
        for (std::size_t i = 0; i < Count; ++i) Dx.push_back(X(OffDx + Step * i));
      if (Type == EMR_EXTTEXTOUTA) {
        AnsiText(X(36), X(40), R.substr(OffString, Count), Dx, Options, Box);
      } else {
        std::u16string Str;
        for (std::size_t i = 0; i < Count; ++i) Str.push_back(static_cast<char16_t>(U16(R, OffString + 2 * i)));
        Text(X(36), X(40), std::move(Str), std::move(Dx), Options, Box);
      }
      break;
    }
    case EMR_BITBLT:       // BitBlt
    case EMR_STRETCHBLT: { // StretchBlt
      const uint32_t Rop = U32(R, 40);
      std::string_view Info, Bits;
      if (!EmfDib(R, 84, Info, Bits)) {
        PatBlt(X(24), X(28), X(32), X(36), Rop);
        break;
      }
      if (U32(R, 80) != 0) break; // palette indexes
      const int32_t SW = Type == EMR_STRETCHBLT ? X(100) : X(32), SH = Type == EMR_STRETCHBLT ? X(104) : X(36);
      Bitmap(Info, Bits, X(24), X(28), X(32), X(36), X(44), X(48), SW, SH, Rop);
      break;
    }
    case EMR_ALPHABLEND: { // AlphaBlend: as StretchBlt, with the blend function in place of the operation
      std::string_view Info, Bits;
      if (!EmfDib(R, 84, Info, Bits) || U32(R, 80) != 0) break;
      Bitmap(Info, Bits, X(24), X(28), X(32), X(36), X(44), X(48), X(100), X(104), SRCCOPY, U32(R, 40));
      break;
    }
    case EMR_SETDIBITSTODEVICE: // SetDIBitsToDevice
    case EMR_STRETCHDIBITS: {   // StretchDIBits
      std::string_view Info, Bits;
      if (!EmfDib(R, 48, Info, Bits) || U32(R, 64) != 0) break;
      if (Type == EMR_STRETCHDIBITS)
        Bitmap(Info, Bits, X(24), X(28), X(72), X(76), X(32), X(36), X(40), X(44), U32(R, 68));
      else Bitmap(Info, Bits, X(24), X(28), X(40), X(44), X(32), X(36), X(40), X(44), SRCCOPY);
      break;
    }
    default: break; // other records are skipped
    }
    return true;
  }
};

} // namespace

namespace plat {

std::shared_ptr<TMetafileImages> NewMetafileImages() { return std::make_shared<TMetafileImages>(); }
int64_t MetafileImagesDecoded(const TMetafileImages &Images) { return Images.Decoded; }
int64_t MetafileImagesPixels(const TMetafileImages &Images) { return Images.Pixels; }

bool IsMetafile(std::string_view B) { return mf::ReadMetafileHeader(B).Kind != mf::TMetafileKind::None; }

TMetafilePlayResult PlayMetafile(TCanvas &Canvas, const TRect &R, std::string_view Bytes, TMetafileImages *Images) {
  if (R.Right == R.Left || R.Bottom == R.Top) return {};
  // A WMF written from an EMF that it carries whole: the EMF is the picture (when its header is
  // valid; else the WMF's own records are played).
  if (const mf::TMetafileHeader H = mf::ReadMetafileHeader(Bytes); H.Kind == mf::TMetafileKind::Wmf)
    if (const std::string Carried = EmbeddedEmf(H.Body); !Carried.empty())
      if (TPlayer P(Canvas, R, Carried, Images); P.Open() && P.IsEmf()) return P.Play();
  return TPlayer(Canvas, R, Bytes, Images).Play();
}

} // namespace plat

namespace plat {

bool ReadDibHeader(std::string_view Info, TDibHeader &D) {
  if (Info.size() < 12) return false;
  D = TDibHeader{};
  D.HeaderSize = U32(Info, 0);
  if (D.HeaderSize == 12) {
    D.Width = U16(Info, 4);
    D.Height = U16(Info, 6);
    D.Planes = U16(Info, 8);
    D.Bpp = U16(Info, 10);
    D.Colors = D.Bpp <= 8 ? (1u << D.Bpp) : 0;
    D.Entry = 3;
  } else if (D.HeaderSize >= 40 && D.HeaderSize <= 124 && Info.size() >= D.HeaderSize) {
    D.Width = I32(Info, 4);
    D.Height = I32(Info, 8);
    D.Planes = U16(Info, 12);
    D.Bpp = U16(Info, 14);
    D.Compression = U32(Info, 16);
    const uint32_t Used = U32(Info, 32);
    D.Colors = Used ? Used : (D.Bpp <= 8 ? (1u << D.Bpp) : 0);
    D.Entry = 4;
    if (D.HeaderSize == 40 && D.Compression == mf::BI_BITFIELDS) D.Masks = 12;
    if (D.HeaderSize == 40 && D.Compression == mf::BI_ALPHABITFIELDS) D.Masks = 16;
  } else {
    return false;
  }
  if (D.Height < 0) D.Height = -D.Height;
  return true;
}

} // namespace plat
