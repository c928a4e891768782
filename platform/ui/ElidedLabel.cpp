/*
 * A single-line label that never asks for more width than its layout gives. The constructor makes
 * the width policy Ignored and the height Fixed, and sizeHint asks for one line of the font.
 * paintEvent draws the text cut to the contents width by ShownText. event shows the whole text in
 * a tool tip whenever the drawn text differs from it.
 */
#include "platform/ui/ElidedLabel.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

#include "platform/ui/PlainText.h"

TElidedLabel::TElidedLabel(const QString &Text, QWidget *Parent) : QLabel(Text, Parent) {
  // The Ignored width lets the layout shrink the label to any width. The Fixed height keeps it one
  // line tall.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  setTextFormat(Qt::PlainText);
}

QSize TElidedLabel::sizeHint() const {
  // One line of the font; the width is whatever the layout gives.
  const QMargins m = contentsMargins();
  // Asks for four average characters of width plus the margins.
  return {fontMetrics().averageCharWidth() * 4 + m.left() + m.right(), fontMetrics().height() + m.top() + m.bottom()};
}

QSize TElidedLabel::minimumSizeHint() const { return {0, sizeHint().height()}; }

QString TElidedLabel::ShownText(int Width) const {
  QString line = text();
  // "a\r\nb" is drawn as "a  b", with two blanks.
  line.replace('\n', ' ').replace('\r', ' ');
  // A negative width is clamped to zero, which leaves only what elidedText gives for zero.
  return fontMetrics().elidedText(line, Qt::ElideRight, qMax(0, Width));
}

void TElidedLabel::paintEvent(QPaintEvent *) {
  QPainter p(this);
  const QRect r = contentsRect();
  style()->drawItemText(&p, r, QStyle::visualAlignment(layoutDirection(), alignment()) | Qt::TextSingleLine, palette(),
                        isEnabled(), ShownText(r.width()), foregroundRole());
}

bool TElidedLabel::event(QEvent *Event) {
  // A cut text without a tool tip of its own shows itself whole in one.
  if (Event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
    // A text with a line break differs from what is drawn even when it fits, so it also gets the
    // tool tip.
    if (ShownText(contentsRect().width()) != text()) {
      QToolTip::showText(static_cast<QHelpEvent *>(Event)->globalPos(), PlainToolTip(text()), this);
      return true;
    }
  }
  return QLabel::event(Event);
}
