#pragma once
// Loading or building the word index once the main window is shown: the two word index files
// beside the executable, the stock reader that never uses them, the "-build_lexicon" build,
// and the choice between the phrase search and the linear search. Qt-free.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "search/WordIndex.h"

// The stock reader's executable: "fmreader", with or without ".exe", in any letter case.
bool IsStockReaderFileName(std::string_view FileName);

struct TWordIndexFileNames {
  std::string WordFile; // wordlist: the executable's path with the extension ".fk_wrd"
  std::string LexFile;  // wordlex: ".fk_lex"
};
// The executable's full path with its extension (after the last "." of the file name) replaced,
// or the extension appended when it has none.
TWordIndexFileNames WordIndexFileNames(std::string_view ExePath);

enum class TWordIndexAction {
  None, // no index: the stock reader, or no files and no switch, or another publication
  Load, // both files exist: they are loaded
  Build // "-build_lexicon" and not both files: built from the publication and saved
};

// What happens at start. StockName: the reader runs under the stock name. OwnPublication: the
// loaded publication is the one the executable carries (the index belongs to that one).
TWordIndexAction DecideWordIndexAction(bool StockName, bool WordFileExists, bool LexFileExists, bool BuildSwitch,
                                       bool OwnPublication);

// What LoadOrBuildWordIndex reads of its surroundings.
struct TWordIndexEnvironment {
  std::string StartName; // the name the reader was started under (argument 0)
  std::string ExePath;   // the running executable's full path, links resolved
  bool BuildSwitch = false;
  bool OwnPublication = false;
  std::function<bool(const std::string &Path)> FileExists;
  std::function<int64_t()> TickSeconds;
  // Fills the tables from the loaded publication.
  std::function<void(IWordIndexTables &Tables)> Build;
  // Whether a note id is one of the loaded publication's rich-text notes (unset: any is). Files
  // with occurrences in other notes are another publication's index and are not used.
  std::function<bool(int32_t NoteId)> IsIndexableNote;
};

struct TWordIndexOutcome {
  TWordIndexAction Action = TWordIndexAction::None;
  // The index is in use: loaded or built, with occurrences (what enables and checks
  // "Show Instant Results").
  bool HasOccurrences = false;
  // After a build: the logo's hint.
  std::u16string BuildHint;
  // Files that could not be used: why (the searches go through every note).
  std::string LoadError;
};

// Raises when an occurrence of the (open) tables stands in a note that IsIndexableNote refuses:
// the files are another publication's index.
void CheckWordIndexNotes(IWordIndexTables &Tables, const std::function<bool(int32_t NoteId)> &IsIndexableNote);

// Raises unless the folder of File (the current folder for a bare name) is a folder that can be
// written: where the word index files of a build go, looked at before the build.
void CheckWordIndexFolder(const std::string &File);

// What the reader says when the word index files cannot be used.
std::u16string WordIndexLoadMessage(const std::string &Reason);

// The hint after a build: "(" seconds " second/s)" " Words: " words " " " Lexicon Entries: "
// entries " ".
std::u16string WordIndexBuildHint(int64_t Seconds, int64_t Words, int64_t Entries);

// Loads the index files when both exist, else builds and saves them with the switch. Files
// that cannot be loaded, or whose occurrences stand in notes the publication does not have,
// leave the tables closed (no index: searches are linear) and the reason in LoadError. Build
// and save failures raise.
TWordIndexOutcome LoadOrBuildWordIndex(const TWordIndexEnvironment &Env, IWordIndexTables &Tables);

// The search command's choice: the phrase search when the occurrence table is open and has
// rows and the index belongs to the loaded publication; the linear search otherwise.
bool UseIndexedSearch(bool OccurrencesActive, int64_t OccurrenceCount, bool IndexForLoadedPublication);
bool UseIndexedSearch(const IWordIndexTables *Tables, bool IndexForLoadedPublication);
