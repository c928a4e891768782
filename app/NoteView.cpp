// What every note view shares: zoomed text sizes, a body's plain text and its figures.
#include "app/NoteView.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

#include "app/Compress_Zip.h"
#include "app/PublicationSearch.h"
#include "app/rdr_utils.h"
#include "platform/rtl/Strings.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVStyle.h"

int ZoomedFontSize(int Size, int Zoom) {
  const double v = std::max(4.0, static_cast<double>(Size) * Zoom / 100.0);
  return static_cast<int>(std::nearbyint(v)); // the default rounding takes halves to even
}

TDocumentFigures PlainTextFigures(const QString &Text) {
  TDocumentFigures f;
  if (Text.isEmpty()) return f;
  for (const QString &line : Text.split(QRegularExpression("\r\n|\n|\r"))) {
    ++f.Paragraphs;
    f.Characters += static_cast<int>(line.trimmed().size());
    f.Words += CountWords(line);
  }
  return f;
}

QString NoteBodyPlainText(const std::string &Body, TBodyFormat Format, bool *Ok) {
  // Read as the note view and the search read bodies: RTF settings, tag texts as link targets.
  bool ok = true;
  TRVStyle style;
  TRVRootData doc(&style);
  try {
    ok = LoadBodyIntoEditor(doc, Format, Body);
  } catch (const std::exception &) {
    ok = false;
  }
  TMemoryStream text;
  try {
    doc.WritePlainText("", text, 80, false, false, true, false);
  } catch (const std::exception &) {
    ok = false;
  }
  if (Ok) *Ok = ok;
  return QString::fromStdU16String(plat::LEBytesToUtf16(text.View()));
}
