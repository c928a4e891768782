#pragma once
// A table's constraints: their names and object-id bindings, the PRIMARY KEY and UNIQUE
// constraints that indexes imply, foreign-key action companions, and the check of a record.
#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/core/storage/ACRBase.h"
#include "dbengine/core/values/ACRTypes.h"

class TACRTableData;
class TACRStatementJournal;
class TACRTableCursor;

class TACRBaseConstraintManager {
public:
  explicit TACRBaseConstraintManager(TACRTableData *TableData);

  void LoadFromStream(TStream &Stream);
  void SaveToStream(TStream &Stream) const;
  // Checks the record against every constraint in list order; the first violation raises.
  // The two integers are handed on to the duplicate search. With KeysLeft the duplicate
  // searches of PRIMARY KEY and UNIQUE constraints are left to the write (their index ids are
  // added there); when another constraint is violated the check runs again in full, so that
  // what raises is the first violation in list order all the same.
  void CheckRecord(TACRTableCursor *Cursor, int32_t SessionID, bool SkipForeignKeys, const TACRRecordID &ID,
                   int32_t Param1, int32_t Param2, const uint8_t *Record, std::vector<int32_t> *KeysLeft = nullptr);
  // Raises the violation of the PRIMARY KEY or UNIQUE constraint over the index, as the check
  // raises it for a duplicate; returns when the index has no such constraint.
  void RaiseDuplicateKey(int32_t IndexID) const;
  // Binds the definition's index and column names to object ids.
  void ResolveConstraint(TACRConstraintDef &Def);
  void ResolveAllConstraints();
  void NameUnnamedConstraints();
  // Adds the PRIMARY KEY or UNIQUE constraint the index implies, if any.
  void AddIndexConstraint(const TACRIndexDef &Index);
  void DeleteIndexConstraint(int32_t IndexID);
  // Registers, on this (referenced) table, the companion of another table's foreign key.
  TACRConstraintDefForeignKeyAction *AddForeignKeyAction(const TACRConstraintDefForeignKey &FK,
                                                         const std::string &TableName, int32_t TableID);

  TACRConstraintDefs &ConstraintDefs() { return FDefs; }
  void SetTableData(TACRTableData *T) { FTableData = T; }

private:
  // Journal: the cursor's, where a foreign key left to the end of the statement is noted.
  void CheckInOrder(TACRStatementJournal *Journal, int32_t SessionID, bool SkipForeignKeys, const TACRRecordID &ID,
                    int32_t Param1, int32_t Param2, const uint8_t *Record, std::vector<int32_t> *KeysLeft);
  TACRConstraintDefs FDefs;
  TACRTableData *FTableData;
};
