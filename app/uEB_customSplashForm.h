#pragma once
// The publication's own splash: its picture fading in under the title, "&Open..." and "&Close".
#include <QDialog>
#include <QImage>
#include <QTimer>
#include <string>

class QLabel;

class TImageView32 : public QWidget {
  Q_OBJECT
public:
  explicit TImageView32(QWidget *Parent = nullptr) : QWidget(Parent) {}
  QImage Image;
  int MasterAlpha = 255;
  QSize sizeHint() const override { return Image.size(); }

protected:
  void paintEvent(QPaintEvent *Event) override;
};

class TcustomSplashForm : public QDialog {
  Q_OBJECT
public:
  explicit TcustomSplashForm(QWidget *Parent = nullptr);
  QLabel *TitlePanel;
  TImageView32 *Picture;
  QTimer Timer1;
  void Timer1Timer();

protected:
  void showEvent(QShowEvent *Event) override;
  void closeEvent(QCloseEvent *Event) override;
};

// Shows the splash modally; 1 for "&Open...", 2 for "&Close" (and when closed otherwise).
int ShowPublicationSplash(QWidget *Owner, const QString &Title, const std::string &Jpeg, bool Fade);

// Tests answer the splash without a window.
void SetPublicationSplashHook(std::function<int(const QString &Title)> Hook);
