// Tests of the local session and cursor: connections, the life of a cursor, posting records,
// BLOB streams, field values, table locks and failed creations.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dbengine/core/engines/ACRLocalEngine.h"
#include "dbengine/core/engines/ACRMemEngine.h"
#include "dbengine/core/engines/ACRTempEngine.h"
#include "dbengine/core/base/ACRMemory.h"
#include "platform/rtl/Streams.h"
#include "tests/dbengine/core/EngineTestSupport.h"
#include "tests/dbengine/core/TableTestSupport.h"

namespace {

struct TEngine {
  TACRMemoryDatabaseData Memory;
  TACRTemporaryDatabaseData Temp;
  TACRLocalSession Session;
  TEngine(const std::string &Db = "MEMORY") {
    Temp.MemoryRowLimit = 2;
    Session.DatabaseName = Db;
    Session.SetConnected(true);
  }
  void Bind(TACRLocalCursor &C, const std::string &Table) {
    C.TableName = Table;
    C.Session = &Session;
    C.SessionID = Session.SessionID;
    C.InMemory = Session.DatabaseName == "MEMORY";
    C.Temporary = Session.DatabaseName == "TEMP";
  }
};

std::unique_ptr<TACRFieldDefs> Fields(const std::vector<TTestField> &F) {
  auto D = std::make_unique<TACRFieldDefs>();
  FillFieldDefs(*D, F);
  return D;
}

void Insert(TACRLocalCursor &C, int32_t A, const char *S = nullptr) {
  C.BeginInsert();
  C.InitRecordBuffer(C.Record(), true);
  C.SetFieldData(0, &A, C.Record());
  if (S && C.VisibleFieldDefs.GetCount() > 1) C.SetFieldData(1, S, C.Record());
  C.PostRecord(true);
}

TEST(ACRLocalCursor, Lifecycle) {
  TEngine E;
  TACRLocalCursor C;
  E.Bind(C, "t");
  EXPECT_EQ(10028, CodeOf([&] { C.Open(nullptr, nullptr, nullptr); }));
  const auto FP = Fields({{"a", aftInteger}, {"s", aftVarchar, 8}});
  const TACRFieldDefs &F = *FP;
  C.Open(&F, nullptr, nullptr); // an in-memory cursor creates the missing table
  EXPECT_TRUE(C.Opened);
  EXPECT_EQ(1, C.TableData()->CursorCount());
  C.Open(&F, nullptr, nullptr); // already open: nothing
  EXPECT_EQ(1, C.TableData()->CursorCount());
  EXPECT_EQ(2, C.VisibleFieldDefs.GetCount());
  EXPECT_EQ(C.RecordDataSize + 7, C.RecordBufferSize);
  TACRLocalCursor Other;
  E.Bind(Other, "T");
  Other.Open(nullptr, nullptr, nullptr);
  // DDL of one cursor closes it first, and is refused while another has the table open.
  EXPECT_EQ(20017, CodeOf([&] { C.DeleteTable(false); }));
  EXPECT_FALSE(C.Opened);
  Other.Close();
  C.RenameTable("u");
  EXPECT_TRUE(E.Session.TableExists("U"));
  C.DeleteTable(false);
  EXPECT_FALSE(E.Session.TableExists("u"));
  // A temporary cursor never creates a table on opening.
  TEngine T("TEMP");
  TACRLocalCursor X;
  T.Bind(X, "TEMPORARY_TABLE_1");
  EXPECT_EQ(10028, CodeOf([&] { X.Open(&F, nullptr, nullptr); }));
}

// A cursor bound straight to a table data reads it without being registered: other cursors'
// DDL is not refused for it, and closing it leaves the registrations alone.
TEST(ACRLocalCursor, AttachedCursorReadsWithoutRegistering) {
  TEngine E;
  TACRLocalCursor Owner, A;
  E.Bind(Owner, "t");
  E.Bind(A, "t");
  TACRIndexDefs X;
  FillIndexDefs(X, {{"ia", {"a"}, false, false}});
  Owner.CreateTable(*Fields({{"a", aftInteger}, {"s", aftVarchar, 8}}), X, TACRConstraintDefs());
  Owner.Open(nullptr, nullptr, nullptr);
  for (int32_t V : {3, 1, 2}) Insert(Owner, V, "x");
  TACRTableData &T = *Owner.TableData();
  A.Open(nullptr, nullptr, nullptr); // an open cursor is closed (unregistered) before it attaches
  ASSERT_EQ(2, T.CursorCount());
  A.AttachTableData(T);
  EXPECT_TRUE(A.Opened);
  EXPECT_TRUE(A.Attached());
  EXPECT_EQ(1, T.CursorCount());
  EXPECT_EQ(2, A.VisibleFieldDefs.GetCount());
  EXPECT_EQ(1, A.IndexDefs.GetCount());
  EXPECT_TRUE(A.Bof);
  EXPECT_EQ(3, A.GetRecordCount());
  A.SetCurrentIndexName("ia");
  std::vector<int32_t> Seen;
  while (A.Navigate(grmNext) == grrOK) {
    int32_t V = 0;
    A.GetFieldData(0, &V, A.Record());
    Seen.push_back(V);
  }
  EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), Seen);
  A.Close();
  EXPECT_FALSE(A.Attached());
  EXPECT_EQ(1, T.CursorCount()) << "the owner stays registered";
  // Attached again, the cursor does not hold the table: the owner's DDL runs.
  A.AttachTableData(T);
  Owner.Close();
  EXPECT_EQ(0, T.CursorCount());
  A.Close();
  Owner.RenameTable("u");
  EXPECT_TRUE(E.Session.TableExists("u"));
  EXPECT_EQ(11393, CodeOf([&] { A.NotSupportedOperation(0, 0); }));
}

TEST(ACRLocalCursor, PostRecordResults) {
  TEngine E;
  TACRLocalCursor C;
  E.Bind(C, "t");
  TACRConstraintDefs K;
  K.AddNotNull()->Pairs[2].Name = "s";
  C.CreateTable(*Fields({{"a", aftInteger}, {"s", aftVarchar, 8}}), TACRIndexDefs(), K);
  C.Open(nullptr, nullptr, nullptr);
  Insert(C, 1, "one");
  EXPECT_EQ(ACRResultOK, C.LastResult);
  EXPECT_EQ(3, C.RecordBuffer[static_cast<size_t>(C.RecordDataSize) + 6]);
  Insert(C, 2);
  EXPECT_EQ(ACRResultConstraint, C.LastResult);
  EXPECT_NE(std::string::npos, C.LastError.find("cannot be null"));
  EXPECT_EQ(1, C.GetRecordCount());
  // Edit the record: update, then delete.
  C.SetToBegin();
  ASSERT_EQ(grrOK, C.Navigate(grmNext));
  C.BeginEdit();
  const int32_t Nine = 9;
  C.SetFieldData(0, &Nine, C.Record());
  C.PostRecord(false);
  EXPECT_EQ(ACRResultOK, C.LastResult);
  C.SetRecNo(1);
  ASSERT_EQ(grrOK, C.Navigate(grmCurrent));
  int32_t A = 0;
  ASSERT_TRUE(C.GetFieldData(0, &A, C.Record()));
  EXPECT_EQ(9, A);
  C.DeleteRecord();
  EXPECT_EQ(ACRResultOK, C.LastResult);
  EXPECT_EQ(0, C.GetRecordCount());
  C.DeleteRecord();
  EXPECT_EQ(ACRResultDeleteFailed, C.LastResult);
  // A temporary table refuses editing, deleting and cancelling.
  TEngine T("TEMP");
  TACRLocalCursor X;
  T.Bind(X, "TEMPORARY_TABLE_9");
  X.CreateTable(*Fields({{"a", aftInteger}}), TACRIndexDefs(), TACRConstraintDefs());
  X.Open(nullptr, nullptr, nullptr);
  Insert(X, 5);
  EXPECT_EQ(ACRResultOK, X.LastResult);
  X.BeginEdit();
  EXPECT_EQ(ACRResultEditTemporary, X.LastResult);
  X.DeleteRecord();
  EXPECT_EQ(ACRResultDeleteTemporary, X.LastResult);
  X.CancelEdit(false);
  EXPECT_EQ(ACRResultCancelTemporary, X.LastResult);
  X.Close(); // its last cursor takes the temporary table with it
  EXPECT_FALSE(T.Session.TableExists("TEMPORARY_TABLE_9"));
}

TEST(ACRLocalCursor, BLOBStreamsOwnAndFree) {
  const int64_t Base = MemoryManager.BytesInUse();
  {
    TEngine E;
    TACRLocalCursor C;
    E.Bind(C, "b");
    C.CreateTable(*Fields({{"a", aftInteger}, {"data", aftBLOB}}), TACRIndexDefs(), TACRConstraintDefs());
    C.Open(nullptr, nullptr, nullptr);
    C.InitRecordBuffer(C.Record(), true);
    const int32_t One = 1;
    C.SetFieldData(0, &One, C.Record());
    TACRLocalBLOBStream *W = C.OpenBlob(false, 1, 0);
    EXPECT_EQ(10115, CodeOf([&] { C.OpenBlob(false, 1, 2); }));
    TACRLocalBLOBStream *R = C.OpenBlob(false, 1, 1);
    EXPECT_EQ(10115, CodeOf([&] { R->Write("x", 1); }));
    W->WriteBuffer("kept", 4);
    C.CloseBlob(1);
    C.PostRecord(true); // write then post: the value stays
    EXPECT_EQ(ACRResultOK, C.LastResult);
    EXPECT_EQ("kept", C.TableData()->ReadBLOBBytes(C.Record(), 1));
    const int64_t Stored = MemoryManager.BytesInUse();
    // Write then cancel: the new block is freed, the stored value stays.
    C.BeginEdit();
    W = C.OpenBlob(false, 1, 0);
    W->WriteBuffer("dropped", 7);
    C.CloseBlob(1);
    C.CancelEdit(false);
    EXPECT_EQ(Stored, MemoryManager.BytesInUse());
    C.SetRecNo(1);
    ASSERT_EQ(grrOK, C.Navigate(grmCurrent));
    EXPECT_EQ("kept", C.TableData()->ReadBLOBBytes(C.Record(), 1));
    // An empty write makes the field NULL.
    C.BeginEdit();
    C.OpenBlob(false, 1, 0);
    C.CloseBlob(1);
    C.PostRecord(false);
    C.SetRecNo(1);
    ASSERT_EQ(grrOK, C.Navigate(grmCurrent));
    EXPECT_TRUE(IsFieldNull(C.Record(), 1));
  }
  EXPECT_EQ(Base, MemoryManager.BytesInUse());
}

TEST(ACRLocalSession, Connections) {
  TACRMemoryDatabaseData Memory;
  TACRLocalSession S;
  EXPECT_EQ(10813, CodeOf([&] { S.StartTransaction(); }));
  S.DatabaseName = "MEMORY";
  S.SetConnected(true);
  EXPECT_EQ(0, S.SessionID);
  EXPECT_EQ(10831, CodeOf([&] { S.StartTransaction(); }));
  EXPECT_EQ(10816, CodeOf([&] { S.Commit(false); }));
  EXPECT_EQ(10818, CodeOf([&] { S.Rollback(); }));
  S.SetConnected(false);
  S.DatabaseName = "somefile";
  EXPECT_EQ(11393, CodeOf([&] { S.SetConnected(true); }));
  // Sequence values are kept under their exact names.
  S.SetSequenceLastValue("Seq", 1);
  S.SetSequenceLastValue("SEQ", 2);
  int64_t V = 0;
  ASSERT_TRUE(S.FindSequenceLastValue("Seq", V));
  EXPECT_EQ(1, V);
  ASSERT_TRUE(S.FindSequenceLastValue("SEQ", V));
  EXPECT_EQ(2, V);
}

// A memory table created, filled, searched through an index, numbered, constrained and
// scripted through the cursor and session.
TEST(ACRLocalCursor, WholeFlow) {
  TEngine E;
  TACRLocalCursor P, C;
  E.Bind(P, "parent");
  E.Bind(C, "child");
  TACRIndexDefs PI;
  FillIndexDefs(PI, {{"pk", {"id"}, true, true}});
  P.CreateTable(*Fields({{"id", aftInteger}, {"name", aftVarchar, 10}}), PI, TACRConstraintDefs());
  TACRConstraintDefs K;
  auto *FK = K.AddForeignKey();
  FK->Name = "fk";
  FK->Table.Name = "parent";
  FK->Columns = {{"pid", -1}};
  FK->OnDelete = rrCascade;
  C.CreateTable(*Fields({{"pid", aftInteger}}), TACRIndexDefs(), K);
  P.Open(nullptr, nullptr, nullptr);
  C.Open(nullptr, nullptr, nullptr);
  for (int32_t I = 1; I <= 5; ++I) Insert(P, I * 10, "n");
  for (int32_t I : {10, 20, 20, 50}) Insert(C, I);
  EXPECT_EQ(4, C.GetRecordCount());
  Insert(C, 33);
  EXPECT_EQ(ACRResultConstraint, C.LastResult);
  // Navigate by record number through the primary index.
  P.SetCurrentIndexName("pk");
  P.SetRecNo(2);
  ASSERT_EQ(grrOK, P.Navigate(grmCurrent));
  int32_t Id = 0;
  P.GetFieldData(0, &Id, P.Record());
  EXPECT_EQ(20, Id);
  EXPECT_EQ(2, P.GetRecNo());
  // Deleting parent 20 cascades to its two children.
  P.DeleteRecord();
  EXPECT_EQ(ACRResultOK, P.LastResult);
  EXPECT_EQ(2, C.GetRecordCount());
  std::string Script;
  P.GenerateScript(true, false, Script, false, false, true, false, false);
  EXPECT_NE(std::string::npos, Script.find("CREATE TABLE MEMORY parent ("));
  EXPECT_NE(std::string::npos, Script.find("PRIMARY KEY pk (id)"));
  size_t Inserts = 0;
  for (size_t At = Script.find("INSERT INTO"); At != std::string::npos; At = Script.find("INSERT INTO", At + 1))
    ++Inserts;
  EXPECT_EQ(4u, Inserts);
  std::string Log;
  EXPECT_TRUE(P.RepairTable(Log, &E.Session));
}

} // namespace

namespace {

TEST(ACRLocalCursor, FieldValues) {
  TEngine E;
  TACRLocalCursor C;
  E.Bind(C, "v");
  C.CreateTable(*Fields({{"a", aftInteger}, {"s", aftVarchar, 4}, {"m", aftMemo}, {"w", aftWideMemo}}), TACRIndexDefs(),
                TACRConstraintDefs());
  C.Open(nullptr, nullptr, nullptr);
  C.InitRecordBuffer(C.Record(), true);
  TACRVariant Text(bftVarChar);
  Text.SetAsString("toolong");
  C.SetFieldValue(Text, 1, nullptr, false);
  TACRVariant Num(bftVarChar);
  Num.SetAsString("42");
  C.SetFieldValue(Num, 0, nullptr, false); // converted to the field's type
  TACRVariant V;
  C.GetFieldValue(V, 0, true, false);
  EXPECT_EQ(42, V.GetAsInteger());
  C.GetFieldValue(V, 1, true, false);
  EXPECT_EQ("tool", V.GetAsString());
  // A NULL BLOB and an empty one both read as NULL of the field's type.
  C.GetFieldValue(V, 2, true, false);
  EXPECT_TRUE(V.IsNull());
  EXPECT_EQ(bftMemo, V.DataType());
  TACRLocalBLOBStream *S = C.OpenBlob(false, 2, 0);
  S->WriteBuffer("memo", 4);
  C.CloseBlob(2);
  C.GetFieldValue(V, 2, true, false);
  EXPECT_EQ(5, V.DataSize()); // the bytes and a terminator
  EXPECT_EQ(0, std::memcmp(V.Data(), "memo\0", 5));
  EXPECT_EQ(10737, CodeOf([&] { C.GetFieldValue(V, 4, true, false); }));
  EXPECT_EQ(10318, CodeOf([&] { C.SetFieldValue(V, 9, nullptr, true); }));
  C.CancelEdit(false);
}

} // namespace

namespace {

// Table locks of MEMORY and TEMP tables always succeed; a cursor on any other database is
// refused. Sessions of both databases work with session id 0.
TEST(ACRLocalCursor, TableLocksAndReads) {
  for (const char *Db : {"MEMORY", "TEMP"}) {
    SCOPED_TRACE(Db);
    TEngine E(Db);
    EXPECT_EQ(0, E.Session.SessionID);
    TACRLocalCursor C;
    E.Bind(C, "locks");
    C.CreateTable(*Fields({{"a", aftInteger}}), TACRIndexDefs(), TACRConstraintDefs());
    EXPECT_EQ(10028, CodeOf([&] { C.LockTableShared(10677); })); // not open: no table to lock
    C.KeepTable = true;
    C.Open(nullptr, nullptr, nullptr);
    C.LoadFieldDefs();
    using TRaising = void (TACRLocalCursor::*)(int32_t);
    for (TRaising Op :
         {&TACRLocalCursor::LockTableShared, &TACRLocalCursor::UnlockTableShared, &TACRLocalCursor::LockTableIRW,
          &TACRLocalCursor::UnlockTableIRW, &TACRLocalCursor::LockTableRW, &TACRLocalCursor::UnlockTableRW})
      EXPECT_EQ(0, CodeOf([&] { (C.*Op)(10677); }));
    using TTrying = bool (TACRLocalCursor::*)();
    for (TTrying Op : {&TACRLocalCursor::TryLockTableShared, &TACRLocalCursor::TryUnlockTableShared,
                       &TACRLocalCursor::TryLockTableIRW, &TACRLocalCursor::TryUnlockTableIRW,
                       &TACRLocalCursor::TryLockTableRW, &TACRLocalCursor::TryUnlockTableRW})
      EXPECT_TRUE((C.*Op)());
    C.BeginRead();
    C.BeginRead();
    C.EndRead();
    EXPECT_EQ(1, C.TableData()->ReadCount());
    C.EndRead();
    // A cursor that names neither database is a disk cursor.
    C.InMemory = C.Temporary = false;
    EXPECT_EQ(11393, CodeOf([&] { C.LockTableRW(10677); }));
    EXPECT_EQ(11393, CodeOf([&] { C.TryUnlockTableShared(); }));
    C.InMemory = std::string(Db) == "MEMORY";
    C.Temporary = !C.InMemory;
    C.Close();
    C.DeleteTable(false);
  }
}

} // namespace

namespace {

// Checks when it goes that every engine block made while it lived was freed again.
struct TLiveBlocksCheck {
  int64_t Before = MemoryManager.BytesInUse();
  ~TLiveBlocksCheck() { EXPECT_EQ(Before, MemoryManager.BytesInUse()) << "engine blocks left alive"; }
};

// A creation or load that fails takes the table object made for it away again: the name stays
// free, opening it reports the missing table, and a later good creation works.
TEST(ACRLocalCursor, FailedCreationLeavesNoTable) {
  TLiveBlocksCheck Live;
  struct TCase {
    const char *Db;
    std::vector<TTestField> Fields;
    std::vector<TTestIndex> Indexes;
    bool ForeignKey;
    bool ByOpen;
    int32_t Code;
  };
  const std::vector<TCase> Cases = {
      {"MEMORY", {{"a", aftInteger}, {"A", aftInteger}}, {}, false, false, 11430},
      {"MEMORY", {{"a", aftInteger}, {"A", aftInteger}}, {}, false, true, 11430},
      {"MEMORY", {}, {}, false, false, 10025},
      {"MEMORY", {}, {}, false, true, 10025},
      {"MEMORY", {{"a", aftInteger}}, {{"ia", {"a"}, true, true}, {"ib", {"a"}, true, true}}, false, false, 11427},
      {"MEMORY", {{"a", aftInteger}}, {{"ia", {"a"}}, {"IA", {"a"}}}, false, true, 11428},
      {"TEMP", {{"a", aftInteger}}, {}, true, false, 11426},
  };
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(std::to_string(Case.Code) + (Case.ByOpen ? " open" : " create"));
    TEngine E(Case.Db);
    TACRLocalCursor C;
    E.Bind(C, "t");
    TACRIndexDefs X;
    FillIndexDefs(X, Case.Indexes);
    TACRConstraintDefs K;
    if (Case.ForeignKey) {
      auto *FK = K.AddForeignKey();
      FK->Name = "fk";
      FK->Table.Name = "other";
      FK->Columns = {{"a", -1}};
    }
    const auto F = Fields(Case.Fields);
    EXPECT_EQ(Case.Code, CodeOf([&] {
                if (Case.ByOpen) C.Open(F.get(), &X, &K);
                else C.CreateTable(*F, X, K);
              }));
    EXPECT_FALSE(E.Session.TableExists("t"));
    EXPECT_EQ(10028, CodeOf([&] { C.Open(nullptr, nullptr, nullptr); }));
    C.CreateTable(*Fields({{"a", aftInteger}}), TACRIndexDefs(), TACRConstraintDefs());
    C.KeepTable = true;
    C.Open(nullptr, nullptr, nullptr);
    Insert(C, 7);
    EXPECT_EQ(1, C.GetRecordCount());
    C.Close();
  }
}

// A damaged stream loaded under a new name leaves nothing of that name; the same stream over an
// existing table leaves that table where it was.
TEST(ACRLocalCursor, FailedLoadUnderANewNameLeavesNoTable) {
  TLiveBlocksCheck Live;
  TEngine E;
  TACRLocalCursor C;
  E.Bind(C, "t");
  C.Open(Fields({{"a", aftInteger}}).get(), nullptr, nullptr);
  Insert(C, 1);
  C.Close();
  TMemoryStream S;
  C.SaveToStream(S, caNone, 1, TACRPlainSizeField{100});
  const double Old = 0.5; // a version this engine refuses
  std::memcpy(S.Memory() + 4, &Old, sizeof Old);
  TACRLocalCursor N;
  E.Bind(N, "fresh");
  S.SetPosition(0);
  EXPECT_EQ(10443, CodeOf([&] { N.LoadFromStream(S); }));
  EXPECT_FALSE(E.Session.TableExists("fresh"));
  EXPECT_EQ(10028, CodeOf([&] { N.Open(nullptr, nullptr, nullptr); }));
  S.SetPosition(0);
  EXPECT_EQ(10443, CodeOf([&] { C.LoadFromStream(S); }));
  EXPECT_TRUE(E.Session.TableExists("t"));
}

// Renaming a field of a kept temporary table that no cursor holds keeps the table and its rows.
TEST(ACRLocalCursor, RenameFieldKeepsAnIdleTemporaryTable) {
  TLiveBlocksCheck Live;
  TEngine E("TEMP");
  TACRLocalCursor C;
  E.Bind(C, "TEMPORARY_TABLE_5");
  C.CreateTable(*Fields({{"a", aftInteger}}), TACRIndexDefs(), TACRConstraintDefs());
  C.KeepTable = true;
  C.Open(nullptr, nullptr, nullptr);
  Insert(C, 3);
  C.Close();
  TACRLocalCursor R;
  E.Bind(R, "TEMPORARY_TABLE_5");
  R.RenameField("a", "b");
  ASSERT_TRUE(E.Session.TableExists("TEMPORARY_TABLE_5"));
  R.KeepTable = true;
  R.Open(nullptr, nullptr, nullptr);
  EXPECT_EQ("b", R.VisibleFieldDefs.GetFieldDef(0)->Name);
  EXPECT_EQ(1, R.GetRecordCount());
  R.KeepTable = false;
  R.Close(); // the last cursor without the mark drops it
  EXPECT_FALSE(E.Session.TableExists("TEMPORARY_TABLE_5"));
}

} // namespace

namespace {

// The cursor's metadata, AutoInc, saved-state and key-buffer operations.
TEST(ACRLocalCursor, MetadataAndStateSlots) {
  TLiveBlocksCheck Live;
  TEngine E;
  TACRLocalCursor C;
  E.Bind(C, "t");
  TACRIndexDefs X;
  FillIndexDefs(X, {{"ia", {"a"}, false, false, {true}}, {"is", {"s"}, false, false, {}, {true}}});
  C.CreateTable(*Fields({{"id", aftAutoInc}, {"a", aftInteger}, {"s", aftVarchar, 8}}), X, TACRConstraintDefs());
  C.Open(nullptr, nullptr, nullptr);
  EXPECT_EQ("ia", C.GetIndexNameForFields({"A"}, {"a"}, {}));
  EXPECT_EQ("", C.GetIndexNameForFields({"a"}, {}, {}));
  EXPECT_EQ("is", C.GetIndexNameForFields({"s"}, {}, {"S"}));
  EXPECT_EQ(11394, CodeOf([&] { C.GetIndexNameForCursor(); }));
  for (int32_t V : {5, 6, 7}) {
    C.BeginInsert();
    C.InitRecordBuffer(C.Record(), true);
    C.SetFieldData(1, &V, C.Record());
    C.PostRecord(true);
  }
  EXPECT_EQ(3, C.GetLastAutoInc(0));
  C.SetLastAutoInc(0, 10);
  C.BeginInsert();
  C.InitRecordBuffer(C.Record(), true);
  C.PostRecord(true);
  EXPECT_EQ(11, C.GetLastAutoInc(0));
  // A saved state comes back once.
  C.SetToBegin();
  ASSERT_EQ(grrOK, C.Navigate(grmNext));
  C.SaveState();
  const std::vector<uint8_t> Saved = C.RecordBuffer;
  ASSERT_EQ(grrOK, C.Navigate(grmNext));
  EXPECT_TRUE(C.CurrentRecordExists());
  C.RestoreState();
  EXPECT_EQ(Saved, C.RecordBuffer);
  EXPECT_FALSE(C.HasSavedState());
  ASSERT_EQ(grrOK, C.Navigate(grmCurrent));
  EXPECT_EQ(Saved, C.RecordBuffer);
  // Updating every record the cursor sees.
  TACRVariant Nine(bftInt32);
  Nine.SetAsInteger(9);
  C.UpdateAllRecords({"a"}, {&Nine}, false);
  int32_t A = 0;
  C.SetToBegin();
  ASSERT_EQ(grrOK, C.Navigate(grmNext));
  C.GetFieldData(1, &A, C.Record());
  EXPECT_EQ(9, A);
  // Key buffers: only their own bytes, every field NULL.
  std::vector<uint8_t> K = C.AllocKeyBuffer();
  K.push_back(0x5A);
  C.InitKeyBuffer(K.data());
  EXPECT_EQ(0x5A, K.back());
  for (int32_t F = 0; F < 3; ++F) EXPECT_TRUE(IsFieldNull(K.data(), F));
  // Indexes: refreshed copies, then all gone.
  EXPECT_EQ(2, C.GetIndexDefs().GetCount());
  C.DeleteAllIndexes();
  EXPECT_EQ(0, C.GetIndexDefs().GetCount());
  C.RefreshMetadata();
  EXPECT_EQ(3, C.VisibleFieldDefs.GetCount());
  C.ReleaseAllIndexes();
  C.FlushTable();
  C.Close();
}

// A temporary table (rows and index pages partly in its file) read in index order while
// another cursor inserts rows near the current key between the steps (a temporary table takes
// inserts only): each step gives what a cursor without a remembered position gives.
TEST(ACRLocalCursor, TemporaryTableIndexStepsFollowInserts) {
  TEngine T("TEMP");
  TACRLocalCursor W, R, Fresh;
  for (TACRLocalCursor *C : {&W, &R, &Fresh}) T.Bind(*C, "TEMPORARY_TABLE_STEPS");
  TACRIndexDefs X;
  FillIndexDefs(X, {{"ia", {"a"}}});
  W.CreateTable(*Fields({{"a", aftInteger}}), X, TACRConstraintDefs());
  for (TACRLocalCursor *C : {&W, &R, &Fresh}) C->Open(nullptr, nullptr, nullptr);
  const int32_t Rows = 3000;
  for (int32_t I = 0; I < Rows; ++I) Insert(W, (I * 7919) % Rows * 2);
  for (TACRLocalCursor *C : {&R, &Fresh}) C->SetCurrentIndexName("ia");
  std::mt19937 Rng(3);
  for (const uint8_t Mode : {grmNext, grmPrior}) {
    Mode == grmNext ? R.SetToBegin() : R.SetToEnd();
    int32_t Steps = 0, Last = Mode == grmNext ? INT32_MIN : INT32_MAX;
    for (;;) {
      Fresh.CurrentRecordID = R.CurrentRecordID;
      Fresh.Bof = R.Bof;
      Fresh.Eof = R.Eof;
      Fresh.IndexPosition.Clear();
      const uint8_t Want = Fresh.Navigate(Mode), Got = R.Navigate(Mode);
      ASSERT_EQ(Want, Got) << "step " << Steps;
      ASSERT_EQ(Fresh.CurrentRecordID, R.CurrentRecordID) << "step " << Steps;
      if (Got != grrOK) break;
      int32_t A = 0, B = 0;
      ASSERT_TRUE(R.GetFieldData(0, &A, R.Record()));
      ASSERT_TRUE(Fresh.GetFieldData(0, &B, Fresh.Record()));
      ASSERT_EQ(B, A);
      ASSERT_TRUE(Mode == grmNext ? A >= Last : A <= Last) << "step " << Steps;
      Last = A;
      if (++Steps % 3 == 0) Insert(W, A + static_cast<int32_t>(Rng() % 5) - 2); // ahead, behind or equal
    }
    EXPECT_GT(Steps, Rows);
  }
  for (TACRLocalCursor *C : {&W, &R, &Fresh}) C->Close();
}

} // namespace
