// The rows a query gives, in a TEMP table made and filled at the engine level: the column list
// becomes the table's field definitions directly, rows are inserted record to record, and the
// query component reads the table through the one cursor made here.
#include "dbengine/sql/ACRQueryResult.h"

#include <mutex>
#include <string>
#include <vector>

#include "dbengine/core/ACRTypes.h"
#include "dbengine/sql/ACRAlgebra.h"
#include "dbengine/sql/ACRDataSet.h"
#include "dbengine/sql/ACRDefinitions.h"
#include "platform/dataset/DB.h"

TACRQueryResultRows::TACRQueryResultRows(TACRAO &Root) {
  FSession.DatabaseName = "TEMP";
  FSession.SetConnected(true);
  TACRDatabaseData &D = *FSession.Database();
  TACRFieldDefs Fields;
  for (const TACRResultField &F : QueryResultFields(Root)) AddPlainEngineFieldDef(Fields, F.Name, F.Type, F.Size);
  // As a temporary table component's cursor is made.
  auto C = std::make_unique<TACRLocalCursor>();
  C->Session = &FSession;
  C->SessionID = FSession.SessionID;
  C->Exclusive = false;
  C->ReadOnly = false;
  C->InMemory = false;
  C->AllocBy = 1000;
  C->Temporary = true;
  {
    std::lock_guard<TACRDatabaseData> G(D);
    do C->TableName = AppendRandomNumber("TEMPORARY_TABLE_");
    while (D.FindTableByName(C->TableName));
    C->CreateTable(Fields, TACRIndexDefs(), TACRConstraintDefs());
    try {
      C->Open(nullptr, nullptr, nullptr);
    } catch (...) {
      try {
        C->DeleteTable(false);
      } catch (...) {
      }
      throw;
    }
  }
  FCursor = std::move(C);
  Fill(Root);
  FCursor->SetToBegin();
}

TACRQueryResultRows::~TACRQueryResultRows() {
  // The cursor's close drops the table (it is the table's last cursor); then the session goes.
  try {
    FCursor.reset();
  } catch (...) {
  }
}

std::vector<int32_t> ACRResultColumnNumbers(TACRAO &Root) {
  std::vector<int32_t> Cols;
  for (int32_t I = 0; I < Root.ResultColumnCount(); ++I)
    Cols.push_back(static_cast<int32_t>(&Root.ResultColumn(I) - Root.Columns.data()));
  return Cols;
}

void ACRWriteResultRow(TACRAO &Root, const std::vector<int32_t> &Cols, TACRFieldCopier &Copier, TACRVariant &V,
                       TACRLocalCursor &Target, uint8_t *R) {
  for (int32_t I = 0; I < static_cast<int32_t>(Cols.size()); ++I) {
    const int32_t Col = Cols[static_cast<size_t>(I)];
    TACRDataSet *DS = nullptr;
    int32_t F = -1;
    const auto Kind = Root.Columns[static_cast<size_t>(Col)].Hidden ? TACRAO::rsValue : Root.ResolveSource(Col, DS, F);
    if (Kind == TACRAO::rsField) {
      Copier.Copy(I, *DS, F, Target, I, R, false);
    } else if (Kind == TACRAO::rsValue) {
      Root.ReadResultValue(I, V);
      TACRFieldCopier::Write(V, Target, I, R, false);
    }
  }
}

void TACRQueryResultRows::Fill(TACRAO &Root) {
  TACRLocalCursor &C = *FCursor;
  TACRTableData &Table = *C.TableData();
  const std::vector<int32_t> Cols = ACRResultColumnNumbers(Root);
  TACRFieldCopier Copier;
  TACRVariant V;
  uint8_t *R = C.Record();
  // The table has no index, constraint or default: a record goes straight to the row store.
  for (Root.First(); !Root.Eof(); Root.Next()) {
    C.InitRecordBuffer(R, false);
    ACRWriteResultRow(Root, Cols, Copier, V, C, R);
    if (!Table.InsertRecord(C)) DatabaseError("Error adding record");
  }
}
