#pragma once
// A layout pass: from the start of the outermost formatting of a document (or of a table's
// layout outside one) to its end. What depends only on the content, the style sheet and the
// canvas (the minimal widths of tables and cells, the style sheet and root a cell finds by
// walking up) is worked out once per pass: nothing edits documents while a pass runs.
#include <cstdint>

class TRVLayoutPass {
public:
  TRVLayoutPass() {
    if (FDepth++ == 0) ++FNumber;
  }
  ~TRVLayoutPass() { --FDepth; }
  TRVLayoutPass(const TRVLayoutPass &) = delete;
  TRVLayoutPass &operator=(const TRVLayoutPass &) = delete;
  // Whether a pass is running on this thread, and the number of the current (or last) one.
  static bool Running() { return FDepth > 0; }
  static uint64_t Number() { return FNumber; }

private:
  static inline thread_local int FDepth = 0;
  static inline thread_local uint64_t FNumber = 0;
};
