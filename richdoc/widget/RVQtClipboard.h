#pragma once
// The desktop clipboard behind the document's copy: one set of formats per Open .. Close.
#include <QMimeData>
#include <memory>

#include "platform/gfx/Clipboard.h"

class TRVQtClipboard : public TClipboard {
public:
  void Clear() override;
  void Open() override;
  void Close() override;
  void SetTextBuf(const std::string &Text) override;
  void SetAsHandle(const std::string &Format, const std::string &Bytes) override;
  void Assign(const TGraphic &Picture) override;
  // The formats placed since Open, taken instead of going to the system clipboard (a drag).
  std::unique_ptr<QMimeData> TakeData() { return std::move(FData); }

private:
  std::unique_ptr<QMimeData> FData;
  QMimeData &Data();
};

// Installs the desktop clipboard once (when none is installed yet).
void RVInstallQtClipboard();

// Installs the RTF writer as the writer of copied selections once (when none is installed).
void RVInstallRtfSelectionWriter();
