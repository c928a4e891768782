// Tests of table changes: renames, refusals while cursors are attached, foreign keys guarding
// their tables, and changes of all records through restricted cursors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/core/engines/ACRMemEngine.h"
#include "dbengine/core/values/ACRVariant.h"
#include "platform/rtl/Streams.h"
#include "tests/dbengine/core/EngineTestSupport.h"
#include "tests/dbengine/core/TableTestSupport.h"

namespace {

TEST(ACRTableDDL, RefusedWhileACursorIsAttached) {
  TTestTable T("t", {{"a", aftInteger}});
  TACRTableCursor Other;
  Other.TableName = "t";
  T.Table->AttachCursor(Other);
  TMemoryStream S;
  EXPECT_EQ(20017, CodeOf([&] { T.Table->DeleteTable(nullptr, true, false, false); }));
  EXPECT_EQ(10072, CodeOf([&] { T.Table->EmptyTable(&T.Cursor); }));
  EXPECT_EQ(10150, CodeOf([&] { T.Table->RenameTable(0, "u"); }));
  EXPECT_EQ(10152, CodeOf([&] { T.Table->LoadFromStream(S); }));
  EXPECT_EQ(10153, CodeOf([&] { T.Table->SaveToStream(S, caNone, 0, TACRPlainSizeField{0}); }));
  T.Table->DetachCursor(Other);
  EXPECT_TRUE(T.Database.TableExists("t"));
}

TEST(ACRTableDDL, RenameTableAndFields) {
  TTestTable T("t", {{"a", aftInteger}, {"b", aftInteger}, {"c", aftInteger}}, {{"ib", {"b"}}});
  TACRTableCursor C;
  C.TableName = "other";
  static_cast<TACRMemoryTableData *>(T.Database.GetTableData(C));
  EXPECT_EQ(11491, CodeOf([&] { T.Table->RenameTable(0, "OTHER"); }));
  T.Table->RenameTable(0, "renamed");
  EXPECT_TRUE(T.Database.TableExists("RENAMED"));
  EXPECT_EQ(30343, CodeOf([&] { T.Table->RenameField(T.Cursor, "zz", "y"); }));
  EXPECT_EQ(30344, CodeOf([&] { T.Table->RenameField(T.Cursor, "a", "C"); }));
  EXPECT_EQ(11489, CodeOf([&] { T.Table->RenameField(T.Cursor, "b", "bb"); }));
  T.Table->RenameField(T.Cursor, "a", "aa");
  EXPECT_NE(nullptr, T.Fields().FindFieldDef("aa"));
}

TEST(ACRTableDDL, ForeignKeysGuardTheirTables) {
  TParentChildTables T(fkmNone, rrCascade, rrNone);
  TACRMemoryDatabaseData &DB = T.DB;
  TACRTableCursor &PC = T.PC, &CC = T.CC;
  TACRMemoryTableData *P = T.P, *C = T.C;
  EXPECT_EQ(11481, CodeOf([&] { P->DeleteTable(nullptr, false, false, false); }));
  EXPECT_EQ(11488, CodeOf([&] { C->RenameField(CC, "ref", "r2"); }));
  EXPECT_EQ(11494, CodeOf([&] { P->EmptyTable(&PC); }));
  // Renaming the referenced table renames the foreign key's reference too.
  P->RenameTable(0, "parent");
  auto &D = C->ConstraintManager()->ConstraintDefs();
  EXPECT_EQ("parent", static_cast<TACRConstraintDefForeignKey &>(*D.GetDef(0)).Table.Name);
  // Dropping the referencing table takes the action record out of the referenced one.
  C->DeleteTable(nullptr, true, false, false);
  EXPECT_FALSE(DB.TableExists("c"));
  EXPECT_EQ(0, P->ConstraintManager()->ConstraintDefs().GetCount());
  P->DeleteTable(nullptr, false, false, false);
  EXPECT_EQ(0, DB.TableCount());
}

TEST(ACRTableDDL, DeleteAllRecordsOfARestrictedCursorTakesOnlyItsRows) {
  for (bool Restricted : {false, true}) {
    TTestTable T("t", {{"a", aftInteger}}, {{"ia", {"a"}}});
    for (int I = 0; I < 20; ++I) {
      T.NewRecord();
      T.SetInt("a", I);
      ASSERT_TRUE(T.Post());
    }
    if (Restricted) {
      T.Cursor.FilterRecord = [&](const uint8_t *R) { return T.GetInt(R, "a") % 2 == 0; };
      // The set was never built (as after a change of filter): it is built before deleting.
      ASSERT_FALSE(T.BitmapActive());
    }
    T.Table->DeleteAllRecords(T.Cursor);
    EXPECT_TRUE(T.Cursor.Bof);
    EXPECT_EQ(Restricted ? 10 : 0, T.Table->GetRecordCount());
    EXPECT_EQ(Restricted ? 10u : 0u, T.IndexOrder("ia").size());
    for (const auto &R : T.Rows()) EXPECT_EQ(1, T.GetInt(R.data(), "a") % 2);
    if (Restricted) EXPECT_EQ(0, T.Table->GetCursorRecordCount(T.Cursor));
  }
}

} // namespace

namespace {

// p and c linked by "fk" without actions; p's primary key stands as a constraint too.
struct TLinked : TParentChildTables {
  TLinked() : TParentChildTables(fkmNone, rrNone, rrNone) {
    P->ConstraintManager()->AddIndexConstraint(*P->IndexManager()->IndexDefs().GetIndexDef(0));
  }
  int32_t Count(TACRMemoryTableData *T, uint8_t Type) {
    int32_t N = 0;
    auto &D = T->ConstraintManager()->ConstraintDefs();
    for (int32_t I = 0; I < D.GetCount(); ++I) N += D.GetConstraintDef(I)->ConstraintType == Type;
    return N;
  }
};

TEST(ACRTableDDL, DeleteConstraintTakesBothEnds) {
  {
    TLinked L;
    EXPECT_EQ(11482, CodeOf([&] { L.C->DeleteConstraint(0, "nosuch", false, false); }));
    L.C->DeleteConstraint(0, "FK", false, false);
    EXPECT_EQ(0, L.Count(L.C, ctForeignKey));
    EXPECT_EQ(0, L.Count(L.P, ctForeignKeyAction));
  }
  {
    TLinked L;
    L.P->DeleteConstraint(0, "fk_Action", false, false);
    EXPECT_EQ(0, L.Count(L.C, ctForeignKey));
    EXPECT_EQ(0, L.Count(L.P, ctForeignKeyAction));
  }
  {
    TLinked L;
    EXPECT_EQ(11483, CodeOf([&] { L.P->DeleteConstraint(0, "pk", false, false); }));
    L.P->DeleteConstraint(0, "pk", false, true);
    EXPECT_EQ(0, L.Count(L.P, ctPrimaryKey));
    EXPECT_EQ(0, L.Count(L.C, ctForeignKey));
    EXPECT_EQ(0, L.P->IndexManager()->IndexDefs().GetCount());
  }
}

TEST(ACRTableDDL, UpdateAllRecordsOfARestrictedCursorTakesOnlyItsRows) {
  TTestTable T("t", {{"a", aftInteger}, {"b", aftInteger}, {"s", aftVarchar, 3}}, {{"ub", {"b"}, true}});
  for (int I = 0; I < 10; ++I) {
    T.NewRecord();
    T.SetInt("a", I);
    T.SetInt("b", I);
    ASSERT_TRUE(T.Post());
  }
  T.Cursor.FilterRecord = [&](const uint8_t *R) { return T.GetInt(R, "a") < 4; };
  TACRVariant Seven(bftInt32), Text(bftVarChar);
  Seven.SetAsInteger(7);
  Text.SetAsString("long text");
  T.Table->UpdateAllRecords(T.Cursor, {"a", "s"}, false, {&Seven, &Text});
  int Sevens = 0;
  for (const auto &R : T.Rows()) {
    if (T.GetInt(R.data(), "a") == 7) ++Sevens;
    // b keeps the row's old a: rows 0..3 were the cursor's.
    EXPECT_EQ(T.GetInt(R.data(), "b") < 4 ? "lon" : "NULL", T.GetText(R.data(), "s"));
  }
  EXPECT_EQ(5, Sevens); // the four rows of the cursor and the row that had 7
  EXPECT_EQ(11448, CodeOf([&] { T.Table->UpdateAllRecords(T.Cursor, {"a"}, false, {}); }));
  EXPECT_EQ(11447, CodeOf([&] { T.Table->UpdateAllRecords(T.Cursor, {"zz"}, false, {&Seven}); }));
  // A change every row shares breaks the unique index's constraint.
  T.Cursor.FilterRecord = nullptr;
  if (T.Cursor.Bitmap) T.Cursor.Bitmap->SetActive(false);
  EXPECT_EQ(30320, CodeOf([&] { T.Table->UpdateAllRecords(T.Cursor, {"b"}, false, {&Seven}); }));
}

// The table data makes no index over a memo or BLOB column (its slot holds a handle, which has no
// order) nor over a bytes column (its values have no comparison): AddIndex and CreateTable refuse
// it with 30395 naming the column and its type, and the table keeps the indexes it had. Other
// columns take an index.
TEST(ACRTableDDL, NoIndexOverAColumnWithoutAnOrder) {
  const struct {
    TACRAdvFieldType Type;
    int32_t Size;
    const char *Refused;
  } Kinds[] = {
      {aftInteger, 0, nullptr},     {aftVarchar, 5, nullptr},
      {aftWideChar, 5, nullptr},    {aftDateTime, 0, nullptr},
      {aftBLOB, 0, "BLOB"},         {aftGraphic, 0, "GRAPHIC"},
      {aftMemo, 0, "MEMO"},         {aftFormattedMemo, 0, "FORMATTEDMEMO"},
      {aftWideMemo, 0, "WIDEMEMO"}, {aftBytes, 4, "BYTES"},
      {aftVarBytes, 4, "VARBYTES"},
  };
  for (const auto &K : Kinds) {
    SCOPED_TRACE(AdvFieldTypeName(K.Type));
    TTestTable T("t", {{"a", aftInteger}, {"m", K.Type, K.Size}}, {{"ia", {"a"}}});
    for (int I = 0; I < 2; ++I) {
      T.NewRecord();
      T.SetInt("a", I);
      ASSERT_TRUE(T.Post());
    }
    TACRIndexDefs Over;
    FillIndexDefs(Over, {{"iam", {"a", "m"}, true}});
    std::string Message = "runs";
    try {
      T.Table->AddIndex(*Over.GetIndexDef(0), T.Cursor);
    } catch (const EACRException &E) {
      Message = std::to_string(E.NativeError) + " " + E.Message();
    }
    const std::string Refusal = K.Refused
                                    ? "30395 Column 'm' of type " + std::string(K.Refused) +
                                          " cannot be indexed: memo, BLOB and bytes values have no order - Native "
                                          "error: 30395"
                                    : "runs";
    EXPECT_EQ(Message, Refusal);
    EXPECT_EQ(T.Table->IndexManager()->IndexDefs().GetCount(), K.Refused ? 1 : 2);

    TACRMemoryDatabaseData Database;
    TACRTableCursor Cursor;
    Cursor.TableName = "n";
    TACRFieldDefs Fields;
    FillFieldDefs(Fields, {{"a", aftInteger}, {"m", K.Type, K.Size}});
    EXPECT_EQ(CodeOf([&] { Database.GetTableData(Cursor)->CreateTable(Cursor, Fields, Over, TACRConstraintDefs()); }),
              K.Refused ? 30395 : 0);
  }
}

} // namespace
