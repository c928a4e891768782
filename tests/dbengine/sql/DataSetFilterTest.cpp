// Dataset filters and search: filter texts against a brute-force check, handlers, ranges and edits,
// FindRecord, Locate and Lookup, and the errors without a cursor.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/core/base/ACRExcept.h"
#include "tests/dbengine/sql/DataSetTestSupport.h"

namespace {

class ACRDataSetFilter : public ACREngineTest {};

struct TRow {
  int32_t Id;
  std::optional<std::string> Name;
  std::optional<std::string> City;
  std::optional<int32_t> N;
};

// NULLs in every column but the key, names that differ only in letter case, and prefixes.
const std::vector<TRow> Rows = {
    {1, "alpha", "Paris", 3},
    {2, "Alpha", "paris", 1},
    {3, "ALPHABET", std::nullopt, 5},
    {4, "beta", "Rome", std::nullopt},
    {5, std::nullopt, "Oslo", 2},
    {6, "Gamma", "ROME", 4},
    {7, "al*", "Paris", 6},
    {8, "delta", std::nullopt, std::nullopt},
    {9, "alp", "Lima", 1},
    {10, "BETA", "rome", 3},
    {11, "", "Oslo", 7},
    {12, "gamma", "Lima", 2},
};

// A table "f" with a primary key on id, a case-insensitive index on name and a descending
// index on n, holding Rows.
void MakeTable(TACRTable &T) {
  T.SetInMemory(true);
  T.SetTableName("f");
  T.FieldDefs().Add("id", ftInteger);
  T.FieldDefs().Add("name", ftString, 20);
  T.FieldDefs().Add("city", ftString, 20);
  T.FieldDefs().Add("n", ftInteger);
  T.IndexDefs().Add("pk", "id", ixPrimary);
  T.IndexDefs().Add("iname", "name", ixCaseInsensitive);
  T.IndexDefs().Add("indesc", "n", ixDescending);
  T.CreateTable();
  T.Open();
  for (const TRow &R : Rows) {
    T.Append();
    T.FieldByName("id").SetAsInteger(R.Id);
    if (R.Name) T.FieldByName("name").SetAsString(*R.Name);
    if (R.City) T.FieldByName("city").SetAsString(*R.City);
    if (R.N) T.FieldByName("n").SetAsInteger(*R.N);
    T.Post();
  }
}

std::vector<int32_t> IdsOf(TACRTable &T) {
  std::vector<int32_t> Out;
  for (T.First(); !T.Eof(); T.Next()) Out.push_back(T.FieldByName("id").AsInteger());
  return Out;
}

const TRow &RowOf(int32_t Id) {
  return *std::find_if(Rows.begin(), Rows.end(), [&](const TRow &R) { return R.Id == Id; });
}

std::string Lower(std::string S) {
  for (char &C : S) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return S;
}

// A text column compared with a constant as a filter does: an empty text is NULL, letter case
// counts unless CI, and a constant ending in "*" is a prefix when partial.
bool TextEquals(const std::optional<std::string> &V, std::string K, bool CI, bool Partial) {
  if (!V || V->empty()) return false;
  std::string S = *V;
  if (CI) S = Lower(S), K = Lower(K);
  if (Partial && !K.empty() && K.back() == '*') {
    K.pop_back();
    return S.compare(0, K.size(), K) == 0;
  }
  return S == K;
}

// A row's key in an index order ("" is row order); an empty text is NULL. Equal keys may
// come in either order.
std::string OrderKey(const std::string &Index, const TRow &R) {
  if (Index == "iname") return R.Name && !R.Name->empty() ? Lower(*R.Name) : "<null>";
  if (Index == "indesc") return R.N ? std::to_string(*R.N) : "<null>";
  return std::to_string(R.Id);
}

std::string ErrorOf(const std::function<void()> &Fn, int32_t &Code) {
  Code = 0;
  try {
    Fn();
  } catch (const EACRException &E) {
    Code = E.NativeError;
    return E.Message();
  }
  return "";
}

using TPredicate = std::function<bool(const TRow &, bool CI, bool Partial)>;

// Filter texts against a brute-force evaluation: the filtered dataset holds the passing rows in
// the order the unfiltered one shows them, for every option set and index order; RecordCount
// and RecNo count the filtered rows.
TEST_F(ACRDataSetFilter, FilterTextMatchesBruteForce) {
  TACRTable T;
  MakeTable(T);
  const std::vector<std::pair<std::string, TPredicate>> Cases = {
      {"n > 3", [](const TRow &R, bool, bool) { return R.N && *R.N > 3; }},
      {"name = 'alpha'", [](const TRow &R, bool CI, bool P) { return TextEquals(R.Name, "alpha", CI, P); }},
      {"name = 'al*'", [](const TRow &R, bool CI, bool P) { return TextEquals(R.Name, "al*", CI, P); }},
      {"'alphab*' = name", [](const TRow &R, bool CI, bool P) { return TextEquals(R.Name, "alphab*", CI, P); }},
      {"city = 'Paris' AND n < 5",
       [](const TRow &R, bool CI, bool P) { return TextEquals(R.City, "Paris", CI, P) && R.N && *R.N < 5; }},
      {"city IS NULL", [](const TRow &R, bool, bool) { return !R.City; }},
      {"n <= 2 OR city = 'ROME'",
       [](const TRow &R, bool CI, bool P) { return (R.N && *R.N <= 2) || TextEquals(R.City, "ROME", CI, P); }},
      // A comparison with NULL is false as a whole, so "<>" and NOT pass NULL.
      {"NOT (n = 1) AND name <> 'beta'",
       [](const TRow &R, bool CI, bool P) { return !(R.N && *R.N == 1) && !TextEquals(R.Name, "beta", CI, P); }},
      {"n IN (1, 3, 7)", [](const TRow &R, bool, bool) { return R.N && (*R.N == 1 || *R.N == 3 || *R.N == 7); }},
      {"n BETWEEN 2 AND 4", [](const TRow &R, bool, bool) { return R.N && *R.N >= 2 && *R.N <= 4; }},
      {"id = 4 OR n IS NULL", [](const TRow &R, bool, bool) { return R.Id == 4 || !R.N; }},
      {"n * 2 + id > 20", [](const TRow &R, bool, bool) { return R.N && *R.N * 2 + R.Id > 20; }},
  };
  auto KeysOf = [](const std::vector<int32_t> &Ids, const std::string &Index) {
    std::vector<std::string> Out;
    for (int32_t Id : Ids) Out.push_back(OrderKey(Index, RowOf(Id)));
    return Out;
  };
  auto Sorted = [](std::vector<int32_t> V) {
    std::sort(V.begin(), V.end());
    return V;
  };
  for (const std::string Index : {"", "iname", "indesc"}) {
    T.SetFiltered(false);
    T.SetIndexName(Index);
    const std::vector<int32_t> Order = IdsOf(T);
    ASSERT_EQ(Rows.size(), Order.size());
    for (const auto &[Text, Pred] : Cases)
      for (TFilterOptions O : {TFilterOptions(0), foCaseInsensitive, foNoPartialCompare,
                               TFilterOptions(foCaseInsensitive | foNoPartialCompare)}) {
        const bool CI = (O & foCaseInsensitive) != 0, Partial = (O & foNoPartialCompare) == 0;
        std::vector<int32_t> Expected;
        for (int32_t Id : Order)
          if (Pred(RowOf(Id), CI, Partial)) Expected.push_back(Id);
        T.SetFiltered(false);
        T.SetFilterData(Text, O);
        T.SetFiltered(true);
        SCOPED_TRACE("index '" + Index + "', filter " + Text + ", options " + std::to_string(O));
        const std::vector<int32_t> Got = IdsOf(T);
        EXPECT_EQ(Sorted(Expected), Sorted(Got));
        EXPECT_EQ(KeysOf(Expected, Index), KeysOf(Got, Index));
        EXPECT_EQ(static_cast<int32_t>(Expected.size()), T.RecordCount());
        int32_t No = 0;
        for (T.First(); !T.Eof(); T.Next()) EXPECT_EQ(++No, T.RecNo());
        // Backwards the same rows.
        std::vector<int32_t> Back;
        for (T.Last(); !T.Bof(); T.Prior()) Back.push_back(T.FieldByName("id").AsInteger());
        std::reverse(Back.begin(), Back.end());
        EXPECT_EQ(Got, Back);
      }
  }
}

// Switching, changing and handing over filters: each change moves to the first passing record,
// the handler and the text both apply, a filter and a range combine, and errors in the handler
// go to the exception handler without stopping the scan.
TEST_F(ACRDataSetFilter, SwitchesHandlerRangeAndEdits) {
  TACRTable T;
  MakeTable(T);
  T.Last();
  T.SetFiltered(false); // the value it has: still moves to the first record
  EXPECT_EQ(1, T.FieldByName("id").AsInteger());
  T.SetFilter("n >= 3");
  T.SetFiltered(true);
  EXPECT_EQ((std::vector<int32_t>{1, 3, 6, 7, 10, 11}), IdsOf(T));
  T.Last();
  T.SetFiltered(true);
  EXPECT_EQ(1, T.FieldByName("id").AsInteger());
  // A new text takes effect at once and moves to the first record.
  T.Last();
  T.SetFilter("n < 3");
  EXPECT_EQ(2, T.FieldByName("id").AsInteger());
  EXPECT_EQ((std::vector<int32_t>{2, 5, 9, 12}), IdsOf(T));
  // The handler joins the text; replacing it builds the set anew.
  T.SetOnFilterRecord([](TDataSet &D, bool &Accept) { Accept = D.FieldByName("id").AsInteger() % 2 == 0; });
  EXPECT_EQ((std::vector<int32_t>{2, 12}), IdsOf(T));
  T.SetOnFilterRecord([](TDataSet &D, bool &Accept) { Accept = D.FieldByName("id").AsInteger() > 5; });
  EXPECT_EQ((std::vector<int32_t>{9, 12}), IdsOf(T));
  std::vector<std::string> Errors;
  auto Previous = SetDataSetExceptionHandler([&](const std::string &M) { Errors.push_back(M); });
  T.SetOnFilterRecord([](TDataSet &D, bool &Accept) {
    if (D.FieldByName("id").AsInteger() == 5) throw Exception("handler failed");
    Accept = false;
  });
  // The failing record keeps the accept value it had (true); the others are refused.
  EXPECT_EQ((std::vector<int32_t>{5}), IdsOf(T));
  EXPECT_EQ((std::vector<std::string>{"handler failed"}), Errors);
  SetDataSetExceptionHandler(Previous);
  T.SetOnFilterRecord(nullptr);
  T.SetFilter("");
  EXPECT_EQ(12, T.RecordCount());
  // A range and a filter: both restrict (NULL cities pass "<>").
  T.SetIndexName("pk");
  T.SetRange({TVariant::FromInt(3)}, {TVariant::FromInt(10)});
  EXPECT_EQ((std::vector<int32_t>{3, 4, 5, 6, 7, 8, 9, 10}), IdsOf(T));
  T.SetFilter("city <> 'Oslo'");
  EXPECT_EQ((std::vector<int32_t>{3, 4, 6, 7, 8, 9, 10}), IdsOf(T));
  EXPECT_EQ(7, T.RecordCount());
  T.Locate("id", {TVariant::FromInt(9)}, 0);
  EXPECT_EQ(6, T.RecNo());
  T.CancelRange();
  EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 4, 6, 7, 8, 9, 10, 12}), IdsOf(T));
  // A record edited out of the filter leaves the set: the next one is shown.
  ASSERT_TRUE(T.Locate("id", {TVariant::FromInt(3)}, 0));
  T.Edit();
  T.FieldByName("city").SetAsString("Oslo");
  T.Post();
  EXPECT_EQ(4, T.FieldByName("id").AsInteger());
  EXPECT_EQ(9, T.RecordCount());
  EXPECT_EQ(3, T.RecNo());
  // A record inserted outside the filter is stored but not shown.
  T.Append();
  T.FieldByName("id").SetAsInteger(13);
  T.FieldByName("city").SetAsString("Oslo");
  T.Post();
  EXPECT_EQ(9, T.RecordCount());
  T.SetFiltered(false);
  EXPECT_EQ(13, T.RecordCount());
  // Closed, the switches are only stored; opening applies them.
  T.Close();
  T.SetFilter("n = 7");
  T.SetFiltered(true);
  T.Open();
  EXPECT_EQ((std::vector<int32_t>{11}), IdsOf(T));
  // Refreshing applies the filter again: a row another dataset added is seen.
  TACRTable Other;
  Other.SetInMemory(true);
  Other.SetTableName("f");
  Other.Open();
  Other.Append();
  Other.FieldByName("id").SetAsInteger(14);
  Other.FieldByName("n").SetAsInteger(7);
  Other.Post();
  T.Refresh();
  EXPECT_EQ((std::vector<int32_t>{11, 14}), IdsOf(T));
}

// FindFirst and its kin follow the text and the handler of an unfiltered dataset, which stays
// unfiltered, also from a record that does not pass; a filtered dataset finds within its set.
TEST_F(ACRDataSetFilter, FindRecord) {
  TACRTable T;
  MakeTable(T);
  T.SetFilter("city = 'Oslo' OR city = 'Lima'");
  EXPECT_TRUE(T.FindFirst());
  EXPECT_EQ(5, T.FieldByName("id").AsInteger());
  EXPECT_FALSE(T.Filtered());
  EXPECT_EQ(12, T.RecordCount());
  T.Next();
  EXPECT_EQ(6, T.FieldByName("id").AsInteger()); // unfiltered navigation
  EXPECT_TRUE(T.FindNext());
  EXPECT_EQ(9, T.FieldByName("id").AsInteger());
  EXPECT_TRUE(T.FindNext());
  EXPECT_EQ(11, T.FieldByName("id").AsInteger());
  EXPECT_TRUE(T.FindNext());
  EXPECT_EQ(12, T.FieldByName("id").AsInteger());
  EXPECT_FALSE(T.FindNext());
  EXPECT_FALSE(T.Found());
  EXPECT_EQ(12, T.FieldByName("id").AsInteger());
  EXPECT_TRUE(T.FindLast());
  EXPECT_EQ(12, T.FieldByName("id").AsInteger());
  EXPECT_TRUE(T.FindPrior());
  EXPECT_EQ(11, T.FieldByName("id").AsInteger());
  T.Locate("id", {TVariant::FromInt(8)}, 0);
  EXPECT_TRUE(T.FindPrior());
  EXPECT_EQ(5, T.FieldByName("id").AsInteger());
  EXPECT_TRUE(T.Found());
  // The handler counts as well.
  T.SetOnFilterRecord([](TDataSet &D, bool &Accept) { Accept = D.FieldByName("n").AsInteger() == 2; });
  EXPECT_TRUE(T.FindFirst());
  EXPECT_EQ(5, T.FieldByName("id").AsInteger());
  EXPECT_TRUE(T.FindNext());
  EXPECT_EQ(12, T.FieldByName("id").AsInteger());
  EXPECT_EQ(12, T.RecordCount());
  // Filtered: within the set.
  T.SetOnFilterRecord(nullptr);
  T.SetFiltered(true);
  EXPECT_TRUE(T.FindLast());
  EXPECT_EQ(12, T.FieldByName("id").AsInteger());
  EXPECT_TRUE(T.FindPrior());
  EXPECT_EQ(11, T.FieldByName("id").AsInteger());
  EXPECT_EQ(3, T.RecNo());
}

// Locate and Lookup through the parsed condition: letter case, prefixes, NULL finds NULL,
// several fields, and no movement when nothing is found; a filtered dataset finds only what it
// shows.
TEST_F(ACRDataSetFilter, LocateAndLookup) {
  TACRTable T;
  MakeTable(T);
  struct TCase {
    const char *Fields;
    std::vector<TVariant> Keys;
    TLocateOptions Options;
    std::vector<int32_t> Matches; // the rows that match
  };
  const TCase Cases[] = {
      {"name", {TVariant::FromString("Alpha")}, 0, {2}},
      {"name", {TVariant::FromString("ALPHA")}, 0, {}},
      {"name", {TVariant::FromString("ALPHA")}, loCaseInsensitive, {1, 2}},
      {"name", {TVariant::FromString("BET")}, loPartialKey, {10}},
      {"name", {TVariant::FromString("BET")}, loPartialKey | loCaseInsensitive, {4, 10}},
      {"name", {TVariant::FromString("BET")}, 0, {}},
      {"name", {TVariant::FromString("alphab")}, loPartialKey, {}},
      {"name", {TVariant::FromString("alphab")}, loPartialKey | loCaseInsensitive, {3}},
      {"name", {TVariant::FromString("al*")}, 0, {7}},
      {"name", {TVariant::Null()}, 0, {5, 11}},
      {"n", {TVariant::Null()}, 0, {4, 8}},
      {"city;n", {TVariant::Null(), TVariant::Null()}, 0, {8}},
      {"city;n", {TVariant::FromString("rome"), TVariant::FromInt(3)}, 0, {10}},
      {"city;n", {TVariant::FromString("rome"), TVariant::FromInt(3)}, loCaseInsensitive, {10}},
      {"city;n", {TVariant::FromString("ROME"), TVariant::FromInt(3)}, loCaseInsensitive, {10}},
      {"city;n", {TVariant::FromString("ROME"), TVariant::FromInt(3)}, 0, {}},
      {"n", {TVariant::FromInt(9)}, 0, {}},
  };
  for (const std::string Index : {"", "iname", "indesc"}) {
    T.SetIndexName(Index);
    const std::vector<int32_t> Order = IdsOf(T);
    for (const TCase &C : Cases) {
      SCOPED_TRACE(std::string(C.Fields) + " index '" + Index + "' case " + std::to_string(&C - Cases));
      // The first match in the cursor's order (by its key: equal keys in either order).
      std::string FirstKey;
      for (int32_t Id : Order)
        if (std::count(C.Matches.begin(), C.Matches.end(), Id)) {
          FirstKey = OrderKey(Index, RowOf(Id));
          break;
        }
      T.First();
      const int32_t Before = T.FieldByName("id").AsInteger();
      EXPECT_EQ(!C.Matches.empty(), T.Locate(C.Fields, C.Keys, C.Options));
      const int32_t At = T.FieldByName("id").AsInteger();
      if (C.Matches.empty()) EXPECT_EQ(Before, At);
      else {
        EXPECT_EQ(1, std::count(C.Matches.begin(), C.Matches.end(), At)) << At;
        EXPECT_EQ(FirstKey, OrderKey(Index, RowOf(At)));
      }
      // Lookup takes no options and does not move.
      if (C.Options) continue;
      T.First();
      const TVariant V = T.Lookup(C.Fields, C.Keys, "id");
      if (C.Matches.empty()) EXPECT_TRUE(V.IsNull());
      else EXPECT_EQ(TVariant::FromInt(At), V);
      EXPECT_EQ(Before, T.FieldByName("id").AsInteger());
    }
  }
  T.SetIndexName("");
  T.SetFilter("n > 2");
  T.SetFiltered(true);
  EXPECT_FALSE(T.Locate("name", {TVariant::FromString("Alpha")}, 0));
  EXPECT_TRUE(T.Locate("name", {TVariant::FromString("Alpha")}, loCaseInsensitive));
  EXPECT_EQ(1, T.FieldByName("id").AsInteger());
  EXPECT_TRUE(T.Lookup("id", {TVariant::FromInt(2)}, "name").IsNull());
  int32_t Code;
  ErrorOf([&] { T.Locate("name;n", {TVariant::FromString("x")}, 0); }, Code);
  EXPECT_EQ(30112, Code);
  // The same search after the table was made anew with another layout finds by the new one.
  T.Close();
  T.DeleteTable();
  T.FieldDefs().Clear();
  T.IndexDefs().Clear();
  T.FieldDefs().Add("pad", ftString, 40);
  T.FieldDefs().Add("name", ftString, 20);
  T.FieldDefs().Add("id", ftInteger);
  T.CreateTable();
  T.SetFiltered(false);
  T.Open();
  for (int32_t I = 1; I <= 3; ++I) {
    T.Append();
    T.FieldByName("pad").SetAsString("Alpha");
    T.FieldByName("name").SetAsString(I == 3 ? "Alpha" : "other");
    T.FieldByName("id").SetAsInteger(I);
    T.Post();
  }
  ASSERT_TRUE(T.Locate("name", {TVariant::FromString("Alpha")}, 0));
  EXPECT_EQ(3, T.FieldByName("id").AsInteger());
}

// Errors of the filter text surface where the filter is applied, with the parser's code and
// position, and leave the dataset as it was; without a cursor the operations raise their own
// codes.
TEST_F(ACRDataSetFilter, Errors) {
  TACRTable T;
  MakeTable(T);
  struct TCase {
    const char *Text;
    int32_t Code;
    const char *Message;
  };
  const TCase Cases[] = {
      {"n = 1 id = 2", 30373, "Unexpected token 'id' found at line 1, column 7"},
      {"n = 1 AND", 30069, "Boolean expression expected, but '' found at line 0, column 0"},
      {"n", 30066, "Boolean expression expected, but 'n' found at line 1, column 1"},
      {"(n = 1", 30059, "Missing symbol ')' at line 1, column 1"},
      {"   ", 30119, "Blank SQL command"},
      {"nosuch = 1", 30115, "Field 'nosuch' not found"},
      {"name = 'unterminated", 30061, "Unterminated string at line 1, column 8"},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Text);
    T.SetFiltered(false);
    T.SetFilter(C.Text);
    int32_t Code;
    const std::string M = ErrorOf([&] { T.SetFiltered(true); }, Code);
    EXPECT_EQ(C.Code, Code) << M;
    EXPECT_NE(std::string::npos, M.find(C.Message)) << M;
    EXPECT_FALSE(T.Filtered());
    EXPECT_EQ(12, T.RecordCount());
    // Opening with the bad text fails and leaves the table closed; a good text opens it.
    T.Close();
    T.SetFiltered(true);
    ErrorOf([&] { T.Open(); }, Code);
    EXPECT_NE(0, Code);
    EXPECT_FALSE(T.Active());
    T.SetFilter("n = 7");
    T.Open();
    EXPECT_EQ(1, T.RecordCount());
    T.SetFilter("");
    EXPECT_EQ(12, T.RecordCount());
  }
}

// Without a cursor (closed) the operations that need one raise their codes; the switches are
// only stored.
TEST_F(ACRDataSetFilter, NoCursor) {
  TACRTable T;
  MakeTable(T);
  T.Close();
  const std::pair<int32_t, std::function<void()>> Cases[] = {
      {10268, [&] { T.FindFirst(); }},
      {10268, [&] { T.FindPrior(); }},
      {10269, [&] { T.ApplyFilter(); }},
      {10270, [&] { T.ClearFilter(); }},
      {10271, [&] { T.Locate("id", {TVariant::FromInt(1)}, 0); }},
      {10271, [&] { T.Lookup("id", {TVariant::FromInt(1)}, "id"); }},
  };
  for (const auto &[Expected, Fn] : Cases) {
    int32_t Code;
    const std::string M = ErrorOf(Fn, Code);
    EXPECT_EQ(Expected, Code) << M;
  }
  T.SetFilter("n = ");
  T.SetFilterOptions(foCaseInsensitive);
  T.SetOnFilterRecord([](TDataSet &, bool &) {});
  T.SetFiltered(true);
  EXPECT_EQ("n = ", T.Filter());
  EXPECT_EQ(foCaseInsensitive, T.FilterOptions());
  EXPECT_TRUE(T.Filtered());
  EXPECT_FALSE(T.Active());
}

// ---- rows that enter a filter after the set was built ------------------------------------------

// A row of table "t" (id, k, j).
struct TKJRow {
  int32_t Id, K, J;
};

// Table "t" holding Rows, with the indexes asked for: "pk" a primary key on id, "tk" on k, "tj"
// on j.
void MakeKJTable(const std::vector<TKJRow> &Rows, const std::vector<std::string> &Indexes) {
  TACRTable T;
  T.SetInMemory(true);
  T.SetTableName("t");
  T.FieldDefs().Add("id", ftInteger);
  T.FieldDefs().Add("k", ftInteger);
  T.FieldDefs().Add("j", ftInteger);
  for (const std::string &X : Indexes) {
    if (X == "pk") T.IndexDefs().Add("pk", "id", ixPrimary);
    if (X == "tk") T.IndexDefs().Add("tk", "k", 0);
    if (X == "tj") T.IndexDefs().Add("tj", "j", 0);
  }
  T.CreateTable();
  T.Open();
  for (const TKJRow &R : Rows) {
    T.Append();
    T.FieldByName("id").SetAsInteger(R.Id);
    T.FieldByName("k").SetAsInteger(R.K);
    T.FieldByName("j").SetAsInteger(R.J);
    T.Post();
  }
}

// The rows of "t" in row order.
std::vector<TKJRow> StoredKJRows() {
  TACRTable T;
  T.SetInMemory(true);
  T.SetTableName("t");
  T.Open();
  std::vector<TKJRow> Out;
  for (T.First(); !T.Eof(); T.Next())
    Out.push_back({T.FieldByName("id").AsInteger(), T.FieldByName("k").AsInteger(), T.FieldByName("j").AsInteger()});
  return Out;
}

std::string KJText(const std::vector<TKJRow> &Rows) {
  std::string Out;
  for (const TKJRow &R : Rows)
    Out += (Out.empty() ? "" : " ") + std::to_string(R.Id) + "|" + std::to_string(R.K) + "|" + std::to_string(R.J);
  return Out;
}

// A row that meets a filtered dataset's filter only after the dataset built its set (moved in by
// UPDATE, added by INSERT or by another dataset, also after the dataset emptied its set) is found
// by Locate and GotoKey with its own values, joins the set at its place in the dataset's order,
// and Edit and Post change that row and no other.
TEST_F(ACRDataSetFilter, LocateTakesInARowThatEnteredTheFilter) {
  const std::vector<TKJRow> Start = {{1, 1, 1}, {2, 5, 1}, {3, 2, 1}, {4, 6, 1}, {5, 3, 1}};
  struct TCase {
    const char *Name;
    std::function<void(TACRTable &T, TACRScriptRunner &S)> Enter;
    int32_t Id; // the row that entered the filter
  };
  auto Append = [](int32_t Id, int32_t K) {
    TACRTable O;
    O.SetInMemory(true);
    O.SetTableName("t");
    O.Open();
    O.Append();
    O.FieldByName("id").SetAsInteger(Id);
    O.FieldByName("k").SetAsInteger(K);
    O.FieldByName("j").SetAsInteger(1);
    O.Post();
  };
  const TCase Cases[] = {
      {"UPDATE into the filter", [](TACRTable &, TACRScriptRunner &S) { S.Exec("update t set k = 8 where id = 3"); },
       3},
      {"UPDATE to the edge of the filter",
       [](TACRTable &, TACRScriptRunner &S) { S.Exec("update t set k = 4 where id = 5"); }, 5},
      {"SQL INSERT", [](TACRTable &, TACRScriptRunner &S) { S.Exec("insert into t values (6, 9, 1)"); }, 6},
      {"SQL INSERT of a low key", [](TACRTable &, TACRScriptRunner &S) { S.Exec("insert into t values (0, 4, 1)"); },
       0},
      {"another dataset's Append", [&](TACRTable &, TACRScriptRunner &) { Append(7, 4); }, 7},
      {"another dataset's Edit",
       [](TACRTable &, TACRScriptRunner &) {
         TACRTable O;
         O.SetInMemory(true);
         O.SetTableName("t");
         O.Open();
         ASSERT_TRUE(O.Locate("id", {TVariant::FromInt(1)}, 0));
         O.Edit();
         O.FieldByName("k").SetAsInteger(7);
         O.Post();
       },
       1},
      {"INSERT after DeleteAllRecords",
       [](TACRTable &T, TACRScriptRunner &S) {
         T.DeleteAllRecords();
         S.Exec("insert into t values (6, 9, 1)");
       },
       6},
      {"UPDATE after DeleteAllRecords",
       [](TACRTable &T, TACRScriptRunner &S) {
         T.DeleteAllRecords();
         S.Exec("update t set k = 8 where id = 3");
       },
       3},
  };
  // The dataset's order: rows, the primary key on id, the index on k.
  for (const char *Index : {"", "pk", "tk"}) {
    for (const TCase &C : Cases) {
      for (const bool ByKey : {false, true}) {
        if (ByKey && std::string(Index) != "pk") continue;
        SCOPED_TRACE(std::string(C.Name) + ", index '" + Index + "'" + (ByKey ? ", GotoKey" : ", Locate"));
        MakeKJTable(Start, {"pk", "tk"});
        {
          TACRScriptRunner S;
          TACRTable T;
          T.SetInMemory(true);
          T.SetTableName("t");
          T.SetIndexName(Index);
          T.SetFilter("k > 3");
          T.SetFiltered(true);
          T.Open();
          ASSERT_TRUE(T.Locate("id", {TVariant::FromInt(2)}, 0));
          C.Enter(T, S);
          std::vector<TKJRow> Want = StoredKJRows();
          const auto It = std::find_if(Want.begin(), Want.end(), [&](const TKJRow &R) { return R.Id == C.Id; });
          ASSERT_NE(Want.end(), It);
          if (ByKey) {
            T.SetKey();
            T.FieldByName("id").SetAsInteger(C.Id);
            ASSERT_TRUE(T.GotoKey());
          } else {
            ASSERT_TRUE(T.Locate("id", {TVariant::FromInt(C.Id)}, 0));
          }
          // The row is shown with its own values.
          EXPECT_EQ(C.Id, T.FieldByName("id").AsInteger());
          EXPECT_EQ(It->K, T.FieldByName("k").AsInteger());
          EXPECT_EQ(It->J, T.FieldByName("j").AsInteger());
          T.Edit();
          T.FieldByName("j").SetAsInteger(7);
          T.Post();
          EXPECT_EQ(C.Id, T.FieldByName("id").AsInteger());
          It->J = 7;
          EXPECT_EQ(KJText(Want), KJText(StoredKJRows()));
          // The set: the rows that meet the filter, in the dataset's order (equal keys in row order).
          std::vector<TKJRow> Passing;
          for (const TKJRow &R : Want)
            if (R.K > 3) Passing.push_back(R);
          std::stable_sort(Passing.begin(), Passing.end(), [&](const TKJRow &A, const TKJRow &B) {
            return std::string(Index) == "pk" ? A.Id < B.Id : std::string(Index) == "tk" && A.K < B.K;
          });
          std::vector<int32_t> Ids;
          for (const TKJRow &R : Passing) Ids.push_back(R.Id);
          EXPECT_EQ(Ids, IdsOf(T));
          EXPECT_EQ(static_cast<int32_t>(Ids.size()), T.RecordCount());
        }
        TACRScriptRunner().Exec("drop table t");
      }
    }
  }
}

// A dataset walking one index while another index serves its filter keeps the walk in its
// index's order through edits of rows that move them in that order: each walk from First to Eof
// is the filtered walk of the index itself.
TEST_F(ACRDataSetFilter, EditKeepsTheWalkInItsIndexOrder) {
  // 200 rows; few meet "k > 2", so the index on k serves the filter and the set is put in the
  // order of j; the j values repeat.
  std::vector<TKJRow> Rows;
  for (int32_t Id = 1; Id <= 200; ++Id) {
    const int32_t K = Id % 18 == 0 ? 3 + Id % 5 : Id % 3;
    Rows.push_back({Id, K, 1 + (Id * 7) % 4});
  }
  MakeKJTable(Rows, {"tj", "tk"});
  // The walk of the index on j over the rows of the set, as an unfiltered dataset gives it.
  std::vector<int32_t> Set;
  auto Expected = [&] {
    TACRTable U;
    U.SetInMemory(true);
    U.SetTableName("t");
    U.SetIndexName("tj");
    U.Open();
    std::vector<int32_t> Out;
    for (U.First(); !U.Eof(); U.Next()) {
      const int32_t Id = U.FieldByName("id").AsInteger();
      if (Set.empty() ? U.FieldByName("k").AsInteger() > 2 : std::count(Set.begin(), Set.end(), Id) > 0)
        Out.push_back(Id);
    }
    return Out;
  };
  TACRTable T;
  T.SetInMemory(true);
  T.SetTableName("t");
  T.SetIndexName("tj");
  T.SetFilter("k > 2");
  T.SetFiltered(true);
  T.Open();
  EXPECT_EQ(Expected(), IdsOf(T));
  Set = IdsOf(T);
  ASSERT_EQ(11u, Set.size());
  // Another dataset moves a row of the set out of the filter: it keeps its place in the set, and
  // the rows edited through the set are placed around it.
  const int32_t Left = Set[5];
  {
    TACRTable O;
    O.SetInMemory(true);
    O.SetTableName("t");
    O.Open();
    ASSERT_TRUE(O.Locate("id", {TVariant::FromInt(Left)}, 0));
    O.Edit();
    O.FieldByName("k").SetAsInteger(0);
    O.Post();
  }
  EXPECT_FALSE(T.Locate("id", {TVariant::FromInt(Left)}, 0));
  int32_t Edits = 0;
  for (const int32_t Id : Set) {
    if (Id == Left) continue;
    for (const int32_t J : {4, 0, 2, 3}) {
      SCOPED_TRACE("row " + std::to_string(Id) + ", j " + std::to_string(J));
      ASSERT_TRUE(T.Locate("id", {TVariant::FromInt(Id)}, 0));
      T.Edit();
      T.FieldByName("j").SetAsInteger(J);
      T.Post();
      EXPECT_EQ(Id, T.FieldByName("id").AsInteger());
      EXPECT_EQ(Expected(), IdsOf(T));
      ++Edits;
    }
  }
  EXPECT_EQ(40, Edits);
}

} // namespace
