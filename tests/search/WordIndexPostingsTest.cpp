#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "search/WordIndexPostings.h"

namespace {

std::vector<int32_t> Sorted(std::vector<int32_t> V) {
  std::sort(V.begin(), V.end());
  return V;
}

} // namespace

// Word ids of every kind (small ones kept by id, the largest, negative ones and zero kept
// apart) each keep their own summaries; notes added out of order are merged by note.
TEST(WordPostings, EveryKindOfWordIdKeepsItsOwnNotes) {
  const int32_t ids[] = {1, 0, 2, 7, (1 << 20) - 1, 1 << 20, (1 << 20) + 1, INT32_MAX, -1, INT32_MIN, 50000};
  TWordPostings p;
  int32_t k = 0;
  for (int32_t id : ids) {
    ++k;
    // Note 10 + k three times, note 5 + k once after it (out of order), positions k..k+3.
    p.Add(10 + k, id, k + 2);
    p.Add(10 + k, id, k);
    p.Add(5 + k, id, k + 3);
    p.Add(10 + k, id, k + 1);
  }
  EXPECT_EQ(p.OccurrenceCount(), 4 * static_cast<int64_t>(std::size(ids)));
  EXPECT_EQ(Sorted(p.WordIds()), Sorted(std::vector<int32_t>(std::begin(ids), std::end(ids))));
  k = 0;
  for (int32_t id : ids) {
    ++k;
    SCOPED_TRACE(id);
    const auto &notes = p.Notes(id);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].NoteId, 5 + k);
    EXPECT_EQ(notes[0].Count, 1);
    EXPECT_EQ(notes[0].FirstPosition, k + 3);
    EXPECT_EQ(notes[1].NoteId, 10 + k);
    EXPECT_EQ(notes[1].Count, 3);
    EXPECT_EQ(notes[1].FirstPosition, k);
    EXPECT_EQ(notes[1].LastPosition, k + 2);
  }
  for (int32_t missing : {3, 8, (1 << 20) + 2, -2, 49999}) EXPECT_TRUE(p.Notes(missing).empty()) << missing;
  std::vector<int32_t> notes;
  for (int32_t i = 1; i <= static_cast<int32_t>(std::size(ids)); ++i) notes.push_back(5 + i), notes.push_back(10 + i);
  std::sort(notes.begin(), notes.end());
  notes.erase(std::unique(notes.begin(), notes.end()), notes.end());
  EXPECT_EQ(p.NoteIds(), notes);
  p.Clear();
  EXPECT_TRUE(p.WordIds().empty());
  EXPECT_TRUE(p.Notes(1).empty());
  EXPECT_EQ(p.OccurrenceCount(), 0);
}
