// The document information dialog: the publication's title, author and copyright and the figures
// of the shown note.
#include "app/uEB_NoteInfoForm.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/rdr_utils.h"
#include "controls/SchemeForm.h"
#include "controls/WinMagnetForm.h"

// Below 1024 only the byte count is given, e.g. 512 gives "512 bytes"; 2048 gives FormatByteSize's
// text followed by " (2048 bytes )". A negative size takes the first form ("-5 bytes") rather than
// FormatByteSize's empty text.
QString NoteSizeText(int64_t Size) {
  if (Size >= 1024) return FormatByteSize(Size) + " (" + QString::number(Size) + " bytes )";
  return QString::number(Size) + " bytes";
}

// Builds one read-only value label per row; all of them stay empty until Fill is called.
TEB_NoteInfoForm::TEB_NoteInfoForm(QWidget *Parent) : QDialog(Parent) {
  new TWinMagnet(this);
  setWindowTitle("Document Information");
  // The captions must keep the order of the row enum, since row i gets labels[i] as its caption.
  const char *labels[RowCount] = {"Title of eBook",
                                  "Author",
                                  "Copyright",
                                  "Name of current note",
                                  "Size of current note",
                                  "Number of paragraphs/lines",
                                  "Number of words",
                                  "Number of characters",
                                  "Number of hyperlinks"};
  auto *form = new QFormLayout;
  for (int i = 0; i < RowCount; ++i) {
    FValues[i] = new QLabel(this);
    FValues[i]->setTextFormat(Qt::PlainText); // titles and names as the publication gives them
    FValues[i]->setFrameShape(QFrame::StyledPanel);
    FValues[i]->setMinimumWidth(260);
    // Values can be selected and copied with the mouse but not edited.
    FValues[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(labels[i], FValues[i]);
  }
  auto *close = new QPushButton("&Close", this);
  close->setDefault(true);
  // Close is the only button and ends the dialog with result 1.
  connect(close, &QPushButton::clicked, this, [this] { done(1); });
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(close);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
  ApplySchemeToForm(this);
}

// Overwrites every row, so calling it again for another note replaces all earlier values; the four
// counts are shown as plain numbers.
void TEB_NoteInfoForm::Fill(const QString &Title, const QString &Author, const QString &Copyright,
                            const QString &NoteName, int64_t NoteSize, const TDocumentFigures &Figures) {
  FValues[rTitle]->setText(Title);
  FValues[rAuthor]->setText(Author);
  FValues[rCopyright]->setText(Copyright);
  FValues[rName]->setText(NoteName);
  FValues[rSize]->setText(NoteSizeText(NoteSize));
  FValues[rParagraphs]->setText(QString::number(Figures.Paragraphs));
  FValues[rWords]->setText(QString::number(Figures.Words));
  FValues[rCharacters]->setText(QString::number(Figures.Characters));
  FValues[rHyperlinks]->setText(QString::number(Figures.Hyperlinks));
}

// Row is not checked; it must be one of the row constants below RowCount.
QString TEB_NoteInfoForm::Value(int Row) const { return FValues[Row]->text(); }
