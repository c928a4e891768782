// The desktop clipboard behind the document's copy (one set of formats per Open .. Close), and
// the RTF writer a copied selection goes through.
#include "richdoc/widget/RVQtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include "platform/gfx/Graphics.h"
#include "platform/gfx/QtCanvas.h"
#include "richdoc/rtf/RVRTFWriter.h"
#include "richdoc/view/CRVFData.h"
#include "richdoc/widget/RichPane.h"

QMimeData &TRVQtClipboard::Data() {
  // The data is created on first use, so formats placed without Open are still gathered.
  if (!FData) FData = std::make_unique<QMimeData>();
  return *FData;
}

// Drops the formats gathered so far and starts an empty set.
void TRVQtClipboard::Clear() { FData = std::make_unique<QMimeData>(); }
void TRVQtClipboard::Open() { Data(); }

void TRVQtClipboard::Close() {
  if (!FData) return;
  // Only a GUI application has a clipboard. The clipboard takes ownership of the released data.
  // Without a GUI application, reset discards the formats.
  if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
    app->clipboard()->setMimeData(FData.release());
  FData.reset();
}

void TRVQtClipboard::SetTextBuf(const std::string &Text) {
  // Unicode text placed in the same copy wins; single-byte text is Latin-1 here.
  if (!Data().hasText()) Data().setText(QString::fromLatin1(Text.data(), static_cast<qsizetype>(Text.size())));
}

void TRVQtClipboard::SetAsHandle(const std::string &Format, const std::string &Bytes) {
  const QByteArray bytes(Bytes.data(), static_cast<qsizetype>(Bytes.size()));
  if (Format == cfUnicodeText) {
    // The bytes are read as UTF-16 code units, two bytes to a character, so an odd last byte is
    // left out. Trailing NUL characters are removed.
    QString s = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
    while (s.endsWith(QChar(0))) s.chop(1);
    Data().setText(s);
  } else if (Format == cfRichTextFormat) {
    // Formats other than these three are ignored.
    Data().setData(mimeRichTextFormat, bytes);
  } else if (Format == cfRichPaneFormat) {
    Data().setData(mimeRichPaneFormat, bytes);
  }
}

void TRVQtClipboard::Assign(const TGraphic &Picture) {
  const int32_t w = Picture.Width(), h = Picture.Height();
  if (w <= 0 || h <= 0) return;
  // The image is filled with white first, so transparent parts of the picture copy as white.
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  {
    // The canvas is scoped so that painting has ended before the image is handed over.
    TQtCanvas canvas(image);
    const_cast<TGraphic &>(Picture).Draw(canvas, Bounds(0, 0, w, h));
  }
  Data().setImageData(image);
}

void RVInstallQtClipboard() {
  static TRVQtClipboard clipboard;
  // A clipboard that was installed earlier stays in place. The static object lives until the
  // process ends.
  if (!plat::Clipboard()) plat::SetClipboard(&clipboard);
}

void RVInstallRtfSelectionWriter() {
  if (GetRtfSelectionWriter()) return;
  SetRtfSelectionWriter([](TCustomRVData &Document, TStream &Stream, TColor Color, const TRVBackground *) {
    // A viewer's documents write their hyperlinks through the viewer's events.
    TRVRtfWriteHooks hooks;
    // Documents whose root is not a viewer's document are written with the default hooks.
    if (auto *viewer = dynamic_cast<TRichPaneRVData *>(Document.GetRootDocument()))
      hooks = viewer->Owner().RtfWriteHooks();
    return SaveRtfToStream(Document, Stream, true, Color, hooks);
  });
}
