// Random conditions over the same rows in an engine table and in SQLite: where the dialects
// agree (no NULLs, lower-case ASCII texts, no division) both select the same rows.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>
#include <string>
#include <vector>

#include "tests/dbengine/core/TableTestSupport.h"
#include "tests/dbengine/sql/ExpressionTestSupport.h"

namespace {

// Owns an in-memory SQLite database, opened on construction and closed on destruction; Exec
// asserts that each statement succeeds and reports the SQL text when it fails.
struct TSQLite {
  sqlite3 *Db = nullptr;
  TSQLite() { sqlite3_open(":memory:", &Db); }
  ~TSQLite() { sqlite3_close(Db); }
  void Exec(const std::string &SQL) {
    // ASSERT_EQ in a void method returns only from Exec, so a failed statement ends this call but
    // the test goes on.
    ASSERT_EQ(sqlite3_exec(Db, SQL.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << SQL;
  }
  // The ids of the rows that pass, in id order.
  std::vector<int64_t> Ids(const std::string &Where) {
    std::vector<int64_t> Out;
    sqlite3_stmt *S = nullptr;
    // A failed prepare is recorded without stopping the test: S stays null, no rows are read, and
    // an empty list is returned.
    EXPECT_EQ(sqlite3_prepare_v2(Db, ("SELECT id FROM r WHERE " + Where + " ORDER BY id").c_str(), -1, &S, nullptr),
              SQLITE_OK)
        << Where;
    while (S && sqlite3_step(S) == SQLITE_ROW) Out.push_back(sqlite3_column_int64(S, 0));
    sqlite3_finalize(S);
    return Out;
  }
};

// A random condition: comparisons, BETWEEN, IN, LIKE and arithmetic joined by AND, OR, NOT.
std::string RandomCondition(std::mt19937 &Rng, int Depth) {
  // Below depth 3 all ten forms can be picked, including the nesting forms 7 to 9; from depth 3
  // only the leaf forms 0 to 6 are picked, so the recursion ends.
  const int Pick = static_cast<int>(Rng() % (Depth > 2 ? 7 : 10));
  static const char *Ops[] = {"=", "<>", "<", ">", "<=", ">="};
  static const char *Fields[] = {"a", "b"};
  // Constants 0 to 11 cover the same range as the stored a and b, so comparisons go both ways.
  auto Num = [&] { return std::to_string(Rng() % 12); };
  auto Field = [&] { return std::string(Fields[Rng() % 2]); };
  switch (Pick) {
  case 0: return Field() + " " + Ops[Rng() % 6] + " " + Num();
  case 1: return Num() + " " + Ops[Rng() % 6] + " " + Field();
  case 2: return Field() + " " + (Rng() % 2 ? "NOT " : "") + "BETWEEN " + Num() + " AND " + Num();
  case 3: return Field() + " " + (Rng() % 2 ? "NOT " : "") + "IN (" + Num() + ", " + Num() + ", " + Num() + ")";
  case 4: {
    static const char *Patterns[] = {"a%", "%b", "_c%", "ab", "%", "b_"};
    return std::string("t ") + (Rng() % 2 ? "NOT " : "") + "LIKE '" + Patterns[Rng() % 6] + "'";
  }
  case 5: return "a + b * 2 - " + Num() + " " + Ops[Rng() % 6] + " " + Num();
  case 6: {
    static const char *Texts[] = {"ab", "b", "abc", "ca", "bb"};
    return std::string("t ") + Ops[Rng() % 6] + " '" + Texts[Rng() % 5] + "'";
  }
  case 7: return "NOT (" + RandomCondition(Rng, Depth + 1) + ")";
  case 8: return "(" + RandomCondition(Rng, Depth + 1) + " OR " + RandomCondition(Rng, Depth + 1) + ")";
  // Only Pick 9 reaches this case. The AND is left unparenthesized, which relies on both dialects
  // binding AND tighter than OR.
  default: return RandomCondition(Rng, Depth + 1) + " AND " + RandomCondition(Rng, Depth + 1);
  }
}

TEST(ACRExpressionSQLite, RandomConditionsSelectTheSameRows) {
  // The fixed seed makes every run build the same rows and then the same conditions from one
  // generator.
  std::mt19937 Rng(41);
  TTestTable T("r", {{"id", aftInteger}, {"a", aftInteger}, {"b", aftInteger}, {"t", aftVarchar, 6}},
               {{"ia", {"a"}}, {"ibd", {"b"}, false, false, {true}}});
  TSQLite L;
  L.Exec("CREATE TABLE r (id INTEGER, a INTEGER, b INTEGER, t TEXT)");
  L.Exec("CREATE INDEX ia ON r (a)");
  static const char *Texts[] = {"ab", "b", "abc", "ca", "bb", "cab"};
  for (int R = 0; R < 200; ++R) {
    const int64_t A = Rng() % 12, B = Rng() % 12;
    const char *S = Texts[Rng() % 6];
    T.NewRecord();
    T.SetInt("id", R);
    T.SetInt("a", A);
    T.SetInt("b", B);
    T.SetText("t", S);
    ASSERT_TRUE(T.Post());
    // The texts contain no quote characters, so pasting them straight into the literal is enough.
    L.Exec("INSERT INTO r VALUES (" + std::to_string(R) + ", " + std::to_string(A) + ", " + std::to_string(B) + ", '" +
           S + "')");
  }
  TACRTableFieldSource Source(T.Fields());
  for (int Q = 0; Q < 300; ++Q) {
    const std::string Where = RandomCondition(Rng, 0);
    TACRSQLExpression E;
    ASSERT_NO_THROW(E.ParseFilterText(&Source, Where, false, false)) << Where;
    TACRTableCursor C;
    C.TableName = "r";
    C.FilterExpression = &E;
    std::vector<int64_t> Ours;
    // With Bof set, the first grmNext call returns the first record.
    C.Bof = true;
    while (T.Table->GetRecord(C, grmNext) == grrOK)
      Ours.push_back(T.GetInt(T.Table->RowStore()->RowAddress(C.CurrentRecordID.PageNo), "id"));
    // The SQLite ids come back ordered by id, so the engine's scan must return the rows in that
    // same order for the lists to match.
    ASSERT_EQ(Ours, L.Ids(Where)) << Where;
  }
}

} // namespace
