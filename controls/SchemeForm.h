#pragma once
// The Qt side of the colour scheme: re-colouring windows after the scheme changed.
#include <QColor>

#include "controls/ColorScheme.h"

class QWidget;

// A scheme slot (or any TColor) as a QColor; system colours resolve to their current RGB.
QColor SchemeQColor(TSchemeSlot Slot);
QColor ToQColor(TColor Color);

// The window SetColorScheme re-colours (the reader's main window); null clears it. The
// pointer is guarded: a destroyed window is forgotten.
void SetSchemeMainForm(QWidget *Form);
QWidget *SchemeMainForm();

// Gives Form the scheme's colours: window colour scBase and text colour scWindowText in its
// palette (the system look restores the application palette), then re-polishes the style
// of the form and its children and repaints a visible, not minimised form. Null does nothing.
// The window is never moved.
void ApplySchemeToForm(QWidget *Form);

// BuildColorScheme(Base), then ApplySchemeToForm on the main form.
void SetColorScheme(TColor Base);
