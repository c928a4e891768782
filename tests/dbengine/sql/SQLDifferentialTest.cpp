// Seeded random queries of the subset both engines share, run on the same small tables here and
// in SQLite; the rows are compared as multisets (in order for ORDER BY over every column).
// CI runs fixed seeds and a few hundred queries; FM_DIFF_SEEDS=n runs n data sets (more queries
// each with FM_DIFF_QUERIES=m). A differing query is printed as a row for the tables below.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dbengine/core/ACRExcept.h"
#include "dbengine/sql/ACRMain.h"
#include "tests/dbengine/sql/DataSetTestSupport.h"

namespace {

struct Case {
  unsigned DataSeed;
  const char *SQL;
};

// Queries kept as regression rows, which must agree; each runs on the data of its seed.
const Case Regressions[] = {
    {1, "select t0.k, t1.d from t0 left join t1 on t0.k = t1.k"},
    {1, "select 50 + + + k from t0 where k is not null"},
    {1, "select distinct 7 from t0 group by a"},
    {1, "select count(*) from t0, t1"},
};

// Queries that differ because of engine faults not fixed yet: run and reported, not failed.
const std::vector<Case> KnownFaults = {};

// The dialect's differences, kept out of the generated text: no comparison gets a NULL operand
// (every compared column is guarded by IS NOT NULL), no empty text (it is NULL here), only
// lower-case text (case rules), no TOP/LIMIT, no division, no correlated sub-query.
class Generator {
public:
  explicit Generator(unsigned Seed) : R(Seed) {}
  int Int(int Lo, int Hi) { return std::uniform_int_distribution<int>(Lo, Hi)(R); }
  bool Chance(int Pct) { return Int(1, 100) <= Pct; }
  template <class T> const T &Pick(const std::vector<T> &V) { return V[size_t(Int(0, int(V.size()) - 1))]; }

  // The data script: two tables with NULLs, duplicates and a few indexes.
  std::vector<std::string> Data() {
    std::vector<std::string> S = {"create table t0 (k integer, a integer, b integer, c varchar(10))",
                                  "create table t1 (k integer, a integer, d integer, c varchar(10))",
                                  "create index t0a on t0 (a)", "create index t1k on t1 (k)"};
    if (Chance(50)) S.push_back("create index t0c on t0 (c)");
    for (const char *T : {"t0", "t1"}) {
      const int N = Int(3, 14);
      for (int I = 0; I < N; ++I)
        S.push_back(std::string("insert into ") + T + " values (" + Num(4) + ", " + Num(5) + ", " + Num(30) + ", " +
                    Text() + ")");
    }
    return S;
  }
  std::string Num(int Hi) { return Chance(20) ? "null" : std::to_string(Int(0, Hi)); }
  std::string Text() { return Chance(20) ? "null" : "'" + std::string(1, char('a' + Int(0, 3))) + "'"; }

  // A condition on the columns of one table (alias Q), NULL-safe by its guards.
  std::string Cond(const std::string &Q, const std::vector<std::string> &Cols, int Depth = 0) {
    if (Depth < 2 && Chance(30))
      return "(" + Cond(Q, Cols, Depth + 1) + (Chance(50) ? " and " : " or ") + Cond(Q, Cols, Depth + 1) + ")";
    const std::string C = Q + "." + Pick(Cols);
    if (Chance(15)) return C + (Chance(50) ? " is null" : " is not null");
    const std::string Op = Pick(std::vector<std::string>{"=", "<>", "<", "<=", ">", ">="});
    const std::string V = C.back() == 'c' ? Text().replace(0, 0, "") : std::to_string(Int(0, 5));
    if (V == "null") return C + " is null";
    const std::string Guard = "(" + C + " is not null and " + C + " " + Op + " " + V + ")";
    return Chance(15) ? "not " + Guard : Guard;
  }

  std::string Query() {
    switch (Int(0, 8)) {
    case 8:
      // Aggregates over a join on keys, grouped or not.
      return Chance(50) ? "select t0.a, count(*), max(t1.d) from t0, t1 where t0.k = t1.k group by t0.a"
                        : "select count(*), sum(t1.d) from t0 join t1 on t0.k = t1.k where " + Cond("t1", {"a", "c"});
    case 0: return "select " + Cols("t0", {"k", "a", "b", "c"}) + " from t0 where " + Cond("t0", {"k", "a", "b", "c"});
    case 1:
      return "select t0.k, t0.a, t1.d from t0, t1 where t0.k = t1.k" +
             (Chance(60) ? " and " + Cond("t1", {"a", "d", "c"}) : std::string());
    case 2:
      return std::string("select t0.k, t0.b, t1.d, t1.c from t0 ") + (Chance(50) ? "inner" : "left") +
             " join t1 on t0.k = t1.k" + (Chance(40) ? " and " + Cond("t1", {"a", "d"}) : std::string()) +
             (Chance(50) ? " where " + Cond("t0", {"a", "b"}) : std::string());
    case 3: {
      const std::string G = Pick(std::vector<std::string>{"a", "k", "c"});
      std::string Q = "select " + G + ", count(*), " + Pick(std::vector<std::string>{"sum(b)", "min(b)", "max(b)", "count(b)", "count(distinct b)",
                                                                  "min(c)", "max(c)", "sum(distinct b)"}) +
                      " from t0";
      if (Chance(50)) Q += " where " + Cond("t0", {"b", "k"});
      Q += " group by " + G;
      if (Chance(50)) Q += " having count(*) > " + std::to_string(Int(0, 2));
      return Q;
    }
    case 4: return "select distinct " + Cols("t1", {"k", "a", "c"}) + " from t1";
    case 5: {
      const std::string Op = Pick(std::vector<std::string>{"union", "union all", "except", "intersect"});
      return "select a from t0 where " + Cond("t0", {"b", "c"}) + " " + Op + " select a from t1 where " +
             Cond("t1", {"d", "c"});
    }
    case 6: {
      if (Chance(50))
        return std::string("select k, b from t0 where a is not null and a ") + (Chance(70) ? "in" : "not in") +
               " (select a from t1 where a is not null and " + Cond("t1", {"d", "c"}) + ")";
      return std::string("select k, b from t0 where ") + (Chance(50) ? "exists" : "not exists") +
             " (select k from t1 where " + Cond("t1", {"a", "d"}) + ")";
    }
    default:
      return "select k, a, b, c from t0 where " + Cond("t0", {"a", "b"}) + " order by " +
             Pick(std::vector<std::string>{"k, a, b, c", "b desc, k, a, c", "c, b, a, k"});
    }
  }
  std::string Cols(const std::string &Q, std::vector<std::string> C) {
    std::shuffle(C.begin(), C.end(), R);
    const int N = Int(1, int(C.size()));
    std::string S;
    for (int I = 0; I < N; ++I) S += (I ? ", " : "") + Q + "." + C[size_t(I)];
    return S;
  }

private:
  std::mt19937 R;
};

// Numbers the same whichever engine printed them (1 and 1.0).
std::string Norm(const std::string &V) {
  char *End = nullptr;
  const double D = std::strtod(V.c_str(), &End);
  if (!V.empty() && End && *End == 0) {
    char Buf[64];
    std::snprintf(Buf, sizeof Buf, "%.9g", D);
    return Buf;
  }
  return V;
}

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
  void Load(unsigned DataSeed) {
    for (const char *T : {"t0", "t1"}) {
      sqlite3_exec(Db, (std::string("drop table if exists ") + T).c_str(), nullptr, nullptr, nullptr);
      try {
        TACRQuery Q;
        Q.SetInMemory(true);
        Q.SetSQL(std::string("drop table ") + T);
        Q.ExecSQL();
      } catch (const std::exception &) {
      }
    }
    Generator G(DataSeed);
    for (const std::string &S : G.Data()) {
      ASSERT_EQ(SQLITE_OK, sqlite3_exec(Db, S.c_str(), nullptr, nullptr, nullptr)) << S;
      TACRQuery Q;
      Q.SetInMemory(true);
      Q.SetSQL(S);
      Q.ExecSQL();
    }
  }
  // "" when both agree, otherwise what differs.
  std::string Compare(const std::string &SQL) {
    std::vector<std::string> Ours, Theirs;
    try {
      TACRQuery Q;
      Q.SetInMemory(true);
      Q.SetSQL(SQL);
      Q.Open();
      for (Q.First(); !Q.Eof(); Q.Next()) {
        std::string Row;
        for (int32_t I = 0; I < Q.FieldCount(); ++I)
          Row += (I ? "|" : "") + (Q.Fields(I).IsNull() ? std::string("NULL") : Norm(Q.Fields(I).AsString()));
        Ours.push_back(Row);
      }
      Q.Close();
    } catch (const std::exception &E) {
      return std::string("raised: ") + E.what();
    }
    sqlite3_stmt *St = nullptr;
    if (sqlite3_prepare_v2(Db, SQL.c_str(), -1, &St, nullptr) != SQLITE_OK) return "SQLite refused it";
    while (sqlite3_step(St) == SQLITE_ROW) {
      std::string Row;
      for (int I = 0; I < sqlite3_column_count(St); ++I)
        Row += (I ? "|" : "") + (sqlite3_column_type(St, I) == SQLITE_NULL
                                     ? std::string("NULL")
                                     : Norm(reinterpret_cast<const char *>(sqlite3_column_text(St, I))));
      Theirs.push_back(Row);
    }
    sqlite3_finalize(St);
    if (SQL.find(" order by ") == std::string::npos) {
      std::sort(Ours.begin(), Ours.end());
      std::sort(Theirs.begin(), Theirs.end());
    }
    if (Ours == Theirs) return "";
    std::string D = "ours:";
    for (auto &R : Ours) D += " [" + R + "]";
    D += "\n  SQLite:";
    for (auto &R : Theirs) D += " [" + R + "]";
    return D;
  }
  sqlite3 *Db = nullptr;
};

bool IsKnownFault(unsigned Seed, const std::string &SQL) {
  for (const Case &C : KnownFaults)
    if (C.DataSeed == Seed && SQL == C.SQL) return true;
  return false;
}

TEST_F(SQLDifferential, RandomQueriesAgreeWithSQLite) {
  const char *SeedsEnv = std::getenv("FM_DIFF_SEEDS");
  const char *QueriesEnv = std::getenv("FM_DIFF_QUERIES");
  const unsigned Seeds = SeedsEnv ? unsigned(std::atoi(SeedsEnv)) : 6;
  const int Queries = QueriesEnv ? std::atoi(QueriesEnv) : 50;
  int Run = 0, Differ = 0, Known = 0;
  for (unsigned Seed = 1; Seed <= Seeds; ++Seed) {
    Load(Seed);
    Generator G(Seed * 7919u + 17u);
    std::set<std::string> Seen;
    for (int I = 0; I < Queries; ++I) {
      const std::string SQL = G.Query();
      if (!Seen.insert(SQL).second) continue;
      ++Run;
      const std::string D = Compare(SQL);
      if (D.empty()) continue;
      if (IsKnownFault(Seed, SQL)) {
        ++Known;
        continue;
      }
      ++Differ;
      ADD_FAILURE() << "differs; row: {" << Seed << ", \"" << SQL << "\"},\n  " << D;
    }
  }
  std::printf("differential: %d queries, %d differ, %d known faults\n", Run, Differ, Known);
}

TEST_F(SQLDifferential, RegressionRowsAgree) {
  for (const Case &C : Regressions) {
    Load(C.DataSeed);
    EXPECT_EQ("", Compare(C.SQL)) << C.SQL;
  }
  for (const Case &C : KnownFaults) {
    if (!*C.SQL) continue;
    Load(C.DataSeed);
    std::printf("known fault %s: %s\n", Compare(C.SQL).empty() ? "now agrees" : "still differs", C.SQL);
  }
}

} // namespace
