/*
 * Builds the Search tab's widgets and wires them together. The button and Enter raise
 * SearchRequested directly. Typing rebuilds the word list, raises HighlightChanged and starts a
 * one-second timer, which raises SearchRequested only while instant results are checked. Header
 * clicks go to the model's sort, and the sort indicator is read back from the model. ShowFinished
 * sets the caption and makes the first result current, which fires ResultFocused through the
 * selection model.
 */
#include "search/SearchPanel.h"

#include <QHeaderView>
#include <QVBoxLayout>

#include "platform/ui/ElidedLabel.h"

TSearchPanel::TSearchPanel(QWidget *Parent) : QWidget(Parent) {
  cbAdvSearchFor = new QLineEdit(this);
  btnSearch = new QPushButton("Fin&d", this);
  cbHighlightFound = new QCheckBox("Show Highlights on Page", this);
  cbHighlightFound->setChecked(true);
  // Instant results need the word index; without one the box stays off.
  cbShowInstantResults = new QCheckBox("Show Instant Results", this);
  cbShowInstantResults->setChecked(false);
  cbShowInstantResults->setEnabled(false);
  // Captions and messages here never widen the navigator or the window: long ones are cut.
  Panel5 = new TElidedLabel("Results", this);
  vstSearch = new QTreeView(this);
  // The model is parented to the tree, so it is destroyed with the view.
  Results = new TSearchResultsModel(vstSearch);
  vstSearch->setModel(Results);
  vstSearch->setItemDelegate(new TSearchResultsDelegate(vstSearch));
  vstSearch->setTreePosition(1); // "Name" is the main column
  vstSearch->setEditTriggers(QAbstractItemView::NoEditTriggers);
  QHeaderView *header = vstSearch->header();
  header->setSectionsClickable(true);
  header->setSortIndicatorShown(true);
  // The indicator starts from the model's own column and direction, so the header matches the
  // initial row order.
  header->setSortIndicator(Results->SortColumn(), Results->SortDescending() ? Qt::DescendingOrder : Qt::AscendingOrder);
  header->setStretchLastSection(false);
  // "Num" and "Ranking" keep their widths (at least what their captions need); "Name" takes
  // the rest, so every column stays in view however narrow the navigator is made.
  header->setMinimumSectionSize(30);
  header->resizeSection(0, qMax(30, header->sectionSizeHint(0)));
  header->resizeSection(2, qMax(75, header->sectionSizeHint(2)));
  header->setSectionResizeMode(0, QHeaderView::Fixed);
  header->setSectionResizeMode(1, QHeaderView::Stretch);
  header->setSectionResizeMode(2, QHeaderView::Fixed);
  SearchTimer = new QTimer(this);
  // The timer is not single-shot: SearchTimerTimer stops it, so a later keystroke can start it
  // again.
  SearchTimer->setInterval(1000);

  connect(btnSearch, &QPushButton::clicked, this, &TSearchPanel::SearchRequested);
  connect(cbAdvSearchFor, &QLineEdit::returnPressed, this, &TSearchPanel::SearchRequested);
  connect(cbAdvSearchFor, &QLineEdit::textChanged, this, &TSearchPanel::cbAdvSearchForChange);
  connect(cbHighlightFound, &QCheckBox::clicked, this, &TSearchPanel::HighlightChanged);
  connect(cbShowInstantResults, &QCheckBox::clicked, this, &TSearchPanel::HighlightChanged);
  connect(SearchTimer, &QTimer::timeout, this, &TSearchPanel::SearchTimerTimer);
  // After the sort, the indicator is set from the model rather than from the clicked section,
  // because HeaderClick ignores column 0 and decides the direction itself.
  connect(header, &QHeaderView::sectionClicked, this, [this, header](int Column) {
    Results->HeaderClick(Column);
    header->setSortIndicator(Results->SortColumn(),
                             Results->SortDescending() ? Qt::DescendingOrder : Qt::AscendingOrder);
  });
  connect(vstSearch->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &Current) {
    // When the current index is cleared, Current is invalid and nothing is emitted.
    if (Current.isValid()) emit ResultFocused();
  });

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  auto *row = new QHBoxLayout;
  row->addWidget(cbAdvSearchFor, 1);
  row->addWidget(btnSearch);
  layout->addLayout(row);
  layout->addWidget(cbHighlightFound);
  layout->addWidget(cbShowInstantResults);
  layout->addWidget(Panel5);
  layout->addWidget(vstSearch, 1);
}

const TSearchWords &TSearchPanel::RebuildWords() {
  FWords = BuildSearchWordList(cbAdvSearchFor->text().toStdU16String());
  return FWords;
}

void TSearchPanel::ShowFinished(int32_t Counter, int64_t ElapsedMs) {
  const std::u16string caption = SearchCaption(Counter);
  Panel5->setText(QString::fromStdU16String(caption));
  Panel5->setToolTip(QString::fromStdU16String(SearchHint(caption, ElapsedMs)));
  const QModelIndex first = Results->index(0, 0);
  // With no rows, the selection and the current row are left as they are.
  if (!first.isValid()) return;
  vstSearch->clearSelection();
  // Setting the current index triggers the currentChanged handler above, so ResultFocused is
  // emitted for the first row.
  vstSearch->selectionModel()->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

const TSearchResultData *TSearchPanel::FocusedRow() const { return Results->RowData(vstSearch->currentIndex()); }

void TSearchPanel::cbAdvSearchForChange() {
  RebuildWords();
  emit HighlightChanged();
  // Later keystrokes do not restart the timer: the search fires one interval after the first.
  if (!SearchTimer->isActive()) SearchTimer->start();
}

void TSearchPanel::SearchTimerTimer() {
  SearchTimer->stop();
  // With instant results off, the timer only stops; the highlights were already updated when the
  // text changed.
  if (cbShowInstantResults->isChecked()) emit SearchRequested();
}
