// The shared bound search and the leaf copy used by stepping must give what the plain
// searches and page fetches give.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "dbengine/core/storage/ACRBTree.h"
#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/core/base/ACRMemory.h"
#include "tests/dbengine/core/IndexOnlyTestSupport.h"

namespace {

// An index over one integer column, driven by keys made from plain numbers.
struct TIntIndex {
  TACRIndexOnlyTable Table;
  std::unique_ptr<TACRBTreeIndex> Index;
  TIntIndex() {
    TACRIndexDef Def;
    SetUpIntegerKey(Table, Def);
    Index = std::make_unique<TACRBTreeIndex>(&Table);
    TACRNoRecordCursor C;
    Index->CreateIndex(C, Def);
    Table.Pages.CommitSession(1);
  }
  ~TIntIndex() {
    try {
      Table.Pages.RollbackSession(1);
    } catch (...) {
    }
  }
  std::vector<uint8_t> Key(int32_t V) const { return IntegerKey(Table, *Index, V); }
  void Insert(int32_t V, int32_t Row) { Index->InsertKey(1, Key(V).data(), {Row, 0}); }
  bool Delete(int32_t V, int32_t Row) { return Index->DeleteKey(1, Key(V).data(), {Row, 0}); }
};

// The outcome of a call: its value, or the code of what it raised.
template <class T>
struct TOutcome {
  T Value{};
  int32_t Code = 0;
  bool operator==(const TOutcome &O) const { return Code == O.Code && (Code != 0 || Value == O.Value); }
};
template <class T>
TOutcome<T> Outcome(const std::function<T()> &F) {
  TOutcome<T> R;
  try {
    R.Value = F();
  } catch (const EACRException &E) {
    R.Code = E.NativeError;
  } catch (const std::exception &) {
    R.Code = -1;
  }
  return R;
}

bool SamePath(const TACRKeyPath &A, const TACRKeyPath &B) {
  if (A.Depth != B.Depth) return false;
  for (int32_t I = 0; I < A.Depth; ++I)
    if (A.Levels[I].PageNo != B.Levels[I].PageNo || A.Levels[I].Position != B.Levels[I].Position ||
        A.Levels[I].Count != B.Levels[I].Count)
      return false;
  return true;
}

TEST(BTreeSearch, BoundsAgreeWithTheLeftmostAndRightmostSearches) {
  TIntIndex X;
  std::mt19937 Rng(5);
  // Few distinct keys: long runs of equal keys, also across pages and in separators.
  for (int32_t I = 0; I < 4000; ++I) X.Insert(static_cast<int32_t>(Rng() % 60), I);
  std::vector<int32_t> Pages{X.Index->RootPageNo()};
  {
    TACRBTreePageRef Root = X.Index->GetPage(1, X.Index->RootPageNo());
    ASSERT_FALSE(Root->IsLeaf());
    for (int32_t I = 0; I < Root->GetEntryCount(); ++I) Pages.push_back(Root->GetChild(I));
  }
  TACRKeyPath First;
  ASSERT_TRUE(X.Index->GotoFirst(1, First));
  for (int32_t No = First.Leaf().PageNo; No != -1;) {
    Pages.push_back(No);
    No = X.Index->GetPage(1, No)->GetNextPage();
  }
  int Checked = 0;
  for (int32_t No : Pages) {
    TACRBTreePageRef P = X.Index->GetPage(1, No);
    const int32_t N = P->GetEntryCount();
    for (int32_t V = -2; V <= 62; ++V) {
      const auto K = X.Key(V);
      for (int32_t Lowest : {0, 1, N / 2, N, N + 3}) {
        int32_t P0 = -7, P1 = -7, Q0 = -9, Q1 = -9;
        const bool F0 = P->Controller().SearchEntry(K.data(), Lowest, 0, P0) == 1;
        const bool F1 = P->Controller().SearchEntry(K.data(), Lowest, 1, P1) == 1;
        bool G0 = false, G1 = false;
        P->Controller().SearchBounds(K.data(), Lowest, G0, Q0, G1, Q1);
        ASSERT_EQ(G0, F0) << No << " " << V << " " << Lowest;
        ASSERT_EQ(Q0, P0) << No << " " << V << " " << Lowest;
        ASSERT_EQ(G1, F1) << No << " " << V << " " << Lowest;
        ASSERT_EQ(Q1, P1) << No << " " << V << " " << Lowest;
        ++Checked;
      }
    }
  }
  EXPECT_GT(Checked, 1000);
}

// Two indexes fed the same changes: one steps through a leaf copy, the other fetches pages
// each time. Every step, read and error must agree, whatever changed the tree in between.
class BTreeStep : public ::testing::TestWithParam<uint32_t> {};

TEST_P(BTreeStep, LeafCopyAgreesWithFetchingUnderChanges) {
  TIntIndex A, B;
  std::mt19937 Rng(GetParam());
  std::vector<std::pair<int32_t, int32_t>> Live;
  int32_t NextRow = 0;
  // Changes must go the same way in both (after a rollback the tree may be broken: then both
  // fail alike).
  auto Insert = [&](int32_t V) {
    const auto RA = Outcome<bool>([&] {
      A.Insert(V, NextRow);
      return true;
    });
    const auto RB = Outcome<bool>([&] {
      B.Insert(V, NextRow);
      return true;
    });
    ASSERT_TRUE(RA == RB);
    Live.push_back({V, NextRow++});
  };
  for (int I = 0; I < 3000; ++I) Insert(static_cast<int32_t>(Rng() % 500));
  A.Table.Pages.CommitSession(1);
  B.Table.Pages.CommitSession(1);
  std::vector<std::pair<int32_t, int32_t>> Committed = Live;

  TACRKeyPath PA, PB;
  TACRLeafCache Cache;
  auto Reseek = [&] {
    const auto K = A.Key(static_cast<int32_t>(Rng() % 520));
    const auto RA =
        Outcome<bool>([&] { return A.Index->Seek(1, true, TACRScanConditionKind::GreaterEqual, K.data(), 0, PA); });
    const auto RB =
        Outcome<bool>([&] { return B.Index->Seek(1, true, TACRScanConditionKind::GreaterEqual, K.data(), 0, PB); });
    ASSERT_TRUE(RA == RB);
    if (!RA.Value || RA.Code) {
      const auto GA = Outcome<bool>([&] { return A.Index->GotoFirst(1, PA); });
      const auto GB = Outcome<bool>([&] { return B.Index->GotoFirst(1, PB); });
      ASSERT_TRUE(GA == GB);
    }
  };
  Reseek();
  int Reused = 0, ReadOk = 0, ReadErr = 0;
  for (int Round = 0; Round < 20000; ++Round) {
    const unsigned Op = Rng() % 100;
    if (Op < 40) {
      const uint64_t Before = A.Table.Pages.ChangeCount();
      const auto RA = Outcome<TACRRecordID>([&] { return A.Index->GetRecordIDAtPath(1, PA, &Cache); });
      const auto RB = Outcome<TACRRecordID>([&] { return B.Index->GetRecordIDAtPath(1, PB); });
      ASSERT_TRUE(RA == RB) << Round << " " << RA.Code << " " << RB.Code;
      if (A.Table.Pages.ChangeCount() == Before) ++Reused;
      if (RA.Code == 0) ++ReadOk;
      else ++ReadErr;
    } else if (Op < 80) {
      const bool Forward = Op < 65;
      const auto RA = Outcome<bool>(
          [&] { return Forward ? A.Index->NextAtPath(1, PA, &Cache) : A.Index->PriorAtPath(1, PA, &Cache); });
      const auto RB = Outcome<bool>([&] { return Forward ? B.Index->NextAtPath(1, PB) : B.Index->PriorAtPath(1, PB); });
      ASSERT_TRUE(RA == RB) << Round << " " << RA.Code << " " << RB.Code;
      ASSERT_TRUE(SamePath(PA, PB)) << Round;
    } else if (Op < 90) {
      // Changes that may move, split or merge the leaf being stepped through.
      if (Rng() % 2 || Live.empty()) {
        Insert(static_cast<int32_t>(Rng() % 500));
      } else {
        const size_t I = Rng() % Live.size();
        const auto RA = Outcome<bool>([&] { return A.Delete(Live[I].first, Live[I].second); });
        const auto RB = Outcome<bool>([&] { return B.Delete(Live[I].first, Live[I].second); });
        ASSERT_TRUE(RA == RB);
        Live.erase(Live.begin() + static_cast<std::ptrdiff_t>(I));
      }
    } else if (Op < 93) {
      A.Table.Pages.CommitSession(1);
      B.Table.Pages.CommitSession(1);
      Committed = Live;
    } else if (Op < 95) {
      A.Table.Pages.RollbackSession(1);
      B.Table.Pages.RollbackSession(1);
      Live = Committed;
    } else if (Op < 97) {
      Cache.Clear();
    } else {
      Reseek();
    }
  }
  EXPECT_GT(Reused, 1000); // the copy was used, not just refetched
  EXPECT_GT(ReadOk, 10 * ReadErr);
}

INSTANTIATE_TEST_SUITE_P(Seeds, BTreeStep, ::testing::Values(11u, 12u, 13u, 14u));

TEST(BTreeScan, ReadsTheLeafOncePerPage) {
  TIntIndex X;
  for (int32_t I = 0; I < 2000; ++I) X.Insert(I, I);
  X.Table.Pages.CommitSession(1);
  auto State = X.Index->NewScanState();
  TACRRecordID ID;
  TACRScanSearchCondition Start;
  Start.Kind = TACRScanConditionKind::GreaterEqual;
  const auto K = X.Key(100);
  Start.KeyBuffer = K.data();
  ASSERT_TRUE(X.Index->ScanNext(1, true, State.get(), ID, nullptr, nullptr, &Start, true));
  EXPECT_EQ(ID.PageNo, 100);
  const uint64_t Before = X.Table.Pages.ChangeCount();
  ASSERT_TRUE(X.Index->ScanNext(1, false, State.get(), ID, nullptr, nullptr, &Start, true));
  EXPECT_EQ(ID.PageNo, 101);
  EXPECT_EQ(X.Table.Pages.ChangeCount(), Before); // no page fetched for the next entry of the leaf
  // After a change to the index the next step reads the page again.
  X.Insert(5000, 5000);
  const uint64_t Changed = X.Table.Pages.ChangeCount();
  ASSERT_TRUE(X.Index->ScanNext(1, false, State.get(), ID, nullptr, nullptr, &Start, true));
  EXPECT_EQ(ID.PageNo, 102);
  EXPECT_GT(X.Table.Pages.ChangeCount(), Changed);
}

} // namespace
