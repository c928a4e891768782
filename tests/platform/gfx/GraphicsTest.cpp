// Tests of pictures: decoding by content, round trips, broken and raw formats, bitmaps with a
// canvas, and the class catalogue.
#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

#include "platform/gfx/Graphics.h"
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
