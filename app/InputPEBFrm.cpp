// The masked password dialog, with a hook that lets headless tests answer it.
#include "app/InputPEBFrm.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/PasswordScrambler.h"
#include "app/ReaderTexts.h"
#include "app/ufmDynaMess.h"
#include "controls/SchemeForm.h"
#include "controls/WinMagnetForm.h"
#include "platform/rtl/CodePage.h"

namespace {
// Empty until SetAskPasswordHook sets it. While it holds a function, AskPassword hands every
// request to it and builds no dialog.
TAskPasswordHook gHook;
}

// Passing an empty function brings the real dialog back, because AskPassword tests the hook for
// emptiness.
void SetAskPasswordHook(TAskPasswordHook Hook) { gHook = std::move(Hook); }

TInputPEBForm::TInputPEBForm(QWidget *Parent) : QDialog(Parent) {
  new TWinMagnet(this);
  setWindowTitle(SEnterPasswordCaption);
  setFixedSize(379, 224);
  setFont(QFont("Verdana", 8));
  auto *picture = new QLabel(this);
  picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(48, 48));
  auto *explanation = new QLabel(SPasswordExplanation, this);
  explanation->setWordWrap(true);
  auto *label = new QLabel(SPasswordLabel, this);
  ValueEdit = new QLineEdit(this);
  // The limit counts UTF-16 units of the QString. It applies before the text is converted to the
  // code page.
  ValueEdit->setMaxLength(100);
  label->setBuddy(ValueEdit);
  PromptLabel = new QLabel(this);
  PromptLabel->hide();
  OkButton = new QPushButton("&OK", this);
  CancelButton = new QPushButton("&Cancel", this);
  OkButton->setDefault(true);
  // AskPassword counts only result 1 as OK. Cancel's 2, and the 0 that Escape or closing the
  // window gives, all leave Value as it was.
  connect(OkButton, &QPushButton::clicked, this, [this] { done(1); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { done(2); });

  auto *text = new QVBoxLayout;
  text->addWidget(explanation);
  text->addSpacing(10);
  text->addWidget(label);
  text->addWidget(ValueEdit);
  text->addWidget(PromptLabel);
  text->addStretch(1);
  auto *top = new QHBoxLayout;
  top->addWidget(picture, 0, Qt::AlignTop);
  top->addLayout(text, 1);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(OkButton);
  buttons->addWidget(CancelButton);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addLayout(buttons);
  ApplySchemeToForm(this);
}

void TInputPEBForm::SetValue(const QString &Text) { ValueEdit->setText(Text); }
QString TInputPEBForm::GetValue() const { return ValueEdit->text(); }

bool AskPassword(AnsiString &Value, const std::string &Caption, const std::string &Prompt, bool Masked) {
  // The hook receives no Masked flag. Its return value is the answer, and Value holds whatever the
  // hook left in it.
  if (gHook) return gHook(Value, Caption, Prompt);
  TInputPEBForm dlg(DialogParent());
  dlg.setWindowTitle(QString::fromStdString(Caption));
  dlg.PromptLabel->setText(QString::fromStdString(Prompt));
  // The dialog opens filled with the current Value, converted from the system code page.
  dlg.SetValue(QString::fromStdU16String(plat::CodePageToUnicode(plat::SystemCodePage(), Value)));
  if (Masked) dlg.ValueEdit->setEchoMode(QLineEdit::Password);
  CentreOnParent(&dlg);
  const bool ok = dlg.exec() == 1;
  // Value changes only on OK. The entry is converted back to the system code page.
  if (ok) Value = plat::UnicodeToCodePage(plat::SystemCodePage(), dlg.GetValue().toStdU16String());
  // The typed text is cleared from the edit before the dialog goes out of scope.
  dlg.ValueEdit->clear();
  return ok;
}
