#pragma once
// A one-line caption that never asks its layout for more width than it has: text longer than the
// label is drawn cut with an ellipsis (the full text stays the label's text and is its tool tip
// unless one is set). So a long message in a caption never widens a panel, a splitter or the
// window.
#include <QLabel>

class TElidedLabel : public QLabel {
public:
  explicit TElidedLabel(const QString &Text, QWidget *Parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The text as drawn: one line (line breaks as blanks), cut to Width with an ellipsis.
  QString ShownText(int Width) const;

protected:
  void paintEvent(QPaintEvent *Event) override;
  bool event(QEvent *Event) override;
};
