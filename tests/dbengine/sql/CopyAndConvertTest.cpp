// Copying datasets into tables (progress, log texts, defaults for NULLs, import, restructure) and
// the converters between field, constraint, index and foreign-key definitions and their stored forms.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/rtl/Strings.h"
#include "tests/dbengine/sql/DataSetTestSupport.h"

namespace {

// A dataset over rows kept in memory, with scripted failures: reading the first record, or
// moving to a given row, raises.
class TScriptedDataSet : public TDataSet {
public:
  // Each row holds one value per field, in field order; GetFieldData looks a value up by the
  // field's FieldNo minus one, so the first field reads column 0 of the row.
  std::vector<std::vector<TVariant>> Rows;
  int32_t FailMoveTo = -1; // 0-based row whose Next raises
  bool FailFirst = false;

  // Reads the row whose index sits in the first four bytes of the active record buffer. It returns
  // false for a NULL value or outside browsing. With a null Buffer it only reports whether there
  // is a value.
  bool GetFieldData(const TField &Field, void *Buffer) override {
    const uint8_t *B = State() == dsBrowse ? ActiveBuffer() : nullptr;
    if (!B) return false;
    int32_t Row;
    std::memcpy(&Row, B, 4);
    // Rows are indexed by the stored row number, from 0; FieldNo counts from 1, so "N", the second
    // field added by Fill, reads column 1.
    const TVariant &V = Rows[static_cast<size_t>(Row)][static_cast<size_t>(Field.FieldNo - 1)];
    if (V.IsNull()) return false;
    if (!Buffer) return true;
    switch (Field.DataType()) {
    case ftInteger: *static_cast<int32_t *>(Buffer) = static_cast<int32_t>(V.AsInt64()); break;
    // The buffer receives a pointer into FWide rather than the characters, so the text stays
    // readable only until the next wide field is read.
    case ftWideString: {
      FWide = plat::Utf8ToUtf16(V.AsString());
      *static_cast<const char16_t **>(Buffer) = FWide.c_str();
      break;
    }
    // Every other type is copied as text cut to the field's Size; "row200" from Fill fits the NAME
    // field's 20 characters.
    default: std::strcpy(static_cast<char *>(Buffer), V.AsString().substr(0, static_cast<size_t>(Field.Size)).c_str());
    }
    return true;
  }
  void SetFieldData(TField &, const void *) override { DatabaseError("read only"); }

protected:
  // Buffers are eight bytes: the row index in bytes 0 to 3, the bookmark flag in byte 4. FPool
  // owns them, so FreeRecordBuffer only clears the caller's pointer and the memory lives as long
  // as the dataset.
  uint8_t *AllocRecordBuffer() override {
    FPool.push_back(std::make_unique<uint8_t[]>(8));
    return FPool.back().get();
  }
  void FreeRecordBuffer(uint8_t *&B) override { B = nullptr; }
  // Moves FPos one row forward or back, or checks it for the current record, then writes the row
  // index and bfCurrent into Buffer.
  TGetResult GetRecord(uint8_t *Buffer, TGetMode Mode, bool) override {
    const int32_t N = static_cast<int32_t>(Rows.size());
    if (Mode == gmNext) {
      // FailFirst raises only before the first row is read (FPos is -1 after InternalFirst), so a
      // later Next is never affected.
      if (FPos < 0 && FailFirst) throw Exception("first failed");
      // Raises when moving onto row FailMoveTo. With FailMoveTo 3 the rows at 0, 1 and 2 are read
      // and the step from 2 to 3 raises; that is the fourth record, as the "next fails" log
      // expects.
      if (FPos + 1 == FailMoveTo) throw Exception("move failed");
      // Past the end FPos is pinned to N, so a later Prior lands on the last row, N - 1.
      if (++FPos >= N) {
        FPos = N;
        return grEOF;
      }
    } else if (Mode == gmPrior) {
      // Before the start FPos is pinned to -1, the same position InternalFirst sets, so the next
      // Next yields row 0.
      if (--FPos < 0) {
        FPos = -1;
        return grBOF;
      }
    } else if (FPos < 0 || FPos >= N) {
      return grError;
    }
    std::memcpy(Buffer, &FPos, 4);
    Buffer[4] = bfCurrent;
    return grOK;
  }
  int32_t GetRecordSize() override { return 8; }
  void InternalInitRecord(uint8_t *) override {}
  // Both ends are positions just outside the rows; GetRecord's next step into the rows reads the
  // first or the last.
  void InternalFirst() override { FPos = -1; }
  void InternalLast() override { FPos = static_cast<int32_t>(Rows.size()); }
  void InternalOpen() override {
    // A bookmark is the 4-byte row index copied from the record buffer, which is why GotoBookmark
    // and SetToRecord only copy it back into FPos.
    SetBookmarkSize(4);
    CreateFields();
    FOpen = true;
  }
  void InternalClose() override {
    DestroyFields();
    FOpen = false;
  }
  void InternalInitFieldDefs() override {}
  void InternalPost() override {}
  void InternalAddRecord(uint8_t *, bool) override {}
  void InternalDelete() override {}
  void InternalGotoBookmark(const uint8_t *B) override { std::memcpy(&FPos, B, 4); }
  void InternalSetToRecord(uint8_t *B) override { std::memcpy(&FPos, B, 4); }
  void GetBookmarkData(uint8_t *B, uint8_t *Data) override { std::memcpy(Data, B, 4); }
  void SetBookmarkData(uint8_t *B, const uint8_t *Data) override { std::memcpy(B, Data, 4); }
  // The flag lives in byte 4, just after the row index, inside the 8-byte buffer.
  TBookmarkFlag GetBookmarkFlag(uint8_t *B) override { return static_cast<TBookmarkFlag>(B[4]); }
  void SetBookmarkFlag(uint8_t *B, TBookmarkFlag F) override { B[4] = F; }
  bool IsCursorOpen() const override { return FOpen; }
  int32_t GetRecordCount() override { return static_cast<int32_t>(Rows.size()); }

private:
  int32_t FPos = -1;
  bool FOpen = false;
  std::u16string FWide;
  std::vector<std::unique_ptr<uint8_t[]>> FPool;
};

// Row I (from 1) is stored at index I - 1 as "rowI", I, 0. EXTRA has no column in the destination,
// so a copy passes it over.
void Fill(TScriptedDataSet &S, int32_t Count) {
  S.FieldDefs().Add("NAME", ftString, 20);
  S.FieldDefs().Add("N", ftInteger);
  S.FieldDefs().Add("EXTRA", ftInteger);
  for (int32_t I = 1; I <= Count; ++I)
    S.Rows.push_back({TVariant::FromString("row" + std::to_string(I)), TVariant::FromInt(I), TVariant::FromInt(0)});
}

// The destination "dest" (NAME String(20) with a default, N Integer), optionally unique on N.
void MakeDestination(TACRTable &D, bool UniqueN) {
  D.SetInMemory(true);
  D.SetTableName("dest");
  TACRAdvFieldDef *Name = D.AdvFieldDefs().AddFieldDef();
  Name->Name = "NAME", Name->FieldType = aftVarchar, Name->Size = 20;
  // This default shows up when a source NAME is NULL, as NullKeepsTheDefault checks.
  Name->DefaultValue->SetAsString("dflt");
  TACRAdvFieldDef *N = D.AdvFieldDefs().AddFieldDef();
  N->Name = "N", N->FieldType = aftInteger;
  // The unique index on N is what refuses a row in the "post fails" case.
  if (UniqueN) D.IndexDefs().Add("un", "N", ixUnique);
  D.CreateTable();
  D.Open();
}

class ACRCopyDataSet : public ACREngineTest {};

// Progress at 0, at each whole percent and once more at 100; every row arrives.
TEST_F(ACRCopyDataSet, ProgressAndRows) {
  TScriptedDataSet S;
  Fill(S, 200);
  S.Open();
  // The source sits on its second row (N = 2) before the copy; the check on N after it shows the
  // position is put back.
  S.Next(); // the source's position comes back afterwards
  TACRTable D;
  MakeDestination(D, false);
  std::vector<double> Seen;
  D.OnProgress = [&](TComponent &, double P, TACRTableOperation Op, bool &) {
    EXPECT_EQ(toImport, Op);
    Seen.push_back(P);
  };
  // The log is replaced rather than appended to: its old text is gone after a copy without errors.
  std::string Log = "old";
  CopyDataSet(S, D, false, Log, toImport);
  EXPECT_EQ("", Log);
  // With 200 rows the handler sees 0, then 1 to 100 (one step every two rows), then 100 once more:
  // 102 values in all.
  std::vector<double> Expected = {0};
  for (int P = 1; P <= 100; ++P) Expected.push_back(P);
  Expected.push_back(100);
  EXPECT_EQ(Expected, Seen);
  EXPECT_EQ(200, D.RecordCount());
  EXPECT_EQ(2, S.FieldByName("N").AsInteger());
  D.Last();
  EXPECT_EQ("row200", D.FieldByName("NAME").AsString());
}

// Failures of a row, of a field, of reading, and aborts, with the log's exact texts.
TEST_F(ACRCopyDataSet, LogTexts) {
  struct TCase {
    const char *Name;
    std::function<void(TScriptedDataSet &)> Script;
    bool Unique;
    int AbortAt; // percent at which the handler aborts; -1 never
    std::string Log;
    int32_t Rows;
  };
  const std::vector<TCase> Cases = {
      {"post fails", [](TScriptedDataSet &S) { S.Rows[2][1] = TVariant::FromInt(1); }, true, -1,
       "Error copying table. Record #3 was not imported due to error: ", 4},
      {"field fails", [](TScriptedDataSet &S) { S.Rows[1][1] = TVariant::FromString("abc"); }, false, -1,
       "Error copying table. Record #2, field 'N' was copied with Null value due to error: ", 5},
      {"next fails", [](TScriptedDataSet &S) { S.FailMoveTo = 3; }, false, -1,
       "\r\nCannot retieve record #4, operation aborted. 3 records were successfully copied\r\n", 3},
      {"first fails", [](TScriptedDataSet &S) { S.FailFirst = true; }, false, -1, "Cannot retrieve first record", 0},
      {"abort at 0", [](TScriptedDataSet &) {}, false, 0, "Operation aborted", 0},
      {"abort later", [](TScriptedDataSet &) {}, false, 60, "\r\nOperation aborted", 2},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    TScriptedDataSet S;
    Fill(S, 5);
    S.Open();
    C.Script(S);
    TACRTable D;
    MakeDestination(D, C.Unique);
    D.OnProgress = [&](TComponent &, double P, TACRTableOperation, bool &Abort) {
      if (C.AbortAt >= 0 && P >= C.AbortAt) Abort = true;
    };
    std::string Log;
    CopyDataSet(S, D, false, Log, toImport);
    // Texts that carry the engine's message are compared up to it.
    if (C.Log.size() > 2 && C.Log.substr(C.Log.size() - 2) == ": ") {
      EXPECT_EQ(C.Log, Log.substr(0, C.Log.size()));
      EXPECT_EQ("\r\n", Log.substr(Log.size() - 2));
    } else {
      EXPECT_EQ(C.Log, Log);
    }
    EXPECT_EQ(C.Rows, D.RecordCount());
    D.Close();
    D.DeleteTable();
  }
}

// A NULL source value leaves the destination's default; a source field without a destination
// field of its name is passed over.
TEST_F(ACRCopyDataSet, NullKeepsTheDefault) {
  TScriptedDataSet S;
  Fill(S, 2);
  // A NULL NAME in the first row must leave the destination's default rather than an empty text.
  S.Rows[0][0] = TVariant::Null();
  S.Open();
  TACRTable D;
  MakeDestination(D, false);
  std::string Log;
  CopyDataSet(S, D, false, Log, toImport);
  EXPECT_EQ("", Log);
  D.First();
  EXPECT_EQ("dflt", D.FieldByName("NAME").AsString());
  EXPECT_EQ(nullptr, D.FindField("EXTRA"));
}

// Importing from another kind of dataset: ansi strings become fixed-length, wide strings get
// twice their size.
TEST_F(ACRCopyDataSet, ImportTable) {
  TScriptedDataSet S;
  // Source fields of type String and WideString, each of size 20, give destination columns of
  // fixed-length Char 20 and a wide column of size 40.
  S.FieldDefs().Add("s", ftString, 20);
  S.FieldDefs().Add("w", ftWideString, 20);
  S.Rows.push_back({TVariant::FromString("ab"), TVariant::FromString("cd")});
  S.Open();
  TACRTable T;
  T.SetInMemory(true);
  T.SetTableName("imported");
  std::string Log;
  EXPECT_TRUE(T.ImportTable(S, Log));
  EXPECT_EQ("", Log);
  T.Open();
  EXPECT_EQ(aftChar, T.EngineFieldDefs().GetFieldDef(0)->AdvType);
  EXPECT_EQ(20, T.EngineFieldDefs().GetFieldDef(0)->Size);
  EXPECT_EQ(40, T.EngineFieldDefs().GetFieldDef(1)->Size);
  EXPECT_EQ(1, T.RecordCount());
  EXPECT_EQ("cd", T.FieldByName("w").AsString());
  // A table that cannot be created leaves the log a line and nothing open.
  TACRTable Bad;
  Bad.SetInMemory(true);
  Bad.SetTableName("bad");
  // None has no fields at all, so no table can be created from it; the import returns false and
  // leaves neither an open table nor a stored one.
  TScriptedDataSet None;
  None.Open();
  std::string BadLog;
  EXPECT_FALSE(Bad.ImportTable(None, BadLog));
  EXPECT_EQ(0u, BadLog.find("Error importing table. Cannot create table due to error: "));
  EXPECT_FALSE(Bad.Active());
  EXPECT_FALSE(Bad.Exists());
}

// Restructuring copies the rows into the new layout; a referenced table is refused in the log.
TEST_F(ACRCopyDataSet, RestructureTable) {
  TACRTable P;
  P.SetInMemory(true);
  P.SetTableName("parent");
  P.FieldDefs().Add("id", ftInteger);
  P.FieldDefs().Add("s", ftString, 10);
  P.FieldDefs().Add("gone", ftInteger);
  P.IndexDefs().Add("pk", "id", ixPrimary);
  P.CreateTable();
  P.Open();
  for (int32_t I = 1; I <= 3; ++I) {
    P.Append();
    P.FieldByName("id").SetAsInteger(I);
    P.FieldByName("s").SetAsString("v" + std::to_string(I));
    P.Post();
  }
  P.Close();
  // The first call, with the name in capitals, removes the column "gone"; asking again for the
  // same column gives error code 30349.
  P.RestructureFieldDefs().DeleteFieldDef("GONE");
  EXPECT_EQ(30349, CodeOf([&] { P.RestructureFieldDefs().DeleteFieldDef("gone"); }));
  std::string Log;
  // Restructuring copies the three rows into the new layout without "gone", keeping their order;
  // the last row still reads "v3".
  ASSERT_TRUE(P.RestructureTable(Log)) << Log;
  P.Open();
  EXPECT_EQ(3, P.RecordCount());
  EXPECT_EQ(nullptr, P.FindField("gone"));
  P.Last();
  EXPECT_EQ("v3", P.FieldByName("s").AsString());
  P.Close();
  TACRTable C;
  C.SetInMemory(true);
  C.SetTableName("child");
  C.FieldDefs().Add("pid", ftInteger);
  // A foreign key in "child" that refers to "parent" makes the next restructure of "parent" fail.
  // The failure appears in the log text, not as an exception.
  TACRForeignKeyDef *FK = C.ForeignKeyDefs().Add();
  FK->Name = "fk", FK->ReferencedTable = "parent", FK->Columns = "pid";
  C.CreateTable();
  std::string RefLog;
  EXPECT_FALSE(P.RestructureTable(RefLog));
  EXPECT_NE(std::string::npos, RefLog.find("Cannot restructure (ALTER) table 'parent'"));
  EXPECT_EQ(0u, RefLog.find("Error restructuring table. Cannot create table due to error: "));
  C.DeleteTable(true);
}

// ALTER copies each row into the new column kind: a number or truth value goes into text of
// either width as its text, and text of either width comes back out as a number.
TEST_F(ACRCopyDataSet, AlterTurnsNumbersAndTextIntoEachOther) {
  struct TCase {
    const char *From, *Value, *To, *Stored;
  };
  const TCase Cases[] = {
      {"integer", "42", "varchar(10)", "42"},           {"integer", "42", "widevarchar(10)", "42"},
      {"largeint", "-7", "widevarchar(10)", "-7"},      {"float", "2.5", "widevarchar(10)", "2.5"},
      {"boolean", "true", "varchar(10)", "True"},       {"boolean", "false", "widevarchar(10)", "False"},
      {"widevarchar(10)", "'12'", "largeint", "12"},    {"widevarchar(10)", "'2.5'", "float", "2.5"},
      {"widevarchar(10)", "'true'", "boolean", "True"}, {"varchar(10)", "'false'", "boolean", "False"},
      {"varchar(10)", "'12'", "integer", "12"},
  };
  auto Exec = [](const std::string &SQL) { TACRScriptRunner().Exec(SQL); };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(std::string(C.From) + " -> " + C.To);
    // Each case makes a fresh table, alters the column's type in place and drops the table, so the
    // cases do not affect one another.
    Exec(std::string("create table conv (id integer, v ") + C.From + ")");
    Exec(std::string("insert into conv values (1, ") + C.Value + ")");
    EXPECT_NO_THROW(Exec(std::string("alter table conv alter (v ") + C.To + ")"));
    // The row's text joins its values with "|"; a truth value reads back as "True" or "False"
    // whatever case it was written in.
    EXPECT_EQ(std::string("1|") + C.Stored, TableRowsText("conv"));
    Exec("drop table conv");
  }
}

class ACRConverters : public ACREngineTest {};

// Field defs, advanced defs and engine defs carry names, types, sizes and NOT NULL both ways.
TEST_F(ACRConverters, FieldRoundTrips) {
  TFieldDefs F;
  F.Add("id", ftAutoInc);
  F.Add("name", ftString, 30, true);
  F.Add("when", ftDateTime);
  F.Add("big", ftLargeint);
  TACRAdvFieldDefs A;
  FieldDefsToAdvFieldDefs(F, A);
  TFieldDefs Back;
  AdvFieldDefsToFieldDefs(A, Back);
  ASSERT_EQ(F.Count(), Back.Count());
  for (int32_t I = 0; I < F.Count(); ++I) {
    EXPECT_EQ(F.Items(I).Name, Back.Items(I).Name);
    EXPECT_EQ(F.Items(I).DataType, Back.Items(I).DataType);
    EXPECT_EQ(F.Items(I).Size, Back.Items(I).Size);
    EXPECT_EQ(F.Items(I).Required, Back.Items(I).Required);
  }
  // Through a table: NOT NULL and CHECK come back from the engine's constraints.
  A.GetItem(3)->MinValue->SetAsLargeInt(1);
  TACRTable T;
  T.SetInMemory(true);
  T.SetTableName("conv");
  T.AdvFieldDefs().Assign(A);
  T.CreateTable();
  T.Open();
  EXPECT_TRUE(T.FieldDefs().Items(1).Required);
  EXPECT_FALSE(T.FieldDefs().Items(0).Required);
  EXPECT_TRUE(T.AdvFieldDefs().GetItem(1)->Required);
  EXPECT_EQ(1, T.AdvFieldDefs().GetItem(3)->MinValue->GetAsLargeInt());
  EXPECT_TRUE(T.AdvFieldDefs().GetItem(3)->MaxValue->IsNull());
  for (int32_t I = 0; I < F.Count(); ++I) EXPECT_EQ(F.Items(I).DataType, T.FieldDefs().Items(I).DataType);
  // Assigned lists hold their own values.
  TACRAdvFieldDefs Copy;
  Copy.Assign(A);
  Copy.GetItem(1)->DefaultValue->SetAsString("x");
  EXPECT_TRUE(A.GetItem(1)->DefaultValue->IsNull());
  EXPECT_NE(nullptr, Copy.FindFieldDef("NAME"));
  EXPECT_TRUE(Copy.HasVarStringField()); // ftString columns are Varchar
}

TEST_F(ACRConverters, ConstraintsFromAdvancedDefs) {
  TACRAdvFieldDefs A;
  TACRAdvFieldDef *D = A.AddFieldDef();
  D->Name = "n", D->FieldType = aftInteger, D->Required = true;
  D->MinValue->SetAsInteger(1);
  TACRIndexDefs X;
  TACRIndexDef *P = X.AddIndexDef();
  P->Name = "pk", P->Primary = 1;
  P->SetColumnCount(1);
  P->GetColumn(0)->Name = "n";
  TACRFieldDefs F;
  TACRConstraintDefs K;
  // Expected order: NOT NULL from Required, a CHECK from MinValue with no maximum, then the
  // primary key named after the index "pk".
  AdvFieldDefsToEngineDefs(A, F, X, false, K);
  ASSERT_EQ(3, K.GetCount());
  EXPECT_EQ(ctNotNull, K.GetConstraintDef(0)->ConstraintType);
  EXPECT_EQ(ctCheck, K.GetConstraintDef(1)->ConstraintType);
  EXPECT_TRUE(static_cast<TACRConstraintDefCheck &>(*K.GetConstraintDef(1)).MaxValue->IsNull());
  EXPECT_EQ(ctPrimaryKey, K.GetConstraintDef(2)->ConstraintType);
  EXPECT_EQ("pk", K.GetConstraintDef(2)->Name);
  // A temporary table carries no constraints.
  AdvFieldDefsToEngineDefs(A, F, X, true, K);
  EXPECT_EQ(0, K.GetCount());
  EXPECT_EQ(1, F.GetCount());
}

TEST_F(ACRConverters, IndexesAndForeignKeys) {
  TFieldDefs F;
  F.Add("A", ftInteger);
  F.Add("B", ftString, 10);
  TIndexDefs I;
  TIndexDef &X = I.Add("ix", "A;B", ixUnique);
  X.DescFields = "B";
  // Columns are matched to DescFields and CaseInsFields whatever their case, so "b" marks column
  // B.
  X.CaseInsFields = "b";
  // Fields may be separated by "," as well as ";". ixDescending makes every column descending, so
  // coming back it appears as DescFields "A;B" and the options keep only ixPrimary.
  I.Add("all", "A,B", ixDescending | ixPrimary);
  TACRIndexDefs E;
  IndexDefsToEngineIndexDefs(I, E, F);
  const TACRIndexDef &E0 = *E.GetIndexDef(0);
  EXPECT_EQ(0, E0.GetColumn(0)->Descending);
  EXPECT_EQ(1, E0.GetColumn(1)->Descending);
  EXPECT_EQ(1, E0.GetColumn(1)->CaseInsensitive);
  EXPECT_EQ(1, E0.Unique);
  EXPECT_EQ(1, E.GetIndexDef(1)->GetColumn(0)->Descending);
  EXPECT_EQ(1, E.GetIndexDef(1)->Primary);
  TIndexDefs Back;
  EngineIndexDefsToIndexDefs(E, Back);
  EXPECT_EQ("A;B", Back.Items(0).Fields);
  EXPECT_EQ("B", Back.Items(0).DescFields);
  EXPECT_EQ("B", Back.Items(0).CaseInsFields);
  EXPECT_EQ(ixUnique, Back.Items(0).Options);
  EXPECT_EQ("A;B", Back.Items(1).DescFields);
  EXPECT_EQ(ixPrimary, Back.Items(1).Options);
  // Validation codes.
  TACRIndexDef Y;
  // An empty index name gives 20048, an empty field list 20049, and a field missing from F ("C")
  // gives 20050.
  EXPECT_EQ(20048, CodeOf([&] { BuildEngineIndexDef(Y, "", "A", F, "", "", 0); }));
  EXPECT_EQ(20049, CodeOf([&] { BuildEngineIndexDef(Y, "y", "", F, "", "", 0); }));
  EXPECT_EQ(20050, CodeOf([&] { BuildEngineIndexDef(Y, "y", "A;C", F, "", "", 0); }));
  // Foreign keys: "," separates columns as ";" does; no columns is refused.
  TACRForeignKeyDefs K;
  TACRForeignKeyDef *FK = K.Add();
  // "A, B" splits into two columns, the second named "B" without its space; coming back the
  // columns are joined with ";".
  FK->Name = "fk", FK->ReferencedTable = "p", FK->Columns = "A, B", FK->OnDelete = rrCascade, FK->Match = fkmFull;
  TACRConstraintDefs C;
  ForeignKeyDefsToConstraintDefs(K, C);
  const auto &FC = static_cast<TACRConstraintDefForeignKey &>(*C.GetConstraintDef(0));
  ASSERT_EQ(2u, FC.Columns.size());
  EXPECT_EQ("B", FC.Columns[1].Name);
  TACRForeignKeyDefs KBack;
  ConstraintDefsToForeignKeyDefs(C, KBack);
  EXPECT_EQ("A;B", KBack.Items(0)->Columns);
  EXPECT_EQ(rrCascade, KBack.Items(0)->OnDelete);
  EXPECT_EQ(fkmFull, KBack.Items(0)->Match);
  // Asking past the last foreign key gives a null pointer.
  EXPECT_EQ(nullptr, KBack.Items(1));
  FK->Columns = "";
  EXPECT_EQ(11418, CodeOf([&] { ForeignKeyDefsToConstraintDefs(K, C); }));
  // A CHECK naming a column the physical list lacks.
  TACRFieldDefs Phys;
  Phys.AddFieldDef()->Name = "A";
  TACRConstraintDefs Bad;
  // A CHECK and a NOT NULL naming column id 77, which the physical list does not hold, fail with
  // 30031 and 30032.
  Bad.AddCheck()->Pairs[2].ID = 77;
  TACRAdvFieldDefs Adv;
  EXPECT_EQ(30031, CodeOf([&] { EngineDefsToAdvFieldDefs(Phys, Phys, Bad, Adv); }));
  TACRConstraintDefs BadNN;
  BadNN.AddNotNull()->Pairs[2].ID = 77;
  EXPECT_EQ(30032, CodeOf([&] { EngineDefsToAdvFieldDefs(Phys, Phys, BadNN, Adv); }));
}

} // namespace
