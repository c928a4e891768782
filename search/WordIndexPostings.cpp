/*
 * Keeps, per word, a list of per-note summaries (count, first and last position), held in a vector
 * by id below DenseIds and in a hash map above it. Occurrences come in through Add and AddOfWord,
 * or through the two passes of TLoader (Count, StartFill, Fill, End). A list that receives a note
 * after a higher one is marked dirty, then sorted and merged by Finish or on its first read
 * through Notes. Reserve and StartFill carve the lists that are still empty from one shared
 * TWordPostingsRoom and close it afterwards, so any later growth comes from the heap. Groups
 * intersects the sorted lists to give one phrase row per shared note.
 */
#include "search/WordIndexPostings.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "platform/rtl/Arith.h"

void TWordPostings::Clear() {
  FDense.clear();
  // shrink_to_fit frees the slots themselves, so a cleared index holds no per-id storage.
  FDense.shrink_to_fit();
  FSparse.clear();
  FDirty.clear();
  FOccurrences = 0;
}

TWordPostings::TList &TWordPostings::ListOf(int32_t WordId) {
  // Negative ids and ids of 2^20 or more go to the map, where operator[] makes an empty list when
  // the id is missing.
  if (WordId < 0 || WordId >= DenseIds) return FSparse[WordId];
  const auto i = static_cast<std::size_t>(WordId);
  // The dense vector grows by doubling, capped at DenseIds. For example, size 1000 and id 1500
  // give max(1501, 2000) = 2000, while size 600000 and id 700000 give min(1200000, 1048576) =
  // 1048576.
  if (i >= FDense.size())
    FDense.resize(std::min(std::max(i + 1, FDense.size() * 2), static_cast<std::size_t>(DenseIds)));
  return FDense[i];
}

const TWordPostings::TList *TWordPostings::FindList(int32_t WordId) const {
  // Growth leaves slots for ids that were never added, so an empty dense slot reads as no list.
  if (WordId >= 0 && static_cast<std::size_t>(WordId) < FDense.size()) {
    const TList &l = FDense[static_cast<std::size_t>(WordId)];
    return l.Notes.empty() ? nullptr : &l;
  }
  const auto it = FSparse.find(WordId);
  return it == FSparse.end() ? nullptr : &it->second;
}

TWordPostingsRoom::TWordPostingsRoom(std::size_t Bytes) : FPages(Bytes) {}

TWordPostingsRoom::~TWordPostingsRoom() = default;

void *TWordPostingsRoom::Take(std::size_t Bytes) {
  // Take is a bump allocator and nothing given back is reused, so a closed or exhausted block
  // returns nullptr and the allocator falls back to the heap.
  if (!FOpen || Bytes > FPages.Size() - FUsed) return nullptr;
  void *p = FPages.Data() + FUsed;
  FUsed += Bytes;
  return p;
}

void TWordPostings::Reserve(const std::vector<int32_t> &NotesOf) {
  std::size_t dense = std::min(NotesOf.size(), static_cast<std::size_t>(DenseIds));
  while (dense > 0 && NotesOf[dense - 1] <= 0) --dense; // no room for words without notes
  if (FDense.size() < dense) FDense.resize(dense);
  // The lists still empty take their room from one block.
  std::size_t fresh = 0;
  for (std::size_t w = 0; w < dense; ++w)
    if (NotesOf[w] > 0 && FDense[w].Notes.empty()) fresh += static_cast<std::size_t>(NotesOf[w]);
  const auto room = fresh > 0 ? std::make_shared<TWordPostingsRoom>(fresh * sizeof(TWordNoteSummary)) : nullptr;
  for (std::size_t w = 0; w < dense; ++w) {
    if (NotesOf[w] <= 0) continue;
    TWordNoteList &l = FDense[w].Notes;
    // A list that is not empty keeps its own allocator, so its reserve reallocates from wherever
    // that allocator takes room.
    if (l.empty()) l = TWordNoteList(TWordPostingsAllocator<TWordNoteSummary>(room));
    l.reserve(l.size() + static_cast<std::size_t>(NotesOf[w]));
  }
  // Once the block is closed, growth beyond the reserved sizes cannot use its leftover bytes.
  if (room) room->Close();
}

void TWordPostings::Add(int32_t NoteId, int32_t WordId, int32_t Position) {
  AddTo(ListOf(WordId), WordId, NoteId, Position);
}

void TWordPostings::AddOfWord(int32_t WordId, const TNotePosition *Occurrences, std::size_t Count) {
  if (Count == 0) return;
  TList &l = ListOf(WordId);
  for (std::size_t i = 0; i < Count; ++i) AddTo(l, WordId, Occurrences[i].NoteId, Occurrences[i].Position);
}

void TWordPostings::TLoader::Count(int32_t NoteId, int32_t WordId) {
  if (WordId < 0 || WordId >= DenseIds) return;
  const auto w = static_cast<std::size_t>(WordId);
  if (w >= FNotes.size()) {
    const std::size_t size = std::min(std::max(w + 1, FNotes.size() * 2), static_cast<std::size_t>(DenseIds));
    FNotes.resize(size, 0);
    FLastNote.resize(size, INT32_MIN);
  }
  // Counts runs of the same note, which is what Fill writes before any merge: occurrences in notes
  // 3,3,5,3 count 3. Sparse ids are not counted, so Fill later hands them to Add.
  if (FLastNote[w] == NoteId && FNotes[w] > 0) return;
  FLastNote[w] = NoteId;
  ++FNotes[w];
}

void TWordPostings::TLoader::StartFill() {
  std::vector<TList> &dense = FPostings.FDense;
  const std::size_t n = FNotes.size();
  if (dense.size() < n) dense.resize(n);
  std::size_t total = 0;
  for (std::size_t w = 0; w < n; ++w)
    if (FNotes[w] > 0 && dense[w].Notes.empty()) total += static_cast<std::size_t>(FNotes[w]);
  const auto room = total > 0 ? std::make_shared<TWordPostingsRoom>(total * sizeof(TWordNoteSummary)) : nullptr;
  FList.assign(n, nullptr);
  FFilled.assign(n, 0);
  for (std::size_t w = 0; w < n; ++w) {
    TWordNoteList &l = dense[w].Notes;
    if (FNotes[w] <= 0 || !l.empty()) continue;
    l = TWordNoteList(TWordPostingsAllocator<TWordNoteSummary>(room));
    // The elements are made here and Fill then overwrites them through the raw pointer in FList.
    l.resize(static_cast<std::size_t>(FNotes[w]));
    FList[w] = l.data();
  }
  if (room) room->Close();
  // The last notes are reset so that Fill sees the same run boundaries that Count saw.
  std::fill(FLastNote.begin(), FLastNote.end(), INT32_MIN);
}

void TWordPostings::TLoader::Fill(int32_t NoteId, int32_t WordId, int32_t Position) {
  const auto w = static_cast<std::size_t>(WordId);
  TWordNoteSummary *list = WordId >= 0 && w < FList.size() ? FList[w] : nullptr;
  // More notes than counted: the passes did not see the same occurrences; the rest is added.
  if (!list || (FLastNote[w] != NoteId && FFilled[w] >= static_cast<uint32_t>(FNotes[w]))) {
    // The list is cut to what was written and taken off the in-place path, so Add continues
    // appending to the vector itself.
    if (list) FList[w] = nullptr, FPostings.FDense[w].Notes.resize(FFilled[w]);
    FPostings.Add(NoteId, WordId, Position);
    return;
  }
  ++FPostings.FOccurrences;
  if (FFilled[w] > 0 && FLastNote[w] == NoteId) {
    TWordNoteSummary &s = list[FFilled[w] - 1];
    ++s.Count;
    s.FirstPosition = std::min(s.FirstPosition, Position);
    s.LastPosition = std::max(s.LastPosition, Position);
    return;
  }
  // A lower note after a higher one marks the list for sorting, with each word queued once until
  // it is finished.
  if (FFilled[w] > 0 && FLastNote[w] > NoteId) {
    TList &l = FPostings.FDense[w];
    if (!l.Dirty) {
      l.Dirty = true;
      FPostings.FDirty.push_back(WordId);
    }
  }
  FLastNote[w] = NoteId;
  list[FFilled[w]++] = {NoteId, 1, Position, Position};
}

void TWordPostings::TLoader::End() {
  // Fewer notes than counted (the passes did not see the same occurrences): the lists end at
  // what was written.
  for (std::size_t w = 0; w < FList.size(); ++w)
    if (FList[w] && FFilled[w] != static_cast<uint32_t>(FNotes[w])) FPostings.FDense[w].Notes.resize(FFilled[w]);
  FList.clear();
}

void TWordPostings::AddTo(TList &l, int32_t WordId, int32_t NoteId, int32_t Position) {
  ++FOccurrences;
  // This merges only with the last summary; a note seen again after another note gets a second
  // summary, which FinishList merges later.
  if (!l.Notes.empty() && l.Notes.back().NoteId == NoteId) {
    TWordNoteSummary &s = l.Notes.back();
    ++s.Count;
    s.FirstPosition = std::min(s.FirstPosition, Position);
    s.LastPosition = std::max(s.LastPosition, Position);
    return;
  }
  if (!l.Notes.empty() && l.Notes.back().NoteId > NoteId && !l.Dirty) {
    l.Dirty = true;
    FDirty.push_back(WordId);
  }
  l.Notes.push_back({NoteId, 1, Position, Position});
}

void TWordPostings::FinishList(TList &L) {
  TWordNoteList &v = L.Notes;
  // After the stable sort, equal ids lie next to each other: [5(2),3(1),5(1)] becomes
  // [3(1),5(2),5(1)], and the merge loop then gives [3(1),5(3)].
  std::stable_sort(v.begin(), v.end(),
                   [](const TWordNoteSummary &A, const TWordNoteSummary &B) { return A.NoteId < B.NoteId; });
  std::size_t out = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (out > 0 && v[out - 1].NoteId == v[i].NoteId) {
      TWordNoteSummary &s = v[out - 1];
      s.Count += v[i].Count;
      s.FirstPosition = std::min(s.FirstPosition, v[i].FirstPosition);
      s.LastPosition = std::max(s.LastPosition, v[i].LastPosition);
    } else {
      v[out++] = v[i];
    }
  }
  v.resize(out);
  L.Dirty = false;
}

void TWordPostings::Finish() {
  for (int32_t id : FDirty) {
    TList *l = const_cast<TList *>(FindList(id));
    // A word may have been finished through Notes since it was queued, so only lists that are
    // still dirty are sorted.
    if (l && l->Dirty) FinishList(*l);
  }
  FDirty.clear();
}

const TWordNoteList &TWordPostings::Notes(int32_t WordId) {
  static const TWordNoteList none;
  TList *l = const_cast<TList *>(FindList(WordId));
  if (!l) return none;
  // Sorting happens lazily on read. A missing word gets the shared static empty list.
  if (l->Dirty) FinishList(*l);
  return l->Notes;
}

std::vector<int32_t> TWordPostings::WordIds() const {
  std::vector<int32_t> ids;
  for (std::size_t i = 0; i < FDense.size(); ++i)
    if (!FDense[i].Notes.empty()) ids.push_back(static_cast<int32_t>(i));
  for (const auto &[id, list] : FSparse) ids.push_back(id);
  return ids;
}

std::vector<int32_t> TWordPostings::NoteIds() const {
  std::vector<int32_t> ids;
  for (const TList &list : FDense)
    for (const TWordNoteSummary &s : list.Notes) ids.push_back(s.NoteId);
  for (const auto &[id, list] : FSparse)
    for (const TWordNoteSummary &s : list.Notes) ids.push_back(s.NoteId);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

std::vector<TPhraseGroupRow> TWordPostings::Groups(const std::vector<int32_t> &WordIds) {
  std::vector<TPhraseGroupRow> out;
  if (WordIds.empty()) return out;
  std::vector<const TWordNoteList *> lists;
  for (int32_t id : WordIds) {
    lists.push_back(&Notes(id));
    // A word without notes means no note can hold every word.
    if (lists.back()->empty()) return out;
  }
  // Leapfrog over the words' note lists: a note in every list is a group.
  std::vector<std::size_t> at(lists.size(), 0);
  std::vector<const TWordNoteSummary *> hit(lists.size(), nullptr);
  int32_t note = (*lists[0])[0].NoteId;
  for (;;) {
    bool all = true;
    for (std::size_t k = 0; k < lists.size(); ++k) {
      const TWordNoteList &l = *lists[k];
      const auto it = std::lower_bound(l.begin() + static_cast<std::ptrdiff_t>(at[k]), l.end(), note,
                                       [](const TWordNoteSummary &S, int32_t N) { return S.NoteId < N; });
      at[k] = static_cast<std::size_t>(it - l.begin());
      if (it == l.end()) return out;
      if (it->NoteId != note) {
        note = it->NoteId;
        all = false;
        break;
      }
      hit[k] = &*it;
    }
    if (!all) continue;
    int32_t matches = 1;
    // Counts 3 and 4 give 12 combinations, wrapping on overflow.
    for (const TWordNoteSummary *s : hit) matches = plat::WrapMul32(matches, s->Count);
    const int32_t gap =
        hit.size() == 1 ? hit[0]->FirstPosition : plat::WrapSub32(hit[0]->FirstPosition, hit[1]->LastPosition);
    out.push_back({note, matches, gap});
    // The next candidate is list 0's next note, and the walk ends when list 0 runs out.
    if (++at[0] >= lists[0]->size()) return out;
    note = (*lists[0])[at[0]].NoteId;
  }
}
