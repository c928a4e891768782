#pragma once
// The Search tab's panel: the search box, "Fin&d", the check boxes "Show Highlights on Page" and
// "Show Instant Results", the results caption and the results tree with its model. The panel
// keeps the search words of the box (what the page highlighting underlines), sorts on a header
// click and runs the search-as-you-type timer; what a search does is the owner's, through the
// signals.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QWidget>

#include "search/SearchResultsModel.h"
#include "search/SearchText.h"

class TSearchPanel : public QWidget {
  Q_OBJECT
public:
  explicit TSearchPanel(QWidget *Parent = nullptr);

  QLineEdit *cbAdvSearchFor;
  QPushButton *btnSearch;
  QCheckBox *cbHighlightFound, *cbShowInstantResults;
  QLabel *Panel5;
  QTreeView *vstSearch;
  TSearchResultsModel *Results;
  QTimer *SearchTimer;

  const TSearchWords &Words() const { return FWords; }
  // The words of the box as they are now (also kept in Words).
  const TSearchWords &RebuildWords();
  // The caption and its hint for a finished search, then the first row selected and focused.
  void ShowFinished(int32_t Counter, int64_t ElapsedMs);
  // The data of the focused row; nullptr when none.
  const TSearchResultData *FocusedRow() const;

  void cbAdvSearchForChange();
  void SearchTimerTimer();

signals:
  // "Fin&d", Enter in the box, or the timer with instant results on.
  void SearchRequested();
  // The underlines must follow: the words or the highlight switch changed.
  void HighlightChanged();
  // A result row became the focused row.
  void ResultFocused();

private:
  TSearchWords FWords;
};
