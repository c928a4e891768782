// The reader's message dialog: headline colour and picture by the kind of message, wrapped text,
// OK and Help, with a hook that lets headless tests answer it.
#include "app/ufmDynaMess.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include "app/ReaderTexts.h"
#include "controls/SchemeForm.h"
#include "controls/WinMagnetForm.h"
#include "platform/ui/Shell.h"

namespace {
TMessageBoxHook gHook;

struct TKindLook {
  const char *Caption, *Headline;
  QColor Color;
  QStyle::StandardPixmap Icon;
};

const TKindLook KindLooks[] = {
    {SWarningCaption, "Warning", QColor(255, 0, 0), QStyle::SP_MessageBoxWarning},
    {SErrorCaptionText, "Error", QColor(255, 128, 0), QStyle::SP_MessageBoxCritical},
    {SInformationCaption, "Information", QColor(47, 175, 29), QStyle::SP_MessageBoxInformation},
    {SConfirmationCaption, "Confirmation", QColor(73, 142, 216), QStyle::SP_MessageBoxQuestion},
};
} // namespace

void SetMessageBoxHook(TMessageBoxHook Hook) { gHook = std::move(Hook); }

TfmDynaMess::TfmDynaMess(QWidget *Parent) : QDialog(Parent) {
  new TWinMagnet(this);
  setWindowTitle(SMessageCaption);
  setFixedSize(DesignSize);
  auto *top = new QWidget(this);
  top->setAutoFillBackground(true);
  QPalette p = top->palette();
  p.setColor(QPalette::Window, Qt::white);
  top->setPalette(p);
  top->setFixedHeight(53);
  Picture = new QLabel(top);
  Picture->hide();
  LargeLabel = new QLabel("Confirmation", top);
  QFont large("Verdana");
  large.setPixelSize(24);
  LargeLabel->setFont(large);
  auto *topRow = new QHBoxLayout(top);
  topRow->setContentsMargins(20, 9, 20, 9);
  topRow->addWidget(Picture);
  topRow->addSpacing(12);
  topRow->addWidget(LargeLabel, 1);

  // The text scrolls only when the box, grown as far as the screen allows, cannot hold it.
  MessageArea = new QScrollArea(this);
  MessageArea->setFrameShape(QFrame::NoFrame);
  MessageArea->setWidgetResizable(true);
  MessageArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  MessageArea->viewport()->setAutoFillBackground(false);
  // The keyboard goes between the buttons only: the area shows no sign of focus.
  MessageArea->setFocusPolicy(Qt::NoFocus);
  MessageLabel = new QLabel;
  // Messages hold names and titles from publications and users: shown as given, never as markup.
  MessageLabel->setTextFormat(Qt::PlainText);
  MessageLabel->setWordWrap(true);
  MessageLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  QFont body = MessageLabel->font();
  body.setPixelSize(13);
  MessageLabel->setFont(body);
  MessageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto *line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);

  Button2 = new QPushButton("&Yes", this);
  MMButton1 = new QPushButton("&No", this);
  Button3 = new QPushButton("&Cancel", this);
  MMButton4 = new QPushButton("&Help", this);
  Button2->setDefault(true);
  connect(Button2, &QPushButton::clicked, this, [this] { done(mrYes); });
  connect(MMButton1, &QPushButton::clicked, this, [this] { done(mrNo); });
  connect(Button3, &QPushButton::clicked, this, [this] { done(mrCancel); });
  connect(MMButton4, &QPushButton::clicked, this, &TfmDynaMess::MMButton4Click);
  // Tab goes from left to right, as the buttons stand.
  setTabOrder(MMButton4, MMButton1);
  setTabOrder(MMButton1, Button3);
  setTabOrder(Button3, Button2);
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(MMButton4);
  buttons->addStretch(1);
  buttons->addWidget(MMButton1);
  buttons->addWidget(Button3);
  buttons->addWidget(Button2);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 8);
  layout->addWidget(top);
  auto *middle = new QHBoxLayout;
  middle->setContentsMargins(28, 7, 24, 0);
  MessageArea->setWidget(MessageLabel);
  MessageLabel->setAutoFillBackground(false);
  middle->addWidget(MessageArea);
  layout->addLayout(middle, 1);
  layout->addWidget(line);
  auto *bottom = new QHBoxLayout;
  bottom->setContentsMargins(12, 0, 12, 0);
  bottom->addLayout(buttons);
  layout->addLayout(bottom);
  ApplySchemeToForm(this);
  // The white top panel keeps its colour whatever the scheme.
  top->setPalette(p);
}

void TfmDynaMess::Prepare(int Kind, const QString &Text) {
  MessageLabel->setText(Text);
  if (Kind >= 0 && Kind < static_cast<int>(std::size(KindLooks))) {
    const TKindLook &k = KindLooks[Kind];
    setWindowTitle(k.Caption);
    LargeLabel->setText(k.Headline);
    QPalette p = LargeLabel->palette();
    p.setColor(QPalette::WindowText, k.Color);
    LargeLabel->setPalette(p);
    Picture->setPixmap(style()->standardIcon(k.Icon).pixmap(32, 32));
    Picture->show();
  } else {
    QPalette p = LargeLabel->palette();
    p.setColor(QPalette::WindowText, QColor(73, 142, 216));
    LargeLabel->setPalette(p);
  }
  MMButton1->hide();
  Button3->hide();
  Button2->setText("&OK");
  // A button that does nothing is not offered.
  MMButton4->setVisible(HelpProgramPresent());
  // The box opens with the focus on OK, so that Space presses it as Enter does.
  Button2->setFocus();
  FitText();
}

void TfmDynaMess::FitText() {
  // The design's size when the text fits it; else wider (up to a comfortable line, or as wide
  // as its longest word), then taller, within the screen; beyond that the text scrolls.
  setFixedSize(DesignSize);
  MessageLabel->setMinimumWidth(0);
  layout()->invalidate();
  layout()->activate();
  const QSize chrome = DesignSize - MessageArea->size();
  const QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
  const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  // Room for the window frame and a margin.
  const int maxW = qMax(DesignSize.width(), avail.width() - 40) - chrome.width();
  const int maxH = qMax(DesignSize.height(), avail.height() - 60) - chrome.height();
  const QFontMetrics fm(MessageLabel->font());
  int widest = 0;
  for (const QString &word : MessageLabel->text().split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
    widest = qMax(widest, fm.horizontalAdvance(word) + 2);
  const int margin =
      2 * MessageLabel->margin() + MessageLabel->contentsMargins().left() + MessageLabel->contentsMargins().right();
  int w = qMin(qMax(MessageArea->width(), widest + margin), maxW);
  const int comfortable = qMin(maxW, qMax(w, 560));
  int h = MessageLabel->heightForWidth(w);
  while (h > MessageArea->height() && w < comfortable) {
    w = qMin(comfortable, w + 40);
    h = MessageLabel->heightForWidth(w);
  }
  const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, MessageArea);
  int areaW = w, areaH = qMax(MessageArea->height(), h);
  if (areaH > maxH) {
    // Scrolls: the bar takes its width beside the text.
    areaH = maxH;
    areaW = qMin(maxW, w + bar);
    w = areaW - bar;
  }
  if (widest + margin > w) areaH = qMin(maxH, areaH + bar); // a word wider than the screen scrolls
  // The label is never narrower than its longest word: a word wider than the screen scrolls
  // sideways.
  MessageLabel->setMinimumWidth(qMin(widest + margin, QWIDGETSIZE_MAX));
  setFixedSize(QSize(areaW, areaH) + chrome);
}

bool TfmDynaMess::HelpProgramPresent() const {
  if (ExeDir.isEmpty()) return false;
  const QFileInfo info(ExeDir + "/Help/doHelp.exe");
  return info.isFile() && info.isExecutable();
}

void TfmDynaMess::MMButton4Click() {
  // Only an executable file is started, with the topic as its one argument.
  if (HelpProgramPresent())
    Shell().StartProgram(ExeDir + "/Help/doHelp.exe",
                         HelpTopic.empty() ? QStringList{} : QStringList{QString::fromStdString(HelpTopic)});
}

QWidget *DialogParent() {
  if (QWidget *w = QApplication::activeModalWidget()) return w;
  if (QWidget *w = QApplication::activeWindow()) return w;
  for (QWidget *w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowType() == Qt::Window) return w;
  return nullptr;
}

void CentreOnParent(QWidget *Dialog) {
  QWidget *parent = Dialog->parentWidget() ? Dialog->parentWidget()->window() : nullptr;
  // A tool window (the page text search) sits at the edge of its window: the dialog is centred
  // on the window it belongs to.
  while (parent && parent->windowType() == Qt::Tool && parent->parentWidget())
    parent = parent->parentWidget()->window();
  if (!parent || !parent->isVisible()) return;
  Dialog->ensurePolished();
  Dialog->adjustSize();
  const QRect over = parent->frameGeometry();
  QRect frame = Dialog->frameGeometry();
  frame.moveCenter(over.center());
  if (QScreen *screen = parent->screen()) {
    const QRect s = screen->availableGeometry();
    frame.moveLeft(qBound(s.left(), frame.left(), qMax(s.left(), s.right() + 1 - frame.width())));
    frame.moveTop(qBound(s.top(), frame.top(), qMax(s.top(), s.bottom() + 1 - frame.height())));
  }
  Dialog->move(frame.topLeft());
}

int ShowMessageBox(int Kind, const QString &Text, const std::string &HelpTopic) {
  if (gHook) return gHook(Kind, Text);
  TfmDynaMess dlg(DialogParent());
  dlg.HelpTopic = HelpTopic;
  dlg.ExeDir = QCoreApplication::applicationDirPath();
  dlg.Prepare(Kind, Text);
  CentreOnParent(&dlg);
  if (Kind >= 0 && Kind <= 3) QApplication::beep();
  const int r = dlg.exec();
  // Closing by the window frame gives Cancel.
  return r == QDialog::Rejected ? mrCancel : r;
}
