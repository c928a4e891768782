#pragma once
// Loading or building the word index once the main window is shown: the two word index files
// beside the executable, the stock reader that never uses them, the "-build_lexicon" build,
// and the choice between the phrase search and the linear search. Qt-free.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "search/WordIndex.h"

// The stock reader's executable: "fmreader", with or without ".exe", in any letter case.
bool IsStockReaderFileName(std::string_view FileName);

struct TWordIndexFileNames {
  std::string WordFile; // wordlist: the executable's path with the extension ".fk_wrd"
  std::string LexFile;  // wordlex: ".fk_lex"
  // ".fk_sig": the publication the pair was built from and the pair itself (see
  // WriteWordIndexSignature). Pairs without one (earlier builds, other programs) are checked
  // against the publication before they answer (LoadSignedWordIndex).
  std::string SignatureFile;
};
// The executable's full path with its extension (after the last "." of the file name) replaced,
// or the extension appended when it has none.
TWordIndexFileNames WordIndexFileNames(std::string_view ExePath);
// STEM.fk_wrd, STEM.fk_lex, STEM.fk_sig.
TWordIndexFileNames WordIndexFileNamesOfStem(std::string_view Stem);

// A 64-bit fingerprint of bytes given in pieces (the same bytes cut anywhere give the same
// value) and of numbers. Not a cryptographic hash: it tells versions apart, it keeps no one out.
class TWordIndexFingerprint {
public:
  void Add(std::string_view Bytes);
  void AddNumber(int64_t N);
  uint64_t Value() const;

private:
  void Mix(uint64_t Word);
  uint64_t FState = 0x6a09e667f3bcc908ull;
  uint64_t FLength = 0;
  uint64_t FPending = 0; // the bytes of an unfinished 8-byte word, low first
  unsigned FPendingBytes = 0;
};

// The fingerprint of a file's bytes; raises when it cannot be read.
uint64_t FileFingerprint(const std::string &Path);

// Writes the signature file of a saved pair: the publication's fingerprint (what the pair was
// built from) and the fingerprints of both files as written. Raises when it cannot be written.
void WriteWordIndexSignature(const TWordIndexFileNames &Files, uint64_t Publication);
// Fills the given (empty, open) tables from the publication as the build does: what a pair
// without a signature file is checked against.
using TWordIndexCheckBuild = std::function<void(IWordIndexTables &Tables)>;
// Loads the pair into Tables (LoadFromFiles) after looking at its signature file: a signature of
// another publication (or version) refuses the pair before the load, one written for other
// files after it (so that a pair of two saves is refused for that). A pair without a signature
// file (an earlier build's, another program's, or one whose signature was lost) is loaded and
// compared with an index CheckBuild makes of the publication (SameWordIndexContent): it is
// refused unless it indexes the same words at the same places, and signed when it does (a
// signature that cannot be written only means the check runs again next time). Without a
// Publication to compare the pair loads as it is. Raises why it is refused.
void LoadSignedWordIndex(IWordIndexTables &Tables, const TWordIndexFileNames &Files,
                         std::optional<uint64_t> Publication, const TWordIndexCheckBuild &CheckBuild);
// Removes the index files (pair and signature) of an executable that is being replaced: they
// were built from the publication it carried. Files that cannot be removed stay (their signature,
// if any, refuses them for the new publication).
void RemoveWordIndexFiles(std::string_view ExePath);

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
  // The loaded publication's fingerprint (PublicationIndexFingerprint): checked against the
  // signature file before a load, written into it after a build. Unset: no signature is read,
  // and a build removes a stale one.
  std::optional<uint64_t> PublicationFingerprint;
  // What a pair without a signature file is checked against (LoadSignedWordIndex); runs on the
  // loading thread, so it reads no more of the publication than a copy.
  TWordIndexCheckBuild CheckBuild;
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
  // After a build: the words left out because the system code page cannot hold their letters.
  int64_t WordsOutsideCodePage = 0;
  // After a build that replaced files which could not be used: why they could not.
  std::string ReplacedLoadError;
};

// Raises when an occurrence of the (open) tables stands in a note that IsIndexableNote refuses:
// the files are another publication's index.
void CheckWordIndexNotes(IWordIndexTables &Tables, const std::function<bool(int32_t NoteId)> &IsIndexableNote);

// Raises unless the folder of File (the current folder for a bare name) is a folder that can be
// written and the way to it passes no link the save would refuse (plat::ResolveWritePath): where
// the word index files of a build go, looked at before the build.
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
