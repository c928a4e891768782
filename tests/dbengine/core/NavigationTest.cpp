// Tests of moving a cursor: record bitmaps and numbers, the edges of empty tables, index steps
// against a fresh search from the root, and steps from a deleted record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dbengine/core/engines/ACRMemEngine.h"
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

// ---- stepping through an index from the remembered position --------------------------------------

// What another cursor does to the table between two steps of the reading cursor.
enum class TChange {
  None,
  InsertNear,    // a record with a key next to the current one
  InsertMany,    // now and then a batch that splits leaves
  DeleteNext,    // the record the next step would reach
  DeleteMany,    // now and then a batch that empties and merges leaves
  DeleteCurrent, // the reader's own record, then a new one (which may take its row)
  MoveCurrent,   // the reader's record gets another key
  MoveNext,      // the record the next step would reach gets another key
  EditPayload,   // the reader's record changes outside the key (another index changes)
  Jump,          // the reader is set to another record, as a bookmark does
  SwitchIndex,   // the reader steps once through another index and comes back
};
struct TStepCase {
  const char *Name;
  TChange Change;
  bool Forward;
  bool Descending;
  bool Duplicates;
  int Restriction; // 0 none, 1 range, 2 filter
};
void PrintTo(const TStepCase &C, std::ostream *Os) { *Os << C.Name; }

class ACRIndexStep : public ::testing::TestWithParam<TStepCase> {};

// A reading cursor walks the index while another cursor changes the table between its steps;
// each step must give what a cursor without a remembered position gives from the same record
// (the record found again from the root, then stepped from), result, record and contents alike.
TEST_P(ACRIndexStep, StepsAgreeWithAFreshSearchFromTheRoot) {
  const TStepCase P = GetParam();
  TTestTable T("t", {{"k", aftInteger}, {"v", aftInteger}},
               {{"ik", {"k"}, false, false, {P.Descending}}, {"iv", {"v"}}});
  TACRIndexDefs &Defs = T.Table->IndexManager()->IndexDefs();
  const int32_t IK = Defs.FindIndexDef("ik")->ObjectID, IV = Defs.FindIndexDef("iv")->ObjectID;
  std::mt19937 Rng(static_cast<uint32_t>(P.Change) * 8 + P.Forward * 4 + P.Descending * 2 + P.Duplicates);
  int64_t NextV = 0;
  auto Add = [&](int64_t K) {
    T.NewRecord();
    T.SetInt("k", K);
    T.SetInt("v", NextV++);
    ASSERT_TRUE(T.Post());
  };
  const int Rows = 1500; // several leaves and two levels
  for (int I = 0; I < Rows; ++I) Add(P.Duplicates ? I % 37 : I * 4);
  auto Load = [&](const TACRRecordID &ID) {
    T.Cursor.CurrentRecordID = ID;
    T.Cursor.Bof = T.Cursor.Eof = false;
    return T.Table->CurrentRecordExists(T.Cursor) && T.Table->GetRecord(T.Cursor, grmCurrent) == grrOK;
  };
  auto SetKey = [&](const TACRRecordID &ID, int64_t K) {
    if (!Load(ID)) return;
    T.SetInt("k", K);
    ASSERT_TRUE(T.Table->UpdateRecord(T.Cursor));
  };
  auto Delete = [&](const TACRRecordID &ID) {
    if (Load(ID)) ASSERT_TRUE(T.Table->DeleteRecord(T.Cursor));
  };
  auto RandomKey = [&] { return static_cast<int64_t>(Rng() % (P.Duplicates ? 40 : Rows * 4)); };
  auto Order = [&](int32_t Index) {
    std::vector<TACRRecordID> IDs;
    for (int32_t Row : T.IndexOrder(Index == IK ? "ik" : "iv")) IDs.push_back(TACRRecordID{Row, 0});
    return IDs;
  };

  TACRTableCursor Reader, Fresh;
  for (TACRTableCursor *C : {&Reader, &Fresh}) {
    C->TableName = "t";
    C->IndexID = IK;
    if (P.Restriction == 1) {
      // From the lower key to the higher one in the index's own order.
      int64_t Low = P.Duplicates ? 5 : 400, High = P.Duplicates ? 30 : 4400;
      if (P.Descending) std::swap(Low, High);
      T.NewRecord();
      T.SetInt("k", Low);
      C->RangeStartKey = T.Cursor.RecordBuffer;
      T.SetInt("k", High);
      C->RangeEndKey = T.Cursor.RecordBuffer;
    } else if (P.Restriction == 2) {
      C->FilterRecord = [&T](const uint8_t *R) { return T.GetInt(R, "v") % 3 != 0; };
    }
  }
  Reader.Bof = P.Forward;
  Reader.Eof = !P.Forward;
  const uint8_t Mode = P.Forward ? grmNext : grmPrior;
  std::vector<int64_t> Keys;
  int Steps = 0;
  auto Step = [&](int32_t Index) {
    Reader.IndexID = Fresh.IndexID = Index;
    Fresh.CurrentRecordID = Reader.CurrentRecordID;
    Fresh.Bof = Reader.Bof;
    Fresh.Eof = Reader.Eof;
    Fresh.IndexPosition.Clear();
    const uint8_t Want = T.Table->GetRecord(Fresh, Mode);
    const uint8_t Got = T.Table->GetRecord(Reader, Mode);
    EXPECT_EQ(Want, Got) << "step " << Steps;
    EXPECT_EQ(Fresh.CurrentRecordID, Reader.CurrentRecordID) << "step " << Steps;
    EXPECT_EQ(Fresh.Bof, Reader.Bof);
    EXPECT_EQ(Fresh.Eof, Reader.Eof);
    if (Got == grrOK) {
      // A step never lands on a record that is gone, also when it starts from one.
      EXPECT_TRUE(T.Table->CurrentRecordExists(Reader)) << "step " << Steps;
      EXPECT_EQ(T.GetInt(Fresh.Record(), "k"), T.GetInt(Reader.Record(), "k")) << "step " << Steps;
      EXPECT_EQ(T.GetInt(Fresh.Record(), "v"), T.GetInt(Reader.Record(), "v")) << "step " << Steps;
    }
    return Got;
  };
  while (Step(IK) == grrOK && ++Steps < 4 * Rows && !::testing::Test::HasFailure()) {
    const TACRRecordID Cur = Reader.CurrentRecordID;
    Keys.push_back(T.GetInt(Reader.Record(), "k"));
    // The record the next step reaches in the index, when there is one.
    auto Following = [&](TACRRecordID &ID) {
      const std::vector<TACRRecordID> O = Order(IK);
      const auto It = std::find(O.begin(), O.end(), Cur);
      if (It == O.end()) return false;
      const auto N = It - O.begin() + (P.Forward ? 1 : -1);
      if (N < 0 || N >= static_cast<std::ptrdiff_t>(O.size())) return false;
      ID = O[static_cast<size_t>(N)];
      return true;
    };
    TACRRecordID ID;
    switch (P.Change) {
    case TChange::None: break;
    case TChange::InsertNear: Add(T.GetInt(Reader.Record(), "k") + static_cast<int64_t>(Rng() % 7) - 3); break;
    case TChange::InsertMany:
      if (Steps % 97 == 0)
        for (int I = 0; I < 400; ++I) Add(RandomKey());
      break;
    case TChange::DeleteNext:
      if (Following(ID)) Delete(ID);
      break;
    case TChange::DeleteMany:
      if (Steps % 89 == 0) {
        std::vector<TACRRecordID> O = Order(IK);
        for (int I = 0; I < 250 && O.size() > 1; ++I) {
          const size_t At = Rng() % O.size();
          if (O[At] == Cur) continue;
          Delete(O[At]);
          O.erase(O.begin() + static_cast<std::ptrdiff_t>(At));
        }
      }
      break;
    case TChange::DeleteCurrent:
      // The next step starts from the deleted record's key (the new record may take its row).
      if (Steps % 5 == 0) {
        Delete(Cur);
        Add(RandomKey());
      }
      break;
    case TChange::MoveCurrent:
      if (Steps % 3 == 0) SetKey(Cur, RandomKey());
      break;
    case TChange::MoveNext:
      if (Following(ID)) SetKey(ID, RandomKey());
      break;
    case TChange::EditPayload:
      if (Load(Cur)) {
        T.SetInt("v", NextV++);
        ASSERT_TRUE(T.Table->UpdateRecord(T.Cursor));
      }
      break;
    case TChange::Jump:
      if (Steps % 11 == 0) {
        const std::vector<TACRRecordID> O = Order(IK);
        Reader.CurrentRecordID = O[Rng() % O.size()];
      }
      break;
    case TChange::SwitchIndex:
      if (Steps % 7 == 0 && Step(IV) != grrOK) Reader.CurrentRecordID = Cur, Reader.Bof = Reader.Eof = false;
      break;
    }
  }
  ASSERT_FALSE(::testing::Test::HasFailure());
  EXPECT_GT(Steps, 20);
  if (P.Change == TChange::None) {
    // Unchanged, the walk sees every record it may see once, in key order.
    const bool Up = P.Forward != P.Descending;
    EXPECT_TRUE(Up ? std::is_sorted(Keys.begin(), Keys.end()) : std::is_sorted(Keys.rbegin(), Keys.rend()));
    if (P.Restriction == 0) EXPECT_EQ(static_cast<size_t>(Rows), Keys.size());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ACRIndexStep,
    ::testing::Values(TStepCase{"UnchangedForward", TChange::None, true, false, false, 0},
                      TStepCase{"UnchangedBackward", TChange::None, false, false, false, 0},
                      TStepCase{"UnchangedDescending", TChange::None, true, true, false, 0},
                      TStepCase{"UnchangedDuplicatesBackward", TChange::None, false, false, true, 0},
                      TStepCase{"UnchangedRange", TChange::None, true, false, false, 1},
                      TStepCase{"UnchangedFilter", TChange::None, false, true, false, 2},
                      TStepCase{"InsertNearForward", TChange::InsertNear, true, false, false, 0},
                      TStepCase{"InsertNearBackwardDescending", TChange::InsertNear, false, true, false, 0},
                      TStepCase{"InsertNearDuplicates", TChange::InsertNear, true, false, true, 0},
                      TStepCase{"InsertManyForward", TChange::InsertMany, true, false, false, 0},
                      TStepCase{"InsertManyBackwardDuplicates", TChange::InsertMany, false, false, true, 0},
                      TStepCase{"DeleteNextForward", TChange::DeleteNext, true, false, false, 0},
                      TStepCase{"DeleteNextBackwardDescending", TChange::DeleteNext, false, true, false, 0},
                      TStepCase{"DeleteNextDuplicates", TChange::DeleteNext, true, true, true, 0},
                      TStepCase{"DeleteManyForward", TChange::DeleteMany, true, false, false, 0},
                      TStepCase{"DeleteManyBackwardDuplicates", TChange::DeleteMany, false, false, true, 0},
                      TStepCase{"DeleteCurrentForward", TChange::DeleteCurrent, true, false, false, 0},
                      TStepCase{"DeleteCurrentBackwardDuplicates", TChange::DeleteCurrent, false, true, true, 0},
                      TStepCase{"MoveCurrentForward", TChange::MoveCurrent, true, false, false, 0},
                      TStepCase{"MoveCurrentBackwardDuplicates", TChange::MoveCurrent, false, false, true, 0},
                      TStepCase{"MoveNextForwardDescending", TChange::MoveNext, true, true, false, 0},
                      TStepCase{"MoveNextBackward", TChange::MoveNext, false, false, false, 0},
                      TStepCase{"EditPayloadForward", TChange::EditPayload, true, false, true, 0},
                      TStepCase{"EditPayloadBackwardDescending", TChange::EditPayload, false, true, false, 0},
                      TStepCase{"JumpForward", TChange::Jump, true, false, false, 0},
                      TStepCase{"JumpBackwardDuplicates", TChange::Jump, false, true, true, 0},
                      TStepCase{"SwitchIndexForward", TChange::SwitchIndex, true, false, false, 0},
                      TStepCase{"SwitchIndexBackwardDescending", TChange::SwitchIndex, false, true, true, 0},
                      TStepCase{"InsertNearRange", TChange::InsertNear, true, false, false, 1},
                      TStepCase{"DeleteNextRangeBackward", TChange::DeleteNext, false, true, false, 1},
                      TStepCase{"MoveCurrentFilter", TChange::MoveCurrent, true, false, false, 2},
                      TStepCase{"DeleteManyFilterBackward", TChange::DeleteMany, false, false, true, 2}),
    [](const ::testing::TestParamInfo<TStepCase> &I) { return std::string(I.param.Name); });

// ---- stepping over runs of equal keys -------------------------------------------------------------

struct TRunCase {
  const char *Name;
  TChange Change; // None, InsertNear, InsertMany, DeleteCurrent, DeleteMany, MoveCurrent or MoveNext
  bool Forward;
  bool Descending;
  bool ReadRecord; // the record reached is read (else only its key is written into the buffer)
  bool LongRuns;   // runs of every length up to several leaves, NULL keys among them (else runs of one)
};
void PrintTo(const TRunCase &C, std::ostream *Os) { *Os << C.Name; }

class ACRIndexKeySteps : public ::testing::TestWithParam<TRunCase> {};

// A reader passes over the entries whose key equals the key of the record it last reached
// (GetRecordPastKeys, which reads only the keys of the entries it passes), while another cursor
// changes the table between its steps. Each step must reach what plain steps from the same
// record reach when they go on while the key stays that one: result, record, key and, when the
// record is read, its other fields.
TEST_P(ACRIndexKeySteps, PassOverRunsAsPlainStepsDo) {
  const TRunCase P = GetParam();
  TTestTable T("t", {{"k", aftInteger}, {"v", aftInteger}}, {{"ik", {"k"}, false, false, {P.Descending}}});
  const int32_t IK = T.Table->IndexManager()->IndexDefs().FindIndexDef("ik")->ObjectID;
  std::mt19937 Rng(static_cast<uint32_t>(P.Change) * 16 + P.Forward * 8 + P.Descending * 4 + P.ReadRecord * 2 +
                   P.LongRuns);
  int64_t NextV = 0;
  // Key -1 stands for NULL.
  auto Add = [&](int64_t K) {
    T.NewRecord();
    if (K < 0) T.SetNull("k");
    else T.SetInt("k", K);
    T.SetInt("v", NextV++);
    ASSERT_TRUE(T.Post());
  };
  std::vector<int64_t> Keys;
  if (P.LongRuns) {
    // Runs of 1 to 1,200 entries (a leaf holds a few hundred) and a run of NULLs.
    const int Lengths[] = {1, 1, 2, 3, 1200, 1, 17, 450, 1, 5, 700, 2, 1, 90, 1};
    for (size_t R = 0; R < std::size(Lengths); ++R)
      for (int I = 0; I < Lengths[R]; ++I) Keys.push_back(R == 8 ? -1 : static_cast<int64_t>(R) * 3);
  } else {
    for (int I = 0; I < 1500; ++I) Keys.push_back(I * 4);
  }
  std::shuffle(Keys.begin(), Keys.end(), Rng);
  for (int64_t K : Keys) Add(K);
  const int64_t Distinct = static_cast<int64_t>(std::set<int64_t>(Keys.begin(), Keys.end()).size());
  auto RandomKey = [&] { return static_cast<int64_t>(Rng() % (P.LongRuns ? 48 : 6000)) - (P.LongRuns ? 1 : 0); };
  auto Load = [&](const TACRRecordID &ID) {
    T.Cursor.CurrentRecordID = ID;
    T.Cursor.Bof = T.Cursor.Eof = false;
    return T.Table->CurrentRecordExists(T.Cursor) && T.Table->GetRecord(T.Cursor, grmCurrent) == grrOK;
  };
  auto Order = [&] {
    std::vector<TACRRecordID> IDs;
    for (int32_t Row : T.IndexOrder("ik")) IDs.push_back(TACRRecordID{Row, 0});
    return IDs;
  };

  TACRTableCursor Reader, Plain;
  for (TACRTableCursor *C : {&Reader, &Plain}) C->TableName = "t", C->IndexID = IK;
  const TACRBTreeKeyRef &Ref = *T.Table->IndexKeyRef(Reader);
  Reader.Bof = P.Forward;
  Reader.Eof = !P.Forward;
  const uint8_t Mode = P.Forward ? grmNext : grmPrior;
  std::vector<uint8_t> Last, Made(static_cast<size_t>(Ref.KeyLength)); // the key last reached
  auto Skip = [&](const uint8_t *K, int32_t N, int32_t Stride) {
    int32_t I = 0;
    while (!Last.empty() && I < N && std::memcmp(K + static_cast<ptrdiff_t>(I) * Stride, Last.data(), Last.size()) == 0)
      ++I;
    return I;
  };
  auto SameAsLast = [&](const uint8_t *Record) {
    Ref.MakeKey(Record, Made.data());
    return !Last.empty() && Made == Last;
  };
  std::vector<int64_t> Seen;
  int Steps = 0;
  for (;;) {
    // The plain steps from the reader's record, its buffer as the reader left it.
    Plain.CurrentRecordID = Reader.CurrentRecordID;
    Plain.Bof = Reader.Bof;
    Plain.Eof = Reader.Eof;
    Plain.RecordBuffer = Reader.RecordBuffer;
    Plain.IndexPosition.Clear();
    uint8_t Want = T.Table->GetRecord(Plain, Mode);
    while (Want == grrOK && SameAsLast(Plain.Record())) Want = T.Table->GetRecord(Plain, Mode);
    const uint8_t *Key = nullptr;
    const uint8_t Got = T.Table->GetRecordPastKeys(Reader, Mode, Skip, P.ReadRecord, Key);
    ASSERT_EQ(Want, Got) << "step " << Steps;
    ASSERT_EQ(Plain.Bof, Reader.Bof);
    ASSERT_EQ(Plain.Eof, Reader.Eof);
    if (Got != grrOK) break;
    ASSERT_EQ(Plain.CurrentRecordID, Reader.CurrentRecordID) << "step " << Steps;
    ASSERT_NE(Key, nullptr);
    Ref.MakeKey(Plain.Record(), Made.data());
    ASSERT_EQ(0, std::memcmp(Key, Made.data(), Made.size())) << "step " << Steps;
    // The key's field is in the reader's buffer either way; the rest only when it was read.
    Ref.MakeKey(Reader.Record(), Made.data());
    ASSERT_EQ(0, std::memcmp(Key, Made.data(), Made.size())) << "step " << Steps;
    if (P.ReadRecord) ASSERT_EQ(T.GetInt(Plain.Record(), "v"), T.GetInt(Reader.Record(), "v"));
    Last.assign(Key, Key + Ref.KeyLength);
    Seen.push_back(Key[0] ? -1 : T.GetInt(Reader.Record(), "k"));
    ASSERT_LT(++Steps, 20000);
    const TACRRecordID Cur = Reader.CurrentRecordID;
    switch (P.Change) {
    case TChange::None: break;
    case TChange::InsertNear:
      // Often into the run just passed over or the one ahead.
      Add(Seen.back() < 0 ? -1 : Seen.back() + static_cast<int64_t>(Rng() % 7) - 3);
      break;
    case TChange::InsertMany:
      if (Steps % 5 == 0)
        for (int I = 0; I < 300; ++I) Add(RandomKey());
      break;
    case TChange::DeleteCurrent:
      if (Steps % 2 == 0 && Load(Cur)) {
        ASSERT_TRUE(T.Table->DeleteRecord(T.Cursor));
        Add(RandomKey());
      }
      break;
    case TChange::DeleteMany:
      if (Steps % 4 == 0) {
        std::vector<TACRRecordID> O = Order();
        for (int I = 0; I < 200 && O.size() > 1; ++I) {
          const size_t At = Rng() % O.size();
          if (!(O[At] == Cur) && Load(O[At])) ASSERT_TRUE(T.Table->DeleteRecord(T.Cursor));
          O.erase(O.begin() + static_cast<std::ptrdiff_t>(At));
        }
      }
      break;
    case TChange::MoveCurrent:
    case TChange::MoveNext: {
      TACRRecordID ID = Cur;
      if (P.Change == TChange::MoveNext) {
        const std::vector<TACRRecordID> O = Order();
        const auto It = std::find(O.begin(), O.end(), Cur);
        const auto N = It - O.begin() + (P.Forward ? 1 : -1);
        if (It == O.end() || N < 0 || N >= static_cast<std::ptrdiff_t>(O.size())) break;
        ID = O[static_cast<size_t>(N)];
      }
      if (Steps % 2 == 0 && Load(ID)) {
        T.SetInt("k", RandomKey() + 1);
        ASSERT_TRUE(T.Table->UpdateRecord(T.Cursor));
      }
      break;
    }
    default: FAIL() << "not a case of this test";
    }
  }
  EXPECT_GT(Steps, 5);
  if (P.Change == TChange::None) {
    // Unchanged, the walk reaches every key once, in the index's order.
    EXPECT_EQ(Distinct, static_cast<int64_t>(Seen.size()));
    const bool Up = P.Forward != P.Descending;
    EXPECT_TRUE(Up ? std::is_sorted(Seen.begin(), Seen.end()) : std::is_sorted(Seen.rbegin(), Seen.rend()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ACRIndexKeySteps,
    ::testing::Values(TRunCase{"UnchangedForward", TChange::None, true, false, false, true},
                      TRunCase{"UnchangedBackward", TChange::None, false, false, false, true},
                      TRunCase{"UnchangedDescendingRead", TChange::None, true, true, true, true},
                      TRunCase{"UnchangedRunsOfOne", TChange::None, true, false, false, false},
                      TRunCase{"UnchangedRunsOfOneBackwardRead", TChange::None, false, true, true, false},
                      TRunCase{"InsertNearForward", TChange::InsertNear, true, false, false, true},
                      TRunCase{"InsertNearBackwardDescending", TChange::InsertNear, false, true, false, true},
                      TRunCase{"InsertManyForwardRead", TChange::InsertMany, true, false, true, true},
                      TRunCase{"InsertManyRunsOfOne", TChange::InsertMany, false, false, false, false},
                      TRunCase{"DeleteCurrentForward", TChange::DeleteCurrent, true, false, false, true},
                      TRunCase{"DeleteCurrentBackwardRead", TChange::DeleteCurrent, false, true, true, true},
                      TRunCase{"DeleteCurrentRunsOfOne", TChange::DeleteCurrent, true, true, false, false},
                      TRunCase{"DeleteManyForward", TChange::DeleteMany, true, false, false, true},
                      TRunCase{"DeleteManyBackwardRunsOfOne", TChange::DeleteMany, false, false, false, false},
                      TRunCase{"MoveCurrentForward", TChange::MoveCurrent, true, false, false, true},
                      TRunCase{"MoveNextBackwardDescending", TChange::MoveNext, false, true, false, true}),
    [](const ::testing::TestParamInfo<TRunCase> &I) { return std::string(I.param.Name); });

// ---- stepping on from a record another cursor deleted ---------------------------------------------

struct TGoneCase {
  std::string Name;
  int Order;       // 0 row order, 1 ascending index, 2 descending index
  bool Duplicates; // keys shared by several records, the deleted one's among them
  int Restriction; // 0 none, 1 range, 2 filter
  int At;          // the deleted record is the reader's 0 first, 1 middle, 2 last record
  bool Forward;
  bool Placed; // the reader was put on the record as a bookmark does, not by stepping to it
};
void PrintTo(const TGoneCase &C, std::ostream *Os) { *Os << C.Name; }

class ACRDeletedCurrentStep : public ::testing::TestWithParam<TGoneCase> {};

// A reader stands on a record that another cursor then deletes; its next step goes on from
// where that record stood in its order and never shows it again: Next reaches the record that
// followed it, Prior the one that preceded it, EOF and BOF at the ends. Through an index without
// restriction, a reader put on the record as a bookmark does knows only its key: records that
// share it are then all taken as still ahead. The walk then goes on as usual, and the record
// reached can be edited through the reader.
TEST_P(ACRDeletedCurrentStep, StepsFromWhereTheRecordStood) {
  const TGoneCase P = GetParam();
  TTestTable T("t", {{"k", aftInteger}, {"v", aftInteger}}, {{"ik", {"k"}, false, false, {P.Order == 2}}});
  const int Rows = 600; // several leaves
  for (int I = 0; I < Rows; ++I) {
    T.NewRecord();
    T.SetInt("k", P.Duplicates ? (I * 7) % 23 : (I * 337) % Rows); // key order is not row order
    T.SetInt("v", I);
    ASSERT_TRUE(T.Post());
  }
  auto Setup = [&](TACRTableCursor &C) {
    C.TableName = "t";
    C.IndexID = P.Order ? T.Table->IndexManager()->IndexDefs().FindIndexDef("ik")->ObjectID : -1;
    if (P.Restriction == 1) {
      int64_t Low = P.Duplicates ? 4 : 100, High = P.Duplicates ? 18 : 500;
      if (P.Order == 2) std::swap(Low, High);
      T.NewRecord();
      T.SetInt("k", Low);
      C.RangeStartKey = T.Cursor.RecordBuffer;
      T.SetInt("k", High);
      C.RangeEndKey = T.Cursor.RecordBuffer;
    } else if (P.Restriction == 2) {
      C.FilterRecord = [&T](const uint8_t *R) { return T.GetInt(R, "v") % 3 != 0; };
    }
    C.Bof = true;
    C.Eof = false;
  };
  // What a cursor of these settings sees now, from the start.
  auto Walk = [&] {
    TACRTableCursor C;
    Setup(C);
    std::vector<TACRRecordID> IDs;
    while (T.Table->GetRecord(C, grmNext) == grrOK) IDs.push_back(C.CurrentRecordID);
    return IDs;
  };
  auto KeyOf = [&](const TACRRecordID &ID) { return T.GetInt(T.Table->RowStore()->RowAddress(ID.PageNo), "k"); };
  const std::vector<TACRRecordID> Before = Walk();
  ASSERT_GT(Before.size(), 10u);
  const size_t Pos = P.At == 0 ? 0 : P.At == 1 ? Before.size() / 2 : Before.size() - 1;
  const TACRRecordID Gone = Before[Pos];
  const int64_t GoneKey = KeyOf(Gone);
  TACRTableCursor Reader;
  Setup(Reader);
  if (P.Placed) {
    Reader.CurrentRecordID = Gone;
    Reader.Bof = false;
    ASSERT_EQ(grrOK, T.Table->GetRecord(Reader, grmCurrent));
  } else {
    for (size_t I = 0; I <= Pos; ++I) ASSERT_EQ(grrOK, T.Table->GetRecord(Reader, grmNext));
  }
  ASSERT_EQ(Gone, Reader.CurrentRecordID);
  // Another cursor deletes the reader's record.
  T.Cursor.CurrentRecordID = Gone;
  T.Cursor.Bof = T.Cursor.Eof = false;
  ASSERT_EQ(grrOK, T.Table->GetRecord(T.Cursor, grmCurrent));
  ASSERT_TRUE(T.Table->DeleteRecord(T.Cursor));
  const std::vector<TACRRecordID> After = Walk();
  // Where the first step lands in After, or After.size() for the end.
  size_t Want;
  if (P.Order && P.Duplicates && P.Restriction == 0 && P.Placed) {
    // Not before (Next) or not after (Prior) the deleted key in the index's order.
    const bool Up = P.Order == 1;
    auto NotBefore = [&](const TACRRecordID &ID) { return Up ? KeyOf(ID) >= GoneKey : KeyOf(ID) <= GoneKey; };
    auto NotAfter = [&](const TACRRecordID &ID) { return Up ? KeyOf(ID) <= GoneKey : KeyOf(ID) >= GoneKey; };
    if (P.Forward) Want = static_cast<size_t>(std::find_if(After.begin(), After.end(), NotBefore) - After.begin());
    else {
      const auto It = std::find_if(After.rbegin(), After.rend(), NotAfter);
      Want = It == After.rend() ? After.size() : static_cast<size_t>(After.rend() - It - 1);
    }
  } else {
    // The deleted record's neighbour in the order it had.
    const bool HasNeighbour = P.Forward ? Pos + 1 < Before.size() : Pos > 0;
    Want = After.size();
    if (HasNeighbour) {
      const TACRRecordID N = Before[P.Forward ? Pos + 1 : Pos - 1];
      Want = static_cast<size_t>(std::find(After.begin(), After.end(), N) - After.begin());
      ASSERT_LT(Want, After.size());
    }
  }
  const uint8_t Mode = P.Forward ? grmNext : grmPrior;
  const uint8_t Got = T.Table->GetRecord(Reader, Mode);
  if (Want == After.size()) {
    EXPECT_EQ(P.Forward ? grrEOF : grrBOF, Got);
    EXPECT_EQ(P.Forward, Reader.Eof);
    EXPECT_EQ(!P.Forward, Reader.Bof);
    // From the end, the opposite step reaches the last (first) record still there.
    ASSERT_FALSE(After.empty());
    ASSERT_EQ(grrOK, T.Table->GetRecord(Reader, P.Forward ? grmPrior : grmNext));
    EXPECT_EQ(P.Forward ? After.back() : After.front(), Reader.CurrentRecordID);
    return;
  }
  ASSERT_EQ(grrOK, Got);
  ASSERT_EQ(After[Want], Reader.CurrentRecordID);
  EXPECT_EQ(KeyOf(After[Want]), T.GetInt(Reader.Record(), "k"));
  // The walk goes on from there, through every record still there, and ends as usual.
  std::vector<TACRRecordID> Rest{Reader.CurrentRecordID};
  while (Rest.size() <= After.size() && T.Table->GetRecord(Reader, Mode) == grrOK)
    Rest.push_back(Reader.CurrentRecordID);
  std::vector<TACRRecordID> WantRest;
  if (P.Forward) WantRest.assign(After.begin() + static_cast<std::ptrdiff_t>(Want), After.end());
  else WantRest.assign(After.rend() - static_cast<std::ptrdiff_t>(Want) - 1, After.rend());
  EXPECT_EQ(WantRest, Rest);
  EXPECT_EQ(static_cast<int64_t>(After.size()), T.Table->GetCursorRecordCount(Reader));
  // The record the first step reached is edited through the reader.
  Reader.CurrentRecordID = After[Want];
  Reader.Bof = Reader.Eof = false;
  ASSERT_EQ(grrOK, T.Table->GetRecord(Reader, grmCurrent));
  const int64_t V = T.GetInt(Reader.Record(), "v") + 3 * Rows; // passes the filter as before
  const TACRFieldDef &VDef = *T.Fields().GetFieldDef(T.FieldNo("v"));
  std::memcpy(Reader.Record() + VDef.MemoryOffset, &V,
              static_cast<size_t>(std::min<int32_t>(VDef.MemorySize, sizeof V)));
  ASSERT_TRUE(T.Table->UpdateRecord(Reader));
  EXPECT_EQ(V, T.GetInt(T.Table->RowStore()->RowAddress(After[Want].PageNo), "v"));
}

std::vector<TGoneCase> GoneCases() {
  static const char *const OrderNames[] = {"Rows", "Asc", "Desc"};
  static const char *const RestrictionNames[] = {"", "Range", "Filter"};
  static const char *const AtNames[] = {"First", "Middle", "Last"};
  std::vector<TGoneCase> Out;
  for (int Order = 0; Order < 3; ++Order)
    for (bool Dup : {false, true})
      for (int Restriction = 0; Restriction < 3; ++Restriction)
        for (int At = 0; At < 3; ++At)
          for (bool Forward : {true, false})
            for (bool Placed : {false, true}) {
              if (Restriction == 1 && Order == 0) continue;             // a range needs an index
              if (Dup && Order == 0) continue;                          // row order has no keys
              if (Placed && (Order == 0 || Restriction != 0)) continue; // the same as stepping there
              Out.push_back({std::string(OrderNames[Order]) + (Dup ? "Dup" : "") + RestrictionNames[Restriction] +
                                 AtNames[At] + (Forward ? "Next" : "Prior") + (Placed ? "Placed" : ""),
                             Order, Dup, Restriction, At, Forward, Placed});
            }
  return Out;
}

INSTANTIATE_TEST_SUITE_P(Cases, ACRDeletedCurrentStep, ::testing::ValuesIn(GoneCases()),
                         [](const ::testing::TestParamInfo<TGoneCase> &I) { return I.param.Name; });

} // namespace
