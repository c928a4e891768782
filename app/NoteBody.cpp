// One reading of a note body into a document (see the header).
#include "app/NoteBody.h"

#include <optional>

#include "app/Compress_Zip.h"
#include "noteobjects/NoteObjectClasses.h"
#include "platform/rtl/Streams.h"
#include "richdoc/model/CRVData.h"
#include "richdoc/rtf/RVRTFErrors.h"
#include "richdoc/rtf/RVRTFProps.h"
#include "richdoc/view/RVTable.h"

void SetNoteBodyRtfProperties(TRVRTFReaderProperties &Props) {
  Props.TextStyleMode = rvrsAddIfNeeded;
  Props.ParaStyleMode = rvrsAddIfNeeded;
  Props.UnicodeMode = rvruMixed;
}

bool ReadNoteBody(TCustomRVData &Doc, TBodyFormat Format, const std::string &Body, std::string *Problem) {
  if (Body.empty()) return true;
  // The classes a body may embed.
  RegisterTableClasses();
  RegisterNoteObjectClasses();
  // Link targets are the items' tag texts.
  Doc.SetOptions(Doc.GetOptions() | rvoTagsArePChars);
  // Format 25 is read straight from the decoded stream.
  TMemoryStream decoded;
  std::optional<TReadOnlyMemoryStream> plain;
  std::string decodeProblem;
  if (Format == bfChunkedRvf) {
    TReadOnlyMemoryStream in(Body);
    DecompressNoteStream(&in, decoded, &decodeProblem);
    decoded.SetPosition(0);
  } else {
    plain.emplace(Body);
  }
  TStream &s = plain ? static_cast<TStream &>(*plain) : decoded;
  if (Format == bfRtf) {
    TRVRTFReaderProperties rtf;
    SetNoteBodyRtfProperties(rtf);
    // As TCustomRVData::ImportRtf: the imported text items are merged at the seam.
    const int32_t n = Doc.ItemCount();
    const TRVRTFErrorCode result = rtf.ImportToDocument(s, Doc);
    Doc.NormalizeRange(n - 1, Doc.ItemCount() - 1);
    if (Problem && RtfResultCutsTheText(result)) *Problem = RtfErrorReason(result);
    return result == rtf_ec_OK;
  }
  TColor color = clNone;
  const bool ok = Doc.LoadRvf(s, color, nullptr, nullptr);
  // A body that did not decode was read as it is stored; failing that, the decoding says why.
  if (!ok && Problem) *Problem = decodeProblem.empty() ? SNoteBodyUnreadable : decodeProblem;
  return ok;
}
