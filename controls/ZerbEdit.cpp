// The themed single-line edit: a sunken scheme border, typed value accessors (integer, float,
// date, string), and the selection cleared when the edit loses focus.
#include "controls/ZerbEdit.h"

#include <QLocale>
#include <QPainter>

#include "controls/DrawHelpers.h"
#include "controls/SchemeForm.h"
#include "platform/gfx/QtCanvas.h"

TzerbEdit::TzerbEdit(QWidget *Parent) : QLineEdit(Parent) {
  // The native frame is off, because paintEvent draws the scheme border itself.
  setFrame(false);
  SetBorderStyle(true);
  // The colours are read once here; later scheme changes do not reach an existing edit.
  QPalette P = palette();
  P.setColor(QPalette::Base, SchemeQColor(scWindow));
  P.setColor(QPalette::Text, SchemeQColor(scWindowText));
  setPalette(P);
}

void TzerbEdit::SetTextAlign(TAlignment A) {
  FTextAlign = A;
  setAlignment(A == taRightJustify ? Qt::AlignRight | Qt::AlignVCenter
               : A == taCenter     ? Qt::AlignHCenter | Qt::AlignVCenter
                                   : Qt::AlignLeft | Qt::AlignVCenter);
}

void TzerbEdit::SetBorderStyle(bool Single) {
  FBorder = Single;
  // With a border the text sits 3 pixels in from left and right and 2 from top and bottom; without
  // one, 1 and 0.
  const int M = Single ? 2 : 0;
  setTextMargins(M + 1, M, M + 1, M);
  update();
}

int32_t TzerbEdit::asinteger() const {
  // Leading blanks, a sign, then decimal digits, or '$' and hexadecimal digits.
  QString S = text();
  int I = 0;
  while (I < S.size() && S[I] == u' ') ++I;
  S = S.mid(I);
  bool Ok = false;
  qlonglong V = 0;
  bool Neg = S.startsWith(u'-');
  QString Body = (Neg || S.startsWith(u'+')) ? S.mid(1) : S;
  // Example: "-$1F" leaves the body "$1F", which gives 31 and then -31.
  if (Body.startsWith(u'$')) V = Body.mid(1).toLongLong(&Ok, 16);
  else if (!Body.isEmpty() && Body[0].isDigit()) V = Body.toLongLong(&Ok, 10);
  if (!Ok) return 0;
  if (Neg) V = -V;
  // "3000000000" gives 0. "-2147483648" fits, because the range is checked after negation.
  if (V < INT32_MIN || V > INT32_MAX) return 0;
  return static_cast<int32_t>(V);
}

void TzerbEdit::setAsinteger(int32_t V) {
  // Comparing the parsed value means text "007" stays as it is for setAsinteger(7).
  if (V != asinteger()) setText(QString::number(V));
}

double TzerbEdit::asfloat() const {
  bool Ok = false;
  // The number is parsed in the current locale after trimming, so the decimal separator follows
  // the locale.
  double V = QLocale().toDouble(text().trimmed(), &Ok);
  return Ok ? V : 0.0;
}

void TzerbEdit::setAsfloat(double V) {
  // Fifteen significant digits, so 0.1 shows as "0.1" rather than a long binary expansion.
  if (V != asfloat()) setText(QLocale().toString(V, 'g', 15));
}

// Unparseable text gives a null QDate.
QDate TzerbEdit::asdate() const { return QLocale().toDate(text().trimmed(), QLocale::ShortFormat); }

void TzerbEdit::setAsdate(const QDate &V) {
  if (V != asdate()) setText(QLocale().toString(V, QLocale::ShortFormat));
}

void TzerbEdit::setAsstring(const QString &V) {
  if (V != text()) setText(V);
}

void TzerbEdit::PaintBorder(TCanvas &Canvas, const TRect &R) { DrawSchemeBorder(Canvas, R); }

void TzerbEdit::paintEvent(QPaintEvent *Event) {
  // The border is painted after the base text, on top of the edges.
  QLineEdit::paintEvent(Event);
  if (!FBorder) return;
  QPainter P(this);
  TQtCanvas Canvas(P, TSize{width(), height()}, 96);
  PaintBorder(Canvas, TRect{0, 0, width(), height()});
}

void TzerbEdit::focusOutEvent(QFocusEvent *Event) {
  QLineEdit::focusOutEvent(Event);
  // A read-only edit keeps its selection when focus leaves.
  if (!isReadOnly()) {
    deselect();
    update();
  }
}

void TzerbEdit::enterEvent(QEnterEvent *Event) {
  QLineEdit::enterEvent(Event);
  // These are hooks for subclasses; both do nothing here.
  MouseEntered();
}

void TzerbEdit::leaveEvent(QEvent *Event) {
  QLineEdit::leaveEvent(Event);
  MouseLeft();
}
