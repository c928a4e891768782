// The formatter's list of draw items, with a hole that partial reformatting refills (grown a
// block at a time, so the items after it move once per block), and the text each item shows.
#include "richdoc/view/DLines.h"

#include <algorithm>
#include <iterator>

#include "richdoc/model/CRVData.h"

void TRVDrawLines::Insert(int32_t Index, std::unique_ptr<TRVDrawLineInfo> Item) {
  if (HoleCount == 0 && FHoleOpen && Index == HoleStart) {
    // A range laid out into more lines than it had: the hole grows by a block, so that the
    // lines after it move once per block and not once per line.
    const size_t grow = std::max<size_t>(64, FItems.size() / 32);
    std::vector<std::unique_ptr<TRVDrawLineInfo>> blank(grow);
    FItems.insert(FItems.begin() + Index, std::make_move_iterator(blank.begin()), std::make_move_iterator(blank.end()));
    HoleCount = static_cast<int32_t>(grow);
  }
  if (HoleCount > 0) {
    FItems[static_cast<size_t>(Index)] = std::move(Item);
    ++HoleStart;
    --HoleCount;
    return;
  }
  FItems.insert(FItems.begin() + Index, std::move(Item));
}

void TRVDrawLines::Delete(int32_t Index) {
  if (HoleCount > 0) {
    FItems[static_cast<size_t>(Index)].reset();
    --HoleStart;
    ++HoleCount;
    return;
  }
  FItems.erase(FItems.begin() + Index);
}

void TRVDrawLines::OpenHole(int32_t First, int32_t Last) {
  for (int32_t i = First; i <= Last; ++i) FItems[static_cast<size_t>(i)].reset();
  HoleStart = First;
  HoleCount = Last - First + 1;
  FHoleOpen = true;
}

void TRVDrawLines::DeleteHole() {
  if (HoleCount > 0) FItems.erase(FItems.begin() + HoleStart, FItems.begin() + HoleStart + HoleCount);
  HoleCount = 0;
  FHoleOpen = false;
}

void TRVDrawLines::Clear() {
  FItems.clear();
  HoleStart = -1;
  HoleCount = 0;
  FHoleOpen = false;
}

std::string TRVDrawLines::GetDrawItemText(int32_t Index, TCustomRVData &Document) const {
  const TRVDrawLineInfo *d = GetLine(Index);
  return GetDrawItemSubText(Index, Document, 1, d->Length);
}

std::string TRVDrawLines::GetDrawItemSubText(int32_t Index, TCustomRVData &Document, int32_t From,
                                             int32_t Count) const {
  const TRVDrawLineInfo *d = GetLine(Index);
  const int32_t cs = (Document.ItemAt(d->ItemNo)->ItemOptions & rifUnicode) ? 2 : 1;
  if (From < 1) From = 1;
  Count = std::min(Count, d->Length - From + 1);
  if (Count <= 0) return {};
  const std::string &t = Document.ItemRawText(d->ItemNo);
  const size_t start = static_cast<size_t>(d->Offset - 1 + From - 1) * static_cast<size_t>(cs);
  if (start >= t.size()) return {};
  return t.substr(start, static_cast<size_t>(Count) * static_cast<size_t>(cs));
}
