// The nested document control: its own style sheet and document, streamed as an RVF blob.
#include "noteobjects/ZerbRVE.h"

#include "platform/vclstream/Filer.h"
#include "richdoc/model/CRVData.h"

TZerbRVE::TZerbRVE(TPersistent *)
    : FDoc(std::make_unique<TEmbeddedDocument>(rvfoSavePicturesBody | rvfoSaveControlsBody |
                                                rvfoConvUnknownStylesToZero | rvfoSaveBinary | rvfoSaveBack |
                                                rvfoLoadBack | rvfoSaveTextStyles | rvfoSaveParaStyles |
                                                rvfoSaveLayout | rvfoLoadLayout)) {}

TZerbRVE::~TZerbRVE() = default;

const TClassMeta &TZerbRVE::StaticClassMeta() {
  static const TClassMeta M = TClassBuilder<TZerbRVE>("TZerbRVE", TControl::StaticClassMeta()).Build();
  return M;
}

void TZerbRVE::DefineProperties(TFiler &Filer) {
  TControl::DefineProperties(Filer);
  Filer.DefineBinaryProperty(
      "ZerbRVDocument", [this](TStream &S) { ReadDocument(S); }, [this](TStream &S) { WriteDocument(S); }, true);
}

void TZerbRVE::ReadDocument(TStream &Stream) { FDoc->ReadBlob(Stream); }
void TZerbRVE::WriteDocument(TStream &Stream) { FDoc->WriteBlob(Stream); }
