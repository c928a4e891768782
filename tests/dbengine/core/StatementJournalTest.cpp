// The statement journal on its own: rows inserted, updated and deleted in two tables with BLOB
// and memo columns, put back the latest first by the guard that ends without Commit, or kept by
// Commit with the blocks they let go freed; and the end-of-statement check of the rows a delete
// gave their default key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/core/engines/ACRMemEngine.h"
#include "tests/dbengine/core/EngineTestSupport.h"
#include "tests/dbengine/core/TableTestSupport.h"

namespace {

// A table (k integer, unique index on k; v integer, index on v; d a BLOB or memo column).
struct TJournalTable : TTestTable {
  TJournalTable(const std::string &Name, TACRAdvFieldType Data)
      : TTestTable(Name, {{"k", aftInteger}, {"v", aftInteger}, {"d", Data}}, {{"ik", {"k"}, true}, {"iv", {"v"}}}) {}
  // The row of key K read into the cursor (false when there is none).
  // Calls Visit(record id, record) for each stored row in row order until it returns false.
  template <class F>
  void EachRow(F Visit) {
    std::vector<uint8_t> Rec(static_cast<size_t>(Fields().RecordMemorySize()));
    TACRGetRecordRequest R;
    R.GetRecordMode = grmNext;
    R.GoFirst = 1;
    R.RecordBuffer = Rec.data();
    for (Table->GetRecordManager()->GetRecord(R); R.GetRecordResult == grrOK; Table->GetRecordManager()->GetRecord(R))
      if (!Visit(R.RecordID, Rec)) return;
  }
  bool Find(int64_t K) {
    bool Found = false;
    EachRow([&](const TACRRecordID &ID, const std::vector<uint8_t> &Rec) {
      if (GetInt(Rec.data(), "k") != K) return true;
      Cursor.RecordBuffer = Rec;
      Cursor.OldRecordBuffer = Rec;
      Cursor.CurrentRecordID = ID;
      Found = true;
      return false;
    });
    return Found;
  }
  void Insert(int64_t K, int64_t V, const std::string &Data) {
    NewRecord();
    SetInt("k", K);
    SetInt("v", V);
    if (!Data.empty()) Table->WriteBLOBBytes(Cursor, FieldNo("d"), Data);
    ASSERT_TRUE(Post());
  }
  // Row K gets V and, unless empty, the data.
  void Update(int64_t K, int64_t V, const std::string &Data) {
    ASSERT_TRUE(Find(K));
    SetInt("v", V);
    if (!Data.empty()) Table->WriteBLOBBytes(Cursor, FieldNo("d"), Data);
    ASSERT_TRUE(Table->UpdateRecord(Cursor));
  }
  void Delete(int64_t K) {
    ASSERT_TRUE(Find(K));
    ASSERT_TRUE(Table->DeleteRecord(Cursor));
  }
  // Everything a change could touch: each row (its record id, values and data) in row order,
  // then the record ids in each index's order and the live BLOB blocks.
  std::vector<std::string> State() {
    std::vector<std::string> Out;
    EachRow([&](const TACRRecordID &ID, const std::vector<uint8_t> &Rec) {
      Out.push_back(std::to_string(ID.PageNo) + ": " + std::to_string(GetInt(Rec.data(), "k")) + "|" +
                    std::to_string(GetInt(Rec.data(), "v")) + "|" +
                    (IsFieldNull(Rec.data(), FieldNo("d")) ? "NULL" : Table->ReadBLOBBytes(Rec.data(), FieldNo("d"))));
      return true;
    });
    for (const char *Index : {"ik", "iv"}) {
      std::string Order = std::string(Index) + ":";
      for (int32_t ID : IndexOrder(Index)) Order += " " + std::to_string(ID);
      Out.push_back(Order);
    }
    Out.push_back("blocks: " + std::to_string(Table->LiveBLOBBlockCount()));
    return Out;
  }
};

// Inserts, updates and deletes across two tables, the same row changed more than once (an update
// after an update, a delete after an update, a row inserted then deleted), noted in one journal.
void ChangeBoth(TJournalTable &A, TJournalTable &B) {
  A.Insert(4, 40, std::string(3000, 'n'));
  B.Update(1, 110, "b one again");
  A.Update(2, 21, "a two changed");
  B.Delete(2);
  A.Update(2, 22, "a two changed twice");
  B.Insert(3, 30, "b three");
  A.Delete(2);
  A.Update(1, 11, "");
  B.Update(1, 111, "b one a third time");
  B.Delete(3);
  A.Delete(4);
  A.Insert(5, 50, "a five");
}

TEST(ACRStatementJournal, PutsBackRowsOfTwoTablesLatestFirst) {
  const int64_t Base = MemoryManager.BytesInUse();
  {
    TJournalTable A("a", aftBLOB), B("b", aftMemo);
    A.Insert(1, 10, "a one");
    A.Insert(2, 20, std::string(5000, 'x'));
    A.Insert(3, 30, "");
    B.Insert(1, 100, "b one");
    B.Insert(2, 200, "b two");
    const std::vector<std::string> BeforeA = A.State(), BeforeB = B.State();
    // A guard that ends without Commit puts every row back; so does Undo. B's cursor writes into
    // the journal A's guard keeps, as the cursors of rows an action reaches do.
    for (const bool ByUndo : {false, true}) {
      SCOPED_TRACE(ByUndo ? "Undo" : "the guard's end");
      {
        TACRJournalGuard Guard(A.Cursor);
        ASSERT_TRUE(Guard.Owns());
        B.Cursor.Journal = A.Cursor.Journal;
        ChangeBoth(A, B);
        EXPECT_NE(A.State(), BeforeA);
        EXPECT_NE(B.State(), BeforeB);
        B.Cursor.Journal = nullptr;
        if (ByUndo) Guard.Undo();
      }
      EXPECT_EQ(A.Cursor.Journal, nullptr);
      EXPECT_EQ(A.State(), BeforeA);
      EXPECT_EQ(B.State(), BeforeB);
    }
    // A guard over a cursor that notes its writes already leaves them to that journal.
    {
      TACRJournalGuard Outer(A.Cursor);
      {
        TACRJournalGuard Inner(A.Cursor);
        EXPECT_FALSE(Inner.Owns());
        A.Update(1, 12, "");
      }
      EXPECT_EQ(A.State()[0], "0: 1|12|a one");
    }
    EXPECT_EQ(A.State(), BeforeA);
    // Committed, the changes stay and the blocks they let go are freed.
    {
      TACRJournalGuard Guard(A.Cursor);
      B.Cursor.Journal = A.Cursor.Journal;
      ChangeBoth(A, B);
      B.Cursor.Journal = nullptr;
      Guard.Commit();
    }
    EXPECT_EQ(A.State(), (std::vector<std::string>{"0: 1|11|a one", "2: 3|30|NULL", "3: 5|50|a five", "ik: 0 2 3",
                                                   "iv: 0 2 3", "blocks: 2"}));
    EXPECT_EQ(B.State(), (std::vector<std::string>{"0: 1|111|b one a third time", "ik: 0", "iv: 0", "blocks: 1"}));
  }
  EXPECT_EQ(Base, MemoryManager.BytesInUse());
}

// The rows noted for the end of the statement (a delete gave them their default key) are checked
// as the guard commits: one whose key names a row the statement deleted after raises 11420 and
// the guard's end puts every row back; one that went too, or whose key names a row still there,
// passes.
TEST(ACRStatementJournal, CommitChecksTheRowsNotedForTheEnd) {
  TParentChildTables T(fkmNone, rrSetDefault, rrNoAction);
  auto Insert = [](TACRMemoryTableData *Table, TACRTableCursor &Cursor, int32_t V) {
    Cursor.RecordBuffer.assign(static_cast<size_t>(Table->GetFieldDefs()->RecordMemorySize()), 0);
    SetRecordFieldData(0, *Table->GetFieldDefs(), &V, Cursor.Record());
    ASSERT_TRUE(Table->InsertRecord(Cursor));
  };
  Insert(T.P, T.PC, 1);
  Insert(T.P, T.PC, 2);
  Insert(T.C, T.CC, 1);
  const TACRRecordID Parent1{0, 0}, Child{0, 0};
  TACRConstraintDefs &Keys = T.C->ConstraintManager()->ConstraintDefs();
  const auto &FK = static_cast<const TACRConstraintDefForeignKey &>(*Keys.GetConstraintDef(Keys.IndexOfName("fk")));
  struct TCase {
    const char *Name;
    bool DeleteParent, DeleteChild;
    int32_t Code;
  } Cases[] = {
      {"the key's row deleted after", true, false, 11420},
      {"the key's row kept", false, false, 0},
      {"the key's row and the row deleted", true, true, 0},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    const int64_t Parents = T.P->GetRecordCount(), Children = T.C->GetRecordCount();
    int32_t Code = 0;
    {
      TACRJournalGuard Guard(T.PC);
      T.CC.Journal = T.PC.Journal;
      T.PC.Journal->CheckAtEnd(*T.C, Child, FK);
      if (C.DeleteChild) {
        T.CC.CurrentRecordID = Child;
        ASSERT_TRUE(T.C->DeleteStoredRecord(T.CC));
      }
      if (C.DeleteParent) {
        T.PC.CurrentRecordID = Parent1;
        ASSERT_TRUE(T.P->DeleteStoredRecord(T.PC));
      }
      T.CC.Journal = nullptr;
      Code = CodeOf([&] { Guard.Commit(); });
    }
    EXPECT_EQ(Code, C.Code);
    // Refused: every row is back. Committed: the deletes stay.
    EXPECT_EQ(T.P->GetRecordCount(), Parents - (C.Code == 0 && C.DeleteParent ? 1 : 0));
    EXPECT_EQ(T.C->GetRecordCount(), Children - (C.Code == 0 && C.DeleteChild ? 1 : 0));
  }
}

} // namespace
