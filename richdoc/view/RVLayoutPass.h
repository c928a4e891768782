#pragma once
// A layout pass: from the start of the outermost formatting of a document (or of a table's
// layout outside one) to its end. What depends only on the content, the style sheet and the
// canvas (the minimal widths of tables and cells, the style sheet and root a cell finds by
// walking up) is worked out once per pass: nothing edits documents while a pass runs.
#include <cstdint>

class TRVLayoutPass {
public:
  TRVLayoutPass() {
    if (FDepth++ == 0) FCurrent = ++FNumber;
  }
  ~TRVLayoutPass() {
    if (--FDepth == 0) FCurrent = 0;
  }
  TRVLayoutPass(const TRVLayoutPass &) = delete;
  TRVLayoutPass &operator=(const TRVLayoutPass &) = delete;
  // Whether a pass is running on this thread, and the number of the current (or last) one.
  static bool Running() { return FDepth > 0; }
  static uint64_t Number() { return FNumber; }
  // The number of the running pass, 0 when none runs (numbers start at 1): one read answers
  // both questions for what is kept per pass.
  static uint64_t Current() { return FCurrent; }

private:
  static inline thread_local int FDepth = 0;
  static inline thread_local uint64_t FNumber = 0;
  static inline thread_local uint64_t FCurrent = 0;
};
