#include "search/WordIndexFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "platform/rtl/Strings.h"

bool IsStockReaderFileName(std::string_view FileName) {
  const std::string n = plat::AsciiLower(FileName);
  return n == "fmreader" || n == "fmreader.exe";
}

TWordIndexFileNames WordIndexFileNames(std::string_view ExePath) {
  const std::size_t slash = ExePath.find_last_of('/');
  const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = ExePath.find_last_of('.');
  const std::string_view stem = dot != std::string_view::npos && dot >= nameStart ? ExePath.substr(0, dot) : ExePath;
  return {std::string(stem) + ".fk_wrd", std::string(stem) + ".fk_lex"};
}

TWordIndexAction DecideWordIndexAction(bool StockName, bool WordFileExists, bool LexFileExists, bool BuildSwitch,
                                       bool OwnPublication) {
  if (StockName || !OwnPublication) return TWordIndexAction::None;
  if (WordFileExists && LexFileExists) return TWordIndexAction::Load;
  return BuildSwitch ? TWordIndexAction::Build : TWordIndexAction::None;
}

std::u16string WordIndexBuildHint(int64_t Seconds, int64_t Words, int64_t Entries) {
  const std::string s = "(" + std::to_string(Seconds) + " second/s)" + " Words: " + std::to_string(Words) + " " +
                        " Lexicon Entries: " + std::to_string(Entries) + " ";
  return std::u16string(s.begin(), s.end());
}

namespace {

std::string FileNamePart(std::string_view Path) {
  const std::size_t slash = Path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? Path : Path.substr(slash + 1));
}

} // namespace

void CheckWordIndexNotes(IWordIndexTables &Tables, const std::function<bool(int32_t NoteId)> &IsIndexableNote) {
  for (int32_t id : Tables.OccurrenceNoteIds())
    if (!IsIndexableNote(id))
      throw std::runtime_error("the word index files hold words of the note id " + std::to_string(id) +
                               ", which is not a text note of this publication");
}

TWordIndexOutcome LoadOrBuildWordIndex(const TWordIndexEnvironment &Env, IWordIndexTables &Tables) {
  TWordIndexOutcome out;
  const bool stock = IsStockReaderFileName(FileNamePart(Env.StartName));
  if (stock) return out;
  const TWordIndexFileNames files = WordIndexFileNames(Env.ExePath);
  bool wordExists = false, lexExists = false;
  try {
    wordExists = Env.FileExists && Env.FileExists(files.WordFile);
    lexExists = Env.FileExists && Env.FileExists(files.LexFile);
  } catch (const std::exception &) {
    // A folder that cannot be looked into holds no index.
    return out;
  }
  out.Action = DecideWordIndexAction(stock, wordExists, lexExists, Env.BuildSwitch, Env.OwnPublication);
  switch (out.Action) {
  case TWordIndexAction::None: break;
  case TWordIndexAction::Load:
    try {
      Tables.Close();
      Tables.LoadFromFiles(files.WordFile, files.LexFile);
      Tables.Open();
      if (Env.IsIndexableNote) CheckWordIndexNotes(Tables, Env.IsIndexableNote);
      out.HasOccurrences = Tables.OccurrenceCount() > 0;
    } catch (const std::exception &e) {
      // A damaged or unreadable index, or another publication's, is no index: the tables
      // stay closed and every search is linear.
      Tables.Close();
      out.HasOccurrences = false;
      out.LoadError = e.what();
    }
    break;
  case TWordIndexAction::Build: {
    const auto ticks = [&Env] { return Env.TickSeconds ? Env.TickSeconds() : 0; };
    const int64_t start = ticks();
    if (Env.Build) Env.Build(Tables);
    Tables.Close();
    Tables.SaveToFiles(files.WordFile, files.LexFile);
    Tables.Open();
    out.BuildHint = WordIndexBuildHint(ticks() - start, Tables.WordCount(), Tables.OccurrenceCount());
    out.HasOccurrences = Tables.OccurrenceCount() > 0;
    break;
  }
  }
  return out;
}

void CheckWordIndexFolder(const std::string &File) {
  const std::size_t slash = File.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : File.substr(0, slash);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw std::runtime_error("the folder \"" + folder + "\" does not exist");
  if (::access(folder.c_str(), W_OK) != 0) throw std::runtime_error("the folder \"" + folder + "\" cannot be written");
}

std::u16string WordIndexLoadMessage(const std::string &Reason) {
  return plat::Utf8ToUtf16("The word index cannot be used (" + Reason + "); the search reads every note.");
}

bool UseIndexedSearch(bool OccurrencesActive, int64_t OccurrenceCount, bool IndexForLoadedPublication) {
  return OccurrencesActive && OccurrenceCount > 0 && IndexForLoadedPublication;
}

bool UseIndexedSearch(const IWordIndexTables *Tables, bool IndexForLoadedPublication) {
  return Tables && UseIndexedSearch(Tables->Active(), Tables->OccurrenceCount(), IndexForLoadedPublication);
}
