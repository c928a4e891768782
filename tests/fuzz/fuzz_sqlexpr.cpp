// SQL conditions and value expressions on arbitrary text: the parser either builds a tree or
// fails with its documented error, never recursing or backtracking without bound; a parsed tree
// evaluates over a record, reports its type and goes through the index analysis without
// reading outside its buffers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dbengine/core/storage/ACRBase.h"
#include "dbengine/core/tables/ACRDatabaseData.h"
#include "dbengine/core/base/ACRExcept.h"
#include "dbengine/sql/ACRExpressions.h"
#include "platform/rtl/Exceptions.h"

namespace {
struct TFields {
  TACRFieldDefs Defs;
  TACRIndexDefs Indexes;
  TFields() {
    const struct {
      const char *Name;
      TACRAdvFieldType Type;
      int32_t Size;
    } F[] = {{"a", aftInteger, 0}, {"b", aftDouble, 0}, {"t", aftVarchar, 8}, {"w", aftWideVarchar, 4}};
    for (const auto &X : F) {
      TACRFieldDef *D = Defs.AddFieldDef();
      D->Name = X.Name;
      D->SetFieldType(X.Type, X.Size);
    }
    Defs.CalculateRecordLayout();
    for (const char *Name : {"a", "t"}) {
      TACRIndexDef *I = Indexes.AddIndexDef();
      I->Name = std::string("i") + Name;
      I->ObjectID = Indexes.GetCount();
      I->SetColumnCount(1);
      I->GetColumn(0)->Name = Name;
    }
  }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 2) return 0;
  static TFields Fields;
  const std::string Input(reinterpret_cast<const char *>(Data + 2), Size - 2);
  // A record: the first byte picks the NULL fields, the rest of the slots hold a few values.
  std::vector<uint8_t> Record(static_cast<size_t>(Fields.Defs.RecordMemorySize()), 0);
  for (int32_t I = 0; I < Fields.Defs.GetCount(); ++I) SetFieldNull(Record.data(), I, (Data[1] >> I) & 1);
  const int32_t A = Data[1];
  std::memcpy(Record.data() + Fields.Defs.GetFieldDef(0)->MemoryOffset, &A, 4);
  std::memcpy(Record.data() + Fields.Defs.GetFieldDef(2)->MemoryOffset, "ab", 3);
  TACRTableFieldSource Source(Fields.Defs);
  TACRSQLParams Params;
  Params.AddParam()->Name = "p";
  Params.Items(0)->SetAsInteger(3);
  TACRSQLExpression E;
  E.Params = &Params;
  try {
    if (Data[0] & 1) {
      E.ParseFilterText(&Source, Input, Data[0] & 2, Data[0] & 4);
    } else {
      E.Source = &Source;
      TACRLexer L(Input, &Params);
      if (!L.NextCommand()) return 0;
      if (Data[0] & 2) E.ParseCondition(L);
      else E.ParseValueExpression(L);
    }
  } catch (const Exception &) {
    if (!E.IsEmpty()) __builtin_trap(); // a failed parse keeps no tree
    return 0;
  }
  try {
    E.BindRecord(Record.data());
    (void)E.Evaluate(true);
    (void)E.EvaluateBoolean();
    (void)E.GetResultType();
    (void)E.GetResultSize();
  } catch (const Exception &) {
  }
  try {
    (void)E.HasOverlongStringConstant();
    std::vector<TACRScanSearchCondition> Conditions;
    std::vector<TACRUsedCondition> Used;
    E.ExtractIndexConditions(Fields.Indexes, Conditions, Used);
    if (Conditions.size() != Used.size()) __builtin_trap();
    E.RestoreUsedConditions(Used);
    E.BindRecord(Record.data());
    (void)E.EvaluateBoolean();
  } catch (const Exception &) {
  }
  return 0;
}
