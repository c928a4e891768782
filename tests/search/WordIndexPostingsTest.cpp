#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <memory>
#include <utility>
#include <vector>

#include "search/WordIndexPostings.h"

namespace {

std::vector<int32_t> Sorted(std::vector<int32_t> V) {
  std::sort(V.begin(), V.end());
  return V;
}

// Both postings hold the same note summaries for Word, in the same order.
void ExpectSameNotes(TWordPostings &A, TWordPostings &B, int32_t Word) {
  SCOPED_TRACE(Word);
  const auto &a = A.Notes(Word), &b = B.Notes(Word);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].NoteId, b[i].NoteId);
    EXPECT_EQ(a[i].Count, b[i].Count);
    EXPECT_EQ(a[i].FirstPosition, b[i].FirstPosition);
    EXPECT_EQ(a[i].LastPosition, b[i].LastPosition);
  }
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

// Lists reserved at their number of notes are made once at that size and hold what lists grown
// one note at a time hold, whatever the order of the notes and for words not reserved.
TEST(WordPostings, ReservedListsHoldWhatGrownListsHold) {
  struct TOccurrence {
    int32_t Note, Word, Position;
  };
  std::vector<TOccurrence> rows;
  for (int32_t note = 1; note <= 60; ++note)
    for (int32_t k = 0; k < 40; ++k) rows.push_back({note, 1 + (note * 7 + k * 13) % 50, k + 1});
  rows.push_back({3, 7, 99});      // a note again after later ones
  rows.push_back({5, 2000000, 4}); // a word above the reserved ones
  std::vector<int32_t> notesOf(51, 0), last(51, 0);
  for (const TOccurrence &o : rows)
    if (o.Word < 51 && last[static_cast<std::size_t>(o.Word)] != o.Note)
      last[static_cast<std::size_t>(o.Word)] = o.Note, ++notesOf[static_cast<std::size_t>(o.Word)];
  TWordPostings grown, reserved;
  reserved.Reserve(notesOf);
  for (const TOccurrence &o : rows) {
    grown.Add(o.Note, o.Word, o.Position);
    reserved.Add(o.Note, o.Word, o.Position);
  }
  for (int32_t w : {1, 2, 7, 25, 50, 2000000}) ExpectSameNotes(grown, reserved, w);
  for (int32_t w = 1; w <= 50; ++w)
    EXPECT_EQ(reserved.Notes(w).capacity(), static_cast<std::size_t>(notesOf[static_cast<std::size_t>(w)])) << w;
  EXPECT_EQ(grown.OccurrenceCount(), reserved.OccurrenceCount());
  EXPECT_EQ(grown.NoteIds(), reserved.NoteIds());
}

// Lists reserved while empty take their room from one block; a list that outgrows it moves to
// the heap and keeps its notes; copies and moves of the postings answer alike, and the block
// lives while a list made in it does.
TEST(WordPostings, ReservedListsShareOneBlockAndOutgrowIt) {
  std::vector<int32_t> notesOf = {0, 2, 0, 3, 1};
  TWordPostings p;
  p.Add(1, 4, 9); // word 4 has a list before the reserve: it grows on the heap
  p.Reserve(notesOf);
  p.Add(10, 3, 1);
  p.Add(20, 1, 7);
  std::shared_ptr<TWordPostingsRoom> room = p.Notes(1).get_allocator().Room();
  ASSERT_NE(room, nullptr);
  EXPECT_EQ(p.Notes(3).get_allocator().Room(), room);
  EXPECT_EQ(p.Notes(4).get_allocator().Room(), nullptr);
  EXPECT_TRUE(room->Holds(p.Notes(1).data()));
  EXPECT_TRUE(room->Holds(p.Notes(3).data()));
  EXPECT_FALSE(room->Holds(p.Notes(4).data()));
  for (int32_t note = 2; note <= 5; ++note) p.Add(note * 10, 3, note); // two notes more than reserved
  p.Add(10, 1, 8);                                                     // out of order: merged by Finish
  p.Add(10, 1, 2);
  const auto summary = [](TWordPostings &P, int32_t W) {
    std::vector<std::array<int32_t, 4>> out;
    for (const TWordNoteSummary &s : P.Notes(W)) out.push_back({s.NoteId, s.Count, s.FirstPosition, s.LastPosition});
    return out;
  };
  using TRows = std::vector<std::array<int32_t, 4>>;
  EXPECT_FALSE(room->Holds(p.Notes(3).data())); // grown onto the heap
  const std::pair<int32_t, TRows> expected[] = {
      {3, {{10, 1, 1, 1}, {20, 1, 2, 2}, {30, 1, 3, 3}, {40, 1, 4, 4}, {50, 1, 5, 5}}},
      {1, {{10, 2, 2, 8}, {20, 1, 7, 7}}},
      {4, {{1, 1, 9, 9}}}};
  for (const auto &[w, rows] : expected) EXPECT_EQ(summary(p, w), rows) << w;
  TWordPostings copy = p;
  TWordPostings moved = std::move(p);
  p = TWordPostings();
  for (const auto &[w, rows] : expected) {
    EXPECT_EQ(summary(copy, w), rows) << w;
    EXPECT_EQ(summary(moved, w), rows) << w;
  }
  EXPECT_TRUE(p.Notes(1).empty());
  std::weak_ptr<TWordPostingsRoom> block = room;
  room.reset();
  EXPECT_FALSE(block.expired()); // word 1's list is still in it
  copy.Clear();
  moved.Clear();
  EXPECT_TRUE(block.expired());
}

// A load's two passes (count, then fill in place) add what Add adds for each occurrence in turn:
// notes in order and out of order, a word back in a note after others, words above the ids kept
// by id, a word whose list was made before; and when the fill sees other occurrences than the
// count (more notes, fewer, other words), still what Add adds for the filled ones.
TEST(WordPostings, ALoadsTwoPassesAddWhatAddAdds) {
  struct TOcc {
    int32_t Note, Word, Position;
  };
  using TSeq = std::vector<TOcc>;
  const int32_t big = (1 << 20) + 3;
  const TSeq inOrder = {{1, 1, 1}, {1, 2, 2}, {1, 1, 3}, {2, 2, 1}, {2, 3, 2}, {3, 1, 4}, {3, 1, 1}};
  const TSeq outOfOrder = {{5, 1, 1}, {2, 1, 2}, {5, 2, 3}, {2, 1, 9}, {5, 1, 4}, {1, 3, 1}, {4, 3, 2}, {1, 3, 7}};
  const TSeq mixed = {{3, 7, 1}, {3, big, 2}, {1, big, 5}, {3, 0, 4}, {2, 7, 3}, {2, 7, 1}, {9, -4, 1}};
  struct TCase {
    const char *Name;
    TSeq Counted, Filled;
    bool ListBefore; // word 1 has a list before the load
  };
  const TCase cases[] = {
      {"in order", inOrder, inOrder, false},
      {"out of order", outOfOrder, outOfOrder, false},
      {"ids of every kind", mixed, mixed, false},
      {"a list made before", inOrder, inOrder, true},
      {"more notes filled than counted", inOrder, outOfOrder, false},
      {"fewer notes filled than counted", outOfOrder, inOrder, false},
      {"other words filled", mixed, inOrder, true},
      {"nothing filled", inOrder, {}, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TWordPostings added, loaded;
    if (c.ListBefore) added.Add(8, 1, 3), loaded.Add(8, 1, 3);
    for (const TOcc &o : c.Filled) added.Add(o.Note, o.Word, o.Position);
    TWordPostings::TLoader loader(loaded);
    for (const TOcc &o : c.Counted) loader.Count(o.Note, o.Word);
    loader.StartFill();
    for (const TOcc &o : c.Filled) loader.Fill(o.Note, o.Word, o.Position);
    loader.End();
    EXPECT_EQ(loaded.OccurrenceCount(), added.OccurrenceCount());
    EXPECT_EQ(Sorted(loaded.WordIds()), Sorted(added.WordIds()));
    EXPECT_EQ(loaded.NoteIds(), added.NoteIds());
    for (int32_t w : {-4, 0, 1, 2, 3, 7, big, 5}) ExpectSameNotes(added, loaded, w);
    EXPECT_EQ(loaded.Groups({1, 3}), added.Groups({1, 3}));
  }
}
