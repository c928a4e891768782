/*
 * Turns a note body into plain text and shows it in a read-only plain-text editor.
 * NoteBodyPlainText decompresses a chunked body, reads it as RTF or RVF into a rich document, then
 * writes that document out as plain text. TPlainTextPane::LoadBody puts the text in the editor and
 * reports whether the read succeeded. Search and selection go straight to the Qt editor.
 */
#include "app/RichPane.h"

#include "app/Compress_Zip.h"
#include "platform/rtl/Strings.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVStyle.h"

QString NoteBodyPlainText(const std::string &Body, TBodyFormat Format, bool *Ok) {
  bool ok = true;
  std::string bytes = Body;
  // Only the chunked format is decompressed first; the other formats are read as given.
  if (Format == bfChunkedRvf) {
    TReadOnlyMemoryStream src(Body);
    TMemoryStream dest;
    DecompressNoteStream(&src, dest);
    bytes = dest.ToString();
  }
  TRVStyle style;
  TRVRootData doc(&style);
  try {
    TReadOnlyMemoryStream s(bytes);
    if (Format == bfRtf) ok = doc.ImportRtf(s) == 0;
    else {
      TColor color = clNone;
      ok = doc.LoadRvf(s, color, nullptr, nullptr);
    }
  } catch (const std::exception &) {
    ok = false;
  }
  // The text is written even after a failed read, so whatever was read still shows.
  TMemoryStream text;
  try {
    doc.WritePlainText("", text, 80, false, false, true, false);
  } catch (const std::exception &) {
    ok = false;
  }
  if (Ok) *Ok = ok;
  return QString::fromStdU16String(plat::LEBytesToUtf16(text.View()));
}

TPlainTextPane::TPlainTextPane(QWidget *Parent) : FEdit(new QPlainTextEdit(Parent)) {
  FEdit->setReadOnly(true);
  FEdit->setFrameShape(QFrame::NoFrame);
  FEdit->setContextMenuPolicy(Qt::NoContextMenu);
}

void TPlainTextPane::ClearDocument() { FEdit->clear(); }

bool TPlainTextPane::LoadBody(const std::string &Body, TBodyFormat Format) {
  bool ok = false;
  FEdit->setPlainText(NoteBodyPlainText(Body, Format, &ok));
  return ok;
}

void TPlainTextPane::SetSelectionAllowed(bool Allowed) {
  FSelectionAllowed = Allowed;
  FEdit->setTextInteractionFlags(Allowed ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                         : Qt::NoTextInteraction);
}

bool TPlainTextPane::FindText(const QString &Text, bool MatchCase, bool WholeWords, bool FromStart) {
  // Without FromStart, find continues from the current cursor, which is just past the selection.
  if (FromStart) FEdit->moveCursor(QTextCursor::Start);
  QTextDocument::FindFlags flags;
  if (MatchCase) flags |= QTextDocument::FindCaseSensitively;
  if (WholeWords) flags |= QTextDocument::FindWholeWords;
  return FEdit->find(Text, flags);
}
