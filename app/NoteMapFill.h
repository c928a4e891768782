#pragma once
// The note map's view of a map note of the publication: the note's map settings and its
// children that the map shows (map, rich-text, picture, PNG picture and drawing notes), in
// tree order. The main window hands the result to FillMindscape (noteobjects/MapFill.h).
#include <cstdint>

#include "app/Publication.h"
#include "noteobjects/MapFill.h"

// An index outside Pub.Notes gives an empty fill.
TMapFill BuildMapFill(const TPublication &Pub, int32_t NoteIndex);
