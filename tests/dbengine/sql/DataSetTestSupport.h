#pragma once
// The engine started for one test: MEMORY, TEMP and the default session, with a check that
// every engine block the test made is freed again once the engine is shut down.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/core/tables/ACRDatabaseData.h"
#include "dbengine/core/base/ACRMemory.h"
#include "dbengine/sql/ACRMain.h"
#include "tests/dbengine/core/EngineTestSupport.h"

class ACREngineTest : public ::testing::Test {
protected:
  void SetUp() override {
    FBytesAtStart = MemoryManager.BytesInUse();
    ACREngineStartup();
  }
  void TearDown() override {
    ACREngineShutdown();
    EXPECT_EQ(FBytesAtStart, MemoryManager.BytesInUse()) << "engine blocks left alive";
  }

private:
  int64_t FBytesAtStart = 0;
};

// S written N times over (statements of a nesting or length that is the point of a test).
inline std::string ACRRepeat(const std::string &S, int N) {
  std::string R;
  R.reserve(S.size() * static_cast<size_t>(N));
  for (int I = 0; I < N; ++I) R += S;
  return R;
}

// The names of the in-memory database's tables, joined by ",".
inline std::string MemoryTables() {
  std::vector<std::string> Names;
  TACRDatabaseDataList::Instance().Find("MEMORY")->GetTableNames(Names);
  std::string R;
  for (const std::string &N : Names) R += (R.empty() ? "" : ",") + N;
  return R;
}

// A query on the in-memory database that runs scripts.
struct TACRScriptRunner {
  TACRQuery Q;
  TACRScriptRunner() { Q.SetInMemory(true); }
  // Runs the script; the rows it reports as affected.
  int32_t Exec(const std::string &SQL) {
    Q.SetSQL(SQL);
    Q.ExecSQL();
    return Q.RowsAffected();
  }
};

// The native code at the end of an error message ("Native error: N"; -1 when it has none) and
// the message: errors the dataset layer passes on as database errors carry the code that way.
inline std::pair<int32_t, std::string> NativeErrorInMessage(const std::string &M) {
  const size_t At = M.rfind("Native error:");
  return {At == std::string::npos ? -1 : std::stoi(M.substr(At + 13)), M};
}

// The rows of an in-memory table as "v|v;v|v", NULL as "NULL", in the order of Index (of the
// rows when empty).
inline std::string TableRowsText(const std::string &Table, const std::string &Index = "") {
  TACRTable T;
  T.SetInMemory(true);
  T.SetTableName(Table);
  if (!Index.empty()) T.SetIndexName(Index);
  T.Open();
  std::string Out;
  for (T.First(); !T.Eof(); T.Next()) {
    if (!Out.empty()) Out += ";";
    for (int32_t I = 0; I < T.FieldCount(); ++I) {
      if (I) Out += "|";
      TField &F = T.Fields(I);
      Out += F.IsNull() ? "NULL" : F.AsString();
    }
  }
  T.Close();
  return Out;
}

// The message of the EDatabaseError that Fn raises ("" when it raises none).
inline std::string DatabaseErrorOf(const std::function<void()> &Fn) {
  try {
    Fn();
  } catch (const EDatabaseError &E) {
    return E.Message();
  }
  return "";
}

// The word's id in the word list, adding the word when it is new (as the reader does).
inline int32_t GetWordId(TACRTable &List, const std::string &Word) {
  if (List.Locate("WordText", {TVariant::FromString(Word)}, loCaseInsensitive))
    return List.FieldByName("id").AsInteger();
  List.Append();
  List.FieldByName("WordText").SetAsString(Word);
  List.FieldByName("TotalCount").SetAsInteger(1);
  List.Post();
  return static_cast<int32_t>(List.GetLastAutoInc("id"));
}

inline void AddOccurrence(TACRTable &Lex, int32_t NoteId, int32_t WordId, int32_t Position) {
  Lex.Append();
  Lex.FieldByName("NoteId").SetAsInteger(NoteId);
  Lex.FieldByName("WordId").SetAsInteger(WordId);
  Lex.FieldByName("ReleType").SetAsInteger(0);
  Lex.FieldByName("WrdPosition").SetAsInteger(Position);
  Lex.Post();
}
