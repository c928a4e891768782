// A table's constraints: naming and binding them to their objects, the keys that indexes imply,
// and the check of a record against them before it is stored.
#include "dbengine/core/tables/ACRConstraints.h"

#include <random>

#include "dbengine/core/tables/ACRDatabaseData.h"
#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/tables/ACRTableData.h"
#include "dbengine/core/values/ACRVariant.h"

namespace {
// Draws uniformly from 0 to Limit - 1. One generator, seeded once from the device's random source,
// is shared by every call. With 2147483647 the result lies in 0..2147483646, and with 65535 it
// lies in 0..65534.
int32_t RandomBelow(int32_t Limit) {
  static std::mt19937 Gen(std::random_device{}());
  return std::uniform_int_distribution<int32_t>(0, Limit - 1)(Gen);
}

// Keeps at most the first 255 characters. A 300-character name keeps characters 0..254, and
// anything of 255 or fewer comes back unchanged.
std::string Cut255(const std::string &S) { return S.size() > 255 ? S.substr(0, 255) : S; }

// The field definition with that object id and its position; nullptr when none.
const TACRFieldDef *FieldByID(TACRFieldDefs &Fields, int32_t ID, int32_t &Pos) {
  // Pos is written even when no field matches, so callers must test the returned pointer before
  // using Pos.
  Pos = Fields.IndexOfObjectID(ID);
  return Pos < 0 ? nullptr : Fields.GetFieldDef(Pos);
}

// The value of the record's field as text, for messages.
std::string ValueText(const TACRVariant &V) {
  // A value that cannot be shown as text yields an empty string, so the constraint error is still
  // raised instead of a conversion error.
  try {
    return V.GetAsString();
  } catch (...) {
    return "";
  }
}
} // namespace

// The table data is referenced, not owned, and SetTableData can point the manager at another
// table.
TACRBaseConstraintManager::TACRBaseConstraintManager(TACRTableData *TableData) : FTableData(TableData) {}

void TACRBaseConstraintManager::LoadFromStream(TStream &Stream) { FDefs.LoadFromStream(Stream); }
void TACRBaseConstraintManager::SaveToStream(TStream &Stream) const { FDefs.SaveToStream(Stream); }

void TACRBaseConstraintManager::CheckRecord(TACRTableCursor *Cursor, int32_t SessionID, bool SkipForeignKeys,
                                            const TACRRecordID &ID, int32_t Param1, int32_t Param2,
                                            const uint8_t *Record, std::vector<int32_t> *KeysLeft) {
  // Without a cursor there is no journal, so the foreign-key test gets nullptr.
  TACRStatementJournal *Journal = Cursor ? Cursor->Journal : nullptr;
  if (KeysLeft) {
    // Remembers how many ids the caller already had, so a failure removes only the ones this call
    // appended.
    const size_t Before = KeysLeft->size();
    try {
      // In the first pass, PRIMARY KEY and UNIQUE constraints only append their index ids and are
      // not searched for duplicates.
      CheckInOrder(Journal, SessionID, SkipForeignKeys, ID, Param1, Param2, Record, KeysLeft);
    } catch (...) {
      // A duplicate before the violated constraint is the one to report.
      KeysLeft->resize(Before);
      // The full pass runs the duplicate searches in list order. A duplicate in a constraint
      // before the violated one therefore raises first, and otherwise the same violation raises
      // again.
      CheckInOrder(Journal, SessionID, SkipForeignKeys, ID, Param1, Param2, Record, nullptr);
      // Reached only when the full pass raised nothing; the first pass's error is passed on.
      throw;
    }
    // On success, KeysLeft ends with the index ids of every PRIMARY KEY and UNIQUE constraint in
    // list order.
    return;
  }
  CheckInOrder(Journal, SessionID, SkipForeignKeys, ID, Param1, Param2, Record, nullptr);
}

// Takes the first PRIMARY KEY or UNIQUE constraint whose bound index id (Pairs[2].ID) matches. It
// raises with the same codes and texts as the check, so a duplicate found by the write reads like
// one found here.
void TACRBaseConstraintManager::RaiseDuplicateKey(int32_t IndexID) const {
  for (int32_t I = 0; I < FDefs.GetCount(); ++I) {
    const TACRConstraintDef &C = *FDefs.GetConstraintDef(I);
    if (C.ConstraintType != ctPrimaryKey && C.ConstraintType != ctUnique) continue;
    if (static_cast<const TACRConstraintDefUnique &>(C).Pairs[2].ID != IndexID) continue;
    if (C.ConstraintType == ctPrimaryKey)
      RaiseACRFmt(30319, {C.Name}, "Primary Key constraint '%s' violated. Duplicate found.");
    RaiseACRFmt(30320, {C.Name}, "Constraint unique '%s' violated. Duplicate found.");
  }
}

void TACRBaseConstraintManager::CheckInOrder(TACRStatementJournal *Journal, int32_t SessionID, bool SkipForeignKeys,
                                             const TACRRecordID &ID, int32_t Param1, int32_t Param2,
                                             const uint8_t *Record, std::vector<int32_t> *KeysLeft) {
  // The table's field definitions, not a cursor's, since the record is in the table's layout.
  TACRFieldDefs &Fields = *FTableData->GetFieldDefs();
  for (int32_t I = 0; I < FDefs.GetCount(); ++I) {
    TACRConstraintDef &C = *FDefs.GetConstraintDef(I);
    switch (C.ConstraintType) {
    case ctPrimaryKey: {
      auto &U = static_cast<TACRConstraintDefUnique &>(C);
      // Each key column must be bound to a field (30329 otherwise) and must be non-null before any
      // duplicate search is made.
      for (const TACRNamedID &Col : U.Columns) {
        int32_t Pos = 0;
        const TACRFieldDef *F = FieldByID(Fields, Col.ID, Pos);
        if (!F) RaiseACRFmt(30329, {Col.ID}, "Field #%d not found");
        if (IsFieldNull(Record, Pos))
          RaiseACRFmt(30330, {C.Name, F->Name}, "Constraint '%s' violated. Value in field '%s' cannot be null");
      }
      if (KeysLeft) KeysLeft->push_back(U.Pairs[2].ID);
      else if (FTableData->IsDuplicateKey(SessionID, U.Pairs[2].ID, ID, Param1, Param2, Record))
        RaiseACRFmt(30319, {C.Name}, "Primary Key constraint '%s' violated. Duplicate found.");
      break;
    }
    case ctForeignKey:
      // Only foreign keys are skipped; every other constraint is still checked.
      if (SkipForeignKeys) break;
      if (!FTableData->ForeignKeyHolds(SessionID, static_cast<TACRConstraintDefForeignKey &>(C), Record, ID, Journal))
        RaiseACRFmt(11420, {C.Name, FTableData->TableName()}, "Constraint foreign key '%s' violated in table '%s'");
      break;
    case ctUnique: {
      auto &U = static_cast<TACRConstraintDefUnique &>(C);
      if (KeysLeft) KeysLeft->push_back(U.Pairs[2].ID);
      else if (FTableData->IsDuplicateKey(SessionID, U.Pairs[2].ID, ID, Param1, Param2, Record))
        RaiseACRFmt(30320, {C.Name}, "Constraint unique '%s' violated. Duplicate found.");
      break;
    }
    case ctNotNull: {
      auto &N = static_cast<TACRConstraintDefNotNull &>(C);
      int32_t Pos = 0;
      const TACRFieldDef *F = FieldByID(Fields, N.Pairs[2].ID, Pos);
      if (!F) RaiseACRFmt(30024, {N.Pairs[2].ID}, "Field #%d not found");
      if (IsFieldNull(Record, Pos))
        RaiseACRFmt(30026, {C.Name, F->Name}, "Constraint '%s' violated. Value in field '%s' cannot be null");
      break;
    }
    case ctCheck: {
      auto &K = static_cast<TACRConstraintDefCheck &>(C);
      int32_t Pos = 0;
      const TACRFieldDef *F = FieldByID(Fields, K.Pairs[2].ID, Pos);
      if (!F) RaiseACRFmt(30028, {K.Pairs[2].ID}, "Field #%d not found");
      // A null value passes a check constraint; only non-null values are compared with the bounds.
      if (IsFieldNull(Record, Pos)) break;
      // The field's bytes inside the record, at its offset in the table's record layout.
      const uint8_t *Slot = Record + F->MemoryOffset;
      // The minimum is compared against the value, so crGreater means the value is below it. For
      // example, a minimum of 10 and a value of 7 give crGreater and raise 30029. An absent or
      // null bound is not tested.
      if (K.MinValue && !K.MinValue->IsNull() &&
          CompareValues(K.MinValue->Data(), Slot, K.MinValue->DataType(), F->BaseType, false, false, -1, false,
                        LOCALE_USER_DEFAULT, K.MinValue->DataSize(), F->MemorySize) == crGreater)
        RaiseACRFmt(30029, {C.Name, F->Name, ValueText(*K.MinValue)},
                    "Constraint '%s' violated. Value in field '%s' cannot be lower then '%s'");
      // For example, a maximum of 100 and a value of 150 give crLess and raise 30030.
      if (K.MaxValue && !K.MaxValue->IsNull() &&
          CompareValues(K.MaxValue->Data(), Slot, K.MaxValue->DataType(), F->BaseType, false, false, -1, false,
                        LOCALE_USER_DEFAULT, K.MaxValue->DataSize(), F->MemorySize) == crLess)
        RaiseACRFmt(30030, {C.Name, F->Name, ValueText(*K.MaxValue)},
                    "Constraint '%s' violated. Value in field '%s' cannot be greater then '%s'");
      break;
    }
    // Foreign-key action companions put no condition on the record being stored.
    case ctForeignKeyAction: break;
    default: RaiseACR(30036, "Not implemented yet");
    }
  }
}

// Writes object ids into the definition in place. If a later lookup raises, the ids bound before
// it stay written. CheckInOrder looks fields up by these ids, so it needs this step first.
void TACRBaseConstraintManager::ResolveConstraint(TACRConstraintDef &C) {
  TACRFieldDefs &Fields = *FTableData->GetFieldDefs();
  switch (C.ConstraintType) {
  case ctPrimaryKey:
  case ctUnique: {
    auto &U = static_cast<TACRConstraintDefUnique &>(C);
    const bool PK = C.ConstraintType == ctPrimaryKey;
    TACRIndexDef *Index = FTableData->IndexManager()->IndexDefs().FindIndexDef(U.Pairs[2].Name);
    // The index is looked up by name in the table's index definitions, so it must be registered
    // there before the constraint is resolved.
    if (!Index) RaiseACRFmt(PK ? 30325 : 30326, {U.Pairs[2].Name}, "Index '%s' not found");
    U.Pairs[2].ID = Index->ObjectID;
    for (TACRNamedID &Col : U.Columns) {
      const TACRFieldDef *F = Fields.FindFieldDef(Col.Name);
      if (!F) RaiseACRFmt(PK ? 30331 : 30332, {Col.Name}, "Field '%s' not found");
      Col.ID = F->ObjectID;
    }
    break;
  }
  // Only the foreign key's own columns on this table are bound here.
  case ctForeignKey: {
    auto &FK = static_cast<TACRConstraintDefForeignKeyAction &>(C);
    for (TACRNamedID &Col : FK.Columns) {
      const TACRFieldDef *F = Fields.FindFieldDef(Col.Name);
      if (!F) RaiseACRFmt(11419, {Col.Name}, "Field '%s' not found");
      Col.ID = F->ObjectID;
    }
    break;
  }
  case ctForeignKeyAction: break;
  case ctNotNull:
  // A check constraint reaches its field through the same Pairs[2] entry as NOT NULL.
  case ctCheck: {
    auto &N = static_cast<TACRConstraintDefNotNull &>(C);
    const TACRFieldDef *F = Fields.FindFieldDef(N.Pairs[2].Name);
    if (!F) RaiseACRFmt(30027, {N.Pairs[2].Name}, "Field '%s' not found");
    N.Pairs[2].ID = F->ObjectID;
    break;
  }
  default: RaiseACR(30037, "Not implemented yet");
  }
}

void TACRBaseConstraintManager::ResolveAllConstraints() {
  // Stops at the first constraint that cannot be bound, leaving the constraints before it bound.
  for (int32_t I = 0; I < FDefs.GetCount(); ++I) ResolveConstraint(*FDefs.GetConstraintDef(I));
}

// Only constraints with an empty name get one; named constraints keep theirs.
void TACRBaseConstraintManager::NameUnnamedConstraints() {
  const std::string &Table = FTableData->TableName();
  for (int32_t I = 0; I < FDefs.GetCount(); ++I) {
    TACRConstraintDef &C = *FDefs.GetConstraintDef(I);
    if (!C.Name.empty()) continue;
    std::string Base;
    switch (C.ConstraintType) {
    case ctForeignKey:
    // Foreign keys get a random number, for example FOREIGN_KEY_1834.
    case ctForeignKeyAction: Base = "FOREIGN_KEY_" + std::to_string(RandomBelow(2147483647)); break;
    case ctNotNull:
      // For example, table Orders with field Qty gives $C_NotNull$Orders$Qty.
      Base = "$C_NotNull$" + Table + "$" + static_cast<TACRConstraintDefNotNull &>(C).Pairs[2].Name;
      break;
    case ctCheck: Base = "$C_Check$" + Table + "$" + static_cast<TACRConstraintDefNotNull &>(C).Pairs[2].Name; break;
    // PRIMARY KEY and UNIQUE constraints take the index's name in AddIndexConstraint, so an
    // unnamed one raises 30038 here.
    default: RaiseACR(30038, "Not implemented yet");
    }
    std::string Name = Cut255(Base);
    while (FDefs.IndexOfName(Name) >= 0) Name = Cut255(Base + std::to_string(RandomBelow(65535)));
    C.Name = Name;
  }
}

void TACRBaseConstraintManager::AddIndexConstraint(const TACRIndexDef &Index) {
  TACRConstraintDefUnique *U = nullptr;
  // Primary is tested first, so an index that is both primary and unique yields a PRIMARY KEY
  // constraint. An index that is neither adds nothing.
  if (Index.Primary) U = FDefs.AddPrimaryKey();
  else if (Index.Unique) U = FDefs.AddUnique();
  if (!U) return;
  U->Name = Index.Name;
  U->Pairs[0].Name = Cut255(FTableData->TableName());
  U->Pairs[2].Name = Index.Name;
  // Column ids start at -1 and are bound by ResolveConstraint below.
  for (const auto &Col : Index.Columns) U->Columns.push_back({Col->Name, -1});
  U->ObjectID = FTableData->Database()->NextObjectId();
  // Raises 30325/30326 or 30331/30332 when the index or a column is unknown to this table.
  ResolveConstraint(*U);
}

// Removes only the first PRIMARY KEY or UNIQUE constraint bound to the index; when none matches,
// nothing changes.
void TACRBaseConstraintManager::DeleteIndexConstraint(int32_t IndexID) {
  for (int32_t I = 0; I < FDefs.GetCount(); ++I) {
    TACRConstraintDef &C = *FDefs.GetConstraintDef(I);
    if ((C.ConstraintType == ctPrimaryKey || C.ConstraintType == ctUnique) &&
        static_cast<TACRConstraintDefUnique &>(C).Pairs[2].ID == IndexID) {
      FDefs.Delete(I);
      return;
    }
  }
}

TACRConstraintDefForeignKeyAction *TACRBaseConstraintManager::AddForeignKeyAction(const TACRConstraintDefForeignKey &FK,
                                                                                  const std::string &TableName,
                                                                                  int32_t TableID) {
  // For example, foreign key FK_Order gives FK_Order_Action. If that name exists, FK_Order_ plus a
  // random number is tried until a free one is found.
  std::string Name = FK.Name + "_Action";
  while (FDefs.IndexOfName(Name) >= 0) Name = FK.Name + "_" + std::to_string(RandomBelow(2147483647));
  TACRConstraintDefForeignKeyAction *A = FDefs.AddForeignKeyAction();
  // Passes nullptr on to the caller when the definitions list returns none.
  if (!A) return nullptr;
  A->Name = Cut255(Name);
  A->ObjectID = FTableData->Database()->NextObjectId();
  // Table records the referencing table's name and id. The columns are copied with the ids already
  // bound on the foreign key, because ResolveConstraint leaves action companions alone.
  A->Table = {Cut255(TableName), TableID};
  A->ForeignKey = {FK.Name, FK.ObjectID};
  A->Columns = FK.Columns;
  A->OnDelete = FK.OnDelete;
  A->OnUpdate = FK.OnUpdate;
  A->Match = FK.Match;
  return A;
}
