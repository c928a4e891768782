// The movie bytes as a binary property, and the placeholder drawing.
#include "noteobjects/ZerbFlash.h"

#include "platform/gfx/Canvas.h"
#include "platform/gfx/Graphics.h"
#include "platform/rtl/Strings.h"
#include "platform/vclstream/Filer.h"

TZerbFlashInner::TZerbFlashInner(TPersistent *) {}

TZerbFlashInner::~TZerbFlashInner() { UnloadMovie(); }

const TClassMeta &TZerbFlashInner::StaticClassMeta() {
  static const TClassMeta M = TClassBuilder<TZerbFlashInner>("TZerbFlashInner", TControl::StaticClassMeta()).Build();
  return M;
}

// The base class's properties go first. FlashMovie is written only when the movie holds bytes.
void TZerbFlashInner::DefineProperties(TFiler &Filer) {
  TControl::DefineProperties(Filer);
  Filer.DefineBinaryProperty(
      "FlashMovie", [this](TStream &S) { ReadMovie(S); }, [this](TStream &S) { WriteMovie(S); },
      MovieStream.Size() > 0);
}

// Layout: an int32 count, then that many bytes. The count is checked against what remains before
// anything is read. The old movie is replaced only after the whole payload has been read.
void TZerbFlashInner::ReadMovie(TStream &Stream) {
  if (Stream.Remaining() < 4) throw EReadError("Flash movie data is damaged");
  const int32_t n = Stream.ReadInt32();
  if (n <= 0) return;
  if (n > Stream.Remaining()) throw EReadError("Flash movie data is damaged");
  std::string bytes = Stream.ReadBytes(static_cast<std::size_t>(n));
  MovieStream.Clear();
  MovieStream.WriteBytes(bytes);
}

// The position is rewound before copying so that all Size() bytes follow the count, wherever the
// stream was left.
void TZerbFlashInner::WriteMovie(TStream &Stream) {
  Stream.WriteInt32(static_cast<int32_t>(MovieStream.Size()));
  MovieStream.SetPosition(0);
  Stream.CopyFrom(MovieStream, MovieStream.Size());
}

bool TZerbFlashInner::PlayFromTempFile() { return false; }

// Only the name is cleared.
void TZerbFlashInner::UnloadMovie() { TempFileName.clear(); }

std::u16string TZerbFlashInner::PlaceholderText() const {
  // Rounds up to whole KB: 0 bytes gives 0, 1 byte gives 1, 1024 bytes give 1 and 1025 bytes give
  // 2.
  const int64_t kb = (static_cast<int64_t>(MovieStream.View().size()) + 1023) / 1024;
  return plat::Utf8ToUtf16("Flash movie (" + std::to_string(kb) + " KB) - cannot be played");
}

// The bitmap matches the control's size and is drawn by Paint.
std::unique_ptr<TBitmap> TZerbFlashInner::Capture() {
  if (Width() <= 0 || Height() <= 0) return nullptr;
  auto image = std::make_unique<TBitmap>(Width(), Height());
  Paint(image->Canvas());
  return image;
}

// The box is filled, then framed, then the text is drawn with a clear brush so it has no
// background, inside a 4-pixel inset. The brush is restored to solid afterwards.
void TZerbFlashInner::Paint(TCanvas &Canvas) {
  TRect r{0, 0, Width(), Height()};
  Canvas.Brush() = TBrush{clBtnFace, bsSolid};
  Canvas.FillRect(r);
  Canvas.Brush() = TBrush{clBtnShadow, bsSolid};
  Canvas.FrameRect(r);
  Canvas.Brush().Style = bsClear;
  Canvas.Font().SetColor(clBtnText);
  TRect t = r;
  t.Inflate(-4, -4);
  Canvas.DrawText(PlaceholderText(), t, DT_CENTER | DT_VCENTER | DT_WORDBREAK | DT_NOPREFIX);
  Canvas.Brush().Style = bsSolid;
}
