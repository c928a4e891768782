// Duplicate keys of PRIMARY KEY and UNIQUE indexes are found where the index would take the
// record's key. A refused record must leave the table exactly as it was (rows, every index,
// the row store's saved state) and give the error the separate duplicate search gives.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "dbengine/core/storage/ACRBTree.h"
#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/engines/ACRIndexCheck.h"
#include "dbengine/core/engines/ACRLocalEngine.h"
#include "dbengine/core/engines/ACRMemEngine.h"
#include "dbengine/core/base/ACRMemory.h"
#include "dbengine/core/engines/ACRTempEngine.h"
#include "platform/rtl/Streams.h"
#include "tests/dbengine/core/EngineTestSupport.h"
#include "tests/dbengine/core/IndexOnlyTestSupport.h"
#include "tests/dbengine/core/TableTestSupport.h"

namespace {

// ---- The index alone ---------------------------------------------------------------------------

// An index over one integer column: every key held is refused again wherever it lies (first or
// last entry of a leaf included, after merges and with separators left behind by deletions),
// every key between is taken, and a refusal changes nothing. The search in the leaf that the
// way down reaches answers for the whole index.
TEST(ACRBTreeKeyCheck, RefusesEveryHeldKeyAcrossLeaves) {
  TACRIndexOnlyTable T;
  TACRIndexDef Def;
  SetUpIntegerKey(T, Def);
  TACRBTreeIndex X(&T);
  TACRNoRecordCursor C;
  X.CreateIndex(C, Def);
  auto Key = [&](int32_t V) { return IntegerKey(T, X, V); };
  auto Contents = [&] {
    std::vector<int32_t> Out;
    TACRKeyPath P;
    for (bool Ok = X.GotoFirst(1, P); Ok; Ok = X.NextAtPath(1, P)) Out.push_back(X.GetRecordIDAtPath(1, P).PageNo);
    return Out;
  };
  // Even keys in a shuffled order, so that leaves split everywhere.
  std::vector<int32_t> Order;
  for (int32_t V = 0; V < 6000; V += 2) Order.push_back(V);
  std::mt19937 Rng(7);
  std::shuffle(Order.begin(), Order.end(), Rng);
  for (int32_t V : Order) ASSERT_TRUE(X.InsertKey(1, Key(V).data(), {V, 0}, true));
  // Deleting a run of keys (whole pages merge away) and a scattering of others leaves
  // separators that no longer begin their pages.
  std::vector<bool> Held(6000, false);
  for (int32_t V = 0; V < 6000; V += 2) Held[static_cast<size_t>(V)] = true;
  for (int32_t V = 0; V < 6000; V += 2)
    if ((V >= 1000 && V < 2400) || Rng() % 4 == 0) {
      ASSERT_TRUE(X.DeleteKey(1, Key(V).data(), {V, 0}));
      Held[static_cast<size_t>(V)] = false;
    }
  X.CheckIntegrity(1);
  const std::vector<int32_t> Before = Contents();
  for (int32_t V = 0; V < 6000; V += 2) {
    const bool Free = !Held[static_cast<size_t>(V)];
    EXPECT_EQ(Free, X.InsertKey(1, Key(V).data(), {100000 + V, 0}, true)) << V;
    if (Free) ASSERT_TRUE(X.DeleteKey(1, Key(V).data(), {100000 + V, 0}));
  }
  EXPECT_EQ(Before, Contents());
  // Keys between the held ones, below the first and above the last are taken, once.
  for (int32_t V : {-5, 1, 999, 1001, 2401, 5999, 7000}) {
    EXPECT_TRUE(X.InsertKey(1, Key(V).data(), {200000 + V, 0}, true)) << V;
    EXPECT_FALSE(X.InsertKey(1, Key(V).data(), {300000 + V, 0}, true)) << V;
  }
  X.CheckIntegrity(1);
  EXPECT_EQ(Before.size() + 7, Contents().size());
  T.Pages.RollbackSession(1);
}

// ---- Through the local cursor ------------------------------------------------------------------

struct TEngine {
  TACRMemoryDatabaseData Memory;
  TACRTemporaryDatabaseData Temp;
  TACRLocalSession Session;
  explicit TEngine(const std::string &Db) {
    Temp.MemoryRowLimit = 2;
    Session.DatabaseName = Db;
    Session.SetConnected(true);
  }
};

// The PRIMARY KEY and UNIQUE constraints the table's indexes imply, as the table component's
// definitions bring them.
void AddKeyConstraints(TACRLocalCursor &C) {
  TACRTableData &T = *C.TableData();
  for (int32_t X = 0; X < T.IndexManager()->IndexDefs().GetCount(); ++X)
    T.ConstraintManager()->AddIndexConstraint(*T.IndexManager()->IndexDefs().GetIndexDef(X));
}

constexpr int64_t Null = INT64_MIN;
constexpr int32_t Seeded = 1200;

// A table "id" (primary key "pk"), "t" (unique without letter case, "ut"), "n" and "m" (unique
// together, "nm"), with a plain index "byn" on n first in index order, a CHECK constraint
// m >= -5 before the key constraints in list order and a NOT NULL on m after them. Rows: id 10, 20, ..., t "w1".."wN"
// (every third in capitals), n = i % 7, m = i; the last row has t and n NULL.
struct TKeyTable {
  TEngine E;
  TACRLocalCursor C;
  bool Temporary;
  explicit TKeyTable(bool Temp) : E(Temp ? "TEMP" : "MEMORY"), Temporary(Temp) {
    C.TableName = Temp ? "TEMPORARY_TABLE_K" : "k";
    C.Session = &E.Session;
    C.SessionID = E.Session.SessionID;
    C.InMemory = !Temp;
    C.Temporary = Temp;
    TACRFieldDefs F;
    FillFieldDefs(F, {{"id", aftInteger}, {"t", aftVarchar, 20}, {"n", aftInteger}, {"m", aftInteger}});
    TACRIndexDefs X;
    FillIndexDefs(
        X,
        {{"byn", {"n"}}, {"pk", {"id"}, true, true}, {"ut", {"t"}, true, false, {}, {true}}, {"nm", {"n", "m"}, true}});
    TACRConstraintDefs K;
    auto *Check = K.AddCheck();
    Check->Name = "mcheck";
    Check->Pairs[2].Name = "m";
    Check->MinValue->SetAsInteger(-5);
    C.CreateTable(F, X, K);
    C.Open(nullptr, nullptr, nullptr);
    AddKeyConstraints(C);
    // A NOT NULL constraint after the key constraints in list order.
    TACRConstraintDefs &Defs = Data().ConstraintManager()->ConstraintDefs();
    auto *NotNull = Defs.AddNotNull();
    NotNull->Name = "mnotnull";
    NotNull->Pairs[2].Name = "m";
    Data().ConstraintManager()->ResolveConstraint(*NotNull);
    for (int32_t I = 1; I <= Seeded; ++I) {
      const bool Last = I == Seeded;
      std::string T = "w" + std::to_string(I);
      if (I % 3 == 0) T = "W" + std::to_string(I);
      Insert(I * 10, Last ? std::nullopt : std::optional<std::string>(T), Last ? Null : I % 7, I);
      EXPECT_EQ(ACRResultOK, C.LastResult) << C.LastError;
    }
  }
  TACRTableData &Data() { return *C.TableData(); }
  void Set(int32_t No, int64_t V) {
    const int32_t I = static_cast<int32_t>(V);
    C.SetFieldData(No, V == Null ? nullptr : &I, C.Record());
  }
  void Fill(int64_t Id, const std::optional<std::string> &T, int64_t N, int64_t M) {
    Set(0, Id);
    C.SetFieldData(1, T ? T->c_str() : nullptr, C.Record());
    Set(2, N);
    Set(3, M);
  }
  void Insert(int64_t Id, const std::optional<std::string> &T, int64_t N, int64_t M) {
    C.BeginInsert();
    C.InitRecordBuffer(C.Record(), true);
    Fill(Id, T, N, M);
    C.PostRecord(true);
  }
  // Moves to record number No (1-based, row order) and edits it.
  void Update(int64_t No, int64_t Id, const std::optional<std::string> &T, int64_t N, int64_t M) {
    C.SetRecNo(No);
    ASSERT_EQ(grrOK, C.Navigate(grmCurrent));
    C.BeginEdit();
    Fill(Id, T, N, M);
    C.PostRecord(false);
  }
  // Everything a refused write must leave as it was: the rows in row order, each index's record
  // ids in key order, the row store's saved state and the record count.
  std::string State() {
    std::string Out = "count " + std::to_string(Data().GetRecordCount()) + "\n";
    TACRBaseRecordManager &RS = *Data().GetRecordManager();
    std::vector<uint8_t> Rec(static_cast<size_t>(RS.GetRecordSize()));
    RS.ForEachRecord(
        Rec.data(),
        [&](const TACRRecordID &ID) {
          Out += std::to_string(ID.PageNo) + ":";
          Out.append(reinterpret_cast<const char *>(Rec.data()), Rec.size());
          Out += "\n";
        },
        C.SessionID);
    TACRBaseIndexManager &M = *Data().IndexManager();
    for (int32_t I = 0; I < M.IndexDefs().GetCount(); ++I) {
      TACRBTreeIndex &X = *M.GetIndex(M.IndexDefs().GetIndexDef(I)->ObjectID);
      X.CheckIntegrity(C.SessionID);
      Out += M.IndexDefs().GetIndexDef(I)->Name + ":";
      TACRKeyPath P;
      for (bool Ok = X.GotoFirst(C.SessionID, P); Ok; Ok = X.NextAtPath(C.SessionID, P))
        Out += " " + std::to_string(X.GetRecordIDAtPath(C.SessionID, P).PageNo);
      Out += "\n";
    }
    if (auto *Mem = dynamic_cast<TACRMemoryRecordManager *>(&RS)) {
      TMemoryStream S;
      Mem->SaveToStream(S);
      Out += "store " + S.ToString();
    }
    return Out;
  }
  // The error the separate check gives the cursor's record (empty when it passes).
  std::string ReferenceError(const TACRRecordID &ID) {
    try {
      Data().CheckRecordConstraints(&C, C.SessionID, false, ID, 0, 0, C.Record());
    } catch (const Exception &E) {
      return E.Message();
    }
    return "";
  }
};

int32_t NativeCode(const std::string &Message) {
  const size_t At = Message.rfind("Native error:");
  return At == std::string::npos ? 0 : std::stoi(Message.substr(At + 13));
}

struct TKeyCase {
  const char *What;
  int64_t Id;
  std::optional<std::string> T;
  int64_t N, M;
  int32_t Code;
  const char *Constraint; // named in the message
};

const std::optional<std::string> NoText;

// New records against the seeded rows (ids 10..12000, t "w1".."w1199", (n, m) = (i % 7, i)).
const TKeyCase InsertCases[] = {
    {"primary key, first", 10, "new1", 1, 5000, 30319, "pk"},
    {"primary key, middle", 6000, "new2", 1, 5001, 30319, "pk"},
    {"primary key, last", 12000, "new3", 1, 5002, 30319, "pk"},
    {"primary key NULL", Null, "new4", 1, 5003, 30330, "pk"},
    {"unique text, first, other case", 20000, "W1", 1, 5004, 30320, "ut"},
    {"unique text, middle, other case", 20001, "w600", 1, 5005, 30320, "ut"},
    {"unique text, last", 20002, "w1199", 1, 5006, 30320, "ut"},
    {"unique text NULL against the NULL row", 20003, NoText, 1, 5007, 30320, "ut"},
    {"two columns, first", 20004, "new5", 1, 1, 30320, "nm"},
    {"two columns, middle", 20005, "new6", 600 % 7, 600, 30320, "nm"},
    {"two columns with NULL against the NULL row", 20006, "new7", Null, Seeded, 30320, "nm"},
    {"two columns with NULL, new pair", 20007, "new8", Null, 5008, 0, ""},
    {"duplicate in every unique index: the first in list order", 10, "w1", 1, 1, 30319, "pk"},
    {"duplicate in the last two: the earlier", 20008, "w2", 2, 2, 30320, "ut"},
    {"a CHECK before the duplicate key in list order", 20, "new9", 1, -6, 30029, "mcheck"},
    {"duplicate key and a NOT NULL after it: the key", 20, "new12", 1, Null, 30319, "pk"},
    {"duplicate unique text and a NOT NULL after it", 20011, "w3", 1, Null, 30320, "ut"},
    {"NOT NULL alone", 20012, "new13", 1, Null, 30026, "mnotnull"},
    {"CHECK alone", 20009, "new10", 1, -6, 30029, "mcheck"},
    {"new in every index", 20010, "new11", 3, 5009, 0, ""},
    {"below every key", -1, "a", -1, -1, 0, ""},
    {"above every key", 99999, "zzz", 99, 99999, 0, ""},
};

// Record numbers (row order) with new values.
struct TUpdateCase {
  const char *What;
  int64_t RecNo;
  TKeyCase New;
};

const TUpdateCase UpdateCases[] = {
    {"to the first primary key", 5, {"", 10, "w5", 5 % 7, 5, 30319, "pk"}},
    {"to the last primary key", 5, {"", 12000, "w5", 5 % 7, 5, 30319, "pk"}},
    {"to another text in other case", 700, {"", 7000, "W1", 700 % 7, 700, 30320, "ut"}},
    {"to another pair", 700, {"", 7000, "w700", 1, 1, 30320, "nm"}},
    {"own keys, text in other case", 700, {"", 7000, "W700", 700 % 7, 700, 0, ""}},
    {"to new keys", 1, {"", 55555, "fresh", 6, 77777, 0, ""}},
    {"own key and a CHECK", 4, {"", 40, "w4", 4, -9, 30029, "mcheck"}},
    {"duplicate and a CHECK before it", 4, {"", 10, "w4", 4, -9, 30029, "mcheck"}},
    {"duplicate and a NOT NULL after it", 4, {"", 10, "w4", 4, Null, 30319, "pk"}},
    {"own key and a NOT NULL", 4, {"", 40, "w4", 4, Null, 30026, "mnotnull"}},
};

// After each case a good record goes in (and, for updates, the record can still be changed).
void ExpectGoodInsertAfter(TKeyTable &K, const std::string &What) {
  const int64_t Count = K.Data().GetRecordCount();
  K.Insert(888888, "good", 5, 888888);
  EXPECT_EQ(ACRResultOK, K.C.LastResult) << What << ": " << K.C.LastError;
  EXPECT_EQ(Count + 1, K.Data().GetRecordCount()) << What;
  const std::string S = K.State();
  for (const char *Ix : {"byn:", "pk:", "ut:", "nm:"}) {
    const size_t At = S.find(Ix), End = S.find('\n', At);
    EXPECT_EQ(static_cast<size_t>(Count + 1),
              static_cast<size_t>(std::count(S.begin() + static_cast<std::ptrdiff_t>(At),
                                             S.begin() + static_cast<std::ptrdiff_t>(End), ' ')))
        << What << " " << Ix;
  }
  // The same record again is refused by its primary key.
  K.Insert(888888, "good2", 5, 888889);
  EXPECT_EQ(ACRResultConstraint, K.C.LastResult) << What;
  EXPECT_EQ(30319, NativeCode(K.C.LastError)) << What;
}

TEST(ACRKeyCheckOnWrite, InsertsInMemoryAndTemporaryTables) {
  for (const bool Temp : {false, true}) {
    for (const TKeyCase &Case : InsertCases) {
      const std::string What = std::string(Temp ? "TEMP " : "MEMORY ") + Case.What;
      TKeyTable K(Temp);
      const std::string Before = K.State();
      K.C.BeginInsert();
      K.C.InitRecordBuffer(K.C.Record(), true);
      K.Fill(Case.Id, Case.T, Case.N, Case.M);
      const std::string Expected = K.ReferenceError(TACRRecordID{-1, 0});
      K.C.PostRecord(true);
      if (Case.Code == 0) {
        EXPECT_EQ(ACRResultOK, K.C.LastResult) << What << ": " << K.C.LastError;
        EXPECT_EQ("", Expected) << What;
        EXPECT_EQ(Seeded + 1, K.Data().GetRecordCount()) << What;
        continue;
      }
      EXPECT_EQ(ACRResultConstraint, K.C.LastResult) << What;
      EXPECT_EQ(Expected, K.C.LastError) << What;
      EXPECT_EQ(Case.Code, NativeCode(K.C.LastError)) << What << ": " << K.C.LastError;
      EXPECT_NE(std::string::npos, K.C.LastError.find("'" + std::string(Case.Constraint) + "'")) << What;
      EXPECT_TRUE(Before == K.State()) << What;
      ExpectGoodInsertAfter(K, What);
    }
  }
}

TEST(ACRKeyCheckOnWrite, UpdatesInMemoryTables) {
  for (const TUpdateCase &Case : UpdateCases) {
    const std::string What = Case.What;
    TKeyTable K(false);
    const std::string Before = K.State();
    K.C.SetRecNo(Case.RecNo);
    ASSERT_EQ(grrOK, K.C.Navigate(grmCurrent));
    const std::vector<uint8_t> Shown = K.C.RecordBuffer;
    K.C.BeginEdit();
    K.Fill(Case.New.Id, Case.New.T, Case.New.N, Case.New.M);
    const std::string Expected = K.ReferenceError(TACRRecordID::Load(K.C.Record() + K.C.RecordDataSize));
    K.C.PostRecord(false);
    if (Case.New.Code == 0) {
      EXPECT_EQ(ACRResultOK, K.C.LastResult) << What << ": " << K.C.LastError;
      EXPECT_EQ("", Expected) << What;
      EXPECT_FALSE(Before == K.State()) << What;
    } else {
      EXPECT_EQ(ACRResultConstraint, K.C.LastResult) << What;
      EXPECT_EQ(Expected, K.C.LastError) << What;
      EXPECT_EQ(Case.New.Code, NativeCode(K.C.LastError)) << What << ": " << K.C.LastError;
      EXPECT_NE(std::string::npos, K.C.LastError.find("'" + std::string(Case.New.Constraint) + "'")) << What;
      EXPECT_TRUE(Before == K.State()) << What;
      // The record can still be posted with good values.
      K.Fill(Case.New.Id == 10 || Case.New.Id == 12000 ? 777777 : Case.New.Id, "mended", 6, 999999);
      K.C.PostRecord(false);
      EXPECT_EQ(ACRResultOK, K.C.LastResult) << What << ": " << K.C.LastError;
      EXPECT_EQ(Seeded, K.Data().GetRecordCount()) << What;
    }
    ExpectGoodInsertAfter(K, What);
  }
}

// A refused insert that made the row store grow leaves it as it was: its capacity and
// no-deletions flag are saved with the table, so a save after the refusal gives the same bytes.
TEST(ACRKeyCheckOnWrite, RefusedInsertKeepsTheSavedStore) {
  TEngine E("MEMORY");
  TACRLocalCursor C;
  C.TableName = "e";
  C.Session = &E.Session;
  C.SessionID = E.Session.SessionID;
  C.InMemory = true;
  C.AllocBy = 2;
  TACRFieldDefs F;
  FillFieldDefs(F, {{"a", aftInteger}, {"b", aftInteger}});
  TACRIndexDefs X;
  FillIndexDefs(X, {{"ua", {"a"}, true}, {"ub", {"b"}, true}});
  C.CreateTable(F, X, TACRConstraintDefs());
  C.Open(nullptr, nullptr, nullptr);
  AddKeyConstraints(C);
  auto *T = static_cast<TACRMemoryTableData *>(C.TableData());
  auto Store = [&] {
    TMemoryStream S;
    T->RowStore()->SaveToStream(S);
    return S.ToString();
  };
  auto Insert = [&](int32_t A, int32_t B) {
    C.BeginInsert();
    C.InitRecordBuffer(C.Record(), true);
    C.SetFieldData(0, &A, C.Record());
    C.SetFieldData(1, &B, C.Record());
    C.PostRecord(true);
    return C.LastResult;
  };
  ASSERT_EQ(ACRResultOK, Insert(1, 1));
  ASSERT_EQ(ACRResultOK, Insert(2, 2));
  ASSERT_EQ(2, T->RowStore()->Capacity());
  const std::string Full = Store();
  // The row takes a new block of two, "ua" takes its key, "ub" refuses it.
  EXPECT_EQ(ACRResultConstraint, Insert(3, 2));
  EXPECT_EQ(30320, NativeCode(C.LastError));
  EXPECT_TRUE(Full == Store());
  EXPECT_EQ(2, T->RowStore()->Capacity());
  EXPECT_EQ(255, T->RowStore()->NoDeletions());
  EXPECT_EQ(2, C.GetRecordCount());
  ASSERT_EQ(ACRResultOK, Insert(3, 3));
  EXPECT_EQ(3, C.GetRecordCount());
  EXPECT_EQ(4, T->RowStore()->Capacity());
}

// ---- An index against its rows ---------------------------------------------------------------

// The check of an index against the table's rows (ACRCheckIndexAgainstRows) over the
// seeded table, in memory and temporary: every index of a sound table passes (also after deletes
// and updates leave holes in the rows, and, in memory, emptied); an entry changed to a key that is in order but
// not its row's, an entry gone, one for a row that is not there and a row named twice are each
// reported for that index alone. A key that differs from its row's only as the index does not
// compare (letter case in an index without case) is its row's.
TEST(ACRIndexAgainstRows, ReportsEntriesThatDisagreeWithTheRows) {
  for (const bool Temp : {false, true}) {
    const std::string Engine = Temp ? "TEMP " : "MEMORY ";
    const char *const Indexes[] = {"byn", "pk", "ut", "nm"};
    // The record number No's record id, its record and the index's key of that record.
    struct TEntry {
      TACRRecordID ID;
      std::vector<uint8_t> Record;
    };
    const auto entry = [](TKeyTable &K, int64_t No) {
      K.C.SetRecNo(No);
      EXPECT_EQ(grrOK, K.C.Navigate(grmCurrent));
      return TEntry{K.C.BufferRecordID(), K.C.RecordBuffer};
    };
    const auto index = [](TKeyTable &K, const std::string &Name) -> TACRBTreeIndex & {
      TACRBaseIndexManager &M = *K.Data().IndexManager();
      return *M.GetIndex(M.IndexDefs().FindIndexDef(Name)->ObjectID);
    };
    const auto keyOf = [](TACRBTreeIndex &X, const std::vector<uint8_t> &Record) {
      std::vector<uint8_t> Key(static_cast<size_t>(X.KeyRef().KeyLength));
      X.KeyRef().MakeKey(Record.data(), Key.data());
      return Key;
    };
    {
      SCOPED_TRACE(Engine + "sound");
      TKeyTable K(Temp);
      for (const char *Ix : Indexes) EXPECT_EQ(ACRCheckIndexAgainstRows(K.C, Ix), std::nullopt) << Ix;
      for (int64_t No : {900, 600, 300, 1}) {
        K.C.SetRecNo(No);
        ASSERT_EQ(grrOK, K.C.Navigate(grmCurrent));
        K.C.DeleteRecord();
      }
      K.Update(10, 77777, "moved", 3, 77777);
      for (const char *Ix : Indexes) EXPECT_EQ(ACRCheckIndexAgainstRows(K.C, Ix), std::nullopt) << Ix;
      EXPECT_THROW(ACRCheckIndexAgainstRows(K.C, "nosuch"), EACRException);
    }
    if (!Temp) {
      SCOPED_TRACE(Engine + "empty");
      TKeyTable K(Temp);
      K.C.Close();
      K.C.EmptyTable();
      K.C.Open(nullptr, nullptr, nullptr);
      for (const char *Ix : Indexes) EXPECT_EQ(ACRCheckIndexAgainstRows(K.C, Ix), std::nullopt) << Ix;
    }
    struct TDamage {
      const char *What;
      const char *Index;
      // Changes the index's entries of the table; the rows stay as they are.
      std::function<void(TKeyTable &, TACRBTreeIndex &)> Do;
      const char *Reported; // nullptr: the index is sound
    };
    const TDamage damages[] = {
        {"a text key changed, still in order", "ut",
         [&](TKeyTable &K, TACRBTreeIndex &X) {
           // "w600" stands between "w60" and "w601": "w600a" keeps the order.
           TEntry E = entry(K, 600);
           ASSERT_TRUE(X.DeleteKey(K.C.SessionID, keyOf(X, E.Record).data(), E.ID));
           K.C.SetFieldData(1, "w600a", E.Record.data());
           ASSERT_TRUE(X.InsertKey(K.C.SessionID, keyOf(X, E.Record).data(), E.ID));
         },
         "the index \"ut\" of %T holds a key that is not its row's"},
        {"a text key in other letter case", "ut",
         [&](TKeyTable &K, TACRBTreeIndex &X) {
           TEntry E = entry(K, 600);
           ASSERT_TRUE(X.DeleteKey(K.C.SessionID, keyOf(X, E.Record).data(), E.ID));
           K.C.SetFieldData(1, "W600", E.Record.data());
           ASSERT_TRUE(X.InsertKey(K.C.SessionID, keyOf(X, E.Record).data(), E.ID));
         },
         nullptr},
        {"two ids swapped", "pk",
         [&](TKeyTable &K, TACRBTreeIndex &X) {
           TEntry A = entry(K, 100), B = entry(K, 101);
           ASSERT_TRUE(X.DeleteKey(K.C.SessionID, keyOf(X, A.Record).data(), A.ID));
           ASSERT_TRUE(X.DeleteKey(K.C.SessionID, keyOf(X, B.Record).data(), B.ID));
           ASSERT_TRUE(X.InsertKey(K.C.SessionID, keyOf(X, A.Record).data(), B.ID));
           ASSERT_TRUE(X.InsertKey(K.C.SessionID, keyOf(X, B.Record).data(), A.ID));
         },
         "the index \"pk\" of %T holds a key that is not its row's"},
        {"an entry gone", "byn",
         [&](TKeyTable &K, TACRBTreeIndex &X) {
           TEntry E = entry(K, 700);
           ASSERT_TRUE(X.DeleteKey(K.C.SessionID, keyOf(X, E.Record).data(), E.ID));
         },
         "the index \"byn\" of %T holds 1199 entries for 1200 rows"},
        {"an entry for a row that is not there", "nm",
         [&](TKeyTable &K, TACRBTreeIndex &X) {
           TEntry E = entry(K, 700);
           E.ID.PageNo += 100000;
           const int32_t M = 999999;
           K.C.SetFieldData(3, &M, E.Record.data());
           ASSERT_TRUE(X.InsertKey(K.C.SessionID, keyOf(X, E.Record).data(), E.ID));
         },
         "the index \"nm\" of %T names a row that is not there"},
        {"a row named twice", "byn",
         [&](TKeyTable &K, TACRBTreeIndex &X) {
           TEntry E = entry(K, 700);
           ASSERT_TRUE(X.InsertKey(K.C.SessionID, keyOf(X, E.Record).data(), E.ID));
         },
         "the index \"byn\" of %T names a row twice"},
    };
    for (const TDamage &D : damages) {
      SCOPED_TRACE(Engine + D.What);
      TKeyTable K(Temp);
      TACRBTreeIndex &X = index(K, D.Index);
      D.Do(K, X);
      X.CheckIntegrity(K.C.SessionID);
      for (const char *Ix : Indexes) {
        std::optional<std::string> Expected;
        if (D.Reported && Ix == std::string(D.Index)) {
          Expected = D.Reported;
          Expected->replace(Expected->find("%T"), 2, K.C.TableName);
        }
        EXPECT_EQ(ACRCheckIndexAgainstRows(K.C, Ix), Expected) << Ix;
      }
    }
  }
}

} // namespace
