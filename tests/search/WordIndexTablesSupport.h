#pragma once
// The two implementations of the word index tables side by side, for tests that run against
// both: the in-memory rows and the database engine's tables.
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "dbengine/sql/ACRMain.h"
#include "search/WordIndex.h"
#include "search/WordIndexTables.h"

enum class TTablesKind { Memory, Engine };

inline std::string TablesKindName(TTablesKind K) { return K == TTablesKind::Memory ? "Memory" : "Engine"; }
// How the test framework prints the parameter in test lists and failures.
inline void PrintTo(TTablesKind K, std::ostream *Out) { *Out << TablesKindName(K); }

// One set of tables and the rows they hold. The engine runs for the object's life.
class TTablesUnderTest {
public:
  explicit TTablesUnderTest(TTablesKind Kind) : FKind(Kind) {
    if (Kind == TTablesKind::Memory) {
      FMemory = std::make_unique<TMemoryWordIndexTables>();
    } else {
      ACREngineStartup();
      FEngine = std::make_unique<TACRWordIndexTables>();
    }
  }
  ~TTablesUnderTest() {
    if (FEngine) {
      FEngine.reset();
      ACREngineShutdown();
    }
  }
  TTablesKind Kind() const { return FKind; }
  IWordIndexTables &Tables() { return FMemory ? static_cast<IWordIndexTables &>(*FMemory) : *FEngine; }
  TMemoryWordIndexTables *Memory() { return FMemory.get(); }
  TACRWordIndexTables *Engine() { return FEngine.get(); }
  std::vector<TWordListRow> WordList() { return FMemory ? FMemory->WordList : FEngine->WordListRows(); }
  std::vector<TWordLexRow> WordLex() { return FMemory ? FMemory->WordLex : FEngine->WordLexRows(); }

private:
  TTablesKind FKind;
  std::unique_ptr<TMemoryWordIndexTables> FMemory;
  std::unique_ptr<TACRWordIndexTables> FEngine;
};
