// An index checked against its table's rows.
#include "dbengine/core/engines/ACRIndexCheck.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/engines/ACRLocalEngine.h"
#include "dbengine/core/storage/ACRBTree.h"
#include "dbengine/core/tables/ACRTableData.h"
#include "dbengine/core/tables/ACRTableManagers.h"

// Entries are visited in the tree's own order. Each row is read under the entry's id, its key is
// rebuilt and compared with the entry's key, and its id is kept in Met, so duplicates and the
// count are judged only after the walk ends.
std::optional<std::string> ACRIndexAgainstRows(TACRBTreeIndex &Index, TACRBaseRecordManager &Rows, int32_t SessionID) {
  const TACRBTreeKeyRef &Ref = Index.KeyRef();
  const bool InPlace = Rows.ReadsInPlace();
  std::vector<uint8_t> Key(static_cast<size_t>(Ref.KeyLength)), Made(Key.size());
  // Copy is only needed when the store cannot hand out its stored record; with in-place reads it
  // stays empty and RecordBuffer is passed as null.
  std::vector<uint8_t> Copy(InPlace ? 0 : static_cast<size_t>(Rows.GetRecordSize()));
  // The rows met, by id: a row named twice shows once they are sorted.
  std::vector<uint64_t> Met;
  // A negative record count is clamped to 0, so it cannot turn into a huge size_t reservation.
  Met.reserve(static_cast<size_t>(std::max<int64_t>(Rows.GetRecordCount(), 0)));
  TACRKeyPath Path;
  // Root page -1 is an empty tree: nothing is walked, Met stays empty, and the count check below
  // compares 0 with the row count.
  if (Index.RootPageNo() != -1)
    for (bool At = Index.GotoFirst(SessionID, Path); At; At = Index.NextAtPath(SessionID, Path)) {
      const TACRRecordID ID = Index.GetEntryAtPath(SessionID, Path, Key.data());
      // A row is there when the store answers it under that very id (a store may read an id that
      // is not its own, such as another item number on a row's place, as the row).
      TACRGetRecordRequest R;
      R.SessionID = SessionID;
      R.GetRecordMode = grmCurrent;
      R.RecordID = ID;
      R.RecordBuffer = InPlace ? nullptr : Copy.data();
      Rows.GetRecord(R);
      const uint8_t *Row = nullptr;
      if (R.GetRecordResult == grrOK && R.RecordID == ID) Row = InPlace ? Rows.StoredRecord(ID) : Copy.data();
      if (!Row) return "names a row that is not there";
      // The id is packed as its page number shifted left 16 bits, over the item number cut to 16
      // bits. For example, page 2 with item 5 gives 0x20005, so equal numbers mean the same row.
      Met.push_back(static_cast<uint64_t>(static_cast<uint32_t>(ID.PageNo)) << 16 |
                    static_cast<uint16_t>(ID.PageItemNo));
      Ref.MakeKey(Row, Made.data());
      if (Ref.CompareKeys(Made.data(), Key.data()) != 0) return "holds a key that is not its row's";
    }
  std::sort(Met.begin(), Met.end());
  // A duplicate is reported before the count, so a row named twice shows as such rather than as a
  // count mismatch.
  if (std::adjacent_find(Met.begin(), Met.end()) != Met.end()) return "names a row twice";
  const int64_t Count = Rows.GetRecordCount();
  if (static_cast<int64_t>(Met.size()) != Count)
    return "holds " + std::to_string(Met.size()) + " entries for " + std::to_string(Count) + " rows";
  return std::nullopt;
}

std::optional<std::string> ACRCheckIndexAgainstRows(TACRLocalCursor &Cursor, const std::string &IndexName) {
  TACRTableData *Data = Cursor.TableData();
  TACRBaseIndexManager *Indexes = Data ? Data->IndexManager() : nullptr;
  const TACRIndexDef *D = Indexes ? Indexes->IndexDefs().FindIndexDef(IndexName) : nullptr;
  // A missing table data or index manager also leaves D null, so both raise 20021 here, before any
  // lock is taken.
  if (!D) RaiseACRFmt(20021, {IndexName}, "Index '%s' not found");
  Data->Lock();
  // The unlock runs as the scope closes, on every return and on any exception, including those not
  // caught below.
  struct TUnlock {
    TACRTableData *T;
    ~TUnlock() { T->Unlock(); }
  } Unlock{Data};
  const std::string What = "the index \"" + D->Name + "\" of " + Data->TableName() + " ";
  try {
    TACRBaseRecordManager *Rows = Data->GetRecordManager();
    if (!Rows) return What + "has no rows to be checked against";
    if (std::optional<std::string> Wrong =
            ACRIndexAgainstRows(*Indexes->GetIndex(D->ObjectID), *Rows, Cursor.GetSessionID()))
      return What + *Wrong;
  } catch (const std::exception &E) {
    // Only std::exception kinds become a message; anything else thrown during the walk passes on
    // after the unlock.
    return What + "cannot be read: " + E.what();
  }
  return std::nullopt;
}
