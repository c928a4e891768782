#pragma once
// The focus walk of a control's document: which item (possibly inside a sub-document) holds
// the keyboard focus, and one Tab step over the focusable items.
#include <cstdint>

class TCustomRVFormattedData;

struct TRVFocusState {
  int32_t FocusItemNo = -1;                      // the focused item inside FocusDocument
  TCustomRVFormattedData *FocusDocument = nullptr; // this document or a sub-document; null none
};

// Moves the focus to the next (previous) focusable item after the document's FocusedItem,
// focuses an inner item's control and scrolls its first draw item into view. False, with the
// focus cleared, when there is none: the control then passes the focus on.
bool RVTabStep(TCustomRVFormattedData &Doc, bool Backward, TRVFocusState &Focus);
