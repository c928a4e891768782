#pragma once
// Document information: the publication's title, author and copyright and figures of the
// shown note.
#include <QDialog>

#include "app/NoteView.h"

class QLabel;

class TEB_NoteInfoForm : public QDialog {
  Q_OBJECT
public:
  explicit TEB_NoteInfoForm(QWidget *Parent = nullptr);
  void Fill(const QString &Title, const QString &Author, const QString &Copyright, const QString &NoteName,
            int64_t NoteSize, const TDocumentFigures &Figures);
  // Text: a plain document's text (one paragraph per line).
  void Fill(const QString &Title, const QString &Author, const QString &Copyright, const QString &NoteName,
            int64_t NoteSize, const QString &Text) {
    Fill(Title, Author, Copyright, NoteName, NoteSize, PlainTextFigures(Text));
  }
  QString Value(int Row) const;

  enum { rTitle, rAuthor, rCopyright, rName, rSize, rParagraphs, rWords, rCharacters, rHyperlinks, RowCount };

private:
  QLabel *FValues[RowCount];
};

// "n bytes" below 1024, else FormatByteSize + " (" + n + " bytes )".
QString NoteSizeText(int64_t Size);
