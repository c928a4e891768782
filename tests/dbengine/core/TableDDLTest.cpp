#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/core/ACRMemEngine.h"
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
  EXPECT_EQ(10153, CodeOf([&] { T.Table->SaveToStream(S, caNone, 0, 0); }));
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
  TACRMemoryDatabaseData DB;
  TACRTableCursor PC, CC;
  PC.TableName = "p";
  CC.TableName = "c";
  auto *P = static_cast<TACRMemoryTableData *>(DB.GetTableData(PC));
  auto *C = static_cast<TACRMemoryTableData *>(DB.GetTableData(CC));
  TACRFieldDefs PF;
  FillFieldDefs(PF, {{"id", aftInteger}});
  TACRIndexDefs PI;
  FillIndexDefs(PI, {{"pk", {"id"}, true, true}});
  P->CreateTable(PC, PF, PI, TACRConstraintDefs());
  TACRFieldDefs CF;
  FillFieldDefs(CF, {{"ref", aftInteger}});
  TACRConstraintDefs K;
  auto *FK = K.AddForeignKey();
  FK->Name = "fk";
  FK->Table.Name = "p";
  FK->Columns = {{"ref", -1}};
  FK->OnDelete = rrCascade;
  C->CreateTable(CC, CF, TACRIndexDefs(), K);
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
