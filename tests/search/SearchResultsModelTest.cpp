// The results model: the three columns' texts, the static score text, and sorting by header
// clicks with occurrence rows kept in order.
#include <gtest/gtest.h>

#include <QTreeView>

#include "search/SearchResultsModel.h"

namespace {

TSearchResults Sample() {
  TSearchResults r;
  auto note = [](int32_t Id, const char16_t *Title, int32_t Score) {
    TSearchResultNode n;
    n.Data.NoteId = Id;
    n.Data.Title = Title;
    n.Data.Score = Score;
    n.Data.ImageIndex = 3;
    for (int32_t i = 1; i <= Score; ++i) {
      TSearchResultData o = n.Data;
      o.RowKind = srkOccurrence;
      o.Score = 0;
      o.Occurrence = i;
      o.Snippet = u"...snippet " + std::u16string(1, char16_t(u'0' + i)) + u"...";
      n.Occurrences.push_back(o);
    }
    return n;
  };
  r.Rows = {note(1, u"Soil", 1), note(2, u"compost", 3), note(3, u"Herbs", 0)};
  r.Counter = 4;
  return r;
}

QStringList Column(const TSearchResultsModel &M, int Col, const QModelIndex &Parent = {}) {
  QStringList l;
  for (int i = 0; i < M.rowCount(Parent); ++i) l << M.index(i, Col, Parent).data().toString();
  return l;
}

TEST(SearchResultsModel, TextsOfTheColumns) {
  TSearchResultsModel m;
  m.SetResults(Sample());
  EXPECT_EQ(m.headerData(0, Qt::Horizontal).toString(), "Num");
  EXPECT_EQ(m.headerData(1, Qt::Horizontal).toString(), "Name");
  EXPECT_EQ(m.headerData(2, Qt::Horizontal).toString(), "Ranking");
  // Sorted at once by Ranking, descending.
  EXPECT_EQ(Column(m, 0), (QStringList{"1.", "2.", "3."}));
  EXPECT_EQ(Column(m, 1), (QStringList{"compost", "Soil", "Herbs"}));
  EXPECT_EQ(Column(m, 2), (QStringList{"3", "1", "0"}));
  EXPECT_EQ(m.index(0, 1).data(TSearchResultsModel::StaticTextRole).toString(), "(3)");
  const QModelIndex first = m.index(0, 0);
  EXPECT_EQ(Column(m, 0, first), (QStringList{"", "", ""}));
  EXPECT_EQ(Column(m, 1, first), (QStringList{"...snippet 1...", "...snippet 2...", "...snippet 3..."}));
  EXPECT_EQ(Column(m, 2, first), (QStringList{"", "", ""}));
  EXPECT_FALSE(m.index(0, 1, first).data(TSearchResultsModel::StaticTextRole).isValid());
  EXPECT_EQ(m.RowData(m.index(1, 1, first))->Occurrence, 2);
}

TEST(SearchResultsModel, HeaderClicksFlipAndKeepOccurrenceOrder) {
  TSearchResultsModel m;
  m.SetResults(Sample());
  QTreeView view;
  view.setModel(&m);
  // The focused row follows its row through the sort.
  view.setCurrentIndex(m.index(1, 1, m.index(0, 0)));
  struct TStep {
    int Column;
    QStringList Titles;
    int SortColumn;
    bool Descending;
  } steps[] = {
      {2, {"Herbs", "Soil", "compost"}, 2, false}, // same column: flips to ascending
      {1, {"compost", "Herbs", "Soil"}, 1, false}, // Name in the direction last used
      {1, {"Soil", "Herbs", "compost"}, 1, true},
      {0, {"Soil", "Herbs", "compost"}, 1, true}, // Num does nothing
  };
  for (const auto &s : steps) {
    m.HeaderClick(s.Column);
    EXPECT_EQ(Column(m, 1), s.Titles) << s.Column;
    EXPECT_EQ(m.SortColumn(), s.SortColumn);
    EXPECT_EQ(m.SortDescending(), s.Descending);
    const int compost = static_cast<int>(s.Titles.indexOf("compost"));
    EXPECT_EQ(Column(m, 1, m.index(compost, 0)),
              (QStringList{"...snippet 1...", "...snippet 2...", "...snippet 3..."}));
    const TSearchResultData *current = m.RowData(view.currentIndex());
    ASSERT_TRUE(current);
    EXPECT_EQ(current->NoteId, 2);
    EXPECT_EQ(current->Occurrence, 2);
  }
}

TEST(SearchResultsModel, TheFocusedRowOfASecondWordFollowsTheSort) {
  // Rows of a two-word search: the first hit of "cat" and the first hit of "dog" share their
  // number; the focused one (not the last with its number) stays focused through a sort.
  TSearchResults r;
  for (const int32_t id : {1, 2}) {
    TSearchResultNode n;
    n.Data.NoteId = id;
    n.Data.Title = id == 1 ? u"Pets" : u"Zoo";
    n.Data.Score = id == 1 ? 2 : 1;
    const std::pair<const char16_t *, int32_t> hits[] = {{u"cat", 5}, {u"dog", 20}};
    for (int32_t k = 0; k < n.Data.Score; ++k) {
      TSearchResultData o = n.Data;
      o.RowKind = srkOccurrence;
      o.Occurrence = 1;
      o.SearchText = hits[k].first;
      o.Position = hits[k].second;
      n.Occurrences.push_back(o);
    }
    r.Rows.push_back(n);
  }
  TSearchResultsModel m;
  m.SetResults(r);
  QTreeView view;
  view.setModel(&m);
  ASSERT_EQ(Column(m, 1), (QStringList{"Pets", "Zoo"}));
  view.setCurrentIndex(m.index(0, 1, m.index(0, 0)));
  m.HeaderClick(2);
  ASSERT_EQ(Column(m, 1), (QStringList{"Zoo", "Pets"}));
  const TSearchResultData *current = m.RowData(view.currentIndex());
  ASSERT_TRUE(current);
  EXPECT_EQ(current->NoteId, 1);
  EXPECT_EQ(current->SearchText, u"cat");
}

} // namespace
