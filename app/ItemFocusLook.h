#pragma once
// Lists and trees that show whether they have the keyboard focus: without it their selection
// takes a pale colour (the highlight blended into the view's background) and the view's text
// colour; with it the selection has the highlight colour and the current row a dotted frame.
class QAbstractItemView;

// Gives View the focus look; the look follows View's focus from then on.
void ShowFocusInSelection(QAbstractItemView *View);
