#pragma once
// The about box: product and version, memory figures, the maker's web address.
#include <QDialog>

class QLabel;

inline constexpr const char *SMakerWebAddress = "https://www.example.org/fmreader";

class TAboutForm : public QDialog {
  Q_OBJECT
public:
  explicit TAboutForm(QWidget *Parent = nullptr);
  QLabel *TotalMemoryLabel, *AvailableMemoryLabel;
};
