#pragma once
// Pictures: the abstract TGraphic, the 32-bit TBitmap with its own canvas, pictures decoded
// through Qt's image readers (JPEG, PNG, GIF, ICO, TGA, TIFF, PPM...), TRawGraphic for
// formats without a reader, TPicture, and the catalogue of graphic classes by name, file
// extension and content.
//
// Errors: LoadFromStream of undecodable bytes leaves the graphic empty and raises
// EInvalidGraphic (never anything else, never a crash). TRawGraphic accepts any bytes.
// Assign between incompatible kinds raises EConvertError "Cannot assign a X to a Y".
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/Canvas.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"

FM_DECLARE_EXCEPTION(EInvalidGraphic, Exception);

inline constexpr const char *SInvalidBitmap = "Bitmap image is not valid";
inline constexpr const char *SInvalidImage = "Picture data is not valid";
inline constexpr const char *SUnknownPictureFormat = "Unknown picture format";
inline constexpr const char *SUnknownExtension = "Unknown picture file extension (.%s)";

class TQtCanvas;

class TGraphic {
public:
  virtual ~TGraphic() = default;
  TGraphic(const TGraphic &) = delete;
  TGraphic &operator=(const TGraphic &) = delete;

  // The registered class name ("TBitmap", "TJPEGImage", "TPNGObject"...).
  virtual const std::string &ClassName() const = 0;
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  virtual bool Empty() const = 0;
  // True when drawing may leave pixels of the background visible (alpha, placeholders).
  virtual bool Transparent() const { return false; }
  // Draws the picture stretched into R.
  virtual void Draw(TCanvas &Canvas, const TRect &R) = 0;
  // Reads the picture from the stream position (see each class for how much is read).
  virtual void LoadFromStream(TStream &Stream) = 0;
  virtual void SaveToStream(TStream &Stream) = 0;
  // Takes the picture of Source; raises EConvertError when the kinds do not mix.
  virtual void Assign(const TGraphic &Source) = 0;
  // A new graphic of the same class holding the same picture.
  std::unique_ptr<TGraphic> Clone() const;
  // The decoded pixels (null for graphics that have none).
  virtual const QImage *Pixels() const { return nullptr; }

  void LoadFromFile(const std::string &FileName);
  void SaveToFile(const std::string &FileName);

protected:
  TGraphic() = default;
  [[noreturn]] void AssignError(const TGraphic &Source) const;
};

enum TPixelFormat : uint8_t { pf24bit, pf32bit };

// A bitmap of 32-bit pixels in memory, with a canvas that paints into it. New pixels are
// white. LoadFromStream reads one BMP file (its header's size field says how many bytes;
// when it is out of range, the rest of the stream); SaveToStream writes BMP.
class TBitmap : public TGraphic {
public:
  TBitmap();
  TBitmap(int32_t Width, int32_t Height);
  ~TBitmap() override;
  const std::string &ClassName() const override;
  int32_t Width() const override;
  int32_t Height() const override;
  bool Empty() const override;
  bool Transparent() const override;
  void SetWidth(int32_t W) { SetSize(W, Height()); }
  void SetHeight(int32_t H) { SetSize(Width(), H); }
  // Keeps the old pixels at the top left; the rest becomes white.
  void SetSize(int32_t W, int32_t H);
  TPixelFormat PixelFormat() const { return pf32bit; }
  TCanvas &Canvas();
  void Draw(TCanvas &Canvas, const TRect &R) override;
  void LoadFromStream(TStream &Stream) override;
  void SaveToStream(TStream &Stream) override;
  void Assign(const TGraphic &Source) override;
  const QImage *Pixels() const override;
  QImage &Image(); // direct pixel access (the canvas stays valid)
  void SetImage(const QImage &Image);

private:
  void ReleaseCanvas();
  std::unique_ptr<QImage> FImage;
  std::unique_ptr<TQtCanvas> FCanvas;
  // The BMP bytes it was loaded from, written back unchanged while the pixels are untouched
  // (handing out the canvas or the image counts as touching them).
  std::string FOriginal;
};

// A picture decoded through Qt that keeps its original bytes: SaveToStream writes them back
// unchanged. A picture assigned from another kind is encoded in this class's format when it
// is saved. LoadFromStream reads the rest of the stream.
class TImageGraphic : public TGraphic {
public:
  // FormatName: Qt's format name used for writing ("jpeg", "png", "gif", "ico", "tga"...).
  TImageGraphic(std::string ClassName, std::string FormatName);
  ~TImageGraphic() override;
  const std::string &ClassName() const override { return FClassName; }
  const std::string &FormatName() const { return FFormat; }
  int32_t Width() const override;
  int32_t Height() const override;
  bool Empty() const override;
  bool Transparent() const override;
  void Draw(TCanvas &Canvas, const TRect &R) override;
  void LoadFromStream(TStream &Stream) override;
  void SaveToStream(TStream &Stream) override;
  void Assign(const TGraphic &Source) override;
  const QImage *Pixels() const override;
  const std::string &Data() const { return FData; }

private:
  std::string FClassName, FFormat;
  std::string FData; // original bytes; empty when the picture came from pixels
  std::unique_ptr<QImage> FImage;
};

// The bytes of a format that has no reader here (PSD, PSP, PCX...), kept
// unchanged so that they are written back as read. It draws a framed empty placeholder. Its
// size comes from the header where that is cheap (PSD, placeable WMF, EMF), else 0 x 0.
class TRawGraphic : public TGraphic {
public:
  explicit TRawGraphic(std::string ClassName);
  const std::string &ClassName() const override { return FClassName; }
  int32_t Width() const override { return FWidth; }
  int32_t Height() const override { return FHeight; }
  bool Empty() const override { return FData.empty(); }
  bool Transparent() const override { return true; }
  void Draw(TCanvas &Canvas, const TRect &R) override;
  void LoadFromStream(TStream &Stream) override;
  void SaveToStream(TStream &Stream) override;
  void Assign(const TGraphic &Source) override; // only from a TRawGraphic
  const std::string &Data() const { return FData; }
  virtual void SetData(std::string Data);

private:
  std::string FClassName;
  std::string FData;
  int32_t FWidth = 0, FHeight = 0;
};

// A metafile (WMF, placeable WMF or EMF) kept as its bytes, written back unchanged, and drawn
// by playing its records (platform/gfx/Metafile.h) scaled into the rectangle. Bytes that are
// no metafile, or one that draws nothing, show the empty frame of TRawGraphic.
// Its bitmaps are decoded once and kept while the bytes stay the same; the bitmaps kept by all
// metafile pictures together are at most plat::kMetafileMaxCachedPixels (the pictures drawn
// least recently drop theirs first, to be decoded again when next drawn).
namespace plat {
struct TMetafileImages;
}
class TMetafileGraphic : public TRawGraphic {
public:
  TMetafileGraphic() : TRawGraphic("TMetafile") {}
  ~TMetafileGraphic() override;
  void Draw(TCanvas &Canvas, const TRect &R) override;
  void LoadFromStream(TStream &Stream) override;
  void Assign(const TGraphic &Source) override;
  void SetData(std::string Data) override;
  // The bitmaps decoded so far (null before the first playback, and once dropped).
  const plat::TMetafileImages *Images() const { return FImages.get(); }
  // The pixels of the bitmaps all metafile pictures keep (for tests).
  static int64_t KeptPixels();

private:
  void DropImages();
  std::shared_ptr<plat::TMetafileImages> FImages;
};

// Holds one graphic of any class.
class TPicture {
public:
  TPicture();
  ~TPicture();
  TGraphic *Graphic() const { return FGraphic.get(); }
  void SetGraphic(std::unique_ptr<TGraphic> G) { FGraphic = std::move(G); }
  void Assign(const TPicture &Source); // a copy of Source's graphic (or none)
  int32_t Width() const { return FGraphic ? FGraphic->Width() : 0; }
  int32_t Height() const { return FGraphic ? FGraphic->Height() : 0; }
  bool Empty() const { return !FGraphic || FGraphic->Empty(); }
  // Picks the class by the content (signature); bytes in no known format that a Qt reader
  // still decodes become a TBitmap. Otherwise raises EInvalidGraphic and holds no graphic.
  void LoadFromStream(TStream &Stream);
  // Picks the class by the file extension; unknown extensions raise EInvalidGraphic.
  void LoadFromFile(const std::string &FileName);
  void SaveToStream(TStream &Stream); // nothing when there is no graphic

private:
  std::unique_ptr<TGraphic> FGraphic;
};

// ---- the catalogue of graphic classes ----

struct TGraphicClassInfo {
  std::string ClassName;
  std::vector<std::string> Extensions; // lower case, without the dot
  std::function<std::unique_ptr<TGraphic>()> Create;
};

namespace plat {

// The classes this layer provides are known from the start: TBitmap (bmp, dib), TIcon (ico),
// TJPEGImage (jpg, jpeg, jpe, jfif), TPNGObject and TPngImage (png), TGIFImage (gif),
// TTargaGraphic (tga, vst, icb, vda, win), TTIFFGraphic (tif, tiff), TPPMGraphic (ppm, pgm,
// pbm) decode through Qt; TMetafile (wmf, emf) is a TMetafileGraphic; TPSDGraphic (psd, pdd), TPSPGraphic (psp),
// TEPSGraphic (eps), TPCXGraphic (pcx, pcc, scr), TRLAGraphic (rla, rpf), TSGIGraphic (bw,
// rgb, rgba, sgi), TAutodeskGraphic (cel, pic), TPCDGraphic (pcd) and TCUTGraphic (cut) keep
// their bytes as TRawGraphic. Which of these a document may name is decided by whoever
// registers them for component streaming, not here.
// Registering a name again replaces its entry; names compare ignoring ASCII case.
void RegisterGraphicClass(TGraphicClassInfo Info);
const TGraphicClassInfo *FindGraphicClass(std::string_view ClassName);
const TGraphicClassInfo *FindGraphicClassByExtension(std::string_view Extension); // "png" or ".png"
// The class whose signature starts Header (BMP, JPEG, PNG, GIF, ICO, TIFF, PSD, WMF, EMF,
// PPM...), or null.
const TGraphicClassInfo *FindGraphicClassByContent(std::string_view Header);
// A new empty graphic of the named class; null when the name is unknown.
std::unique_ptr<TGraphic> CreateGraphic(std::string_view ClassName);

// The picture's pixels as a device-independent copy of fewer bits: without a table 24 bits a
// pixel (opaque: the alpha channel is dropped), with one 8 bits a pixel whose colours are the
// nearest entries of the table (at most 256 colours). Null for a picture without pixels.
std::unique_ptr<TBitmap> DeviceIndependentCopy(const TGraphic &Source, const std::vector<TColor> *ColorTable);

} // namespace plat
