#pragma once
// The notes of a loaded publication as the publication search reads them: tree order, the
// password rule, and each rich-text body as plain text.
#include "app/Publication.h"
#include "search/LinearSearch.h"

// A note body (format 25 decoded first, 35 read as RTF, else RVF) as UTF-16 plain text, as the
// search reads it; what could be read of a damaged body, empty when no text can be written.
std::u16string NoteBodySearchText(const std::string &Body, TBodyFormat Format);

class TPublicationSearchSource : public ISearchNoteSource {
public:
  // LastNotePassword: the last note password accepted (stored form); a protected note is read
  // only when its password is that one.
  TPublicationSearchSource(const TPublication &Pub, AnsiString LastNotePassword);

  int32_t NoteCount() const override;
  bool NoteSearchable(int32_t Index) const override;
  TSearchNote Note(int32_t Index) const override;
  std::u16string BodyText(int32_t Index) override;

private:
  const TPublication &FPub;
  AnsiString FLastNotePassword;
};
