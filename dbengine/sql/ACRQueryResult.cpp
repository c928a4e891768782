// The rows a query gives, in a row store of their own made and filled at the engine level: the
// column list becomes the store's field definitions directly, rows are inserted record to
// record, and the query component reads them through the one cursor made here.
#include "dbengine/sql/ACRQueryResult.h"

#include <atomic>
#include <string>
#include <vector>

#include "dbengine/core/tables/ACRConstraints.h"
#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/engines/ACRTempEngine.h"
#include "dbengine/core/values/ACRTypes.h"
#include "dbengine/core/values/ACRTypesRoutines.h"
#include "dbengine/sql/ACRAlgebra.h"
#include "dbengine/sql/ACRDataSet.h"
#include "dbengine/sql/ACRDefinitions.h"
#include "platform/dataset/DB.h"

namespace {
std::atomic<int32_t> GResultStores{0};

// The rows of one query result: the row store of a TEMP table (its first rows in memory, up to
// the TEMP database's MemoryRowLimit, the rest in a private row file; BLOB values in a private
// BLOB file), made for the result alone. No table is entered in the database, so there is no
// name to find, no creation checks to run (the columns are the result's own, named uniquely)
// and no index, constraint or sequence. The field definitions are those of the one cursor that
// reads the store (Fields, made in place before the store): the cursor takes them as they
// stand instead of copying them, and the store goes after the cursor.
class TACRResultRowStore final : public TACRTemporaryTableData {
public:
  TACRResultRowStore(TACRTemporaryDatabaseData &Temp, TACRFieldDefs &Fields)
      : TACRTemporaryTableData(&Temp, std::string(), Temp.MemoryRowLimit), FFields(Fields) {
    if (Fields.GetCount() == 0) RaiseACR(10132, "Error creating table - no fields were specified");
    Fields.CalculateRecordLayout();
    SetHasBLOBFromFields();
    FIndexManager = std::make_unique<TACRBaseIndexManager>(this);
    FConstraintManager = std::make_unique<TACRBaseConstraintManager>(this);
    // Rows kept in memory grow from a few (most results are short) by doubling, up to the
    // TEMP database's limit; the rest go to the row file.
    FRecordManager =
        std::make_unique<TACRTemporaryRecordManager>(GetRecordDataSize(), FirstRows, 10, Temp.MemoryRowLimit);
    OpenBLOBFile();
    ++GResultStores;
  }
  ~TACRResultRowStore() override { --GResultStores; }
  TACRFieldDefs *GetFieldDefs() override { return &FFields; }
  // The result's columns have no default and no AutoInc value.
  void ApplyFieldDefaults(TACRTableCursor &, uint8_t *, bool) override {}
  // The rows are a statement's result, not a table that is saved or loaded.
  void SaveToStream(TStream &, uint8_t, uint8_t, TACRPlainSizeField) override { NotATable(); }
  void LoadFromStream(TStream &) override { NotATable(); }

private:
  [[noreturn]] static void NotATable() { RaiseACR(11393, "Error - operation is not supported"); }
  static constexpr int32_t FirstRows = 16;
  TACRFieldDefs &FFields;
};

TACRTemporaryDatabaseData &TempDatabase() {
  auto *D = dynamic_cast<TACRTemporaryDatabaseData *>(TACRDatabaseDataList::Instance().Find("TEMP"));
  if (!D) RaiseACR(11393, "Error - operation is not supported");
  return *D;
}
} // namespace

int32_t ACRQueryResultStoreCount() { return GResultStores.load(); }

TACRQueryResultRows::TACRQueryResultRows(TACRAO &Root) {
  TACRTemporaryDatabaseData &Temp = TempDatabase();
  // As a temporary table component's cursor is made; bound to the store alone.
  auto C = std::make_unique<TACRLocalCursor>();
  C->Exclusive = false;
  C->ReadOnly = false;
  C->InMemory = false;
  C->AllocBy = 1000;
  C->Temporary = true;
  int32_t Id = 0;
  for (const TACRResultField &F : QueryResultFields(Root))
    AddPlainEngineFieldDef(C->FieldDefs, F.Name, F.Type, F.Size)->ObjectID = ++Id;
  FRows = std::make_unique<TACRResultRowStore>(Temp, C->FieldDefs);
  C->AttachTableData(*FRows);
  FCursor = std::move(C);
  Fill(Root);
  FCursor->SetToBegin();
}

void ACRCheckResultRowWidth(const TACRAO &Root) {
  // The result's columns typed as QueryResultFields types them, laid out as the row store lays
  // them out; no name is made and no buffer allocated. The sizes are taken as they are (not
  // checked as a declared column's), so that a column wider than any table's is refused as the
  // row too wide that it makes.
  TACRFieldDefs Fields;
  for (int32_t I = 0; I < Root.ResultColumnCount(); ++I) {
    const TACRFieldLink &C = Root.ResultColumn(I);
    TACRFieldDef &F = *Fields.AddFieldDef();
    F.AdvType = QueryResultFieldType(C);
    F.BaseType = AdvFieldTypeToBaseFieldType(F.AdvType);
    F.Size = C.Size;
    F.RecalcSizes();
  }
  Fields.CheckRecordBufferSize();
}

TACRQueryResultRows::~TACRQueryResultRows() {
  // The cursor first (it reads the store), then the rows.
  try {
    FCursor.reset();
  } catch (...) {
  }
  FRows.reset();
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
  // The store has no index, constraint or default: a record goes straight to the row store.
  for (Root.First(); !Root.Eof(); Root.Next()) {
    C.InitRecordBuffer(R, false);
    ACRWriteResultRow(Root, Cols, Copier, V, C, R);
    if (!Table.InsertRecord(C)) DatabaseError("Error adding record");
  }
}
