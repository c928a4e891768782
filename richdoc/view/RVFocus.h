#pragma once
// The focus walk of a control's document: which item (possibly inside a sub-document) holds
// the keyboard focus, and one Tab step over the focusable items.
#include <cstdint>

class TCustomRVFormattedData;

struct TRVFocusState {
  int32_t FocusItemNo = -1;                        // the focused item inside FocusDocument
  TCustomRVFormattedData *FocusDocument = nullptr; // this document or a sub-document; null none
};

// Moves the focus to the next (previous) focusable item after the document's FocusedItem,
// focuses an inner item's control and scrolls its first draw item into view. False, with the
// focus cleared, when there is none: the control then passes the focus on.
bool RVTabStep(TCustomRVFormattedData &Doc, bool Backward, TRVFocusState &Focus);

class TCanvas;

// Draws a dotted focus frame, one pixel outside, around every draw item of the focused item
// (a link wrapped over two lines gets two), in client coordinates of Root's control: the
// focused document's origin less Root's, less the scroll offsets. Nothing when no item is
// focused or it is not a hot item. The frame inverts, so drawing twice erases it.
void RVDrawFocusRects(TCustomRVFormattedData &Root, const TRVFocusState &Focus, TCanvas &Canvas);

// Scrolls Doc (a root with scroll offsets) so that the rectangle, in its document
// coordinates, becomes visible: horizontally to a quarter of the client width before X;
// vertically not at all when the rectangle already spans the view, else its bottom or its top
// is brought in.
void RVScrollRectIntoView(TCustomRVFormattedData &Doc, int32_t X, int32_t Y, int32_t Width, int32_t Height);
