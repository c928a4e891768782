#pragma once
// Reading a note document (RVF or RTF) for the commands that lay out, paint or print it.
#include <memory>
#include <string>

#include <QGuiApplication>

#include "platform/gfx/Colors.h"

class TCustomRVData;
class TRVBackground;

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
