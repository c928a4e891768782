#pragma once
// The occurrences of the word index summed up per word and note: how often the word stands in
// the note and its first and last position. That is all the phrase search's groups depend on
// (the number of combinations is the product of the counts, the smallest difference of word 1
// minus word 2 is the first position of word 1 minus the last of word 2), so a search costs the
// notes of its words, never the product of their occurrences. Qt-free.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "dbengine/core/rooms/ACRRooms.h"
#include "search/SearchTypes.h"

struct TWordNoteSummary {
  int32_t NoteId = 0;
  int32_t Count = 0;
  int32_t FirstPosition = 0;
  int32_t LastPosition = 0;
};

// One block that the lists reserved together take their room from, in turn, while it is open
// (a load reserves every word's list at once: one block of pages mapped in at once, instead of
// a heap block per word). It goes when the last list made in it goes; room given back to it is
// not used again.
class TWordPostingsRoom {
public:
  explicit TWordPostingsRoom(std::size_t Bytes);
  ~TWordPostingsRoom();
  TWordPostingsRoom(const TWordPostingsRoom &) = delete;
  TWordPostingsRoom &operator=(const TWordPostingsRoom &) = delete;
  // Bytes of the block, or nullptr when it is closed or full.
  void *Take(std::size_t Bytes);
  bool Holds(const void *P) const { return P >= FPages.Data() && P < FPages.Data() + FPages.Size(); }
  void Close() { FOpen = false; }

private:
  TACRPageBuffer FPages; // anonymous pages, in huge pages where it can
  std::size_t FUsed = 0;
  bool FOpen = true;
};

// The lists' allocator: room from the block it was made with while that is open, else from the
// heap. It travels with the list's elements (moves, swaps and assignments take it along).
template <class T>
class TWordPostingsAllocator {
public:
  using value_type = T;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_copy_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  TWordPostingsAllocator() noexcept = default;
  explicit TWordPostingsAllocator(std::shared_ptr<TWordPostingsRoom> Room) noexcept : FRoom(std::move(Room)) {}
  template <class U>
  TWordPostingsAllocator(const TWordPostingsAllocator<U> &Other) noexcept : FRoom(Other.Room()) {}
  T *allocate(std::size_t N) {
    if (FRoom)
      if (void *p = FRoom->Take(N * sizeof(T))) return static_cast<T *>(p);
    return std::allocator<T>().allocate(N);
  }
  void deallocate(T *P, std::size_t N) noexcept {
    if (FRoom && FRoom->Holds(P)) return;
    std::allocator<T>().deallocate(P, N);
  }
  const std::shared_ptr<TWordPostingsRoom> &Room() const noexcept { return FRoom; }
  friend bool operator==(const TWordPostingsAllocator &A, const TWordPostingsAllocator &B) noexcept {
    return A.FRoom == B.FRoom;
  }
  friend bool operator!=(const TWordPostingsAllocator &A, const TWordPostingsAllocator &B) noexcept {
    return !(A == B);
  }

private:
  std::shared_ptr<TWordPostingsRoom> FRoom;
};

using TWordNoteList = std::vector<TWordNoteSummary, TWordPostingsAllocator<TWordNoteSummary>>;

class TWordPostings {
public:
  void Clear();
  // One occurrence, in any order.
  void Add(int32_t NoteId, int32_t WordId, int32_t Position);
  struct TNotePosition {
    int32_t NoteId, Position;
  };
  // Room for the summaries of NotesOf[W] notes of each word W (index = word id) before they
  // are added, so that each word's list is made once at its size (the lists still empty in
  // one block for all).
  void Reserve(const std::vector<int32_t> &NotesOf);
  // Occurrences of one word: the same as Add for each in turn.
  void AddOfWord(int32_t WordId, const TNotePosition *Occurrences, std::size_t Count);

  // Adds a load's occurrences in two passes over them in the same order: Count for each, then
  // Fill for each, then End; the same as Add for each in turn. The lists of the words kept by id
  // that are empty when the fill starts are made at their size in one block and written in place
  // (a word's summary is found through arrays by word id, not through its list: added one by one,
  // each occurrence's summary was in a list far from the last one's); others take Add.
  class TLoader {
  public:
    explicit TLoader(TWordPostings &Postings) : FPostings(Postings) {}
    void Count(int32_t NoteId, int32_t WordId);
    void StartFill();
    void Fill(int32_t NoteId, int32_t WordId, int32_t Position);
    void End();

  private:
    TWordPostings &FPostings;
    std::vector<int32_t> FNotes, FLastNote; // by word id: the notes counted, the last note met
    std::vector<uint32_t> FFilled;          // by word id: the summaries written
    std::vector<TWordNoteSummary *> FList;  // by word id: the list written in place, or nullptr
  };

  // Sorts and merges what was added since the last call (searches call it themselves).
  void Finish();
  // The summaries of a word by ascending note id; empty for a word without occurrences.
  const TWordNoteList &Notes(int32_t WordId);
  int64_t OccurrenceCount() const { return FOccurrences; }
  // The word ids that have occurrences, in no order.
  std::vector<int32_t> WordIds() const;
  // The note ids of the occurrences, ascending, each once.
  std::vector<int32_t> NoteIds() const;

  // What the phrase search's two scripts give for the words' ids (in search order): per note
  // holding every word, by ascending note id, Matches (the scripts' "sm") the product of the
  // words' counts in it and SmallestGap (the scripts' "cg") the first position of word 1 for one
  // word, else the first position of word 1 minus the last of word 2 (both in 32-bit arithmetic
  // that wraps).
  std::vector<TPhraseGroupRow> Groups(const std::vector<int32_t> &WordIds);

private:
  struct TList {
    TWordNoteList Notes;
    // A note came after a higher one: Notes waits for Finish to be sorted and merged.
    bool Dirty = false;
  };
  static void FinishList(TList &L);
  // The list of a word, made when missing.
  TList &ListOf(int32_t WordId);
  const TList *FindList(int32_t WordId) const;
  void AddTo(TList &L, int32_t WordId, int32_t NoteId, int32_t Position);
  // Word ids below this are kept in a vector by id (word ids are counted up from 1), others in
  // a map, so that a stray large id costs no room.
  static constexpr int32_t DenseIds = 1 << 20;
  std::vector<TList> FDense;
  std::unordered_map<int32_t, TList> FSparse;
  std::vector<int32_t> FDirty;
  int64_t FOccurrences = 0;
};
