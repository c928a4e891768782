// Tests of Locate and the foreign-key lookups through the engine's own key conditions, checked
// against brute force under every set of indexes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "dbengine/core/tables/ACRKeyExpression.h"
#include "dbengine/core/engines/ACRLocalEngine.h"
#include "dbengine/core/engines/ACRMemEngine.h"
#include "tests/dbengine/core/EngineTestSupport.h"
#include "tests/dbengine/core/TableTestSupport.h"

namespace {

TACRVarValue Int(int64_t V) { return {varInteger, V}; }
TACRVarValue Str(const std::string &V) { return {varString, V}; }

// A MEMORY table "t" (a Integer, s Varchar(6)) with the given indexes, opened by a local cursor.
struct TLocateTable {
  TACRMemoryDatabaseData Memory;
  TACRLocalSession Session;
  TACRLocalCursor C;
  std::vector<TACRRecordID> IDs; // in insertion order

  explicit TLocateTable(const std::vector<TTestIndex> &Indexes) {
    Session.DatabaseName = "MEMORY";
    Session.SetConnected(true);
    C.TableName = "t";
    C.Session = &Session;
    C.SessionID = Session.SessionID;
    TACRFieldDefs F;
    FillFieldDefs(F, {{"a", aftInteger}, {"s", aftVarchar, 6}});
    TACRIndexDefs I;
    FillIndexDefs(I, Indexes);
    C.Open(&F, &I, nullptr);
  }
  void Insert(std::optional<int32_t> A, std::optional<std::string> S) {
    C.InitRecordBuffer(C.Record(), true);
    C.SetFieldData(0, A ? &*A : nullptr, C.Record());
    C.SetFieldData(1, S ? S->c_str() : nullptr, C.Record());
    C.PostRecord(true);
    ASSERT_EQ(ACRResultOK, C.LastResult) << C.LastError;
    IDs.push_back(C.CurrentRecordID);
  }
  // The insertion position of the record the cursor stands on.
  int Current() const {
    for (size_t I = 0; I < IDs.size(); ++I)
      if (IDs[I].PageNo == C.CurrentRecordID.PageNo) return static_cast<int>(I);
    return -1;
  }
};

const std::vector<std::vector<TTestIndex>> IndexSets = {
    {},
    {{"ia", {"a"}}},
    {{"is", {"s"}, false, false, {false}, {true}}},
    {{"isc", {"s"}}, {"ia", {"a"}, false, false, {true}}},
    {{"ias", {"a", "s"}}},
};

// Locate by names and values: the record found is the same whichever indexes exist (an index
// serves only what it can decide exactly).
TEST(ACRLocalCursorLocate, CasesAgreeUnderEveryIndexSet) {
  struct TCase {
    const char *Names;
    std::vector<TACRVarValue> Values;
    bool CaseInsensitive, Partial;
    int Expected; // insertion position; -1 = not found
  };
  const std::vector<TCase> Cases = {
      {"a", {Int(2)}, false, false, 1},
      {"s", {Str("ABC")}, false, false, 1},
      {"s", {Str("ABC")}, true, false, 0},
      {"s", {Str("ab")}, false, true, 0},
      {"s", {Str("aB")}, true, true, 0},
      {"s", {Str("Abc")}, false, true, 5},
      {"a;s", {Int(2), Str("Abcd")}, false, false, 5},
      {" A ; S ", {Int(1), Str("abc")}, false, false, 0},
      {"a", {TACRVarValue::Null()}, false, false, 3}, // NULL equals NULL
      {"s", {TACRVarValue::Null()}, false, false, 4},
      {"a;s", {Int(4), TACRVarValue::Null()}, false, false, 4},
      {"s", {Str("abcdefgh")}, false, false, -1}, // longer than the column
      {"a", {Int(7)}, false, false, -1},
      {"a", {Str("3")}, false, false, 2}, // converted for the comparison
  };
  for (const auto &Indexes : IndexSets) {
    TLocateTable T(Indexes);
    T.Insert(1, "abc");
    T.Insert(2, "ABC");
    T.Insert(3, "abd");
    T.Insert(std::nullopt, "x");
    T.Insert(4, std::nullopt);
    T.Insert(2, "Abcd");
    for (const TCase &K : Cases) {
      SCOPED_TRACE(std::string(K.Names) + " with " + std::to_string(Indexes.size()) + " indexes");
      T.C.SetToBegin();
      const bool Found = T.C.Locate(K.Names, K.Values, K.CaseInsensitive, K.Partial);
      EXPECT_EQ(K.Expected >= 0, Found);
      if (Found) EXPECT_EQ(K.Expected, T.Current());
    }
    // A record the cursor does not see is never found; not found keeps the position.
    T.C.FilterRecord = [&](const uint8_t *R) {
      int32_t A = 0;
      return !GetRecordFieldData(0, T.C.FieldDefs, &A, R) || A != 1;
    };
    T.C.InvalidateFilter();
    ASSERT_TRUE(T.C.Locate("a", {Int(3)}, false, false));
    EXPECT_FALSE(T.C.Locate("s", {Str("abc")}, false, false));
    EXPECT_EQ(2, T.Current());
    EXPECT_EQ(30112, CodeOf([&] { T.C.Locate("a;s", {Int(1), Str("x"), Int(3)}, false, false); }));
    EXPECT_EQ(30115, CodeOf([&] { T.C.Locate("zz", {Int(1)}, false, false); }));
  }
}

// Which comparisons an index takes over: an equality on its first column with the same case
// rule, an exact constant, neither partial nor NULL.
TEST(ACRKeyExpression, IndexServesOnlyExactComparisons) {
  struct TCase {
    const char *Names;
    std::vector<TACRVarValue> Values;
    bool CaseInsensitive, Partial;
    int32_t Extracted;
  };
  TLocateTable T({{"ia", {"a"}}, {"is", {"s"}, false, false, {false}, {true}}});
  const std::vector<TCase> Cases = {
      {"a", {Int(2)}, false, false, 1},
      {"a;s", {Int(2), Str("ab")}, true, false, 2},
      {"s", {Str("ab")}, false, false, 0}, // case rule differs from the index's
      {"s", {Str("ab")}, true, true, 0},   // partial
      {"a", {TACRVarValue::Null()}, false, false, 0},
      {"a", {TACRVarValue{varDouble, 2.5}}, false, false, 0}, // not exact in the column's type
      {"s", {Str("abcdefg")}, true, false, 0},                // longer than the column
  };
  for (const TCase &K : Cases) {
    SCOPED_TRACE(K.Names);
    TACRKeyExpression E;
    E.BuildLocateCondition(T.C, K.Names, K.Values, K.Partial, K.CaseInsensitive);
    std::vector<TACRExtractedCondition> Out;
    E.ExtractIndexConditions(*T.C.TableData(), Out);
    EXPECT_EQ(K.Extracted, static_cast<int32_t>(Out.size()));
    EXPECT_EQ(K.Extracted, E.ExtractedCount());
    E.RestoreIndexConditions();
    EXPECT_EQ(0, E.ExtractedCount());
  }
}

// A BLOB column holds a handle in its slot: Locate refuses it instead of comparing the handle;
// a cursor that is not open has no table to search.
TEST(ACRLocalCursorLocate, BLOBColumnsAndClosedCursorsAreRefused) {
  TACRMemoryDatabaseData Memory;
  TACRLocalSession Session;
  Session.DatabaseName = "MEMORY";
  Session.SetConnected(true);
  TACRLocalCursor C;
  C.TableName = "m";
  C.Session = &Session;
  TACRFieldDefs F;
  FillFieldDefs(F, {{"a", aftInteger}, {"m", aftMemo}});
  EXPECT_EQ(10028, CodeOf([&] { C.Locate("", {}, false, false); })); // not open
  C.Open(&F, nullptr, nullptr);
  C.InitRecordBuffer(C.Record(), true);
  const int32_t One = 1;
  C.SetFieldData(0, &One, C.Record());
  C.PostRecord(true);
  EXPECT_EQ(30044, CodeOf([&] { C.Locate("m", {Str("x")}, false, false); }));
  EXPECT_TRUE(C.Locate("a", {Int(1)}, false, false));
}

// A Locate by the same names as the one before it follows the cursor's definitions as they are
// now: after the cursor is opened on another table the names are resolved there, a column that
// became a BLOB is refused, and a name reached through an alias still works.
TEST(ACRLocalCursorLocate, RepeatedNamesFollowTheCursorsDefinitions) {
  TACRMemoryDatabaseData Memory;
  TACRLocalSession Session;
  Session.DatabaseName = "MEMORY";
  Session.SetConnected(true);
  TACRLocalCursor C;
  C.Session = &Session;
  C.SessionID = Session.SessionID;
  auto Fill = [&](const char *Table, const std::vector<TTestField> &Fields, int32_t A, const char *S) {
    C.Close();
    C.TableName = Table;
    TACRFieldDefs F;
    FillFieldDefs(F, Fields);
    C.Open(&F, nullptr, nullptr);
    const int32_t ANo = C.FieldDefs.IndexOfName("A"), SNo = C.FieldDefs.IndexOfName("S");
    C.InitRecordBuffer(C.Record(), true);
    if (ANo >= 0 && !IsBLOBBaseType(C.FieldDefs.GetFieldDef(ANo)->BaseType)) C.SetFieldData(ANo, &A, C.Record());
    C.SetFieldData(SNo, S, C.Record());
    C.PostRecord(true);
    ASSERT_EQ(ACRResultOK, C.LastResult) << C.LastError;
  };
  auto FoundText = [&](const std::string &Names, const std::vector<TACRVarValue> &Values) -> std::string {
    if (!C.Locate(Names, Values, false, false)) return "-";
    return reinterpret_cast<const char *>(C.Record() +
                                          C.FieldDefs.GetFieldDef(C.FieldDefs.IndexOfName("S"))->MemoryOffset);
  };
  Fill("t1", {{"a", aftInteger}, {"s", aftVarchar, 6}}, 7, "one");
  EXPECT_EQ("one", FoundText("a", {Int(7)}));
  EXPECT_EQ("one", FoundText("a", {Int(7)}));
  EXPECT_EQ("-", FoundText("a", {Int(8)}));
  // The same names on a table whose columns stand in another order.
  Fill("t2", {{"s", aftVarchar, 6}, {"x", aftInteger}, {"a", aftInteger}}, 8, "two");
  EXPECT_EQ("two", FoundText("a", {Int(8)}));
  EXPECT_EQ("-", FoundText("a", {Int(7)}));
  // The same position now holds a BLOB column of that name.
  Fill("t3", {{"s", aftVarchar, 6}, {"x", aftInteger}, {"a", aftMemo}}, 0, "three");
  EXPECT_EQ(30044, CodeOf([&] { C.Locate("a", {Str("x")}, false, false); }));
  EXPECT_EQ(30044, CodeOf([&] { C.Locate("a", {Str("x")}, false, false); }));
  // A name known only as an alias of the projection.
  Fill("t4", {{"a", aftInteger}, {"s", aftVarchar, 6}}, 9, "four");
  C.SetProjection({"s", "a"}, {"", "k"});
  EXPECT_EQ("four", FoundText("k", {Int(9)}));
  EXPECT_EQ("four", FoundText("k", {Int(9)}));
  EXPECT_EQ(30115, CodeOf([&] { C.Locate("q", {Int(9)}, false, false); }));
}

// Random Locate calls on random data, with and without a current index: the record found is
// the first in the cursor's order that a plain reading of the options accepts (up to records
// with equal keys).
TEST(ACRLocalCursorLocate, MatchesBruteForceInCursorOrder) {
  std::mt19937 Rng(5);
  static const char *Texts[] = {"ab", "AB", "abc", "Ab", "b", "B", "bcd"};
  for (size_t Set = 0; Set < IndexSets.size(); ++Set) {
    TLocateTable T(IndexSets[Set]);
    std::vector<std::pair<std::optional<int32_t>, std::optional<std::string>>> Rows;
    for (int I = 0; I < 120; ++I) {
      std::optional<int32_t> A;
      std::optional<std::string> S;
      if (Rng() % 6) A = static_cast<int32_t>(Rng() % 6);
      if (Rng() % 6) S = Texts[Rng() % 7];
      T.Insert(A, S);
      Rows.push_back({A, S});
    }
    for (const std::string Index : {"", "ia", "is", "isc", "ias"}) {
      T.C.IndexName = Index;
      T.C.SetCurrentIndexName(Index);
      // The cursor's order, read by navigation.
      std::vector<int> Order;
      T.C.SetToBegin();
      while (T.C.Navigate(grmNext) == grrOK) Order.push_back(T.Current());
      ASSERT_EQ(Rows.size(), Order.size());
      // A record's key in the cursor's order.
      auto KeyOf = [&](int Row) {
        const auto &[RA, RS] = Rows[static_cast<size_t>(Row)];
        const std::string A = RA ? std::to_string(*RA) : "-", S = RS ? *RS : "-";
        if (T.C.IndexID == -1) return std::to_string(Row);
        if (Index == "ia") return A;
        if (Index == "isc") return S;
        if (Index == "ias") return A + "|" + S;
        std::string U = S;
        for (char &Ch : U) Ch = static_cast<char>(std::toupper(static_cast<unsigned char>(Ch)));
        return U;
      };
      for (int Round = 0; Round < 60; ++Round) {
        const bool CI = Rng() % 2, Partial = Rng() % 3 == 0;
        const int Which = static_cast<int>(Rng() % 3); // a, s, a;s
        std::optional<int32_t> A;
        std::optional<std::string> S;
        if (Rng() % 5) A = static_cast<int32_t>(Rng() % 7);
        if (Rng() % 5) S = Texts[Rng() % 7];
        std::vector<TACRVarValue> Values;
        if (Which != 1) Values.push_back(A ? Int(*A) : TACRVarValue::Null());
        if (Which != 0) Values.push_back(S ? Str(*S) : TACRVarValue::Null());
        const char *Names = Which == 0 ? "a" : Which == 1 ? "s" : "a;s";
        auto Upper = [&](std::string X) {
          if (CI)
            for (char &Ch : X) Ch = static_cast<char>(std::toupper(static_cast<unsigned char>(Ch)));
          return X;
        };
        auto Accepts = [&](int Row) {
          const auto &[RA, RS] = Rows[static_cast<size_t>(Row)];
          if (Which != 1 && RA != A) return false;
          if (Which == 0) return true;
          if (!RS || !S) return !RS && !S;
          const std::string X = Upper(*RS), Y = Upper(*S);
          const size_t N = Partial ? std::min(X.size(), Y.size()) : std::max(X.size(), Y.size());
          return X.compare(0, N, Y, 0, N) == 0;
        };
        int Expected = -1;
        for (int Row : Order)
          if (Accepts(Row)) {
            Expected = Row;
            break;
          }
        auto Show = [&](int Row) {
          if (Row < 0) return std::string("none");
          const auto &[RA, RS] = Rows[static_cast<size_t>(Row)];
          return (RA ? std::to_string(*RA) : "NULL") + "/" + (RS ? *RS : "NULL");
        };
        SCOPED_TRACE("set " + std::to_string(Set) + " index '" + Index + "' round " + std::to_string(Round) + ": " +
                     Names + " = " + (A ? std::to_string(*A) : "NULL") + "/" + (S ? *S : "NULL") + (CI ? " ci" : "") +
                     (Partial ? " partial" : "") + " want " + Show(Expected) + " got " + Show(T.Current()));
        const bool Found = T.C.Locate(Names, Values, CI, Partial);
        ASSERT_EQ(Expected >= 0, Found);
        // Records with equal keys in the cursor's index may come in either order.
        if (Found) EXPECT_TRUE(Accepts(T.Current()) && KeyOf(T.Current()) == KeyOf(Expected));
      }
    }
  }
}

// Foreign-key lookups go through the table search (served by indexes where one fits) and agree
// with a plain reading of the match rules over every row.
TEST(ACRForeignKeys, SearchedLookupsMatchBruteForce) {
  std::mt19937 Rng(11);
  static const char *Texts[] = {"a", "A", "b", "ab"};
  for (int Round = 0; Round < 24; ++Round) {
    const uint8_t Match = static_cast<uint8_t>(Round % 3);
    const bool NoCase = Round % 2;
    const bool ChildIndex = (Round / 3) % 2;
    TACRMemoryDatabaseData DB;
    TACRTableCursor PC, CC;
    PC.TableName = "p";
    CC.TableName = "c";
    auto *P = static_cast<TACRMemoryTableData *>(DB.GetTableData(PC));
    auto *C = static_cast<TACRMemoryTableData *>(DB.GetTableData(CC));
    TACRFieldDefs PF;
    FillFieldDefs(PF, {{"a", aftInteger}, {"b", aftVarchar, 3}});
    TACRIndexDefs PI;
    FillIndexDefs(PI, {{"pk", {"a", "b"}, true, true, {}, {false, NoCase}}});
    P->CreateTable(PC, PF, PI, TACRConstraintDefs());
    TACRFieldDefs CF;
    FillFieldDefs(CF, {{"x", aftInteger}, {"y", aftVarchar, 3}});
    TACRIndexDefs CI;
    if (ChildIndex) FillIndexDefs(CI, {{"cx", {"x"}}, {"cy", {"y"}, false, false, {false}, {NoCase}}});
    TACRConstraintDefs K;
    auto *FKDef = K.AddForeignKey();
    FKDef->Name = "fk";
    FKDef->Table.Name = "p";
    FKDef->Columns = {{"x", -1}, {"y", -1}};
    FKDef->Match = Match;
    FKDef->OnDelete = rrNoAction;
    FKDef->OnUpdate = rrNoAction;
    C->CreateTable(CC, CF, CI, K);
    TACRFieldDefs &PFs = *P->GetFieldDefs(), &CFs = *C->GetFieldDefs();
    const auto &FK =
        static_cast<const TACRConstraintDefForeignKey &>(*C->ConstraintManager()->ConstraintDefs().FindByName("fk"));
    const TACRConstraintDefForeignKeyAction *Action = nullptr;
    for (int32_t I = 0; I < P->ConstraintManager()->ConstraintDefs().GetCount(); ++I)
      if (P->ConstraintManager()->ConstraintDefs().GetConstraintDef(I)->ConstraintType == ctForeignKeyAction)
        Action =
            static_cast<const TACRConstraintDefForeignKeyAction *>(P->ConstraintManager()->ConstraintDefs().GetDef(I));
    ASSERT_NE(nullptr, Action);
    using TKey = std::pair<std::optional<int32_t>, std::optional<std::string>>;
    auto Fill = [](TACRFieldDefs &F, std::vector<uint8_t> &Rec, const TKey &V) {
      Rec.assign(static_cast<size_t>(F.RecordMemorySize()), 0);
      SetRecordFieldData(0, F, V.first ? &*V.first : nullptr, Rec.data());
      SetRecordFieldData(1, F, V.second ? V.second->c_str() : nullptr, Rec.data());
    };
    // Texts of a key compare with their case, whatever the key column's case rule.
    auto Same = [&](const std::optional<std::string> &X, const std::optional<std::string> &Y) {
      return X && Y && *X == *Y;
    };
    auto RandomKey = [&](bool Nulls) {
      TKey V;
      if (!Nulls || Rng() % 4) V.first = static_cast<int32_t>(Rng() % 4);
      if (!Nulls || Rng() % 4) V.second = Texts[Rng() % 4];
      return V;
    };
    std::vector<TKey> Parents, Children;
    for (int I = 0; I < 12; ++I) {
      const TKey V = RandomKey(false);
      Fill(PFs, PC.RecordBuffer, V);
      if (CodeOf([&] { P->CheckRecordConstraints(&PC, 0, false, TACRRecordID{-1, 0}, 0, 0, PC.Record()); }) != 0)
        continue;
      ASSERT_TRUE(P->InsertRecord(PC));
      Parents.push_back(V);
    }
    for (int I = 0; I < 40; ++I) {
      const TKey V = RandomKey(true);
      Fill(CFs, CC.RecordBuffer, V);
      // The check of a referencing record.
      const int Nulls = !V.first + !V.second;
      bool Violated;
      if (Nulls == 2 || (Match == fkmNone && Nulls > 0)) Violated = false;
      else if (Match == fkmFull && Nulls > 0) Violated = true;
      else
        Violated = std::none_of(Parents.begin(), Parents.end(), [&](const TKey &Pk) {
          return (!V.first || V.first == Pk.first) && (!V.second || Same(V.second, Pk.second));
        });
      EXPECT_EQ(Violated, C->ForeignKeyViolated(FK, CC.Record())) << Round << " " << I;
      if (V.first) {
        // The primary index serves the lookup of its first column.
        TACRKeyExpression Filter;
        Filter.BuildParentKeyFilter(PFs, *P->IndexManager()->IndexDefs().FindPrimaryIndex(), CFs, CC.Record(), FK);
        std::vector<TACRExtractedCondition> Out;
        Filter.ExtractIndexConditions(*P, Out);
        EXPECT_EQ(1u, Out.size());
      }
      ASSERT_TRUE(C->InsertRecord(CC));
      Children.push_back(V);
    }
    // The referencing rows of a parent key, NULL key columns included.
    for (int I = 0; I < 20; ++I) {
      const TKey V = RandomKey(true);
      std::vector<uint8_t> Parent;
      Fill(PFs, Parent, V);
      TACRKeyExpression Filter;
      Filter.BuildChildKeyFilter(CFs, *P->IndexManager()->IndexDefs().FindPrimaryIndex(), PFs, Parent.data(), *Action);
      // Each column has an index of its own; a case-insensitive one cannot serve a comparison
      // that respects case.
      if (ChildIndex && V.first && V.second) {
        std::vector<TACRExtractedCondition> Out;
        Filter.ExtractIndexConditions(*C, Out);
        EXPECT_EQ(NoCase ? 1u : 2u, Out.size());
        Filter.RestoreIndexConditions();
      }
      TACRTableCursor Lookup;
      Lookup.TableName = "c";
      TACRRecordBitmap Found(C);
      Found.SetActive(true);
      C->SearchRecords(Lookup, &Filter, false, &Found, nullptr, true, true, nullptr);
      std::vector<int32_t> Got, Want;
      for (int64_t N = 1; N <= Found.GetCount(); ++N) {
        TACRRecordID ID;
        Found.IdAt(N, ID);
        Got.push_back(ID.PageNo);
      }
      // A NULL key value matches no row, whatever the match kind.
      for (size_t R = 0; R < Children.size(); ++R) {
        const TKey &Ch = Children[R];
        if (V.first && Ch.first && *V.first == *Ch.first && Same(V.second, Ch.second))
          Want.push_back(static_cast<int32_t>(R));
      }
      std::sort(Got.begin(), Got.end());
      EXPECT_EQ(Want, Got) << Round << " " << I;
    }
  }
}

} // namespace
