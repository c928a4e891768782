// Tests of searching a table: the index chosen for a condition against brute force, key and
// range searches, and the NULL rule of indexed comparisons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dbengine/core/tables/ACRExpression.h"
#include "dbengine/core/engines/ACRMemEngine.h"
#include "dbengine/core/values/ACRVariant.h"
#include "tests/dbengine/core/EngineTestSupport.h"
#include "tests/dbengine/core/TableTestSupport.h"

namespace {

// "field op constant" comparisons joined by AND, standing in for the SQL layer's expressions.
class TFakeExpression : public TACRExpression {
public:
  // IsText chooses between Text and Int as the constant. A comparison with NullConstant set never
  // holds and is never handed to an index. Extracted marks a comparison that was handed to an
  // index, and EvaluateBoolean skips it.
  struct TComp {
    std::string Field;
    TACRScanConditionKind Op;
    bool IsText = false;
    int64_t Int = 0;
    std::string Text;
    bool NullConstant = false;
    bool Extracted = false;
  };
  std::vector<TComp> Comps;
  TACRFieldDefs *Fields = nullptr;
  const uint8_t *Record = nullptr;

  void BindRecord(const uint8_t *R) override { Record = R; }
  // ANDs the comparisons that were not extracted and leaves the extracted ones to the engine's
  // index search. With no comparisons it returns true.
  bool EvaluateBoolean() override {
    for (const TComp &C : Comps)
      if (!C.Extracted && !Holds(C, Record)) return false;
    return true;
  }
  bool Holds(const TComp &C, const uint8_t *R) const {
    const int32_t N = Fields->IndexOfName(C.Field);
    // A NULL on either side makes every operator false, as SQL requires.
    if (C.NullConstant || IsFieldNull(R, N)) return false; // comparisons with NULL are false
    const TACRFieldDef &F = *Fields->GetFieldDef(N);
    int Cmp;
    if (C.IsText) {
      // Texts compare as the engine compares them (its collation).
      const TACRCompareResult X = CompareValues(R + F.MemoryOffset, C.Text.c_str(), F.BaseType, bftVarChar, false,
                                                false, -1, false, LOCALE_USER_DEFAULT, F.MemorySize);
      // The collation's three-way result is mapped to -1/0/1 so that both branches share the
      // operator switch.
      Cmp = X == crLess ? -1 : X == crGreater ? 1 : 0;
    } else {
      // Integer fields are read as 4 bytes at the field's memory offset.
      int32_t V = 0;
      std::memcpy(&V, R + F.MemoryOffset, 4);
      Cmp = V < C.Int ? -1 : V > C.Int ? 1 : 0;
    }
    // The default covers GreaterEqual, the last operator the tests draw.
    switch (C.Op) {
    case TACRScanConditionKind::Equal: return Cmp == 0;
    case TACRScanConditionKind::Less: return Cmp < 0;
    case TACRScanConditionKind::Greater: return Cmp > 0;
    case TACRScanConditionKind::LessEqual: return Cmp <= 0;
    default: return Cmp >= 0;
    }
  }
  // For each comparison that is not against NULL, this takes the first index whose leading column
  // is the field. A text comparison skips case-insensitive indexes. Each comparison is extracted
  // at most once (break) and is then marked, so EvaluateBoolean leaves it to the index.
  void ExtractIndexConditions(TACRTableData &T, std::vector<TACRExtractedCondition> &Out) override {
    TACRIndexDefs &D = T.IndexManager()->IndexDefs();
    for (TComp &C : Comps) {
      if (C.NullConstant) continue;
      for (int32_t I = 0; I < D.GetCount(); ++I) {
        const TACRIndexColumn &Col = *D.GetIndexDef(I)->GetColumn(0);
        if (Col.Name != C.Field || (C.IsText && Col.CaseInsensitive)) continue;
        TACRExtractedCondition X;
        X.IndexID = D.GetDef(I)->ObjectID;
        // On a descending column the key order runs against the values.
        using K = TACRScanConditionKind;
        // The table is indexed by the operator's value and swaps the ordering operators. Worked: a
        // < 3 on a descending column becomes Greater in key order, while Equal stays Equal.
        static const K Flip[6] = {K::Expression, K::Equal, K::Greater, K::Less, K::GreaterEqual, K::LessEqual};
        X.Kind = Col.Descending ? Flip[static_cast<int>(C.Op)] : C.Op;
        // The key is a zeroed record of the table's size with only the compared field filled in.
        X.Record.assign(static_cast<size_t>(Fields->RecordMemorySize()), 0);
        const int32_t N = Fields->IndexOfName(C.Field);
        const int32_t V = static_cast<int32_t>(C.Int);
        SetRecordFieldData(N, *Fields, C.IsText ? static_cast<const void *>(C.Text.c_str()) : &V, X.Record.data());
        Out.push_back(X);
        C.Extracted = true;
        break;
      }
    }
  }
  // Clears every mark, so all comparisons are evaluated again.
  void RestoreIndexConditions() override {
    for (TComp &C : Comps) C.Extracted = false;
  }
  // Reports an equality text constant longer than the column's declared Size. Worked: "abcd" on a
  // 3-character column returns true, and such a search matches nothing.
  bool HasOverlongStringConstant() override {
    for (const TComp &C : Comps)
      if (C.IsText && C.Op == TACRScanConditionKind::Equal && !C.NullConstant &&
          static_cast<int32_t>(C.Text.size()) > Fields->FindFieldDef(C.Field)->Size)
        return true;
    return false;
  }
};

// Random condition sets on a 200-row table with 0-3 indexes: the records a restricted cursor
// sees, and their order, equal a brute-force filter in the cursor's order, NULLs included.
TEST(ACRSearchRecords, IndexChoiceMatchesBruteForce) {
  // The fixed seed makes every round repeat exactly, so a failure can be reproduced.
  std::mt19937 Rng(17);
  const std::vector<TTestIndex> Pool = {{"ia", {"a"}},
                                        {"ibd", {"b"}, false, false, {true}},
                                        {"it", {"t"}, false, false, {false}, {true}},
                                        {"itc", {"t"}},
                                        {"iab", {"a", "b"}, false, false, {false, true}},
                                        {"iu", {"u"}, true}};
  for (int Round = 0; Round < 60; ++Round) {
    std::vector<TTestIndex> Chosen;
    // 0-3 distinct indexes are taken from the shuffled pool each round, so some rounds have no
    // index at all.
    const int N = static_cast<int>(Rng() % 4);
    std::vector<size_t> Order(Pool.size());
    for (size_t I = 0; I < Order.size(); ++I) Order[I] = I;
    std::shuffle(Order.begin(), Order.end(), Rng);
    for (int I = 0; I < N; ++I) Chosen.push_back(Pool[Order[static_cast<size_t>(I)]]);
    TTestTable T("s", {{"a", aftInteger}, {"b", aftInteger}, {"t", aftVarchar, 4}, {"u", aftInteger}}, Chosen);
    static const char *Texts[] = {"ab", "AB", "b", "abc", "Ba", "c"};
    for (int R = 0; R < 200; ++R) {
      T.NewRecord();
      // Each of a, b and t is left NULL in about one row in eight. u is always the row number, so
      // it is unique and spans 0..199.
      if (Rng() % 8) T.SetInt("a", static_cast<int64_t>(Rng() % 10));
      if (Rng() % 8) T.SetInt("b", static_cast<int64_t>(Rng() % 10));
      if (Rng() % 8) T.SetText("t", Texts[Rng() % 6]);
      T.SetInt("u", R);
      ASSERT_TRUE(T.Post());
    }
    for (int Q = 0; Q < 10; ++Q) {
      TFakeExpression E;
      E.Fields = &T.Fields();
      const int NC = 1 + static_cast<int>(Rng() % 3);
      for (int K = 0; K < NC; ++K) {
        TFakeExpression::TComp C;
        static const char *Names[] = {"a", "b", "t", "u"};
        C.Field = Names[Rng() % 4];
        // 1 + Rng() % 5 draws Equal through GreaterEqual and never Expression.
        C.Op = static_cast<TACRScanConditionKind>(1 + Rng() % 5); // Equal .. GreaterEqual
        C.IsText = C.Field == "t";
        // Constants for u cover the whole row range; those for a and b match their 0..9 values.
        C.Int = C.Field == "u" ? static_cast<int64_t>(Rng() % 200) : static_cast<int64_t>(Rng() % 10);
        C.Text = Texts[Rng() % 6];
        // About one comparison in twenty is against NULL and so can never hold.
        C.NullConstant = Rng() % 20 == 0;
        E.Comps.push_back(C);
      }
      // When indexes exist, half the cursors follow a random index's order; otherwise -1 means row
      // order.
      const int32_t CursorIndex =
          T.Table->IndexManager()->IndexDefs().GetCount() > 0 && Rng() % 2
              ? T.Table->IndexManager()
                    ->IndexDefs()
                    .GetDef(static_cast<int32_t>(Rng() % T.Table->IndexManager()->IndexDefs().GetCount()))
                    ->ObjectID
              : -1;
      // Expected: the cursor's order (its index's entries, or row order), filtered.
      std::vector<int32_t> Expected;
      std::vector<std::vector<uint8_t>> All = T.Rows();
      std::vector<int32_t> OrderRows;
      if (CursorIndex == -1) {
        TACRMemoryRecordManager &RS = *T.Table->RowStore();
        // Walks the row store from its lowest row until StepRow stops returning OK.
        int32_t Row = RS.Lowest();
        for (uint8_t G = grrOK; G == grrOK; G = RS.StepRow(grmNext, Row)) OrderRows.push_back(Row);
      } else {
        OrderRows = T.IndexOrder(T.Table->IndexManager()->IndexDefs().FindByObjectID(CursorIndex)->Name);
      }
      // The model applies Holds to every comparison directly, with no index involved.
      for (int32_t Row : OrderRows) {
        const uint8_t *Rec = T.Table->RowStore()->RowAddress(Row);
        if (std::all_of(E.Comps.begin(), E.Comps.end(), [&](const auto &C) { return E.Holds(C, Rec); }))
          Expected.push_back(Row);
      }
      TACRTableCursor C;
      C.TableName = "s";
      C.IndexID = CursorIndex;
      C.SearchCondition = &E;
      std::vector<int32_t> Seen;
      // Bof set first makes grmNext start at the first record.
      C.Bof = true;
      while (T.Table->GetRecord(C, grmNext) == grrOK) Seen.push_back(C.CurrentRecordID.PageNo);
      // The same records; in the same order of the cursor's index keys (ties may differ).
      ASSERT_EQ(std::multiset<int32_t>(Expected.begin(), Expected.end()),
                std::multiset<int32_t>(Seen.begin(), Seen.end()))
          << "round " << Round << " query " << Q << " idx " << CursorIndex << " " << [&] {
               // Describes the chosen indexes and each comparison as field, operator number,
               // constant and N for a NULL constant.
               std::string D;
               for (auto &I : Chosen) D += I.Name + " ";
               for (auto &X : E.Comps)
                 D += X.Field + std::to_string(static_cast<int>(X.Op)) + (X.IsText ? X.Text : std::to_string(X.Int)) +
                      (X.NullConstant ? "N" : "") + " ";
               return D;
             }();
      // Row order must match exactly. In index order, rows with equal keys may come in any order,
      // so only the key order is checked to be non-decreasing.
      if (CursorIndex == -1) {
        ASSERT_EQ(Expected, Seen);
      } else {
        for (size_t I = 1; I < Seen.size(); ++I)
          ASSERT_LE(T.Table->IndexManager()->CompareRecordKeys(CursorIndex,
                                                               T.Table->RowStore()->RowAddress(Seen[I - 1]), nullptr,
                                                               T.Table->RowStore()->RowAddress(Seen[I])),
                    0);
      }
      ASSERT_EQ(static_cast<int64_t>(Expected.size()), T.Table->GetCursorRecordCount(C));
      // Locate on an unrestricted cursor finds the first of them.
      TACRTableCursor L;
      L.TableName = "s";
      L.IndexID = CursorIndex;
      // Locate runs the same expression on a fresh cursor with no SearchCondition. Its first hit
      // is checked only in row order, because ties make the first hit in index order uncertain.
      const bool Found = T.Table->Locate(L, &E);
      ASSERT_EQ(!Expected.empty(), Found);
      if (Found && CursorIndex == -1) ASSERT_EQ(Expected.front(), L.CurrentRecordID.PageNo);
    }
  }
}

TEST(ACRSearchRecords, GotoKeyAndRange) {
  TTestTable T("g", {{"a", aftInteger}, {"b", aftInteger}}, {{"iab", {"a", "b"}}});
  for (int I = 0; I < 30; ++I) {
    T.NewRecord();
    T.SetInt("a", I / 5);
    T.SetInt("b", I % 5);
    ASSERT_TRUE(T.Post());
  }
  TACRTableCursor &C = T.Cursor;
  C.IndexID = T.Table->IndexManager()->IndexDefs().FindIndexDef("iab")->ObjectID;
  // GotoKey on a partial key (a = 3) lands on (3, 0).
  T.NewRecord();
  T.SetInt("a", 3);
  // With SearchKeyFieldCount 1 only a is compared, so (3, 0) is the first match.
  C.SearchKey = C.RecordBuffer;
  C.SearchKeyFieldCount = 1;
  ASSERT_TRUE(T.Table->GotoKey(C, TACRScanConditionKind::Equal));
  EXPECT_EQ(15, C.CurrentRecordID.PageNo);
  T.SetInt("a", 9);
  C.SearchKey = C.RecordBuffer;
  // A failed GotoKey leaves the cursor on row 15.
  EXPECT_FALSE(T.Table->GotoKey(C, TACRScanConditionKind::Equal));
  EXPECT_EQ(15, C.CurrentRecordID.PageNo);
  // A range from (1, 3) exclusive to (2, 1) inclusive.
  T.NewRecord();
  T.SetInt("a", 1);
  T.SetInt("b", 3);
  // Row 8 is (1, 3) and is excluded. Rows 9, 10 and 11 are (1, 4), (2, 0) and (2, 1); the end is
  // inclusive, so (2, 1) is kept.
  C.RangeStartKey = C.RecordBuffer;
  C.RangeStartExclusive = true;
  T.NewRecord();
  T.SetInt("a", 2);
  T.SetInt("b", 1);
  C.RangeEndKey = C.RecordBuffer;
  std::vector<int32_t> Seen;
  C.Bof = true;
  while (T.Table->GetRecord(C, grmNext) == grrOK) Seen.push_back(C.CurrentRecordID.PageNo);
  EXPECT_EQ((std::vector<int32_t>{9, 10, 11}), Seen);
}

// a is set only on odd rows (1, 3, 5), so rows 0, 2 and 4 hold NULL. If NULL counted as below 3, a
// < 3 would return those three rows as well.
TEST(ACRSearchRecords, NullRuleAndOverlongConstants) {
  TTestTable T("n", {{"a", aftInteger}, {"t", aftVarchar, 3}}, {{"ia", {"a"}}, {"it", {"t"}}});
  for (int I = 0; I < 6; ++I) {
    T.NewRecord();
    if (I % 2) T.SetInt("a", I);
    T.SetText("t", "abc");
    ASSERT_TRUE(T.Post());
  }
  TFakeExpression E;
  E.Fields = &T.Fields();
  // The fields are Field, Op, IsText, Int, Text and NullConstant.
  E.Comps.push_back({"a", TACRScanConditionKind::Less, false, 3, "", false});
  TACRTableCursor C;
  C.TableName = "n";
  C.SearchCondition = &E;
  // a < 3 through the index never returns the rows where a is NULL.
  EXPECT_EQ(1, T.Table->GetCursorRecordCount(C));
  // A text constant longer than the column matches nothing at once.
  TFakeExpression Long;
  Long.Fields = &T.Fields();
  Long.Comps.push_back({"t", TACRScanConditionKind::Equal, true, 0, "abcd"});
  TACRTableCursor L;
  L.TableName = "n";
  EXPECT_FALSE(T.Table->Locate(L, &Long));
  // Locate with no expression raises 11375.
  EXPECT_EQ(11375, CodeOf([&] { T.Table->Locate(L, nullptr); }));
}

} // namespace
