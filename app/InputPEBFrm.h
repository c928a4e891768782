#pragma once
// The password dialog: masked entry of at most 100 characters, OK and Cancel.
#include <QDialog>
#include <functional>
#include <string>

#include "platform/rtl/Strings.h"

class QLabel;
class QLineEdit;
class QPushButton;

class TInputPEBForm : public QDialog {
  Q_OBJECT
public:
  explicit TInputPEBForm(QWidget *Parent = nullptr);
  QLineEdit *ValueEdit;
  QLabel *PromptLabel;
  QPushButton *OkButton, *CancelButton;

  void SetValue(const QString &Text);
  QString GetValue() const;
};

// Asks with the dialog; true and Value (the entry in the system code page) on OK.
bool AskPassword(AnsiString &Value, const std::string &Caption, const std::string &Prompt, bool Masked);

// Tests answer the dialog without a window: the hook sees the caption and fills Value.
using TAskPasswordHook = std::function<bool(AnsiString &Value, const std::string &Caption, const std::string &Prompt)>;
void SetAskPasswordHook(TAskPasswordHook Hook);
