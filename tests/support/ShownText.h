#pragma once
// What a label or a tool tip shows of its text, and whether a picture was drawn: for the tests
// that texts from publications and users show as given, never as markup.
#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolTip>

namespace showntext {

// The characters a label shows: its text, or the text of the document it makes of a text it
// takes for markup.
inline QString Shown(const QLabel *Label) {
  const QString text = Label->text();
  const Qt::TextFormat format = Label->textFormat();
  if (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(text))) return text;
  QTextDocument doc;
  if (format == Qt::MarkdownText) doc.setMarkdown(text);
  else doc.setHtml(text);
  return doc.toPlainText();
}

// The tool tip Widget shows when the pointer rests on it at its centre: the tip's label, or
// null when none shows.
inline QLabel *ShowToolTip(QWidget *Widget) {
  QToolTip::hideText();
  const QPoint at = Widget->rect().center();
  QHelpEvent event(QEvent::ToolTip, at, Widget->mapToGlobal(at));
  QApplication::sendEvent(Widget, &event);
  for (QWidget *w : QApplication::topLevelWidgets())
    if (w->inherits("QTipLabel") && w->isVisible()) return static_cast<QLabel *>(w);
  return nullptr;
}

// A picture file of one colour that no widget draws by itself: an <img> of a text shown as
// markup would load it.
struct TPictureFile {
  static constexpr QRgb Colour = 0xffff00ff;
  QTemporaryDir Dir;
  QString Path;
  TPictureFile() {
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Colour);
    Path = Dir.filePath("picture.png");
    image.save(Path);
  }
  static bool DrawnIn(const QPixmap &Grab) {
    const QImage image = Grab.toImage().convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixel(x, y) == Colour) return true;
    return false;
  }
};

// Texts that Qt would take for markup, or whose entities it would replace: each must show as
// it stands.
inline QStringList MarkupTexts(const QString &Picture) {
  return {"<b>Nope</b> <i>x</i>", "<img src=\"" + Picture + "\"> x", "Salt &amp; pepper", "1 &lt; 2 & 3 > 2",
          "<p align=center>Garden</p>\nline two"};
}

} // namespace showntext
