// Metafiles played onto a canvas: small WMF and EMF files made here (a filled rectangle, a
// line, "Hello" in a font, a 2 x 2 bitmap stretched, transforms, clipping, saved states),
// drawn into images and looked at pixel by pixel; damaged files end their playback safely.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/Endian.h"
#include "platform/gfx/Graphics.h"
#include "platform/gfx/Metafile.h"
#include "platform/gfx/MetafileFormat.h"
#include "platform/gfx/QtCanvas.h"
#include "platform/gfx/TestCanvas.h"
#include "platform/rtl/Streams.h"

namespace {

void Put16(std::string &S, uint32_t V) { plat::AppendLE(S, static_cast<uint16_t>(V)); }
void Put32(std::string &S, uint32_t V) { plat::AppendLE(S, V); }
void PutF(std::string &S, float F) {
  uint32_t Bits;
  std::memcpy(&Bits, &F, 4);
  Put32(S, Bits);
}

// A 2 x 2 bitmap of 24 bits: bottom row blue, white; top row red, green (a packed DIB).
std::string Dib2x2() {
  std::string D;
  Put32(D, 40);
  Put32(D, 2);
  Put32(D, 2);
  Put16(D, 1);
  Put16(D, 24);
  for (int i = 0; i < 6; ++i) Put32(D, 0);
  D += std::string("\xFF\x00\x00\xFF\xFF\xFF\x00\x00", 8); // blue, white, padding
  D += std::string("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8); // red, green, padding
  return D;
}

// A Windows metafile written record by record.
struct TWmf {
  std::string Records;
  int Objects = 0;
  void Rec(uint32_t Function, std::initializer_list<int> Params, const std::string &Tail = {}) {
    std::string R;
    Put32(R, static_cast<uint32_t>(3 + Params.size() + (Tail.size() + 1) / 2));
    Put16(R, Function);
    for (int P : Params) Put16(R, static_cast<uint32_t>(P));
    R += Tail;
    if (Tail.size() % 2) R.push_back('\0');
    Records += R;
  }
  void Color(uint32_t Function, uint32_t Rgb) { Rec(Function, {int(Rgb & 0xFFFF), int(Rgb >> 16)}); }
  void Pen(int Style, int Width, uint32_t Rgb) {
    Rec(0x02FA, {Style, Width, 0, int(Rgb & 0xFFFF), int(Rgb >> 16)});
    ++Objects;
  }
  void Brush(int Style, uint32_t Rgb, int Hatch = 0) {
    Rec(0x02FC, {Style, int(Rgb & 0xFFFF), int(Rgb >> 16), Hatch});
    ++Objects;
  }
  void Font(int Height, int Weight, int Charset, const std::string &Face) {
    std::string Tail;
    Tail.push_back('\0'); // italic
    Tail.push_back('\0'); // underline
    Tail.push_back('\0'); // strike-out
    Tail.push_back(static_cast<char>(Charset));
    Tail += std::string(4, '\0'); // precision, quality, pitch
    Tail += Face;
    Tail.push_back('\0');
    Rec(0x02FB, {Height, 0, 0, 0, Weight}, Tail);
    ++Objects;
  }
  void Window(int X, int Y, int W, int H) {
    Rec(0x0103, {8}); // MM_ANISOTROPIC
    Rec(0x020B, {Y, X});
    Rec(0x020C, {H, W});
  }
  std::string Bytes(bool Placeable = false, int BoxW = 0, int BoxH = 0) const {
    std::string Body = Records;
    Put32(Body, 3);
    Put16(Body, 0); // end of file
    std::string H;
    Put16(H, 1);
    Put16(H, 9);
    Put16(H, 0x300);
    Put32(H, static_cast<uint32_t>((18 + Body.size()) / 2));
    Put16(H, static_cast<uint32_t>(Objects));
    Put32(H, 0);
    Put16(H, 0);
    if (!Placeable) return H + Body;
    std::string P;
    Put32(P, 0x9AC6CDD7u);
    Put16(P, 0);
    for (int V : {0, 0, BoxW, BoxH, 1440}) Put16(P, static_cast<uint32_t>(V));
    Put32(P, 0);
    uint32_t Sum = 0;
    for (std::size_t i = 0; i < 20; i += 2) Sum ^= static_cast<uint8_t>(P[i]) | static_cast<uint8_t>(P[i + 1]) << 8;
    Put16(P, Sum);
    return P + H + Body;
  }
};

// An enhanced metafile; its frame is Size x Size pixels of a 10-pixels-a-millimetre device.
struct TEmf {
  std::string Records;
  int Handles = 1;
  int Size;
  explicit TEmf(int FrameSize = 100) : Size(FrameSize) {}
  void Rec(uint32_t Type, std::initializer_list<int32_t> Values, const std::string &Tail = {}) {
    std::string R;
    Put32(R, Type);
    Put32(R, static_cast<uint32_t>(8 + Values.size() * 4 + (Tail.size() + 3) / 4 * 4));
    for (int32_t V : Values) Put32(R, static_cast<uint32_t>(V));
    R += Tail;
    R.append((4 - Tail.size() % 4) % 4, '\0');
    Records += R;
  }
  void Raw(const std::string &R) { Records += R; }
  std::string Bytes() const {
    std::string H;
    const int32_t F = Size * 10; // hundredths of a millimetre
    Put32(H, 1);
    Put32(H, 88);
    for (int32_t V : {0, 0, Size - 1, Size - 1, 0, 0, F, F}) Put32(H, static_cast<uint32_t>(V));
    Put32(H, 0x464D4520u);
    Put32(H, 0x10000);
    const std::string Tail = [] {
      std::string E;
      Put32(E, 14);
      Put32(E, 20);
      Put32(E, 0);
      Put32(E, 16);
      Put32(E, 20);
      return E;
    }();
    Put32(H, static_cast<uint32_t>(88 + Records.size() + Tail.size()));
    Put32(H, 0); // record count (not needed to play)
    Put16(H, static_cast<uint32_t>(Handles));
    Put16(H, 0);
    for (int i = 0; i < 3; ++i) Put32(H, 0);
    for (int32_t V : {1000, 1000, 100, 100}) Put32(H, static_cast<uint32_t>(V));
    return H + Records + Tail;
  }
};

// An alpha blend (with the blend function Function) of the whole of Dib, whose first InfoSize
// bytes are its header, masks and colours, over the EMF's 100 x 100 box; SW x SH its size.
void AlphaBlend(TEmf &E, uint32_t Function, const std::string &Dib, std::size_t InfoSize, int SW, int SH) {
  const int32_t One = 0x3F800000; // 1.0f
  const int32_t Info = static_cast<int32_t>(InfoSize);
  E.Rec(114, {0,   0, 99, 99, 0, 0,   100,  100,        int32_t(Function),          0,  0, One, 0, 0,
              One, 0, 0,  0,  0, 108, Info, 108 + Info, int32_t(Dib.size()) - Info, SW, SH},
        Dib);
}

// Played into a white image of W x H through the graphic class the catalogue gives metafiles.
QImage Played(const std::string &Bytes, int W = 100, int H = 100, TRect Box = {0, 0, 0, 0}) {
  QImage Img(W, H, QImage::Format_RGB32);
  Img.fill(Qt::white);
  std::unique_ptr<TGraphic> G = plat::CreateGraphic("TMetafile");
  TMemoryStream In(Bytes);
  G->LoadFromStream(In);
  TQtCanvas C(Img);
  G->Draw(C, Box.Right > Box.Left ? Box : TRect{0, 0, W, H});
  return Img;
}

QRgb Px(const QImage &I, int X, int Y) { return I.pixel(X, Y) & 0xFFFFFF; }
constexpr QRgb Red = 0xFF0000, Green = 0x00FF00, Blue = 0x0000FF, White = 0xFFFFFF, Black = 0;

// The box around the pixels darker than mid-grey (empty when there are none).
QRect Ink(const QImage &I) {
  QRect R;
  for (int y = 0; y < I.height(); ++y)
    for (int x = 0; x < I.width(); ++x)
      if (qGray(I.pixel(x, y)) < 128) R = R.united(QRect(x, y, 1, 1));
  return R;
}

std::string Utf16(const std::u16string &S) {
  std::string B;
  for (char16_t C : S) Put16(B, C);
  return B;
}

// The same picture in both formats: in a window of 0..1000 logical units a red rectangle
// (100..500, 100..500) without outline, a blue line at y 900, "Hello" in 200-unit Arial
// at (100, 600) and the 2 x 2 bitmap stretched over (600..1000, 0..400).
std::string WmfScene() {
  TWmf W;
  W.Window(0, 0, 1000, 1000);
  W.Pen(5, 0, 0);                // 0: no outline
  W.Brush(0, 0x0000FF);          // 1: red
  W.Pen(0, 0, 0xFF0000);         // 2: blue, one pixel
  W.Font(-200, 400, 0, "Arial"); // 3
  W.Rec(0x012D, {0});
  W.Rec(0x012D, {1});
  W.Rec(0x041B, {500, 500, 100, 100}); // Rectangle
  W.Rec(0x012D, {2});
  W.Rec(0x0214, {900, 0});    // MoveTo
  W.Rec(0x0213, {900, 1000}); // LineTo
  W.Rec(0x012D, {3});
  W.Color(0x0209, 0);                                                                 // black text
  W.Rec(0x0102, {1});                                                                 // transparent background
  W.Rec(0x012E, {0});                                                                 // top left
  W.Rec(0x0521, {5}, std::string("Hello\0", 6) + std::string("\x58\x02\x64\x00", 4)); // y 600, x 100
  W.Rec(0x0F43, {0x0020, 0x00CC, 0, 2, 2, 0, 0, 400, 400, 0, 600}, Dib2x2());         // StretchDIB
  return W.Bytes();
}

std::string EmfScene() {
  TEmf E;
  E.Handles = 4;
  E.Rec(17, {8});                 // SetMapMode anisotropic
  E.Rec(9, {1000, 1000});         // SetWindowExtEx
  E.Rec(11, {100, 100});          // SetViewportExtEx
  E.Rec(39, {1, 0, 0x0000FF, 0}); // brush 1: red
  E.Rec(37, {1});
  E.Rec(37, {int32_t(0x80000008)});  // NULL_PEN
  E.Rec(43, {100, 100, 500, 500});   // Rectangle
  E.Rec(38, {2, 0, 0, 0, 0xFF0000}); // pen 2: blue
  E.Rec(37, {2});
  E.Rec(27, {0, 900});
  E.Rec(54, {1000, 900});
  {
    std::string Font;
    Put32(Font, 3);
    for (int32_t V : {-200, 0, 0, 0, 400}) Put32(Font, static_cast<uint32_t>(V));
    Font += std::string(8, '\0');
    std::string Face = Utf16(u"Arial");
    Face.resize(64, '\0');
    Font += Face;
    E.Rec(82, {}, Font);
  }
  E.Rec(37, {3});
  E.Rec(24, {0});
  E.Rec(18, {1});
  E.Rec(22, {0});
  {
    // ExtTextOutW: bounds, mode, scales, reference, count, string offset, options, rectangle,
    // advances offset; the string after the fixed part.
    std::string T;
    for (int32_t V : {0, 0, 0, 0, 1}) Put32(T, static_cast<uint32_t>(V));
    PutF(T, 0);
    PutF(T, 0);
    for (int32_t V : {100, 600, 5, 76, 0, 0, 0, 0, 0, 0}) Put32(T, static_cast<uint32_t>(V));
    T += Utf16(u"Hello");
    E.Rec(84, {}, T);
  }
  {
    // StretchDIBits into (600, 0, 400 x 400) from the whole bitmap.
    const std::string Dib = Dib2x2();
    std::string T;
    for (int32_t V :
         {0, 0, 0, 0, 600, 0, 0, 0, 2, 2, 80, 40, 120, int32_t(Dib.size() - 40), 0, int32_t(SRCCOPY), 400, 400})
      Put32(T, static_cast<uint32_t>(V));
    T += Dib;
    E.Rec(81, {}, T);
  }
  return E.Bytes();
}

TEST(Metafile, TheCommonRecordsDrawTheirPixelsInBothFormats) {
  for (const auto &[Name, Bytes] : {std::pair<const char *, std::string>{"wmf", WmfScene()},
                                    {"placeable wmf",
                                     [] {
                                       std::string B = WmfScene();
                                       TWmf W;
                                       return W.Bytes(true, 1000, 1000).substr(0, 22) + B;
                                     }()},
                                    {"emf", EmfScene()}}) {
    SCOPED_TRACE(Name);
    ASSERT_TRUE(plat::IsMetafile(Bytes));
    const QImage I = Played(Bytes);
    // The rectangle fills 10..49 less its right and bottom edges (no outline), as the
    // canvas fills rectangles without a pen.
    EXPECT_EQ(Px(I, 10, 10), Red);
    EXPECT_EQ(Px(I, 30, 30), Red);
    EXPECT_EQ(Px(I, 48, 48), Red);
    EXPECT_EQ(Px(I, 9, 30), White);
    EXPECT_EQ(Px(I, 51, 30), White);
    // The line.
    EXPECT_EQ(Px(I, 50, 90), Blue);
    EXPECT_EQ(Px(I, 50, 89), White);
    // The bitmap: red, green on top; blue, white below.
    EXPECT_EQ(Px(I, 70, 10), Red);
    EXPECT_EQ(Px(I, 90, 10), Green);
    EXPECT_EQ(Px(I, 70, 30), Blue);
    EXPECT_EQ(Px(I, 90, 30), White);
    // "Hello" in a 20-pixel font from (10, 60): ink there and nowhere else.
    QImage Text = I.copy(0, 55, 100, 30);
    const QRect Box = Ink(Text).translated(0, 55);
    EXPECT_GE(Box.left(), 10);
    EXPECT_LE(Box.left(), 13);
    EXPECT_GE(Box.top(), 60);
    EXPECT_LE(Box.bottom(), 80);
    EXPECT_GE(Box.width(), 30);
    EXPECT_LE(Box.width(), 60);
  }
  // The same pictures scaled into a box elsewhere: the rectangle follows.
  const QImage I = Played(WmfScene(), 200, 200, {100, 100, 200, 200});
  if (const char *Dir = std::getenv("FM_METAFILE_PNG")) {
    Played(WmfScene(), 300, 300).save(QString(Dir) + "/wmf.png");
    Played(EmfScene(), 300, 300).save(QString(Dir) + "/emf.png");
  }
  EXPECT_EQ(Px(I, 130, 130), Red);
  EXPECT_EQ(Px(I, 30, 30), White);
}

// Text goes through the font's charset: the same bytes read as Cyrillic in a charset-204
// font and as Western text in a charset-0 one.
TEST(Metafile, TextIsReadInTheCodePageOfItsFontsCharset) {
  for (const auto &[Charset, Expected] :
       {std::pair<int, std::u16string>{204, u"\u041F\u0440\u0438"}, {0, u"\u00CF\u00F0\u00E8"}}) {
    TWmf W;
    W.Window(0, 0, 100, 100);
    W.Font(-20, 700, Charset, "Arial");
    W.Rec(0x012D, {0});
    W.Rec(0x0A32, {30, 10, 3, 0}, std::string("\xCF\xF0\xE8\0\x0A\0\x0A\0\x0A\0", 10)); // with advances
    TTestCanvas C;
    plat::PlayMetafile(C, {0, 0, 100, 100}, W.Bytes());
    ASSERT_EQ(C.Records().size(), 1u);
    EXPECT_EQ(C.Records()[0].Text, Expected);
    EXPECT_EQ(C.Records()[0].Font.Charset(), Charset);
    EXPECT_TRUE(C.Records()[0].Font.Style().Contains(fsBold));
    EXPECT_EQ(C.Records()[0].Font.Height(), -20);
  }
}

// Transforms, clipping, saved states, stock objects, holes and curves of an enhanced
// metafile, each pinned by pixels.
TEST(Metafile, EnhancedTransformsClipsAndStatesAreFollowed) {
  TEmf E;
  E.Handles = 3;
  E.Rec(39, {1, 0, 0x00FF00, 0}); // brush 1: green
  E.Rec(37, {1});
  E.Rec(37, {int32_t(0x80000008)}); // NULL_PEN
  E.Rec(33, {});                    // SaveDC
  E.Rec(30, {0, 0, 50, 100});       // IntersectClipRect: the left half only
  {
    std::string X; // scale 2, then 10 to the right
    for (float F : {2.0f, 0.0f, 0.0f, 2.0f, 10.0f, 0.0f}) PutF(X, F);
    E.Rec(35, {}, X);
  }
  E.Rec(43, {0, 0, 40, 10});  // Rectangle, 10..90 x 0..20, clipped at 50
  E.Rec(34, {-1});            // RestoreDC: no clip, no transform
  E.Rec(43, {0, 30, 10, 40}); // plain
  // PolyPolygon16: a square with a square hole.
  {
    std::string T;
    for (int32_t V : {0, 0, 0, 0, 2, 8, 4, 4}) Put32(T, static_cast<uint32_t>(V));
    for (int V : {20, 50, 80, 50, 80, 90, 20, 90, 40, 60, 60, 60, 60, 80, 40, 80}) Put16(T, static_cast<uint32_t>(V));
    E.Rec(91, {}, T);
  }
  // PolyBezier16 with a black pen: a straight curve along y 95.
  E.Rec(37, {int32_t(0x80000007)}); // BLACK_PEN
  {
    std::string T;
    for (int32_t V : {0, 0, 0, 0, 4}) Put32(T, static_cast<uint32_t>(V));
    for (int V : {10, 95, 30, 95, 60, 95, 90, 95}) Put16(T, static_cast<uint32_t>(V));
    E.Rec(85, {}, T);
  }
  // ModifyWorldTransform (set), then a rotated square is still drawn (as a polygon).
  {
    std::string X;
    for (float F : {0.0f, 1.0f, -1.0f, 0.0f, 95.0f, 20.0f}) PutF(X, F);
    Put32(X, 4);
    E.Rec(36, {}, X);
  }
  E.Rec(37, {int32_t(0x80000004)}); // BLACK_BRUSH
  E.Rec(43, {0, 0, 10, 10});        // rotated a quarter turn: x 85..95, y 20..30
  const QImage I = Played(E.Bytes());
  EXPECT_EQ(Px(I, 20, 10), Green);
  EXPECT_EQ(Px(I, 48, 10), Green);
  EXPECT_EQ(Px(I, 60, 10), White); // clipped
  EXPECT_EQ(Px(I, 5, 35), Green);  // after RestoreDC
  EXPECT_EQ(Px(I, 30, 55), Green);
  EXPECT_EQ(Px(I, 50, 70), White); // the hole
  EXPECT_EQ(Px(I, 70, 85), Green);
  EXPECT_EQ(Px(I, 50, 95), Black);
  EXPECT_EQ(Px(I, 90, 25), Black);
  EXPECT_EQ(Px(I, 80, 25), White);
}

// A pie, a chord and an arc of one circle in both formats: a quarter from 0 to 90 degrees
// (counter-clockwise, the upper right) filled black, the chord of the lower left quarter
// filled black, an arc outline of the lower right quarter.
TEST(Metafile, ArcsChordsAndPiesFollowTheirEllipse) {
  TWmf W;
  W.Window(0, 0, 100, 100);
  W.Brush(0, 0);
  W.Rec(0x012D, {0});
  W.Rec(0x081A, {0, 50, 50, 100, 90, 90, 10, 10});   // pie: start (100, 50), end (50, 0)
  W.Rec(0x0830, {100, 50, 50, 0, 90, 90, 10, 10});   // chord: start (0, 50), end (50, 100)
  W.Rec(0x0817, {50, 100, 100, 50, 90, 90, 10, 10}); // arc: start (50, 100), end (100, 50)
  TEmf E;
  E.Handles = 1;
  E.Rec(37, {int32_t(0x80000004)}); // BLACK_BRUSH
  E.Rec(47, {10, 10, 90, 90, 100, 50, 50, 0});
  E.Rec(46, {10, 10, 90, 90, 0, 50, 50, 100});
  E.Rec(45, {10, 10, 90, 90, 50, 100, 100, 50});
  for (const std::string &Bytes : {W.Bytes(), E.Bytes()}) {
    SCOPED_TRACE(Bytes == W.Bytes() ? "wmf" : "emf");
    const QImage I = Played(Bytes);
    EXPECT_EQ(Px(I, 65, 35), Black); // inside the pie
    EXPECT_EQ(Px(I, 35, 35), White); // outside every shape
    EXPECT_EQ(Px(I, 20, 70), Black); // inside the chord, near the curve
    EXPECT_EQ(Px(I, 40, 60), White); // the other side of the chord's line
    EXPECT_EQ(Px(I, 65, 65), White); // inside the arc: not filled
    const QRect Arc = Ink(I.copy(52, 52, 48, 48));
    EXPECT_FALSE(Arc.isEmpty()); // the arc's outline
  }
}

// A metafile's bitmaps are decoded at its first drawing and kept for the next ones; new bytes
// (loaded, assigned or set) drop them, and the picture drawn is the new one.
TEST(Metafile, BitmapsAreDecodedOnceWhileTheBytesStay) {
  TMetafileGraphic G;
  TMemoryStream In(WmfScene());
  G.LoadFromStream(In);
  QImage Img(100, 100, QImage::Format_RGB32);
  TQtCanvas C(Img);
  for (int i = 0; i < 3; ++i) G.Draw(C, {0, 0, 100, 100});
  ASSERT_NE(G.Images(), nullptr);
  EXPECT_EQ(plat::MetafileImagesDecoded(*G.Images()), 1);
  // Another picture in the same place: its own bitmap shows, decoded anew.
  std::string Other = WmfScene();
  const std::size_t At = Other.find(Dib2x2());
  ASSERT_NE(At, std::string::npos);
  Other[At + 40 + 10] = '\x00'; // the top left pixel (blue, green, red): red becomes black
  for (int Way = 0; Way < 3; ++Way) {
    SCOPED_TRACE(Way);
    TMetafileGraphic Source;
    Source.SetData(Other);
    if (Way == 0) G.SetData(Other);
    else if (Way == 1) G.Assign(Source);
    else {
      TMemoryStream S(Other);
      G.LoadFromStream(S);
    }
    Img.fill(Qt::white);
    G.Draw(C, {0, 0, 100, 100});
    EXPECT_EQ(Px(Img, 70, 10), Black);
    EXPECT_EQ(plat::MetafileImagesDecoded(*G.Images()), 1);
    G.SetData(WmfScene());
    G.Draw(C, {0, 0, 100, 100});
    EXPECT_EQ(Px(Img, 70, 10), Red);
  }
}

// A run-length DIB (8 or 4 bits a pixel) of W x H with the colour table Colors (0xRRGGBB).
std::string RleDib(int W, int H, int Bpp, const std::vector<uint32_t> &Colors, const std::string &Bits) {
  std::string D;
  Put32(D, 40);
  Put32(D, static_cast<uint32_t>(W));
  Put32(D, static_cast<uint32_t>(H));
  Put16(D, 1);
  Put16(D, static_cast<uint32_t>(Bpp));
  Put32(D, Bpp == 8 ? 1 : 2); // BI_RLE8, BI_RLE4
  Put32(D, static_cast<uint32_t>(Bits.size()));
  Put32(D, 0);
  Put32(D, 0);
  Put32(D, static_cast<uint32_t>(Colors.size()));
  Put32(D, 0);
  for (uint32_t C : Colors) Put32(D, C);
  return D + Bits;
}

// A WMF in a window of 100 x 100 whose records each stretch the whole of Dib over it.
std::string StretchedDibs(const std::string &Dib, int Records, int W, int H) {
  TWmf M;
  M.Window(0, 0, 100, 100);
  for (int i = 0; i < Records; ++i) M.Rec(0x0F43, {0x0020, 0x00CC, 0, H, W, 0, 0, 100, 100, 0, 0}, Dib);
  return M.Bytes();
}

// Runs, runs past the row's end, indexes as they are (an odd count padded), the end of a line,
// a move and the end of the bitmap, in both run-length forms: pixels that no run sets leave
// what is below (white here).
TEST(Metafile, RunLengthBitmapsDrawTheirRunsAndLeaveSkippedPixels) {
  struct Case {
    const char *Name;
    int Bpp;
    std::string Bits;
    std::vector<std::string> Rows; // from the top
  };
  const std::vector<Case> Cases = {
      {"rle8",
       8,
       std::string("\x03\x00\x00\x03\x01\x02\x01\x00\x00\x00"
                   "\x0A\x02\x00\x00"
                   "\x01\x03\x00\x02\x02\x01"
                   "\x02\x01\x00\x01",
                   24),
       {"...GG.", "K.....", "BBBBBB", "RRRGBG"}},
      {"rle4",
       4,
       std::string("\x03\x00\x00\x03\x12\x10\x00\x00"
                   "\x06\x21\x00\x00"
                   "\x01\x33\x00\x02\x02\x01"
                   "\x02\x11\x00\x01",
                   22),
       {"...GG.", "K.....", "BGBGBG", "RRRGBG"}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Dib = RleDib(6, 4, C.Bpp, {0xFF0000, 0x00FF00, 0x0000FF, 0}, C.Bits);
    const QImage I = Played(StretchedDibs(Dib, 1, 6, 4), 60, 40);
    for (int y = 0; y < 4; ++y) {
      std::string Row;
      for (int x = 0; x < 6; ++x) {
        const QRgb P = Px(I, x * 10 + 5, y * 10 + 5);
        Row += P == Red ? 'R' : P == Green ? 'G' : P == Blue ? 'B' : P == Black ? 'K' : P == White ? '.' : '?';
      }
      EXPECT_EQ(Row, C.Rows[static_cast<std::size_t>(y)]) << "row " << y;
    }
  }
}

// A run-length bitmap's few bytes may stand for millions of pixels. Drawn smaller than it is,
// it is decoded at about the size drawn: a picture of fifty records, each two bytes for
// 5,792 x 5,792 pixels, decodes about 100 x 100 of each into its 100 x 100 box. Drawn large,
// one playback decodes at most kMetafileMaxDecodedPixels and one pixel a record: the records
// past the bound are drawn sampled ever more coarsely, and fifty such records cost at most a
// pixel a record more than five. What shows is the bitmap's (quadrants of a 4,000 x 4,000
// one), kept for later paints and decoded again only when drawn larger.
TEST(Metafile, RunLengthBitmapsCostWhatIsDrawnNotWhatTheyStandFor) {
  const std::string Huge = RleDib(5792, 5792, 8, {0x0000FF, 0x00FF00}, std::string("\x00\x01", 2));
  for (int Records : {1, 5, 50}) {
    SCOPED_TRACE(Records);
    TTestCanvas C;
    const plat::TMetafilePlayResult R =
        plat::PlayMetafile(C, {0, 0, 100, 100}, StretchedDibs(Huge, Records, 5792, 5792));
    EXPECT_EQ(R.Drawn, Records);
    int Images = 0;
    for (const TCanvasRecord &Rec : C.Records()) {
      if (Rec.Op != TCanvasOp::Image) continue;
      ++Images;
      EXPECT_EQ(Rec.Rect, (TRect{0, 0, 100, 100}));
      EXPECT_GE(Rec.ImageSize.cx, 100);
      EXPECT_LE(Rec.ImageSize.cx, 110);
      EXPECT_EQ(Rec.ImageSize.cy, Rec.ImageSize.cx);
    }
    EXPECT_EQ(Images, Records);
    EXPECT_LE(R.PixelsDecoded, Records * 110 * 110);
  }
  // Drawn 8,000 pixels wide on a surface that shows it all, every pixel counts: the first
  // records decode whole up to the bound, the others what is left of it, down to one pixel.
  int64_t FiveDecoded = 0;
  const int Whole = static_cast<int>(plat::kMetafileMaxDecodedPixels / (5792 * 5792));
  for (int Records : {5, 50}) {
    SCOPED_TRACE(Records);
    TTestCanvas C(96, {8000, 8000});
    const plat::TMetafilePlayResult R =
        plat::PlayMetafile(C, {0, 0, 8000, 8000}, StretchedDibs(Huge, Records, 5792, 5792));
    EXPECT_EQ(R.Drawn, Records);
    EXPECT_LE(R.PixelsDecoded, plat::kMetafileMaxDecodedPixels + Records);
    std::vector<TSize> Sizes;
    for (const TCanvasRecord &Rec : C.Records())
      if (Rec.Op == TCanvasOp::Image) Sizes.push_back(Rec.ImageSize);
    ASSERT_EQ(Sizes.size(), std::size_t(Records));
    for (int i = 0; i < Records; ++i) {
      SCOPED_TRACE(i);
      if (i < Whole) EXPECT_EQ(Sizes[i], (TSize{5792, 5792}));
      else EXPECT_LT(Sizes[i].cx, Sizes[i - 1].cx == 1 ? 2 : Sizes[i - 1].cx);
      EXPECT_GE(Sizes[i].cx, 1);
    }
    if (Records == 5) FiveDecoded = R.PixelsDecoded;
    else EXPECT_LE(R.PixelsDecoded, FiveDecoded + 45);
  }
  // Quadrants: red and green below, blue and black above (rows are stored bottom up).
  std::string Bits;
  for (int y = 0; y < 4000; ++y) {
    for (int Half = 0; Half < 2; ++Half)
      for (int k = 0; k < 8; ++k) {
        Bits.push_back('\xFA'); // 250 pixels
        Bits.push_back(static_cast<char>((y < 2000 ? 0 : 2) + Half));
      }
    Bits += std::string("\x00\x00", 2);
  }
  Bits += std::string("\x00\x01", 2);
  const std::string Quadrants =
      StretchedDibs(RleDib(4000, 4000, 8, {0xFF0000, 0x00FF00, 0x0000FF, 0}, Bits), 1, 4000, 4000);
  TMetafileGraphic G;
  G.SetData(Quadrants);
  QImage Img(100, 100, QImage::Format_RGB32);
  Img.fill(Qt::white);
  TQtCanvas C(Img);
  G.Draw(C, {0, 0, 100, 100});
  EXPECT_EQ(Px(Img, 25, 25), Blue);
  EXPECT_EQ(Px(Img, 75, 25), Black);
  EXPECT_EQ(Px(Img, 25, 75), Red);
  EXPECT_EQ(Px(Img, 75, 75), Green);
  ASSERT_NE(G.Images(), nullptr);
  G.Draw(C, {0, 0, 100, 100});
  EXPECT_EQ(plat::MetafileImagesDecoded(*G.Images()), 1);
  G.Draw(C, {0, 0, 50, 50}); // smaller: the finer pixels serve
  EXPECT_EQ(plat::MetafileImagesDecoded(*G.Images()), 1);
  TTestCanvas Large;
  G.Draw(Large, {0, 0, 400, 400}); // larger: decoded again, at the new size
  EXPECT_EQ(plat::MetafileImagesDecoded(*G.Images()), 2);
  ASSERT_EQ(Large.Records().size(), 1u);
  EXPECT_EQ(Large.Records()[0].ImageSize, (TSize{400, 400}));
  G.Draw(C, {0, 0, 100, 100});
  EXPECT_EQ(plat::MetafileImagesDecoded(*G.Images()), 2);
}

// A WMF whose one record stretches Dib (W x H) over (0, 0, W, H) of a window of
// WindowW x WindowH: drawn at its own size, far past the window when that is smaller.
std::string DibAtItsSize(const std::string &Dib, int W, int H, int WindowW, int WindowH) {
  TWmf M;
  M.Window(0, 0, WindowW, WindowH);
  M.Rec(0x0F43, {0x0020, 0x00CC, 0, H, W, 0, 0, H, W, 0, 0}, Dib);
  return M.Bytes();
}

// A 5,792 x 5,792 run-length bitmap drawn one pixel to one pixel, far past its 100 x 100 frame:
// every paint decodes what shows (the frame and a pixel more), whether images are kept or not,
// and what it keeps is as small; the frame moved over the bitmap a page at a time decodes
// each page's pixels. Twenty such pictures all keep their bitmaps, and drawn again decode none.
TEST(Metafile, BitmapsDrawnPastTheirFrameDecodeWhatShows) {
  const std::string Dib = RleDib(5792, 5792, 8, {0x0000FF, 0x00FF00}, std::string("\x00\x01", 2));
  const std::string Framed = DibAtItsSize(Dib, 5792, 5792, 100, 100);
  constexpr int64_t Shown = 101 * 101;
  const auto Images = plat::NewMetafileImages();
  for (int Paint = 0; Paint < 3; ++Paint) {
    SCOPED_TRACE(Paint);
    TTestCanvas C;
    const plat::TMetafilePlayResult R = plat::PlayMetafile(C, {0, 0, 100, 100}, Framed);
    EXPECT_EQ(R.Drawn, 1);
    EXPECT_EQ(R.PixelsDecoded, Shown);
    const plat::TMetafilePlayResult K = plat::PlayMetafile(C, {0, 0, 100, 100}, Framed, Images.get());
    EXPECT_EQ(K.Drawn, 1);
    EXPECT_EQ(K.PixelsDecoded, Paint == 0 ? Shown : 0);
    for (const TCanvasRecord &Rec : C.Records())
      if (Rec.Op == TCanvasOp::Image) EXPECT_EQ(Rec.ImageSize, (TSize{101, 101}));
  }
  EXPECT_EQ(plat::MetafileImagesPixels(*Images), Shown);
  // A frame as large as the bitmap on a surface of 100 x 100, moved up 1,300 pixels a page.
  const std::string Whole = DibAtItsSize(Dib, 5792, 5792, 5792, 5792);
  const auto Paged = plat::NewMetafileImages();
  TTestCanvas Surface(96, {100, 100});
  for (int Page = 0; Page < 4; ++Page) {
    SCOPED_TRACE(Page);
    const int Top = -1300 * Page;
    const plat::TMetafilePlayResult R = plat::PlayMetafile(Surface, {0, Top, 5792, Top + 5792}, Whole, Paged.get());
    EXPECT_EQ(R.Drawn, 1);
    EXPECT_EQ(R.PixelsDecoded, Page == 0 ? Shown : 101 * 102);
  }
  // Twenty pictures drawn twice, one after another.
  std::vector<std::unique_ptr<TMetafileGraphic>> Pictures;
  TTestCanvas C;
  for (int Round = 0; Round < 2; ++Round)
    for (int i = 0; i < 20; ++i) {
      if (Round == 0) {
        Pictures.push_back(std::make_unique<TMetafileGraphic>());
        Pictures.back()->SetData(Framed);
      }
      Pictures[static_cast<std::size_t>(i)]->Draw(C, {0, 0, 100, 100});
    }
  for (const auto &P : Pictures) {
    ASSERT_NE(P->Images(), nullptr);
    EXPECT_EQ(plat::MetafileImagesDecoded(*P->Images()), 1);
    EXPECT_EQ(plat::MetafileImagesPixels(*P->Images()), Shown);
  }
}

// What shows of a bitmap decoded only in part is what the whole bitmap draws, pixel for pixel:
// a bitmap of 200 x 150 distinct neighbours (24 bits, and run-length with a table of 251
// colours) drawn through a 160 x 120 surface at several scales, mirrored and in part, against
// the same pixels as a PNG, which is always read whole.
TEST(Metafile, BitmapsDecodedInPartDrawWhatTheWholeDraws) {
  constexpr int W = 200, H = 150;
  auto Palette = [](int I) { return qRgb(I, (I * 3) & 255, (I * 7) & 255); };
  QImage Plain(W, H, QImage::Format_RGB32), Indexed(W, H, QImage::Format_RGB32);
  std::string PlainBits, RleBits;
  for (int y = H - 1; y >= 0; --y) { // rows stored bottom up
    for (int x = 0; x < W; ++x) {
      const QRgb P = qRgb((x * 37 + y * 11) & 255, (x * 5 + y * 53) & 255, (x ^ y) & 255);
      Plain.setPixel(x, y, P);
      PlainBits += {static_cast<char>(qBlue(P)), static_cast<char>(qGreen(P)), static_cast<char>(qRed(P))};
      Indexed.setPixel(x, y, Palette((x * 7 + y * 3) % 251));
    }
    for (int Half = 0; Half < 2; ++Half) { // two runs of 100 indexes as they are
      RleBits += {'\0', static_cast<char>(100)};
      for (int x = Half * 100; x < Half * 100 + 100; ++x) RleBits.push_back(static_cast<char>((x * 7 + y * 3) % 251));
    }
    RleBits += std::string("\x00\x00", 2);
  }
  RleBits += std::string("\x00\x01", 2);
  auto Header = [&](uint32_t Compression, uint32_t Bpp, uint32_t Colors, std::size_t Size) {
    std::string D;
    for (uint32_t V : {40u, uint32_t(W), uint32_t(H)}) Put32(D, V);
    Put16(D, 1);
    Put16(D, Bpp);
    for (uint32_t V : {Compression, uint32_t(Size), 0u, 0u, Colors, 0u}) Put32(D, V);
    return D;
  };
  auto Png = [&](const QImage &I) {
    QByteArray Bytes;
    QBuffer Buf(&Bytes);
    Buf.open(QIODevice::WriteOnly);
    EXPECT_TRUE(I.save(&Buf, "PNG"));
    return Header(5, 24, 0, std::size_t(Bytes.size())) + std::string(Bytes.constData(), std::size_t(Bytes.size()));
  };
  std::string Rle = Header(1, 8, 251, RleBits.size());
  for (int I = 0; I < 251; ++I) Put32(Rle, Palette(I) & 0xFFFFFF);
  Rle += RleBits;
  const std::string Forms[2][2] = {{Header(0, 24, 0, PlainBits.size()) + PlainBits, Png(Plain)}, {Rle, Png(Indexed)}};
  struct Case {
    const char *Name;
    int DX, DY, DW, DH; // where the bitmap is drawn (pixels of a 1,000 x 1,000 frame)
    int SX, SY, SW, SH; // its part drawn
    int Left, Top;      // the frame's pixel the surface's top left shows
  };
  const std::vector<Case> Cases = {
      {"one to one", 0, 0, 200, 150, 0, 0, 200, 150, 40, 30},
      {"enlarged 3:2", 0, 0, 300, 225, 0, 0, 200, 150, 70, 50},
      {"enlarged 5:2", 0, 0, 500, 375, 0, 0, 200, 150, 200, 150},
      {"reduced 3:4 and 56:75", 0, 0, 150, 112, 0, 0, 200, 150, 40, 30},
      {"enlarged 50:21 and 20:9", 0, 0, 476, 333, 0, 0, 200, 150, 300, 230},
      {"mirrored both ways", 300, 225, -300, -225, 0, 0, 200, 150, 70, 50},
      {"a part enlarged 4 times", 0, 0, 400, 320, 20, 10, 100, 80, 130, 110},
  };
  for (const Case &C : Cases) {
    for (int Kind = 0; Kind < 2; ++Kind) {
      SCOPED_TRACE(std::string(C.Name) + (Kind ? " run-length" : " 24 bits"));
      QImage Drawn[2];
      int64_t Decoded[2] = {0, 0};
      for (int Form = 0; Form < 2; ++Form) {
        TWmf M;
        M.Window(0, 0, 1000, 1000);
        M.Rec(0x0F43, {0x0020, 0x00CC, 0, C.SH, C.SW, C.SY, C.SX, C.DH, C.DW, C.DY, C.DX}, Forms[Kind][Form]);
        Drawn[Form] = QImage(160, 120, QImage::Format_RGB32);
        Drawn[Form].fill(Qt::white);
        TQtCanvas Canvas(Drawn[Form]);
        const plat::TMetafilePlayResult R =
            plat::PlayMetafile(Canvas, {-C.Left, -C.Top, 1000 - C.Left, 1000 - C.Top}, M.Bytes());
        EXPECT_EQ(R.Drawn, 1);
        Decoded[Form] = R.PixelsDecoded;
      }
      EXPECT_LT(Decoded[0], Decoded[1]);
      EXPECT_NE(Px(Drawn[0], 100, 60), White);
      EXPECT_TRUE(Drawn[0] == Drawn[1]);
    }
  }
}

// A 4,800 x 4,800 run-length bitmap of one colour over its top Percent per cent, the rows
// below left unset.
std::string TopBand(uint32_t Rgb, int Percent) {
  const int N = 4800, Set = N * Percent / 100;
  std::string Bits;
  for (int y = 0; y < N - Set; ++y) Bits += std::string("\x00\x00", 2); // rows are stored bottom up
  for (int y = 0; y < Set; ++y) {
    for (int k = 0; k < 18; ++k) Bits += std::string("\xFF\x00", 2); // 18 x 255 pixels
    Bits += std::string("\xD2\x00\x00\x00", 4);                      // 210 more, the end of the line
  }
  Bits += std::string("\x00\x01", 2);
  return RleDib(N, N, 8, {Rgb}, Bits);
}

// Three such bitmaps drawn 2,500 pixels square (red whole, green over the top 70%, blue over
// the top 40%) together pass kMetafileMaxDecodedPixels: the last is drawn sampled more coarsely.
// Each playback at a size draws the very pixels of a playback that keeps nothing, whatever
// earlier playbacks at this or another size have kept (seen in a strip down the left fifth,
// which every bitmap crosses).
TEST(Metafile, APictureDrawsTheSameWhateverIsKept) {
  TWmf M;
  M.Window(0, 0, 100, 100);
  for (const std::string &Dib : {TopBand(0xFF0000, 100), TopBand(0x00FF00, 70), TopBand(0x0000FF, 40)})
    M.Rec(0x0F43, {0x0020, 0x00CC, 0, 4800, 4800, 0, 0, 100, 100, 0, 0}, Dib);
  const std::string Bytes = M.Bytes();
  auto Draw = [&](int Size, TMetafileGraphic *G) {
    QImage Img(Size / 5, Size, QImage::Format_RGB32);
    Img.fill(Qt::white);
    TQtCanvas C(Img);
    if (G) G->Draw(C, {0, 0, Size, Size});
    else EXPECT_EQ(plat::PlayMetafile(C, {0, 0, Size, Size}, Bytes).Drawn, 3);
    return Img;
  };
  const QImage Large = Draw(2500, nullptr), Small = Draw(1200, nullptr);
  for (const QImage *I : {&Large, &Small}) {
    const int S = I->height(), X = I->width() / 2;
    EXPECT_EQ(Px(*I, X, S / 10), Blue);
    EXPECT_EQ(Px(*I, X, S * 3 / 10), Blue);
    EXPECT_EQ(Px(*I, X, S * 55 / 100), Green);
    EXPECT_EQ(Px(*I, X, S * 85 / 100), Red);
  }
  TMetafileGraphic G;
  G.SetData(Bytes);
  for (int Size : {2500, 1200, 2500}) {
    SCOPED_TRACE(Size);
    EXPECT_TRUE(Draw(Size, &G) == (Size == 2500 ? Large : Small));
  }
}

// A 2 x 2 bitmap of 32 bits whose pixels carry their alpha (top row opaque blue and fully
// transparent, bottom row green at half strength and opaque white), alpha blended over red,
// draws the same pixels whatever form holds its alpha: the top byte of a BI_RGB pixel, the
// bits its colour masks leave, or an alpha mask (a V4 header's, BI_ALPHABITFIELDS'). Stretched
// by a WMF record, each form draws the same opaque pixels (the record's packed bitmap split where
// its header, masks and colours end).
TEST(Metafile, BitmapsWithColourMasksCarryTheirAlphaAsPlainOnesDo) {
  struct Case {
    const char *Name;
    uint32_t HeaderSize, Compression;
    uint32_t Masks[4]; // red, green, blue, alpha: in the header from 52 bytes on, else after it
    int MaskCount;     // masks written after a 40-byte header
  };
  const std::vector<Case> Cases = {
      {"plain", 40, 0, {0xFF0000, 0xFF00, 0xFF, 0}, 0},
      {"colour masks after the header", 40, 3, {0xFF0000, 0xFF00, 0xFF, 0}, 3},
      {"colour masks in another order", 40, 3, {0xFF, 0xFF0000, 0xFF000000, 0}, 3},
      {"a V4 header's masks", 108, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0},
      {"a V4 header's alpha mask in the low byte", 108, 3, {0xFF000000, 0xFF0000, 0xFF00, 0xFF}, 0},
      {"a V5 header without an alpha mask", 124, 3, {0xFF0000, 0xFF00, 0xFF, 0}, 0},
      {"four masks after the header", 40, 6, {0xFF00, 0xFF0000, 0xFF000000, 0xFF}, 4},
  };
  // Top row first: blue, nothing; green at half strength (its colour multiplied), white.
  const uint8_t Pixels[4][4] = {{0, 0, 255, 255}, {0, 0, 0, 0}, {0, 128, 0, 128}, {255, 255, 255, 255}};
  std::optional<QImage> First, FirstWmf;
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    uint32_t Alpha = C.Masks[3] ? C.Masks[3] : ~(C.Masks[0] | C.Masks[1] | C.Masks[2]);
    auto Field = [](uint32_t Mask, uint8_t V) { return Mask ? uint32_t(V) << std::countr_zero(Mask) : 0u; };
    std::string Dib;
    Put32(Dib, C.HeaderSize);
    Put32(Dib, 2);
    Put32(Dib, 2); // bottom up
    Put16(Dib, 1);
    Put16(Dib, 32);
    Put32(Dib, C.Compression);
    Put32(Dib, 16);
    for (int i = 0; i < 4; ++i) Put32(Dib, 0);
    if (C.HeaderSize > 40) {
      for (uint32_t Mask : C.Masks) Put32(Dib, Mask);
      Dib.resize(C.HeaderSize, '\0');
    }
    for (int i = 0; i < C.MaskCount; ++i) Put32(Dib, C.Masks[i]);
    const std::size_t InfoSize = Dib.size();
    for (int Row : {1, 0})
      for (int Col : {0, 1}) {
        const uint8_t *P = Pixels[Row * 2 + Col];
        Put32(Dib, Field(C.Masks[0], P[0]) | Field(C.Masks[1], P[1]) | Field(C.Masks[2], P[2]) | Field(Alpha, P[3]));
      }
    TEmf E;
    E.Handles = 2;
    E.Rec(39, {1, 0, 0x0000FF, 0}); // brush 1: red
    E.Rec(37, {1});
    E.Rec(37, {int32_t(0x80000008)}); // NULL_PEN
    E.Rec(43, {0, 0, 101, 101});
    AlphaBlend(E, 0x01FF0000, Dib, InfoSize, 2, 2); // source alpha, constant 255
    const QImage I = Played(E.Bytes());
    if (!First) {
      First = I;
      EXPECT_EQ(Px(I, 25, 25), Blue);
      EXPECT_EQ(Px(I, 75, 25), Red);
      EXPECT_EQ(Px(I, 75, 75), White);
      const QColor Half(I.pixel(25, 75)); // green at half strength over red
      EXPECT_NEAR(Half.red(), 127, 2);
      EXPECT_NEAR(Half.green(), 128, 2);
      EXPECT_EQ(Half.blue(), 0);
    }
    EXPECT_TRUE(I == *First);
    // Stretched by a WMF record, where nothing blends: the same bitmap, every pixel opaque.
    const QImage Wmf = Played(StretchedDibs(Dib, 1, 2, 2));
    if (!FirstWmf) {
      FirstWmf = Wmf;
      EXPECT_EQ(Px(Wmf, 25, 25), Blue);
      EXPECT_EQ(Px(Wmf, 75, 25), Black);
      EXPECT_EQ(Px(Wmf, 25, 75), 0x008000u);
      EXPECT_EQ(Px(Wmf, 75, 75), White);
    }
    EXPECT_TRUE(Wmf == *FirstWmf);
  }
}

// Shapes reaching far outside the picture are cut to the area around its box before they
// reach the canvas (no line walked over millions of pixels); what shows stays where it was.
TEST(Metafile, ShapesReachingFarOutsideAreCutKeepingWhatShows) {
  TWmf W;
  W.Window(0, 0, 100, 100);
  W.Pen(0, 0, 0xFF0000); // 0: blue
  W.Brush(0, 0x0000FF);  // 1: red
  W.Pen(5, 0, 0);        // 2: none
  W.Rec(0x012D, {2});
  W.Rec(0x012D, {1});
  W.Rec(0x0324, {3, -30000, -30000, -30000, 30000, 30000, 30000}); // red below the diagonal
  W.Rec(0x012D, {0});
  W.Rec(0x0214, {-30000, -30000}); // the diagonal
  W.Rec(0x0213, {30000, 30000});
  W.Rec(0x0325, {2, -32000, 80, 32000, 80}); // a polyline across at y 80
  W.Rec(0x041B, {32000, 32000, 90, 90});     // a rectangle from (90, 90) onwards
  const QImage I = Played(W.Bytes());
  EXPECT_EQ(Px(I, 25, 25), Blue);
  EXPECT_EQ(Px(I, 70, 70), Blue);
  EXPECT_EQ(Px(I, 20, 40), Red);
  EXPECT_EQ(Px(I, 40, 20), White);
  EXPECT_EQ(Px(I, 50, 80), Blue);
  EXPECT_EQ(Px(I, 95, 95), Red);
  EXPECT_EQ(Px(I, 95, 85), White);
  // Every point the canvas is given lies within the box grown by twice its size (and 64).
  TTestCanvas T;
  plat::PlayMetafile(T, {0, 0, 100, 100}, W.Bytes());
  ASSERT_EQ(T.Records().size(), 4u);
  for (const TCanvasRecord &R : T.Records()) {
    SCOPED_TRACE(R.ToString());
    for (const TPoint &P : R.Points) {
      EXPECT_GE(std::min(P.X, P.Y), -264);
      EXPECT_LE(std::max(P.X, P.Y), 364);
    }
    EXPECT_GE(std::min(R.Rect.Left, R.Rect.Top), -264);
    EXPECT_LE(std::max(R.Rect.Right, R.Rect.Bottom), 364);
  }
}

// A new WMF object takes the lowest free slot of the table: after slots 0..3 are filled and
// 2 and 0 freed, the next three objects land in 0, 2 and 4 (seen in the pen a line is drawn
// with after selecting each slot).
TEST(Metafile, NewObjectsTakeTheLowestFreeSlot) {
  TWmf W;
  W.Window(0, 0, 100, 100);
  for (uint32_t Rgb : {0x01u, 0x02u, 0x03u, 0x04u}) W.Pen(0, 0, Rgb); // slots 0..3
  W.Rec(0x01F0, {2});
  W.Rec(0x01F0, {0});
  W.Rec(0x01F0, {0});                                          // already free
  for (uint32_t Rgb : {0x10u, 0x20u, 0x30u}) W.Pen(0, 0, Rgb); // slots 0, 2, 4
  W.Objects = 6;
  for (int Slot = 0; Slot < 5; ++Slot) {
    W.Rec(0x012D, {Slot});
    W.Rec(0x0214, {10, 0});
    W.Rec(0x0213, {10, 50});
  }
  TTestCanvas C;
  plat::PlayMetafile(C, {0, 0, 100, 100}, W.Bytes());
  std::vector<TColor> Pens;
  for (const TCanvasRecord &R : C.Records()) Pens.push_back(R.Pen.Color);
  EXPECT_EQ(Pens, (std::vector<TColor>{0x10, 0x02, 0x20, 0x04, 0x30}));
}

// Placing objects is linear in the records: a table of N slots and 5N / 4 object records
// (the last quarter finding the table full) look at a number of slots that doubles with N,
// where scanning the table for every object grows with its square.
TEST(Metafile, PlacingObjectsGrowsLinearlyWithTheRecords) {
  auto Looked = [](int N) {
    TWmf W;
    W.Window(0, 0, 100, 100);
    for (int i = 0; i < N + N / 4; ++i) W.Pen(0, 0, 0);
    W.Objects = N;
    TTestCanvas C;
    return plat::PlayMetafile(C, {0, 0, 100, 100}, W.Bytes()).SlotsLooked;
  };
  const int64_t Small = Looked(4000), Large = Looked(8000);
  EXPECT_LE(Small, 5000); // one slot per object record
  EXPECT_LE(Large, 2 * Small + 16);
}

// A WMF written from an EMF: the EMF travels in comment escapes ("WMFC", split into the pieces
// given, in that order), the WMF's own records draw a red square at the upper left, the EMF a
// blue one at the lower right. The first piece's checksum makes the WMF's words sum to zero.
struct TCarrier {
  std::vector<std::string> Pieces;
  int Count = -1;       // the pieces' count written in each (-1: as many as there are)
  bool Checksum = true; // the checksum set to make the sum zero
  int Skew = 0;         // added to the bytes still to come that the second piece gives
};
std::string WmfCarryingEmf(const TCarrier &Carrier) {
  std::size_t Total = 0;
  for (const std::string &P : Carrier.Pieces) Total += P.size();
  TWmf W;
  std::size_t Left = Total;
  for (const std::string &P : Carrier.Pieces) {
    Left -= P.size();
    std::string Head = "WMFC";
    Put32(Head, 1);       // an enhanced metafile
    Put32(Head, 0x10000); // version
    Put16(Head, 0);       // checksum, set below
    Put32(Head, 0);       // flags
    Put32(Head, static_cast<uint32_t>(Carrier.Count >= 0 ? Carrier.Count : int(Carrier.Pieces.size())));
    Put32(Head, static_cast<uint32_t>(P.size()));
    Put32(Head, static_cast<uint32_t>(Left + (&P == &Carrier.Pieces[1 % Carrier.Pieces.size()] ? Carrier.Skew : 0)));
    Put32(Head, static_cast<uint32_t>(Total));
    W.Rec(0x0626, {15, int(34 + P.size())}, Head + P); // MFCOMMENT
  }
  W.Window(0, 0, 100, 100);
  W.Brush(0, 0x0000FF);
  W.Rec(0x012D, {0});
  W.Rec(0x041B, {40, 40, 0, 0});
  std::string B = W.Bytes();
  uint32_t Sum = 0;
  for (std::size_t i = 0; i + 1 < B.size(); i += 2)
    Sum += static_cast<uint8_t>(B[i]) | static_cast<uint8_t>(B[i + 1]) << 8;
  const std::size_t At = B.find("WMFC");
  if (Carrier.Checksum && At != std::string::npos) {
    const uint32_t Check = (0x10000 - (Sum & 0xFFFF)) & 0xFFFF;
    B[At + 12] = static_cast<char>(Check & 0xFF);
    B[At + 13] = static_cast<char>(Check >> 8);
  }
  return B;
}

// The EMF a WMF carries is the picture: joined from its pieces in order, played instead of the
// WMF's records, behind a placeable header too. Pieces that do not add up, a WMF changed
// after the pieces were written (the words' sum not zero) or carried bytes that are not an EMF
// leave the WMF's own records as the picture.
TEST(Metafile, AnEmfCarriedInCommentsIsThePicture) {
  TEmf E;
  E.Handles = 2;
  E.Rec(39, {1, 0, 0xFF0000, 0}); // brush 1: blue
  E.Rec(37, {1});
  E.Rec(37, {int32_t(0x80000008)}); // NULL_PEN
  E.Rec(43, {60, 60, 100, 100});
  const std::string Emf = E.Bytes();
  const std::size_t Third = Emf.size() / 3 / 2 * 2;
  const std::string A = Emf.substr(0, Third), Bp = Emf.substr(Third, Third), Cp = Emf.substr(2 * Third);
  std::string NotEmf = Emf;
  NotEmf[40] = 'X';
  struct Case {
    const char *Name;
    std::string Bytes;
    bool Carried;
  };
  const std::vector<Case> Cases = {
      {"one piece", WmfCarryingEmf({{Emf}}), true},
      {"three pieces", WmfCarryingEmf({{A, Bp, Cp}}), true},
      {"behind a placeable header", TWmf().Bytes(true, 1440, 1440).substr(0, 22) + WmfCarryingEmf({{A, Bp, Cp}}), true},
      {"a piece not where the bytes still to come say", WmfCarryingEmf({{A, Bp, Cp}, -1, true, 4}), false},
      {"a piece missing", WmfCarryingEmf({{A, Cp}, 3}), false},
      {"a piece more than counted", WmfCarryingEmf({{A, Bp, Cp}, 2}), false},
      {"changed after the pieces were written", WmfCarryingEmf({{Emf}, -1, false}), false},
      {"carried bytes not an enhanced metafile", WmfCarryingEmf({{NotEmf}}), false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    ASSERT_TRUE(plat::IsMetafile(C.Bytes));
    const QImage I = Played(C.Bytes);
    EXPECT_EQ(Px(I, 20, 20), C.Carried ? White : Red);
    EXPECT_EQ(Px(I, 80, 80), C.Carried ? Blue : White);
  }
}

// An alpha blend draws its bitmap over what is there: pixels with their own alpha (a 2 x 1
// bitmap, opaque red and fully transparent) over a green background, and a bitmap blended at
// half its strength (blue over white).
TEST(Metafile, AlphaBlendsShowTheirBitmapOverWhatIsThere) {
  std::string Argb;
  Put32(Argb, 40);
  Put32(Argb, 2);
  Put32(Argb, 1);
  Put16(Argb, 1);
  Put16(Argb, 32);
  for (int i = 0; i < 6; ++i) Put32(Argb, 0);
  Argb += std::string("\x00\x00\xFF\xFF\x00\x00\x00\x00", 8); // red (opaque), then nothing
  TEmf E;
  E.Handles = 2;
  E.Rec(39, {1, 0, 0x00FF00, 0}); // brush 1: green
  E.Rec(37, {1});
  E.Rec(37, {int32_t(0x80000008)}); // NULL_PEN
  E.Rec(43, {0, 0, 101, 101});
  AlphaBlend(E, 0x01FF0000, Argb, 40, 2, 1); // source alpha, constant 255
  const QImage I = Played(E.Bytes());
  EXPECT_EQ(Px(I, 10, 50), Red);
  EXPECT_EQ(Px(I, 90, 50), Green);
  TEmf Half;
  std::string Dib = Dib2x2();
  AlphaBlend(Half, 0x00800000, Dib, 40, 2, 2); // constant 128, no source alpha
  const QImage H = Played(Half.Bytes());
  const QColor C(H.pixel(10, 10)); // red at half strength over white
  EXPECT_NEAR(C.red(), 255, 2);
  EXPECT_NEAR(C.green(), 127, 2);
  EXPECT_NEAR(C.blue(), 127, 2);
}

std::string RawRecord(uint32_t Words, uint32_t Function, const std::string &Params) {
  std::string R;
  Put32(R, Words);
  Put16(R, Function);
  return R + Params;
}

// Damaged metafiles, case by case: the playback ends (or skips what cannot be used) without
// a crash, and the canvas is left as it was.
TEST(Metafile, DamagedRecordsEndThePlaybackAndLeaveTheCanvasAsItWas) {
  struct Case {
    const char *Name;
    std::string Bytes;
    bool Damaged;
  };
  auto Wmf = [](auto Build, int Objects = 4) {
    TWmf W;
    W.Window(0, 0, 100, 100);
    Build(W);
    W.Objects = Objects;
    return W.Bytes();
  };
  auto Emf = [](auto Build) {
    TEmf E;
    E.Handles = 4;
    Build(E);
    return E.Bytes();
  };
  std::string Cap;
  for (int i = 0; i <= plat::kMetafileMaxRecords; ++i) Cap += RawRecord(4, 0x0102, std::string("\1\0", 2));
  std::string HugeDib = Dib2x2();
  HugeDib[4] = HugeDib[8] = '\0';
  HugeDib[6] = HugeDib[10] = '\x40'; // 0x400000 x 0x400000 pixels
  std::vector<Case> Cases = {
      {"wmf record longer than the file", Wmf([](TWmf &W) { W.Records += RawRecord(0xFFFFFFFF, 0x041B, "x"); }), true},
      {"wmf record shorter than its header", Wmf([](TWmf &W) { W.Records += RawRecord(2, 0x041B, ""); }), true},
      {"wmf polygon counting past its record", Wmf([](TWmf &W) {
         W.Rec(0x0324, {1000, 1, 1, 2, 2});
       }),
       true},
      {"wmf poly-polygon counts past its record", Wmf([](TWmf &W) {
         W.Rec(0x0538, {2, 3, 30000, 1, 1, 2, 2, 3, 3});
       }),
       true},
      {"wmf text counting past its record", Wmf([](TWmf &W) {
         W.Rec(0x0521, {60000, 0x6968});
       }),
       true},
      {"wmf ext text counting past its record", Wmf([](TWmf &W) {
         W.Rec(0x0A32, {0, 0, 5000, 0}, "ab");
       }),
       true},
      {"wmf rectangle without its corners", Wmf([](TWmf &W) {
         W.Rec(0x041B, {1, 2});
       }),
       true},
      {"wmf object index past the table", Wmf([](TWmf &W) {
         W.Rec(0x012D, {60000});
         W.Rec(0x01F0, {60000});
       }),
       false},
      {"wmf more objects than the table holds",
       Wmf(
           [](TWmf &W) {
             W.Pen(0, 1, 0);
             W.Pen(0, 1, 0);
             W.Pen(0, 1, 0);
             W.Rec(0x012D, {2});
           },
           1),
       false},
      {"wmf saved states past the cap", Wmf([](TWmf &W) {
         for (int i = 0; i <= plat::kMetafileMaxSavedStates; ++i) W.Rec(0x001E, {});
       }),
       true},
      {"wmf restoring more states than saved", Wmf([](TWmf &W) {
         W.Rec(0x001E, {});
         W.Rec(0x0127, {-5});
       }),
       false},
      {"wmf bitmap larger than allowed", Wmf([&](TWmf &W) {
         W.Rec(0x0F43, {0x0020, 0x00CC, 0, 2, 2, 0, 0, 100, 100, 0, 0}, HugeDib);
       }),
       false},
      {"wmf bitmap header past its record", Wmf([](TWmf &W) {
         W.Rec(0x0F43, {0x0020, 0x00CC, 0, 2, 2, 0, 0, 100, 100, 0, 0}, Dib2x2().substr(0, 30));
       }),
       false},
      {"wmf records past the cap",
       [&] {
         TWmf W;
         W.Records = Cap;
         return W.Bytes();
       }(),
       true},
      {"emf record size not a multiple of four", Emf([](TEmf &E) {
         std::string R;
         Put32(R, 43);
         Put32(R, 26);
         E.Raw(R + std::string(18, '\0'));
       }),
       true},
      {"emf record past the file", Emf([](TEmf &E) {
         std::string R;
         Put32(R, 43);
         Put32(R, 0x7FFFFFF0);
         E.Raw(R);
       }),
       true},
      {"emf polygon counting past its record", Emf([](TEmf &E) {
         E.Rec(86, {0, 0, 0, 0, 0x40000000, 1});
       }),
       true},
      {"emf poly-polygon counts past its points", Emf([](TEmf &E) {
         E.Rec(91, {0, 0, 0, 0, 2, 2, 1, 100000, 0, 0});
       }),
       true},
      {"emf poly-polygon more parts than the record holds", Emf([](TEmf &E) {
         E.Rec(91, {0, 0, 0, 0, 0x7FFFFFFF, 2, 1});
       }),
       true},
      {"emf text string past its record", Emf([](TEmf &E) {
         E.Rec(84, {0, 0, 0, 0, 1, 0, 0, 10, 10, 0x7FFFFFFF, 76, 0, 0, 0, 0, 0, 0});
       }),
       true},
      {"emf text string offset past its record", Emf([](TEmf &E) {
         E.Rec(84, {0, 0, 0, 0, 1, 0, 0, 10, 10, 2, int32_t(0xFFFFFFF0), 0, 0, 0, 0, 0, 0});
       }),
       true},
      {"emf text advances past its record", Emf([](TEmf &E) {
         E.Rec(84, {0, 0, 0, 0, 1, 0, 0, 10, 10, 2, 76, 0, 0, 0, 0, 0, 0x7FFFFFF0, 0x00410041});
       }),
       false},
      {"emf bitmap offsets past its record", Emf([](TEmf &E) {
         E.Rec(81, {0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 80, 0x7FFFFFFF, 120, 16, 0, int32_t(SRCCOPY), 10, 10});
       }),
       false},
      {"emf bitmap source at the ends of the 32-bit range", Emf([](TEmf &E) {
         const std::string Dib = Dib2x2();
         E.Rec(81,
               {0, 0, 0, 0, 0, 0, int32_t(0x80000000), int32_t(0x80000000), 0x7FFFFFFF, 0x7FFFFFFF, 80, 40, 120,
                int32_t(Dib.size() - 40), 0, int32_t(SRCCOPY), 10, 10},
               Dib);
       }),
       false},
      {"emf alpha blend from the most negative source row", Emf([](TEmf &E) {
         const std::string Dib = Dib2x2();
         const int32_t One = 0x3F800000; // 1.0f
         E.Rec(114, {0, 0, 10,  10, 0, 0, 10, 10,  0x01FF8000, 0,   int32_t(0x80000000),      One,
                     0, 0, One, 0,  0, 0, 0,  108, 40,         148, int32_t(Dib.size() - 40), 2,
                     2},
               Dib);
       }),
       false},
      {"emf handle past the table", Emf([](TEmf &E) {
         E.Rec(39, {0x7FFFFFFF, 0, 0, 0});
         E.Rec(37, {0x7FFFFFFF});
         E.Rec(40, {0x7FFFFFFF});
         E.Rec(37, {int32_t(0x800000FF)});
       }),
       false},
      {"emf restoring the most negative count of states", Emf([](TEmf &E) {
         E.Rec(33, {});
         E.Rec(34, {int32_t(0x80000000)});
         E.Rec(34, {int32_t(0x7FFFFFFF)});
       }),
       false},
      {"emf font without its face", Emf([](TEmf &E) {
         E.Rec(82, {1, -20});
       }),
       true},
      {"emf transform without its values", Emf([](TEmf &E) {
         E.Rec(35, {0, 0});
       }),
       true},
      {"emf header past the file",
       [] {
         std::string B = TEmf().Bytes();
         B[4] = '\xFF';
         return B;
       }(),
       true},
      {"emf without frame or bounds",
       [] {
         std::string B = TEmf().Bytes();
         for (int i = 8; i < 40; ++i) B[i] = '\0';
         B[16] = B[20] = '\xFF';
         B[19] = B[23] = '\xFF'; // bounds right and bottom -1
         return B;
       }(),
       true},
      {"not a metafile", std::string("GIF89a and more bytes than a header"), true},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    QImage Img(40, 40, QImage::Format_RGB32);
    Img.fill(Qt::white);
    TQtCanvas Canvas(Img);
    const plat::TMetafilePlayResult R = plat::PlayMetafile(Canvas, {0, 0, 40, 40}, C.Bytes);
    EXPECT_EQ(R.Damaged, C.Damaged);
    EXPECT_LE(R.Records, plat::kMetafileMaxRecords + 1);
    EXPECT_FALSE(Canvas.HasClip());
    EXPECT_EQ(Canvas.SaveDC(), 1); // no state left saved
  }
}

// Every record kind, of every WMF function and EMF type: one shorter than its least size ends
// the playback as damaged; at its least size (parameters zero) it plays without harm.
TEST(Metafile, RecordsShorterThanTheirLeastSizeAreDamage) {
  auto Play = [](const std::string &Bytes) {
    TTestCanvas C;
    return plat::PlayMetafile(C, {0, 0, 40, 40}, Bytes);
  };
  for (uint32_t F = 1; F <= 0xFFFF; ++F) {
    const std::size_t Least = plat::mf::WmfMinSize(F);
    for (std::size_t Size : {Least - 2, Least}) {
      if (Size < 6) continue;
      TWmf W;
      W.Records = RawRecord(static_cast<uint32_t>(Size / 2), F, std::string(Size - 6, '\0'));
      W.Objects = 1;
      const plat::TMetafilePlayResult R = Play(W.Bytes());
      if (Size < Least) EXPECT_TRUE(R.Damaged) << std::hex << F;
    }
  }
  for (uint32_t T = 2; T <= 130; ++T) {
    if (T == plat::mf::EMR_EOF) continue;
    const std::size_t Least = plat::mf::EmfMinSize(T);
    for (std::size_t Size : {Least - 4, Least}) {
      if (Size < 8) continue;
      TEmf E;
      std::string R;
      Put32(R, T);
      Put32(R, static_cast<uint32_t>(Size));
      E.Raw(R + std::string(Size - 8, '\0'));
      const plat::TMetafilePlayResult Result = Play(E.Bytes());
      if (Size < Least) EXPECT_TRUE(Result.Damaged) << T;
    }
  }
}

// Cut at every length, or with bytes garbled anywhere (a fixed sequence of changes), the
// scene's playback ends without a crash and leaves the canvas as it was. Longer random runs
// are the fuzzers' (tests/fuzz), not this test's.
TEST(Metafile, CutAndGarbledMetafilesPlayWithoutHarm) {
  for (const std::string &Good : {WmfScene(), EmfScene()}) {
    auto Play = [](std::string_view Bytes) {
      QImage Img(40, 40, QImage::Format_RGB32);
      TQtCanvas C(Img);
      plat::PlayMetafile(C, {0, 0, 40, 40}, Bytes);
      EXPECT_FALSE(C.HasClip());
      EXPECT_EQ(C.SaveDC(), 1);
    };
    for (std::size_t Len = 0; Len < Good.size(); ++Len) Play(std::string_view(Good).substr(0, Len));
    std::mt19937 Rng(61);
    for (int Round = 0; Round < 2000; ++Round) {
      std::string Bad = Good;
      const int Changes = 1 + static_cast<int>(Rng() % 4);
      for (int k = 0; k < Changes; ++k) Bad[Rng() % Bad.size()] = static_cast<char>(Rng());
      Play(Bad);
    }
  }
}

} // namespace
