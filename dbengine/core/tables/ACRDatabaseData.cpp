// One open database on the engine side: the list of open databases, a database's tables and
// connected sessions, and the numbering of every definition object of its tables.
#include "dbengine/core/tables/ACRDatabaseData.h"

#include <algorithm>
#include <cstring>

#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/tables/ACRTableData.h"
#include "dbengine/core/values/ACRTypes.h"
#include "platform/rtl/Exceptions.h"

// A function-local static, so the list is built on first use and shared by every caller.
TACRDatabaseDataList &TACRDatabaseDataList::Instance() {
  static TACRDatabaseDataList L;
  return L;
}

void TACRDatabaseDataList::Add(TACRDatabaseData *D) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  FItems.push_back(D);
}

// Only the first matching entry is erased. A pointer that is not listed is ignored.
void TACRDatabaseDataList::Remove(TACRDatabaseData *D) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  const auto It = std::find(FItems.begin(), FItems.end(), D);
  if (It != FItems.end()) FItems.erase(It);
}

TACRDatabaseData *TACRDatabaseDataList::Find(const std::string &Name) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  for (auto It = FItems.rbegin(); It != FItems.rend(); ++It)
    if (ACRSameName((*It)->DatabaseName(), Name)) return *It;
  return nullptr;
}

// The sequence is built in the initializer list, so it exists before the body registers this
// object and sets its limits.
TACRDatabaseData::TACRDatabaseData() : FObjectIdSequence(std::make_unique<TACRSequenceDef>()) {
  TACRDatabaseDataList::Instance().Add(this);
  // Object ids are plain counters: start 0, step 1, no practical maximum.
  FObjectIdSequence->ValueType = bftInt64;
  FObjectIdSequence->MaxValue = INT64_MAX;
  FObjectIdSequence->Cycle = 0;
}

// The database is taken out of the list only after its tables are destroyed, so Find can still
// return it while they are being freed.
TACRDatabaseData::~TACRDatabaseData() {
  while (!FTables.empty()) FTables.erase(FTables.begin());
  TACRDatabaseDataList::Instance().Remove(this);
}

void TACRDatabaseData::ConnectSession(TACRBaseSession *Session) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  FSessions.push_back(Session);
}

void TACRDatabaseData::DisconnectSession(TACRBaseSession *Session) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  const auto It = std::find(FSessions.begin(), FSessions.end(), Session);
  if (It != FSessions.end()) FSessions.erase(It);
}

void TACRDatabaseData::GetTableNames(std::vector<std::string> &Names) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  for (const auto &T : FTables) Names.push_back(T->TableName());
}

// The lock is held only while GetTableNames copies the names, so the answer reflects the list at
// that moment.
bool TACRDatabaseData::TableExists(const std::string &Name) {
  std::vector<std::string> Names;
  GetTableNames(Names);
  return std::any_of(Names.begin(), Names.end(), [&](const std::string &N) { return ACRSameName(N, Name); });
}

TACRTableData *TACRDatabaseData::FindTableByName(const std::string &Name) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  for (const auto &T : FTables)
    if (ACRSameName(T->TableName(), Name)) return T.get();
  return nullptr;
}

TACRTableData *TACRDatabaseData::FindTableData(TACRTableCursor &Cursor) { return FindTableByName(Cursor.TableName); }

// The recursive mutex lets FindTableData and CreateTableData take the lock again. Holding it
// across both steps keeps two callers from each creating the same table.
TACRTableData *TACRDatabaseData::GetTableData(TACRTableCursor &Cursor) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  if (TACRTableData *T = FindTableData(Cursor)) return T;
  return CreateTableData(Cursor);
}

// The sequence yields an int64. A value outside the int32 range raises instead of wrapping:
// 2147483648 throws, while 2147483647 is returned as is.
int32_t TACRDatabaseData::NextObjectId() {
  std::lock_guard<std::recursive_mutex> G(FLock);
  const int64_t V = FObjectIdSequence->NextValue();
  if (V > INT32_MAX || V < INT32_MIN) throw ERangeError("Range check error");
  return static_cast<int32_t>(V);
}

// The list keeps ownership. The returned pointer stays valid until RemoveTableData or the
// destructor frees the table.
TACRTableData *TACRDatabaseData::AddTableData(std::unique_ptr<TACRTableData> Table) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  FTables.push_back(std::move(Table));
  return FTables.back().get();
}

// Owned outlives the locked block, so the table's destructor runs after FLock is released. A
// pointer not in the list changes nothing.
void TACRDatabaseData::RemoveTableData(TACRTableData *Table) {
  std::unique_ptr<TACRTableData> Owned;
  {
    std::lock_guard<std::recursive_mutex> G(FLock);
    for (auto It = FTables.begin(); It != FTables.end(); ++It)
      if (It->get() == Table) {
        Owned = std::move(*It);
        FTables.erase(It);
        break;
      }
  }
}

// ---- Record field access ------------------------------------------------------------------------

bool IsFieldNull(const uint8_t *Record, int32_t FieldNo) { return IsBitSet(FieldNo, Record); }
// A true Null sets the field's bit in the NULL bitmap to 1, and false sets it to 0.
void SetFieldNull(uint8_t *Record, int32_t FieldNo, bool Null) { SetBit(Null ? 1 : 0, FieldNo, Record); }

namespace {
const char *FieldDataMessage = "Error getting field data - FieldNo = %d, MemoryOffset = %d, MemoryDataSize = %d";

// Formats the message with the field number, slot offset and slot size, then raises.
[[noreturn]] void RaiseFieldData(int32_t Code, int32_t N, const TACRFieldDef &F) {
  RaiseACRFmt(Code, {N, F.MemoryOffset, F.MemorySize}, FieldDataMessage);
}

// Characters before the terminator, never reading past Limit units.
size_t BoundedLength(const uint8_t *P, size_t Limit) {
  const void *Z = std::memchr(P, 0, Limit);
  return Z ? static_cast<size_t>(static_cast<const uint8_t *>(Z) - P) : Limit;
}
// Counts char16_t units up to the first zero unit, stopping at Limit.
size_t BoundedLengthW(const char16_t *P, size_t Limit) {
  size_t N = 0;
  while (N < Limit && P[N] != 0) ++N;
  return N;
}
} // namespace

// The checks run in order: field number, then NULL bit, then Destination. A null Destination lets
// a caller test for NULL alone, because any non-NULL field returns true.
bool GetRecordFieldData(int32_t N, const TACRFieldDefs &Defs, void *Destination, const uint8_t *Record) {
  if (N < 0 || N >= Defs.GetCount())
    RaiseACRFmt(10000, {N, Defs.GetCount()}, "Invalid field number - FieldNo = %d, FieldCount = %d");
  if (IsFieldNull(Record, N)) return false;
  if (!Destination) return true;
  const TACRFieldDef &F = *Defs.GetFieldDef(N);
  if (IsBLOBAdvFieldType(F.AdvType)) return true;
  const uint8_t *Slot = Record + F.MemoryOffset;
  // The text kinds are the enum values from aftChar to aftWideVarchar inclusive.
  if (F.AdvType >= aftChar && F.AdvType <= aftWideVarchar) {
    if (IsWideAdvFieldType(F.AdvType)) {
      const char16_t *P = reinterpret_cast<const char16_t *>(Slot);
      // Only the pointer's bytes are copied, not the text. Destination must hold a const char16_t
      // *, and the pointer is valid only while Record is.
      std::memcpy(Destination, &P, sizeof(P));
      return true;
    }
    if (F.MemorySize < 1) RaiseFieldData(10733, N, F);
    // A text without its terminator inside the slot (a damaged row) ends at the slot's end.
    const size_t L = BoundedLength(Slot, static_cast<size_t>(F.MemorySize - 1));
    // With MemorySize 10 and no zero in the slot, L is 9: nine bytes plus a terminator are
    // written, so Destination needs MemorySize bytes.
    std::memcpy(Destination, Slot, L);
    static_cast<uint8_t *>(Destination)[L] = 0;
    return true;
  }
  // Any other type copies exactly MemorySize bytes into Destination.
  if (F.MemorySize < 0) RaiseFieldData(10002, N, F);
  std::memcpy(Destination, Slot, static_cast<size_t>(F.MemorySize));
  return true;
}

void SetRecordFieldData(int32_t N, const TACRFieldDefs &Defs, const void *Source, uint8_t *Record) {
  if (N < 0 || N >= Defs.GetCount())
    RaiseACRFmt(10004, {N, Defs.GetCount()}, "Invalid field number - FieldNo = %d, FieldCount = %d");
  // Only the NULL bit changes, and the slot keeps its old bytes.
  if (!Source) {
    SetFieldNull(Record, N, true);
    return;
  }
  SetFieldNull(Record, N, false);
  const TACRFieldDef &F = *Defs.GetFieldDef(N);
  uint8_t *Slot = Record + F.MemoryOffset;
  if (!(F.AdvType >= aftChar && F.AdvType <= aftWideVarchar)) {
    if (F.MemorySize < 0) RaiseFieldData(10732, N, F);
    std::memcpy(Slot, Source, static_cast<size_t>(F.MemorySize));
    return;
  }
  const bool Wide = IsWideAdvFieldType(F.AdvType);
  const int32_t Term = Wide ? 2 : 1;
  const void *Text = Source;
  size_t L = 0;
  if (Wide) {
    const char16_t *P = nullptr;
    std::memcpy(&P, Source, sizeof(P));
    Text = P;
    // L counts bytes, which is units × 2. The SIZE_MAX / 4 limit keeps that doubling from
    // overflowing size_t.
    L = P ? BoundedLengthW(P, SIZE_MAX / 4) * 2 : 0;
  } else {
    L = std::strlen(static_cast<const char *>(Source));
  }
  // An empty text is stored as NULL, which sets again the bit cleared above.
  if (L == 0) {
    SetFieldNull(Record, N, true);
    return;
  }
  if (F.MemorySize < Term) RaiseFieldData(10734, N, F);
  // For a wide slot of 8 bytes and a 5-character text, L is 10. Since 10 + 2 > 8, L becomes 6:
  // three characters plus the 2-byte terminator.
  if (L + static_cast<size_t>(Term) > static_cast<size_t>(F.MemorySize)) L = static_cast<size_t>(F.MemorySize - Term);
  std::memcpy(Slot, Text, L);
  // Slot bytes after the terminator are not cleared and keep their earlier contents.
  std::memset(Slot + L, 0, static_cast<size_t>(Term));
}
