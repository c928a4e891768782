#pragma once
// The document of a control that shows it: painted through an off-screen bitmap, with the
// focus rectangles and the drag caret drawn by inversion on top.
#include <string>

#include "richdoc/view/CRVFData.h"

class TRVControlData : public TCustomRVFormattedData {
public:
  // Paints the canvas's clip rectangle: background and document into a bitmap of the clip
  // size, then copied. A failure while drawing leaves the copy made and writes "Error:" and
  // the message at the canvas's top-left instead of passing the failure on.
  void PaintBuffered(TCanvas &Canvas);
  // The message of the last failed paint ("" after a good one).
  const std::string &LastPaintError() const { return FLastPaintError; }
  // The control's RTF import settings (owned by whoever set them; none: RTF is not read).
  void *RTFReadProperties = nullptr;
  void *GetRTFReadProperties() override { return RTFReadProperties; }
  // A click on an item that reacts to the mouse gives it the keyboard focus.
  bool FocusOnClick = true;

protected:
  // Inverted overlays (the focused control item's focus rectangle, the drag caret): drawn
  // once to show them, once more to erase them. Nothing here.
  virtual void DrawFocusRects(TCanvas &Canvas) {}
  virtual void DrawDragCaret(TCanvas &Canvas) {}

private:
  std::string FLastPaintError;
};
