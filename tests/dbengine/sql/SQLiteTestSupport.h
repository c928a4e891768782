#pragma once
// The engine started for one test beside an in-memory SQLite database, and the rows of a query
// on either side in one text form, so that the two answers can be compared.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/sql/ACRAlgebra.h"
#include "dbengine/sql/ACRSQLStatements.h"
#include "tests/dbengine/sql/DataSetTestSupport.h"

// A number in one form whichever engine printed it (1 and 1.0); any other text as it is.
inline std::string ACRNumberForm(const std::string &V) {
  char *End = nullptr;
  const double D = std::strtod(V.c_str(), &End);
  if (V.empty() || !End || *End != 0) return V;
  char Buf[64];
  std::snprintf(Buf, sizeof Buf, "%.9g", D);
  return Buf;
}

class ACRSQLiteSideTest : public ACREngineTest {
protected:
  void SetUp() override {
    ACREngineTest::SetUp();
    ASSERT_EQ(SQLITE_OK, sqlite3_open(":memory:", &Db));
  }
  void TearDown() override {
    sqlite3_close(Db);
    EXPECT_EQ(ACRTempTableCount(), 0);
    ACREngineTest::TearDown();
  }
  // Runs a statement on the engine's in-memory database.
  static void Exec(const std::string &SQL) {
    TACRQuery Q;
    Q.SetInMemory(true);
    Q.SetSQL(SQL);
    Q.ExecSQL();
  }
  // Grows Table, whose rows are numbered by "id" from its first, to every id below Limit: each
  // statement copies the rows again with their ids moved on, the other columns (Rest, the select
  // list after the id) as they are.
  static void FillByDoubling(const std::string &Table, int32_t Limit, const std::string &Rest = "") {
    for (int32_t K = 1; K < Limit; K *= 2)
      Exec("insert into " + Table + " select id + " + std::to_string(K) + " as id" + Rest + " from " + Table +
           " where id + " + std::to_string(K) + " < " + std::to_string(Limit));
  }
  // SQL with every "{t}" replaced by Table.
  static std::string On(std::string SQL, const std::string &Table) {
    for (size_t P; (P = SQL.find("{t}")) != std::string::npos;) SQL.replace(P, 3, Table);
    return SQL;
  }
  // Runs a script in SQLite only.
  void Lite(const std::string &SQL) {
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(Db, SQL.c_str(), nullptr, nullptr, nullptr)) << SQL;
  }
  // The rows of a query as "v|v", NULL as "NULL"; Names gets the column names.
  static std::vector<std::string> Ours(const std::string &SQL, std::string *Names = nullptr) {
    std::vector<std::string> Out;
    TACRQuery Q;
    Q.SetInMemory(true);
    Q.SetSQL(SQL);
    Q.Open();
    if (Names) {
      Names->clear();
      for (int32_t I = 0; I < Q.FieldCount(); ++I) *Names += (I ? "|" : "") + Q.Fields(I).FieldName;
    }
    for (Q.First(); !Q.Eof(); Q.Next()) {
      std::string R;
      for (int32_t I = 0; I < Q.FieldCount(); ++I) {
        TField &F = Q.Fields(I);
        R += (I ? "|" : "") + (F.IsNull() ? std::string("NULL") : F.AsString());
      }
      Out.push_back(R);
    }
    Q.Close();
    EXPECT_EQ(ACRTempTableCount(), 0) << SQL;
    return Out;
  }
  // The rows SQLite gives the same query, in the same form; Names gets the column names.
  std::vector<std::string> Theirs(const std::string &SQL, std::string *Names = nullptr) {
    std::vector<std::string> Out;
    sqlite3_stmt *St = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(Db, SQL.c_str(), -1, &St, nullptr)) << SQL;
    if (Names) {
      Names->clear();
      for (int I = 0; St && I < sqlite3_column_count(St); ++I)
        *Names += (I ? "|" : "") + std::string(sqlite3_column_name(St, I));
    }
    while (St && sqlite3_step(St) == SQLITE_ROW) {
      std::string R;
      for (int I = 0; I < sqlite3_column_count(St); ++I) {
        R += I ? "|" : "";
        R += sqlite3_column_type(St, I) == SQLITE_NULL ? std::string("NULL")
                                                       : reinterpret_cast<const char *>(sqlite3_column_text(St, I));
      }
      Out.push_back(R);
    }
    sqlite3_finalize(St);
    return Out;
  }
  // The engine's error code for a query opened for its rows; 0 when it runs.
  static int32_t ErrorCode(const std::string &SQL) {
    try {
      Ours(SQL);
    } catch (const EACRException &E) {
      return E.NativeError;
    }
    return 0;
  }
  // The engine's error code for a statement run for its count (a refused row's as Post passes
  // it on); 0 when it runs.
  static int32_t ExecErrorCode(const std::string &SQL) {
    try {
      TACRQuery Q;
      Q.SetInMemory(true);
      Q.SetSQL(SQL);
      Q.ExecSQL();
    } catch (const EACRException &E) {
      return E.NativeError;
    } catch (const EDatabaseError &E) {
      return E.NativeError;
    }
    return 0;
  }
  static std::vector<std::string> Sorted(std::vector<std::string> V) {
    std::sort(V.begin(), V.end());
    return V;
  }

  sqlite3 *Db = nullptr;
};
