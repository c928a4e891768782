// The nested document control: its own style sheet and document, streamed as an RVF blob.
#include "noteobjects/ZerbRVE.h"

#include <QImage>

#include "platform/gfx/Graphics.h"
#include "platform/gfx/QtCanvas.h"
#include "platform/vclstream/Filer.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/view/RVLayoutRoot.h"

// The option set fixes how the nested document is written and read back as RVF, and the same set
// applies to both directions, so a blob this control writes is read with the options it was
// written with.
TZerbRVE::TZerbRVE(TPersistent *)
    : FDoc(std::make_unique<TEmbeddedDocument>(
          rvfoSavePicturesBody | rvfoSaveControlsBody | rvfoConvUnknownStylesToZero | rvfoSaveBinary | rvfoSaveBack |
          rvfoLoadBack | rvfoSaveTextStyles | rvfoSaveParaStyles | rvfoSaveLayout | rvfoLoadLayout)) {}

TZerbRVE::~TZerbRVE() = default;

const TClassMeta &TZerbRVE::StaticClassMeta() {
  static const TClassMeta M = TClassBuilder<TZerbRVE>("TZerbRVE", TControl::StaticClassMeta()).Build();
  return M;
}

void TZerbRVE::DefineProperties(TFiler &Filer) {
  TControl::DefineProperties(Filer);
  // The document goes through the embedded document's blob form, the same pair of calls that
  // ReadDocument and WriteDocument give other callers.
  Filer.DefineBinaryProperty(
      "ZerbRVDocument", [this](TStream &S) { ReadDocument(S); }, [this](TStream &S) { WriteDocument(S); }, true);
}

void TZerbRVE::ReadDocument(TStream &Stream) { FDoc->ReadBlob(Stream); }
void TZerbRVE::WriteDocument(TStream &Stream) { FDoc->WriteBlob(Stream); }

std::unique_ptr<TBitmap> TZerbRVE::Capture() {
  if (Width() <= 0 || Height() <= 0) return nullptr;
  auto image = std::make_unique<TBitmap>(Width(), Height());
  // A view of its own over a copy of the document, as the box's viewer loads it.
  TRVStyle style;
  TRVLayoutRootData view(&style, &image->Canvas());
  view.SetOptions(view.GetOptions() | rvoTagsArePChars | rvoClientTextWidth);
  view.Width = Width();
  view.Height = Height();
  view.BackgroundColor = clWindow;
  // Saving and loading again gives the view its own items, so laying them out for the bitmap's
  // canvas leaves the editable document untouched.
  const std::string rvf = FDoc->SaveRvf();
  TReadOnlyMemoryStream in(rvf);
  // clNone marks that the RVF carried no background; when it carries one, that colour replaces
  // clWindow before formatting.
  TColor color = clNone;
  view.LoadRvf(in, color, nullptr, nullptr);
  if (color != clNone) view.BackgroundColor = color;
  view.Format();
  view.PaintBuffered(image->Canvas());
  // The frame is drawn after the document is painted, so text running to the edges cannot cover
  // it; FrameRect takes its colour from the brush.
  TCanvas &c = image->Canvas();
  c.Brush() = TBrush{clBtnShadow, bsSolid};
  c.FrameRect({0, 0, Width(), Height()});
  return image;
}
