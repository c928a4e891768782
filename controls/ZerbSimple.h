#pragma once
// Named subclasses whose look comes from the gray style: label, push button, check box.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

class TzerbLabel : public QLabel {
  Q_OBJECT
public:
  using QLabel::QLabel;
};

class TzerbButton : public QPushButton {
  Q_OBJECT
public:
  using QPushButton::QPushButton;
};

class TzerbCheckBox : public QCheckBox {
  Q_OBJECT
public:
  using QCheckBox::QCheckBox;
};
