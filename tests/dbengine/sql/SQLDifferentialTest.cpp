// Seeded random queries of the subset both engines share, run on the same small tables here and
// in SQLite (three tables; the first two share column names, the third has 64-bit integers and
// doubles); the rows are compared as multisets (in order for an ORDER BY over every shown
// column), numbers with a relative tolerance. Each query is written twice, in this dialect and
// translated for SQLite where the two differ (two-valued comparisons, TOP). A differing query is
// shrunk (optional clauses, conditions and rows dropped while it still differs the same way) and
// printed with its data as a row for the tables below. A query both engines refuse while
// reading it (an operator without its operand) agrees.
// CI runs fixed seeds and about 1300 queries; FM_DIFF_SEEDS=n runs n data sets and n/3 of wide
// data (more queries each with FM_DIFF_QUERIES=m); FM_DIFF_VERBOSE=1 prints every query in both
// texts.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/sql/ACRMain.h"
#include "tests/dbengine/sql/SQLiteTestSupport.h"

namespace {

struct Case {
  unsigned DataSeed;
  const char *SQL;
  const char *SQLite = nullptr; // the text for SQLite when it differs
};

// Queries kept as regression rows, which must agree; each runs on the data of its seed.
const Case Regressions[] = {
    {1, "select t0.k, t1.d from t0 left join t1 on t0.k = t1.k"},
    {1, "select 50 + + + k from t0 where k is not null"},
    {1, "select distinct 7 from t0 group by a"},
    {1, "select count(*) from t0, t1"},
    // An alias that is a column's name: the other items and DISTINCT keep to the columns.
    {1, "select k as a, a + 1 as k from t0"},
    {1, "select distinct a / 2 as a from t0"},
    {2, "select distinct 9 as b from t0 group by b"},
    // A table name as qualifier beside the same table under an alias.
    {1, "select t0.k, x.k from t0 as x, t0"},
    {3, "select t0.a from t0 as x cross join t0 group by t0.a"},
    // Constant items of an aggregate over no rows.
    {1, "select 5, count(*), avg(b) from t0 where k > 100"},
    // HAVING by a select-list alias beside a column only HAVING reads.
    {1, "select a, count(*) as n from t0 group by a having n > 1 and sum(b) > 1",
     "select a, count(*) as n from t0 group by a having coalesce(n > 1, 0) and coalesce(sum(b) > 1, 0)"},
    // Joins with USING name a column both sides have.
    {1, "select t0.k, t1.d from t0 join t1 using (k)"},
    {2, "select t0.k, t1.d from t0 left join t1 using (k)"},
    // HAVING reads a column that nothing else reads.
    {43, "select k, count(*) from t0 group by k having sum(b) < 7",
     "select k, count(*) from t0 group by k having coalesce(sum(b) < 7, 0)"},
    {81, "select a, c, count(*) from t0 group by a, c having sum(b) = 21",
     "select a, c, count(*) from t0 group by a, c having coalesce(sum(b) = 21, 0)"},
    // TOP over equal keys keeps the table's order; a column shown twice keeps its first key's
    // direction; a dangling concatenation is refused by both.
    {1, "select top 3 k, b from t0 order by b desc", "select k, b from t0 order by b desc, rowid limit 3"},
    {2, "select top 4 k, b from t0 order by b", "select k, b from t0 order by b, rowid limit 4"},
    {1, "select distinct k, a as p1, a, b from t0 order by b, 3, p1 desc, 1 desc"},
    {1, "select k, c || from t0"},
    // Joins without key pairs, counts over a million-pair product, TOP through an integer index.
    {1, "select t0.k, t1.d from t0 left join t1 on t0.k >= t1.d / 10 + 3"},
    {2, "select t0.k, t1.k from t0 full join t1 on t0.a < t1.a"},
    {1, "select t0.k, t1.k from t0 join t1 on 1 = 1"},
    {1, "select count(*), max(x.n + y.n) from t3 x, t3 y where x.n > y.n"},
    {1, "select top 3 k, a from t0 order by a", "select k, a from t0 order by a, rowid limit 3"},
    // IN over a sub-query looks the operand up: NULL finds NULL, and NOT flips the answer.
    {1, "select k, b from t0 where a in (select a from t1)",
     "select k, b from t0 where exists (select 1 from t1 where t1.a is t0.a)"},
    {1, "select k, b from t0 where a not in (select a from t1)",
     "select k, b from t0 where not exists (select 1 from t1 where t1.a is t0.a)"},
    {2, "select k from t0 where not (c in (select c from t1 where k > 2))",
     "select k from t0 where not exists (select 1 from t1 where t1.c is t0.c and k > 2)"},
};

// Queries that differ because of engine faults not fixed yet: run and reported, not failed.
const std::vector<Case> KnownFaults = {};

// A query in both texts. Optional pieces (clauses, further conditions, select items) are
// enclosed in \x01 ... \x02 in both texts alike, so the shrinker can drop the k-th of each.
struct Q {
  std::string O, T; // this dialect, SQLite
};
Q S(const std::string &Both) { return {Both, Both}; }
Q operator+(const Q &A, const Q &B) { return {A.O + B.O, A.T + B.T}; }
Q operator+(const Q &A, const std::string &B) { return {A.O + B, A.T + B}; }
Q operator+(const std::string &A, const Q &B) { return {A + B.O, A + B.T}; }
Q Opt(const Q &A) { return {"\x01" + A.O + "\x02", "\x01" + A.T + "\x02"}; }

std::string Plain(std::string S) {
  S.erase(std::remove_if(S.begin(), S.end(), [](char C) { return C == '\x01' || C == '\x02'; }), S.end());
  return S;
}
size_t Segments(const std::string &S) { return size_t(std::count(S.begin(), S.end(), '\x01')); }
// The text without its K-th optional piece.
std::string Drop(const std::string &S, size_t K) {
  size_t P = std::string::npos;
  for (size_t I = 0, N = 0; I < S.size(); ++I)
    if (S[I] == '\x01' && N++ == K) {
      P = I;
      break;
    }
  if (P == std::string::npos) return S;
  int Depth = 0;
  for (size_t E = P; E < S.size(); ++E) {
    if (S[E] == '\x01') ++Depth;
    else if (S[E] == '\x02' && --Depth == 0) return S.substr(0, P) + S.substr(E + 1);
  }
  return S;
}

// The dialect's differences, encoded in the translation or kept out of the text:
// - comparisons are two-valued here (a NULL operand makes `=`, `<`, ... false and `<>` true):
//   SQLite gets coalesce(x op y, 0 or 1); an IN list's NULL item never matches and BETWEEN
//   with a NULL bound is NULL here: SQLite gets a CASE that says so; LIKE agrees;
// - `TOP n[, m]` is `LIMIT n OFFSET m-1`, always with an ORDER BY over every shown column;
// - no empty text (it is NULL here), only lower-case text (case rules), no `%%` in a pattern;
// - no INTERSECT in a chain of set operations (it binds tighter here), no `not not`;
// - no division by a column (division by zero raises here), no CAST, no correlated sub-query;
// - IN and NOT IN over a sub-query look the operand up here (NULL finds NULL, NOT flips the
//   answer): SQLite gets a CASE that looks for a NULL row through EXISTS, or EXISTS over the
//   rows whose value IS the operand; scalar sub-queries are aggregates (one row always);
// - no select-list alias used in WHERE (here it comes before a column of that name).
class Generator {
public:
  explicit Generator(unsigned Seed) : R(Seed) {}
  int Int(int Lo, int Hi) { return std::uniform_int_distribution<int>(Lo, Hi)(R); }
  bool Chance(int Pct) { return Int(1, 100) <= Pct; }
  template <class T>
  const T &Pick(const std::vector<T> &V) {
    return V[size_t(Int(0, int(V.size()) - 1))];
  }

  // The data script: two tables with NULLs, duplicates and a few indexes. Wide data (seeds
  // from 1000 on) has negative numbers, two-letter text and up to 30 rows a table.
  std::vector<std::string> Data(bool Wide = false) {
    W = Wide;
    std::vector<std::string> S = {"create table t0 (k integer, a integer, b integer, c varchar(10))",
                                  "create table t1 (k integer, a integer, d integer, c varchar(10))",
                                  "create index t0a on t0 (a)", "create index t1k on t1 (k)"};
    if (Chance(50)) S.push_back("create index t0c on t0 (c)");
    for (const char *T : {"t0", "t1"}) {
      const int N = Int(W ? 0 : 3, W ? 30 : 14);
      for (int I = 0; I < N; ++I)
        S.push_back(std::string("insert into ") + T + " values (" + Num(4) + ", " + Num(5) + ", " + Num(30) + ", " +
                    Text() + ")");
    }
    // A third table of other number kinds: 64-bit integers (some beyond 32 bits) and doubles
    // (some fractions), made after the others so that their rows stay those of the seed.
    S.push_back("create table t2 (k integer, l largeint, e double, c varchar(10))");
    if (Chance(50)) S.push_back("create index t2l on t2 (l)");
    for (int I = 0, N = Int(W ? 0 : 3, W ? 30 : 14); I < N; ++I) {
      const std::string L = Chance(25) ? std::to_string((Chance(50) ? -1 : 1) * (5000000000LL + Int(0, 3))) : Num(5);
      const std::string E = Chance(20) ? "null" : std::to_string(Int(W ? -8 : 0, 10) / 2) + (Chance(50) ? ".5" : ".0");
      S.push_back("insert into t2 values (" + Num(4) + ", " + L + ", " + E + ", " + Text() + ")");
    }
    // A fourth table of about a thousand rows (each doubling adds the rows so far, one more),
    // for products of about a million pairs; made last, it takes no number from the seed.
    S.push_back("create table t3 (n integer)");
    S.push_back("insert into t3 values (1)");
    for (int I = 0; I < 10; ++I) S.push_back("insert into t3 (n) select n + 1 from t3");
    return S;
  }
  std::string Num(int Hi) { return Chance(20) ? "null" : std::to_string(Int(W ? -Hi : 0, Hi)); }
  std::string Text() {
    if (Chance(20)) return "null";
    std::string T(1, char('a' + Int(0, 3)));
    if (W && Chance(50)) T += char('a' + Int(0, 3));
    return "'" + T + "'";
  }

  // A number-valued operand over the columns of Q: a column or NULL-propagating arithmetic.
  std::string Operand(const std::string &Q, const std::vector<std::string> &Cols) {
    const std::string C = Q + "." + Pick(Cols);
    switch (Int(0, 5)) {
    case 0: return C + " + " + Q + "." + Pick(Cols);
    case 1: return C + " * 2 - " + std::to_string(Int(0, 9));
    case 2: return "- " + C;
    case 3: return C + " / " + std::to_string(Int(1, 3));
    default: return C;
    }
  }
  // A comparison: two-valued here, made so for SQLite.
  Q Compare(const std::string &L, const std::string &Op, const std::string &Rt) {
    const std::string E = L + " " + Op + " " + Rt;
    return {E, "coalesce(" + E + ", " + (Op == "<>" ? "1" : "0") + ")"};
  }
  // A condition on the numeric columns Nums and the text columns Texts of one table (alias Q).
  Q Cond(const std::string &Q, const std::vector<std::string> &Nums, const std::vector<std::string> &Texts,
         int Depth = 0, bool Not = true) {
    if (Depth < 2 && Chance(30))
      return "(" + Cond(Q, Nums, Texts, Depth + 1) +
             Opt(S(Chance(50) ? " and " : " or ") + Cond(Q, Nums, Texts, Depth + 1)) + ")";
    // One NOT at a time: the dialect's grammar takes no `not not`.
    if (Not && Chance(12)) return "not " + Cond(Q, Nums, Texts, Depth, false);
    const bool Text = !Texts.empty() && Chance(25);
    const std::string C = Q + "." + (Text ? Pick(Texts) : Pick(Nums));
    const int Kind = Int(0, 9);
    if (Kind == 0) return S(C + (Chance(50) ? " is null" : " is not null"));
    if (Kind == 1) {
      // A NULL item never matches here; SQLite's IN gives NULL when nothing else matched.
      std::string L, LT;
      for (int I = Int(1, 4); I > 0; --I) {
        const bool Null = Chance(15);
        const std::string V = Null ? "null" : Text ? Lit() : std::to_string(Int(0, 6));
        L += (L.empty() ? "" : ", ") + V;
        if (!Null) LT += (LT.empty() ? "" : ", ") + V;
      }
      const std::string Op = Chance(70) ? " in " : " not in ";
      return {C + Op + "(" + L + ")", "(case when " + C + " is null then null else " + C + Op + "(" + LT + ") end)"};
    }
    if (Kind == 2) {
      const int Lo = Int(0, 5);
      const std::string Op = Chance(70) ? " between " : " not between ";
      if (!Text && Chance(40)) {
        // Column bounds: NULL when any of the three is NULL here.
        const std::string X = Operand(Q, Nums), L = Q + "." + Pick(Nums), H = Q + "." + Pick(Nums);
        return {X + Op + L + " and " + H, "(case when " + X + " is null or " + L + " is null or " + H +
                                              " is null then null else " + X + Op + L + " and " + H + " end)"};
      }
      return S(
          (Text ? C : Operand(Q, Nums)) + Op +
          (Text ? "'" + std::string(1, char('a' + Int(0, 1))) + "' and '" + std::string(1, char('b' + Int(0, 2))) + "'"
                : std::to_string(Lo) + " and " + std::to_string(Lo + Int(0, 4))));
    }
    if (Kind == 3 && Text)
      return S(C + (Chance(70) ? " like '" : " not like '") +
               Pick(std::vector<std::string>{"a%", "%b", "_", "%", "c", "%a%"}) + "'");
    const std::string Op = Pick(std::vector<std::string>{"=", "<>", "<", "<=", ">", ">="});
    if (Text) return Compare(C, Op, Lit());
    if (Kind == 4) return Compare(Operand(Q, Nums), Op, Q + "." + Pick(Nums));
    return Compare(Operand(Q, Nums), Op, std::to_string(Int(0, 6)));
  }
  std::string Lit() { return "'" + std::string(1, char('a' + Int(0, 3))) + "'"; }
  Q Where(const std::string &Q, const std::vector<std::string> &Nums, const std::vector<std::string> &Texts) {
    return Opt(" where " + Cond(Q, Nums, Texts));
  }

  // Columns of a select list, each after the first optional unless Fixed.
  Q Items(const std::vector<std::string> &Cols, bool Fixed) {
    Q Out;
    for (size_t I = 0; I < Cols.size(); ++I)
      Out = Out + (I == 0 || Fixed ? S((I ? ", " : "") + Cols[I]) : Opt(S(", " + Cols[I])));
    return Out;
  }
  std::vector<std::string> Shuffled(std::vector<std::string> C, const std::string &Q) {
    std::shuffle(C.begin(), C.end(), R);
    C.resize(size_t(Int(1, int(C.size()))));
    for (auto &X : C) X = Q + "." + X;
    return C;
  }
  // ORDER BY every shown column, in a random order and direction: a total order of the rows.
  std::string OrderAll(std::vector<std::string> Cols) {
    std::shuffle(Cols.begin(), Cols.end(), R);
    std::string O;
    for (auto &C : Cols) O += (O.empty() ? "" : ", ") + C + (Chance(40) ? " desc" : "");
    return " order by " + O;
  }

  // A number computed from two columns of Q (NULL when either is).
  std::string TwoColumns(const std::string &Q, const std::vector<std::string> &Cols) {
    const std::string A = Q + "." + Pick(Cols), B = Q + "." + Pick(Cols);
    switch (Int(0, 3)) {
    case 0: return A + " - " + B;
    case 1: return A + " + " + B + " * 2";
    case 2: return A + " - 1 * " + B;
    default: return A + " * " + B + " - " + std::to_string(Int(0, 9));
    }
  }

  // Joins whose sides share the names k, a and c, each shown from both sides and ordered by
  // column number, alias and qualified name (every shown column, so a total order); grouped
  // too, ordered by the group column's number.
  Q SharedNames() {
    const std::string Kind = Pick(std::vector<std::string>{"inner", "left", "right", "full", ","});
    const std::string From =
        Kind == "," ? " from t0 x, t1 y where x.k = y.k" : " from t0 x " + Kind + " join t1 y on x.k = y.k";
    struct Item {
      std::string Expr, Alias;
    };
    std::vector<Item> Items = {{"x.k", ""}, {"y.k", ""}};
    for (const std::string C : {"a", "c"})
      if (Chance(60)) Items.push_back({"x." + C, ""}), Items.push_back({"y." + C, ""});
    if (Chance(40)) Items.push_back({Pick(std::vector<std::string>{"x.b", "y.d"}), ""});
    std::shuffle(Items.begin(), Items.end(), R);
    for (Item &I : Items)
      if (Chance(30)) I.Alias = "v" + std::to_string(&I - Items.data());
    std::string List;
    for (const Item &I : Items) List += (List.empty() ? "" : ", ") + I.Expr + (I.Alias.empty() ? "" : " as " + I.Alias);
    std::vector<size_t> Order(Items.size());
    for (size_t I = 0; I < Order.size(); ++I) Order[I] = I;
    std::shuffle(Order.begin(), Order.end(), R);
    std::string By;
    for (size_t I : Order) {
      const int How = Int(0, 2);
      const std::string Key = How == 0                              ? std::to_string(I + 1)
                              : How == 1 && !Items[I].Alias.empty() ? Items[I].Alias
                                                                    : Items[I].Expr;
      By += (By.empty() ? "" : ", ") + Key + (Chance(40) ? " desc" : "");
    }
    const bool Top = Chance(30);
    const int N = Int(1, 5);
    const Q Where = Kind == "inner" || Kind == ","
                        ? Opt(S(Kind == "," ? " and " : " where ") + Cond("y", {"a", "d"}, {"c"}))
                        : S("");
    return Q{"select " + (Top ? "top " + std::to_string(N) + " " : std::string()), "select "} + List + From + Where +
           " order by " + By + Q{"", Top ? " limit " + std::to_string(N) : std::string()};
  }

  // Grouping over a join whose aggregates and HAVING read either side, columns of a shared name
  // among them, some read by nothing else.
  Q GroupedJoin() {
    const std::string Kind = Pick(std::vector<std::string>{"inner", "left", ","});
    const std::string From =
        Kind == "," ? " from t0 x, t1 y where x.k = y.k" : " from t0 x " + Kind + " join t1 y on x.k = y.k";
    const std::string G = Pick(std::vector<std::string>{"x.a", "y.a", "x.c", "y.c", "x.k", "y.k"});
    const std::vector<std::string> Cols = {"x.a", "y.a", "x.b", "y.d", "x.k", "y.k"};
    auto Aggregate = [&] {
      const std::string F = Pick(std::vector<std::string>{"count(*)", "count(", "sum(", "min(", "max(", "avg("});
      return F == "count(*)" ? F : F + Pick(Cols) + ")";
    };
    Q Out = S("select " + G + ", " + Aggregate()) + Opt(S(", " + Aggregate())) + From;
    if (Kind == "inner" || Kind == ",")
      Out = Out + Opt(S(Kind == "," ? " and " : " where ") + Cond("x", {"a", "b"}, {}));
    Out = Out + " group by " + G;
    if (Chance(60))
      Out = Out + Opt(" having " + Compare(Aggregate(), Pick(std::vector<std::string>{"<", ">", "=", "<>", ">="}),
                                           std::to_string(Int(0, 20))));
    if (Chance(50)) Out = Out + " order by 1" + (Chance(50) ? " desc" : "");
    return Out;
  }

  // IN and NOT IN between columns of other number kinds (INTEGER, LARGEINT, DOUBLE) or texts,
  // NULLs on either side: here a NULL operand finds a NULL of the sub-query (the value look-up),
  // which SQLite is told through EXISTS.
  Q InAcrossKinds() {
    struct Col {
      std::string Table, Name;
      bool Text;
    };
    const std::vector<Col> Cols = {{"t0", "k", false}, {"t0", "b", false}, {"t1", "a", false},
                                   {"t1", "d", false}, {"t2", "l", false}, {"t2", "e", false},
                                   {"t2", "k", false}, {"t0", "c", true},  {"t2", "c", true}};
    const Col Outer = Pick(Cols);
    Col Inner = Pick(Cols);
    while (Inner.Text != Outer.Text || Inner.Table == Outer.Table) Inner = Pick(Cols);
    const bool Not = Chance(40);
    const std::string X = Outer.Table + "." + Outer.Name, Y = Inner.Table + "." + Inner.Name;
    // The sub-query's own filter, two-valued here as everywhere.
    Q F;
    if (Chance(50))
      F = Compare(Inner.Table + ".k", Pick(std::vector<std::string>{"<", ">", "<>"}), std::to_string(Int(0, 4)));
    const std::string Ours = X + (Not ? " not in " : " in ") + "(select " + Y + " from " + Inner.Table +
                             (F.O.empty() ? "" : " where " + F.O) + ")";
    const std::string FilterAnd = F.T.empty() ? "" : " and " + F.T;
    const std::string Lite = std::string(Not ? "not " : "") + "(case when " + X +
                             " is null then exists (select 1 from " + Inner.Table + " where " + Y + " is null" +
                             FilterAnd + ") else " + X + " in (select " + Y + " from " + Inner.Table + " where " + Y +
                             " is not null" + FilterAnd + ") end)";
    const std::string Shown = Outer.Table == "t2" ? "k, l, e" : Outer.Table == "t0" ? "k, b" : "k, d";
    return "select " + S(Shown) + " from " + Outer.Table + " where " + Q{Ours, Lite};
  }

  Q Query() {
    const std::vector<std::string> N0 = {"k", "a", "b"}, N1 = {"k", "a", "d"}, T = {"c"};
    switch (Int(0, 31)) {
    case 27: {
      // TOP over an order with equal keys (b has no index, a has one): rows of equal keys come
      // in the table's order, which SQLite is told through rowid.
      const bool Desc = Chance(50);
      const int N = Int(1, 5);
      const std::string C = Chance(50) ? "b" : "a";
      return Q{"select top " + std::to_string(N) + " k, " + C + " from t0", "select k, " + C + " from t0"} +
             Where("t0", {C == "a" ? "b" : "a", "k"}, T) + " order by " + C + (Desc ? " desc" : "") +
             Q{"", ", rowid limit " + std::to_string(N)};
    }
    case 30: {
      // Joins of every kind whose ON condition pairs no keys: a comparison across the sides, a
      // condition of one side, a constant; rows or aggregates over them.
      const std::string Kind = Pick(std::vector<std::string>{"inner", "left", "right", "full", "left outer"});
      const std::string Op = Pick(std::vector<std::string>{"<", "<=", ">", ">=", "<>"});
      Q On;
      switch (Int(0, 3)) {
      case 0: On = Compare("t0." + Pick(N0), Op, "t1." + Pick(N1)); break;
      case 1: On = Compare(Operand("t0", N0), Op, Operand("t1", N1)); break;
      case 2: On = Chance(50) ? Cond("t0", N0, {}) : Cond("t1", N1, {}); break;
      default: On = S(Chance(50) ? "1 = 1" : "1 = 0");
      }
      On = On + Opt(" and " + Cond("t1", N1, T));
      const Q From = "from t0 " + S(Kind) + " join t1 on " + On;
      if (Chance(30))
        return S("select count(*), sum(t1.d), max(t0.a), count(t0.k) ") + From +
               (Kind == "inner" ? Where("t0", N0, T) : S(""));
      return S("select t0.k, t0.a, t1.k, t1.d ") + From +
             (Kind == "inner" || Kind == "left" ? Where("t0", N0, T) : S(""));
    }
    case 31: {
      // Products of about a million pairs (t3 by itself): counts and aggregates take the pairs as
      // they come; a filter across the sides keeps a few of them.
      const std::string Op = Pick(std::vector<std::string>{"<", ">", "<>", ">="});
      const Q Across = Compare("x.n + y.n", Op, std::to_string(Int(2, 22)));
      switch (Int(0, 3)) {
      case 0: return S("select count(*), sum(x.n), max(x.n - y.n) from t3 x, t3 y") + Opt(" where " + Across);
      case 1: return S("select count(*), min(y.n) from t3 x cross join t3 y where ") + Across;
      case 2:
        return S("select x.n, y.n, count(*) from t3 x, t3 y where x.n + y.n > 20") +
               Opt(S(" and x.n <> ") + std::to_string(Int(9, 11))) + " group by x.n, y.n";
      default:
        return S("select count(*), max(y.n) from t3 x ") + Pick(std::vector<std::string>{"left", "inner", "full"}) +
               " join t3 y on " + Compare("x.n * 2", Pick(std::vector<std::string>{"<", ">"}), "y.n");
      }
    }
    case 28: {
      // DISTINCT with a column shown twice, once under an alias, ordered by number and alias in
      // either direction: a later key of a column ordered already changes nothing.
      const std::string C = Pick(std::vector<std::string>{"a", "b"}), O = C == "a" ? "b" : "a";
      const auto Dir = [&] { return std::string(Chance(50) ? " desc" : ""); };
      return S("select distinct k, " + C + " as p1, " + C + ", " + O + " from t0") + Where("t0", N0, T) +
             S(" order by " + O + Dir() + ", 3" + Dir() + ", p1" + Dir() + ", 1" + Dir());
    }
    case 29: {
      // Concatenation of texts and columns; an operator without its operand is refused by both.
      if (Chance(20)) return S("select k, c || " + std::string(Chance(50) ? "" : "'x' || ") + "from t0");
      // (A NULL operand is kept out: here it counts as an empty text.)
      return "select k, c || " + Lit() + Opt(S(" || c")) + " from t0 where c is not null" +
             Opt(" and " + Cond("t0", N0, T));
    }
    case 22: return SharedNames();
    case 23: return GroupedJoin();
    case 24: return InAcrossKinds();
    case 25: {
      // EXISTS and NOT EXISTS over every column of the sub-query.
      return "select k, b from t0 where " + std::string(Chance(50) ? "exists" : "not exists") + " (select " +
             Pick(std::vector<std::string>{"*", "t1.*", "k, d", "*"}) + " from t1" + Where("t1", {"a", "d"}, T) + ")";
    }
    case 26: {
      // EXCEPT and INTERSECT whose operands filter on numbers computed from two columns (the
      // right operand, searched on its key, may keep its live table with the condition).
      const std::string Op = Pick(std::vector<std::string>{"except", "intersect"});
      const std::string C0 = Pick(std::vector<std::string>{"k", "a"}), C1 = Pick(std::vector<std::string>{"k", "a"});
      auto Side = [&](const std::string &Tb, const std::vector<std::string> &Nums) {
        return Opt(" where " + Compare(TwoColumns(Tb, Nums), Pick(std::vector<std::string>{"<", "<=", ">", "=", "<>"}),
                                       Chance(50) ? Tb + "." + Pick(Nums) : std::to_string(Int(-3, 12))));
      };
      return "select " + C0 + " from t0" + Side("t0", N0) + " " + Op + " select " + C1 + " from t1" + Side("t1", N1);
    }
    case 20: {
      // Ordered groups: by an aggregate's alias or by position, with TOP over the total order.
      const std::string G = Pick(std::vector<std::string>{"a", "k", "c"});
      const std::string Agg = Pick(std::vector<std::string>{"count(*)", "sum(b)", "max(b)", "avg(b)", "min(c)"});
      const std::string Order =
          Chance(50) ? " order by n" + std::string(Chance(50) ? " desc" : "") + ", " + G + (Chance(50) ? " desc" : "")
                     : " order by 2" + std::string(Chance(50) ? " desc" : "") + ", 1" + (Chance(50) ? " desc" : "");
      const int N = Int(1, 4);
      const bool Top = Chance(50);
      // HAVING by the aggregate's alias, and by an aggregate of a column not shown.
      const Q Having =
          Chance(40) ? Opt(" having " + Compare("n", Agg == "min(c)" ? "<>" : ">", Agg == "min(c)" ? "'b'" : "1") +
                           Opt(" and " + Compare("sum(b)", ">", std::to_string(Int(0, 20)))))
                     : S("");
      return Q{"select " + (Top ? "top " + std::to_string(N) + " " : std::string()), "select "} + G + ", " + Agg +
             " as n from t0" + Where("t0", N0, T) + " group by " + G + Having + Order +
             Q{"", Top ? " limit " + std::to_string(N) : std::string()};
    }
    case 21: {
      // DISTINCT with an order over its columns, TOP too.
      auto C = Shuffled({"a", "b", "c"}, "t0");
      std::string Cols;
      for (auto &X : C) Cols += (Cols.empty() ? "" : ", ") + X;
      const int N = Int(1, 4);
      const bool Top = Chance(50);
      return Q{"select distinct " + (Top ? "top " + std::to_string(N) + " " : std::string()), "select distinct "} +
             Cols + " from t0" + Where("t0", N0, T) + OrderAll(C) +
             Q{"", Top ? " limit " + std::to_string(N) : std::string()};
    }
    case 16: {
      // Outer and inner joins of every kind, on one or two keys or USING.
      const std::string Kind = Pick(std::vector<std::string>{"inner", "left", "right", "full", "left outer"});
      const int On = Int(0, 2);
      const std::string Cond1 = On == 0   ? " using (k)"
                                : On == 1 ? " on t0.k = t1.k"
                                          : " on t0.k = t1.k and t0.a = t1.a";
      return "select t0.k, t0.a, t1.k, t1.d from t0 " + Kind + " join t1" + Cond1 +
             (Kind == "inner" || Kind == "left" ? Where("t1", {"a", "d"}, T) : S(""));
    }
    case 17: {
      // Three tables, and a product filtered by a comparison across its sides.
      if (Chance(50))
        return "select x.k, y.d, z.b from t0 x, t1 y, t0 z where x.k = y.k and y.a = z.a" +
               Opt(" and " + Cond("z", {"b", "k"}, T));
      return "select t0.k, t1.k from t0 cross join t1 where " +
             Compare("t0." + Pick(N0), Pick(std::vector<std::string>{"<", "=", ">=", "<>"}), "t1." + Pick(N1)) +
             Opt(" and " + Cond("t1", N1, T));
    }
    case 18: {
      // A chain of three selects (UNION and EXCEPT bind alike, left to right), and a sub-query
      // that is a set operation.
      if (Chance(50))
        return "select a from t0" + Where("t0", {"b", "k"}, T) + " " +
               Pick(std::vector<std::string>{"union", "except", "union all"}) + " select a from t1" +
               Where("t1", {"d", "k"}, T) + " " + Pick(std::vector<std::string>{"union", "except"}) +
               " select k from t0" + Where("t0", {"a", "b"}, T);
      return "select k, b from t0 where a is not null and a " + std::string(Chance(70) ? "in" : "not in") +
             " (select a from t1 where a is not null " +
             Pick(std::vector<std::string>{"union", "except", "intersect"}) + " select b from t0 where b is not null" +
             Opt(" and " + Cond("t0", {"k"}, T)) + ")";
    }
    case 19: {
      // Grouping over a join, outer too.
      return std::string("select t0.k, count(t1.d), sum(t1.d), count(*) from t0 ") + (Chance(50) ? "left " : "") +
             "join t1 on t0.k = t1.k" + Where("t0", N0, T) + " group by t0.k" +
             Opt(" having " +
                 Compare("count(t1.d)", Pick(std::vector<std::string>{">", "<", "="}), std::to_string(Int(0, 2))));
    }
    case 0: {
      auto C = Shuffled({"k", "a", "b", "c"}, "t0");
      return "select " + Items(C, false) + " from t0" + Where("t0", N0, T);
    }
    case 1: return "select t0.k, t0.a, t1.d from t0, t1 where t0.k = t1.k" + Opt(" and " + Cond("t1", N1, T));
    case 2:
      return std::string("select t0.k, t0.b, t1.d, t1.c from t0 ") + (Chance(50) ? "inner" : "left") +
             " join t1 on t0.k = t1.k" + (Chance(40) ? " and " + Cond("t1", N1, {}) : S("")) +
             (Chance(70) ? Where("t0", N0, T) : Where("t1", N1, T));
    case 3: {
      // Grouping by one or two keys, aggregates (AVG too), HAVING.
      const std::string G = Pick(std::vector<std::string>{"a", "k", "c", "a, c", "k, a"});
      Q Out = "select " + G + ", count(*)" +
              Opt(S(", " + Pick(std::vector<std::string>{"sum(b)", "min(b)", "max(b)", "count(b)", "count(distinct b)",
                                                         "min(c)", "max(c)", "sum(distinct b)", "avg(b)",
                                                         "avg(distinct b)", "avg(b * 2 - k)", "sum(a + b)"}))) +
              " from t0" + Where("t0", {"b", "k"}, {});
      Out = Out + " group by " + G;
      // Every group key in the ORDER BY: a total order of the groups.
      std::string Order;
      if (Chance(40)) {
        std::vector<std::string> Keys = {G.substr(0, 1)};
        if (G.size() > 1) Keys.push_back(G.substr(3, 1));
        std::shuffle(Keys.begin(), Keys.end(), R);
        for (auto &K : Keys) Order += (Order.empty() ? "" : ", ") + K + (Chance(50) ? " desc" : "");
      }
      if (Chance(50))
        Out = Out + Opt(Chance(50) ? S(" having count(*) > " + std::to_string(Int(0, 2)))
                                   : " having " +
                                         Compare(Pick(std::vector<std::string>{"max(b)", "min(b)", "sum(b)", "avg(b)"}),
                                                 Pick(std::vector<std::string>{"<", ">", "=", "<>"}),
                                                 std::to_string(Int(0, 30))));
      if (!Order.empty()) Out = Out + " order by " + Order;
      return Out;
    }
    case 4: return "select distinct " + Items(Shuffled({"k", "a", "c"}, "t1"), false) + " from t1" + Where("t1", N1, T);
    case 5: {
      const std::string Op = Pick(std::vector<std::string>{"union", "union all", "except", "intersect"});
      const bool Two = Chance(40);
      Q Out = "select a" + std::string(Two ? ", c" : "") + " from t0" + Where("t0", {"b", "k"}, T) + " " + Op +
              " select a" + (Two ? ", c" : "") + " from t1" + Where("t1", {"d", "k"}, T);
      if (Chance(40)) Out = Out + (Two ? " order by 1 desc, 2" : " order by 1");
      return Out;
    }
    case 6: {
      if (Chance(50)) {
        // NULLs kept out on either side, or not: SQLite is told the look-up (NULL finds NULL)
        // through EXISTS over the rows whose value IS the operand.
        const bool Guarded = Chance(50), Not = Chance(30);
        const std::string Outer = "select k, b from t0 where " + std::string(Guarded ? "a is not null and " : "");
        const std::string Filter = Guarded ? "a is not null" : "k is not null";
        const Q Rest = Opt(" and " + Cond("t1", {"d", "k"}, T)) + ")";
        return Q{Outer + "a " + (Not ? "not in" : "in") + " (select a from t1 where " + Filter,
                 Outer + (Not ? "not " : "") + "exists (select 1 from t1 where t1.a is t0.a and " + Filter} +
               Rest;
      }
      return "select k, b from t0 where " + std::string(Chance(50) ? "exists" : "not exists") + " (select k from t1" +
             Where("t1", {"a", "d"}, T) + ")";
    }
    case 7: {
      // Scalar sub-queries: aggregates, so one row always (NULL over no rows).
      const std::string Sub = "(select " + Pick(std::vector<std::string>{"max(d)", "min(a)", "count(*)", "sum(a)"}) +
                              " from t1" + (Chance(50) ? " where t1.c = " + Lit() : std::string()) + ")";
      if (Chance(50)) return "select k, " + Sub + " from t0" + Where("t0", N0, T);
      return "select k, a from t0 where " +
             Compare("t0." + Pick(N0), Pick(std::vector<std::string>{"<", ">=", "=", "<>"}), Sub);
    }
    case 8:
      // Aggregates over a join on keys, grouped or not.
      return Chance(50)
                 ? S("select t0.a, count(*), max(t1.d) from t0, t1 where t0.k = t1.k group by t0.a")
                 : "select count(*), sum(t1.d), avg(t1.d) from t0 join t1 on t0.k = t1.k" + Where("t1", {"a"}, T);
    case 9: {
      // TOP over a total order.
      auto C = Shuffled({"k", "a", "b", "c"}, "t0");
      const int N = Int(1, 5), First = Chance(30) ? Int(1, 4) : 0;
      const std::string Order = OrderAll(C);
      std::string Cols;
      for (auto &X : C) Cols += (Cols.empty() ? "" : ", ") + X;
      const bool D = Chance(30);
      Q W = Where("t0", N0, T);
      Q Head = {std::string("select ") + (D ? "distinct " : "") + "top " + std::to_string(N) +
                    (First ? ", " + std::to_string(First) : "") + " " + Cols,
                std::string("select ") + (D ? "distinct " : "") + Cols};
      return Head + " from t0" + W + Order +
             Q{"", " limit " + std::to_string(N) + (First ? " offset " + std::to_string(First - 1) : "")};
    }
    case 10: {
      // Arithmetic in the select list, NULL where an operand is.
      Q Out = S("select k, " + Operand("t0", N0)) + Opt(S(", " + Operand("t0", N0))) + " from t0" + Where("t0", N0, T);
      return Out;
    }
    case 11: {
      // An aggregate-only row, over no rows too, with a constant beside it.
      return "select " + std::to_string(Int(0, 9)) + ", count(*), avg(b), max(c)" + Opt(S(", sum(a * b)")) +
             " from t0" + Where("t0", N0, T);
    }
    case 12: {
      // Aliases named like columns, shown and folded by DISTINCT.
      // Grouped, the item reads the key G only; the alias is another column's name (GROUP BY
      // names a column, never an alias).
      const std::string G = Pick(std::vector<std::string>{"a", "b", "k"});
      const std::string E = Pick(std::vector<std::string>{G + " + 1", "- " + G, G + " * 2", "7", G + " / 2"});
      std::string Name = Pick(std::vector<std::string>{"a", "b", "k"});
      if (Chance(50)) return S("select distinct " + E + " as " + Name + " from t0");
      if (Name == G) Name = G == "k" ? "a" : "k";
      return S("select " + std::string(Chance(50) ? "distinct " : "") + E + " as " + Name + " from t0 group by " + G +
               (Chance(30) ? ", c" : ""));
    }
    case 13: {
      // Self joins under aliases, qualified by table name and alias; stars.
      if (Chance(40))
        return (Chance(50) ? S("select * from t0") : S("select t1.*, t0.k from t0 join t1 on t0.a = t1.a")) +
               Where("t0", N0, T);
      if (Chance(50))
        return S("select t0.k, x.a from t0 as x, t0 where x.k = t0.a") + Opt(" and " + Cond("x", {"b"}, {}));
      // The table under its name and under an alias, compared across the two (evaluated over
      // both), with conditions of either side alone (evaluated over that side).
      return S("select t0.k, x.k, x.a from ") + S(Chance(50) ? "t0, t0 x" : "t0 x, t0") + " where " +
             Compare(Operand("t0", {"k", "a", "b"}), Pick(std::vector<std::string>{"=", "<", "<=", "<>"}),
                     Operand("x", {"k", "a", "b"})) +
             Opt(" and " + Cond("t0", {"a", "b"}, {"c"})) + Opt(" and " + Cond("x", {"a", "b"}, {}));
    }
    default: {
      auto C = Shuffled({"k", "a", "b", "c"}, "t0");
      std::string Cols;
      for (auto &X : C) Cols += (Cols.empty() ? "" : ", ") + X;
      return "select " + S(Cols) + " from t0" + Where("t0", N0, T) + OrderAll(C);
    }
    }
  }

private:
  std::mt19937 R;
  bool W = false;
};

// ---- stored values: BLOB round trips, the length and parts of stored texts --------------------
// t4 holds texts shorter than their columns and BLOBs with zero bytes at either end; t5 is filled
// from it by INSERT ... SELECT (by name and by a column list) and changed by UPDATE. The
// dialect's differences: a BLOB literal is TOBLOB('..', HEX) here and x'..' in SQLite, and BLOBs
// are compared as hex text; LENGTH of NULL is 0 here; an empty text is NULL here.
class StoredValueGenerator {
public:
  explicit StoredValueGenerator(unsigned Seed) : G(Seed) {}

  std::vector<Q> Data() {
    std::vector<Q> D = {S("create table t4 (k integer, s varchar(12), w varchar(4), v blob)"),
                        S("create table t5 (k integer, v blob)")};
    Rows = G.Int(2, 12);
    for (int K = 1; K <= Rows; ++K)
      D.push_back("insert into t4 values (" + std::to_string(K) + ", " + Text(12) + ", " + Text(4) + ", " + Blob() +
                  ")");
    D.push_back(S("insert into t5 select k, v from t4"));
    if (G.Chance(50))
      D.push_back(S("insert into t5 (k, v) select k + 100, v from t4 where k > " + std::to_string(G.Int(0, Rows))));
    for (int I = G.Int(0, 3); I > 0; --I)
      D.push_back("update t5 set v = " + Blob() + " where k = " + std::to_string(G.Int(1, Rows)));
    return D;
  }

  Q Query() {
    const std::string K = std::to_string(G.Int(0, Rows));
    switch (G.Int(0, 8)) {
    case 0: {
      // BLOBs as stored, read in table order or through a sorted copy.
      const std::string T = G.Chance(50) ? "t4" : "t5";
      return "select k, " + BlobItem("v") + " from " + T + Opt(S(" where k > " + K)) +
             (G.Chance(50) ? S(" order by k" + std::string(G.Chance(50) ? " desc" : "")) : S(""));
    }
    case 1: return "select k, " + Length("s") + ", " + Length("w") + " from t4" + Opt(S(" where k > " + K));
    case 2: {
      const std::string From = std::to_string(G.Int(1, 6));
      if (G.Chance(50))
        return Q{"select k, substring(s from " + From + ")", "select k, nullif(substr(s, " + From + "), '')"} +
               " from t4";
      const std::string For = std::to_string(G.Int(0, 4));
      return Q{"select k, substring(w, " + From + ", " + For + "), length(substring(s from " + From + "))",
               "select k, nullif(substr(w, " + From + ", " + For + "), ''), coalesce(length(nullif(substr(s, " + From +
                   "), '')), 0)"} +
             " from t4";
    }
    case 3: {
      const std::string Op = G.Pick(std::vector<std::string>{"=", "<>", "<", ">="});
      return "select k, s from t4 where " + Length("s") + " " + Op + " " + std::to_string(G.Int(0, 8));
    }
    case 4:
      return "select max(" + Length("s") + "), min(" + Length("w") + "), sum(" + Length("s") + "), count(*) from t4" +
             Opt(S(" where k > " + K));
    case 5: return "select w, max(" + Length("s") + "), count(*) from t4 group by w";
    case 6:
      return "select k, " + Length("s") + " as n from t4 order by n" + std::string(G.Chance(50) ? " desc" : "") + ", k";
    case 7: return S("select k, s || w, length(s || w) from t4 where s is not null and w is not null");
    default: {
      const std::string P = std::string(1, char('a' + G.Int(0, 3)));
      const std::string From = std::to_string(G.Int(1, 3));
      return Q{"select k from t4 where substring(s from " + From + ") = '" + P + "'",
               "select k from t4 where coalesce(nullif(substr(s, " + From + "), '') = '" + P + "', 0)"};
    }
    }
  }

private:
  std::string Text(int Max) {
    if (G.Chance(20)) return "null";
    std::string T;
    for (int N = G.Int(1, Max); N > 0; --N) T += char('a' + G.Int(0, 3));
    return "'" + T + "'";
  }
  // One to four bytes, zeros often (at either end too).
  Q Blob() {
    if (G.Chance(15)) return S("null");
    std::string H;
    for (int N = G.Int(1, 4); N > 0; --N)
      H += G.Chance(40) ? "00" : G.Pick(std::vector<std::string>{"41", "ff", "7f", "01"});
    return {"TOBLOB('" + H + "', HEX)", "x'" + H + "'"};
  }
  static Q Length(const std::string &C) { return {"length(" + C + ")", "coalesce(length(" + C + "), 0)"}; }
  static Q BlobItem(const std::string &C) {
    return {C, "case when " + C + " is null then null else 'x' || lower(hex(" + C + ")) end"};
  }

  Generator G;
  int Rows = 0;
};

// Rows equal field by field, numbers within a relative 1e-9 (AVG and other doubles).
bool SameRows(const std::vector<std::string> &A, const std::vector<std::string> &B) {
  if (A.size() != B.size()) return false;
  auto Fields = [](const std::string &Row) {
    std::vector<std::string> F;
    size_t P = 0;
    for (size_t E; (E = Row.find('|', P)) != std::string::npos; P = E + 1) F.push_back(Row.substr(P, E - P));
    F.push_back(Row.substr(P));
    return F;
  };
  for (size_t I = 0; I < A.size(); ++I) {
    if (A[I] == B[I]) continue;
    const auto FA = Fields(A[I]), FB = Fields(B[I]);
    if (FA.size() != FB.size()) return false;
    for (size_t J = 0; J < FA.size(); ++J) {
      if (FA[J] == FB[J]) continue;
      char *EA = nullptr, *EB = nullptr;
      const double X = std::strtod(FA[J].c_str(), &EA), Y = std::strtod(FB[J].c_str(), &EB);
      if (FA[J].empty() || FB[J].empty() || *EA || *EB) return false;
      if (std::fabs(X - Y) > 1e-9 * std::max({1.0, std::fabs(X), std::fabs(Y)})) return false;
    }
  }
  return true;
}

struct Diff {
  std::string Kind; // "" when both agree; "rows", "raised <code>" or "SQLite refused"
  std::string Text;
};

class SQLDifferential : public ACREngineTest {
public:
  void SetUp() override {
    ACREngineTest::SetUp();
    ASSERT_EQ(SQLITE_OK, sqlite3_open(":memory:", &Db));
  }
  void TearDown() override {
    sqlite3_close(Db);
    ACREngineTest::TearDown();
  }
  // The tables of every generator dropped, then each statement run in its text for either engine.
  void Load(const std::vector<Q> &Script) {
    for (const char *T : {"t0", "t1", "t2", "t3", "t4", "t5"}) {
      sqlite3_exec(Db, (std::string("drop table if exists ") + T).c_str(), nullptr, nullptr, nullptr);
      try {
        TACRQuery Q;
        Q.SetInMemory(true);
        Q.SetSQL(std::string("drop table ") + T);
        Q.ExecSQL();
      } catch (const std::exception &) {
      }
    }
    for (const Q &X : Script) {
      ASSERT_EQ(SQLITE_OK, sqlite3_exec(Db, X.T.c_str(), nullptr, nullptr, nullptr)) << X.T;
      TACRQuery Q;
      Q.SetInMemory(true);
      Q.SetSQL(X.O);
      Q.ExecSQL();
    }
  }
  void Load(const std::vector<std::string> &Script) {
    std::vector<Q> Both;
    for (const std::string &X : Script) Both.push_back({X, X});
    Load(Both);
  }
  void Load(unsigned DataSeed) { Load(Generator(DataSeed).Data(DataSeed >= 1000)); }

  Diff Compare(const std::string &Ours, const std::string &Theirs) {
    std::vector<std::string> A, B;
    try {
      TACRQuery Q;
      Q.SetInMemory(true);
      Q.SetSQL(Ours);
      Q.Open();
      for (Q.First(); !Q.Eof(); Q.Next()) {
        std::string Row;
        for (int32_t I = 0; I < Q.FieldCount(); ++I)
          Row += (I ? "|" : "") + (Q.Fields(I).IsNull()               ? std::string("NULL")
                                   : Q.Fields(I).DataType() == ftBlob ? BlobHex(Q, I)
                                                                      : ACRNumberForm(Q.Fields(I).AsString()));
        A.push_back(Row);
      }
      Q.Close();
    } catch (const EACRException &E) {
      // A query both engines refuse while reading it agrees.
      if (RefusedBySQLite(Theirs) && E.NativeError >= 30000) return {};
      return {"raised " + std::to_string(E.NativeError), std::string("raised: ") + E.what()};
    } catch (const std::exception &E) {
      return {"raised", std::string("raised: ") + E.what()};
    }
    sqlite3_stmt *St = nullptr;
    if (sqlite3_prepare_v2(Db, Theirs.c_str(), -1, &St, nullptr) != SQLITE_OK)
      return {"SQLite refused", std::string("SQLite refused it: ") + sqlite3_errmsg(Db)};
    while (sqlite3_step(St) == SQLITE_ROW) {
      std::string Row;
      for (int I = 0; I < sqlite3_column_count(St); ++I)
        Row += (I ? "|" : "") + (sqlite3_column_type(St, I) == SQLITE_NULL
                                     ? std::string("NULL")
                                     : ACRNumberForm(reinterpret_cast<const char *>(sqlite3_column_text(St, I))));
      B.push_back(Row);
    }
    sqlite3_finalize(St);
    if (Ours.find(" order by ") == std::string::npos) {
      std::sort(A.begin(), A.end());
      std::sort(B.begin(), B.end());
    }
    if (SameRows(A, B)) return {};
    std::string D = "ours:";
    for (auto &R : A) D += " [" + R + "]";
    D += "\n  SQLite:";
    for (auto &R : B) D += " [" + R + "]";
    return {"rows", D};
  }
  Diff Compare(const Q &X) { return Compare(Plain(X.O), Plain(X.T)); }
  bool RefusedBySQLite(const std::string &SQL) {
    sqlite3_stmt *St = nullptr;
    const bool Refused = sqlite3_prepare_v2(Db, SQL.c_str(), -1, &St, nullptr) != SQLITE_OK;
    sqlite3_finalize(St);
    return Refused;
  }
  static const std::string &Text(const std::string &Statement) { return Statement; }
  static const std::string &Text(const Q &Statement) { return Statement.O; }
  // A BLOB column of the current row as ReadFieldValue gives it, in lower-case hex after an "x"
  // (so that no hex is taken for a number).
  static std::string BlobHex(TACRQuery &Q, int32_t Field) {
    static const char *Digits = "0123456789abcdef";
    TACRVariant V;
    Q.ReadFieldValue(V, Field, true, false);
    std::string H = "x";
    const auto *P = static_cast<const uint8_t *>(V.Data());
    for (int32_t I = 0; I < V.DataSize(); ++I) H += Digits[P[I] >> 4], H += Digits[P[I] & 15];
    return H;
  }

  // Drops optional pieces of the query and rows of the data (its statements that begin with
  // Rows) while the query still differs the same way; leaves the smallest data loaded and
  // returns the smallest query.
  template <class TStatement>
  Q Shrink(Q X, std::vector<TStatement> &Data, const std::string &Kind, const std::string &Rows = "insert") {
    for (bool Changed = true; Changed;) {
      Changed = false;
      for (size_t K = 0; K < Segments(X.O) && !Changed; ++K) {
        const Q Y{Drop(X.O, K), Drop(X.T, K)};
        if (Compare(Y).Kind == Kind) X = Y, Changed = true;
      }
      for (size_t I = 0; I < Data.size() && !Changed; ++I) {
        if (Text(Data[I]).rfind(Rows, 0) != 0) continue;
        std::vector<TStatement> Fewer = Data;
        Fewer.erase(Fewer.begin() + long(I));
        Load(Fewer);
        if (Compare(X).Kind == Kind) Data = Fewer, Changed = true;
      }
      Load(Data);
    }
    return X;
  }

  sqlite3 *Db = nullptr;
};

bool IsKnownFault(unsigned Seed, const std::string &SQL) {
  for (const Case &C : KnownFaults)
    if (C.DataSeed == Seed && SQL == C.SQL) return true;
  return false;
}

// Both texts of a row in C++ form.
std::string Quoted(const std::string &S) {
  std::string Q = "\"";
  for (char C : S) Q += C == '"' || C == '\\' ? std::string("\\") + C : std::string(1, C);
  return Q + "\"";
}

TEST_F(SQLDifferential, RandomQueriesAgreeWithSQLite) {
  const char *SeedsEnv = std::getenv("FM_DIFF_SEEDS");
  const char *QueriesEnv = std::getenv("FM_DIFF_QUERIES");
  const unsigned Seeds = SeedsEnv ? unsigned(std::atoi(SeedsEnv)) : 12;
  const int Queries = QueriesEnv ? std::atoi(QueriesEnv) : 80;
  const bool Verbose = std::getenv("FM_DIFF_VERBOSE") != nullptr;
  int Run = 0, Differ = 0, Known = 0;
  std::vector<unsigned> SeedList;
  for (unsigned Seed = 1; Seed <= Seeds; ++Seed) SeedList.push_back(Seed);
  for (unsigned Seed = 1; Seed <= (Seeds + 2) / 3; ++Seed) SeedList.push_back(1000 + Seed);
  for (unsigned Seed : SeedList) {
    std::vector<std::string> Data = Generator(Seed).Data(Seed >= 1000);
    Load(Data);
    Generator G(Seed * 7919u + 17u);
    std::set<std::string> Seen;
    for (int I = 0; I < Queries; ++I) {
      const Q X = G.Query();
      if (!Seen.insert(Plain(X.O)).second) continue;
      ++Run;
      const Diff D = Compare(X);
      if (Verbose) std::printf("%u: %s\n   %s\n", Seed, Plain(X.O).c_str(), Plain(X.T).c_str());
      if (D.Kind.empty()) continue;
      if (IsKnownFault(Seed, Plain(X.O))) {
        ++Known;
        continue;
      }
      ++Differ;
      std::vector<std::string> Small = Data;
      const Q Y = Shrink(X, Small, D.Kind);
      std::string Script;
      for (auto &S : Small) Script += "  " + S + ";\n";
      ADD_FAILURE() << "differs (" << D.Kind << "): " << Plain(X.O) << "\n  " << D.Text
                    << "\nsmallest, on the data below; row: {" << Seed << ", " << Quoted(Plain(Y.O))
                    << (Y.O == Y.T ? std::string() : ", " + Quoted(Plain(Y.T))) << "},\n  " << Compare(Y).Text << "\n"
                    << Script;
      Load(Data);
    }
  }
  std::printf("differential: %d queries, %d differ, %d known faults\n", Run, Differ, Known);
}

// BLOB round trips through INSERT, INSERT ... SELECT, UPDATE and sorted copies, and LENGTH,
// SUBSTRING and concatenation over stored texts, in the select list, WHERE, aggregates and ORDER
// BY. FM_DIFF_SEEDS and FM_DIFF_QUERIES widen the run as above.
TEST_F(SQLDifferential, StoredValuesAgreeWithSQLite) {
  const char *SeedsEnv = std::getenv("FM_DIFF_SEEDS");
  const char *QueriesEnv = std::getenv("FM_DIFF_QUERIES");
  const unsigned Seeds = SeedsEnv ? unsigned(std::atoi(SeedsEnv)) : 12;
  const int Queries = QueriesEnv ? std::atoi(QueriesEnv) : 30;
  int Run = 0, Differ = 0;
  for (unsigned Seed = 1; Seed <= Seeds; ++Seed) {
    StoredValueGenerator G(Seed);
    const std::vector<Q> Data = G.Data();
    Load(Data);
    std::set<std::string> Seen;
    for (int I = 0; I < Queries; ++I) {
      const Q X = G.Query();
      if (!Seen.insert(Plain(X.O)).second) continue;
      ++Run;
      const Diff D = Compare(X);
      if (D.Kind.empty()) continue;
      ++Differ;
      std::vector<Q> Small = Data;
      const Q Y = Shrink(X, Small, D.Kind, "insert into t4 ");
      std::string Script;
      for (const Q &S : Small) Script += "  " + S.O + ";\n";
      ADD_FAILURE() << "differs (" << D.Kind << "): " << Plain(X.O) << "\n  " << D.Text << "\nsmallest: " << Plain(Y.O)
                    << "\n  SQLite: " << Plain(Y.T) << "\n  " << Compare(Y).Text << "\non the data below (seed " << Seed
                    << "):\n"
                    << Script;
      Load(Data);
    }
  }
  std::printf("stored values: %d queries, %d differ\n", Run, Differ);
}

// The translation and the shrinker's pieces.
TEST(SQLDifferentialSupport, OptionalPiecesDropInBothTexts) {
  const Q X = "select k" + Opt(S(", a")) + " from t0" + Opt(" where " + Generator(1).Compare("a", "<>", "1"));
  EXPECT_EQ(Plain(X.O), "select k, a from t0 where a <> 1");
  EXPECT_EQ(Plain(X.T), "select k, a from t0 where coalesce(a <> 1, 1)");
  ASSERT_EQ(Segments(X.O), 2u);
  EXPECT_EQ(Plain(Drop(X.O, 0)), "select k from t0 where a <> 1");
  EXPECT_EQ(Plain(Drop(X.T, 1)), "select k, a from t0");
  const Q N = "x" + Opt("(" + Opt(S("a")) + ")") + "y";
  EXPECT_EQ(Plain(Drop(N.O, 1)), "x()y");
  EXPECT_EQ(Plain(Drop(N.O, 0)), "xy");
  EXPECT_TRUE(SameRows({"1|0.333333333"}, {"1|0.3333333333333"}));
  EXPECT_FALSE(SameRows({"1|0.33"}, {"1|0.34"}));
  EXPECT_FALSE(SameRows({"a|1"}, {"b|1"}));
}

TEST_F(SQLDifferential, RegressionRowsAgree) {
  for (const Case &C : Regressions) {
    Load(C.DataSeed);
    EXPECT_EQ("", Compare(C.SQL, C.SQLite ? C.SQLite : C.SQL).Text) << C.SQL;
  }
  for (const Case &C : KnownFaults) {
    if (!*C.SQL) continue;
    Load(C.DataSeed);
    std::printf("known fault %s: %s\n",
                Compare(C.SQL, C.SQLite ? C.SQLite : C.SQL).Kind.empty() ? "now agrees" : "still differs", C.SQL);
  }
}

} // namespace
