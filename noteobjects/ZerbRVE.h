#pragma once
// A nested rich-text document shown in a box of its own inside a note. Its document travels
// in the binary property "ZerbRVDocument" as a length-prefixed RVF blob.
#include <functional>
#include <memory>
#include <string>

#include "noteobjects/EmbeddedStreams.h"
#include "richdoc/model/RVItem.h"

class TCustomRVData;

class TZerbRVE : public TControl {
public:
  explicit TZerbRVE(TPersistent *Owner = nullptr);
  ~TZerbRVE() override;
  FM_CLASS_META

  void DefineProperties(TFiler &Filer) override;
  void ReadDocument(TStream &Stream);
  void WriteDocument(TStream &Stream);
  // Prints as its box shows it: the top of its document, laid out for its width, framed.
  // The control's look for printing (null when it has no size).
  std::unique_ptr<TBitmap> Capture() override;

  TEmbeddedDocument &Doc() { return *FDoc; }
  TRVStyle &DocStyle() { return FDoc->Style(); }
  TRVRootData &Document() { return FDoc->Document(); }

  // Set by the main window after loading: the reader shows the document read-only and
  // routes its links to the window's handler.
  bool ReadOnly = false;
  // A link of the shown document was clicked: the document (the nested one on screen) and
  // the link's item.
  std::function<void(TCustomRVData &Document, int32_t ItemNo)> OnJump;

private:
  std::unique_ptr<TEmbeddedDocument> FDoc;
  TMemoryStream FPendingStream; // stays empty
};
