#pragma once
// The search results tree on Qt: a two-level model over TSearchResults (note rows with their
// occurrence rows), the three columns "Num", "Name" and "Ranking", the sort by a header click
// and the delegate that draws a note row's score after its name.
#include <QAbstractItemModel>
#include <QIcon>
#include <QStyledItemDelegate>
#include <functional>

#include "search/LinearSearch.h"

class TSearchResultsModel : public QAbstractItemModel {
  Q_OBJECT
public:
  // The text drawn after a note row's name, "(" + Score + ")".
  static constexpr int StaticTextRole = Qt::UserRole + 1;

  explicit TSearchResultsModel(QObject *Parent = nullptr);

  // Takes the rows and sorts them by the current sort column and direction.
  void SetResults(TSearchResults Results);
  void Clear();
  const TSearchResults &Results() const { return FResults; }
  // The row's data; nullptr for an invalid index.
  const TSearchResultData *RowData(const QModelIndex &Index) const;

  int SortColumn() const { return FSortColumn; }
  bool SortDescending() const { return FDescending; }
  // A header click (vstSearchHeaderClick): columns 1 and above only; the same column again
  // flips the direction; then the rows are sorted (stable).
  void HeaderClick(int Column);
  void SortBy(int Column, bool Descending);

  // The picture of a note row's image index (the notes tree's image list).
  std::function<QIcon(int ImageIndex)> Images;

  QModelIndex index(int Row, int Column, const QModelIndex &Parent = {}) const override;
  QModelIndex parent(const QModelIndex &Child) const override;
  int rowCount(const QModelIndex &Parent = {}) const override;
  int columnCount(const QModelIndex &Parent = {}) const override;
  QVariant data(const QModelIndex &Index, int Role = Qt::DisplayRole) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex &Index) const override;

private:
  TSearchResults FResults;
  int FSortColumn = 2;
  bool FDescending = true;
};

// Draws a note row's static text after its name: the highlight text colour on the focused
// row of a focused tree, else navy.
class TSearchResultsDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override;
  QSize sizeHint(const QStyleOptionViewItem &Option, const QModelIndex &Index) const override;
};
