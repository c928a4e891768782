// Tests of a cursor's record set: order, collecting and navigation, and its growth steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "dbengine/core/storage/ACRBaseEngine.h"
#include "dbengine/core/base/ACRExcept.h"
#include "tests/dbengine/core/EngineTestSupport.h"

namespace {

// Serves the bitmap as both its table and its record manager. Every member except GetRecordCount
// returns a fixed value; that one reports Count.
struct TFakeTable : TACRTableDataIntf, TACRBaseRecordManager {
  // The record count the table reports. Only GrowthStepsFollowTheTableSize changes it, to pick the
  // growth steps.
  int64_t Count = 0;
  TACRFieldDefs *GetFieldDefs() override { return nullptr; }
  TACRBaseRecordManager *GetRecordManager() override { return this; }
  TACRPageManager *GetIndexPageManager(bool) override { return nullptr; }
  bool IsPageCommitted(int32_t, int32_t) override { return true; }
  bool IsInMemory() const override { return true; }
  bool IsTemporary() const override { return false; }
  void GetRecord(TACRGetRecordRequest &) override {}
  int32_t GetRecordSize() const override { return 0; }
  int64_t GetRecordCount() const override { return Count; }
};

// The tests put the record number in the first part of the id and read it back as PageNo.
TACRRecordID Id(int32_t N) { return {N, 0}; }

// Trace: 5, 7 and 9 keep the set sorted, so a second 9 is refused with 11328. A 6 then breaks the
// order, and a second 6 is accepted, giving five ids. Positions run 1..Count: 0 and 6 raise 11326,
// and an absent id gives -1. After 7 is removed the set is 5, 9, 6, 6. The three inserts put 1 at
// the front, 8 after 5 and 99 at the end. A reference id that is not in the set, with both flags
// false, raises 11332.
TEST(ACRRecordBitmap, AddKeepsOrderAndRefusesARepeatOnlyWhileSorted) {
  TFakeTable T;
  EXPECT_EQ(CodeOf([] { TACRRecordBitmap B(nullptr); }), 10425);
  TACRRecordBitmap B(&T);
  for (int32_t N : {5, 7, 9}) B.AddId(Id(N));
  EXPECT_TRUE(B.Sorted());
  EXPECT_EQ(CodeOf([&] { B.AddId(Id(9)); }), 11328);
  B.AddId(Id(6));
  EXPECT_FALSE(B.Sorted());
  B.AddId(Id(6));
  EXPECT_EQ(B.GetCount(), 5);
  EXPECT_EQ(B.RecNoOf(Id(5)), 1);
  EXPECT_EQ(B.RecNoOf(Id(4)), -1);
  TACRRecordID Out;
  B.IdAt(4, Out);
  EXPECT_EQ(Out, Id(6));
  EXPECT_EQ(CodeOf([&] { B.IdAt(0, Out); }), 11326);
  EXPECT_EQ(CodeOf([&] { B.IdAt(6, Out); }), 11326);
  B.RemoveId(Id(7));
  EXPECT_EQ(CodeOf([&] { B.RemoveId(Id(7)); }), 11327);
  B.InsertId(Id(1), Id(0), false, true);
  B.InsertId(Id(8), Id(5), false, false);
  B.InsertId(Id(99), Id(0), true, false);
  EXPECT_EQ(CodeOf([&] { B.InsertId(Id(2), Id(1234), false, false); }), 11332);
  std::vector<int32_t> Order;
  for (int64_t P = 1; P <= B.GetCount(); ++P) {
    B.IdAt(P, Out);
    Order.push_back(Out.PageNo);
  }
  EXPECT_EQ(Order, (std::vector<int32_t>{1, 5, 8, 9, 6, 6, 99}));
}

// Before SetActive the set reports NotFound; once active and empty it reports EOF. While
// collecting, Check adds each id and returns true. Afterwards Check only tests membership, so the
// cases run over the set {3, 4}.
TEST(ACRRecordBitmap, CollectingAndNavigation) {
  TFakeTable T;
  TACRRecordBitmap B(&T);
  TACRGetRecordRequest R;
  R.GetRecordMode = grmNext;
  B.GetRecord(R);
  EXPECT_EQ(R.GetRecordResult, grrNotFound); // cleared set
  B.SetActive(true);
  B.GetRecord(R);
  EXPECT_EQ(R.GetRecordResult, grrEOF); // active and empty
  B.SetCollect(true);
  EXPECT_TRUE(B.Check(Id(3)));
  EXPECT_TRUE(B.Check(Id(4)));
  B.SetCollect(false);
  EXPECT_TRUE(B.Check(Id(3)));
  EXPECT_FALSE(B.Check(Id(5)));

  struct Case {
    uint8_t Mode, First, Last;
    int32_t From;
    uint8_t Result;
    int32_t To;
  } Cases[] = {
      {grmNext, 1, 0, 0, grrOK, 3},           {grmPrior, 1, 0, 0, grrBOF, -1}, {grmCurrent, 1, 0, 0, grrNotFound, -1},
      {grmPrior, 0, 1, 0, grrOK, 4},          {grmNext, 0, 1, 0, grrEOF, -1},  {grmNext, 0, 0, 3, grrOK, 4},
      {grmNext, 0, 0, 4, grrEOF, -1},         {grmPrior, 0, 0, 3, grrBOF, -1}, {grmCurrent, 0, 0, 4, grrOK, 4},
      {grmCurrent, 0, 0, 7, grrNotFound, -1},
  };
  for (const auto &C : Cases) {
    TACRGetRecordRequest Q;
    Q.GetRecordMode = C.Mode;
    Q.GoFirst = C.First;
    Q.GoLast = C.Last;
    Q.RecordID = Id(C.From);
    B.GetRecord(Q);
    EXPECT_EQ(Q.GetRecordResult, C.Result) << int(C.Mode) << " " << C.From;
    // A To of -1 marks the cases whose resulting id is not checked.
    if (C.To >= 0) {
      EXPECT_EQ(Q.RecordID, Id(C.To));
    }
  }
  B.SetActive(false);
  EXPECT_EQ(B.GetCount(), 0);
  EXPECT_TRUE(B.Sorted());
}

// The pairs fit a step of count/1000 with a floor of 10 and a maximum of 100 times the step.
// Worked: 50000 gives 50 and 5000. Placing 5 after 50000 shows that each call recomputes the
// steps, so they can shrink again.
TEST(ACRRecordBitmap, GrowthStepsFollowTheTableSize) {
  TFakeTable T;
  TACRRecordBitmap B(&T);
  struct Case {
    int64_t Count;
    int32_t Step, Max;
  } Cases[] = {{0, 10, 1000}, {50000, 50, 5000}, {5, 10, 1000}, {2000000, 2000, 200000}};
  for (const auto &C : Cases) {
    T.Count = C.Count;
    B.SetGrowthSteps();
    EXPECT_EQ(B.GrowthStep(), C.Step) << C.Count;
    EXPECT_EQ(B.MaxGrowthStep(), C.Max) << C.Count;
  }
}

// Ids added in runs leave the set as adding them one by one does: the same ids in the same
// order, the same order flag, a repeat refused at the same id (the ids before it added), and
// the same capacity steps of the array behind it.
TEST(ACRRecordBitmap, AddingInRunsIsAddingOneByOne) {
  // The cases are: empty, one id, and 25 ascending ids (past a step of 10). In {3,5,2,8,8,1} the
  // repeated 8 comes after the order is broken, so it is accepted. In {3,5,5,6} the second 5 is
  // refused while the set is sorted. The last two are descending and mixed.
  const std::vector<std::vector<int32_t>> Cases = {
      {},
      {4},
      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25},
      {3, 5, 2, 8, 8, 1},
      {3, 5, 5, 6},
      {9, 8, 7},
      {1, 3, 2, 3, 3, 4},
  };
  for (const std::vector<int32_t> &Ids : Cases) {
    // Split runs through 0 and Ids.size() as well, so an empty run at either end is tried.
    for (size_t Split = 0; Split <= Ids.size(); ++Split) {
      TFakeTable T;
      TACRRecordBitmap One(&T), Runs(&T);
      std::vector<TACRRecordID> All;
      for (int32_t N : Ids) All.push_back(Id(N));
      // A refusal stops both loops at the repeated id; the ids before it stay in the set and are
      // compared below.
      int32_t OneCode = 0, RunsCode = 0;
      OneCode = CodeOf([&] {
        for (const TACRRecordID &X : All) One.AddId(X);
      });
      // Two runs, split at every place.
      RunsCode = CodeOf([&] {
        Runs.AddIds(All.data(), Split);
        Runs.AddIds(All.data() + Split, All.size() - Split);
      });
      SCOPED_TRACE(::testing::Message() << "case of " << Ids.size() << " split at " << Split);
      EXPECT_EQ(RunsCode, OneCode);
      ASSERT_EQ(Runs.GetCount(), One.GetCount());
      EXPECT_EQ(Runs.Sorted(), One.Sorted());
      for (int64_t P = 1; P <= One.GetCount(); ++P) {
        TACRRecordID A, B;
        One.IdAt(P, A);
        Runs.IdAt(P, B);
        EXPECT_EQ(A, B);
      }
    }
  }
  // The array's capacity follows the same steps.
  TACRRecordIDArray One(0, 10, 100), Many(0, 10, 100);
  std::vector<TACRRecordID> Ids;
  for (int32_t N = 0; N < 1000; ++N) Ids.push_back(Id(N));
  // Run lengths follow Step = Step*3 % 97 + 1, giving 1, 4, 13, 40, 25, 76, 36, 13, ... The last
  // run is cut at 1000 by To.
  for (size_t From = 0, Step = 1; From < Ids.size(); From += Step, Step = Step * 3 % 97 + 1) {
    const size_t To = std::min(Ids.size(), From + Step);
    for (size_t I = From; I < To; ++I) One.Append(Ids[I]);
    Many.AppendMany(Ids.data() + From, To - From);
    ASSERT_EQ(Many.Count(), One.Count());
    // The two arrays must agree in capacity after every run, not only at the end.
    EXPECT_EQ(Many.Capacity(), One.Capacity()) << To;
  }
}

} // namespace
