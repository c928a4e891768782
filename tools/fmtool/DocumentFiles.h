#pragma once
// Reading a note document (RVF or RTF) for the commands that lay out, paint or print it.
#include <memory>
#include <string>

#include <QGuiApplication>

#include "platform/gfx/Colors.h"
#include "tools/fmtool/Commands.h"

class TCustomRVData;
class TRVBackground;

// Registers every item and control class a document can hold (tables, the note-object
// controls), so that no command drops them while reading.
void RegisterDocumentClasses();

// Takes every Flag out of the arguments; true when there was one.
bool TakeFlag(fmtool::TArgs &Args, const std::string &Flag);

// The control items of D (table cells included) that give no RTF of their own: an RTF copy
// of D leaves them out.
int32_t CountItemsWithoutRtf(TCustomRVData &D);

// Reads the file into D as the reader reads note bodies (RTF bodies imported with the viewer's
// default settings, link targets as string tags, the note-object controls known); false with
// the reason on stderr.
bool LoadNoteDocument(const std::string &Path, TCustomRVData &D, TColor *Color = nullptr,
                      TRVBackground *Background = nullptr);

// Writes the document as binary RVF to Path (replacing it atomically); false with the reason on
// stderr.
bool WriteDocument(TCustomRVData &D, const std::string &Path);

// The application object that fonts and painting need, made when there is none (offscreen
// unless a display is at hand); the caller keeps it for as long as it paints.
std::unique_ptr<QGuiApplication> EnsureGuiApplication();
