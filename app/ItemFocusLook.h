#pragma once
// Lists and trees that show whether they have the keyboard focus: without it their selection
// takes a pale colour (the highlight blended into the view's background) and the view's text
// colour; with it the selection has the highlight colour and the current row a dotted frame
// (around all its columns where whole rows are selected), and a view without a current row
// (an empty list) a dotted frame inside its border.
class QAbstractItemView;

// Gives View the focus look; the look follows View's focus from then on. View's delegate keeps
// drawing and sizing the items (set it before); editors are the standard ones.
void ShowFocusInSelection(QAbstractItemView *View);
