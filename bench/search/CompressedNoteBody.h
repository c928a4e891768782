#pragma once
// A document saved as RVF and compressed as a publication stores a note's body: the bodies the
// linear search benchmarks search.
#include <memory>
#include <string>

#include "app/Compress_Zip.h"
#include "app/Publication.h"
#include "richdoc/model/CRVData.h"

inline std::string CompressedNoteBody(TCustomRVData &Doc) {
  TMemoryStream rvf;
  Doc.SaveRvf(rvf, false, nullptr, nullptr, clNone);
  TCompAlgo_Zip zip(0);
  rvf.SetPosition(0);
  zip.EncodeStream(rvf, rvf, rvf.Size());
  return rvf.ToString();
}

// A rich-text note of the publication with Body (a compressed body) as its stored body.
inline std::unique_ptr<TNoteNode> RichTextNote(int32_t Id, const std::string &Body) {
  auto node = std::make_unique<TNoteNode>();
  node->Data.NoteId = Id;
  node->Data.NoteType = ntRichText;
  node->Data.BodyFormat = bfChunkedRvf;
  node->Data.Title = u"Page";
  TMemoryStream stream(Body);
  node->Data.BodyStream->LoadFromStream(stream);
  return node;
}
