// Tests of foreign keys: the check of referencing records, the delete and update actions, NULL
// key columns and the checks at table creation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbengine/core/engines/ACRMemEngine.h"
#include "tests/dbengine/core/EngineTestSupport.h"
#include "tests/dbengine/core/TableTestSupport.h"

namespace {

// The value lists passed to Set use INT64_MIN for a NULL column, and Rows returns it for one. It
// lies outside the int32 range, so no stored integer can be read back as it.
const int64_t Null = INT64_MIN;

// Two tables in one database: parent p (a, b, note; primary key a, b) and child c (x, y)
// whose foreign key (x, y) references p.
struct TPair {
  TACRMemoryDatabaseData DB;
  // Each cursor carries its table name and the record buffer that Set fills and that Insert, Find
  // and the changes use.
  TACRTableCursor PC, CC;
  TACRMemoryTableData *P = nullptr, *C = nullptr;

  // Binds the cursor to Name, fetches that table from DB and creates it with the given fields,
  // indexes and constraints.
  TACRMemoryTableData *Make(TACRTableCursor &Cur, const std::string &Name, const std::vector<TTestField> &F,
                            const std::vector<TTestIndex> &I, const TACRConstraintDefs &K) {
    Cur.TableName = Name;
    auto *T = static_cast<TACRMemoryTableData *>(DB.GetTableData(Cur));
    TACRFieldDefs Fields;
    FillFieldDefs(Fields, F);
    // Columns x and y default to 2, so rrSetDefault turns a child row (1, 1) into (2, 2), a key
    // that every test keeps in p.
    for (int32_t X = 0; X < Fields.GetCount(); ++X)
      if (Fields.GetDef(X)->Name == "x" || Fields.GetDef(X)->Name == "y")
        Fields.GetFieldDef(X)->DefaultValue->SetAsInteger(2);
    TACRIndexDefs Indexes;
    FillIndexDefs(Indexes, I);
    // The foreign key in K is checked here, so p must already exist with its primary key. That is
    // why the constructor makes p before c (a missing table gives 11435).
    T->CreateTable(Cur, Fields, Indexes, K);
    return T;
  }
  // Match and the two rules are stored unchecked. A Match of 7 is accepted here and only fails at
  // the first child insert, with 11421.
  TPair(uint8_t Match, uint8_t OnDelete, uint8_t OnUpdate) {
    P = Make(PC, "p", {{"a", aftInteger}, {"b", aftInteger}, {"note", aftInteger}}, {{"pk", {"a", "b"}, true, true}},
             TACRConstraintDefs());
    TACRConstraintDefs K;
    auto *FK = K.AddForeignKey();
    FK->Name = "fk";
    FK->Table.Name = "p";
    // x and y pair with a and b in order: (1, 2) is refused although 1 and 2 each occur in p.
    FK->Columns = {{"x", -1}, {"y", -1}};
    FK->Match = Match;
    FK->OnDelete = OnDelete;
    FK->OnUpdate = OnUpdate;
    C = Make(CC, "c", {{"x", aftInteger}, {"y", aftInteger}}, {}, K);
  }
  static void Set(TACRMemoryTableData *T, TACRTableCursor &Cur, std::vector<int64_t> V) {
    TACRFieldDefs &F = *T->GetFieldDefs();
    // The buffer is zeroed to the record size on every call, so no bytes of an earlier row remain.
    Cur.RecordBuffer.assign(static_cast<size_t>(F.RecordMemorySize()), 0);
    for (int32_t I = 0; I < F.GetCount(); ++I) {
      // All columns are aftInteger, so each value is narrowed to int32; a Null entry passes
      // nullptr instead, which stores NULL.
      const int32_t X = static_cast<int32_t>(V[static_cast<size_t>(I)]);
      SetRecordFieldData(I, F, V[static_cast<size_t>(I)] == Null ? nullptr : &X, Cur.Record());
    }
  }
  static int32_t Insert(TACRMemoryTableData *T, TACRTableCursor &Cur, std::vector<int64_t> V) {
    Set(T, Cur, V);
    return CodeOf([&] {
      // The constraint check runs first with record id {-1, 0}, as for a new row. If it throws,
      // InsertRecord is skipped and CodeOf returns the native code, so any nonzero result means no
      // row was added.
      T->CheckRecordConstraints(&Cur, Cur.SessionID, false, TACRRecordID{-1, 0}, 0, 0, Cur.Record());
      T->InsertRecord(Cur);
    });
  }
  // The rows of a table as value lists (NULL as Null).
  static std::vector<std::vector<int64_t>> Rows(TACRMemoryTableData *T) {
    std::vector<std::vector<int64_t>> Out;
    TACRFieldDefs &F = *T->GetFieldDefs();
    std::vector<uint8_t> Rec(static_cast<size_t>(F.RecordMemorySize()));
    TACRGetRecordRequest R;
    // grmNext with GoFirst starts at the first row; the loop ends at the first result other than
    // grrOK.
    R.GetRecordMode = grmNext;
    R.GoFirst = 1;
    R.RecordBuffer = Rec.data();
    for (T->GetRecordManager()->GetRecord(R); R.GetRecordResult == grrOK; T->GetRecordManager()->GetRecord(R)) {
      std::vector<int64_t> Row;
      for (int32_t I = 0; I < F.GetCount(); ++I) {
        int32_t V = 0;
        // A false return from GetRecordFieldData marks a NULL column.
        Row.push_back(GetRecordFieldData(I, F, &V, Rec.data()) ? V : Null);
      }
      Out.push_back(Row);
    }
    return Out;
  }
  // Positions the parent cursor on the parent row with key (a, b).
  void Find(int64_t A, int64_t B) {
    TACRFieldDefs &F = *P->GetFieldDefs();
    // A linear scan by record number, reading each row into PC until columns 0 and 1 match. On
    // success PC keeps that row's id and buffer, which ChangeFoundParent relies on.
    for (int64_t N = 1; N <= P->GetRecordCount(); ++N) {
      P->GetRecordIDByRecNo(PC, N);
      PC.RecordBuffer.assign(static_cast<size_t>(F.RecordMemorySize()), 0);
      TACRGetRecordRequest R;
      R.RecordID = PC.CurrentRecordID;
      R.RecordBuffer = PC.Record();
      P->GetRecordManager()->GetRecord(R);
      int32_t X = 0, Y = 0;
      GetRecordFieldData(0, F, &X, PC.Record());
      GetRecordFieldData(1, F, &Y, PC.Record());
      if (X == A && Y == B) return;
    }
    // FAIL inside a void helper records the failure and returns; the calling test goes on with
    // whatever PC holds.
    FAIL() << "no parent row";
  }
  // Changes the parent row found: its key to (5, 5) when Update, else deletes it. The native
  // code of the error it raises, 0 for none.
  int32_t ChangeFoundParent(bool Update) {
    if (!Update) return CodeOf([&] { P->DeleteRecord(PC); });
    const int32_t Five = 5;
    // Only the key columns change, so the update moves the parent key from (1, 1) to (5, 5), which
    // rrCascade copies into the children.
    SetRecordFieldData(0, *P->GetFieldDefs(), &Five, PC.Record());
    SetRecordFieldData(1, *P->GetFieldDefs(), &Five, PC.Record());
    return CodeOf([&] { P->UpdateRecord(PC); });
  }
};

// With parents (1, 1) and (2, 2) in p: fkmNone passes any row that has a NULL; fkmFull passes only
// all-NULL or fully matching rows; fkmPartial requires the non-NULL columns to match some parent.
// So (1, NULL) passes, but (3, NULL) gives 11420.
TEST(ACRForeignKeys, CheckOfReferencingRecords) {
  struct TCase {
    uint8_t Match;
    int64_t X, Y;
    int32_t Code;
  } Cases[] = {
      {fkmNone, 1, 1, 0},       {fkmNone, 1, 2, 11420},   {fkmNone, Null, 5, 0},
      {fkmNone, Null, Null, 0}, {fkmFull, 1, 1, 0},       {fkmFull, Null, 5, 11420},
      {fkmFull, Null, Null, 0}, {fkmFull, 3, 3, 11420},   {fkmPartial, Null, Null, 0},
      {fkmPartial, 1, Null, 0}, {fkmPartial, Null, 2, 0}, {fkmPartial, 3, Null, 11420},
      {7, 1, 1, 11421},
  };
  for (const auto &K : Cases) {
    TPair T(K.Match, rrNoAction, rrNoAction);
    ASSERT_EQ(0, TPair::Insert(T.P, T.PC, {1, 1, 0}));
    ASSERT_EQ(0, TPair::Insert(T.P, T.PC, {2, 2, 0}));
    EXPECT_EQ(K.Code, TPair::Insert(T.C, T.CC, {K.X, K.Y})) << int(K.Match) << " " << K.X << " " << K.Y;
    // A refused child leaves c empty; an accepted one leaves exactly one row.
    EXPECT_EQ(K.Code == 0 ? 1u : 0u, TPair::Rows(T.C).size());
  }
}

// Each case holds parents (1, 1) and (2, 2) and children (1, 1), (1, 1) and (2, 2), then deletes
// parent (1, 1) or changes its key to (5, 5). rrNone refuses (11455 on delete, 11454 on update),
// while rrNoAction lets the change through and leaves the children as they were.
TEST(ACRForeignKeys, ActionsOnDeleteAndUpdate) {
  using TRows = std::vector<std::vector<int64_t>>;
  struct TCase {
    TACRReferentialRule Rule;
    bool Update;
    int32_t Code;
    TRows Child; // the child rows afterwards
  } Cases[] = {
      {rrNone, false, 11455, {{1, 1}, {1, 1}, {2, 2}}},
      {rrCascade, false, 0, {{2, 2}}},
      {rrSetNull, false, 0, {{Null, Null}, {Null, Null}, {2, 2}}},
      {rrSetDefault, false, 0, {{2, 2}, {2, 2}, {2, 2}}},
      {rrNoAction, false, 0, {{1, 1}, {1, 1}, {2, 2}}},
      {rrNone, true, 11454, {{1, 1}, {1, 1}, {2, 2}}},
      {rrCascade, true, 0, {{5, 5}, {5, 5}, {2, 2}}},
      {rrSetNull, true, 0, {{Null, Null}, {Null, Null}, {2, 2}}},
      {rrSetDefault, true, 0, {{2, 2}, {2, 2}, {2, 2}}},
      {rrNoAction, true, 0, {{1, 1}, {1, 1}, {2, 2}}},
  };
  for (const auto &K : Cases) {
    // The rule under test goes only to the event being tested; the other event gets rrNoAction.
    TPair T(fkmNone, K.Update ? rrNoAction : K.Rule, K.Update ? K.Rule : rrNoAction);
    ASSERT_EQ(0, TPair::Insert(T.P, T.PC, {1, 1, 0}));
    ASSERT_EQ(0, TPair::Insert(T.P, T.PC, {2, 2, 0}));
    for (auto V : {std::vector<int64_t>{1, 1}, {1, 1}, {2, 2}}) ASSERT_EQ(0, TPair::Insert(T.C, T.CC, V));
    T.Find(1, 1);
    if (K.Update) {
      // A change of a column outside the key never triggers an action.
      const int32_t Note = 9;
      // Under every rule, the note update must succeed and must leave the children as the later
      // Rows check expects.
      SetRecordFieldData(2, *T.P->GetFieldDefs(), &Note, T.PC.Record());
      ASSERT_TRUE(T.P->UpdateRecord(T.PC));
      T.Find(1, 1);
    }
    const int32_t Code = T.ChangeFoundParent(K.Update);
    EXPECT_EQ(K.Code, Code) << int(K.Rule) << " " << K.Update;
    EXPECT_EQ(K.Child, TPair::Rows(T.C)) << int(K.Rule) << " " << K.Update;
    // p keeps two rows unless a delete succeeded.
    EXPECT_EQ(K.Code == 0 && !K.Update ? 1u : 2u, TPair::Rows(T.P).size());
  }
}

// Each case builds a fresh database with p (primary key a, b), nopk (same fields, no index) and
// then c. The codes are: missing table 11435, no primary key 11442, column count unlike the key
// 11443, unknown column 11419, varchar against integer 11446.
TEST(ACRForeignKeys, DefinitionChecksAtCreation) {
  struct TCase {
    std::string Table;
    std::vector<std::pair<std::string, int32_t>> Columns;
    TACRAdvFieldType XType;
    int32_t Code;
  } Cases[] = {
      {"missing", {{"x", -1}, {"y", -1}}, aftInteger, 11435},
      {"nopk", {{"x", -1}}, aftInteger, 11442},
      {"p", {{"x", -1}}, aftInteger, 11443},
      {"p", {{"x", -1}, {"zz", -1}}, aftInteger, 11419}, // the constraint's own binding finds no field
      {"p", {{"x", -1}, {"y", -1}}, aftVarchar, 11446},
      {"p", {{"x", -1}, {"y", -1}}, aftInteger, 0},
  };
  for (const auto &K : Cases) {
    TACRMemoryDatabaseData DB;
    TACRTableCursor PC, NC, CC;
    PC.TableName = "p";
    NC.TableName = "nopk";
    CC.TableName = "c";
    auto *P = static_cast<TACRMemoryTableData *>(DB.GetTableData(PC));
    auto *N = static_cast<TACRMemoryTableData *>(DB.GetTableData(NC));
    auto *C = static_cast<TACRMemoryTableData *>(DB.GetTableData(CC));
    TACRFieldDefs PF;
    FillFieldDefs(PF, {{"a", aftInteger}, {"b", aftInteger}});
    TACRIndexDefs PI;
    FillIndexDefs(PI, {{"pk", {"a", "b"}, true, true}});
    P->CreateTable(PC, PF, PI, TACRConstraintDefs());
    N->CreateTable(NC, PF, TACRIndexDefs(), TACRConstraintDefs());
    TACRFieldDefs CF;
    FillFieldDefs(CF, {{"x", K.XType, 10}, {"y", aftInteger}});
    TACRConstraintDefs CK;
    auto *FK = CK.AddForeignKey();
    FK->Name = "fk";
    FK->Table.Name = K.Table;
    for (const auto &Col : K.Columns) FK->Columns.push_back({Col.first, Col.second});
    EXPECT_EQ(K.Code, CodeOf([&] { C->CreateTable(CC, CF, TACRIndexDefs(), CK); })) << K.Table;
    // A successful creation adds one constraint named "fk_Action" to p and marks p as referenced.
    if (K.Code == 0) {
      // The referenced table carries the companion action record.
      auto &D = P->ConstraintManager()->ConstraintDefs();
      ASSERT_EQ(1, D.GetCount());
      EXPECT_EQ("fk_Action", D.GetDef(0)->Name);
      EXPECT_TRUE(P->IsReferenced());
    }
  }
}

} // namespace

namespace {

// Actions reach only the rows whose every key column equals the changed record's key: a
// referencing row with a NULL column (allowed by simple and PARTIAL matching) is left alone,
// for every rule, on delete and on update.
TEST(ACRForeignKeys, ActionsLeaveRowsWithNullKeyColumns) {
  using TRows = std::vector<std::vector<int64_t>>;
  struct TCase {
    TACRReferentialRule Rule;
    bool Update;
    int32_t Code;
    TRows Child;
  } Cases[] = {
      {rrNone, false, 11455, {{1, 1}, {1, Null}, {2, 2}}},      {rrCascade, false, 0, {{1, Null}, {2, 2}}},
      {rrSetNull, false, 0, {{Null, Null}, {1, Null}, {2, 2}}}, {rrSetDefault, false, 0, {{2, 2}, {1, Null}, {2, 2}}},
      {rrNoAction, false, 0, {{1, 1}, {1, Null}, {2, 2}}},      {rrNone, true, 11454, {{1, 1}, {1, Null}, {2, 2}}},
      {rrCascade, true, 0, {{5, 5}, {1, Null}, {2, 2}}},        {rrSetNull, true, 0, {{Null, Null}, {1, Null}, {2, 2}}},
      {rrSetDefault, true, 0, {{2, 2}, {1, Null}, {2, 2}}},     {rrNoAction, true, 0, {{1, 1}, {1, Null}, {2, 2}}},
  };
  // fkmFull is left out because it refuses a mixed-NULL child such as (NULL, 5) at insert.
  for (const uint8_t Match : {uint8_t(fkmNone), uint8_t(fkmPartial)})
    for (const auto &K : Cases) {
      // The trace labels each failure with the match, the rule number and the event, since the two
      // loops run twenty cases.
      SCOPED_TRACE(std::to_string(Match) + " " + std::to_string(K.Rule) + (K.Update ? " update" : " delete"));
      TPair T(Match, K.Update ? rrNoAction : K.Rule, K.Update ? K.Rule : rrNoAction);
      ASSERT_EQ(0, TPair::Insert(T.P, T.PC, {1, 1, 0}));
      ASSERT_EQ(0, TPair::Insert(T.P, T.PC, {2, 2, 0}));
      // The child (1, NULL) is accepted under both matchings because its non-NULL column agrees
      // with parent (1, 1).
      for (auto V : {std::vector<int64_t>{1, 1}, {1, Null}, {2, 2}}) ASSERT_EQ(0, TPair::Insert(T.C, T.CC, V));
      T.Find(1, 1);
      EXPECT_EQ(K.Code, T.ChangeFoundParent(K.Update));
      // Even rrCascade keeps (1, NULL), and rrSetNull and rrSetDefault leave it as it was.
      EXPECT_EQ(K.Child, TPair::Rows(T.C));
    }
}

} // namespace
