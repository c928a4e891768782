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

class TCanvas;

// A width worked out once per layout pass for one canvas (the minimal width of a table or of
// a cell). Outside a pass, or scaled for a device, it is worked out at every call.
class TRVPassWidth {
public:
  template <class Compute>
  int32_t Get(bool Scaled, const TCanvas *Canvas, Compute &&Work) {
    const bool cacheable = TRVLayoutPass::Running() && !Scaled;
    if (cacheable && FPass == TRVLayoutPass::Number() && FCanvas == Canvas) return FWidth;
    const int32_t w = Work();
    if (cacheable) {
      FPass = TRVLayoutPass::Number();
      FCanvas = Canvas;
      FWidth = w;
    }
    return w;
  }

private:
  uint64_t FPass = 0;
  const TCanvas *FCanvas = nullptr;
  int32_t FWidth = 0;
};
