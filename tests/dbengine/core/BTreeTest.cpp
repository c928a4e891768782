// Tests of the B-tree indexes: key layout and order, key paths, and inserts, deletes, seeks and
// scans checked against a multimap under random changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "dbengine/core/storage/ACRBTree.h"
#include "dbengine/core/values/ACRCollation.h"
#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/base/ACRMemory.h"
#include "tests/dbengine/core/EngineTestSupport.h"

namespace {

using K = TACRScanConditionKind;
// The kinds that compare keys, each seek tested with every one of them.
constexpr K KeyKinds[] = {K::Equal, K::Less, K::Greater, K::LessEqual, K::GreaterEqual};

// A key condition of a scan; Key must outlive it.
TACRScanSearchCondition KeyCondition(K Kind, const std::vector<uint8_t> &Key) {
  TACRScanSearchCondition C;
  C.Kind = Kind;
  C.KeyBuffer = Key.data();
  return C;
}

// Rows in memory, read in row order; the table side an index needs.
class TFakeTable : public TACRTableDataIntf, public TACRBaseRecordManager {
public:
  TFakeTable() { Fields.FormatVersion = 4.0; }
  void AddField(const std::string &Name, TACRAdvFieldType Type, int32_t Size) {
    TACRFieldDef *F = Fields.AddFieldDef();
    F->Name = Name;
    F->SetFieldType(Type, Size);
    Fields.CalculateRecordLayout();
  }
  int32_t RecordSize() const { return Fields.RecordMemorySize(); }
  std::vector<uint8_t> NewRecord() const { return std::vector<uint8_t>(static_cast<size_t>(RecordSize()), 0); }

  TACRFieldDefs *GetFieldDefs() override { return &Fields; }
  TACRBaseRecordManager *GetRecordManager() override { return this; }
  TACRPageManager *GetIndexPageManager(bool) override { return &Pages; }
  bool IsPageCommitted(int32_t, int32_t) override { return true; }
  bool IsInMemory() const override { return true; }
  bool IsTemporary() const override { return false; }

  void GetRecord(TACRGetRecordRequest &R) override {
    if (Rows.empty()) {
      R.GetRecordResult = grrEOF;
      return;
    }
    auto It = Rows.end();
    if (R.GoFirst) It = R.GetRecordMode == grmNext ? Rows.begin() : Rows.end();
    else if (R.GetRecordMode == grmCurrent) It = Rows.find(R.RecordID.PageNo);
    else if (R.GetRecordMode == grmNext) {
      It = Rows.upper_bound(R.RecordID.PageNo);
    }
    if (It == Rows.end()) {
      R.GetRecordResult = R.GetRecordMode == grmCurrent ? grrNotFound : grrEOF;
      return;
    }
    R.RecordID = {It->first, 0};
    if (R.RecordBuffer) std::memcpy(R.RecordBuffer, It->second.data(), It->second.size());
    R.GetRecordResult = grrOK;
  }
  int32_t GetRecordSize() const override { return RecordSize(); }
  int64_t GetRecordCount() const override { return static_cast<int64_t>(Rows.size()); }

  TACRFieldDefs Fields;
  TACRMemoryPageManager Pages;
  std::map<int32_t, std::vector<uint8_t>> Rows;
};

struct TFakeCursor : TACRCursorIntf {
  int32_t Session = 1;
  TACRRecordID ID;
  const uint8_t *Record = nullptr;
  const uint8_t *Old = nullptr;
  int32_t GetSessionID() const override { return Session; }
  TACRRecordID GetCurrentRecordID() const override { return ID; }
  const uint8_t *GetRecordBuffer() const override { return Record; }
  const uint8_t *GetOldRecordBuffer() const override { return Old; }
};

void SetInt32(TFakeTable &T, std::vector<uint8_t> &R, int32_t Field, int32_t V) {
  ACRStore<int32_t>(R.data() + T.Fields.GetFieldDef(Field)->MemoryOffset, V);
  SetBit(0, Field, R.data());
}
void SetInt16(TFakeTable &T, std::vector<uint8_t> &R, int32_t Field, int16_t V) {
  ACRStore<int16_t>(R.data() + T.Fields.GetFieldDef(Field)->MemoryOffset, V);
  SetBit(0, Field, R.data());
}
void SetText(TFakeTable &T, std::vector<uint8_t> &R, int32_t Field, const std::string &V) {
  const TACRFieldDef &F = *T.Fields.GetFieldDef(Field);
  std::memset(R.data() + F.MemoryOffset, 0, static_cast<size_t>(F.MemorySize));
  std::memcpy(R.data() + F.MemoryOffset, V.data(), std::min<size_t>(V.size(), static_cast<size_t>(F.MemorySize - 1)));
  SetBit(0, Field, R.data());
}
void SetNull(std::vector<uint8_t> &R, int32_t Field) { SetBit(1, Field, R.data()); }

// One index over a fake table, with helpers that drive it the way the table data does.
struct TIndexFixture {
  TFakeTable Table;
  TACRIndexDef Def;
  std::unique_ptr<TACRBTreeIndex> Index;
  TFakeCursor Cursor;

  void AddIndexColumn(const std::string &Name, bool Desc, bool CI) {
    Def.SetColumnCount(Def.GetColumnCount() + 1);
    TACRIndexColumn *C = Def.GetColumn(Def.GetColumnCount() - 1);
    C->Name = Name;
    C->Descending = Desc;
    C->CaseInsensitive = CI;
  }
  void Create() {
    Index = std::make_unique<TACRBTreeIndex>(&Table);
    Index->CreateIndex(Cursor, Def);
    Commit();
  }
  void Commit() { Table.Pages.CommitSession(Cursor.Session); }
  void Insert(int32_t Row, const std::vector<uint8_t> &Rec) {
    Table.Rows[Row] = Rec;
    Cursor.ID = {Row, 0};
    Cursor.Record = Table.Rows[Row].data();
    Index->InsertRecord(Cursor);
  }
  void Delete(int32_t Row) {
    Cursor.ID = {Row, 0};
    Cursor.Record = Table.Rows[Row].data();
    Index->DeleteRecord(Cursor);
    Table.Rows.erase(Row);
  }
  void Update(int32_t Row, const std::vector<uint8_t> &Rec) {
    std::vector<uint8_t> Old = Table.Rows[Row];
    Table.Rows[Row] = Rec;
    Cursor.ID = {Row, 0};
    Cursor.Old = Old.data();
    Cursor.Record = Table.Rows[Row].data();
    Index->UpdateRecord(Cursor);
  }
  std::vector<uint8_t> Key(const std::vector<uint8_t> &Rec) {
    std::vector<uint8_t> K(static_cast<size_t>(Index->KeyRef().KeyLength));
    Index->KeyRef().MakeKey(Rec.data(), K.data());
    return K;
  }
  // Record ids in index order, walked leaf by leaf with NextAtPath.
  std::vector<int32_t> Scan(bool Forward = true) {
    std::vector<int32_t> R;
    TACRKeyPath P;
    if (!(Forward ? Index->GotoFirst(1, P) : Index->GotoLast(1, P))) return R;
    do R.push_back(Index->GetRecordIDAtPath(1, P).PageNo);
    while (Forward ? Index->NextAtPath(1, P) : Index->PriorAtPath(1, P));
    return R;
  }
  int32_t Depth() {
    TACRKeyPath P;
    Index->GotoFirst(1, P);
    return P.Depth;
  }
};

// -------- keys and paths --------

TEST(ACRBTreeKeyRef, KeyLayoutAndOrderOfNullDescendingAndCaseInsensitiveColumns) {
  SetACRCollationLocale("");
  TIndexFixture F;
  F.Table.AddField("N", aftInteger, 0);
  F.Table.AddField("S", aftVarchar, 5);
  F.AddIndexColumn("n", true, false);
  F.AddIndexColumn("S", false, true);
  TACRBTreeKeyRef R;
  R.Setup(F.Def, &F.Table);
  ASSERT_EQ(R.GetColumnCount(), 2);
  EXPECT_EQ(R.KeyLength, 5 + 7);
  EXPECT_EQ(R.Columns[1].KeyOffset, 5);
  EXPECT_EQ(R.Columns[1].RecordOffset, 1 + 4);

  auto Rec = [&](int32_t N, const char *S) {
    auto V = F.Table.NewRecord();
    if (N < 0) SetNull(V, 0);
    else SetInt32(F.Table, V, 0, N);
    SetText(F.Table, V, 1, S);
    std::vector<uint8_t> K(static_cast<size_t>(R.KeyLength));
    R.MakeKey(V.data(), K.data());
    return K;
  };
  const auto Null = Rec(-1, "x");
  EXPECT_EQ(Null[0], 1);
  EXPECT_EQ(ACRLoad<int32_t>(Null.data() + 1), 0); // a NULL part keeps zero bytes
  struct Case {
    std::vector<uint8_t> A, B;
    int Expected;
  } Cases[] = {
      {Rec(-1, "a"), Rec(0, "a"), 1}, // descending column: NULL first, then negated => after
      {Rec(2, "a"), Rec(1, "a"), -1}, // descending: 2 before 1
      {Rec(1, "abc"), Rec(1, "ABC"), 0}, {Rec(1, "abc"), Rec(1, "abd"), -1}, {Rec(-1, "a"), Rec(-1, "A"), 0},
  };
  for (const auto &C : Cases) EXPECT_EQ(R.CompareKeys(C.A.data(), C.B.data()), C.Expected);
  R.ComparedColumnCount = 1;
  EXPECT_EQ(R.CompareKeys(Rec(1, "abc").data(), Rec(1, "zzz").data()), 0);

  TACRIndexDef Bad;
  Bad.SetColumnCount(1);
  Bad.GetColumn(0)->Name = "missing";
  EXPECT_EQ(CodeOf([&] { R.Setup(Bad, &F.Table); }), 20043);
  EXPECT_EQ(CodeOf([&] { R.Setup(Bad, static_cast<const TACRFieldDefs *>(nullptr)); }), 20045);
  EXPECT_EQ(CodeOf([&] { R.Setup(Bad, static_cast<TACRTableDataIntf *>(nullptr)); }), 20044);
}

TEST(ACRKeyPath, ComparisonFractionAndDepthLimit) {
  TACRKeyPath A, B;
  A.Push(7, 1, 3);
  A.Push(9, 4, 10);
  B.Push(7, 2, 3);
  B.Push(11, 0, 10);
  EXPECT_EQ(TACRKeyPath::ComparePaths(A, B), -1);
  EXPECT_EQ(TACRKeyPath::ComparePaths(B, A), 1);
  EXPECT_EQ(TACRKeyPath::ComparePaths(A, A), 0);
  TACRKeyPath C;
  C.Push(8, 1, 3);
  C.Push(9, 4, 10);
  EXPECT_EQ(CodeOf([&] { TACRKeyPath::ComparePaths(A, C); }), 20052);
  C.Pop();
  EXPECT_EQ(CodeOf([&] { TACRKeyPath::ComparePaths(A, C); }), 20051);
  EXPECT_TRUE(A.ContainsPage(9));
  EXPECT_FALSE(A.ContainsPage(11));
  // (4 + 1 x 10) / 30
  EXPECT_NEAR(static_cast<double>(A.GetFraction()), 14.0 / 30.0, 1e-12);
  TACRKeyPath One;
  One.Push(0, 5, 10);
  EXPECT_DOUBLE_EQ(static_cast<double>(One.GetFraction()), 0.5);
  TACRKeyPath Deep;
  for (int I = 0; I < TACRKeyPath::MaxLevels; ++I) Deep.Push(I, 0, 1);
  EXPECT_THROW(Deep.Push(99, 0, 1), ERangeError);
}

// -------- the model-based test --------

struct TModelConfig {
  const char *Name;
  int32_t PadSize; // a wide Char column in the key forces deep trees
  uint32_t Seed;
  // The tree starts from this many rows loaded in key order (LoadSortedEntries), then changes.
  int32_t LoadedRows = 0;
};
void PrintTo(const TModelConfig &C, std::ostream *Os) {
  *Os << C.Name << " (pad " << C.PadSize << ", seed " << C.Seed << ")";
}

class ACRBTreeModel : public ::testing::TestWithParam<TModelConfig> {};

// Keys of (A int32 nullable ascending, B varchar case-insensitive, C int16 descending[, pad]).
TEST_P(ACRBTreeModel, AgreesWithMultimapUnderRandomChanges) {
  SetACRCollationLocale("");
  const TModelConfig Cfg = GetParam();
  TIndexFixture F;
  F.Table.AddField("A", aftInteger, 0);
  F.Table.AddField("B", aftVarchar, 6);
  F.Table.AddField("C", aftSmallInt, 0);
  F.AddIndexColumn("A", false, false);
  F.AddIndexColumn("B", false, true);
  F.AddIndexColumn("C", true, false);
  if (Cfg.PadSize > 0) {
    F.Table.AddField("P", aftChar, Cfg.PadSize);
    F.AddIndexColumn("P", false, false);
  }
  F.Create();
  const int32_t RootNo = F.Index->RootPageNo();
  ASSERT_GE(RootNo, 0);

  std::mt19937 Rng(Cfg.Seed);
  const char *Texts[] = {"", "a", "A", "ab", "aB", "b", "B", "ba", "zz"};
  auto RandomRecord = [&] {
    auto R = F.Table.NewRecord();
    if (Rng() % 6 == 0) SetNull(R, 0);
    else SetInt32(F.Table, R, 0, static_cast<int32_t>(Rng() % 7) - 2);
    if (Rng() % 9 == 0) SetNull(R, 1);
    else SetText(F.Table, R, 1, Texts[Rng() % 9]);
    SetInt16(F.Table, R, 2, static_cast<int16_t>(Rng() % 4));
    if (Cfg.PadSize > 0) SetText(F.Table, R, 3, Rng() % 2 ? "pad" : "Pad");
    return R;
  };

  // The model: the record ids ordered by the index's key comparison.
  const TACRBTreeKeyRef &KR = F.Index->KeyRef();
  auto Less = [&KR](const std::vector<uint8_t> &A, const std::vector<uint8_t> &B) {
    return KR.CompareKeys(A.data(), B.data()) < 0;
  };
  std::multimap<std::vector<uint8_t>, int32_t, decltype(Less)> Model(Less);
  auto EraseFromModel = [&](int32_t Row, const std::vector<uint8_t> &Key) {
    auto [Lo, Hi] = Model.equal_range(Key);
    for (auto It = Lo; It != Hi; ++It)
      if (It->second == Row) {
        Model.erase(It);
        return;
      }
    FAIL() << "row missing from the model";
  };

  int32_t NextRow = 0;
  int32_t MaxDepth = 0;
  if (Cfg.LoadedRows > 0) {
    // Rows in key order, equal keys by row; the load writes exactly that order, which a scan
    // then gives back.
    for (; NextRow < Cfg.LoadedRows; ++NextRow) {
      F.Table.Rows[NextRow] = RandomRecord();
      Model.emplace(F.Key(F.Table.Rows[NextRow]), NextRow);
    }
    std::vector<std::pair<std::vector<uint8_t>, int32_t>> Sorted(Model.begin(), Model.end());
    std::stable_sort(Sorted.begin(), Sorted.end(), [&](const auto &A, const auto &B) {
      const int C = KR.CompareKeys(A.first.data(), B.first.data());
      return C != 0 ? C < 0 : A.second < B.second;
    });
    const uint64_t Before = ACRBTreeEntriesWritten();
    F.Index->LoadSortedEntries(1, static_cast<int64_t>(Sorted.size()), [&](int64_t I, TACRRecordID &ID) {
      ID = {Sorted[static_cast<size_t>(I)].second, 0};
      return Sorted[static_cast<size_t>(I)].first.data();
    });
    F.Commit();
    // Each entry is written once on its leaf; the levels above add far fewer.
    EXPECT_GE(ACRBTreeEntriesWritten() - Before, Sorted.size());
    EXPECT_LE(ACRBTreeEntriesWritten() - Before, 2 * Sorted.size());
    ASSERT_NO_THROW(F.Index->CheckIntegrity(1));
    ASSERT_EQ(F.Index->RootPageNo(), RootNo);
    std::vector<int32_t> Order;
    for (const auto &E : Sorted) Order.push_back(E.second);
    ASSERT_EQ(F.Scan(true), Order);
    std::reverse(Order.begin(), Order.end());
    ASSERT_EQ(F.Scan(false), Order);
    // A tree that holds entries takes no load.
    EXPECT_EQ(CodeOf([&] { F.Index->LoadSortedEntries(1, 0, nullptr); }), 20020);
    F.Commit();
  }
  for (int Batch = 0; Batch < 12; ++Batch) {
    // Grow in the first batches, then shrink, so that splits and merges both happen.
    const int InsertWeight = Batch < 7 ? 6 : 1;
    for (int Op = 0; Op < 250; ++Op) {
      const uint32_t Choice = Rng() % (InsertWeight + 3);
      if (Choice < static_cast<uint32_t>(InsertWeight) || F.Table.Rows.empty()) {
        auto R = RandomRecord();
        const int32_t Row = NextRow++;
        F.Insert(Row, R);
        Model.emplace(F.Key(R), Row);
      } else {
        auto It = F.Table.Rows.begin();
        std::advance(It, Rng() % F.Table.Rows.size());
        const int32_t Row = It->first;
        const auto OldKey = F.Key(It->second);
        if (Choice == static_cast<uint32_t>(InsertWeight)) {
          auto R = RandomRecord();
          F.Update(Row, R);
          // An update that keeps an equal key leaves the entry as it was.
          if (KR.CompareKeys(OldKey.data(), F.Key(R).data()) != 0) {
            EraseFromModel(Row, OldKey);
            Model.emplace(F.Key(R), Row);
          } else {
            F.Table.Rows[Row] = It->second;
          }
        } else {
          EraseFromModel(Row, OldKey);
          F.Delete(Row);
        }
      }
    }
    F.Commit();
    ASSERT_NO_THROW(F.Index->CheckIntegrity(1)) << "batch " << Batch;
    ASSERT_EQ(F.Index->RootPageNo(), RootNo);
    MaxDepth = std::max(MaxDepth, F.Depth());

    // Full scans: index order agrees with the model, each row has its model key.
    const std::vector<int32_t> Fwd = F.Scan(true);
    std::vector<int32_t> Bwd = F.Scan(false);
    std::reverse(Bwd.begin(), Bwd.end());
    ASSERT_EQ(Fwd, Bwd);
    ASSERT_EQ(Fwd.size(), Model.size());
    std::vector<std::vector<uint8_t>> Keys;
    for (int32_t Row : Fwd) Keys.push_back(F.Key(F.Table.Rows.at(Row)));
    auto ModelIt = Model.begin();
    std::map<int32_t, std::vector<uint8_t>> ModelKeys;
    for (auto &[K, Row] : Model) ModelKeys[Row] = K;
    for (size_t I = 0; I < Fwd.size(); ++I, ++ModelIt) {
      ASSERT_EQ(KR.CompareKeys(Keys[I].data(), ModelIt->first.data()), 0) << "position " << I;
      ASSERT_TRUE(ModelKeys.count(Fwd[I]));
      ASSERT_EQ(KR.CompareKeys(Keys[I].data(), ModelKeys[Fwd[I]].data()), 0);
    }

    // Seeks of every kind in both directions land on the first / last matching entry.
    const auto Holds = [&](const std::vector<uint8_t> &Entry, K Kind, const std::vector<uint8_t> &Probe) {
      const int C = KR.CompareKeys(Entry.data(), Probe.data());
      switch (Kind) {
      case K::Equal: return C == 0;
      case K::Less: return C < 0;
      case K::Greater: return C > 0;
      case K::LessEqual: return C <= 0;
      default: return C >= 0;
      }
    };
    for (int Probe = 0; Probe < 12; ++Probe) {
      const auto PK = Probe % 3 == 0 && !Keys.empty() ? Keys[Rng() % Keys.size()] : F.Key(RandomRecord());
      for (const K Kind : KeyKinds)
        for (bool Forward : {true, false}) {
          int64_t Expected = -1;
          for (size_t I = 0; I < Keys.size(); ++I)
            if (Holds(Keys[I], Kind, PK) && (Expected < 0 || !Forward)) Expected = static_cast<int64_t>(I);
          TACRKeyPath P;
          const bool Found = F.Index->Seek(1, Forward, Kind, PK.data(), 0, P);
          ASSERT_EQ(Found, Expected >= 0) << "kind " << int(Kind) << " forward " << Forward;
          if (Found) {
            ASSERT_EQ(F.Index->GetRecordIDAtPath(1, P).PageNo, Fwd[static_cast<size_t>(Expected)]);
          }
          // The seek that hands over its entry lands on the same one and gives what the entry
          // holds.
          TACRKeyPath Q;
          std::vector<uint8_t> EntryKey(PK.size(), 0xAB), AtPath(PK.size());
          TACRRecordID ID{-7, 0};
          ASSERT_EQ(Found, F.Index->SeekEntry(1, Forward, Kind, PK.data(), 0, Q, EntryKey.data(), ID));
          if (Found) {
            ASSERT_EQ(0, TACRKeyPath::ComparePaths(P, Q));
            ASSERT_EQ(F.Index->GetEntryAtPath(1, Q, AtPath.data()), ID);
            ASSERT_EQ(AtPath, EntryKey);
            ASSERT_EQ(ID.PageNo, Fwd[static_cast<size_t>(Expected)]);
          }
        }
      // A range scan from >= low to <= high, forward and backward, and its estimate.
      auto HK = F.Key(RandomRecord());
      auto LK = PK;
      if (KR.CompareKeys(LK.data(), HK.data()) > 0) std::swap(LK, HK);
      const TACRScanSearchCondition Low = KeyCondition(K::GreaterEqual, LK), High = KeyCondition(K::LessEqual, HK);
      std::vector<int32_t> Expected;
      for (size_t I = 0; I < Keys.size(); ++I)
        if (Holds(Keys[I], K::GreaterEqual, LK) && Holds(Keys[I], K::LessEqual, HK)) Expected.push_back(Fwd[I]);
      for (bool Forward : {true, false}) {
        auto State = F.Index->NewScanState();
        std::vector<int32_t> Got;
        TACRRecordID ID;
        bool First = true;
        while (F.Index->ScanNext(1, First, State.get(), ID, nullptr, Forward ? &High : &Low, Forward ? &Low : &High,
                                 Forward)) {
          Got.push_back(ID.PageNo);
          First = false;
        }
        if (!Forward) std::reverse(Got.begin(), Got.end());
        ASSERT_EQ(Got, Expected) << "forward " << Forward;
      }
      const int64_t Total = static_cast<int64_t>(Keys.size());
      const int64_t Est = F.Index->EstimateRangeCount(1, &Low, &High, Total);
      EXPECT_GE(Est, 0);
      EXPECT_LE(Est, Total);
    }

    // Record numbers both ways.
    for (int I = 0; I < 10 && !Fwd.empty(); ++I) {
      const size_t Pos = Rng() % Fwd.size();
      const int32_t Row = Fwd[Pos];
      ASSERT_EQ(F.Index->GetRecNo(1, {Row, 0}, nullptr, F.Table.Rows.at(Row).data()), static_cast<int64_t>(Pos) + 1);
      TACRRecordID ID;
      F.Index->GetRecordIDByRecNo(1, nullptr, ID, static_cast<int64_t>(Pos) + 1);
      ASSERT_EQ(ID.PageNo, Row);
    }
    if (!Fwd.empty()) {
      TACRRecordID ID;
      EXPECT_EQ(CodeOf([&] { F.Index->GetRecordIDByRecNo(1, nullptr, ID, static_cast<int64_t>(Fwd.size()) + 1); }),
                20075);
    }
  }
  if (Cfg.PadSize > 0) {
    EXPECT_GE(MaxDepth, 3);
  }
  // Freeing the tree gives every page back.
  F.Index->FreeIndex(1);
  F.Commit();
  EXPECT_EQ(F.Table.Pages.GetAllocatedPageCount(), 0);
  EXPECT_NO_THROW(F.Table.Pages.CheckReleased());
}

INSTANTIATE_TEST_SUITE_P(Configs, ACRBTreeModel,
                         ::testing::Values(TModelConfig{"narrow", 0, 17}, TModelConfig{"wide", 600, 5},
                                           TModelConfig{"widest", 1000, 23}, TModelConfig{"narrow_loaded", 0, 29, 900},
                                           TModelConfig{"wide_loaded", 600, 31, 150},
                                           TModelConfig{"widest_loaded", 1000, 37, 400}),
                         [](const auto &I) { return std::string(I.param.Name); });

// -------- structure, navigation, edge cases --------

struct TIntIndex : TIndexFixture {
  explicit TIntIndex(int32_t PadSize = 0, bool Unique = false) {
    Table.AddField("K", aftInteger, 0);
    AddIndexColumn("K", false, false);
    if (PadSize > 0) {
      Table.AddField("P", aftChar, PadSize);
      AddIndexColumn("P", false, false);
    }
    Def.Unique = Unique;
  }
  std::vector<uint8_t> Rec(int32_t K) {
    auto R = Table.NewRecord();
    SetInt32(Table, R, 0, K);
    return R;
  }
};

TEST(ACRBTreeIndex, RootStaysThroughSplitsAndMergesAndDuplicatesAcrossLeaves) {
  TIntIndex F(1000); // 4 entries per leaf
  F.Create();
  const int32_t Root = F.Index->RootPageNo();
  EXPECT_EQ(F.Depth(), 1);
  // 60 equal keys spread over many leaves, then delete them one record at a time.
  for (int32_t Row = 0; Row < 60; ++Row) F.Insert(Row, F.Rec(5));
  F.Commit();
  EXPECT_GE(F.Depth(), 3);
  EXPECT_EQ(F.Index->RootPageNo(), Root);
  F.Index->CheckIntegrity(1);
  std::mt19937 Rng(3);
  std::vector<int32_t> Rows(60);
  for (int32_t I = 0; I < 60; ++I) Rows[static_cast<size_t>(I)] = I;
  std::shuffle(Rows.begin(), Rows.end(), Rng);
  for (size_t I = 0; I < Rows.size(); ++I) {
    F.Delete(Rows[I]);
    F.Commit();
    F.Index->CheckIntegrity(1);
    auto Left = F.Scan();
    ASSERT_EQ(Left.size(), Rows.size() - I - 1);
    ASSERT_EQ(std::count(Left.begin(), Left.end(), Rows[I]), 0);
  }
  EXPECT_EQ(F.Index->RootPageNo(), Root);
  EXPECT_TRUE(F.Scan().empty());
  // The index still takes entries after it was emptied.
  F.Insert(100, F.Rec(1));
  EXPECT_EQ(F.Scan(), std::vector<int32_t>{100});
  EXPECT_EQ(CodeOf([&] {
              F.Cursor.ID = {999, 0};
              auto R = F.Rec(1);
              F.Cursor.Record = R.data();
              F.Index->DeleteRecord(F.Cursor);
            }),
            20027);
}

// -------- many records of one key --------

// The rows of key 5 (with rows of keys 4 and 6 around them) in index order, from a scan.
std::vector<int32_t> RowsOfKey(TIntIndex &F, int32_t Key) {
  std::vector<int32_t> R;
  for (int32_t Row : F.Scan())
    if (ACRLoad<int32_t>(F.Table.Rows[Row].data() + F.Table.Fields.GetFieldDef(0)->MemoryOffset) == Key)
      R.push_back(Row);
  return R;
}

// Every row is found once through its key, at the place a scan shows it.
void ExpectEveryRowFoundOnce(TIntIndex &F) {
  const std::vector<int32_t> Order = F.Scan();
  ASSERT_EQ(Order.size(), F.Table.Rows.size());
  for (const auto &[Row, Rec] : F.Table.Rows) {
    TACRKeyPath P;
    ASSERT_TRUE(F.Index->FindRecordEntry(1, {Row, 0}, P, Rec.data())) << "row " << Row;
    ASSERT_EQ(F.Index->GetRecordIDAtPath(1, P).PageNo, Row);
  }
}

TEST(ACRBTreeEqualKeys, EqualKeysSpanningLeavesStandInRecordOrderAndGoOneByOne) {
  // Records of one key put in rising, falling and shuffled record order, beside a few of the keys
  // around them; each is then deleted alone, in shuffled order.
  struct Case {
    const char *Name;
    int Order; // 0 rising, 1 falling, 2 shuffled
  } Cases[] = {{"rising", 0}, {"falling", 1}, {"shuffled", 2}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    TIntIndex F(40); // about 75 entries a leaf
    F.Create();
    std::vector<int32_t> Rows(600);
    for (int32_t I = 0; I < 600; ++I) Rows[static_cast<size_t>(I)] = 10 + I;
    std::mt19937 Rng(7);
    if (C.Order == 1) std::reverse(Rows.begin(), Rows.end());
    if (C.Order == 2) std::shuffle(Rows.begin(), Rows.end(), Rng);
    for (int32_t Row = 0; Row < 10; ++Row) F.Insert(Row, F.Rec(Row < 5 ? 4 : 6));
    for (int32_t Row : Rows) F.Insert(Row, F.Rec(5));
    F.Commit();
    ASSERT_GE(F.Depth(), 2);
    F.Index->CheckIntegrity(1);
    std::vector<int32_t> Left = Rows;
    std::sort(Left.begin(), Left.end());
    EXPECT_EQ(RowsOfKey(F, 5), Left);
    ExpectEveryRowFoundOnce(F);
    std::shuffle(Rows.begin(), Rows.end(), Rng);
    for (size_t I = 0; I < Rows.size(); ++I) {
      F.Delete(Rows[I]);
      Left.erase(std::find(Left.begin(), Left.end(), Rows[I]));
      if (I % 50 != 0 && I + 1 != Rows.size()) continue;
      F.Commit();
      F.Index->CheckIntegrity(1);
      ASSERT_EQ(RowsOfKey(F, 5), Left);
      ExpectEveryRowFoundOnce(F);
    }
    EXPECT_EQ(F.Scan().size(), 10u);
  }
}

TEST(ACRBTreeEqualKeys, DeletingAndMovingOneOfManyEqualKeysGrowsWithTheLogOfTheirCount) {
  // Node pages read to delete every record of one key one at a time (shuffled), and to move every
  // record of that key to other keys: for N records and for 4N. Descents of log N pages (each
  // node's choice among equal separators a halving search) read about 6.5 times as many for 4N; a
  // walk over the key's leaves about 13 to 16 times as many.
  const auto PagesRead = [](int32_t N, bool Move) {
    TIntIndex F(40);
    F.Create();
    for (int32_t Row = 0; Row < N; ++Row) F.Insert(Row, F.Rec(5));
    F.Commit();
    std::vector<int32_t> Rows(static_cast<size_t>(N));
    for (int32_t I = 0; I < N; ++I) Rows[static_cast<size_t>(I)] = I;
    std::shuffle(Rows.begin(), Rows.end(), std::mt19937(5));
    const uint64_t Before = ACRBTreePagesRead();
    for (size_t I = 0; I < Rows.size(); ++I) {
      if (Move) F.Update(Rows[I], F.Rec(I % 2 ? 7 : 3));
      else F.Delete(Rows[I]);
      if (I % 100 == 0) F.Commit();
    }
    F.Commit();
    const uint64_t Read = ACRBTreePagesRead() - Before;
    F.Index->CheckIntegrity(1);
    EXPECT_EQ(F.Scan().size(), Move ? static_cast<size_t>(N) : 0u);
    return Read;
  };
  for (const bool Move : {false, true}) {
    SCOPED_TRACE(Move ? "moved to other keys" : "deleted");
    const uint64_t Small = PagesRead(2000, Move), Large = PagesRead(8000, Move);
    EXPECT_LE(Large, 8 * Small) << Small << " pages for 2000 records, " << Large << " for 8000";
  }
}

TEST(ACRBTreeEqualKeys, ARunOfWritesOnOneLeafFetchesThatLeafAlone) {
  // Records of one key (beside keys below and above it) added in rising record order, then deleted
  // rising and falling, then moved to the key below: each write lands where one of the two before
  // went, so the run reads about a page a write (a descent from the root reads the levels and, among equal keys, the
  // first entries of the children the key spans). The tree and the order stay those of the model throughout.
  TIntIndex F(40); // about 75 entries a leaf
  F.Create();
  for (int32_t Row = 0; Row < 10; ++Row) F.Insert(Row, F.Rec(Row < 5 ? 4 : 6));
  F.Commit();
  const auto Reads = [&](const auto &Run) {
    const uint64_t Before = ACRBTreePagesRead();
    Run();
    return ACRBTreePagesRead() - Before;
  };
  const int32_t N = 3000;
  const uint64_t Added = Reads([&] {
    for (int32_t Row = 10; Row < 10 + N; ++Row) F.Insert(Row, F.Rec(5));
  });
  F.Commit();
  ASSERT_GE(F.Depth(), 2);
  F.Index->CheckIntegrity(1);
  std::vector<int32_t> Left(static_cast<size_t>(N));
  std::iota(Left.begin(), Left.end(), 10);
  EXPECT_EQ(RowsOfKey(F, 5), Left);
  EXPECT_LE(Added, static_cast<uint64_t>(N) * 3 / 2) << "pages read by " << N << " inserts";
  // The first half deleted rising, the second falling.
  const uint64_t Deleted = Reads([&] {
    for (int32_t I = 0; I < N / 2; ++I) F.Delete(10 + I);
    for (int32_t I = N - 1; I >= N / 2; --I) F.Delete(10 + I);
  });
  F.Commit();
  F.Index->CheckIntegrity(1);
  EXPECT_TRUE(RowsOfKey(F, 5).empty());
  EXPECT_EQ(F.Scan().size(), 10u);
  EXPECT_LE(Deleted, static_cast<uint64_t>(N) * 2) << "pages read by " << N << " deletes";
  // Records moved one by one, rising, from that key to the one below: each leaves the front of
  // its key's entries and joins the end of the other key's, next to it (at a leaf's end once the
  // two keys meet there).
  for (int32_t Row = 10; Row < 10 + N; ++Row) F.Insert(Row, F.Rec(5));
  F.Commit();
  const uint64_t Moved = Reads([&] {
    for (int32_t Row = 10; Row < 10 + N; ++Row) F.Update(Row, F.Rec(4));
  });
  F.Commit();
  F.Index->CheckIntegrity(1);
  EXPECT_TRUE(RowsOfKey(F, 5).empty());
  std::vector<int32_t> Fours{0, 1, 2, 3, 4};
  for (int32_t Row = 10; Row < 10 + N; ++Row) Fours.push_back(Row);
  EXPECT_EQ(RowsOfKey(F, 4), Fours);
  EXPECT_LE(Moved, static_cast<uint64_t>(N) * 3) << "pages read by " << N << " moves";
  for (int32_t Row = 10; Row < 10 + N; ++Row) F.Delete(Row);
  // Writes by another way (a refusing insert's own descent here) and a write on another leaf
  // leave the next write to find its place from the root.
  for (int32_t Row = 500; Row < 520; ++Row) F.Insert(Row, F.Rec(5));
  F.Delete(3);
  F.Insert(3, F.Rec(4));
  for (int32_t Row = 520; Row < 540; ++Row) F.Insert(Row, F.Rec(5));
  F.Commit();
  F.Index->CheckIntegrity(1);
  Left.resize(40);
  std::iota(Left.begin(), Left.end(), 500);
  EXPECT_EQ(RowsOfKey(F, 5), Left);
  EXPECT_EQ(F.Scan().size(), 50u);
}

TEST(ACRBTreeEqualKeys, WritesOverFewKeysFetchAboutAPathEachAndGrowLinearly) {
  // Rows of few keys, each key's records in rising record order over many leaves: rows added
  // with the keys in turn (3 keys: the writes go to three leaves by turns), every row moved to
  // the next key in record order (10 keys: each leaves the front of its key's entries and joins
  // the other key's between its moved and unmoved rows), and every row deleted last first. Each
  // write fetches about the pages of one path from the root (a descent among equal keys compares
  // the first entries of the children they span, kept from the writes before), or a leaf alone
  // where an earlier write went; for 4N rows about 4 times the pages of N a level of the tree.
  // The tree and the order stay those of the model.
  struct Case {
    const char *Name;
    int32_t Keys;
    int Kind;        // 0 added by turns, 1 moved to the next key, 2 deleted last first
    double PerWrite; // pages a write, as levels of the tree
  } Cases[] = {{"added, 3 keys", 3, 0, 0.75},
               {"moved, 10 keys", 10, 1, 1.5},
               {"deleted, 10 keys", 10, 2, 1.25},
               // The moves go to some 11 leaves by turns, all kept: about a leaf a write.
               {"moved, 10 keys, a leaf a write", 10, 1, 0.7},
               // Over 100 keys the moves go to some 200 leaves by turns, and the deletes to 100,
               // all kept and found by a halving search among them: about a leaf a write.
               {"moved, 100 keys, a leaf a write", 100, 1, 0.6},
               {"deleted, 100 keys, a leaf a write", 100, 2, 0.6}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    // Pages read a write, per level of the tree.
    const auto Reads = [&](int32_t N) {
      TIntIndex F(40); // about 75 entries a leaf
      F.Create();
      const auto Key = [&](int32_t Row) { return Row % C.Keys; };
      const uint64_t Start = ACRBTreePagesRead();
      for (int32_t Row = 0; Row < N; ++Row) F.Insert(Row, F.Rec(Key(Row)));
      uint64_t Read = ACRBTreePagesRead() - Start;
      F.Commit();
      const int32_t Depth = F.Depth();
      if (C.Kind > 0) {
        const uint64_t Before = ACRBTreePagesRead();
        for (int32_t I = 0; I < N; ++I)
          if (C.Kind == 1) F.Update(I, F.Rec(Key(I) + 1));
          else F.Delete(N - 1 - I);
        Read = ACRBTreePagesRead() - Before;
        F.Commit();
      }
      F.Index->CheckIntegrity(1);
      if (C.Kind == 2) {
        EXPECT_TRUE(F.Scan().empty());
      } else {
        for (int32_t K = 0; K <= C.Keys; ++K) {
          std::vector<int32_t> Rows;
          for (int32_t Row = 0; Row < N; ++Row)
            if (Key(Row) + (C.Kind == 1 ? 1 : 0) == K) Rows.push_back(Row);
          EXPECT_EQ(RowsOfKey(F, K), Rows) << "key " << K;
        }
      }
      // A move is two writes.
      const double Writes = N * (C.Kind == 1 ? 2.0 : 1.0), PerLevel = static_cast<double>(Read) / Writes / Depth;
      EXPECT_LE(PerLevel, C.PerWrite) << Read << " pages for " << Writes << " writes, " << Depth << " levels";
      return PerLevel;
    };
    const double Small = Reads(3000), Large = Reads(12000);
    EXPECT_LE(Large, 1.15 * Small) << "a write a level: " << Small << " pages for 3000 rows, " << Large << " for 12000";
  }
}

TEST(ACRBTreeEqualKeys, DeletesOfConsecutiveKeysFetchTheirLeafAlone) {
  // A unique key of full leaves (as a sorted load leaves them), a block of consecutive keys
  // deleted one by one, last first and first first, from the middle and from the front: each
  // delete finds its entry in the leaf the one before went to, and where a leaf has grown too
  // empty to stand alone but neither neighbour can take its entries, the neighbours' entry counts
  // seen once spare fetching them again. About a page a delete (a descent, or a merge's
  // neighbours, now and then).
  struct Case {
    const char *Name;
    int32_t From, To; // the block, as eighths of the rows
    bool LastFirst;
  } Cases[] = {{"middle half, last first", 2, 6, true},
               {"middle half, first first", 2, 6, false},
               {"older half, last first", 0, 4, true}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    TIntIndex F;
    F.Index = std::make_unique<TACRBTreeIndex>(&F.Table);
    F.Index->CreateIndex(F.Cursor, F.Def);
    const int32_t N = 24000;
    for (int32_t Row = 0; Row < N; ++Row) F.Table.Rows[Row] = F.Rec(Row);
    std::vector<uint8_t> Key;
    F.Index->LoadSortedEntries(1, N, [&](int64_t I, TACRRecordID &ID) {
      ID = {static_cast<int32_t>(I), 0};
      Key = F.Key(F.Table.Rows[ID.PageNo]);
      return static_cast<const uint8_t *>(Key.data());
    });
    F.Commit();
    ASSERT_GE(F.Depth(), 2);
    const int32_t From = N / 8 * C.From, To = N / 8 * C.To;
    const uint64_t Before = ACRBTreePagesRead();
    for (int32_t I = 0; I < To - From; ++I) F.Delete(C.LastFirst ? To - 1 - I : From + I);
    const uint64_t Read = ACRBTreePagesRead() - Before;
    F.Commit();
    F.Index->CheckIntegrity(1);
    std::vector<int32_t> Left;
    for (int32_t Row = 0; Row < N; ++Row)
      if (Row < From || Row >= To) Left.push_back(Row);
    EXPECT_EQ(F.Scan(), Left);
    EXPECT_LE(Read, static_cast<uint64_t>(To - From) * 21 / 20) << Read << " pages for " << To - From << " deletes";
  }
}

TEST(ACRBTreeEqualKeys, TreesWhoseEqualKeysAreNotInRecordOrderAnswerAsBefore) {
  // A tree as an older writer may have left it: the records of one key in no order of their ids
  // (here falling and shuffled, over many leaves). Every row is found once through its key, the
  // check passes, and deletes, moves and new records of that key find their entries.
  for (const int Order : {1, 2}) {
    SCOPED_TRACE(Order == 1 ? "falling" : "shuffled");
    TIntIndex F(40);
    std::vector<int32_t> Rows(900);
    for (int32_t I = 0; I < 900; ++I) Rows[static_cast<size_t>(I)] = I;
    std::mt19937 Rng(11);
    if (Order == 1) std::reverse(Rows.begin(), Rows.end());
    else std::shuffle(Rows.begin(), Rows.end(), Rng);
    // Keys 4, 5 and 6: a third each, in key order; within a key the order above.
    std::vector<int32_t> Sorted;
    for (int32_t Key : {4, 5, 6})
      for (int32_t Row : Rows)
        if (Row % 3 == Key - 4) Sorted.push_back(Row);
    F.Index = std::make_unique<TACRBTreeIndex>(&F.Table);
    F.Index->CreateIndex(F.Cursor, F.Def); // no rows yet: their entries are loaded below
    for (int32_t Row : Rows) F.Table.Rows[Row] = F.Rec(4 + Row % 3);
    std::vector<uint8_t> Key;
    F.Index->LoadSortedEntries(1, static_cast<int64_t>(Sorted.size()), [&](int64_t I, TACRRecordID &ID) {
      ID = {Sorted[static_cast<size_t>(I)], 0};
      Key = F.Key(F.Table.Rows[ID.PageNo]);
      return static_cast<const uint8_t *>(Key.data());
    });
    F.Commit();
    ASSERT_GE(F.Depth(), 2);
    ASSERT_EQ(F.Scan(), Sorted);
    F.Index->CheckIntegrity(1);
    ExpectEveryRowFoundOnce(F);
    std::shuffle(Rows.begin(), Rows.end(), Rng);
    for (size_t I = 0; I < 300; ++I) F.Delete(Rows[I]);
    for (size_t I = 300; I < 450; ++I) F.Update(Rows[I], F.Rec(4 + (Rows[I] + 1) % 3));
    for (int32_t Row = 1000; Row < 1100; ++Row) F.Insert(Row, F.Rec(5));
    F.Commit();
    F.Index->CheckIntegrity(1);
    ExpectEveryRowFoundOnce(F);
    EXPECT_EQ(F.Scan().size(), 700u);
    for (const auto &[Row, Rec] : std::map<int32_t, std::vector<uint8_t>>(F.Table.Rows)) F.Delete(Row);
    F.Commit();
    EXPECT_TRUE(F.Scan().empty());
  }
}

TEST(ACRBTreeIndex, BuildsFromExistingRowsAndNavigatesLikeACursor) {
  TIntIndex F;
  for (int32_t Row = 0; Row < 500; ++Row) F.Table.Rows[Row] = F.Rec((Row * 37) % 500);
  F.Create();
  EXPECT_EQ(F.Def.IndexHandle, F.Index->RootPageNo());
  ASSERT_EQ(F.Scan().size(), 500u);

  auto Buf = F.Table.NewRecord();
  TACRGetRecordRequest R;
  R.SessionID = 1;
  R.RecordBuffer = Buf.data();
  R.GetRecordMode = grmCurrent;
  EXPECT_EQ(CodeOf([&] { F.Index->GetRecord(1, R); }), 20053);
  // First, then step to the end, past it, and back.
  R.GetRecordMode = grmNext;
  R.GoFirst = 1;
  int32_t Seen = 0, Prev = -1;
  for (;;) {
    F.Index->GetRecord(1, R);
    if (R.GetRecordResult != grrOK) break;
    const int32_t K = ACRLoad<int32_t>(Buf.data() + 1);
    EXPECT_GT(K, Prev);
    Prev = K;
    ++Seen;
  }
  EXPECT_EQ(Seen, 500);
  EXPECT_EQ(R.GetRecordResult, grrEOF);
  EXPECT_EQ(R.GoLast, 1);
  R.GetRecordMode = grmPrior;
  F.Index->GetRecord(1, R);
  ASSERT_EQ(R.GetRecordResult, grrOK);
  EXPECT_EQ(ACRLoad<int32_t>(Buf.data() + 1), 499);
  // The go-first and go-last flags put the index on the first and last entry whichever
  // way the step points.
  struct Flag {
    uint8_t First, Last, Mode;
    int32_t Key;
  };
  for (const Flag &C :
       {Flag{1, 0, grmPrior, 0}, Flag{1, 0, grmNext, 0}, Flag{0, 1, grmNext, 499}, Flag{0, 1, grmPrior, 499}}) {
    R.GoFirst = C.First;
    R.GoLast = C.Last;
    R.GetRecordMode = C.Mode;
    F.Index->GetRecord(1, R);
    ASSERT_EQ(R.GetRecordResult, grrOK) << int(C.First) << int(C.Mode);
    EXPECT_EQ(ACRLoad<int32_t>(Buf.data() + 1), C.Key);
    EXPECT_EQ(R.GoFirst + R.GoLast, 0);
  }
  // Stepping back from the first entry leaves the index before it.
  R.GetRecordMode = grmPrior;
  R.GoFirst = 1;
  F.Index->GetRecord(1, R);
  F.Index->GetRecord(1, R);
  EXPECT_EQ(R.GetRecordResult, grrBOF);
  EXPECT_EQ(R.GoFirst, 1);

  // A record number and back, with a record set filtering every other key.
  TACRRecordBitmap Set(&F.Table);
  for (int32_t Row = 0; Row < 500; ++Row)
    if (((Row * 37) % 500) % 2 == 0) Set.AddId({Row, 0});
  Set.SetActive(true);
  const int32_t Row = 1; // row 1 holds key 37
  EXPECT_EQ(F.Index->GetRecNo(1, {Row, 0}, nullptr, F.Table.Rows[Row].data()), 38);
  TACRRecordID ID;
  F.Index->GetRecordIDByRecNo(1, &Set, ID, 3); // keys 0, 2, 4 -> the row of key 4
  EXPECT_EQ((ID.PageNo * 37) % 500, 4);
  EXPECT_EQ(F.Index->GetRecNo(1, ID, &Set, F.Table.Rows[ID.PageNo].data()), 3);
}

TEST(ACRBTreeIndex, UniquenessEstimatesAndEmptyIndex) {
  TIntIndex F(0, true);
  F.Create();
  TACRRecordID ID;
  EXPECT_EQ(CodeOf([&] { F.Index->GetRecordIDByRecNo(1, nullptr, ID, 1); }), 20074);
  TACRScanSearchCondition Ge, Le;
  EXPECT_EQ(F.Index->EstimateRangeCount(1, &Ge, &Le, 10), 0);
  for (int32_t I = 0; I < 1000; ++I) F.Insert(I, F.Rec(I * 10));
  F.Commit();
  EXPECT_FALSE(F.Index->IsKeyFree(1, F.Rec(500).data()));
  EXPECT_TRUE(F.Index->IsKeyFree(1, F.Rec(505).data()));
  EXPECT_TRUE(F.Index->IsNewKeyFree(1, F.Rec(500).data(), F.Rec(500).data()));
  EXPECT_FALSE(F.Index->IsNewKeyFree(1, F.Rec(500).data(), F.Rec(510).data()));
  // A tenth of the values.
  auto LK = F.Key(F.Rec(3000)), HK = F.Key(F.Rec(3999));
  Ge.Kind = K::GreaterEqual;
  Ge.KeyBuffer = LK.data();
  Le.Kind = K::LessEqual;
  Le.KeyBuffer = HK.data();
  const int64_t E = F.Index->EstimateRangeCount(1, &Le, &Ge, 1000);
  EXPECT_NEAR(static_cast<double>(E), 100.0, 15.0);
  EXPECT_EQ(F.Index->ConditionDirection(K::Greater), -1);
  EXPECT_EQ(F.Index->ConditionDirection(K::LessEqual), 1);
  EXPECT_EQ(F.Index->ConditionDirection(K::Equal), 0);
  // Beyond both ends.
  auto Below = F.Key(F.Rec(-5)), Above = F.Key(F.Rec(20000));
  TACRKeyPath P;
  EXPECT_FALSE(F.Index->Seek(1, false, K::Less, Below.data(), 0, P));
  EXPECT_FALSE(F.Index->Seek(1, true, K::GreaterEqual, Above.data(), 0, P));
  // A range whose end lies below every key is empty, not an error.
  auto State = F.Index->NewScanState();
  TACRScanSearchCondition End;
  End.Kind = K::LessEqual;
  End.KeyBuffer = Below.data();
  Ge.KeyBuffer = Below.data();
  EXPECT_FALSE(F.Index->ScanNext(1, true, State.get(), ID, nullptr, &End, &Ge, true));
  EXPECT_EQ(CodeOf([&] { F.Index->ScanNext(1, true, nullptr, ID, nullptr, nullptr, nullptr, true); }), 20077);
}

TEST(ACRBTreeIndex, RangesHoldingNothingAndDamagedPageHeaders) {
  TIntIndex F;
  for (int32_t I = 0; I < 50; ++I) F.Table.Rows[I] = F.Rec(I);
  F.Create();
  // A range whose end lies below its start holds nothing, in either direction.
  auto LK = F.Key(F.Rec(20)), HK = F.Key(F.Rec(10));
  const TACRScanSearchCondition Lo = KeyCondition(K::GreaterEqual, LK), Hi = KeyCondition(K::LessEqual, HK);
  for (bool Forward : {true, false}) {
    auto State = F.Index->NewScanState();
    TACRRecordID ID;
    EXPECT_FALSE(
        F.Index->ScanNext(1, true, State.get(), ID, nullptr, Forward ? &Hi : &Lo, Forward ? &Lo : &Hi, Forward))
        << Forward;
  }
  // A page whose header does not describe this index is refused when it is fetched.
  TACRPage *Root = F.Table.Pages.GetPage(1, F.Index->RootPageNo());
  Root->GetData()[0] = 7;
  F.Table.Pages.ReleasePage(Root);
  TACRKeyPath P;
  EXPECT_EQ(CodeOf([&] { F.Index->Seek(1, true, K::GreaterEqual, LK.data(), 0, P); }), 20028);
}

TEST(ACRBTreeIndex, ScanContinuesFromTheRecordInTheBuffer) {
  TIntIndex F;
  for (int32_t I = 0; I < 50; ++I) F.Table.Rows[I] = F.Rec(I);
  F.Create();
  auto LK = F.Key(F.Rec(10)), HK = F.Key(F.Rec(20));
  const TACRScanSearchCondition Lo = KeyCondition(K::GreaterEqual, LK), Hi = KeyCondition(K::LessEqual, HK);
  struct Case {
    int32_t From;
    bool Forward;
    int32_t Expected;
  } Cases[] = {{3, true, 10}, {14, true, 15}, {30, false, 20}, {14, false, 13}};
  for (const auto &C : Cases) {
    auto State = F.Index->NewScanState();
    TACRRecordID ID{C.From, 0};
    ASSERT_TRUE(F.Index->ScanNext(1, false, State.get(), ID, F.Table.Rows[C.From].data(), C.Forward ? &Hi : &Lo,
                                  C.Forward ? &Lo : &Hi, C.Forward));
    EXPECT_EQ(ID.PageNo, C.Expected) << C.From << " " << C.Forward;
  }
}

TEST(ACRBTreeIndex, TooLongKeyIsRefusedAndDuplicatesCanBeRemovedFromASet) {
  TIntIndex Wide(ACRBTreeMaxKeyLength - 6); // 5 + (max - 4) bytes: one byte too many
  Wide.Index = std::make_unique<TACRBTreeIndex>(&Wide.Table);
  EXPECT_EQ(CodeOf([&] { Wide.Index->CreateIndex(Wide.Cursor, Wide.Def); }), 20041);
  TIntIndex Fits(ACRBTreeMaxKeyLength - 7);
  Fits.Create();
  for (int32_t I = 0; I < 9; ++I) Fits.Insert(I, Fits.Rec(I % 3));
  Fits.Commit();
  Fits.Index->CheckIntegrity(1);
  TACRRecordBitmap Set(&Fits.Table);
  for (int32_t I = 0; I < 9; ++I) Set.AddId({I, 0});
  Set.SetActive(true);
  Fits.Index->RemoveDuplicateKeys(1, &Set);
  EXPECT_EQ(Set.GetCount(), 3);
  EXPECT_EQ(CodeOf([&] { Fits.Index->RemoveDuplicateKeys(1, nullptr); }), 20076);
}

} // namespace

// Keys of one integer column are searched with a direct numeric comparison; seeks of every
// kind and direction and range scans must land where the order of NULL-first numbers (negated
// for a descending column) puts them, duplicates included.
TEST(ACRBTreeIndex, OneIntegerColumnSeeksFollowTheNumericOrder) {
  const struct {
    const char *Name;
    TACRAdvFieldType Type;
    bool Desc;
  } Cases[] = {{"int32", aftInteger, false},
               {"int32 desc", aftInteger, true},
               {"int64", aftLargeInt, false},
               {"uint32 desc", aftCardinal, true},
               {"date", aftDate, false}};
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TIndexFixture F;
    F.Table.AddField("A", Case.Type, 0);
    F.AddIndexColumn("A", Case.Desc, false);
    F.Create();
    const int32_t Off = F.Table.Fields.GetFieldDef(0)->MemoryOffset;
    std::mt19937 Rng(99);
    // Values around the points where signed and unsigned readings of the bytes part.
    auto RandomValue = [&]() -> int64_t {
      const int64_t Base[] = {0, -3, 2147483647LL, 4294967290LL, -(int64_t{1} << 40)};
      return Base[Rng() % 5] + static_cast<int64_t>(Rng() % 7);
    };
    auto MakeRecord = [&](bool IsNull, int64_t V) {
      auto R = F.Table.NewRecord();
      if (IsNull) {
        SetNull(R, 0);
        return R;
      }
      if (Case.Type == aftLargeInt) ACRStore<int64_t>(R.data() + Off, V);
      else ACRStore<uint32_t>(R.data() + Off, static_cast<uint32_t>(V));
      SetBit(0, 0, R.data());
      return R;
    };
    // The order the index must keep, computed from the values themselves.
    std::map<int32_t, std::pair<bool, int64_t>> Values;
    auto Number = [&](int64_t V) -> int64_t {
      if (Case.Type == aftLargeInt) return V;
      if (Case.Type == aftCardinal) return static_cast<int64_t>(static_cast<uint32_t>(V));
      return static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(V)));
    };
    auto Order = [&](const std::pair<bool, int64_t> &A, const std::pair<bool, int64_t> &B) {
      int R;
      if (A.first || B.first) R = A.first == B.first ? 0 : (A.first ? -1 : 1);
      else R = Number(A.second) < Number(B.second) ? -1 : (Number(A.second) > Number(B.second) ? 1 : 0);
      return Case.Desc ? -R : R;
    };
    for (int32_t Row = 0; Row < 3000; ++Row) {
      const bool IsNull = Rng() % 8 == 0;
      const int64_t V = RandomValue();
      Values[Row] = {IsNull, V};
      F.Insert(Row, MakeRecord(IsNull, V));
    }
    F.Commit();
    const std::vector<int32_t> Fwd = F.Scan(true);
    ASSERT_EQ(Fwd.size(), Values.size());
    for (size_t I = 1; I < Fwd.size(); ++I) ASSERT_LE(Order(Values[Fwd[I - 1]], Values[Fwd[I]]), 0) << I;

    for (int Probe = 0; Probe < 40; ++Probe) {
      const std::pair<bool, int64_t> PV{Probe % 10 == 0, RandomValue()};
      const auto PK = F.Key(MakeRecord(PV.first, PV.second));
      for (const K Kind : KeyKinds)
        for (bool Forward : {true, false}) {
          int64_t Expected = -1;
          for (size_t I = 0; I < Fwd.size(); ++I) {
            const int C = Order(Values[Fwd[I]], PV);
            const bool Holds = Kind == K::Equal       ? C == 0
                               : Kind == K::Less      ? C < 0
                               : Kind == K::Greater   ? C > 0
                               : Kind == K::LessEqual ? C <= 0
                                                      : C >= 0;
            if (Holds && (Expected < 0 || !Forward)) Expected = static_cast<int64_t>(I);
          }
          TACRKeyPath P;
          const bool Found = F.Index->Seek(1, Forward, Kind, PK.data(), 0, P);
          ASSERT_EQ(Found, Expected >= 0) << "kind " << int(Kind) << " forward " << Forward;
          if (Found) {
            ASSERT_EQ(F.Index->GetRecordIDAtPath(1, P).PageNo, Fwd[static_cast<size_t>(Expected)])
                << "kind " << int(Kind) << " forward " << Forward;
          }
        }
    }
  }
}

// Keys of one text column go straight to the collation; seeks land where the collation order
// (NULL first, case ignored when asked, negated for a descending column) puts them.
TEST(ACRBTreeIndex, OneTextColumnSeeksFollowTheCollation) {
  SetACRCollationLocale("");
  for (const bool Desc : {false, true})
    for (const bool CI : {true, false}) {
      SCOPED_TRACE(std::string(Desc ? "desc" : "asc") + (CI ? " ci" : " cs"));
      TIndexFixture F;
      F.Table.AddField("T", aftVarchar, 6);
      F.AddIndexColumn("T", Desc, CI);
      F.Create();
      const char *Texts[] = {"", "a", "A", "ab", "aB", "b", "B", "ba", "zz", "Zz", "a b"};
      std::mt19937 Rng(5);
      std::map<int32_t, int> Values; // -1 = NULL, else an index into Texts
      auto MakeRecord = [&](int V) {
        auto R = F.Table.NewRecord();
        if (V < 0) SetNull(R, 0);
        else SetText(F.Table, R, 0, Texts[V]);
        return R;
      };
      auto Order = [&](int A, int B) {
        int R;
        if (A < 0 || B < 0) R = (A < 0) == (B < 0) ? 0 : (A < 0 ? -1 : 1);
        else R = ACRCompareAnsi(Texts[A], Texts[B], CI);
        return Desc ? -R : R;
      };
      for (int32_t Row = 0; Row < 2000; ++Row) {
        const int V = Rng() % 12 == 0 ? -1 : static_cast<int>(Rng() % 11);
        Values[Row] = V;
        F.Insert(Row, MakeRecord(V));
      }
      F.Commit();
      const std::vector<int32_t> Fwd = F.Scan(true);
      ASSERT_EQ(Fwd.size(), Values.size());
      for (size_t I = 1; I < Fwd.size(); ++I) ASSERT_LE(Order(Values[Fwd[I - 1]], Values[Fwd[I]]), 0) << I;
      for (int PV = -1; PV < 11; ++PV) {
        const auto PK = F.Key(MakeRecord(PV));
        for (const K Kind : KeyKinds)
          for (bool Forward : {true, false}) {
            int64_t Expected = -1;
            for (size_t I = 0; I < Fwd.size(); ++I) {
              const int C = Order(Values[Fwd[I]], PV);
              const bool Holds = Kind == K::Equal       ? C == 0
                                 : Kind == K::Less      ? C < 0
                                 : Kind == K::Greater   ? C > 0
                                 : Kind == K::LessEqual ? C <= 0
                                                        : C >= 0;
              if (Holds && (Expected < 0 || !Forward)) Expected = static_cast<int64_t>(I);
            }
            TACRKeyPath P;
            const bool Found = F.Index->Seek(1, Forward, Kind, PK.data(), 0, P);
            ASSERT_EQ(Found, Expected >= 0) << "probe " << PV << " kind " << int(Kind) << " forward " << Forward;
            if (Found) {
              ASSERT_EQ(F.Index->GetRecordIDAtPath(1, P).PageNo, Fwd[static_cast<size_t>(Expected)])
                  << "probe " << PV << " kind " << int(Kind) << " forward " << Forward;
            }
          }
      }
    }
}

namespace {

// A sorted load of N rows with key Row / Div into a fresh integer index.
void LoadRows(TIntIndex &F, int32_t N, int32_t Div) {
  for (int32_t Row = 0; Row < N; ++Row) F.Table.Rows[Row] = F.Rec(Row / Div);
  std::vector<uint8_t> Key;
  F.Index->LoadSortedEntries(1, N, [&](int64_t I, TACRRecordID &ID) {
    ID = {static_cast<int32_t>(I), 0};
    Key = F.Key(F.Table.Rows[static_cast<int32_t>(I)]);
    return Key.data();
  });
  F.Commit();
}

} // namespace

// Loads that fit the root leaf keep it a leaf; nothing loaded leaves the tree empty; a larger load
// spreads the entries evenly, every leaf at least half full, and later inserts and deletes split
// and merge its pages as usual.
TEST(ACRBTreeIndex, SortedLoadsOfEverySizeMakeSoundTrees) {
  for (int32_t N : {0, 1, 4, 5, 9, 64, 1000}) {
    TIntIndex F(1000); // 4 entries per leaf
    F.Create();
    const int32_t Root = F.Index->RootPageNo();
    LoadRows(F, N, 3);
    ASSERT_NO_THROW(F.Index->CheckIntegrity(1)) << N;
    EXPECT_EQ(F.Index->RootPageNo(), Root);
    std::vector<int32_t> All(static_cast<size_t>(N));
    for (int32_t I = 0; I < N; ++I) All[static_cast<size_t>(I)] = I;
    EXPECT_EQ(F.Scan(), All) << N;
    if (N <= 4) EXPECT_EQ(F.Depth(), 1) << N;
    // The leaves: linked in order, each at least as full as a split leaves one (2 of 4).
    TACRKeyPath P;
    if (N > 4 && F.Index->GotoFirst(1, P)) {
      int32_t Leaf = P.Leaf().PageNo, Leaves = 0;
      while (Leaf != -1) {
        TACRBTreePageRef Page = F.Index->GetPage(1, Leaf);
        EXPECT_GE(Page->GetEntryCount(), 2) << N;
        Leaf = Page->GetNextPage();
        ++Leaves;
      }
      EXPECT_EQ(Leaves, (N + 3) / 4) << N;
    }
    // Then changes: inserts among the loaded keys and deletes of most of them.
    for (int32_t Row = N; Row < N + 40; ++Row) F.Insert(Row, F.Rec((Row * 7) % (N / 3 + 2)));
    F.Commit();
    ASSERT_NO_THROW(F.Index->CheckIntegrity(1)) << N;
    for (int32_t Row = 0; Row < N + 40; Row += 1 + Row % 2) F.Delete(Row);
    F.Commit();
    ASSERT_NO_THROW(F.Index->CheckIntegrity(1)) << N;
    EXPECT_EQ(F.Scan().size(), F.Table.Rows.size()) << N;
  }
}
