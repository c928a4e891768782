#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "dbengine/core/ACRMemEngine.h"
#include "platform/rtl/Exceptions.h"
#include "tests/dbengine/core/EngineTestSupport.h"
#include "tests/dbengine/core/TableTestSupport.h"

namespace {

struct TNavCase {
  bool UseIndex;
  bool Filtered;
};
std::string NavCaseName(const TNavCase &C) {
  return std::string(C.UseIndex ? "Index" : "Table") + (C.Filtered ? "Filtered" : "All");
}
void PrintTo(const TNavCase &C, std::ostream *Os) { *Os << NavCaseName(C); }

class ACRNavigation : public ::testing::TestWithParam<TNavCase> {};

// Random inserts, updates and deletes through one cursor; after each, what the cursor sees
// (sequence, count, record numbers) equals a recomputation from the rows.
TEST_P(ACRNavigation, BitmapAndRecordNumbersFollowChanges) {
  const TNavCase P = GetParam();
  TTestTable T("t", {{"a", aftInteger}, {"b", aftInteger}}, {{"ib", {"b"}}});
  TACRTableCursor &C = T.Cursor;
  if (P.UseIndex) C.IndexID = T.Table->IndexManager()->IndexDefs().FindIndexDef("ib")->ObjectID;
  auto Passes = [&](const uint8_t *R) { return T.GetInt(R, "a") % 3 != 0; };
  if (P.Filtered) C.FilterRecord = Passes;
  std::mt19937 Rng(P.UseIndex * 2 + P.Filtered + 5);
  int64_t NextB = 0;
  auto FreshB = [&] { return (NextB++ * 7919) % 100003; }; // distinct keys
  auto Expected = [&] {
    std::vector<std::pair<int64_t, int32_t>> E; // (order key, row)
    TACRMemoryRecordManager &RS = *T.Table->RowStore();
    if (RS.GetRecordCount() > 0) {
      int32_t Row = RS.Lowest();
      for (uint8_t G = grrOK; G == grrOK; G = RS.StepRow(grmNext, Row)) {
        const uint8_t *Rec = RS.RowAddress(Row);
        if (P.Filtered && !Passes(Rec)) continue;
        E.push_back({P.UseIndex ? T.GetInt(Rec, "b") : Row, Row});
      }
    }
    std::sort(E.begin(), E.end());
    std::vector<int32_t> Rows;
    for (auto &X : E) Rows.push_back(X.second);
    return Rows;
  };
  auto Seen = [&] {
    std::vector<int32_t> Rows;
    C.Bof = true;
    C.Eof = false;
    while (T.Table->GetRecord(C, grmNext) == grrOK) Rows.push_back(C.CurrentRecordID.PageNo);
    return Rows;
  };
  for (int Step = 0; Step < 400; ++Step) {
    const std::vector<int32_t> Before = Expected();
    // Half of the steps insert, so the table grows while it changes.
    const int Op = Before.empty() ? 0 : std::max(0, static_cast<int>(Rng() % 4) - 1);
    if (Op == 0) {
      T.NewRecord();
      T.SetInt("a", static_cast<int64_t>(Rng() % 10));
      T.SetInt("b", FreshB());
      ASSERT_TRUE(T.Post());
    } else {
      const int64_t K = 1 + static_cast<int64_t>(Rng() % Before.size());
      T.Table->SetRecNo(C, K);
      ASSERT_EQ(Before[static_cast<size_t>(K - 1)], C.CurrentRecordID.PageNo);
      ASSERT_EQ(grrOK, T.Table->GetRecord(C, grmCurrent));
      if (Op == 1) {
        T.SetInt("a", static_cast<int64_t>(Rng() % 10));
        if (Rng() % 2) T.SetInt("b", FreshB());
        ASSERT_TRUE(T.Table->UpdateRecord(C));
      } else {
        ASSERT_TRUE(T.Table->DeleteRecord(C));
      }
    }
    const std::vector<int32_t> Want = Expected();
    ASSERT_EQ(Want, Seen()) << "step " << Step;
    ASSERT_EQ(static_cast<int64_t>(Want.size()), T.Table->GetCursorRecordCount(C));
    for (size_t K = 0; K < Want.size(); K += 1 + Want.size() / 7) {
      T.Table->SetRecNo(C, static_cast<int64_t>(K) + 1);
      ASSERT_EQ(Want[K], C.CurrentRecordID.PageNo);
      ASSERT_EQ(static_cast<int64_t>(K) + 1, T.Table->GetRecNo(C));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(All, ACRNavigation,
                         ::testing::Values(TNavCase{false, false}, TNavCase{false, true}, TNavCase{true, false},
                                           TNavCase{true, true}),
                         [](const ::testing::TestParamInfo<TNavCase> &I) { return NavCaseName(I.param); });

TEST(ACRNavigationEdges, EmptyTableAndRecordNumberLimits) {
  TTestTable T("t", {{"a", aftInteger}});
  TACRTableCursor &C = T.Cursor;
  C.Bof = true;
  EXPECT_EQ(grrEOF, T.Table->GetRecord(C, grmNext));
  T.Table->SetRecNo(C, 5); // nothing to see: unchanged
  EXPECT_EQ(-1, T.Table->GetRecNo(C));
  for (int I = 0; I < 4; ++I) {
    T.NewRecord();
    T.SetInt("a", I);
    ASSERT_TRUE(T.Post());
  }
  T.Table->SetRecNo(C, 99);
  EXPECT_EQ(4, T.Table->GetRecNo(C));
  EXPECT_THROW(T.Table->SetRecNo(C, 0), ERangeError);
  C.Bof = true;
  EXPECT_EQ(-1, T.Table->GetRecNo(C));
  // A record inserted through a filtered cursor that does not pass leaves the cursor where it was.
  C.FilterRecord = [&](const uint8_t *R) { return T.GetInt(R, "a") < 10; };
  T.Table->SetRecNo(C, 2);
  const TACRRecordID Before = C.CurrentRecordID;
  T.NewRecord();
  T.SetInt("a", 50);
  ASSERT_TRUE(T.Post());
  EXPECT_EQ(Before, C.CurrentRecordID);
  EXPECT_EQ(4, T.Table->GetCursorRecordCount(C));
  // Updating the record so that it fails the filter moves the cursor to the next visible one.
  T.Table->SetRecNo(C, 2);
  ASSERT_EQ(grrOK, T.Table->GetRecord(C, grmCurrent));
  T.SetInt("a", 77);
  ASSERT_TRUE(T.Table->UpdateRecord(C));
  EXPECT_EQ(3, T.Table->GetCursorRecordCount(C));
  EXPECT_EQ(2, T.Table->GetRecNo(C));
  EXPECT_EQ(2, T.GetInt(C.Record(), "a"));
}

} // namespace
