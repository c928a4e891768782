#pragma once
// The notes of a loaded publication as the publication search reads them: tree order, the
// password rule, and each rich-text body as plain text.
#include <functional>
#include <memory>
#include <unordered_map>

#include "app/Publication.h"
#include "richdoc/model/RVStyle.h"
#include "search/LinearSearch.h"
#include "search/PhraseSearch.h"
#include "search/WordIndex.h"

// Appends a note body to the editor's document as the note view reads it (ReadNoteBody,
// app/NoteBody.h: the same RTF settings, table and note object classes, tag texts as link
// targets): format 25 decoded first, 35 read as RTF, anything else as RVF. Nothing for an
// empty body. What can be read of a damaged body is added; false when the body did not read
// whole.
bool LoadBodyIntoEditor(TRVRootData &Doc, TBodyFormat Format, const std::string &Body);

// A note body (format 25 decoded first, 35 read as RTF, else RVF) as UTF-16 text, as the
// search reads it (DocumentSearchText); what could be read of a damaged body, empty when no text can be written.
// Styles, when given, keeps the style blocks met so far, so that bodies read one after another
// parse a sheet they share once (the text is the same either way).
std::u16string NoteBodySearchText(const std::string &Body, TBodyFormat Format, TRVStyleBlockCache *Styles = nullptr);
// The same into Out (its old contents replaced), so that a search reading many bodies keeps one
// buffer.
void NoteBodySearchText(const std::string &Body, TBodyFormat Format, std::u16string &Out,
                        TRVStyleBlockCache *Styles = nullptr);

// How the phrase search shows a note id of the loaded publication: the first note in tree order
// with that id fills in its title, image and note type (going to the row selects the word only
// in a rich-text note); a note the search must not read (its password is not the last one
// accepted) is withheld; an id without a note is missing.
TPhraseNote FindPhraseSearchNote(const TPublication &Pub, const AnsiString &LastNotePassword, int32_t NoteId,
                                 TSearchResultData &Row);

// Whether a note id is that of a rich-text note of the publication (the notes a word index
// of it can hold words of).
std::function<bool(int32_t NoteId)> IsRichTextNoteOf(const TPublication &Pub);

// What a word index is built from, as one number: every note's id, type, password flag and body
// format, the bodies of the rich-text notes as stored (no decoding), and the system code page
// the words are held in. Another publication, or another version of this one, gives another
// number (the word index's signature file keeps it).
uint64_t PublicationIndexFingerprint(const TPublication &Pub);

// The word index build of the publication (every rich-text note without a password, in tree
// order) from a copy of what it reads: the notes' ids, types and password flags and the bodies it
// indexes, as places in the publication file read one at a time as the build comes to them and
// not kept (copies of those held in memory; TNoteBody::StoredCopy). It can run on another thread
// while the publication is in use or replaced; what a word index pair without a signature file
// is checked against.
std::function<void(IWordIndexTables &Tables)> WordIndexCheckBuildOf(const TPublication &Pub);

// The same for every row of one search: the notes are looked up by id in a map made once.
class TPhraseNoteFinder {
public:
  TPhraseNoteFinder(const TPublication &Pub, AnsiString LastNotePassword);
  TPhraseNote operator()(int32_t NoteId, TSearchResultData &Row) const;

private:
  const TPublication &FPub;
  AnsiString FLastNotePassword;
  // Note id -> index of its first note in tree order.
  std::unordered_map<int32_t, int32_t> FByNoteId;
};

class TPublicationSearchSource : public ISearchNoteSource {
public:
  // LastNotePassword: the last note password accepted (stored form); a protected note is read
  // only when its password is that one.
  TPublicationSearchSource(const TPublication &Pub, AnsiString LastNotePassword);

  int32_t NoteCount() const override;
  bool NoteSearchable(int32_t Index) const override;
  TSearchNote Note(int32_t Index) const override;
  std::u16string BodyText(int32_t Index) override;
  void ReadBodyText(int32_t Index, std::u16string &Out) override;

private:
  const TPublication &FPub;
  AnsiString FLastNotePassword;
  // The bodies' style sheets, parsed once per search (made on first use).
  std::unique_ptr<TRVStyleBlockCache> FStyles;
};

// The notes of a loaded publication as the word index build reads them: tree order, rich-text
// bodies, and whether a note has a password of its own.
class TPublicationWordIndexSource : public IWordIndexNoteSource {
public:
  explicit TPublicationWordIndexSource(const TPublication &Pub) : FPub(Pub) {}
  int32_t NoteCount() const override;
  TWordIndexNote IndexNote(int32_t Index) const override;
  void LoadBodyIntoEditor(int32_t Index, TWordIndexEditor &Editor) override;

private:
  const TPublication &FPub;
};
