#pragma once
// A document saved as RVF and compressed as a publication stores a note's body: the bodies the
// linear search benchmarks search.
#include <string>

#include "app/Compress_Zip.h"
#include "richdoc/model/CRVData.h"

inline std::string CompressedNoteBody(TCustomRVData &Doc) {
  TMemoryStream rvf;
  Doc.SaveRvf(rvf, false, nullptr, nullptr, clNone);
  TCompAlgo_Zip zip(0);
  rvf.SetPosition(0);
  zip.EncodeStream(rvf, rvf, rvf.Size());
  return rvf.ToString();
}
