// Tests of the temporary database: rows spilling to a private file, append-only tables, refused
// foreign keys and the stream form.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dbengine/core/engines/ACRTempEngine.h"
#include "platform/rtl/Streams.h"
#include "tests/dbengine/core/EngineTestSupport.h"
#include "tests/dbengine/core/TableTestSupport.h"

namespace {

// Builds a temporary database with a chosen in-memory row limit. It fetches the table for a cursor
// named TEMPORARY_TABLE_1, creates it with the given fields and indexes and no constraints, and
// attaches the cursor. Insert and Values then work through that one cursor, and Table is the
// pointer GetTableData returned, cast to the temporary table type.
struct TTempTable {
  TACRTemporaryDatabaseData Database;
  TACRTableCursor Cursor;
  TACRTemporaryTableData *Table = nullptr;

  explicit TTempTable(int32_t RowLimit, const std::vector<TTestField> &Fields,
                      const std::vector<TTestIndex> &Indexes = {}) {
    // The limit is set on the database before any table is obtained from it.
    Database.MemoryRowLimit = RowLimit;
    Cursor.TableName = "TEMPORARY_TABLE_1";
    Table = static_cast<TACRTemporaryTableData *>(Database.GetTableData(Cursor));
    TACRFieldDefs F;
    FillFieldDefs(F, Fields);
    TACRIndexDefs I;
    FillIndexDefs(I, Indexes);
    Table->CreateTable(Cursor, F, I, TACRConstraintDefs());
    Table->AttachCursor(Cursor);
  }
  TACRFieldDefs &Fields() { return *Table->GetFieldDefs(); }
  void Insert(int32_t V, const std::string &Blob = {}) {
    // Fields() is asked again on every use, so the record layout always follows the table's
    // current definitions.
    Cursor.RecordBuffer.assign(static_cast<size_t>(Fields().RecordMemorySize()), 0);
    // Every field starts NULL, and only field 0 and, for a non-empty Blob, field 1 get values, so
    // an empty Blob leaves field 1 NULL.
    for (int32_t I = 0; I < Fields().GetCount(); ++I) SetFieldNull(Cursor.Record(), I, true);
    SetRecordFieldData(0, Fields(), &V, Cursor.Record());
    if (!Blob.empty()) Table->WriteBLOBBytes(Cursor, 1, Blob);
    // ASSERT_TRUE inside a void helper ends only this call, not the whole test, when the insert is
    // refused.
    ASSERT_TRUE(Table->InsertRecord(Cursor));
  }
  // Reads the table in record-manager order. GoFirst makes the first request start at the top,
  // each further grmNext call moves on, and the loop stops at the first result other than grrOK.
  // Only field 0 is read, so the result is the inserted values in scan order.
  std::vector<int32_t> Values() {
    std::vector<int32_t> Out;
    std::vector<uint8_t> Rec(static_cast<size_t>(Fields().RecordMemorySize()));
    TACRGetRecordRequest R;
    R.GetRecordMode = grmNext;
    R.GoFirst = 1;
    R.RecordBuffer = Rec.data();
    for (Table->GetRecordManager()->GetRecord(R); R.GetRecordResult == grrOK; Table->GetRecordManager()->GetRecord(R)) {
      int32_t V = 0;
      GetRecordFieldData(0, Fields(), &V, Rec.data());
      Out.push_back(V);
    }
    return Out;
  }
};

TEST(ACRTemporaryTableData, RowsSpillToAPrivateFileAndComeBack) {
  TTempTable T(3, {{"v", aftInteger}, {"b", aftBLOB}}, {{"iv", {"v"}, false, false, {true}}});
  std::vector<int32_t> Expected;
  for (int32_t I = 0; I < 10; ++I) {
    T.Insert(I * 11, I % 3 == 0 ? std::string(static_cast<size_t>(100 + I), char('a' + I)) : std::string());
    Expected.push_back(I * 11);
    // Every row reads back at once, the last one (still pending in the write buffer) included.
    EXPECT_EQ(Expected, T.Values());
  }
  TACRTemporaryRecordManager &RS = *T.Table->RowStore();
  // Three rows in memory is exactly the limit given to the constructor, and HasRowFile shows the
  // rest went to the row file.
  EXPECT_EQ(3, RS.RowsInMemory());
  EXPECT_TRUE(RS.HasRowFile());
  // The files never have a name in the folder: nothing can be left behind.
  EXPECT_FALSE(std::filesystem::exists(RS.RowFileName()));
  EXPECT_FALSE(std::filesystem::exists(T.Table->BLOBFileName()));
  // The first row has id 0 and record number 1.
  EXPECT_TRUE(RS.RecordExists(TACRRecordID{0, 0}));
  EXPECT_EQ(1, T.Table->GetRecNoByRecordID(TACRRecordID{0, 0}));
  // BLOB values come back from the BLOB file.
  std::vector<uint8_t> Rec(static_cast<size_t>(T.Fields().RecordMemorySize()));
  TACRGetRecordRequest R;
  R.RecordBuffer = Rec.data();
  // Row 6 is the one inserted with I = 6, so its BLOB is 106 'g' characters; row 7 had I = 7, not
  // divisible by 3, so its field 1 reads back NULL.
  R.RecordID = TACRTemporaryRecordManager::IDOf(6);
  T.Table->GetRecordManager()->GetRecord(R);
  ASSERT_EQ(grrOK, R.GetRecordResult);
  EXPECT_EQ(std::string(106, 'g'), T.Table->ReadBLOBBytes(Rec.data(), 1));
  R.RecordID = TACRTemporaryRecordManager::IDOf(7);
  T.Table->GetRecordManager()->GetRecord(R);
  EXPECT_TRUE(IsFieldNull(Rec.data(), 1));
  // The descending index saw every row.
  TACRBaseIndexManager &M = *T.Table->IndexManager();
  // The only index is iv on v. Each value I * 11 grows with its row, so walking the descending
  // index from the start must meet rows in falling order, 9 down to 0.
  TACRBTreeIndex *X = M.GetIndex(M.IndexDefs().GetDef(0)->ObjectID);
  TACRKeyPath P;
  // Prev starts at INT64_MAX so the first row always passes the strict check, and N reaching 10
  // shows no row was skipped.
  int64_t Prev = INT64_MAX, N = 0;
  for (bool Ok = X->GotoFirst(T.Cursor.SessionID, P); Ok; Ok = X->NextAtPath(T.Cursor.SessionID, P), ++N) {
    const int64_t Row = TACRTemporaryRecordManager::RowOf(X->GetRecordIDAtPath(T.Cursor.SessionID, P));
    EXPECT_LT(Row, Prev);
    Prev = Row;
  }
  EXPECT_EQ(10, N);
}

// A temporary table only takes inserts: update and delete return false, and DeleteAllRecords
// raises error code 11301, which CodeOf reports.
TEST(ACRTemporaryTableData, AppendOnlyAndGoneWithItsLastCursor) {
  TTempTable T(2, {{"v", aftInteger}});
  T.Insert(1);
  EXPECT_FALSE(T.Table->UpdateRecord(T.Cursor));
  EXPECT_FALSE(T.Table->DeleteRecord(T.Cursor));
  EXPECT_EQ(11301, CodeOf([&] { T.Table->DeleteAllRecords(T.Cursor); }));
  EXPECT_TRUE(T.Database.TableExists("TEMPORARY_TABLE_1"));
  // With KeepTable never set in this test, detaching the only cursor removes the table; the stream
  // test sets KeepTable to keep its tables after detaching.
  T.Table->DetachCursor(T.Cursor);
  EXPECT_FALSE(T.Database.TableExists("TEMPORARY_TABLE_1"));
}

// Three refusals, each checked by its error code: a foreign key on column a, a table with no
// fields, and a record manager built with 0 as its first argument.
TEST(ACRTemporaryTableData, ForeignKeysAreRefused) {
  TACRTemporaryDatabaseData DB;
  TACRTableCursor C;
  C.TableName = "t";
  auto *T = static_cast<TACRTemporaryTableData *>(DB.GetTableData(C));
  TACRFieldDefs F;
  FillFieldDefs(F, {{"a", aftInteger}});
  TACRConstraintDefs K;
  auto *FK = K.AddForeignKey();
  FK->Name = "fk";
  FK->Columns.push_back({"a", -1});
  EXPECT_EQ(11426, CodeOf([&] { T->CreateTable(C, F, TACRIndexDefs(), K); }));
  EXPECT_EQ(10132, CodeOf([&] { T->CreateTable(C, TACRFieldDefs(), TACRIndexDefs(), TACRConstraintDefs()); }));
  EXPECT_EQ(10124, CodeOf([] { TACRTemporaryRecordManager Bad(0, 10, 10); }));
}

} // namespace

namespace {

TEST(ACRTemporaryTableData, StreamFormRoundTripsAndRefusesDamage) {
  TTempTable T(3, {{"v", aftInteger}, {"b", aftBLOB}}, {{"iv", {"v"}}});
  for (int32_t I = 0; I < 8; ++I) T.Insert(100 - I, I % 2 ? "blob" + std::to_string(I) : std::string());
  // KeepTable lets the table outlive DetachCursor, so SaveToStream still has a table to write.
  T.Cursor.KeepTable = true;
  T.Table->DetachCursor(T.Cursor);
  TMemoryStream S;
  T.Table->SaveToStream(S, caNone, 0, TACRPlainSizeField{0});
  const std::string Bytes = S.ToString();

  // L is a second table with a different layout (one field z, limit 5). Its saved bytes, Before,
  // are the reference that every failed load must leave unchanged.
  TTempTable L(5, {{"z", aftInteger}});
  L.Cursor.KeepTable = true;
  L.Table->DetachCursor(L.Cursor);
  const std::string Before = [&] {
    TMemoryStream X;
    L.Table->SaveToStream(X, caNone, 0, TACRPlainSizeField{0});
    return X.ToString();
  }();
  // Every truncation fails and leaves the table as it was.
  for (size_t Cut = 0; Cut < Bytes.size(); Cut += 1 + Cut / 50) {
    TReadOnlyMemoryStream In(std::string_view(Bytes).substr(0, Cut));
    EXPECT_NE(0, CodeOf([&] {
                // Engine exceptions pass through as they are, and any other platform Exception
                // becomes engine code 1, so CodeOf returns nonzero for either kind of failure.
                try {
                  L.Table->LoadFromStream(In);
                } catch (const EACRException &) {
                  throw;
                } catch (const Exception &) {
                  RaiseACR(1, "platform error");
                }
              }))
        << Cut;
    TMemoryStream X;
    L.Table->SaveToStream(X, caNone, 0, TACRPlainSizeField{0});
    // ASSERT stops at the first cut that alters L, naming it through the streamed Cut.
    ASSERT_TRUE(X.ToString() == Before) << Cut;
  }
  TReadOnlyMemoryStream In(Bytes);
  L.Table->LoadFromStream(In);
  // rfind from position 0 is a prefix test: the loaded table must be named TEMPORARY_TABLE_ plus a
  // suffix, not necessarily TEMPORARY_TABLE_1.
  EXPECT_EQ(0u, L.Table->TableName().rfind("TEMPORARY_TABLE_", 0));
  // The values come back in insert order and row 5 keeps its BLOB, even though the stream was read
  // into a table created with a different layout.
  EXPECT_EQ((std::vector<int32_t>{100, 99, 98, 97, 96, 95, 94, 93}), L.Values());
  std::vector<uint8_t> Rec(static_cast<size_t>(L.Fields().RecordMemorySize()));
  TACRGetRecordRequest R;
  R.RecordBuffer = Rec.data();
  R.RecordID = TACRTemporaryRecordManager::IDOf(5);
  L.Table->GetRecordManager()->GetRecord(R);
  EXPECT_EQ("blob5", L.Table->ReadBLOBBytes(Rec.data(), 1));
  // Saved again, the same bytes; and it goes on taking rows.
  TMemoryStream Again;
  L.Table->SaveToStream(Again, caNone, 0, TACRPlainSizeField{0});
  EXPECT_TRUE(Again.ToString() == Bytes);
  // Insert writes through Fields(), which now returns the loaded definitions, so the value goes
  // into v and the table reaches nine rows.
  L.Insert(1);
  EXPECT_EQ(9u, L.Values().size());
}

} // namespace
