// libFuzzer target: arbitrary bytes read as the body of a table record (binary form).
// Whatever the read answers, the grid must stay whole; a table that was read writes a body
// that reads back, and from then on writing and reading are a fixed point (the first write
// may normalise: an empty separator, for one, is not stored and reads back as the default).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "richdoc/model/CRVData.h"
#include "richdoc/model/RVStyle.h"
#include "richdoc/view/RVTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  RegisterTableClasses();
  const std::string bytes(reinterpret_cast<const char *>(Data), Size);
  TRVStyle style;
  TRVRootData doc(&style);
  auto owned = std::make_unique<TRVTableItemInfo>(&doc);
  TRVTableItemInfo &table = *owned;
  doc.AddItem("", std::move(owned));
  const bool ok = table.LoadComponentBytes(bytes, &doc);
  if (!table.RowList.CheckGrid()) std::abort();
  if (!ok) return 0;
  const std::string first = table.SaveComponentBytes();
  TRVTableItemInfo again(&doc);
  if (!again.LoadComponentBytes(first, &doc) || !again.RowList.CheckGrid()) std::abort();
  const std::string saved = again.SaveComponentBytes();
  TRVTableItemInfo third(&doc);
  if (!third.LoadComponentBytes(saved, &doc)) std::abort();
  if (third.SaveComponentBytes() != saved) std::abort();
  return 0;
}
