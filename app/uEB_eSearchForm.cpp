// The page text search window: stays on top, checks a regular expression's syntax as it is typed
// and finds the text in the shown note.
#include "app/uEB_eSearchForm.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "app/NoteView.h"
#include "app/ufmDynaMess.h"
#include "controls/SchemeForm.h"
#include "controls/WinMagnetForm.h"
#include "richdoc/view/RVRegex.h"

namespace {
TeSearchForm *gForm = nullptr;
const char *const RegexSample = "\"The quick brown fox jumped\" over the lazy dog.";

// Alt with a letter or a digit: a mnemonic's key.
bool IsMnemonicKey(const QKeyEvent &Key) {
  const int k = Key.key();
  return (Key.modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier &&
         ((k >= Qt::Key_A && k <= Qt::Key_Z) || (k >= Qt::Key_0 && k <= Qt::Key_9));
}
} // namespace

TeSearchForm *eSearchForm() { return gForm; }

QPoint FindWindowPlace(const QRect &Window, const QRect &Hit, const QRect &Screen) {
  // A few pixels of room around the hit, so that its line stays readable.
  const int gap = 8;
  const QRect clear = Hit.adjusted(-gap, -gap, gap, gap);
  if (Hit.isEmpty() || !Window.intersects(clear)) return Window.topLeft();
  const int w = Window.width(), h = Window.height();
  auto inside = [](int V, int Low, int High) { return High < Low ? Low : qBound(Low, V, High); };
  const int x = inside(Window.left(), Screen.left(), Screen.right() + 1 - w);
  const int above = clear.top() - h, below = clear.bottom() + 1;
  const bool aboveFits = above >= Screen.top(), belowFits = below + h <= Screen.bottom() + 1;
  const bool preferAbove = Window.center().y() <= Hit.center().y();
  if (aboveFits && (preferAbove || !belowFits)) return {x, above};
  if (belowFits) return {x, below};
  const int y = inside(Window.top(), Screen.top(), Screen.bottom() + 1 - h);
  const int left = clear.left() - w, right = clear.right() + 1;
  if (right + w <= Screen.right() + 1) return {right, y};
  if (left >= Screen.left()) return {left, y};
  return Window.topLeft();
}

// Checked with the engine the note view searches with, so both agree on what compiles.
int TestRegexSyntax(int &MatchLength, const QString &Expression, const QString &Sample) {
  MatchLength = 0;
  const std::unique_ptr<TRVRegexMatcher> re = CreateRegexMatcher(Expression.toStdU16String(), false);
  if (!re || !re->Valid()) return -1;
  const std::u16string sample = Sample.toStdU16String();
  int32_t start = 0, length = 0;
  if (!re->Find(sample, 0, start, length)) return 0;
  MatchLength = length;
  return start + 1;
}

TeSearchForm::TeSearchForm(QWidget *Parent, std::function<INoteView *()> Pane)
    : QDialog(Parent, Qt::Tool | Qt::WindowStaysOnTopHint), FPane(std::move(Pane)) {
  new TWinMagnet(this);
  gForm = this;
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle("Page Text Search");
  resize(259, 110);
  UserSearch = new QLineEdit(this);
  search_incase = new QCheckBox("Case Sensitive", this);
  search_wholewords = new QCheckBox("Whole Words Only", this);
  search_wholewords->setChecked(true);
  Button1 = new QPushButton("&Find", this);
  MMButton1 = new QPushButton("Find &next", this);
  Button3 = new QPushButton("&Close", this);
  Button1->setEnabled(false);
  MMButton1->setEnabled(false);
  Button1->setAutoDefault(false);
  MMButton1->setAutoDefault(false);
  Button3->setAutoDefault(false);
  connect(Button1, &QPushButton::clicked, this, &TeSearchForm::Button1Click);
  connect(MMButton1, &QPushButton::clicked, this, &TeSearchForm::Button1Click);
  connect(Button3, &QPushButton::clicked, this, &QWidget::close);
  connect(UserSearch, &QLineEdit::textChanged, this, &TeSearchForm::UserSearchChange);
  UserSearch->installEventFilter(this); // its Alt keys are the window's, not letters to type
  auto *grid = new QGridLayout(this);
  grid->addWidget(new QLabel("Text to search for:", this), 0, 0, 1, 3);
  grid->addWidget(UserSearch, 1, 0, 1, 3);
  grid->addWidget(search_incase, 2, 0);
  grid->addWidget(search_wholewords, 2, 1, 1, 2);
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(Button1);
  buttons->addWidget(MMButton1);
  buttons->addWidget(Button3);
  grid->addLayout(buttons, 3, 0, 1, 3);
  ApplySchemeToForm(this);
}

TeSearchForm::~TeSearchForm() {
  if (gForm == this) gForm = nullptr;
}

void TeSearchForm::UserSearchChange() {
  Finds = 0;
  Button1->setEnabled(!UserSearch->text().isEmpty());
  MMButton1->setEnabled(false);
}

void TeSearchForm::Button1Click() {
  QString text = UserSearch->text();
  TFindOptions options;
  options.MatchCase = search_incase->isChecked();
  options.WholeWords = search_wholewords->isChecked();
  // The first find of a search text starts at the document's start, the next ones after the
  // found text.
  options.FromStart = Finds == 0;
  if (text.startsWith(SRegexPrefix)) {
    text.remove(SRegexPrefix);
    int length = 0;
    if (TestRegexSyntax(length, text, RegexSample) < 0) {
      ShowMessageBox(1, SRegexSyntaxError);
      return;
    }
    options.RegExpr = true;
  }
  INoteView *pane = FPane ? FPane() : nullptr;
  if (!pane) return;
  if (pane->FindText(text, options)) {
    ++Finds;
    Button1->setEnabled(true);
    MMButton1->setEnabled(true);
    KeepClearOf(pane->SelectionScreenRect());
    return;
  }
  ShowMessageBox(0, Finds == 0 ? SNoResults : SNoMoreResults);
  Finds = 0;
}

void TeSearchForm::PlaceOver(QWidget *View) {
  if (!View) return;
  const int margin = 16;
  const QRect frame = frameGeometry();
  const QPoint topRight = View->mapToGlobal(QPoint(View->width(), 0));
  QPoint at(topRight.x() - margin - frame.width(), topRight.y() + margin);
  if (QScreen *screen = View->screen()) {
    const QRect s = screen->availableGeometry();
    at.setX(qBound(s.left(), at.x(), qMax(s.left(), s.right() + 1 - frame.width())));
    at.setY(qBound(s.top(), at.y(), qMax(s.top(), s.bottom() + 1 - frame.height())));
  }
  move(at);
}

void TeSearchForm::KeepClearOf(const QRect &Hit) {
  QScreen *s = screen();
  if (Hit.isEmpty() || !s) return;
  const QPoint at = FindWindowPlace(frameGeometry(), Hit, s->availableGeometry());
  if (at != frameGeometry().topLeft()) move(at);
}

bool TeSearchForm::event(QEvent *Event) {
  // The window's Alt keys are its own. As a tool window it shares its main window's shortcuts,
  // whose menus and navigator tabs would take Alt+F, Alt+C and the like; taking the override
  // makes such a key a key press here, where it presses this window's button or nothing.
  if (Event->type() == QEvent::ShortcutOverride && IsMnemonicKey(*static_cast<QKeyEvent *>(Event))) {
    Event->accept();
    return true;
  }
  return QDialog::event(Event);
}

bool TeSearchForm::eventFilter(QObject *Watched, QEvent *Event) {
  if (Watched == UserSearch && Event->type() == QEvent::KeyPress && IsMnemonicKey(*static_cast<QKeyEvent *>(Event))) {
    PressMnemonic(*static_cast<QKeyEvent *>(Event));
    return true;
  }
  return QDialog::eventFilter(Watched, Event);
}

void TeSearchForm::PressMnemonic(const QKeyEvent &Key) {
  const QKeySequence key(QKeyCombination(Qt::AltModifier, static_cast<Qt::Key>(Key.key())));
  for (QAbstractButton *b : findChildren<QAbstractButton *>())
    if (b->isVisible() && b->isEnabled() && QKeySequence::mnemonic(b->text()) == key) {
      b->click();
      return;
    }
}

void TeSearchForm::keyPressEvent(QKeyEvent *Event) {
  if (IsMnemonicKey(*Event)) {
    PressMnemonic(*Event);
    return;
  }
  if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) {
    // Enter searches from the edit; on a focused button it presses that button, elsewhere
    // (the check boxes) it does nothing.
    QWidget *focus = focusWidget();
    if (focus == UserSearch) {
      if (!UserSearch->text().isEmpty()) Button1Click();
    } else if (auto *button = qobject_cast<QPushButton *>(focus); button && button->isEnabled()) {
      button->click();
    }
    return;
  }
  if (Event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QDialog::keyPressEvent(Event);
}
