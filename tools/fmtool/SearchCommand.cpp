// fmtool search: the publication search of the reader's Search tab, printed as the results
// list shows it after its first sort (Ranking, highest first; equal rows keep their order).
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <unistd.h>

#include "app/ExeTrailer.h"
#include "app/PasswordScrambler.h"
#include "app/PublicationLoader.h"
#include "app/PublicationSearch.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "dbengine/sql/ACRMain.h"
#include "search/LinearSearch.h"
#include "search/PhraseSearchQuery.h"
#include "search/WordIndexFiles.h"
#include "search/WordIndexTables.h"
#include "tools/fmtool/Commands.h"
#include "tools/fmtool/PublicationFiles.h"

namespace {

constexpr const char *Usage =
    "usage: fmtool search PUBLICATION [--linear] [--save-index STEM | --load-index STEM] [--password-stdin] WORD...\n";

// UTF-8 between double quotes, with " and \ escaped by a backslash.
std::string Quoted(const std::u16string &S) {
  std::string out = "\"";
  for (char c : plat::Utf16ToUtf8(S)) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Writes the rows and the caption to standard output, a piece at a time: the whole list of a big
// publication is megabytes, and building it first cost more than writing it.
void WriteLines(const TSearchResults &R, int32_t Counter) {
  constexpr std::size_t Piece = 64 * 1024;
  std::string o;
  o.reserve(Piece + 4096);
  const auto line = [&o](const std::string &Line) {
    o += Line;
    if (o.size() < Piece) return;
    fmtool::WriteStdout(o);
    o.clear();
  };
  for (std::size_t i = 0; i < R.Rows.size(); ++i) {
    const TSearchResultData &d = R.Rows[i].Data;
    line(std::to_string(i + 1) + ". note=" + std::to_string(d.NoteId) + " score=" + std::to_string(d.Score) +
         " match=" + std::to_string(d.MatchKind) + " title=" + Quoted(d.Title) + "\n");
    for (const TSearchResultData &x : R.Rows[i].Occurrences)
      line("  at=" + std::to_string(x.Position) + " occurrence=" + std::to_string(x.Occurrence) +
           " snippet=" + Quoted(x.Snippet) + "\n");
  }
  o += "caption: " + plat::Utf16ToUtf8(SearchCaption(Counter)) + "\n";
  fmtool::WriteStdout(o);
}

int Search(const fmtool::TArgs &Args) {
  std::string file, saveIndex, loadIndex;
  bool linear = false, passwordFromStdin = false;
  std::vector<std::string> words;
  for (std::size_t i = 0; i < Args.size(); ++i) {
    const std::string &a = Args[i];
    if (a == "--linear") linear = true;
    else if (a == "--password-stdin") passwordFromStdin = true;
    else if (a == "--save-index" || a == "--load-index") {
      if (i + 1 >= Args.size() || Args[i + 1].empty()) {
        std::cerr << Usage;
        return 2;
      }
      (a == "--save-index" ? saveIndex : loadIndex) = Args[++i];
    } else if (a.rfind("--", 0) == 0) {
      std::cerr << "fmtool search: unknown option " << a << "\n" << Usage;
      return 2;
    } else if (file.empty()) file = a;
    else words.push_back(a);
  }
  if (file.empty() || words.empty() || (!saveIndex.empty() && !loadIndex.empty())) {
    std::cerr << Usage;
    return 2;
  }
  TPublication pub;
  if (!fmtool::LoadPublicationForTool("search", file, passwordFromStdin, pub)) return 1;
  std::string box;
  for (std::size_t i = 0; i < words.size(); ++i) box += (i ? " " : "") + words[i];
  const TSearchWords searchWords = BuildSearchWordList(plat::Utf8ToUtf16(box));
  // The word index lives in the engine's MEMORY database for the whole search.
  std::unique_ptr<TACRWordIndexTables> tables;
  // A word the index cannot hold is searched linearly: decided before the index is built or
  // loaded, which would cost its whole time for nothing. A save is the job itself.
  const bool holdable = WordIndexCanHold(searchWords), indexAnswers = !linear && holdable;
  if (!saveIndex.empty() || (holdable && (!linear || !loadIndex.empty()))) {
    const std::string stem = saveIndex.empty() ? loadIndex : saveIndex;
    const TWordIndexFileNames names = WordIndexFileNamesOfStem(stem);
    const std::string &wordFile = names.WordFile, &lexFile = names.LexFile;
    try {
      // Where the files go is looked at before the build, which can take long.
      if (!saveIndex.empty()) CheckWordIndexFolder(wordFile);
      ACREngineStartup();
      tables = std::make_unique<TACRWordIndexTables>();
      if (loadIndex.empty()) {
        // As the reader's "-build_lexicon" start: every rich-text note without a password.
        TPublicationWordIndexSource source(pub);
        TWordIndexEditor editor;
        BuildWordIndex(source, *tables, editor);
        if (!saveIndex.empty()) {
          tables->SaveToFiles(wordFile, lexFile);
          WriteWordIndexSignature(names, PublicationIndexFingerprint(pub));
        }
      } else {
        // A pair of another publication, or of another version of this one, is refused; one
        // without a signature file is built again from the publication and compared first, as
        // the reader does it (the bodies read and not kept).
        LoadSignedWordIndex(*tables, names, PublicationIndexFingerprint(pub), WordIndexCheckBuildOf(pub));
      }
      // Saving and loading leave the tables closed; the reader opens them for its searches.
      tables->Open();
      if (!loadIndex.empty()) CheckWordIndexNotes(*tables, IsRichTextNoteOf(pub));
    } catch (const std::exception &e) {
      if (stem.empty()) std::cerr << "fmtool search: the word index cannot be built: " << e.what() << "\n";
      else
        std::cerr << "fmtool search: the word index \"" << wordFile << "\", \"" << lexFile << "\" cannot be "
                  << (saveIndex.empty() ? "read" : "written") << ": " << e.what() << "\n";
      return 1;
    }
  }
  TSearchResults results;
  // As the reader's search command: the phrase search when the index has occurrences (it belongs
  // to this publication) and can hold the words, else the linear search.
  if (indexAnswers && UseIndexedSearch(tables.get(), true)) {
    TWordIndexPostingsSource postings;
    TACRPhraseScriptRunner scripts;
    TPhraseSearchOutcome out =
        // No note password has been given here: protected notes are withheld.
        IndexedPhraseSearch(*tables, postings, scripts, searchWords, TPhraseNoteFinder(pub, {}));
    if (out.Status == TPhraseSearchStatus::Failed) {
      // As the note view shows it: the script, a rule, the message.
      std::cerr << "fmtool search: the indexed search failed:\n"
                << out.FailedScript << "\n----\n"
                << out.ErrorMessage << "\n";
      return 1;
    }
    // Ten words or more leave the (empty) list as it is; a word not in the index clears it.
    if (out.Status == TPhraseSearchStatus::Filled) results = std::move(out.Results);
  } else {
    // No note password has been given here: protected notes are never read.
    TPublicationSearchSource source(pub, {});
    results = LinearSearch(source, searchWords);
  }
  SortSearchResults(results, 2, true);
  WriteLines(results, results.Counter);
  return 0;
}

} // namespace

FM_TOOL_COMMAND("search",
                "search PUBLICATION [--linear] [--save-index STEM | --load-index STEM] [--password-stdin] WORD...",
                "search a publication as the reader's Search tab does (--linear: without the word index)", Search);
