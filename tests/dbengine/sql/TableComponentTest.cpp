// The table component: its state machine, editing, ranges and filters after a post, keys, Locate and
// Lookup, field types, saves, temporary tables, master-detail links and computed fields.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/core/engines/ACRLocalEngine.h"
#include "platform/rtl/Streams.h"
#include "tests/dbengine/sql/DataSetTestSupport.h"
#include "tests/support/PrivateTempDir.h"

namespace {

class ACRTableComponent : public ACREngineTest {};

std::string FileBytesOf(const std::string &Path) {
  std::ifstream F(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(F), {});
}

// A table "t" (a Integer, s String(10)) with an index on a, holding the given values of a.
void MakeTable(TACRTable &T, const std::vector<int32_t> &Values, const std::string &Name = "t") {
  T.SetInMemory(true);
  T.SetTableName(Name);
  if (!T.Exists()) {
    T.FieldDefs().Add("a", ftInteger);
    T.FieldDefs().Add("s", ftString, 10);
    T.IndexDefs().Add("ia", "a", 0);
    T.CreateTable();
  }
  T.EmptyTable();
  T.Open();
  for (int32_t V : Values) {
    T.Append();
    T.FieldByName("a").SetAsInteger(V);
    T.Post();
  }
}

std::vector<int32_t> ValuesOf(TACRTable &T) {
  std::vector<int32_t> Out;
  for (T.First(); !T.Eof(); T.Next()) Out.push_back(T.FieldByName("a").AsInteger());
  return Out;
}

const char *StateName(TDataSetState S) {
  switch (S) {
  case dsInactive: return "inactive";
  case dsBrowse: return "browse";
  case dsEdit: return "edit";
  case dsInsert: return "insert";
  case dsSetKey: return "setkey";
  default: return "other";
  }
}

// Every operation from every state: the state it leaves, or the error it raises (the text of a
// dataset error, "#code" of an engine error).
TEST_F(ACRTableComponent, StateMachine) {
  using TOp = std::function<void(TACRTable &)>;
  const std::vector<std::pair<const char *, TOp>> Ops = {
      {"Open", [](TACRTable &T) { T.Open(); }},
      {"Close", [](TACRTable &T) { T.Close(); }},
      {"First", [](TACRTable &T) { T.First(); }},
      {"Next", [](TACRTable &T) { T.Next(); }},
      {"Prior", [](TACRTable &T) { T.Prior(); }},
      {"Last", [](TACRTable &T) { T.Last(); }},
      {"Insert", [](TACRTable &T) { T.Insert(); }},
      {"Append", [](TACRTable &T) { T.Append(); }},
      {"Edit", [](TACRTable &T) { T.Edit(); }},
      {"Post", [](TACRTable &T) { T.Post(); }},
      {"Cancel", [](TACRTable &T) { T.Cancel(); }},
      {"Delete", [](TACRTable &T) { T.Delete(); }},
      {"SetKey", [](TACRTable &T) { T.SetKey(); }},
      {"Locate", [](TACRTable &T) { T.Locate("a", {TVariant::FromInt(2)}, 0); }},
  };
  // From: closed, open and empty, open with rows, editing (nothing changed), inserting (a value
  // set), editing a key. Each row of expectations follows the order of Ops.
  struct TFrom {
    const char *Name;
    std::function<void(TACRTable &)> Enter;
    std::vector<const char *> Expected;
  };
  const char *Closed = "Cannot perform this operation on a closed dataset";
  const char *NotEditing = "Dataset not in edit or insert mode";
  const std::vector<TFrom> From = {
      {"closed",
       [](TACRTable &T) { T.Close(); },
       {"browse", "inactive", Closed, Closed, Closed, Closed, Closed, Closed, Closed, NotEditing, "inactive", Closed,
        "#10286", "#10271"}},
      {"empty",
       [](TACRTable &T) {
         T.EmptyTable();
         T.Open();
       },
       {"browse", "inactive", "browse", "browse", "browse", "browse", "insert", "insert", "insert", NotEditing,
        "browse", "Cannot perform this operation on an empty dataset", "setkey", "browse"}},
      {"browse",
       [](TACRTable &T) { T.Open(); },
       {"browse", "inactive", "browse", "browse", "browse", "browse", "insert", "insert", "edit", NotEditing, "browse",
        "browse", "setkey", "browse"}},
      {"edit",
       [](TACRTable &T) {
         T.Open();
         T.Edit();
       },
       {"edit", "inactive", "browse", "browse", "browse", "browse", "insert", "insert", "edit", "browse", "browse",
        "browse", "setkey", "browse"}},
      {"insert",
       [](TACRTable &T) {
         T.Open();
         T.Insert();
         T.FieldByName("a").SetAsInteger(9);
       },
       {"insert", "inactive", "browse", "browse", "browse", "browse", "insert", "insert", "insert", "browse", "browse",
        "browse", "setkey", "browse"}},
      {"setkey",
       [](TACRTable &T) {
         T.Open();
         T.SetKey();
       },
       {"setkey", "inactive", "browse", "browse", "browse", "browse", "insert", "insert", "edit", "browse", "browse",
        "browse", "setkey", "browse"}},
  };
  for (const TFrom &F : From) {
    ASSERT_EQ(Ops.size(), F.Expected.size()) << F.Name;
    for (size_t I = 0; I < Ops.size(); ++I) {
      SCOPED_TRACE(std::string(F.Name) + " " + Ops[I].first);
      TACRTable T;
      MakeTable(T, {1, 2, 3});
      T.SetIndexName("ia");
      T.Close();
      F.Enter(T);
      std::string Outcome;
      try {
        Ops[I].second(T);
        Outcome = StateName(T.State());
      } catch (const EDatabaseError &E) {
        Outcome = E.Message();
      } catch (const EACRException &E) {
        Outcome = "#" + std::to_string(E.NativeError);
      }
      EXPECT_EQ(F.Expected[I], Outcome);
    }
  }
}

// What the operations leave in the table: a post from insert adds a row, leaving an insert by
// moving away posts it when something was set, cancelling or closing drops it, and a delete in
// edit mode cancels the edit and deletes the record.
TEST_F(ACRTableComponent, EditingOutcomes) {
  TACRTable T;
  MakeTable(T, {1, 2, 3});
  T.Insert();
  T.FieldByName("a").SetAsInteger(4);
  T.First(); // posts
  EXPECT_EQ(4, T.RecordCount());
  T.Append();
  T.FieldByName("a").SetAsInteger(5);
  T.Close(); // cancels
  T.Open();
  EXPECT_EQ(4, T.RecordCount());
  T.Locate("a", {TVariant::FromInt(2)}, 0);
  T.Edit();
  T.FieldByName("a").SetAsInteger(20);
  T.Delete();
  EXPECT_EQ((std::vector<int32_t>{1, 3, 4}), ValuesOf(T));
  // The record just posted is shown without moving.
  T.Append();
  T.FieldByName("a").SetAsInteger(7);
  T.Post();
  EXPECT_EQ(7, T.FieldByName("a").AsInteger());
  EXPECT_EQ(dsBrowse, T.State());
  // Editing a row and posting keeps it current with its new value.
  T.First();
  T.Edit();
  T.FieldByName("s").SetAsString("one");
  T.Post();
  EXPECT_EQ("one", T.FieldByName("s").AsString());
  EXPECT_EQ(1, T.FieldByName("a").AsInteger());
  EXPECT_EQ(-1, [&] {
    T.Insert();
    const int32_t N = T.RecNo();
    T.Cancel();
    return N;
  }());
  // A read-only dataset refuses changes.
  T.Close();
  T.SetReadOnly(true);
  T.Open();
  EXPECT_EQ("Cannot modify a read-only dataset", DatabaseErrorOf([&] { T.Edit(); }));
  EXPECT_EQ(10107, CodeOf([&] { T.CreateBlobStream(T.FieldByName("s"), bmWrite); }));
}

// A record posted outside the dataset's range leaves it: the range keeps its own rows only.
TEST_F(ACRTableComponent, PostedRecordLeavesARange) {
  TACRTable T;
  MakeTable(T, {5, 12, 15, 25});
  T.SetIndexName("ia");
  T.SetRange({TVariant::FromInt(10)}, {TVariant::FromInt(20)});
  EXPECT_EQ((std::vector<int32_t>{12, 15}), ValuesOf(T));
  T.Append();
  T.FieldByName("a").SetAsInteger(30);
  T.Post();
  EXPECT_EQ(2, T.RecordCount());
  EXPECT_EQ((std::vector<int32_t>{12, 15}), ValuesOf(T));
  T.First();
  T.Edit();
  T.FieldByName("a").SetAsInteger(40);
  T.Post();
  EXPECT_EQ(1, T.RecordCount());
  EXPECT_EQ((std::vector<int32_t>{15}), ValuesOf(T));
  T.CancelRange();
  EXPECT_EQ((std::vector<int32_t>{5, 15, 25, 30, 40}), ValuesOf(T));
}

// The same with a record filter of the cursor.
TEST_F(ACRTableComponent, PostedRecordLeavesAFilter) {
  TACRTable T;
  MakeTable(T, {1, 2, 3, 4});
  auto &C = static_cast<TACRLocalCursor &>(*T.Cursor());
  const TACRFieldDefs &F = C.FieldDefs;
  C.FilterRecord = [&F](const uint8_t *R) {
    int32_t A = 0;
    return GetRecordFieldData(0, F, &A, R) && A % 2 == 0;
  };
  C.InvalidateFilter();
  EXPECT_EQ((std::vector<int32_t>{2, 4}), ValuesOf(T));
  T.Append();
  T.FieldByName("a").SetAsInteger(7);
  T.Post();
  EXPECT_EQ((std::vector<int32_t>{2, 4}), ValuesOf(T));
  T.Last();
  T.Edit();
  T.FieldByName("a").SetAsInteger(9);
  T.Post();
  EXPECT_EQ((std::vector<int32_t>{2}), ValuesOf(T));
  EXPECT_EQ(1, T.RecordCount());
}

// Keys on the current index: GotoKey with one of two key fields, and the NULL rule of Locate.
TEST_F(ACRTableComponent, KeysLocateAndLookup) {
  TACRTable T;
  T.SetInMemory(true);
  T.SetTableName("k");
  T.FieldDefs().Add("a", ftInteger);
  T.FieldDefs().Add("b", ftInteger);
  T.FieldDefs().Add("s", ftString, 10);
  T.IndexDefs().Add("iab", "a;b", 0);
  T.CreateTable();
  T.Open();
  const std::vector<std::tuple<int, int, const char *>> Rows = {{1, 1, "x"}, {2, 5, "Yes"}, {2, 7, ""}, {3, 1, "z"}};
  for (const auto &[A, B, S] : Rows) {
    T.Append();
    T.FieldByName("a").SetAsInteger(A);
    T.FieldByName("b").SetAsInteger(B);
    T.FieldByName("s").SetAsString(S);
    T.Post();
  }
  T.SetIndexName("iab");
  T.SetKey();
  T.FieldByName("a").SetAsInteger(2);
  T.SetKeyFieldCount(1);
  EXPECT_TRUE(T.GotoKey());
  EXPECT_EQ(5, T.FieldByName("b").AsInteger());
  T.SetKey();
  T.FieldByName("a").SetAsInteger(2); // both fields count: b is NULL
  EXPECT_FALSE(T.GotoKey());
  T.SetKey();
  EXPECT_EQ(20019, CodeOf([&] { T.FieldByName("s").SetAsString("x"); }));
  T.Cancel();
  // Locate: letter case only with the option, prefixes only when partial, NULL finds NULL.
  EXPECT_FALSE(T.Locate("s", {TVariant::FromString("yes")}, 0));
  EXPECT_TRUE(T.Locate("s", {TVariant::FromString("yes")}, loCaseInsensitive));
  EXPECT_TRUE(T.Locate("s", {TVariant::FromString("Ye")}, loPartialKey));
  EXPECT_TRUE(T.Locate("s", {TVariant::Null()}, 0));
  EXPECT_EQ(7, T.FieldByName("b").AsInteger());
  // Lookup does not move; a missing value gives Null.
  T.First();
  EXPECT_EQ(TVariant::FromInt(5), T.Lookup("s", {TVariant::FromString("Yes")}, "b"));
  EXPECT_TRUE(T.Lookup("s", {TVariant::FromString("none")}, "b").IsNull());
  EXPECT_EQ(TVariant::FromArray({TVariant::FromInt(3), TVariant::FromString("z")}),
            T.Lookup("a;b", {TVariant::FromInt(3), TVariant::FromInt(1)}, "a;s"));
  EXPECT_EQ(1, T.FieldByName("a").AsInteger());
  // Bookmarks.
  const TBookmark B1 = T.GetBookmark();
  T.Last();
  const TBookmark B2 = T.GetBookmark();
  EXPECT_EQ(-1, T.CompareBookmarks(B1.data(), B2.data()));
  EXPECT_EQ(1, T.CompareBookmarks(nullptr, B2.data()));
  EXPECT_EQ(-1, T.CompareBookmarks(B1.data(), nullptr));
  T.GotoBookmark(B1);
  EXPECT_EQ(1, T.FieldByName("a").AsInteger());
  EXPECT_EQ(1, T.RecNo());
}

// Names, the in-memory switch and the version text.
TEST_F(ACRTableComponent, Properties) {
  TACRTable T;
  T.SetDatabaseName("memory");
  EXPECT_TRUE(T.InMemory());
  T.SetInMemory(false);
  EXPECT_EQ("memory", T.DatabaseName());
  T.SetInMemory(true);
  EXPECT_EQ("MEMORY", T.DatabaseName());
  T.SetTemporary(true);
  EXPECT_EQ("TEMP", T.DatabaseName());
  EXPECT_FALSE(T.InMemory());
  EXPECT_EQ("4.00 ", TACRDataSet::CurrentVersion());
  T.SetIndexFieldNames("");
  EXPECT_EQ("", T.IndexName());
  EXPECT_EQ("", T.IndexFieldNames());
  EXPECT_EQ("Missing TableName property", DatabaseErrorOf([&] { T.CreateTable(); }));
  TACRTable M;
  MakeTable(M, {1});
  EXPECT_EQ("Cannot perform this operation on an open dataset", DatabaseErrorOf([&] { M.SetTableName("u"); }));
  EXPECT_EQ("Cannot perform this operation on an open dataset", DatabaseErrorOf([&] { M.EmptyTable(); }));
}

// A single column stores the single nearest the decimal text of the double; date-times keep
// their value.
TEST_F(ACRTableComponent, FieldTypes) {
  TACRTable T;
  T.SetInMemory(true);
  T.SetTableName("ty");
  T.AdvFieldDefs().AddFieldDef()->Name = "f";
  T.AdvFieldDefs().GetItem(0)->FieldType = aftSingle;
  const std::vector<std::pair<const char *, TACRAdvFieldType>> More = {{"d", aftDate},        {"dt", aftDateTime},
                                                                       {"w", aftWideVarchar}, {"b", aftBoolean},
                                                                       {"m", aftMemo},        {"l", aftLargeInt}};
  for (const auto &[N, Type] : More) {
    TACRAdvFieldDef *D = T.AdvFieldDefs().AddFieldDef();
    D->Name = N;
    D->FieldType = Type;
    D->Size = Type == aftWideVarchar ? 8 : 0;
  }
  T.CreateTable();
  T.Open();
  T.Append();
  T.FieldByName("f").SetAsFloat(0.1);
  const TDateTime When = plat::EncodeDate(2024, 2, 29) + plat::EncodeTime(13, 45, 10, 250);
  T.FieldByName("d").SetAsDateTime(When);
  T.FieldByName("dt").SetAsDateTime(When);
  static_cast<TWideStringField &>(T.FieldByName("w")).SetAsWideString(u"wide\u00e9");
  T.FieldByName("b").SetAsBoolean(true);
  T.FieldByName("m").SetAsString(std::string(5000, 'm'));
  T.FieldByName("l").SetAsLargeint(int64_t{1} << 40);
  T.Post();
  T.First();
  EXPECT_EQ(static_cast<double>(0.1f), T.FieldByName("f").AsFloat());
  EXPECT_EQ(std::floor(When), T.FieldByName("d").AsDateTime());
  EXPECT_NEAR(When, T.FieldByName("dt").AsDateTime(), 1e-9);
  EXPECT_EQ(u"wide\u00e9", static_cast<TWideStringField &>(T.FieldByName("w")).AsWideString());
  EXPECT_TRUE(T.FieldByName("b").AsBoolean());
  EXPECT_EQ(std::string(5000, 'm'), T.FieldByName("m").AsString());
  EXPECT_EQ(int64_t{1} << 40, T.FieldByName("l").AsLargeint());
  // A writing BLOB stream empties the field at once; freeing it stores the change.
  T.Edit();
  T.CreateBlobStream(T.FieldByName("m"), bmWrite).reset();
  EXPECT_TRUE(T.FieldByName("m").Modified);
  T.Post();
  EXPECT_TRUE(T.FieldByName("m").IsNull());
}

// WIDEMEMO is a memo field: AsString gives its stored two-byte text, as it is stored;
// IsWideMemoField tells it apart and ReadFieldValue gives its text.
TEST_F(ACRTableComponent, AWideMemoFieldIsAMemoOfTwoByteText) {
  TACRQuery Q;
  Q.SetInMemory(true);
  Q.SetSQL("create table wm (m memo, w widememo); insert into wm values ('ab', 'ab')");
  Q.ExecSQL();
  TACRTable T;
  T.SetInMemory(true);
  T.SetTableName("wm");
  T.Open();
  TField &W = T.FieldByName("w");
  EXPECT_EQ(W.DataType(), ftMemo);
  EXPECT_TRUE(T.IsWideMemoField(W));
  EXPECT_FALSE(T.IsWideMemoField(T.FieldByName("m")));
  EXPECT_EQ(W.AsString(), std::string("a\0b\0", 4));
  EXPECT_EQ(T.FieldByName("m").AsString(), "ab");
  TACRVariant V;
  T.ReadFieldValue(V, 1, true, false);
  EXPECT_EQ(V.GetAsString(), "ab");
  T.Close();
}

// A saved stream without compression keeps the integer in its head.
TEST_F(ACRTableComponent, StreamHeadKeepsTheInteger) {
  TACRTable T;
  MakeTable(T, {1, 2});
  T.Close();
  TMemoryStream S;
  T.SaveToStream(S, caNone, 1, TACRPlainSizeField{100});
  int32_t Stored = 0;
  std::memcpy(&Stored, S.Memory() + 36, 4);
  EXPECT_EQ(100, Stored);
}

} // namespace

namespace {

// Saving an open table is refused before the file is touched: an earlier save stays whole.
TEST_F(ACRTableComponent, RefusedSaveKeepsTheFile) {
  TPrivateTempDir Dir;
  TACRTable T;
  MakeTable(T, {1, 2});
  T.Close();
  T.SaveToFile(Dir / "t", caBZip, 6, TACRPlainSizeField{100});
  const std::string Before = FileBytesOf(Dir / "t");
  T.Open();
  EXPECT_EQ("Cannot perform this operation on an open dataset",
            DatabaseErrorOf([&] { T.SaveToFile(Dir / "t", caBZip, 6, TACRPlainSizeField{100}); }));
  EXPECT_EQ(Before, FileBytesOf(Dir / "t"));
  EXPECT_FALSE(Before.empty());
}

} // namespace

namespace {

// A temporary table refuses editing and deleting with the dataset's texts; it stays while its
// creator's mark keeps it and goes with the last cursor that carries no mark.
TEST_F(ACRTableComponent, TemporaryTables) {
  TACRTable T;
  T.SetTemporary(true);
  T.SetTableName("TEMPORARY_TABLE_7");
  T.FieldDefs().Add("a", ftInteger);
  T.CreateTable();
  EXPECT_TRUE(T.Exists());
  T.Open();
  T.Append();
  T.FieldByName("a").SetAsInteger(1);
  T.Post();
  EXPECT_EQ("Cannot update record in temporary mode", DatabaseErrorOf([&] { T.Edit(); }));
  EXPECT_EQ("Cannot delete record in temporary mode", DatabaseErrorOf([&] { T.Delete(); }));
  EXPECT_EQ(1, T.RecordCount());
  T.Close();
  EXPECT_FALSE(T.Exists());
}

} // namespace

namespace {

// A projection shows the listed columns under their aliases and keeps the cursor across the
// reopening; index lookups by field names.
TEST_F(ACRTableComponent, ProjectionAndIndexLookups) {
  TACRTable T;
  MakeTable(T, {1, 2});
  EXPECT_EQ("ia", T.GetIndexNameForFields("A", "", ""));
  EXPECT_EQ("", T.GetIndexNameForFields("a", "a", ""));
  T.SetProjection({"s", "a"}, {"", "x"});
  ASSERT_EQ(2, T.FieldCount());
  EXPECT_EQ("s", T.Fields(0).FieldName);
  EXPECT_EQ("x", T.Fields(1).FieldName);
  T.First();
  EXPECT_EQ(1, T.FieldByName("x").AsInteger());
  EXPECT_EQ(2, T.RecordCount());
  T.Close();
  T.Open();
  EXPECT_EQ(2, T.FieldCount()); // reopened on the table: its own columns
  EXPECT_EQ("a", T.Fields(0).FieldName);
}

} // namespace

namespace {

// Engine-level access as the SQL operators use it: typed values in and out of the active
// record, the record id, and deleting what a range shows.
TEST_F(ACRTableComponent, EngineLevelAccess) {
  TACRTable T;
  MakeTable(T, {4, 8, 15, 16});
  T.SetIndexName("ia");
  T.First();
  TACRVariant V;
  T.ReadFieldValue(V, 0, true, false);
  EXPECT_EQ(4, V.GetAsInteger());
  T.ReadFieldValue(V, 1, true, false);
  EXPECT_TRUE(V.IsNull());
  EXPECT_FALSE(T.IsWideMemoField(T.FieldByName("s")));
  TACRRecordID ID;
  T.GetCurrentRecordID(ID);
  T.Append();
  TACRVariant Text(bftVarChar);
  Text.SetAsString("typed");
  T.WriteFieldValue(Text, 1, false);
  TACRVariant N(bftInt32);
  N.SetAsInteger(23);
  T.WriteFieldValue(N, 0, false);
  T.Post();
  EXPECT_EQ("typed", T.FieldByName("s").AsString());
  EXPECT_EQ(23, T.FieldByName("a").AsInteger());
  // Deleting all records of a range takes only the range's rows.
  T.SetRange({TVariant::FromInt(8)}, {TVariant::FromInt(16)});
  T.DeleteAllRecords();
  T.CancelRange();
  EXPECT_EQ((std::vector<int32_t>{4, 23}), ValuesOf(T));
  T.Close();
  EXPECT_EQ(11304, CodeOf([&] { T.DeleteAllRecords(); }));
  EXPECT_EQ(10315, CodeOf([&] { T.ReadFieldValue(V, 0, true, false); }));
}

// Two tables: a master "m" (id) with ids 1-3, a detail "d" (mid, line) indexed on mid;line.
std::vector<int32_t> LinesOf(TACRTable &D) {
  std::vector<int32_t> Out;
  for (D.First(); !D.Eof(); D.Next()) Out.push_back(D.FieldByName("line").AsInteger());
  return Out;
}

// A detail shows the range of its index that the master's current record gives, follows the
// master's moves, opening and closing, fills a new record's link field, and refuses circles.
TEST_F(ACRTableComponent, MasterDetailLink) {
  TACRTable M, D;
  M.SetInMemory(true);
  M.SetTableName("m");
  M.FieldDefs().Add("id", ftInteger);
  M.IndexDefs().Add("iid", "id", 0);
  M.CreateTable();
  M.Open();
  for (int32_t V : {1, 2, 3}) {
    M.Append();
    M.FieldByName("id").SetAsInteger(V);
    M.Post();
  }
  D.SetInMemory(true);
  D.SetTableName("d");
  D.FieldDefs().Add("mid", ftInteger);
  D.FieldDefs().Add("line", ftInteger);
  D.IndexDefs().Add("imid", "mid;line", 0);
  D.IndexDefs().Add("iline", "line", 0);
  D.CreateTable();
  D.Open();
  for (auto [Mid, Line] : std::vector<std::pair<int32_t, int32_t>>{{1, 11}, {3, 30}, {1, 10}, {2, 20}, {4, 40}}) {
    D.Append();
    D.FieldByName("mid").SetAsInteger(Mid);
    D.FieldByName("line").SetAsInteger(Line);
    D.Post();
  }
  D.Close();
  D.SetIndexName("imid");
  TDataSource Source;
  Source.SetDataSet(&M);
  D.SetMasterSource(&Source);
  D.SetMasterFields("id");
  EXPECT_EQ(&Source, D.MasterSource());
  EXPECT_EQ("id", D.MasterFields());
  M.First();
  D.Open(); // the range is applied at opening
  EXPECT_EQ((std::vector<int32_t>{10, 11}), LinesOf(D));
  struct TStep {
    std::function<void()> Move;
    std::vector<int32_t> Lines;
  } Steps[] = {
      {[&] { M.Next(); }, {20}},
      {[&] { M.Next(); }, {30}},
      {[&] { M.Prior(); }, {20}},
      {[&] { M.Last(); }, {30}},
      {[&] { M.Close(); }, {10, 11, 20, 30, 40}}, // no master: every record
      {[&] { M.Open(); }, {10, 11}},
  };
  for (const TStep &S : Steps) {
    S.Move();
    EXPECT_EQ(S.Lines, LinesOf(D));
  }
  // A new detail record takes the master's id into its first index field.
  M.Last();
  D.Append();
  D.FieldByName("line").SetAsInteger(31);
  D.Post();
  EXPECT_EQ((std::vector<int32_t>{30, 31}), LinesOf(D));
  EXPECT_EQ(3, D.FieldByName("mid").AsInteger());
  // A detail on another index follows the master on that index's first field.
  D.SetIndexFieldNames("line");
  EXPECT_EQ((std::vector<int32_t>{}), LinesOf(D)); // no line equals 3
  D.SetIndexName("imid");
  EXPECT_EQ((std::vector<int32_t>{30, 31}), LinesOf(D));
  // Circles are refused: the master cannot follow its detail, nor a table itself.
  TDataSource DetailSource;
  DetailSource.SetDataSet(&D);
  EXPECT_EQ("Circular datalinks are not allowed", DatabaseErrorOf([&] { M.SetMasterSource(&DetailSource); }));
  EXPECT_EQ("Circular datalinks are not allowed", DatabaseErrorOf([&] { D.SetMasterSource(&DetailSource); }));
  EXPECT_EQ(nullptr, M.MasterSource());
  // Without a master source the detail shows every record again.
  D.SetMasterSource(nullptr);
  EXPECT_EQ((std::vector<int32_t>{10, 11, 20, 30, 31, 40}), LinesOf(D));
  // A master field name the master lacks is refused when the link resolves it.
  D.SetMasterSource(&Source);
  EXPECT_EQ("Field 'nothing' not found", DatabaseErrorOf([&] { D.SetMasterFields("nothing"); }));
}

// Calculated and lookup fields on two tables: "orders" (id, cust, qty, price) with a calculated
// total and the customer's name looked up in "customers" (cid, name).
TEST_F(ACRTableComponent, CalculatedAndLookupFields) {
  TACRTable Customers, Orders;
  Customers.SetInMemory(true);
  Customers.SetTableName("customers");
  Customers.FieldDefs().Add("cid", ftInteger);
  Customers.FieldDefs().Add("name", ftString, 20);
  Customers.IndexDefs().Add("icid", "cid", 0);
  Customers.CreateTable();
  Customers.Open();
  for (auto [Id, Name] : std::vector<std::pair<int32_t, std::string>>{{1, "Ada"}, {2, "Bo"}}) {
    Customers.Append();
    Customers.FieldByName("cid").SetAsInteger(Id);
    Customers.FieldByName("name").SetAsString(Name);
    Customers.Post();
  }
  Orders.SetInMemory(true);
  Orders.SetTableName("orders");
  Orders.FieldDefs().Add("id", ftInteger);
  Orders.FieldDefs().Add("cust", ftInteger);
  Orders.FieldDefs().Add("qty", ftInteger);
  Orders.FieldDefs().Add("price", ftFloat);
  Orders.CreateTable();
  TCalcFieldDef Total;
  Total.Name = "total";
  Total.DataType = ftFloat;
  Orders.AddCalcField(Total);
  TCalcFieldDef Name;
  Name.Name = "custname";
  Name.DataType = ftString;
  Name.Size = 20;
  Name.Kind = fkLookup;
  Name.LookupDataSet = &Customers;
  Name.KeyFields = "cust";
  Name.LookupKeyFields = "cid";
  Name.LookupResultField = "name";
  Orders.AddCalcField(Name);
  int32_t Calculations = 0;
  Orders.OnCalcFields = [&Calculations](TDataSet &D) {
    ++Calculations;
    if (!D.FieldByName("qty").IsNull())
      D.FieldByName("total").SetAsFloat(D.FieldByName("qty").AsInteger() * D.FieldByName("price").AsFloat());
  };
  Orders.Open();
  struct TRow {
    int32_t Id, Cust, Qty;
    double Price;
  } Rows[] = {{1, 2, 3, 1.5}, {2, 1, 2, 10}, {3, 9, 1, 4}};
  for (const TRow &R : Rows) {
    Orders.Append();
    Orders.FieldByName("id").SetAsInteger(R.Id);
    Orders.FieldByName("cust").SetAsInteger(R.Cust);
    Orders.FieldByName("qty").SetAsInteger(R.Qty);
    Orders.FieldByName("price").SetAsFloat(R.Price);
    Orders.Post();
  }
  auto Seen = [&] {
    std::vector<std::string> Out;
    for (Orders.First(); !Orders.Eof(); Orders.Next())
      Out.push_back(Orders.FieldByName("total").AsString() + " " +
                    (Orders.FieldByName("custname").IsNull() ? "<null>" : Orders.FieldByName("custname").AsString()));
    return Out;
  };
  // The customer 9 does not exist: NULL.
  EXPECT_EQ((std::vector<std::string>{"4.5 Bo", "20 Ada", "4 <null>"}), Seen());
  EXPECT_EQ(fkCalculated, Orders.FieldByName("total").FieldKind);
  EXPECT_EQ(0, Orders.FieldByName("total").FieldNo);
  EXPECT_GT(Calculations, 0);
  // Editing a data field recalculates before the post; a cancel shows the stored record again.
  Orders.First();
  Orders.Edit();
  Orders.FieldByName("qty").SetAsInteger(4);
  Orders.FieldByName("cust").SetAsInteger(1);
  EXPECT_EQ(6.0, Orders.FieldByName("total").AsFloat());
  EXPECT_EQ("Ada", Orders.FieldByName("custname").AsString());
  Orders.Cancel();
  EXPECT_EQ(4.5, Orders.FieldByName("total").AsFloat());
  EXPECT_EQ("Bo", Orders.FieldByName("custname").AsString());
  // Calculated fields are written only while calculating or editing.
  EXPECT_EQ(10007, CodeOf([&] { Orders.FieldByName("total").SetAsFloat(1); }));
  // Without an open lookup dataset the lookup is NULL.
  Customers.Close();
  EXPECT_EQ((std::vector<std::string>{"4.5 <null>", "20 <null>", "4 <null>"}), Seen());
  // Definitions: refused while open, twice, as another kind, or as a lookup in the table itself.
  EXPECT_EQ("Cannot perform this operation on an open dataset", DatabaseErrorOf([&] { Orders.AddCalcField(Total); }));
  Orders.Close();
  TCalcFieldDef Self = Name;
  Self.Name = "self";
  Self.LookupDataSet = &Orders;
  TCalcFieldDef Data = Total;
  Data.Name = "data";
  Data.Kind = fkData;
  TCalcFieldDef Clash = Total;
  Clash.Name = "QTY";
  struct TRefusal {
    TCalcFieldDef Def;
    std::string Error;
  } Refusals[] = {
      {Total, "Duplicate field name 'total'"},
      {Self, "Circular datalinks are not allowed"},
      {Data, "Field 'data' is not a calculated or lookup field"},
  };
  for (const TRefusal &R : Refusals) EXPECT_EQ(R.Error, DatabaseErrorOf([&] { Orders.AddCalcField(R.Def); }));
  // A calculated field named as a data field is refused when the fields are made.
  Orders.AddCalcField(Clash);
  EXPECT_EQ("Duplicate field name 'QTY'", DatabaseErrorOf([&] { Orders.Open(); }));
  EXPECT_FALSE(Orders.Active());
}

} // namespace
