// The publication's own splash: its picture fading in under the title, with "&Open..." and
// "&Close", and a hook that lets headless tests answer it.
#include "app/uEB_customSplashForm.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <functional>

#include "app/rdr_utils.h"
#include "app/uEB_AboutUnit.h"
#include "controls/SchemeForm.h"
#include "controls/WinMagnetForm.h"

namespace {
// When set, ShowPublicationSplash returns this function's answer for the title and builds no
// window at all.
std::function<int(const QString &)> gHook;

// Any mouse release on such a label opens the maker's address, whatever the button; both small
// labels use it, so the note line and the address lead to the same place.
class TLinkLabel : public QLabel {
public:
  using QLabel::QLabel;

protected:
  void mouseReleaseEvent(QMouseEvent *) override { OpenLink(SMakerWebAddress); }
};
} // namespace

// Passing an empty function brings back the real dialog.
void SetPublicationSplashHook(std::function<int(const QString &)> Hook) { gHook = std::move(Hook); }

void TImageView32::paintEvent(QPaintEvent *) {
  QPainter p(this);
  // MasterAlpha runs from 0 (invisible) to 255 (opaque); 128 paints the picture at about half
  // strength.
  p.setOpacity(MasterAlpha / 255.0);
  p.drawImage(QPoint(0, 0), Image);
}

TcustomSplashForm::TcustomSplashForm(QWidget *Parent) : QDialog(Parent) {
  new TWinMagnet(this);
  TitlePanel = new QLabel(this);
  TitlePanel->setTextFormat(Qt::PlainText); // the publication's title as given
  TitlePanel->setAlignment(Qt::AlignCenter);
  QFont f = TitlePanel->font();
  f.setBold(true);
  TitlePanel->setFont(f);
  Picture = new TImageView32(this);
  auto *label1 = new TLinkLabel("Made with the note-taking program", this);
  auto *label2 = new TLinkLabel(SMakerWebAddress, this);
  for (QLabel *l : {static_cast<QLabel *>(label1), static_cast<QLabel *>(label2)}) {
    QFont s = l->font();
    s.setPointSize(7);
    l->setFont(s);
    l->setCursor(Qt::PointingHandCursor);
  }
  auto *open = new QPushButton("&Open...", this);
  auto *close = new QPushButton("&Close", this);
  // Open is the default button, so Enter chooses it.
  open->setDefault(true);
  connect(open, &QPushButton::clicked, this, [this] { done(1); });
  connect(close, &QPushButton::clicked, this, [this] { done(2); });
  auto *labels = new QVBoxLayout;
  labels->addWidget(label1);
  labels->addWidget(label2);
  auto *bottom = new QHBoxLayout;
  bottom->addLayout(labels, 1);
  bottom->addWidget(open);
  bottom->addWidget(close);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(TitlePanel);
  layout->addWidget(Picture, 1, Qt::AlignCenter);
  layout->addLayout(bottom);
  // Ticks every 50 ms while the splash is shown.
  Timer1.setInterval(50);
  connect(&Timer1, &QTimer::timeout, this, &TcustomSplashForm::Timer1Timer);
  ApplySchemeToForm(this);
}

// Each tick adds 10 and snaps to 255 once past 239: from 0, tick 24 gives 240, which becomes 255,
// about 1.2 s after showing. Later ticks keep it at 255 and only repaint.
void TcustomSplashForm::Timer1Timer() {
  Picture->MasterAlpha += 10;
  if (Picture->MasterAlpha > 239) Picture->MasterAlpha = 255;
  Picture->update();
}

void TcustomSplashForm::showEvent(QShowEvent *Event) {
  QDialog::showEvent(Event);
  // Only a picture wider than 300 and taller than 150 fixes the picture widget's size and
  // recentres the dialog; a smaller one keeps the size the layout gives it.
  if (Picture->Image.width() > 300 && Picture->Image.height() > 150) {
    Picture->setFixedSize(Picture->Image.size());
    adjustSize();
    // The screen's centre less the dialog's own centre gives the top-left corner that centres the
    // dialog on the available area.
    if (QScreen *s = screen()) move(s->availableGeometry().center() - rect().center());
  }
  Timer1.start();
}

void TcustomSplashForm::closeEvent(QCloseEvent *Event) {
  Timer1.stop();
  QDialog::closeEvent(Event);
}

// The image bytes are decoded by content, then turned into premultiplied ARGB, the form paintEvent
// draws with opacity. If decoding fails the image stays null and the picture area paints nothing.
int ShowPublicationSplash(QWidget *Owner, const QString &Title, const std::string &Jpeg, bool Fade) {
  if (gHook) return gHook(Title);
  TcustomSplashForm splash(Owner);
  splash.TitlePanel->setText(Title);
  splash.Picture->Image.loadFromData(reinterpret_cast<const uchar *>(Jpeg.data()), static_cast<int>(Jpeg.size()));
  splash.Picture->Image = splash.Picture->Image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  splash.Picture->MasterAlpha = Fade ? 0 : 255;
  const int r = splash.exec();
  // Any result but 1 counts as Close: the Close button (2), and Escape or closing the window (0).
  return r == 1 ? 1 : 2;
}
