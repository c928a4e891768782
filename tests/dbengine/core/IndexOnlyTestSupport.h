#pragma once
// The table side of a B-tree index with no rows: field definitions and the index pages in
// memory, every page taken as committed, and a cursor of session 1 that shows no record. Used
// where an index is driven by keys alone (tests and the B-tree benchmark).
#include <cstdint>
#include <vector>

#include "dbengine/core/storage/ACRBTree.h"
#include "dbengine/core/base/ACRMemory.h"

class TACRIndexOnlyTable : public TACRTableDataIntf {
public:
  TACRFieldDefs *GetFieldDefs() override { return &Fields; }
  TACRBaseRecordManager *GetRecordManager() override { return nullptr; }
  TACRPageManager *GetIndexPageManager(bool) override { return &Pages; }
  bool IsPageCommitted(int32_t, int32_t) override { return true; }
  bool IsInMemory() const override { return true; }
  bool IsTemporary() const override { return false; }
  TACRFieldDefs Fields;
  TACRMemoryPageManager Pages;
};

struct TACRNoRecordCursor : TACRCursorIntf {
  int32_t GetSessionID() const override { return 1; }
  TACRRecordID GetCurrentRecordID() const override { return {}; }
  const uint8_t *GetRecordBuffer() const override { return nullptr; }
  const uint8_t *GetOldRecordBuffer() const override { return nullptr; }
};

// Gives the table one integer column "K" and Def (a new definition) one column over it.
inline void SetUpIntegerKey(TACRIndexOnlyTable &T, TACRIndexDef &Def) {
  TACRFieldDef *F = T.Fields.AddFieldDef();
  F->Name = "K";
  F->SetFieldType(aftInteger, 0);
  T.Fields.CalculateRecordLayout();
  Def.SetColumnCount(1);
  Def.GetColumn(0)->Name = "K";
}

// The key index X (over the column SetUpIntegerKey added) makes of the value V.
inline std::vector<uint8_t> IntegerKey(const TACRIndexOnlyTable &T, TACRBTreeIndex &X, int32_t V) {
  std::vector<uint8_t> Rec(static_cast<size_t>(T.Fields.RecordMemorySize()), 0);
  ACRStore<int32_t>(Rec.data() + T.Fields.GetFieldDef(0)->MemoryOffset, V);
  std::vector<uint8_t> K(static_cast<size_t>(X.KeyRef().KeyLength));
  X.KeyRef().MakeKey(Rec.data(), K.data());
  return K;
}
