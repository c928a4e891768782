// Whole SQL scripts on arbitrary text, against a fresh in-memory database of a few one-row tables:
// every command either runs or fails with the engine's error; nothing recurses without bound,
// reads outside its buffers or leaves a TEMP table behind.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/sql/ACRAlgebra.h"
#include "dbengine/sql/ACRMain.h"
#include "dbengine/sql/ACRSQLProcessor.h"
#include "platform/rtl/Exceptions.h"

namespace {
// Commands run per input: enough for a table, its rows and a query over them.
constexpr int kMaxCommands = 8;

void Exec(TACRQuery &Q, const std::string &SQL) {
  Q.SetSQL(SQL);
  Q.ExecSQL();
}

void Run(TACRQuery &Q, const std::string &SQL, bool IsQuery) {
  Q.SetSQL(SQL);
  if (!IsQuery) {
    Q.ExecSQL();
    return;
  }
  Q.Open();
  TACRVariant V;
  for (Q.First(); !Q.Eof(); Q.Next())
    for (int32_t I = 0; I < Q.FieldCount(); ++I) Q.ReadFieldValue(V, I, true, false);
  Q.Close();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  const std::string Script(reinterpret_cast<const char *>(Data), Size);
  ACREngineStartup();
  {
    TACRQuery Q;
    Q.SetInMemory(true);
    Exec(Q, "create table t (a integer, b varchar(10), c double)");
    Exec(Q, "create table u (a integer, d integer)");
    Exec(Q, "create index ua on u (a)");
    Exec(Q, "create table e (a integer)");
    Exec(Q, "insert into t values (1, 'x', 2.5)");
    Exec(Q, "insert into u values (1, 10)");
    TACRSQLScript Steps(Script, nullptr);
    for (int N = 0; N < kMaxCommands; ++N) {
      std::string Text;
      try {
        if (!Steps.Next()) break;
        Text = Steps.CommandText();
      } catch (const Exception &) {
        break;
      }
      try {
        Run(Q, Text, Steps.IsQuery());
      } catch (const Exception &) {
        if (Q.Active()) Q.Close();
      }
    }
  }
  if (ACRTempTableCount() != 0) __builtin_trap();
  ACREngineShutdown();
  return 0;
}
