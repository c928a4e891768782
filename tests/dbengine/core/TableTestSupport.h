/*
 * Builds small in-memory tables for tests from plain descriptions. TTestField and TTestIndex list
 * columns and indexes, and FillFieldDefs and FillIndexDefs turn them into engine definitions.
 * TTestTable creates one table in its own database and works on a single cursor record: NewRecord
 * resets it, then SetInt, SetText or SetNull fill it, and Post stores it. Rows, GetInt, GetText
 * and IndexOrder read the table back. TParentChildTables builds a parent and a child table joined
 * by a foreign key.
 */
#pragma once
// Builds small in-memory tables for the engine's table tests.
#include <cstring>
#include <string>
#include <vector>

#include "dbengine/core/engines/ACRMemEngine.h"

struct TTestField {
  std::string Name;
  TACRAdvFieldType Type;
  // Passed to SetFieldType as given; the tests set it for varchar and bytes columns.
  int32_t Size = 0;
};
struct TTestIndex {
  std::string Name;
  std::vector<std::string> Columns;
  bool Unique = false;
  bool Primary = false;
  // Either list may be shorter than Columns or empty; a missing entry counts as false.
  std::vector<bool> Descending = {};
  std::vector<bool> NoCase = {};
};

inline void FillFieldDefs(TACRFieldDefs &Defs, const std::vector<TTestField> &Fields) {
  for (const auto &F : Fields) {
    TACRFieldDef *D = Defs.AddFieldDef();
    D->Name = F.Name;
    D->SetFieldType(F.Type, F.Size);
  }
}

inline void FillIndexDefs(TACRIndexDefs &Defs, const std::vector<TTestIndex> &Indexes) {
  for (const auto &I : Indexes) {
    TACRIndexDef *D = Defs.AddIndexDef();
    D->Name = I.Name;
    D->Unique = I.Unique;
    D->Primary = I.Primary;
    D->SetColumnCount(static_cast<int32_t>(I.Columns.size()));
    for (size_t C = 0; C < I.Columns.size(); ++C) {
      D->GetColumn(static_cast<int32_t>(C))->Name = I.Columns[C];
      D->GetColumn(static_cast<int32_t>(C))->Descending = C < I.Descending.size() && I.Descending[C];
      D->GetColumn(static_cast<int32_t>(C))->CaseInsensitive = C < I.NoCase.size() && I.NoCase[C];
    }
  }
}

// A memory table in its own database, with one cursor for row changes.
struct TTestTable {
  TACRMemoryDatabaseData Database;
  TACRTableCursor Cursor;
  TACRMemoryTableData *Table = nullptr;

  TTestTable(const std::string &Name, const std::vector<TTestField> &Fields,
             const std::vector<TTestIndex> &Indexes = {}, int32_t AllocBy = 1000,
             const TACRConstraintDefs *Constraints = nullptr) {
    Cursor.TableName = Name;
    Cursor.AllocBy = AllocBy;
    // Asking the database for the table data under the cursor's name yields the table that
    // CreateTable then defines; the cast assumes the memory database's table type.
    Table = static_cast<TACRMemoryTableData *>(Database.GetTableData(Cursor));
    TACRFieldDefs F;
    FillFieldDefs(F, Fields);
    TACRIndexDefs I;
    FillIndexDefs(I, Indexes);
    TACRConstraintDefs None;
    // A null Constraints pointer is replaced by the empty None, so CreateTable always receives a
    // definitions object.
    Table->CreateTable(Cursor, F, I, Constraints ? *Constraints : None);
    // The indexes imply their PRIMARY KEY and UNIQUE constraints.
    for (int32_t X = 0; X < Table->IndexManager()->IndexDefs().GetCount(); ++X)
      Table->ConstraintManager()->AddIndexConstraint(*Table->IndexManager()->IndexDefs().GetIndexDef(X));
  }
  TACRFieldDefs &Fields() { return *Table->GetFieldDefs(); }
  int32_t FieldNo(const std::string &Name) { return Fields().IndexOfName(Name); }
  // A fresh record: every field NULL, then the defaults and the next AutoInc values.
  void NewRecord() {
    // The buffer is resized and zeroed, which discards any earlier record, so the Set methods must
    // follow NewRecord.
    Cursor.RecordBuffer.assign(static_cast<size_t>(Fields().RecordMemorySize()), 0);
    for (int32_t I = 0; I < Fields().GetCount(); ++I) SetFieldNull(Cursor.Record(), I, true);
    Table->ApplyFieldDefaults(Cursor, Cursor.Record(), true);
  }
  void SetInt(const std::string &Name, int64_t V) {
    uint8_t B[8];
    std::memcpy(B, &V, 8);
    SetRecordFieldData(FieldNo(Name), Fields(), B, Cursor.Record());
  }
  void SetText(const std::string &Name, const std::string &V) {
    SetRecordFieldData(FieldNo(Name), Fields(), V.c_str(), Cursor.Record());
  }
  // Passing no data marks the field NULL.
  void SetNull(const std::string &Name) { SetRecordFieldData(FieldNo(Name), Fields(), nullptr, Cursor.Record()); }
  // Constraint check, insert.
  bool Post() {
    // The check's result is ignored; Post returns only what InsertRecord reports.
    Table->CheckRecordConstraints(&Cursor, Cursor.SessionID, false, TACRRecordID{-1, 0}, 0, 0, Cursor.Record());
    return Table->InsertRecord(Cursor);
  }
  int64_t GetInt(const uint8_t *Rec, const std::string &Name) {
    const TACRFieldDef &F = *Fields().GetFieldDef(FieldNo(Name));
    int64_t V = 0;
    // At most 8 bytes are copied from the field's offset into a zeroed value, and the NULL flag is
    // not consulted, so a NULL field yields whatever bytes its slot holds.
    std::memcpy(&V, Rec + F.MemoryOffset, static_cast<size_t>(std::min(F.MemorySize, 8)));
    return V;
  }
  std::string GetText(const uint8_t *Rec, const std::string &Name) {
    std::string Buf(static_cast<size_t>(Fields().GetFieldDef(FieldNo(Name))->MemorySize), '\0');
    // A NULL field returns the text "NULL", which a stored string "NULL" would also give.
    if (!GetRecordFieldData(FieldNo(Name), Fields(), Buf.data(), Rec)) return "NULL";
    // Copying through c_str stops at the first zero byte, which drops the unused tail of the
    // zeroed buffer.
    return std::string(Buf.c_str());
  }
  // The live rows in row order.
  std::vector<std::vector<uint8_t>> Rows() {
    std::vector<std::vector<uint8_t>> Out;
    std::vector<uint8_t> Rec(static_cast<size_t>(Fields().RecordMemorySize()));
    TACRGetRecordRequest R;
    R.GetRecordMode = grmNext;
    R.GoFirst = 1;
    R.RecordBuffer = Rec.data();
    for (;;) {
      Table->GetRecordManager()->GetRecord(R);
      if (R.GetRecordResult != grrOK) break;
      // Rec is reused by each request, so every row is copied out before the next read.
      Out.push_back(Rec);
    }
    return Out;
  }
  // Record ids in the index's key order.
  std::vector<int32_t> IndexOrder(const std::string &IndexName) {
    TACRBaseIndexManager &M = *Table->IndexManager();
    TACRBTreeIndex *X = M.GetIndex(M.IndexDefs().FindIndexDef(IndexName)->ObjectID);
    std::vector<int32_t> Out;
    TACRKeyPath P;
    // The index is walked from its first key to its end, and only the PageNo of each record id is
    // kept.
    for (bool Ok = X->GotoFirst(0, P); Ok; Ok = X->NextAtPath(0, P)) Out.push_back(X->GetRecordIDAtPath(0, P).PageNo);
    return Out;
  }
  bool BitmapActive() { return Table->BitmapActive(Cursor); }
  // Deletes the row of record number N (1-based).
  bool DeleteRecNo(int64_t N) {
    // The record number positions the cursor, and DeleteRecord then removes that row.
    Table->GetRecordIDByRecNo(Cursor, N);
    return Table->DeleteRecord(Cursor);
  }
};

// Two tables of one memory database: "p" (id, primary key "pk") and "c" (ref), whose foreign key
// "fk" on ref references p; the caller sets the key's match kind and actions.
struct TParentChildTables {
  TACRMemoryDatabaseData DB;
  TACRTableCursor PC, CC;
  TACRMemoryTableData *P = nullptr, *C = nullptr;
  TParentChildTables(TACRForeignKeyMatch Match, TACRReferentialRule OnDelete, TACRReferentialRule OnUpdate) {
    PC.TableName = "p";
    CC.TableName = "c";
    P = static_cast<TACRMemoryTableData *>(DB.GetTableData(PC));
    C = static_cast<TACRMemoryTableData *>(DB.GetTableData(CC));
    TACRFieldDefs PF;
    FillFieldDefs(PF, {{"id", aftInteger}});
    TACRIndexDefs PI;
    FillIndexDefs(PI, {{"pk", {"id"}, true, true}});
    // p is created before c, whose foreign key names p.
    P->CreateTable(PC, PF, PI, TACRConstraintDefs());
    TACRFieldDefs CF;
    FillFieldDefs(CF, {{"ref", aftInteger}});
    TACRConstraintDefs K;
    auto *FK = K.AddForeignKey();
    FK->Name = "fk";
    FK->Table.Name = "p";
    FK->Columns = {{"ref", -1}};
    FK->Match = Match;
    FK->OnDelete = OnDelete;
    FK->OnUpdate = OnUpdate;
    C->CreateTable(CC, CF, TACRIndexDefs(), K);
  }
};
