/*
 * Presents TSearchResults as a two-level Qt tree, with note rows at the top and their occurrence
 * rows as children. An index's internal id encodes its level: 0 for a note row, and the parent
 * note row + 1 for an occurrence. This lets parent and RowData decode an index without stored
 * pointers. SetResults resets the model and sorts with the current settings. SortBy reorders the
 * rows in place and remaps persistent indexes, so selection and focus follow their rows.
 */
#include "search/SearchResultsModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>

#include "platform/ui/TreeView.h"

namespace {

QString Str(const std::u16string &S) { return QString::fromStdU16String(S); }

} // namespace

TSearchResultsModel::TSearchResultsModel(QObject *Parent) : QAbstractItemModel(Parent) {}

void TSearchResultsModel::SetResults(TSearchResults Results) {
  beginResetModel();
  FResults = std::move(Results);
  SortSearchResults(FResults, FSortColumn, FDescending);
  endResetModel();
}

void TSearchResultsModel::Clear() {
  beginResetModel();
  FResults = {};
  endResetModel();
}

// The internal id chooses the level. Indexes of another model, and any whose row or parent row is
// past the current rows, yield nullptr.
const TSearchResultData *TSearchResultsModel::RowData(const QModelIndex &Index) const {
  if (!Index.isValid() || Index.model() != this) return nullptr;
  const quintptr id = Index.internalId();
  if (id == 0) {
    if (Index.row() >= static_cast<int>(FResults.Rows.size())) return nullptr;
    return &FResults.Rows[static_cast<std::size_t>(Index.row())].Data;
  }
  const std::size_t parent = id - 1;
  if (parent >= FResults.Rows.size()) return nullptr;
  const auto &occ = FResults.Rows[parent].Occurrences;
  if (Index.row() >= static_cast<int>(occ.size())) return nullptr;
  return &occ[static_cast<std::size_t>(Index.row())];
}

void TSearchResultsModel::HeaderClick(int Column) {
  // Only columns 1 to 6 sort, and the view shows columns 0 to 2, so a click on "Num" changes
  // nothing. With column 2 descending, clicking 2 sorts ascending; clicking 1 sorts by column 1,
  // still descending.
  if (Column < 1 || Column > 6) return;
  const bool descending = Column == FSortColumn ? !FDescending : FDescending;
  SortBy(Column, descending);
}

// Follows Qt's layout-change protocol: persistent indexes are captured before the rows move and
// mapped to their rows' new places before layoutChanged.
void TSearchResultsModel::SortBy(int Column, bool Descending) {
  emit layoutAboutToBeChanged();
  const QModelIndexList before = persistentIndexList();
  // Where each persistent row was: (parent row or -1, row, the row's identity).
  struct TKey {
    int ParentRow, Row, Column;
    const TSearchResultData *Data;
  };
  std::vector<TKey> keys;
  // RowData is read before any row moves; after the moves the pointer no longer names the same
  // row, so below it serves only as a null test.
  for (const QModelIndex &i : before)
    keys.push_back({i.parent().isValid() ? i.parent().row() : -1, i.row(), i.column(), RowData(i)});
  // Rows move as values: remember them by their note row's old place and their hit (its
  // number among its word's hits and its position: rows of several words share numbers).
  struct TIdent {
    int32_t NoteId, RowKind, Occurrence, Position;
    std::size_t NoteOrdinal;
  };
  std::vector<TIdent> idents;
  for (const TKey &k : keys) {
    if (!k.Data) {
      idents.push_back({0, -1, 0, 0, 0});
      continue;
    }
    // A note row is identified by its own row and an occurrence by its parent's row; both are the
    // note's place before the sort.
    const std::size_t noteRow = static_cast<std::size_t>(k.ParentRow >= 0 ? k.ParentRow : k.Row);
    idents.push_back({k.Data->NoteId, k.Data->RowKind, k.Data->Occurrence, k.Data->Position, noteRow});
  }
  FSortColumn = Column;
  FDescending = Descending;
  // Sort indexes alongside the rows.
  std::vector<std::pair<TSearchResultNode, std::size_t>> tagged;
  tagged.reserve(FResults.Rows.size());
  // Each node is tagged with its old row so that newRowOf can translate old note rows to new ones:
  // if old row 0 ends up third, newRowOf[0] is 2.
  for (std::size_t i = 0; i < FResults.Rows.size(); ++i) tagged.emplace_back(std::move(FResults.Rows[i]), i);
  // Note rows are reordered only for columns 1 and 2. For columns 3 to 6 they keep their order,
  // while the occurrence loop below still compares by that column.
  if (Column == 1 || Column == 2) {
    std::stable_sort(tagged.begin(), tagged.end(), [Column, Descending](const auto &A, const auto &B) {
      const int32_t c = CompareSearchRows(A.first.Data, B.first.Data, Column);
      // Descending flips the comparison, not the sort itself, so equal rows keep their relative
      // order in either direction.
      return Descending ? c > 0 : c < 0;
    });
  }
  std::vector<int> newRowOf(tagged.size(), 0);
  FResults.Rows.clear();
  for (std::size_t i = 0; i < tagged.size(); ++i) {
    newRowOf[tagged[i].second] = static_cast<int>(i);
    FResults.Rows.push_back(std::move(tagged[i].first));
  }
  // Occurrence rows compare equal under both columns, so the stable sort keeps their order;
  // sorting them anyway keeps the two levels under one rule.
  for (auto &row : FResults.Rows) {
    std::stable_sort(row.Occurrences.begin(), row.Occurrences.end(),
                     [Column, Descending](const TSearchResultData &A, const TSearchResultData &B) {
                       const int32_t c = CompareSearchRows(A, B, Column);
                       return Descending ? c > 0 : c < 0;
                     });
  }
  QModelIndexList after;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const TKey &key = keys[k];
    if (!key.Data) {
      after << QModelIndex();
      continue;
    }
    // An occurrence is found again in its note's sorted list by occurrence number and position;
    // the last match wins, and with no match r stays 0.
    const int noteRow = newRowOf[idents[k].NoteOrdinal];
    if (key.ParentRow < 0) after << index(noteRow, key.Column);
    else {
      const auto &occ = FResults.Rows[static_cast<std::size_t>(noteRow)].Occurrences;
      int r = 0;
      for (std::size_t j = 0; j < occ.size(); ++j)
        if (occ[j].Occurrence == idents[k].Occurrence && occ[j].Position == idents[k].Position) r = static_cast<int>(j);
      after << index(r, key.Column, index(noteRow, 0));
    }
  }
  // Each entry of before has one entry in after, in the same order, as changePersistentIndexList
  // requires.
  changePersistentIndexList(before, after);
  emit layoutChanged();
}

// A child is made only under a note row (id 0) and takes that row + 1 as its id: the third
// occurrence under note row 4 is row 2 with id 5.
QModelIndex TSearchResultsModel::index(int Row, int Column, const QModelIndex &Parent) const {
  if (Row < 0 || Column < 0 || Column >= 3) return {};
  if (!Parent.isValid()) {
    if (Row >= static_cast<int>(FResults.Rows.size())) return {};
    return createIndex(Row, Column, quintptr(0));
  }
  if (Parent.internalId() != 0) return {};
  const std::size_t p = static_cast<std::size_t>(Parent.row());
  if (p >= FResults.Rows.size() || Row >= static_cast<int>(FResults.Rows[p].Occurrences.size())) return {};
  return createIndex(Row, Column, quintptr(p + 1));
}

QModelIndex TSearchResultsModel::parent(const QModelIndex &Child) const {
  if (!Child.isValid() || Child.internalId() == 0) return {};
  return createIndex(static_cast<int>(Child.internalId() - 1), 0, quintptr(0));
}

int TSearchResultsModel::rowCount(const QModelIndex &Parent) const {
  if (!Parent.isValid()) return static_cast<int>(FResults.Rows.size());
  // Only column 0 of a note row has children; occurrence rows and the other columns report none.
  if (Parent.internalId() != 0 || Parent.column() != 0) return 0;
  const std::size_t p = static_cast<std::size_t>(Parent.row());
  return p < FResults.Rows.size() ? static_cast<int>(FResults.Rows[p].Occurrences.size()) : 0;
}

int TSearchResultsModel::columnCount(const QModelIndex &) const { return 3; }

QVariant TSearchResultsModel::data(const QModelIndex &Index, int Role) const {
  const TSearchResultData *d = RowData(Index);
  if (!d) return {};
  const bool noteRow = d->RowKind == srkNote;
  switch (Role) {
  case Qt::DisplayRole:
    switch (Index.column()) {
    // The number is the row's place among its siblings plus one, so it follows the current sort.
    case 0: return noteRow ? QString::number(Index.row() + 1) + "." : QString();
    case 1: return ItemLineText(noteRow ? Str(d->Title) : Str(d->Snippet));
    case 2: return noteRow ? QString::number(d->Score) : QString();
    default: return {};
    }
  case StaticTextRole:
    if (noteRow && Index.column() == 1) return "(" + QString::number(d->Score) + ")";
    return {};
  case Qt::DecorationRole:
    // The icon comes from the Images callback; with no callback, a negative image index or a null
    // icon, no decoration is returned.
    if (noteRow && Index.column() == 1 && Images && d->ImageIndex >= 0) {
      const QIcon icon = Images(d->ImageIndex);
      if (!icon.isNull()) return icon;
    }
    return {};
  case Qt::TextAlignmentRole:
    if (Index.column() == 0) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
  default: return {};
  }
}

QVariant TSearchResultsModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole) return {};
  switch (Section) {
  case 0: return QStringLiteral("Num");
  case 1: return QStringLiteral("Name");
  case 2: return QStringLiteral("Ranking");
  default: return {};
  }
}

Qt::ItemFlags TSearchResultsModel::flags(const QModelIndex &Index) const {
  if (!Index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void TSearchResultsDelegate::paint(QPainter *Painter, const QStyleOptionViewItem &Option,
                                   const QModelIndex &Index) const {
  QStyledItemDelegate::paint(Painter, Option, Index);
  const QString extra = Index.data(TSearchResultsModel::StaticTextRole).toString();
  if (extra.isEmpty()) return;
  QStyleOptionViewItem opt = Option;
  initStyleOption(&opt, Index);
  const QWidget *w = opt.widget;
  QStyle *style = w ? w->style() : QApplication::style();
  const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, w);
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, w) + 1;
  // The extra text starts one space past the end of the item's text, measured from the text
  // rectangle plus the focus-frame margin and one pixel.
  const int x =
      textRect.left() + margin + opt.fontMetrics.horizontalAdvance(opt.text) + opt.fontMetrics.horizontalAdvance(' ');
  if (x >= opt.rect.right()) return;
  const auto *view = qobject_cast<const QAbstractItemView *>(w);
  // A row counts as focused when the view has focus and its current index has the same row and
  // internal id (the same level and parent); the column is not compared.
  const bool focused = view && view->currentIndex().internalId() == Index.internalId() &&
                       view->currentIndex().row() == Index.row() && view->hasFocus();
  Painter->save();
  Painter->setFont(opt.font);
  Painter->setPen(focused ? opt.palette.color(QPalette::HighlightedText) : QColor(0x00, 0x00, 0x80));
  Painter->drawText(QRect(x, opt.rect.top(), opt.rect.right() - x, opt.rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    extra);
  Painter->restore();
}

QSize TSearchResultsDelegate::sizeHint(const QStyleOptionViewItem &Option, const QModelIndex &Index) const {
  QSize s = QStyledItemDelegate::sizeHint(Option, Index);
  const QString extra = Index.data(TSearchResultsModel::StaticTextRole).toString();
  if (!extra.isEmpty()) s.rwidth() += Option.fontMetrics.horizontalAdvance(" " + extra);
  return s;
}
