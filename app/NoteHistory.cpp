// The history of shown notes: recording, the 1,000-entry cap, and stepping back and forward.
#include "app/NoteHistory.h"

bool TNoteHistory::Record(int32_t NoteId) {
  // Show, called from Move, may call Record. FMoving makes it refuse, so stepping never rewrites
  // the history.
  if (FMoving) return false;
  ++FIndex;
  // Example: the entries are [7,8,9] and FIndex is 0 after going back. Record(5) sets FIndex to 1,
  // writes 5 there and cuts the list to [7,5].
  if (FIndex < static_cast<int>(FEntries.size())) {
    FEntries[static_cast<std::size_t>(FIndex)] = NoteId;
    FEntries.resize(static_cast<std::size_t>(FIndex) + 1);
  } else {
    FEntries.push_back(NoteId);
    // When entry 1,001 is added, the oldest one is dropped and FIndex moves back one so it still
    // marks the new entry.
    if (FEntries.size() > MaxEntries) {
      FEntries.erase(FEntries.begin());
      --FIndex;
    }
  }
  return true;
}

void TNoteHistory::Clear() {
  FEntries.clear();
  FIndex = -1;
}

bool TNoteHistory::Move(int Step, const std::function<bool(int32_t NoteId)> &Show) {
  if (Step == 0) return false;
  for (int i = FIndex + Step; i >= 0 && i < static_cast<int>(FEntries.size()); i += Step) {
    bool shown = false;
    {
      struct TMoving {
        bool &Flag;
        ~TMoving() { Flag = false; }
      } moving{FMoving = true};
      shown = Show(FEntries[static_cast<std::size_t>(i)]);
    }
    if (shown) {
      FIndex = i;
      return true;
    }
  }
  return false;
}
