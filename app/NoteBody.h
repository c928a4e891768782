#pragma once
// One reading of a note body into a document, shared by every path that shows, prints, copies
// or searches a note: the note view (and so its printing and copying), the hidden editor of
// both publication searches, the plain text of a body and fmtool's note documents.
#include <string>

#include "app/Publication.h"

class TCustomRVData;
class TRVRTFReaderProperties;

// The RTF settings of note bodies: text and paragraph styles matched or added as needed
// (rvrsAddIfNeeded: the formatting, lists and markers of the body are kept, as a viewer placed
// on a form reads RTF) and \uN text the code page cannot hold kept as Unicode (rvruMixed).
void SetNoteBodyRtfProperties(TRVRTFReaderProperties &Props);

// Appends a note body to Doc: format 25 decoded first (its bytes as they are when they do not
// decode), 35 read as RTF with the settings above, anything else as RVF; the table and note
// object classes are registered and tag texts are link targets. Nothing for an empty body.
// What can be read of a damaged body is added; false when the body did not read whole. May
// raise on a damaged body (what was read stays). Problem, when given, receives the reason a
// damaged body did not read: a body that does not decode or is no document, an RTF import cut
// short (an RTF value dropped or a picture unread is not counted as damage).
bool ReadNoteBody(TCustomRVData &Doc, TBodyFormat Format, const std::string &Body, std::string *Problem = nullptr);
