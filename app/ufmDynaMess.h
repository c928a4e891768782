#pragma once
// The reader's one message dialog: a coloured headline and picture by the kind of message,
// the word-wrapped text, OK and Help.
#include <QDialog>
#include <QSize>
#include <QString>
#include <functional>
#include <string>

class QLabel;
class QPushButton;
class QScrollArea;

// Modal results.
inline constexpr int mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7;

class TfmDynaMess : public QDialog {
  Q_OBJECT
public:
  explicit TfmDynaMess(QWidget *Parent = nullptr);

  QLabel *LargeLabel, *MessageLabel, *Picture;
  // Holds MessageLabel: scrolls when the text is larger than the screen lets the box grow.
  QScrollArea *MessageArea;
  // The box's size when its text fits (the client area).
  static constexpr QSize DesignSize{393, 216};
  QPushButton *Button2, *MMButton1, *Button3, *MMButton4;
  std::string HelpTopic;
  // The folder of the running executable (the help program lives below it).
  QString ExeDir;

  // Caption, headline, colour and picture of a kind 0 warning, 1 error, 2 information,
  // 3 confirmation; other kinds keep the design values. Only OK stays, at the right.
  // The Help button shows only when the help program is there. The focus starts on OK, and Tab
  // goes between the buttons only. The box fits the text (FitText).
  void Prepare(int Kind, const QString &Text);
  // Keeps the design size when the text fits it; else grows, wider first, within the screen
  // of its parent (the primary screen without one); a text larger still scrolls.
  void FitText();
  // The help program beside the executable ("Help/doHelp.exe"), when it is an executable file.
  bool HelpProgramPresent() const;
  void MMButton4Click();
};

// The window a dialog opened now belongs to: the running modal dialog, else the active window,
// else (nothing is active, as without a window manager) the program's visible main window.
QWidget *DialogParent();
// Puts Dialog's frame at the centre of its parent window's frame (the window a tool window
// belongs to, for a tool window), inside that screen; a dialog without a parent stays where it
// is.
void CentreOnParent(QWidget *Dialog);

// Shows the message modally; the dialog's result (6 for OK, 2 when closed by the window).
int ShowMessageBox(int Kind, const QString &Text, const std::string &HelpTopic = {});

// Tests answer messages without a window: the hook gets each message and gives the result.
using TMessageBoxHook = std::function<int(int Kind, const QString &Text)>;
void SetMessageBoxHook(TMessageBoxHook Hook);
