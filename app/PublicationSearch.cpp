// The notes of a loaded publication as the search units see them: tree order, the password rule,
// and each body as plain text or loaded into a document for the word index.
#include "app/PublicationSearch.h"

#include <memory>
#include <unordered_set>

#include "app/NoteBody.h"
#include "app/PasswordScrambler.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "richdoc/model/RVStyle.h"
#include "search/DocumentWords.h"
#include "search/WordIndexFiles.h"

bool LoadBodyIntoEditor(TRVRootData &Doc, TBodyFormat Format, const std::string &Body) {
  // The note view's reading, so that the searches read the document the note view shows.
  return ReadNoteBody(Doc, Format, Body);
}

std::u16string NoteBodySearchText(const std::string &Body, TBodyFormat Format, TRVStyleBlockCache *Styles) {
  std::u16string text;
  NoteBodySearchText(Body, Format, text, Styles);
  return text;
}

void NoteBodySearchText(const std::string &Body, TBodyFormat Format, std::u16string &Out, TRVStyleBlockCache *Styles) {
  TRVStyle style;
  TRVRootData doc(&style);
  doc.StyleBlockCache = Styles;
  try {
    LoadBodyIntoEditor(doc, Format, Body);
  } catch (const std::exception &) {
    // What was read is searched.
  }
  // The words the index takes and the note view's search finds (one word rule for all).
  try {
    DocumentSearchText(doc, Out);
  } catch (const std::exception &) {
    Out.clear();
  }
}

TPhraseNote FindPhraseSearchNote(const TPublication &Pub, const AnsiString &LastNotePassword, int32_t NoteId,
                                 TSearchResultData &Row) {
  return TPhraseNoteFinder(Pub, LastNotePassword)(NoteId, Row);
}

std::function<bool(int32_t NoteId)> IsRichTextNoteOf(const TPublication &Pub) {
  auto ids = std::make_shared<std::unordered_set<int32_t>>();
  for (const auto &n : Pub.Notes)
    if (n->Data.NoteType == ntRichText) ids->insert(n->Data.NoteId);
  return [ids](int32_t NoteId) { return ids->count(NoteId) > 0; };
}

uint64_t PublicationIndexFingerprint(const TPublication &Pub) {
  TWordIndexFingerprint f;
  f.AddNumber(plat::SystemCodePage());
  f.AddNumber(static_cast<int64_t>(Pub.Notes.size()));
  for (const auto &n : Pub.Notes) {
    const TNoteData &d = n->Data;
    f.AddNumber(d.NoteId);
    f.AddNumber(d.NoteType);
    f.AddNumber(d.Password.empty() ? 0 : 1);
    f.AddNumber(d.BodyFormat);
    if (d.NoteType != ntRichText || !d.BodyStream) continue;
    const std::string body = d.BodyStream.StoredBytes();
    f.AddNumber(static_cast<int64_t>(body.size()));
    f.Add(body);
  }
  return f.Value();
}

namespace {

// The notes a word index build reads, copied: each body as a copy that reads its stored bytes
// when the build comes to it (StoredCopy), kept only while the note is indexed.
class TCopiedWordIndexSource : public IWordIndexNoteSource {
public:
  struct TNote {
    TWordIndexNote Note;
    TBodyFormat Format{};
    TNoteBody Body;
  };
  std::vector<TNote> Notes;
  int32_t NoteCount() const override { return static_cast<int32_t>(Notes.size()); }
  TWordIndexNote IndexNote(int32_t Index) const override { return Notes[static_cast<std::size_t>(Index)].Note; }
  void LoadBodyIntoEditor(int32_t Index, TWordIndexEditor &Editor) override {
    const TNote &n = Notes[static_cast<std::size_t>(Index)];
    // A body the file no longer holds reads as empty: no words, as a failed read in the note.
    const std::string bytes = n.Body.StoredBytes();
    if (!bytes.empty()) ::LoadBodyIntoEditor(Editor.Document(), n.Format, bytes);
  }
};

} // namespace

std::function<void(IWordIndexTables &Tables)> WordIndexCheckBuildOf(const TPublication &Pub) {
  auto source = std::make_shared<TCopiedWordIndexSource>();
  source->Notes.reserve(Pub.Notes.size());
  for (const auto &note : Pub.Notes) {
    const TNoteData &d = note->Data;
    TCopiedWordIndexSource::TNote n;
    n.Note.NoteId = d.NoteId;
    n.Note.NoteType = d.NoteType;
    n.Note.Protected = !d.Password.empty();
    n.Format = d.BodyFormat;
    // Only the bodies the build reads, neither read here nor kept in the publication.
    if (d.NoteType == ntRichText && !n.Note.Protected && d.BodyStream) n.Body = d.BodyStream.StoredCopy();
    n.Note.HasBody = static_cast<bool>(n.Body);
    source->Notes.push_back(std::move(n));
  }
  return [source](IWordIndexTables &Tables) {
    TWordIndexEditor editor;
    BuildWordIndex(*source, Tables, editor);
  };
}

TPhraseNoteFinder::TPhraseNoteFinder(const TPublication &Pub, AnsiString LastNotePassword)
    : FPub(Pub), FLastNotePassword(std::move(LastNotePassword)) {
  FByNoteId.reserve(Pub.Notes.size());
  for (std::size_t i = 0; i < Pub.Notes.size(); ++i)
    FByNoteId.emplace(Pub.Notes[i]->Data.NoteId, static_cast<int32_t>(i));
}

TPhraseNote TPhraseNoteFinder::operator()(int32_t NoteId, TSearchResultData &Row) const {
  const auto it = FByNoteId.find(NoteId);
  if (it == FByNoteId.end()) return TPhraseNote::Missing;
  const TPublicationSearchSource source(FPub, FLastNotePassword);
  if (!source.NoteSearchable(it->second)) return TPhraseNote::Withheld;
  const TNoteData &d = FPub.Notes[static_cast<std::size_t>(it->second)]->Data;
  Row.Title = d.Title;
  Row.ImageIndex = d.ImageIndex;
  Row.NoteType = d.NoteType;
  return TPhraseNote::Found;
}

TPublicationSearchSource::TPublicationSearchSource(const TPublication &Pub, AnsiString LastNotePassword)
    : FPub(Pub), FLastNotePassword(std::move(LastNotePassword)) {}

int32_t TPublicationSearchSource::NoteCount() const { return static_cast<int32_t>(FPub.Notes.size()); }

bool TPublicationSearchSource::NoteSearchable(int32_t Index) const {
  const TNoteData &d = FPub.Notes[static_cast<std::size_t>(Index)]->Data;
  return d.Password.empty() || (!FLastNotePassword.empty() && SamePassword(d.Password, FLastNotePassword));
}

TSearchNote TPublicationSearchSource::Note(int32_t Index) const {
  const TNoteData &d = FPub.Notes[static_cast<std::size_t>(Index)]->Data;
  TSearchNote n;
  n.NoteId = d.NoteId;
  n.NoteType = d.NoteType;
  n.ImageIndex = d.ImageIndex;
  n.Title = d.Title;
  n.Text2 = d.Text2;
  n.Text3 = d.Text3;
  n.Text4 = d.Text4;
  n.HasBody = d.NoteType == ntRichText && d.BodyStream && d.BodyStream.StoredSize() > 0;
  return n;
}

std::u16string TPublicationSearchSource::BodyText(int32_t Index) {
  std::u16string text;
  ReadBodyText(Index, text);
  return text;
}

void TPublicationSearchSource::ReadBodyText(int32_t Index, std::u16string &Out) {
  Out.clear();
  const TNoteData &d = FPub.Notes[static_cast<std::size_t>(Index)]->Data;
  if (!d.BodyStream || d.BodyStream.StoredSize() == 0) return;
  if (!FStyles) FStyles = std::make_unique<TRVStyleBlockCache>();
  // Read from the file without keeping it in the publication when it still lies there: a
  // search reads every body once, and keeping them all held the whole publication in memory.
  NoteBodySearchText(d.BodyStream.StoredBytes(), d.BodyFormat, Out, FStyles.get());
}

int32_t TPublicationWordIndexSource::NoteCount() const { return static_cast<int32_t>(FPub.Notes.size()); }

TWordIndexNote TPublicationWordIndexSource::IndexNote(int32_t Index) const {
  const TNoteData &d = FPub.Notes[static_cast<std::size_t>(Index)]->Data;
  TWordIndexNote n;
  n.NoteId = d.NoteId;
  n.NoteType = d.NoteType;
  n.Protected = !d.Password.empty();
  n.HasBody = d.NoteType == ntRichText && d.BodyStream && d.BodyStream->Size() > 0;
  return n;
}

void TPublicationWordIndexSource::LoadBodyIntoEditor(int32_t Index, TWordIndexEditor &Editor) {
  const TNoteData &d = FPub.Notes[static_cast<std::size_t>(Index)]->Data;
  if (!d.BodyStream) return;
  ::LoadBodyIntoEditor(Editor.Document(), d.BodyFormat, d.BodyStream->ToString());
}
