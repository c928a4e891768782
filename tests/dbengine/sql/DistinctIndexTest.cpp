// SELECT DISTINCT over a table with an index led by the DISTINCT columns: the rows are read in the
// index's order and each is compared with the one before. Every query is run on the indexed table
// and on a twin without indexes (rows sorted in memory or folded through the result's index), whose
// rows must be the same in the same order, and against SQLite where its answer compares.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dbengine/sql/ACRAlgebra.h"
#include "dbengine/sql/ACRSQLStatements.h"
#include "tests/dbengine/sql/SQLiteTestSupport.h"

namespace {

// Every result row as "v1|v2|...", NULL as "NULL", in result order.
std::vector<std::string> RowsAsText(TACRAO &T) {
  std::vector<std::string> Out;
  TACRVariant V;
  for (T.First(); !T.Eof(); T.Next()) {
    std::string R;
    for (int32_t I = 0; I < T.ResultColumnCount(); ++I) {
      T.ReadResultValue(I, V);
      R += (I ? "|" : "") + (V.IsNull() ? std::string("NULL") : V.GetAsString());
    }
    Out.push_back(R);
  }
  return Out;
}

class SQLDistinctIndex : public ACRSQLiteSideTest {
protected:
  // The same rows in "x" (indexes per case), in its twin "plain" (none) and in SQLite's "x":
  // small integer keys with long runs, NULL-heavy columns, texts differing in case only, dates.
  void Fill() {
    const std::string Cols = "(i integer, s varchar(6), d date, n integer, k integer)";
    Exec("create table x " + Cols);
    Exec("create table plain " + Cols);
    Lite("create table x (i integer, s varchar(6), d text, n integer, k integer)");
    const char *Texts[] = {"a", "A", "b", "B", "ab", "Ab", "aB", "b b", "z"};
    std::mt19937 Rng(11);
    Lite("begin");
    for (int R = 0; R < 700; ++R) {
      auto Maybe = [&](int Percent, const std::string &V) {
        return static_cast<int>(Rng() % 100) < Percent ? "NULL" : V;
      };
      const std::string I = Maybe(8, std::to_string(Rng() % 40));
      const std::string S = Maybe(10, std::string("'") + Texts[Rng() % 9] + "'");
      const int Day = static_cast<int>(Rng() % 20) + 1;
      const std::string Date = (Day < 10 ? "2006-01-0" : "2006-01-") + std::to_string(Day);
      const std::string D = Maybe(10, "TODATE('" + Date + "', 'yyyy-mm-dd')");
      const std::string N = Maybe(85, std::to_string(Rng() % 3));
      const std::string K = std::to_string(Rng() % 10);
      const std::string Values = " values (" + I + ", " + S + ", " + D + ", " + N + ", " + K + ")";
      Exec("insert into x" + Values);
      Exec("insert into plain" + Values);
      Lite("insert into x values (" + I + ", " + S + ", " + (D == "NULL" ? D : "'" + Date + "'") + ", " + N + ", " + K +
           ")");
    }
    Lite("commit");
  }
};

TEST_F(SQLDistinctIndex, RowsEqualThoseOfTheUnindexedTwin) {
  Fill();
  struct Case {
    const char *Name;
    std::vector<const char *> Indexes; // created on "x" for this case, dropped after it
    const char *Query;                 // "{t}" is the table
    const char *SQLite;                // the same query for SQLite ("" when it does not compare)
    bool Ordered;                      // SQLite's rows in its order (else compared sorted)
    bool Empty = false;                // no row passes
  };
  const std::vector<Case> Cases = {
      {"integer", {"create index xi on x (i)"}, "select distinct i from {t}", "select distinct i from x", false},
      {"integer, descending index",
       {"create index xi on x (i desc)"},
       "select distinct i from {t}",
       "select distinct i from x",
       false},
      {"text, index with case",
       {"create index xs on x (s)"},
       "select distinct s from {t}",
       "select distinct s from x",
       false},
      {"text, case-insensitive index is not taken",
       {"create index xs on x (s nocase)"},
       "select distinct s from {t}",
       "select distinct s from x",
       false},
      {"date", {"create index xd on x (d)"}, "select distinct d from {t}", "", false},
      {"NULL-heavy", {"create index xn on x (n)"}, "select distinct n from {t}", "select distinct n from x", false},
      {"two columns over a two-column index",
       {"create index xis on x (i, s)"},
       "select distinct i, s from {t}",
       "select distinct i, s from x",
       false},
      {"two columns listed the other way",
       {"create index xis on x (i, s)"},
       "select distinct s, i from {t}",
       "select distinct s, i from x",
       false},
      {"two columns, mixed directions",
       {"create index xis on x (i, s desc)"},
       "select distinct i, s from {t}",
       "select distinct i, s from x",
       false},
      {"first column of a two-column index",
       {"create index xis on x (i, s)"},
       "select distinct i from {t}",
       "select distinct i from x",
       false},
      {"WHERE on the same column",
       {"create index xi on x (i)"},
       "select distinct i from {t} where i > 25",
       "select distinct i from x where i > 25",
       false},
      {"WHERE on another column",
       {"create index xi on x (i)"},
       "select distinct i from {t} where k < 3",
       "select distinct i from x where k < 3",
       false},
      {"WHERE on another column, two indexes",
       {"create index xi on x (i)", "create index xk on x (k)"},
       "select distinct i from {t} where k = 4",
       "select distinct i from x where k = 4",
       false},
      {"ORDER BY descending",
       {"create index xi on x (i)"},
       "select distinct i from {t} order by i desc",
       "select distinct i from x order by i desc",
       true},
      {"ORDER BY over a descending index",
       {"create index xi on x (i desc)"},
       "select distinct i from {t} order by i",
       "select distinct i from x order by i",
       true},
      {"ORDER BY the second column",
       {"create index xis on x (i, s)"},
       "select distinct i, s from {t} where i is not null and s is not null order by s desc",
       "",
       false},
      {"TOP",
       {"create index xi on x (i)"},
       "select distinct top 5 i from {t} order by i desc",
       "select distinct i from x order by i desc limit 5",
       true},
      {"TOP with a first row",
       {"create index xs on x (s)"},
       "select distinct top 3, 2 s from {t} order by s",
       "",
       false},
      {"a column the index does not lead with",
       {"create index xi on x (i)"},
       "select distinct k from {t}",
       "select distinct k from x",
       false},
      {"more columns than the index",
       {"create index xi on x (i)"},
       "select distinct i, k from {t}",
       "select distinct i, k from x",
       false},
      {"an expression",
       {"create index xi on x (i)"},
       "select distinct i + 1 from {t}",
       "select distinct i + 1 from x",
       false},
      {"ORDER BY without case",
       {"create index xs on x (s nocase)"},
       "select distinct s from {t} order by s nocase",
       "",
       false},
      {"no row passes",
       {"create index xi on x (i)"},
       "select distinct i from {t} where k > 100",
       "select distinct i from x where k > 100",
       false,
       true},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    std::vector<std::string> Names;
    for (const char *Ix : C.Indexes) {
      Exec(Ix);
      const std::string S = Ix;
      const size_t At = S.find("index ") + 6;
      Names.push_back(S.substr(At, S.find(' ', At) - At));
    }
    const auto Got = Ours(On(C.Query, "x")), Want = Ours(On(C.Query, "plain"));
    EXPECT_EQ(Got, Want);
    EXPECT_EQ(Got.empty(), C.Empty);
    if (*C.SQLite) {
      const auto Lite = Theirs(C.SQLite);
      if (C.Ordered) EXPECT_EQ(Got, Lite);
      else EXPECT_EQ(Sorted(Got), Sorted(Lite));
    }
    for (const std::string &N : Names) Exec("drop index x." + N);
  }
}

// The table operator built directly: its result copied into a result table (a root whose rows
// nobody copies) and kept in memory over the live table (the root of a statement), both equal to
// the twin's rows.
TEST_F(SQLDistinctIndex, OperatorCopiesAndInMemoryRowsAgree) {
  Fill();
  struct Case {
    const char *Index;
    std::vector<const char *> Fields;
    const char *Desc;
  };
  const std::vector<Case> Cases = {
      {"create index xi on x (i)", {"i"}, ""},         {"create index xi on x (i desc)", {"i"}, ""},
      {"create index xi on x (i)", {"i"}, "i"},        {"create index xs on x (s)", {"s"}, ""},
      {"create index xd on x (d)", {"d"}, ""},         {"create index xis on x (i, s)", {"i", "s"}, ""},
      {"create index xis on x (i, s)", {"s", "i"}, ""}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Index + std::string(" / ") + C.Desc);
    Exec(C.Index);
    auto Run = [&](const std::string &Table, bool Copied) {
      TACRAOTable T("MEMORY", false, true, Table, Table);
      std::vector<TACRSelectListItem> Items;
      std::string Order;
      for (const char *F : C.Fields) {
        TACRSelectListItem I;
        I.FieldName = F;
        Items.push_back(I);
        Order += (Order.empty() ? "" : ";") + std::string(F);
      }
      T.SetProjection(Items, true);
      if (*C.Desc) T.SetOrderBy(Order, C.Desc, true, "", "");
      T.CopiedByCaller = Copied;
      T.Execute(true);
      std::vector<std::string> Out = RowsAsText(T);
      EXPECT_EQ(static_cast<int64_t>(Out.size()), T.RecordCount());
      return Out;
    };
    const auto Want = Run("plain", false);
    EXPECT_EQ(Run("x", false), Want);
    EXPECT_EQ(Run("x", true), Want);
    const std::string S = C.Index;
    const size_t At = S.find("index ") + 6;
    Exec("drop index x." + S.substr(At, S.find(' ', At) - At));
    EXPECT_EQ(ACRTempTableCount(), 0);
  }
}

// A DISTINCT operand that a parent searches on its order index (INTERSECT, EXCEPT) gets the index
// even when its rows come in order through the table's index.
TEST_F(SQLDistinctIndex, SearchedOperandsKeepTheirIndex) {
  Fill();
  Exec("create table u (i integer, s varchar(6))");
  Lite("create table u (i integer, s varchar(6))");
  for (const char *V : {"(1, 'a')", "(3, 'A')", "(5, 'b')", "(NULL, NULL)", "(60, 'q')", "(3, 'z')"}) {
    Exec(std::string("insert into u values ") + V);
    Lite(std::string("insert into u values ") + V);
  }
  for (const char *Ix : {"create index xi on x (i)", "create index xs on x (s)"}) Exec(Ix);
  for (const char *Q :
       {"select i from u intersect select distinct i from x", "select i from u except select distinct i from x",
        "select s from u intersect select distinct s from x", "select s from u except select distinct s from x"}) {
    SCOPED_TRACE(Q);
    EXPECT_EQ(Sorted(Ours(Q)), Sorted(Theirs(Q)));
  }
}

// DISTINCT read from the index's keys alone, checked against the distinct values worked out here:
// long runs of one key over several leaves, runs of one, runs of NULLs, texts differing in case
// only, two-column keys and keys read backward. Each case runs as a statement (the distinct rows
// kept in memory), and as the operator with its rows copied into a result table and kept in
// memory; the table's other columns are never shown.
TEST_F(SQLDistinctIndex, KeyOnlyRowsMatchBruteForce) {
  Exec("create table y (i integer, s varchar(4), n integer, v integer)");
  const char *Texts[] = {"a", "A", "b", "B", "ab", "Ab", "aB", "q"};
  std::mt19937 Rng(5);
  std::vector<std::vector<std::string>> Rows; // i, s, n as shown ("NULL" for none)
  for (int R = 0; R < 4000; ++R) {
    // A run of 1,500, 1,000 runs of one, 300 NULLs, then short runs.
    std::string I = R < 1500   ? "7"
                    : R < 2500 ? std::to_string(100 + R)
                    : R < 2800 ? "NULL"
                               : std::to_string(Rng() % 30);
    std::string S = R % 3 == 0 ? "zz" : Rng() % 20 == 0 ? "NULL" : Texts[Rng() % 8];
    std::string N = Rng() % 10 ? "NULL" : std::to_string(Rng() % 4);
    Rows.push_back({I, S, N});
    auto Q = [](const std::string &T) { return T == "NULL" ? T : "'" + T + "'"; };
    Exec("insert into y values (" + I + ", " + Q(S) + ", " + N + ", " + std::to_string(R) + ")");
  }
  std::shuffle(Rows.begin(), Rows.end(), Rng); // the order of the rows plays no part below
  struct Case {
    const char *Name;
    const char *Index;
    std::vector<int> Columns; // of i, s, n
    const char *Desc;         // ORDER BY these descending ("" for no order)
    bool NoCase = false;      // ORDER BY without case: texts equal but for case are one row
  };
  const char *Names[] = {"i", "s", "n"};
  const std::vector<Case> Cases = {
      {"long runs, runs of one, NULLs", "create index yi on y (i)", {0}, ""},
      {"descending index", "create index yi on y (i desc)", {0}, ""},
      {"read backward", "create index yi on y (i)", {0}, "i"},
      {"descending index read backward", "create index yi on y (i desc)", {0}, "i"},
      {"mostly NULL", "create index yn on y (n)", {2}, ""},
      {"text with case", "create index ys on y (s)", {1}, ""},
      {"text with case, backward", "create index ys on y (s)", {1}, "s"},
      {"two columns", "create index yis on y (i, s)", {0, 1}, ""},
      {"two columns listed the other way", "create index yis on y (i, s desc)", {1, 0}, ""},
      {"first of two columns", "create index yis on y (i, s)", {0}, ""},
      {"case-insensitive index, order without case", "create index ys on y (s nocase)", {1}, "", true},
  };
  auto Lower = [](std::string T) {
    for (char &Ch : T) Ch = static_cast<char>(std::tolower(static_cast<unsigned char>(Ch)));
    return T;
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    // The distinct rows worked out from the values, in the form both sides give them.
    std::set<std::string> Distinct;
    for (const auto &R : Rows) {
      std::string Row;
      for (size_t K = 0; K < C.Columns.size(); ++K) Row += (K ? "|" : "") + R[static_cast<size_t>(C.Columns[K])];
      Distinct.insert(C.NoCase ? Lower(Row) : Row);
    }
    const std::vector<std::string> Want(Distinct.begin(), Distinct.end());
    auto Check = [&](std::vector<std::string> Got) {
      if (C.NoCase)
        for (std::string &R : Got) R = Lower(R);
      // Integer keys come in the order asked for, NULL first going up.
      if (C.Columns == std::vector<int>{0}) {
        std::vector<std::string> Ordered = Want;
        std::sort(Ordered.begin(), Ordered.end(), [](const std::string &A, const std::string &B) {
          return A == "NULL" ? B != "NULL" : B == "NULL" ? false : std::stoll(A) < std::stoll(B);
        });
        if (*C.Desc) std::reverse(Ordered.begin(), Ordered.end());
        if (*C.Desc || C.Index == std::string("create index yi on y (i)")) EXPECT_EQ(Got, Ordered);
      }
      EXPECT_EQ(Sorted(Got), Want);
    };
    Exec(C.Index);
    std::string List, Order;
    for (int K : C.Columns) List += (List.empty() ? "" : ", ") + std::string(Names[K]);
    for (int K : C.Columns) Order += (Order.empty() ? "" : ";") + std::string(Names[K]);
    std::string SQL = "select distinct " + List + " from y";
    if (*C.Desc) SQL += " order by " + List + " desc";
    if (C.NoCase) SQL += " order by " + List + " nocase";
    Check(Ours(SQL));
    if (!C.NoCase)
      for (const bool Copied : {false, true}) {
        SCOPED_TRACE(Copied ? "kept in memory" : "copied");
        TACRAOTable T("MEMORY", false, true, "y", "y");
        std::vector<TACRSelectListItem> Items;
        for (int K : C.Columns) {
          TACRSelectListItem I;
          I.FieldName = Names[K];
          Items.push_back(I);
        }
        T.SetProjection(Items, true);
        if (*C.Desc) T.SetOrderBy(Order, C.Desc, true, "", "");
        T.CopiedByCaller = Copied;
        T.Execute(true);
        Check(RowsAsText(T));
      }
    const std::string S = C.Index;
    const size_t At = S.find("index ") + 6;
    Exec("drop index y." + S.substr(At, S.find(' ', At) - At));
  }
  // As GROUP BY's operand the rows are kept in memory on the live table, where the parent may
  // read hidden columns: the record of each row is read, the runs still passed over by key.
  Exec("create index yi on y (i)");
  std::set<std::string> Keys;
  for (const auto &R : Rows) Keys.insert(R[0]);
  std::vector<std::string> Want(Keys.begin(), Keys.end());
  std::sort(Want.begin(), Want.end(), [](const std::string &A, const std::string &B) {
    return A == "NULL" ? B != "NULL" : B == "NULL" ? false : std::stoll(A) < std::stoll(B);
  });
  TACRSelectListItem I;
  I.FieldName = "i";
  TACRFields GroupList;
  GroupList.AddItem(I);
  {
    auto Operand = std::make_unique<TACRAOTable>("MEMORY", false, true, "y", "y");
    Operand->SetProjection({I}, true);
    TACRAOGroupBy G(std::move(Operand), &GroupList);
    G.SetProjection({I}, false);
    G.Execute(true);
    std::vector<std::string> Got;
    TACRVariant V;
    for (G.First(); !G.Eof(); G.Next()) {
      G.ReadResultValue(0, V);
      Got.push_back(V.IsNull() ? std::string("NULL") : V.GetAsString());
    }
    EXPECT_EQ(Got, Want);
  }
  Exec("drop index y.yi");
  EXPECT_EQ(ACRTempTableCount(), 0);
}

} // namespace
