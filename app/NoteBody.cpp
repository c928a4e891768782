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

namespace {

// The most a thread keeps of the stream it decodes bodies into, from one body to the next.
constexpr int64_t KeptDecodedCapacity = int64_t{4} << 20;

} // namespace

bool ReadNoteBody(TCustomRVData &Doc, TBodyFormat Format, const std::string &Body, std::string *Problem) {
  if (Body.empty()) return true;
  // The classes a body may embed.
  RegisterTableClasses();
  RegisterNoteObjectClasses();
  // Link targets are the items' tag texts.
  Doc.SetOptions(Doc.GetOptions() | rvoTagsArePChars);
  // Format 25 is read straight from the decoded stream: the thread's own, kept from body to
  // body rather than a fresh one grown for each body a search reads, and given back after a
  // body that left it above KeptDecodedCapacity. A reading nested in another (none is known)
  // decodes into a stream of its own.
  thread_local TMemoryStream keptDecoded;
  thread_local bool keptInUse = false;
  std::optional<TMemoryStream> ownDecoded;
  TMemoryStream &decoded = keptInUse ? ownDecoded.emplace() : keptDecoded;
  struct TRelease {
    TMemoryStream &Stream;
    bool Kept;
    ~TRelease() {
      if (!Kept) return;
      Stream.SetSize(0);
      if (Stream.Capacity() > KeptDecodedCapacity) Stream.Clear();
      keptInUse = false;
    }
  } release{decoded, &decoded == &keptDecoded};
  if (release.Kept) keptInUse = true;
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
