#pragma once
// The reader's history: the ids of the notes shown, in order, with the place the user stands
// on, for going back and forward. It keeps the newest 1,000 entries.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class TNoteHistory {
public:
  static constexpr std::size_t MaxEntries = 1000;

  // A note was shown. After going back it replaces the entry after the current one and the
  // newer ones go; otherwise it is appended (the oldest entry goes beyond MaxEntries).
  // Notes shown while Move steps are not recorded (false).
  bool Record(int32_t NoteId);
  void Clear();
  // Steps (-1 back, +1 forward) to the nearest entry whose note Show finds and shows; the
  // entries Show cannot find are passed over. False when no entry in that direction can be
  // shown (the place stays).
  bool Move(int Step, const std::function<bool(int32_t NoteId)> &Show);

  bool CanGoBack() const { return FIndex > 0; }
  bool CanGoForward() const { return FIndex < static_cast<int>(FEntries.size()) - 1; }
  const std::vector<int32_t> &Entries() const { return FEntries; }
  // The current entry; -1 while the history is empty.
  int Index() const { return FIndex; }

private:
  std::vector<int32_t> FEntries;
  int FIndex = -1;
  bool FMoving = false;
};
