#pragma once
// The page text search: a small window that stays on top and finds text in the shown note.
#include <QDialog>
#include <functional>

class QCheckBox;
class QRect;
class QPoint;
class QLineEdit;
class QPushButton;
class INoteView;

inline constexpr const char *SRegexPrefix = "regex:";
inline constexpr const char *SRegexSyntaxError = "There is an error in the regular expression search syntax.";
inline constexpr const char *SNoResults = "No results were found in this current document.";
inline constexpr const char *SNoMoreResults = "No more results found.";

class TeSearchForm : public QDialog {
  Q_OBJECT
public:
  // Pane: where the shown note is searched (asked for at each search).
  TeSearchForm(QWidget *Parent, std::function<INoteView *()> Pane);
  ~TeSearchForm() override;

  QLineEdit *UserSearch;
  QCheckBox *search_incase, *search_wholewords;
  QPushButton *Button1, *MMButton1, *Button3;
  // Finds made for the current search text.
  int Finds = 0;

  void Button1Click();
  void UserSearchChange();
  // Puts the window at the top right corner inside View, where a page's text seldom begins.
  void PlaceOver(QWidget *View);
  // Moves the window off Hit (global coordinates) when it covers it.
  void KeepClearOf(const QRect &Hit);

protected:
  bool event(QEvent *Event) override;
  bool eventFilter(QObject *Watched, QEvent *Event) override;
  void keyPressEvent(QKeyEvent *Event) override;

private:
  std::function<INoteView *()> FPane;
  // Presses the enabled button whose mnemonic Key (Alt and a letter or digit) is.
  void PressMnemonic(const QKeyEvent &Key);
};

// Where a window with the frame Window goes so that it leaves Hit in view (all in global
// coordinates, Screen the part of the screen windows may use): where it is when it does not
// cover Hit; else above or below Hit (first on the side where most of it is), else beside it,
// the other coordinate kept inside Screen as far as the window fits.
QPoint FindWindowPlace(const QRect &Window, const QRect &Hit, const QRect &Screen);

// The one page text search window, null when none is open.
TeSearchForm *eSearchForm();

// The position of the expression's first match in Sample, -1 when it does not compile;
// MatchLength receives the match's length.
int TestRegexSyntax(int &MatchLength, const QString &Expression, const QString &Sample);
