#pragma once
// Reading a note document (RVF or RTF) for the commands that lay out, paint or print it.
#include <string>

#include "platform/gfx/Colors.h"

class TCustomRVData;
class TRVBackground;

// Reads the file into D as the reader reads note bodies (RTF bodies imported with the viewer's
// default settings, link targets as string tags, the note-object controls known); false with
// the reason on stderr.
bool LoadNoteDocument(const std::string &Path, TCustomRVData &D, TColor *Color = nullptr,
                      TRVBackground *Background = nullptr);
