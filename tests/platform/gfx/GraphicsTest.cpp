// Tests of pictures: decoding by content, round trips, broken and raw formats, bitmaps with a
// canvas, and the class catalogue.
#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>
#include <vector>

#include "platform/gfx/Graphics.h"
#include "platform/gfx/Metafile.h"
#include "platform/gfx/TestCanvas.h"

namespace {

// A small picture with distinct corners, encoded by Qt in Format.
QImage Sample() {
  QImage Img(7, 5, QImage::Format_RGB32);
  Img.fill(QColor(0, 0, 255));
  Img.setPixel(0, 0, qRgb(255, 0, 0));
  Img.setPixel(6, 4, qRgb(0, 255, 0));
  return Img;
}

std::string Encoded(const QImage &Img, const char *Format) {
  QByteArray Out;
  QBuffer Buf(&Out);
  Buf.open(QIODevice::WriteOnly);
  EXPECT_TRUE(Img.save(&Buf, Format));
  return std::string(Out.constData(), static_cast<std::size_t>(Out.size()));
}

std::string Saved(TGraphic &G) {
  TMemoryStream M;
  G.SaveToStream(M);
  return M.ToString();
}

// A WMF over a window of 100 x 100 whose one record stretches a run-length bitmap of
// Side x Side pixels, all of them in two bytes (the end of the bitmap), over the window.
std::string RunLengthMetafile(int Side) {
  auto put16 = [](std::string &S, uint32_t V) {
    S.push_back(static_cast<char>(V & 0xFF));
    S.push_back(static_cast<char>(V >> 8 & 0xFF));
  };
  auto put32 = [&](std::string &S, uint32_t V) {
    put16(S, V & 0xFFFF);
    put16(S, V >> 16);
  };
  std::string Dib;
  for (uint32_t V : {40u, uint32_t(Side), uint32_t(Side)}) put32(Dib, V);
  put16(Dib, 1);
  put16(Dib, 8);
  for (uint32_t V : {1u, 2u, 0u, 0u, 1u, 0u, 0x0000FFu}) put32(Dib, V); // BI_RLE8, one colour
  Dib += std::string("\x00\x01", 2);
  std::string Records;
  auto rec = [&](uint32_t Function, std::initializer_list<int> Params, const std::string &Tail = {}) {
    put32(Records, static_cast<uint32_t>(3 + Params.size() + (Tail.size() + 1) / 2));
    put16(Records, Function);
    for (int P : Params) put16(Records, static_cast<uint32_t>(P));
    Records += Tail;
    if (Tail.size() % 2) Records.push_back('\0');
  };
  rec(0x020B, {0, 0});     // window origin
  rec(0x020C, {100, 100}); // window extent
  rec(0x0F43, {0x0020, 0x00CC, 0, Side, Side, 0, 0, 100, 100, 0, 0}, Dib);
  rec(0x0000, {});
  std::string M;
  for (uint32_t V : {1u, 9u, 0x300u}) put16(M, V);
  put32(M, static_cast<uint32_t>((18 + Records.size()) / 2));
  put16(M, 0);
  put32(M, static_cast<uint32_t>((28 + Dib.size() + 1) / 2));
  put16(M, 0);
  return M + Records;
}

} // namespace

TEST(Graphics, PicturesDecodeByContentAndRoundTrip) {
  struct Case {
    const char *Format;
    const char *ClassName;
    bool Lossless;
  };
  const Case Cases[] = {{"png", "TPNGObject", true},
                        {"bmp", "TBitmap", true},
                        {"jpeg", "TJPEGImage", false},
                        {"tiff", "TTIFFGraphic", true},
                        {"ppm", "TPPMGraphic", true}};
  for (const Case &K : Cases) {
    SCOPED_TRACE(K.Format);
    std::string Bytes = Encoded(Sample(), K.Format);
    TMemoryStream In(Bytes);
    TPicture P;
    P.LoadFromStream(In);
    ASSERT_NE(P.Graphic(), nullptr);
    EXPECT_EQ(P.Graphic()->ClassName(), K.ClassName);
    EXPECT_EQ(P.Width(), 7);
    EXPECT_EQ(P.Height(), 5);
    const QImage *Px = P.Graphic()->Pixels();
    ASSERT_NE(Px, nullptr);
    if (K.Lossless) {
      EXPECT_EQ(Px->pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
      EXPECT_EQ(Px->pixel(6, 4) & 0xFFFFFF, 0x00FF00u);
      EXPECT_EQ(Px->pixel(3, 2) & 0xFFFFFF, 0x0000FFu);
    } else {
      EXPECT_GT(qBlue(Px->pixel(3, 2)), 200);
    }
    // Loaded pictures, bitmaps included, write back their original bytes.
    std::string Out;
    TMemoryStream M;
    P.SaveToStream(M);
    Out = M.ToString();
    EXPECT_EQ(Out, Bytes);
    TMemoryStream Again(Out);
    TPicture Q;
    Q.LoadFromStream(Again);
    EXPECT_EQ(*Q.Graphic()->Pixels(), *Px);
  }
}

TEST(Graphics, BitmapCanvasPaintsAndSurvivesSaving) {
  TBitmap B(6, 4);
  EXPECT_EQ(B.Canvas().Pixels(5, 3), clWhite); // new pixels are white
  B.Canvas().Brush() = {clRed, bsSolid};
  B.Canvas().FillRect(Rect(0, 0, 2, 2));
  TCanvas &C = B.Canvas();
  B.SetSize(8, 5); // the canvas stays usable and the pixels stay
  EXPECT_EQ(&C, &B.Canvas());
  EXPECT_EQ(C.SurfaceSize(), (TSize{8, 5}));
  C.Pen().Color = clBlue;
  C.MoveTo(0, 4);
  C.LineTo(8, 4);
  std::string Bmp = Saved(B);
  ASSERT_GE(Bmp.size(), 54u);
  EXPECT_EQ(Bmp.substr(0, 2), "BM");

  // A BMP followed by other bytes: only the BMP is read.
  TMemoryStream In(Bmp + "tail");
  TBitmap R;
  R.LoadFromStream(In);
  EXPECT_EQ(In.Position(), static_cast<int64_t>(Bmp.size()));
  EXPECT_EQ(R.Width(), 8);
  EXPECT_EQ(R.Canvas().Pixels(1, 1), clRed);
  EXPECT_EQ(R.Canvas().Pixels(2, 2), clWhite);
  EXPECT_EQ(R.Canvas().Pixels(7, 4), clBlue);

  // Loaded bytes come back unchanged until the pixels are touched; then they are re-encoded.
  std::string Foreign = Bmp;
  Foreign[38] = '\x13'; // a pixels-per-metre field this writer would not produce
  TMemoryStream In2(Foreign);
  TBitmap F;
  F.LoadFromStream(In2);
  EXPECT_EQ(Saved(F), Foreign);
  F.Canvas().SetPixels(0, 0, clGreen);
  EXPECT_NE(Saved(F), Foreign);

  TTestCanvas T;
  T.Draw(3, 4, R);
  T.StretchDraw(Rect(0, 0, 16, 10), R);
  EXPECT_EQ(T.RecordLines(), (std::vector<std::string>{"image 3,4,11,9 8x5", "image 0,0,16,10 8x5"}));
}

TEST(Graphics, BrokenBytesGiveAnEmptyGraphicAndAnError) {
  std::string Png = Encoded(Sample(), "png");
  std::string Bmp = Encoded(Sample(), "bmp");
  std::string Jpg = Encoded(Sample(), "jpeg");
  struct Case {
    const char *ClassName;
    std::string Bytes;
  };
  const Case Cases[] = {
      {"TPNGObject", Png.substr(0, 20)},
      {"TPNGObject", std::string("\x89PNG\r\n\x1A\n", 8) + std::string(100, '\xEE')},
      {"TBitmap", Bmp.substr(0, 30)},
      {"TBitmap", "BM"},
      {"TBitmap", std::string("BM\xFF\xFF\xFF\x7F", 6) + std::string(60, '\0')},
      {"TJPEGImage", Jpg.substr(0, 10)},
      {"TGIFImage", "GIF89a garbage"},
      {"TIcon", std::string("\0\0\1\0\xFF\xFF", 6)},
      {"TJPEGImage", ""},
  };
  for (const Case &K : Cases) {
    SCOPED_TRACE(testing::Message() << K.ClassName << " " << K.Bytes.size());
    std::unique_ptr<TGraphic> G = plat::CreateGraphic(K.ClassName);
    ASSERT_NE(G, nullptr);
    TMemoryStream In(K.Bytes);
    EXPECT_THROW(G->LoadFromStream(In), EInvalidGraphic);
    EXPECT_TRUE(G->Empty());
    TTestCanvas T;
    G->Draw(T, Rect(0, 0, 5, 5)); // drawing an empty graphic is harmless
    TMemoryStream Pic(K.Bytes);
    TPicture P;
    EXPECT_THROW(P.LoadFromStream(Pic), EInvalidGraphic);
    EXPECT_EQ(P.Graphic(), nullptr);
  }
}

TEST(Graphics, RawFormatsKeepTheirBytes) {
  // A Photoshop-style header (20 x 10) with arbitrary content.
  std::string Psd =
      std::string("8BPS\0\1\0\0\0\0\0\0\0\3\0\0\0\x0A\0\0\0\x14\0\x08\0\3", 26) + std::string("\0\xFF\x01 payload", 11);
  TMemoryStream In(Psd);
  TPicture P;
  P.LoadFromStream(In);
  ASSERT_NE(P.Graphic(), nullptr);
  EXPECT_EQ(P.Graphic()->ClassName(), "TPSDGraphic");
  EXPECT_EQ(P.Width(), 20);
  EXPECT_EQ(P.Height(), 10);
  TMemoryStream Out;
  P.SaveToStream(Out);
  EXPECT_EQ(Out.ToString(), Psd);

  // Placeable metafile: 0..1440 by 0..720 twips at 1440 per inch = 96 x 48 pixels.
  std::string Wmf("\xD7\xCD\xC6\x9A\0\0\0\0\0\0\xA0\x05\xD0\x02\xA0\x05\0\0\0\0\0\0", 22);
  std::unique_ptr<TGraphic> M = plat::CreateGraphic("TMetafile");
  TMemoryStream WIn(Wmf + "records");
  M->LoadFromStream(WIn);
  EXPECT_EQ(M->Width(), 96);
  EXPECT_EQ(M->Height(), 48);
  EXPECT_EQ(Saved(*M), Wmf + "records");

  // Anything at all is kept; the placeholder is a frame.
  TRawGraphic Raw("TPCXGraphic");
  TMemoryStream G(std::string("\x0A\x05\x01 \0\0garbage", 13));
  Raw.LoadFromStream(G);
  EXPECT_FALSE(Raw.Empty());
  EXPECT_EQ(Raw.Width(), 0);
  TTestCanvas T;
  T.StretchDraw(Rect(1, 1, 9, 9), Raw);
  EXPECT_EQ(T.RecordLines(), (std::vector<std::string>{"frame 1,1,9,9 brush=808080"}));
  std::unique_ptr<TGraphic> Copy = Raw.Clone();
  EXPECT_EQ(Saved(*Copy), Saved(Raw));
  EXPECT_EQ(Copy->ClassName(), "TPCXGraphic");

  // Pixels cannot become raw bytes and the other way round.
  TBitmap B(2, 2);
  EXPECT_THROW(Raw.Assign(B), EConvertError);
  EXPECT_THROW(B.Assign(Raw), EConvertError);
}

TEST(Graphics, AssignAndCloneKeepPixels) {
  std::string Png = Encoded(Sample(), "png");
  std::unique_ptr<TGraphic> G = plat::CreateGraphic("TPNGObject");
  TMemoryStream In(Png);
  G->LoadFromStream(In);
  TBitmap B;
  B.Assign(*G);
  EXPECT_EQ(B.Canvas().Pixels(0, 0), clRed);
  EXPECT_EQ(B.Canvas().Pixels(6, 4), clLime);
  std::unique_ptr<TGraphic> Jpeg = plat::CreateGraphic("TJPEGImage");
  Jpeg->Assign(B); // encoded as JPEG when saved
  std::string J = Saved(*Jpeg);
  EXPECT_EQ(J.substr(0, 3), "\xFF\xD8\xFF");
  std::unique_ptr<TGraphic> C = G->Clone();
  EXPECT_EQ(C->ClassName(), "TPNGObject");
  EXPECT_EQ(Saved(*C), Png); // same format: the original bytes come along
}

TEST(Graphics, ClassCatalogue) {
  struct Case {
    const char *Lookup;
    const char *ClassName;
  };
  const Case ByName[] = {{"TBitmap", "TBitmap"},
                         {"tjpegimage", "TJPEGImage"},
                         {"TPngImage", "TPngImage"},
                         {"TGIFImage", "TGIFImage"},
                         {"TPSPGraphic", "TPSPGraphic"}};
  for (const Case &K : ByName) {
    const TGraphicClassInfo *I = plat::FindGraphicClass(K.Lookup);
    ASSERT_NE(I, nullptr) << K.Lookup;
    EXPECT_EQ(I->ClassName, K.ClassName);
    EXPECT_EQ(I->Create()->ClassName(), K.ClassName);
  }
  const Case ByExt[] = {{"png", "TPNGObject"}, {".JPG", "TJPEGImage"},  {"bmp", "TBitmap"},
                        {"emf", "TMetafile"},  {"tif", "TTIFFGraphic"}, {"psd", "TPSDGraphic"}};
  for (const Case &K : ByExt) {
    const TGraphicClassInfo *I = plat::FindGraphicClassByExtension(K.Lookup);
    ASSERT_NE(I, nullptr) << K.Lookup;
    EXPECT_EQ(I->ClassName, K.ClassName);
  }
  EXPECT_EQ(plat::FindGraphicClass("TNoSuchGraphic"), nullptr);
  EXPECT_EQ(plat::CreateGraphic("TNoSuchGraphic"), nullptr);
  EXPECT_EQ(plat::FindGraphicClassByExtension("xyz"), nullptr);
  EXPECT_EQ(plat::FindGraphicClassByContent("hello"), nullptr);

  plat::RegisterGraphicClass({"TTestGraphic", {"tst"}, [] { return std::make_unique<TRawGraphic>("TTestGraphic"); }});
  ASSERT_NE(plat::FindGraphicClassByExtension("TST"), nullptr);
  EXPECT_EQ(plat::CreateGraphic("ttestgraphic")->ClassName(), "TTestGraphic");

  TPicture P;
  EXPECT_THROW(P.LoadFromFile("/nonexistent/picture.xyz"), EInvalidGraphic);
  TMemoryStream Junk(std::string("just some text that is no picture"));
  EXPECT_THROW(P.LoadFromStream(Junk), EInvalidGraphic);
  EXPECT_EQ(P.Graphic(), nullptr);
}

// The bitmaps metafile pictures keep for their next paints are bounded for all pictures
// together: one picture of a run-length bitmap drawn 2,048 pixels wide keeps that many pixels
// squared; twenty drawn one after another keep at most kMetafileMaxCachedPixels in all, the
// ones drawn last. A picture that dropped its bitmap decodes it again when next drawn; one that
// kept it does not.
TEST(Graphics, MetafilePicturesKeepTheirBitmapsWithinOneBoundInAll) {
  const std::string Bytes = RunLengthMetafile(4096);
  const int64_t Drawn = int64_t(2048) * 2048;
  auto Kept = [](const std::vector<std::unique_ptr<TMetafileGraphic>> &Pictures) {
    int64_t Sum = 0;
    for (const auto &P : Pictures)
      if (P->Images()) Sum += plat::MetafileImagesPixels(*P->Images());
    return Sum;
  };
  const int64_t Before = TMetafileGraphic::KeptPixels();
  for (int Count : {1, 20}) {
    SCOPED_TRACE(Count);
    std::vector<std::unique_ptr<TMetafileGraphic>> Pictures;
    TTestCanvas C(96, {2048, 2048}); // the pictures show whole
    for (int i = 0; i < Count; ++i) {
      Pictures.push_back(std::make_unique<TMetafileGraphic>());
      Pictures.back()->SetData(Bytes);
      Pictures.back()->Draw(C, {0, 0, 2048, 2048});
    }
    EXPECT_EQ(TMetafileGraphic::KeptPixels() - Before, Kept(Pictures));
    if (Count == 1) {
      EXPECT_EQ(Kept(Pictures), Drawn);
      continue;
    }
    EXPECT_LE(Kept(Pictures), plat::kMetafileMaxCachedPixels);
    EXPECT_EQ(Kept(Pictures), plat::kMetafileMaxCachedPixels / Drawn * Drawn);
    ASSERT_NE(Pictures.back()->Images(), nullptr);
    EXPECT_EQ(Pictures.front()->Images(), nullptr);
    Pictures.back()->Draw(C, {0, 0, 2048, 2048});
    EXPECT_EQ(plat::MetafileImagesDecoded(*Pictures.back()->Images()), 1);
    Pictures.front()->Draw(C, {0, 0, 2048, 2048});
    ASSERT_NE(Pictures.front()->Images(), nullptr);
    EXPECT_EQ(plat::MetafileImagesDecoded(*Pictures.front()->Images()), 1);
    EXPECT_LE(Kept(Pictures), plat::kMetafileMaxCachedPixels);
    // Every picture drew its bitmap each time, kept or not.
    int Images = 0;
    for (const TCanvasRecord &R : C.Records()) Images += R.Op == TCanvasOp::Image;
    EXPECT_EQ(Images, Count + 2);
  }
  EXPECT_EQ(TMetafileGraphic::KeptPixels(), Before);
}
