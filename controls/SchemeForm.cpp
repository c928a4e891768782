// The Qt side of the colour scheme: scheme slots as QColors, and re-colouring the windows after
// the scheme changed.
#include "controls/SchemeForm.h"

#include <QApplication>
#include <QPalette>
#include <QPointer>
#include <QStyle>
#include <QWidget>

#include "platform/gfx/Colors.h"

namespace {
// A function-local static, so the guarded pointer exists from first use; QPointer turns null when
// its widget is destroyed, so SchemeMainForm never returns a dangling window.
QPointer<QWidget> &MainForm() {
  static QPointer<QWidget> Form;
  return Form;
}

// Unpolishing and then polishing makes the style redo its per-widget setup; findChildren is
// recursive, so every descendant is re-polished, not only direct children.
void Repolish(QWidget *W) {
  QStyle *S = W->style();
  S->unpolish(W);
  S->polish(W);
  for (QWidget *Child : W->findChildren<QWidget *>()) {
    Child->style()->unpolish(Child);
    Child->style()->polish(Child);
  }
}
} // namespace

QColor ToQColor(TColor Color) { return plat::TColorToQColor(Color); }
QColor SchemeQColor(TSchemeSlot Slot) { return plat::TColorToQColor(SchemeColor(Slot)); }

void SetSchemeMainForm(QWidget *Form) { MainForm() = Form; }
QWidget *SchemeMainForm() { return MainForm().data(); }

void ApplySchemeToForm(QWidget *Form) {
  if (!Form) return;
  if (IsSystemLook()) {
    // A default-constructed QPalette carries the application palette, which drops any scheme
    // colours set on the form earlier.
    Form->setPalette(QPalette());
  } else {
    QPalette P = Form->palette();
    P.setColor(QPalette::Window, SchemeQColor(scBase));
    P.setColor(QPalette::WindowText, SchemeQColor(scWindowText));
    Form->setPalette(P);
  }
  // Without auto-fill the Window colour set above would not paint the form's background.
  Form->setAutoFillBackground(true);
  if (Form->isVisible() && !Form->isMinimized()) {
    Repolish(Form);
    Form->update();
  }
}

void SetColorScheme(TColor Base) {
  // Builds the scheme first, so ApplySchemeToForm reads the new colours.
  BuildColorScheme(Base);
  ApplySchemeToForm(SchemeMainForm());
}
