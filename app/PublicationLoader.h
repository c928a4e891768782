#pragma once
// Reads a publication stream of any version into a TPublication. The stream is parsed into a
// new model which replaces the caller's only when the whole stream was read, so a failed
// load leaves the previous publication as it was.
#include <cstdint>
#include <functional>
#include <string>

#include "app/Publication.h"
#include "platform/rtl/Streams.h"

inline constexpr const char *SFilePasswordCaption = "Zerb eBook Reader - File Password";
// Version 2.5 asks for the file password under the note-password caption.
inline constexpr const char *SFilePasswordCaptionV25 = "Zerb eBook Reader - Note Password";
inline constexpr const char *SPasswordPrompt = "Enter the password:";
inline constexpr const char *SPasswordIncorrect = "The password you entered was incorrect.";

enum class TLoadFailure {
  None,
  NoStream,          // no stream, or a file that does not exist or cannot be read
  NotPublication,    // too short or no known banner
  PasswordCancelled, // the file password was asked for and the entry cancelled
  PasswordRefused,   // the entry did not match (the caller shows SPasswordIncorrect)
  Damaged,           // a count, length or record runs past the end of the stream
  TooDeep,           // damaged: notes nested deeper than MaxNoteLevels
};

// Notes nest at most this many levels (top level included). Deeper trees are refused as
// damaged: the tree view lays nested rows out recursively and no real publication comes near.
inline constexpr int32_t MaxNoteLevels = 1000;

struct TPublicationLoadContext {
  // Asks for the file password with masked entry; false when cancelled. The entry is ANSI
  // in the system code page; the loader wipes it after comparing. Unset: every file
  // password counts as cancelled.
  std::function<bool(const std::string &Caption, const std::string &Prompt, AnsiString &Entry)> AskPassword;
  // The note map's defaults for a new box, for notes of versions below 4.0.
  TMapBoxDefaults BoxDefaults;
  // The load time (FirstDateTime of 1 or less becomes it). Unset: the current time.
  std::function<TDateTime()> Now;
};

// Reads from the stream's current position. True and Out replaced by the new publication
// when it was read; false (Out untouched) for a missing stream, no publication, a refused or
// cancelled password, or a damaged stream. Failure receives the reason when given.
bool LoadPublication(TStream *Stream, TPublication &Out, const TPublicationLoadContext &Context,
                     TLoadFailure *Failure = nullptr);
// A publication file, read from position 0; a missing file gives false. The note bodies stay
// in the file, which the loaded publication keeps open, and are read when first asked for
// (TNoteBody); every count and length is still checked by the load.
bool LoadPublicationFile(const std::string &FileName, TPublication &Out, const TPublicationLoadContext &Context,
                         TLoadFailure *Failure = nullptr);
// The publication appended to an executable (normally RunningExecutablePath); false when it
// carries none. Its bodies are read when first asked for, as with LoadPublicationFile.
bool LoadAppendedPublication(const std::string &ExePath, TPublication &Out, const TPublicationLoadContext &Context,
                             TLoadFailure *Failure = nullptr);
